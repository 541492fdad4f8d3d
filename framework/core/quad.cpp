/*
 * Draws sprites with one shared quad, whose four vertices get the sprite's texture coordinates and
 * tint and are placed by a matrix. SetQuadTexture binds the texture, sets the blend mode and
 * coordinates and then draws; DrawTintedQuad draws again with what is already set, so it suits
 * only sprites sharing texture, mode and source rectangle. The bound texture and draw mode are
 * cached to skip repeated effect calls, and ForgetBoundTexture drops that cache. SetupQuadGeometry
 * prepares the temporary texture and the device reset task.
 */
#include "framework/core/quad.h"

#include "engine/render/gfx/device.h"

#include <cmath>

#include "engine/app/application.h"
#include "engine/foundation/log.h"
#include "engine/render/effect.h"
#include "engine/render/renderer.h"
#include "framework/core/imagecache.h"
#include "framework/core/quadbatch.h"
#include "framework/core/temptexture.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;
using CV50::TTexturePtr;

namespace {

// Lies outside the modes 0 to 4, so each of them differs from it and is applied by the next
// SetDrawMode.
constexpr int32_t kNoMode = 5;
// Blend state of the renderer per draw mode 0..4.
constexpr int32_t kBlendForMode[5] = {0, 2, 5, 0, 0};

CV50::TLitVertex gQuad[4] = {
    {-0.5f, -0.5f, 0.5f, 0xFFFFFFFFu, 0.0f, 0.0f},
    {0.5f, -0.5f, 0.5f, 0xFFFFFFFFu, 0.0f, 0.0f},
    {-0.5f, 0.5f, 0.5f, 0xFFFFFFFFu, 0.0f, 0.0f},
    {0.5f, 0.5f, 0.5f, 0xFFFFFFFFu, 0.0f, 0.0f},
};

uint32_t gTint = 0xFFFFFFFFu;
float gProjectionWidth = 800.0f;
float gProjectionHeight = 600.0f;
int32_t gDrawMode = kNoMode;
TTexturePtr gBoundTexture;
// Tells a known binding of no texture from an unknown one; an empty gBoundTexture alone could mean
// either.
bool gBoundKnown = false;
// Set when SetQuadTexture gave up early: the coordinates in gQuad then do not belong to the sprite
// it was given.
bool gStale = false;
TTexturePtr gTextTarget;
TTexturePtr gTempTexture;
uint32_t gTempWidth = 1024;
uint32_t gTempHeight = 512;
CV50::TTask* gRefreshTask = nullptr;
QuadBatcher gBatcher;
CV50::TMat4 gPlacement = CV50::TMat4::Identity();

// The effect is only lent by the renderer, so it is looked up at each use. The class test is what
// makes the cast valid; another kind of effect gives null.
CV50::TBasicEffect* QuadEffect() {
    CV50::TRenderer* renderer = CV50::FindRenderer();
    CV50::TEffect* effect = renderer ? renderer->GetEffect().get() : nullptr;
    if (!effect || !effect->IsKindOf(CV50::TBasicEffect::ClassId())) return nullptr;
    return static_cast<CV50::TBasicEffect*>(effect);
}

bool Transparent(uint32_t argb) { return (argb >> 24) == 0; }

}  // namespace

bool SetupQuadGeometry() {
    gQuad[0].x = gQuad[2].x = -0.5f;
    gQuad[1].x = gQuad[3].x = 0.5f;
    gQuad[0].y = gQuad[1].y = -0.5f;
    gQuad[2].y = gQuad[3].y = 0.5f;
    for (CV50::TLitVertex& v : gQuad) v.z = 0.5f;
    // A failure here does not stop the setup: the reset task is still registered, and the result
    // is returned at the end.
    bool ok = CreateTempTexture();
    SetDrawMode(0);
    CV50::TApplication* app = CV50::GetApplication();
    if (!app) {
        DebugLog(FormatArgs("ERROR: no application for the texture refresh task"));
        return false;
    }
    CV50::TTaskList* resetTasks = app->GetDeviceResetTaskList();
    if (!resetTasks || !resetTasks->Contains(gRefreshTask)) {
        gRefreshTask = new RefreshTextureTask();
        app->AddDeviceResetTask(gRefreshTask);
    }
    return ok;
}

