// The inventory, token, charge, level and hint actions and the game-state
// conditions, over the real profile store, a resource layer of inventory items
// and levels, and screens read from an assets folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/game/gameentry.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/resourcelayer.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/assessment.h"
#include "framework/state/inventorysections.h"
#include "framework/state/itemlist.h"
#include "framework/state/levels.h"
#include "framework/state/resourceitems.h"
#include "framework/state/tokensections.h"
#include "tests/framework/scene/screenfixture.h"

namespace orvel::test {
namespace {

using sprites::String;

// The update events in the order they fired: "T" tokens, "I" inventory, "C" charges.
std::string& Events() {
    // A function's static is created at first use, whatever the order of static initialisation.
    // The event handlers convert to plain function pointers and cannot capture, so they need a
    // place like this to write to.
    static std::string events;
    return events;
}

// The sprites the select-level handler received ("null" for none).
std::vector<std::string>& Selected() {
    static std::vector<std::string> selected;
    return selected;
}

// test_drop_layer layer=name: takes the layer out of the stack and deletes it at once.
class DropLayer : public Action {
public:
    // Keeps the name and not the layer: the layer is looked up when the action runs, so the list
    // may be read before it exists.
    explicit DropLayer(XmlNode* element) : name_(element->GetAttributeOr("layer", "")) {}
    int Execute(const Context*, void**) override {
        // A name that finds no layer is skipped, and the action still reports that it is done.
        if (Layer* layer = FindLayer(name_)) RemoveLayer(layer);
        return kActionDone;
    }
    void Stop(const Context*, void**) override {}

private:
    std::string name_;
};

// The comma operator runs the registration during static initialisation, so the element name is
// known before a test reads its XML.
const bool gDropRegistered = (RegisterAction("test_drop_layer", &CreateActionOf<DropLayer>), true);

class StateActions : public ScreenTest {
protected:
    // Writes three screens and the items. "room" asks for cup and pen to be found, "puzzle" for a
    // and b to be hidden, and "plain" has the sprites alone. Most lists leave a trace word that
    // tells which of them ran.
    void WriteAssets() override {
        std::filesystem::create_directories(Assets() / "fonts");
        for (const char* face : {"serif", "bold"})
            std::filesystem::copy_file(std::filesystem::path(HV_SOURCE_DIR) / "assets/fonts/default.mvec",
                                       Assets() / (std::string("fonts/") + face + ".mvec"));
        // Shared by the three screens, so each has a sprite called "text" for the number actions.
        const char* sprites = R"(<plain name="a"/><plain name="b"/><plain name="cup"/><plain name="pen"/>
            <string name="text"/><string name="level"/>)";
        WriteScreen("room", sprites, R"(<action_set name="hunt"/>
            <action_list name="gotit"><test_trace id="got"/></action_list>
            <action_list name="hint"><test_who/></action_list>
            <action_list name="none"><test_trace id="no_hint"/></action_list>
            <action_list name="noitem"><test_trace id="no_item"/></action_list>
            <action_list name="done"><test_trace id="all_found"/></action_list>
            <action_list name="page"><test_trace id="page"/></action_list>
            <solve_state><solve_block name="hunt" item_count="all">
              <item_list action_set="hunt" found="gotit"><i sprite="cup"/><i sprite="pen"/></item_list>
            </solve_block></solve_state>)");
        // Solved by hiding a and b rather than by finding items. Its "drop" list takes the screen
        // itself off the stack.
        WriteScreen("puzzle", sprites, R"(<action_list name="hint"><test_who/></action_list>
            <action_list name="drop"><test_drop_layer layer="puzzle"/></action_list>
            <action_list name="done"><test_trace id="all_found"/></action_list>
            <solve_state><hidden sprite="a"/><hidden sprite="b"/></solve_state>)");
        WriteScreen("plain", sprites);
        WriteAsset("gamedata.ols", "<gamedata/>");
        WriteAsset("items/items.orl", "<layer/>");
        // The numbers serve the edge cases: two gems cost more than 32 bits can hold, ghost has a
        // limit of 0, pebble fits twice, and lantern and torch share a group. Only the lantern
        // uses charges, 1 oil at a time.
        WriteAsset("items/items.ols", R"(<resources>
            <inventory_item name="lantern" group="light" price="8" charged="1" charge_type="oil" charge_cost="1"/>
            <inventory_item name="torch" group="light" price="3"/>
            <inventory_item name="key"/>
            <inventory_item name="gem" price="3000000000"/>
            <inventory_item name="pebble" limit="2"/>
            <inventory_item name="ghost" limit="0"/>
            <level_data>
              <level name="first" time_limit="60" reward="5" fast_time="600" fast_reward="2" fast_type="fast"
                     goal="1234567" expert_goal="9" expert_reward="4" expert_type="expert">
                <pass_actions><test_trace id="pass"/></pass_actions>
                <fail_actions><test_trace id="fail"/></fail_actions>
              </level>
              <level name="second"/>
            </level_data>
        </resources>)");
    }
    // The shutdown event is fired before the base set-up and again after its tear-down, so its
    // handlers run on both sides of each test. The items must be loaded and a profile active
    // before the sections are fetched.
    void SetUp() override {
        EventShutdown::Fire(EventShutdownArgListType());
        ScreenTest::SetUp();
        Layer* items = new ResourceLayer("items", true);
        AddResidentLayer(items);
        LoadAll(items);
        ASSERT_FALSE(items->IsLoading());
        ASSERT_TRUE(CreateProfile(0, u"A"));
        ASSERT_TRUE(ActivateProfile(0));
        screen_ = PushLoaded("plain");
        // The cast comes before the type check on the next line; text_ may be used only once that
        // check has passed.
        text_ = static_cast<String*>(screen_->FindSprite("text"));
        ASSERT_TRUE(text_ && text_->GetTypeId() == String::TypeId());
        // These pointers belong to the active profile. A test that resets the profile has to fetch
        // them again.
        tokens_ = GetTokensSection();
        charges_ = GetChargesSection();
        inventory_ = GetInventorySection();
        ASSERT_TRUE(tokens_ && charges_ && inventory_);
        // Set-up may have fired update events of its own, since the connections below exist from
        // construction on.
        Events().clear();
        Selected().clear();
    }
    void TearDown() override {
        ScreenTest::TearDown();
        EventShutdown::Fire(EventShutdownArgListType());
    }
    // Returns true when the list finished in the call, false while something in it still waits.
    // Context sprite is null; screen_ is what unprefixed names are looked up in.
    bool Run(const std::string& xml) {
        return ActionList::Run(TestList("<l>" + xml + "</l>"), Context(screen_, nullptr));
    }
    // "t" or "f": the branch the action ran, "" for none.
    std::string Branch(const std::string& element) {
        // Cuts the name out between "<" and the first space, slash or bracket: "<add_hint/>" gives
        // "add_hint". It is needed again for the closing tag.
        const std::string name = element.substr(1, element.find_first_of(" />") - 1);
        // Drops the last two characters, so the element has to end in "/>", and puts a true and a
        // false list inside it.
        Run(element.substr(0, element.size() - 2) +
            R"(><true><test_trace id="t"/></true><false><test_trace id="f"/></false></)" + name + ">");
        // The whole trace is returned, so words left by other lists come along: "page t" means
        // that page ran before the true branch.
        return TakeTestTrace();
    }
    // The text sprite's number after the action.
    std::u16string Shown(const std::string& xml) {
        // A number that no action in these tests writes. If it is still there afterwards, the
        // action wrote nothing, which a 0 could not show.
        text_->SetNumber(424242, u"", 3, 1);
        Run(xml);
        return text_->GetTrailingText();
    }
    uint32_t Count(const std::string& item) const { return inventory_->GetCount(item, false); }

