// start_level and complete_level on the game timer the framework's start-up
// makes and the guest profile it opens, with level records read by a resource
// layer.
#include <gtest/gtest.h>

#include <string>

#include "framework/actions/actionlist.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"
#include "framework/game/gameentry.h"
#include "framework/game/orvelwindow.h"
#include "framework/library/actions/gameclock.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/resourcelayer.h"
#include "framework/state/levels.h"
#include "framework/state/tokensections.h"
#include "framework/core/gametimer.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/core/frameworkapp.h"

namespace orvel {
namespace {

class LevelActions : public test::FrameworkAppTest {
protected:
    LevelActions() : FrameworkAppTest("orvellevels") {}

    void WriteAssets() override {
        WriteAsset("sysconfig.ogc", "<c/>");
        WriteAsset("scripts/orvel.lua",
                   "PushModal(\"Orvel\")\nDoWindow { typename = \"OrvelWindow\", name = "
                   "\"orvel\", w = 1024, h = 768 }\n");
        WriteAsset("items/items.orl", "<layer/>");
        WriteAsset("items/items.ols", R"(<resources><level_data>
              <level name="first" time_limit="60" reward="5" fast_time="600" fast_reward="2" fast_type="fast"
                     expert_reward="4" expert_type="expert">
                <pass_actions><test_trace id="pass"/></pass_actions>
                <fail_actions><test_trace id="fail"/></fail_actions>
              </level>
              <level name="quick" fast_time="0" fast_reward="2" fast_type="fast"><pass_actions/></level>
            </level_data></resources>)");
    }
    void SetUp() override {
        FrameworkAppTest::SetUp();
        StartFramework("scripts/orvel.lua");
        Frame();
        ASSERT_NE(GetGameTimer(), nullptr);
        Layer* items = new ResourceLayer("items", true);
        AddResidentLayer(items);
        for (int i = 0; i < 50 && items->LoadStep(); ++i) {}
        ASSERT_EQ(LevelCount(), 2u);
        tokens_ = GetTokensSection();
        levels_ = GetLevelsSection();
        ASSERT_TRUE(tokens_ && levels_);
        TakeTestTrace();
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
    static void Run(const std::string& actions) { ActionList::Run(TestList("<l>" + actions + "</l>"), kEmptyContext); }

    profilesections::Tokens* tokens_ = nullptr;
    profilesections::Levels* levels_ = nullptr;
    int ticks_ = 0;
};

TEST_F(LevelActions, StartAndCompleteALevel) {
    ClockTimer& timer = *GetGameTimer();
    Run(R"(<add_tokens amount="4"/><start_level/>)");
    EXPECT_TRUE(LevelStartedFlag());
    EXPECT_EQ(GameClockTotalTime(timer), 60000u);
    EXPECT_EQ(GameClockFastTime(timer), 600000u);
    EXPECT_EQ(tokens_->GetTypes().at("").marked, 4u);
    Frame();
    EXPECT_GT(timer.Elapsed(), 0u);
    Run(R"(<complete_level passed="1"/>)");
    EXPECT_EQ(TakeTestTrace(), "pass");
    EXPECT_FALSE(LevelStartedFlag());
    EXPECT_EQ(tokens_->FindTotal(""), 9);
    EXPECT_EQ(tokens_->FindTotal("fast"), 2);  // well inside the fast time
    EXPECT_EQ(tokens_->FindTotal("expert"), 0);
    EXPECT_TRUE(levels_->IsPassed(0));
    Run(R"(<start_level/><complete_level passed="1" expert="1"/>)");
    EXPECT_EQ(tokens_->FindTotal("expert"), 4);
    EXPECT_EQ(TakeTestTrace(), "pass");
    // Not passed: no tokens, the fail list, and still the result and the flag.
    Run(R"(<start_level/><complete_level passed="0"/>)");
    EXPECT_EQ(TakeTestTrace(), "fail");
    EXPECT_EQ(tokens_->FindTotal(""), 14);
    EXPECT_FALSE(LevelStartedFlag());
    // An elapsed time not below the fast time gives no fast reward.
    levels_->SetCurrentLevel(1);
    Run(R"(<start_level/><complete_level passed="1"/>)");
    EXPECT_EQ(tokens_->FindTotal("fast"), 4);  // two from each earlier pass, none here
    EXPECT_TRUE(levels_->IsPassed(1));
}

// A current level without a record: the timer runs on zero limits; the result is still kept,
// nothing is added and no list runs.
TEST_F(LevelActions, ALevelWithoutARecord) {
    ClockTimer& timer = *GetGameTimer();
    levels_->SetCurrentLevel(7);
    Run(R"(<set_game_clock_time total_time="5" fast_time="5"/><add_tokens amount="3"/><start_level/>)");
    EXPECT_EQ(GameClockTotalTime(timer), 0u);
    EXPECT_EQ(GameClockFastTime(timer), 0u);
    Frame();
    EXPECT_GT(timer.Elapsed(), 0u);  // started
    EXPECT_TRUE(LevelStartedFlag());
    EXPECT_EQ(tokens_->GetTypes().at("").marked, 3u);
    Run(R"(<complete_level passed="1"/>)");
    EXPECT_FALSE(LevelStartedFlag());
    EXPECT_TRUE(levels_->IsPassed(7));
    EXPECT_EQ(tokens_->FindTotal(""), 3);
    EXPECT_EQ(TakeTestTrace(), "");
}

}  // namespace
}  // namespace orvel
