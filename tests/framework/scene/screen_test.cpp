// Screens: their solve states evaluated through the screen table's elements,
// the loading phases of their definition files, the scene-wide solve check,
// and the handlers that replace the scene by a screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/scene/flipbook.h"
#include "framework/scene/resourcelayer.h"
#include "framework/scene/solvecheck.h"
#include "framework/scene/spriteset.h"
#include "tests/framework/scene/screenfixture.h"

namespace orvel::test {
namespace {

// Runs screens from small inline definition files and checks what they evaluate, load and replace.
// WriteAssets puts the files in place before the framework starts; a test then pushes a loaded
// screen, or creates one and steps its loading by hand. Action lists leave their ids in a shared
// trace, which TakeTestTrace returns and empties, so each check sees only what ran since the last
// one. Test items read sprite attributes that SetValue changes, and ItemAsks counts how often each
// item was asked. Waiting lists move on only through UpdateActionRuns, apart from the loading
// steps.
const char* const kSprites = R"(<plain name="a"/><plain name="b"/>)";

// Two blocks, then the state's own item.
const char* const kBlocks = R"(<solve_state>
  <solve_block name="one" bypass_flag="skip_one">
    <start_actions><test_trace id="start1"/></start_actions>
    <bypass_actions><test_trace id="bypass1"/></bypass_actions>
    <solve_actions><test_trace id="solved1"/></solve_actions>
    <test_item id="b1" sprite="a" attribute="x"/>
  </solve_block>
  <solve_block name="two">
    <start_actions><test_trace id="start2"/></start_actions>
    <test_item id="b2" sprite="a" attribute="y"/>
  </solve_block>
  <test_item id="own" sprite="b" attribute="z"/>
  <solve_actions><test_trace id="solved"/></solve_actions>
  <unsolve_actions><test_trace id="unsolved"/></unsolve_actions>
</solve_state>)";

class Screens : public ScreenTest {
protected:
    // All screens are written here because the framework scans the assets folder as it starts,
    // before a test body runs.
    void WriteAssets() override {
        WriteScreen("plain", kSprites);
        WriteScreen("blocks", kSprites, kBlocks);
        // Its solve list changes the layer stack from inside an evaluation.
        WriteScreen("pusher", kSprites,
                    R"(<solve_state><solve_actions><test_push_screen screen="plain"/></solve_actions></solve_state>)");
        // Solve elements put where they do not apply: an item and a block at top level, and
        // block-only lists directly in a solve state.
        WriteScreen("phases", kSprites, R"(
            <test_item id="top" sprite="a" attribute="x"/>
            <solve_block name="stray"/>
            <secondary_solve_state name="side">
              <bypass_actions><test_trace id="stray_bypass"/></bypass_actions>
              <start_actions><test_trace id="stray_start"/></start_actions>
              <test_item id="side" sprite="a" attribute="x"/>
            </secondary_solve_state>
            <start_actions><test_trace id="layer_start"/></start_actions>)");
        // The first list is marked as waiting but holds nothing that takes time; slowwait below
        // has the same shape with a real wait in it.
        WriteScreen("quickwait", kSprites, R"(
            <load_actions wait="1"><test_trace id="first"/></load_actions>
            <load_actions><test_trace id="second"/></load_actions>)");
        WriteScreen("slowwait", kSprites, R"(
            <load_actions wait="1"><test_wait id="w" count="2"/><test_trace id="first"/></load_actions>
            <load_actions><test_trace id="second"/></load_actions>)");
        // An element whose loading does not finish, for the time limit of LoadTopmostScreen.
        WriteScreen("forever", "<forever/>");
        WriteScreen("shown", kSprites, R"(<shown_actions><test_trace id="shown"/></shown_actions>
            <hidden_actions><test_trace id="hidden"/></hidden_actions>
            <action_list name="after"><test_trace id="after"/></action_list>)");
        WriteAsset("gamedata.ols", R"(<gamedata><loading_screen screen="plain"/></gamedata>)");
        // Three lists named "setup"-ish: the screen's own, one bound on its sprite, one in a resident layer.
        WriteScreen("target", R"(<plain name="holder"/>)", R"(
            <action_list name="setup"><test_trace id="own"/></action_list>
            <action_list name="held"><test_trace id="held"/></action_list>
            <load_actions><bind_action_list sprite="holder" action_list="held" name="setup"/></load_actions>)");
        // Another list called "setup", so that a reference with a layer name can be told from one
        // without.
        WriteAsset("res/res.ols", R"(<r><action_list name="setup"><test_trace id="res"/></action_list></r>)");
    }
};

// The start count is -1 until the first evaluation and then holds what was found at that moment,
// here 0. With no items to find, a total of 0 counts as solved.
TEST_F(Screens, WithoutSolveStateSolvedAtFirstEvaluation) {
    Screen* screen = PushLoaded("plain");
    EXPECT_EQ(screen->GetSolveStartFound(), -1);
    EXPECT_TRUE(screen->EvaluateSolveStates());
    EXPECT_EQ(screen->GetSolveTotal(), 0);
    EXPECT_EQ(screen->GetSolveFound(), 0);
    EXPECT_EQ(screen->GetSolveStartFound(), 0);
}

TEST_F(Screens, BlocksPassInOrderBeforeTheStateItemsCount) {
    Screen* screen = PushLoaded("blocks");
    EXPECT_EQ(SolveBlockNotifications(),
              (std::vector<std::string>{"declared one", "read one", "declared two", "read two"}));
    // Emptied so that the last check sees only what evaluation adds, not the notifications from
    // loading.
    SolveBlockNotifications().clear();
    SolveState* state = screen->GetSolveState("");
    struct Step {
        const char* attribute;  // set to 1 before the evaluation (sprite a for x and y, b for z)
        float value;
        bool result;
        const char* trace;
        int ownAsks;  // the state's own item, asked so far
    };
    // The values stay set from step to step. In the second step x solves b1, so block one runs its
    // solve list and block two starts, but y is still 0 and the state's own item is not reached.
    // In the third step y passes block two, which has no solve list, so the trace is empty and
    // "own" is asked for the first time. From there z alone switches the state, and a list runs
    // only when the result changes.
    const Step steps[] = {
        {nullptr, 0, false, "start1", 0},
        {"x", 1, false, "solved1 start2", 0},  // the next block starts in the same evaluation
        {"y", 1, false, "", 1},                // blocks passed: the own item decides, still unsolved
        {"z", 1, true, "solved", 2},
        {nullptr, 0, true, "", 3},  // solved again: nothing runs
        {"z", 0, false, "unsolved", 4},
        {nullptr, 0, false, "", 5},
        {"z", 1, true, "solved", 6},  // the lists stay set
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.trace);
        // The own item watches sprite b, the two block items watch sprite a.
        if (step.attribute) SetValue(screen, step.attribute[0] == 'z' ? "b" : "a", step.attribute, step.value);
        EXPECT_EQ(screen->EvaluateSolveStates(), step.result);
        EXPECT_EQ(TakeTestTrace(), step.trace);
        EXPECT_EQ(ItemAsks()["own"], step.ownAsks);
        // Until the blocks have passed, the state's result and total keep their first values.
        if (step.ownAsks == 0) {
            EXPECT_FALSE(state->solved);  // kept while a block is unsolved
            EXPECT_EQ(state->total, 0);
        }
    }
    // Asked once while x was unset and once when it was 1; the six later evaluations leave it
    // alone.
    EXPECT_EQ(ItemAsks()["b1"], 2);  // a passed block is not asked again
    // Each block starts once, although the state itself goes from solved to unsolved and back.
    EXPECT_EQ(SolveBlockNotifications(),
              (std::vector<std::string>{"starting one", "started one", "starting two", "started two"}));
}

