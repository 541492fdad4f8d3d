/*
 * Runs the frame and keeps the drawing state that lasts between calls. Vertices are accepted only
 * inside Begin2d or Begin3d, which in turn need an open BeginDraw or BeginRenderTarget. DrawChain
 * then walks the active effects, binds each one's texture and queues the vertices in the draw
 * cache or lets the effect draw them itself. Queued vertices depend on the state they were queued
 * under, so the methods that change matrices, clip, target or effect flush the cache first. The
 * flags ending in Is2d record which matrices are still the ones Begin2d set, so that it can skip
 * setting them again.
 */
#include "engine/render/renderer.h"

#include "engine/render/animatedtexture.h"
#include "engine/render/proxytexture.h"

#include <atomic>

#include "engine/sys/clock.h"
#include "engine/foundation/config.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/render/effect.h"
#include "engine/render/rendererimpl.h"
#include "engine/render/surfacetexture.h"
#include "engine/render/textgraphic.h"
#include "engine/render/texture.h"
#include "engine/render/texturetracker.h"

namespace CV50 {

namespace {

TDrawState* gDrawState = nullptr;
TRenderer* gRenderer = nullptr;
// Engine milliseconds of the last statistics recomputation.
uint32_t gLastStatisticsTime = 0;
std::atomic<int32_t> gMemoryCounter{0};
std::atomic<int32_t> gPeakMemoryCounter{0};

// Never null: SetTimeSource puts the default back when given a null pointer, so EndDraw calls it
// without a test.
TRenderer::TTimeSource gTimeSource = &GetApplicationTime;
// Kept outside the renderer object, so it can be set before a renderer is created and outlives its
// release.
TRenderDisplay gDisplay;
// The application's root window: present, width, height.
struct {
    // Stays false until SetRootSize reports a window, and until then SetCaptureTexture accepts no
    // texture.
    bool present = false;
    int32_t width = 0, height = 0;
} gRoot;

}  // namespace

int32_t GetMemoryCounter() { return gMemoryCounter.load(); }
int32_t GetPeakMemoryCounter() { return gPeakMemoryCounter.load(); }

// ---- draw state -------------------------------------------------------------

TDrawState::TDrawState() : defaultRenderState(std::make_unique<TRenderState>()) {
    // The default render state is a real state (no lights, transparent black
    // ambient), not the "match nothing" values of a fresh device record.
    defaultRenderState->ambient = TColor(0, 0, 0, 0);
    defaultRenderState->lights.clear();
    gDrawState = this;
}

TDrawState::~TDrawState() {
    drawCache.reset();
    // Cleared only when it still points here, so destroying an older state does not unhook a newer
    // one.
    if (gDrawState == this) gDrawState = nullptr;
    effect2d.reset();
    activeEffect.reset();
}

TDrawState* GetDrawState() { return gDrawState; }

// The returned reference is to the boundTexture member, so the next bind changes what it refers
// to; a caller that needs the texture for longer must copy the pointer.
const TRendererTexturePtr& TDrawState::BindTexture(const TRendererTexturePtr& given) {
    // The common case, the texture already bound and drawable as it is, takes
    // no reference counting.
    TTexture* raw = given.get();
    // A null texture is kept off this short path so that it reaches the code below, which flushes
    // and unbinds what was bound before.
    if (raw == boundTexture.get() && raw != nullptr && !raw->IsKindOf(TAnimatedTexture::ClassId()) &&
        raw->GetState() == kAssetLoaded && !raw->IsSlow()) {
        return boundTexture;
    }
    TRendererTexturePtr texture = given;
    if (texture && texture->IsKindOf(TAnimatedTexture::ClassId())) {
        // Loaded first (with its atlas): before that it has no frames. Only a
        // frame placed by the atlas, a proxy, is drawn; its page decides
        // whether it can be (the sheet behind an atlas member is slow).
        auto* animation = static_cast<TAnimatedTexture*>(texture.get());
        animation->EnsureLoaded();
        texture = animation->GetCurrentFrameTexture();
        if (texture && !texture->IsKindOf(TProxyTexture::ClassId())) texture.reset();
    }
    if (texture) {
        // Loading comes before the IsSlow test, so the answer is taken from the loaded texture; a
        // proxy passes that question on to its page.
        if (texture->GetState() != kAssetLoaded) texture->EnsureLoaded();
        // A slow texture keeps pixels only; it is never drawn.
        if (texture->IsSlow()) texture.reset();
    }
    if (texture != boundTexture) {
        // Proxies on one atlas page share a base, so they batch together.
        TRendererTexturePtr base = GetProxyPageOrSelf(texture);
        // With two images on one page, binding the second changes boundTexture alone and the queue
        // keeps growing. For another page the flush comes before the new base is stored, because
        // the queued vertices belong to the old one.
        if (base != boundBaseTexture) {
            if (drawCache) drawCache->Flush();
            boundBaseTexture = base;
        }
        boundTexture = texture;
    }
    return boundTexture;
}

// ---- renderer -----------------------------------------------------------------

TRenderer::TRenderer() {
    state_ = std::make_unique<TDrawState>();
    impl_ = std::make_unique<TRendererImpl>();
    // The cache is given raw pointers to the state and the implementation, so both must exist
    // before it is made.
    state_->drawCache = std::make_unique<TDrawCache>(state_.get(), impl_.get());
    state_->effect2d = boost::shared_ptr<TEffect>(new T2dEffect());
    state_->softwareCulling = GetConfigFlag(TString("softwaretextureculling"));
    // Only the first renderer takes the loader link, and the destructor gives it up only if it is
    // the holder.
    if (TLoader::GetRendererLink() == nullptr) TLoader::SetRendererLink(this);
}

TRenderer::~TRenderer() {
    if (TLoader::GetRendererLink() == this) TLoader::SetRendererLink(nullptr);
    GetTextureTracker()->Reset();
    // The overlay text holds glyph textures: they go while the device side lives.
    state_->overlayGraphic.reset();
    // The cache points at the implementation: it goes first.
    state_->drawCache.reset();
    impl_.reset();
    state_.reset();
}

void TRenderer::SetTimeSource(TTimeSource source) { gTimeSource = source ? source : &GetApplicationTime; }

void TRenderer::SetDisplay(const TRenderDisplay& display) { gDisplay = display; }

const TRenderDisplay& TRenderer::GetDisplay() { return gDisplay; }

void TRenderer::SetRootSize(bool present, int32_t width, int32_t height) {
    gRoot.present = present;
    gRoot.width = width;
    gRoot.height = height;
}

void TRenderer::FlushCache() {
    if (state_->drawCache) state_->drawCache->Flush();
}

bool TRenderer::IsGraphicsNull() { return GetParameter(TString("gfxnull")) == TString("1"); }

// ---- brackets -------------------------------------------------------------------

bool TRenderer::BeginDraw() {
    // A second begin would clobber the open bracket's flags.
    if (frameLocked_ || targetLocked_) {
        DebugLog(FormatArgs("BeginDraw called inside a BeginDraw or BeginRenderTarget block"));
        return false;
    }
    // A frame reopened after a mid-frame end goes on counting its uploads.
    if (!midFrame_) GetTextureTracker()->BeginFrame();
    midFrame_ = false;
    // On success the lock is kept past the return and is given back by the matching EndDraw. If
    // the scene does not start, it is released here and no EndDraw is owed.
    state_->rendererMutex.Lock(TMutex::kWaitForever);
    state_->drawing = impl_->BeginScene();
    if (!state_->drawing) {
        state_->rendererMutex.Unlock();
        return false;
    }
    frameLocked_ = true;
    return true;
}

void TRenderer::EndDraw() {
    // A frame that never began holds no scene and no lock.
    if (!frameLocked_) {
        DebugLog(FormatArgs("EndDraw called when not in a BeginDraw block"));
        return;
    }
    // Vertices still queued belong to this frame and must reach the device before the scene
    // closes.
    FlushCache();
    TDrawState& s = *state_;
    const uint32_t now = gTimeSource();
    const uint32_t n = TDrawState::kRingSize;
    // Adding n - 1 before the modulo steps back one slot without going below zero in unsigned
    // arithmetic: at index 0 it reads slot 59. The ring starts out as zeros, so the first frame is
    // measured from time 0.
    s.lastFrameTime = now - s.timeRing[(s.ringIndex + n - 1) % n];
    s.timeRing[s.ringIndex] = now;
    s.uploadRing[s.ringIndex] = GetTextureTracker()->GetFrameUpload();
    s.ringIndex = (s.ringIndex + 1) % n;
    // True once in 60 frames, when the index wraps. Slot 0 then holds the time of the first frame
    // of that round; a span of 1000 ms gives a rate of 60 and 2000 ms gives 30.
    if (s.ringIndex == 0) {
        const uint32_t span = now - s.timeRing[0];
        // Sixty frames within one millisecond tick leave the rate as it was.
        if (span != 0) s.fps = 60000.0f / float(span);
        // Tested only at a wrap of the ring, so the averages are renewed at the first wrap more
        // than 1000 ms after the last renewal. The unsigned difference stays right when the
        // millisecond counter overflows.
        if (uint32_t(now - gLastStatisticsTime) > 1000u) {
            // The sum is 64 bits wide because 60 large uploads can exceed 32 bits: 60 times 100 MB
            // is about 6 GB.
            uint64_t sum = 0;
            uint32_t most = 0;
            for (uint32_t v : s.uploadRing) {
                sum += v;
                if (v > most) most = v;
            }
            s.averageUpload = float(sum) / 60.0f;
            s.maximumUpload = most;
            gLastStatisticsTime = now;
            if (s.statisticsLine) {
                const int vram = GetConfig(TString("virtualvram")).ToInt();
                s.statisticsText = FormatArgs(
                    TString("fps: %5.2f | avg thrash: %9.1fkB  max thrash: %dkB @ virtual VRAM capacity %dMb"),
                    double(s.fps), double(s.averageUpload / 1024.0f), int(s.maximumUpload >> 10), int(vram / 1048576));
            }
        }
    }
    // Drawn after the flush, so it lies over the frame's own vertices, and before EndFrame,
    // because Begin2d refuses to work once drawing is false.
    if (s.overlayOn) DrawOverlay();
    impl_->EndFrame();
    s.drawing = false;
    frameLocked_ = false;
    s.rendererMutex.Unlock();
}

void TRenderer::EndDraw(int mode) {
    if (mode != 1) {
        EndDraw();
        return;
    }
    if (!frameLocked_) {
        DebugLog(FormatArgs("EndDraw called when not in a BeginDraw block"));
        return;
    }
    FlushCache();
    // Closes the scene without EndFrame and without touching the time and upload rings, so the two
    // halves of a split frame count as one.
    impl_->EndScene();
    state_->drawing = false;
    frameLocked_ = false;
    // Tells the next BeginDraw not to start a new upload count in the texture tracker.
    midFrame_ = true;
    state_->rendererMutex.Unlock();
}

void TRenderer::DrawOverlay() {
    TDrawState& s = *state_;
    const int sprites = GetConfig(TString("current_sprite_count")).ToInt();
    const TString cheat = GetConfigFlag(TString("cheatmode")) ? TString("CHEAT") : TString();
    s.overlayText = FormatArgs(
        TString("Corvane Version %d.%d.%d.%d %s<br>%4.1f FPS<tab pos='75'>%dms<tab pos='140'>Sprites: "
                "%d<br>Mem: %dkB<tab pos='140'>AvgTexThrash: %dkB<br>MaxMem: %dkB<tab pos='140'>MaxTexThrash: "
                "%dkB<br>"),
        5, 0, 7, 2, cheat, double(s.fps), int(s.lastFrameTime), sprites, int(GetMemoryCounter() / 1024),
        double(s.averageUpload / 1024.0f), int(GetPeakMemoryCounter() / 1024), int(s.maximumUpload >> 10));
    // Begin2d fails when the frame was left in 2D. The overlay then draws inside that open
    // bracket, and ok keeps it from closing a bracket it did not open.
    const bool ok = Begin2d();
    FillRect(TRect(0, 0, 320, 64), TColor(0, 0, 0, 0));
    // Made once and kept; later frames only replace its text.
    if (!s.overlayGraphic) {
        s.overlayGraphic = std::make_unique<TTextGraphic>(TString(), 512, 512, 0, TString(), 16, TColor(1, 0, 0, 1));
    }
    s.overlayGraphic->SetText(s.overlayText);
    s.overlayGraphic->Draw(TVec2(0, 0), 512, 1.0f, 1.0f, false);
    if (ok) End2d();
}

bool TRenderer::BeginRenderTarget(const TRendererTexturePtr& texture) {
    // Queued vertices were meant for the current target, so they are sent before the switch.
    FlushCache();
    if (IsDrawing()) return false;
    state_->rendererMutex.Lock(TMutex::kWaitForever);
    // Set ahead of the call so that anything reading the shared state during it already sees a
    // render target; the next line replaces the value with the real outcome.
    state_->inRenderTarget = true;
    state_->inRenderTarget = impl_->BeginRenderTarget(texture);
    state_->drawing = state_->inRenderTarget;
    if (state_->inRenderTarget)
        targetLocked_ = true;
    else
        state_->rendererMutex.Unlock();
    ClearDepth(1.0f);
    return state_->inRenderTarget;
}

void TRenderer::EndRenderTarget() {
    // After a failed or refused begin there is no pass to end and no lock of
    // ours to release (a refused begin may sit inside an open frame).
    if (!targetLocked_) {
        DebugLog(FormatArgs("EndRenderTarget called when not in a BeginRenderTarget block"));
        return;
    }
    // Must precede the implementation's EndRenderTarget, or vertices queued for the texture would
    // be drawn after the target has changed back.
    FlushCache();
    impl_->EndRenderTarget();
    state_->inRenderTarget = false;
    state_->drawing = false;
    targetLocked_ = false;
    state_->rendererMutex.Unlock();
}

// ---- 2D and 3D ------------------------------------------------------------------

bool TRenderer::Begin2d() {
    TDrawState& s = *state_;
    if (s.in2d) {
        DebugLog(FormatArgs("Begin2d called when already in Begin2d state"));
        return false;
    }
    if (s.in3d) {
        DebugLog(FormatArgs("Begin2d called when already in Begin3d state"));
        return false;
    }
    if (!IsDrawing()) {
        DebugLog(FormatArgs("ERROR: Calling Begin2d outside of a BeginDraw or BeginRenderTarget block!"));
        return false;
    }
    // Has to run before in2d is set, because SetEffect ignores calls made in 2D.
    SetEffect(s.effect2d);
    // The cast relies on the constructor having stored a T2dEffect here. GetEffect hands the same
    // object to callers, so its settings are put back to known values at each begin instead of
    // being assumed unchanged.
    auto* effect = static_cast<TBasicEffect*>(s.effect2d.get());
    effect->SetColorWrite(true);
    effect->SetAlphaWrite(true);
    effect->SetAddressU(0);
    effect->SetAddressV(0);
    effect->SetBlendMode(0);
    effect->SetFilter(1);
    effect->SetDepthTest(false);
    effect->SetDepthWrite(false);
    effect->SetCullMode(1);
    // The flag is raised after the call because SetViewMatrix itself clears it; the world and
    // projection steps below follow the same order.
    if (!s.viewIs2d) {
        SetViewMatrix(TMat4::Identity());
        s.viewIs2d = true;
    }
    if (!s.worldIs2d) {
        SetWorldMatrix(TMat4::Identity());
        s.worldIs2d = true;
    }
    // End2d leaves this flag set, so consecutive 2D brackets ask for the device states once.
    // Begin3d and the initcache parameter clear it and so force a new request. If the request
    // fails, in2d stays false and the caller must not call End2d.
    if (!s.deviceStates2d) s.deviceStates2d = impl_->Begin2dStates();
    s.in2d = s.deviceStates2d;
    if (!s.projectionIs2d) {
        SetOrthoProjection(0.0f, 1.0f);
        s.projectionIs2d = true;
    }
    return s.in2d;
}

void TRenderer::End2d() {
    TDrawState& s = *state_;
    if (!s.in2d) {
        DebugLog(FormatArgs("End2d called when not in Begin2d state"));
        return;
    }
    // Only reported: the rest still runs, so that in2d does not stay set and block the next
    // Begin2d.
    if (!IsDrawing()) DebugLog(FormatArgs("ERROR: Calling End2d after EndDraw or EndRenderTarget!"));
    impl_->End2dStates();
    // The flag is false only if a matrix was set by hand during the bracket, and identity is then
    // restored. SetViewMatrix leaves the flag false, so the next Begin2d sets the matrix once
    // more.
    if (!s.viewIs2d) SetViewMatrix(TMat4::Identity());
    if (!s.worldIs2d) SetWorldMatrix(TMat4::Identity());
    s.in2d = false;
}

bool TRenderer::Begin3d() {
    TDrawState& s = *state_;
    if (s.in2d) {
        DebugLog(FormatArgs("Begin3d called when already in Begin2d state"));
        return false;
    }
    if (s.in3d) {
        DebugLog(FormatArgs("Begin3d called when already in Begin3d state"));
        return false;
    }
    if (!s.drawing) {
        DebugLog(FormatArgs("ERROR: Calling Begin3d outside of a BeginDraw or BeginRenderTarget block!"));
        return false;
    }
    // Makes the next Begin2d request its device states again, since the 3D states replace them.
    s.deviceStates2d = false;
    // Besides giving the caller a neutral start, these three calls clear the Is2d flags, so the
    // next Begin2d sets up its own matrices.
    SetViewMatrix(TMat4::Identity());
    SetWorldMatrix(TMat4::Identity());
    SetProjectionMatrix(TMat4::Identity());
    s.in3d = impl_->Begin3dStates();
    return s.in3d;
}

void TRenderer::End3d() {
    TDrawState& s = *state_;
    if (!s.in3d) {
        DebugLog(FormatArgs("End3d called when not in Begin3d state"));
        return;
    }
    if (!s.drawing) DebugLog(FormatArgs("Calling End3d after EndDraw or EndRenderTarget!"));
    impl_->End3dStates();
    // The projection is not reset here; its flag has been false since Begin3d, so the next Begin2d
    // builds the orthographic one.
    SetWorldMatrix(TMat4::Identity());
    SetViewMatrix(TMat4::Identity());
    s.in3d = false;
}

// ---- drawing --------------------------------------------------------------------

void TRenderer::SetEffect(const TRendererEffectPtr& effect) {
    // Keeps effect2d active for the whole 2D bracket.
    if (state_->in2d) return;
    // Vertices already queued must be drawn with the effect they were queued under. Setting the
    // same effect again costs no flush.
    if (effect != state_->activeEffect) FlushCache();
    state_->activeEffect = effect;
}

void TRenderer::DrawVertices(int32_t primitive, const TVertexSet& set) {
    if (!state_->in2d && !state_->in3d) {
        DebugLog(FormatArgs("DrawVertices called when not in Begin2d or Begin3d state"));
        return;
    }
    DrawChain(primitive, set, nullptr, 0, false);
}

void TRenderer::DrawIndexedVertices(int32_t primitive, const TVertexSet& set, const uint16_t* indices,
                                    uint32_t indexCount) {
    if (!state_->in2d && !state_->in3d) {
        DebugLog(FormatArgs("DrawIndexedVertices called when not in Begin2d or Begin3d state"));
        return;
    }
    DrawChain(primitive, set, indices, indexCount, true);
}

// Draws the same vertices once for each effect in the chain, in chain order. An effect whose Apply
// returns true has its vertices go through the cache; one that returns false does its own drawing.
void TRenderer::DrawChain(int32_t primitive, const TVertexSet& set, const uint16_t* indices, uint32_t indexCount,
                          bool indexed) {
    TDrawState& s = *state_;
    // The state owns the chain: walking it takes no references, except around
    // a custom draw, which may change the active effect.
    TEffect* active = s.activeEffect.get();
    if (active == nullptr) return;
    // If the active effect reports a change, what was queued under its earlier settings goes out
    // before the new ones are applied.
    if (active->ConsumeChanged()) FlushCache();
    TEffectPtr keep;
    for (TEffect* effect = active; effect != nullptr; effect = effect->GetNext().get()) {
        // Binding precedes the Add calls because it may flush: the flush then sends the earlier
        // vertices and not the ones of this pass.
        impl_->SetTexture(s.BindTexture(effect->GetTexture()));
        if (effect->Apply(impl_.get(), &s)) {
            if (indexed)
                s.drawCache->AddIndexed(primitive, set, indices, indexCount);
            else
                s.drawCache->Add(primitive, set);
        } else {
            // Takes one reference to the head of the chain before the first custom draw. If that
            // draw replaces the active effect, the effects still to be walked stay alive until the
            // function returns.
            if (!keep && s.activeEffect.get() == active) keep = s.activeEffect;
            effect->CustomDraw(&s, primitive, set, indices, indexCount);
        }
        // Flushes between passes but not after the last one, so draws with a single effect can
        // still batch with the draws that follow.
        if (effect->GetNext()) FlushCache();
    }
}

void TRenderer::FillRect(const TRect& rect, const TColor& color, const TRendererTexturePtr& texture) {
    // The fill goes straight to the implementation, past the cache, so earlier vertices must be
    // sent first or they would land on top of it.
    FlushCache();
    if (texture && texture->IsRenderTarget()) {
        const TRect r(0, 0, int32_t(texture->GetWidth()), int32_t(texture->GetHeight()));
        // Covers the whole texture, so the caller's viewport and clip rectangle do not cut the
        // fill. Both are popped whether or not the target could be opened.
        PushViewport(r);
        PushClipRect(r);
        if (BeginRenderTarget(texture)) {
            // The inner call passes no texture, so it takes the plain path at the end of the
            // function and the recursion stops there.
            FillRect(rect, color);
            EndRenderTarget();
        } else {
            DebugLog(
                FormatArgs("Attempt to draw to a render target texture with FillRect, and BeginRenderTarget() failed"));
        }
        PopClipRect();
        PopViewport();
        return;
    }
    if (texture) {
        // Here the rectangle is passed on as given, without the viewport offset added below.
        impl_->FillRect(rect.left, rect.top, rect.right, rect.bottom, color, texture);
        return;
    }
    const TRect viewport = GetViewport();
    // Moves the rectangle from viewport to screen coordinates and cuts it to the viewport. With a
    // viewport from 100 to 300, a fill from 150 to 250 becomes 250 to 350 and is cut to 300.
    TRect r(rect.left + viewport.left, rect.top + viewport.top, rect.right + viewport.left, rect.bottom + viewport.top);
    r = TRect::Intersect(r, viewport);
    const TDrawState& s = *state_;
    if (r.left > s.width || r.top > s.height || r.right < 0 || r.bottom < 0) return;
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > s.width) r.right = s.width;
    if (r.bottom > s.height) r.bottom = s.height;
    impl_->FillRect(r.left, r.top, r.right, r.bottom, color, TRendererTexturePtr());
    // Makes the next Begin2d set the projection again after a direct fill. The early return above
    // leaves the flag alone because nothing was drawn.
    state_->projectionIs2d = false;
}

