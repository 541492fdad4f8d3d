// The screen-switching and layer-stack actions over screens read from an
// assets folder, each tick made of the event pass, the layer updates and the
// action runs. Every layer's EventDestroyingLayer is counted by name: a layer
// deleted twice or never shows there (and to AddressSanitizer).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/actions/referencestring.h"
#include "framework/core/events.h"
#include "framework/core/sysconfig.h"
#include "framework/game/orvelwindow.h"
#include "framework/library/actions/screenswitch.h"
#include "framework/state/sections.h"
#include "tests/framework/core/xmltestutil.h"
#include "tests/framework/scene/screenfixture.h"

namespace orvel::test {
namespace {

// Every test here writes its screens to the assets folder, starts actions through Run and steps
// the program with Tick. Results are read back from three places: the names on the layer stack,
// the one layer in the topmost slot beside it, and destroyed_, the count of destroy events for
// each layer name.
class ScreenSwitch : public ScreenTest {
protected:
    void WriteAssets() override {
        // No test screen is written for "missing" or "nowhere", and tests below rely on that for
        // names that do not resolve. Adding either name to this list would change what they check.
        for (const char* name : {"old", "plain", "other", "popup", "loading", "loading2", "a", "b", "c", "d", "f"})
            WriteScreen(name, R"(<plain name="s"/>)");
        // Loads over several ticks: its load list waits.
        WriteScreen("slow", R"(<plain name="s"/>)",
                    R"(<load_actions wait="1"><test_wait id="w" count="3"/></load_actions>
                       <start_actions><test_trace id="slow_started"/></start_actions>)");
        WriteAsset("gamedata.ols", "<gamedata/>");
    }
    void SetUp() override {
        ScreenTest::SetUp();
        ComputeDisplayRect();  // the hit test's display area
        // The handler captures this and reads the layer's name during the event, while the layer
        // can still be asked for it. The name is the key, so two layers of one name share a count.
        counting_ = EventConnection::Connect<EventDestroyingLayerArgListType>(
            [this](const EventDestroyingLayerArgListType& a) { ++destroyed_[a.layer->GetName()]; });
    }
    void TearDown() override {
        // Disconnected before the base tears down, so a layer that goes during the base's teardown
        // is not counted and the handler cannot run later on a fixture that is gone.
        counting_.Disconnect();
        ScreenTest::TearDown();
    }
    // The order matters. Events posted by an action in one tick take effect at the start of the
    // next, the layers then advance their loading, and a waiting run looks last, so it sees the
    // state of its own tick.
    static void Tick() {
        Dispatcher::Instance().ProcessQueue();
        UpdateAllLayers();
        UpdateActionRuns();
    }
    // Returns true when the whole list ended within this call, and false when an action in it
    // still waits and the rest is left to later ticks.
    static bool Run(const std::string& xml, Context context = Context()) {
        return ActionList::Run(TestList("<l>" + xml + "</l>"), context);
    }
    // Bottom layer first, as Stack pushes them. The layer in the topmost slot is not part of the
    // stack and does not appear here, so a locked layer vanishes from this list without being
    // destroyed.
    static std::vector<std::string> StackNames() {
        std::vector<std::string> names;
        for (Layer* layer : GetLayerStack()) names.push_back(layer->GetName());
        return names;
    }
    static std::string TopmostName() { return GetTopmostLayer() ? GetTopmostLayer()->GetName() : ""; }
    // Ticks until the stack shows only the screen, loaded, with the slot empty (at most 50).
    static int SettleOn(const std::string& name) {
        // The state is tested before each tick, so a stack already settled gives 0, and 50 means
        // it did not settle in time. That is why callers compare with 50.
        int ticks = 0;
        for (; ticks < 50; ++ticks) {
            // The name match comes first, so there is a top layer before IsLoading is asked. The
            // pending count matters when the target is already shown: set_screen only posts its
            // change, and without this check going from "plain" to "plain" would look settled
            // before the switch began.
            if (StackNames() == std::vector<std::string>{name} && !GetTopLayer()->IsLoading() && !GetTopmostLayer() &&
                Dispatcher::Instance().PendingCount() == 0)
                break;
            Tick();
        }
        return ticks;
    }
    // Pushes the screens loaded, bottom first.
    void Stack(std::initializer_list<const char*> names) {
        for (const char* name : names) PushLoaded(name);
    }
    // Reading a name with [] adds it with a count of 0. Tests that compare the whole map, or
    // expect it empty, must not first ask for a name that was never destroyed.
    std::map<std::string, int> destroyed_;
    EventConnection counting_;
};

TEST_F(ScreenSwitch, ActionsAfterSetScreenRunOnTheOldScreenAndAWaitEndsAtTheTransition) {
    Screen* old = PushLoaded("old");
    // The wait has count -1, so nothing but the transition ends it here. The list therefore
    // reports unfinished, and the trace after it must never appear.
    EXPECT_FALSE(Run(R"(<set_screen screen="plain"/><test_trace id="after"/><test_wait id="w" count="-1"/>
                        <test_trace id="never"/>)",
                     Context(old, nullptr)));
    EXPECT_EQ(TakeTestTrace(), "after w");
    EXPECT_EQ(StackNames(), std::vector<std::string>{"old"});
    Tick();
    // The dispatch that starts the switch also stops the run of the old screen. The wait leaves
    // "stop:w" in the trace, and the last check of this test shows that the list did not go on
    // from there.
    EXPECT_EQ(TakeTestTrace(), "stop:w");
    EXPECT_EQ(destroyed_["old"], 1);
    EXPECT_LT(SettleOn("plain"), 50);
    EXPECT_EQ(TakeTestTrace(), "");
}

TEST_F(ScreenSwitch, ALoadingScreenTakesTheClicksAndCoversTheNewScreenUntilItIsReady) {
    Stack({"old"});
    ASSERT_TRUE(Run(R"(<set_screen screen="slow" loading_screen="loading"/>)"));
    Tick();
    Layer* loading = GetTopmostLayer();
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->GetName(), "loading");
    // Each holds the tick in which its state was first seen, or -1 before that. The loop looks
    // before it ticks, so tick 1 is the state after the Tick above.
    int readyTick = -1;
    int hiddenTick = -1;
    int goneTick = -1;
    for (int tick = 1; tick < 60 && goneTick < 0; ++tick) {
        Layer* slow = GetTopLayer();
        // With no layer on the stack the new screen has not arrived yet, which counts as still
        // loading.
        const bool slowLoading = !slow || slow->IsLoading();
        if (readyTick < 0 && !slowLoading) readyTick = tick;
        // This test must stay ahead of the uses of loading below: once the count is 1 the layer is
        // deleted and the pointer must not be followed.
        if (destroyed_["loading"] == 1) {
            goneTick = tick;
            break;
        }
        ASSERT_EQ(GetTopmostLayer(), loading);
        if (slowLoading) {
            // Every click goes to the loading screen, drawn after (over) the stack.
            EXPECT_TRUE(loading->IsVisible()) << tick;
            Layer* hitLayer = nullptr;
            Sprite* hitSprite = nullptr;
            GetSpriteAt("", FloatPoint{10.0f, 10.0f}, hitLayer, hitSprite);
            EXPECT_EQ(hitLayer, loading) << tick;
        } else if (hiddenTick < 0 && !loading->IsVisible()) {
            hiddenTick = tick;
        }
        Tick();
    }
    ASSERT_GT(readyTick, 0);
    EXPECT_EQ(hiddenTick, readyTick);  // hidden in the tick the screen became ready
    // Hiding is immediate, but the removal waits for the next event pass, hence one tick later.
    EXPECT_EQ(goneTick, hiddenTick + 1);
    EXPECT_EQ(StackNames(), std::vector<std::string>{"slow"});
    EXPECT_EQ(TopmostName(), "");
    // A test_wait with count 3 is called four times, three that wait and one that ends, so w
    // appears four times. The start actions follow only after the load list is done.
    EXPECT_EQ(TakeTestTrace(), "w w w w slow_started");
    EXPECT_EQ(destroyed_, (std::map<std::string, int>{{"loading", 1}, {"old", 1}}));
}

