/*
 * Implements the window tree: a window owns its children, keeps its rectangle in its parent's
 * coordinates and finds its dialog by climbing to the nearest modal ancestor. The child list runs
 * from front to back, so hit tests walk it forwards and drawing walks it in reverse. Unhandled
 * mouse input tries the siblings behind and then the parent, key input just the parent, and both
 * stop at a modal window. Modal windows also hold lists of tracked and covering windows, which
 * have to be updated before a window is unlinked.
 */
#include "engine/app/window.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/engineevent.h"
#include "engine/app/layout.h"
#include "engine/app/message.h"
#include "engine/app/modalwindow.h"
#include "engine/app/windowmanager.h"
#include "engine/app/windowstyle.h"
#include "engine/foundation/log.h"
#include "engine/render/renderer.h"

namespace CV50 {

namespace {

int32_t gWindowSerial = 0;

bool IsMouseEvent(int32_t type) {
    return type == kEventLeftDown || type == kEventOtherButton || type == kEventLeftUp || type == kEventMouseMove ||
           type == kEventMouseHover;
}

// Takes the window and its non-modal descendants out of the modal window's
// tracked list and covering set (a modal descendant keeps its own sets).
void ForgetInModal(TModalWindow* modal, TWindow* window) {
    modal->RemoveTracked(window);
    modal->SetCovering(window, false);
    for (TWindow* child : window->GetChildren())
        if (!child->IsModal()) ForgetInModal(modal, child);
}

}  // namespace

// ---- spiders ----

bool TChildrenDelete::Visit(TWindow* window) {
    // Unlinked first, while the parent chain still leads to the modal window whose lists
    // RemoveChild clears.
    if (TWindow* parent = window->GetParent()) parent->RemoveChild(window);
    if (TWindowManager* manager = GetWindowManager())
        manager->SafeDestroyWindow(window);
    else
        delete window;  // no deferred pass without a manager
    return true;
}

// Starting from the owner's own size means a fit can grow the window but not shrink it.
TGetLargest::TGetLargest(const TWindow* owner) : right(owner->GetWidth()), bottom(owner->GetHeight()) {}

bool TGetLargest::Visit(TWindow* window) {
    right = std::max(right, window->GetRight());
    bottom = std::max(bottom, window->GetBottom());
    return true;
}

bool TLeaveSpider::Visit(TWindow* window) {
    if (modal_ != nullptr && modal_->IsTracked(window)) window->OnMouseLeave();
    window->Visit(*this);
    return true;
}

bool TModalPoppedSpider::Visit(TWindow* window) {
    window->Visit(*this);
    // Children come before their parent here, so a window hears of the pop after its whole
    // subtree.
    window->OnModalPopped();
    return true;
}

// ---- construction and destruction ----

TWindow::TWindow() : serial_(gWindowSerial++) {
    // The shift keeps just the low 8 bits of the serial in the top byte: serial 258 (0x102) gives
    // 0x02000000, so this tag repeats after 256 windows.
    flags_ = kWindowEnabled | kWindowVisible | (static_cast<uint32_t>(serial_) << 24);
}

TWindow* TWindow::Create() { return new TWindow(); }

int32_t TWindow::GetSerialCounter() { return gWindowSerial; }

TWindow::~TWindow() {
    if (anim_ != nullptr) {
        TWindowAnim* anim = anim_;
        // Cleared before the task is touched, so nothing below can reach it through this window. A
        // task held by a list is left for the list to delete, as Step returns false without a
        // window.
        anim_ = nullptr;
        anim->ClearWindow();
        if (ownsAnim_) delete anim;
    }
    InvalidateScreen();
    if (TModalWindow* modal = GetModalParent()) modal->SetCovering(this, false);
    // Each child is unlinked before it is deleted, so that its destructor
    // never reaches back into this half-destroyed window.
    while (!children_.empty()) {
        TWindow* child = children_.front();
        children_.pop_front();
        child->parent_ = nullptr;
        delete child;
    }
    if (TWindowManager* manager = GetWindowManager()) manager->WindowGone(this);
}

// ---- names and flags ----

TString TWindow::GetIdText() const { return FormatArgs("%8x", static_cast<unsigned>(serial_)); }

bool TWindow::IsWithin(const TWindow* ancestor) const {
    for (const TWindow* w = this; w != nullptr; w = w->parent_)
        if (w == ancestor) return true;
    return false;
}

// Ancestors count up to the nearest modal window, whose own flags settle the result. A chain that
// ends without one is inactive, whatever its flags.
bool TWindow::IsActive() const {
    for (const TWindow* w = this; w != nullptr; w = w->parent_) {
        const bool both = (w->flags_ & (kWindowEnabled | kWindowVisible)) == (kWindowEnabled | kWindowVisible);
        if (w->IsModal()) return both;
        if (!both) return false;
    }
    return false;
}

// Starts at the parent, so a modal window gets the dialog around it, or null, and not itself.
TModalWindow* TWindow::GetModalParent() const {
    for (TWindow* w = parent_; w != nullptr; w = w->parent_)
        if (w->IsModal()) return static_cast<TModalWindow*>(w);
    return nullptr;
}

void TWindow::SetFocusable(bool focusable) {
    if (focusable)
        flags_ |= kWindowFocusable;
    else
        flags_ &= ~static_cast<uint32_t>(kWindowFocusable);
}

void TWindow::SetFlags(uint32_t flags) {
    const uint32_t old = flags_;
    const uint32_t fixed = (old ^ flags) & kWindowFixedMask;
    if (fixed != 0) {
        DebugLog(FormatArgs(TString("Warning: SetFlags[%p:%s] will ignore your attempt to change these "
                                    "unchangeable flags: %08x"),
                            static_cast<const void*>(this), name_, static_cast<unsigned>(fixed)));
    }
    // Read before the flags change; the comparison below needs the old state.
    const bool wasActive = IsActive();
    flags_ = (old & ~static_cast<uint32_t>(kWindowChangeableMask)) | (flags & kWindowChangeableMask);
    if (flags_ != old) OnFlagsChanged();
    if ((flags_ ^ old) & kWindowVisible) InvalidateScreen();
    TModalWindow* modal = GetModalParent();
    if (modal != nullptr) UpdateCovering();
    if (wasActive && !IsActive()) {
        TModalWindow* from = modal;
        if (from == nullptr) {
            if (TWindowManager* manager = GetWindowManager()) from = manager->GetTopModal();
        }
        TLeaveSpider spider(from);
        // Visit covers the descendants and not the window itself, which is why the next line
        // handles this window apart.
        Visit(spider);
        if (modal != nullptr && modal->IsTracked(this)) OnMouseLeave();
    }
}

void TWindow::UpdateCovering() {
    TModalWindow* modal = GetModalParent();
    if (modal == nullptr) return;
    if ((flags_ & kWindowCovering) == 0) {
        modal->SetCovering(this, false);
        return;
    }
    const TRect m = modal->GetScreenRect();
    const TRect v = GetVisibleRect();
    // The clipped rectangle counts, not the nominal one. With a dialog at 0,0 to 800,600, a
    // visible part ending at 800,599 does not hide it.
    const bool hides = v.left <= m.left && v.top <= m.top && v.right >= m.right && v.bottom >= m.bottom;
    modal->SetCovering(this, hides);
}

// ---- geometry ----

TRect TWindow::GetScreenRect() const {
    const TWindowPoint origin = WindowToScreen({0, 0});
    return {origin.x, origin.y, origin.x + GetWidth(), origin.y + GetHeight()};
}

TWindowPoint TWindow::WindowToScreen(TWindowPoint p) const {
    for (const TWindow* w = this; w != nullptr; w = w->parent_) p = w->WindowToParent(p);
    return p;
}

TWindowPoint TWindow::ScreenToWindow(TWindowPoint p) const {
    const TWindowPoint origin = WindowToScreen({0, 0});
    // Relies on windows being shifted and not scaled: with the origin at (100,50), screen point
    // (120,60) is (20,10) here.
    return {p.x - origin.x, p.y - origin.y};
}

TRect TWindow::GetVisibleRect() const {
    TWindowManager* manager = GetWindowManager();
    TWindow* root = manager != nullptr ? manager->GetRoot() : nullptr;
    TRect rect = GetScreenRect();
    if (root == this) return rect;
    // A modal window is clipped by the root and not by its parent. The recursion ends at the root
    // or where nothing is above.
    const TWindow* above = (IsModal() || parent_ == nullptr) ? root : parent_;
    if (above != nullptr) rect = TRect::Intersect(rect, above->GetVisibleRect());
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    return rect;
}

void TWindow::SetPosition(int32_t x, int32_t y) {
    // Taken first, because moving left_ and top_ alone would change the size.
    const int32_t w = GetWidth(), h = GetHeight();
    left_ = x;
    top_ = y;
    right_ = x + w;
    bottom_ = y + h;
    InvalidateScreen();
}

void TWindow::SetSize(int32_t w, int32_t h) {
    right_ = left_ + w;
    bottom_ = top_ + h;
    if (TWindowManager* manager = GetWindowManager(); manager != nullptr && manager->GetRoot() == this)
        manager->HandRootToRenderer();
    InvalidateScreen();
    UpdateCovering();
}

void TWindow::SetLayout(const TWindowStyle& style, bool final) { SetWindowLayout(*this, style, final); }

void TWindow::FitToChildren() {
    TGetLargest largest(this);
    // Looks at direct children only, as TGetLargest does not descend: a 100 by 20 window with a
    // child ending at (140,15) becomes 140 by 20.
    Visit(largest);
    SetSize(largest.right, largest.bottom);
}

// ---- children ----

bool TWindow::HasChild(const TWindow* child) const {
    return std::find(children_.begin(), children_.end(), child) != children_.end();
}

bool TWindow::AddChild(TWindow* child, bool activate) {
    if (child == nullptr || child == this) return false;
    // A window has one owner: leaving the old parent keeps it from being
    // deleted twice.
    if (child->parent_ != nullptr && child->parent_ != this) child->parent_->RemoveChild(child);
    if (!HasChild(child)) {
        // New children go in front: they are hit first and drawn last. A window that is already a
        // child keeps its place.
        children_.push_front(child);
        child->parent_ = this;
    }
    // The same size again, for the side effects: with the parent now set, covering is worked out
    // and the screen invalidated.
    child->SetSize(child->GetWidth(), child->GetHeight());
    if (activate && !child->OnActivate()) {
        // A child that refuses activation is unlinked and then deleted or handed to the manager
        // for destruction, so the caller must drop its pointer.
        child->parent_ = nullptr;
        children_.remove(child);
        if (TWindowManager* manager = GetWindowManager())
            manager->SafeDestroyWindow(child);
        else
            delete child;
        return false;
    }
    return true;
}

// Unlinks without deleting; the caller becomes responsible for the child. A window that is not a
// child is ignored.
void TWindow::RemoveChild(TWindow* child) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return;
    InvalidateScreen();
    // The whole subtree leaves the modal window's lists, not only the child:
    // its windows would otherwise stay there after deletion.
    if (TModalWindow* modal = child->GetModalParent()) ForgetInModal(modal, child);
    child->parent_ = nullptr;
    children_.erase(it);
}

