// The SDL2 backend: window, OpenGL 2.1 compatibility context and events.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <set>

#include "engine/sys/keys.h"
#include "engine/sys/sdlkeys.h"
#include "engine/sys/sysbackend.h"
#include "engine/sys/timerlist.h"
#include "engine/foundation/log.h"

namespace CV50::sys {

namespace {

// The system's default hover time.
constexpr uint32_t kHoverTimeMs = 400;

// Asks the X server whether id names an existing window. Xlib is reached
// through dlopen (SDL does the same), and a bad id is caught by a temporary
// error handler instead of ending the process in Xlib's default one.
int gXError = 0;
// Stands in for Xlib's default handler: it notes the failure and lets the process go on. The flag
// stays set, so callers clear gXError before their requests and read it after XSync.
int CatchXError(Display*, XErrorEvent*) {
    gXError = 1;
    return 0;
}

// Opens a display connection of its own, so the check needs no SDL window. False covers every
// failure: no library, a missing function, no display, or an id the server does not know.
bool X11WindowExists(uint64_t id) {
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    using OpenFn = Display* (*)(const char*);
    using CloseFn = int (*)(Display*);
    using HandlerFn = XErrorHandler (*)(XErrorHandler);
    using AttrFn = Status (*)(Display*, Window, XWindowAttributes*);
    using SyncFn = int (*)(Display*, Bool);
    auto open = reinterpret_cast<OpenFn>(dlsym(lib, "XOpenDisplay"));
    auto close = reinterpret_cast<CloseFn>(dlsym(lib, "XCloseDisplay"));
    auto setHandler = reinterpret_cast<HandlerFn>(dlsym(lib, "XSetErrorHandler"));
    auto attrs = reinterpret_cast<AttrFn>(dlsym(lib, "XGetWindowAttributes"));
    auto sync = reinterpret_cast<SyncFn>(dlsym(lib, "XSync"));
    bool exists = false;
    if (open && close && setHandler && attrs && sync) {
        if (Display* display = open(nullptr)) {
            gXError = 0;
            // The handler is process-wide, not tied to this display, so the previous one must go
            // back in once the requests are done.
            XErrorHandler previous = setHandler(CatchXError);
            XWindowAttributes wa;
            const Status ok = attrs(display, static_cast<Window>(id), &wa);
            // X errors arrive asynchronously. XSync waits until the server has dealt with all
            // requests, so an error about id reaches CatchXError while it is still installed.
            sync(display, False);
            setHandler(previous);
            exists = ok != 0 && gXError == 0;
            close(display);
        }
    }
    // The function pointers above must not be called past this point, which is why the display is
    // closed first.
    dlclose(lib);
    return exists;
}

// The Xlib calls the host messages need, from the library SDL itself loads.
struct TXlib {
    using InternAtomFn = Atom (*)(Display*, const char*, Bool);
    using SendEventFn = Status (*)(Display*, Window, Bool, long, XEvent*);
    using SyncFn = int (*)(Display*, Bool);
    using HandlerFn = XErrorHandler (*)(XErrorHandler);
    InternAtomFn internAtom = nullptr;
    SendEventFn sendEvent = nullptr;
    SyncFn sync = nullptr;
    HandlerFn setHandler = nullptr;
};

// Loads the functions on the first call and keeps them; the static's initialisation runs once even
// if threads race. The result is all or nothing: with one function missing the caller gets null
// and need not test each pointer.
const TXlib* Xlib() {
    static const TXlib xlib = [] {
        TXlib x;
        if (void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL)) {  // kept open for the run
            x.internAtom = reinterpret_cast<TXlib::InternAtomFn>(dlsym(lib, "XInternAtom"));
            x.sendEvent = reinterpret_cast<TXlib::SendEventFn>(dlsym(lib, "XSendEvent"));
            x.sync = reinterpret_cast<TXlib::SyncFn>(dlsym(lib, "XSync"));
            x.setHandler = reinterpret_cast<TXlib::HandlerFn>(dlsym(lib, "XSetErrorHandler"));
        }
        return x;
    }();
    return xlib.internAtom && xlib.sendEvent && xlib.sync && xlib.setHandler ? &xlib : nullptr;
}

// The client-message type of the portal calls, both ways.
constexpr char kHostMessageAtom[] = "HV_HOST_MESSAGE";

// Turns SDL's events into the engine's Win32-shaped messages. PeekMessage pumps SDL, Pump passes
// each event to Translate, and Translate pushes records on queue_, from which later looks are
// served; timers come after the queue. Window, context and cursor are owned here and released in
// DestroyMainWindow. Mouse-inside, hover and leave state is kept by the event path and armed
// through TrackMouse, each arming giving one message.
class TSdlBackend final : public TSysBackend {
public:
    explicit TSdlBackend(bool glLoaded) : glLoaded_(glLoaded) {}
    // The order matters: the context and window need the GL library and the video subsystem, so
    // they go first. The library is unloaded only if the load at start-up succeeded, which keeps
    // SDL's load count balanced.
    ~TSdlBackend() override {
        DestroyMainWindow();
        if (glLoaded_) SDL_GL_UnloadLibrary();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    const char* Name() const override { return "sdl"; }
    bool HasAudioOutput() const override { return true; }

    uint32_t GetTicks() override { return SDL_GetTicks(); }
    void Sleep(uint32_t ms) override { SDL_Delay(ms); }

    void GetDesktopSize(int& width, int& height) override {
        SDL_DisplayMode mode;
        // Asks about the first display only, and gives 0 by 0 when SDL cannot tell, so the outputs
        // are always set.
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            width = mode.w;
            height = mode.h;
        } else {
            width = height = 0;
        }
    }