TEST_F(ScreenSwitch, ALockedLayerSurvivesTheRemovalAndGoesWhenTheNewScreenIsReady) {
    Stack({"old", "popup"});
    ASSERT_FALSE(Run("<lock_top_layer/>"));
    Tick();
    ASSERT_EQ(TopmostName(), "popup");
    ASSERT_TRUE(Run(R"(<set_screen screen="slow"/>)"));
    Tick();
    // The switch clears the stack but leaves the topmost slot alone. Here "old" goes at once,
    // while "popup" stays until "slow" has loaded; SettleOn ends only when the slot is empty.
    EXPECT_EQ(destroyed_["old"], 1);
    EXPECT_EQ(destroyed_["popup"], 0);
    EXPECT_EQ(TopmostName(), "popup");
    EXPECT_LT(SettleOn("slow"), 50);
    EXPECT_EQ(destroyed_["popup"], 1);
}

// A named target off the stack has nothing above it to remove: one locked
// already, or a resident layer whose name a popup on the stack shares.
TEST_F(ScreenSwitch, LockTopLayerNamingALayerOffTheStackRemovesNone) {
    Stack({"a", "b"});
    ASSERT_FALSE(Run("<lock_top_layer/>"));
    Tick();
    ASSERT_EQ(TopmostName(), "b");
    ASSERT_EQ(StackNames(), std::vector<std::string>{"a"});
    // "b" now sits in the slot, not on the stack. Taking it for a stack layer with "a" above or
    // below it could remove "a", so three ticks are given for any such removal to show.
    Run(R"(<lock_top_layer layer="b"/>)");
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_EQ(StackNames(), std::vector<std::string>{"a"});
    EXPECT_EQ(TopmostName(), "b");
    EXPECT_TRUE(destroyed_.empty());
}

