// Sprite-set removal and binding renames, the air-traffic events and the
// puzzle hooks on fixture screens; the events reach handlers the tests subscribe.
#include "framework/library/actions/puzzlehooks.h"
#include "framework/library/actions/setbindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/events.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/background.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/solvecheck.h"
#include "libraryfixture.h"

namespace orvel {
namespace {

const char* const kFour = R"(<d><sprite name="a"/><sprite name="b"/><sprite name="c"/><sprite name="d"/></d>)";

// Joins the names in set order, with "-" for an empty entry. This reads clearly because the
// sprites have one-letter names: a, b, c, a, d becomes "abcad".
std::string Members(SpriteSet* set) {
    std::string out;
    for (uint32_t i = 0; i < set->Count(); ++i) out += set->GetEntry(i) ? set->GetEntry(i)->GetName() : "-";
    return out;
}

// Subscribes a handler for the test's length.
template <typename A>
class Listen {
public:
    // Subscription and removal are tied to the object's life through the id. Declare a Listen
    // after whatever its handler captures by reference: locals are destroyed in reverse order, so
    // the handler is gone before its data.
    explicit Listen(std::function<void(const A&)> handler) : id_(Event<A>::Subscribe(std::move(handler))) {}
    ~Listen() { Event<A>::Unsubscribe(id_); }

private:
    int id_;
};

class SetPuzzleTest : public LibraryTest {
protected:
    static void Run(const std::string& xml, const Context& context) {
        ActionList::Run(List("<l>" + xml + "</l>"), context);
    }
    void TearDown() override {
        // Solve displays, hooks and solve lists set without a screen are global and would carry
        // over into the next test. They are reset before the base teardown, while the layers they
        // came from have not yet been torn down.
        ResetGlobalSolveState();
        LibraryTest::TearDown();
    }
};

// ---- sprite sets and bindings -------------------------------------------------------------------

TEST_F(SetPuzzleTest, RemoveFromSpriteSet) {
    Screen* screen = PushScreen("s", kFour);
    const Context context(screen, nullptr);
    struct Case {
        const char* xml;
        const char* left;
    };
    // The source set for the third case. There the sprite attribute "b" is given as well but the
    // set wins: a and c are removed from "abcad" and b stays, leaving "bd".
    MakeSet(screen, "pair", {"a", "c"});
    // Each case on a fresh "all" of a, b, c, a, d.
    for (const Case& c : {Case{R"(<remove_from_sprite_set sprite="d" remove_from="all"/>)", "abca"},
                          Case{R"(<remove_from_sprite_set sprite="a" remove_from="all"/>)", "bcd"},
                          Case{R"(<remove_from_sprite_set sprite_set="pair" sprite="b" remove_from="all"/>)", "bd"},
                          Case{R"(<remove_from_sprite_set sprite="a" remove_from="none"/>)", "abcad"},
                          Case{R"(<remove_from_sprite_set sprite_set="none" remove_from="all"/>)", "abcad"}}) {
        // A case may have changed the set, so it is destroyed and built again. Its a stands twice,
        // which shows that removing a sprite takes out every entry of it: "abcad" becomes "bcd".
        if (SpriteSet* old = screen->FindSpriteSet("all")) screen->DestroySpriteSet(old);
        SpriteSet* all = MakeSet(screen, "all", {"a", "b", "c", "a", "d"});
        Run(c.xml, context);
        EXPECT_EQ(Members(all), c.left) << c.xml;
    }
    // A sprite not in the set changes nothing; nothing changes while the set is walked.
    SpriteSet* pair = screen->FindSpriteSet("pair");
    Run(R"(<remove_from_sprite_set sprite="d" remove_from="pair"/>)", context);
    EXPECT_EQ(Members(pair), "ac");
    // The last case changed nothing, so this set still holds all five entries.
    SpriteSet* all = screen->FindSpriteSet("all");
    // Between BeginIterate and EndIterate a removal is ignored, not put off: the set still reads
    // "abcad" after the walk has ended.
    all->BeginIterate();
    Run(R"(<remove_from_sprite_set sprite="a" remove_from="all"/>)", context);
    all->EndIterate();
    EXPECT_EQ(Members(all), "abcad");
}

TEST_F(SetPuzzleTest, RenameBindingToANameInUseLeavesTwo) {
    Screen* screen = PushScreen("s", kFour);
    Sprite* a = screen->FindSprite("a");
    a->BindSprite(screen, screen->FindSprite("b"), "x");
    a->BindSprite(screen, screen->FindSprite("c"), "y");
    // Renaming y to x is carried out although x is taken, and the two bindings are not merged.
    // Renaming z, which does not exist, must not create a binding w.
    Run(R"(<rename_binding sprite="a" old_name="y" new_name="x"/><rename_binding sprite="a" old_name="z" new_name="w"/>)"
        R"(<set_control_group sprite_set="nothing"/>)",
        Context(screen, nullptr));
    ASSERT_EQ(a->GetAttachedObjectCount(), 2u);
    EXPECT_EQ(a->GetAttachedObject(0)->GetName(), "x");
    EXPECT_EQ(a->GetAttachedObject(1)->GetName(), "x");
    EXPECT_EQ(a->FindAttachedObject("w"), nullptr);
}

// ---- air traffic --------------------------------------------------------------------------------

TEST_F(SetPuzzleTest, AirTrafficEventsCarryTheirFields) {
    Screen* screen = PushScreen("s", kFour);
    const Context context(screen, nullptr);
    // Declared before the listeners that capture it by reference, so it outlives them.
    std::vector<std::string> seen;
    auto name = [](Sprite* s) { return std::string(s ? s->GetName() : "null"); };
    // This event is posted and holds its sprite through a handle, read with Get() at dispatch. The
    // selection event below is fired at once and carries a plain pointer.
    Listen<EventSpawnPlaneArgListType> spawn([&](const EventSpawnPlaneArgListType& e) {
        seen.push_back("spawn " + name(e.sprite.Get()) + " " + std::to_string(e.heading));
    });
    Listen<EventPlaneSpriteSelectedArgListType> select(
        [&](const EventPlaneSpriteSelectedArgListType& e) { seen.push_back("select " + name(e.sprite)); });
    Listen<EventSetPlaneQuadrantArgListType> quadrant(
        [&](const EventSetPlaneQuadrantArgListType& e) { seen.push_back("quadrant " + std::to_string(e.quadrant)); });
    Listen<EventSetTotalPlanesArgListType> total(
        [&](const EventSetTotalPlanesArgListType& e) { seen.push_back("total " + std::to_string(e.value)); });
    Listen<EventUpdatePlaneArgListType> update(
        [&](const EventUpdatePlaneArgListType& e) { seen.push_back("update " + e.layer->GetName()); });
    // The quadrant arrives one lower than written: 1 gives 0, and a missing attribute gives -1.
    // deselect_all sends a null sprite even though "c" is named, and update_plane reports the
    // context's layer, here "s".
    Run(R"(<spawn_plane marker="a"/><spawn_plane marker="b" heading="0"/><spawn_plane marker="nobody" heading="2.5"/>)"
        R"(<select_plane sprite="c"/><select_plane sprite="c" deselect_all="1"/>)"
        R"(<set_plane_quadrant quadrant="1"/><set_plane_quadrant/><set_total_planes amount="7"/><update_plane/>)",
        context);
    // Fired at once; posted at the next dispatch.
    EXPECT_EQ(seen, (std::vector<std::string>{"select c", "select null", "quadrant 0", "quadrant -1", "update s"}));
    seen.clear();
    Tick();
    // Posted events arrive in list order. A missing heading is sent as -1, while an explicit 0
    // stays 0, so the two can be told apart. A marker that names no sprite still posts its event,
    // with a null sprite.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"spawn a -1.000000", "spawn b 0.000000", "spawn null 2.500000", "total 7"}));
}

// The record holds the sprite weakly: one destroyed before the dispatch arrives as null.
TEST_F(SetPuzzleTest, PostedSpritesThatDieBeforeDispatchArriveNull) {
    Screen* screen = PushScreen("s", kFour);
    std::vector<std::string> seen;
    auto name = [](Sprite* s) { return std::string(s ? s->GetName() : "null"); };
    Listen<EventSpawnPlaneArgListType> spawn(
        [&](const EventSpawnPlaneArgListType& e) { seen.push_back("spawn " + name(e.sprite.Get())); });
    Listen<EventRotateSideMatchArgListType> rotate(
        [&](const EventRotateSideMatchArgListType& e) { seen.push_back("rotate " + name(e.piece.Get())); });
    // The kills stand after the posts in the same list, so a and b are destroyed while their
    // events are queued. c survives and shows that a living sprite still comes through.
    Run(R"(<spawn_plane marker="a"/><rotate_side_match_piece sprite="b"/><rotate_side_match_piece sprite="c"/>)"
        R"(<test_kill sprite="a"/><test_kill sprite="b"/>)",
        Context(screen, nullptr));
    EXPECT_TRUE(seen.empty());
    Tick();
    EXPECT_EQ(seen, (std::vector<std::string>{"spawn null", "rotate null", "rotate c"}));
}

// ---- puzzle hooks -------------------------------------------------------------------------------

TEST_F(SetPuzzleTest, LockStepPutsTheSetsFlipbooksOnTheBackgroundsPage) {
    Screen* screen = PushScreen(
        "s", R"(<d><flipbook name="f1"/><flipbook name="f2"/><flipbook name="free"/><sprite name="x"/></d>)");
    auto* back = new sprites::Background(screen, nullptr, GetClock(""));
    back->SetLayer(screen);
    screen->AppendSprite(back);
    screen->SetSize(800, 600, back);
    // x is a plain sprite placed between the two flipbooks. Updating must pass over it and still
    // reach f2.
    MakeSet(screen, "locked", {"f1", "x", "f2"});
    // The cast is unchecked, so pass only names of flipbooks, never "x".
    auto page = [screen](const char* name) {
        return static_cast<sprites::Flipbook*>(screen->FindSprite(name))->GetPage();
    };
    Run(R"(<lock_step sprite_set="locked"/>)", Context(screen, nullptr));
    EXPECT_EQ(back->GetLockStepSet(), screen->FindSpriteSet("locked"));
    for (uint32_t p : {2u, 5u}) {
        // SetPage moves only the background's own player; the flipbooks are checked after Update
        // has passed the page on. "free" is outside the set and stays on page 0.
        back->GetPlayer().SetPage(p);
        back->Update();
        EXPECT_EQ(page("f1"), p);
        EXPECT_EQ(page("f2"), p);
        EXPECT_EQ(page("free"), 0u);
    }
    // A set that does not resolve ends it.
    Run(R"(<lock_step layer="s" sprite_set="nothing"/>)", Context());
    EXPECT_EQ(back->GetLockStepSet(), nullptr);
    back->GetPlayer().SetPage(7);
    back->Update();
    // The flipbook keeps the last page it was given, 5, and does not follow the background to 7 or
    // return to 0.
    EXPECT_EQ(page("f1"), 5u);
}

TEST_F(SetPuzzleTest, SolveDisplaysGlobalPrimaryAndSecondary) {
    Screen* screen = PushScreen("s", R"(<d><flipbook name="bar"/><flipbook name="dial"/><sprite name="x"/></d>)");
    RefLayer* plain = Push("p", R"(<d><flipbook name="gauge"/></d>)");
    const Context context(screen, nullptr);
    Sprite* bar = screen->FindSprite("bar");
    Sprite* dial = screen->FindSprite("dial");
    bool fromZero = false;
    Run(R"(<set_solve_display flipbook="bar" show_all="1"/><set_solve_display flipbook="dial" secondary="1"/>)",
        context);
    EXPECT_EQ(GetGlobalSolveDisplay(false, &fromZero), bar);
    EXPECT_TRUE(fromZero);
    EXPECT_EQ(GetGlobalSolveDisplay(true, &fromZero), dial);
    // fromZero was true after the primary display, so the false here was written by the second
    // call, whose action had no show_all.
    EXPECT_FALSE(fromZero);
    // A sprite that is not a flipbook is none.
    Run(R"(<set_solve_display flipbook="x"/>)", context);
    EXPECT_EQ(GetGlobalSolveDisplay(false, nullptr), nullptr);
    // With a layer named, the displays are stored on that screen and no longer globally.
    Run(R"(<set_solve_display layer="s" flipbook="bar"/><set_solve_display layer="s" flipbook="dial" secondary="1"/>)",
        context);
    EXPECT_EQ(screen->GetPrimarySolveDisplay(nullptr), bar);
    EXPECT_EQ(screen->GetSecondarySolveDisplay(nullptr), dial);
    // A name goes to the screen's secondary states of that name, not to its own display;
    // a plain layer has none and keeps it itself.
    Run(R"(<set_solve_display layer="s" flipbook="bar" secondary="1" solve_state="keys"/>)", context);
    EXPECT_EQ(screen->GetSecondarySolveDisplay(nullptr), dial);
    // The same attributes on a plain layer: with no solve states to search for "keys", the layer's
    // own secondary display is set.
    Run(R"(<set_solve_display layer="p" flipbook="gauge" secondary="1" solve_state="keys"/>)", Context(plain, nullptr));
    EXPECT_EQ(plain->GetSecondarySolveDisplay(nullptr), plain->FindSprite("gauge"));
    // An unknown layer must not fall back to the context's screen, whose primary display stays
    // "bar".
    Run(R"(<set_solve_display layer="nowhere" flipbook="bar"/>)", context);
    EXPECT_EQ(screen->GetPrimarySolveDisplay(nullptr), bar);
}

// The global hook runs before every evaluation, a layer's own only for that layer;
// the solve list runs once, and not at all once cleared.
TEST_F(SetPuzzleTest, SolveHooksAndTheSolveList) {
    Push("one", R"(<d><action_list name="hook"><test_trace id="one"/></action_list>)"
                R"(<action_list name="global"><test_trace id="g"/></action_list>)"
                R"(<action_list name="solved"><test_trace id="solved"/></action_list></d>)");
    Push("two");
    // "two" was pushed last, but the action lists are defined in "one", so "one" is given as the
    // context in which their names are found.
    const Context context(FindLayer("one"), nullptr);
    Run(R"(<hook_check_solve_state action_list="global"/><hook_check_solve_state screen="one" action_list="hook"/>)"
        R"(<set_solve_actions action_list="solved"/>)",
        context);
    EXPECT_TRUE(CheckSolveStates());
    // The global hook comes first and runs once although two layers are pushed, then the hook of
    // "one", and the solve list last.
    EXPECT_EQ(TakeTestTrace(), "g one solved");
    EXPECT_TRUE(CheckSolveStates());
    // The solve list was used up by the first successful check; the hooks stay set and run again.
    EXPECT_EQ(TakeTestTrace(), "g one");
    // The solve list is set and cleared before any check, so it never runs. A hook action without
    // an action_list removes the hook of the screen it names, which leaves only "g".
    Run(R"(<set_solve_actions action_list="solved"/><set_solve_actions/><hook_check_solve_state screen="one"/>)",
        context);
    EXPECT_TRUE(CheckSolveStates());
    EXPECT_EQ(TakeTestTrace(), "g");
    // Without a screen the global hook is removed. The unknown screen gets no hook, and the list
    // does not end up as a global one, so the trace stays empty.
    Run(R"(<hook_check_solve_state/><hook_check_solve_state screen="nowhere" action_list="hook"/>)", context);
    EXPECT_TRUE(CheckSolveStates());
    EXPECT_EQ(TakeTestTrace(), "");
}

}  // namespace
}  // namespace orvel
