// Conditional actions: branches read from the element, run as nested runs.
#include "framework/library/actions/conditional.h"

#include <gtest/gtest.h>

#include <ostream>

#include "../actions/runnertest.h"
#include "../actions/testactions.h"

namespace orvel {
namespace {

struct ConditionalCase {
    const char* name;
    const char* xml;
    int updates;
    // The Run and each update have their own part, divided by " | ", so there is one part more
    // than there are updates. In "w | w | w c | " the Run gives "w", the second update ends the
    // wait and reaches "c", and the third finds nothing left to do.
    const char* trace;
    // Condition evaluations over the Run and the updates.
    int evaluations;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Failures then show the row's name instead of its raw bytes.
void PrintTo(const ConditionalCase& c, std::ostream* os) { *os << c.name; }

// A test_if without attributes takes its true branch. In the row that jumps to start, times="1"
// lets the jump happen once: "a g", back to the top, "a g" again, this time running on to the end,
// which makes two evaluations. A wait inside a branch adds no evaluation, because the chosen
// branch is resumed and the condition is not asked again.
const ConditionalCase kConditionalCases[] = {
    {"plain children are the true branch: true",
     R"(<l><test_if answer="1"><test_trace id="a"/><test_trace id="b"/></test_if><test_trace id="c"/></l>)", 0, "a b c",
     1},
    {"plain children are the true branch: false",
     R"(<l><test_if answer="0"><test_trace id="a"/><test_trace id="b"/></test_if><test_trace id="c"/></l>)", 0, "c", 1},
    {"a false child beside plain children: true runs nothing",
     R"(<l><test_if answer="1"><test_trace id="plain"/><false><test_trace id="f"/></false></test_if><test_trace id="c"/></l>)",
     0, "c", 1},
    {"a false child beside plain children: false runs the false child",
     R"(<l><test_if answer="0"><test_trace id="plain"/><false><test_trace id="f"/></false></test_if><test_trace id="c"/></l>)",
     0, "f c", 1},
    {"true and false children",
     R"(<l><test_if answer="1"><false><test_trace id="f"/></false><true><test_trace id="t"/></true></test_if></l>)", 0,
     "t", 1},
    {"an unresolved condition runs neither branch",
     R"(<l><test_if resolve="0"><test_trace id="a"/></test_if><test_trace id="c"/></l>)", 0, "c", 1},
    {"a waiting branch makes the conditional wait, evaluated once",
     R"(<l><test_if><test_wait id="w" count="2"/></test_if><test_trace id="c"/></l>)", 3, "w | w | w c | ", 1},
    {"a jump in a branch to a label of the enclosing list",
     R"(<l><test_if><test_goto id="g" label="x"/></test_if><test_trace id="skipped"/><label name="x"/><test_trace id="c"/></l>)",
     0, "g c", 1},
    {"a jump to end in a branch ends the enclosing list",
     R"(<l><test_if><test_goto id="g" label="end"/></test_if><test_trace id="skipped"/></l>)", 0, "g", 1},
    {"a jump to end in a branch after a wait",
     R"(<l><test_if><test_wait id="w"/><test_goto id="g" label="end"/></test_if><test_trace id="skipped"/></l>)", 2,
     "w | w g | ", 1},
    {"a jump to start in a branch starts the enclosing list again",
     R"(<l><test_trace id="a"/><test_if><test_goto id="g" label="start" times="1"/></test_if></l>)", 0, "a g a g", 2},
    {"the branch's own labels serve its jumps",
     R"(<l><test_if><test_goto id="g" label="in" times="1"/><test_trace id="skipped"/><label name="in"/>)"
     R"(<test_trace id="b"/></test_if></l>)",
     0, "g b", 1},
};

class ConditionalCases : public RunnerTest, public ::testing::WithParamInterface<ConditionalCase> {};

TEST_P(ConditionalCases, RunTheChosenBranch) {
    const ConditionalCase& c = GetParam();
    SharedPtr<ActionList> list = TestList(c.xml);
    // The counter runs on across rows, so each row compares the difference made by its own Play
    // and not the total.
    int before = TestConditionEvaluations();
    EXPECT_EQ(Play(list, c.updates), c.trace);
    EXPECT_EQ(TestConditionEvaluations() - before, c.evaluations);
}

INSTANTIATE_TEST_SUITE_P(Conditionals, ConditionalCases, ::testing::ValuesIn(kConditionalCases),
                         [](const ::testing::TestParamInfo<ConditionalCase>& info) {
                             // The rows' names hold spaces and colons, which GoogleTest does not
                             // accept in test names, so the index stands in for them.
                             return std::to_string(info.index);
                         });

TEST(Conditional, BranchesHaveNoStartOrEndLabels) {
    SharedPtr<ActionList> list =
        TestList(R"(<l><test_if><true><test_trace/></true><false limit="2"><test_trace/></false></test_if></l>)");
    auto* conditional = dynamic_cast<actions::Conditional*>(list->ActionAt(0));
    ASSERT_NE(conditional, nullptr);
    ASSERT_TRUE(conditional->TrueList());
    ASSERT_TRUE(conditional->FalseList());
    // With no start or end label of its own, a branch cannot resolve a jump to either, and the
    // jump passes to the enclosing list as the rows above expect.
    EXPECT_TRUE(conditional->TrueList()->Labels().empty());
    EXPECT_EQ(conditional->FalseList()->Limit(), 2u);
    // Without children neither list is created. Both pointers are then null, so users of TrueList
    // and FalseList have to check them first.
    SharedPtr<ActionList> bare = TestList(R"(<l><test_if/></l>)");
    auto* empty = dynamic_cast<actions::Conditional*>(bare->ActionAt(0));
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->TrueList());
    EXPECT_FALSE(empty->FalseList());
}

}  // namespace
}  // namespace orvel
