// Action lists: building from elements, labels and jumps, nested runs, limits.
#include "framework/actions/actionlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "../core/logcapture.h"
#include "framework/library/actions/conditional.h"
#include "runnertest.h"
#include "testactions.h"

namespace orvel {
namespace {

// Runs action lists through the runner and compares the trace that the test actions leave behind.
// A table of cases feeds one parameterised test, while the remaining tests call Run and
// UpdateActionRuns by hand to look between the steps. Run answers true when the list has nothing
// left to do, which includes a run that was refused, and false when it left a record for later
// updates. The trace is shared and TakeTestTrace empties it, so each check sees only what ran
// since the one before.
struct ListCase {
    const char* name;
    const char* xml;
    // Whether the list gets the built-in labels "start" and "end". With them, a jump to "start"
    // goes back to the first action even if the element has its own label of that name.
    bool addStartEnd;
    // The number of updates after Run. The trace has one more part than this: 3 updates give "a w
    // | w | w b | ", whose last part is empty.
    int updates;
    // Speaks for the list alone: it is true even when a detached action goes on in later updates.
    bool runResult;
    // The trace of Run, then of each update, joined with " | ".
    const char* trace;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of the struct's raw
// bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

// A wait or detached action with count n is called n + 1 times, the last call finishing it: count
// 2 gives three "w", count 3 four "d". Without a count it is called twice. A goto with times="1"
// jumps once and falls through when reached again, as in "a b g a b g".
const ListCase kListCases[] = {
    {"all done in one call", R"(<l><test_trace id="a"/><test_trace id="b"/></l>)", true, 1, true, "a b | "},
    {"label before an unknown element names the next action",
     R"(<l><test_goto id="g" label="x" times="1"/><test_trace id="b"/><label name="x"/><nosuch/><test_trace id="c"/></l>)",
     true, 0, true, "g c"},
    {"two labels in a row: the first is lost",
     R"(<l><test_goto id="g" label="x" times="1"/><label name="x"/><label name="y"/><test_trace id="c"/></l>)", true, 0,
     true, "g"},
    {"two labels in a row: the second names the action",
     R"(<l><test_goto id="g" label="y" times="1"/><label name="x"/><label name="y"/><test_trace id="c"/></l>)", true, 0,
     true, "g c"},
    {"a label after the last action is lost",
     R"(<l><test_goto id="g" label="x" times="1"/><test_trace id="b"/><label name="x"/></l>)", true, 0, true, "g"},
    {"a label without a name leaves none pending",
     R"(<l><test_goto id="g" label="x" times="1"/><label name="x"/><label/><test_trace id="c"/></l>)", true, 0, true,
     "g c"},
    {"start replaces a label of that name",
     R"(<l><test_trace id="a"/><label name="start"/><test_trace id="b"/><test_goto id="g" label="start" times="1"/></l>)",
     true, 0, true, "a b g a b g"},
    {"start is a plain label without start and end",
     R"(<l><test_trace id="a"/><label name="start"/><test_trace id="b"/><test_goto id="g" label="start" times="1"/></l>)",
     false, 0, true, "a b g b g"},
    {"a jump to end finishes the list",
     R"(<l><test_trace id="a"/><test_goto id="g" label="end"/><test_trace id="b"/></l>)", true, 0, true, "a g"},
    {"a jump to a label no list has ends the run",
     R"(<l><test_trace id="a"/><test_goto id="g" label="nowhere"/><test_trace id="b"/></l>)", true, 0, true, "a g"},
    {"a wait resumes at the same action",
     R"(<l><test_trace id="a"/><test_wait id="w" count="2"/><test_trace id="b"/></l>)", true, 3, false,
     "a w | w | w b | "},
    {"a label handed up through three nested levels",
     R"(<l><test_if><test_if><test_if><test_wait id="w"/><test_goto id="g" label="out"/></test_if></test_if></test_if>)"
     R"(<test_trace id="skipped"/><label name="out"/><test_trace id="c"/></l>)",
     true, 2, false, "w | w g c | "},
    {"a label no level has is dropped at the top",
     R"(<l><test_if><test_if><test_if><test_wait id="w"/><test_goto id="g" label="nowhere"/></test_if></test_if></test_if>)"
     R"(<test_trace id="skipped"/></l>)",
     true, 2, false, "w | w g | "},
    {"status 2 on the first call goes on at once", R"(<l><test_detach id="d"/><test_trace id="b"/></l>)", true, 2, true,
     "d b | d | "},
    {"a detached action goes on until it answers 0", R"(<l><test_detach id="d" count="3"/></l>)", true, 4, true,
     "d | d | d | d | "},
};

// Uses WithParamInterface because RunnerTest already brings the test base class; TestWithParam
// would add a second one.
class ListCases : public RunnerTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListCases, RunAsTheTraceSays) {
    const ListCase& c = GetParam();
    SharedPtr<ActionList> list = TestList(c.xml, c.addStartEnd);
    ASSERT_TRUE(list);
    int callbacks = 0;
    bool result = false;
    std::string trace =
        Play(list, c.updates, &result, Context(), [&](const SharedPtr<ActionList>&, Context, void*) { ++callbacks; });
    EXPECT_EQ(trace, c.trace);
    EXPECT_EQ(result, c.runResult);
    // A run that finished inside Run made no record and never calls back.
    EXPECT_EQ(callbacks, c.runResult ? 0 : 1);
    // Each case must allow enough updates for its run to end. Both counts are needed, since a new
    // run is pending before it becomes active.
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
}

// The case names contain spaces and colons, which GoogleTest doesn't accept in a test name, so the
// index is used.
INSTANTIATE_TEST_SUITE_P(Lists, ListCases, ::testing::ValuesIn(kListCases),
                         [](const ::testing::TestParamInfo<ListCase>& info) { return std::to_string(info.index); });

using ActionListTest = RunnerTest;

TEST_F(ActionListTest, AllDoneListMakesNoRecord) {
    SharedPtr<ActionList> list = TestList(R"(<l><test_trace id="a"/></l>)");
    EXPECT_TRUE(ActionList::Run(list, Context()));
    EXPECT_EQ(LiveActionRunCount(), 0u);
    EXPECT_EQ(PendingActionRunCount(), 0u);
}

// A null list and an empty one both count as finished at once, so callers needn't check for
// either.
TEST_F(ActionListTest, NullAndEmptyListsRunNothing) {
    EXPECT_TRUE(ActionList::Run(SharedPtr<ActionList>(), Context()));
    SharedPtr<ActionList> empty = TestList("<l/>");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Size(), 0u);
    EXPECT_TRUE(ActionList::Run(empty, Context()));
    EXPECT_EQ(LiveActionRunCount(), 0u);
}

// Only built actions take up a position. The unknown element is skipped, so "a" names position 0
// and "b" position 1, and "lost" has no action after it to name.
TEST_F(ActionListTest, BuildsLimitAndLabelsFromTheElement) {
    SharedPtr<ActionList> list = TestList(
        R"(<l limit="2"><label name="a"/><nosuch/><test_trace/><label name="b"/><test_trace/><label name="lost"/></l>)");
    EXPECT_EQ(list->Limit(), 2u);
    EXPECT_EQ(list->Size(), 2u);
    // No valid position in this list, so a lookup that reported success without writing the result
    // would show.
    ActionList::Position at = 99;
    EXPECT_TRUE(list->FindLabel("a", &at));
    EXPECT_EQ(at, 0u);
    EXPECT_TRUE(list->FindLabel("b", &at));
    EXPECT_EQ(at, 1u);
    // "end" is one past the last action and so equals the size.
    EXPECT_TRUE(list->FindLabel("end", &at));
    EXPECT_EQ(at, 2u);
    EXPECT_FALSE(list->FindLabel("lost", &at));
}

TEST_F(ActionListTest, SecondRunOfALimitOneListWaitingInTheActiveRunsIsRefused) {
    SharedPtr<ActionList> list = TestList(R"(<l limit="1"><test_wait id="w" count="3"/></l>)");
    EXPECT_FALSE(ActionList::Run(list, Context()));
    // This update makes the pending run active, and only active runs count towards the limit.
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "w w");
    int callbacks = 0;
    // A refusal also answers true, so the return value can't tell it from a finished run. The
    // callback given here is dropped.
    EXPECT_TRUE(ActionList::Run(list, Context(), [&](const SharedPtr<ActionList>&, Context, void*) { ++callbacks; }));
    EXPECT_EQ(TakeTestTrace(), "");
    // Count 3 means four calls, two of which are already made. The first two updates make the
    // rest, and the third finds nothing to do.
    for (int i = 0; i < 3; ++i) UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "w w");
    EXPECT_EQ(callbacks, 0);
    // The first run has ended: the list runs again.
    EXPECT_FALSE(ActionList::Run(list, Context()));
    EXPECT_EQ(TakeTestTrace(), "w");
}

