// The combo-match puzzle on screens loaded through the real loader: the
// lay-out of pieces on markers, picks fired as the add_combo_match action
// fires them, completions found by evaluation, advances, and the data it
// refuses or skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "framework/actions/action.h"
#include "framework/actions/context.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/clock.h"
#include "framework/game/gameentry.h"
#include "framework/library/actions/gameclock.h"
#include "framework/puzzles/solveitems/combomatchpuzzle.h"
#include "framework/scene/spriteset.h"
#include "framework/core/gametimer.h"
#include "tests/framework/puzzles/puzzlefixture.h"

namespace orvel::test {
namespace {

// test_advance_combo: fires the advance event for the context's layer.
class TestAdvanceCombo : public Action {
public:
    explicit TestAdvanceCombo(XmlNode*) {}
    int Execute(const Context* context, void**) override {
        // Fired from inside a completion list, this makes the puzzle advance while its evaluation
        // is still running that list.
        EventAdvanceComboMatchPuzzle::Fire(EventAdvanceComboMatchPuzzleArgListType(context->GetLayer()));
        return kActionDone;
    }
    void Stop(const Context*, void**) override {}
};

// The comma expression performs the registration and then yields true, so the name is known before
// a screen's XML is read.
const bool gAdvanceRegistered = (RegisterAction("test_advance_combo", &CreateActionOf<TestAdvanceCombo>), true);

// The fruit set has three pieces for four markers, so at least one piece must appear twice.
const char* const kComboSprites =
    R"(<plain name="apple"/><plain name="pear"/><plain name="plum"/><plain name="fig"/>
       <marker name="k1"/><marker name="k2"/><marker name="k3"/><marker name="k4"/>
       <plain name="h1"/><plain name="h2"/><plain name="h3_solved"/>)";

// Two combinations of two; fig is in no group. The HUD's third sprite stays solved.
const char* const kComboSets =
    R"(<sprite_set name="fruit"><sprite name="apple"/><sprite name="pear"/><sprite name="plum"/></sprite_set>
       <sprite_set name="spots"><sprite name="k1"/><sprite name="k2"/><sprite name="k3"/><sprite name="k4"/></sprite_set>
       <sprite_set name="hud"><sprite name="h1"/><sprite name="h2"/><sprite name="h3_solved"/></sprite_set>
       <sprite_set name="one"><sprite name="apple"/><sprite name="pear"/></sprite_set>
       <sprite_set name="two"><sprite name="plum"/><sprite name="fig"/></sprite_set>
       <sprite_set name="none"/>
       <action_list name="single"><test_trace id="single"/><test_who/></action_list>
       <action_list name="done"><test_trace id="done"/></action_list>
       <action_list name="onward"><test_trace id="done"/><test_advance_combo/></action_list>
       <action_list name="shown"><test_trace id="shown"/></action_list>
       <action_list name="placed"><test_trace id="placed"/><test_who/></action_list>)";

// Builds a screen definition around the shared sets. The two solutions are always "one" and "two";
// the attributes and piece groups are what a screen varies.
std::string ComboPuzzle(const std::string& attributes, const std::string& groups) {
    return std::string(kComboSets) + "<solve_state><combo_match_puzzle " + attributes + ">" + groups +
           R"(<combo_solutions><s name="one"/><s name="two"/></combo_solutions></combo_match_puzzle></solve_state>)";
}

const char* const kGroup = R"(<setup_match_pieces sprite_set="fruit" marker_set="spots" action_list="placed"/>)";
// The trailing space matters: callers append further attributes directly to this text.
const char* const kLists = R"(hud_sprites="hud" single_element_matched="single" new_combo_added="shown" )";

