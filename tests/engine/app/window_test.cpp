/*
 * Checks the window tree on a null-backend application: flags, hit tests, the routes of presses
 * and messages, drawing order, and the deletion of windows. The windows under test are Probes that
 * write their calls to one shared journal, so a test can compare a whole route or order as a list
 * of strings. The fixture starts the application, takes its window manager and pushes a modal
 * window, to which the tests add their probes. Removed windows are handed to the manager and go
 * only when it deletes what was given up, so pointers to them end there.
 */
#include "engine/app/window.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/application.h"
#include "engine/app/engineevent.h"
#include "engine/app/message.h"
#include "engine/app/modalwindow.h"
#include "engine/app/platformdata.h"
#include "engine/online/gamestate.h"
#include "engine/sys/nullbackend.h"
#include "engine/app/windowmanager.h"
#include "engine/app/windowscript.h"
#include "engine/foundation/config.h"
#include "engine/foundation/file.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "tests/engine/app/nullapp.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

using Journal = std::vector<std::string>;

// Logs each call under its own name, while the public switches decide what it answers. That lets a
// test choose which window takes a press or message and then read the route from the journal.
class Probe : public TWindow {
public:
    Probe(Journal* journal, const char* name, TRect rect) : journal_(journal) {
        SetName(TString(name));
        SetPosition(rect.left, rect.top);
        SetSize(rect.right - rect.left, rect.bottom - rect.top);
    }
    // Adds " linked" if the window still has a parent when it dies, which makes a wrong order of
    // unlinking visible in the journal.
    ~Probe() override { journal_->push_back(Name() + ":gone" + (GetParent() == nullptr ? "" : " linked")); }
    bool OnActivate() override { return activate; }
    bool OnMouseDown(TWindowPoint p) override {
        // The point is noted in the probe's own coordinates, so the journal also shows how it was
        // converted on the way.
        journal_->push_back(Name() + ":down@" + std::to_string(p.x) + "," + std::to_string(p.y));
        return handleDown;
    }
    bool OnMessage(TMessage* message) override {
        journal_->push_back(Name() + ":msg " + message->GetName().CStr());
        return handleMessage;
    }
    void OnGainFocus(TWindow*) override { journal_->push_back(Name() + ":focus"); }
    // True on the first two calls and false on the third, which ends the animation.
    bool OnAnimate() override { return ++animations < 3; }
    void Draw() override { journal_->push_back(Name() + ":draw"); }
    void PostDraw() override { journal_->push_back(Name() + ":post"); }
    // SetFlags does not change the focusable bit, so the tests need this way to set it.
    void MakeFocusable() { SetFocusable(true); }

    bool activate = true, handleDown = false, handleMessage = false;
    int animations = 0;

private:
    std::string Name() const { return GetName().CStr(); }
    Journal* journal_;
};

// A null-backend application (for the window manager) with a modal window of
// 400 x 300 on the stack.
class TWindowTest : public TNullAppTest {
protected:
    TWindowTest() : TNullAppTest("hvwin_test_") {}

    // The application has to start first, because the window manager checked in the next line
    // comes with it.
    void SetUp() override {
        StartApplication();
        ASSERT_NE(manager_, nullptr);
        modal_ = new TModalWindow();
        modal_->SetSize(400, 300);
        manager_->PushModal(modal_);
    }
    // The new window goes in front of the siblings added before it, and the overlap and drawing
    // tests rely on that. The parent asks OnActivate, so a probe that refuses cannot be made
    // through this helper.
    Probe* Add(TWindow* parent, const char* name, TRect rect) {
        auto* probe = new Probe(&journal_, name, rect);
        parent->AddChild(probe, true);
        return probe;
    }
    static EngineEvent Event(int32_t type, int32_t x, int32_t y) {
        EngineEvent e;
        e.type = type;
        e.x = x;
        e.y = y;
        return e;
    }

