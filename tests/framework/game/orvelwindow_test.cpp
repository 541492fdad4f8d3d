// The framework's window and tick as the game's hooks run them: the framework
// start-up over an application on the null backend with the recording device,
// a main script that pushes the modal window "Orvel" holding the OrvelWindow,
// and frames made of the update and draw hooks.
#include "framework/game/orvelwindow.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/app/engineevent.h"
#include "engine/app/modalwindow.h"
#include "engine/app/windowmanager.h"
#include "engine/render/gfx/device.h"
#include "framework/actions/actionlist.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"
#include "framework/game/gameentry.h"
#include "framework/core/quad.h"
#include "framework/core/stringtable.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/sprite.h"
#include "framework/core/gametimer.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/core/frameworkapp.h"

namespace orvel {
namespace {

// Starts the framework on a test application with one of several small scripts, then drives it
// through the same hooks the game uses: frames, engine events and direct ticks. Results are read
// from the modal stack, the log, the device's recorded calls, the action trace and two event
// counters. The counters are connected before the start-up so that they see what it sets off.
// Focus, hook lists, exit flags and the time source are global to the process, so the teardown
// puts them back for the tests that follow.
constexpr char kOrvelWindow[] = "DoWindow { typename = \"OrvelWindow\", name = \"orvel\", w = 1024, h = 768 }\n";

// A window that makes the device's next scene begin fail: drawn below the
// OrvelWindow, it makes the window's own mid-frame BeginDraw fail.
class LosingWindow : public CV50::TWindow {
public:
    // The factory registered under "Losing" in SetUp; scripts/losing.lua makes the window through
    // that type name.
    static CV50::TWindow* Create() { return new LosingWindow(); }
    void Draw() override {
        // Sets up the failure while the scene is already open, so it hits the next BeginScene of
        // this same frame. Clearing the flag afterwards keeps it to a single frame.
        if (armed) device->FailNext("BeginScene", CV50::kDevErrDeviceLost);
        armed = false;
    }
    // Static because the script creates the window and the test holds no pointer to it.
    static inline bool armed = false;
    static inline CV50::gfx::TRecordingDevice* device = nullptr;
};

// A sprite kind recording its text-input slots.
class RecordingSprite : public Sprite {
public:
    // Records the flag as well, since it is the second argument of SetKeyboardFocus handed on:
    // true gives "begin1", and a call without it gives "begin0".
    void BeginTextInput(bool flag) override { calls += flag ? "begin1 " : "begin0 "; }
    void EndTextInput() override { calls += "end "; }
    void OnChar(char16_t c) override { calls += std::string("char") + char(c) + " "; }
    std::string calls;
};

class FrameworkWindow : public test::FrameworkAppTest {
protected:
    FrameworkWindow() : FrameworkAppTest("hv_orvelwindow_") {}

    void WriteAssets() override {
        // The colour drawn over the game while the application is without focus. The tests that
        // compare draw counts depend on it being visible.
        WriteAsset("sysconfig.ogc", "<c><lost_focus alpha=\"255\" red=\"200\" green=\"10\" blue=\"20\"/></c>");
        WriteAsset("scripts/orvel.lua", std::string("PushModal(\"Orvel\")\n") + kOrvelWindow);
        // b is pushed last and ends up on top, so a close request finds two modals above Orvel.
        WriteAsset("scripts/stack.lua",
                   std::string("PushModal(\"Orvel\")\n") + kOrvelWindow + "PushModal(\"a\")\nPushModal(\"b\")\n");
        // The Losing window belongs to a modal pushed before Orvel, so it is drawn first and can
        // spoil the scene that the OrvelWindow reopens.
        WriteAsset("scripts/losing.lua", std::string("PushModal(\"under\")\n") +
                                             "DoWindow { typename = \"Losing\", w = 10, h = 10 }\n" +
                                             "PushModal(\"Orvel\")\n" + kOrvelWindow);
        WriteAsset("scripts/none.lua", "-- no window\n");
        WriteAsset("scripts/broken.lua", "error(\"broken\")\n");
    }
    void SetUp() override {
        FrameworkAppTest::SetUp();
        ticks_ = 0;
        // The handler posts its own event again, and a posted event waits for the next dispatch.
        // The chain therefore advances by one per tick, which makes ticks_ a count of ticks. It
        // needs a first post from outside to get going.
        tickCounter_ = EventConnection::Connect<EventTowersOfLondonUpdatedArgListType>([this](const auto&) {
            ++ticks_;
            EventTowersOfLondonUpdated::Post(EventTowersOfLondonUpdatedArgListType(0));
        });
        exits_ = 0;
        exitCounter_ = EventConnection::Connect<EventExitArgListType>([this](const auto&) { ++exits_; });
        // After the base SetUp, because the window manager comes from the application, and before
        // Start, whose script may use the class.
        Manager()->RegisterWindowClass(CV50::TString("Losing"), &LosingWindow::Create);
        LosingWindow::device = device_.get();
        // Taking the trace also empties it, so entries from an earlier test do not show up in this
        // one.
        TakeTestTrace();
    }
    void TearDown() override {
        // Also reached by tests that never called Start, and for a second time by the shutdown
        // test, which stops the framework itself.
        StopFramework();
        // Later suites in this program run the framework's services without a start-up.
        SetFrameworkExiting(false);
        SetFrameworkTimeSource(nullptr);
        ResetWindowState();
        SetFrameworkWindowCreated(false);
        // Both handlers capture this fixture, so they are cut off before it goes away.
        tickCounter_.Disconnect();
        exitCounter_.Disconnect();
        FrameworkAppTest::TearDown();
    }