// Each screen written here varies the puzzle's attributes or groups, and a test visits the one
// that isolates its case.
class ComboMatch : public PuzzleScreenTest {
protected:
    void WriteAssets() override {
        WriteScreen("combo", kComboSprites,
                    ComboPuzzle(std::string(kLists) + R"(combo_completed="done" advance_puzzle="1")", kGroup));
        // Differs from "combo" in its completion list, which fires the advance itself, so no
        // separate step is needed to show the next combination.
        WriteScreen("onward", kComboSprites,
                    ComboPuzzle(std::string(kLists) + R"(combo_completed="onward" advance_puzzle="1")", kGroup));
        WriteScreen("nohud", kComboSprites, ComboPuzzle(R"(hud_sprites="hud")", ""));
        // Times are given in seconds and may have a fraction; the timer test reads them back in
        // milliseconds.
        WriteScreen(
            "timed", kComboSprites,
            ComboPuzzle(std::string(kLists) + R"(total_time="90" fast_time="30.5" advance_puzzle="1")", kGroup));
        // Leaves out both advance_puzzle and fast_time and gives a negative total, so one screen
        // covers the waiting timer and the two zero times.
        WriteScreen("waiting", kComboSprites, ComboPuzzle(std::string(kLists) + R"(total_time="-2")", kGroup));
        // No sprite set is called "missing", so the lookup fails. That differs from "emptyhud",
        // whose set exists but holds no sprites.
        WriteScreen("badhud", kComboSprites, ComboPuzzle(R"(hud_sprites="missing")", kGroup));
        WriteScreen(
            "nullgroup", kComboSprites,
            ComboPuzzle(R"(hud_sprites="hud")", R"(<setup_match_pieces sprite_set="fruit" marker_set="missing"/>)"));
        // Here both sets exist but the piece set is empty, whereas "nullgroup" names a marker set
        // that does not exist.
        WriteScreen(
            "emptypieces", kComboSprites,
            ComboPuzzle(R"(hud_sprites="hud")", R"(<setup_match_pieces sprite_set="none" marker_set="spots"/>)"));
        WriteScreen("emptyhud", kComboSprites,
                    ComboPuzzle(R"(hud_sprites="none" combo_completed="done" advance_puzzle="1")", kGroup));
        WriteAsset("gamedata.ols", "<gamedata/>");
    }
    // Gives null when the solve state holds no item or its first item is another type, which is
    // how a refused puzzle shows. The state itself is not checked for null.
    static solveitems::ComboMatchPuzzle* PuzzleOf(Screen* screen) {
        SolveState* state = screen->GetSolveState("");
        return state->items.empty() ? nullptr : dynamic_cast<solveitems::ComboMatchPuzzle*>(state->items.front().get());
    }
    // The lookup goes by the sprite's name in the screen's XML, while GetName gives the element it
    // currently shows: looking up "h1" may return "apple", and later "apple_solved". The sprite
    // must exist.
    static std::string Name(Screen* screen, const char* sprite) { return screen->FindSprite(sprite)->GetName(); }
    // Fires the pick of the sprite as add_combo_match does; the stored result.
    static int Pick(Screen* screen, const std::string& sprite) {
        // A handler stores 1 for a match and 0 for none, so -1 coming back means that no puzzle
        // handled the event.
        int result = -1;
        EventAddComboMatch::Fire(EventAddComboMatchArgListType(
            &result, SharedPtr<Context>(new Context(screen, screen->FindSprite(sprite)))));
        return result;
    }
};

TEST_F(ComboMatch, PiecesAreLaidOutAndTheFirstCombinationShown) {
    Screen* screen = Visit("combo");
    ASSERT_NE(PuzzleOf(screen), nullptr);
    EXPECT_EQ(PuzzleOf(screen)->GetCombinationsRead(), 2);
    std::multiset<std::string> shown;
    // A multiset, because a piece may sit on more than one marker.
    for (const char* marker : {"k1", "k2", "k3", "k4"}) shown.insert(Name(screen, marker));
    // Every grouped element on a marker; fig in no group on none.
    for (const char* piece : {"apple", "pear", "plum"}) EXPECT_GE(shown.count(piece), 1u) << piece;
    EXPECT_EQ(shown.count("fig"), 0u);
    const std::string first = Name(screen, "h1");
    // Either combination may come first, so the test accepts both pairs, but the two elements must
    // belong together and keep their order.
    EXPECT_TRUE((first == "apple" && Name(screen, "h2") == "pear") || (first == "plum" && Name(screen, "h2") == "fig"))
        << first;
    // A combination has two elements for three HUD sprites; the third keeps its own name.
    EXPECT_EQ(Name(screen, "h3_solved"), "h3_solved");
    // The group's list for every marker placed, then the shown combination's list.
    const std::string trace = TakeTestTrace();
    size_t placed = 0;
    // Each marker adds "placed" and a name to the trace, so counting the word counts the markers
    // filled.
    for (size_t at = trace.find("placed"); at != std::string::npos; at = trace.find("placed", at + 1)) ++placed;
    EXPECT_EQ(placed, 4u) << trace;
    EXPECT_EQ(trace.substr(trace.size() - 5), "shown") << trace;
    EXPECT_EQ(LogCount("Warning"), 0);
}

