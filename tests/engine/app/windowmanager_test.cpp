/*
 * Drives a window manager with made-up engine events, posted messages and modal pushes on a null
 * backend, and checks what happened mostly through a shared journal of strings. Probe windows and
 * Dialog modals append an entry when their handlers run, so the order of entries is the order of
 * dispatch. The fixture first installs a root modal window; the tests then add children or push
 * further modals, send events, and read the journal, the modal stack or the message queue. A
 * window that the manager has given up stays alive until Update or DeleteGivenUp runs, and several
 * tests work inside that gap. The last test checks the Lua form of a message on a Lua state of its
 * own.
 */
#include "engine/app/windowmanager.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "engine/app/application.h"
#include "engine/app/engineevent.h"
#include "engine/app/message.h"
#include "engine/app/modalwindow.h"
#include "engine/app/platformdata.h"
#include "engine/online/gamestate.h"
#include "engine/sys/nullbackend.h"
#include "engine/app/windowscript.h"
#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/file.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/app/xsellwindow.h"
#include "tests/engine/app/nullapp.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

using Journal = std::vector<std::string>;

// A window that writes its calls to a journal; handlers answer as configured.
class Probe : public TWindow {
public:
    // The rectangle holds edges, not a size: {100, 100, 200, 150} becomes a window of 100 x 50 at
    // 100,100. The journal is borrowed and has to outlive the window.
    Probe(Journal* journal, const char* name, TRect rect) : journal_(journal) {
        SetName(TString(name));
        SetPosition(rect.left, rect.top);
        SetSize(rect.right - rect.left, rect.bottom - rect.top);
    }
    bool OnMouseDown(TWindowPoint p) override { return Note("down", p, handleDown); }
    // The hook runs before the entry is written, and Note still reads the window's name
    // afterwards. A hook that pops the dialog around this window therefore relies on the window
    // not being deleted yet.
    bool OnMouseUp(TWindowPoint p) override {
        if (onUp) onUp();
        return Note("up", p, handleUp);
    }
    bool OnMouseMove(TWindowPoint p) override { return Note("move", p, handleMove); }
    // Here the entry comes first, so the leave is on record even when the hook ends the tracking.
    bool OnMouseLeave() override {
        journal_->push_back(Name() + ":leave");
        if (onLeave) onLeave();
        return false;
    }
    bool OnKeyDown(int8_t key, int32_t) override {
        journal_->push_back(Name() + ":key");
        return handleKey;
    }
    void Draw() override { journal_->push_back(Name() + ":draw"); }

    // With false as the default, an event falls through to the next window unless a test says
    // otherwise.
    bool handleDown = false, handleUp = false, handleMove = false, handleKey = false;
    std::function<void()> onUp, onLeave;

private:
    std::string Name() const { return GetName().CStr(); }
    // The point is written as the handler received it, in the window's own coordinates, so an
    // entry also checks the translation from screen to window.
    bool Note(const char* what, TWindowPoint p, bool answer) {
        journal_->push_back(Name() + ":" + what + "@" + std::to_string(p.x) + "," + std::to_string(p.y));
        return answer;
    }
    Journal* journal_;
};

// A modal window that keeps the messages reaching it, and draws into the journal.
class Dialog : public TModalWindow {
public:
    Dialog(Journal* journal, const char* name, TRect rect) : journal_(journal) {
        SetName(TString(name));
        SetPosition(rect.left, rect.top);
        SetSize(rect.right - rect.left, rect.bottom - rect.top);
    }
    // The entry carries the type as a number, as in "root:msg 4 mouse:up". Answering true claims
    // the message, so one that reaches a Dialog goes no further.
    bool OnMessage(TMessage* message) override {
        journal_->push_back(std::string(GetName().CStr()) + ":msg " + std::to_string(message->GetType()) + " " +
                            message->GetName().CStr());
        return true;
    }
    // The entry is written before the hook, so a dialog whose hook pops a modal still shows up as
    // drawn.
    void Draw() override {
        journal_->push_back(std::string(GetName().CStr()) + ":draw");
        if (onDraw) onDraw();
    }
    std::function<void()> onDraw;

private:
    Journal* journal_;
};

// A null-backend application with a root modal window of 800 x 600.
class TWindowManagerTest : public TNullAppTest {
protected:
    TWindowManagerTest() : TNullAppTest("hvwm_test_") {}

