// Inventory items read from a resource layer, and the inventory and
// inventory-limit sections over them: additions within limits, removals,
// groups, prices, the limits a profile keeps, and a record of the new
// sections saved, loaded and saved again.
#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/prefs.h"
#include "framework/scene/resourcelayer.h"
#include "framework/state/inventorysections.h"
#include "framework/state/profilestore.h"
#include "framework/state/resourceitems.h"
#include "framework/state/tokensections.h"
#include "tests/framework/scene/screenfixture.h"

namespace orvel::test {
namespace {

using resourceitems::InventoryItem;

// Loads a resource layer of inventory items and checks them first as read from XML, then through
// the inventory and limit sections of the active profile. The fixture loads the layer and offers
// lookups by name and a reader for stored records; the section tests add an active profile and a
// counter of inventory events. Items and their current limits are shared by all profiles:
// activating a profile puts its limits into the items, and saving or deactivating it takes the
// changed ones back. The shutdown event in TearDown empties the items before the next test loads
// the same names.
class InventoryTest : public ScreenTest {
protected:
    void WriteAssets() override {
        WriteAsset("items/items.orl", R"(<layer><plain name="key_on"/><plain name="key_off"/><plain name="def_off"/>
            <plain name="after"/></layer>)");
        // The raw string needs its own delimiter, because the (sprite) values contain a closing
        // parenthesis followed by a quote, which would end a plain one. The order of elements
        // matters: a defaults element applies to the items after it until the next one. So stone
        // has no defaults, defaulted and sword take the first set, axe and coin the second, and
        // after the third.
        WriteAsset("items/items.ols", R"xml(<resources>
            <action_list name="shown"/>
            <inventory_item name="plain"/>
            <inventory_item name="stone" limit="0" always_show_count="2" price="7" group="rocks" charged="1"
                charge_type="mana" charge_cost="2" enabled="key_on" disabled="missing" load="shown" unload="none"/>
            <inventory_item name="twice" price="1"/>
            <inventory_default price="5" disabled="def_off" unload="shown" limit="5"/>
            <inventory_item name="defaulted" enabled="key_on" load="none"/>
            <inventory_item name="sword" group="weapons" price="10"/>
            <inventory_default group="weapons"/>
            <inventory_item name="axe" price="10" enabled="key_off"/>
            <inventory_item name="coin" group="" limit="-1"/>
            <inventory_item name="twice" price="2"/>
            <inventory_default group="set_(sprite)" enabled="(sprite)"/>
            <inventory_item name="after" charge_type="(sprite)_mana"/>
        </resources>)xml");
    }
    void SetUp() override {
        ScreenTest::SetUp();
        // The scene takes the layer over through AddResidentLayer, which is why no test deletes
        // it.
        layer_ = new ResourceLayer("items", true);
        AddResidentLayer(layer_);
        LoadAll(layer_);
        ASSERT_FALSE(layer_->IsLoading());
    }
    // The next test reads the same file. Items left over would be replaced by the new ones and
    // raise the replaced count that one test expects to be 1.
    void TearDown() override {
        ScreenTest::TearDown();
        EventShutdown::Fire(EventShutdownArgListType());
    }
    // A stored profile in the slot, active.
    static void Activate(int32_t slot) {
        // A test can come back to an earlier profile: one that exists is activated again, not
        // created anew. The generated name ends in the slot's digit, such as P1, so slots 0 to 9
        // are meant.
        if (GetProfileBySlot(slot) == nullptr) {
            ASSERT_TRUE(CreateProfile(slot, u"P" + std::u16string(1, u'0' + slot)));
        }
        ASSERT_TRUE(ActivateProfile(slot));
    }
    static const InventoryItem& Item(const char* name) {
        const InventoryItem* item = InventoryItem::Find(name);
        // An ASSERT cannot be used in a function that returns a value. A missing item is reported
        // here, and the shared empty item below lets the test go on without a null reference.
        EXPECT_NE(item, nullptr) << name;
        static const InventoryItem none;
        return item != nullptr ? *item : none;
    }
    std::string StoredXml(int record) {
        CV50::TPrefsDB* db = GetUserPrefs();
        // The first call passes no buffer and just asks for the size; the second fills a string of
        // that size. A missing or empty record gives an empty string.
        const int n = db->GetBytes(CV50::TString("orvelxml"), nullptr, 0, record);
        if (n <= 0) return std::string();
        std::string bytes(size_t(n), '\0');
        db->GetBytes(CV50::TString("orvelxml"), bytes.data(), n, record);
        return bytes;
    }

