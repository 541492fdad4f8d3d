#pragma once
// TModalWindow: the window kind the window manager keeps on its modal stack
// (dialogs, main windows, the screen root). Each one is a small world: it owns
// the task list that animates its windows, a clock that stops while another
// modal window covers it, the windows that want to hear when the mouse leaves
// them, the window that gets the focus inside it, the opaque widgets that hide
// it entirely, and its hot keys. It answers Enter and Escape (default and
// cancel buttons), close requests by name and "http=" links, and announces its
// destruction with a kModalClosed message.

#include <list>
#include <map>
#include <set>

#include "engine/sys/clock.h"
#include "engine/app/task.h"
#include "engine/app/window.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

class TButton;

// Finds the last active default button (flag kWindowDefault) and the last
// active cancel button (kWindowCancel) of a subtree; buttons only. Recurses
// and stops once both are found.
class TFindDefault : public TWindowSpider {
public:
    bool Visit(TWindow* window) override;
    TButton* defaultButton = nullptr;
    TButton* cancelButton = nullptr;
};

class TModalWindow : public TWindow {
public:
    TModalWindow();
    // A modal window is never built on its own: the token builds nothing.
    static TWindow* Create() { return nullptr; }
    static TWindowFactory GetFactory() { return &TModalWindow::Create; }

    TString GetClassName() const override { return TString("TModalWindow"); }
    bool IsKindOf(TWindowFactory token) const override { return token == GetFactory() || TWindow::IsKindOf(token); }
    bool IsOfType(TWindowFactory token) const override { return IsKindOf(token); }
    // Posts kModalClosed (named with the id text) while the manager exists,
    // then unlinks and deletes its children while the modal state is whole.
    ~TModalWindow() override;

    // Resumes the clock.
    bool OnActivate() override;
    // Fits to the children, then the window's own layout pass.
    void PostChildrenInit(const TWindowStyle& style) override;
    // kCloseWindow with a name closes that modal window (and those above it);
    // a name "http=<url>" opens the link.
    bool OnMessage(TMessage* message) override;
    // Moves the focus to the remembered focus window.
    bool OnMouseDown(TWindowPoint point) override;
    // Enter and Escape: the default or cancel button, else kDefaultAction.
    bool OnChar(const TString& text) override;
    // Hot keys.
    bool OnKeyDown(int8_t key, int32_t flags) override;
    void OnGainFocus(TWindow* previous) override;
    // A non-empty button name binds the normalised key text; an empty one
    // unbinds it.
    virtual void SetHotKey(const TString& key, const TString& buttonName);

    // Tasks of this modal world (window animations).
    void AddTask(TTask* task) { tasks_.Add(task); }
    void ClearTasks() { tasks_.Clear(); }
    void RunTasks(int mode) { tasks_.Update(mode); }
    TTaskList& GetTasks() { return tasks_; }

    const TClockPtr& GetClock() const { return clock_; }

    void SetFocusWindow(TWindow* window);
    TWindow* GetFocusWindow() const { return focusWindow_; }

    // Windows told when the mouse leaves them.
    void AddTracked(TWindow* window);
    void RemoveTracked(TWindow* window);
    bool IsTracked(const TWindow* window) const;
    const std::list<TWindow*>& GetTracked() const { return tracked_; }
    // Set whenever a window leaves the tracked list; the manager clears it
    // and restarts its walk.
    bool IsTrackedChanged() const { return trackedChanged_; }
    void SetTrackedChanged(bool changed) { trackedChanged_ = changed; }

    // The opaque widgets that hide this window entirely; the covering flag
    // follows whether there are any.
    void SetCovering(TWindow* window, bool covers);
    const std::set<TWindow*>& GetCovering() const { return covering_; }

    // Clicks the named button of this modal window, or logs that it is missing.
    void PressHotKey(const TString& buttonName);
    const std::map<TString, TString>& GetHotKeys() const { return hotKeys_; }

    // "Control-x" and "ctrl-X" both give "ctrl-X"; "@s" gives "@S" (any
    // modifiers); "Shift-Enter" gives "shift-enter".
    static TString NormalizeHotKey(const TString& key);

private:
    std::list<TWindow*> tracked_;
    bool trackedChanged_ = false;
    TTaskList tasks_;
    TWindow* focusWindow_ = nullptr;
    std::set<TWindow*> covering_;
    TClockPtr clock_;
    std::map<TString, TString> hotKeys_;
};

}  // namespace CV50
