// The flow actions: weighted random choices, runs queued for layers, sprites
// and sets, the two delayed forms and their targets' lifetimes, named clocks,
// reseeding and jumps out of nested lists.
#include "framework/library/actions/flow.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/core/randomstream.h"
#include "framework/scene/layerstack.h"
#include "libraryfixture.h"

namespace orvel {
namespace {

// A seed whose first draw is 2147483602: NextFloat answers exactly 1.0.
constexpr uint32_t kTopSeed = 40120775u;

std::string RunTimes(const SharedPtr<ActionList>& list, int times) {
    std::string trace;
    for (int i = 0; i < times; ++i) {
        ActionList::Run(list, Context());
        trace += (i ? "," : "") + TakeTestTrace();
    }
    return trace;
}

TEST_F(LibraryTest, RandomActionsDrawByWeight) {
    GetRandomStream("r")->Reseed(7);
    // Two choices of weight 1: each draw excludes the previous pick, so they alternate.
    const std::string two =
        RunTimes(List(R"(<l><random_actions generator="r">)"
                      R"(<c weight="1"><test_trace id="a"/></c><c weight="1"><test_trace id="b"/></c>)"
                      R"(</random_actions></l>)"),
                 6);
    EXPECT_TRUE(two == "a,b,a,b,a,b" || two == "b,a,b,a,b,a") << two;
    // One choice without allow_repeat runs once only; with it, every time.
    EXPECT_EQ(RunTimes(List(R"(<l><random_actions><c weight="5"><test_trace id="a"/></c></random_actions></l>)"), 3),
              "a,,");
    EXPECT_EQ(RunTimes(List(R"(<l><random_actions allow_repeat="1"><c weight="5"><test_trace id="a"/></c>)"
                            R"(</random_actions></l>)"),
                       3),
              "a,a,a");
    // Without weights nothing runs.
    EXPECT_EQ(RunTimes(List(R"(<l><random_actions allow_repeat="1"><c><test_trace id="a"/></c>)"
                            R"(<c><test_trace id="b"/></c></random_actions></l>)"),
                       2),
              ",");
}

// The weights are summed in 64 bits: 4294967295 + 1 would wrap to 0 in 32 and run nothing.
TEST_F(LibraryTest, RandomActionsSumWeightsWithoutWrapping) {
    SharedPtr<ActionList> list = List(R"(<l><random_actions allow_repeat="1">)"
                                      R"(<c weight="4294967295"><test_trace id="big"/></c>)"
                                      R"(<c weight="1"><test_trace id="one"/></c></random_actions></l>)");
    EXPECT_EQ(RunTimes(list, 3), "big,big,big");
}

// A nested choice may wait and jump: the list goes on after it, and a goto reaches the enclosing list.
TEST_F(LibraryTest, RandomActionsAndRunActionListNestTheirList) {
    Screen* screen = PushScreen("s", R"(<d><action_list name="inner"><test_wait id="w"/><goto label="x"/>)"
                                     R"(<test_trace id="skipped"/></action_list></d>)");
    SharedPtr<ActionList> list = List(R"(<l><run_action_list action_list="inner"/><test_trace id="skipped"/>)"
                                      R"(<label name="x"/><test_trace id="x"/></l>)");
    EXPECT_FALSE(ActionList::Run(list, Context(screen, nullptr)));
    EXPECT_EQ(TakeTestTrace(), "w");
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "w x");
    // A list that resolves to nothing finishes at once.
    EXPECT_EQ(PlayFrames(List(R"(<l><run_action_list action_list="none"/><test_trace id="e"/></l>)"), 0,
                         Context(screen, nullptr)),
              "e");
}

struct QueueCase {
    const char* name;
    const char* attributes;
    const char* trace;
};
void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }

// The queued list traces the context's sprite name ("-" without one) through the lists
// each sprite of the screen holds (a to d; "-" is the screen's own).
const QueueCase kQueueCases[] = {
    {"for a layer", R"(layer="s")", "-"},
    {"for a sprite", R"(sprite="b")", "b"},
    {"for every member, in order", R"(sprite_set="abc")", "a b c"},
    {"first_sprite with last_sprite gives the first", R"(sprite_set="abc" first_sprite="1" last_sprite="1")", "a"},
    {"last_sprite", R"(sprite_set="abc" last_sprite="1")", "c"},
    {"random_sprite on a draw of 1.0 takes the last", R"(sprite_set="abc" random_sprite="1" generator="top")", "c"},
    {"an empty set starts nothing", R"(sprite_set="empty" first_sprite="1")", ""},
    {"no_context", R"(no_context="1")", "-"},
    {"the run's own context", "", "d"},
};

class QueueCases : public LibraryTest, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(QueueCases, StartRunsFor) {
    const QueueCase& c = GetParam();
    Screen* screen = PushScreen("s", R"(<d><sprite name="a"/><sprite name="b"/><sprite name="c"/><sprite name="d"/>)"
                                     R"(<action_list name="who"><test_who/></action_list></d>)");
    screen->CreateSpriteSet("empty");
    MakeSet(screen, "abc", {"a", "b", "c"});
    GetRandomStream("top")->Reseed(kTopSeed);
    SharedPtr<ActionList> list =
        List(std::string(R"(<l><queue_action_list action_list="s:who" )") + c.attributes + "/></l>");
    EXPECT_TRUE(ActionList::Run(list, Context(screen, screen->FindSprite("d"))));
    EXPECT_EQ(TakeTestTrace(), c.trace);
}

INSTANTIATE_TEST_SUITE_P(Library, QueueCases, ::testing::ValuesIn(kQueueCases),
                         [](const ::testing::TestParamInfo<QueueCase>& info) { return std::to_string(info.index); });

TEST(RandomIndex, StaysBelowTheCount) {
    EXPECT_EQ(actions::RandomIndex(1.0f, 3), 2u);
    EXPECT_EQ(actions::RandomIndex(0.99f, 3), 2u);
    EXPECT_EQ(actions::RandomIndex(0.0f, 3), 0u);
}

// queue_action_list returns at once while its list waits; the run goes on by itself.
TEST_F(LibraryTest, QueueActionListDoesNotWait) {
    Screen* screen = PushScreen("s", R"(<d><action_list name="slow"><test_wait id="w"/><test_trace id="done"/>)"
                                     R"(</action_list></d>)");
    EXPECT_TRUE(ActionList::Run(List(R"(<l><queue_action_list action_list="slow"/><test_trace id="next"/></l>)"),
                                Context(screen, nullptr)));
    EXPECT_EQ(TakeTestTrace(), "w next");
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "w done");
}

// A member whose sprite dies while the set is walked is skipped, not run with no sprite.
TEST_F(LibraryTest, QueueOverAHeldSetSkipsAMemberThatDied) {
    Screen* screen = PushScreen("s", R"(<d><sprite name="a"/><sprite name="b"/><sprite name="c"/>)"
                                     R"(<action_list name="who"><test_who/><test_kill sprite="b"/></action_list></d>)");
    MakeSet(screen, "abc", {"a", "b", "c"});
    EXPECT_TRUE(ActionList::Run(List(R"(<l><queue_action_list action_list="who" sprite_set="abc"/></l>)"),
                                Context(screen, nullptr)));
    EXPECT_EQ(TakeTestTrace(), "a c");
    EXPECT_EQ(screen->FindSpriteSet("abc")->Count(), 2u);
}

// queue_bound_action_list resolves the list for each member: its own bound list.
TEST_F(LibraryTest, QueueBoundActionListResolvesPerMember) {
    Screen* screen = PushScreen("s", R"(<d><sprite name="a"/><sprite name="b"/>)"
                                     R"(<action_list name="who"><test_who/></action_list></d>)");
    MakeSet(screen, "ab", {"a", "b"});
    EXPECT_TRUE(ActionList::Run(List(R"(<l><queue_bound_action_list action_list="who" sprite_set="ab"/></l>)"),
                                Context(screen, nullptr)));
    EXPECT_EQ(TakeTestTrace(), "a b");
}