    // Used to look up the sprites and lists that the items should refer to. It must not be used
    // after ClearScene, which destroys the layer.
    ResourceLayer* layer_ = nullptr;
};

using InventoryItems = InventoryTest;

TEST_F(InventoryItems, AttributesDefaultsAndLimitsAsRead) {
    const InventoryItem& plain = Item("plain");
    // The largest uint32_t stands for no limit, both when the attribute is absent and when it is
    // -1.
    EXPECT_EQ(plain.GetLimit(), 0xFFFFFFFFu);
    EXPECT_EQ(plain.GetDefaultLimit(), 0xFFFFFFFFu);
    EXPECT_EQ(plain.GetPrice(), 0u);
    EXPECT_EQ(plain.GetGroup(), "");
    EXPECT_EQ(plain.GetEnabled(), nullptr);
    EXPECT_FALSE(plain.GetLoad());

    const InventoryItem& stone = Item("stone");
    // A limit of 0 is a real limit that lets nothing in, unlike an absent one.
    EXPECT_EQ(stone.GetLimit(), 0u);
    EXPECT_TRUE(stone.GetAlwaysShowCount());  // 2 counts as true
    EXPECT_EQ(stone.GetPrice(), 7u);
    EXPECT_EQ(stone.GetGroup(), "rocks");
    EXPECT_TRUE(stone.IsCharged());
    EXPECT_EQ(stone.GetChargeType(), "mana");
    EXPECT_EQ(stone.GetChargeCost(), 2u);
    // Resolved against the loading layer; what is missing is null.
    EXPECT_EQ(stone.GetEnabled(), layer_->FindSprite("key_on"));
    EXPECT_EQ(stone.GetDisabled(), nullptr);
    EXPECT_EQ(stone.GetLoad().Get(), layer_->FindActionList("shown").Get());
    EXPECT_TRUE(stone.GetLoad());
    // The word none gives an empty list reference.
    EXPECT_FALSE(stone.GetUnload());

    // The defaults element: what it names applies to each picture and list on
    // its own; the item's attributes win.
    const InventoryItem& defaulted = Item("defaulted");
    EXPECT_EQ(defaulted.GetPrice(), 5u);
    EXPECT_EQ(defaulted.GetLimit(), 5u);
    EXPECT_EQ(defaulted.GetDefaultLimit(), 5u);
    // The item names just the enabled picture, so the disabled one still comes from the defaults
    // element.
    EXPECT_EQ(defaulted.GetEnabled(), layer_->FindSprite("key_on"));
    EXPECT_EQ(defaulted.GetDisabled(), layer_->FindSprite("def_off"));
    EXPECT_FALSE(defaulted.GetLoad());
    EXPECT_EQ(defaulted.GetUnload().Get(), layer_->FindActionList("shown").Get());

    // A later defaults element replaces the whole record: price, limit and
    // pictures go back to their start values.
    const InventoryItem& axe = Item("axe");
    // The second defaults element gives a group and nothing else, so the limit 5, the disabled
    // picture and the unload list of the first one must be gone.
    EXPECT_EQ(axe.GetGroup(), "weapons");
    EXPECT_EQ(axe.GetPrice(), 10u);
    EXPECT_EQ(axe.GetLimit(), 0xFFFFFFFFu);
    EXPECT_EQ(axe.GetDisabled(), nullptr);
    EXPECT_FALSE(axe.GetUnload());
    EXPECT_EQ(Item("coin").GetGroup(), "");  // an empty attribute is not the default

    // Values and references read the item's name as the sprite's.
    const InventoryItem& after = Item("after");
    // The placeholder stands in the defaults element but is filled in for each item: set_(sprite)
    // becomes set_after for the item named after.
    EXPECT_EQ(after.GetGroup(), "set_after");
    EXPECT_EQ(after.GetChargeType(), "after_mana");
    EXPECT_EQ(after.GetEnabled(), layer_->FindSprite("after"));
    // Without this the comparison above would also pass if both sides were null.
    ASSERT_NE(after.GetEnabled(), nullptr);

    EXPECT_EQ(InventoryItem::Find("never"), nullptr);
    // An unknown name gives the same empty group as an item without one, so this result does not
    // tell whether the item exists.
    EXPECT_EQ(InventoryItem::GroupOf("never"), "");
    EXPECT_EQ(InventoryItem::GroupOf("sword"), "weapons");
}

TEST_F(InventoryItems, AReplacedItemLivesUntilShutdown) {
    // The first "twice" was replaced by the second: Find gives the second,
    // the first is still there for whoever held it.
    EXPECT_EQ(Item("twice").GetPrice(), 2u);
    EXPECT_EQ(resourceitems::GetReplacedInventoryItemCount(), 1u);
    // TearDown fires the same event again, so its handlers must also cope with items that are
    // already gone.
    EventShutdown::Fire(EventShutdownArgListType());
    EXPECT_EQ(InventoryItem::Find("twice"), nullptr);
    EXPECT_TRUE(resourceitems::GetInventoryItems().empty());
    EXPECT_EQ(resourceitems::GetReplacedInventoryItemCount(), 0u);
}

TEST_F(InventoryItems, PicturesReadNullOnceTheirLayerIsGone) {
    // The pointer is kept across ClearScene on purpose: items outlive the layer they were read
    // from, and just their pictures turn null.
    const InventoryItem* axe = InventoryItem::Find("axe");
    ASSERT_NE(axe, nullptr);
    // Checked first, since a picture that was never found would be null below as well.
    ASSERT_NE(axe->GetEnabled(), nullptr);
    ClearScene();  // the pictures' layer goes first
    EXPECT_EQ(axe->GetEnabled(), nullptr);
    EXPECT_EQ(Item("defaulted").GetDisabled(), nullptr);
    EXPECT_TRUE(Item("stone").GetLoad());  // lists are shared: they stay with the item
}

TEST_F(InventoryItems, LimitsAreSetAndRestoredByName) {
    // Setting changes the current limit alone. The default stays 5, and restoring copies it back.
    EXPECT_TRUE(SetInventoryItemLimit("defaulted", 2));
    EXPECT_EQ(Item("defaulted").GetLimit(), 2u);
    EXPECT_EQ(Item("defaulted").GetDefaultLimit(), 5u);
    EXPECT_TRUE(RestoreInventoryItemLimit("defaulted"));
    EXPECT_EQ(Item("defaulted").GetLimit(), 5u);
    EXPECT_FALSE(SetInventoryItemLimit("never", 2));
    EXPECT_FALSE(RestoreInventoryItemLimit("never"));
}

class InventorySection : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        Activate(0);
        inventory_ = GetInventorySection();
        ASSERT_NE(inventory_, nullptr);
    }
    // Taken while profile 0 is active. After the profiles are shut down it must be fetched again,
    // as the last test does.
    profilesections::Inventory* inventory_ = nullptr;
    // Tests set it to 0 just before the calls they measure, so events from their preparation do
    // not count.
    int events_ = 0;
    // The handler writes to events_ through this, so the connection must not outlive the fixture.
    // Declared after events_, it is destroyed before it.
    EventConnection counting_ =
        EventConnection::Connect<EventUpdateInventoryArgListType>([this](const auto&) { ++events_; });
};

