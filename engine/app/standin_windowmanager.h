#pragma once
// The least window manager, until the window tree exists: events are accepted
// (a close request ends the program), the update services the asset loader and
// runs the application's task list with pass 0, the draw runs pass 1 and the
// frame. It keeps the mouse-input lock and a root slot for the screen window.
// Also the least font cache and vector-font rasteriser hooks.

#include <cstddef>
#include <cstdint>

namespace CV50 {

struct EngineEvent;
class TWindow;
class TWindowScript;

class TWindowManager {
public:
    TWindowManager() = default;
    ~TWindowManager() = default;
    TWindowManager(const TWindowManager&) = delete;
    TWindowManager& operator=(const TWindowManager&) = delete;

    // Always handled. A close request (type 0) posts the quit message with 0,
    // as the screen script does once it exists.
    bool HandleEvent(const EngineEvent* event);
    // False without an application. Otherwise services the asset loader and
    // runs the application's task list with pass 0.
    bool Update(float seconds);
    // Runs the application's task list with pass 1 while the device is usable,
    // then the frame (the installed application parts draw it).
    void Draw();
    // Before the window manager goes: drops the root and the script.
    void Teardown();

    // While set, the platform drops mouse button and wheel messages.
    void SetMouseInputLock(bool locked) { mouseInputLocked_ = locked; }
    bool IsMouseInputLocked() const { return mouseInputLocked_; }

    // The screen window; not owned here (the window tree owns its windows).
    void SetRoot(TWindow* root) { root_ = root; }
    TWindow* GetRoot() const { return root_; }

    void SetScript(TWindowScript* script) { script_ = script; }
    TWindowScript* GetScript() const { return script_; }

    void Invalidate() { needsRedraw_ = true; }
    bool NeedsRedraw() const { return needsRedraw_; }

    // Frames drawn so far (diagnostics, tests).
    uint32_t GetDrawCount() const { return draws_; }

private:
    bool mouseInputLocked_ = false;
    bool needsRedraw_ = true;
    TWindow* root_ = nullptr;
    TWindowScript* script_ = nullptr;
    uint32_t draws_ = 0;
};

// The platform's cache of loaded fonts; holds none until fonts exist.
class TFontCache {
public:
    size_t GetCount() const { return 0; }
    void Clear() {}
};

// The shared vector-font rasteriser: text calibration after a device reset,
// freeing its scratch buffers and deleting it at shutdown. Nothing to do yet.
void CalibrateTextRasteriser();
void FreeRasteriserScratch();
void DeleteTextRasteriser();

}  // namespace CV50