void TRenderer::ClearDepth(float z) {
    // Queued vertices must be tested against the depth values they were drawn for, not the cleared
    // ones.
    FlushCache();
    impl_->ClearDepth(z);
}

// ---- clip rectangles and viewports ----------------------------------------------

void TRenderer::PushClipRect(const TRect& rect) {
    FlushCache();
    // The new rectangle replaces the previous one outright; it is not intersected with it, so a
    // nested clip can be larger than the outer one.
    state_->clipStack.push_back(rect);
    impl_->SetScissor(rect);
}

void TRenderer::PopClipRect() {
    auto& stack = state_->clipStack;
    // The last rectangle is never popped, because there would be none to restore to the device.
    if (stack.size() < 2) return;
    FlushCache();
    stack.pop_back();
    impl_->SetScissor(stack.back());
}

TRect TRenderer::GetClipRect() const {
    return state_->clipStack.empty() ? TRect(0, 0, 0, 0) : state_->clipStack.back();
}

void TRenderer::SetViewport(const TRect& rect) {
    auto& stack = state_->viewportStack;
    // An unchanged rectangle skips the flush and keeps the projection, but the device is still
    // told below. A changed one overwrites the top entry; the stack grows here only when it was
    // empty.
    if (stack.empty() || !(stack.back() == rect)) {
        state_->projectionIs2d = false;
        FlushCache();
        if (stack.empty())
            stack.push_back(rect);
        else
            stack.back() = rect;
    }
    impl_->SetViewport(rect);
}

