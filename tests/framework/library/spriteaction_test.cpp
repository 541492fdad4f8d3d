// The sprite actions' turn queue: tickets in order, blocking and not, forced
// runs and `always`, waiting lists, the nested lists, unresolved sprites, and
// turns released by stopped, dropped and transition-ended runs.
#include "framework/library/actions/spriteaction.h"

#include <gtest/gtest.h>

#include <ostream>

#include "framework/core/events.h"
#include "framework/state/screen.h"
#include "framework/scene/spriteset.h"
#include "timedfixture.h"

namespace orvel {
namespace {

// A 50 ms fade of sprite a (three frames) tracing its nested lists: s<n> when
// it starts, c<n> on completion, n<n> / i<n> when dropped before / after starting.
std::string Fade(int n, const std::string& extra = "") {
    const std::string id = std::to_string(n);
    return R"(<fade_alpha sprite="a" alpha="0" duration="0.05" )" + extra + R"(><starting><test_trace id="s)" + id +
           R"("/></starting><complete><test_trace id="c)" + id + R"("/></complete><not_started><test_trace id="n)" +
           id + R"("/></not_started><interrupted><test_trace id="i)" + id + R"("/></interrupted></fade_alpha>)";
}

struct QueueCase {
    const char* name;
    std::string list;
    int frames;
    const char* trace;
};
void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }

const QueueCase kQueueCases[] = {
    {"two fades without wait: the second waits for the first",
     "<l>" + Fade(1) + Fade(2) + R"(<test_trace id="e"/></l>)", 6, "s1 e |  |  | c1 s2 |  |  | c2"},
    {"block 0 on the first: both at once", "<l>" + Fade(1, R"(block="0")") + Fade(2) + R"(<test_trace id="e"/></l>)", 3,
     "s1 s2 e |  |  | c1 c2"},
    {"force on a third: the older ones drop at their next call, a newer one waits",
     "<l>" + Fade(1) + Fade(2) + Fade(3, R"(force="1")") + Fade(4) + R"(<test_trace id="e"/></l>)", 6,
     "s1 s3 e | i1 n2 |  | c3 s4 |  |  | c4"},
    {"always on an older one: it keeps running beside the forced one",
     "<l>" + Fade(1, R"(always="1")") + Fade(2) + Fade(3, R"(force="1")") + Fade(4) + R"(<test_trace id="e"/></l>)", 6,
     "s1 s3 e | n2 |  | c1 c3 s4 |  |  | c4"},
    {"wait 1: the list waits for the change and the complete list",
     "<l>" + Fade(1, R"(wait="1")") + R"(<test_trace id="e"/></l>)", 3, "s1 |  |  | c1 e"},
    {"wait true reads as 0 and detaches", "<l>" + Fade(1, R"(wait="true")") + R"(<test_trace id="e"/></l>)", 3,
     "s1 e |  |  | c1"},
    {"an unresolved sprite: nothing happens, the list goes on",
     R"(<l><fade_alpha sprite="nobody" duration="1"><test_trace id="c"/></fade_alpha><test_trace id="e"/></l>)", 1,
     "e | "},
    {"plain children run after completion",
     R"(<l><fade_alpha sprite="a"><test_trace id="x"/><test_trace id="y"/></fade_alpha><test_trace id="e"/></l>)", 0,
     "x y e"},
    {"a complete child beside other children: only the complete child runs",
     R"(<l><fade_alpha sprite="a"><test_trace id="x"/><complete><test_trace id="c"/></complete></fade_alpha>)"
     R"(<test_trace id="e"/></l>)",
     0, "c e"},
    {"a blocking run passes the turn before its complete list",
     R"(<l><fade_alpha sprite="a" duration="0.02"><complete><test_wait id="w" count="2"/></complete></fade_alpha>)" +
         Fade(2) + "</l>",
     4, " |  | w s2 w | w | "},
};

class TurnQueueCases : public TimedTest, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(TurnQueueCases, TraceOverFrames) {
    const QueueCase& c = GetParam();
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/><sprite name="b"/></d>)");
    EXPECT_EQ(PlayFrames(List(c.list), c.frames, Context(layer, nullptr)), c.trace);
}

