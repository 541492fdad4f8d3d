#pragma once
// The renderer front end: the one object everything draws through. It keeps
// the device-independent draw state (frame and render-target brackets, 2D/3D
// selection, clip and viewport stacks, effects, bound texture, statistics) and
// delegates device work to TRendererImpl; vertices reach the device through
// the draw cache.

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/foundation/loader.h"
#include "engine/foundation/mathtypes.h"
#include "engine/foundation/thread.h"
#include "engine/foundation/tstring.h"
#include "engine/render/drawcache.h"

namespace CV50 {

namespace sys {
class TSysBackend;
}

// What the renderer needs of the display it draws for. The application hands
// it down when it starts and whenever a value changes; the defaults stand for
// no application (no offset, not embedded, no multisampling, no cursor).
struct TRenderDisplay {
    int32_t letterboxX = 0, letterboxY = 0;  // the game area's offset in the back buffer
    bool embedded = false;                   // inside a host window: drawing takes viewportScale
    float viewportScale = 1.0f;
    // Game pixels to back-buffer pixels on the screen (a full screen of the
    // desktop's size scales the game's picture to it): the offset above is
    // then in back-buffer pixels. 1 when embedded.
    float pictureScale = 1.0f;
    int32_t multisample = 0;
    sys::TSysBackend* backend = nullptr;  // where the cursor position is read
};

class TTexture;
class TEffect;
class TRendererImpl;
class TTextGraphic;
struct TRenderState;

using TRendererTexturePtr = boost::shared_ptr<TTexture>;
using TRendererEffectPtr = boost::shared_ptr<TEffect>;

// Device-independent draw state, shared with the implementation, the draw
// cache and the effects.
class TDrawState {
public:
    static constexpr uint32_t kRingSize = 60;

    TDrawState();
    ~TDrawState();
    TDrawState(const TDrawState&) = delete;
    TDrawState& operator=(const TDrawState&) = delete;

    // Binds texture for drawing (loading it when needed) and flushes the draw
    // cache when the device texture behind it changes. Returns the texture as
    // bound: empty for a texture that is never drawn.
    const TRendererTexturePtr& BindTexture(const TRendererTexturePtr& texture);

    TDrawCache* GetDrawCache() const { return drawCache.get(); }
    TMutex* GetMutex() { return &rendererMutex; }
    TRenderState& GetDefaultRenderState() { return *defaultRenderState; }

    uint32_t uploadRing[kRingSize] = {};
    uint32_t ringIndex = 0;
    float fps = 0.0f;
    float averageUpload = 0.0f;
    uint32_t maximumUpload = 0;
    uint32_t lastFrameTime = 0;
    uint32_t timeRing[kRingSize] = {};
    bool overlayOn = false;
    TRendererTexturePtr boundTexture;
    TRendererTexturePtr boundBaseTexture;
    TRendererTexturePtr captureTexture;
    std::vector<TRect> clipStack;
    std::vector<TRect> viewportStack;
    int32_t width = 0;
    int32_t height = 0;
    bool in2d = false;
    bool in3d = false;
    bool drawing = false;
    bool inRenderTarget = false;
    bool statisticsLine = true;
    // The configuration flag softwaretextureculling, read once when the
    // renderer is made (after the game's identity keys have set it): sprites
    // wholly outside the clip rectangle are not sent to the device.
    bool softwareCulling = false;
    bool viewIs2d = false;
    bool worldIs2d = false;
    bool projectionIs2d = false;
    bool deviceStates2d = false;
    std::unique_ptr<TRenderState> defaultRenderState;
    std::unique_ptr<TDrawCache> drawCache;
    TMutex rendererMutex;
    TRendererEffectPtr activeEffect;
    TRendererEffectPtr effect2d;
    // The last formatted statistics line and overlay text (see TRenderer::EndDraw).
    TString statisticsText;
    TString overlayText;
    // Draws the overlay text; made on the first overlay frame.
    std::unique_ptr<TTextGraphic> overlayGraphic;
};

// The draw state of the living renderer; null outside its lifetime.
TDrawState* GetDrawState();

class TRenderer : public TLoaderRendererLink {
public:
    // Engine milliseconds; the default reads the application's time (0 without one).
    using TTimeSource = uint32_t (*)();

    TRenderer();
    ~TRenderer() override;
    TRenderer(const TRenderer&) = delete;
    TRenderer& operator=(const TRenderer&) = delete;

