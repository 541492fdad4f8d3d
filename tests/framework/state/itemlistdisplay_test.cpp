// The item list display made by a screen's element over the current list of a
// solve block's item_list: lines, the compact skip, remaining counts, looks, the
// lists run when the view changes and the found-all-in-view answer.
#include "framework/state/screenitems/itemlistdisplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/events.h"
#include "framework/state/itemlist.h"
#include "tests/framework/state/screenitemsfixture.h"

namespace orvel {
namespace {

using screenitems::ItemListDisplay;

const char* const kHunt =
    R"(<action_set name="as"/><action_list name="fl"/>)"
    R"(<action_list name="oo"><test_trace id="only_other"/></action_list>)"
    R"(<action_list name="hc"><test_trace id="has_current"/></action_list>)"
    R"(<solve_state><solve_block name="hunt" item_count="all"><item_list action_set="as" found="fl">)"
    R"(<item sprite="cup"/><item sprite="pen"/><item sprite="hat"/><item name="trio" sprite="key"/>)"
    R"(<item name="trio" sprite="shoe"/><item name="trio" sprite="sock"/><item sprite="bell" alt_color="1"/>)"
    R"(</item_list></solve_block></solve_state>)";

const char* const kDisplay =
    R"(<item_list_display count="count" no_items="none" only_other_actions="oo" has_current_actions="hc">)"
    R"(<string name="l0"/><string name="l1"/><string name="l2"/><found_color/>)"
    R"(<alt_color red="1" green="2" blue="3" show_flag="seen" underline="1"/></item_list_display>)";

std::string Sprites() {
    std::string sprites;
    for (const char* name : {"cup", "pen", "hat", "key", "shoe", "sock", "bell", "none"})
        sprites += std::string(R"(<plain name=")") + name + R"("/>)";
    for (const char* name : {"l0", "l1", "l2", "count"})
        sprites += std::string(R"(<string name=")") + name + R"(" key=""/>)";
    return sprites;
}

class ItemListDisplayTest : public test::ScreenItemsTest {
protected:
    void WriteAssets() override {
        WriteScreen("hunt", Sprites(), std::string(kHunt) + kDisplay);
        WriteScreen("bare", Sprites(), kDisplay);
    }
    void SetUp() override {
        test::ScreenItemsTest::SetUp();
        ASSERT_TRUE(CreateProfile(0, u"A"));
        ASSERT_TRUE(ActivateProfile(0));
    }
    void TearDown() override {
        test::ScreenItemsTest::TearDown();
        EXPECT_EQ(ItemListDisplay::LiveCount(), 0u);
    }
    static bool AllInViewFound() {
        bool answer = true;
        EventFoundAllInView::Fire(EventFoundAllInViewArgListType(&answer));
        return answer;
    }
    static void Update() { EventUpdateItemList::Fire(EventUpdateItemListArgListType()); }
    // The list's entry texts in list order (the block shuffles them).
    static std::vector<std::string> Entries() {
        std::vector<std::string> texts;
        profilesections::ItemList* list = GetItemListSection();
        profilesections::ItemList::EntryInfo info;
        for (uint32_t i = 0; list->GetEntryInfo(i, nullptr, info); ++i) texts.push_back(info.text);
        return texts;
    }
    std::string Line(int i) const {
        sprites::String* s = StringIn(screen_, ("l" + std::to_string(i)).c_str());
        std::string suffix;
        for (char16_t c : s->GetTrailingText()) suffix += char(c);
        return std::string(s->GetKey().CStr()) + suffix + (s->IsEnabled() ? "" : " (off)");
    }
    void Find(const std::string& sprite) { GetItemListSection()->FindItem(screen_->FindSprite(sprite)); }
    // The sprites of an entry text ("trio" has three).
    static std::vector<std::string> SpritesOf(const std::string& text) {
        if (text == "trio") return {"key", "shoe", "sock"};
        return {text};
    }

    Screen* screen_ = nullptr;
};

TEST_F(ItemListDisplayTest, NothingListed) {
    screen_ = PushLoaded("bare");
    // True before the first update; nothing is drawn until then.
    EXPECT_TRUE(AllInViewFound());
    EXPECT_TRUE(screen_->FindSprite("none")->IsVisible());
    Update();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Line(i), " (off)");
    EXPECT_TRUE(screen_->FindSprite("none")->IsVisible());
    EXPECT_FALSE(AllInViewFound());
    EXPECT_EQ(StringIn(screen_, "count")->GetTrailingText(), u"0");
    ClearScene();
}

TEST_F(ItemListDisplayTest, LinesFollowTheSearch) {
    screen_ = PushLoaded("hunt");
    screen_->EvaluateSolveStates();
    const std::vector<std::string> e = Entries();
    ASSERT_EQ(e.size(), 5u);
    Update();
    auto line = [&](const std::string& text) { return text + (text == "trio" ? " x3" : ""); };
    // Five entries on three lines: compact.
    EXPECT_EQ(Line(0), line(e[0]));
    EXPECT_EQ(Line(2), line(e[2]));
    EXPECT_EQ(StringIn(screen_, "count")->GetTrailingText(), u"5");
    EXPECT_FALSE(screen_->FindSprite("none")->IsVisible());
    EXPECT_FALSE(AllInViewFound());
    // The first two found: the lines show entries 3, 4 and 5.
    for (int k = 0; k < 2; ++k) {
        for (const std::string& s : SpritesOf(e[size_t(k)])) Find(s);
    }
    EXPECT_EQ(Line(0), line(e[2]));
    EXPECT_EQ(Line(1), line(e[3]));
    EXPECT_EQ(Line(2), line(e[4]));
    // Entry 3 found as well: it is skipped, the last line empties.
    for (const std::string& s : SpritesOf(e[2])) Find(s);
    EXPECT_EQ(Line(0), line(e[3]));
    EXPECT_EQ(Line(1), line(e[4]));
    EXPECT_EQ(Line(2), " (off)");
    EXPECT_EQ(StringIn(screen_, "count")->GetTrailingText(), u"2");
    TakeTestTrace();
    ClearScene();
}

TEST_F(ItemListDisplayTest, RemainingCountsLooksAndTheViewLists) {
    screen_ = PushLoaded("hunt");
    screen_->EvaluateSolveStates();
    Update();
    // One of three found: " x2"; two of three: no suffix.
    Find("key");
    auto lineOf = [&](const std::string& text) {
        for (int i = 0; i < 3; ++i) {
            if (Line(i).rfind(text, 0) == 0) return Line(i);
        }
        return std::string();
    };
    const std::vector<std::string> e = Entries();
    // All of them fit once two are found.
    for (const std::string& text : e) {
        if (text != "trio" && text != "bell" && e.size() > 3) {
            Find(text);
            if (Entries().size() - GetItemListSection()->CountFoundEntries() <= 3) break;
        }
    }
    EXPECT_EQ(lineOf("trio"), "trio x2");
    Find("shoe");
    EXPECT_EQ(lineOf("trio"), "trio");
    // The looks: the found one (colour 0 from an empty found_color), the rest in view.
    for (int i = 0; i < 3; ++i) {
        sprites::String* s = StringIn(screen_, ("l" + std::to_string(i)).c_str());
        EXPECT_EQ(s->GetColor(), s->IsEnabled() ? 0xFFFFFFFFu : 0u) << i;
    }
    // Only what is not in the view left: only_other runs, once.
    TakeTestTrace();
    for (const char* name : {"cup", "pen", "hat", "sock", "bell"}) screen_->FindSprite(name)->SetVisible(false);
    Update();
    Update();
    EXPECT_EQ(TakeTestTrace(), "only_other");
    EXPECT_TRUE(AllInViewFound());
    // The alternative item out of view takes the alt look; its name waits for its flag.
    for (int i = 0; i < 3; ++i) {
        if (Line(i).rfind("bell", 0) != 0) continue;
        sprites::String* bell = StringIn(screen_, ("l" + std::to_string(i)).c_str());
        EXPECT_EQ(bell->GetColor(), 0xFF010203u);
        EXPECT_EQ(bell->GetStyleFlags(), 2u);
        EXPECT_FALSE(bell->IsKeyTextShown());
    }
    // Back in view: has_current runs.
    screen_->FindSprite("sock")->SetVisible(true);
    Update();
    Update();
    EXPECT_EQ(TakeTestTrace(), "has_current");
    EXPECT_FALSE(AllInViewFound());
    ClearScene();
}

}  // namespace
}  // namespace orvel