void SetQuadTexture(const SpriteDrawData& d) {
    if (Transparent(d.color) || Transparent(gTint)) {
        // Nothing is bound for an invisible sprite; the mark makes the next visible DrawTintedQuad
        // come back here.
        gStale = true;
        return;
    }
    float uScale = 1.0f;
    float vScale = 1.0f;
    if (d.renderMode == kRenderTempSlot) {
        if (!gTempTexture || gTempWidth == 0 || gTempHeight == 0) {
            gStale = true;
            return;
        }
        BindTempTexture();
        uScale = 1.0f / float(gTempWidth);
        vScale = 1.0f / float(gTempHeight);
    } else if (d.renderMode == kRenderFill) {
        BindQuadTexture(TTexturePtr());
    } else {
        const TTexturePtr texture = d.texture ? d.texture->GetTexture() : TTexturePtr();
        const unsigned width = texture ? texture->GetWidth() : 0;
        const unsigned height = texture ? texture->GetHeight() : 0;
        if (width == 0 || height == 0) {
            gStale = true;
            return;
        }
        BindQuadTexture(texture);
        uScale = 1.0f / float(width);
        vScale = 1.0f / float(height);
    }
    SetDrawMode(d.renderMode);
    const float l = float(d.source.left) * uScale, r = float(d.source.right) * uScale;
    const float t = float(d.source.top) * vScale, b = float(d.source.bottom) * vScale;
    // Vertex 0 gets the right bottom corner because of the placement: with up = (0, -1), towards
    // the top of the screen, the quad is turned half round and (-0.5, -0.5) lands at (w/2, h/2)
    // from the position.
    gQuad[0].u = r, gQuad[0].v = b;
    gQuad[1].u = l, gQuad[1].v = b;
    gQuad[2].u = r, gQuad[2].v = t;
    gQuad[3].u = l, gQuad[3].v = t;
    // Cleared before drawing, or DrawTintedQuad would call back here without end.
    gStale = false;
    DrawTintedQuad(d);
}

void DrawTintedQuad(const SpriteDrawData& d) {
    if (Transparent(d.color) || Transparent(gTint)) return;
    if (gStale) {
        SetQuadTexture(d);
        return;
    }
    CV50::TRenderer* renderer = CV50::FindRenderer();
    if (!renderer) {
        DebugLog(FormatArgs("ERROR: a quad drawn without a renderer"));
        return;
    }
    // Multiplies tint and sprite colour channel by channel, dividing by 256 and rounding down: 255
    // by 255 gives 254, 128 by 128 gives 64.
    uint32_t color = 0;
    for (int shift = 0; shift < 32; shift += 8)
        color |= ((((gTint >> shift) & 0xFF) * ((d.color >> shift) & 0xFF)) / 256) << shift;
    for (CV50::TLitVertex& v : gQuad) v.color = color;

    // The source edges are inclusive: left 0 and right 31 make a width of 32. The aspect stretches
    // the width alone.
    const float w = float(d.source.right - d.source.left + 1) * d.aspect;
    const float h = float(d.source.bottom - d.source.top + 1);
    const float ux = d.up.x, uy = d.up.y;
    // The quad's y axis runs along up and its x axis at right angles to it, so the matrix turns
    // and scales at once; an up vector of length 2 doubles the quad.
    gPlacement = CV50::TMat4(w * uy, -w * ux, 0, 0,  //
                             h * ux, h * uy, 0, 0,   //
                             0, 0, 1, 0,             //
                             d.position.x, d.position.y, 0, 1);
    gBatcher.Draw(renderer, gQuad, gPlacement);
}

void SetQuadBatching(bool enabled) { gBatcher.SetEnabled(enabled); }
const CV50::TMat4& GetQuadPlacement() { return gPlacement; }

void SetDrawMode(int32_t mode) {
    if (mode == gDrawMode) return;
    if (mode >= 0 && mode <= 4) {
        CV50::TBasicEffect* effect = QuadEffect();
        if (!effect) {
            // Not stored: the next request must apply it.
            DebugLog(FormatArgs("ERROR: draw mode %d without a renderer", mode));
            return;
        }
        effect->SetBlendMode(kBlendForMode[mode]);
    }
    gDrawMode = mode;
}

int32_t GetDrawMode() { return gDrawMode; }

void BindQuadTexture(const TTexturePtr& texture) {
    if (gBoundKnown && texture == gBoundTexture) return;
    CV50::TBasicEffect* effect = QuadEffect();
    if (!effect) {
        DebugLog(FormatArgs("ERROR: a texture bound without a renderer"));
        return;
    }
    // Stored only once there is an effect, so a bind that failed is tried again next time.
    gBoundTexture = texture;
    gBoundKnown = true;
    effect->SetTexture(texture);
}

