#pragma once
// The base of every window in the window tree. A window is a rectangle in its
// parent's coordinates with an owned list of children (front = top of the
// z-order), a name, a flags word and a serial id. Input arrives as virtual
// handler calls from HandleEvent; unhandled events travel to the sibling below
// or the parent, unhandled messages up the tree. Windows are deleted only by
// the window manager's deferred pass (TWindowManager::SafeDestroyWindow); a
// window's destructor deletes its children.

#include <cstdint>
#include <list>

#include "engine/app/task.h"
#include "engine/foundation/mathtypes.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

struct EngineEvent;
class TWindow;
class TModalWindow;
class TWindowStyle;
class TMessage;
class TWindowAnim;

// A window class's factory; its address is the class's identity token.
using TWindowFactory = TWindow* (*)();

// A point in some window's coordinates.
struct TWindowPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const TWindowPoint&) const = default;
};

// Whether the point lies in the rectangle (right and bottom edges excluded).
inline bool Contains(const TRect& r, TWindowPoint p) {
    return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}

// The flags word.
enum TWindowFlags : uint32_t {
    kWindowModal = 0x1,               // a TModalWindow (set by its constructor only)
    kWindowFocusable = 0x2,           // a left press here or below moves the focus here
    kWindowEnabled = 0x100,           // takes input
    kWindowVisible = 0x200,           // is drawn
    kWindowCovering = 0x1000,         // opaque widget / modal window hidden entirely
    kWindowInitPending = 0x2000,      // Init has not run yet
    kWindowChildrenPending = 0x4000,  // PostChildrenInit has not run yet
    kWindowDefault = 0x40000,         // pressed by Enter in its modal window
    kWindowCancel = 0x80000,          // pressed by Escape in its modal window
    kWindowIdMask = 0xff000000u,      // low 8 bits of the serial
    kWindowFixedMask = 0xff0000f7u,   // SetFlags cannot change these
    kWindowChangeableMask = 0x00ffff08u,
};

// A visitor over a window's children; false from Visit stops the walk.
class TWindowSpider {
public:
    virtual ~TWindowSpider() = default;
    virtual bool Visit(TWindow* window) = 0;
};

// Removes each child from its parent and gives it up to the manager.
class TChildrenDelete : public TWindowSpider {
public:
    bool Visit(TWindow* window) override;
};

// Collects the largest right and bottom edges of the children, starting from
// the visiting window's own width and height.
class TGetLargest : public TWindowSpider {
public:
    explicit TGetLargest(const TWindow* owner);
    bool Visit(TWindow* window) override;
    int32_t right = 0;
    int32_t bottom = 0;
};

// For every window of a subtree that its modal window tracks: OnMouseLeave.
class TLeaveSpider : public TWindowSpider {
public:
    explicit TLeaveSpider(TModalWindow* modal) : modal_(modal) {}
    bool Visit(TWindow* window) override;

private:
    TModalWindow* modal_;
};

// Children first, then the window itself: OnModalPopped.
class TModalPoppedSpider : public TWindowSpider {
public:
    bool Visit(TWindow* window) override;
};

class TWindow {
public:
    TWindow();
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    // Builds a plain window; its address is TWindow's class token.
    static TWindow* Create();
    static TWindowFactory GetFactory() { return &TWindow::Create; }

    // Virtual operations, in slot order.
    virtual TString GetClassName() const { return TString("TWindow"); }
    virtual bool IsKindOf(TWindowFactory token) const { return token == GetFactory(); }
    virtual bool IsOfType(TWindowFactory token) const { return token == GetFactory(); }
    virtual ~TWindow();
    // False makes AddChild refuse the window.
    virtual bool OnActivate() { return true; }
    virtual void Init(const TWindowStyle& style);
    virtual void PostChildrenInit(const TWindowStyle& style);
    virtual void Draw() {}
    // After the children are drawn.
    virtual void PostDraw() {}
    virtual bool AddChild(TWindow* child, bool activate);
    // Unlinks the child; does not delete it.
    virtual void RemoveChild(TWindow* child);
    virtual void OnModalPopped() {}
    virtual bool OnMessage(TMessage* message) { return false; }
    virtual bool OnAnimate() { return false; }
    virtual void TrackMouseLeave(bool on);
    virtual bool OnMouseDown(TWindowPoint point) { return false; }
    virtual bool OnMouseButton(TWindowPoint point, int32_t button) { return false; }
    virtual bool OnMouseUp(TWindowPoint point) { return false; }
    virtual bool OnMouseMove(TWindowPoint point) { return false; }
    virtual bool OnMouseLeave() { return false; }
    virtual bool OnChar(const TString& text) { return false; }
    virtual bool OnKeyDown(int8_t key, int32_t flags) { return false; }
    virtual bool OnKeyUp(int8_t key) { return false; }
    virtual bool OnMouseHover(TWindowPoint point) { return false; }
    virtual void OnGainFocus(TWindow* previous) {}
    virtual void OnFlagsChanged() {}