TEST_F(ComboMatch, PicksMarkHudSpritesSolvedAndEvaluationsConsumeCombinations) {
    Screen* screen = Visit("combo");
    // The names must be read before the picks, which change what the HUD sprites report.
    const std::string a = Name(screen, "h1"), b = Name(screen, "h2");
    TakeTestTrace();
    // A name on no HUD sprite changes nothing.
    const std::string other = a == "apple" ? "plum" : "apple";
    EXPECT_EQ(Pick(screen, other), 0);
    EXPECT_EQ(Name(screen, "h1"), a);
    EXPECT_EQ(Pick(screen, a), 1);
    // The list reports the plain element name, although the HUD sprite now carries the "_solved"
    // suffix.
    EXPECT_EQ(TakeTestTrace(), "single " + a);
    EXPECT_EQ(Name(screen, "h1"), a + "_solved");
    // Once solved, the element's name matches no more.
    EXPECT_EQ(Pick(screen, a), 0);
    EXPECT_FALSE(screen->EvaluateSolveStates());
    EXPECT_EQ(screen->GetSolveTotal(), 3);
    // Two of three are found after one pick, because h3_solved already counts as solved by its
    // name.
    EXPECT_EQ(screen->GetSolveFound(), 2);
    EXPECT_EQ(Pick(screen, b), 1);
    TakeTestTrace();
    // The combination is complete and its list runs, but the result is false because the other
    // combination remains.
    EXPECT_FALSE(screen->EvaluateSolveStates());
    EXPECT_EQ(TakeTestTrace(), "done");
    EXPECT_EQ(PuzzleOf(screen)->GetCombinationCount(), 1u);
    EXPECT_EQ(screen->GetSolveFound(), 3);
    // Before an advance the names are unchanged: the next combination goes too.
    EXPECT_TRUE(screen->EvaluateSolveStates());
    EXPECT_EQ(TakeTestTrace(), "done");
    EXPECT_EQ(screen->GetSolveFound(), 3);
    // With no combinations left the puzzle stays solved, and the completion list does not run
    // again.
    EXPECT_TRUE(screen->EvaluateSolveStates());
    EXPECT_EQ(TakeTestTrace(), "");
}

TEST_F(ComboMatch, ACompletedListAdvancingAtOnceShowsTheNextCombination) {
    Screen* screen = Visit("onward");
    const std::string a = Name(screen, "h1"), b = Name(screen, "h2");
    // Works out the other combination from the first: after "apple" and "pear" come "plum" and
    // "fig", and the reverse.
    const std::string c = a == "apple" ? "plum" : "apple", d = a == "apple" ? "fig" : "pear";
    Pick(screen, a);
    Pick(screen, b);
    TakeTestTrace();
    EXPECT_FALSE(screen->EvaluateSolveStates());
    // The advance is the last action of the completion list, so the next combination's own list
    // follows "done" within the same evaluation.
    EXPECT_EQ(TakeTestTrace(), "done shown");
    EXPECT_EQ(Name(screen, "h1"), c);
    EXPECT_EQ(Name(screen, "h2"), d);
    EXPECT_FALSE(screen->EvaluateSolveStates());
    // The new names carry no suffix, so the count falls back to the one sprite that is solved from
    // the start.
    EXPECT_EQ(screen->GetSolveFound(), 1);
    EXPECT_EQ(Pick(screen, c), 1);
    EXPECT_EQ(Pick(screen, d), 1);
    // This completes the second and last combination, so the evaluation returns true even though
    // its list fires another advance.
    EXPECT_TRUE(screen->EvaluateSolveStates());
}

