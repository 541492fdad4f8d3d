#pragma once
// The platform layer's one interface to the operating system: main window and
// OpenGL context, desktop and display modes, the message pump (Win32-shaped
// records, see sysmessage.h), clock, keyboard state, mouse, cursor and
// clipboard. Two backends: SDL2 (the program) and null (tests).
// Everything runs on the main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sys/sysmessage.h"
#include "engine/foundation/dxerror.h"

namespace CV50::sys {

// Usable desktop area and the window decoration sizes a windowed client adds.
struct WorkArea {
    int width = 0;
    int height = 0;
    int edgeX = 0;    // one side's border width (edge + frame)
    int edgeY = 0;    // one side's border height (edge + frame)
    int caption = 0;  // title bar height
};

struct WindowParams {
    std::string title;
    int width = 0;  // client size
    int height = 0;
    bool fullscreen = false;
    int multisample = 0;  // 0, 2, 4 or 6 samples
    bool vsync = true;
    uint64_t hostWindow = 0;  // X11 window to embed into (0: a top-level window)
};

class TSysBackend {
public:
    virtual ~TSysBackend() = default;
    virtual const char* Name() const = 0;
    // Whether the program's sound goes to the system's audio; a backend without
    // it (the null one: tests, headless tools) runs silent.
    virtual bool HasAudioOutput() const = 0;

    // Clock: milliseconds from an arbitrary origin, wrapping at 2^32.
    virtual uint32_t GetTicks() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;

    // Desktop.
    virtual void GetDesktopSize(int& width, int& height) = 0;
    virtual WorkArea GetWorkArea() = 0;
    // True only for an existing window of the display server; checked before
    // anything is handed to the windowing library.
    virtual bool IsValidHostWindow(uint64_t id) = 0;

    // Main window with its OpenGL 2.1 compatibility context (current on success).
    virtual bool CreateMainWindow(const WindowParams& params) = 0;
    virtual void DestroyMainWindow() = 0;
    virtual bool HasWindow() const = 0;
    // Size and full-screen state of the existing window; the context survives.
    // Full screen covers the desktop in its own mode (the size is the window's
    // when it goes back); the client size tells the back buffer's.
    virtual bool SetWindowMode(int width, int height, bool fullscreen) = 0;
    virtual bool IsFullscreen() const = 0;
    virtual void GetClientSize(int& width, int& height) = 0;
    virtual void GetClientOrigin(int& x, int& y) = 0;  // screen position of the client area
    virtual int GetMultisampleCount() = 0;             // of the current context
    virtual void RaiseWindow() = 0;
    virtual void FocusWindow() = 0;

    // OpenGL.
    virtual void* GetGlProcAddress(const char* name) = 0;
    virtual bool SetSwapInterval(int interval) = 0;
    virtual void Present() = 0;

    // Message pump. Peek looks at the next message (removing it when asked);
    // a due timer message is produced when nothing else waits.
    virtual bool PeekMessage(SysMessage& out, bool remove) = 0;
    virtual void PostMessage(const SysMessage& message) = 0;
    // Queues kMsgQuit with the code and remembers it as the exit code.
    virtual void PostQuit(int exitCode) = 0;
    virtual int GetExitCode() const = 0;
    // Blocks until a message waits or the timeout passes.
    virtual void WaitMessage(uint32_t timeoutMs) = 0;
    virtual void SetTimer(uint32_t id, uint32_t milliseconds) = 0;
    virtual void KillTimer(uint32_t id) = 0;

    // Keyboard state at this moment (virtual keys of engine/app/keys.h).
    virtual bool IsKeyDown(int virtualKey) = 0;

    // Mouse and cursor; points in client pixels.
    virtual void SetCapture(bool capture) = 0;
    virtual void GetCursorPos(int& x, int& y) = 0;
    virtual void WarpCursor(int x, int y) = 0;
    virtual void ClipCursor(bool clip) = 0;
    virtual void ShowCursor(bool show) = 0;
    // Engine pixels (bytes blue, green, red, alpha), rows top down. kDevOk,
    // kDevErrNotAvailable when the display has no cursors (a headless
    // driver), else kDevErrFail.
    virtual TDeviceResult SetCursorImage(const uint8_t* bgra, int width, int height, int hotX, int hotY) = 0;
    virtual void SetDefaultCursor() = 0;
    // One hover notice (after the cursor rests) and one leave notice; answers
    // whether the leave notice was armed (false while the cursor is outside).
    virtual bool TrackMouse(bool hover, bool leave) = 0;
    // The system's answer to a non-client hit test at a screen point.
    virtual int DefaultHitTest(int64_t pointParam) = 0;

    // One 8-byte piece of a portal call to the host window (an X11 client
    // message of our own type, format 32: wParam, then lParam). False, without
    // a log line, when there is no such window: the game plays on without a host.
    // Our own type arriving at the main window becomes kMsgUser (wParam, lParam).
    virtual bool PostHostMessage(uint64_t hostWindow, uint32_t wParam, uint32_t lParam) = 0;
    // The main window's id on the display server; 0 without one.
    virtual uint64_t GetNativeWindow() = 0;

    // Clipboard, UTF-8.
    virtual bool SetClipboardText(const std::string& utf8) = 0;
    virtual std::string GetClipboardText() = 0;
};

// The SDL2 backend; null when SDL's video cannot start.
std::unique_ptr<TSysBackend> CreateSdlBackend();

// Parses the host-window id of "-wnd=" (hexadecimal digits, an optional 0x);
// 0 when it is empty, malformed or out of the display server's id range.
uint64_t ParseHostWindowId(const char* text);

}  // namespace CV50::sys
