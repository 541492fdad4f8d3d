// The level display made by a screen's element over level records read from
// level_data: which level each slot offers, what it writes, the alternates,
// and selecting a slot's sprite.
#include "framework/state/screenitems/leveldisplay.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/game/gameentry.h"
#include "framework/core/layerloader.h"
#include "framework/library/actions/gameclock.h"
#include "framework/scene/marker.h"
#include "framework/scene/resourcelayer.h"
#include "framework/state/levels.h"
#include "framework/core/gametimer.h"
#include "tests/framework/state/screenitemsfixture.h"

namespace orvel {
namespace {

using Record = profilesections::Levels::Record;
using screenitems::LevelDisplay;

const char* const kLevels = R"(<level_data>
    <level name="L0" description="D0" display="pic" time_limit="90.5" reward="3000000000" fast_time="59.4">
      <select_actions><test_trace id="select0"/></select_actions></level>
    <level name="L1" time_limit="30" fast_time="10"><select_actions><test_trace id="select1"/></select_actions></level>
    <level name="L2"/><level name="L3"/>
  </level_data>)";

class LevelDisplayTest : public test::ScreenItemsTest {
protected:
    void WriteAssets() override {
        WriteAsset("sysconfig.ogc", "<c/>");
        std::string sprites = R"(<plain name="pic"/><marker name="m0"/>)";
        for (const char* name : {"n0", "d0", "t0", "r0", "f0", "g0", "n1", "n2", "n3", "t3"})
            sprites += std::string(R"(<string name=")") + name + R"(" key="K"/>)";
        WriteScreen("levels", sprites,
                    R"(<level_display><slot offset="0" name="n0" description="d0" display="m0" time_limit="t0")"
                    R"( reward="r0" fast_time="f0" fast_reward="g0"/>)"
                    R"(<slot name="n1"/><slot offset="-1" name="n2"/>)"
                    R"(<slot offset="1" range="2147483648" name="n3" time_limit="t3"/></level_display>)");
    }
    void SetUp() override {
        // The level lists only grow: each test starts from none.
        EventShutdown::Fire(EventShutdownArgListType());
        test::ScreenItemsTest::SetUp();
        FrameworkStartup();
        ASSERT_TRUE(CreateProfile(0, u"A"));
        ASSERT_TRUE(ActivateProfile(0));
    }
    void TearDown() override {
        test::ScreenItemsTest::TearDown();
        EXPECT_EQ(LevelDisplay::LiveCount(), 0u);
        EventShutdown::Fire(EventShutdownArgListType());
    }
    static void ReadLevels(const std::string& text) {
        std::string copy(text);
        XmlDocumentId id = 0;
        XmlNode* element = ParseXmlDocument("data", nullptr, copy.data(), uint32_t(copy.size()), false, &id);
        ASSERT_NE(element, nullptr);
        ResourceLayer layer("levels_test", false);
        LayerLoader<ResourceLayer> loader(&layer);
        ElementStatePtr state;
        EXPECT_FALSE(NodeHandler<ResourceLayer>::Instance().HandleElement(element, &layer, loader, state));
        ReleaseXmlDocument(id);
    }
    static void PassAll() {
        for (uint32_t i = 0; i < LevelCount(); ++i) GetLevelsSection()->RecordResult(Record{i, true, 1000, 1});
    }
    std::string Key(const char* name) const { return StringIn(screen_, name)->GetKey().CStr(); }
    std::u16string Shown(const char* name) const {
        sprites::String* s = StringIn(screen_, name);
        return s->GetPrefixText() + u"|" + s->GetTrailingText();
    }
    Sprite* S(const char* name) const { return screen_->FindSprite(name); }

    Screen* screen_ = nullptr;
};

TEST_F(LevelDisplayTest, SlotsOfferLevelsNearTheProgress) {
    ReadLevels(kLevels);
    ReadLevels(R"(<level_data><bonus name="B0"/></level_data>)");
    screen_ = PushLoaded("levels");
    // Offset 0 offers level 0; the second offset-0 slot the next one; offset -1
    // looks down from 0 and then up past the levels already offered.
    EXPECT_EQ(Key("n0"), "L0");
    EXPECT_EQ(Key("n1"), "L1");
    EXPECT_EQ(Key("n2"), "L2");
    // A spread of 2^31 is capped, so it cannot divide by zero: the last free level.
    EXPECT_EQ(Key("n3"), "L3");
    EXPECT_EQ(Key("d0"), "D0");
    EXPECT_EQ(static_cast<sprites::Marker*>(S("m0"))->GetTarget(), S("pic"));
    // 90.5 s as 1 and 31; 59.4 s as 0 and 59; the reward as unsigned.
    EXPECT_EQ(Shown("t0"), u"1|31");
    EXPECT_EQ(Shown("f0"), u"0|59");
    EXPECT_EQ(Shown("r0"), u"3000000000|");
    // A zero reward and a zero time limit hide their sprites.
    EXPECT_FALSE(S("g0")->IsVisible());
    EXPECT_FALSE(S("t3")->IsVisible());
    EXPECT_TRUE(S("n0")->IsEnabled());
    ClearScene();

    // All passed and none replayable: alternate records, disabled.
    PassAll();
    screen_ = PushLoaded("levels");
    for (const char* name : {"n0", "n1", "n2", "n3"}) {
        EXPECT_EQ(Key(name), "B0") << name;
        EXPECT_FALSE(S(name)->IsEnabled()) << name;
    }
    // Selecting an alternate record does nothing.
    GetLevelsSection()->SetCurrentLevel(2);
    EventSelectLevel::Fire(EventSelectLevelArgListType(S("n0")));
    EXPECT_EQ(GetLevelsSection()->GetCurrentLevel(), 2u);
    EXPECT_EQ(TakeTestTrace(), "");
    ClearScene();
}

TEST_F(LevelDisplayTest, WithoutAlternatesAFullSlotShowsNothing) {
    ReadLevels(kLevels);
    PassAll();
    screen_ = PushLoaded("levels");
    for (const char* name : {"n0", "n1", "n2", "n3"}) {
        EXPECT_EQ(Key(name), "K") << name;
        EXPECT_FALSE(S(name)->IsEnabled()) << name;
    }
    ClearScene();
}

TEST_F(LevelDisplayTest, SelectingASlotMakesItsLevelCurrent) {
    ReadLevels(kLevels);
    screen_ = PushLoaded("levels");
    ClockTimer* timer = GetGameTimer();
    ASSERT_NE(timer, nullptr);
    timer->Start();
    EventSelectLevel::Fire(EventSelectLevelArgListType(S("n1")));
    EXPECT_EQ(GetLevelsSection()->GetCurrentLevel(), 1u);
    EXPECT_EQ(TakeTestTrace(), "select1");
    // The timer is set up again, not started, with both times.
    EXPECT_FALSE(timer->IsStarted());
    EXPECT_EQ(timer->Elapsed(), 0u);
    EXPECT_EQ(GameClockTotalTime(*timer), 30000u);
    EXPECT_EQ(GameClockFastTime(*timer), 10000u);
    // Any sprite of the slot selects it.
    EventSelectLevel::Fire(EventSelectLevelArgListType(S("f0")));
    EXPECT_EQ(GetLevelsSection()->GetCurrentLevel(), 0u);
    EXPECT_EQ(TakeTestTrace(), "select0");
    // A sprite destroyed before its posted record is delivered selects nothing.
    Sprite* n1 = S("n1");
    EventSelectLevel::Post(EventSelectLevelArgListType(n1));
    screen_->RemoveSprite(n1);
    delete n1;
    Dispatcher::Instance().ProcessQueue();
    EXPECT_EQ(GetLevelsSection()->GetCurrentLevel(), 0u);
    EXPECT_EQ(TakeTestTrace(), "");
    ClearScene();
}

}  // namespace
}  // namespace orvel