    // The name of the newest message the window script holds for its next wait.
    std::string QueuedMessageName() {
        auto* script = dynamic_cast<TWindowScript*>(manager_->GetScript());
        if (script == nullptr) return "<no script>";
        lua_State* L = script->GetMainState();
        // Each step is guarded, so a missing queue or an empty one gives nil instead of an error;
        // for an empty queue q[#q] is q[0].
        if (luaL_dostring(L, "local q = gMessageQueue; return q and q[#q] and q[#q].name") != 0) return "<error>";
        const char* name = lua_tostring(L, -1);
        // Copied before the pop, because the characters belong to Lua and may be freed once the
        // value is off the stack.
        std::string text = name != nullptr ? name : "<none>";
        lua_pop(L, 1);
        return text;
    }

    TModalWindow* modal_ = nullptr;
    Journal journal_;
};

// The counter holds the serial the next window will get, so it is read before w is made. The low
// byte of the serial becomes the top byte of the flags: serial 5 gives 0x05000300. The id text is
// padded with spaces to eight places.
TEST_F(TWindowTest, NewWindowFlagsSerialAndIdText) {
    const int32_t serial = TWindow::GetSerialCounter();
    TWindow w;
    EXPECT_EQ(w.GetSerial(), serial);
    EXPECT_EQ(w.GetFlags(), 0x300u | (static_cast<uint32_t>(serial) << 24));
    EXPECT_EQ(w.GetIdText(), TString::Format("%8x", static_cast<unsigned>(serial)));
    EXPECT_EQ(w.GetIdText().Length(), 8);
    EXPECT_TRUE(w.IsKindOf(TWindow::GetFactory()));
    EXPECT_FALSE(w.IsKindOf(TModalWindow::GetFactory()));
    EXPECT_TRUE(modal_->IsKindOf(TWindow::GetFactory()));
    // A cast to a kind the window does not have gives null.
    EXPECT_EQ(WindowCast<TModalWindow>(&w), nullptr);
    EXPECT_EQ(WindowCast<TModalWindow>(modal_), modal_);
}

// Each case asks for a change and lists the part that takes effect. Asking for modal, focusable
// and default together sets only default, and the refused bits are reported in the log.
TEST_F(TWindowTest, SetFlagsChangesOnlyTheChangeableBits) {
    constexpr uint32_t kNone = 0;
    struct Case {
        uint32_t set, clear;        // asked for
        uint32_t gotSet, gotClear;  // what changes
    } cases[] = {
        {kNone, kWindowVisible, kNone, kWindowVisible},
        {kWindowCovering | kWindowDefault, kNone, kWindowCovering | kWindowDefault, kNone},
        {0x7f000000u, kWindowIdMask, kNone, kNone},  // the id byte stays
        {kWindowModal | kWindowFocusable | kWindowDefault, kNone, kWindowDefault, kNone},
    };
    for (const Case& c : cases) {
        // A fresh window for each case, so no change carries over to the next.
        TWindow w;
        const uint32_t base = w.GetFlags();
        w.SetFlags((base | c.set) & ~c.clear);
        EXPECT_EQ(w.GetFlags(), (base | c.gotSet) & ~c.gotClear) << std::hex << c.set << " " << c.clear;
    }
    EXPECT_NE(LogText().find("will ignore your attempt to change these unchangeable flags"), std::string::npos);
}

TEST_F(TWindowTest, ActiveNeedsEnabledAndVisibleUpToTheModalWindow) {
    Probe* outer = Add(modal_, "outer", {0, 0, 100, 100});
    Probe* inner = Add(outer, "inner", {0, 0, 50, 50});
    EXPECT_TRUE(inner->IsActive());
    outer->SetFlags(outer->GetFlags() & ~static_cast<uint32_t>(kWindowEnabled));
    EXPECT_FALSE(inner->IsActive());
    EXPECT_EQ(modal_->HitChild({10, 10}), modal_);  // the disabled branch is skipped
    // The outer window is enabled again first, so only the hidden modal window can explain the
    // next result.
    outer->SetFlags(outer->GetFlags() | kWindowEnabled);
    modal_->SetFlags(modal_->GetFlags() & ~static_cast<uint32_t>(kWindowVisible));
    EXPECT_FALSE(inner->IsActive());
    TWindow loose;
    EXPECT_FALSE(loose.IsActive());  // no modal window above
}

