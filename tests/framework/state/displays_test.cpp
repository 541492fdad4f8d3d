// Profile displays, token, charges and attribute displays made by screens'
// elements, and the number setters of text sprites they use.
#include "framework/state/screenitems/displays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/core/events.h"
#include "framework/scene/resourcelayer.h"
#include "framework/state/levels.h"
#include "framework/state/tokensections.h"
#include "tests/framework/state/screenitemsfixture.h"

namespace orvel {
namespace {

using screenitems::AttributeDisplay;

// Writes small XML screens and checks what their profile, token and attribute displays put into
// text sprites and which action lists they run. Each list here holds one test_trace, and
// TakeTestTrace returns the ids run since it was last called, so a test sees which list ran and
// how often. A screen test pushes one of the screens, changes profiles, tokens or sprite
// attributes, then compares prefix, trailing text and trace. Profiles, level records and the
// level-started flag live outside the screens, so what one test leaves there can reach the next.
const std::string kLists = R"(<action_list name="v"><test_trace id="valid"/></action_list>)"
                           R"(<action_list name="i"><test_trace id="invalid"/></action_list>)"
                           R"(<action_list name="a"><test_trace id="active"/></action_list>)"
                           R"(<action_list name="s"><test_trace id="selected"/></action_list>)"
                           R"(<action_list name="goal"><test_trace id="goal"/></action_list>)"
                           R"(<action_list name="expert"><test_trace id="expert"/></action_list>)";

// Slot("2") puts 2 between the quotes of the slot attribute. Besides the name, the element holds a
// child of an unknown kind and two token children whose sprites do not fit, one absent and one a
// plain box; the name must show in spite of them.
std::string Slot(const char* slot) {
    return kLists + R"(<profile_display slot=")" + slot +
           R"(" valid_actions="v" invalid_actions="i" active_actions="a" selected_actions="s">)"
           R"(<name sprite="n"/><bogus sprite="n"/><tokens sprite="missing"/><tokens sprite="box"/>)"
           R"(</profile_display>)";
}

class DisplaysTest : public test::ScreenItemsTest {
protected:
    void WriteAssets() override {
        // t, u and w share one key but are separate sprites, so displays on the same screen do not
        // overwrite each other's numbers.
        const std::string strings = R"(<string name="n" key="NAME"/><string name="t" key="LABEL"/>)"
                                    R"(<string name="u" key="LABEL"/><string name="w" key="LABEL"/>)" +
                                    test::Box("box", 0, 0, 10, 10);
        // The slot attribute counts from 1 while CreateProfile counts from 0: slot 2 shows the
        // profile created with 1.
        WriteScreen("slot2", strings, Slot("2"));
        WriteScreen("slot3", strings, Slot("3"));
        WriteScreen("selected", strings, Slot("selected"));
        WriteScreen("active", strings, Slot(""));
        WriteScreen("tokens", strings,
                    kLists + R"(<token_display string="t" suffix="1" append="1"/>)"
                             R"(<token_display string="u" goal_actions="goal" expert_actions="expert"/>)"
                             R"(<token_display string="w" type="gold"/><token_display type="gold"/>)"
                             R"(<token_display string="box"/>)");
        // The first three elements make displays; the fourth has no attribute and the fifth names
        // an absent sprite, so each of those two logs a warning instead.
        WriteScreen("attributes", strings,
                    R"(<attribute_display attribute="hp" string="t" sprite="box" force_int="1"/>)"
                    R"(<attribute_display attribute="hp" string="u" sprite="box" append="1"/>)"
                    R"(<attribute_display attribute="own" string="w"/>)"
                    R"(<attribute_display string="n"/><attribute_display attribute="x" string="n" sprite="nobody"/>)");
    }
    // One test loads a level and another asserts that LevelCount() is 0; the shutdown event keeps
    // them independent of the order they run in.
    void TearDown() override {
        test::ScreenItemsTest::TearDown();
        // The level records only grow: the next test starts from none.
        EventShutdown::Fire(EventShutdownArgListType());
    }
    static std::u16string Prefix(Screen* screen, const char* name) { return StringIn(screen, name)->GetPrefixText(); }
};

