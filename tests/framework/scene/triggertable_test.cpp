// Trigger tables: counting, firing, durations, cursor modes, retraction,
// cancels from inside a walk, replay at the merge, and re-entry.
#include "framework/scene/triggertable.h"

#include <gtest/gtest.h>

#include "framework/actions/actionlist.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/scene/pointerkit.h"

namespace orvel {
namespace {

using test::ClickId;
using test::MakeSet;

// Fixture that builds listeners from XML entries, sends clicks into one table and reads which
// action lists ran from the trace. TakeTestTrace returns the trace and empties it, so each check
// sees only what ran since the last one.
class TriggerTables : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseTestFrameClock(true);
        // Drops whatever an earlier test left in the trace.
        TakeTestTrace();
    }
    void TearDown() override {
        // table_ is a member and dies with the fixture, so the pointer the test actions use must
        // be cleared first.
        test::SetNestedTable(nullptr);
        test::UseTestFrameClock(false);
        StopAllActionRuns();
    }
    // One listener per entry element, merged.
    void Install(const std::string& entries, const Context& context = kEmptyContext) {
        set_ = MakeSet("<set>" + entries + "</set>");
        ASSERT_TRUE(set_);
        table_.AddEntries(*set_, context);
        table_.MergePending();
    }
    bool Click(const char* mode = "") { return table_.Deliver(mode, ClickId(), 0.0f, 0.0f, -1, 1); }

    SharedPtr<ActionSet> set_;
    TriggerTable table_;
};

TEST_F(TriggerTables, CountTwoTrueCountOneFiresOnceUntilReset) {
    // Click 1 leaves one to go and click 2 fires. Clicks 3 and 4 do nothing, because without
    // true_count the list runs once.
    Install("<e gesture=\"click\" cursor_mode=\"any\" count=\"2\"><test_ctx id=\"t\"/></e>");
    EXPECT_TRUE(Click());
    EXPECT_EQ(TakeTestTrace(), "");
    Click();
    EXPECT_EQ(TakeTestTrace(), "t:-/-");
    Click();
    Click();
    EXPECT_EQ(TakeTestTrace(), "");
    // Resetting restores the full count, so two more clicks are needed, not one.
    table_.ResetCounts();
    Click();
    Click();
    EXPECT_EQ(TakeTestTrace(), "t:-/-");
}

TEST_F(TriggerTables, AnyCountAndAnyTrueCountFireEveryTime) {
    Install("<e gesture=\"click\" cursor_mode=\"any\" true_count=\"all\"><test_ctx id=\"t\"/></e>");
    for (int i = 0; i < 3; ++i) Click();
    EXPECT_EQ(TakeTestTrace(), "t:-/- t:-/- t:-/-");
}

TEST_F(TriggerTables, DurationFiresAtTheFirstProcessAfterIt) {
    Install("<e gesture=\"click\" cursor_mode=\"any\" count=\"1\" duration=\"0.5\"><test_ctx id=\"t\"/></e>");
    // The click at 100 starts a wait of 500 ms. At 599 only 499 have passed; at 600 Process fires
    // the list without another click.
    test::SetFrameNow(100);
    Click();
    test::SetFrameNow(599);
    table_.Process();
    EXPECT_EQ(TakeTestTrace(), "");
    test::SetFrameNow(600);
    table_.Process();
    EXPECT_EQ(TakeTestTrace(), "t:-/-");
}

TEST_F(TriggerTables, AnOccurrenceInARefusedModeIsCountedButLeavesTheListener) {
    Install("<e gesture=\"click\" cursor_mode=\"hand\" count=\"2\"><test_ctx id=\"t\"/></e>");
    // The table's own count and the listener's progress are separate: the refused click raises the
    // first, also per mode, while the listener still waits for two and has not started.
    EXPECT_FALSE(Click("eye"));
    EXPECT_EQ(table_.GetCounts().at(ClickId()).count, 1u);
    EXPECT_EQ(table_.GetCounts().at(ClickId()).perMode.at("eye"), 1);
    EXPECT_EQ(table_.GetListeners()[0].remaining, 2);
    EXPECT_EQ(table_.GetListeners()[0].startTime, 0u);
    EXPECT_TRUE(Click("hand"));
    EXPECT_EQ(table_.GetListeners()[0].remaining, 1);
}

TEST_F(TriggerTables, RetractTakesAtMostWhatWasCounted) {
    Install("<e gesture=\"click\" cursor_mode=\"any\" count=\"5\"><test_ctx id=\"t\"/></e>");
    Click();
    Click();
    // Two clicks took the listener from 5 to 3. Retracting 0 changes nothing, and the start time
    // stays set.
    table_.Retract(ClickId(), 0);
    EXPECT_EQ(table_.GetListeners()[0].remaining, 3);
    EXPECT_NE(table_.GetListeners()[0].startTime, 0u);
    // Only two clicks were counted, so 7 is cut to 2: the listener is back at 5, not 10, and
    // counts as not started.
    table_.Retract(ClickId(), 7);
    EXPECT_EQ(table_.GetCounts().at(ClickId()).count, 0u);
    EXPECT_EQ(table_.GetListeners()[0].remaining, 5);
    EXPECT_EQ(table_.GetListeners()[0].startTime, 0u);
}