INSTANTIATE_TEST_SUITE_P(SpriteAction, TurnQueueCases, ::testing::ValuesIn(kQueueCases));

TEST_F(TimedTest, UnresolvedSpriteTakesNoTicket) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/></d>)");
    EXPECT_TRUE(ActionList::Run(List(R"(<l><fade_alpha sprite="nobody" duration="1"/></l>)"), Context(layer, nullptr)));
    EXPECT_EQ(SpriteOf(layer, "a")->GetLastTicket(), 0u);
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
}

// Done in its first call: status 0 although it was to detach, no run left.
TEST_F(TimedTest, ImmediateCompletionReturnsDoneEvenWhenDetached) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/></d>)");
    EXPECT_TRUE(ActionList::Run(List(R"(<l><fade_alpha sprite="a" alpha="7"/></l>)"), Context(layer, nullptr)));
    EXPECT_EQ(SpriteOf(layer, "a")->GetColor(), 0x07FFFFFFu);
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
    EXPECT_EQ(SpriteOf(layer, "a")->GetActionSerial(), 2u);
}

// A run stopped before its turn leaves the turn to pass on: the next one still runs.
TEST_F(TimedTest, RunStoppedBeforeItsTurnPassesTheTurnOn) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/></d>)");
    int tagA = 0, tagB = 0;
    ActionList::Run(List("<l>" + Fade(1, R"(wait="1")") + "</l>"), Context(layer, nullptr), {}, &tagA);
    ActionList::Run(List("<l>" + Fade(2, R"(wait="1")") + "</l>"), Context(layer, nullptr), {}, &tagB);
    ActionList::Run(List("<l>" + Fade(3) + "</l>"), Context(layer, nullptr));
    EXPECT_EQ(TakeTestTrace(), "s1");
    CancelRunsByTag(&tagB, false);
    std::string trace;
    for (int i = 0; i < 6; ++i) {
        Frame();
        trace += TakeTestTrace() + "|";
    }
    EXPECT_EQ(trace, "||c1 s3|||c3|");
}

// The layer transition stops the newer run (still pending) before the older
// one: the serving number moves past both, and a new fade runs at once.
TEST_F(TimedTest, TransitionStoppingNewerBeforeOlderLeavesTheQueueMoving) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/></d>)");
    ActionList::Run(List("<l>" + Fade(1) + "</l>"), Context(layer, nullptr));
    UpdateActionRuns();  // the older run is active now, the newer one pending
    ActionList::Run(List("<l>" + Fade(2) + "</l>"), Context(layer, nullptr));
    EXPECT_EQ(TakeTestTrace(), "s1");
    EventLayerTransition::Fire(EventLayerTransitionArgListType());
    EXPECT_EQ(SpriteOf(layer, "a")->GetActionSerial(), 3u);
    EXPECT_TRUE(ActionList::Run(List(R"(<l><fade_alpha sprite="a" alpha="9"/></l>)"), Context(layer, nullptr)));
    EXPECT_EQ(SpriteOf(layer, "a")->GetColor() >> 24, 9u);
}

// A set member's layer goes mid-fade: the run is dropped (not stepped on the
// freed member) and the sprite, which outlives that layer, passes its turn on.
TEST_F(TimedTest, RunDroppedWithAMembersLayerReleasesTheTurn) {
    Screen* screen = BuildLayer<Screen>("one", R"(<d><sprite name="a"/></d>)");
    PushLayer(screen);
    RefLayer* other = Push("two", R"(<d><sprite name="m"/></d>)");
    SpriteSet* set = screen->CreateSpriteSet("members");
    ASSERT_NE(set, nullptr);
    set->Add(other, SpriteOf(other, "m"));
    ActionList::Run(
        List(R"(<l><fade_alpha sprite="a" sprite_set="members" alpha="0" duration="0.1"/>)" + Fade(2) + "</l>"),
        Context(screen, nullptr));
    Frame();
    EXPECT_LT(SpriteOf(screen, "a")->GetColor() >> 24, 255u);
    RemoveLayer(other);
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_EQ(TakeTestTrace(), "s2 c2");
}

}  // namespace
}  // namespace orvel
