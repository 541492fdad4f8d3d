#pragma once
// The device side of the renderer: the only code that draws through the
// graphics device. Effects write what they want into the pending state; just
// before each draw the pending state is compared with the applied one and
// only the differences go out, through caches that drop a render, stage or
// sampler state equal to the one last sent. Also frames, render-target
// passes, viewports, transforms and the device life cycle.

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/foundation/mathtypes.h"
#include "engine/foundation/tstring.h"
#include "engine/foundation/vertextypes.h"

namespace CV50 {

class TTexture;
class TVertexSet;
using TImplTexturePtr = boost::shared_ptr<TTexture>;

namespace gfx {
class TDevice;
class TDeviceTexture;
class TDeviceSurface;
}  // namespace gfx

// The device render-state record: what the next draw wants (pending) and
// what the device holds (applied). Render modes: -1 2D, 1 flat, 2 Gouraud,
// 3 shader path, 4 wireframe.
struct TRenderState {
    static constexpr int kSamplers = 8;

    int32_t renderMode;
    int32_t blendMode;
    int32_t filter;
    int32_t addressing[kSamplers][2];
    int32_t cullMode;
    TImplTexturePtr texture;
    TImplTexturePtr baseTexture;
    int32_t depthWrite;
    int32_t depthTest;
    int32_t colorWrite;
    int32_t alphaWrite;
    int32_t alphaReference;
    TImplTexturePtr rampTexture;
    std::vector<TLight> lights;
    TColor ambient;
    TMaterial material;

    TRenderState() { MakeFresh(); }
    // Values that match no real state, so that everything is sent again.
    void MakeFresh();
};

class TRendererImpl {
public:
    static constexpr int kRenderStateCount = 256;
    static constexpr int kStageStateCount = 256;
    // Eight samplers (addressing walks all eight) of 64 types each.
    static constexpr int kSamplerStateCount = 8 * 64;

    TRendererImpl();
    ~TRendererImpl();
    TRendererImpl(const TRendererImpl&) = delete;
    TRendererImpl& operator=(const TRendererImpl&) = delete;

    // Pending-state setters: none touches the device.
    void SetBlendMode(int32_t mode) { pending_.blendMode = mode; }
    void SetFilter(int32_t filter) { pending_.filter = filter; }
    void SetAddressing(int32_t u, int32_t v, int sampler);
    void SetCullMode(int32_t mode) { pending_.cullMode = mode; }
    void SetTexture(const TImplTexturePtr& texture) {
        if (pending_.texture != texture) pending_.texture = texture;
    }
    const TImplTexturePtr& GetTexture() const { return pending_.texture; }
    // The ramp texture of the shader path (toon shading).
    void SetToonTexture(const TImplTexturePtr& texture) { pending_.rampTexture = texture; }
    void SetDepthWrite(bool on) { pending_.depthWrite = on ? 1 : 0; }
    void SetDepthTest(bool on) { pending_.depthTest = on ? 1 : 0; }
    void SetColorWrite(bool on) { pending_.colorWrite = on ? 1 : 0; }
    void SetAlphaWrite(bool on) { pending_.alphaWrite = on ? 1 : 0; }
    void SetAlphaReference(uint8_t reference) { pending_.alphaReference = reference; }
    void SetRenderMode(int32_t mode) { pending_.renderMode = mode; }
    void SetAmbient(const TColor& color) { pending_.ambient = color; }
    void SetMaterial(const TMaterial& material) { pending_.material = material; }
    // Grows the light list to index + 1; an index at or past the device's
    // light limit is refused (false).
    bool SetLight(uint32_t index, const TLight& light);

    TRenderState& GetPendingState() { return pending_; }
    const TRenderState& GetAppliedState() const { return applied_; }

    // Device-state senders through the caches.
    void SetRenderState(uint32_t state, uint32_t value);
    void SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
    void SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value);