// Which slot's profile shows and the one list that runs.
TEST_F(DisplaysTest, AProfileDisplayShowsItsSlotAndRunsOneList) {
    ASSERT_TRUE(CreateProfile(0, u"Ann"));
    ASSERT_TRUE(CreateProfile(1, u"Bob"));
    // Drops whatever has been traced so far, so the first comparison sees just the run caused by
    // loading the screen.
    TakeTestTrace();
    struct Case {
        const char* screen;
        const char* ran;
        const char16_t* shown;
    };
    // The guest is selected before any selection: slot "selected" shows "Player".
    const Case before[] = {{"slot2", "valid", u"Bob"}, {"selected", "selected", u"Player"}, {"slot3", "invalid", u""}};
    for (const Case& c : before) {
        Screen* screen = PushLoaded(c.screen);
        EXPECT_EQ(TakeTestTrace(), c.ran) << c.screen;
        EXPECT_EQ(StringIn(screen, "n")->GetTrailingText(), c.shown) << c.screen;
        // An empty slot leaves the sprite's own key text visible; a name takes its place.
        EXPECT_EQ(StringIn(screen, "n")->IsKeyTextShown(), *c.shown == 0) << c.screen;
        ClearScene();
    }
    // Active and selected with all four lists: only selected runs, at every refresh.
    ASSERT_TRUE(ActivateProfile(0));
    ASSERT_TRUE(SelectProfile(0));
    // This screen's slot attribute is empty, which follows the active profile, here the one made
    // with 0.
    Screen* screen = PushLoaded("active");
    EXPECT_EQ(TakeTestTrace(), "selected");
    EXPECT_EQ(StringIn(screen, "n")->GetTrailingText(), u"Ann");
    // A rename fires nothing: the old name stays until the next profile event.
    ASSERT_TRUE(RenameProfile(0, u"Anna"));
    EXPECT_EQ(StringIn(screen, "n")->GetTrailingText(), u"Ann");
    EXPECT_EQ(TakeTestTrace(), "");
    // The new profile goes into a slot this display does not show. Its creation still refreshes
    // the display, which rereads the name and runs its list again.
    ASSERT_TRUE(CreateProfile(2, u"Cy"));
    EXPECT_EQ(StringIn(screen, "n")->GetTrailingText(), u"Anna");
    EXPECT_EQ(TakeTestTrace(), "selected");
}

// A typed name is text, not markup: "<" and "\" reach the string behind a
// backslash each; the stored name keeps them as typed.
TEST_F(DisplaysTest, ANameIsShownLiterally) {
    // In the C++ literal the doubled backslash stands for one character, here and in the expected
    // texts below.
    ASSERT_TRUE(CreateProfile(1, u"<font face=x>\\a"));
    Screen* screen = PushLoaded("slot2");
    // The string holds the name as typed; the text graphic escapes "<" and "\\"
    // for every string it draws, so they are shown, not read as markup.
    EXPECT_EQ(StringIn(screen, "n")->GetTrailingText(), u"<font face=x>\\a");
    EXPECT_EQ(GetProfileBySlot(1)->GetName(), u"<font face=x>\\a");
}

TEST_F(DisplaysTest, TokenDisplaysCountAndRunTheirListsOnce) {
    ASSERT_TRUE(CreateProfile(0, u"Ann"));
    ASSERT_TRUE(ActivateProfile(0));
    // The thresholds used below: the goal list is due at 20 tokens and the expert list at 30.
    std::string levels = R"(<level_data><level name="one" goal="20" expert_goal="30"/></level_data>)";
    XmlDocumentId id = 0;
    XmlNode* element = ParseXmlDocument("data", nullptr, levels.data(), uint32_t(levels.size()), false, &id);
    ResourceLayer resources("displays_test", false);
    LayerLoader<ResourceLayer> loader(&resources);
    ElementStatePtr state;
    NodeHandler<ResourceLayer>::Instance().HandleElement(element, &resources, loader, state);
    // The document is released after HandleElement has read the element, which belongs to it.
    ReleaseXmlDocument(id);
    ASSERT_EQ(LevelCount(), 1u);
    Screen* screen = PushLoaded("tokens");
    EXPECT_EQ(LogCount("Warning: token_display lacks string"), 1);
    EXPECT_EQ(LogCount("Warning: token_display in tokens finds no string box"), 1);
    profilesections::Tokens* tokens = GetTokensSection();
    // suffix and append: the label, then the grouped number.
    tokens->Add(1234, "silver");
    EXPECT_EQ(StringIn(screen, "t")->GetTrailingText(), u"1,234");
    EXPECT_EQ(Prefix(screen, "t"), u"");
    // With append the label stays visible and the number follows it; without it, as in u, the
    // number goes into the prefix and the label is hidden.
    EXPECT_TRUE(StringIn(screen, "t")->IsKeyTextShown());
    EXPECT_FALSE(StringIn(screen, "u")->IsKeyTextShown());
    // Totals 10 and 5 with marks 10 and 0: 5 unmarked; a type below its mark shows 0.
    tokens->Subtract(1234, "silver");
    tokens->Add(10, "gold");
    tokens->Mark(true, "gold");
    tokens->Add(5, "lead");
    EXPECT_EQ(Prefix(screen, "u"), u"5");
    // Gold falls from 10 to -2, below its mark of 10. The display limited to gold then shows 0,
    // not a negative or wrapped difference.
    tokens->Subtract(12, "gold");
    EXPECT_EQ(Prefix(screen, "w"), u"0");
    // The 1234 silver above went past both thresholds, yet neither list ran, because the
    // level-started flag was not set.
    EXPECT_EQ(TakeTestTrace(), "") << "no level is being played";
    // A goal of 20 crossed twice in a level: each list runs once.
    SetLevelStartedFlag(true);
    // Gold returns to its mark and adds nothing, so from here the unmarked sum is the lead alone:
    // 5, then 15 after the next line.
    tokens->ResetToMark(true, "gold");
    tokens->Add(10, "lead");
    EXPECT_EQ(Prefix(screen, "u"), u"15");
    // Lead reaches 25, past 20 but short of 30. Were the 10 marked gold counted too, the sum would
    // be 35 and the expert list would run as well.
    tokens->Add(10, "lead");
    EXPECT_EQ(TakeTestTrace(), "goal");
    // Down to 15 and up to 35: the goal is crossed a second time without a run, and 30 for the
    // first time.
    tokens->Subtract(10, "lead");
    tokens->Add(20, "lead");
    EXPECT_EQ(TakeTestTrace(), "expert");
    tokens->Add(20, "lead");
    EXPECT_EQ(TakeTestTrace(), "");
    SetLevelStartedFlag(false);
}

