// The scene conditions on a fixture screen: each case's branch (true, false
// or none), then the mechanism they share (plain children, a waiting branch,
// a jump out of a branch).
#include "framework/library/actions/sceneconditions.h"

#include <gtest/gtest.h>

#include <ostream>

#include "framework/scene/layerstack.h"
#include "libraryfixture.h"

namespace orvel {
namespace {

// SetAngle is fed radians here while the conditions' angle and range attributes are written in
// degrees, so each angle set below is multiplied by this.
constexpr float kDegrees = CV50::kDegToRad;

// Sprites door_2, window, a, b, c; sets "empty" (no members), "abc" (a, b, c)
// and "lastOn" (a, b, c with only c enabled).
const char* const kScreen =
    R"(<d><sprite name="door_2"/><sprite name="window"/><sprite name="a"/><sprite name="b"/><sprite name="c"/></d>)";

// One row of the table below. setup may be null, which leaves the screen as it was pushed;
// otherwise it runs once the sprites and sets exist, so it can look them up by name.
struct ConditionCase {
    const char* name;
    const char* condition;
    const char* branch;  // "t", "f" or "" for none
    void (*setup)(Screen* screen);
};
// GoogleTest finds this through the argument's namespace and prints the row's name in a failure
// instead of the raw bytes of the struct, so it has to stay in the same namespace as
// ConditionCase.
void PrintTo(const ConditionCase& c, std::ostream* os) { *os << c.name; }

// door_2 and window stay visible, so a false answer for "abc" comes from the members of the set
// and not from the whole screen.
void AllHidden(Screen* s) {
    for (const char* n : {"a", "b", "c"}) s->FindSprite(n)->SetVisible(false);
}
// With c left enabled, a condition that gave up at the first disabled member would answer false;
// the row using this expects true.
void OnlyLastEnabled(Screen* s) {
    for (const char* n : {"a", "b"}) s->FindSprite(n)->SetEnabled(false);
}
// Only a is turned; b and c keep their starting angle. Against 0 the plain difference is 359
// degrees, but around the circle it is 1, which lies inside the range of 3, so both rows using
// this expect true.
void AnglesZeroAnd359(Screen* s) { s->FindSprite("a")->SetAngle(359 * kDegrees); }
// The difference equals the range exactly: 3 against 0 with range 3 expects false, so the limit
// itself is outside the range.
void AnglesThreeApart(Screen* s) { s->FindSprite("a")->SetAngle(3 * kDegrees); }
// The parameter is there only to fit the setup pointer. The lock goes to the top of the layer
// stack, where the test has just pushed its screen, and the following row expects no lock, so it
// must not outlast its own test.
void Locked(Screen*) { LockTopmostLayer(); }
void FlagSet(Screen* s) { s->SetFlag("open"); }

// Sets without members have no common answer, so each condition fixes its own: if_sprite_angle and
// if_has_glow are true, if_enabled and if_sprite_set_has_sprites false, if_same_angle takes no
// branch, and if_visible follows its all attribute. Missing things differ as well: if_visible
// takes no branch for the sprite "nobody", while if_exists and if_has_attribute answer false. An
// empty branch string therefore means that neither side ran, which is not the same as false. Rows
// are numbered by position in the test names, so inserting one renumbers those after it.
const ConditionCase kCases[] = {
    {"if_visible on an empty set, all=1", R"(<if_visible sprite_set="empty" all="1"/>)", "t", nullptr},
    {"if_visible on an empty set, all=0", R"(<if_visible sprite_set="empty" all="0"/>)", "f", nullptr},
    {"if_visible any of a set", R"(<if_visible sprite_set="abc"/>)", "t", nullptr},
    {"if_visible any of a hidden set", R"(<if_visible sprite_set="abc"/>)", "f", &AllHidden},
    {"if_visible on a missing sprite", R"(<if_visible sprite="nobody"/>)", "", nullptr},
    {"if_visible: the layer decides before the sprite", R"(<if_visible layer="s" sprite="nobody"/>)", "t", nullptr},
    {"if_sprite_angle 359 against 0, range 3", R"(<if_sprite_angle sprite="a" angle="0"/>)", "t", &AnglesZeroAnd359},
    {"if_sprite_angle exactly 3 apart", R"(<if_sprite_angle sprite="a" angle="0" range="3"/>)", "f", &AnglesThreeApart},
    {"if_sprite_angle on an empty set", R"(<if_sprite_angle sprite_set="empty" angle="90"/>)", "t", nullptr},
    {"if_same_angle on an empty set", R"(<if_same_angle sprite_set="empty"/>)", "", nullptr},
    {"if_same_angle on a missing set", R"(<if_same_angle sprite_set="nothing"/>)", "", nullptr},
    {"if_same_angle 0 and 359 degrees", R"(<if_same_angle sprite_set="abc"/>)", "t", &AnglesZeroAnd359},
    {"if_name_matches !door* on door_2", R"(<if_name_matches sprite="door_2" pattern="!door*"/>)", "f", nullptr},
    {"if_name_matches !door* on window", R"(<if_name_matches sprite="window" pattern="!door*"/>)", "t", nullptr},
    {"if_name_matches on the layer", R"(<if_name_matches layer="s" sprite="window" pattern="s"/>)", "t", nullptr},
    {"if_exists: the sprite decides, not the wave", R"(<if_exists sprite="a" wave="nothing"/>)", "t", nullptr},
    {"if_exists: a missing sprite is false", R"(<if_exists sprite="nobody" wave="nothing"/>)", "f", nullptr},
    {"if_exists with no attribute asks for the wave \"\"", R"(<if_exists/>)", "f", nullptr},
    {"if_has_locked_layer after LockTopmostLayer", R"(<if_has_locked_layer/>)", "t", &Locked},
    {"if_has_locked_layer with the slot empty", R"(<if_has_locked_layer/>)", "f", nullptr},
    {"if_enabled on a set whose last sprite alone is enabled", R"(<if_enabled sprite_set="abc"/>)", "t",
     &OnlyLastEnabled},
    {"if_enabled on an empty set", R"(<if_enabled sprite_set="empty"/>)", "f", nullptr},
    {"if_window_size 1024 x 768", R"(<if_window_size width="1024" height="768"/>)", "t", nullptr},
    {"if_window_size 800 x 600", R"(<if_window_size width="800" height="600"/>)", "f", nullptr},
    {"if_supports_letterbox", R"(<if_supports_letterbox/>)", "t", nullptr},
    {"if_has_attribute the sprite lacks", R"(<if_has_attribute sprite="a" attribute="weight"/>)", "f", nullptr},
    {"if_has_attribute on a missing sprite", R"(<if_has_attribute sprite="nobody" attribute="w"/>)", "f", nullptr},
    {"if_layer_flag set", R"(<if_layer_flag flag="open"/>)", "t", &FlagSet},
    {"if_layer_flag never set", R"(<if_layer_flag flag="open"/>)", "f", nullptr},
    {"if_layer_flag on a missing layer", R"(<if_layer_flag layer="nowhere" flag="open"/>)", "f", nullptr},
    {"if_layer_exists", R"(<if_layer_exists layer="s"/>)", "t", nullptr},
    {"if_sprite_equals", R"(<if_sprite_equals sprite="a" target="b"/>)", "f", nullptr},
    {"if_sprite_set_has_sprites holding the sprite", R"(<if_sprite_set_has_sprites sprite_set="abc" sprite="c"/>)", "t",
     nullptr},
    {"if_sprite_set_has_sprites with a missing sprite",
     R"(<if_sprite_set_has_sprites sprite_set="abc" sprite="nobody"/>)", "f", nullptr},
    {"if_sprite_set_has_sprites on an empty set", R"(<if_sprite_set_has_sprites sprite_set="empty"/>)", "f", nullptr},
    {"if_can_walk to itself", R"(<if_can_walk from="a" to="a"/>)", "t", nullptr},
    {"if_can_walk without a network", R"(<if_can_walk from="a" to="b"/>)", "f", nullptr},
    {"if_pointer_over with no pointer", R"(<if_pointer_over sprite="a"/>)", "f", nullptr},
    {"if_cursor_mode without a pointer", R"(<if_cursor_mode mode="hand"/>)", "", nullptr},
    {"if_has_text on a sprite of another kind", R"(<if_has_text string="a"/>)", "", nullptr},
    {"if_flipbook_mode on a sprite of another kind", R"(<if_flipbook_mode flipbook="a" mode="loop"/>)", "", nullptr},
    {"if_string_letter on a sprite of another kind", R"(<if_string_letter string="a" index="1"/>)", "", nullptr},
    {"if_layer_cached of a screen not cached", R"(<if_layer_cached layer="s"/>)", "f", nullptr},
    {"if_has_glow on a sprite without one", R"(<if_has_glow sprite="a"/>)", "f", nullptr},
    {"if_has_glow on an empty set", R"(<if_has_glow sprite_set="empty"/>)", "t", nullptr},
    {"if_has_transformation without a transformer", R"(<if_has_transformation sprite="a" transformer="b"/>)", "f",
     nullptr},
};

// The parameter comes in through WithParamInterface because LibraryTest already brings the
// GoogleTest base class; TestWithParam would add it a second time.
class SceneConditionCases : public LibraryTest, public ::testing::WithParamInterface<ConditionCase> {};

// The screen is named "s" because rows refer to it as layer="s". "empty" is created without
// members so that it differs from "nothing", a set that does not exist. The context carries sprite
// a, yet the if_exists row without attributes still expects false, so that condition does not fall
// back on the context's sprite.
TEST_P(SceneConditionCases, TakeTheirBranch) {
    const ConditionCase& c = GetParam();
    Screen* screen = PushScreen("s", kScreen);
    screen->CreateSpriteSet("empty");
    MakeSet(screen, "abc", {"a", "b", "c"});
    if (c.setup) c.setup(screen);
    EXPECT_EQ(Branch(c.condition, Context(screen, screen->FindSprite("a"))), c.branch);
}

INSTANTIATE_TEST_SUITE_P(Library, SceneConditionCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ConditionCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and the rows' own names hold spaces and punctuation. The
                             // first row becomes Library/SceneConditionCases.TakeTheirBranch/0.
                             return std::to_string(info.index);
                         });

// Plain children are the true branch; a false test lets the list go on at once.
TEST_F(LibraryTest, PlainChildrenRunWhenTrue) {
    Screen* screen = PushScreen("s", kScreen);
    const char* xml = R"(<l><if_visible sprite="a"><test_trace id="in"/></if_visible><test_trace id="after"/></l>)";
    EXPECT_EQ(PlayFrames(List(xml), 0, Context(screen, nullptr)), "in after");
    // Once a is hidden the condition is false and has no false branch to run, so the second pass
    // traces "after" alone.
    screen->FindSprite("a")->SetVisible(false);
    EXPECT_EQ(PlayFrames(List(xml), 0, Context(screen, nullptr)), "after");
}

// A waiting branch holds the list; it goes on without testing again after the state changed.
TEST_F(LibraryTest, AWaitingBranchGoesOnUntested) {
    Screen* screen = PushScreen("s", kScreen);
    SharedPtr<ActionList> list =
        List(R"(<l><if_visible sprite="a"><true><test_wait id="w" count="2"/><test_trace id="t"/></true>)"
             R"(<false><test_trace id="f"/></false></if_visible><test_trace id="after"/></l>)");
    // Run returns false while an action still waits. test_wait traces "w" on each visit: with
    // count 2 it holds the list in this call and in the first update, and lets it go on in the
    // second.
    EXPECT_FALSE(ActionList::Run(list, Context(screen, nullptr)));
    EXPECT_EQ(TakeTestTrace(), "w");
    // A second test of the condition would now choose the false branch and trace "f"; the expected
    // "w t after" shows that the branch chosen at the start is kept.
    screen->FindSprite("a")->SetVisible(false);
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "w");
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "w t after");
}

