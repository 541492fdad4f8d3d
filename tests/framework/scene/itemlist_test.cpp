// The item-list section driven by screens' solve blocks: what a block chooses,
// what it saves, the found and all-found lists, the queries over layers, and
// sprites and screens that go before the list does.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/actions/actionset.h"
#include "framework/actions/context.h"
#include "framework/core/randomstream.h"
#include "framework/state/itemlist.h"
#include "tests/framework/scene/screenfixture.h"

namespace orvel::test {
namespace {

using profilesections::ItemList;

// AddCandidate's answers, by item name.
std::map<std::string, int>& Answers() {
    // Built on first use and shared by every test in the process, so SetUp empties it. A later
    // answer for the same item name overwrites the earlier one.
    static std::map<std::string, int> answers;
    return answers;
}

// test_hidden name sprite group preferred: a candidate of the block being
// declared, armed with an empty action set; its found and not_found children
// become its lists. Solved once every item of the current list is found.
class HiddenItem : public SolveItem {
public:
    // Adds one to the total for its own item and leaves the second count alone. The result does
    // not depend on which item asks: each HiddenItem answers for the whole current list, so an
    // item the block did not choose is solved together with the chosen ones. With no list section
    // it counts as solved.
    bool Evaluate(const Context&, int32_t& total, int32_t&) override {
        ++total;
        ItemList* list = GetItemListSection();
        return list == nullptr || list->AllFound(false);
    }
};

// Registered for each test and dropped after it (ItemLists' set-up and tear-down).
void RegisterHiddenItem() {
    RegisterSolveItem("test_hidden", [](XmlNode* e, Screen* screen) -> SolveItem* {
        ItemList::Item item;
        item.name = e->GetAttributeOr("name", "");
        // Without a sprite attribute the item's name doubles as its sprite's name, which is why
        // most blocks here give only a name.
        item.sprite.Parse(e->GetAttributeOr("sprite", item.name.c_str()));
        item.layer = screen;
        item.actionSet = ActionSet::Create(e, Context(screen, nullptr));
        if (XmlNode* found = e->FindChild("found")) item.foundActions = ActionList::Create(found, true);
        if (XmlNode* missing = e->FindChild("not_found")) item.notFoundActions = ActionList::Create(missing, true);
        item.group = e->GetAttributeOr("group", "");
        item.display[0] = e->GetAttributeOr("display", "");
        ItemList* list = GetItemListSection();
        // Copied before the item is moved into AddCandidate on the next line; item.name must not
        // be relied on after that.
        const std::string name = item.name;
        Answers()[name] = list != nullptr ? list->AddCandidate(std::move(item), e->GetBool("preferred", false)) : -1;
        // A solve item is returned whatever AddCandidate answered, so duplicates and items left
        // out of the list still take part in the block's evaluation.
        return new HiddenItem();
    });
}

// These names must match the item names in the blocks below, since the items find their sprites by
// them.
const char* const kSprites =
    R"(<plain name="cup"/><plain name="pen"/><plain name="hat"/><plain name="key"/><plain name="shoe"/>)";

// A block named after its screen: saved choices are kept by block name.
std::string Block(const std::string& name, const std::string& attributes, const std::string& items) {
    // The items text goes into the block unchanged, so it can also carry other children of the
    // block, as the found screen does with all_found_actions.
    return "<solve_state><solve_block name=\"" + name + "\" " + attributes + ">" + items +
           "</solve_block></solve_state>";
}

const char* const kFive = R"(<test_hidden name="cup"/><test_hidden name="pen"/><test_hidden name="hat"/>
    <test_hidden name="key"/><test_hidden name="shoe"/>)";

// Each test starts with profile 0 created and active. The helpers below use the list section
// without a null check, so they need an active profile.
class ItemLists : public ScreenTest {
protected:
    void SetUp() override {
        // The kind must be known before a screen that uses test_hidden is loaded. TearDown mirrors
        // the order: the base fixture is torn down first and the kind dropped last.
        RegisterHiddenItem();
        ScreenTest::SetUp();
        Answers().clear();
        ASSERT_TRUE(CreateProfile(0, u"A"));
        ASSERT_TRUE(ActivateProfile(0));
    }
    void TearDown() override {
        ScreenTest::TearDown();
        UnregisterSolveItem("test_hidden");
    }
    void WriteAssets() override {
        WriteScreen("unsaved", kSprites, Block("unsaved", R"(save="0" item_count="2")", kFive));
        WriteScreen("all", kSprites, Block("all", R"(item_count="all")", kFive));
        WriteScreen("two", kSprites, Block("two", R"(item_count="2")", kFive));
        WriteScreen("many", kSprites, Block("many", R"(item_count="9")", kFive));
        // Two items share the name cup but point at different sprites, so a duplicate is decided
        // by name and not by sprite.
        WriteScreen("twice", kSprites,
                    Block("twice", R"(item_count="all")",
                          R"(<test_hidden name="cup"/><test_hidden name="cup" sprite="pen"/>)"));
        // Three candidates make two entries: cup and hat share the group dishes, and pen stands
        // alone. Only cup gives a display text.
        WriteScreen("groups", kSprites, Block("groups", R"(item_count="all")", R"(
            <test_hidden name="cup" group="dishes" display="d1"/><test_hidden name="pen"/>
            <test_hidden name="hat" group="dishes"/>)"));
        WriteScreen("found", kSprites, Block("found", R"(item_count="all")", R"(
            <test_hidden name="cup"><found><test_trace id="found_cup"/></found>
              <not_found><test_trace id="missing_cup"/></not_found></test_hidden>
            <test_hidden name="pen"><found><test_trace id="found_pen"/></found></test_hidden>
            <all_found_actions><test_trace id="all_found"/></all_found_actions>)"));
        WriteAsset("gamedata.ols", R"(<gamedata/>)");
    }
    // The names of the current list's entries' first items.
    static std::set<std::string> Chosen() {
        // A set drops the list's drawn order, so two choices compare equal when they hold the same
        // names. For a grouped entry the text is the group's name.
        std::set<std::string> names;
        ItemList* list = GetItemListSection();
        for (uint32_t i = 0; i < list->GetEntryCount(); ++i) {
            ItemList::EntryInfo info;
            list->GetEntryInfo(i, nullptr, info);
            names.insert(info.text);
        }
        return names;
    }
    // The current list's entry whose first item is named name (the list's order is drawn from
    // the default random stream, whatever ran before); the entry count when none is.
    static uint32_t EntryNamed(const std::string& name) {
        ItemList* list = GetItemListSection();
        for (uint32_t i = 0; i < list->GetEntryCount(); ++i) {
            ItemList::EntryInfo info;
            list->GetEntryInfo(i, nullptr, info);
            if (info.text == name) return i;
        }
        return list->GetEntryCount();
    }
    // Loads the screen and starts its block.
    Screen* Visit(const std::string& name) {
        // The previous screen goes first, so sprite and screen pointers from an earlier visit must
        // not be used after this call.
        ClearScene();
        Screen* screen = PushLoaded(name);
        screen->EvaluateSolveStates();
        return screen;
    }
};

TEST_F(ItemLists, HowManyEntriesABlockChooses) {
    struct Case {
        const char* screen;
        bool cheat;
        size_t chosen;
    };
    // With five candidates, a count of 9 is cut to 5, and the cheat flag raises a count of 2 to
    // all 5.
    for (const Case& c : {Case{"two", false, 2}, Case{"all", false, 5}, Case{"many", false, 5}, Case{"two", true, 5}}) {
        SCOPED_TRACE(std::string(c.screen) + (c.cheat ? " with the cheat" : ""));
        // Both branches spell out the set type because a conditional expression cannot take bare
        // braced lists as its operands.
        SetGlobalFlags(c.cheat ? std::set<std::string, std::less<>>{"CheatShowImmediate"}
                               : std::set<std::string, std::less<>>{});
        ASSERT_TRUE(CreateProfile(1, u"B"));  // a fresh profile: nothing saved
        ASSERT_TRUE(ActivateProfile(1));
        Visit(c.screen);
        EXPECT_EQ(Chosen().size(), c.chosen);
        EXPECT_EQ(GetItemListSection()->CountAll(), std::make_pair(uint32_t(c.chosen), 0u));
        ClearScene();
        // Profile 1 is removed so that the next case can create it again with no saved choice.
        ASSERT_TRUE(DeleteProfile(1, false));
    }
    SetGlobalFlags({});
}

TEST_F(ItemLists, DuplicatesGroupsAndAKnownChoice) {
    Visit("twice");
    // The map holds the second cup's answer, which replaced the first one's; only one entry
    // reaches the list.
    EXPECT_EQ(Answers()["cup"], ItemList::kDuplicate);
    EXPECT_EQ(GetItemListSection()->CountAll().first, 1u);

    Visit("groups");
    ASSERT_EQ(GetItemListSection()->GetEntryCount(), 2u);
    Layer* screen = GetTopmostLayer() ? GetTopmostLayer() : GetLayerStack().back();
    bool sawGroup = false;
    for (uint32_t i = 0; i < 2; ++i) {
        ItemList::EntryInfo info;
        ASSERT_TRUE(GetItemListSection()->GetEntryInfo(i, screen, info));
        // The entry order is random, so both entries are looked at. Without sawGroup the test
        // would pass even if no dishes entry existed.
        if (info.text != "dishes") continue;
        sawGroup = true;
        EXPECT_EQ(info.items, 2u);
        EXPECT_EQ(info.visibleOnLayer, 2u);
        EXPECT_EQ(info.display, "d1");
        // Both cup and hat are still pending; the one declared first is reported.
        EXPECT_EQ(info.firstPending, screen->FindSprite("cup"));
    }
    EXPECT_TRUE(sawGroup);
    ItemList::EntryInfo past;
    // Index 2 equals the entry count, the first index past the end.
    EXPECT_FALSE(GetItemListSection()->GetEntryInfo(2, screen, past));

    // A seeded default stream: the shuffle, then the draws, pick the same two each time.
    std::set<std::string> first;
    for (int run = 0; run < 2; ++run) {
        DefaultRandomStream()->Reseed(1234);
        // The unsaved block is needed here: a saved one would bring back its stored choice and
        // show nothing about the random stream.
        Visit("unsaved");
        if (run == 0) first = Chosen();
        EXPECT_EQ(Chosen(), first);
    }
    EXPECT_EQ(first.size(), 2u);
}

TEST_F(ItemLists, AnUnsavedBlockChoosesAnewOnEachVisit) {
    std::set<std::set<std::string>> choices;
    // Two of five items give 10 possible pairs. If all were equally likely, twelve visits would
    // agree on one pair with a chance of about 1 in 10 to the 11th, so more than one choice is
    // expected without a fixed seed.
    for (int visit = 0; visit < 12; ++visit) {
        Visit("unsaved");
        choices.insert(Chosen());
    }
    EXPECT_GT(choices.size(), 1u);
    EXPECT_TRUE(GetItemListSection()->GetSavedBlocks().empty());
}

TEST_F(ItemLists, ASavedBlockReturnsAfterARestart) {
    Screen* screen = Visit("two");
    const std::set<std::string> chosen = Chosen();
    // The alphabetically first of the two chosen names, as the set is sorted. It is marked found
    // so that the restart has one found and one pending item to bring back.
    const std::string firstName = *chosen.begin();
    GetItemListSection()->FindItem(screen->FindSprite(firstName));
    ASSERT_EQ(GetItemListSection()->GetSavedBlocks().at("two").size(), 2u);
    ClearScene();
    // The restart: profiles are written, shut down, set up and read again. Profile 0 has to be
    // activated anew before the list section is used.
    SaveProfiles();
    ShutdownProfiles();
    ASSERT_TRUE(InitProfiles());
    LoadProfiles();
    ASSERT_TRUE(ActivateProfile(0));
    // Drops the first visit's answers so that the counts below come from the second visit alone.
    Answers().clear();
    screen = Visit("two");
    EXPECT_EQ(Chosen(), chosen);
    EXPECT_EQ(Answers()[firstName], ItemList::kSavedFound);
    // Five candidates less the two saved ones leaves three that are answered with kNotSaved.
    int left = 0;
    for (const auto& [name, answer] : Answers()) left += answer == ItemList::kNotSaved ? 1 : 0;
    EXPECT_EQ(left, 3);
    EXPECT_TRUE(GetItemListSection()->IsFoundItem(screen->FindSprite(firstName)));
    EXPECT_EQ(GetItemListSection()->CountAll(), std::make_pair(2u, 1u));
}

TEST_F(ItemLists, FoundAndAllFoundListsRunOnce) {
    // Declared before the connection, whose callback holds a reference to it, so it is destroyed
    // after the connection.
    int events = 0;
    EventConnection count = EventConnection::Connect<EventUpdateItemListArgListType>([&](const auto&) { ++events; });
    Screen* screen = Visit("found");
    // The not_found list of cup has run by the end of the visit; pen declares none, so it leaves
    // no trace.
    EXPECT_EQ(TakeTestTrace(), "missing_cup");
    Sprite* cup = screen->FindSprite("cup");
    Sprite* pen = screen->FindSprite("pen");
    EXPECT_TRUE(cup->GetActionSet());
    const uint32_t penEntry = EntryNamed("pen");
    ASSERT_LT(penEntry, 2u);
    EXPECT_EQ(GetItemListSection()->CountPendingOnLayer(screen), 2u);
    EXPECT_EQ(GetItemListSection()->GetPendingOnLayer(screen, penEntry), pen);
    // Hiding a sprite takes it out of the pending count, 2 to 1, but not out of the layer's total,
    // which stays at 2 with 0 found.
    pen->SetVisible(false);
    EXPECT_EQ(GetItemListSection()->CountPendingOnLayer(screen), 1u);
    EXPECT_EQ(GetItemListSection()->CountOnLayer(screen), std::make_pair(2u, 0u));
    pen->SetVisible(true);
    // Events sent during the visit are not part of what is measured from here on.
    events = 0;
    GetItemListSection()->FindItem(cup);
    // Finding the same item again must not run its found list a second time: the trace holds
    // found_cup once.
    GetItemListSection()->FindItem(cup);
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "found_cup");
    EXPECT_EQ(events, 2);
    EXPECT_FALSE(cup->GetActionSet());
    EXPECT_FALSE(GetItemListSection()->AllFound(true));
    // Disarming takes the action set off the entry's sprite without marking the item found;
    // rearming gives one back.
    GetItemListSection()->DisarmEntry(penEntry);
    EXPECT_FALSE(pen->GetActionSet());
    GetItemListSection()->RearmEntry(penEntry);
    EXPECT_TRUE(pen->GetActionSet());
    GetItemListSection()->FindItem(pen);
    EXPECT_EQ(GetItemListSection()->CountFoundEntries(), 2u);
    EXPECT_TRUE(GetItemListSection()->AllFound(true));
    // Asked twice on purpose: both calls answer true, yet all_found appears once in the trace.
    EXPECT_TRUE(GetItemListSection()->AllFound(true));
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "found_pen all_found");
    std::vector<Sprite*> pending;
    GetItemListSection()->GetPendingSprites(pending);
    EXPECT_TRUE(pending.empty());
}

TEST_F(ItemLists, ATransitionClearsTheCurrentListAndKeepsTheActiveOnes) {
    Visit("all");
    ASSERT_TRUE(GetItemListSection()->HasCurrentList());
    FireLayerTransition();
    EXPECT_FALSE(GetItemListSection()->HasCurrentList());
    EXPECT_TRUE(GetItemListSection()->HasActiveList("all"));
    EXPECT_EQ(GetItemListSection()->GetEntryCount(), 0u);
    // A list with no entries counts as all found, so HiddenItem's Evaluate also answers true in
    // this state.
    EXPECT_TRUE(GetItemListSection()->AllFound(false));
}

TEST_F(ItemLists, SpritesAndTheScreenGoFirst) {
    Screen* screen = Visit("found");
    // Throws away the missing_cup trace left by the visit, so the next check sees only what
    // FindItem caused.
    TakeTestTrace();
    ItemList* list = GetItemListSection();
    list->FindItem(screen->FindSprite("cup"));
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "found_cup");
    Sprite* cup = screen->FindSprite("cup");
    ASSERT_TRUE(screen->RemoveSprite(cup));
    // RemoveSprite only detaches the sprite from its screen; the caller then owns it and has to
    // delete it.
    delete cup;
    // The item of the gone sprite is skipped by every query.
    EXPECT_EQ(list->CountOnLayer(screen), std::make_pair(1u, 0u));
    // The one pending item is pen. Cup had been found before its sprite went, so the pair above is
    // (1, 0) and not (2, 1).
    EXPECT_EQ(list->CountPendingOnLayer(screen), 1u);
    std::vector<Sprite*> pending;
    list->GetPendingSprites(pending);
    EXPECT_EQ(pending.size(), 1u);
    list->FindItem(screen->FindSprite("pen"));
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "found_pen");
    // The screen goes before the all-found list runs: with its owner gone it does not run.
    RemoveLayer(screen);
    // With the screen gone its items belong to no layer, and asking with a null layer does not
    // match them either.
    EXPECT_EQ(list->CountOnLayer(nullptr), std::make_pair(0u, 0u));
    // The answer stays true after the sprite and screen are gone; only the list's actions are held
    // back, as the empty trace shows.
    EXPECT_TRUE(list->AllFound(true));
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "");
}

}  // namespace
}  // namespace orvel::test