TEST_F(Screens, BypassedBlockRunsItsBypassListAndTheNextBlockStarts) {
    // The flag named by bypass_flag is set before the screen is evaluated, so block one runs
    // neither its start list nor its solve list and its item is not asked.
    GetFlagsSection()->Set("skip_one");
    Screen* screen = PushLoaded("blocks");
    EXPECT_FALSE(screen->EvaluateSolveStates());
    EXPECT_EQ(TakeTestTrace(), "bypass1 start2");
    EXPECT_EQ(ItemAsks()["b1"], 0);
    // Both remaining values are set together, so one evaluation passes block two and goes on to
    // solve the state's own item.
    SetValue(screen, "a", "y", 1);
    SetValue(screen, "b", "z", 1);
    EXPECT_TRUE(screen->EvaluateSolveStates());
    EXPECT_EQ(TakeTestTrace(), "solved");
}

TEST_F(Screens, SolveVocabularyOutsideItsPhasesIsSkipped) {
    Screen* screen = PushLoaded("phases");
    // Checked before any evaluation; the later checks show that the item was not added to the
    // default state either.
    EXPECT_EQ(ItemAsks()["top"], 0);
    SolveState* side = screen->GetSolveState("side");
    ASSERT_NE(side, nullptr);
    EXPECT_TRUE(side->blocks.empty());  // solve_block at top level was not read
    EXPECT_EQ(side->items.size(), 1u);
    EXPECT_TRUE(screen->GetSolveState("")->items.empty());  // the top-level item went nowhere
    EXPECT_EQ(screen->GetSolveState("nope"), nullptr);
    // bypass_actions and start_actions without a block ran nowhere; the top-level start list is the layer's.
    EXPECT_EQ(TakeTestTrace(), "layer_start");
    // The unnamed state has no items, so only the one in "side" is asked. Its x is unset, which
    // gives a total of 1 and a found count of 0.
    screen->EvaluateSolveStates();
    EXPECT_EQ(TakeTestTrace(), "");
    EXPECT_EQ(ItemAsks()["side"], 1);
    EXPECT_EQ(screen->GetSecondarySolveTotal(), 1);
    EXPECT_EQ(screen->GetSecondarySolveFound(), 0);
    EXPECT_EQ(screen->GetSecondaryStartFound(), 0);
}