// goto in a branch to a label of the enclosing list.
TEST_F(LibraryTest, AGotoInABranchJumpsInTheEnclosingList) {
    Screen* screen = PushScreen("s", kScreen);
    // The jump drops the rest of the branch as well as the outer actions before the label, so
    // neither "skipped" nor "skipped too" is traced.
    SharedPtr<ActionList> list =
        List(R"(<l><if_visible sprite="a"><goto label="x"/><test_trace id="skipped"/></if_visible>)"
             R"(<test_trace id="skipped too"/><label name="x"/><test_trace id="x"/></l>)");
    // Nothing in this list waits, so it finishes within the call and Run returns true.
    EXPECT_TRUE(ActionList::Run(list, Context(screen, nullptr)));
    EXPECT_EQ(TakeTestTrace(), "x");
}

// A condition that lacks a required attribute is built with it empty and says so once.
TEST_F(LibraryTest, AMissingRequiredAttributeIsEmpty) {
    Screen* screen = PushScreen("s", kScreen);
    // An empty pattern does not match the name "a", and the empty flag was never set on the
    // screen. Both expect "f" rather than "", so the conditions still run and choose a branch.
    EXPECT_EQ(Branch(R"(<if_name_matches sprite="a"/>)", Context(screen, nullptr)), "f");
    EXPECT_EQ(Branch(R"(<if_layer_flag/>)", Context(screen, nullptr)), "f");
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// A condition keeps its sprite lookup only while the layer's sprite names stay:
// a removed, renamed or added sprite is looked up again.
TEST_F(LibraryTest, AKeptLookupFollowsTheLayersSprites) {
    Screen* screen = PushScreen("s", R"(<d><sprite name="a"/><sprite name="b"/></d>)");
    // The same list serves all the runs below, because a lookup is kept inside the built
    // condition; a new list for each run would have nothing kept to go stale.
    SharedPtr<ActionList> list = List(R"(<l><if_visible sprite="a"><true><test_trace id="t"/></true>)"
                                      R"(<false><test_trace id="f"/></false></if_visible></l>)");
    const Context context(screen, nullptr);
    auto run = [&] {
        ActionList::Run(list, context);
        return TakeTestTrace();
    };
    EXPECT_EQ(run(), "t");
    Sprite* a = screen->FindSprite("a");
    // Removing a sprite does not delete it, so the test frees it. From here a kept pointer would
    // dangle, and the next run must find no sprite and take neither branch.
    screen->RemoveSprite(a);
    delete a;
    EXPECT_EQ(run(), "");
    Sprite* b = screen->FindSprite("b");
    // b is hidden before it takes over the name, so the next run has an answer of its own: "f" can
    // come neither from the deleted sprite, which was visible, nor from a failed lookup, which
    // gives "".
    b->SetVisible(false);
    screen->RenameSprite(b, "a");
    EXPECT_EQ(run(), "f");
    // Another layer at the same list: its own sprite.
    Screen* other = PushScreen("o", R"(<d><sprite name="a"/></d>)");
    // The first screen's a is hidden and this one is visible, so "t" shows that the lookup was not
    // carried over from the other layer.
    ActionList::Run(list, Context(other, nullptr));
    EXPECT_EQ(TakeTestTrace(), "t");
}

}  // namespace
}  // namespace orvel
