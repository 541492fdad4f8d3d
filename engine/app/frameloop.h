#pragma once
// The frame loop and the device life cycle: the engine's replacement of the
// platform framework. It owns the main window and its device, calls the
// device callbacks in their fixed order (created, then reset; lost before
// every reset and before destruction; destroyed last) and runs the message
// loop that renders a frame whenever no message waits and after every second
// timer message in a row.

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/app/devicecaps.h"
#include "engine/sys/sysbackend.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

class TPlatform;
namespace gfx {
class TDevice;
}

// The frame loop's rule on timer messages: a frame after every second timer
// message in a row; any other message breaks the row, and so does a frame.
class TTimerFrameRule {
public:
    // A message was taken; true when a frame is due after it.
    bool OnMessage(bool isTimer) {
        if (!isTimer) {
            count_ = 0;
            return false;
        }
        if (++count_ < 2) return false;
        count_ = 0;
        return true;
    }
    void OnFrame() { count_ = 0; }
    int Count() const { return count_; }

private:
    int count_ = 0;
};

// The callbacks EngineMain hands over; each may be null.
struct TFrameworkCallbacks {
    bool (*deviceAcceptable)(const TDeviceCaps&, bool windowed) = nullptr;
    int (*deviceCreated)(TPlatform*) = nullptr;
    int (*deviceReset)(TPlatform*) = nullptr;
    void (*frameRender)(double, float, TPlatform*) = nullptr;
    void (*deviceLost)(TPlatform*) = nullptr;
    void (*deviceDestroyed)(TPlatform*) = nullptr;
    int64_t (*msgProc)(uint32_t, uint64_t, int64_t, bool&, TPlatform*) = nullptr;
    void (*frameMove)(double, float, TPlatform*) = nullptr;
    bool (*modifySettings)(TDeviceSettings&) = nullptr;
};

// The platform framework: main window and device over the backend, the
// callbacks, frame timing and the message loop. One per run; GetFramework
// answers it while it exists. The device is a GL device over the window's
// context, or a recording device when the backend has no GL (the null
// backend); it is the process's device (gfx::GetDevice) while it exists.
class TFramework {
public:
    TFramework(sys::TSysBackend* backend, TPlatform* platform);
    ~TFramework();
    TFramework(const TFramework&) = delete;
    TFramework& operator=(const TFramework&) = delete;

    void SetCallbacks(const TFrameworkCallbacks& callbacks) { callbacks_ = callbacks; }
    // The framework's cursor settings and shortcut keys in full screen.
    void SetCursorSettings(bool showInFullscreen, bool clipInFullscreen);
    void SetShortcutKeys(bool allowInFullscreen, bool allowWindowed);

    // Creates or changes the window and device. The first creation fires
    // created then reset; a new multisample count rebuilds the context (lost,
    // destroyed, created, reset); any other change fires lost, then reset.
    // Multisampling steps down by two until a device is made. A device the
    // acceptance callback refuses is not used: it goes with its window (lost
    // and destroyed when it was in use). False when no device could be made
    // (no window: the quit message with -1 is posted).
    bool ChangeDevice(const TDeviceSettings& settings, const TString& title);
    bool HasDevice() const { return hasDevice_; }
    gfx::TDevice* GetDevice() const { return device_.get(); }
    const TDeviceSettings& CurrentSettings() const { return current_; }
    int32_t BackBufferWidth() const { return backWidth_; }
    int32_t BackBufferHeight() const { return backHeight_; }
    // Rebuilds nothing: the device is lost and reset again (a display change).
    void ResetDevice();
    // The window's client area changed size (the desktop's window manager
    // placed a full screen, say): a back buffer of another size is reset to it.
    void OnClientResized();
    // Fires lost and destroyed and closes the window.
    void DestroyDevice();

    // Dialog-box mode (a hosted control draws over the game).
    void SetDialogBoxMode(bool on) { dialogBoxMode_ = on; }
    bool IsDialogBoxMode() const { return dialogBoxMode_; }

    // Frame move, frame render and present, with the elapsed time since the
    // previous frame.
    void RenderFrame();
    uint64_t FrameCount() const { return frames_; }

    // The main loop until the quit message: returns the exit code (the code of
    // the quit message posted by a failed window creation, else the
    // backend's). Without a device it first makes a default windowed one
    // through defaultDevice (or ChangeDevice with default settings).
    int MainLoop(const std::function<bool()>& defaultDevice = {});
    int GetExitCode() const;

private:
    void FireCreatedAndReset();
    // A device over the window just made; null (logged) when none can be made.
    std::unique_ptr<gfx::TDevice> MakeDevice();
    bool IsAcceptable(gfx::TDevice& device) const;
    // Resizes the device to the client area, and resets it when it was lost.
    void ResetToClientSize();
    void ReleaseDevice();
    // Holds the loop to 60 frames a second (also with vsync on a faster
    // display); nothing with fixedstep.
    void PaceFrame();
    static constexpr double kFrameMs = 1000.0 / 60.0;

    sys::TSysBackend* backend_;
    TPlatform* platform_;
    TFrameworkCallbacks callbacks_;
    std::unique_ptr<gfx::TDevice> device_;
    TDeviceSettings current_;
    bool hasDevice_ = false;
    int32_t askedSamples_ = 0;
    bool creationFailed_ = false;
    bool dialogBoxMode_ = false;
    bool showCursorFullscreen_ = true;
    bool clipCursorFullscreen_ = true;
    int32_t backWidth_ = 0;
    int32_t backHeight_ = 0;
    uint64_t frames_ = 0;
    uint32_t lastFrameTicks_ = 0;
    bool haveLastFrame_ = false;
    uint32_t startTicks_ = 0;
    double nextFrameDue_ = 0.0;
};

TFramework* GetFramework();

}  // namespace CV50