void BindTempTexture() { BindQuadTexture(gTempTexture); }

void ForgetBoundTexture() {
    // Not a binding of no texture: the effect may still hold the last frame's,
    // so the next bind applies whatever it is (a fill binds none).
    gBoundTexture.reset();
    gBoundKnown = false;
    gDrawMode = kNoMode;
}

void SetGlobalTint(uint32_t argb) { gTint = argb; }

void SetOrthoProjection(float width, float height) {
    // The negated comparisons refuse NaN too; infinity needs the isfinite tests.
    if (!(width > 0.0f) || !(height > 0.0f) || !std::isfinite(width) || !std::isfinite(height)) {
        DebugLog(FormatArgs("ERROR: projection size %f x %f refused", width, height));
        return;
    }
    CV50::TRenderer* renderer = CV50::FindRenderer();
    if (!renderer) {
        DebugLog(FormatArgs("ERROR: projection set without a renderer"));
        return;
    }
    gProjectionWidth = width;
    gProjectionHeight = height;
    // Maps (0, 0) to (-1, 1) and (width, height) to (1, -1), so y grows downwards: at 800 x 600,
    // (400, 300) lands on (0, 0).
    const CV50::TMat4 projection(2.0f / width, 0, 0, 0,    //
                                 0, -2.0f / height, 0, 0,  //
                                 0, 0, 1, 0,               //
                                 -1, 1, 0, 1);
    // A layer sets its projection before each sprite; setting the one in force
    // again would end the batch of quads drawn so far for nothing.
    if (renderer->GetProjectionMatrix() == projection) return;
    renderer->SetProjectionMatrix(projection);
}

void GetProjectionSize(float* width, float* height) {
    if (width) *width = gProjectionWidth;
    if (height) *height = gProjectionHeight;
}

bool CreateTextTarget() {
    // Without a device (headless) there is nothing to make it in.
    if (CV50::gfx::GetDevice() == nullptr) return false;
    gTextTarget = CV50::CreateBlankTexture(1024, 256, true, CV50::kTextureRenderTarget);
    if (!gTextTarget) DebugLog(FormatArgs("ERROR: cannot create the text target"));
    return gTextTarget != nullptr;
}

void ReleaseTextTarget() { gTextTarget.reset(); }

const TTexturePtr& GetTextTarget() { return gTextTarget; }

void DefaultTempTextureSize() { SetTempTextureSize(1024, 512); }

// Records the size only; call CreateTempTexture afterwards, because SetQuadTexture scales by these
// numbers and not by the texture's own size.
void SetTempTextureSize(uint32_t width, uint32_t height) {
    gTempWidth = width;
    gTempHeight = height;
}

bool CreateTempTexture() {
    if (gBoundTexture && gBoundTexture == gTempTexture) gBoundTexture.reset();
    gTempTexture = CV50::CreateBlankTexture(gTempWidth, gTempHeight, true, CV50::kTextureDynamic);
    if (!gTempTexture)
        DebugLog(FormatArgs("ERROR: cannot create the temporary texture %u x %u", gTempWidth, gTempHeight));
    return gTempTexture != nullptr;
}

void ReleaseTempTexture() {
    if (gBoundTexture && gBoundTexture == gTempTexture) gBoundTexture.reset();
    gTempTexture.reset();
}

const TTexturePtr& GetTempTexture() { return gTempTexture; }
uint32_t GetTempTextureWidth() { return gTempWidth; }
uint32_t GetTempTextureHeight() { return gTempHeight; }

uint32_t* LockTempTexture(int* pitchBytes) {
    uint32_t* pixels = nullptr;
    int pitch = 0;
    if (!gTempTexture) {
        DebugLog(FormatArgs("ERROR: no temporary texture to lock"));
    } else if (!gTempTexture->Lock(&pixels, &pitch, CV50::kLockReadWrite)) {
        DebugLog(FormatArgs("ERROR: cannot lock the temporary texture"));
        pixels = nullptr;
        pitch = 0;
    }
    // The pitch from Lock is taken as pixels of four bytes, so 1024 becomes 4096; after a failure
    // the caller gets null and 0.
    if (pitchBytes) *pitchBytes = pitch * 4;
    return pixels;
}

void UnlockTempTexture() {
    if (gTempTexture) gTempTexture->Unlock();
}

// Points at the shared array, whose colours and coordinates change with later draws.
const CV50::TLitVertex* GetQuadVertices() { return gQuad; }

bool RefreshTextureTask::Run() {
    TempTexture::InvalidateAll();
    return true;
}

}  // namespace orvel