    WorkArea GetWorkArea() override {
        WorkArea area;
        SDL_Rect r;
        // Usable bounds leave out panels and docks; the full desktop size is the fallback.
        if (SDL_GetDisplayUsableBounds(0, &r) == 0) {
            area.width = r.w;
            area.height = r.h;
        } else {
            GetDesktopSize(area.width, area.height);
        }
        int top = 0, left = 0, bottom = 0, right = 0;
        // Border sizes exist only for a window the window manager has framed; otherwise the edge
        // and caption fields keep WorkArea's own defaults.
        if (window_ && SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0) {
            area.edgeX = left;
            area.edgeY = bottom;
            // The top border holds the caption as well as an edge, so the bottom edge's thickness
            // is taken off: top 28 and bottom 4 give 24. The floor of 0 covers a frame thinner at
            // the top.
            area.caption = std::max(0, top - bottom);
        }
        return area;
    }

    // Window ids mean something only to the X11 driver, so under any other driver no host window
    // is accepted. The null test comes before strcmp because SDL has no driver name while video is
    // not running.
    bool IsValidHostWindow(uint64_t id) override {
        const char* driver = SDL_GetCurrentVideoDriver();
        if (id == 0 || driver == nullptr || std::strcmp(driver, "x11") != 0) return false;
        return X11WindowExists(id);
    }

    // Makes the window and its context together, replacing an earlier pair. On false neither
    // exists, so the caller can try again with other parameters, such as fewer samples.
    bool CreateMainWindow(const WindowParams& p) override {
        if (window_) DestroyMainWindow();
        // SDL reads these attributes while it creates the window and the context, so all are set
        // before either. The reset drops whatever an earlier attempt asked for.
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        // The buffer count and the sample count go together: 4 samples ask for 1 buffer with 4,
        // while 0 or less asks for none.
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, p.multisample > 0 ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, p.multisample > 0 ? p.multisample : 0);