    CV50::TWindowManager* Manager() const { return app_->GetWindowManager(); }
    void Start(const char* script) {
        StartFramework(script);
        // The tick counter's first post.
        EventTowersOfLondonUpdated::Post(EventTowersOfLondonUpdatedArgListType(0));
    }
    // One frame is an update with a fixed step of a sixtieth of a second and then a draw. It makes
    // two ticks as long as the device is present, so waiting n frames for a posted event gives it
    // 2n chances to fire.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            UpdateApp(1.0f / 60.0f);
            DrawApp();
        }
    }
    void Send(int type, int param = 0) {
        CV50::EngineEvent event;
        event.type = type;
        event.param = param;
        HandleAppMessage(&event);
    }
    int Quits() const {
        int n = 0;
        // The method is const and so is backend_ inside it; the cast is there to call Calls. Just
        // quits with code 0 are counted.
        for (const std::string& call : const_cast<CV50::sys::TNullBackend&>(backend_).Calls())
            n += call == "PostQuit 0" ? 1 : 0;
        return n;
    }
    // The top modal comes first. The names are copied, so the list stays valid after modals are
    // popped.
    std::vector<std::string> ModalNames() const {
        std::vector<std::string> names;
        for (CV50::TModalWindow* m : Manager()->GetModalStack()) names.emplace_back(m->GetName().View());
        return names;
    }

    int ticks_ = 0;
    int exits_ = 0;
    EventConnection tickCounter_;
    EventConnection exitCounter_;
};