TEST_F(ScreenSwitch, LockTopLayerNamingAResidentLayerRemovesNone) {
    // A resident layer "c" off the stack, and the popup "c" loaded over "a".
    Screen* resident = CreateScreen("c", true, false);
    LoadAll(resident);
    // Two layers now carry the name "c". The resident one is off the stack, so the action removes
    // nothing and locks the top. The stack ends as "a" alone with no destroy event, so the popup
    // "c" moved to the slot rather than being deleted.
    AddResidentLayer(resident);
    Stack({"a", "c"});
    Run(R"(<lock_top_layer layer="c"/>)");
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_EQ(StackNames(), std::vector<std::string>{"a"});
    EXPECT_EQ(TopmostName(), "c");
    EXPECT_TRUE(destroyed_.empty());
}

// A saved screen name is taken only when it passes the name rule and has a layer file.
TEST_F(ScreenSwitch, RestoreFallsBackToTheScreenAttribute) {
    struct Case {
        const char* saved;
        const char* shown;
        bool refused;
    };
    // Two kinds of fallback are told apart. "missing" is a well-formed name without a layer file,
    // so it falls back silently; names with a path or a prefix are refused with a warning, even
    // "a/../other", which ends in the name of a screen that exists.
    const Case cases[] = {
        {"other", "other", false},   {"", "plain", false},         {"missing", "plain", false},
        {"../x", "plain", true},     {"::/tmp/x", "plain", true},  {"user:x", "plain", true},
        {"common:x", "plain", true}, {"desktop:x", "plain", true}, {"a/../other", "plain", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        ASSERT_NE(GetCurrentScreenSection(), nullptr);
        GetCurrentScreenSection()->SetScreen(c.saved);
        ASSERT_TRUE(Run(R"(<set_screen restore="1" screen="plain"/>)"));
        EXPECT_LT(SettleOn(c.shown), 50);
        // The message contains the saved name, so each case counts its own warning and earlier
        // cases do not add to it.
        const std::string warning = std::string("Warning: saved screen name ") + c.saved + " refused";
        EXPECT_EQ(LogCount(warning.c_str()), c.refused ? 1 : 0);
    }
    // Without restore the saved name is not read.
    GetCurrentScreenSection()->SetScreen("other");
    ASSERT_TRUE(Run(R"(<set_screen screen="plain"/>)"));
    EXPECT_LT(SettleOn("plain"), 50);
}

TEST_F(ScreenSwitch, TwoSetScreensWithLoadingScreensInOneTickDestroyEachOccupantOnce) {
    Stack({"old"});
    ASSERT_TRUE(Run(R"(<set_screen screen="plain" loading_screen="loading"/>
                       <set_screen screen="other" loading_screen="loading2"/>)"));
    Tick();
    EXPECT_EQ(destroyed_["loading"], 1);  // deleted when the second took the slot
    EXPECT_EQ(TopmostName(), "loading2");
    EXPECT_LT(SettleOn("other"), 50);
    // "plain" is absent, so the first target was never reported destroyed, although its set_screen
    // was dispatched in the same tick before the second one.
    EXPECT_EQ(destroyed_, (std::map<std::string, int>{{"loading", 1}, {"loading2", 1}, {"old", 1}}));
}

TEST_F(ScreenSwitch, ALoadingScreenOverALockedPopupDestroysThePopupOnce) {
    Stack({"old", "popup"});
    ASSERT_FALSE(Run("<lock_top_layer/>"));
    Tick();
    ASSERT_TRUE(Run(R"(<set_screen screen="plain" loading_screen="loading"/>)"));
    Tick();
    EXPECT_EQ(destroyed_["popup"], 1);
    EXPECT_LT(SettleOn("plain"), 50);
    // The popup was already counted when the loading screen took its slot. Comparing the whole map
    // after settling shows that the end of the switch does not delete it a second time.
    EXPECT_EQ(destroyed_, (std::map<std::string, int>{{"loading", 1}, {"old", 1}, {"popup", 1}}));
}

TEST_F(ScreenSwitch, RemovingTheScreenThatIsWaitedOnDropsTheRun) {
    // load_screen, and set_screen's own run.
    for (const char* xml :
         {R"(<load_screen screen="slow"/><test_trace id="loaded"/>)", R"(<set_screen screen="slow"/>)"}) {
        SCOPED_TRACE(xml);
        Run(xml);
        // Stops as soon as "slow" is on top, so that it is still loading when it is removed.
        // Waiting longer could let it finish, and the run would then have nothing left to wait on.
        for (int i = 0; i < 3 && !(GetTopLayer() && GetTopLayer()->GetName() == "slow"); ++i) Tick();
        Layer* slow = GetTopLayer();
        ASSERT_NE(slow, nullptr);
        ASSERT_TRUE(slow->IsLoading());
        EventRemoveLayer::Post(EventRemoveLayerArgListType(WeakHandle<Layer>(slow)));
        Tick();
        // Ten more ticks give a run that still held the removed screen the chance to resume. None
        // may be left, and the empty trace shows that neither "loaded" nor the load and start
        // lists of "slow" ran.
        for (int i = 0; i < 10; ++i) Tick();
        EXPECT_EQ(ActiveActionRunCount(), 0u);
        EXPECT_EQ(TakeTestTrace(), "");
    }
    // One for each of the two lists in the loop.
    EXPECT_EQ(destroyed_["slow"], 2);
}

TEST_F(ScreenSwitch, LoadScreenKeepsTheStackAndWaitsUntilLoaded) {
    Stack({"old"});
    EXPECT_FALSE(Run(R"(<load_screen screen="slow"/><test_trace id="loaded"/>)"));
    int ticks = 0;
    // TakeTestTrace empties the trace, so each pass sees only what the last tick added, and the w
    // entries of the load list are discarded on the way.
    while (TakeTestTrace().find("loaded") == std::string::npos && ticks < 50) {
        Tick();
        ++ticks;
    }
    EXPECT_LT(ticks, 50);
    EXPECT_EQ(StackNames(), (std::vector<std::string>{"old", "slow"}));
    EXPECT_TRUE(destroyed_.empty());
}

TEST_F(ScreenSwitch, SetLoadingScreenAndRemoveLoadingScreen) {
    Stack({"old"});
    ASSERT_TRUE(Run(R"(<set_loading_screen screen="loading"/>)"));
    // The action only posts, so the slot is still empty here. The dispatch then fills it and
    // clears the stack, with no new screen following.
    EXPECT_EQ(TopmostName(), "");
    Tick();
    EXPECT_EQ(TopmostName(), "loading");
    EXPECT_TRUE(GetLayerStack().empty());
    Layer* loading = GetTopmostLayer();
    ASSERT_TRUE(Run("<remove_loading_screen/>"));
    EXPECT_FALSE(loading->IsVisible());  // hidden at once, removed at the next pass
    EXPECT_EQ(destroyed_["loading"], 0);
    Tick();
    EXPECT_EQ(destroyed_["loading"], 1);
    EXPECT_EQ(TopmostName(), "");
}

TEST_F(ScreenSwitch, MissingRequiredAttributesAreReportedAsTheListIsRead) {
    for (const char* element : {"load_screen", "set_loading_screen", "play_screen_sequence"}) {
        // The list is never run: the warning comes from building the action. An action is still
        // returned despite the missing attribute, and the test has to delete it.
        Action* action = MakeTestAction(std::string("<") + element + "/>");
        EXPECT_NE(action, nullptr) << element;
        delete action;
        const std::string attribute = std::string(element) == "play_screen_sequence" ? "name" : "screen";
        EXPECT_EQ(LogCount((std::string("Warning: ") + element + " lacks " + attribute).c_str()), 1) << element;
    }
}

// ---- the layer stack ----------------------------------------------------------------------------

TEST_F(ScreenSwitch, LockOfTheThirdLayerFromTheTopRemovesTwoAndEndsOnTheSecondCall) {
    Stack({"a", "b", "c", "d"});
    // The first call leaves the list waiting, so "locked" is not traced yet. Within one Tick the
    // layers above "b" go in the event pass, and the second call then locks "b" and lets the list
    // go on.
    EXPECT_FALSE(Run(R"(<lock_top_layer layer="b"/><test_trace id="locked"/>)"));
    EXPECT_EQ(TakeTestTrace(), "");
    Tick();
    EXPECT_EQ(TakeTestTrace(), "locked");
    EXPECT_EQ(StackNames(), std::vector<std::string>{"a"});
    EXPECT_EQ(TopmostName(), "b");
    EXPECT_EQ(destroyed_, (std::map<std::string, int>{{"c", 1}, {"d", 1}}));
}

TEST_F(ScreenSwitch, LockUnderAFloatingTopRemovesTheFloatingLayerAndLocksTheNamedOne) {
    Stack({"a", "b", "f"});
    FloatTopLayer(true);
    EXPECT_FALSE(Run(R"(<lock_top_layer layer="b"/>)"));
    Tick();
    EXPECT_EQ(StackNames(), std::vector<std::string>{"a"});
    EXPECT_EQ(TopmostName(), "b");
    // The floating mark belonged to "f" and must go with it, or the next top layer would count as
    // floating.
    EXPECT_FALSE(IsTopLayerFloating());
    EXPECT_EQ(destroyed_, (std::map<std::string, int>{{"f", 1}}));
}

TEST_F(ScreenSwitch, LockOnAnEmptyStackDeletesTheOldTopmost) {
    Stack({"a"});
    Run("<lock_top_layer/>");
    Tick();
    ASSERT_EQ(TopmostName(), "a");
    // The stack is empty and "a" is in the slot. With no layer to take its place the slot is
    // simply emptied, and its old layer is deleted, not put back.
    Run("<lock_top_layer/>");
    Tick();
    EXPECT_EQ(TopmostName(), "");
    EXPECT_EQ(destroyed_["a"], 1);
    // A layer that does not resolve removes nothing and still locks the top.
    Stack({"b", "c"});
    Run(R"(<lock_top_layer layer="nowhere"/>)");
    Tick();
    EXPECT_EQ(TopmostName(), "c");
    EXPECT_EQ(StackNames(), std::vector<std::string>{"b"});
}

TEST_F(ScreenSwitch, RemoveTopLayerUnderAFloatingTopTakesTheLayerBelowIt) {
    Stack({"a", "b", "c"});
    // "c" is floating when the removal runs, so "b" below it is taken and "c" stays on top, still
    // floating.
    ASSERT_TRUE(Run("<float_top_layer/><remove_top_layer/>"));
    Tick();
    EXPECT_EQ(StackNames(), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(IsTopLayerFloating());
    Run(R"(<remove_layer layer="a"/>)");
    Tick();
    ASSERT_EQ(StackNames(), std::vector<std::string>{"c"});
    Run("<remove_top_layer/>");  // the floating layer alone: nothing
    Tick();
    EXPECT_EQ(StackNames(), std::vector<std::string>{"c"});
    Run("<unfloat_top_layer/>");
    EXPECT_FALSE(IsTopLayerFloating());
    Run("<remove_top_layer/><remove_top_layer/>");  // the second on an empty stack
    Tick();
    EXPECT_TRUE(GetLayerStack().empty());
    EXPECT_EQ(destroyed_, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"c", 1}}));
}