void TWindow::DeleteChildren() {
    TChildrenDelete spider;
    Visit(spider);
}

// A false from the spider ends this level; going deeper is up to the spider, which calls Visit on
// the window it was given.
void TWindow::Visit(TWindowSpider& spider, bool reverse) {
    // A copy: spiders may unlink the windows they visit.
    const std::vector<TWindow*> children(children_.begin(), children_.end());
    if (reverse) {
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (!spider.Visit(*it)) return;
    } else {
        for (TWindow* child : children)
            if (!spider.Visit(child)) return;
    }
}

// Depth 0 looks at this window alone, 1 adds its children, and a negative depth has no limit.
// Front children and their subtrees come first.
TWindow* TWindow::FindByName(const TString& name, int depth) {
    if (name_ == name) return this;
    if (depth == 0) return nullptr;
    for (TWindow* child : children_)
        if (TWindow* found = child->FindByName(name, depth < 0 ? -1 : depth - 1)) return found;
    return nullptr;
}

TWindow* TWindow::HitFrom(std::list<TWindow*>::iterator from, TWindowPoint point) {
    for (auto it = from; it != children_.end(); ++it) {
        TWindow* child = *it;
        if (child->IsActive() && Contains(child->GetRect(), point)) return child;
    }
    return nullptr;
}