    // Frame and render-target brackets. Each begin holds the renderer mutex
    // until its end; a failed begin leaves it unlocked.
    bool BeginDraw();
    void EndDraw();
    // mode 1 ends the scene in the middle of a frame (render targets may be
    // drawn before the next BeginDraw): not counted as a frame, the viewport
    // and clip stacks stay, and the BeginDraw that reopens it starts no new
    // frame. Any other mode is EndDraw().
    void EndDraw(int mode);
    bool BeginRenderTarget(const TRendererTexturePtr& texture);
    void EndRenderTarget();
    bool IsDrawing() const { return state_->drawing || state_->inRenderTarget; }
    bool IsDrawingToScreen() const { return !state_->inRenderTarget; }

    bool Begin2d();
    void End2d();
    bool Begin3d();
    void End3d();
    bool In2d() const { return state_->in2d; }
    bool In3d() const { return state_->in3d; }

    // primitive: 1 point list .. 6 triangle fan.
    void DrawVertices(int32_t primitive, const TVertexSet& set);
    void DrawIndexedVertices(int32_t primitive, const TVertexSet& set, const uint16_t* indices, uint32_t indexCount);
    // rect is relative to the current viewport when no texture is given.
    void FillRect(const TRect& rect, const TColor& color, const TRendererTexturePtr& texture = TRendererTexturePtr());
    void ClearDepth(float z);

    // The renderer's own 2D effect.
    TRendererEffectPtr GetEffect() const { return state_->effect2d; }
    TRendererEffectPtr GetActiveEffect() const { return state_->activeEffect; }
    // Ignored while in 2D.
    void SetEffect(const TRendererEffectPtr& effect);

    void PushClipRect(const TRect& rect);
    void PopClipRect();
    TRect GetClipRect() const;
    void PushViewport(const TRect& rect);
    void PopViewport();
    void SetViewport(const TRect& rect);
    // The implementation's current viewport.
    TRect GetViewport() const;
    size_t GetViewportDepth() const { return state_->viewportStack.size(); }
    size_t GetClipDepth() const { return state_->clipStack.size(); }

    void SetWorldMatrix(const TMat4& m);
    void SetViewMatrix(const TMat4& m);
    void SetProjectionMatrix(const TMat4& m);
    void SetOrthoProjection(float zNear, float zFar);
    void GetWorldMatrix(TMat4* out) const;
    void GetViewMatrix(TMat4* out) const;
    void GetProjectionMatrix(TMat4* out) const;
    TMat4 GetWorldMatrix() const;
    TMat4 GetViewMatrix() const;
    TMat4 GetProjectionMatrix() const;

    // Keys "fps", "initcache", "width", "height", "failure".
    void SetParameter(const TString& key, const TString& value);
    // "gfxnull" gives "1" or "0"; other keys the empty text.
    TString GetParameter(const TString& key) const;

    void SetCaptureTexture(const TRendererTexturePtr& texture);
    TRendererTexturePtr GetCaptureTexture() const { return state_->captureTexture; }
    void ToggleStats() { state_->overlayOn = !state_->overlayOn; }

    // Statistics.
    float GetFps() const { return state_->fps; }
    uint32_t GetLastFrameTime() const { return state_->lastFrameTime; }

    TDrawState* GetDrawState() const { return state_.get(); }
    TDrawCache* GetDrawCache() const { return state_->drawCache.get(); }
    TRendererImpl* GetImpl() const { return impl_.get(); }

    // TLoaderRendererLink.
    TMutex* GetRendererMutex() override { return &state_->rendererMutex; }
    bool IsGraphicsNull() override;

    static void SetTimeSource(TTimeSource source);
    // The display the application runs (see TRenderDisplay); main thread.
    static void SetDisplay(const TRenderDisplay& display);
    static const TRenderDisplay& GetDisplay();
    // The size of the application's root window, which a capture texture must
    // match; present false while there is none.
    static void SetRootSize(bool present, int32_t width, int32_t height);

private:
    void DrawOverlay();
    void FlushCache();
    void DrawChain(int32_t primitive, const TVertexSet& set, const uint16_t* indices, uint32_t indexCount,
                   bool indexed);

    // Set only by a begin that succeeded: the matching end releases the
    // renderer mutex only then.
    bool frameLocked_ = false;
    bool targetLocked_ = false;
    // Set by a mid-frame end until the BeginDraw that reopens the frame.
    bool midFrame_ = false;

    std::unique_ptr<TDrawState> state_;
    std::unique_ptr<TRendererImpl> impl_;
};

// Created on first use.
TRenderer* GetRenderer();
// The renderer when it exists, without creating it.
TRenderer* FindRenderer();
void ReleaseRenderer();

// Process-wide memory counters shown in the statistics overlay (bytes).
int32_t GetMemoryCounter();
int32_t GetPeakMemoryCounter();

}  // namespace CV50
