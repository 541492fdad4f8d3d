// The timed list and flipbook actions on a reference scene: run_sprite_action_list
// in a sprite's turn (held behind a running timed action, holding later ones,
// stopped mid-list, its list dropped by the runner, tags that a reused record
// cannot confuse), play_to_page's targets and play_flipbook's reverse end, over
// flipbooks whose pages are counted by hand and stepped by their players.
#include "framework/library/actions/timedlist.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/scene/flipbook.h"
#include "framework/scene/pageplayer.h"
#include "../actions/testactions.h"
#include "timedfixture.h"

namespace orvel {
namespace {

class TimedListTest : public TimedTest {
protected:
    void TearDown() override {
        TimedTest::TearDown();
        EXPECT_EQ(actions::RunSpriteActionList::Pool().LiveCount(), 0u);
        EXPECT_EQ(actions::PlayToPage::Pool().LiveCount(), 0u);
        EXPECT_EQ(actions::PlayFlipbook::Pool().LiveCount(), 0u);
    }
    // The flipbook "f" of the layer with n pages played at 60 pages a second.
    static sprites::Flipbook* Pages(Layer* layer, uint32_t n, uint32_t page) {
        auto* f = static_cast<sprites::Flipbook*>(SpriteOf(layer, "f"));
        f->GetPlayer().SetPageCount(n);
        f->GetPlayer().SetBaseRate(60.0f);
        f->SetPage(page);
        return f;
    }
    // Frames with the flipbook's player stepped after each (a flipbook without data does not step itself).
    void FramesWith(sprites::Flipbook* f, int frames) {
        for (int i = 0; i < frames; ++i) {
            Frame();
            f->GetPlayer().Advance();
        }
    }
};

struct PageCase {
    const char* element;
    uint32_t pages, start;
    uint32_t target;
    bool atOnce;  // the flipbook already shows the page: finished in the first call
};

TEST_F(TimedListTest, PlayToPageTargets) {
    const PageCase cases[] = {
        {R"(<play_to_page flipbook="f" page="+1" wrap="1"/>)", 10, 9, 0, false},
        {R"(<play_to_page flipbook="f" page="+1"/>)", 10, 9, 9, true},
        {R"(<play_to_page flipbook="f" page="-1" wrap="1"/>)", 10, 0, 9, false},
        {R"(<play_to_page flipbook="f" page="-1"/>)", 10, 0, 0, true},
        {R"(<play_to_page flipbook="f" percent="=100"/>)", 10, 0, 9, false},
        {R"(<play_to_page flipbook="f" percent="=50"/>)", 10, 0, 4, false},
        {R"(<play_to_page flipbook="f" page="=3"/>)", 10, 7, 3, false},
    };
    for (const PageCase& c : cases) {
        RefLayer* layer = Push("l", R"(<d><flipbook name="f"/></d>)");
        sprites::Flipbook* f = Pages(layer, c.pages, c.start);
        const bool ended = ActionList::Run(List(std::string("<l>") + c.element + "</l>"), Context(layer, nullptr));
        EXPECT_TRUE(ended) << c.element;  // detached
        if (c.atOnce) {
            EXPECT_EQ(f->GetMode(), kPageIndex) << c.element;
            EXPECT_EQ(f->GetPage(), c.target) << c.element;
        } else {
            EXPECT_EQ(f->GetMode(), kPagePlayToPage) << c.element;
            EXPECT_EQ(f->GetPlayer().GetTarget(), c.target) << c.element;
            FramesWith(f, 40);
            EXPECT_EQ(f->GetPage(), c.target) << c.element;
        }
        EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u) << c.element;
        ClearScene();
    }
}

// A flipbook of one page has nowhere to play to: no run at all.
TEST_F(TimedListTest, PlayToPageOnOnePageDoesNothing) {
    RefLayer* layer = Push("l", R"(<d><flipbook name="f"/></d>)");
    sprites::Flipbook* f = Pages(layer, 1, 0);
    EXPECT_TRUE(
        ActionList::Run(List(R"(<l><play_to_page flipbook="f" page="+1" wait="1"/></l>)"), Context(layer, nullptr)));
    EXPECT_EQ(f->GetMode(), kPageIndex);
}

// Reverse play ends when the flipbook stops on its first page and leaves reverse mode.
TEST_F(TimedListTest, PlayFlipbookReverseFinishesAtPageZero) {
    RefLayer* layer = Push("l", R"(<d><flipbook name="f"/></d>)");
    sprites::Flipbook* f = Pages(layer, 5, 4);
    EXPECT_FALSE(
        ActionList::Run(List(R"(<l><play_flipbook flipbook="f" reverse="1" wait="1"/><test_trace id="after"/></l>)"),
                        Context(layer, nullptr)));
    EXPECT_EQ(f->GetMode(), kPageReverse);
    FramesWith(f, 2);
    EXPECT_EQ(TakeTestTrace(), "");
    FramesWith(f, 10);
    EXPECT_EQ(f->GetPage(), 0u);
    EXPECT_EQ(f->GetMode(), kPageFirst);
    EXPECT_EQ(TakeTestTrace(), "after");
}

// The bare list name is the context layer's, also with default-global names on.
TEST_F(TimedListTest, BareListNameIsTheContextLayersWithDefaultGlobalOn) {
    RefLayer* layer =
        Push("l", R"(<d><sprite name="a"/><action_list name="inner"><test_trace id="own"/></action_list></d>)");
    Push("top", R"(<d><action_list name="inner"><test_trace id="top"/></action_list></d>)");
    SetAllowDefaultGlobal(true);
    ActionList::Run(List(R"(<l><run_sprite_action_list queue_sprite="a" action_list="inner"/></l>)"),
                    Context(layer, nullptr));
    At(20);
    EXPECT_EQ(TakeTestTrace(), "own");
}

// Behind a running fade the list starts only when the fade has finished, and
// a later timed action on the sprite waits until the list has ended.
TEST_F(TimedListTest, RunsInTheSpritesTurnAndHoldsIt) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/>
        <action_list name="inner"><test_trace id="in"/><test_wait id="w" count="10"/><test_trace id="out"/></action_list>
        </d>)");
    Sprite* a = SpriteOf(layer, "a");
    ActionList::Run(List(R"(<l><fade_alpha sprite="a" alpha="0" duration="0.1"/>
        <run_sprite_action_list queue_sprite="a" action_list="inner"/>
        <fade_scale sprite="a" scale="2"/></l>)"),
                    Context(layer, nullptr));
    At(50);
    EXPECT_EQ(TakeTestTrace(), "");
    At(100);
    At(101);
    EXPECT_EQ(a->GetColor() >> 24, 0u);
    EXPECT_EQ(TakeTestTrace().substr(0, 4), "in w");
    EXPECT_FLOAT_EQ(a->GetScale(), 1.0f) << "the list holds the turn";
    std::string trace;
    for (uint32_t t = 120; t < 300 && trace.find("out") == std::string::npos; t += 20) {
        EXPECT_FLOAT_EQ(a->GetScale(), 1.0f) << "the list holds the turn";
        At(t);
        trace += TakeTestTrace();
    }
    EXPECT_NE(trace.find("out"), std::string::npos);
    At(400);
    EXPECT_FLOAT_EQ(a->GetScale(), 2.0f);
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
}

