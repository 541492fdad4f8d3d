// The credits file's lines, and credits rolls made by screens' elements:
// clones of the templates shown line by line, their removal as their lists
// end, the start over, stop, a missing file and a screen gone mid-roll.
#include "framework/state/screenitems/creditsroll.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/core/events.h"
#include "tests/framework/state/screenitemsfixture.h"

namespace orvel {
namespace {

using screenitems::CreditsLine;
using screenitems::CreditsRoll;
using screenitems::ParseCredits;

// "L|R" with an "H" after a heading part and "2" for a two-part line.
std::string Describe(const std::vector<CreditsLine>& lines) {
    std::string out;
    auto narrow = [](const std::u16string& s) { return std::string(s.begin(), s.end()); };
    for (const CreditsLine& line : lines) {
        if (!out.empty()) out += " / ";
        out += narrow(line.left) + (line.leftHeading ? "H" : "");
        if (line.twoParts) out += "|" + narrow(line.right) + (line.rightHeading ? "H" : "") + "2";
    }
    return out;
}

TEST(CreditsFile, LinesPartsAndHeadings) {
    struct Case {
        const char* text;
        const char* lines;
    };
    const Case cases[] = {
        {"[Music]\n", "MusicH / "},
        {"  Ann  |  Bob Roe \t\n", "Ann|Bob Roe2 / "},
        {"[A]|[B]\n", "AH|BH2 / "},
        {"one\ntwo", "one / "},  // no line end: the last line is not shown
        {"a\r\nb\r\n", "a / b / "},
        {"a\nb\n", "a / b / "},
        {"a\rb\r", "a / b / "},
        {"a\n\nb\n", "a /  / b / "},
        {"x]y [z|p|q\n", "x]y [z|p|q2 / "},
        {"[Cast] \n", "CastH / "},
        {"|right\n", "|right2 / "},
        {"\xC3\xA9t\xC3\xA9\n", "\xE9t\xE9 / "},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Describe(ParseCredits(c.text)), c.lines) << c.text;
}

const std::string kTemplates = R"(<string name="cs" key="T"/><string name="cn" key="T"/>)"
                               R"(<string name="ss" key="T"/><string name="sn" key="T"/>)";
// The right part's list runs longest.
const std::string kLists =
    R"(<action_list name="left"><test_trace id="L"/><test_wait id="w" count="2"/></action_list>)"
    R"(<action_list name="center"><test_trace id="C"/><test_wait id="w" count="2"/></action_list>)"
    R"(<action_list name="right"><test_trace id="R"/><test_wait id="w" count="20"/></action_list>)";

// The trace without the waits' calls.
std::string Trace() {
    std::string out;
    std::string all = TakeTestTrace() + " ";
    for (size_t at = 0, next; (next = all.find(' ', at)) != std::string::npos; at = next + 1) {
        const std::string word = all.substr(at, next - at);
        if (word.empty() || word == "w") continue;
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}
std::string Roll(const char* path) {
    return kLists + R"(<credits_roll path=")" + path +
           R"(" center_section="cs" center_name="cn" side_section="ss" side_name="sn")"
           R"( left_actions="left" center_actions="center" right_actions="right"/>)";
}

class CreditsRollTest : public test::ScreenItemsTest {
protected:
    void WriteAssets() override {
        WriteAsset("credits/credits.txt", "[Made by]\r\nAnn | Bob\n\nCy\n");
        WriteScreen("roll", kTemplates, Roll("credits/credits.txt"));
        WriteScreen("missing", kTemplates, Roll("credits/none.txt"));
        WriteScreen("broken", kTemplates, kLists + R"(<credits_roll path="credits/credits.txt"/>)");
        // Templates at their own places and colours; lists that only wait.
        WriteScreen(
            "placed",
            R"(<string name="cs" key="T" left="100" right="300" top="40" bottom="60" color="" alpha="255" red="255"/>)"
            R"(<string name="cn" key="T" left="400" right="600" top="500" bottom="520" color="" alpha="255" green="255"/>)"
            R"(<string name="ss" key="T" left="0" right="100" top="300" bottom="320" color="" alpha="255" blue="255"/>)"
            R"(<string name="sn" key="T" left="700" right="800" top="300" bottom="320" color="" alpha="200" red="9"/>)",
            R"(<action_list name="wait"><test_wait id="w" count="5"/></action_list>)"
            R"(<credits_roll path="credits/credits.txt" center_section="cs" center_name="cn")"
            R"( side_section="ss" side_name="sn" left_actions="wait" center_actions="wait")"
            R"( right_actions="wait"/>)");
        // Lists that end within their first call: no wait, a name that finds
        // nothing, a list at its limit of runs.
        WriteAsset("credits/quick.txt", "[Made by]\nAnn | Bob\nCy\nDee | Eve\n");
        WriteScreen("quick", kTemplates,
                    R"(<action_list name="center"><test_trace id="C"/></action_list>)"
                    R"(<action_list name="capped" limit="1"><test_wait id="w" count="1000"/></action_list>)"
                    R"(<credits_roll path="credits/quick.txt" center_section="cs" center_name="cn")"
                    R"( side_section="ss" side_name="sn" left_actions="nosuch" center_actions="center")"
                    R"( right_actions="capped"/>)");
    }
    // The texts of the screen's clones (nameless string sprites), sorted.
    static std::vector<std::u16string> Clones(Screen* screen) {
        std::vector<std::u16string> texts;
        for (Sprite* sprite : screen->GetSprites()) {
            if (sprite->GetName().empty() && sprite->GetTypeId() == sprites::String::TypeId())
                texts.push_back(static_cast<sprites::String*>(sprite)->GetTrailingText());
        }
        std::sort(texts.begin(), texts.end());
        return texts;
    }
    static void Line() { EventRollCreditsLine::Fire(EventRollCreditsLineArgListType(0)); }
    static void Ticks(int n) {
        for (int i = 0; i < n; ++i) Tick();
    }
};

TEST_F(CreditsRollTest, EachLineEventShowsTheNextLineAndTheLastShownsEndStartsOver) {
    Screen* screen = PushLoaded("roll");
    ASSERT_EQ(CreditsRoll::LiveCount(), 1u);
    for (const char* name : {"cs", "cn", "ss", "sn"}) EXPECT_FALSE(screen->FindSprite(name)->IsVisible()) << name;
    Line();
    EXPECT_EQ(Trace(), "C");
    auto* heading = static_cast<sprites::String*>(screen->GetSprites()[1]);
    EXPECT_EQ(heading->GetTrailingText(), u"Made by") << "the heading's clone follows its template";
    EXPECT_FALSE(heading->IsKeyTextShown());
    Line();  // two parts: the left, then the right
    EXPECT_EQ(Trace(), "L R");
    EXPECT_EQ(Clones(screen), (std::vector<std::u16string>{u"Ann", u"Bob", u"Made by"}));
    // The first two clones end: nothing resets.
    Ticks(4);
    EXPECT_EQ(Clones(screen), (std::vector<std::u16string>{u"Bob"}));
    Line();  // the empty line takes its turn
    EXPECT_EQ(Trace(), "");
    Line();
    EXPECT_EQ(Trace(), "C");
    EXPECT_EQ(Clones(screen), (std::vector<std::u16string>{u"Bob", u"Cy"}));
    Line();  // past the last line: nothing
    EXPECT_EQ(Trace(), "");
    // "Cy" was the last shown: its end starts the roll over.
    Ticks(4);
    EXPECT_EQ(Clones(screen), (std::vector<std::u16string>{u"Bob"}));
    Line();
    EXPECT_EQ(Clones(screen), (std::vector<std::u16string>{u"Bob", u"Made by"}));
    // "Made by", the last shown, ends too: the roll starts over again.
    Ticks(30);
    EXPECT_TRUE(Clones(screen).empty());
    Trace();
    Line();
    EXPECT_EQ(Trace(), "C");
}

// Each clone starts at its template's place, in its colour, before its list runs.
TEST_F(CreditsRollTest, ClonesStandAtTheirTemplatesPlaceInItsColor) {
    Screen* screen = PushLoaded("placed");
    // Made by (centred heading), Ann | Bob (side names), the empty line, Cy (centred name).
    struct Case {
        const char16_t* text;
        const char* pattern;
    };
    const Case cases[] = {{u"Made by", "cs"}, {u"Ann", "sn"}, {u"Bob", "sn"}, {u"Cy", "cn"}};
    for (int i = 0; i < 4; ++i) Line();
    std::vector<uint32_t> colors;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern));
        Sprite* pattern = screen->FindSprite(c.pattern);
        sprites::String* clone = nullptr;
        for (Sprite* sprite : screen->GetSprites()) {
            auto* text = sprite->GetName().empty() && sprite->GetTypeId() == sprites::String::TypeId()
                             ? static_cast<sprites::String*>(sprite)
                             : nullptr;
            if (text && text->GetTrailingText() == c.text) clone = text;
        }
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->GetPosition().x, pattern->GetPosition().x);
        EXPECT_EQ(clone->GetPosition().y, pattern->GetPosition().y);
        EXPECT_EQ(clone->GetColor(), pattern->GetColor());
        colors.push_back(pattern->GetColor());
    }
    // The templates differ in place and colour.
    EXPECT_NE(colors[0], colors[1]);
    EXPECT_NE(colors[0], colors[3]);
    EXPECT_NE(screen->FindSprite("cs")->GetPosition().y, screen->FindSprite("cn")->GetPosition().y);
}