void TRenderer::PushViewport(const TRect& rect) {
    // Pushes a copy for SetViewport to overwrite. From a stack of A with A on the device, pushing
    // B goes through A, A and ends as A, B.
    state_->viewportStack.push_back(impl_->GetViewport());
    SetViewport(rect);
}

void TRenderer::PopViewport() {
    auto& stack = state_->viewportStack;
    if (stack.size() < 2) return;
    // The viewport is set before the entry is dropped so that it is compared with the one being
    // left. From A, B this gives A, A and then A. Popping first would find A equal to A and skip
    // the flush and the projection reset.
    SetViewport(stack[stack.size() - 2]);
    stack.pop_back();
}

TRect TRenderer::GetViewport() const { return impl_->GetViewport(); }

// ---- matrices -------------------------------------------------------------------

void TRenderer::SetWorldMatrix(const TMat4& m) {
    // Flushed first, since queued vertices were meant for the old matrix. The flag is cleared for
    // every matrix, even identity; only Begin2d raises it again.
    FlushCache();
    state_->worldIs2d = false;
    impl_->SetWorldTransform(m);
}

void TRenderer::SetViewMatrix(const TMat4& m) {
    FlushCache();
    state_->viewIs2d = false;
    impl_->SetViewTransform(m);
}

void TRenderer::SetProjectionMatrix(const TMat4& m) {
    FlushCache();
    state_->projectionIs2d = false;
    impl_->SetProjectionTransform(m);
}

