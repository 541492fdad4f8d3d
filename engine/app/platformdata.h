#pragma once
// The platform object: the program's folders and names, the main window's
// message handling (engine events for the game's event hook), activation and
// sound focus, the display state, time. Main thread only, except GetTime,
// which any thread may call (the sound thread reads engine time).

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/app/engineevent.h"
#include "engine/sys/keys.h"
#include "engine/sys/sysbackend.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/random.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

class TApplication;
class TWindowManager;
class TAssetManager;
class TStringTable;
class TTaskList;
class TFontCache;
class TPlatform;
class TDisplayServices;

// The game's hooks.
using InitHook = bool (*)(const char* commandLine);
using EventHook = bool (*)(EngineEvent* event);
using DrawHook = void (*)();
using UpdateHook = void (*)(float seconds);
using ShutdownHook = void (*)();

// Hands an event to the hook: false (with the log line) without a hook, false
// without the application object or its window manager, else the hook's answer.
bool CallEventHook(EventHook hook, EngineEvent* event, const TPlatform& platform);

// The display and cursor state (the platform's fields that the display,
// cursor and frame-loop services work on).
struct TPlatformDisplayState {
    float viewportScale = 1.0f;
    bool cursorVisible = true;
    TAssetPtr cursorImage;
    int32_t cursorHotX = 0;
    int32_t cursorHotY = 0;
    TAssetPtr systemCursorImage;  // the built-in image, loaded on first use
    int32_t mouseMode = 0;        // 0 normal, 1 relative
    int32_t centerX = 0, centerY = 0;
    int32_t parkedX = 0, parkedY = 0;
    bool letterbox = false;
    int32_t gameWidth = 0, gameHeight = 0;
    int32_t displayWidth = 0, displayHeight = 0;
    int32_t multisample = 0;
    int32_t desktopWidth = 0, desktopHeight = 0;
};

class TPlatform {
public:
    // backend is borrowed and must outlive the platform. The single-instance
    // check belongs to the start-up code (it runs before the platform exists).
    // The show command has no use here: the display code opens the window.
    TPlatform(sys::TSysBackend* backend, const TString& commandLine, int showCommand, bool allowMultiple);
    ~TPlatform();
    TPlatform(const TPlatform&) = delete;
    TPlatform& operator=(const TPlatform&) = delete;

    sys::TSysBackend* Backend() const { return backend_; }

    // The main window's message handler; handled sets noFurtherProcessing.
    int64_t WindowProc(uint32_t message, uint64_t wParam, int64_t lParam, bool& noFurtherProcessing);

    // Build an event (position kCursorPosition: the cursor now; flags -1: Ctrl
    // and Shift read from the keyboard) and queue it or hand it over at once;
    // a refused immediate event posts the quit message with code 0.
    void PostMouseEvent(int32_t type, int32_t param, int32_t flags, int32_t x, int32_t y, bool queue);
    void PostKeyEvent(int virtualKey, bool down, int32_t flags, bool queue);
    void PostCharEvent(uint32_t codePoint, int32_t flags);
    // Hands the queued events to the event hook in order (answers ignored).
    void DispatchEvents();
    TEngineEventQueue& EventQueue() { return queue_; }

    void SetActive(bool active);
    bool IsActive() const { return active_; }
    void SetDialogState(bool on);
    void UpdateSoundFocus();
    void TrackHover();

    // Engine time in ms: ticks + suspended - start - portal pause; with
    // fixedstep set, the fixed time the frame loop advances instead.
    uint32_t GetTime() const;
    bool IsFixedStep() const { return fixedStep_; }
    // Called once per frame: one frame's 1000/60 ms more of fixed time.
    void AdvanceFixedStep() { ++fixedFrames_; }
    void Sleep(uint32_t milliseconds);
    void AddSuspendedTime(uint32_t milliseconds) { suspendedTime_ += milliseconds; }

    // Reactions to configuration writes: viewportscale, getspecs, collectspecs
    // and the renderer's resource statistics (collectdxspecs, stopdxspecs,
    // dumpdxspecs); every other key is ignored.
    void OnConfigChanged(const TString& key, const TString& value);

    // Folders: user, common, desktop from the XDG folders (unless embedded
    // without "-pq="), "-wd=", and the configuration keys userdata, commondata, workingdir.
    void SetupDataFolders(const TString& gameName);

    // Display and cursor services; the mode changes, the cursor image, device
    // resets, dialog-box mode and URLs go to the platform's display services.
    TPlatformDisplayState& Display() { return displayState_; }
    const TPlatformDisplayState& Display() const { return displayState_; }
    void SetDisplayMode(int width, int height, bool fullscreen, bool letterbox, int multisample);
    void GetDisplayMode(int* width, int* height, bool* fullscreen, bool* letterbox, int* multisample) const;
    bool IsFullscreen() const;
    bool WindowFits(int width, int height) const;
    bool SetFullscreen(bool on);
    bool SetLetterbox(bool on);
    // The game picture's top left corner in the back buffer.
    void GetLetterboxOffset(int& x, int& y) const;
    // Game pixels to back-buffer pixels: above 1 in a full screen larger than
    // the game (the picture scaled to it with bars), 1 when embedded (the host's
    // viewport scale applies there instead).
    float GetPictureScale() const;
    // Hands the letterbox offset, the embedded viewport scale, the multisample
    // count and the backend to the renderer (TRenderer::SetDisplay); the
    // renderer's defaults while no application is attached. Called by every
    // change of one of them.
    void HandDisplayToRenderer() const;
    void ShowCursor(bool show);
    void SetCursor(const TAssetPtr& image, int hotX, int hotY);
    void SetCursorPos(int gameX, int gameY);
    void CenterCursor(int mouseMode);
    void ClearClassCursor();
    // The cursor in game coordinates: client position less the letterbox
    // offset, divided by the picture's scale.
    void GetCursorGamePos(int& x, int& y) const;
    // Client (back-buffer) pixels and game pixels through the picture's place.
    void ClientToGame(int clientX, int clientY, int& x, int& y) const;
    void GameToClient(int gameX, int gameY, int& x, int& y) const;
    int OnDeviceReset();
    void SetDialogBoxMode(bool on);
    bool SetClipboardText(const TString& text);
    TString GetClipboardText();
    void OpenUrlInHost(const TString& url);
    // Set when dialog-box mode is switched off while DispatchEvents renders.
    void SetDialogRefresh(bool on) { dialogRefresh_ = on; }