TWindow* TWindow::HitChild(TWindowPoint point) {
    TWindow* child = HitFrom(children_.begin(), point);
    return child != nullptr ? child : this;
}

TWindow* TWindow::ChildAt(TWindowPoint point, int depth, TWindowPoint* local) {
    if (flags_ & kWindowInitPending) {
        DebugLog(FormatArgs(TString("ERROR: %s[%s][%p] being used before TWindow::Init() was called in the base "
                                    "class. Are you forgetting to call the base class?"),
                            GetClassName(), name_, static_cast<const void*>(this)));
        flags_ &= ~static_cast<uint32_t>(kWindowInitPending);
    }
    if (flags_ & kWindowChildrenPending) {
        DebugLog(FormatArgs(TString("ERROR: %s[%s][%p] being used before TWindow::PostChildrenInit() was called in "
                                    "the base class. Are you forgetting to call the base class?"),
                            GetClassName(), name_, static_cast<const void*>(this)));
        flags_ &= ~static_cast<uint32_t>(kWindowChildrenPending);
    }
    // A limited depth gives null when a deeper child covers the point: at depth 1 the window is
    // returned just if no child is hit.
    if (depth == 0) return nullptr;
    TWindow* child = HitChild(point);
    if (child == this) {
        if (local != nullptr) *local = point;
        return this;
    }
    return child->ChildAt(child->ParentToWindow(point), depth < 0 ? -1 : depth - 1, local);
}