// queue_delayed_actions looks its list up at the next dispatch: a layer removed
// within the tick leaves nothing to run.
TEST_F(LibraryTest, QueueDelayedActionsLooksUpAtTheNextDispatch) {
    Screen* screen = PushScreen("s", R"(<d><action_list name="later"><test_trace id="later"/></action_list></d>)");
    EXPECT_TRUE(ActionList::Run(List(R"(<l><queue_delayed_actions action_list="s:later"/><test_trace id="now"/></l>)"),
                                Context(screen, nullptr)));
    EXPECT_EQ(TakeTestTrace(), "now");
    Tick();
    EXPECT_EQ(TakeTestTrace(), "later");
    ActionList::Run(List(R"(<l><queue_delayed_actions action_list="s:later"/></l>)"), Context(screen, nullptr));
    RemoveLayer(screen);
    Tick();
    EXPECT_EQ(TakeTestTrace(), "");
}

// run_delayed_actions resolves now and runs at the next dispatch, for its target;
// a target removed meanwhile runs nothing (and its context is never used).
TEST_F(LibraryTest, RunDelayedActionsSkipsATargetThatWent) {
    Screen* screen = PushScreen("s", R"(<d><sprite name="a"/><action_list name="later"><test_who/></action_list></d>)");
    Screen* other = PushScreen("o");
    ActionList::Run(List(R"(<l><run_delayed_actions action_list="s:later" sprite="s:a"/>)"
                         R"(<delayed_actions action_list="s:later" layer="o"/></l>)"),
                    Context(screen, nullptr));
    EXPECT_EQ(TakeTestTrace(), "");
    Tick();
    EXPECT_EQ(TakeTestTrace(), "a -");
    ActionList::Run(List(R"(<l><run_delayed_actions action_list="s:later" layer="o"/></l>)"), Context(screen, nullptr));
    RemoveLayer(other);
    Tick();
    EXPECT_EQ(TakeTestTrace(), "");
    ActionList::Run(List(R"(<l><run_delayed_actions action_list="s:later" sprite="s:a"/></l>)"),
                    Context(screen, nullptr));
    Sprite* a = screen->FindSprite("a");
    screen->RemoveSprite(a);
    delete a;
    Tick();
    EXPECT_EQ(TakeTestTrace(), "");
}

TEST_F(LibraryTest, PauseAndResumeCountOnTheNamedClock) {
    Clock* clock = GetClock(CV50::TString("c"));
    ActionList::Run(List(R"(<l><pause clock="c"/><pause clock="c"/><resume clock="c"/></l>)"), Context());
    EXPECT_TRUE(clock->IsPaused());
    ActionList::Run(List(R"(<l><resume clock="c" force="1"/></l>)"), Context());
    EXPECT_FALSE(clock->IsPaused());
    // The default clock.
    ActionList::Run(List(R"(<l><pause/></l>)"), Context());
    EXPECT_TRUE(GetClock(CV50::TString())->IsPaused());
    ActionList::Run(List(R"(<l><resume/></l>)"), Context());
    EXPECT_FALSE(GetClock(CV50::TString())->IsPaused());
}

TEST_F(LibraryTest, ReseedZeroRepeatsTheSequence) {
    RandomStream* stream = GetRandomStream("g");
    stream->Reseed(99);
    const uint32_t first = stream->Next();
    const uint32_t second = stream->Next();
    ActionList::Run(List(R"(<l><reseed generator="g"/></l>)"), Context());
    EXPECT_EQ(stream->Next(), first);
    EXPECT_EQ(stream->Next(), second);
    ActionList::Run(List(R"(<l><reseed generator="g" seed="5"/></l>)"), Context());
    EXPECT_EQ(stream->Seed(), 5u);
}

TEST_F(LibraryTest, NoOpAndGoto) {
    EXPECT_EQ(PlayFrames(List(R"(<l><no_op/><goto label="x"/><test_trace id="skipped"/><label name="x"/>)"
                              R"(<test_trace id="x"/></l>)"),
                         0, Context()),
              "x");
}

}  // namespace
}  // namespace orvel