TEST_F(TriggerTables, ACancelFromATrueListRunsTheOtherFalseListsAfterTheWalk) {
    // Gives the test actions the table that do="cancel" and do="deliver" act on.
    test::SetNestedTable(&table_);
    Install(
        "<e gesture=\"click\" cursor_mode=\"any\" count=\"1\"><true><test_ctx id=\"first\" do=\"cancel\"/></true>"
        "<false><test_ctx id=\"false1\"/></false></e>"
        "<e gesture=\"click\" cursor_mode=\"any\" count=\"1\"><true><test_ctx id=\"second\"/></true></e>"
        "<e gesture=\"click\" cursor_mode=\"any\" count=\"5\"><true><test_ctx id=\"third\"/></true>"
        "<false><test_ctx id=\"false3\"/></false></e>");
    Click();
    // Both due listeners fire in the walk; the cancel then runs the unfired one's false list.
    EXPECT_EQ(TakeTestTrace(), "first:-/- second:-/- false3:-/-");
    EXPECT_TRUE(table_.GetListeners().empty());
}

TEST_F(TriggerTables, ReplayStartsFromTheCountedOccurrences) {
    // These clicks arrive before any listener exists; the table counts them all the same.
    Click();
    Click("eye");
    // The first entry is credited with both earlier clicks, 3 - 2 = 1, while use_count="0" makes
    // the second start from its full 3.
    Install(
        "<e gesture=\"click\" cursor_mode=\"any\" count=\"3\"><test_ctx id=\"t\"/></e>"
        "<e gesture=\"click\" cursor_mode=\"any\" count=\"3\" use_count=\"0\"><test_ctx id=\"u\"/></e>");
    EXPECT_EQ(table_.GetListeners()[0].remaining, 1);
    EXPECT_EQ(table_.GetListeners()[1].remaining, 3);
}

// A true list that delivers into its own table: the nested walk neither merges
// into the list being walked nor ends the outer walk's deferral.
TEST_F(TriggerTables, NestedDeliveryWaitsForTheOutermostWalk) {
    test::SetNestedTable(&table_);
    // The nested delivery fires the same listener again, so true_count="2" is what bounds the
    // recursion.
    Install(
        "<e gesture=\"click\" cursor_mode=\"any\" count=\"1\" true_count=\"2\">"
        "<test_ctx id=\"outer\" do=\"deliver\"/></e>");
    table_.AddEntries(*set_, kEmptyContext);  // pending while the walk runs
    Click();
    EXPECT_EQ(TakeTestTrace(), "outer:-/- outer:-/-");
    // The installed listener and the queued one: the merge took place once the outer walk had
    // ended.
    EXPECT_EQ(table_.GetListeners().size(), 2u);
    EXPECT_TRUE(table_.GetPending().empty());
}

TEST_F(TriggerTables, AListenerWhoseContextSpriteIsGoneRunsNothing) {
    test::FixtureLayer layer("room");
    Sprite* sprite = test::AddRect(&layer, "lamp", IntRect{0, 10, 0, 10});
    Install(
        "<e gesture=\"click\" cursor_mode=\"any\" count=\"1\"><true><test_ctx id=\"t\"/></true>"
        "<false><test_ctx id=\"f\"/></false></e>",
        Context(&layer, sprite));
    // The sprite is taken off its layer before the delete, so the layer is not left pointing at
    // it. The listener stays in the table with a context that no longer exists.
    layer.RemoveSprite(sprite);
    delete sprite;
    EXPECT_FALSE(Click());
    // Cancel(true) would otherwise run the false list and leave "f" in the trace.
    table_.Cancel(true);
    EXPECT_EQ(TakeTestTrace(), "");
}

// Needs no table: the listener and the counts are filled by hand.
TEST(TriggerTableBars, ProgressFractions) {
    GestureListener listener;
    listener.count = 4;
    listener.remaining = 3;
    listener.duration = 400;
    PointerEvent binding;
    binding.Parse("click[40w 10h]");
    listener.bindings.items.push_back(binding);
    std::map<int32_t, GestureCount> counts;
    // The binding asks for 40 by 10 and has 10 by 10, so the sides stand at 10/40 and 10/10. The
    // other two fractions are (4 - 3)/4 for the count and 100/400 for the time.
    counts[binding.kind].width = 10.0f;
    counts[binding.kind].height = 10.0f;
    float f[3];
    listener.ProgressFractions(100, counts, f);
    EXPECT_FLOAT_EQ(f[0], 0.25f);
    EXPECT_FLOAT_EQ(f[1], 0.25f);  // the smaller of the two sides
    EXPECT_FLOAT_EQ(f[2], 0.25f);
    // Nothing left to count and the whole duration elapsed fill both bars.
    listener.remaining = 0;
    listener.ProgressFractions(400, counts, f);
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    EXPECT_FLOAT_EQ(f[2], 1.0f);
}

}  // namespace
}  // namespace orvel