// A waiting list that finishes as it starts must not be seen as waiting between two loading steps;
// otherwise a screen would lose a tick for nothing.
TEST_F(Screens, LoadListThatEndsAtOnceHoldsNothingBack) {
    Screen* screen = CreateScreen("quickwait", true, true);
    bool waited = false;
    while (screen->LoadStep()) waited = waited || screen->IsWaitingForLoadList();
    EXPECT_FALSE(waited);
    EXPECT_EQ(TakeTestTrace(), "first second");
}

TEST_F(Screens, WaitingLoadListHoldsBackItsLaterSiblingsUntilItEnds) {
    Screen* screen = CreateScreen("slowwait", true, true);
    // Stops at the wait, or when loading ends without one, so a broken wait fails the assertion
    // below and does not hang the loop.
    while (!screen->IsWaitingForLoadList() && screen->LoadStep()) {}
    ASSERT_TRUE(screen->IsWaitingForLoadList());
    // LoadStep keeps returning true because the screen is still loading, but it gets no further:
    // the trace holds only the "w" from the list's start, and "second" has not run.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(screen->LoadStep());
    EXPECT_EQ(TakeTestTrace(), "w");
    // The count of 2 takes two updates after the start. Each adds a "w", and the second also lets
    // the list go on to "first".
    UpdateActionRuns();
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "w w first");
    // The end of the list does not move the loading on by itself; it takes further loading steps
    // to reach the second list.
    EXPECT_EQ(screen->GetLoadingPhase(), Screen::kPhaseTop);
    LoadAll(screen);
    EXPECT_FALSE(screen->IsLoading());
    EXPECT_EQ(TakeTestTrace(), "second");
}

// With no screen to object, the scene counts as solved. The second check still returns true, but
// the list runs only on the change to solved.
TEST_F(Screens, CheckOnAnEmptyStackRunsTheGlobalListOnce) {
    SetGlobalSolveActions(TestList(R"(<l><test_trace id="all"/></l>)"));
    EXPECT_TRUE(CheckSolveStates());
    EXPECT_TRUE(CheckSolveStates());
    EXPECT_EQ(TakeTestTrace(), "all");
}

// A resource layer has no solve state, so it must neither hold the result at false nor stop the
// global list from running.
TEST_F(Screens, LayersThatAreNoScreenNeverBlockTheCheck) {
    PushLayer(new ResourceLayer("resources", false));
    SetGlobalSolveActions(TestList(R"(<l><test_trace id="all"/></l>)"));
    Screen* screen = PushLoaded("blocks");
    EXPECT_FALSE(CheckSolveStates());
    EXPECT_EQ(TakeTestTrace(), "start1");
    screen->SetSolveDisplay(nullptr, false, "");
    // Without the unsolved screen only the resource layer is left, and the scene becomes solved.
    RemoveLayer(screen);
    EXPECT_TRUE(CheckSolveStates());
    EXPECT_EQ(TakeTestTrace(), "all");
}

