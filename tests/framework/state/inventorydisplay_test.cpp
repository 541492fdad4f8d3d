// The inventory display made by a screen's element over the inventory section
// and the inventory items of a resource layer: paging, order, counts and
// pictures, one animated arrival or departure at a time, queued lists, a layer
// transition in the middle of an animation, and sprites and screens that go.
#include "framework/state/screenitems/inventorydisplay.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/actions/actionlist.h"
#include "framework/core/events.h"
#include "framework/core/layerloader.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/marker.h"
#include "framework/scene/resourcelayer.h"
#include "framework/state/inventorysections.h"
#include "framework/state/resourceitems.h"
#include "framework/state/tokensections.h"
#include "tests/framework/state/screenitemsfixture.h"

namespace orvel {
namespace {

using screenitems::InventoryDisplay;

// The attributes are pasted into the opening tag, so each screen varies one option over the same
// four slots. The sprite names slot0 to slot3 and c0 to c3 have to match those WriteAssets builds.
std::string Slots(const std::string& attributes) {
    return "<inventory_display " + attributes +
           R"(><slot name="slot0" count="c0"/><slot name="slot1" count="c1"/><slot name="slot2" count="c2"/>)"
           R"(<slot name="slot3" count="c3"/></inventory_display>)";
}

class InventoryDisplayTest : public test::ScreenItemsTest {
protected:
    // The grow and shrink lists end in a test_wait, so they stay running until ticks finish them,
    // which lets a test act in the middle of an animation. The clear, ready and unready lists only
    // leave a trace and finish at once.
    void WriteAssets() override {
        std::string items =
            R"(<action_list name="grow_a"><test_trace id="grow_a"/><test_wait id="w"/></action_list>)"
            R"(<action_list name="grow_b"><test_trace id="grow_b"/><test_wait id="w"/></action_list>)"
            R"(<action_list name="shrink_a"><test_trace id="shrink_a"/><test_wait id="w"/></action_list>)"
            R"(<action_list name="shrink_b"><test_trace id="shrink_b"/><test_wait id="w"/></action_list>)"
            R"(<action_list name="clear_a"><test_trace id="clear_a"/></action_list>)"
            R"(<action_list name="clear_b"><test_trace id="clear_b"/></action_list>)"
            R"(<action_list name="ready"><test_trace id="ready"/></action_list>)"
            R"(<action_list name="unready"><test_trace id="unready"/></action_list>)";
        // These ten items name no create, destroy or clear list, so they come and go without
        // animation. Ten items over four slots put the start of the last full page at 6.
        for (int i = 0; i < 10; ++i)
            items += "<inventory_item name=\"i" + std::to_string(i) + R"(" enabled="pic_on" disabled="pic_off"/>)";
        // Each of these covers one rule: a count shown even at 1, a charge cost of 2, and two
        // animated items of which only a belongs to group g.
        items +=
            R"(<inventory_item name="counted" always_show_count="1" enabled="pic_on"/>)"
            R"(<inventory_item name="wand" charged="1" charge_type="mana" charge_cost="2" enabled="pic_on")"
            R"( disabled="pic_off" ready="ready" unready="unready"/>)"
            R"(<inventory_item name="a" group="g" create_display="grow_a" destroy_display="shrink_a")"
            R"( clear_display="clear_a"/>)"
            R"(<inventory_item name="b" create_display="grow_b" destroy_display="shrink_b" clear_display="clear_b"/>)";
        WriteAsset("items/items.orl", R"(<layer><plain name="pic_on"/><plain name="pic_off"/></layer>)");
        WriteAsset("items/items.ols", "<resources>" + items + "</resources>");
        std::string sprites;
        for (int i = 0; i < 4; ++i) {
            sprites += "<marker name=\"slot" + std::to_string(i) + "\"/>";
            sprites += "<string name=\"c" + std::to_string(i) + "\" key=\"\"/>";
        }
        // Only this display has a name, so a page event can address it as "main", miss it as
        // "other", or reach it with an empty name.
        WriteScreen("inv", sprites, Slots(R"(name="main")"));
        WriteScreen("reverse", sprites, Slots(R"(reverse="1")"));
        WriteScreen("empty", sprites, Slots(R"(show_empty="1")"));
        WriteScreen("charged", sprites, Slots(R"(show_charged="1")"));
        WriteScreen("group", sprites, Slots(R"(group="g" show_regular="1")"));
        WriteScreen("arrows", sprites + R"(<plain name="right"/><plain name="left"/>)",
                    Slots(R"(next="right" previous="left")"));
    }
    void SetUp() override {
        test::ScreenItemsTest::SetUp();
        items_ = new ResourceLayer("items", true);
        AddResidentLayer(items_);
        // The layer is loaded to its end here, so its items and pictures exist before any test
        // adds to the inventory or pushes a screen.
        while (items_->LoadStep()) {}
        ASSERT_TRUE(CreateProfile(0, u"A"));
        ASSERT_TRUE(ActivateProfile(0));
        // Drops whatever the setup traced, so a test's first trace holds only its own lists.
        TakeTestTrace();
    }
    void TearDown() override {
        test::ScreenItemsTest::TearDown();
        // Checked after the base teardown, so a display that outlives its scene fails the test
        // that left it behind.
        EXPECT_EQ(InventoryDisplay::LiveCount(), 0u);
        EventShutdown::Fire(EventShutdownArgListType());
    }
    static profilesections::Inventory& Inventory() { return *GetInventorySection(); }
    // The item names in the slots, "-" for an empty one.
    std::string SlotNames() const {
        std::string out;
        for (int i = 0; i < 4; ++i) {
            // The sprite is still found as slot0 after the display has given it the item's name,
            // so GetName returns "i0" or an empty text, not the slot's own name. The result is
            // used without a null check, so this helper needs all four slots to be on the screen.
            const std::string& name = screen_->FindSprite("slot" + std::to_string(i))->GetName();
            out += (i ? " " : "") + (name.empty() ? std::string("-") : name);
        }
        return out;
    }
    // The screen goes; the resident item layer stays.
    void Close() {
        RemoveLayer(screen_);
        screen_ = nullptr;
    }
    sprites::Marker* Slot(int i) const {
        return static_cast<sprites::Marker*>(screen_->FindSprite("slot" + std::to_string(i)));
    }
    sprites::String* Count(int i) const { return StringIn(screen_, ("c" + std::to_string(i)).c_str()); }
    // A count of 0 moves by a full page, a positive count by that many entries, and -1 goes to the
    // end of the list in the given direction. An empty name addresses the display whatever it is
    // called.
    static void Page(int count, bool next, const char* name = "") {
        EventInventoryPage::Fire(EventInventoryPageArgListType(count, name, next));
    }
    // Ticks until nothing runs any more (at most 10).
    static void Settle() {
        // All ten ticks run regardless of what is left. That covers the longest chain used here,
        // two waiting lists one after the other.
        for (int i = 0; i < 10; ++i) Tick();
    }