    void SetUp() override {
        StartApplication();
        // The tests work through manager_ while engine code may ask GetWindowManager, so both have
        // to name the same object.
        ASSERT_EQ(manager_, GetWindowManager());
        root_ = new Dialog(&journal_, "root", {0, 0, 800, 600});
        manager_->SetRoot(root_);
    }
    // For key events param carries the key code; mouse events leave it at 0. The event lives on
    // the stack and is handled before this returns, so the journal can be read right after the
    // call.
    void Send(int32_t type, int32_t x, int32_t y, int32_t param = 0) {
        EngineEvent event;
        event.type = type;
        event.x = x;
        event.y = y;
        event.param = param;
        manager_->HandleEvent(&event);
    }
    // Compares whole entries: a wrong coordinate or message type counts as 0, not as a near match.
    int Count(const std::string& entry) const {
        return static_cast<int>(std::count(journal_.begin(), journal_.end(), entry));
    }
    // The default rectangle fills the root. The returned pointer may be used until the manager
    // deletes its given-up windows; after that it is good only for comparing addresses.
    Dialog* Push(const char* name, TRect rect = {0, 0, 800, 600}) {
        auto* dialog = new Dialog(&journal_, name, rect);
        manager_->PushModal(dialog);
        return dialog;
    }

    Dialog* root_ = nullptr;
    Journal journal_;
};

TEST_F(TWindowManagerTest, UnhandledLeftReleasePostsExactlyOneMouseUp) {
    auto* front = new Probe(&journal_, "front", {0, 0, 100, 100});
    auto* back = new Probe(&journal_, "back", {0, 0, 200, 200});
    // Both windows cover 10,10, and the one added later lies in front, so back has to be added
    // first.
    root_->AddChild(back, true);
    root_->AddChild(front, true);
    manager_->SetFocus(nullptr);

    // Falls from front to back to the root; only the manager makes the message.
    Send(kEventLeftUp, 10, 10);
    EXPECT_EQ(Count("front:up@10,10"), 1);
    EXPECT_EQ(Count("back:up@10,10"), 1);
    // There is no ProcessMessages call before this check: the message has reached the root by the
    // time HandleEvent returns.
    EXPECT_EQ(Count("root:msg 4 mouse:up"), 1);

    journal_.clear();
    back->handleUp = true;
    Send(kEventLeftUp, 10, 10);
    EXPECT_EQ(Count("root:msg 4 mouse:up"), 0);
    EXPECT_EQ(manager_->GetQueuedMessageCount(), 0u);
    // Hover follows the frontmost window under the point, even though it was back that handled the
    // release.
    EXPECT_EQ(manager_->GetHoverWindow(), front);
}

TEST_F(TWindowManagerTest, UnhandledKeyDownNamesTheKey) {
    auto* field = new Probe(&journal_, "field", {0, 0, 10, 10});
    root_->AddChild(field, true);
    // Named keys give "key:" and a name, letters and digits give "raw:" and the character. kKeyF1
    // + 2 is the third function key in a row, hence F3.
    struct Case {
        int32_t type;
        int32_t key;
        bool focus;
        const char* expected;  // null: no message
    } cases[] = {
        {kEventKeyDown, kKeyUp, true, "root:msg 4 key:Up"},
        {kEventKeyDown, kKeyF1 + 2, true, "root:msg 4 key:F3"},
        {kEventKeyDown, 'A', true, "root:msg 4 raw:A"},
        {kEventKeyDown, '7', true, "root:msg 4 raw:7"},
        {kEventKeyUp, 'A', true, nullptr},
        {kEventKeyDown, 'A', false, nullptr},  // the top modal window takes it, no message
    };
    for (const Case& c : cases) {
        journal_.clear();
        manager_->SetFocus(c.focus ? field : nullptr);
        Send(c.type, 0, 0, c.key);
        int messages = 0;
        // rfind with position 0 can match only at the start, which makes it a prefix test; the
        // result adds 0 or 1.
        for (const std::string& e : journal_) messages += e.rfind("root:msg", 0) == 0;
        if (c.expected != nullptr) {
            EXPECT_EQ(Count(c.expected), 1) << c.expected;
            EXPECT_EQ(messages, 1);
        } else {
            EXPECT_EQ(messages, 0) << c.key;
        }
    }
}

