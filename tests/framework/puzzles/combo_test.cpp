// The combo tracker: runs counted per event, entries by run length, the broke
// list, set registration, resets by layer transition and shutdown, and lists
// that reset the tracker or add to it while it runs them.
#include "framework/puzzles/combo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/actions/action.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "tests/framework/actions/testactions.h"

namespace orvel {
namespace {

// test_combo_reset: Combo::Reset; test_combo_add: registers "A" for count 1.
class TestComboReset : public Action {
public:
    explicit TestComboReset(XmlNode*) {}
    int Execute(const Context*, void**) override {
        Combo::Instance().Reset();
        return kActionDone;
    }
    void Stop(const Context*, void**) override {}
};
class TestComboAdd : public Action {
public:
    explicit TestComboAdd(XmlNode*) {}
    int Execute(const Context*, void**) override {
        // An entry for "A" takes nothing from an "any" entry of the same length, so adding it from
        // an "any" list leaves both registered.
        Combo::Instance().AddSet("A", 1, SharedPtr<ActionList>());
        return kActionDone;
    }
    void Stop(const Context*, void**) override {}
};

// The constant exists for its initializer, which registers both action names before a test parses
// a list that uses them.
const bool gComboActions = [] {
    RegisterAction("test_combo_reset", &CreateActionOf<TestComboReset>);
    RegisterAction("test_combo_add", &CreateActionOf<TestComboAdd>);
    return true;
}();

// The id is pasted into the XML unescaped, so it must not hold quotes or markup characters.
SharedPtr<ActionList> Trace(const std::string& id) { return TestList("<l><test_trace id=\"" + id + "\"/></l>"); }

// The tracker is one shared instance, so the fixture resets it on both sides of a test; otherwise
// entries, the broke list or a half-built run would leak into the next one.
class ComboTracker : public ::testing::Test {
protected:
    void SetUp() override {
        Combo::Instance().Reset();
        // Taking the trace here discards whatever was left in it, so a test reads its own output.
        TakeTestTrace();
    }
    void TearDown() override {
        Combo::Instance().Reset();
        StopAllActionRuns();
        UpdateActionRuns();
    }
    // Each event in turn; the traces joined.
    static std::string Events(const std::vector<std::string>& names) {
        // The trace is taken once, after the last event, so the order of the ids shows the order
        // in which lists ran across the whole sequence.
        for (const std::string& name : names) Combo::Instance().Event(name, kEmptyContext);
        return TakeTestTrace();
    }
    // Copies the names into a vector for comparison, in the container's own order. The index is
    // not checked, so the entry must exist.
    static std::vector<std::string> EventsOf(size_t entry) {
        const auto& events = Combo::Instance().GetEntries()[entry]->events;
        return {events.begin(), events.end()};
    }
};

TEST_F(ComboTracker, AnEntryRunsWhenItsRunLengthIsReached) {
    Combo& combo = Combo::Instance();
    combo.AddSet("A", 3, Trace("three"));
    EXPECT_EQ(Events({"A", "A"}), "");
    EXPECT_EQ(Events({"A"}), "three");
    // The fourth "A" takes the run to 4, past the entry's 3: the length must match exactly, yet
    // the count goes on rising.
    EXPECT_EQ(Events({"A"}), "");
    EXPECT_EQ(combo.GetCount(), 4);
}

TEST_F(ComboTracker, ADifferentEventBreaksTheRunFirst) {
    Combo& combo = Combo::Instance();
    combo.SetBrokeActions(Trace("broke"));
    combo.AddSet("B", 1, Trace("b1"));
    // "A" starts a run of 1 that no entry matches. "B" then ends it, which runs the broke list,
    // and starts its own run at 1, which reaches b1.
    EXPECT_EQ(Events({"A", "B"}), "broke b1");
    EXPECT_EQ(combo.GetCount(), 1);
    EXPECT_EQ(combo.GetLastEvent(), "B");
    combo.Break(kEmptyContext);
    EXPECT_EQ(TakeTestTrace(), "broke");
    EXPECT_EQ(combo.GetCount(), 0);
    EXPECT_EQ(combo.GetLastEvent(), "");
    // No run: nothing to break.
    combo.Break(kEmptyContext);
    EXPECT_EQ(TakeTestTrace(), "");
}

TEST_F(ComboTracker, ANamedEntryBeatsAnyOfTheSameLength) {
    Combo& combo = Combo::Instance();
    combo.AddSet("any", 2, Trace("any"));
    combo.AddSet("B", 2, Trace("b"));
    // Both entries fit a run of two "B", and "any" was registered first, so the named entry wins
    // by its name and not by order.
    EXPECT_EQ(Events({"B", "B"}), "b");
    EXPECT_EQ(Events({"A", "A"}), "any");
}

TEST_F(ComboTracker, RegisteringTakesEventsFromEntriesOfTheSameLength) {
    Combo& combo = Combo::Instance();
    combo.AddSet("A|B", 2, Trace("ab"));
    combo.AddSet("B", 2, Trace("b"));
    combo.AddSet("B", 3, Trace("b3"));
    ASSERT_EQ(combo.GetEntries().size(), 3u);
    // "B" at length 2 moved to the second entry, leaving "A" in the first. The entry for length 3
    // took nothing, as its length differs.
    EXPECT_EQ(EventsOf(0), (std::vector<std::string>{"A"}));
    // An entry whose events all go is deleted.
    combo.AddSet("A", 2, Trace("a"));
    ASSERT_EQ(combo.GetEntries().size(), 3u);
    // The old entry 0 lost its last event and went, so the one for "B" at length 2 moved down to
    // index 0 and the new one came last: still three.
    EXPECT_EQ(EventsOf(0), (std::vector<std::string>{"B"}));
    // "any" replaces both entries of length 2, for "B" and for "A", so the one of length 3 moves
    // to the front.
    combo.AddSet("any", 2, Trace("any"));
    ASSERT_EQ(combo.GetEntries().size(), 2u);
    EXPECT_EQ(combo.GetEntries()[0]->count, 3);
    // Empty pieces are names too; an empty text gives none.
    combo.AddSet("C||D", 4, {});
    EXPECT_EQ(EventsOf(2), (std::vector<std::string>{"", "C", "D"}));
    combo.AddSet("", 5, {});
    EXPECT_EQ(combo.GetEntries().size(), 4u);
    EXPECT_TRUE(combo.GetEntries()[3]->events.empty());
}

TEST_F(ComboTracker, LayerTransitionsAndShutdownForgetEverything) {
    Combo& combo = Combo::Instance();
    // The first pass clears through the layer transition, the second through shutdown, registering
    // everything again in between.
    for (int i = 0; i < 2; ++i) {
        combo.AddSet("A", 1, Trace("a"));
        combo.SetBrokeActions(Trace("broke"));
        // Leaves a run in progress, so the zero count below proves that the run was cleared too.
        Events({"A"});
        if (i == 0) {
            EventLayerTransition::Fire(EventLayerTransitionArgListType(0));
        } else {
            EventShutdown::Fire(EventShutdownArgListType(0));
        }
        EXPECT_TRUE(combo.GetEntries().empty());
        EXPECT_FALSE(combo.GetBrokeActions());
        EXPECT_EQ(combo.GetCount(), 0);
        // The change from "B" to "A" would run a surviving broke list, and "A" at length 1 a
        // surviving entry; an empty trace rules out both.
        EXPECT_EQ(Events({"B", "A"}), "");
    }
}

// Under ASan: the walked entry and the list itself are freed by the list's run.
TEST_F(ComboTracker, AListMayResetOrAddWhileItRuns) {
    Combo& combo = Combo::Instance();
    combo.AddSet("A", 1, TestList(R"(<l><test_combo_reset/><test_trace id="after"/></l>)"));
    // The reset drops the entry whose list is running, and the action after it must still run.
    EXPECT_EQ(Events({"A"}), "after");
    EXPECT_TRUE(combo.GetEntries().empty());
    combo.AddSet("any", 1, TestList(R"(<l><test_combo_add/><test_trace id="added"/></l>)"));
    EXPECT_EQ(Events({"B"}), "added");
    ASSERT_EQ(combo.GetEntries().size(), 2u);
    combo.SetBrokeActions(TestList(R"(<l><test_combo_reset/><test_trace id="broke"/></l>)"));
    // "C" breaks the run of "B", and the broke list's reset removes the "any" entry before "C" is
    // matched, so "added" does not appear. "C" is still counted afterwards, giving a run of 1.
    EXPECT_EQ(Events({"C"}), "broke");
    EXPECT_TRUE(combo.GetEntries().empty());
    EXPECT_EQ(combo.GetCount(), 1);
    EXPECT_EQ(combo.GetLastEvent(), "C");
}

}  // namespace
}  // namespace orvel
