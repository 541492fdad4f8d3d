// The game-clock actions on the game timer the framework's start-up makes,
// with the program's application over the null backend; and show_character,
// whose commands wait for the figure's turn.
#include "framework/library/actions/gameclock.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/actions/actionlist.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"
#include "framework/game/gameentry.h"
#include "framework/game/orvelwindow.h"
#include "framework/scene/character.h"
#include "framework/scene/layerstack.h"
#include "framework/state/screen.h"
#include "framework/core/gametimer.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/core/frameworkapp.h"

namespace orvel {
namespace {

class GameClockTest : public test::FrameworkAppTest {
protected:
    GameClockTest() : FrameworkAppTest("orvelgameclock") {}

    void WriteAssets() override {
        WriteAsset("sysconfig.ogc", "<c/>");
        WriteAsset("scripts/orvel.lua",
                   "PushModal(\"Orvel\")\nDoWindow { typename = \"OrvelWindow\", name = "
                   "\"orvel\", w = 1024, h = 768 }\n");
        WriteAsset("room/room.orl", R"(<layer version="2"><region name="spot"/></layer>)");
        WriteAsset("characters/still.ols", R"(<character width="1024" height="768"/>)");
    }
    void SetUp() override {
        FrameworkAppTest::SetUp();
        StartFramework("scripts/orvel.lua");
        Frame();
        ASSERT_NE(GetGameTimer(), nullptr);
    }
    void TearDown() override {
        ClearScene();
        StopAllActionRuns();
        UpdateActionRuns();
        Dispatcher::Instance().DropAll();
        StopFramework();
        SetFrameworkExiting(false);
        SetFrameworkTimeSource(nullptr);
        ResetWindowState();
        SetFrameworkWindowCreated(false);
        FrameworkAppTest::TearDown();
    }
    // One frame: two ticks of 8 ms of application time each (the update, then the draw).
    void Frame() {
        for (int i = 0; i < 2; ++i) {
            backend_.AdvanceTime(8);
            if (ticks_++ % 2 == 0) {
                UpdateApp(1.0f / 60.0f);
            } else {
                DrawApp();
            }
        }
    }
    // Frames until the framework time has moved on by ms.
    void Wait(uint32_t ms) {
        const uint32_t until = GetFrameTime() + ms;
        while (static_cast<int32_t>(GetFrameTime() - until) < 0) Frame();
    }
    static void Run(const std::string& actions) { ActionList::Run(TestList("<l>" + actions + "</l>"), kEmptyContext); }
    static ClockTimer& Timer() { return *GetGameTimer(); }

    int ticks_ = 0;
};

TEST_F(GameClockTest, PauseTwiceResumeOnceStaysPaused) {
    Run(R"(<start_game_clock/><pause_game_clock/><pause_game_clock/><resume_game_clock/>)");
    EXPECT_TRUE(Timer().IsPaused());
    const uint32_t held = Timer().Elapsed();
    Wait(200);
    EXPECT_EQ(Timer().Elapsed(), held);
    Run(R"(<resume_game_clock force="1"/>)");
    EXPECT_FALSE(Timer().IsPaused());
    Wait(200);
    EXPECT_GE(Timer().Elapsed(), held + 200);
    // On a running timer resume changes nothing.
    Run(R"(<resume_game_clock/>)");
    EXPECT_FALSE(Timer().IsPaused());
}

// A second freeze before the first ends lengthens it: 5 s from the first call.
TEST_F(GameClockTest, FreezesAddUp) {
    Run(R"(<start_game_clock/>)");
    Wait(100);
    const uint32_t held = Timer().Elapsed();
    Run(R"(<freeze_game_clock freeze_time="2"/>)");
    Wait(1000);
    Run(R"(<freeze_game_clock freeze_time="3"/>)");
    Wait(3900);
    EXPECT_TRUE(Timer().IsFrozen());
    EXPECT_EQ(Timer().Elapsed(), held);
    Wait(200);
    EXPECT_FALSE(Timer().IsFrozen());
    EXPECT_GT(Timer().Elapsed(), held);
}

// A negative time counts as 0: "-0.5" freezes nothing (and says nothing); "nan"
// is refused by the reader (its one warning) and freezes nothing either.
TEST_F(GameClockTest, ANegativeFreezeFreezesNothing) {
    Run(R"(<start_game_clock/><freeze_game_clock freeze_time="-0.5"/><freeze_game_clock freeze_time="nan"/>)");
    EXPECT_FALSE(Timer().IsFrozen());
    Run(R"(<set_game_clock_time total_time="-3" fast_time="-1"/>)");
    EXPECT_EQ(GameClockTotalTime(Timer()), 0u);
    EXPECT_EQ(GameClockFastTime(Timer()), 0u);
    EXPECT_EQ(LogCount("Warning: cannot parse number freeze_time=nan in <freeze_game_clock>"), 1) << Log();
    EXPECT_EQ(LogCount("freeze"), 2) << Log();  // that line's two mentions only
}

TEST_F(GameClockTest, SetTimeAndReset) {
    Run(R"(<set_game_clock_time total_time="90" fast_time="45.5"/>)");
    EXPECT_FALSE(Timer().IsStarted());
    EXPECT_EQ(GameClockTotalTime(Timer()), 90000u);
    EXPECT_EQ(GameClockFastTime(Timer()), 45500u);
    Run(R"(<set_game_clock_time total_time="60" start_clock="1"/>)");
    EXPECT_TRUE(Timer().IsStarted());
    Wait(100);
    EXPECT_GE(Timer().Elapsed(), 100u);
    Run(R"(<stop_game_clock/>)");
    EXPECT_TRUE(Timer().IsStopped());
    // Reset keeps the total and fast times; it clears the rest.
    Run(R"(<reset_game_clock/>)");
    EXPECT_FALSE(Timer().IsStarted());
    EXPECT_FALSE(Timer().IsStopped());
    EXPECT_EQ(Timer().Elapsed(), 0u);
    EXPECT_EQ(GameClockTotalTime(Timer()), 60000u);
    EXPECT_EQ(GameClockFastTime(Timer()), 0u);
}

// show_character then hide_character in one turn: one command, with the last flag.
TEST_F(GameClockTest, ShowAndHideCharacterInOneTurnMerge) {
    Screen* room = CreateScreen("room", true, true);
    for (int i = 0; i < 100 && room->IsLoading(); ++i) Frame();
    EventAddCharacter::Fire(
        EventAddCharacterArgListType(CV50::TString("still"), room, room->FindSprite("spot"), CV50::TString()));
    auto* still = static_cast<Character*>(FindCharacter("still"));
    ASSERT_NE(still, nullptr);
    for (int i = 0; i < 100 && still->IsLoading(); ++i) Frame();
    Run(R"(<show_character character="still"/><hide_character character="still"/>)");
    EXPECT_EQ(still->PendingCommandCount(), 1u);
    for (int i = 0; i < 20 && still->PendingCommandCount() > 0; ++i) Frame();
    EXPECT_TRUE(still->IsHidden());
    Run(R"(<show_character character="nobody"/>)");
}

}  // namespace
}  // namespace orvel
