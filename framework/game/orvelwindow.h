#pragma once
// The framework's one engine window and its frame tick. OrvelWindow (class
// "OrvelWindow", made by the main script) hands left-button and move input to
// its Pointer, typed characters to the escape, enter and missed-key hook lists
// or to the sprite with the keyboard focus, and draws the scene: the layers,
// black bars around the game area, the cursors and, without application
// focus, the lost-focus colour. TickTask runs OrvelTick in each pass of the
// engine's task list (twice in a normal frame, once when the device is lost).
// Also here: the six hook action lists, the exit request with its suspension,
// the application focus and the keyboard focus (the game area: engine/models/display.h).
// Main thread only.

#include <cstdint>

#include "engine/app/task.h"
#include "engine/app/window.h"
#include "framework/core/display.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"

namespace orvel {

class ActionList;
class Pointer;
class Sprite;

class OrvelWindow : public CV50::TWindow {
public:
    // Quad geometry and its device-reset task, audio, the game data's load
    // request, the text target and a pointer; then the window counts as created.
    OrvelWindow();

    static CV50::TWindow* Create();
    static CV50::TWindowFactory GetFactory() { return &OrvelWindow::Create; }
    CV50::TString GetClassName() const override { return CV50::TString("OrvelWindow"); }
    bool IsKindOf(CV50::TWindowFactory token) const override {
        return token == GetFactory() || CV50::TWindow::IsKindOf(token);
    }
    bool IsOfType(CV50::TWindowFactory token) const override { return IsKindOf(token); }

    // Becomes its modal parent's focus window and hears when the mouse leaves.
    void PostChildrenInit(const CV50::TWindowStyle& style) override;
    void Draw() override;
    bool OnMouseDown(CV50::TWindowPoint point) override;
    bool OnMouseUp(CV50::TWindowPoint point) override;
    bool OnMouseMove(CV50::TWindowPoint point) override;
    bool OnMouseLeave() override;
    bool OnChar(const CV50::TString& text) override;

    // Null when the pointer list was full.
    Pointer* GetPointer() const { return pointer_; }

private:
    Pointer* pointer_ = nullptr;  // not owned
};

class TickTask : public CV50::TTask {
public:
    // OrvelTick, then a redraw request; stays for the whole run.
    bool Run() override;
};

// The button id of "mouse_left" in the gesture code's input names.
uint32_t MouseLeftButton();

// One framework frame.
void OrvelTick();

enum class HookKind : int { kMissedKey = 0, kEnter, kEscape, kExitRequest, kLostFocus, kGainFocus, kCount };
// Sets the list (null clears it) and whether a layer transition keeps it.
// Setting the exit_request list lifts a suspended exit.
void SetHookActions(HookKind kind, SharedPtr<ActionList> list, bool keep);
const SharedPtr<ActionList>& GetHookActions(HookKind kind);
// The EventLayerTransition handler: drops the keyboard focus (without ending
// its text input) and every list not kept.
void ResetHookActions();
void RunEscapeActions();
void RunEnterActions();
// To the focused sprite, else the missed_key list.
void RouteKey(char16_t character);

void SetInputBlocked(bool blocked);
bool IsInputBlocked();

void SetKeyboardFocus(Sprite* sprite, bool flag = false);
Sprite* GetKeyboardFocus();

void SetAppFocus(bool focused);
bool HasAppFocus();

// Exit: an exit_request list decides; otherwise EventExit is posted. While
// suspended the request waits for the end of the tick after the lift.
void RequestExit();
void SuspendExitRequest();
bool IsExitSuspended();
bool IsExitDeferred();
// Whether an exit now answers a close of the window: the close posted it, or
// the question the close put up is still over the layers it found (a "no"
// that removed it makes a later exit the game's own).
bool IsExitByWindowClose();

// The layers, the bars, the cursors and the lost-focus dimming: all but the
// bars drawn into the game area (DisplayRect, as the viewport), the bars over
// the rest of the window. Nothing is framed without a renderer or a game area.
void DrawScene();

// Whether the framework window has been made (a new start clears it).
bool IsFrameworkWindowCreated();
void SetFrameworkWindowCreated(bool created);

// Module state back to its start (framework shutdown and tests): no lists,
// no focus, not blocked, no exit pending, no application focus.
void ResetWindowState();

}  // namespace orvel