TEST_F(TWindowManagerTest, TrackedWindowHearsTheMouseOutsideItAndItsLeave) {
    // The point 310,320 used below lies outside slider and inside other, where it reads 310 - 300,
    // 320 - 300, that is 10,20. In slider's coordinates it is 210,220.
    auto* slider = new Probe(&journal_, "slider", {100, 100, 200, 150});
    auto* other = new Probe(&journal_, "other", {300, 300, 400, 400});
    root_->AddChild(slider, true);
    root_->AddChild(other, true);
    slider->TrackMouseLeave(true);
    // The tracking list belongs to the modal window that holds the slider, so root_ is asked and
    // not the manager.
    ASSERT_TRUE(root_->IsTracked(slider));

    // Outside: the leave, then the move in the slider's own coordinates; not
    // handled, so the window under the point gets it as well.
    Send(kEventMouseMove, 310, 320);
    EXPECT_EQ(journal_, (Journal{"slider:leave", "slider:move@210,220", "other:move@10,20"}));

    // A tracked window that handles the event captures it.
    journal_.clear();
    slider->handleMove = true;
    Send(kEventMouseMove, 310, 320);
    EXPECT_EQ(journal_, (Journal{"slider:leave", "slider:move@210,220"}));

    // Inside: no leave.
    journal_.clear();
    // Less the slider's corner at 100,100 this is 50,10.
    Send(kEventMouseMove, 150, 110);
    EXPECT_EQ(journal_, (Journal{"slider:move@50,10"}));

    // Stopping the tracking in the leave handler skips the window at once.
    journal_.clear();
    slider->onLeave = [slider] { slider->TrackMouseLeave(false); };
    Send(kEventMouseMove, 310, 320);
    // handleMove is still true, so a move that reached the slider would have captured the event.
    // The entry from other shows that the slider was passed over.
    EXPECT_EQ(journal_, (Journal{"slider:leave", "other:move@10,20"}));
    EXPECT_FALSE(root_->IsTracked(slider));
}

TEST_F(TWindowManagerTest, MouseLeaveEventReachesEveryTrackedWindow) {
    auto* a = new Probe(&journal_, "a", {0, 0, 10, 10});
    auto* b = new Probe(&journal_, "b", {20, 0, 30, 10});
    root_->AddChild(a, true);
    root_->AddChild(b, true);
    a->TrackMouseLeave(true);
    b->TrackMouseLeave(true);
    // a drops b from the list while the walk runs: b is not called.
    a->onLeave = [b] { b->TrackMouseLeave(false); };
    Send(kEventMouseLeave, 0, 0);
    // a was tracked first and is called first. A walk over a copy of the list would still go on to
    // b and add "b:leave".
    EXPECT_EQ(journal_, (Journal{"a:leave"}));
}

TEST_F(TWindowManagerTest, CloseModalTwoLevelsDownPopsThree) {
    Dialog* first = Push("first");
    Push("second");
    Push("third");
    // The root counts as well: root, first, second and third.
    ASSERT_EQ(manager_->GetModalStack().size(), 4u);
    // Closing a window that is not on top takes everything above it along: third, second and first
    // go, and only the root stays.
    manager_->CloseModal(TString("first"));
    EXPECT_EQ(manager_->GetTopModal(), root_);
    EXPECT_EQ(manager_->GetModalStack().size(), 1u);
    // Popped windows are given up, not deleted, so first can still be asked about here.
    EXPECT_TRUE(manager_->IsGivenUp(first));
    EXPECT_EQ(manager_->GetFocus(), root_);

    // By id text too; a name that matches nothing pops nothing.
    Dialog* byId = Push("dialog");
    manager_->CloseModal(TString("nothing"));
    EXPECT_EQ(manager_->GetTopModal(), byId);
    manager_->CloseModal(byId->GetIdText());
    EXPECT_EQ(manager_->GetTopModal(), root_);

    // Update deletes what was given up. From here on first is a bare address and must not be
    // dereferenced.
    EXPECT_TRUE(manager_->Update(0));
    EXPECT_FALSE(manager_->IsGivenUp(first));
    manager_->ProcessMessages();
    // Every popped window announced itself with kModalClosed.
    int closed = 0;
    // Type 6 is kModalClosed, and the space after it keeps a longer number such as 60 from
    // matching. Three windows went with "first" and one was closed by its id text, which makes 4.
    for (const std::string& e : journal_) closed += e.rfind("root:msg 6 ", 0) == 0;
    EXPECT_EQ(closed, 4);
}