// ---- input ----

bool TWindow::HandleEvent(const EngineEvent& event, bool focusHandled) {
    const TWindowPoint point{event.x, event.y};
    TWindowManager* manager = GetWindowManager();
    bool handled = false;
    switch (event.type) {
        case kEventLeftDown: handled = OnMouseDown(point); break;
        case kEventOtherButton: handled = OnMouseButton(point, event.param); break;
        case kEventLeftUp: handled = OnMouseUp(point); break;
        case kEventMouseMove: handled = OnMouseMove(point); break;
        case kEventMouseHover: handled = OnMouseHover(point); break;
        case kEventKeyDown: handled = OnKeyDown(static_cast<int8_t>(event.param), event.flags); break;
        case kEventKeyUp: handled = OnKeyUp(static_cast<int8_t>(event.param)); break;
        case kEventChar:
            // The flag covers a single character: it is cleared here and the character counts as
            // handled without reaching OnChar.
            if (manager != nullptr && manager->GetSwallowNextChar()) {
                manager->SetSwallowNextChar(false);
                handled = true;
            } else {
                handled = OnChar(TString::FromChar(static_cast<uint32_t>(event.param)));
            }
            break;
        default: break;
    }

    // Focus comes after the handler: the nearest focusable, active window from here upwards takes
    // it, and if the focus moves the click ends here, even when unhandled.
    if (event.type == kEventLeftDown && !focusHandled && manager != nullptr) {
        TWindow* w = this;
        while (w != nullptr && !((w->flags_ & kWindowFocusable) && w->IsActive())) w = w->parent_;
        if (w != nullptr && w != manager->GetFocus() && manager->SetFocus(w)) return true;
    }

    if (handled || IsModal() || parent_ == nullptr) return handled;

    EngineEvent next = event;
    if (!IsMouseEvent(event.type)) return parent_->HandleEvent(next, focusHandled);

    const TWindowPoint inParent = WindowToParent(point);
    next.x = inParent.x;
    next.y = inParent.y;
    TWindow* parent = parent_;
    auto self = std::find(parent->children_.begin(), parent->children_.end(), this);
    if (self != parent->children_.end()) {
        // Siblings behind this one get the event before the parent does. Depth -1 has no limit, so
        // ChildAt finds at least the sibling itself and fills local.
        if (TWindow* sibling = parent->HitFrom(std::next(self), inParent)) {
            TWindowPoint local;
            TWindow* target = sibling->ChildAt(sibling->ParentToWindow(inParent), -1, &local);
            next.x = local.x;
            next.y = local.y;
            return target->HandleEvent(next, focusHandled);
        }
    }
    return parent->HandleEvent(next, focusHandled);
}

void TWindow::TrackMouseLeave(bool on) {
    TModalWindow* modal = GetModalParent();
    if (modal == nullptr) return;
    if (on)
        modal->AddTracked(this);
    else
        modal->RemoveTracked(this);
}

// ---- messages ----

