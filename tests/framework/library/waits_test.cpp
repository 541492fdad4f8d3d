// The waits on a reference scene: wait_for_sprite with nothing queued and
// behind two fades, the flipbook mode waits, and the runs dropped when what
// they wait on goes (the sprite, its layer, the background's layer).
#include "framework/library/actions/waits.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/scene/flipbook.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/pageplayer.h"
#include "../actions/testactions.h"
#include "timedfixture.h"

namespace orvel {
namespace {

class WaitTest : public TimedTest {
protected:
    // The count is taken after the base teardown, so a wait that is still held then fails the
    // test.
    void TearDown() override {
        TimedTest::TearDown();
        EXPECT_EQ(actions::SpriteWait::LiveRuns(), 0u);
    }
};

TEST_F(WaitTest, WaitForSpriteWithNothingQueuedEndsInTheSameTick) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/></d>)");
    // Run returns true when the list has ended within the call. No tick comes between it and the
    // trace, so the wait cannot have needed one.
    EXPECT_TRUE(ActionList::Run(List(R"(<l><wait_for_sprite sprite="a"/><test_trace id="after"/></l>)"),
                                Context(layer, nullptr)));
    EXPECT_EQ(TakeTestTrace(), "after");
    // Nothing to resolve: nothing to wait for.
    EXPECT_TRUE(ActionList::Run(List(R"(<l><wait_for_sprite sprite="nobody"/></l>)"), Context(layer, nullptr)));
}

TEST_F(WaitTest, WaitForSpriteBehindTwoFadesEndsAfterBoth) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/></d>)");
    Sprite* a = SpriteOf(layer, "a");
    // The fades carry no wait attribute, so the list passes them at once and it is wait_for_sprite
    // that holds it. Both fades queue on the same sprite and run one after the other.
    EXPECT_FALSE(ActionList::Run(List(R"(<l><fade_alpha sprite="a" alpha="0" duration="0.1"/>
        <fade_scale sprite="a" scale="2" duration="0.1"/><wait_for_sprite sprite="a"/><test_trace id="after"/></l>)"),
                                 Context(layer, nullptr)));
    At(110);
    EXPECT_EQ(a->GetColor() >> 24, 0u);
    EXPECT_EQ(TakeTestTrace(), "") << "the scale fade still runs";
    // The scale fade cannot start before the tick at 110 sees the alpha fade finished, so its 0.1
    // s lasts until about 210, not 100.
    At(220);
    At(230);
    EXPECT_FLOAT_EQ(a->GetScale(), 2.0f);
    EXPECT_EQ(TakeTestTrace(), "after");
}

TEST_F(WaitTest, FlipbookModes) {
    RefLayer* layer = Push("l", R"(<d><flipbook name="f"/></d>)");
    auto* f = static_cast<sprites::Flipbook*>(SpriteOf(layer, "f"));
    f->GetPlayer().SetPageCount(10);
    // Starts in a mode other than the awaited one, so the wait's first check fails and Run returns
    // false.
    f->SetMode(kPagePlay, &EaseLinear, false);
    EXPECT_FALSE(ActionList::Run(
        List(R"(<l><wait_flipbook_mode flipbook="f" mode="page" page="3"/><test_trace id="page3"/></l>)"),
        Context(layer, nullptr)));
    // SetPage also switches the flipbook to page mode, so from here only the page number is still
    // wrong.
    f->SetPage(2);
    At(20);
    EXPECT_EQ(TakeTestTrace(), "") << "page mode on another page";
    f->SetPage(3);
    At(40);
    EXPECT_EQ(TakeTestTrace(), "page3");

    // "loop" holds as soon as the flipbook loops, whatever its page.
    f->SetMode(kPageLoop, &EaseLinear, false);
    EXPECT_TRUE(ActionList::Run(List(R"(<l><wait_flipbook_mode flipbook="f" mode="first|loop"/></l>)"),
                                Context(layer, nullptr)));
}

// The waited sprite destroyed, or its layer removed: the run is dropped, its record freed.
TEST_F(WaitTest, DroppedWithTheSpriteOrItsLayer) {
    RefLayer* other = Push("other", R"(<d><sprite name="a"/><sprite name="b"/></d>)");
    RefLayer* layer = Push("l");
    // The sprites stand on another layer than the context's, so what ends the waits is the loss of
    // the awaited sprite, not of the context layer. The 10 s fades cannot finish within the 20 ms
    // that the test plays, so no wait ends by itself.
    for (const char* sprite : {"a", "b"}) {
        ActionList::Run(List(std::string(R"(<l><fade_alpha sprite="other:)") + sprite +
                             R"(" alpha="0" duration="10"/><wait_for_sprite sprite="other:)" + sprite +
                             R"("/><test_trace id="after"/></l>)"),
                        Context(layer, nullptr));
    }
    EXPECT_EQ(actions::SpriteWait::LiveRuns(), 2u);
    Sprite* a = SpriteOf(other, "a");
    other->RemoveSprite(a);
    delete a;
    // The run goes with the sprite's destruction, before any tick, and the wait on b is untouched.
    EXPECT_EQ(actions::SpriteWait::LiveRuns(), 1u);
    RemoveLayer(other);
    At(20);
    EXPECT_EQ(actions::SpriteWait::LiveRuns(), 0u);
    // A dropped run does not go on to the actions after the wait. The check below shows that the
    // long fades have gone as well.
    EXPECT_EQ(TakeTestTrace(), "");
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
}

TEST_F(WaitTest, BackgroundModeWaitDroppedWithItsLayer) {
    RefLayer* back = Push("back");
    RefLayer* layer = Push("l");
    // The list runs in the context of "l" but waits on "back", so removing "back" leaves the
    // context layer in place.
    EXPECT_FALSE(
        ActionList::Run(List(R"(<l><wait_background_mode layer="back" mode="loop"/><test_trace id="after"/></l>)"),
                        Context(layer, nullptr)));
    EXPECT_EQ(actions::SpriteWait::LiveRuns(), 1u);
    RemoveLayer(back);
    At(20);
    EXPECT_EQ(actions::SpriteWait::LiveRuns(), 0u);
    EXPECT_EQ(TakeTestTrace(), "");
}

}  // namespace
}  // namespace orvel