TEST_F(TWindowManagerTest, PopInsideAHandlerIsDeferred) {
    Dialog* dialog = Push("dialog");
    auto* button = new Probe(&journal_, "button", {0, 0, 50, 50});
    dialog->AddChild(button, true);
    bool sawParent = false;
    // The button pops its own dialog from inside its handler. The locals are captured by
    // reference, which works because the hook runs only during the Send below.
    button->onUp = [&] {
        manager_->PopModal();
        // Still alive and still linked below the popped dialog.
        sawParent = button->GetParent() == dialog && dialog->HasChild(button);
    };
    button->handleUp = true;
    Send(kEventLeftUp, 5, 5);
    EXPECT_TRUE(sawParent);
    // The stack changes at once; only the deletion waits for Update.
    EXPECT_EQ(manager_->GetTopModal(), root_);
    EXPECT_TRUE(manager_->IsGivenUp(dialog));
    manager_->Update(0);  // deletes the dialog and the button (ASan checks the rest)
    EXPECT_FALSE(manager_->IsGivenUp(dialog));
}

TEST_F(TWindowManagerTest, PopWhileDrawingStopsTheStack) {
    Dialog* a = Push("a");
    Dialog* b = Push("b");
    (void)b;
    // Drawing goes root, a, b. While a draws, the pop takes b off the top, so the walk must stop
    // instead of going on to a window that has just left the stack.
    a->onDraw = [this] { manager_->PopModal(); };
    manager_->Draw();
    EXPECT_EQ(journal_, (Journal{"root:draw", "a:draw"}));
    EXPECT_TRUE(manager_->IsDrawAborted());
    manager_->Update(0);
}

TEST_F(TWindowManagerTest, DrawsTheStackBottomToTopFromTheTopmostCoveredWindow) {
    Push("a");
    Dialog* b = Push("b", {10, 10, 100, 100});
    Push("c", {20, 20, 50, 50});
    manager_->Draw();
    // b and c are smaller than the screen and hide nothing completely, so drawing starts at the
    // root.
    EXPECT_EQ(journal_, (Journal{"root:draw", "a:draw", "b:draw", "c:draw"}));
    EXPECT_EQ(manager_->GetDrawCount(), 1u);

    // a is covered by an opaque child as large as the screen: nothing below it is drawn.
    journal_.clear();
    // Each pushed modal becomes a child of the one below it, so b's parent is a. The cast holds
    // because Push created it as a Dialog.
    Dialog* a = static_cast<Dialog*>(b->GetParent());
    auto* wall = new Probe(&journal_, "wall", {0, 0, 800, 600});
    a->AddChild(wall, true);
    // The flag is set after the wall was added, so it has to pass from the child to a; the assert
    // checks a, not the wall.
    wall->SetFlags(wall->GetFlags() | kWindowCovering);
    ASSERT_TRUE(a->GetFlags() & kWindowCovering);
    manager_->Draw();
    EXPECT_EQ(journal_, (Journal{"a:draw", "wall:draw", "b:draw", "c:draw"}));

    journal_.clear();
    // Now only the top window is drawn, although it is just 30 x 30 and the others would show
    // around it.
    manager_->SetTopModalOnly(true);
    manager_->Draw();
    EXPECT_EQ(journal_, (Journal{"c:draw"}));
}

TEST_F(TWindowManagerTest, MessageWhoseTargetWasGivenUpGoesToTheTopModalWindow) {
    Dialog* dialog = Push("dialog");
    auto* child = new Probe(&journal_, "child", {0, 0, 10, 10});
    auto* grandchild = new Probe(&journal_, "grandchild", {0, 0, 5, 5});
    dialog->AddChild(child, true);
    child->AddChild(grandchild, true);
    manager_->PostMessage(new TMessage(kButtonPress, TString("toChild"), grandchild));
    dialog->RemoveChild(child);
    // The queued message targets the grandchild, not the child given up here, so the manager has
    // to clear targets in the whole subtree.
    manager_->SafeDestroyWindow(child);
    // Checked before DeleteGivenUp: once the windows are gone, a target left in the queue would
    // point to freed memory.
    EXPECT_EQ(manager_->GetQueuedMessages().front()->GetTarget(), nullptr);
    manager_->DeleteGivenUp();
    manager_->ProcessMessages();
    // Type 3 is kButtonPress. The dialog is the top modal window and gets the message in place of
    // the lost target.
    EXPECT_EQ(Count("dialog:msg 3 toChild"), 1);
}

