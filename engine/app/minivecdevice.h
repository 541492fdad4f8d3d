#pragma once
// The glyph rasteriser's device over the renderer and the window manager:
// screen lines as pre-transformed coloured lines, render targets as blank
// render-target textures. Stateless apart from the 2D bracket it opened, so
// one instance may serve every rasteriser. Main thread only.

#include "engine/render/minivecdraw.h"

namespace CV50 {

class TRendererMiniVecDevice : public TMiniVecDevice {
public:
    void DrawLines(const TMiniVecVertex* vertices, int32_t count) override;
    void UseVertexColors() override;
    void Invalidate() override;
    TMiniVecTargetPtr CreateRenderTarget(int32_t width, int32_t height) override;
    bool BeginRenderTarget(const TMiniVecTargetPtr& target) override;
    void EndRenderTarget() override;
    void Begin2d() override;
    void End2d() override;
    void FillRect(const TRect& rect, uint32_t argb) override;
    TRect GetRootRect() override;
    TVec2 GetScreenOrigin() override;
    float GetViewportScale() override;

private:
    // Only a 2D block this device began is ended by it.
    bool began2d_ = false;
};

}  // namespace CV50
