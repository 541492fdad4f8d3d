/*
 * Keeps one window and its drawing device alive and drives frames until a quit message is taken.
 * MainLoop alternates between the backend's message queue and RenderFrame, while ChangeDevice,
 * ResetDevice and DestroyDevice alter the device around the installed callbacks. hasDevice_ is the
 * state they share: it guards the callbacks against firing for a device that was never announced
 * or is already gone. A failed creation is remembered in creationFailed_, and MainLoop then
 * returns at once if it starts without a device. Callbacks must be installed before the first
 * ChangeDevice, or the created and reset notices are lost.
 */
#include "engine/app/frameloop.h"

#include "engine/app/application.h"
#include "engine/app/display.h"
#include "engine/app/endsignals.h"
#include "engine/app/platformdata.h"
#include "engine/app/singleinstance.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/xmldoc.h"
#include "engine/render/minivecdraw.h"

#include <tinyxml.h>
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/render/gfx/device.h"
#include "engine/render/rendererimpl.h"

namespace CV50 {

// --- framework -------------------------------------------------------------------

static TFramework* gFramework = nullptr;

TFramework* GetFramework() { return gFramework; }

TFramework::TFramework(sys::TSysBackend* backend, TPlatform* platform) : backend_(backend), platform_(platform) {
    // The first framework constructed stays the global one. A second, made while it lives, does
    // not displace it, and the destructor clears the pointer only when it is its own.
    if (gFramework == nullptr) gFramework = this;
    startTicks_ = backend_ != nullptr ? backend_->GetTicks() : 0;
}

TFramework::~TFramework() {
    // Does nothing when the device was already destroyed, so an earlier explicit DestroyDevice
    // does not make the lost and destroyed callbacks fire twice.
    DestroyDevice();
    if (gFramework == this) gFramework = nullptr;
}

void TFramework::SetCursorSettings(bool showInFullscreen, bool clipInFullscreen) {
    showCursorFullscreen_ = showInFullscreen;
    clipCursorFullscreen_ = clipInFullscreen;
}

void TFramework::SetShortcutKeys(bool allowInFullscreen, bool allowWindowed) {
    // The backend leaves the system's shortcut keys alone; nothing to change.
}

void TFramework::FireCreatedAndReset() {
    if (callbacks_.deviceCreated) callbacks_.deviceCreated(platform_);
    if (callbacks_.deviceReset) callbacks_.deviceReset(platform_);
}

std::unique_ptr<gfx::TDevice> TFramework::MakeDevice() {
    int width = 0, height = 0;
    backend_->GetClientSize(width, height);
    // Negative sizes become 0 before the unsigned cast; otherwise -1 would turn into 4294967295.
    const uint32_t w = width > 0 ? uint32_t(width) : 0;
    const uint32_t h = height > 0 ? uint32_t(height) : 0;
    // A backend without GL (the null backend) draws into a recording device.
    if (backend_->GetGlProcAddress("glGetString") == nullptr) return gfx::CreateRecordingDevice(w, h);
    gfx::TGlDeviceParams params;
    params.backBufferWidth = w;
    params.backBufferHeight = h;
    // The hardware cursor is the window's: the backend outlives this device.
    sys::TSysBackend* backend = backend_;
    params.setCursorImage = [backend](const uint8_t* pixels, int cw, int ch, int hotX, int hotY) {
        return backend->SetCursorImage(pixels, cw, ch, hotX, hotY);
    };
    std::unique_ptr<gfx::TDevice> device = gfx::CreateGlDevice(params);
    if (!device) {
        DebugLog(FormatArgs("No device for the main window: nothing will be drawn"));
        return nullptr;
    }
    DebugLog(FormatArgs("Main window device %dx%d", width, height));
    return device;
}

bool TFramework::IsAcceptable(gfx::TDevice& device) const {
    if (!callbacks_.deviceAcceptable) return true;
    return callbacks_.deviceAcceptable(QueryDeviceCaps(device), current_.windowed);
}

void TFramework::ResetToClientSize() {
    // The size is stored even when it has no area. OnClientResized compares against these fields,
    // so the first real size afterwards counts as a change and triggers the reset.
    backend_->GetClientSize(backWidth_, backHeight_);
    if (!device_ || backWidth_ <= 0 || backHeight_ <= 0) return;
    uint32_t oldWidth = 0, oldHeight = 0;
    device_->GetBackBufferSize(oldWidth, oldHeight);
    // A lost device must be reset even at the same size.
    const bool lost = device_->TestCooperativeLevel() != kDevOk;
    if (lost || uint32_t(backWidth_) != oldWidth || uint32_t(backHeight_) != oldHeight) {
        const TDeviceResult result = device_->Reset(uint32_t(backWidth_), uint32_t(backHeight_));
        if (DevFailed(result)) LogDeviceError(result, ".\\frameloop", __LINE__);
    }
}

void TFramework::ReleaseDevice() {
    if (!device_) return;
    // The process-wide pointer is cleared before the device is freed, so it never dangles, and
    // only when it still refers to this device.
    if (gfx::GetDevice() == device_.get()) gfx::SetDevice(nullptr);
    device_.reset();
}

bool TFramework::ChangeDevice(const TDeviceSettings& asked, const TString& title) {
    if (backend_ == nullptr) return false;
    TDeviceSettings settings = asked;
    if (callbacks_.modifySettings) callbacks_.modifySettings(settings);

    const int32_t askedSamples = MultisampleType(settings.multisample);
    // Compares with the count that was asked for, not the one obtained. If a request for 8 yielded
    // 4, asking for 8 again takes this cheaper reset path instead of rebuilding the window each
    // time.
    if (hasDevice_ && askedSamples == askedSamples_) {
        if (device_ && !IsAcceptable(*device_)) {
            DestroyDevice();
            creationFailed_ = true;
            return false;
        }
        // Same context: lost, new mode, reset.
        if (callbacks_.deviceLost) callbacks_.deviceLost(platform_);
        const bool changed = backend_->SetWindowMode(settings.width, settings.height, !settings.windowed);
        backend_->SetSwapInterval(settings.vsync ? 1 : 0);
        if (changed) {
            // The context is unchanged here, so the sample count really in use is carried over the
            // requested one.
            const int32_t samples = current_.multisample;
            current_ = settings;
            current_.multisample = samples;
        }
        // Runs even when the mode change failed: the lost callback has already fired and must be
        // matched by a reset.
        ResetToClientSize();
        backend_->ClipCursor(!current_.windowed && clipCursorFullscreen_);
        if (callbacks_.deviceReset) callbacks_.deviceReset(platform_);
        return changed;
    }
    if (hasDevice_) DestroyDevice();

    sys::WindowParams params;
    params.title = std::string(title.View());
    params.width = settings.width;
    params.height = settings.height;
    params.fullscreen = !settings.windowed;
    params.vsync = settings.vsync;
    params.hostWindow = platform_ != nullptr ? platform_->GetHostWindow() : 0;
    // A context with fewer samples than asked is dropped and the next count down tried.
    const int32_t samples = CreateWithMultisampleLadder(askedSamples, [&](int32_t n, int32_t* actual) {
        params.multisample = n;
        if (!backend_->CreateMainWindow(params)) return false;
        *actual = backend_->GetMultisampleCount();
        // A count of 0 is the floor, so that window is kept whatever count the backend reports.
        if (MultisampleType(*actual) != n && n != 0) backend_->DestroyMainWindow();
        return true;
    });
    // A non-negative count alone does not prove there is a window, because the attempt above may
    // have closed it again.
    if (samples < 0 || !backend_->HasWindow()) {
        creationFailed_ = true;
        return false;
    }
    current_ = settings;
    current_.multisample = samples;
    std::unique_ptr<gfx::TDevice> device = MakeDevice();
    // A device refused at this point was never announced, so it is dropped with its window and no
    // lost or destroyed callback fires.
    if (!device || !IsAcceptable(*device)) {
        device.reset();
        backend_->DestroyMainWindow();
        creationFailed_ = true;
        return false;
    }
    device_ = std::move(device);
    // The device is published, and hasDevice_ set, before FireCreatedAndReset, so the callbacks
    // can already reach it.
    gfx::SetDevice(device_.get());
    backend_->SetSwapInterval(settings.vsync ? 1 : 0);
    askedSamples_ = askedSamples;
    backend_->GetClientSize(backWidth_, backHeight_);
    hasDevice_ = true;
    creationFailed_ = false;
    backend_->ClipCursor(!current_.windowed && clipCursorFullscreen_);
    FireCreatedAndReset();
    return true;
}

void TFramework::ResetDevice() {
    if (!hasDevice_) return;
    if (callbacks_.deviceLost) callbacks_.deviceLost(platform_);
    // The callbacks around this fire even if the back buffer already fits; OnClientResized filters
    // out unchanged sizes before calling.
    ResetToClientSize();
    if (callbacks_.deviceReset) callbacks_.deviceReset(platform_);
}

void TFramework::OnClientResized() {
    if (!hasDevice_ || backend_ == nullptr) return;
    int width = 0, height = 0;
    backend_->GetClientSize(width, height);
    // A minimised window has no area: the back buffer waits for one.
    if (width <= 0 || height <= 0 || (width == backWidth_ && height == backHeight_)) return;
    ResetDevice();
}

void TFramework::DestroyDevice() {
    if (!hasDevice_) return;
    if (callbacks_.deviceLost) callbacks_.deviceLost(platform_);
    if (callbacks_.deviceDestroyed) callbacks_.deviceDestroyed(platform_);
    // Cleared after the callbacks, which still see a live device, and before the release. The
    // device goes before the window because its context belongs to that window.
    hasDevice_ = false;
    ReleaseDevice();
    if (backend_ != nullptr) backend_->DestroyMainWindow();
}

void TFramework::RenderFrame() {
    const bool fixed = platform_ != nullptr && platform_->IsFixedStep();
    // The step is advanced before the time is read, so this frame already sees the new time.
    if (fixed) platform_->AdvanceFixedStep();
    const uint32_t now = fixed ? platform_->GetTime() : backend_ != nullptr ? backend_->GetTicks() : 0;
    // The unsigned difference survives a wrap of the tick counter: from 4294967290 to 10 gives 16
    // ms, or 0.016 s. The first frame has no predecessor and reports 0.
    const float elapsed = haveLastFrame_ ? static_cast<float>(now - lastFrameTicks_) / 1000.0f : 0.0f;
    lastFrameTicks_ = now;
    haveLastFrame_ = true;
    const double time = static_cast<double>(now - startTicks_) / 1000.0;
    if (callbacks_.frameMove) callbacks_.frameMove(time, elapsed, platform_);
    if (callbacks_.frameRender) callbacks_.frameRender(time, elapsed, platform_);
    if (hasDevice_ && backend_ != nullptr) {
        backend_->Present();
        if (GetApplication() != nullptr) MakeTextRasteriser();
    }
    ++frames_;
}

void TFramework::PaceFrame() {
    // A fixed step runs as fast as it can: its time does not come from the clock.
    if (backend_ == nullptr || (platform_ != nullptr && platform_->IsFixedStep())) return;
    const double now = backend_->GetTicks();
    nextFrameDue_ += kFrameMs;
    // Far behind (a stall, a debugger, the first frame's loading) or a clock
    // that went back: the next frame is due now, already late, and the count
    // starts again from it, without a burst.
    if (nextFrameDue_ < now - 100.0 || nextFrameDue_ > now + 2.0 * kFrameMs) nextFrameDue_ = now;
    if (nextFrameDue_ > now) {
        // The fraction is cut off but not lost, since the due time keeps it. With a due time of
        // 1016.67 and now at 1010, the wait is 6 ms, and the next frame is still due at 1033.33.
        const uint32_t wait = static_cast<uint32_t>(nextFrameDue_ - now);
        if (wait > 0) backend_->Sleep(wait);
    }
}

int TFramework::GetExitCode() const { return backend_ != nullptr ? backend_->GetExitCode() : -1; }

int TFramework::MainLoop(const std::function<bool()>& defaultDevice) {
    if (backend_ == nullptr) return -1;
    if (!hasDevice_) {
        // A zero exit code is turned into -1, so a run that never got a device does not look
        // successful.
        if (creationFailed_) return GetExitCode() != 0 ? GetExitCode() : -1;
        const bool made = defaultDevice ? defaultDevice() : ChangeDevice(TDeviceSettings{}, TString(""));
        if (!made || !hasDevice_) return GetExitCode() != 0 ? GetExitCode() : -1;
    }
    TTimerFrameRule timerRule;
    sys::SysMessage message;
    backend_->PeekMessage(message, false);
    for (;;) {
        if (TakeRaiseRequest() && backend_->HasWindow()) backend_->RaiseWindow();
        // A termination signal quits as the game's own quit does: no question.
        if (const int signal = TakeEndSignal()) {
            DebugLog(FormatArgs("Quit requested by %s", EndSignalName(signal)));
            // This only queues the quit; the loop ends when that message is taken below.
            backend_->PostQuit(0);
        }
        if (platform_ != nullptr && GetApplication() != nullptr) platform_->DispatchEvents();
        if (!backend_->PeekMessage(message, true)) {
            RenderFrame();
            timerRule.OnFrame();
            PaceFrame();
            continue;
        }
        // Leaves before the message callback, which therefore never receives the quit message.
        if (message.message == sys::kMsgQuit) break;
        // Done before the message callback, so the callback finds the back buffer already matched
        // to the new size.
        if (message.message == sys::kMsgSize) OnClientResized();
        bool handled = false;
        if (callbacks_.msgProc) callbacks_.msgProc(message.message, message.wParam, message.lParam, handled, platform_);
        // Without this, a steady stream of timer messages would keep the queue from emptying and
        // no frame would be drawn. Timer, timer draws one; timer, other, timer draws none. Frames
        // drawn here are not paced.
        if (timerRule.OnMessage(message.message == sys::kMsgTimer)) RenderFrame();
    }
    return GetExitCode();
}

}  // namespace CV50
