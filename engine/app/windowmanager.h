#pragma once
// The window tree's runtime state: the modal stack (front = top), the root
// window, the focus and hover windows, the window message queue, the windows
// given up during the frame, and the window script. It routes each engine
// event to the right window, runs the per-frame update (tasks, messages,
// deferred deletion) and draws the modal stack between the renderer's
// BeginDraw and EndDraw. Main thread only.

#include <cstdint>
#include <list>
#include <map>

#include "engine/app/window.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

struct EngineEvent;
class TMessage;
class TModalWindow;
class TLuaFunction;
class TWindowScript;

class TWindowManager {
public:
    // Drawing modes of DrawModalStack.
    enum : int { kDrawAll = 0, kDrawAllButTop = 1, kDrawTopOnly = 2 };

    TWindowManager();
    // Pops every modal window, deletes the given-up windows and the queued
    // messages.
    ~TWindowManager();
    TWindowManager(const TWindowManager&) = delete;
    TWindowManager& operator=(const TWindowManager&) = delete;

    // The script is not owned here (the application's task list owns it).
    // Setting one registers the manager's window classes and its Lua function
    // with it and hands it to the task list.
    TWindowScript* GetScript() const { return script_; }
    void SetScript(TWindowScript* script);
    // Kept here and forwarded to the script when there is one.
    void RegisterWindowClass(const TString& name, TWindowFactory factory);
    // Null for an unknown class name.
    TWindowFactory FindWindowClass(const TString& name) const;

    TModalWindow* GetTopModal() const { return stack_.empty() ? nullptr : stack_.front(); }
    const std::list<TModalWindow*>& GetModalStack() const { return stack_; }
    TWindow* GetRoot() const { return root_; }
    // The root must be a modal window (the screen); it is pushed and sized to
    // the renderer's viewport.
    void SetRoot(TWindow* root);
    // The renderer checks capture textures against the root's size: the
    // application's manager hands it down whenever the root or its size changes.
    void HandRootToRenderer() const;
    void PushModal(TModalWindow* window);
    void PopModal();
    // Pops every modal window down to and including the first one (from the
    // top) whose name or id text equals the text; nothing when none does.
    void CloseModal(const TString& name);

    // Answers whether the focus window changed.
    bool SetFocus(TWindow* window);
    TWindow* GetFocus() const { return focus_; }
    TWindow* GetHoverWindow() const { return hover_; }

    // Deferred deletion: the window is deleted at the next deferred pass. It
    // must have been removed from its parent.
    void SafeDestroyWindow(TWindow* window);
    bool IsGivenUp(const TWindow* window) const;
    // From the window destructor.
    void WindowGone(TWindow* window);
    // The deferred pass.
    void DeleteGivenUp();

    // The manager owns the message from then on.
    void PostMessage(TMessage* message);
    void ProcessMessages();
    // Hands the message (and command) to the script, or logs and deletes it.
    void OnScriptMessage(TMessage* message, TLuaFunction* command);
    size_t GetQueuedMessageCount() const { return queue_.size(); }
    const std::list<TMessage*>& GetQueuedMessages() const { return queue_; }

    // Coordinates are root (screen) coordinates. Always answers true.
    bool HandleEvent(const EngineEvent* event);
    // False without an application.
    bool Update(float seconds);
    void Draw();
    void DrawModalStack(int mode);

    void Invalidate() { needsRedraw_ = true; }
    bool IsDrawAborted() const { return drawAborted_; }
    void SetTopModalOnly(bool on) { topModalOnly_ = on; }
    bool IsTopModalOnly() const { return topModalOnly_; }

    // While set, the platform drops mouse button and wheel messages.
    void SetMouseInputLock(bool locked) { mouseInputLocked_ = locked; }
    bool IsMouseInputLocked() const { return mouseInputLocked_; }

    // Set by a hot key: the next character event is swallowed.
    void SetSwallowNextChar(bool on) { swallowNextChar_ = on; }
    bool GetSwallowNextChar() const { return swallowNextChar_; }

    // The engine's shutdown: the destructor's work, run early (idempotent).
    void Teardown();

    // Frames begun so far (diagnostics, tests).
    uint32_t GetDrawCount() const { return draws_; }

private:
    void RouteMouse(EngineEvent& event);
    bool WalkTracked(EngineEvent* event);
    void ForgetTracked(TWindow* window);

    TWindow* root_ = nullptr;
    bool drawAborted_ = false;
    std::list<TModalWindow*> stack_;
    std::list<TWindow*> givenUp_;
    bool mouseInputLocked_ = false;
    bool topModalOnly_ = false;
    bool needsRedraw_ = true;
    TWindow* hover_ = nullptr;
    TWindow* focus_ = nullptr;
    TWindowScript* script_ = nullptr;
    std::list<TMessage*> queue_;
    std::map<TString, TWindowFactory> classes_;
    bool swallowNextChar_ = false;
    uint32_t draws_ = 0;
};

// The application's manager (the live one), or null.
TWindowManager* GetWindowManager();
// Asks the live manager, if there is one, for a redraw.
void InvalidateScreen();

}  // namespace CV50
