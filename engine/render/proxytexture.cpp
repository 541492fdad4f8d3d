/*
 * Lets an image that occupies a rectangle of a larger page behave as a texture of its own.
 * CreateProxyTexture works out the rectangle in texels and in page fractions and registers the
 * result by name, and FindProxyTexture looks it up again. Draw passes through MapToPage, which
 * rewrites the source rectangle into page texels before the page draws it. GetProxyPageOrSelf lets
 * draw code compare pages instead of images.
 */
#include "engine/render/proxytexture.h"

#include <utility>

#include "engine/foundation/asset.h"

namespace CV50 {

TDrawSpec TProxyTexture::MapToPage(const TDrawSpec& spec) const {
    TDrawSpec copy = spec;
    if (copy.flags & kDrawSourceRect) {
        if (rotated_) {
            // The image is stored turned counter-clockwise: its column k is page
            // row (width - 1 - k) and its row i is page column i.
            const int32_t imageWidth = rect_.bottom - rect_.top;
            // The edges are saved first because the assignments overwrite the fields they read.
            // With rect_ 50 wide and 100 high the image is 100 wide: a source of left 10, right
            // 30, top 5, bottom 20 becomes left 5, right 20, top 70, bottom 90, before the page
            // offset is added.
            const TRect s(copy.sourceLeft, copy.sourceTop, copy.sourceRight, copy.sourceBottom);
            copy.sourceLeft = s.top;
            copy.sourceRight = s.bottom;
            copy.sourceTop = imageWidth - s.right;
            copy.sourceBottom = imageWidth - s.left;
        }
        copy.sourceLeft += rect_.left;
        copy.sourceRight += rect_.left;
        copy.sourceTop += rect_.top;
        copy.sourceBottom += rect_.top;
    } else {
        // Without a source rectangle the whole image is meant; rect_ is already in page
        // orientation, so nothing is turned here.
        copy.sourceLeft = rect_.left;
        copy.sourceTop = rect_.top;
        copy.sourceRight = rect_.right;
        copy.sourceBottom = rect_.bottom;
    }
    copy.flags |= kDrawSourceRect;
    if (rotated_) copy.flags |= kDrawSourceRotated;
    return copy;
}

void TProxyTexture::Draw(const TDrawSpec& spec) {
    if (base_) base_->Draw(MapToPage(spec));
}

// rect_ keeps the page's orientation, so a turned image placed as 50 by 100 texels reports a width
// of 100 and a height of 50.
unsigned TProxyTexture::GetWidth() {
    return static_cast<unsigned>(rotated_ ? rect_.bottom - rect_.top : rect_.right - rect_.left);
}

unsigned TProxyTexture::GetHeight() {
    return static_cast<unsigned>(rotated_ ? rect_.right - rect_.left : rect_.bottom - rect_.top);
}

bool TProxyTexture::IsSlow() { return base_ ? base_->IsSlow() : false; }
bool TProxyTexture::IsRenderTarget() { return base_ ? base_->IsRenderTarget() : false; }
bool TProxyTexture::HasAlpha() { return base_ ? base_->HasAlpha() : false; }

void TProxyTexture::BuildQuad(const TDrawSpec& spec, TVec2 corners[4], TVec2* uv) {
    if (!rotated_) {
        TTexture::BuildQuad(spec, corners, uv);
        return;
    }
    TDrawSpec copy = spec;
    copy.flags |= kDrawSourceRotated;
    TTexture::BuildQuad(copy, corners, uv);
}

bool TProxyTexture::GetUvRect(float* u, float* v, float* width, float* height, bool* rotated) {
    *u = u_;
    *v = v_;
    *width = uvWidth_;
    *height = uvHeight_;
    *rotated = rotated_ != 0;
    return true;
}

TProxyTexturePtr CreateProxyTexture(const TString& name, const TRect& rect, bool rotated, const TTexturePtr& page) {
    if (!page) return TProxyTexturePtr();
    TProxyTexturePtr proxy = boost::make_shared<TProxyTexture>();
    const int question = name.FindChar('?');
    // The option counts only after the question mark; the same word in the path before it has no
    // effect.
    if (question >= 0 && name.Find(TString("norotate"), 0, question) >= 0) proxy->noRotate_ = 1;
    // When the cast yields nothing, Draw does nothing and the page queries answer false; the size
    // is then read from the page itself.
    proxy->base_ = AssetCast<TSurfaceTexture>(page);
    unsigned w = 0, h = 0;
    if (proxy->base_) {
        proxy->base_->GetTextureSize(&w, &h);
    } else {
        w = page->GetWidth();
        h = page->GetHeight();
    }
    proxy->rect_ = rect;
    // A page without a size gives no coordinates rather than a division by 0.
    if (w != 0 && h != 0) {
        const float fw = static_cast<float>(w);
        const float fh = static_cast<float>(h);
        proxy->u_ = static_cast<float>(rect.left) / fw;
        proxy->v_ = static_cast<float>(rect.top) / fh;
        proxy->uvWidth_ = static_cast<float>(rect.right - rect.left) / fw;
        proxy->uvHeight_ = static_cast<float>(rect.bottom - rect.top) / fh;
    }
    proxy->rotated_ = rotated ? 1 : 0;
    if (TAssetManager* manager = GetAssetManager()) manager->RegisterAsset(name, proxy, true);
    proxy->name_ = name;
    proxy->SetState(kAssetLoaded);
    return proxy;
}

TProxyTexturePtr FindProxyTexture(const TString& name) {
    TAssetManager* manager = GetAssetManager();
    if (manager == nullptr) return TProxyTexturePtr();
    return AssetCast<TProxyTexture>(manager->FindAsset(name));
}

TTexturePtr GetProxyPageOrSelf(const TTexturePtr& texture) {
    // A proxy without a base gives an empty pointer here, not itself.
    if (texture && texture->IsKindOf(TProxyTexture::ClassId())) {
        return static_cast<TProxyTexture*>(texture.get())->GetPage();
    }
    return texture;
}

}  // namespace CV50