TEST_F(InventorySection, CanAddFollowsTheItemsLimits) {
    SetInventoryItemLimit("sword", 5);
    ASSERT_TRUE(inventory_->Add("sword", 4));
    // Nearly the largest count, so that any further amount of coin would wrap; having no limit,
    // coin is accepted in the table anyway.
    ASSERT_TRUE(inventory_->Add("coin", 0xFFFFFFF0u));
    struct Case {
        const char* name;
        uint32_t amount;
        bool can;
    };
    // In the last case 4 + 0xFFFFFFFF would wrap to 3 in 32 bits and seem to fit under 5.
    const Case cases[] = {
        {"never", 1, false},                                         // no such item
        {"stone", 1, false},                                         // limit 0
        {"coin", 0xFFFFFFFFu, true},                                 // no limit
        {"axe", 0xFFFFFFFFu, true},                                  // not carried
        {"sword", 1, true},                                          // 4 carried, limit 5
        {"sword", 2, false},         {"sword", 0xFFFFFFFFu, false},  // the sum must not wrap below the limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.amount));
        EXPECT_EQ(inventory_->CanAdd(c.name, c.amount), c.can);
    }
    events_ = 0;
    // A refused addition leaves the inventory alone and fires no event.
    EXPECT_FALSE(inventory_->Add("stone", 1));
    EXPECT_EQ(events_, 0);
    // Add asks for one more: 5 to the 4 carried gives 9.
    EXPECT_TRUE(inventory_->Add("sword", 5));
    EXPECT_EQ(inventory_->GetCount("sword", false), 9u);
    // With 9 carried against a limit of 5 there is no room for even one more, so the event count
    // stays at the single accepted addition.
    EXPECT_FALSE(inventory_->Add("sword", 1));
    EXPECT_EQ(events_, 1);
}