        if (p.hostWindow != 0) {
            if (!IsValidHostWindow(p.hostWindow)) {
                DebugLog(
                    FormatArgs("Host window 0x%llx is not a window", static_cast<unsigned long long>(p.hostWindow)));
                return false;
            }
            // Must be set before SDL_CreateWindowFrom, or SDL does not prepare the host's window
            // for OpenGL and creating the context fails.
            SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
            window_ = SDL_CreateWindowFrom(reinterpret_cast<void*>(static_cast<uintptr_t>(p.hostWindow)));
            foreign_ = window_ != nullptr;
        } else {
            // Created hidden, so a full-screen start does not first flash up a small window; it is
            // shown below once its mode is set.
            Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
            window_ = SDL_CreateWindow(p.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, p.width,
                                       p.height, flags);
        }
        if (!window_) {
            DebugLog(FormatArgs("Cannot create the main window: %s", SDL_GetError()));
            return false;
        }
        context_ = SDL_GL_CreateContext(window_);
        if (!context_) {
            DebugLog(FormatArgs("Cannot create the OpenGL context: %s", SDL_GetError()));
            // Takes the window down again, so HasWindow does not report one without a context.
            DestroyMainWindow();
            return false;
        }
        SDL_GL_MakeCurrent(window_, context_);
        // The result is ignored: a driver that refuses the interval still leaves a usable window.
        SDL_GL_SetSwapInterval(p.vsync ? 1 : 0);
        // A foreign window belongs to the host, which decides its size and whether it shows.
        if (!foreign_) {
            if (p.fullscreen) SetWindowMode(p.width, p.height, true);
            SDL_ShowWindow(window_);
        }
        // The pointer may already be over the new window, in which case no enter event need
        // follow.
        mouseInside_ = SDL_GetMouseFocus() == window_;
        // SDL sends SDL_TEXTINPUT, the source of typed kMsgChar messages, only while text input is
        // on.
        SDL_StartTextInput();
        // The host's messages arrive as window-system events.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        return true;
    }

    // Every member is tested and then cleared, so it may be called at any stage: after a failed
    // context, before a new window, twice in a row, or from the destructor. Messages already
    // queued survive; timers do not.
    void DestroyMainWindow() override {
        if (cursor_) {
            // Switches to the default first, so the cursor being freed is no longer the one in
            // use.
            SDL_SetCursor(SDL_GetDefaultCursor());
            SDL_FreeCursor(cursor_);
            cursor_ = nullptr;
        }
        // The context goes before the window it was made for.
        if (context_) SDL_GL_DeleteContext(context_);
        context_ = nullptr;
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
        foreign_ = false;
        timers_.Clear();
    }

    bool HasWindow() const override { return window_ != nullptr; }