// Lists that end within their first call take their clones with them at once:
// the roll never starts over for them, so it runs to its last line and stops.
TEST_F(CreditsRollTest, ClonesWhoseListsEndAtOnceGoAtOnce) {
    Screen* screen = PushLoaded("quick");
    // The capped list already runs once: the right parts' runs are refused.
    SharedPtr<ActionList> capped = screen->FindActionList("capped");
    ASSERT_TRUE(capped);
    EXPECT_FALSE(ActionList::Run(capped, Context(screen, nullptr)));
    for (int i = 0; i < 4; ++i) {
        Line();
        EXPECT_TRUE(Clones(screen).empty()) << "after line " << i;
        Ticks(2);
    }
    EXPECT_EQ(Trace(), "C C");
    // Past the last line: nothing more, and nothing starts the roll over.
    for (int i = 0; i < 3; ++i) {
        Line();
        Ticks(5);
    }
    EXPECT_TRUE(Clones(screen).empty());
    EXPECT_EQ(Trace(), "");
    EventRollCreditsStop::Fire(EventRollCreditsStopArgListType(0));
    Tick();
    EXPECT_TRUE(Clones(screen).empty());
    // A start event begins again at the first line.
    EventRollCreditsStart::Fire(EventRollCreditsStartArgListType(0));
    Line();
    EXPECT_EQ(Trace(), "C");
    EXPECT_TRUE(Clones(screen).empty());
}