    // Drawing.
    void ApplyStates();
    uint32_t PrepareDraw(int32_t kind, int32_t primitive, uint32_t count);
    void Draw(int32_t primitive, const TVertexSet& set);
    void DrawIndexed(int32_t primitive, const TVertexSet& set, const uint16_t* indices, uint32_t indexCount);
    void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, const TColor& color,
                  const TImplTexturePtr& texture);

    bool Begin2dStates();
    bool Begin3dStates();
    void End2dStates() {}
    void End3dStates() {}

    // Queries of the texture data.
    uint32_t AddTextureMemory(int64_t bytes);
    uint32_t GetTextureMemory() const { return textureMemory_; }
    bool NeedsSquareTextures() const;
    bool NeedsPow2Textures() const;
    uint32_t GetMaxPrimitiveCount() const;
    bool IsDeviceOk() const { return !lost_; }
    bool IsLost() const { return lost_; }

    // Frames and render targets.
    bool BeginScene();
    void EndFrame();
    // Ends the device scene only (a mid-frame end: no capture).
    void EndScene();
    bool BeginRenderTarget(const TImplTexturePtr& texture);
    void EndRenderTarget();
    // From the start of a render-target pass until its undo begins: the
    // device draws into the target, so no letterbox offset applies.
    bool InTargetPass() const { return targetPass_; }

    void SetScreenSize(int32_t width, int32_t height);
    // Returns the device result (0 success).
    uint32_t SetViewport(const TRect& rect);
    void SetScissor(const TRect& rect);
    void ClearDepth(float z);
    void SetOrtho(float zNear, float zFar);
    const TRect& GetViewport() const { return viewport_; }
    const TRect& GetScissor() const { return scissor_; }
    const TRect& GetScreenRect() const { return screenRect_; }

    void SetWorldTransform(const TMat4& m);
    void SetViewTransform(const TMat4& m);
    void SetProjectionTransform(const TMat4& m);
    void GetWorldTransform(TMat4* out) const;
    void GetViewTransform(TMat4* out) const;
    void GetProjectionTransform(TMat4* out) const;

    // The device events of the frame loop's callbacks.
    enum DeviceEvent : int {
        kDeviceResetDone = 0,
        kDeviceResetBegins = 1,
        kDeviceCreated = 2,
        kDeviceDestroyed = 3,
        kDeviceLost = 4
    };
    void OnDeviceEvent(int event);
    uint32_t GetLastDeviceEvent() const { return lastEvent_; }
    // Made at its first use after a reset: only toon shading reads it, so a 2D start never fills it.
    const std::shared_ptr<gfx::TDeviceTexture>& GetNormalisationCubeMap();

    void SetCursorTexture(const TImplTexturePtr& texture, int32_t hotX, int32_t hotY);
    void GetCursorPos(int32_t* x, int32_t* y) const;
    void SetCursorPos(int32_t x, int32_t y, int32_t* outX, int32_t* outY);

    void StartResourceStats(bool on);
    void DumpResourceStats();

    void SetParameter(const TString& key, const TString& value);
    TString GetParameter(const TString& key) const;

private:
    friend class TRendererImplAccess;

    void FillCaches();
    bool SetShadeMode(int32_t mode);
    bool SetAlphaTest(int32_t reference);
    bool SendBlendMode(int32_t mode);
    bool SendFilter(int32_t filter);
    // The same magnification, minification and mip filter on a sampler.
    void SendSamplerFilter(uint32_t sampler, uint32_t filter);
    void SendStageStates();
    void SetVertexFormat(int32_t kind);
    void SetupShaderPath();
    void SetFillMode(bool wireframe);
    void AfterDraw();
    void BindStage0(TTexture* texture);
    void PauseLoader();
    void ResumeLoader();
    void CreateCubeMap();
    void ReleaseSavedTarget();
    // Puts back what a render-target pass changed (depth, target, screen
    // rectangle, viewport).
    void UndoTargetPass();

    bool lost_ = false;
    TRenderState pending_;
    TRenderState applied_;
    TRect screenRect_;
    TRect savedScreenRect_;
    TRect viewport_;
    TRect scissor_;
    // The viewport before a render-target pass made without a front end.
    TRect savedViewport_;
    bool loaderPaused_ = false;
    bool targetPass_ = false;
    // A clip rectangle has been set (until then the device clips nothing).
    bool hasScissor_ = false;
    uint32_t lastEvent_ = 0;
    uint32_t textureMemory_ = 0;
    std::shared_ptr<gfx::TDeviceSurface> savedTarget_;
    std::shared_ptr<gfx::TDeviceTexture> cubeMap_;
    bool cubeMapDue_ = false;               // a reset asked for the cube map and it is not made yet
    bool cursorUnavailableLogged_ = false;  // the display without cursors is said once
    std::shared_ptr<gfx::TDeviceSurface> savedDepth_;

    uint32_t renderStates_[kRenderStateCount];
    uint32_t stageStates_[kStageStateCount];
    uint32_t samplerStates_[kSamplerStateCount];
};

// The first supported texture formats for alpha textures, alpha render
// targets and opaque textures (0 when none); true when all three were found.
// The chosen formats are kept for the texture data.
bool ChooseTextureFormats(gfx::TDevice* device);
uint32_t GetAlphaTextureFormat();
uint32_t GetAlphaRenderTargetFormat();
uint32_t GetOpaqueTextureFormat();

// The normalisation cube map's texel (x, y) of a face (0 +x, 1 -x, 2 +y,
// 3 -y, 4 +z, 5 -z) as 0xAARRGGBB.
uint32_t NormalisationCubeTexel(uint32_t face, uint32_t x, uint32_t y);

// Logs the device error line of a failed result from source (".\\name") at
// line; out of video memory first tells the application.
void LogDeviceError(int32_t result, const char* source, int line);

// The implementation while it lives; null otherwise.
TRendererImpl* GetRendererImpl();

}  // namespace CV50