    // Hooks (init stays with the start-up code).
    void SetHooks(DrawHook draw, UpdateHook update, EventHook event, ShutdownHook shutdown) {
        drawHook_ = draw;
        updateHook_ = update;
        eventHook_ = event;
        shutdownHook_ = shutdown;
    }
    DrawHook GetDrawHook() const { return drawHook_; }
    UpdateHook GetUpdateHook() const { return updateHook_; }

    // Neighbours, owned by the application object (it creates and deletes them).
    // Attaching the application hands the display down to the renderer.
    void SetApplication(TApplication* app);
    TApplication* GetApplicationObject() const { return application_; }
    void SetWindowManager(TWindowManager* wm);
    TWindowManager* GetWindowManager() const { return windowManager_; }
    void SetAssetManager(TAssetManager* am) { assetManager_ = am; }
    TAssetManager* GetAssetManager() const { return assetManager_; }
    void SetStringTable(TStringTable* table) { stringTable_ = table; }
    TStringTable* GetStringTable() const { return stringTable_; }
    void SetTaskList(TTaskList* tasks) { taskList_ = tasks; }
    TTaskList* GetTaskList() const { return taskList_; }
    void SetFontCache(TFontCache* cache) { fontCache_ = cache; }
    TFontCache* GetFontCache() const { return fontCache_; }
    TRandom& Random() { return random_; }

    // Embedding and editions.
    void SetEmbedded(bool embedded);
    bool IsEmbedded() const { return embedded_; }
    void SetActiveXTest(bool on) { activeXTest_ = on; }
    bool IsActiveXTest() const { return activeXTest_; }
    void SetHostWindow(uint64_t window) { hostWindow_ = window; }
    uint64_t GetHostWindow() const { return hostWindow_; }
    // A portal edition is on (Kest, Pellor, Nolt or "-pq=").
    void SetPortalEdition(bool on) { portalEdition_ = on; }

    // Names and folders.
    const TString& GetGameName() const { return gameName_; }
    const TString& GetInternalName() const { return internalName_; }
    const TString& GetVersion() const { return version_; }
    void SetVersion(const TString& version) { version_ = version; }
    const TString& GetProgramFolder() const { return programFolder_; }
    const TString& GetUserFolder() const { return userFolder_; }
    const TString& GetCommonFolder() const { return commonFolder_; }
    const TString& GetDesktopFolder() const { return desktopFolder_; }
    const TString& GetStartupFolder() const { return startupFolder_; }
    const TString& GetCommandLineText() const { return commandLine_; }

private:
    void Deliver(EngineEvent event, bool queue);
    int32_t KeyboardFlags(bool withAlt) const;
    void OnMouseMove(uint64_t wParam, int64_t lParam);
    // The key and character messages, and the buttons and the wheel.
    int64_t OnKeyMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled);
    void OnMouseButton(uint32_t message, uint64_t wParam);
    // Relative mouse mode: the cursor to the centre point, letterbox offset added.
    void WarpCursorToCentre();
    void OnCharacter(uint32_t unit, int32_t flags);
    bool HostMessagesAccepted() const { return embedded_ || portalEdition_; }
    bool AltEnterAllowed() const;

    sys::TSysBackend* backend_;
    TString commandLine_;
    bool allowMultiple_ = false;
    bool embedded_ = false;
    bool activeXTest_ = false;
    bool active_ = true;
    bool dialogState_ = false;
    bool portalEdition_ = false;

    TString assetsFolder_, programFolder_, programPath_, userFolder_, commonFolder_, desktopFolder_, systemFolder_,
        startupFolder_;

    uint32_t startTime_ = 0;
    // GetTime runs on any thread (the sound thread reads engine time).
    std::atomic<uint32_t> suspendedTime_{0};
    std::atomic<bool> fixedStep_{false};
    std::atomic<uint64_t> fixedFrames_{0};
    bool hoverRequested_ = false;
    bool leaveRequested_ = false;
    uint32_t pendingHighSurrogate_ = 0;

    TApplication* application_ = nullptr;
    TWindowManager* windowManager_ = nullptr;
    TAssetManager* assetManager_ = nullptr;
    TStringTable* stringTable_ = nullptr;
    TFontCache* fontCache_ = nullptr;
    TTaskList* taskList_ = nullptr;
    TRandom random_;
    TPlatformDisplayState displayState_;
    std::unique_ptr<TDisplayServices> display_;

    DrawHook drawHook_ = nullptr;
    UpdateHook updateHook_ = nullptr;
    EventHook eventHook_ = nullptr;
    ShutdownHook shutdownHook_ = nullptr;
    uint64_t hostWindow_ = 0;

    TEngineEventQueue queue_;
    bool dialogRefresh_ = false;

    TString gameName_, version_, internalName_;
};

}  // namespace CV50