TEST_F(ComboMatch, WithoutAHudTheElementIsRefused) {
    for (const char* name : {"nohud", "badhud"}) {
        Screen* screen = Visit(name);
        EXPECT_EQ(PuzzleOf(screen), nullptr) << name;
        EXPECT_EQ(Pick(screen, "apple"), -1) << name;
    }
    EXPECT_EQ(LogCount("Warning"), 2);
    EXPECT_EQ(LogCount("without a HUD set"), 2);
}

// An empty HUD set is kept with one warning; with nothing to find, no
// evaluation completes a combination.
TEST_F(ComboMatch, AnEmptyHudCompletesNothing) {
    Screen* screen = Visit("emptyhud");
    ASSERT_NE(PuzzleOf(screen), nullptr);
    EXPECT_EQ(LogCount("Warning"), 1);
    EXPECT_EQ(LogCount("its HUD set is empty"), 1);
    TakeTestTrace();
    // Zero found out of zero must not pass for a complete set; if it did, the first two
    // evaluations would use up both combinations and trace "done" twice.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(screen->EvaluateSolveStates()) << i;
    EXPECT_EQ(PuzzleOf(screen)->GetCombinationCount(), 2u);
    EXPECT_EQ(TakeTestTrace(), "");
    // The warning belongs to loading: ten evaluations have not repeated it.
    EXPECT_EQ(LogCount("Warning"), 1);
}

TEST_F(ComboMatch, GroupsWithoutSetsOrPiecesAreSkipped) {
    Screen* screen = Visit("nullgroup");
    ASSERT_NE(PuzzleOf(screen), nullptr);
    EXPECT_EQ(LogCount("group fruit/missing skipped"), 1);
    // A marker that received no piece still reports its own name, so this shows that the skipped
    // group placed nothing.
    for (const char* marker : {"k1", "k2", "k3", "k4"}) EXPECT_EQ(Name(screen, marker), marker);
    screen = Visit("emptypieces");
    ASSERT_NE(PuzzleOf(screen), nullptr);
    for (const char* marker : {"k1", "k2", "k3", "k4"}) EXPECT_EQ(Name(screen, marker), marker);
}

// The puzzle re-arms the game timer as it is read: its two times, every
// counter cleared, started only when the first combination is shown at once.
TEST_F(ComboMatch, ReadingThePuzzleRearmsTheGameTimer) {
    FrameworkStartup();  // the game timer
    ClockTimer* timer = GetGameTimer();
    ASSERT_NE(timer, nullptr);
    *timer = ClockTimer(nullptr, nullptr, nullptr, true);
    // Pausing first gives the later IsPaused check something to prove: reading the puzzle must
    // clear the pause.
    timer->Pause();
    Visit("timed");
    // The timer is fetched again after each visit instead of relying on the earlier pointer.
    timer = GetGameTimer();
    EXPECT_EQ(GameClockTotalTime(*timer), 90000u);
    // 30.5 seconds becomes 30500 milliseconds, so the fraction is kept in the conversion.
    EXPECT_EQ(GameClockFastTime(*timer), 30500u);
    EXPECT_TRUE(timer->IsStarted());
    EXPECT_FALSE(timer->IsPaused());
    EXPECT_FALSE(timer->IsStopped());

    // Without advance_puzzle the timer waits; a negative time reads 0.
    Visit("waiting");
    timer = GetGameTimer();
    // The previous screen left the timer started with both times set, so these checks also show
    // that reading a new puzzle overwrites old state.
    EXPECT_FALSE(timer->IsStarted());
    EXPECT_EQ(timer->Elapsed(), 0u);
    EXPECT_EQ(GameClockTotalTime(*timer), 0u);
    // This screen gives no fast_time, and the 30500 from the screen before must not survive.
    EXPECT_EQ(GameClockFastTime(*timer), 0u);
}

}  // namespace
}  // namespace orvel::test