    bool SetWindowMode(int width, int height, bool fullscreen) override {
        // An embedded window is sized by its host, so a mode change is refused.
        if (!window_ || foreign_) return false;
        // Full screen keeps the desktop's mode: switching the monitor to the
        // game's size stretches it on a wide screen and fails under some
        // desktops. The back buffer takes the desktop's size and the renderer
        // scales the picture into it.
        if (fullscreen) {
            // Over the whole desktop first: without a window manager to place
            // it (a bare X server) the window would keep its size.
            SDL_Rect desktop;
            // SDL gives a negative index when it cannot place the window; max turns that into the
            // first display. A failure here is not fatal, since the full-screen request below
            // still follows.
            if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &desktop) == 0) {
                SDL_SetWindowPosition(window_, desktop.x, desktop.y);
                SDL_SetWindowSize(window_, desktop.w, desktop.h);
            }
            return SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
        }
        // Leaves full screen before resizing and centring, so both apply to the ordinary window.
        // If it cannot be left, nothing else is changed.
        if (SDL_SetWindowFullscreen(window_, 0) != 0) return false;
        SDL_SetWindowSize(window_, width, height);
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        return true;
    }

    // SDL's desktop full-screen flag includes the plain full-screen bit, so this one test covers
    // the mode SetWindowMode uses.
    bool IsFullscreen() const override { return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

    void GetClientSize(int& width, int& height) override {
        width = height = 0;
        // The drawable size is in pixels and can exceed the window size on a scaled display.
        // Without a window the result is 0 by 0.
        if (window_) SDL_GL_GetDrawableSize(window_, &width, &height);
    }

    void GetClientOrigin(int& x, int& y) override {
        x = y = 0;
        if (window_) SDL_GetWindowPosition(window_, &x, &y);
    }

    int GetMultisampleCount() override {
        int buffers = 0, samples = 0;
        // The attributes report what the current context really got, which may differ from what
        // was requested; without a context there is nothing to ask.
        if (!context_) return 0;
        SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &buffers);
        SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &samples);
        return buffers > 0 ? samples : 0;
    }

    void RaiseWindow() override {
        if (!window_) return;
        // Raising alone does not bring back a minimised window, so it is restored first.
        SDL_RestoreWindow(window_);
        SDL_RaiseWindow(window_);
    }
    void FocusWindow() override {
        if (window_) SDL_SetWindowInputFocus(window_);
    }

    void* GetGlProcAddress(const char* name) override { return SDL_GL_GetProcAddress(name); }
    bool SetSwapInterval(int interval) override { return SDL_GL_SetSwapInterval(interval) == 0; }
    void Present() override {
        if (window_) SDL_GL_SwapWindow(window_);
    }

    bool PeekMessage(SysMessage& out, bool remove) override {
        // SDL is pumped once a frame: the first look after a frame takes in all
        // that arrived, the later ones drain the queue. A pump per message costs
        // a trip to the display server each, which a stream of moves multiplies.
        if (!pumped_) {
            Pump();
            pumped_ = true;
        }
        if (!queue_.empty()) {
            out = queue_.front();
            if (remove) queue_.pop_front();
            return true;
        }
        // The timers get the same remove flag as the queue, so a look that does not remove is
        // passed on to them as one.
        if (timers_.Due(SDL_GetTicks(), out, remove)) return true;
        // Nothing waits: the loop draws its frame, and the next look pumps again.
        pumped_ = false;
        return false;
    }

    // The record goes in as given, time stamp included, behind whatever is already waiting.
    void PostMessage(const SysMessage& message) override { queue_.push_back(message); }
    void PostQuit(int exitCode) override {
        exitCode_ = exitCode;
        // The code passes through 32 bits without sign extension, so -1 becomes 0xFFFFFFFF in
        // wParam.
        Push(kMsgQuit, static_cast<uint32_t>(exitCode), 0);
    }
    int GetExitCode() const override { return exitCode_; }

    // Sleeps until an event, the next timer or the timeout, whichever is first. It pumps before it
    // decides, because input already waiting in SDL has to end the wait at once.
    void WaitMessage(uint32_t timeoutMs) override {
        Pump();
        uint32_t wait = 0;
        if (!queue_.empty() || !timers_.WaitTime(SDL_GetTicks(), timeoutMs, wait)) return;
        // Holding still produces no event, so an armed hover must cut the sleep short. With a
        // timeout of 5000 and no nearer timer the wait is 400, after which a pump can notice the
        // hover.
        if (hoverArmed_ && mouseInside_) wait = std::min(wait, kHoverTimeMs);
        // The null event pointer leaves the event in SDL's queue, so the next Pump still finds it.
        SDL_WaitEventTimeout(nullptr, static_cast<int>(wait));
    }

    void SetTimer(uint32_t id, uint32_t ms) override { timers_.Set(id, ms, SDL_GetTicks()); }
    void KillTimer(uint32_t id) override { timers_.Kill(id); }

    // Shift, Control and Alt each stand for a left and a right key, so they come from SDL's
    // modifier state, which joins both sides. Other keys come from keysDown_, which changes only
    // as key events are translated and so is as fresh as the last pump.
    bool IsKeyDown(int vk) override {
        const SDL_Keymod mod = SDL_GetModState();
        if (vk == virtualkeys::kShift) return (mod & KMOD_SHIFT) != 0;
        if (vk == virtualkeys::kControl) return (mod & KMOD_CTRL) != 0;
        if (vk == virtualkeys::kMenu) return (mod & KMOD_ALT) != 0;
        return keysDown_.count(vk) != 0;
    }

    void SetCapture(bool capture) override { SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE); }
    void GetCursorPos(int& x, int& y) override { SDL_GetMouseState(&x, &y); }
    // The position is relative to the window, the same coordinates that GetCursorPos returns.
    void WarpCursor(int x, int y) override {
        if (window_) SDL_WarpMouseInWindow(window_, x, y);
    }
    void ClipCursor(bool clip) override {
        if (window_) SDL_SetWindowMouseGrab(window_, clip ? SDL_TRUE : SDL_FALSE);
    }
    void ShowCursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

    TDeviceResult SetCursorImage(const uint8_t* bgra, int width, int height, int hotX, int hotY) override {
        if (!bgra || width <= 0 || height <= 0) return kDevErrFail;
        // Bytes B, G, R, A are ARGB8888 words on a little-endian machine.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bgra), width, height, 32,
                                                                  width * 4, SDL_PIXELFORMAT_BGRA32);
        if (!surface) return kDevErrFail;
        // A hot spot outside the image would make SDL refuse the cursor, so it is clamped: 32 on
        // an image 32 wide becomes 31.
        SDL_Cursor* cursor =
            SDL_CreateColorCursor(surface, std::clamp(hotX, 0, width - 1), std::clamp(hotY, 0, height - 1));
        // The surface only borrows the caller's pixels and the cursor has its own copy, so after
        // this the caller may free bgra.
        SDL_FreeSurface(surface);
        // A driver with cursors has a default one (the offscreen driver has none).
        if (!cursor) return SDL_GetDefaultCursor() == nullptr ? kDevErrNotAvailable : kDevErrFail;
        // The new cursor is in use before the old one is freed; on any failure above, the old one
        // stays in place.
        SDL_SetCursor(cursor);
        if (cursor_) SDL_FreeCursor(cursor_);
        cursor_ = cursor;
        return kDevOk;
    }

    void SetDefaultCursor() override {
        SDL_SetCursor(SDL_GetDefaultCursor());
        if (cursor_) SDL_FreeCursor(cursor_);
        cursor_ = nullptr;
    }

    // Each request is good for one message, after which the caller must ask again. The hover
    // period counts from this call or from the last later move, so a pointer already at rest still
    // waits the full time.
    bool TrackMouse(bool hover, bool leave) override {
        if (hover) {
            hoverArmed_ = true;
            lastMoveTicks_ = SDL_GetTicks();
        }
        if (leave) {
            // With the pointer already outside no leave event will come, so nothing is armed and
            // the false result tells the caller.
            leaveArmed_ = mouseInside_;
            return mouseInside_;
        }
        return true;
    }

    int DefaultHitTest(int64_t) override { return kHtClient; }

    // Sends two 32-bit values to the host's window as an X client message, the same form
    // TranslateSysWm accepts. It needs a window of our own, since the display connection is
    // borrowed from it.
    bool PostHostMessage(uint64_t hostWindow, uint32_t wParam, uint32_t lParam) override {
        Display* display = X11Display();
        const TXlib* x = Xlib();
        if (hostWindow == 0 || display == nullptr || x == nullptr) return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = static_cast<Window>(hostWindow);
        event.xclient.message_type = x->internAtom(display, kHostMessageAtom, False);
        // Format 32 means the data is read as an array of long, whatever the size of a long on
        // this machine.
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(wParam);
        event.xclient.data.l[1] = static_cast<long>(lParam);
        // A window that has gone raises BadWindow, whose default handler ends
        // the process: caught here, and the post fails silently.
        gXError = 0;
        XErrorHandler previous = x->setHandler(CatchXError);
        const Status sent = x->sendEvent(display, static_cast<Window>(hostWindow), False, NoEventMask, &event);
        // Forces the request out and waits for any error, so gXError is final before the old
        // handler returns and the result is worked out.
        x->sync(display, False);
        x->setHandler(previous);
        return sent != 0 && gXError == 0;
    }

    uint64_t GetNativeWindow() override {
        SDL_SysWMinfo info;
        // SDL checks the version in this struct before filling it, so it must be set ahead of the
        // call.
        SDL_VERSION(&info.version);
        if (!window_ || !SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
        return static_cast<uint64_t>(info.info.x11.window);
    }

    bool SetClipboardText(const std::string& utf8) override { return SDL_SetClipboardText(utf8.c_str()) == 0; }
    std::string GetClipboardText() override {
        char* text = SDL_GetClipboardText();
        std::string result = text ? text : "";
        // SDL allocates the text and the caller frees it; SDL_free accepts null.
        SDL_free(text);
        return result;
    }

private:
    // SDL's own connection, not to be closed here. Null when there is no window or it is not an
    // X11 one.
    Display* X11Display() {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!window_ || !SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
        return info.info.x11.display;
    }

    // A host's client message of our type becomes kMsgUser.
    void TranslateSysWm(const SDL_SysWMmsg* msg) {
        if (msg == nullptr || msg->subsystem != SDL_SYSWM_X11) return;
        const XEvent& event = msg->msg.x11.event;
        // Other clients' messages pass through here too; format 32 has to be checked before data.l
        // means anything.
        if (event.type != ClientMessage || event.xclient.format != 32) return;
        const TXlib* x = Xlib();
        if (x == nullptr) return;
        // Looked up once and kept, because interning an atom can cost a trip to the server; 0 is
        // never a real atom, so it marks the lookup as still to do.
        if (hostAtom_ == 0) hostAtom_ = x->internAtom(event.xclient.display, kHostMessageAtom, False);
        if (event.xclient.message_type != hostAtom_) return;
        // Xlib widens the 32-bit values with their sign, so 0x80000000 arrives as a negative long.
        // The casts bring back the 32 bits that were sent.
        Push(kMsgUser, static_cast<uint32_t>(event.xclient.data.l[0]), static_cast<uint32_t>(event.xclient.data.l[1]));
    }

    // Stamps the time of translation, not the time SDL recorded for the event.
    void Push(uint32_t message, uint64_t wParam, int64_t lParam) {
        queue_.push_back(SysMessage{message, wParam, lParam, SDL_GetTicks()});
    }

    // Joins mouse buttons and modifiers into the one mask that mouse messages carry in wParam.
    static uint64_t MouseKeysNow() {
        const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
        const SDL_Keymod mod = SDL_GetModState();
        uint64_t keys = 0;
        if (buttons & SDL_BUTTON_LMASK) keys |= kMkLButton;
        if (buttons & SDL_BUTTON_RMASK) keys |= kMkRButton;
        if (buttons & SDL_BUTTON_MMASK) keys |= kMkMButton;
        if (buttons & SDL_BUTTON_X1MASK) keys |= kMkXButton1;
        if (buttons & SDL_BUTTON_X2MASK) keys |= kMkXButton2;
        if (mod & KMOD_SHIFT) keys |= kMkShift;
        if (mod & KMOD_CTRL) keys |= kMkControl;
        return keys;
    }

    // Handles one event, which may push no record, one or several. closeQueued is shared by all
    // events of a single pump.
    void Translate(const SDL_Event& e, bool& closeQueued) {
        switch (e.type) {
            case SDL_QUIT:
                // Closing the last window makes SDL send both a window close and a quit; the flag
                // turns the pair into one kMsgClose, so the close question is not asked twice.
                if (!closeQueued) Push(kMsgClose, 0, 0);
                closeQueued = true;
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        if (!closeQueued) Push(kMsgClose, 0, 0);
                        closeQueued = true;
                        break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED: Push(kMsgActivate, kWaActive, 0); break;
                    case SDL_WINDOWEVENT_FOCUS_LOST: Push(kMsgActivate, kWaInactive, 0); break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        // The new width and height travel packed like a point.
                        Push(kMsgSize, 0, MakePointParam(e.window.data1, e.window.data2));
                        break;
                    case SDL_WINDOWEVENT_ENTER: mouseInside_ = true; break;
                    case SDL_WINDOWEVENT_LEAVE:
                        mouseInside_ = false;
                        // Sent only if TrackMouse asked for it. Leaving also cancels a pending
                        // hover, which would have nothing to hover over.
                        if (leaveArmed_) {
                            leaveArmed_ = false;
                            hoverArmed_ = false;
                            Push(kMsgMouseLeave, 0, 0);
                        }
                        break;
                    default: break;
                }
                break;
            case SDL_DISPLAYEVENT: Push(kMsgDisplayChange, 0, 0); break;
            case SDL_SYSWMEVENT: TranslateSysWm(e.syswm.msg); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const bool down = e.type == SDL_KEYDOWN;
                const SDL_Keymod mod = static_cast<SDL_Keymod>(e.key.keysym.mod);
                const int vk = VirtualKeyFromSdl(e.key.keysym.scancode, e.key.keysym.sym, (mod & KMOD_NUM) != 0);
                // A key without a virtual-key number is dropped whole: no message, no held state
                // and no character.
                if (vk == 0) break;
                if (down)
                    keysDown_.insert(vk);
                else
                    keysDown_.erase(vk);
                // Alt's own release may come with the modifier already cleared; testing the key as
                // well keeps it a system key like its press.
                const bool alt = (mod & KMOD_ALT) != 0 || vk == virtualkeys::kMenu;
                int64_t bits = 1;
                if (IsExtendedScancode(e.key.keysym.scancode)) bits |= kKeyExtendedBit;
                if (alt) bits |= kKeyAltBit;
                // The repeat bit says the key was down before this event: a first press has bits
                // 1, an auto-repeat adds this bit, and a release has both this and the released
                // bit.
                if (e.key.repeat || !down) bits |= kKeyRepeatBit;
                if (!down) bits |= kKeyReleasedBit;
                const uint32_t msg = alt ? (down ? kMsgSysKeyDown : kMsgSysKeyUp) : (down ? kMsgKeyDown : kMsgKeyUp);
                Push(msg, static_cast<uint64_t>(vk), bits);
                if (down) {
                    // SDL's text input leaves control characters out; the default
                    // buttons, the tab ring and Backspace need them.
                    const uint32_t c = ControlCharForKey(vk, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0);
                    // Follows its key-down message in the queue. Of the key's bits only the
                    // extended one goes along.
                    if (c != 0) Push(kMsgChar, c, bits & kKeyExtendedBit);
                }
                break;
            }
            case SDL_TEXTINPUT:
                // One message per 16-bit unit, so a single text event can give several, each with
                // a repeat count of 1.
                for (uint16_t unit : Utf16UnitsForText(e.text.text)) Push(kMsgChar, unit, 1);
                break;
            case SDL_MOUSEMOTION:
                // Restarts the hover period, so a hover needs the pointer to rest. A move also
                // proves the pointer is inside, even if no enter event was seen.
                lastMoveTicks_ = SDL_GetTicks();
                mouseInside_ = true;
                Push(kMsgMouseMove, MouseKeysNow(), MakePointParam(e.motion.x, e.motion.y));
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                const bool down = e.type == SDL_MOUSEBUTTONDOWN;
                // SDL counts clicks in a row, and each second one is the double click: counts 1,
                // 2, 3, 4 give down, double, down, double. A release is never double.
                const bool dbl = down && e.button.clicks >= 2 && e.button.clicks % 2 == 0;
                const int64_t pt = MakePointParam(e.button.x, e.button.y);
                const uint64_t keys = MouseKeysNow();
                switch (e.button.button) {
                    case SDL_BUTTON_LEFT:
                        Push(down ? (dbl ? kMsgLButtonDblClk : kMsgLButtonDown) : kMsgLButtonUp, keys, pt);
                        break;
                    case SDL_BUTTON_RIGHT:
                        Push(down ? (dbl ? kMsgRButtonDblClk : kMsgRButtonDown) : kMsgRButtonUp, keys, pt);
                        break;
                    case SDL_BUTTON_MIDDLE:
                        Push(down ? (dbl ? kMsgMButtonDblClk : kMsgMButtonDown) : kMsgMButtonUp, keys, pt);
                        break;
                    case SDL_BUTTON_X1:
                    case SDL_BUTTON_X2: {
                        // Both side buttons share one set of messages, so the button number
                        // travels in wParam next to the key mask.
                        const int which = e.button.button == SDL_BUTTON_X1 ? 1 : 2;
                        Push(down ? (dbl ? kMsgXButtonDblClk : kMsgXButtonDown) : kMsgXButtonUp,
                             MakeWide(static_cast<uint32_t>(keys), which), pt);
                        break;
                    }
                    default: break;
                }
                break;
            }
            case SDL_MOUSEWHEEL: {
                int y = e.wheel.y;
                // With flipped scrolling SDL reports the opposite sign; turning it back gives one
                // meaning of up and down on every system.
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
                // Purely sideways scrolling has no message here.
                if (y == 0) break;
                int mx = 0, my = 0;
                SDL_GetMouseState(&mx, &my);
                // One notch is 120, as in Win32, so y = 2 gives 240. The clamp keeps the amount
                // within 16 signed bits: y = 300 would be 36000 and becomes 32767.
                Push(kMsgMouseWheel,
                     MakeWide(static_cast<uint32_t>(MouseKeysNow()), std::clamp(y * 120, -32768, 32767)),
                     MakePointParam(mx, my));
                break;
            }
            default: break;
        }
    }

    // Takes in all waiting events first, then decides on the hover, so a move that has just
    // arrived restarts the period before it is tested.
    void Pump() {
        SDL_Event e;
        bool closeQueued = false;
        while (SDL_PollEvent(&e)) Translate(e, closeQueued);
        // The unsigned difference stays right when the tick count wraps past 32 bits. The flag is
        // cleared below, so one arming gives one hover however long the pointer rests.
        if (hoverArmed_ && mouseInside_ && window_ && SDL_GetTicks() - lastMoveTicks_ >= kHoverTimeMs) {
            hoverArmed_ = false;
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            Push(kMsgMouseHover, MouseKeysNow(), MakePointParam(x, y));
        }
    }

    const bool glLoaded_;  // the GL library held from start-up to the end
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    SDL_Cursor* cursor_ = nullptr;
    // True while window_ wraps a window of the host; it blocks mode changes and showing.
    bool foreign_ = false;
    Atom hostAtom_ = 0;
    bool mouseInside_ = false;
    bool pumped_ = false;  // since the last look that found nothing
    bool hoverArmed_ = false;
    bool leaveArmed_ = false;
    uint32_t lastMoveTicks_ = 0;
    int exitCode_ = 0;
    // Virtual keys now held, as the translated key events tell it; a set, so auto-repeat adds
    // nothing.
    std::set<int> keysDown_;
    std::deque<SysMessage> queue_;
    TTimerList timers_;
};

}  // namespace

std::unique_ptr<TSysBackend> CreateSdlBackend() {
    // SDL would turn SIGTERM and SIGINT into SDL_QUIT, which reads as a window
    // close and asks the close question; the engine handles them itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Null tells the caller that no SDL video is to be had; nothing then needs to be released.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        DebugLog(FormatArgs("Cannot start SDL video: %s", SDL_GetError()));
        return nullptr;
    }
    // The GL library and its driver load here, while the process has one
    // thread: relocating a driver that size in a process whose other threads
    // already run costs a TLB shootdown per copied page. A window made later
    // takes the loaded library; one that cannot load reports it then.
    const bool glLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
    return std::make_unique<TSdlBackend>(glLoaded);
}

}  // namespace CV50::sys
