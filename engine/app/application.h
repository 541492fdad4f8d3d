#pragma once
// The application object: the one facade through which the engine reaches the
// platform (time, display mode, cursor, clipboard, URLs, tasks, the window
// manager, the string table, the asset manager), the owner of the start-up
// steps that need the platform, and of the whole teardown.

#include <cstdint>

#include "engine/app/task.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

class TPlatform;
class TWindowManager;
class TWindow;
class TStringTable;
class TAssetManager;
class TFontCache;

// What the application object needs of subsystems built later (the renderer,
// the window script, the screen window, image codecs, the vector-font
// rasteriser). The base is the least stand-in: it does nothing, creates
// nothing and reports a usable device. The owning subsystems install their
// own implementation with SetApplicationParts before the application exists.
class TApplicationParts {
public:
    virtual ~TApplicationParts() = default;

    // Image codecs: the JPEG-2000 formats "jp2" and "jpc".
    virtual void RegisterImageFormats() {}
    virtual void UnregisterImageFormats() {}
    // Creates the window script and installs it in the window manager.
    virtual void InstallWindowScript(TWindowManager* manager) {}
    // The screen window that becomes the root; null when none can be made yet.
    virtual TWindow* CreateScreenWindow(int32_t width, int32_t height) { return nullptr; }
    // The renderer: made on first use, parameters as key and text, the clip
    // rectangle stack, whether the device is usable (not lost), deletion.
    virtual void EnsureRenderer() {}
    virtual void SetRendererParameter(const TString& key, const TString& value) {}
    virtual void ResetClipRect(int32_t width, int32_t height) {}
    virtual bool IsDeviceUsable() { return true; }
    virtual void DeleteRenderer() {}
    // The "noflipcenter" texture flipping mode.
    virtual void SetTextureFlipMode(bool noFlipCenter) {}
    // The loader's device objects, released once the loader thread has ended.
    virtual void ReleaseLoaderDeviceObjects() {}
    // The sound subsystem's Ogg data-source builder.
    virtual void CreateOggBuilder() {}
    // One frame of the window tree, after the draw pass of the task list.
    virtual void DrawFrame() {}
    // The builders of the asset kinds the parts bring (images, scripts), once
    // the asset manager exists.
    virtual void RegisterAssetBuilders(TAssetManager& manager) {}
};

// Installs the parts the next application object uses (null: the least
// stand-in). The application does not own them.
void SetApplicationParts(TApplicationParts* parts);
TApplicationParts* GetApplicationParts();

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
    // 50 ms; the online requests pause with it between polls.
    static void ShortPause();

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

    // From the platform's random generator.
    int RandRange(int low, int high);
    float RandFloat();

    // Registers the built-in cursor picture as the memory file
    // "__systemcursor__.png" unless a file of that name exists.
    static void RegisterSystemCursorImage();

private:
    TPlatform* platform_ = nullptr;
    TTaskList* resetTasks_ = nullptr;
    // Owned here, lent to the platform.
    TWindowManager* windowManager_ = nullptr;
    TAssetManager* assetManager_ = nullptr;
    TStringTable* stringTable_ = nullptr;
    TTaskList* taskList_ = nullptr;
    TFontCache* fontCache_ = nullptr;
};

// Set from the configuration flag glimmet when the application starts.
bool IsGlimmetEnabled();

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
