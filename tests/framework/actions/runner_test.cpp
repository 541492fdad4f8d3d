// How runs end (cancel by tag, dropped with a layer or sprite, all stopped at a
// transition) and the runner reached again from inside the runs it steps.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "framework/actions/actionlist.h"
#include "framework/core/events.h"
#include "runnertest.h"
#include "testactions.h"

namespace orvel {
namespace {

// The three kinds of run, each waiting for ever: a list run, a nested run
// (under a list run whose conditional waits for it) and a detached action.
constexpr const char* kListRunXml = R"(<l><test_wait id="w" count="-1"/><test_trace id="after"/></l>)";
// Two run records belong to this list, one for the list and one for the branch. "after" would be
// traced only if the list went on past the conditional, so its absence shows that the parent ended
// together with its branch.
constexpr const char* kNestedRunXml =
    R"(<l><test_if><test_wait id="n" count="-1"/></test_if><test_trace id="after"/></l>)";
constexpr const char* kDetachedXml = R"(<l><test_detach id="d" count="-1"/></l>)";
// The waiting action itself refers to layer 1, while the run's context is layer 2. A run can thus
// be ended through its current action alone, without its context being touched.
constexpr const char* kRefersLayerXml = R"(<l><test_wait id="w" count="-1" refers="layer"/></l>)";
constexpr const char* kRefersSpriteDetachedXml = R"(<l><test_detach id="d" count="-1" refers="sprite"/></l>)";

// Every run is started with tag 1 for layer 2 and sprite 2, unless the case says otherwise.
const Context kOwnContext(TestLayer(2), TestSprite(2));

void CancelTag1() { CancelRunsByTag(TestTag(1), false); }
void CancelTag1KeepCallback() { CancelRunsByTag(TestTag(1), true); }
// A nested run that kept a null tag of its own would be hit by this cancel. The table expects no
// effect, since the branch carries tag 1 like its list.
void CancelNullTag() { CancelRunsByTag(nullptr, false); }
void DestroyLayer2() { EventDestroyingLayer::Fire(EventDestroyingLayerArgListType(TestLayer(2))); }
void DestroySprite2() { EventDestroyingSprite::Fire(EventDestroyingSpriteArgListType(TestSprite(2))); }
void DestroyLayer1() { EventDestroyingLayer::Fire(EventDestroyingLayerArgListType(TestLayer(1))); }
void DestroySprite1() { EventDestroyingSprite::Fire(EventDestroyingSpriteArgListType(TestSprite(1))); }
void Transition() { EventLayerTransition::Fire(EventLayerTransitionArgListType()); }

struct EndCase {
    const char* name;
    const char* xml;
    void (*cause)();
    // The trace of the cause, and of the next two updates joined with " | ".
    const char* atCause;
    // " | " means that both updates were silent, so the run is really over. "w | w" means that the
    // action was called once in each update and the run goes on.
    const char* after;
    int callbacks;
    // Run records left right after the cause (a transition frees them at once).
    size_t recordsAfterCause;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

// An ended run keeps its record past the cause, so one list run still counts 1 and a list with its
// branch counts 2. The transition rows expect 0. The action's stop appears once in each ending
// row, also where parent and branch end together, and only the row that keeps the callback expects
// a call.
const EndCase kEndCases[] = {
    {"cancel tag: list run", kListRunXml, &CancelTag1, "stop:w", " | ", 0, 1},
    {"cancel tag: nested run ends with its parent", kNestedRunXml, &CancelTag1, "stop:n", " | ", 0, 2},
    {"cancel tag: detached", kDetachedXml, &CancelTag1, "stop:d", " | ", 0, 1},
    {"cancel tag keeping the callback", kListRunXml, &CancelTag1KeepCallback, "stop:w", " | ", 1, 1},
    {"cancel of the null tag: the nested run carries its list's tag", kNestedRunXml, &CancelNullTag, "", "n | n", 0, 2},
    {"context layer destroyed: list run", kListRunXml, &DestroyLayer2, "stop:w", " | ", 0, 1},
    {"context layer destroyed: nested run ends with its parent", kNestedRunXml, &DestroyLayer2, "stop:n", " | ", 0, 2},
    {"context layer destroyed: detached", kDetachedXml, &DestroyLayer2, "stop:d", " | ", 0, 1},
    {"context sprite destroyed: list run", kListRunXml, &DestroySprite2, "stop:w", " | ", 0, 1},
    {"context sprite destroyed: detached", kDetachedXml, &DestroySprite2, "stop:d", " | ", 0, 1},
    {"another layer destroyed: nothing ends", kListRunXml, &DestroyLayer1, "", "w | w", 0, 1},
    {"current action refers to the layer", kRefersLayerXml, &DestroyLayer1, "stop:w", " | ", 0, 1},
    {"current action refers to the layer, not to a sprite", kRefersLayerXml, &DestroySprite1, "", "w | w", 0, 1},
    {"detached action refers to the sprite", kRefersSpriteDetachedXml, &DestroySprite1, "stop:d", " | ", 0, 1},
    {"transition: list run", kListRunXml, &Transition, "stop:w", " | ", 0, 0},
    {"transition: nested run stopped once through its parent", kNestedRunXml, &Transition, "stop:n", " | ", 0, 0},
    {"transition: detached", kDetachedXml, &Transition, "stop:d", " | ", 0, 0},
};

class EndCases : public RunnerTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndCases, EndAsTheTableSays) {
    const EndCase& c = GetParam();
    SharedPtr<ActionList> list = TestList(c.xml);
    int callbacks = 0;
    auto callback = [&](const SharedPtr<ActionList>& l, Context context, void* tag) {
        ++callbacks;
        EXPECT_EQ(l.Get(), list.Get());
        EXPECT_EQ(context, kOwnContext);
        EXPECT_EQ(tag, TestTag(1));
    };
    ActionList::Run(list, kOwnContext, callback, TestTag(1));
    // One update before the cause makes sure the run is past its start and waiting as a record.
    // The trace so far is then thrown away, so that the next one holds nothing but the effect of
    // the cause.
    UpdateActionRuns();
    TakeTestTrace();
    c.cause();
    EXPECT_EQ(TakeTestTrace(), c.atCause);
    // The count has to be read before the next update, because it is about ended runs whose
    // records are still held at this moment.
    EXPECT_EQ(LiveActionRunCount(), c.recordsAfterCause);
    UpdateActionRuns();
    std::string after = TakeTestTrace() + " | ";
    UpdateActionRuns();
    after += TakeTestTrace();
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(callbacks, c.callbacks);
}

// Test names may hold only letters, digits and underscores. The row names contain spaces and
// colons, so the index is used, and PrintTo shows the readable name on a failure.
INSTANTIATE_TEST_SUITE_P(Runner, EndCases, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::to_string(info.index); });

using RunnerReentryTest = RunnerTest;

TEST_F(RunnerReentryTest, ActionCancelsItsOwnTag) {
    SharedPtr<ActionList> list = TestList(
        R"(<l><test_wait id="w"/><test_cancel_tag id="c" tag="1" status="3" count="-1"/><test_trace id="x"/></l>)");
    int callbacks = 0;
    ActionList::Run(
        list, Context(), [&](const SharedPtr<ActionList>&, Context, void*) { ++callbacks; }, TestTag(1));
    // Play gets no list and just adds two updates to what Run has traced. The first "w" comes from
    // Run; in the first update "w" finishes, "c" cancels its own run and is stopped once after it
    // returns. "x" is never reached, and the second update is silent.
    EXPECT_EQ(Play(SharedPtr<ActionList>(), 2), "w | w c stop:c | ");
    EXPECT_EQ(callbacks, 0);
}

TEST_F(RunnerReentryTest, ActionCancelsItsOwnTagKeepingTheCallback) {
    SharedPtr<ActionList> list = TestList(
        R"(<l><test_wait id="w"/><test_cancel_tag id="c" tag="1" keep="1" status="3" count="-1"/><test_trace id="x"/></l>)");
    int callbacks = 0;
    ActionList::Run(
        list, Context(), [&](const SharedPtr<ActionList>&, Context, void*) { ++callbacks; }, TestTag(1));
    EXPECT_EQ(Play(SharedPtr<ActionList>(), 2), "w | w c stop:c | ");
    // The trace is the same as without keep, so the run ends at the same point and "x" is skipped.
    // Only the callback differs: it is called once, although the list did not reach its end.
    EXPECT_EQ(callbacks, 1);
}

TEST_F(RunnerReentryTest, DetachedActionCancelsItself) {
    // With at="2" the cancel waits for the second call. By then the action has left the starting
    // list and is stepped as a detached one, so it cancels a record that is being stepped right
    // now.
    SharedPtr<ActionList> list = TestList(R"(<l><test_cancel_tag id="d" tag="1" status="2" count="-1" at="2"/></l>)");
    EXPECT_TRUE(ActionList::Run(list, Context(), {}, TestTag(1)));
    EXPECT_EQ(Play(SharedPtr<ActionList>(), 2), "d | d stop:d | ");
}

// A branch carries its list's tag: a cancel of that tag from inside the branch
// stops it where it stands, as at the top level. Each row's list is run with
// tag 1 at the top level and as a test_if branch.
struct BranchCancelCase {
    const char* name;
    const char* actions;
    // This is the trace of the top-level run, from the start through two updates. In "c |  | " the
    // cancel happens inside Run itself, so both updates are empty.
    const char* trace;
};
void PrintTo(const BranchCancelCase& c, std::ostream* os) { *os << c.name; }

const BranchCancelCase kBranchCancelCases[] = {
    {"after a wait", R"(<test_wait id="w"/><test_cancel_tag id="c" tag="1"/><test_trace id="x"/><test_wait id="w2"/>)",
     "w | w c | "},
    {"in the first pass", R"(<test_cancel_tag id="c" tag="1"/><test_trace id="x"/><test_wait id="w2"/>)", "c |  | "},
    {"keeping the callback", R"(<test_wait id="w"/><test_cancel_tag id="c" tag="1" keep="1"/><test_trace id="x"/>)",
     "w | w c | "},
};

class BranchCancelCases : public RunnerTest, public ::testing::WithParamInterface<BranchCancelCase> {};

// The top-level trace serves as the model for the branch. The same actions are then run inside a
// test_if, once entered directly and once after a wait, and the branch trace must begin with the
// model after the wait's own entries are cut off.
TEST_P(BranchCancelCases, TheBranchStopsAtTheCancelAsTheTopLevelDoes) {
    const BranchCancelCase& c = GetParam();
    const std::string actions = c.actions;
    ActionList::Run(TestList("<l>" + actions + "</l>"), Context(), {}, TestTag(1));
    const std::string top = Play(SharedPtr<ActionList>(), 2);
    // After a wait at the top level, so that the branch runs from a waiting run too.
    for (const char* before : {"", R"(<test_wait id="p"/>)"}) {
        SCOPED_TRACE(before);
        ActionList::Run(TestList(std::string("<l>") + before + "<test_if>" + actions +
                                 R"(</test_if><test_trace id="after_branch"/></l>)"),
                        Context(), {}, TestTag(1));
        // Three updates are played instead of two, because the variant with the leading wait
        // enters its branch one update later. For the first row that gives "p | p w | w c | ", and
        // without the two "p" entries it matches "w | w c | ".
        std::string branch = Play(SharedPtr<ActionList>(), 3);
        if (*before) {
            // This has to be a fatal check: if the text were shorter than four characters, the
            // substr below would throw.
            ASSERT_EQ(branch.substr(0, 4), "p | ");
            branch = branch.substr(4);
            // The waiting run took the first of the three updates.
            EXPECT_EQ(branch.substr(0, 2), "p ");
            branch = branch.substr(2);
        }
        // Only the beginning is compared, since the variant without the wait has one more, empty
        // update at its end.
        EXPECT_EQ(branch.substr(0, top.size()), top) << branch;
        // The parent list carries the same tag and ends too, so the action behind the branch must
        // not run.
        EXPECT_EQ(branch.find("after_branch"), std::string::npos) << branch;
    }
    EXPECT_EQ(top, c.trace);
    EXPECT_FALSE(HasRunsWithTag(TestTag(1)));
}

INSTANTIATE_TEST_SUITE_P(Runner, BranchCancelCases, ::testing::ValuesIn(kBranchCancelCases),
                         [](const ::testing::TestParamInfo<BranchCancelCase>& info) {
                             return std::to_string(info.index);
                         });

TEST_F(RunnerReentryTest, NestedRunIsNotCancelledByAnotherTag) {
    SharedPtr<ActionList> list =
        TestList(R"(<l><test_if><test_wait id="w"/><test_cancel_tag id="c" tag="0"/></test_if>)"
                 R"(<test_trace id="after"/></l>)");
    // The list run has tag 1, and so has its branch: the cancel of tag 0 ends neither.
    ActionList::Run(list, Context(), {}, TestTag(1));
    // "after" comes in the same update as "c". The branch finished normally and its parent went
    // straight on.
    EXPECT_EQ(Play(SharedPtr<ActionList>(), 2), "w | w c after | ");
}

struct FireCase {
    const char* name;
    const char* xml;
    const char* trace;
};
void PrintTo(const FireCase& c, std::ostream* os) { *os << c.name; }

// The firing action is still executing when its run is ended, so its stop follows only once it has
// returned. In the transition rows it therefore comes last, behind "stop:o stop:n stop:d". In the
// layer and sprite rows the other runs go on in the same update, as "o n d" shows. The last row
// answers 0, which needs no stop, and "x" still does not run.
const FireCase kFireCases[] = {
    {"own context layer", R"(<l><test_wait id="w"/><test_fire id="f" event="layer" status="3" count="-1"/></l>)",
     "w | w f stop:f o n d | o n d"},
    {"own context sprite", R"(<l><test_wait id="w"/><test_fire id="f" event="sprite" status="3" count="-1"/></l>)",
     "w | w f stop:f o n d | o n d"},
    {"transition from a list run",
     R"(<l><test_wait id="w"/><test_fire id="f" event="transition" status="3" count="-1"/></l>)",
     "w | w f stop:o stop:n stop:d stop:f | "},
    {"transition from a nested run",
     R"(<l><test_if><test_wait id="w"/><test_fire id="f" event="transition" status="3" count="-1"/></test_if></l>)",
     "w | w f stop:o stop:n stop:d stop:f | "},
    {"transition from a detached action",
     R"(<l><test_fire id="f" event="transition" status="2" count="-1" at="2"/></l>)",
     "f | f stop:o stop:n stop:d stop:f | "},
    {"destroyed layer from a detached action",
     R"(<l><test_fire id="f" event="layer" status="2" count="-1" at="2"/></l>)", "f | f stop:f o n d | o n d"},
    {"transition answering 0",
     R"(<l><test_wait id="w"/><test_fire id="f" event="transition"/><test_trace id="x"/></l>)",
     "w | w f stop:o stop:n stop:d | "},
};

class FireCases : public RunnerTest, public ::testing::WithParamInterface<FireCase> {};

// Other runs wait beside the firing one (on another layer and sprite): a list
// run, a nested run and a detached action, started after it.
TEST_P(FireCases, RunsEndOnceWithoutUseAfterFree) {
    const FireCase& c = GetParam();
    SharedPtr<ActionList> list = TestList(c.xml);
    int callbacks = 0;
    auto count = [&](const SharedPtr<ActionList>&, Context, void*) { ++callbacks; };
    ActionList::Run(list, Context(TestLayer(1), TestSprite(1)), count);
    // The firing list's first trace is saved here and the start traces of the other runs are
    // dropped below. The expected text therefore begins with the firing list alone, and the others
    // show up only from the first update on.
    std::string trace = TakeTestTrace();
    SharedPtr<ActionList> others[] = {TestList(R"(<l><test_wait id="o" count="-1"/></l>)"),
                                      TestList(R"(<l><test_if><test_wait id="n" count="-1"/></test_if></l>)"),
                                      TestList(R"(<l><test_detach id="d" count="-1"/></l>)")};
    // The others get a different layer and sprite, so an event about the firing run's own context
    // must leave them alone. Only a transition may end them.
    for (const auto& other : others) ActionList::Run(other, Context(TestLayer(3), TestSprite(3)), count);
    TakeTestTrace();
    for (int i = 0; i < 2; ++i) {
        UpdateActionRuns();
        trace += " | " + TakeTestTrace();
    }
    EXPECT_EQ(trace, c.trace);
    // None of these runs reaches its end: they are cut off or still waiting. The shared counter
    // must stay 0 for all four.
    EXPECT_EQ(callbacks, 0);
}

INSTANTIATE_TEST_SUITE_P(Runner, FireCases, ::testing::ValuesIn(kFireCases),
                         [](const ::testing::TestParamInfo<FireCase>& info) { return std::to_string(info.index); });

// The first list finishes in the first update, and its callback starts another list and stops
// everything. The list started there is stopped as well, giving "a c stop:c stop:b stop:b". No "b"
// is stepped in that update, as both runs have ended before the walk gets to them. Their end
// brings no further callback, so the count stays 1.
TEST_F(RunnerReentryTest, TransitionFromACallbackStopsTheOthers) {
    SharedPtr<ActionList> first = TestList(R"(<l><test_wait id="a"/></l>)");
    SharedPtr<ActionList> other = TestList(R"(<l><test_wait id="b" count="-1"/></l>)");
    SharedPtr<ActionList> fresh = TestList(R"(<l><test_wait id="c" count="-1"/></l>)");
    int callbacks = 0;
    ActionList::Run(first, Context(), [&](const SharedPtr<ActionList>&, Context, void*) {
        ++callbacks;
        // A list started from the callback, then every run stopped.
        ActionList::Run(fresh, Context());
        StopAllActionRuns();
    });
    ActionList::Run(other, Context(), [&](const SharedPtr<ActionList>&, Context, void*) { ++callbacks; });
    ActionList::Run(other, Context());
    EXPECT_EQ(Play(SharedPtr<ActionList>(), 2), "a b b | a c stop:c stop:b stop:b | ");
    EXPECT_EQ(callbacks, 1);
}

TEST_F(RunnerReentryTest, RunsStoppedDuringAWalkAreNotSteppedAgain) {
    // Both fire at their second call; the first one's transition ends the second.
    SharedPtr<ActionList> first =
        TestList(R"(<l><test_fire id="f1" event="transition" status="3" count="-1" at="2"/></l>)");
    SharedPtr<ActionList> second =
        TestList(R"(<l><test_fire id="f2" event="transition" status="3" count="-1" at="2"/></l>)");
    ActionList::Run(first, Context());
    ActionList::Run(second, Context());
    // In the first update "f1" fires and the transition stops the second run before the walk
    // reaches it. "f2" appears there only as a stop; a second plain "f2" would mean that an ended
    // run was stepped. "f1" is stopped last, after its own call returns.
    EXPECT_EQ(Play(SharedPtr<ActionList>(), 2), "f1 f2 | f1 stop:f2 stop:f1 | ");
}

TEST_F(RunnerReentryTest, StopAllDuringAFirstRunStopsIt) {
    // Not yet a record: the run stops when the firing action returns.
    SharedPtr<ActionList> list =
        TestList(R"(<l><test_fire id="f" event="transition" status="3" count="-1"/><test_trace id="x"/></l>)");
    // Run still answers true for a list that was ended during its first pass. The answer does not
    // mean that a run is left, as the count of 0 below shows.
    EXPECT_TRUE(ActionList::Run(list, Context()));
    EXPECT_EQ(TakeTestTrace(), "f stop:f");
    EXPECT_EQ(LiveActionRunCount(), 0u);
}

TEST_F(RunnerReentryTest, UpdateFromInsideARunIsIgnored) {
    // Waits once, then updates from inside the walk.
    struct Updating : Action {
        int Execute(const Context*, void** state) override {
            // The state slot tells the two calls apart: it is null on the first call and then
            // holds the action's own address as a mark. The wait is needed because the second call
            // has to come from within UpdateActionRuns.
            if (!*state) {
                *state = this;
                return kActionWait;
            }
            *state = nullptr;
            // The slot is cleared before the inner update, so the action keeps no mark behind when
            // it finishes. The call must return without stepping any run, since the outer walk is
            // still in progress.
            UpdateActionRuns();
            return kActionDone;
        }
        void Stop(const Context*, void** state) override { *state = nullptr; }
    };
    SharedPtr<ActionList> list = TestList(R"(<l><test_wait id="w" count="2"/></l>)");
    ActionList::Run(list, Context());
    SharedPtr<ActionList> updating = MakeSingleActionList(new Updating);
    ActionList::Run(updating, Context());
    UpdateActionRuns();
    // One "w" comes from Run and one from the single outer update. The inner update adds none.
    EXPECT_EQ(TakeTestTrace(), "w w");
}

}  // namespace
}  // namespace orvel
