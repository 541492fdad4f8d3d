#pragma once
// The frame loop and the device life cycle: the engine's replacement of the
// platform framework. It owns the main window's device state, calls the
// device callbacks in their fixed order (created, then reset; lost before
// every reset and before destruction; destroyed last) and runs the message
// loop that renders a frame whenever no message waits and after every second
// timer message in a row.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/app/platformdata.h"
#include "engine/app/sys/sysbackend.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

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

// What the frame callbacks tell the renderer implementation; the base is the
// stand-in until the renderer exists: it clears the window through the device
// context on every frame.
class TRendererDeviceHooks {
public:
    virtual ~TRendererDeviceHooks() = default;
    enum DeviceEvent : int { kResetDone = 0, kResetBegins = 1, kCreated = 2, kDestroyed = 3, kLost = 4 };
    virtual void OnDeviceEvent(int event) {}
    virtual void SetScreenSize(int32_t width, int32_t height) {}
    virtual void ResetDrawState() {}
    virtual void SetCursorTexture(const TAssetPtr& image, int32_t hotX, int32_t hotY) {}
    virtual void SetCursorPos(int32_t x, int32_t y) {}
    // Clears the whole render target to black (letterbox bars); false on failure.
    virtual bool ClearTarget(sys::TSysBackend* backend);
    // Until a renderer draws the frames, the frame clears the window itself.
    virtual bool DrawsFrames() const { return false; }
    // The device's capabilities as element name and text ("MaxTextureSize",
    // "PixelShaderMask"...), in order; false when no device can be asked.
    virtual bool GetDeviceSpecs(std::vector<std::pair<TString, TString>>& specs) { return false; }
};
void SetRendererDeviceHooks(TRendererDeviceHooks* hooks);  // null: the stand-in
TRendererDeviceHooks* GetRendererDeviceHooks();

// The capabilities a device setting offers, checked by IsDxutDeviceAcceptable.
struct TDeviceCaps {
    bool alphaTestGreaterEqual = true;
    bool textureFormatsFound = true;
    bool alphaBlending = true;
    bool wrapAndMipmap = true;
    bool renderTargetTextures = true;
    bool dynamicTextures = true;
    uint32_t pixelShaderVersion = 0x0200;  // major << 8 | minor
    uint32_t vertexShaderVersion = 0x0200;
    bool backBufferAlpha = false;  // a back buffer with alpha is refused
};

// The device settings the display services ask for.
struct TDeviceSettings {
    int32_t width = 640;
    int32_t height = 480;
    bool windowed = true;
    int32_t multisample = 0;
    bool vsync = true;
};

// The device callbacks (names as the rest of the engine knows them); all but
// acceptance and settings change receive the platform.
bool IsDxutDeviceAcceptable(const TDeviceCaps& caps, bool windowed);
bool ModifyDxutDeviceSettings(TDeviceSettings& settings);
int OnDxutDeviceCreated(TPlatform* platform);
int OnDxutDeviceReset(TPlatform* platform);
void OnDxutFrameMove(double time, float elapsedSeconds, TPlatform* platform);
void OnDxutFrameRender(double time, float elapsedSeconds, TPlatform* platform);
void OnDxutDeviceLost(TPlatform* platform);
void OnDxutDeviceDestroyed(TPlatform* platform);
int64_t OnDxutMsgProc(uint32_t message, uint64_t wParam, int64_t lParam, bool& noFurtherProcessing,
                      TPlatform* platform);

// The text of the configuration key specs: an XML document "specs" with the
// renderer's device values, then the system report of "user:dxdiag.xml" (each
// listed element copied, "none" when missing). Runs no outside program.
TString CollectSystemSpecs(const TString& argument);
inline constexpr char kNoDeviceSpecsText[] = "DirectX 9 lib not found or couldn't load";
inline constexpr char kSystemReportFile[] = "user:dxdiag.xml";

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
// The engine's own set of callbacks above.
TFrameworkCallbacks EngineFrameworkCallbacks();

// The platform framework: main window and device over the backend, the
// callbacks, frame timing and the message loop. One per run; GetFramework
// answers it while it exists.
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
    // Multisampling steps down by two until a device is made. False when no
    // device could be made (no window: the quit message with -1 is posted).
    bool ChangeDevice(const TDeviceSettings& settings, const TString& title);
    bool HasDevice() const { return hasDevice_; }
    const TDeviceSettings& CurrentSettings() const { return current_; }
    int32_t BackBufferWidth() const { return backWidth_; }
    int32_t BackBufferHeight() const { return backHeight_; }
    bool IsWindowed() const { return current_.windowed; }
    // Rebuilds nothing: the device is lost and reset again (a display change).
    void ResetDevice();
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

    sys::TSysBackend* backend_;
    TPlatform* platform_;
    TFrameworkCallbacks callbacks_;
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
};

TFramework* GetFramework();

}  // namespace CV50