// The check still returns true on the empty stack, but the transition has dropped both the global
// list and the hook, so nothing runs. Lists kept here would carry over into the next scene.
TEST_F(Screens, TheTransitionEmptiesTheSceneWideSolveState) {
    SetGlobalSolveActions(TestList(R"(<l><test_trace id="all"/></l>)"));
    SetGlobalSolveHook(TestList(R"(<l><test_trace id="hook"/></l>)"));
    FireLayerTransition();
    EXPECT_TRUE(CheckSolveStates());
    EXPECT_EQ(TakeTestTrace(), "");
}

// The push happens during the check, so the pass over the layers has to cope with the stack
// growing under it. The new screen lands on top and the result stays true.
TEST_F(Screens, SolveListThatPushesAScreen) {
    PushLoaded("pusher");
    EXPECT_TRUE(CheckSolveStates());
    ASSERT_EQ(GetLayerStack().size(), 2u);
    EXPECT_EQ(GetLayerStack()[1]->GetName(), "plain");
}

// Progress displays are weak: one destroyed before its screen is skipped.
TEST_F(Screens, DestroyedProgressDisplaysAreSkipped) {
    Screen* screen = PushLoaded("blocks");
    Sprite* display = screen->FindSprite("a");
    // The same sprite is registered in four places: the primary and secondary display of the
    // screen, and both global ones.
    screen->SetPrimarySolveDisplay(display, false);
    screen->SetSolveDisplay(display, true, "");
    SetGlobalSolveDisplay(false, display, false);
    SetGlobalSolveDisplay(true, display, false);
    EXPECT_EQ(screen->GetPrimarySolveDisplay(nullptr), display);
    // Removing the sprite only takes it out of the layer; the caller then owns it and deletes it.
    screen->RemoveSprite(display);
    delete display;
    EXPECT_EQ(screen->GetPrimarySolveDisplay(nullptr), nullptr);
    EXPECT_EQ(screen->GetSecondarySolveDisplay(nullptr), nullptr);
    // Evaluates with all four displays gone. The result is false because block one is unsolved,
    // not because of the displays.
    EXPECT_FALSE(CheckSolveStates());
}

// The page follows what was found since the first evaluation, as a share of what was left to find
// then, so a screen that begins half solved still begins at page 0. Finding everything would give
// 10 * 8 / 8 = 10, one past the last of 10 pages, so the result ends at 9.
TEST(ProgressPages, FromStartToTotal) {
    struct Case {
        // start is the found count at the first evaluation, -1 when there was none.
        int32_t pages, total, found, start, page;
    };
    const Case cases[] = {
        {10, 8, 4, -1, 0},  // never evaluated
        {10, 8, 2, 2, 0},   // nothing found since the start
        {10, 8, 4, 0, 5},   // 10 * 4 / 8
        {10, 8, 5, 2, 5},   // 10 * 3 / 6
        {10, 8, 7, 0, 8},   // 8.75 cut toward zero
        {10, 8, 8, 0, 9},   // all found: the last page
        {10, 3, 4, 3, 9},   // the start is not below the total
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found);
        EXPECT_EQ(ProgressPage(c.pages, c.total, c.found, c.start), c.page);
    }
}

// ---------------------------------------------------------------------------
// The stack passes and the scene-replacing handlers.