TEST_F(CreditsRollTest, StopRemovesEveryCloneAndStartsOver) {
    Screen* screen = PushLoaded("roll");
    Line();
    Line();
    EXPECT_EQ(Clones(screen).size(), 3u);
    Trace();
    EventRollCreditsStop::Fire(EventRollCreditsStopArgListType(0));
    Tick();
    EXPECT_TRUE(Clones(screen).empty());
    EXPECT_EQ(Trace(), "stop:w stop:w stop:w");
    Line();
    EXPECT_EQ(Clones(screen), (std::vector<std::u16string>{u"Made by"}));
    // A start event goes back to the first line too.
    Line();
    EventRollCreditsStart::Fire(EventRollCreditsStartArgListType(0));
    Trace();
    Line();
    EXPECT_EQ(Trace(), "C");
}

TEST_F(CreditsRollTest, AMissingFileGivesOneLine) {
    Screen* screen = PushLoaded("missing");
    Line();
    EXPECT_EQ(Clones(screen), (std::vector<std::u16string>{u"Credits could not be loaded"}));
    EXPECT_EQ(Trace(), "C");
    EXPECT_EQ(LogCount("Warning: credits_roll cannot read credits/none.txt"), 1);
}

TEST_F(CreditsRollTest, AnElementLackingAnAttributeMakesNoRoll) {
    PushLoaded("broken");
    EXPECT_EQ(CreditsRoll::LiveCount(), 0u);
    EXPECT_EQ(LogCount("Warning: credits_roll lacks center_section"), 1);
    EXPECT_EQ(LogCount("Warning: credits_roll lacks right_actions"), 1);
}

TEST_F(CreditsRollTest, TheScreenDestroyedWhileClonesRun) {
    Screen* screen = PushLoaded("roll");
    Line();
    Line();
    Trace();
    RemoveLayer(screen);
    EXPECT_EQ(CreditsRoll::LiveCount(), 0u);
    // The runs end with their screen, without their completions.
    EXPECT_EQ(Trace(), "stop:w stop:w stop:w");
    Ticks(30);
    Line();
    EXPECT_EQ(Trace(), "");
}

}  // namespace
}  // namespace orvel