void TRenderer::SetOrthoProjection(float zNear, float zFar) {
    FlushCache();
    state_->projectionIs2d = false;
    impl_->SetOrtho(zNear, zFar);
}

void TRenderer::GetWorldMatrix(TMat4* out) const { impl_->GetWorldTransform(out); }
void TRenderer::GetViewMatrix(TMat4* out) const { impl_->GetViewTransform(out); }
void TRenderer::GetProjectionMatrix(TMat4* out) const { impl_->GetProjectionTransform(out); }

TMat4 TRenderer::GetWorldMatrix() const {
    // Starts as identity so that the result is defined even if the implementation writes nothing.
    TMat4 m = TMat4::Identity();
    impl_->GetWorldTransform(&m);
    return m;
}

TMat4 TRenderer::GetViewMatrix() const {
    TMat4 m = TMat4::Identity();
    impl_->GetViewTransform(&m);
    return m;
}

TMat4 TRenderer::GetProjectionMatrix() const {
    TMat4 m = TMat4::Identity();
    impl_->GetProjectionTransform(&m);
    return m;
}

// ---- parameters and the rest -------------------------------------------------------

void TRenderer::SetParameter(const TString& key, const TString& value) {
    if (key == TString("initcache")) {
        // Handled entirely here: the key is not passed on to the implementation.
        if (state_->drawCache) state_->drawCache->InitCache();
        // A rebuilt device starts with its own matrices and states: the next
        // Begin2d sets them all again.
        state_->viewIs2d = false;
        state_->worldIs2d = false;
        state_->projectionIs2d = false;
        state_->deviceStates2d = false;
        return;
    }
    if (key == TString("fps"))
        state_->statisticsLine = value.ToInt() != 0;
    else if (key == TString("width"))
        state_->width = value.ToInt();
    else if (key == TString("height"))
        state_->height = value.ToInt();
    // Width and height are kept here for the clamping in FillRect and still go on to the
    // implementation, as does the fps switch.
    impl_->SetParameter(key, value);
}