// Stopped while its list waits: the list's run ends (its action is stopped),
// the complete list does not run and the turn passes on.
TEST_F(TimedListTest, StoppedMidListRunsNoCompletion) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/>
        <action_list name="inner"><test_wait id="w" count="-1"/></action_list></d>)");
    Sprite* a = SpriteOf(layer, "a");
    ActionList::Run(List(R"(<l><run_sprite_action_list queue_sprite="a" action_list="inner" wait="1">
        <complete><test_trace id="done"/></complete></run_sprite_action_list></l>)"),
                    Context(layer, nullptr), {}, TestTag(1));
    At(20);
    EXPECT_EQ(TakeTestTrace().substr(0, 1), "w");
    CancelRunsByTag(TestTag(1), false);
    EXPECT_EQ(TakeTestTrace(), "stop:w");
    At(40);
    EXPECT_EQ(TakeTestTrace(), "");
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
    EXPECT_EQ(LiveTestRunRecords(), 0);
    ActionList::Run(List(R"(<l><fade_scale sprite="a" scale="3"/></l>)"), Context(layer, nullptr));
    EXPECT_FLOAT_EQ(a->GetScale(), 3.0f) << "the turn was passed on";
}

// The list runs for a context sprite on another layer; that sprite destroyed,
// its run ends with no completion, and the queue goes on.
TEST_F(TimedListTest, ContextSpriteDestroyedTheQueueGoesOn) {
    RefLayer* other = Push("other", R"(<d><sprite name="x"/></d>)");
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/>
        <action_list name="inner"><test_wait id="w" count="-1"/></action_list></d>)");
    Sprite* a = SpriteOf(layer, "a");
    ActionList::Run(List(R"(<l><run_sprite_action_list queue_sprite="a" context="other:x" action_list="inner"/>
        <fade_scale sprite="a" scale="2"/></l>)"),
                    Context(layer, nullptr));
    At(20);
    EXPECT_EQ(TakeTestTrace().substr(0, 1), "w");
    Sprite* x = SpriteOf(other, "x");
    other->RemoveSprite(x);
    delete x;
    At(40);
    At(60);
    EXPECT_FLOAT_EQ(a->GetScale(), 2.0f);
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
}