// Pending runs don't count towards the limit, so the second Run gets through although the limit is
// 1.
TEST_F(ActionListTest, TwoRunsStartedBetweenTwoUpdatesBothStart) {
    SharedPtr<ActionList> list = TestList(R"(<l limit="1"><test_wait id="w" count="-1"/></l>)");
    EXPECT_FALSE(ActionList::Run(list, Context()));
    EXPECT_FALSE(ActionList::Run(list, Context()));
    EXPECT_EQ(TakeTestTrace(), "w w");
    EXPECT_EQ(PendingActionRunCount(), 2u);
}

TEST_F(ActionListTest, ALimitOneListWhoseNestedRunWasStoppedRunsAgainAfterTheNextUpdate) {
    SharedPtr<ActionList> outer =
        TestList(R"(<l><test_if><true limit="1"><test_wait id="w" count="-1"/></true></test_if></l>)");
    // Gives access to the very list the conditional runs, so that the test can start it directly
    // and meet the same limit.
    auto* conditional = dynamic_cast<actions::Conditional*>(outer->ActionAt(0));
    ASSERT_NE(conditional, nullptr);
    SharedPtr<ActionList> branch = conditional->TrueList();
    ASSERT_EQ(branch->Limit(), 1u);

    // The tag is what the cancel below uses to find this run.
    EXPECT_FALSE(ActionList::Run(outer, Context(), {}, TestTag(1)));
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "w w");
    // The cancel stops the conditional, which stops its nested run.
    CancelRunsByTag(TestTag(1), false);
    EXPECT_EQ(TakeTestTrace(), "stop:w");
    // The stopped nested run still counts until the next update, so this Run is refused: true,
    // with an empty trace.
    EXPECT_TRUE(ActionList::Run(branch, Context()));
    EXPECT_EQ(TakeTestTrace(), "");
    UpdateActionRuns();
    EXPECT_FALSE(ActionList::Run(branch, Context()));
    EXPECT_EQ(TakeTestTrace(), "w");
}