TEST_F(InventorySection, RemoveAndReplace) {
    inventory_->Add("sword", 2);
    inventory_->Add("axe", 1);
    events_ = 0;
    // With false as the last argument the entry stays in the list at count 0: there are still two
    // entries, though no sword is left.
    inventory_->Remove("sword", 2, false);
    EXPECT_EQ(inventory_->GetItemCount("", false), 2u);
    EXPECT_EQ(inventory_->GetCount("sword", false), 0u);
    // Removing 0 with true drops the entry that is already at count 0, and this fires an event
    // too.
    inventory_->Remove("sword", 0, true);
    EXPECT_EQ(inventory_->GetItemCount("", false), 1u);
    EXPECT_EQ(events_, 2);
    inventory_->Remove("sword", 1, true);  // not carried: nothing, no event
    EXPECT_EQ(events_, 2);

    inventory_->Replace("", "coin", true, false);  // added when the old name is empty
    ASSERT_EQ(inventory_->GetItems().size(), 2u);
    EXPECT_EQ(inventory_->GetItemAt(1)->name, "coin");
    EXPECT_EQ(inventory_->GetItemAt(1)->count, 1u);
    // Axe goes from 1 to 4. The replacement below changes the name in place, keeping the position
    // and the count of 4.
    inventory_->Add("axe", 3);
    inventory_->Replace("axe", "sword", false, false);
    EXPECT_EQ(inventory_->GetItemAt(0)->name, "sword");
    EXPECT_EQ(inventory_->GetItemAt(0)->count, 4u);
    // The last argument set to true starts the new item at 1 instead of taking over the 4.
    inventory_->Replace("sword", "plain", false, true);
    EXPECT_EQ(inventory_->GetItemAt(0)->name, "plain");
    EXPECT_EQ(inventory_->GetItemAt(0)->count, 1u);
    events_ = 0;
    // The third argument adds an item just when the old name is empty. A name that is given but
    // not carried changes nothing and fires no event.
    inventory_->Replace("never", "sword", true, true);
    EXPECT_EQ(events_, 0);
    EXPECT_EQ(inventory_->GetItemAt(2), nullptr);
}

