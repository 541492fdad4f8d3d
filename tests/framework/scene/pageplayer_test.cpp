// The page player on a clock whose time the tests set by hand: the play modes,
// runs after late updates, play-to-page, rate and count changes, saved states.
#include "framework/scene/pageplayer.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/core/frameworkstate.h"
#include "framework/scene/savedspritestate.h"

namespace orvel {
namespace {

// Hand-set time for the player tests, handed to the framework through Now. A test moves time with
// At, which sets this value and then ticks the framework, and only then calls Advance on its
// players; a player's page is checked after that. Being global, it outlives each fixture, so SetUp
// starts again from At(0).
uint32_t gNow = 0;
uint32_t Now() { return gNow; }

// Clock time t is framework time 1000 + t (the first tick is at 1000).
class PagePlayer : public testing::Test {
protected:
    // The source is replaced before the reset and the first tick, so that tick already reads the
    // hand-set time. Old clocks are dropped so that no time carries over from an earlier test.
    void SetUp() override {
        SetFrameworkTimeSource(&Now);
        ResetFrameTime();
        DeleteAllClocks();
        At(0);
    }
    void TearDown() override {
        SetFrameworkTimeSource(nullptr);
        ResetFrameTime();
        DeleteAllClocks();
    }
    static void At(uint32_t t) {
        gNow = 1000 + t;
        UpdateFrameDelta();
    }
    // A player on the default clock with pages and a rate, started in a mode at time 0.
    static FlipbookPlayer Make(uint32_t pages, float rate) {
        // No mode is set here: the caller starts play with SetMode or PlayToPage. A rate of 10
        // gives a frame time of 100 ms.
        FlipbookPlayer player(GetClock(""));
        player.SetPageCount(pages);
        player.SetBaseRate(rate);
        return player;
    }
    // Advances every 10 ms from `from` to `to` and records each page shown after a change.
    static std::vector<uint32_t> Run(FlipbookPlayer& player, uint32_t from, uint32_t to) {
        std::vector<uint32_t> pages;
        // The page shown at the start is the baseline and is not recorded, so expected lists begin
        // with the first change. Steps of 10 ms are far below the frame times used, so no page is
        // jumped over.
        uint32_t last = player.GetPage();
        for (uint32_t t = from; t <= to; t += 10) {
            At(t);
            player.Advance();
            if (player.GetPage() != last) pages.push_back(last = player.GetPage());
        }
        return pages;
    }
};

TEST_F(PagePlayer, PlayAndLoopStepOnePagePerFrameTime) {
    FlipbookPlayer play = Make(5, 10.0f);
    FlipbookPlayer loop = Make(5, 10.0f);
    EXPECT_EQ(play.GetFrameTime(), 100u);
    play.SetMode(kPagePlay, &EaseLinear, false);
    loop.SetMode(kPageLoop, &EaseLinear, false);
    // Five pages of 100 ms fill 0 to 499 ms, and t / 100 is the page due. The last page gets its
    // full time too: play still runs at 490 and ends at 500.
    for (uint32_t t = 0; t < 500; t += 10) {
        At(t);
        play.Advance();
        loop.Advance();
        ASSERT_EQ(play.GetPage(), t / 100) << t;
        ASSERT_EQ(loop.GetPage(), t / 100) << t;
        ASSERT_EQ(play.GetMode(), kPagePlay) << t;
    }
    At(500);
    play.Advance();
    loop.Advance();
    EXPECT_EQ(play.GetPage(), 4u);
    EXPECT_EQ(play.GetMode(), kPageLast);
    EXPECT_FALSE(play.IsPlaying());
    EXPECT_EQ(loop.GetPage(), 0u);
    // The loop wrapped to page 0 at 500, so pages 1 and 2 follow at 600 and 700.
    EXPECT_EQ(Run(loop, 510, 700), (std::vector<uint32_t>{1, 2}));
}

TEST_F(PagePlayer, LoopPingpongTurnsWithoutRepeatingTheEndsAndOnePageStaysOnIt) {
    FlipbookPlayer four = Make(4, 10.0f);
    four.SetMode(kPageLoopPingpong, &EaseLinear, false);
    std::vector<uint32_t> shown{four.GetPage()};
    for (uint32_t t = 100; t <= 700; t += 100) {
        At(t);
        four.Advance();
        shown.push_back(four.GetPage());
    }
    // With four pages a round takes 2 * (4 - 1) = 6 frame times: page 3 at 300, back on page 0 at
    // 600, page 1 at 700. Each end is shown for one frame time.
    EXPECT_EQ(shown, (std::vector<uint32_t>{0, 1, 2, 3, 2, 1, 0, 1}));

    At(0);
    // A single page has no other end to turn to; the mode must keep playing without ever leaving
    // page 0.
    FlipbookPlayer one = Make(1, 10.0f);
    one.SetMode(kPageLoopPingpong, &EaseLinear, false);
    for (uint32_t t = 0; t <= 1000; t += 50) {
        At(t);
        one.Advance();
        ASSERT_EQ(one.GetPage(), 0u) << t;
    }
    EXPECT_TRUE(one.IsPlaying());
}

TEST_F(PagePlayer, PingpongPlaysToTheOtherEndAndStops) {
    FlipbookPlayer player = Make(3, 10.0f);
    player.SetMode(kPagePingpong, &EaseLinear, false);
    EXPECT_EQ(Run(player, 10, 500), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(player.GetMode(), kPageLast);
    // The same mode now starts from the last page, so it runs backwards and finishes as kPageFirst
    // instead of kPageLast.
    player.SetMode(kPagePingpong, &EaseLinear, false);
    EXPECT_EQ(Run(player, 510, 1000), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(player.GetMode(), kPageFirst);
    EXPECT_FALSE(player.IsPlaying());
}

TEST_F(PagePlayer, LateUpdates) {
    // The every-page flag steps one page for an update three frame times late.
    FlipbookPlayer every = Make(10, 10.0f);
    FlipbookPlayer skip = Make(10, 10.0f);
    every.SetMode(kPagePlay, &EaseLinear, true);
    skip.SetMode(kPagePlay, &EaseLinear, false);
    At(300);
    every.Advance();
    skip.Advance();
    EXPECT_EQ(every.GetPage(), 1u);
    EXPECT_EQ(skip.GetPage(), 3u);

    // A gap of ten runs (and a quarter) counts two runs: the loop lands on page 0
    // where following the clock would have stepped to page 2.
    At(0);
    FlipbookPlayer loop = Make(10, 10.0f);
    loop.SetMode(kPageLoop, &EaseLinear, false);
    At(10250);
    loop.Advance();
    EXPECT_EQ(loop.GetPage(), 0u);
    // 100 ms after the late update comes one more page, so play continues from the page it landed
    // on.
    At(10350);
    loop.Advance();
    EXPECT_EQ(loop.GetPage(), 1u);
}

TEST_F(PagePlayer, PlayToPageByDirection) {
    struct Case {
        int32_t direction;
        std::vector<uint32_t> pages;
    };
    // From page 8 to 2 of 10, going up through the wrap takes 4 steps and going down takes 6. The
    // loop ping-pong direction goes up here as the plain loop does, while ping-pong goes straight
    // down without wrapping. The longest way needs 600 ms, well inside the 2000 ms run.
    const Case cases[] = {
        {kPageLoop, {9, 0, 1, 2}},
        {kPageLoopReverse, {7, 6, 5, 4, 3, 2}},
        {kPageLoopPingpong, {9, 0, 1, 2}},
        {kPagePingpong, {7, 6, 5, 4, 3, 2}},
    };
    for (const Case& c : cases) {
        At(0);
        FlipbookPlayer player = Make(10, 10.0f);
        player.SetPage(8);
        player.PlayToPage(2, &EaseLinear, false, c.direction);
        EXPECT_EQ(player.GetMode(), kPagePlayToPage);
        EXPECT_EQ(player.GetTarget(), 2u);
        EXPECT_EQ(Run(player, 10, 2000), c.pages) << c.direction;
        // Arriving leaves the player standing in kPageIndex, even where the target is an end page.
        EXPECT_EQ(player.GetMode(), kPageIndex) << c.direction;
        EXPECT_FALSE(player.IsPlaying());
    }
}

TEST_F(PagePlayer, PlayToPageEdges) {
    FlipbookPlayer player = Make(10, 10.0f);
    player.SetPage(4);
    // The target is already shown, so the player is finished at once, without an Advance.
    player.PlayToPage(4, &EaseLinear, false, kPageLoop);
    EXPECT_EQ(player.GetMode(), kPageIndex);
    EXPECT_FALSE(player.IsPlaying());

    // A target past the last page is the last page; it would otherwise never be met.
    player.PlayToPage(15, &EaseLinear, false, kPageLoop);
    EXPECT_EQ(player.GetTarget(), 9u);
    EXPECT_EQ(Run(player, 10, 2000), (std::vector<uint32_t>{5, 6, 7, 8, 9}));
    EXPECT_EQ(player.GetMode(), kPageIndex);
}

TEST_F(PagePlayer, HalvingTheRateKeepsThePageAndStretchesTheRest) {
    FlipbookPlayer player = Make(10, 10.0f);
    player.SetMode(kPagePlay, &EaseLinear, false);
    At(350);
    player.Advance();
    EXPECT_EQ(player.GetPage(), 3u);
    // Page 3 began at 300 and was due to end at 400. With the frame time doubled at 350, the
    // remaining 50 ms become 100, so the page turns at 450, between the checks at 440 and 460.
    player.SetBaseRate(5.0f);
    EXPECT_EQ(player.GetFrameTime(), 200u);
    EXPECT_FLOAT_EQ(player.GetRate(), 5.0f);
    // No time has passed since the rate change, so this update must not move the page.
    player.Advance();
    EXPECT_EQ(player.GetPage(), 3u);
    // 50 ms were left of page 3: now 100.
    At(440);
    player.Advance();
    EXPECT_EQ(player.GetPage(), 3u);
    At(460);
    player.Advance();
    EXPECT_EQ(player.GetPage(), 4u);
    // Page 4 gets a full new frame time, from 450 to 650, which the checks at 640 and 660 enclose.
    At(640);
    player.Advance();
    EXPECT_EQ(player.GetPage(), 4u);
    At(660);
    player.Advance();
    EXPECT_EQ(player.GetPage(), 5u);
}

TEST_F(PagePlayer, RatesAtOrBelowAHundredthStandStill) {
    FlipbookPlayer player = Make(10, 0.01f);
    // A frame time of 0 means that the pages do not move, even in a playing mode. Above the limit
    // it is 1000 / rate, so a rate of 20 gives 50 ms.
    EXPECT_EQ(player.GetFrameTime(), 0u);
    player.SetMode(kPageLoop, &EaseLinear, false);
    At(5000);
    player.Advance();
    EXPECT_EQ(player.GetPage(), 0u);
    player.SetRate(20.0f);
    EXPECT_EQ(player.GetFrameTime(), 50u);
    player.SetRate(0.0f);
    EXPECT_EQ(player.GetFrameTime(), 0u);
}

TEST_F(PagePlayer, PageCountChanges) {
    // A count cut below the page lands on the new last page.
    FlipbookPlayer player = Make(10, 10.0f);
    player.SetMode(kPageLoop, &EaseLinear, false);
    At(750);
    player.Advance();
    EXPECT_EQ(player.GetPage(), 7u);
    // The page is corrected inside the call, before any Advance: 7 no longer exists among five
    // pages, so it becomes 4, and the loop goes on playing.
    player.SetPageCount(5);
    EXPECT_EQ(player.GetPage(), 4u);
    EXPECT_TRUE(player.IsPlaying());
    At(850);
    player.Advance();
    // Only the range is checked; which page follows the cut is left open.
    EXPECT_LT(player.GetPage(), 5u);

    // "last" with no pages shows the last page once the count is known.
    FlipbookPlayer empty(GetClock(""));
    // The mode is set while the count is still 0, so the page can be settled only by SetPageCount:
    // 6 - 1 = 5.
    empty.SetMode(kPageLast, &EaseLinear, false);
    empty.SetPageCount(6);
    EXPECT_EQ(empty.GetPage(), 5u);
    EXPECT_EQ(empty.GetMode(), kPageLast);
}

TEST_F(PagePlayer, ModeNamesAndSavedStates) {
    EXPECT_STREQ(FlipbookPlayer::GetModeName(0), "unknown");
    EXPECT_STREQ(FlipbookPlayer::GetModeName(3), "unknown");
    EXPECT_STREQ(FlipbookPlayer::GetModeName(kPageLoopPingpong), "loop_pingpong");
    // The second argument is the fallback, returned when the name is not accepted. The flags
    // decide that: "page" gives 16 until the third argument is true.
    EXPECT_EQ(ParseFlipbookMode("play", 16, false, false, true), 16);
    EXPECT_EQ(ParseFlipbookMode("page", 16, false, false, false), 16);
    EXPECT_EQ(ParseFlipbookMode("page", 16, true, false, false), kPageIndex);
    EXPECT_EQ(ParseFlipbookModes("play|loop|page", true), kPagePlay | kPageLoop | kPageIndex);
    EXPECT_EQ(FlipbookStartMode(kPageLoopReverse), kPageLast);
    EXPECT_EQ(FlipbookStartMode(kPagePlayToPage), kPageFirst);

    FlipbookPlayer player = Make(10, 10.0f);
    player.AddPageName(3, "door");
    player.AddPageName(5, "door");
    // Of two pages sharing a name, page 3 is found; it is both the lower one and the one added
    // first. An unknown name gives 0, which is also a valid page, so the result alone does not
    // tell a miss from a hit.
    EXPECT_EQ(player.FindPage("door"), 3u);
    EXPECT_EQ(player.FindPage(""), 0u);
    EXPECT_EQ(player.FindPage("window"), 0u);

    player.SetPage(1);
    player.PlayToPage(6, &EaseLinear, false, kPagePingpong);
    SavedSpriteState record;
    player.SaveState(record);
    EXPECT_EQ(record.strings["page_mode"], "play_to_page");
    // The target is saved, not page 1, which is showing. Restoring therefore goes directly to page
    // 6 and stands there instead of playing the way again.
    EXPECT_EQ(record.unsigneds["page_index"], 6u);
    FlipbookPlayer restored = Make(10, 10.0f);
    restored.RestoreState(record);
    EXPECT_EQ(restored.GetPage(), 6u);
    EXPECT_EQ(restored.GetMode(), kPageIndex);

    // This record has no page index; the mode alone is enough to start the loop.
    SavedSpriteState loop;
    loop.strings["page_mode"] = "loop";
    restored.RestoreState(loop);
    EXPECT_EQ(restored.GetMode(), kPageLoop);
    EXPECT_TRUE(restored.IsPlaying());
}

TEST_F(PagePlayer, ACopyPlaysOnItsOwnClock) {
    FlipbookPlayer player = Make(10, 10.0f);
    player.SetMode(kPageLoop, &EaseLinear, false);
    At(350);
    player.Advance();
    // The source shows page 3 at 350 ms. The copy takes over mode and frame time but begins its
    // loop at page 0 on the other clock.
    FlipbookPlayer copy(player, GetClock("other"));
    EXPECT_EQ(copy.GetMode(), kPageLoop);
    EXPECT_EQ(copy.GetPage(), 0u);
    EXPECT_EQ(copy.GetFrameTime(), 100u);
    // SetPage ends the loop, and a standing page is copied as it is: 7 stays 7.
    player.SetPage(7);
    FlipbookPlayer still(player, GetClock("other"));
    EXPECT_EQ(still.GetPage(), 7u);
    EXPECT_EQ(still.GetMode(), kPageIndex);
}

}  // namespace
}  // namespace orvel
