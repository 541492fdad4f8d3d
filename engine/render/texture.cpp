/*
 * Turns draw requests into textured quads and finds or makes textures by name. DrawSprite packs
 * its arguments into a TDrawSpec for the virtual Draw, while BuildQuad turns such a spec into four
 * corners and two texture coordinates. Lookups by name go through the asset manager, and new
 * textures come from separate factory functions. One process-wide flag changes how BuildQuad
 * mirrors.
 */
#include "engine/render/texture.h"

#include <atomic>
#include <utility>

#include "engine/foundation/config.h"
#include "engine/render/dxtexturedata.h"
#include "engine/render/imagefile.h"
#include "engine/render/renderer.h"
#include "engine/render/surfacetexture.h"

namespace CV50 {

namespace {

// Relaxed order is enough, as no other data is published through this flag.
std::atomic<bool> gNoFlipCenter{false};

}  // namespace

TDrawSpec::TDrawSpec(const TVec2& position, float alphaValue, float scale, uint32_t flagBits)
    : alpha(alphaValue), flags(flagBits) {
    if (scale != 1.0f) transform.Scale(scale);
    // Written after the scaling, so the position is not scaled: scale 2 at (100, 50) still puts
    // the origin at (100, 50).
    transform.rows[2] = TVec3(position.x, position.y, 1.0f);
}

void TTexture::DrawSprite(float x, float y, float alpha, float scale, float angle, uint32_t flags) {
    TRenderer* renderer = FindRenderer();
    if (renderer == nullptr || !renderer->In2d()) return;
    TDrawSpec spec(TVec2(x, y), alpha, scale, flags);
    // Replaces the default -1, which would keep the current effect's blend mode.
    if (GetConfigFlag(TString("fixdrawsprite"))) spec.blendMode = 0;
    spec.transform.Rotate(angle);
    Draw(spec);
}

void TTexture::BuildQuad(const TDrawSpec& spec, TVec2 corners[4], TVec2* uv) {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, w = 0, h = 0;
    const unsigned imageWidth = GetWidth();
    const unsigned imageHeight = GetHeight();
    if (imageWidth == 0 || imageHeight == 0) {
        // An empty image (a failed load) gives a quad of no area at the draw
        // position, so nothing is drawn and no texture coordinate divides by 0.
        const TVec2 at = spec.transform.TransformPoint(TVec2(0, 0));
        for (int i = 0; i < 4; ++i) corners[i] = at;
        if (uv != nullptr) uv[0] = uv[1] = TVec2(0, 0);
        return;
    }
    if (spec.flags & kDrawSourceRect) {
        x0 = static_cast<float>(spec.sourceLeft);
        y0 = static_cast<float>(spec.sourceTop);
        x1 = static_cast<float>(spec.sourceRight);
        y1 = static_cast<float>(spec.sourceBottom);
        w = x1 - x0;
        h = y1 - y0;
        // The rectangle lies turned by a quarter in the image, so 30 by 80 texels are drawn 80 by
        // 30.
        if (spec.flags & kDrawSourceRotated) std::swap(w, h);
    } else {
        x1 = static_cast<float>(imageWidth);
        y1 = static_cast<float>(imageHeight);
        w = x1;
        h = y1;
    }
    const TVec2 s = (spec.flags & kDrawUseOrigin) ? -spec.origin : TVec2(-w / 2, -h / 2);
    if (spec.flags & kDrawSourceRotated) {
        // The corners keep the order of the stored image, so uv needs no turning: in a centred 80
        // by 30 quad the stored top-left goes to (40, -15), the drawn top right.
        corners[0] = s + TVec2(w, 0);
        corners[1] = s + TVec2(w, h);
        corners[2] = s + TVec2(0, h);
        corners[3] = s;
    } else {
        corners[0] = s;
        corners[1] = s + TVec2(w, 0);
        corners[2] = s + TVec2(w, h);
        corners[3] = s + TVec2(0, h);
    }
    // Exchanging opposite corners flips the image inside an unchanged box. The other branch flips
    // about the origin, so a quad from x 0 to 10 moves to -10 to 0. Both must run before the
    // transform, while the sides are still parallel to the axes.
    if ((spec.flags & kDrawMirrorInPlace) || GetNoFlipCenter()) {
        if (spec.flags & kDrawMirrorY) {
            std::swap(corners[0].y, corners[2].y);
            std::swap(corners[1].y, corners[3].y);
        }
        if (spec.flags & kDrawMirrorX) {
            std::swap(corners[0].x, corners[2].x);
            std::swap(corners[1].x, corners[3].x);
        }
    } else {
        for (int i = 0; i < 4; ++i) {
            if (spec.flags & kDrawMirrorY) corners[i].y = -corners[i].y;
            if (spec.flags & kDrawMirrorX) corners[i].x = -corners[i].x;
        }
    }
    for (int i = 0; i < 4; ++i) corners[i] = spec.transform.TransformPoint(corners[i]);
    if (uv != nullptr) {
        const float fw = static_cast<float>(imageWidth);
        const float fh = static_cast<float>(imageHeight);
        // Relative to the whole image, not the source rectangle: texel 64 of a 256 wide image
        // gives 0.25.
        uv[0] = TVec2(x0 / fw, y0 / fh);
        uv[1] = TVec2(x1 / fw, y1 / fh);
    }
}

unsigned GetMaxTextureSize() { return 2048; }

void SetNoFlipCenter(bool on) { gNoFlipCenter.store(on, std::memory_order_relaxed); }
bool GetNoFlipCenter() { return gNoFlipCenter.load(std::memory_order_relaxed); }

TTexturePtr FindTexture(const TString& name) {
    TAssetManager* manager = GetAssetManager();
    if (manager == nullptr) return TTexturePtr();
    // Atlases, scripts and other assets share the registry and its short
    // names: one of another kind is no texture of that name.
    return AssetCast<TTexture>(manager->FindAsset(name));
}

TTexturePtr GetTexture(const TString& name) {
    if (TTexturePtr found = FindTexture(name)) return found;
    return CreateTextureFromFile(name, false);
}

TTexturePtr GetMaskedTexture(const TString& name, const TString& maskName) {
    return CreateMaskedTexture(name, maskName, false);
}

TTexturePtr CreateBlankTexture(unsigned width, unsigned height, bool alpha, int kind) {
    return CreateSurfaceTexture(width, height, alpha, kind, false, true);
}

void ReleaseImagePixels(const TString& fileName, unsigned char* pixels) {
    if (pixels == nullptr) return;
    // A search anywhere in the name, so load options after the extension do no harm. The branch
    // must match the decoder that allocated the pixels.
    if (fileName.View().find(".png") != std::string_view::npos) {
        FreePngPixels(pixels);
    } else if (fileName.View().find(".jpg") != std::string_view::npos) {
        FreeJpegPixels(pixels);
    } else {
        FreeJp2Pixels(pixels);
    }
}

void RegisterTextureAssetBuilders(TAssetManager& manager) {
    for (const char* extension : {"png", "jpg", "jp2", "pvr"}) {
        // Building goes through GetTexture, so a texture already registered under the name is
        // returned instead of loaded again.
        manager.SetBuilder(TString(extension), [](const TString& file) -> TAssetPtr { return GetTexture(file); });
    }
}

}  // namespace CV50