TString TRenderer::GetParameter(const TString& key) const { return impl_->GetParameter(key); }

void TRenderer::SetCaptureTexture(const TRendererTexturePtr& texture) {
    if (!texture) {
        state_->captureTexture.reset();
        return;
    }
    // A texture refused here or below leaves the earlier capture texture in place; only an empty
    // pointer clears it.
    if (!texture->IsKindOf(TSurfaceTexture::ClassId())) return;
    if (!gRoot.present) return;
    if (int32_t(texture->GetWidth()) != gRoot.width || int32_t(texture->GetHeight()) != gRoot.height) return;
    state_->captureTexture = texture;
}

// ---- singleton ------------------------------------------------------------------

TRenderer* GetRenderer() {
    // Creation takes no lock, so the first call must not race with another thread. After
    // ReleaseRenderer, the next call makes a new renderer.
    if (!gRenderer) gRenderer = new TRenderer();
    return gRenderer;
}

TRenderer* FindRenderer() { return gRenderer; }

void ReleaseRenderer() {
    TRenderer* renderer = gRenderer;
    // Cleared before the delete, so FindRenderer gives null while the destructor runs. Code run by
    // that destructor must not call GetRenderer, which would create a second renderer.
    gRenderer = nullptr;
    delete renderer;
}

}  // namespace CV50
