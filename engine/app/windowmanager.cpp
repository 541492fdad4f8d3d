/*
 * Runs a stack of modal windows (front = top) and feeds it input, messages, tasks and frames.
 * Mouse input goes first to the windows the top modal window tracks, then to the deepest window
 * under the pointer; keys go to the focus window. Queued messages are drained around event
 * handling and during updates. A window taken out of use is unlinked, put on a given-up list and
 * deleted in a later pass, so a handler still running in it can finish. Giving up and deleting
 * also clear the manager's plain pointers to that window.
 */
#include "engine/app/windowmanager.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include <lua.hpp>

#include "engine/app/application.h"
#include "engine/app/engineevent.h"
#include "engine/app/message.h"
#include "engine/app/modalwindow.h"
#include "engine/app/windowscript.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/log.h"
#include "engine/app/xsellwindow.h"
#include "engine/render/renderer.h"

namespace CV50 {

namespace {

TWindowManager* gManager = nullptr;

int GetMouseMode() {
    TApplication* app = GetApplication();
    return app != nullptr ? app->GetMouseMode() : 0;
}

// Lua: SetTopModalOnly(value).
int LuaSetTopModalOnly(lua_State* state) {
    // The upvalue is a raw pointer that the Lua state may keep longer than the manager lives, so
    // it is used only while it equals the current manager. Lua truth applies: false, nil or a
    // missing argument give false, but the number 0 counts as true.
    auto* manager = static_cast<TWindowManager*>(lua_touserdata(state, lua_upvalueindex(1)));
    if (manager != nullptr && manager == gManager) manager->SetTopModalOnly(lua_toboolean(state, 1) != 0);
    return 0;
}

}  // namespace

TWindowManager* GetWindowManager() { return gManager; }

void InvalidateScreen() {
    if (gManager != nullptr) gManager->Invalidate();
}

// The latest manager built becomes the one that GetWindowManager returns.
TWindowManager::TWindowManager() { gManager = this; }

TWindowManager::~TWindowManager() {
    Teardown();
    // Cleared after Teardown, so that code run by the window destructors can still reach the
    // manager. The test keeps an older manager from clearing the pointer of a newer one.
    if (gManager == this) gManager = nullptr;
}

// The order matters: PopModal still needs script_ and only gives the windows up, so the deletion
// pass follows it. The message queue outlives the windows because WindowGone walks it to clear
// targets.
void TWindowManager::Teardown() {
    while (!stack_.empty()) PopModal();
    DeleteGivenUp();
    while (!queue_.empty()) {
        TMessage* message = queue_.front();
        queue_.pop_front();
        delete message;
    }
    root_ = nullptr;
    hover_ = nullptr;
    focus_ = nullptr;
    script_ = nullptr;
    HandRootToRenderer();
}

void TWindowManager::HandRootToRenderer() const {
    TApplication* app = GetApplication();
    // Only the application's own manager reports a root size; another instance leaves the
    // renderer's setting alone.
    if (app == nullptr || app->GetWindowManager() != this) return;
    if (root_ != nullptr) {
        TRenderer::SetRootSize(true, root_->GetWidth(), root_->GetHeight());
    } else {
        TRenderer::SetRootSize(false, 0, 0);
    }
}

// ---- script and classes ----

void TWindowManager::SetScript(TWindowScript* script) {
    // Set before the class registration below, which forwards to the script only through this
    // field.
    script_ = script;
    if (script == nullptr) return;
    RegisterWindowClass(TString("XSellWindow"), &TXSellWindow::Create);
    if (TModalWindow* top = GetTopModal()) script->PushCurrentWindow(top);
    if (lua_State* state = script->GetOwnState()) {
        lua_pushlightuserdata(state, this);
        lua_pushcclosure(state, &LuaSetTopModalOnly, 1);
        lua_setglobal(state, "SetTopModalOnly");
    }
    if (TApplication* app = GetApplication()) app->AddTask(script);
}

void TWindowManager::RegisterWindowClass(const TString& name, TWindowFactory factory) {
    // A second registration under the same name replaces the first factory.
    classes_[name] = factory;
    if (script_ != nullptr) script_->RegisterWindowClass(name, factory);
}

TWindowFactory TWindowManager::FindWindowClass(const TString& name) const {
    auto it = classes_.find(name);
    return it != classes_.end() ? it->second : nullptr;
}

// ---- modal stack ----

void TWindowManager::SetRoot(TWindow* root) {
    // The modal bit is set by TModalWindow's constructor only, which is what makes the static_cast
    // below valid.
    if (root == nullptr || !root->IsModal()) {
        DebugLog(FormatArgs(TString("root refuses window[%p]: not a modal window"), static_cast<const void*>(root)));
        return;
    }
    root_ = root;
    PushModal(static_cast<TModalWindow*>(root));
    if (TRenderer* renderer = FindRenderer()) {
        const TRect viewport = renderer->GetViewport();
        root->SetSize(viewport.right - viewport.left, viewport.bottom - viewport.top);
    }
    // Comes after the resize so that the renderer gets the final size, not the one the root was
    // built with.
    HandRootToRenderer();
    root->OnActivate();
}

// Puts the window on top, as a child of the previous top, so the parent chain of the top window
// runs down through the stack. The previous top's tracked windows hear a mouse leave and its clock
// is paused; CloseModal resumes the clock, PopModal does not.
void TWindowManager::PushModal(TModalWindow* window) {
    if (window == nullptr) return;
    if (std::find(stack_.begin(), stack_.end(), window) != stack_.end()) {
        DebugLog(FormatArgs(TString("modal stack ignores window[%p:%s]: already on the stack"),
                            static_cast<const void*>(window), window->GetName()));
        return;
    }
    hover_ = nullptr;
    TModalWindow* top = GetTopModal();
    if (top != nullptr && !top->GetTracked().empty()) {
        // Copied because OnMouseLeave may change the tracked set during the loop.
        const std::vector<TWindow*> tracked(top->GetTracked().begin(), top->GetTracked().end());
        for (TWindow* w : tracked)
            if (w->GetModalParent() != nullptr) w->OnMouseLeave();
    }
    stack_.push_front(window);
    if (top != nullptr) {
        top->AddChild(window, false);
        if (top->GetClock()) top->GetClock()->Pause();
    }
    SetFocus(window);
    if (script_ != nullptr) script_->SetTopWindow(window);
    window->OnActivate();
    // Checked after OnActivate, which may have given the window a size of its own. A window with
    // no parent, such as the first on the stack, is left as it is; SetRoot sizes the root from the
    // viewport.
    if (window->GetWidth() == 0 && window->GetParent() != nullptr)
        window->SetSize(window->GetParent()->GetWidth(), window->GetParent()->GetHeight());
    Invalidate();
}

// Unlinks the top window and gives it up without deleting it, which is why its tasks can still be
// cleared after it has left the stack. The window below then gets the focus.
void TWindowManager::PopModal() {
    if (stack_.empty()) return;
    TModalWindow* w = stack_.front();
    if (TWindow* parent = w->GetParent()) parent->RemoveChild(w);
    SafeDestroyWindow(w);
    stack_.pop_front();
    w->ClearTasks();
    if (root_ == w) {
        root_ = nullptr;
        HandRootToRenderer();
    }
    if (TModalWindow* top = GetTopModal()) {
        if (script_ != nullptr) script_->SetTopWindow(top);
        SetFocus(top);
    } else if (script_ != nullptr) {
        script_->SetTopWindow(nullptr);
    }
    if (!stack_.empty()) {
        // The bottom holds every remaining modal window as a descendant.
        TModalPoppedSpider spider;
        spider.Visit(stack_.back());
    }
    Invalidate();
    // Tells a draw in progress to stop, since its copied list of windows may still hold the one
    // just popped.
    drawAborted_ = true;
}

void TWindowManager::CloseModal(const TString& name) {
    hover_ = nullptr;
    TWindow* found = nullptr;
    // Walking up the parents reaches the lower modal windows, because PushModal links each one
    // under the former top. With A at the bottom, then B and C on top, closing B pops C and B, and
    // A's clock resumes. A match that is not on the stack pops nothing.
    for (TWindow* w = GetTopModal(); w != nullptr; w = w->GetParent()) {
        if (w->GetName() == name || w->GetIdText() == name) {
            found = w;
            break;
        }
    }
    if (found != nullptr && std::find(stack_.begin(), stack_.end(), found) != stack_.end()) {
        while (!stack_.empty()) {
            TModalWindow* top = stack_.front();
            PopModal();
            if (top == found) break;
        }
    }
    if (TModalWindow* top = GetTopModal()) {
        if (top->GetClock()) top->GetClock()->Resume();
    }
}

// The field changes before OnGainFocus runs, so the handler already sees the new focus. The
// handler is called even when the window had the focus before; the result is false in that case.
bool TWindowManager::SetFocus(TWindow* window) {
    TWindow* previous = focus_;
    focus_ = window;
    if (window != nullptr) window->OnGainFocus(previous);
    return previous != window;
}

// ---- destruction ----

void TWindowManager::SafeDestroyWindow(TWindow* window) {
    if (window == nullptr) return;
    assert(window->GetParent() == nullptr && "a window is unlinked from its parent before it is given up");
    if (TWindow* parent = window->GetParent()) parent->RemoveChild(window);
    hover_ = nullptr;
    if (IsGivenUp(window)) {
        DebugLog(FormatArgs(TString("Warning:: Calling SafeDestroyWindow twice on the same window[%p:%s]"),
                            static_cast<const void*>(window), window->GetName()));
    } else {
        givenUp_.push_back(window);
    }
    // A message aimed anywhere inside the given-up subtree loses its target but stays queued, and
    // ProcessMessages picks another receiver for it.
    for (TMessage* message : queue_)
        if (message->GetTarget() != nullptr && message->GetTarget()->IsWithin(window)) message->SetTarget(nullptr);
    // Untargeted messages go to the focus: one inside a window given up would
    // take them out of the tree until the deferred pass deletes it.
    if (focus_ != nullptr && focus_->IsWithin(window)) SetFocus(nullptr);
    ForgetTracked(window);
}

bool TWindowManager::IsGivenUp(const TWindow* window) const {
    return std::find(givenUp_.begin(), givenUp_.end(), window) != givenUp_.end();
}

void TWindowManager::ForgetTracked(TWindow* window) {
    for (TModalWindow* modal : stack_)
        if (modal->IsTracked(window)) modal->RemoveTracked(window);
}

// Drops the manager's pointers to one window that is going away. It compares exact pointers,
// unlike SafeDestroyWindow, which treats a whole subtree for focus and messages.
void TWindowManager::WindowGone(TWindow* window) {
    hover_ = nullptr;
    if (focus_ == window) SetFocus(nullptr);
    if (root_ == window) {
        root_ = nullptr;
        HandRootToRenderer();
    }
    ForgetTracked(window);
    for (TModalWindow* modal : stack_)
        if (modal->GetFocusWindow() == window) modal->SetFocusWindow(nullptr);
    for (TMessage* message : queue_)
        if (message->GetTarget() == window) message->SetTarget(nullptr);
    // A listed window deleted with another one's subtree must not be deleted
    // again; a modal window must not stay on the stack.
    givenUp_.remove(window);
    stack_.remove_if([window](TModalWindow* m) { return static_cast<TWindow*>(m) == window; });
}

void TWindowManager::DeleteGivenUp() {
    if (givenUp_.empty()) return;
    hover_ = nullptr;
    while (!givenUp_.empty()) {
        TWindow* window = givenUp_.front();
        // Unlisted before the delete, because destructors can change this list through WindowGone
        // or by giving up more windows. The loop tests the list afresh, so windows added meanwhile
        // are deleted in the same pass.
        givenUp_.pop_front();
        delete window;
    }
    Invalidate();
}

// ---- messages ----

void TWindowManager::PostMessage(TMessage* message) {
    // The queue takes ownership; the message is deleted by the manager or consumed by
    // SendMessageUp.
    if (message != nullptr) queue_.push_back(message);
}

void TWindowManager::ProcessMessages() {
    while (!queue_.empty()) {
        TMessage* message = queue_.front();
        // Removed before dispatch, so a handler may post or process messages itself. Messages
        // posted by a handler are handled in this same call, after those already waiting.
        queue_.pop_front();
        if (message->GetType() == kQuitNow) {
            delete message;
            if (TApplication* app = GetApplication()) app->PostQuit(0);
            continue;
        }
        // The receiver is the target, else the focus window, else the top modal window. With none
        // of these the message is deleted.
        TWindow* receiver = message->GetTarget();
        if (receiver == nullptr) receiver = focus_;
        if (receiver == nullptr) receiver = GetTopModal();
        if (receiver == nullptr) {
            delete message;
            continue;
        }
        receiver->SendMessageUp(message);
    }
}

void TWindowManager::OnScriptMessage(TMessage* message, TLuaFunction* command) {
    if (script_ != nullptr) {
        script_->OnScriptMessage(message, command);
        return;
    }
    DebugLog(FormatArgs(TString("window manager dumps message[%p] command[%p] without processing [no script]"),
                        static_cast<const void*>(message), static_cast<const void*>(command)));
    delete message;
    delete command;
}

// ---- events ----

// Answers true when the event is finished. Without an event (mouse leave) each
// tracked window only hears OnMouseLeave.
bool TWindowManager::WalkTracked(EngineEvent* event) {
    TModalWindow* top = GetTopModal();
    std::vector<TWindow*> copy(top->GetTracked().begin(), top->GetTracked().end());
    top->SetTrackedChanged(false);
    const bool normal = GetMouseMode() == 0;
    size_t i = 0;
    while (i < copy.size()) {
        TWindow* m = copy[i];
        bool skip = !top->IsTracked(m);
        if (!skip) {
            if (event == nullptr) {
                m->OnMouseLeave();
            } else {
                const TWindowPoint screen{event->x, event->y};
                // In mouse mode 0 a window outside the pointer hears a leave first, and still gets
                // the event if it remains tracked afterwards. Other modes send no leave here.
                if (!Contains(m->GetScreenRect(), screen) && normal) {
                    m->OnMouseLeave();
                    if (GetTopModal() != top) return true;
                    skip = !top->IsTracked(m);
                }
                if (!skip) {
                    EngineEvent local = *event;
                    // Moves in a non-zero mouse mode keep the coordinates they came with; other
                    // events are converted to the window's own.
                    if (!(event->type == kEventMouseMove && !normal)) {
                        const TWindowPoint p = m->ScreenToWindow(screen);
                        local.x = p.x;
                        local.y = p.y;
                    }
                    if (m->HandleEvent(local, false)) return true;
                }
            }
        }
        if (GetTopModal() != top) return true;
        if (top->IsTrackedChanged()) {
            top->SetTrackedChanged(false);
            copy.assign(top->GetTracked().begin(), top->GetTracked().end());
            // Finds the place again after a change. With A, B, C and B just served at index 1,
            // removing A gives B, C: B is at 0, so the next index is 1, which is C. Removing B
            // gives A, C, and the unchanged index 1 is again C.
            auto at = std::find(copy.begin(), copy.end(), m);
            // m gone: the window now at its old position is the next one.
            if (at != copy.end()) i = static_cast<size_t>(at - copy.begin()) + 1;
        } else {
            ++i;
        }
    }
    return false;
}

void TWindowManager::RouteMouse(EngineEvent& event) {
    TModalWindow* top = GetTopModal();
    if (!top->GetTracked().empty() && WalkTracked(&event)) return;
    // In mouse mode 1 moves reach the tracked windows and go no further.
    if (event.type == kEventMouseMove && GetMouseMode() == 1) return;
    top = GetTopModal();
    if (top == nullptr) return;
    TWindowPoint local = top->ScreenToWindow({event.x, event.y});
    // The point is passed by value, so the same variable can receive the result in the target's
    // coordinates.
    TWindow* target = top->ChildAt(local, -1, &local);
    if (target == nullptr) target = top;
    hover_ = target;
    EngineEvent routed = event;
    routed.x = local.x;
    routed.y = local.y;
    const bool handled = target->HandleEvent(routed, false);
    if (!handled && event.type == kEventLeftUp) PostMessage(new TMessage(kPressAnyKey, TString("mouse:up")));
    ProcessMessages();
}

// Order matters: waiting messages run first, then given-up windows are deleted before the event is
// routed, so it cannot reach one of those. The top is read after both steps, as either may change
// the stack.
bool TWindowManager::HandleEvent(const EngineEvent* event) {
    if (event == nullptr) return true;
    TApplication* app = GetApplication();
    if (app != nullptr) {
        if (TAssetManager* assets = app->GetAssetManager()) assets->ServiceLoader();
    }
    ProcessMessages();
    if (event->type == kEventClose) {
        // The script decides how to close; without one the request ends the program.
        if (script_ != nullptr)
            script_->ResumeScript();
        else if (app != nullptr)
            app->PostQuit(0);
    }
    DeleteGivenUp();
    TModalWindow* top = GetTopModal();
    if (top == nullptr) return true;

    EngineEvent copy = *event;
    switch (copy.type) {
        case kEventLeftDown:
        case kEventOtherButton:
        case kEventLeftUp:
        case kEventMouseMove:
        case kEventMouseHover: RouteMouse(copy); break;
        case kEventMouseLeave:
            if (!top->GetTracked().empty()) WalkTracked(nullptr);
            ProcessMessages();
            break;
        case kEventKeyDown:
        case kEventKeyUp:
        case kEventChar:
            if (focus_ != nullptr) {
                const bool handled = focus_->HandleEvent(copy, false);
                if (!handled && copy.type == kEventKeyDown) {
                    const int32_t key = copy.param;
                    // Negative codes are named keys and the rest are characters: 65 gives "raw:"
                    // followed by character 65. The message is posted only when a focus window
                    // left the key down unhandled.
                    const TString name = key < 0 ? TString("key:") + GetKeyName(key)
                                                 : TString("raw:") + TString::FromChar(static_cast<uint32_t>(key));
                    PostMessage(new TMessage(kPressAnyKey, name));
                }
            } else {
                top->HandleEvent(copy, false);
            }
            ProcessMessages();
            break;
        case kEventActivate: break;
        default:
            ProcessMessages();
            // The top is read again because the messages just processed may have popped it.
            if (TModalWindow* now = GetTopModal()) now->HandleEvent(copy, false);
            break;
    }
    return true;
}

// ---- frames ----

bool TWindowManager::Update(float) {
    TApplication* app = GetApplication();
    if (app == nullptr) return false;
    if (TAssetManager* assets = app->GetAssetManager()) assets->ServiceLoader();
    if (TTaskList* tasks = app->GetTaskList()) tasks->Update(0);
    ProcessMessages();
    if (TModalWindow* top = GetTopModal()) top->RunTasks(0);
    // Last, so that windows given up by the tasks and messages above are deleted in this same
    // update.
    DeleteGivenUp();
    return true;
}

void TWindowManager::Draw() {
    drawAborted_ = false;
    if (GetTopModal() == nullptr) return;
    TApplication* app = GetApplication();
    if (app != nullptr && app->IsDeviceUsable()) {
        if (TTaskList* tasks = app->GetTaskList()) tasks->Update(1);
        if (TModalWindow* top = GetTopModal()) top->RunTasks(1);
    }
    TRenderer* renderer = FindRenderer();
    if (renderer == nullptr) {
        // Headless: the tree is drawn without a device.
        ++draws_;
        needsRedraw_ = false;
        DrawModalStack(kDrawAll);
        return;
    }
    // When drawing cannot begin, the redraw request stays set for a later try and the frame is not
    // counted.
    if (!renderer->BeginDraw()) return;
    ++draws_;
    renderer->ClearDepth(1.0f);
    // Cleared before drawing, so a request made by a window while it draws is kept for the next
    // frame.
    needsRedraw_ = false;
    DrawModalStack(kDrawAll);
    // A window that ended the scene mid-frame and could not reopen it (device
    // lost) leaves no frame to end.
    if (renderer->IsDrawing()) renderer->EndDraw();
}

void TWindowManager::DrawModalStack(int mode) {
    TApplication* app = GetApplication();
    if (drawAborted_ || app == nullptr || app->GetPlatform() == nullptr || stack_.empty() || !app->IsDeviceUsable())
        return;
    if (mode == kDrawTopOnly || topModalOnly_) {
        GetTopModal()->DrawTree(mode);
        return;
    }
    // Start at the topmost covered modal window that hides the whole screen.
    auto start = std::prev(stack_.end());
    // Windows below one that covers the screen would be hidden, so they are skipped. With C on top
    // of B on top of A and only B covering, the search stops at B and the order drawn is B, then
    // C. If none covers, start stays at the bottom window.
    const TRect screen = root_ != nullptr ? root_->GetScreenRect() : TRect();
    for (auto it = stack_.begin(); it != stack_.end(); ++it) {
        TModalWindow* w = *it;
        const TRect r = w->GetScreenRect();
        if ((w->GetFlags() & kWindowCovering) && r.left <= screen.left && r.top <= screen.top &&
            r.right >= screen.right && r.bottom >= screen.bottom) {
            start = it;
            break;
        }
    }
    // A copy, bottom to top: drawing may pop windows (then draw aborted stops it).
    std::vector<TModalWindow*> order;
    for (auto it = start;; --it) {
        order.push_back(*it);
        if (it == stack_.begin()) break;
    }
    TModalWindow* top = GetTopModal();
    for (TModalWindow* w : order) {
        if (mode == kDrawAllButTop && w == top) continue;
        // Tested for each window, since drawing the previous one may have lost the device.
        if (!app->IsDeviceUsable()) return;
        w->DrawTree(mode);
        if (drawAborted_) return;
    }
}

}  // namespace CV50