TEST_F(TWindowManagerTest, QuitMessageEndsTheLoopWithZero) {
    // Counts quit calls with whatever exit code. The count taken beforehand is subtracted, so
    // quits made during start-up do not matter.
    auto quits = [this] {
        int n = 0;
        for (const std::string& call : backend_.Calls()) n += call.rfind("PostQuit", 0) == 0;
        return n;
    };
    const int before = quits();
    // The root would claim any message that reached it, so the empty journal below shows that the
    // manager acts on kQuitNow before any window is asked.
    manager_->PostMessage(new TMessage(kQuitNow, TString(), root_));
    manager_->ProcessMessages();
    EXPECT_EQ(quits(), before + 1);
    EXPECT_TRUE(backend_.HasCall("PostQuit 0"));
    EXPECT_EQ(backend_.GetExitCode(), 0);
    EXPECT_TRUE(journal_.empty());  // no window saw it
}

TEST_F(TWindowManagerTest, UnhandledMessagesGoToTheScriptSide) {
    // The script is kept in a local because it is taken out and put back below; SetScript(nullptr)
    // must leave it alive.
    auto* windowScript = dynamic_cast<TWindowScript*>(manager_->GetScript());
    ASSERT_NE(windowScript, nullptr);
    lua_State* L = windowScript->GetMainState();

    // No window takes it and no script is installed: logged and deleted.
    manager_->SetScript(nullptr);
    auto* plain = new TWindow();
    manager_->PostMessage(new TMessage(kButtonPress, TString("b"), plain));  // a window outside any modal
    manager_->ProcessMessages();
    EXPECT_NE(LogText().find("without processing [no script]"), std::string::npos);
    // The manager never owned this window, so the test deletes it, and only after the message that
    // targets it has been processed.
    delete plain;

    // The window script again: the manager's classes are its Lua constructors,
    // the close request resumes its wait, and unhandled messages reach it.
    TWindowScript* script = windowScript;
    manager_->SetScript(script);
    ASSERT_EQ(manager_->GetScript(), script);
    ASSERT_EQ(script->DoLuaString("SetTopModalOnly(true)"), 0);
    EXPECT_TRUE(manager_->IsTopModalOnly());
    EXPECT_EQ(manager_->FindWindowClass(TString("XSellWindow")), &TXSellWindow::Create);
    EXPECT_EQ(script->FindWindowClass(TString("XSellWindow")), &TXSellWindow::Create);
    lua_getglobal(L, "XSellWindow");
    EXPECT_TRUE(lua_isfunction(L, -1));
    lua_pop(L, 1);
    TWindow* xsell = manager_->FindWindowClass(TString("XSellWindow"))();
    EXPECT_TRUE(xsell->IsKindOf(TWindow::GetFactory()));
    delete xsell;

    // The chunk returns a function, which starts as the script's coroutine and waits twice. The
    // close event ends the first wait, the orphan message the second. select('#') counts results,
    // so it tells no values (0) from a single nil (1).
    ASSERT_EQ(script->DoLuaString("return function() resumed = select('#', HandleGetMessage()); "
                                  "taken = WaitForMessage().name end"),
              0);
    Send(kEventClose, 0, 0);
    lua_getglobal(L, "resumed");
    // The type is checked first because lua_tonumber turns nil into 0, which would pass even if
    // the script had never resumed.
    ASSERT_EQ(lua_type(L, -1), LUA_TNUMBER);
    EXPECT_EQ(lua_tonumber(L, -1), 0);  // resumed with no values
    lua_pop(L, 1);
    EXPECT_FALSE(backend_.HasCall("PostQuit 0"));  // the script decides how to close
    auto* orphan = new TWindow();
    // The orphan has no modal window above it that could claim the message, so it falls to the
    // waiting script.
    manager_->PostMessage(new TMessage(kButtonPress, TString("orphan"), orphan));
    manager_->ProcessMessages();
    delete orphan;
    lua_getglobal(L, "taken");
    EXPECT_STREQ(lua_tostring(L, -1), "orphan");
    lua_pop(L, 1);
    manager_->SetScript(nullptr);
}

