// The flow actions on the reference scene: exit_game posts its event for the
// next dispatch and the list goes on, the credits events fire at once, and
// the checks and switches do nothing on what is not a screen or not running.
#include "framework/library/actions/screenflow.h"

#include <gtest/gtest.h>

#include "framework/core/events.h"
#include "timedfixture.h"

namespace orvel {
namespace {

int gExits = 0, gStart = 0, gLine = 0, gStop = 0;

TEST_F(TimedTest, ExitGamePostsForTheNextDispatchAndTheListGoesOn) {
    RefLayer* layer = Push("l");
    gExits = 0;
    EventConnection exit(+[](const EventExitArgListType&) { ++gExits; });
    EXPECT_TRUE(ActionList::Run(List(R"(<l><exit_game/><test_trace id="after"/></l>)"), Context(layer, nullptr)));
    EXPECT_EQ(TakeTestTrace(), "after");
    EXPECT_EQ(gExits, 0);
    Tick();
    EXPECT_EQ(gExits, 1);
}

TEST_F(TimedTest, CreditsActionsFireTheirEventsAtOnce) {
    gStart = gLine = gStop = 0;
    EventConnection a(+[](const EventRollCreditsStartArgListType&) { ++gStart; });
    EventConnection b(+[](const EventRollCreditsLineArgListType&) { ++gLine; });
    EventConnection c(+[](const EventRollCreditsStopArgListType&) { ++gStop; });
    ActionList::Run(List(R"(<l><start_credits/><next_credit/><next_credit/><stop_credits/></l>)"), Context());
    EXPECT_EQ(gStart, 1);
    EXPECT_EQ(gLine, 2);
    EXPECT_EQ(gStop, 1);
}

// On a layer that is not a screen (no network, no solve states) and for names
// that resolve to nothing, each ends at once and changes nothing.
TEST_F(TimedTest, FlowActionsOnWhatIsNotThere) {
    RefLayer* layer = Push("l", R"(<d><action_sequence name="seq"><step><test_wait id="w" count="-1"/></step>)"
                                R"(</action_sequence></d>)");
    EXPECT_TRUE(ActionList::Run(List(R"(<l><disable_navigation_link layer="l" link="x"/>)"
                                     R"(<enable_navigation_link link="x"/><check_solve_state screen="l"/>)"
                                     R"(<check_solve_state screen="nowhere"/><check_solve_state/>)"
                                     R"(<advance_action_sequence sequence="seq" name="none"/>)"
                                     R"(<advance_action_sequence sequence="missing"/><test_trace id="e"/></l>)"),
                                Context(layer, nullptr)));
    EXPECT_EQ(TakeTestTrace(), "e");
    EXPECT_EQ(layer->FindActionSequence("seq")->GetInstanceCount(), 0u);
}

}  // namespace
}  // namespace orvel
