// The game time display made by a screen's element, driven by the game timer
// through its carriers' update and pre-draw steps: the digits, the hand, the
// line and the fast-time mark, the lists at the limits, and carriers that go.
#include "framework/state/screenitems/gametimedisplay.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"
#include "framework/game/gameentry.h"
#include "framework/library/actions/gameclock.h"
#include "framework/scene/attachedobject.h"
#include "framework/core/gametimer.h"
#include "tests/framework/state/screenitemsfixture.h"

namespace orvel {
namespace {

using screenitems::GameTimeDisplay;

uint32_t gNow = 0;
uint32_t Now() { return gNow; }

class GameTimeDisplayTest : public test::ScreenItemsTest {
protected:
    void WriteAssets() override {
        WriteAsset("sysconfig.ogc", "<c/>");
        const std::string sprites = R"(<string name="d1" key=":"/><string name="d2" key=":"/>)" +
                                    test::Box("a1", 0, 0, 10, 10) + test::Box("a2", 0, 0, 10, 10) +
                                    test::Box("line", 0, 0, 10, 10) + test::Box("from", 0, 0, 10, 10) +
                                    test::Box("to", 100, 200, 10, 10) + test::Box("fast", 0, 0, 10, 10);
        WriteScreen("clock", sprites,
                    R"(<action_list name="expired"><test_trace id="expired"/></action_list>)"
                    R"(<action_list name="fast_list"><test_trace id="fast"/></action_list>)"
                    R"(<action_list name="thaw"><test_trace id="thaw"/></action_list>)"
                    R"(<game_time_display count_down="1" digital="d1" analog="a1"/>)"
                    R"(<game_time_display digital="d2" analog="a2" linear_display="line" linear_start="from")"
                    R"( linear_end="to" fast_time="fast" time_expired_actions="expired")"
                    R"( fast_time_expired_actions="fast_list" unfreeze_actions="thaw"/>)");
    }
    void SetUp() override {
        test::ScreenItemsTest::SetUp();
        // The framework's start makes the game timer.
        FrameworkStartup();
        ASSERT_NE(GetGameTimer(), nullptr);
        gNow = 1000;
        SetFrameworkTimeSource(&Now);
        UpdateFrameDelta();
        screen_ = PushLoaded("clock");
    }
    void TearDown() override {
        test::ScreenItemsTest::TearDown();
        EXPECT_EQ(GameTimeDisplay::LiveCount(), 0u);
        SetFrameworkTimeSource(nullptr);
        ResetFrameTime();
    }
    // Arms the timer with the limits and starts it now.
    static void Arm(uint32_t limit, uint32_t fast) { ResetGameTimer(limit, fast, true); }
    // Moves the framework clock to t ms after the first tick.
    static void At(uint32_t t) {
        gNow = 1000 + t;
        UpdateFrameDelta();
    }
    Sprite* S(const char* name) const { return screen_->FindSprite(name); }
    void Draw(const char* name) const {
        Sprite* s = S(name);
        s->FindAttachedObject("game_time_display")->PreDraw(s);
    }
    std::u16string Digits(const char* name) const {
        Draw(name);
        return StringIn(screen_, name)->GetPrefixText() + u":" + StringIn(screen_, name)->GetTrailingText();
    }

    Screen* screen_ = nullptr;
};

TEST_F(GameTimeDisplayTest, EachSpriteShowsTheTimer) {
    struct Case {
        uint32_t limit;
        uint32_t t;
        const char16_t* down;
        const char16_t* up;
        float downAngle;
        float upAngle;
        float lineX;
    };
    const float turn = CV50::kTwoPi;
    const Case cases[] = {
        {60000, 15000, u"0:45", u"0:15", turn * 0.75f, turn * 0.25f, 25.0f},
        // Seconds are truncated, not rounded.
        {60000, 59999, u"0:00", u"0:59", turn / 60000.0f, turn * 59999.0f / 60000.0f, 99.99833f},
        // Past the limit: nothing left; the hand stays at a full turn.
        {60000, 70000, u"0:00", u"1:10", 0.0f, turn, 100.0f},
        {600000, 3723000, u"0:00", u"62:03", 0.0f, turn, 100.0f},
        // No limit: the time used, the hand and the line at their start.
        {0, 5000, u"0:05", u"0:05", 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.t));
        At(0);
        Arm(c.limit, c.limit / 3);
        At(c.t);
        EXPECT_EQ(Digits("d1"), c.down);
        EXPECT_EQ(Digits("d2"), c.up);
        Draw("a1");
        Draw("a2");
        Draw("line");
        Draw("fast");
        EXPECT_FLOAT_EQ(S("a1")->GetAngle(), c.downAngle);
        EXPECT_FLOAT_EQ(S("a2")->GetAngle(), c.upAngle);
        EXPECT_FLOAT_EQ(S("line")->GetPosition().x, c.lineX);
        EXPECT_FLOAT_EQ(S("line")->GetPosition().y, c.lineX * 2.0f);
        EXPECT_NEAR(S("fast")->GetAngle(), c.limit != 0 ? turn / 3.0f : 0.0f, 1e-4f);
    }
}

TEST_F(GameTimeDisplayTest, EachListRunsOncePerCrossing) {
    At(0);
    Arm(60000, 20000);
    At(19999);
    Tick();
    EXPECT_EQ(TakeTestTrace(), "");
    // Four carriers update in each of two ticks: the list runs once.
    At(20000);
    Tick();
    Tick();
    EXPECT_EQ(TakeTestTrace(), "fast");
    At(60000);
    Tick();
    Tick();
    EXPECT_EQ(TakeTestTrace(), "expired");
    // A reset below the fast time lets the list run again when it is reached anew.
    Arm(60000, 20000);
    Tick();
    EXPECT_EQ(TakeTestTrace(), "");
    At(80000);
    Tick();
    EXPECT_EQ(TakeTestTrace(), "fast");
    EventUnfreezeClock::Fire(EventUnfreezeClockArgListType(GetGameTimer()));
    EXPECT_EQ(TakeTestTrace(), "thaw");
}

TEST_F(GameTimeDisplayTest, CarriersThatGoAndTheDisplayThatGoes) {
    const size_t records = AttachedObject::LiveCount();
    At(0);
    Arm(60000, 20000);
    Sprite* d2 = S("d2");
    screen_->RemoveSprite(d2);
    delete d2;
    EXPECT_EQ(AttachedObject::LiveCount(), records - 1);
    // The others go on; the lists run with the next carrier as their sprite.
    At(20000);
    Tick();
    EXPECT_EQ(TakeTestTrace(), "fast");
    Draw("a2");
    EXPECT_FLOAT_EQ(S("a2")->GetAngle(), CV50::kTwoPi / 3.0f);
    // The line going takes its ends with it; the hand stays.
    Sprite* line = S("line");
    screen_->RemoveSprite(line);
    delete line;
    Draw("a2");
    // Deleting the displays detaches them from every sprite they still know.
    EventDestroyingLayer::Fire(EventDestroyingLayerArgListType(screen_));
    EXPECT_EQ(GameTimeDisplay::LiveCount(), 0u);
    for (const char* name : {"d1", "a1", "a2", "fast"})
        EXPECT_EQ(S(name)->FindAttachedObject("game_time_display"), nullptr);
    EXPECT_EQ(AttachedObject::LiveCount(), records - 6);
    Tick();
    ClearScene();
}

}  // namespace
}  // namespace orvel