// The panel starts at 100,50 and the button at 10,20 inside it, so the button's screen corner is
// 110,70 and the point 115,75 is 5,5 in the button. The window without flags lies in front of the
// button but is not hit.
TEST_F(TWindowTest, ChildAtFindsTheDeepestWindowInItsCoordinates) {
    Probe* panel = Add(modal_, "panel", {100, 50, 300, 250});
    Probe* button = Add(panel, "button", {10, 20, 60, 40});
    Add(panel, "hidden", {0, 0, 200, 200})->SetFlags(0);
    TWindowPoint local;
    EXPECT_EQ(modal_->ChildAt({115, 75}, -1, &local), button);
    EXPECT_EQ(local, (TWindowPoint{5, 5}));
    // With a depth of 0 the search does not get as far as the button and returns null, not the
    // modal window.
    EXPECT_EQ(modal_->ChildAt({115, 75}, 0), nullptr);
    EXPECT_EQ(modal_->ChildAt({5, 5}), modal_);
    EXPECT_EQ(modal_->ChildAt({300, 60}), modal_);  // right edge is exclusive
    EXPECT_EQ(button->GetScreenRect(), (TRect{110, 70, 160, 90}));
    EXPECT_EQ(button->ScreenToWindow({115, 75}), (TWindowPoint{5, 5}));
    EXPECT_EQ(modal_->FindByName(TString("button")), button);
    // The button is a grandchild of the modal window, so a depth of 1 does not reach it.
    EXPECT_EQ(modal_->FindByName(TString("button"), 1), nullptr);
}

TEST_F(TWindowTest, UninitialisedWindowIsReportedOnceAtTheHitTest) {
    Probe* early = Add(modal_, "early", {0, 0, 10, 10});
    // Puts back the two marks of a window whose set-up is not finished, so the hit tests below
    // have something to report.
    early->SetFlags(early->GetFlags() | kWindowInitPending | kWindowChildrenPending);
    modal_->ChildAt({1, 1});
    modal_->ChildAt({1, 1});
    const std::string log = LogText();
    const std::string init = "being used before TWindow::Init() was called";
    // An ASSERT, because the search below starts one past this position; with npos that sum would
    // wrap to 0.
    ASSERT_NE(log.find(init), std::string::npos);
    EXPECT_EQ(log.find(init, log.find(init) + 1), std::string::npos);
    EXPECT_NE(log.find("being used before TWindow::PostChildrenInit() was called"), std::string::npos);
}

// The later window, top, lies over below, and deep fills the corner of below. The press at 60,60
// is 10,10 there, since below starts at 50,50. After top refuses it, the press goes to the sibling
// underneath before the common parent gets it.
TEST_F(TWindowTest, UnhandledPressFallsToTheSiblingBelowNotTheParent) {
    Probe* parent = Add(modal_, "parent", {0, 0, 300, 300});
    Probe* below = Add(parent, "below", {50, 50, 250, 250});
    Probe* deep = Add(below, "deep", {0, 0, 100, 100});
    Probe* top = Add(parent, "top", {0, 0, 100, 100});
    deep->handleDown = true;
    const bool handled = top->HandleEvent(Event(kEventLeftDown, 60, 60), true);
    EXPECT_TRUE(handled);
    EXPECT_EQ(journal_, (Journal{"top:down@60,60", "deep:down@10,10"}));

    // Nobody handles: below's deepest window, then below's own parent.
    journal_.clear();
    deep->handleDown = false;
    // Each window is asked once, although below and top share the same parent.
    EXPECT_FALSE(top->HandleEvent(Event(kEventLeftDown, 60, 60), true));
    EXPECT_EQ(journal_, (Journal{"top:down@60,60", "deep:down@10,10", "below:down@10,10", "parent:down@60,60"}));
}