TEST_F(DisplaysTest, WithoutALevelTheThresholdsAreSkipped) {
    ASSERT_TRUE(CreateProfile(0, u"Ann"));
    ASSERT_TRUE(ActivateProfile(0));
    ASSERT_EQ(LevelCount(), 0u);
    Screen* screen = PushLoaded("tokens");
    SetLevelStartedFlag(true);
    // 50 would pass both thresholds of the other test, but with no level record there is nothing
    // to compare with; the number is still updated.
    GetTokensSection()->Add(50, "gold");
    EXPECT_EQ(Prefix(screen, "u"), u"50");
    EXPECT_EQ(TakeTestTrace(), "");
    SetLevelStartedFlag(false);
}

TEST_F(DisplaysTest, AttributeDisplaysShowTheirSpritesAttribute) {
    Screen* screen = PushLoaded("attributes");
    EXPECT_EQ(AttributeDisplay::LiveCount(), 3u);
    EXPECT_EQ(LogCount("Warning: attribute_display lacks attribute"), 1);
    EXPECT_EQ(LogCount("finds no sprite nobody"), 1);
    // Both displays write into the prefix; append decides whether the label stays visible beside
    // it.
    EXPECT_FALSE(StringIn(screen, "t")->IsKeyTextShown());
    EXPECT_TRUE(StringIn(screen, "u")->IsKeyTextShown());
    Sprite* box = screen->FindSprite("box");
    struct Case {
        float value;
        const char16_t* forced;
        const char16_t* shown;
    };
    // Both forms cut toward zero, so -2.7 gives -2. They differ at -0.5: force_int loses the sign
    // together with the fraction, while the plain form keeps it and shows -0.
    const Case cases[] = {
        {-2.7f, u"-2", u"-2"},
        {1234.9f, u"1,234", u"1,234"},
        {-0.5f, u"0", u"-0"},
        {-1e20f, u"-4,294,967,295", u"-4,294,967,295"},
        {std::numeric_limits<float>::quiet_NaN(), u"0", u"0"},
    };
    for (const Case& c : cases) {
        box->SetAttribute("hp", c.value);
        Tick();
        EXPECT_EQ(Prefix(screen, "t"), c.forced) << c.value;
        EXPECT_EQ(Prefix(screen, "u"), c.shown) << c.value;
    }
    // Other attributes and other sprites change nothing; without sprite the text sprite is watched.
    StringIn(screen, "t")->SetPrefixNumber(7, u",", 3, 1);
    // The last hp was NaN, shown as 0, so a needless refresh of t would replace the 7 planted
    // above.
    box->SetAttribute("mp", 3.0f);
    StringIn(screen, "w")->SetAttribute("hp", 9.0f);
    Tick();
    EXPECT_EQ(Prefix(screen, "t"), u"7");
    StringIn(screen, "w")->SetAttribute("own", 12.0f);
    Tick();
    EXPECT_EQ(Prefix(screen, "w"), u"12");
    // The displays go with their screen, which brings the live count back to 0.
    ClearScene();
    EXPECT_EQ(AttributeDisplay::LiveCount(), 0u);
}

TEST_F(DisplaysTest, PrefixFloatsNeverConvertOutOfRange) {
    // The number setters work on a bare text sprite, with no screen or layer behind it.
    sprites::String text(nullptr, nullptr, nullptr);
    struct Case {
        float value;
        const char16_t* shown;
    };
    // 4294967040 is the largest float below 2^32 and is shown exactly; anything larger is held at
    // 4,294,967,295 before it becomes an integer.
    const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), u"0"},
                          {1e20f, u"4,294,967,295"},
                          {-0.5f, u"-0"},
                          {std::numeric_limits<float>::infinity(), u"4,294,967,295"},
                          {4294967040.0f, u"4,294,967,040"},
                          {0.0f, u"0"}};
    for (const Case& c : cases) {
        text.SetPrefixFloat(c.value, u",", 3, 1);
        EXPECT_EQ(text.GetPrefixText(), c.shown) << c.value;
    }
    // The last argument is the least number of digits: 3 pads 5 to 005, where the 1 used above
    // leaves 0 as one digit.
    text.SetPrefixNumber(5, u",", 0, 3);
    EXPECT_EQ(text.GetPrefixText(), u"005");
}

}  // namespace
}  // namespace orvel