    Screen* screen_ = nullptr;
    String* text_ = nullptr;
    profilesections::Tokens* tokens_ = nullptr;
    profilesections::Charges* charges_ = nullptr;
    profilesections::Inventory* inventory_ = nullptr;
    // Connected for the life of the fixture. One letter per event, so a string such as "TI" gives
    // both number and order.
    EventConnection tokensEvent_{+[](const EventUpdateTokensArgListType&) { Events() += "T"; }};
    EventConnection inventoryEvent_{+[](const EventUpdateInventoryArgListType&) { Events() += "I"; }};
    EventConnection chargesEvent_{+[](const EventUpdateChargesArgListType&) { Events() += "C"; }};
};

// ---- tokens -------------------------------------------------------------------------------------

// Overspent totals read 0 available, never about four billion.
TEST_F(StateActions, OverspentTokensAreNone) {
    Run(R"(<add_tokens amount="5"/><spend_tokens amount="9"/>)");
    // The spent total is kept as it is, above the 5 earned; the floor of 0 belongs to what is
    // available.
    EXPECT_EQ(tokens_->GetSpent(), 9u);
    EXPECT_EQ(Branch(R"(<if_has_tokens amount="1"/>)"), "f");
    // Without an amount the question is for 0 tokens, which 0 available satisfies. Compare the
    // type below zero in the next test, which fails even that.
    EXPECT_EQ(Branch(R"(<if_has_tokens/>)"), "t");
    EXPECT_EQ(Shown(R"(<set_number_tokens string="text" total="1"/>)"), u"0");
}

// A type taken below 0 by remove_tokens is a signed count: fewer than any amount, shown as 0, and
// the reads leave its saved bits as they were.
TEST_F(StateActions, ATypeBelowZeroHasFewerThanAnyAmount) {
    Run(R"(<add_tokens type="gold" amount="10"/><remove_tokens type="gold" amount="15"/>)");
    // Kept as unsigned, -5 is the value 4294967291. Compared without the sign it would be more
    // than any amount asked for here.
    const uint32_t bits = tokens_->GetTypes().at("gold").total;
    EXPECT_EQ(static_cast<int32_t>(bits), -5);
    EXPECT_EQ(Branch(R"(<if_has_tokens type="gold" amount="1"/>)"), "f");
    // No amount means 0, and -5 is less than 0.
    EXPECT_EQ(Branch(R"(<if_has_tokens type="gold"/>)"), "f");
    EXPECT_EQ(Branch(R"(<if_has_tokens type="silver"/>)"), "t");  // an unknown type is 0
    // Asking about an unknown type must not create an entry for it in the profile.
    EXPECT_EQ(tokens_->GetTypes().count("silver"), 0u);
    EXPECT_EQ(Shown(R"(<set_number_tokens string="text" type="gold"/>)"), u"0");
    EXPECT_EQ(Shown(R"(<set_number_tokens string="text" type="gold" lifetime="1"/>)"), u"0");
    EXPECT_EQ(tokens_->GetTypes().at("gold").total, bits);
}

TEST_F(StateActions, AddAndRemoveSaturateAtTheSignedLimits) {
    // For a, 2147483647 plus 4294967295 stops at INT32_MAX. For b, 0 less 4294967295 stops at
    // INT32_MIN, and taking one more away leaves it there.
    Run(R"(<add_tokens type="a" amount="2147483647"/><add_tokens type="a" amount="4294967295"/>
           <remove_tokens type="b" amount="4294967295"/><remove_tokens type="b" amount="1"/>)");
    EXPECT_EQ(tokens_->FindTotal("a"), INT32_MAX);
    EXPECT_EQ(tokens_->FindTotal("b"), INT32_MIN);
    // One event for each of the four elements, also for the last one, which changed nothing.
    EXPECT_EQ(Events(), "TTTT");
}

TEST_F(StateActions, SetNumberTokensShowsTheChosenCount) {
    // Before the mark 1234567 + 10 tokens come in, after it 3 + 4, and 7 are spent. Earned since
    // the mark is 7, over the lifetime 1234584, and available 1234584 - 7 = 1234577. The lantern's
    // price doubles from 8 to 16.
    Run(R"(<add_tokens amount="1234567"/><add_tokens type="gold" amount="10"/><mark_tokens/>
           <add_tokens amount="3"/><add_tokens type="gold" amount="4"/><spend_tokens amount="7"/>
           <modify_inventory_item_price item="lantern" modifier="*2"/>)");
    struct Case {
        const char* xml;
        const char16_t* shown;
    };
    // Untyped reads include the gold: 3 + 4 = 7 since the mark. A typed read counts its own type
    // alone, so gold gives 4 since the mark and 14 in all.
    const Case cases[] = {
        {R"(<set_number_tokens string="text"/>)", u"7"},  // earned since the mark
        {R"(<set_number_tokens string="text" lifetime="1"/>)", u"1,234,584"},
        {R"(<set_number_tokens string="text" total="1" lifetime="1"/>)", u"1,234,577"},  // total wins
        {R"(<set_number_tokens string="text" type="gold"/>)", u"4"},
        {R"(<set_number_tokens string="text" type="gold" lifetime="1"/>)", u"14"},
        {R"(<set_number_tokens string="text" type="none"/>)", u"0"},
        {R"(<set_number_tokens string="text" item_price="lantern"/>)", u"16"},
        {R"(<set_number_tokens string="text" item_price="lantern" modified="0"/>)", u"8"},
        {R"(<set_number_tokens string="text" item_price="nothing"/>)", u"0"},
        {R"(<set_number_tokens string="text" slot="5" total="1"/>)", u"0"},  // no profile there
        {R"(<set_number_tokens string="text" slot="active" total="1"/>)", u"1,234,577"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(Shown(c.xml), c.shown);
        // Without append the number takes the place of the key's text; the append run after the
        // loop keeps both.
        EXPECT_FALSE(text_->IsKeyTextShown());
    }
    Run(R"(<set_number_tokens string="text" append="1"/>)");
    EXPECT_TRUE(text_->IsKeyTextShown());
    // No text sprite: nothing written.
    EXPECT_EQ(Shown(R"(<set_number_tokens string="a"/>)"), u"424242");
}

// A typed set_string shows its key again after a number cleared the flag, and
// types it over its time.
TEST_F(StateActions, TypedSetStringAfterANumberTypesItsKey) {
    Run(R"(<set_number_tokens string="text"/>)");
    // Asserted first: the test means nothing unless the number really cleared the flag.
    ASSERT_FALSE(text_->IsKeyTextShown());
    for (const char* form : {R"(type_speed="20")", R"(type_duration="1")"}) {
        SCOPED_TRACE(form);
        Run(R"(<set_number_tokens string="text"/>)");
        // False because the typing takes time and wait="1" holds the list until it is over.
        EXPECT_FALSE(Run(std::string(R"(<set_string string="text" key="later" wait="1" )") + form + "/>"));
        EXPECT_TRUE(text_->IsKeyTextShown());
        EXPECT_TRUE(text_->IsRevealing());
        // Ends the waiting run, so the second form starts without the first one's typing still
        // pending.
        StopAllActionRuns();
    }
}

TEST_F(StateActions, MarkSpendAndResetToTheMark) {
    // At the mark there are 10 gold, 2 untyped and 1 spent. Afterwards 5 more are spent and 3 come
    // in of each kind, which makes 13 gold, 5 untyped and 6 spent.
    Run(R"(<add_tokens type="gold" amount="10"/><add_tokens amount="2"/><spend_tokens amount="1"/><mark_tokens/>
           <spend_tokens amount="5"/><add_tokens type="gold" amount="3"/><add_tokens amount="3"/>)");
    Run(R"(<reset_tokens_to_mark type="gold"/>)");
    // Naming a type puts that type back from 13 to 10 and leaves the untyped 5 alone. The spent
    // total returns to 1 all the same.
    EXPECT_EQ(tokens_->FindTotal("gold"), 10);
    EXPECT_EQ(tokens_->FindTotal(""), 5);
    EXPECT_EQ(tokens_->GetSpent(), 1u);
    Run(R"(<spend_tokens amount="5"/><reset_tokens_to_mark/>)");
    // Without a type the untyped tokens go back as well, from 5 to 2, and the 5 just spent are
    // undone once more.
    EXPECT_EQ(tokens_->FindTotal(""), 2);
    EXPECT_EQ(tokens_->GetSpent(), 1u);
}

TEST_F(StateActions, SetTokenDropsModifiesTheRecord) {
    // 7, then 10, then -10, which is held at 0 instead of wrapping to a huge unsigned count.
    Run(R"(<set_token_drops drops="7"/><set_token_drops drops="+3"/><set_token_drops drops="-20"/>)");
    EXPECT_EQ(GetQOLVAProfileSection()->GetTokenDrops(), 0u);
    Run(R"(<set_token_drops drops="*0"/><set_token_drops drops="5"/><set_token_drops drops="*2"/>)");
    EXPECT_EQ(GetQOLVAProfileSection()->GetTokenDrops(), 10u);
}

// ---- inventory ----------------------------------------------------------------------------------

TEST_F(StateActions, AddInventoryItemFitsAndPays) {
    struct Case {
        const char* xml;
        int32_t tokens;  // untyped tokens first
        const char* item;
        uint32_t count;
        uint32_t spent;
    };
    // A lantern costs 8, so 7 tokens buy nothing and 8 buy it. Two torches cost 2 x 3 = 6, and
    // with 5 neither is given: a purchase is made whole or not at all.
    const Case cases[] = {
        {R"(<add_inventory_item item="lantern" pay="1"/>)", 7, "lantern", 0, 0},
        {R"(<add_inventory_item item="lantern" pay="1"/>)", 8, "lantern", 1, 8},
        {R"(<add_inventory_item item="torch" pay="1" amount="2"/>)", 5, "torch", 0, 0},
        {R"(<add_inventory_item item="torch" pay="1" amount="2"/>)", 6, "torch", 2, 6},
        // 3000000000 times 2 passes 32 bits; wrapped it would be less than the tokens.
        {R"(<add_inventory_item item="gem" pay="1" amount="2"/>)", INT32_MAX, "gem", 0, 0},
        {R"(<add_inventory_item item="ghost"/>)", 0, "ghost", 0, 0},  // limit 0
        {R"(<add_inventory_item item="unknown"/>)", 0, "unknown", 0, 0},
        {R"(<add_inventory_item item="key"/>)", 0, "key", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // Each row needs an empty inventory and nothing spent. The reset makes the old section
        // pointers stale, so they are fetched again below.
        ASSERT_TRUE(ResetProfile(0));
        ASSERT_TRUE(ActivateProfile(0));
        tokens_ = GetTokensSection();
        inventory_ = GetInventorySection();
        tokens_->Add(static_cast<uint32_t>(c.tokens), "");
        // A second type lifts the total to 4294967294. Two gems cost 6000000000, still too much;
        // cut to 32 bits that would be 1705032704, and the purchase would go through.
        if (c.tokens == INT32_MAX) tokens_->Add(INT32_MAX, "more");
        Run(c.xml);
        EXPECT_EQ(inventory_->GetCount(c.item, false), c.count);
        EXPECT_EQ(tokens_->GetSpent(), c.spent);
    }
    // The fit test counts one: one free place takes all three.
    Run(R"(<add_inventory_item item="pebble"/><add_inventory_item item="pebble" amount="3"/>)");
    // One pebble was held under a limit of 2, so there was one free place, and the amount of 3
    // still went in whole: 1 + 3 = 4.
    EXPECT_EQ(Count("pebble"), 4u);
    Run(R"(<add_inventory_item item="pebble"/>)");
    // Four held against a limit of 2 leave no free place, so even a single one is refused.
    EXPECT_EQ(Count("pebble"), 4u);
}

TEST_F(StateActions, RemoveInventoryItem) {
    struct Case {
        const char* xml;
        uint32_t count;
        // The number of entries, which can differ from the count: an item taken to 0 keeps its
        // entry when compress is off.
        size_t entries;
        const char* events;
    };
    // The profile holds two torches. Asking for three takes none and fires nothing; taking both
    // with compress="0" leaves an entry with count 0, while all="1" removes the entry too.
    const Case cases[] = {
        {R"(<remove_inventory_item item="torch" amount="3"/>)", 2, 1, ""},
        {R"(<remove_inventory_item item="torch"/>)", 1, 1, "I"},
        {R"(<remove_inventory_item item="torch" amount="2" compress="0"/>)", 0, 1, "I"},
        {R"(<remove_inventory_item item="torch" all="1"/>)", 0, 0, "I"},
        {R"(<remove_inventory_item item="key" all="1"/>)", 2, 1, ""},  // not held
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        ASSERT_TRUE(ResetProfile(0));
        ASSERT_TRUE(ActivateProfile(0));
        inventory_ = GetInventorySection();
        inventory_->Add("torch", 2);
        // Drops the event of the Add above, so that the events compared are those of the row's
        // element.
        Events().clear();
        Run(c.xml);
        EXPECT_EQ(inventory_->GetCount("torch", false), c.count);
        EXPECT_EQ(inventory_->GetItems().size(), c.entries);
        EXPECT_EQ(Events(), c.events);
    }
}

// With pay, a replacement that will not happen takes nothing; one that does
// spends first (tokens event, then inventory event).
TEST_F(StateActions, ReplaceInventoryItemPaysOnlyForAReplacement) {
    // Exactly the price of one lantern, so the purchase below leaves 0 tokens.
    tokens_->Add(8, "");
    inventory_->Add("key", 1);
    Events().clear();
    // No torch is held, so there is nothing to replace and nothing is paid.
    Run(R"(<replace_inventory_item current="torch" new="lantern" pay="1"/>)");
    EXPECT_EQ(tokens_->GetSpent(), 0u);
    EXPECT_EQ(Events(), "");
    Run(R"(<replace_inventory_item current="key" new="lantern" pay="1"/>)");
    EXPECT_EQ(tokens_->GetSpent(), 8u);
    EXPECT_EQ(tokens_->Available(), 0u);
    EXPECT_EQ(Events(), "TI");
    EXPECT_EQ(Count("lantern"), 1u);
    EXPECT_EQ(Count("key"), 0u);
    // Not enough tokens: nothing changes.
    Events().clear();
    // The lantern is held, but a torch costs 3 and no tokens are left.
    Run(R"(<replace_inventory_item current="lantern" new="torch" pay="1"/>)");
    EXPECT_EQ(Count("lantern"), 1u);
    EXPECT_EQ(Events(), "");
    // add_if_new appends for an empty current only.
    Run(R"(<replace_inventory_item new="key" add_if_new="1"/><replace_inventory_item current="x" new="gem" add_if_new="1"/>)");
    // The key was appended because no current was given. The gem was not: "x" was named as
    // current, and a named item that isn't held is not the same as an empty one.
    EXPECT_EQ(Count("key"), 1u);
    EXPECT_EQ(Count("gem"), 0u);
    // group_replace takes the first held item of the new item's group, skipping a count of 0.
    inventory_->Add("torch", 3);
    // Without compress the lantern's entry stays first with count 0. The inventory is now lantern
    // 0, key 1, torch 3.
    inventory_->Remove("lantern", 1, false);
    // The group comes before the named current: lantern belongs to "light", its own entry has
    // count 0, so the torch at index 2 is replaced and the key stays.
    Run(R"(<replace_inventory_item current="key" new="lantern" group_replace="1"/>)");
    ASSERT_EQ(inventory_->GetItems().size(), 3u);
    EXPECT_EQ(inventory_->GetItems()[0].name, "lantern");
    EXPECT_EQ(inventory_->GetItems()[0].count, 0u);
    EXPECT_EQ(inventory_->GetItems()[2].name, "lantern");
    // The torch entry held 3, yet the lantern that takes its place counts 1.
    EXPECT_EQ(inventory_->GetItems()[2].count, 1u);
    EXPECT_EQ(Count("key"), 1u);
}

TEST_F(StateActions, UseInventoryItemSpendsCharges) {
    // No lantern is in the inventory in this test. The answer depends on the oil charges, of which
    // there are none yet.
    EXPECT_EQ(Branch(R"(<use_inventory_item item="lantern"/>)"), "f");
    EXPECT_EQ(Events(), "C");  // fired though nothing was taken
    charges_->Add(1, "oil");
    EXPECT_EQ(Branch(R"(<use_inventory_item item="lantern"/>)"), "t");
    // The true branch means that the cost was really taken, here 1 of 1.
    EXPECT_EQ(charges_->GetCurrent("oil"), 0u);
    Events().clear();
    // A key does not use charges and "unknown" is no item; both take the false branch without an
    // event.
    EXPECT_EQ(Branch(R"(<use_inventory_item item="key"/>)"), "f");
    EXPECT_EQ(Branch(R"(<use_inventory_item item="unknown"/>)"), "f");
    EXPECT_EQ(Events(), "");
}

TEST_F(StateActions, LimitsPricesAndTheDisplayEvents) {
    // Goes above the 2 of the item's own definition, to which restore_item_limit returns below.
    Run(R"(<set_item_limit item="pebble" limit="5"/>)");
    EXPECT_EQ(resourceitems::InventoryItem::Find("pebble")->GetLimit(), 5u);
    Run(R"(<restore_item_limit item="pebble"/><set_item_limit item="unknown"/>)");
    EXPECT_EQ(resourceitems::InventoryItem::Find("pebble")->GetLimit(), 2u);
    // A new modifier replaces the old one; reset changes nothing; the price attribute stands in.
    Run(R"(<modify_inventory_item_price item="torch" modifier="*2"/>
           <modify_inventory_item_price item="torch" price="+1" reset="1"/>)");
    // The torch costs 3. The "+1" takes the place of "*2", giving 3 + 1 = 4 and not 3 x 2 + 1 = 7.
    EXPECT_EQ(inventory_->GetPrice("torch", true), 4u);
    // Slot 7 holds no profile: the modifier goes nowhere, in particular not to the active profile,
    // and a warning is logged.
    Run(R"(<modify_inventory_item_price item="torch" modifier="=9" slot="7"/>)");
    EXPECT_EQ(inventory_->GetPrice("torch", true), 4u);
    EXPECT_EQ(LogCount("Warning: modify_inventory_item_price: no profile in slot 7"), 1);

    struct Page {
        int count;
        std::string name;
        bool next;
    };
    // Static because the handlers below cannot capture. They outlive the test, so they are cleared
    // before use.
    static std::vector<Page> pages;
    static std::vector<std::pair<bool, std::string>> saves;
    pages.clear();
    saves.clear();
    EventConnection page(+[](const EventInventoryPageArgListType& a) {
        pages.push_back({a.count, a.name.CStr(), a.next});
    });
    EventConnection save(
        +[](const EventSaveRestoreInventoryPageArgListType& a) { saves.emplace_back(a.save, a.name.CStr()); });
    // The raw string has the delimiter x because (layer)" contains a closing bracket followed by a
    // quote, which would end it early.
    Run(R"x(<next_inventory_page/><next_inventory_page name="hud" end="1" slots="3"/>
           <previous_inventory_page slots="2"/><previous_inventory_page start="1"/>
           <save_inventory_page name="(layer)"/><restore_inventory_page/>)x");
    EXPECT_TRUE(pages.empty());  // delivered on the next frame
    Dispatcher::Instance().ProcessQueue();
    ASSERT_EQ(pages.size(), 4u);
    // 0 is what a page element sends when it gives no number of slots.
    EXPECT_EQ(pages[0].count, 0);
    EXPECT_TRUE(pages[0].next);
    // -1 stands for going all the way, and it wins over the slots="3" given with end. The
    // direction lies in the next flag, so the start case below sends -1 too.
    EXPECT_EQ(pages[1].count, -1);
    EXPECT_EQ(pages[1].name, "hud");
    EXPECT_EQ(pages[2].count, 2);
    EXPECT_FALSE(pages[2].next);
    EXPECT_EQ(pages[3].count, -1);
    // "(layer)" is replaced by the name of the context's layer, here "plain"; a missing name
    // arrives as empty text.
    EXPECT_EQ(saves, (std::vector<std::pair<bool, std::string>>{{true, "plain"}, {false, ""}}));
}

// The displays answer through the event's counter; none answering takes the false branch.
TEST_F(StateActions, QueueInventoryActionListCountsTheDisplaysRuns) {
    // Static because the handler cannot capture; runs is how many lists the pretended display
    // claims to have started.
    static std::string group;
    static int runs = 0;
    EventConnection display(+[](const EventQueueInventoryActionListArgListType& a) {
        group = a.group.CStr();
        // Adds to the action's counter through the pointer in the event. The action reads it right
        // after, so the event must be delivered within the call.
        for (int i = 0; i < runs; ++i) ++*a.counter;
    });
    runs = 0;
    EXPECT_EQ(Branch(R"(<queue_inventory_action_list action_list="nothing"/>)"), "f");
    Screen* room = PushLoaded("room");
    screen_ = room;
    // The list exists in "room", but no display takes it: an existing list alone does not lead to
    // the true branch.
    EXPECT_EQ(Branch(R"(<queue_inventory_action_list action_list="page" inventory_group="light"/>)"), "f");
    EXPECT_EQ(group, "light");
    runs = 2;
    // The count decides the branch. The handler merely counts, so no "page" appears in the trace.
    EXPECT_EQ(Branch(R"(<queue_inventory_action_list action_list="page"/>)"), "t");
    // Without inventory_group the event carries an empty group.
    EXPECT_EQ(group, "");
}

// ---- charges ------------------------------------------------------------------------------------

TEST_F(StateActions, ChargesAddRemoveAndLimit) {
    struct Case {
        const char* xml;
        const char* branch;
        const char* type;
        uint32_t current;
    };
    // The rows build on each other and must keep their order. add_charges takes the true branch
    // while the count stays below the maximum: 9 + 1 reaches 10 and gives "f", though the charge
    // was added. 5 + 4294967295 cut to 32 bits would be 4. Lowering the maximum to 4 cuts the
    // count, and raising it to 40 does not give it back.
    const Case cases[] = {
        {R"(<add_charges type="new" amount="1"/>)", "t", "new", 1},  // a new type has no limit
        {R"(<add_charges type="new"/>)", "t", "new", 1},
        {R"(<set_max_charges type="ten" max="10"/>)", "", "ten", 0},
        {R"(<add_charges type="ten" amount="5"/>)", "t", "ten", 5},
        // Summed in 64 bits: fills the counter, never wraps below the maximum.
        {R"(<add_charges type="ten" amount="4294967295"/>)", "f", "ten", 10},
        {R"(<remove_charages type="ten" amount="11"/>)", "f", "ten", 10},
        {R"(<remove_charages type="ten" amount="10"/>)", "t", "ten", 0},
        {R"(<add_charges type="ten" amount="9"/>)", "t", "ten", 9},
        {R"(<add_charges type="ten" amount="1"/>)", "f", "ten", 10},
        {R"(<set_max_charges type="ten" max="4"/>)", "", "ten", 4},
        {R"(<set_max_charges type="ten" max="40"/>)", "", "ten", 4},
        {R"(<clear_charges type="ten"/>)", "", "ten", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // The elements that set or clear have no branches, so an empty string is expected for
        // them.
        EXPECT_EQ(Branch(c.xml), c.branch);
        EXPECT_EQ(charges_->GetCurrent(c.type), c.current);
    }
    Run(R"(<add_charges type="x" amount="3"/><clear_all_charges/>)");
    EXPECT_EQ(charges_->GetCurrent("x"), 0u);
    // The charge of "new" dates from the first row of the table, so clear_all_charges reached a
    // type that its list did not name.
    EXPECT_EQ(charges_->GetCurrent("new"), 0u);
}

// set_number_charges on a type not yet counted shows 0 and leaves it open: add_charges then adds.
TEST_F(StateActions, SetNumberChargesShowsCountsAndCosts) {
    EXPECT_EQ(Shown(R"(<set_number_charges string="text" type="oil"/>)"), u"0");
    EXPECT_EQ(Branch(R"(<add_charges type="oil" amount="2"/>)"), "t");
    EXPECT_EQ(Shown(R"(<set_number_charges string="text" type="oil"/>)"), u"2");
    // The cost comes from the item's definition, charge_cost="1", and not from the 2 oil charges
    // held.
    EXPECT_EQ(Shown(R"(<set_number_charges string="text" item_cost="lantern"/>)"), u"1");
    EXPECT_EQ(Shown(R"(<set_number_charges string="text" item_cost="nothing"/>)"), u"0");
    EXPECT_EQ(Shown(R"(<set_number_charges string="text" type="oil" slot="9"/>)"), u"0");
    // Slots in the XML count from 1: slot 1 is the profile created with index 0. Slot 9 above has
    // no profile and shows 0.
    EXPECT_EQ(Shown(R"(<set_number_charges string="text" type="oil" slot="1" append="1"/>)"), u"2");
    EXPECT_TRUE(text_->IsKeyTextShown());
}

// ---- conditions ---------------------------------------------------------------------------------

TEST_F(StateActions, InventoryTokenAndChargeConditions) {
    // Pebble is now at its limit of 2. The lantern's price is 8 x 2 = 16 and the torch's is set to
    // -1, against 10 tokens and 3 oil charges.
    Run(R"(<add_inventory_item item="lantern"/><add_inventory_item item="torch"/>
           <add_inventory_item item="pebble" amount="2"/><add_tokens amount="10"/><add_charges type="oil" amount="3"/>
           <modify_inventory_item_price item="lantern" modifier="*2"/>
           <modify_inventory_item_price item="torch" modifier="=-1"/>)");
    struct Case {
        const char* xml;
        const char* branch;
    };
    // With 10 tokens the lantern is out of reach at 16 and affordable at its unmodified 8. The
    // group "light" has one lantern and one torch, which does not count as two. An operation is
    // compared whole, so "=-1" matches "=-" but not "=".
    const Case cases[] = {
        {R"(<if_can_add_inventory_item item="key"/>)", "t"},
        {R"(<if_can_add_inventory_item item="ghost"/>)", "f"},
        {R"(<if_can_add_inventory_item item="unknown"/>)", "f"},
        {R"(<if_can_add_inventory_item item="pebble"/>)", "f"},
        {R"(<if_can_add_inventory_item item="lantern"/>)", "t"},
        {R"(<if_has_inventory_item item="lantern"/>)", "t"},
        {R"(<if_has_inventory_item item="lantern" amount="2"/>)", "f"},
        {R"(<if_has_inventory_item item="key"/>)", "f"},
        // Counts of different items of a group are not added.
        {R"(<if_has_inventory_item group="light" amount="2"/>)", "f"},
        {R"(<if_has_inventory_item group="light"/>)", "t"},
        {R"(<if_has_price_modifier item="lantern" operation="*"/>)", "t"},
        {R"(<if_has_price_modifier item="lantern" operation="-"/>)", "f"},
        {R"(<if_has_price_modifier item="lantern"/>)", "t"},
        {R"(<if_has_price_modifier item="torch" operation="=-"/>)", "t"},
        {R"(<if_has_price_modifier item="torch" operation="="/>)", "f"},
        {R"(<if_has_price_modifier item="key"/>)", "f"},
        {R"(<if_has_tokens amount="10"/>)", "t"},
        {R"(<if_has_tokens amount="11"/>)", "f"},
        // The item's price (with its modifier unless modified="0") replaces amount.
        {R"(<if_has_tokens amount="1" inventory_item="lantern"/>)", "f"},
        {R"(<if_has_tokens amount="1" inventory_item="lantern" modified="0"/>)", "t"},
        {R"(<if_has_tokens amount="99" inventory_item="torch"/>)", "t"},
        {R"(<if_has_tokens amount="1" type="gold"/>)", "f"},
        {R"(<if_has_charges type="oil" amount="3"/>)", "t"},
        {R"(<if_has_charges type="oil" amount="4"/>)", "f"},
        {R"(<if_has_charges type="none"/>)", "t"},
    };
    for (const Case& c : cases) EXPECT_EQ(Branch(c.xml), c.branch) << c.xml;
    // Asking for an unknown charge type did not add it to the profile.
    EXPECT_EQ(charges_->GetTypes().count("none"), 0u);
}

TEST_F(StateActions, FoundItemConditionsAndFindItem) {
    static bool objection = false;
    // The answer starts out as true, and a display can only object, so with no listener the true
    // branch runs.
    EXPECT_EQ(Branch("<if_found_all_in_view/>"), "t");  // nobody asked
    EventConnection display(+[](const EventFoundAllInViewArgListType& a) {
        // Writes false or leaves the answer alone. Writing true here could undo the objection of
        // another display.
        if (objection) *a.answer = false;
    });
    objection = true;
    EXPECT_EQ(Branch("<if_found_all_in_view/>"), "f");
    objection = false;
    EXPECT_EQ(Branch("<if_found_all_in_view/>"), "t");

    ClearScene();
    // Run and Branch take their context from screen_, so it has to follow the screen that the
    // names below belong to.
    screen_ = PushLoaded("room");
    // Needed before the first find: the solve state has to be evaluated for cup and pen to count
    // as items to look for.
    screen_->EvaluateSolveStates();
    EXPECT_EQ(Branch(R"(<if_found_item sprite="cup"/>)"), "f");
    Run(R"(<find_item item="cup"/><find_item item="a"/><find_item item="missing"/>)");
    // One "got" for three elements: a is a sprite but no item of the solve block, and "missing" is
    // no sprite at all.
    EXPECT_EQ(TakeTestTrace(), "got");
    EXPECT_EQ(Branch(R"(<if_found_item sprite="cup"/>)"), "t");
    EXPECT_EQ(Branch(R"(<if_found_item sprite="pen"/>)"), "f");
    // Being named in a find_item was not enough to make a a found item.
    EXPECT_EQ(Branch(R"(<if_found_item sprite="a"/>)"), "f");
    EXPECT_EQ(Branch(R"(<if_found_item sprite="missing"/>)"), "f");
}

// ---- levels -------------------------------------------------------------------------------------

TEST_F(StateActions, SetLevelStringShowsTheFirstSwitch) {
    // The first row asks for two values and gets the goal, 1234567, not the expert reward 4. With
    // no switch the number is 0.
    const std::pair<const char*, const char16_t*> cases[] = {
        {R"(<set_level_string string="text" goal_tokens="1" expert_reward="1"/>)", u"1,234,567"},
        {R"(<set_level_string string="text" goal_reward="1"/>)", u"5"},
        {R"(<set_level_string string="text" expert_tokens="1"/>)", u"9"},
        {R"(<set_level_string string="text" expert_reward="1"/>)", u"4"},
        {R"(<set_level_string string="text"/>)", u"0"},
    };
    for (const auto& [xml, shown] : cases) {
        EXPECT_EQ(Shown(xml), shown) << xml;
        // Unlike set_number_tokens without append, this action keeps the key's text on show beside
        // the number.
        EXPECT_TRUE(text_->IsKeyTextShown());
    }
    // Without a string attribute nothing is written, although the goal could be read.
    EXPECT_EQ(Shown(R"(<set_level_string goal_tokens="1"/>)"), u"424242");
    // A current level without a record shows 0.
    GetLevelsSection()->SetCurrentLevel(7);
    EXPECT_EQ(Shown(R"(<set_level_string string="text" goal_reward="1"/>)"), u"0");
}

// The event holds the sprite weakly: one destroyed before the dispatch arrives as null.
TEST_F(StateActions, SelectLevelPostsItsSpriteWeakly) {
    EventConnection levels(+[](const EventSelectLevelArgListType& a) {
        Selected().push_back(a.sprite.Get() ? a.sprite.Get()->GetName() : "null");
    });
    // All three are posted before b is deleted; the last has no sprite from the start, as Run
    // gives no context sprite.
    Run(R"(<select_level sprite="a"/><select_level sprite="b"/><select_level/>)");
    // The events are queued, not delivered in the call. This is what lets a sprite die between
    // posting and dispatch.
    EXPECT_TRUE(Selected().empty());
    Sprite* b = screen_->FindSprite("b");
    // Taken out of the layer before it is deleted, so that the layer keeps no pointer to it.
    screen_->RemoveSprite(b);
    delete b;
    Dispatcher::Instance().ProcessQueue();
    // The deleted b and the missing sprite both arrive as "null", and the order of posting is
    // kept.
    EXPECT_EQ(Selected(), (std::vector<std::string>{"a", "null", "null"}));
}

// Without a reference, find_item and select_level take the context's sprite.
TEST_F(StateActions, FindItemAndSelectLevelWithoutAReferenceTakeTheContextsSprite) {
    EventConnection levels(+[](const EventSelectLevelArgListType& a) {
        Selected().push_back(a.sprite.Get() ? a.sprite.Get()->GetName() : "null");
    });
    ClearScene();
    screen_ = PushLoaded("room");
    screen_->EvaluateSolveStates();
    Sprite* cup = screen_->FindSprite("cup");
    ASSERT_NE(cup, nullptr);
    // Calls ActionList::Run directly because the helper Run passes no context sprite.
    ActionList::Run(TestList("<l><find_item/><select_level/></l>"), Context(screen_, cup));
    EXPECT_EQ(TakeTestTrace(), "got");
    EXPECT_EQ(Branch(R"(<if_found_item sprite="cup"/>)"), "t");
    // Shows that the find went to the context's sprite alone and not to the item that follows it.
    EXPECT_EQ(Branch(R"(<if_found_item sprite="pen"/>)"), "f");
    Dispatcher::Instance().ProcessQueue();
    EXPECT_EQ(Selected(), std::vector<std::string>{"cup"});
}

// ---- hints --------------------------------------------------------------------------------------

TEST_F(StateActions, HintCountsAndTheDisplayLists) {
    profilesections::Hints* hints = GetHintsSection();
    screen_ = PushLoaded("room");
    Run(R"(<set_hints number="5" max="3"/>)");
    // set_hints may go above the maximum; the 5 is not cut to 3.
    EXPECT_EQ(hints->GetNumber(), 5u);
    // At or above the maximum nothing is added and the false branch runs.
    EXPECT_EQ(Branch("<add_hint/>"), "f");
    // The list is tied to the count 2 while the count is 1, so nothing runs yet.
    Run(R"(<set_hints number="1" max="3"/><set_update_hint_actions number="2" action_list="page"/>)");
    EXPECT_EQ(TakeTestTrace(), "");
    // The count goes from 1 to 2, the display list for 2 runs, and only then the true branch.
    EXPECT_EQ(Branch("<add_hint/>"), "page t");
    Run(R"(<set_update_hint_actions number="2" action_list="page"/>)");
    EXPECT_EQ(TakeTestTrace(), "page");  // the count is 2: it runs at once
    Run("<update_hint_display/>");
    EXPECT_EQ(TakeTestTrace(), "page");
    // The third hint still fits a maximum of 3. With update_display="0" the display step is left
    // out.
    EXPECT_EQ(Branch(R"(<add_hint update_display="0"/>)"), "t");
    EXPECT_EQ(hints->GetNumber(), 3u);
    // Without an action_list the entry for 2 is removed, so setting the count back to 2 runs
    // nothing.
    Run(R"(<set_update_hint_actions number="2"/><set_hints number="2" max="3"/>)");
    EXPECT_EQ(TakeTestTrace(), "");  // cleared
}

TEST_F(StateActions, HintItemPointsAtAnUnfoundItem) {
    profilesections::Hints* hints = GetHintsSection();
    screen_ = PushLoaded("room");
    screen_->EvaluateSolveStates();
    // Four lists with different trace words show which way the action went. The "hint" list traces
    // the name of the sprite that it is run for.
    const char* hint = R"(<hint_item hint_action_list="hint" no_hint_action_list="none"
        no_item_action_list="noitem" all_found_action_list="done"/>)";
    Run(hint);
    // No hint has been given yet, so the list for having none runs, although two items are
    // unfound.
    EXPECT_EQ(TakeTestTrace(), "no_hint");
    // free="1" asks for no hint and takes none, so it works with a count of 0.
    Run(R"(<set_hints number="0" max="5"/><hint_item hint_action_list="hint" free="1"/>)");
    const std::string first = TakeTestTrace();
    // Both items are unfound and the choice between them is not fixed, so either name is right.
    EXPECT_TRUE(first == "cup" || first == "pen") << first;
    EXPECT_EQ(hints->GetNumber(), 0u);
    // A hint list that names nothing spends no hint.
    Run(R"(<set_hints number="2" max="5"/><hint_item hint_action_list="nothing"/><hint_item/>)");
    EXPECT_EQ(hints->GetNumber(), 2u);
    EXPECT_EQ(LogCount("Warning: hint_item lacks hint_action_list"), 1);
    Run(R"(<find_item item="cup"/>)");
    // Throws away the "got" of the found list, which would otherwise stand in front of the hint's
    // trace.
    TakeTestTrace();
    Run(hint);
    // With the cup found, pen is the one item left, so the choice is now certain.
    EXPECT_EQ(TakeTestTrace(), "pen");
    // One hint spent, from 2 to 1. The two faulty elements above left the count at 2.
    EXPECT_EQ(hints->GetNumber(), 1u);
    // The top visible layer with items decides: its items hidden, no item; all found, all found.
    screen_->FindSprite("pen")->SetVisible(false);
    Run(hint);
    // The pen is unfound but hidden: that is "no item", not "all found", and the hint is kept.
    EXPECT_EQ(TakeTestTrace(), "no_item");
    // Finding does not need the sprite to be visible.
    Run(R"(<find_item item="pen"/>)");
    TakeTestTrace();
    Run(hint);
    EXPECT_EQ(TakeTestTrace(), "all_found");
    // Neither the no-item nor the all-found list cost a hint.
    EXPECT_EQ(hints->GetNumber(), 1u);
}

TEST_F(StateActions, HintSpritePointsAtAnUnsolvedSprite) {
    profilesections::Hints* hints = GetHintsSection();
    Screen* puzzle = PushLoaded("puzzle");
    // On top of the puzzle and the context of each Run, so lists of the other screen need the
    // prefix "puzzle:".
    screen_ = PushLoaded("plain");
    Run(R"(<set_hints number="3" max="5"/>)");
    const std::string hint =
        R"(<hint_sprite layer="puzzle" hint_action_list="puzzle:hint" all_found_action_list="puzzle:done"/>)";
    // The top layer's solve state counts no items: no item, no hint spent.
    Run(R"(<hint_sprite hint_action_list="puzzle:hint" no_item_action_list="puzzle:done"/>)");
    // The word comes from puzzle's "done" list, named here for the no-item case; it does not mean
    // that everything was solved.
    EXPECT_EQ(TakeTestTrace(), "all_found");
    EXPECT_EQ(hints->GetNumber(), 3u);
    Run(hint);
    const std::string first = TakeTestTrace();
    // Both a and b are still visible, so both are unsolved and either may be chosen.
    EXPECT_TRUE(first == "a" || first == "b") << first;
    EXPECT_EQ(hints->GetNumber(), 2u);
    // The puzzle asks for a to be hidden, so this solves it and leaves b as the only choice.
    puzzle->FindSprite("a")->SetVisible(false);
    Run(hint);
    EXPECT_EQ(TakeTestTrace(), "b");
    puzzle->FindSprite("b")->SetVisible(false);
    Run(hint);
    EXPECT_EQ(TakeTestTrace(), "all_found");
    // Two hints spent, 3 - 2 = 1; the all-found run cost none.
    EXPECT_EQ(hints->GetNumber(), 1u);
}

// The hint display runs as the hint is spent; a list there that takes the layer away ends the
// hint without touching it.
TEST_F(StateActions, HintSpriteWhoseLayerGoesAsTheHintIsSpent) {
    // The returned pointer is not kept, because the screen is deleted while the hint runs.
    PushLoaded("puzzle");
    screen_ = PushLoaded("plain");
    // The "drop" list is tied to the count 0 and the count is 1, so it waits until the hint below
    // is spent.
    Run(R"(<set_hints number="1" max="5"/><set_update_hint_actions number="0" action_list="puzzle:drop"/>)");
    // Spending takes the count from 1 to 0, and "drop" removes the puzzle before the hint list has
    // run. The action has to notice this before it uses the layer or the sprite it chose.
    Run(R"(<hint_sprite hint_action_list="puzzle:hint" layer="puzzle"/>)");
    EXPECT_EQ(FindLayer("puzzle"), nullptr);
    // The hint list would have traced a or b; it lived in the removed screen and did not run.
    EXPECT_EQ(TakeTestTrace(), "");
    // The hint stays spent and is not given back.
    EXPECT_EQ(GetHintsSection()->GetNumber(), 0u);
}

// ---- attributes ---------------------------------------------------------------------------------

TEST_F(StateActions, MissingRequiredAttributesAreReportedAndChangeNothing) {
    // Each pair is an element and the attribute that its warning must name.
    const std::pair<const char*, const char*> cases[] = {
        {"add_inventory_item", "item"},    {"remove_inventory_item", "item"},   {"use_inventory_item", "item"},
        {"set_item_limit", "item"},        {"restore_item_limit", "item"},      {"if_has_price_modifier", "item"},
        {"set_number_tokens", "string"},   {"set_number_charges", "string"},    {"set_token_drops", "drops"},
        {"hint_item", "hint_action_list"}, {"hint_sprite", "hint_action_list"}, {"modify_inventory_item_price", "item"},
    };
    for (const auto& [element, attribute] : cases) {
        // The bare element is built all the same; the caller owns the action and deletes it.
        Action* action = MakeTestAction(std::string("<") + element + "/>");
        EXPECT_NE(action, nullptr) << element;
        delete action;
        // Exactly one warning for each element, given while it is built and not again later.
        EXPECT_EQ(LogCount(std::string("Warning: ") + element + " lacks " + attribute), 1) << element;
    }
    // Running them without an item must be harmless: no entry is made and no update event goes
    // out.
    Run("<add_inventory_item/><remove_inventory_item/><modify_inventory_item_price/><use_inventory_item/>");
    EXPECT_TRUE(inventory_->GetItems().empty());
    EXPECT_EQ(Events(), "");
}

}  // namespace
}  // namespace orvel::test