// The caret does not take the press, and its parent can have the focus. Moving the focus there
// uses up the press, so the field gets a focus call but no press.
TEST_F(TWindowTest, PressThatMovesTheFocusCountsAsHandled) {
    Probe* field = Add(modal_, "field", {0, 0, 100, 100});
    Probe* caret = Add(field, "caret", {0, 0, 10, 10});
    field->MakeFocusable();
    // Makes sure the field does not have the focus yet, or the press would not move it.
    manager_->SetFocus(nullptr);
    EXPECT_TRUE(caret->HandleEvent(Event(kEventLeftDown, 1, 1), false));
    EXPECT_EQ(manager_->GetFocus(), field);
    EXPECT_EQ(journal_, (Journal{"caret:down@1,1", "field:focus"}));

    // Already focused: the press travels on and is not handled.
    journal_.clear();
    EXPECT_FALSE(caret->HandleEvent(Event(kEventLeftDown, 1, 1), false));
    EXPECT_EQ(journal_, (Journal{"caret:down@1,1", "field:down@1,1"}));
}

TEST_F(TWindowTest, RefusedChildIsGivenUp) {
    auto* refused = new Probe(&journal_, "refused", {0, 0, 10, 10});
    // Must be set before AddChild, which is where the window is asked.
    refused->activate = false;
    EXPECT_FALSE(modal_->AddChild(refused, true));
    EXPECT_FALSE(modal_->HasChild(refused));
    EXPECT_EQ(refused->GetParent(), nullptr);
    EXPECT_TRUE(manager_->IsGivenUp(refused));
    // The manager deletes the refused window here; the pointer is not used again.
    manager_->DeleteGivenUp();
    EXPECT_EQ(journal_, (Journal{"refused:gone"}));
}

// Removing and handing over the parent deletes nothing until the manager's next update. The
// parent's line comes first because its own destructor body runs before the base class deletes the
// children.
TEST_F(TWindowTest, DestructionIsDeferredAndUnlinksEachChildFirst) {
    Probe* parent = Add(modal_, "parent", {0, 0, 100, 100});
    Add(parent, "a", {0, 0, 10, 10});
    Probe* b = Add(parent, "b", {0, 0, 10, 10});
    manager_->SetFocus(b);
    // Setting the focus has written a line of its own, which would spoil the check for an empty
    // journal.
    journal_.clear();
    modal_->RemoveChild(parent);
    manager_->SafeDestroyWindow(parent);
    EXPECT_TRUE(journal_.empty());  // nothing deleted yet
    manager_->Update(0);
    // Children go front first, each already unlinked (no "linked" mark).
    EXPECT_EQ(journal_, (Journal{"parent:gone", "b:gone", "a:gone"}));
    // The focus window was part of the deleted tree, so the manager must have let go of it.
    EXPECT_EQ(manager_->GetFocus(), nullptr);
}

// The modal window keeps lists of covering and tracked windows further down. Removing the panel
// must take its children off them, or the lists would point to deleted windows.
TEST_F(TWindowTest, RemovedSubtreeLeavesTheModalWindowsLists) {
    Probe* panel = Add(modal_, "panel", {0, 0, 400, 300});
    Probe* cover = Add(panel, "cover", {0, 0, 400, 300});
    Probe* tracked = Add(panel, "tracked", {0, 0, 5, 5});
    cover->SetFlags(cover->GetFlags() | kWindowCovering);
    tracked->TrackMouseLeave(true);
    // These conditions are asserted first, since the checks after the removal would mean nothing
    // if the windows had not been listed.
    ASSERT_EQ(modal_->GetCovering().count(cover), 1u);
    ASSERT_TRUE(modal_->GetFlags() & kWindowCovering);
    ASSERT_TRUE(modal_->IsTracked(tracked));

    modal_->RemoveChild(panel);
    EXPECT_EQ(modal_->GetCovering().count(cover), 0u);
    EXPECT_FALSE(modal_->GetFlags() & kWindowCovering);
    EXPECT_FALSE(modal_->IsTracked(tracked));
    manager_->SafeDestroyWindow(panel);
    manager_->DeleteGivenUp();
}