    ResourceLayer* items_ = nullptr;
    Screen* screen_ = nullptr;
};

TEST_F(InventoryDisplayTest, PagesMoveWithinTheList) {
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(Inventory().Add("i" + std::to_string(i), 1));
    screen_ = PushLoaded("inv");
    EXPECT_EQ(SlotNames(), "i0 i1 i2 i3");
    struct Step {
        int count;
        bool next;
        const char* name;
        const char* slots;
    };
    // Each step starts where the last one stopped. From 0, a page of 4 leads to 4; the next would
    // lead to 8 but stops at 6, the last start that fills four slots. Going back gives 2, then 0
    // instead of -2. The name "other" changes nothing, and -1 jumps to 6 or to 0.
    const Step steps[] = {
        {0, true, "", "i4 i5 i6 i7"},  {0, true, "main", "i6 i7 i8 i9"}, {0, true, "", "i6 i7 i8 i9"},
        {0, false, "", "i2 i3 i4 i5"}, {0, false, "", "i0 i1 i2 i3"},    {0, true, "other", "i0 i1 i2 i3"},
        {1, true, "", "i1 i2 i3 i4"},  {-1, true, "", "i6 i7 i8 i9"},    {-1, false, "", "i0 i1 i2 i3"},
    };
    for (const Step& s : steps) {
        Page(s.count, s.next, s.name);
        EXPECT_EQ(SlotNames(), s.slots) << s.count << (s.next ? " next " : " previous ") << s.name;
    }
    // Saved at 6, restored once the list shrank to 3: the first page.
    Page(0, true);
    // The table ended at 0, so two pages forward lead to 4 and then to 6, the position saved next.
    Page(0, true);
    EventSaveRestoreInventoryPage::Fire(EventSaveRestoreInventoryPageArgListType(true, ""));
    for (int i = 3; i < 10; ++i) Inventory().Remove("i" + std::to_string(i), 1, true);
    // The saved start of 6 lies past the three entries left, so the restore has to fit it to the
    // list as it is now, not as it was when saved.
    EventSaveRestoreInventoryPage::Fire(EventSaveRestoreInventoryPageArgListType(false, ""));
    EXPECT_EQ(SlotNames(), "i0 i1 i2 -");
    ClearScene();
}

TEST_F(InventoryDisplayTest, OrderCountsAndPictures) {
    ASSERT_TRUE(Inventory().Add("i0", 1));
    ASSERT_TRUE(Inventory().Add("i1", 1234));
    ASSERT_TRUE(Inventory().Add("counted", 1));
    ASSERT_TRUE(Inventory().Add("i2", 1));
    // With false as the last argument the entry stays in the list at count 0, which is what the
    // show_empty screen needs further down.
    Inventory().Remove("i2", 1, false);
    Sprite* on = items_->FindSprite("pic_on");
    Sprite* off = items_->FindSprite("pic_off");

    screen_ = PushLoaded("reverse");
    // The newest entry first; the one at count 0 is left out.
    EXPECT_EQ(SlotNames(), "counted i1 i0 -");
    Close();

    screen_ = PushLoaded("inv");
    EXPECT_EQ(SlotNames(), "i0 i1 counted -");
    // A count of 1 hides its string, while "counted", also held once, shows it because of
    // always_show_count.
    EXPECT_FALSE(Count(0)->IsVisible());
    EXPECT_TRUE(Count(1)->IsVisible());
    // The count is written with a thousands separator.
    EXPECT_EQ(Count(1)->GetTrailingText(), u"1,234");
    EXPECT_TRUE(Count(2)->IsVisible());
    EXPECT_EQ(Slot(0)->GetTarget(), on);
    EXPECT_TRUE(Slot(0)->IsEnabled());
    EXPECT_FALSE(Count(3)->IsVisible());
    Close();

    screen_ = PushLoaded("empty");
    // With show_empty the entry at count 0 takes its place in list order, disabled and with the
    // disabled picture.
    EXPECT_EQ(SlotNames(), "i0 i1 counted i2");
    EXPECT_FALSE(Slot(3)->IsEnabled());
    EXPECT_EQ(Slot(3)->GetTarget(), off);
    Close();

    // A charged item short of its cost shows the disabled picture and runs unready once.
    ASSERT_TRUE(Inventory().Add("wand", 1));
    // One unit of mana against a cost of 2 leaves the wand unready.
    GetChargesSection()->SetCurrent(1, "mana");
    TakeTestTrace();
    screen_ = PushLoaded("charged");
    // The other items are still held, but this display lists charged ones only.
    EXPECT_EQ(SlotNames(), "wand - - -");
    EXPECT_EQ(Slot(0)->GetTarget(), off);
    EventUpdateCharges::Fire(EventUpdateChargesArgListType());
    // The trace covers both the load of the screen and the update event, so a list run by each of
    // them would show up twice here.
    EXPECT_EQ(TakeTestTrace(), "unready");
    // A charge equal to the cost is enough: 2 against 2 makes the wand ready.
    GetChargesSection()->SetCurrent(2, "mana");
    EventUpdateCharges::Fire(EventUpdateChargesArgListType());
    EXPECT_EQ(TakeTestTrace(), "ready");
    EXPECT_EQ(Slot(0)->GetTarget(), on);
    Close();
}

TEST_F(InventoryDisplayTest, AnEntryWithoutItsResourceIsNotShown) {
    std::string saved = R"(<s><item name="ghost" count="2"/><item name="i0" count="1"/></s>)";
    XmlDocumentId id = 0;
    XmlNode* root = ParseXmlDocument("section", nullptr, saved.data(), uint32_t(saved.size()), false, &id);
    ASSERT_NE(root, nullptr);
    Inventory().Load(*root);
    // The document is released only after Load has read the tree.
    ReleaseXmlDocument(id);
    // The section keeps the ghost entry even though no resource describes it; leaving it out is up
    // to the display.
    ASSERT_EQ(Inventory().GetItems().size(), 2u);
    screen_ = PushLoaded("empty");
    // The ghost takes up no slot, so i0 moves to the first one even though it is second in the
    // list.
    EXPECT_EQ(SlotNames(), "i0 - - -");
    int counter = 0;
    EventQueueInventoryActionList::Fire(
        EventQueueInventoryActionListArgListType("", TestList("<l><test_trace id=\"q\"/></l>"), &counter));
    // The queued list runs for i0 alone, so an entry that is not shown is not counted either.
    EXPECT_EQ(counter, 1);
    ClearScene();
}

TEST_F(InventoryDisplayTest, OneAnimationAtATimeInListOrder) {
    screen_ = PushLoaded("inv");
    ASSERT_TRUE(Inventory().Add("a", 1));
    ASSERT_TRUE(Inventory().Add("b", 1));
    // b waits for a's arrival to finish.
    EXPECT_EQ(TakeTestTrace(), "grow_a w");
    Settle();
    // A test_wait traces its id when it starts and again when it ends. The first w ends a's
    // arrival, and only then does grow_b start, followed by its own two.
    EXPECT_EQ(TakeTestTrace(), "w grow_b w w");
    EXPECT_EQ(SlotNames(), "a b - -");
    // A queued list runs once per slot of a matching item, and counts.
    int counter = 0;
    const SharedPtr<ActionList> queued = TestList("<l><test_trace id=\"q\"/></l>");
    EventQueueInventoryActionList::Fire(EventQueueInventoryActionListArgListType("", queued, &counter));
    EXPECT_EQ(counter, 2);
    // The counter is added to, not reset: the empty group matched a and b for 2, and g matches
    // only a, which makes 3.
    EventQueueInventoryActionList::Fire(EventQueueInventoryActionListArgListType("g", queued, &counter));
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(TakeTestTrace(), "q q q");
    // Two removals: the earlier position leaves first, the second when it has.
    Inventory().Remove("b", 1, true);
    Inventory().Remove("a", 1, true);
    // The removal of b starts its animation at once, although a stands earlier in the list; a's
    // removal then has to wait.
    EXPECT_EQ(TakeTestTrace(), "shrink_b w");
    Settle();
    // The clear list of an item runs after its shrink list has ended and before the next removal
    // starts: w ends shrink_b, then clear_b, then shrink_a with its two w, then clear_a.
    EXPECT_EQ(TakeTestTrace(), "w clear_b shrink_a w w clear_a");
    EXPECT_EQ(SlotNames(), "- - - -");
    ClearScene();
}

TEST_F(InventoryDisplayTest, ATransitionEndsTheAnimationItWaitsFor) {
    screen_ = PushLoaded("inv");
    ASSERT_TRUE(Inventory().Add("a", 1));
    EXPECT_EQ(TakeTestTrace(), "grow_a w");
    // Fired with no tick since the arrival began, so grow_a is still in its wait.
    EventLayerTransition::Fire(EventLayerTransitionArgListType());
    Settle();
    TakeTestTrace();
    // Not busy for good: the next arrival animates.
    ASSERT_TRUE(Inventory().Add("b", 1));
    EXPECT_EQ(TakeTestTrace(), "grow_b w");
    Settle();
    TakeTestTrace();
    // A take-out cut short ends without animation: cleared and emptied.
    Inventory().Remove("a", 1, true);
    EXPECT_EQ(TakeTestTrace(), "shrink_a w");
    EventLayerTransition::Fire(EventLayerTransitionArgListType());
    // All of this happens inside the event, without a tick: the wait is stopped and the clear
    // lists run. The one for b runs too, although b is still held; it moves from the second slot
    // to the first.
    EXPECT_EQ(TakeTestTrace(), "stop:w clear_a clear_b");
    EXPECT_EQ(SlotNames(), "b - - -");
    Settle();
    // Nothing was left queued by the interrupted removal.
    EXPECT_EQ(TakeTestTrace(), "");
    ClearScene();
}

// The paging sprites are resolved and kept as weak handles: a named sprite
// that goes reads as none, and a name of no sprite is none from the start.
TEST_F(InventoryDisplayTest, NextAndPreviousAreResolvedAndKept) {
    screen_ = PushLoaded("arrows");
    // A second display on the same screen through the element's creation
    // handler, to reach the object the element makes.
    auto create = [this](const std::string& text) {
        // The parser is given a writable buffer, which the const argument cannot supply.
        std::string copy(text);
        XmlDocumentId id = 0;
        XmlNode* element = ParseXmlDocument("display", nullptr, copy.data(), uint32_t(copy.size()), false, &id);
        EXPECT_NE(element, nullptr);
        LayerLoader<ResourceLayer> loader(items_);
        void* made = nullptr;
        // The sprites are looked up on screen_, not in the loader's layer, as items_ holds no
        // "left" or "right".
        if (element != nullptr) screenitems::CreateInventoryDisplay(element, screen_, loader, &made);
        // The display lives on after its element's document is released.
        ReleaseXmlDocument(id);
        return static_cast<InventoryDisplay*>(made);
    };
    InventoryDisplay* display = create(Slots(R"(next="right" previous="left")"));
    // Covers both ways to have no sprite: next names one that does not exist, and previous is not
    // given at all.
    InventoryDisplay* unnamed = create(Slots(R"(next="missing")"));
    ASSERT_NE(display, nullptr);
    ASSERT_NE(unnamed, nullptr);
    Sprite* right = screen_->FindSprite("right");
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(display->GetNextSprite(), right);
    EXPECT_EQ(display->GetPreviousSprite(), screen_->FindSprite("left"));
    EXPECT_EQ(unnamed->GetNextSprite(), nullptr);
    EXPECT_EQ(unnamed->GetPreviousSprite(), nullptr);
    Page(0, true);  // paging does not touch them
    EXPECT_TRUE(right->IsVisible());
    // RemoveSprite only detaches the sprite, so the test deletes it itself. It is the delete that
    // has to turn the display's handle into none.
    screen_->RemoveSprite(right);
    delete right;
    EXPECT_EQ(display->GetNextSprite(), nullptr);
    EXPECT_NE(display->GetPreviousSprite(), nullptr);
    ClearScene();  // the screen takes its displays with it
}

TEST_F(InventoryDisplayTest, TheScreenOrASlotGoingMidAnimation) {
    screen_ = PushLoaded("inv");
    Sprite* slot1 = screen_->FindSprite("slot1");
    // The slot goes before anything is listed, so the items added below are laid out over a
    // display with a gap at its second slot. SlotNames cannot be used in this test for that
    // reason.
    screen_->RemoveSprite(slot1);
    delete slot1;
    ASSERT_TRUE(Inventory().Add("i0", 1));
    ASSERT_TRUE(Inventory().Add("i1", 1));
    ASSERT_TRUE(Inventory().Add("a", 1));
    ASSERT_TRUE(Inventory().Add("i2", 1));
    Page(1, true);
    Page(1, false);
    // The screen goes while a's arrival runs.
    ClearScene();
    // The display is gone with the scene at once, without waiting for a tick or for the running
    // animation.
    EXPECT_EQ(InventoryDisplay::LiveCount(), 0u);
    // Ticks on, so that anything still pending from a's arrival would run now, with its display
    // gone.
    Settle();
    // An item with an arrival list is added while no display exists; the inventory change has to
    // go through without one.
    ASSERT_TRUE(Inventory().Add("b", 1));
    Settle();
}

}  // namespace
}  // namespace orvel
