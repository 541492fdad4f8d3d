// Radio groups, action groups and popup menus made by screens' elements: the
// selection and its lists, layer-group mode over the layer stack, buttons that
// are gone or never found, and the popup menu's hover through the framework window.
#include "framework/scene/radiogroup.h"

#include <gtest/gtest.h>

#include "framework/actions/actionlist.h"
#include "framework/actions/actionset.h"
#include "framework/core/xmlreader.h"
#include "tests/framework/scene/pointerkit.h"
#include "tests/framework/state/screenitemsfixture.h"

namespace orvel {
namespace {

using screenitems::RadioGroup;
using test::Box;

// Each list runs one test_ctx with the list's own name as id, so an entry such as "on:radio/b1"
// tells which list ran, in which layer and for which button.
const std::string kLists = R"(<action_list name="on"><test_ctx id="on"/></action_list>)"
                           R"(<action_list name="off"><test_ctx id="off"/></action_list>)"
                           R"(<action_list name="setup"><test_ctx id="setup"/></action_list>)"
                           R"(<action_list name="none"><test_ctx id="none"/></action_list>)";
const std::string kButtons =
    Box("b1", 0, 0, 10, 10) + Box("b2", 20, 0, 10, 10) + Box("b3", 40, 0, 10, 10) + Box("b4", 60, 0, 10, 10);

class RadioGroupTest : public test::ScreenItemsTest {
protected:
    void WriteAssets() override {
        WriteScreen("radio", kButtons,
                    kLists + R"(<radio_group activate="on" deactivate="off" select_first="1">)"
                             R"(<b name="b1"/><b name="b2"/><b name="ghost"/><b name="b3"/></radio_group>)");
        // With four buttons, this group has more of them than the test puts layers below the
        // screen, so some are left over for the "none" list.
        WriteScreen("lg", kButtons,
                    kLists + R"(<radio_group layer_group="1" stop_layer="lg" setup="setup" no_layer_actions="none">)"
                             R"(<b name="b1"/><b name="b2"/><b name="b3"/><b name="b4"/></radio_group>)");
        WriteScreen("lg2", kButtons,
                    kLists + R"(<radio_group layer_group="1" setup="setup" no_layer_actions="none">)"
                             R"(<b name="b1"/><b name="b2"/><b name="b3"/></radio_group>)");
        // The popup menu takes members both directly and through a sprite set, and each of the two
        // groups names one sprite that does not exist.
        WriteScreen(
            "groups",
            kButtons + Box("menu", 100, 100, 50, 50) + Box("m1", 200, 100, 50, 50) + Box("m2", 300, 100, 50, 50) +
                Box("other", 400, 100, 50, 50),
            R"(<sprite_set name="items"><sprite name="m2"/></sprite_set>)"
            R"(<popup_menu sprite="menu"><sprite name="m1"/><set name="items"/><sprite name="lost"/></popup_menu>)"
            R"(<action_group><s name="b2"/><s name="nobody"/><s name="b3"/></action_group>)");
    }
    static RadioGroup* GroupOf(Screen* screen, const char* button) {
        return screen->FindSprite(button)->GetRadioGroup();
    }
    // Gives one digit per button from b1 to b4, so "0100" means that just b2 is selected. The
    // screen must still have sprites under all four names, since each lookup is dereferenced; a
    // layer group renames its buttons and does not fit here.
    static std::string SelectedFlags(Screen* screen) {
        std::string flags;
        for (const char* name : {"b1", "b2", "b3", "b4"}) flags += screen->FindSprite(name)->IsSelected() ? "1" : "0";
        return flags;
    }
};

// The select action selects through the group of the sprite it names; a
// sprite of no group is left alone.
TEST_F(RadioGroupTest, TheSelectActionReachesTheSpritesGroup) {
    Screen* screen = PushLoaded("radio");
    // Drops the "on:radio/b1" entry that select_first left while the screen loaded.
    TakeTestTrace();
    std::string xml = R"(<l><select sprite="b2"/><select sprite="b4"/></l>)";
    XmlDocumentId id = 0;
    XmlNode* root = ParseXmlDocument("select", nullptr, xml.data(), uint32_t(xml.size()), false, &id);
    ASSERT_NE(root, nullptr);
    SharedPtr<ActionList> list = ActionList::Create(root, true);
    ReleaseXmlDocument(id);
    ActionList::Run(list, Context(screen, nullptr));
    // b1 was selected at load, so choosing b2 first runs the deactivate list for b1. b4 is on the
    // screen but outside the group, and adds neither an entry nor a flag.
    EXPECT_EQ(TakeTestTrace(), "off:radio/b1 on:radio/b2");
    EXPECT_EQ(SelectedFlags(screen), "0100");
}

TEST_F(RadioGroupTest, TheSelectionMovesWithItsLists) {
    Screen* screen = PushLoaded("radio");
    RadioGroup* group = GroupOf(screen, "b1");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(RadioGroup::LiveCount(), 1u);
    EXPECT_EQ(group->GetButtonCount(), 3u) << "the unresolved button is skipped";
    EXPECT_EQ(LogCount("Warning: radio_group in radio finds no sprite ghost"), 1);
    // select_first: activate once, no deactivate.
    EXPECT_EQ(TakeTestTrace(), "on:radio/b1");
    EXPECT_EQ(SelectedFlags(screen), "1000");
    // A second layer lets a case pass a context whose layer is not the group's own screen.
    auto* other = new test::FixtureLayer("other");
    PushLayer(other);
    struct Case {
        Layer* layer;
        const char* button;
        bool answer;
        const char* trace;
        const char* flags;
    };
    // The rows depend on their order: each starts from the selection the row before it left, and
    // the first from b1. After row two b3 is selected, which is why row three answers true with an
    // empty trace.
    const Case cases[] = {
        {screen, "b2", true, "off:radio/b1 on:radio/b2", "0100"},
        // deactivate runs in the layer of the new button's context.
        {other, "b3", true, "off:other/b2 on:other/b3", "0010"},
        {screen, "b3", true, "", "0010"},   // already selected: nothing runs
        {screen, "b4", false, "", "0010"},  // not a button of the group
    };
    for (const Case& c : cases) {
        EXPECT_EQ(group->Select(Context(c.layer, screen->FindSprite(c.button))), c.answer) << c.button;
        EXPECT_EQ(TakeTestTrace(), c.trace) << c.button;
        EXPECT_EQ(SelectedFlags(screen), c.flags) << c.button;
    }
    // Index -1 asks for the selected button. The others count the resolved buttons, so b1, b2 and
    // b3 are 0 to 2, the missing "ghost" takes no index, and 3 is out of range.
    EXPECT_EQ(group->GetButton(-1), screen->FindSprite("b3"));
    EXPECT_EQ(group->GetButton(3), nullptr);
    EXPECT_TRUE(group->SelectIndex(0));
    // Without a context from the caller, the lists run in the group's screen, even though "other"
    // lies above it on the stack.
    EXPECT_EQ(TakeTestTrace(), "off:radio/b3 on:radio/b1");
    EXPECT_TRUE(group->SelectSprite(screen, screen->FindSprite("b2")));
    EXPECT_EQ(SelectedFlags(screen), "0100");
}

TEST_F(RadioGroupTest, AButtonDestroyedBeforeItsScreenIsPassedOver) {
    Screen* screen = PushLoaded("radio");
    RadioGroup* group = GroupOf(screen, "b1");
    Sprite* b2 = screen->FindSprite("b2");
    ASSERT_TRUE(group->Select(Context(screen, b2)));
    TakeTestTrace();
    // The button is taken out of the screen and deleted while it is the selected one, so the group
    // must not hand out or use its old pointer.
    screen->RemoveSprite(b2);
    delete b2;
    EXPECT_EQ(group->GetButton(-1), nullptr);
    // The dead button keeps its slot: had the list closed up, index 1 would now give b3.
    EXPECT_EQ(group->GetButton(1), nullptr);
    // No old button to deactivate.
    EXPECT_TRUE(group->Select(Context(screen, screen->FindSprite("b3"))));
    EXPECT_EQ(TakeTestTrace(), "on:radio/b3");
    ClearScene();
    // Clearing the scene destroys the screen, and its group goes with it.
    EXPECT_EQ(RadioGroup::LiveCount(), 0u);
}

// Stack, bottom first: A, B, then the screen, which is the stop layer.
TEST_F(RadioGroupTest, LayerGroupsNameButtonsAfterTheLayersUpToTheStopLayer) {
    PushLayer(new test::FixtureLayer("A"));
    PushLayer(new test::FixtureLayer("B"));
    TakeTestTrace();
    Screen* screen = PushLoaded("lg");
    // b1 and b2 take the names of layers A and B, and the setup entries already show the new
    // names, so the renaming comes before the setup list. The stop layer gets no button, which
    // leaves b3 and b4 with their own names and the "none" list.
    EXPECT_EQ(TakeTestTrace(), "setup:lg/A setup:lg/B none:lg/b3 none:lg/b4");
    // The group is reached through b3 because b1 can no longer be found by that name.
    EXPECT_EQ(screen->FindSprite("A"), GroupOf(screen, "b3")->GetButton(0));
    EXPECT_EQ(screen->FindSprite("B"), GroupOf(screen, "b3")->GetButton(1));
    EXPECT_EQ(screen->FindSprite("b1"), nullptr);
}

TEST_F(RadioGroupTest, LayerGroupsWithoutAStopLayerRunOutAtTheTop) {
    PushLayer(new test::FixtureLayer("A"));
    TakeTestTrace();
    PushLoaded("lg2");
    // With no stop layer the screen itself counts too: A takes b1, lg2 takes b2, and b3 is left
    // over.
    EXPECT_EQ(TakeTestTrace(), "setup:lg2/A setup:lg2/lg2 none:lg2/b3");
}

TEST_F(RadioGroupTest, ActionGroupsAndPopupMenusLinkTheirMembers) {
    Screen* screen = PushLoaded("groups");
    Sprite* menu = screen->FindSprite("menu");
    // The first member found stands for the group, so b2 answers itself and b3 answers b2. The
    // popup menu works alike, with its own sprite as the answer for each member.
    EXPECT_EQ(screen->FindSprite("b2")->GetActionGroup(), screen->FindSprite("b2"));
    EXPECT_EQ(screen->FindSprite("b3")->GetActionGroup(), screen->FindSprite("b2"));
    EXPECT_EQ(screen->FindSprite("b1")->GetActionGroup(), nullptr);
    EXPECT_EQ(menu->GetPopupMenu(), menu);
    EXPECT_EQ(screen->FindSprite("m1")->GetPopupMenu(), menu);
    EXPECT_EQ(screen->FindSprite("m2")->GetPopupMenu(), menu);
    EXPECT_EQ(screen->FindSprite("other")->GetPopupMenu(), nullptr);
    // A missing member is logged once and does not keep the members after it from being linked, as
    // b3 shows.
    EXPECT_EQ(LogCount("finds no sprite nobody"), 1);
    EXPECT_EQ(LogCount("finds no sprite lost"), 1);
    // Hovering: the menu opens once, stays open over its members and closes elsewhere.
    menu->SetActionSet(test::MakeSet(R"(<set><e gesture="over" cursor_mode="any"><test_ctx id="over"/></e>)"
                                     R"(<e gesture="out" cursor_mode="any"><test_ctx id="out"/></e></set>)"));
    // The action set sits on the menu sprite alone, so an entry while the cursor is over m1 or m2
    // could come just from the menu's own over and out.
    TakeTestTrace();
    Move(screen, 120, 120);
    EXPECT_EQ(TakeTestTrace(), "over:groups/menu");
    // These two points lie in m1 and m2. The cursor jumps straight from member to member, so the
    // gaps between the boxes are not tested.
    Move(screen, 220, 120);
    Move(screen, 320, 120);
    EXPECT_EQ(TakeTestTrace(), "");
    Move(screen, 420, 120);
    EXPECT_EQ(TakeTestTrace(), "out:groups/menu");
}

}  // namespace
}  // namespace orvel