// A message is offered to the sender, then to each parent, and then to the modal window's focus
// window, until one takes it. The focus window is not in the button's parent chain, so it shows up
// only once the panel has refused.
TEST_F(TWindowTest, MessagesTravelUpToTheModalWindowThenItsFocusWindow) {
    Probe* panel = Add(modal_, "panel", {0, 0, 100, 100});
    Probe* button = Add(panel, "button", {0, 0, 10, 10});
    Probe* focus = Add(modal_, "focus", {0, 0, 10, 10});
    modal_->SetFocusWindow(focus);
    journal_.clear();

    panel->handleMessage = true;
    // The message is made with new and passed on for good; the test does not delete it.
    button->SendMessageUp(new TMessage(kButtonPress, TString("one")));
    EXPECT_EQ(journal_, (Journal{"button:msg one", "panel:msg one"}));

    journal_.clear();
    panel->handleMessage = false;
    focus->handleMessage = true;
    button->SendMessageUp(new TMessage(kButtonPress, TString("two")));
    EXPECT_EQ(journal_, (Journal{"button:msg two", "panel:msg two", "focus:msg two"}));

    // Not taken anywhere: the application's window script queues it for the script's next wait.
    journal_.clear();
    focus->handleMessage = false;
    button->SendMessageUp(new TMessage(kButtonPress, TString("three")));
    EXPECT_EQ(journal_, (Journal{"button:msg three", "panel:msg three", "focus:msg three"}));
    EXPECT_EQ(QueuedMessageName(), "three");
}

// The panel draws before its children and gets its PostDraw after them, and each child finishes
// before the next begins. The window of size zero is left out like the hidden one, and so is the
// dialog.
TEST_F(TWindowTest, DrawTreeDrawsBackToFrontSkippingHiddenAndModalChildren) {
    Probe* panel = Add(modal_, "panel", {0, 0, 100, 100});
    Add(panel, "back", {0, 0, 10, 10});
    Add(panel, "hidden", {0, 0, 10, 10})->SetFlags(0);
    Add(panel, "front", {0, 0, 10, 10});
    Add(panel, "empty", {0, 0, 0, 0});
    auto* dialog = new TModalWindow();
    panel->AddChild(dialog, false);
    EXPECT_TRUE(panel->DrawTree(0));
    EXPECT_EQ(journal_, (Journal{"panel:draw", "back:draw", "back:post", "front:draw", "front:post", "panel:post"}));
    // Unlinked first, so the panel does not keep a pointer to the deleted dialog.
    panel->RemoveChild(dialog);
    delete dialog;  // never added to the stack: no deferred pass needed
}

// The first GetAnim creates the task and later calls return the same one. It runs on the modal
// window's task list and clock and not on the spinner's own, so it can outlive the spinner and has
// to notice that the window has gone.
TEST_F(TWindowTest, AnimationRunsOnTheModalWindowsTasksUntilTheWindowGoes) {
    Probe* spinner = Add(modal_, "spinner", {0, 0, 10, 10});
    TWindowAnim* anim = spinner->GetAnim();
    EXPECT_EQ(spinner->GetAnim(), anim);
    EXPECT_TRUE(modal_->GetTasks().Contains(anim));
    EXPECT_EQ(anim->GetClock(), modal_->GetClock());
    modal_->RunTasks(0);
    EXPECT_EQ(spinner->animations, 1);

    modal_->RemoveChild(spinner);
    manager_->SafeDestroyWindow(spinner);
    manager_->DeleteGivenUp();
    modal_->RunTasks(0);  // the task sees no window and ends
    // The finished task has been deleted by its list, so anim serves only as an address to look
    // for.
    EXPECT_FALSE(modal_->GetTasks().Contains(anim));
}

// Edges count, not sizes: the wide child starts at 5 and is 75 wide, yet the box becomes 80. The
// height 60 comes from the other child, so each side is worked out separately.
TEST_F(TWindowTest, FitToChildrenTakesTheLargestEdges) {
    Probe* box = Add(modal_, "box", {0, 0, 20, 20});
    Add(box, "wide", {5, 0, 80, 10});
    Add(box, "tall", {0, 5, 10, 60});
    box->FitToChildren();
    EXPECT_EQ(box->GetWidth(), 80);
    EXPECT_EQ(box->GetHeight(), 60);
}

}  // namespace
}  // namespace CV50