// The runner drops the list's run for an object one of its actions refers to
// (no completion is called then): the action sees no run of its tag left and
// passes the turn on.
TEST_F(TimedListTest, ListDroppedByTheRunnerEndsTheTurn) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/>
        <action_list name="inner"><test_wait id="w" count="-1" refers="sprite"/></action_list></d>)");
    Sprite* a = SpriteOf(layer, "a");
    ActionList::Run(List(R"(<l><run_sprite_action_list queue_sprite="a" action_list="inner"/>
        <fade_scale sprite="a" scale="2"/></l>)"),
                    Context(layer, nullptr));
    At(20);
    TakeTestTrace();
    DropRunsForSprite(TestSprite(1));
    EXPECT_EQ(TakeTestTrace(), "stop:w");
    At(40);
    At(60);
    EXPECT_FLOAT_EQ(a->GetScale(), 2.0f);
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
}

// A finished run leaves a detached fade under its tag; the next run takes the
// same pooled record, and stopping it must not cancel the earlier fade.
TEST_F(TimedListTest, AReusedRecordDoesNotCancelAnotherRunsList) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/><sprite name="b"/><sprite name="x"/>
        <action_list name="fades"><fade_alpha sprite="x" alpha="0" duration="0.1"/></action_list>
        <action_list name="forever"><test_wait id="w" count="-1"/></action_list></d>)");
    Sprite* x = SpriteOf(layer, "x");
    ActionList::Run(List(R"(<l><run_sprite_action_list queue_sprite="a" action_list="fades"/></l>)"),
                    Context(layer, nullptr));
    EXPECT_EQ(actions::RunSpriteActionList::Pool().LiveCount(), 0u) << "the list ended at once";
    ActionList::Run(List(R"(<l><run_sprite_action_list queue_sprite="b" action_list="forever"/></l>)"),
                    Context(layer, nullptr), {}, nullptr);
    At(20);
    EXPECT_EQ(TakeTestTrace().substr(0, 1), "w");
    DropRunsForSprite(SpriteOf(layer, "b"));
    EXPECT_EQ(TakeTestTrace(), "stop:w");
    At(50);
    EXPECT_EQ(x->GetColor() >> 24, 128u) << "the fade goes on";
    At(100);
    EXPECT_EQ(x->GetColor() >> 24, 0u);
}

// Without queue_sprite or a list there is no run: the action does nothing.
TEST_F(TimedListTest, MissingQueueSpriteOrListDoesNothing) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/></d>)");
    EXPECT_TRUE(ActionList::Run(List(R"(<l><run_sprite_action_list action_list="none" wait="1"/>
        <run_sprite_action_list queue_sprite="a" action_list="none" wait="1"/></l>)"),
                                Context(layer, nullptr)));
    EXPECT_EQ(SpriteOf(layer, "a")->GetLastTicket(), 0u);
}

}  // namespace
}  // namespace orvel