// The label stands right before its goto, so the list would jump forever without waiting. The
// guard must end it inside the one Run call.
TEST_F(ActionListTest, JumpsWithoutWaitingEndTheRunWithOneLogLine) {
    LogCapture log;
    SharedPtr<ActionList> list =
        TestList(R"(<l><label name="x"/><test_goto id="g" label="x"/><test_trace id="b"/></l>)");
    EXPECT_TRUE(ActionList::Run(list, Context()));
    // Past the first bound the time decides: a slow machine ends the loop sooner.
    EXPECT_GT(TestTrace().size(), static_cast<size_t>(kJumpsBeforeTimeBound));
    // The goto traces itself before its jump is counted, so the one that goes over the bound
    // leaves one more entry.
    EXPECT_LE(TestTrace().size(), static_cast<size_t>(kMaxJumpsPerRun) + 1);
    EXPECT_EQ(log.Count("Warning: action list l jumped to x "), 1);
    EXPECT_EQ(std::count(TestTrace().begin(), TestTrace().end(), "b"), 0);
    EXPECT_EQ(LiveActionRunCount(), 0u);
}

// A wait gives control back to the caller, so the jump count can start afresh with the next call.
TEST_F(ActionListTest, JumpGuardCountsPerCallNotPerRun) {
    LogCapture log;
    // Twelve calls of 90 jumps each, a wait between: more jumps than the bound
    // in one run, never in one call.
    std::string text = "<l>";
    for (int i = 0; i < 12; ++i) {
        const std::string label = "x" + std::to_string(i);
        text += "<label name=\"" + label + "\"/><test_goto id=\"g\" label=\"" + label + "\" times=\"90\"/>" +
                "<test_wait id=\"w\"/>";
    }
    SharedPtr<ActionList> list = TestList(text + "</l>");
    EXPECT_FALSE(ActionList::Run(list, Context()));
    // Run stops at the first wait. Each update finishes one wait and runs on to the next, so the
    // twelfth ends the list.
    for (int i = 0; i < 12; ++i) UpdateActionRuns();
    // Each goto is called 91 times, for 90 jumps and one fall-through, which makes 1092 in all.
    EXPECT_EQ(std::count(TestTrace().begin(), TestTrace().end(), "g"), 12 * 91);
    EXPECT_EQ(log.Count("Warning: action list"), 0);
    EXPECT_EQ(LiveActionRunCount(), 0u);
}

TEST_F(ActionListTest, SingleActionListRunsItsAction) {
    // The action is handed to the list, and the test doesn't delete it.
    SharedPtr<ActionList> single = MakeSingleActionList(MakeTestAction(R"(<test_wait id="w"/>)"));
    ASSERT_EQ(single->Size(), 1u);
    // The wait is called in Run and again in the first update, which finishes it; the second
    // update adds nothing.
    EXPECT_EQ(Play(single, 2), "w | w | ");
}

}  // namespace
}  // namespace orvel
