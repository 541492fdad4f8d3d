#include "engine/app/minivecdevice.h"

#include <cstddef>

#include "engine/app/application.h"
#include "engine/app/platformdata.h"
#include "engine/app/window.h"
#include "engine/app/windowmanager.h"
#include "engine/render/drawcache.h"
#include "engine/render/effect.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"

namespace CV50 {

// The lines go to the renderer as they are: the vertex layouts must agree.
static_assert(sizeof(TMiniVecVertex) == sizeof(TFontVertex));
static_assert(offsetof(TMiniVecVertex, color) == offsetof(TFontVertex, color));
static_assert(offsetof(TMiniVecVertex, u) == offsetof(TFontVertex, u));

void TRendererMiniVecDevice::DrawLines(const TMiniVecVertex* vertices, int32_t count) {
    TRenderer* renderer = FindRenderer();
    // A line list takes whole pairs; an odd last vertex has no partner.
    count &= ~1;
    if (renderer == nullptr || vertices == nullptr || count <= 0) return;
    auto* data = reinterpret_cast<TFontVertex*>(const_cast<TMiniVecVertex*>(vertices));
    renderer->DrawVertices(kPrimLineList, TVertexSet::FromFontVertices(data, uint32_t(count)));
}

void TRendererMiniVecDevice::UseVertexColors() {
    TRenderer* renderer = FindRenderer();
    if (renderer == nullptr) return;
    TRendererEffectPtr effect = renderer->GetActiveEffect();
    if (!effect) effect = renderer->GetEffect();
    // Effects without a texture slot draw vertex colours already.
    if (auto* basic = dynamic_cast<TBasicEffect*>(effect.get())) basic->SetTexture(TTexturePtr());
}

void TRendererMiniVecDevice::Invalidate() {
    if (TWindowManager* manager = GetWindowManager()) manager->Invalidate();
}

TMiniVecTargetPtr TRendererMiniVecDevice::CreateRenderTarget(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return nullptr;
    TTexturePtr texture = CreateBlankTexture(unsigned(width), unsigned(height), true, kTextureRenderTarget);
    if (!texture) return nullptr;
    return std::make_shared<TMiniVecTextureTarget>(texture);
}

bool TRendererMiniVecDevice::BeginRenderTarget(const TMiniVecTargetPtr& target) {
    TRenderer* renderer = FindRenderer();
    // Only targets this device made are textures the renderer can draw into.
    auto* textureTarget = dynamic_cast<TMiniVecTextureTarget*>(target.get());
    if (renderer == nullptr || textureTarget == nullptr || !textureTarget->GetTexture()) return false;
    return renderer->BeginRenderTarget(textureTarget->GetTexture());
}

void TRendererMiniVecDevice::EndRenderTarget() {
    if (TRenderer* renderer = FindRenderer()) renderer->EndRenderTarget();
}

void TRendererMiniVecDevice::Begin2d() {
    TRenderer* renderer = FindRenderer();
    began2d_ = renderer != nullptr && renderer->Begin2d();
}

void TRendererMiniVecDevice::End2d() {
    if (!began2d_) return;
    began2d_ = false;
    if (TRenderer* renderer = FindRenderer()) renderer->End2d();
}

void TRendererMiniVecDevice::FillRect(const TRect& rect, uint32_t argb) {
    if (TRenderer* renderer = FindRenderer()) renderer->FillRect(rect, TColor::FromColor32(TColor32::FromRaw(argb)));
}

TRect TRendererMiniVecDevice::GetRootRect() {
    TWindowManager* manager = GetWindowManager();
    TWindow* root = manager != nullptr ? manager->GetRoot() : nullptr;
    return root != nullptr ? root->GetRect() : TRect();
}

namespace {

TPlatform* CurrentPlatform() {
    TApplication* app = GetApplication();
    return app != nullptr ? app->GetPlatform() : nullptr;
}

}  // namespace

TVec2 TRendererMiniVecDevice::GetScreenOrigin() {
    TRenderer* renderer = FindRenderer();
    if (renderer == nullptr) return TVec2();
    const TRect viewport = renderer->GetViewport();
    int x = viewport.left, y = viewport.top;
    // The bars of a letterboxed display belong to the back buffer, not to a target texture.
    if (renderer->IsDrawingToScreen()) {
        if (TPlatform* platform = CurrentPlatform()) {
            int ox = 0, oy = 0;
            platform->GetLetterboxOffset(ox, oy);
            // In game pixels, as the text's own: the scale below takes both to the back buffer.
            const float scale = platform->GetPictureScale();
            return TVec2(float(x) + float(ox) / scale, float(y) + float(oy) / scale);
        }
    }
    return TVec2(float(x), float(y));
}

float TRendererMiniVecDevice::GetViewportScale() {
    TPlatform* platform = CurrentPlatform();
    if (platform == nullptr) return 1.0f;
    if (platform->IsEmbedded()) return platform->Display().viewportScale;
    // A picture scaled to a full screen scales its text with it; a target keeps its own pixels.
    TRenderer* renderer = FindRenderer();
    return renderer != nullptr && renderer->IsDrawingToScreen() ? platform->GetPictureScale() : 1.0f;
}

}  // namespace CV50