TEST_F(TWindowManagerTest, GivingUpTwiceIsLoggedAndDeletesOnce) {
    auto* w = new Probe(&journal_, "w", {0, 0, 10, 10});
    root_->AddChild(w, true);
    manager_->SetFocus(w);
    root_->RemoveChild(w);
    manager_->SafeDestroyWindow(w);
    // The second call may only log. A second entry in the given-up list would make DeleteGivenUp
    // free the window twice.
    manager_->SafeDestroyWindow(w);
    EXPECT_NE(LogText().find("Warning:: Calling SafeDestroyWindow twice on the same window"), std::string::npos);
    manager_->DeleteGivenUp();
    EXPECT_EQ(manager_->GetFocus(), nullptr);  // the focus went with it
}

TEST_F(TWindowManagerTest, PushedModalTakesTheFocusAndParentSize) {
    // A size of 0 x 0 asks for the parent's size, here the root's 800 x 600.
    auto* dialog = new Dialog(&journal_, "sized", {0, 0, 0, 0});
    manager_->PushModal(dialog);
    EXPECT_EQ(dialog->GetParent(), root_);
    EXPECT_EQ(dialog->GetWidth(), 800);
    EXPECT_EQ(dialog->GetHeight(), 600);
    EXPECT_EQ(manager_->GetFocus(), dialog);
    // The clock of the window below stands still while a modal covers it and goes on once that
    // modal is closed.
    EXPECT_TRUE(root_->GetClock()->IsPaused());
    manager_->CloseModal(TString("sized"));
    EXPECT_FALSE(root_->GetClock()->IsPaused());
}

TEST_F(TWindowManagerTest, EmptyStackDoesNothing) {
    // This pops the root itself, so the calls below run without any modal window.
    manager_->PopModal();
    ASSERT_EQ(manager_->GetTopModal(), nullptr);
    Send(kEventLeftDown, 1, 1);
    manager_->Draw();
    EXPECT_EQ(manager_->GetDrawCount(), 0u);
    EXPECT_TRUE(manager_->Update(0));
}

TEST(TMessageLua, UserdataHoldsTheWholePointerAndTheWrapperKeepsTheSameValue) {
    // A bare state is enough, but the metatable has to be registered before PushMessage, because
    // ToMessage recognises a message by it.
    lua_State* state = luaL_newstate();
    luaL_newmetatable(state, kMessageMetatableName);
    lua_pop(state, 1);
    auto* message = new TMessage(kButtonPress, TString("ok"));
    PushMessage(state, message);
    // The userdata is one pointer wide: it refers to the message and does not copy it. The message
    // stays with the C++ side and is deleted at the end.
    EXPECT_EQ(lua_objlen(state, -1), sizeof(TMessage*));
    EXPECT_EQ(ToMessage(state, -1), message);

    // The wrapper takes the value on top of the stack, so a copy is pushed and the original stays
    // for the comparison below.
    lua_pushvalue(state, -1);
    auto* wrapper = new TLuaMessageWrapper(state);  // takes the copy
    EXPECT_EQ(wrapper->GetType(), kButtonPress);
    EXPECT_EQ(wrapper->GetName(), TString("ok"));
    EXPECT_EQ(wrapper->GetLuaMessage(), message);
    EXPECT_TRUE(wrapper->IsKindOf(TMessage::GetFactory()));
    EXPECT_TRUE(wrapper->IsKindOf(TLuaMessageWrapper::GetFactory()));
    EXPECT_FALSE(wrapper->IsOfType(TLuaMessageWrapper::GetFactory()));
    wrapper->PushValue();
    // For userdata raw equality means the same object, so PushValue must hand back the original
    // and not a new userdata around the same pointer.
    EXPECT_TRUE(lua_rawequal(state, -1, -2));
    lua_pop(state, 2);
    // The wrapper goes while its Lua state is still open, and without taking the message with it.
    delete wrapper;

    // Values that hold no message.
    lua_pushnil(state);
    EXPECT_EQ(ToMessage(state, -1), nullptr);
    // This block has the right size, so size alone must not be enough to pass as a message.
    lua_newuserdata(state, sizeof(TMessage*));
    EXPECT_EQ(ToMessage(state, -1), nullptr);  // no message metatable
    lua_pushinteger(state, 7);
    EXPECT_EQ(ToMessage(state, -1), nullptr);
    lua_pop(state, 3);
    delete message;
    lua_close(state);
}

}  // namespace
}  // namespace CV50