    // Names and identity.
    const TString& GetName() const { return name_; }
    void SetName(const TString& name) { name_ = name; }
    // The serial as "%8x".
    TString GetIdText() const;
    int32_t GetSerial() const { return serial_; }
    TWindow* GetParent() const { return parent_; }
    // This window is the ancestor or lies below it.
    bool IsWithin(const TWindow* ancestor) const;

    // Flags.
    uint32_t GetFlags() const { return flags_; }
    // Only the bits of kWindowChangeableMask change; an attempt on the others
    // is logged.
    void SetFlags(uint32_t flags);
    // Enabled and visible all the way up to the nearest modal window.
    bool IsActive() const;
    bool IsModal() const { return (flags_ & kWindowModal) != 0; }
    bool IsVisible() const { return (flags_ & kWindowVisible) != 0; }
    bool IsEnabled() const { return (flags_ & kWindowEnabled) != 0; }
    // The focusable bit is fixed for SetFlags; widget kinds set it here.
    void SetFocusable(bool focusable);
    // Nearest ancestor (not this window) with the modal bit, or null.
    TModalWindow* GetModalParent() const;

    // Geometry.
    int32_t GetLeft() const { return left_; }
    int32_t GetTop() const { return top_; }
    int32_t GetRight() const { return right_; }
    int32_t GetBottom() const { return bottom_; }
    int32_t GetWidth() const { return right_ - left_; }
    int32_t GetHeight() const { return bottom_ - top_; }
    TRect GetRect() const { return {left_, top_, right_, bottom_}; }
    TRect GetScreenRect() const;
    TRect GetVisibleRect() const;
    TWindowPoint WindowToParent(TWindowPoint p) const { return {p.x + left_, p.y + top_}; }
    TWindowPoint ParentToWindow(TWindowPoint p) const { return {p.x - left_, p.y - top_}; }
    TWindowPoint WindowToScreen(TWindowPoint p) const;
    TWindowPoint ScreenToWindow(TWindowPoint p) const;
    void SetPosition(int32_t x, int32_t y);
    void SetSize(int32_t w, int32_t h);
    // Horizontal then vertical layout from the style (defined with the
    // layout code).
    void SetLayout(const TWindowStyle& style, bool final);
    void FitToChildren();

    // Children.
    const std::list<TWindow*>& GetChildren() const { return children_; }
    bool HasChild(const TWindow* child) const;
    void DeleteChildren();
    // Depth -1 is unlimited.
    TWindow* FindByName(const TString& name, int depth = -1);
    // The first enabled, visible child at a point in this window's
    // coordinates, or this window.
    TWindow* HitChild(TWindowPoint point);
    // The deepest window at the point; depth -1 is unlimited, 0 gives null.
    // local, when given, receives the point in the found window's coordinates.
    TWindow* ChildAt(TWindowPoint point, int depth = -1, TWindowPoint* local = nullptr);
    // True when the event was handled. The event's point is in this
    // window's coordinates.
    bool HandleEvent(const EngineEvent& event, bool focusHandled);
    // Offers the message to this window and its ancestors; the message is
    // consumed either way (deleted or handed to the script).
    void SendMessageUp(TMessage* message);
    // False when the window is hidden.
    bool DrawTree(int mode);
    void Visit(TWindowSpider& spider, bool reverse = false);

    // The window's animation task (made on first use, owned by a task list).
    TWindowAnim* GetAnim();
    void SetAnimPeriod(int32_t periodMs, int kind);
    // Called by the anim task's destructor.
    void DetachAnim(TWindowAnim* anim) {
        if (anim_ == anim) anim_ = nullptr;
    }

    // Windows built so far (the next serial).
    static int32_t GetSerialCounter();

protected:
    // Enters or erases the window in its modal parent's covering set.
    void UpdateCovering();
    // Sets or clears bits regardless of the fixed mask (widget constructors).
    void ForceFlags(uint32_t set, uint32_t clear) { flags_ = (flags_ | set) & ~clear; }

private:
    // The first enabled, visible child at or after the position (front to
    // back) under the point, or null.
    TWindow* HitFrom(std::list<TWindow*>::iterator from, TWindowPoint point);

    TWindow* parent_ = nullptr;
    std::list<TWindow*> children_;
    int32_t left_ = 0;
    int32_t top_ = 0;
    int32_t right_ = 0;
    int32_t bottom_ = 0;
    TString name_;
    uint32_t flags_ = 0;
    int32_t serial_ = 0;
    TWindowAnim* anim_ = nullptr;
    // The anim task is in no task list (no modal window, no application).
    bool ownsAnim_ = false;
};

// A periodic task that animates one window: each period calls OnAnimate.
class TWindowAnim : public TAnimTask {
public:
    TWindowAnim(TWindow* window, TClockPtr clock);
    ~TWindowAnim() override;
    bool Step() override;
    // Called by the window's destructor.
    void ClearWindow() { window_ = nullptr; }

private:
    TWindow* window_;
};

// The window if it is of the class T (or derived), else null.
template <typename T>
T* WindowCast(TWindow* window) {
    return window != nullptr && window->IsKindOf(T::GetFactory()) ? static_cast<T*>(window) : nullptr;
}

}  // namespace CV50