TEST_F(FrameworkWindow, TheScriptMakesTheWindowUnderOrvel) {
    Start("scripts/orvel.lua");
    ASSERT_EQ(ModalNames().front(), "Orvel");
    CV50::TWindow* window = Manager()->GetTopModal()->FindByName(CV50::TString("orvel"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsKindOf(OrvelWindow::GetFactory()));
    EXPECT_TRUE(IsFrameworkWindowCreated());
    // It has the keys and hears when the mouse leaves.
    EXPECT_EQ(Manager()->GetFocus(), window);
    EXPECT_EQ(Manager()->GetTopModal()->GetFocusWindow(), window);
    EXPECT_TRUE(Manager()->GetTopModal()->IsTracked(window));
    EXPECT_TRUE(HasAppFocus());
}

TEST_F(FrameworkWindow, TwoTicksAFrameAndOneWhileTheDeviceIsLost) {
    Start("scripts/orvel.lua");
    Frames(5);
    // Five frames of two ticks.
    EXPECT_EQ(ticks_, 10);
    device_->SimulateLoss();
    Frames(1);  // the frame that finds the device lost
    // The frame that discovers the loss is left out of the count, as it belongs to neither state.
    // The next five run one tick each.
    ticks_ = 0;
    Frames(5);
    EXPECT_EQ(ticks_, 5);
}

TEST_F(FrameworkWindow, NoTickBeforeTheGameTimerExists) {
    // The task is added by hand and Start is not called, so there is no game timer.
    auto* task = new TickTask();
    app_->AddTask(task);
    // With an event waiting, a count of zero means that nothing was dispatched, not that there was
    // nothing to dispatch.
    EventTowersOfLondonUpdated::Post(EventTowersOfLondonUpdatedArgListType(0));
    Frames(3);
    EXPECT_EQ(ticks_, 0);
    // Removes the event still waiting, which would otherwise be counted by a later test.
    Dispatcher::Instance().DropAll();
}

TEST_F(FrameworkWindow, TheFrameworkTimeStartsAtStepSeven) {
    backend_.AdvanceTime(5000);
    EXPECT_EQ(GetFrameworkTime(), 0u);
    // Starts at 1, so the 0 expected below also proves that the handler ran during the start-up.
    uint32_t duringStartup = 1;
    EventConnection startup = EventConnection::Connect<EventLoadSysConfigArgListType>(
        [&](const auto&) { duringStartup = GetFrameworkTime(); });
    Start("scripts/none.lua");
    EXPECT_EQ(duringStartup, 0u);
    // Before and during the start-up the framework time reads 0 although the application clock is
    // past 5000. Afterwards it follows that clock and does not count from zero.
    EXPECT_EQ(GetFrameworkTime(), app_->GetTime());
    EXPECT_GE(GetFrameworkTime(), 5000u);
}

TEST_F(FrameworkWindow, CloseRequestPopsTheModalsAboveOrvelThenAsksToExit) {
    Start("scripts/stack.lua");
    ASSERT_EQ(ModalNames().size(), 4u);  // b, a, Orvel, the screen
    Send(CV50::kEventClose);
    EXPECT_EQ(ModalNames().front(), "Orvel");
    // What remains is Orvel and the engine's own screen below it.
    EXPECT_EQ(ModalNames().size(), 2u);
    EXPECT_EQ(exits_, 0);  // posted: it fires at the next tick
    Frames(2);
    EXPECT_EQ(exits_, 1);
    EXPECT_EQ(Quits(), 1);
}

TEST_F(FrameworkWindow, CloseRequestWithoutTheGameWindowExitsAtOnce) {
    // This script pushes no Orvel modal, so there is nothing to pop down to, and the request must
    // still lead to exactly one exit and one quit.
    Start("scripts/none.lua");
    Send(CV50::kEventClose);
    Frames(2);
    EXPECT_EQ(exits_, 1);
    EXPECT_EQ(Quits(), 1);
}

TEST_F(FrameworkWindow, AnExitRequestListDecidesInsteadOfThePost) {
    Start("scripts/orvel.lua");
    // The last argument says whether the list survives a layer transition; false lets the next
    // transition drop it.
    SetHookActions(HookKind::kExitRequest, TestList(R"(<l><test_trace id="asked"/></l>)"), false);
    Send(CV50::kEventClose);
    // Enough ticks for a posted exit to arrive, so the zeros below show that none was posted.
    Frames(3);
    EXPECT_EQ(TakeTestTrace(), "asked");
    EXPECT_EQ(exits_, 0);
    EXPECT_EQ(Quits(), 0);
}

TEST_F(FrameworkWindow, ASuspendedExitGoesOnceAtTheEndOfTheTickAfterTheLift) {
    Start("scripts/orvel.lua");
    SuspendExitRequest();
    RequestExit();
    // Two requests during the suspension leave one deferred exit; the count of 1 at the end
    // depends on that.
    RequestExit();
    EXPECT_TRUE(IsExitDeferred());
    Frames(3);
    EXPECT_EQ(exits_, 0);
    SetHookActions(HookKind::kExitRequest, SharedPtr<ActionList>(), false);  // lifts the suspension
    EXPECT_FALSE(IsExitSuspended());
    // Called directly because a frame runs two ticks, which would hide that posting the exit and
    // firing it happen in different ticks.
    OrvelTick();  // re-issues the request at its end: EventExit is posted
    EXPECT_FALSE(IsExitDeferred());
    EXPECT_EQ(exits_, 0);
    OrvelTick();
    EXPECT_EQ(exits_, 1);
    // Further frames show that the deferred request was used up and does not fire again.
    Frames(3);
    EXPECT_EQ(exits_, 1);
}

TEST_F(FrameworkWindow, FocusChangesFireAndRunTheirLists) {
    int fired = 0;
    EventConnection focus = EventConnection::Connect<EventAppFocusArgListType>([&](const auto&) { ++fired; });
    // A display-mode change before the window exists only reaches the window manager.
    Send(CV50::kEventDisplayMode);
    EXPECT_EQ(fired, 0);
    Start("scripts/orvel.lua");
    // The one event comes from the start-up, when the new window gains the focus. The hook lists
    // are set after it, so they do not see it.
    EXPECT_EQ(fired, 1);
    SetHookActions(HookKind::kGainFocus, TestList(R"(<l><test_trace id="gain"/></l>)"), false);
    SetHookActions(HookKind::kLostFocus, TestList(R"(<l><test_trace id="lost"/></l>)"), false);
    SetAppFocus(true);  // the current value: nothing
    Send(CV50::kEventActivate, 1);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(TakeTestTrace(), "");
    Send(CV50::kEventActivate, 0);
    // The focus was lost one line earlier, and the display-mode change brings it back. That makes
    // two more events, three in all, with the lists run in the order lost, gain.
    Send(CV50::kEventDisplayMode);
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(TakeTestTrace(), "lost gain");
}

TEST_F(FrameworkWindow, KeysGoToTheHooksOrTheFocusedSprite) {
    Start("scripts/orvel.lua");
    SetHookActions(HookKind::kEscape, TestList(R"(<l><test_trace id="escape"/></l>)"), false);
    SetHookActions(HookKind::kEnter, TestList(R"(<l><test_trace id="enter"/></l>)"), false);
    SetHookActions(HookKind::kMissedKey, TestList(R"(<l><test_trace id="missed"/></l>)"), false);
    // No sprite has the keyboard yet, so an ordinary character ends in the missed-key list.
    Send(CV50::kEventChar, 'x');
    EXPECT_EQ(TakeTestTrace(), "missed");
    RecordingSprite sprite;
    SetKeyboardFocus(&sprite, true);
    SetKeyboardFocus(&sprite, false);  // already the holder: nothing
    // 27 and 13 run the escape and enter lists even while a sprite has the focus, and the sprite
    // does not see them. 'a' goes to the sprite, so the missed-key list stays silent.
    for (int c : {27, 13, int('a')}) Send(CV50::kEventChar, c);
    EXPECT_EQ(TakeTestTrace(), "escape enter");
    EXPECT_EQ(sprite.calls, "begin1 chara ");
    SetInputBlocked(true);
    // While input is blocked, neither the lists nor the sprite get anything, although the sprite
    // still holds the focus.
    for (int c : {27, 13, int('b')}) Send(CV50::kEventChar, c);
    EXPECT_EQ(TakeTestTrace(), "");
    EXPECT_EQ(sprite.calls, "begin1 chara ");
    SetInputBlocked(false);
    // A null holder gives up the focus and ends the text input of the previous one.
    SetKeyboardFocus(nullptr);
    EXPECT_EQ(sprite.calls, "begin1 chara end ");
}

TEST_F(FrameworkWindow, ALayerTransitionDropsTheFocusAndTheUnkeptLists) {
    Start("scripts/orvel.lua");
    RecordingSprite sprite;
    SetKeyboardFocus(&sprite);
    const HookKind kinds[] = {HookKind::kMissedKey,   HookKind::kEnter,     HookKind::kEscape,
                              HookKind::kExitRequest, HookKind::kLostFocus, HookKind::kGainFocus};
    // Enter is the one kind marked to be kept; the loop at the end expects it to be the sole
    // survivor.
    for (HookKind kind : kinds) SetHookActions(kind, TestList("<l/>"), kind == HookKind::kEnter);
    // Fire runs the handlers at once, so the effects can be checked without a tick.
    EventLayerTransition::Fire(EventLayerTransitionArgListType());
    EXPECT_EQ(GetKeyboardFocus(), nullptr);
    EXPECT_EQ(sprite.calls, "begin0 ");  // no end of text input
    for (HookKind kind : kinds) EXPECT_EQ(bool(GetHookActions(kind)), kind == HookKind::kEnter) << int(kind);
}

TEST_F(FrameworkWindow, ADestroyedHolderLosesTheFocus) {
    auto* sprite = new RecordingSprite();
    SetKeyboardFocus(sprite);
    ASSERT_EQ(GetKeyboardFocus(), sprite);
    // Made with new so that the test chooses when it dies. The focus has to be cleared by the
    // destruction itself, since nothing else here resets it.
    delete sprite;
    EXPECT_EQ(GetKeyboardFocus(), nullptr);
    SetKeyboardFocus(nullptr);  // no previous holder to end
}

TEST_F(FrameworkWindow, BlockedInputDrawsNothing) {
    Start("scripts/orvel.lua");
    Frames(1);
    auto drawsInAFrame = [&] {
        // Drops the calls recorded so far, so the pair holds the scene begins and primitive draws
        // of one frame.
        device_->ClearCalls();
        Frames(1);
        return std::make_pair(device_->CountCalls("BeginScene"), device_->CountCalls("DrawPrimitiveUP"));
    };
    const auto focused = drawsInAFrame();
    EXPECT_EQ(focused.first, 2u);  // the window ends and reopens the scene
    SetAppFocus(false);            // the fixture's lost-focus colour dims the game
    const auto dimmed = drawsInAFrame();
    EXPECT_GT(dimmed.second, focused.second);
    SetInputBlocked(true);
    const auto blocked = drawsInAFrame();
    // The application is still without focus here. The window neither splits the scene nor draws
    // the dimming, so the draw count falls back to that of the focused frame.
    EXPECT_EQ(blocked.first, 1u);
    EXPECT_EQ(blocked.second, focused.second);
}

TEST_F(FrameworkWindow, AFailedMidFrameBeginDrawEndsTheWindowsDrawing) {
    Start("scripts/losing.lua");
    Frames(1);
    device_->ClearCalls();
    Frames(1);
    // The baseline is taken with the focus held and no failure set up.
    const size_t undimmed = device_->CountCalls("DrawPrimitiveUP");
    // Without focus the window would dim the game; its scene cannot reopen.
    SetAppFocus(false);
    LosingWindow::armed = true;
    device_->ClearCalls();
    Frames(1);
    // The failed attempt is recorded too: one begin for the frame and one for the window's attempt
    // to reopen the scene. An unchanged draw count then shows that the window stopped before
    // dimming.
    EXPECT_EQ(device_->CountCalls("BeginScene"), 2u);
    EXPECT_EQ(device_->CountCalls("DrawPrimitiveUP"), undimmed);
    // After the failed begin the scene is closed, so a stray EndDraw or 2D begin would leave its
    // message in the log.
    EXPECT_EQ(LogCount("EndDraw called when not in a BeginDraw block"), 0) << Log();
    EXPECT_EQ(LogCount("Begin2d"), 0) << Log();
}

// The window makes no text target: a screen without text (a loading screen)
// is shown without it, and the first text makes it.
TEST_F(FrameworkWindow, NoTextTargetBeforeTheFirstText) {
    Start("scripts/orvel.lua");
    Frames(2);
    EXPECT_FALSE(GetTextTarget());
}

TEST_F(FrameworkWindow, ShutdownRunsItsStepsInOrder) {
    Start("scripts/orvel.lua");
    Frames(1);
    ASSERT_TRUE(CreateTextTarget());  // as the first text does
    // Run returns false because the wait with count -1 is still pending, which leaves a live run
    // for the shutdown to stop.
    ASSERT_FALSE(ActionList::Run(TestList(R"(<l><test_wait id="w" count="-1"/></l>)"), kEmptyContext));
    UpdateActionRuns();
    std::string seen;
    EventConnection transition = EventConnection::Connect<EventLayerTransitionArgListType>(
        [&](const auto&) { seen += std::string("transition:") + (IsFrameworkExiting() ? "exiting " : "running "); });
    EventConnection shutdown = EventConnection::Connect<EventShutdownArgListType>([&](const auto&) {
        // Notes what still exists while the shutdown event runs: the text target and the game
        // timer go after it, not before.
        seen += "shutdown:";
        seen += backend_.CursorShown() ? "cursor " : "nocursor ";
        seen += GetTextTarget() ? "target " : "notarget ";
        seen += GetGameTimer() != nullptr ? "timer" : "notimer";
    });
    // Hidden first, so "cursor" in the result shows that the shutdown had turned it on again.
    app_->ShowCursor(false);
    StopFramework();
    EXPECT_EQ(seen, "transition:exiting shutdown:cursor target timer");
    const std::string trace = TakeTestTrace();
    // " stop:w" has 7 characters. It must be the last entry, so the waiting action is stopped
    // after everything else that was traced.
    EXPECT_EQ(trace.substr(trace.size() - 7), " stop:w") << trace;
    EXPECT_EQ(LiveActionRunCount(), 0u);
    EXPECT_FALSE(GetTextTarget());
    EXPECT_EQ(GetGameTimer(), nullptr);
    EXPECT_EQ(XmlArena::BlockCount(), 0u);
    EXPECT_TRUE(IsFrameworkExiting());
    // Once exiting, the tick dispatches and ends there.
    EventTowersOfLondonUpdated::Post(EventTowersOfLondonUpdatedArgListType(0));
    // An event is waiting, so the tick has something to dispatch although the game timer is
    // already gone.
    OrvelTick();
}

TEST_F(FrameworkWindow, AFailingMainScriptStillStartsTheTick) {
    Start("scripts/broken.lua");
    EXPECT_EQ(LogCount("Failed to run script scripts/broken.lua"), 1) << Log();
    // The script failed before it could make a window, yet the start-up went on to the tick.
    EXPECT_FALSE(IsFrameworkWindowCreated());
    Frames(1);
    EXPECT_EQ(ticks_, 2);  // the engine's screen is a modal window: both passes run
}

}  // namespace
}  // namespace orvel