TEST_F(InventorySection, CountsByNameAndByGroup) {
    // Adding 0 still makes an entry, which separates the number of entries from the number of
    // items in the checks below.
    inventory_->Add("sword", 0);
    inventory_->Add("axe", 3);
    inventory_->Add("coin", 2);
    EXPECT_EQ(inventory_->GetCount("axe", false), 3u);
    // Without the group flag, weapons is taken as an item name, and no such item is carried.
    EXPECT_EQ(inventory_->GetCount("weapons", false), 0u);
    EXPECT_EQ(inventory_->GetCount("weapons", true), 3u);
    EXPECT_EQ(inventory_->GetCount("", true), 2u);  // coin has the empty group
    EXPECT_EQ(inventory_->GetItemCount("", false), 3u);
    // Both sword with 0 and axe with 3 are entries of the group, while GetCount above sums their
    // counts to 3.
    EXPECT_EQ(inventory_->GetItemCount("weapons", true), 2u);
    EXPECT_EQ(inventory_->FindItemInGroup("weapons"), "axe");  // sword's count is 0
    EXPECT_EQ(inventory_->FindItemInGroup("rocks"), "");
    // The amount is compared with the group's sum, and an equal sum is enough.
    EXPECT_TRUE(inventory_->HasItemInGroup("weapons", 3));
    EXPECT_FALSE(inventory_->HasItemInGroup("weapons", 4));
    EXPECT_TRUE(inventory_->HasItemInGroup("weapons", 0));
}

TEST_F(InventorySection, PricesThroughTheModifiers) {
    struct Case {
        const char* modifier;
        uint32_t price;
    };
    // The base price is 10. Fractions are cut, so a quarter of it, 2.5, gives 2. Results too large
    // for uint32_t are held at the maximum, including 10 * 3e38, which is infinite as a float, and
    // 4294967295, which as a float rounds up to 2^32.
    const Case cases[] = {
        {"", 10},
        {"=3", 3},
        {"=-3", 0},
        {"+5", 15},
        {"-15", 0},  // below 0 gives 0
        {"*2.5", 25},
        {"*-2", 0},
        {"/4", 2},
        {"/-2", 0},
        {"/0", 10},  // a divide by 0 keeps the price
        {"*1e30", 0xFFFFFFFFu},
        {"=4294967295", 0xFFFFFFFFu},
        {"*3e38", 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modifier);
        // A new modifier replaces the previous one, so each case starts from 10 again. Sword is
        // not carried here: modifiers belong to the name, not to an entry.
        inventory_->SetPriceModifier("sword", ValueModifier<float>(c.modifier));
        EXPECT_EQ(inventory_->GetPrice("sword", true), c.price);
        EXPECT_EQ(inventory_->GetPrice("sword", false), 10u);
    }
    EXPECT_EQ(inventory_->GetPrice("never", false), 0u);
    EXPECT_TRUE(inventory_->GetPriceModifier("axe").IsNone());
    EXPECT_EQ(inventory_->GetPrice("axe", true), 10u);
}

TEST_F(InventorySection, AProfileKeepsOnlyTheLimitsThatDiffer) {
    SetInventoryItemLimit("defaulted", 3);
    SetInventoryItemLimit("axe", 7);
    // The first defaults element gave sword a limit of 5, so this value does not differ and is
    // missing from the saved limits.
    SetInventoryItemLimit("sword", 5);  // its default
    SaveProfiles();
    EXPECT_EQ(GetInventoryLimitsSection()->GetLimits(),
              (std::map<std::string, uint32_t>{{"axe", 7}, {"defaulted", 3}}));
    // The items are written in the order of their names, whatever order they were set in.
    EXPECT_NE(StoredXml(0).find("<section name=\"inventory_limits\">\n"
                                "\t\t<item name=\"axe\" limit=\"7\"/>\n"
                                "\t\t<item name=\"defaulted\" limit=\"3\"/>\n"
                                "\t</section>"),
              std::string::npos);
    // Another profile starts from the defaults; its deactivation keeps what changed.
    Activate(1);
    // Activating the second profile must undo the limits the first one set in the shared items.
    EXPECT_EQ(Item("axe").GetLimit(), 0xFFFFFFFFu);
    EXPECT_EQ(Item("defaulted").GetLimit(), 5u);
    // Set while the second profile is active, so it must be gone once the first one is active
    // again.
    SetInventoryItemLimit("coin", 1);
    Activate(0);
    EXPECT_EQ(Item("axe").GetLimit(), 7u);
    EXPECT_EQ(Item("defaulted").GetLimit(), 3u);
    EXPECT_EQ(Item("coin").GetLimit(), 0xFFFFFFFFu);
    // Resetting the other profile leaves the active one's limits in force.
    ASSERT_TRUE(ResetProfile(1));
    EXPECT_EQ(Item("axe").GetLimit(), 7u);
    // Resetting the active one puts the defaults back.
    ASSERT_TRUE(ResetProfile(0));
    EXPECT_EQ(Item("axe").GetLimit(), 0xFFFFFFFFu);
}

