#pragma once
// The application object: the one facade through which the engine reaches the
// platform (time, display mode, cursor, clipboard, URLs, tasks, the window
// manager, the string table, the asset manager), the owner of the start-up
// steps that need the platform (the image formats, the asset builders, the
// window script, the screen window and the renderer), and of the whole teardown.

#include <cstdint>

#include "engine/app/task.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

class TPlatform;
class TWindowManager;
class TStringTable;
class TAssetManager;
class TFontCache;

class TApplication {
public:
    // Takes ownership of the platform. Becomes the application singleton.
    explicit TApplication(TPlatform* platform);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    TPlatform* GetPlatform() const { return platform_; }

    // Engine milliseconds. Any thread.
    uint32_t GetTime() const;
    // Suspends the calling thread. Any thread.
    void Sleep(uint32_t ms) const;

    TWindowManager* GetWindowManager() const;
    TStringTable* GetStringTable() const;
    TAssetManager* GetAssetManager() const;

    // The platform's task list (run by the window manager twice per frame).
    void AddTask(TTask* task);
    bool RemoveTask(TTask* task);
    TTaskList* GetTaskList() const;
    // The list that runs once on every device reset.
    void AddDeviceResetTask(TTask* task);
    TTaskList* GetDeviceResetTaskList() { return resetTasks_; }

    void SetDisplayMode(int32_t width, int32_t height, bool fullscreen, bool letterbox, int32_t multisample);
    void GetDisplayMode(int32_t* width, int32_t* height, bool* fullscreen, bool* letterbox, int32_t* multisample) const;
    bool SetFullscreen(bool fullscreen);
    bool IsFullscreen() const;
    bool WindowFits() const;
    bool SetLetterbox(bool letterbox);
    bool IsLetterbox() const;
    // 0 normal, 1 relative.
    int GetMouseMode() const;
    void ShowCursor(bool show);
    // The image is kept by the platform for device resets.
    void SetCursor(const TAssetPtr& image, int32_t hotspotX, int32_t hotspotY);
    void SetDialogBoxMode(bool on);
    // True while the device is not lost.
    bool IsDeviceUsable() const;
    void OpenUrl(const TString& url);
    bool SetClipboardText(const TString& text);
    TString GetClipboardText() const;
    // Ends the frame loop with the code.
    void PostQuit(int code);
    // Called before logging an out-of-video-memory result; nothing further.
    void OnOutOfVideoMemory();

    // After the command line's option pairs: "glimmet" set there turns metrics
    // on as settings.xml would, with the one handler start-up did not make.
    void ApplyMetricsOption();

    // From the platform's random generator.
    int RandRange(int low, int high);
    float RandFloat();

    // Registers the built-in cursor picture as the memory file
    // "__systemcursor__.png" unless a file of that name exists.
    static void RegisterSystemCursorImage();

private:
    TPlatform* platform_ = nullptr;
    TTaskList* resetTasks_ = nullptr;
    bool metricsHandlerMade_ = false;
    // Owned here, lent to the platform.
    TWindowManager* windowManager_ = nullptr;
    TAssetManager* assetManager_ = nullptr;
    TStringTable* stringTable_ = nullptr;
    TTaskList* taskList_ = nullptr;
    TFontCache* fontCache_ = nullptr;
};

// The application object, null before it exists and after its destruction. Any thread.
TApplication* GetApplication();

// A 16-character machine identifier: a one-way hash of the first non-loopback
// network interface's hardware address, or of a fresh GUID when no address can
// be read (it then differs on every start).
TString ComputeComputerId();

// The name of the built-in cursor image and its hotspot.
inline constexpr char kSystemCursorName[] = "__systemcursor__.png";
inline constexpr int32_t kSystemCursorHotspot = 1;

}  // namespace CV50