TEST_F(Screens, LoadingScreenShowsWhileAnythingShownLoads) {
    GameData* data = GameData::Instance();
    LoadAll(data);
    Layer* loading = data->GetLoadingScreen();
    ASSERT_NE(loading, nullptr);
    EXPECT_FALSE(loading->IsLoading());
    // Hidden by hand, so that the next check can pass only if the draw pass shows it again.
    loading->SetVisible(false);
    DrawAllLayers();
    EXPECT_TRUE(loading->IsVisible());  // over an empty stack
    Screen* ready = PushLoaded("plain");
    ready->SetSize(1024, 768, nullptr);
    DrawAllLayers();
    EXPECT_FALSE(loading->IsVisible());
    // On the stack but not yet loaded: one loading layer beside a finished one is enough to bring
    // the loading screen back.
    Screen* late = CreateScreen("blocks", true, true);
    DrawAllLayers();
    EXPECT_TRUE(loading->IsVisible());
    LoadAll(late);
    DrawAllLayers();
    EXPECT_FALSE(loading->IsVisible());
    // The loading screen is updated with the stack, and ClearScene takes it with the game data.
    UpdateAllLayers();
    // The game data owns the loading screen, so the loading pointer must not be used after this
    // call.
    ClearScene();
    EXPECT_EQ(GameData::Existing(), nullptr);
    DrawAllLayers();
    UpdateAllLayers();
    EXPECT_EQ(GameData::Existing(), nullptr);  // the passes never build it again
}

TEST_F(Screens, SetScreenReplacesTheStackOnlyWhenTheLayerFileExists) {
    int transitions = 0;
    EventConnection counting = EventConnection::Connect<EventLayerTransitionArgListType>(
        [&](const EventLayerTransitionArgListType&) { ++transitions; });
    PushLoaded("plain");
    // The file is looked for before anything is torn down: a missing screen gives false, no
    // transition, and the old stack stays as it was.
    EXPECT_FALSE(SetScreenIfExists("missing"));
    EXPECT_EQ(transitions, 0);
    ASSERT_EQ(GetLayerStack().size(), 1u);
    EventSetScreen::Fire(EventSetScreenArgListType("blocks"));
    EXPECT_EQ(transitions, 1);
    ASSERT_EQ(GetLayerStack().size(), 1u);
    EXPECT_EQ(GetLayerStack()[0]->GetName(), "blocks");
    // The handler only puts the screen in place; loading is left to later updates, unlike
    // LoadTopmostScreen.
    EXPECT_TRUE(GetLayerStack()[0]->IsLoading());
}

TEST_F(Screens, TopmostScreenReplacesTheOldOneAndLoadsAtOnce) {
    std::vector<std::string> destroyed;
    EventConnection watching = EventConnection::Connect<EventDestroyingLayerArgListType>(
        [&](const EventDestroyingLayerArgListType& a) { destroyed.push_back(a.layer->GetName()); });
    PushLoaded("shown");
    // The old top screen is destroyed and the new one is fully loaded before the call returns,
    // with no frame in between.
    LoadTopmostScreen("plain", "");
    EXPECT_EQ(destroyed, (std::vector<std::string>{"shown"}));
    Layer* first = GetTopmostLayer();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->IsLoading());
    // The second argument names a list of the new screen, which runs once that screen has loaded.
    EventSetTopmostScreen::Fire(EventSetTopmostScreenArgListType("shown", "after"));
    EXPECT_EQ(destroyed, (std::vector<std::string>{"shown", "plain"}));
    ASSERT_NE(GetTopmostLayer(), nullptr);
    EXPECT_EQ(GetTopmostLayer()->GetName(), "shown");
    EXPECT_FALSE(GetTopmostLayer()->IsLoading());
    // Only the named list ran: neither loading "shown" nor destroying it earlier set off its shown
    // or hidden list.
    EXPECT_EQ(TakeTestTrace(), "after");
    EXPECT_EQ(LogCount("still loading"), 0);
}

// The wait can end only through action updates, which do not run inside the call. So
// LoadTopmostScreen gives up at once, without the warning it logs on a timeout.
TEST_F(Screens, TopmostScreenStopsAtAWaitingLoadListAndTicksFinishIt) {
    LoadTopmostScreen("slowwait", "");
    Layer* screen = GetTopmostLayer();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->IsLoading());
    EXPECT_EQ(LogCount("still loading"), 0);
    // Updates the runs first and then the layers, so a wait that ends can be followed by a loading
    // step in the same round. The limit of 10 keeps a stuck screen from hanging the test.
    for (int i = 0; i < 10 && screen->IsLoading(); ++i) {
        UpdateActionRuns();
        UpdateAllLayers();
    }
    EXPECT_FALSE(screen->IsLoading());
    // One "w" from the start and two from the updates, then both lists in file order.
    EXPECT_EQ(TakeTestTrace(), "w w w first second");
}