void TWindow::SendMessageUp(TMessage* message) {
    // Ownership arrives with the call: each way out deletes the message or passes it to the
    // manager, so the sender must not use it afterwards.
    if (message == nullptr) return;
    TWindowManager* manager = GetWindowManager();
    for (TWindow* w = this; w != nullptr; w = w->parent_) {
        if (w->OnMessage(message)) {
            delete message;
            return;
        }
        if (!w->IsModal()) continue;
        // The climb ends at the first modal window, whose focus window gets one more chance. It
        // sees the wrapped Lua message, while the wrapper is what gets deleted.
        if (TWindow* focus = static_cast<TModalWindow*>(w)->GetFocusWindow()) {
            TMessage* offered = message;
            if (message->IsKindOf(TLuaMessageWrapper::GetFactory()))
                offered = static_cast<TLuaMessageWrapper*>(message)->GetLuaMessage();
            if (offered != nullptr && focus->OnMessage(offered)) {
                delete message;
                return;
            }
        }
        break;
    }
    if (manager != nullptr)
        manager->OnScriptMessage(message, nullptr);
    else
        delete message;
}

// ---- initialisation ----

void TWindow::Init(const TWindowStyle& style) {
    // Clears the bit that ChildAt checks, so an override that skips this base call shows up as a
    // logged error.
    SetFlags(flags_ & ~static_cast<uint32_t>(kWindowInitPending));
    name_ = style.GetString("name", TString());
    SetLayout(style, false);
}

void TWindow::PostChildrenInit(const TWindowStyle& style) {
    if ((flags_ & kWindowChildrenPending) == 0) {
        DebugLog(FormatArgs(TString("TWindow[%p:%s:%s]::PostChildrenInit()"), static_cast<const void*>(this),
                            GetClassName(), name_));
    }
    SetFlags(flags_ & ~static_cast<uint32_t>(kWindowChildrenPending));
    // Fitted before the final layout, which can then work with the finished size.
    if (style.GetBool("fit", false)) FitToChildren();
    SetLayout(style, true);
}

// ---- drawing ----

bool TWindow::DrawTree(int mode) {
    if (!IsVisible()) return false;
    TRenderer* renderer = FindRenderer();
    const TRect screen = GetScreenRect();
    const TRect clip = renderer != nullptr ? TRect::Intersect(renderer->GetClipRect(), screen) : screen;
    if (clip.left >= clip.right || clip.top >= clip.bottom) return true;
    // Kept in a variable so that the pop below matches the push.
    const bool viewport = screen.right != 0;
    if (renderer != nullptr) {
        if (viewport) renderer->PushViewport(screen);
        renderer->PushClipRect(clip);
    }
    Draw();
    // Copied back to front, so front children paint over those behind them. Modal children are
    // left out of this walk.
    const std::vector<TWindow*> children(children_.rbegin(), children_.rend());
    for (TWindow* child : children)
        if (!child->IsModal()) child->DrawTree(mode);
    // Runs after the children, inside the same clip, so what it draws lands on top of them.
    PostDraw();
    if (renderer != nullptr) {
        if (viewport) renderer->PopViewport();
        renderer->PopClipRect();
    }
    return true;
}

// ---- animation ----

TWindowAnim* TWindow::GetAnim() {
    if (anim_ != nullptr) return anim_;
    TModalWindow* modal = IsModal() ? static_cast<TModalWindow*>(this) : GetModalParent();
    // Created on first use. The dialog's task list takes it, else the application's, and with
    // neither the window deletes it itself, as ownsAnim_ records.
    anim_ = new TWindowAnim(this, modal != nullptr ? modal->GetClock() : TClockPtr());
    if (modal != nullptr) {
        modal->AddTask(anim_);
    } else if (TApplication* app = GetApplication()) {
        app->AddTask(anim_);
    } else {
        ownsAnim_ = true;
    }
    return anim_;
}

void TWindow::SetAnimPeriod(int32_t periodMs, int kind) { GetAnim()->SetPeriod(periodMs, kind); }

TWindowAnim::TWindowAnim(TWindow* window, TClockPtr clock) : TAnimTask(std::move(clock)), window_(window) {}

TWindowAnim::~TWindowAnim() {
    // The list can delete the task first; the window must then lose its pointer to it.
    if (window_ != nullptr) window_->DetachAnim(this);
}

bool TWindowAnim::Step() { return window_ != nullptr && window_->OnAnimate(); }

}  // namespace CV50