TEST_F(ScreenSwitch, UnlockPutsTheLayerBackOnTopAndClicksReachTheOthers) {
    Stack({"a", "b"});
    Run("<lock_top_layer/>");
    Tick();
    Layer* hitLayer = nullptr;
    Sprite* hitSprite = nullptr;
    GetSpriteAt("", FloatPoint{10.0f, 10.0f}, hitLayer, hitSprite);
    EXPECT_EQ(hitLayer, FindLayer("b"));
    ASSERT_TRUE(Run("<unlock_top_layer/>"));
    // Unlocking needs no tick: the stack and the slot are checked straight after Run.
    EXPECT_EQ(StackNames(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(TopmostName(), "");
    // hitLayer still points to "b" from the first call, so this call has to overwrite it for the
    // check below to hold.
    GetSpriteAt("", FloatPoint{10.0f, 10.0f}, hitLayer, hitSprite);
    EXPECT_NE(hitLayer, FindLayer("b"));
}

TEST_F(ScreenSwitch, RemoveLayerOfTheLockedLayerEmptiesTheSlot) {
    Stack({"a", "b"});
    Run("<lock_top_layer/>");
    Tick();
    Screen* a = static_cast<Screen*>(FindLayer("a"));
    // Empty: the context's layer; a named layer otherwise.
    ASSERT_TRUE(Run(R"(<remove_layer layer="b"/>)", Context(a, nullptr)));
    Tick();
    EXPECT_EQ(TopmostName(), "");
    EXPECT_EQ(destroyed_["b"], 1);
    // Without a layer attribute the context's layer is removed. The pointer a is still valid,
    // because the earlier call removed only "b".
    ASSERT_TRUE(Run("<remove_layer/>", Context(a, nullptr)));
    Tick();
    EXPECT_TRUE(GetLayerStack().empty());
}

TEST_F(ScreenSwitch, SetLevelLayerNamesTheLayerOrClearsIt) {
    Stack({"a", "b"});
    Run(R"(<set_level_layer layer="a"/>)");
    EXPECT_EQ(GetLevelLayer(), FindLayer("a"));
    // An unknown name clears the level layer instead of keeping the previous one.
    Run(R"(<set_level_layer layer="nowhere"/>)");
    EXPECT_EQ(GetLevelLayer(), nullptr);
    // Set again first, so that the null after the call without an attribute is a real change.
    Run(R"(<set_level_layer layer="b"/>)");
    Run("<set_level_layer/>");
    EXPECT_EQ(GetLevelLayer(), nullptr);
}

}  // namespace
}  // namespace orvel::test