// On a timeout the unfinished screen stays on top, still loading, and a single warning is logged.
// The unsigned difference stays right even if the clock wraps.
TEST_F(Screens, TopmostScreenThatNeverLoadsIsLeftAfterTenSeconds) {
    const uint32_t before = app_->GetTime();
    LoadTopmostScreen("forever", "");
    EXPECT_GE(app_->GetTime() - before, 10000u);
    ASSERT_NE(GetTopmostLayer(), nullptr);
    EXPECT_TRUE(GetTopmostLayer()->IsLoading());
    EXPECT_EQ(LogCount("Warning: screen forever still loading"), 1);
}

// SetVisible returns whether the state changed. The repeated call returns false and does not run
// the hidden list again.
TEST_F(Screens, HidingRunsTheHiddenListOnce) {
    Screen* screen = PushLoaded("shown");
    EXPECT_TRUE(screen->SetVisible(false));
    EXPECT_FALSE(screen->SetVisible(false));
    EXPECT_TRUE(screen->SetVisible(true));
    EXPECT_EQ(TakeTestTrace(), "hidden shown");
}

TEST_F(Screens, SpriteSetsByName) {
    Screen* screen = PushLoaded("plain");
    SpriteSet* set = screen->CreateSpriteSet("group");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(screen->CreateSpriteSet("group"), nullptr);  // the existing one stays
    EXPECT_EQ(screen->FindSpriteSet("group"), set);
    int destroyedSets = 0;
    EventConnection watching = EventConnection::Connect<EventDestroyingSpriteSetArgListType>(
        [&](const EventDestroyingSpriteSetArgListType& a) { destroyedSets += a.spriteSet == set; });
    EXPECT_TRUE(screen->DestroySpriteSet(set));
    EXPECT_EQ(destroyedSets, 1);
    EXPECT_EQ(screen->FindSpriteSet("group"), nullptr);
    // A local that the screen does not hold. It has to be refused and left alone, since deleting a
    // local object would be undefined.
    SpriteSet stranger("stranger");
    EXPECT_FALSE(screen->DestroySpriteSet(&stranger));
}

// A screen's load list is a list reference: "layer:name", ":name" and
// "sprite~name" run what they name, through each way a screen is set.
TEST_F(Screens, LoadListsAreListReferences) {
    auto* res = new ResourceLayer("res", true);
    LoadAll(res);
    AddResidentLayer(res);
    // Each round delivers queued events, then moves action runs and then loading, because the ways
    // below spread their work over several ticks. 30 rounds are a fixed allowance, not a test for
    // completion.
    auto settle = [] {
        for (int i = 0; i < 30; ++i) {
            Dispatcher::Instance().ProcessQueue();
            UpdateActionRuns();
            UpdateAllLayers();
        }
    };
    struct Form {
        const char* list;
        const char* trace;
    };
    // In "target" the sprite holder has the list "held" bound under the name "setup", so
    // "holder~setup" leaves "held". A bare name and an empty layer name both reach the screen's
    // own list.
    const Form forms[] = {{"res:setup", "res"}, {":setup", "own"}, {"holder~setup", "held"}, {"setup", "own"}};
    // The percent sign marks the place of the list reference; each way is tried with each form,
    // twelve runs in all.
    const char* const ways[] = {R"(<set_screen screen="target" setup_actions="%"/>)",
                                R"(<set_screen screen="target" loading_screen="plain" setup_actions="%"/>)",
                                R"(<set_loading_screen screen="target" action_list="%"/>)"};
    for (const char* way : ways) {
        for (const Form& form : forms) {
            std::string xml(way);
            xml.replace(xml.find('%'), 1, form.list);
            SCOPED_TRACE(xml);
            // Drops what the run before may have left, so the comparison covers this one alone.
            TakeTestTrace();
            // The context names no layer or sprite, so the list has to be found through the screen
            // being set and not through the caller.
            ActionList::Run(TestList("<l>" + xml + "</l>"), Context(nullptr, nullptr));
            settle();
            EXPECT_EQ(TakeTestTrace(), form.trace);
        }
    }
}

}  // namespace
}  // namespace orvel::test