TEST_F(InventorySection, ARecordOfTheNewSectionsSavesLoadsAndSavesAlike) {
    inventory_->Add("sword", 2);
    inventory_->Add("coin", 1);
    inventory_->SetPriceModifier("sword", ValueModifier<float>("*0.1"));
    // The price would come out as 0, but the modifier itself is stored with its sign.
    inventory_->SetPriceModifier("axe", ValueModifier<float>("=-7"));
    // A modifier without an operation is still an entry and is saved with an empty value, as
    // checked below.
    inventory_->SetPriceModifier("coin", ValueModifier<float>());
    // Quotes and angle brackets in the name have to survive being written into an XML attribute. A
    // value without an operator reads as a set.
    inventory_->SetPriceModifier("Tom's \"<b>\"", ValueModifier<float>("5"));
    SetInventoryItemLimit("axe", 4);
    // Subtracting 3 lead when there is none leaves it negative, so 10 - 3 - 2 gives the 5
    // available after loading.
    GetTokensSection()->Add(10, "gold");
    GetTokensSection()->Subtract(3, "lead");
    GetTokensSection()->Spend(2);
    // The maximum is set first, so the 4 charges added next fit under 6.
    GetChargesSection()->SetMaximum(6, "mana");
    GetChargesSection()->Add(4, "mana");
    SaveProfiles();
    const std::string first = StoredXml(0);
    EXPECT_NE(first.find("<item name=\"sword\" price_modifier=\"*0.1\"/>"), std::string::npos);
    EXPECT_NE(first.find("<item name=\"axe\" price_modifier=\"=-7\"/>"), std::string::npos);
    EXPECT_NE(first.find("<item name=\"coin\" price_modifier=\"\"/>"), std::string::npos);
    ShutdownProfiles();
    // Items outlive the profiles. Changing the limit here means that the 4 found after loading
    // must come from the stored record and not from the item's earlier state.
    SetInventoryItemLimit("axe", 9);
    ASSERT_TRUE(InitProfiles());
    LoadProfiles();
    ASSERT_NE(GetInventorySection(), nullptr);
    EXPECT_EQ(GetInventorySection()->GetCount("sword", false), 2u);
    // 10 * 0.1 gives 1, so the modifier was read back and applied to the item's base price.
    EXPECT_EQ(GetInventorySection()->GetPrice("sword", true), 1u);
    EXPECT_EQ(GetInventorySection()->GetPriceModifier("Tom's \"<b>\"").GetOperation(), ModifierOp::kSet);
    EXPECT_EQ(Item("axe").GetLimit(), 4u);  // applied when the loaded profile became active
    EXPECT_EQ(GetTokensSection()->Available(), 5u);
    EXPECT_EQ(GetChargesSection()->GetCurrent("mana"), 4u);
    SaveProfiles();
    // The second save must match the first byte for byte, which fixes the order of entries and the
    // way numbers and special characters are written.
    EXPECT_EQ(StoredXml(0), first);
}

}  // namespace
}  // namespace orvel::test
