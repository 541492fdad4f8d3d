/*
 * Drives TClock from a fake engine time: the fixture installs a source that reads gNow, so a test
 * moves time by adding to that counter and nothing waits. A test creates its own clock, moves the
 * counter between calls and compares what the clock reports. The source is taken out again in
 * TearDown, since it would otherwise outlive the fixture.
 */
#include "engine/sys/clock.h"

#include <gtest/gtest.h>

namespace CV50 {
namespace {

uint32_t gNow = 0;

class TClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A start away from zero catches a clock that reports raw engine time: the first test
        // would then read 73250 instead of 250.
        gNow = 70000;
        SetEngineTimeSource([] { return gNow; });
    }
    void TearDown() override { SetEngineTimeSource(nullptr); }
};

TEST_F(TClockTest, NewClockHoldsZeroUntilItsFirstResume) {
    TClockPtr clock = TClock::Create();
    EXPECT_TRUE(clock->IsPaused());
    EXPECT_FALSE(clock->IsStarted());
    gNow += 3000;
    EXPECT_EQ(clock->GetTime(), 0);
    clock->Resume();
    EXPECT_TRUE(clock->IsStarted());
    gNow += 250;
    EXPECT_EQ(clock->GetTime(), 250);
}

TEST_F(TClockTest, PauseHoldsTheTimeAndResumeGoesOnFromIt) {
    TClockPtr clock = TClock::Create();
    clock->Resume();
    gNow += 500;
    EXPECT_FALSE(clock->Pause());
    EXPECT_TRUE(clock->Pause());  // already paused
    gNow += 2000;
    EXPECT_EQ(clock->GetTime(), 500);
    clock->Resume();
    EXPECT_EQ(clock->GetTime(), 500);
    gNow += 100;
    EXPECT_EQ(clock->GetTime(), 600);
    // A second pause counts too.
    clock->Pause();
    // Time spent paused is left out: 600 held plus 10 after the resume gives 610.
    gNow += 700;
    clock->Resume();
    gNow += 10;
    EXPECT_EQ(clock->GetTime(), 610);
    clock->Resume();  // running: nothing
    EXPECT_EQ(clock->GetTime(), 610);
}

TEST_F(TClockTest, SetTimeAndStop) {
    TClockPtr clock = TClock::Create();
    EXPECT_EQ(clock->SetTime(1000), 1000);
    gNow += 400;
    EXPECT_EQ(clock->GetTime(), 1000);  // paused: held

    clock->Resume();  // the first resume starts at 0
    gNow += 40;
    EXPECT_EQ(clock->GetTime(), 40);
    clock->SetTime(-300);
    gNow += 100;
    EXPECT_EQ(clock->GetTime(), -200);

    clock->Stop();
    EXPECT_TRUE(clock->IsPaused());
    gNow += 100;
    EXPECT_EQ(clock->GetTime(), 0);
    clock->Resume();
    gNow += 5;
    EXPECT_EQ(clock->GetTime(), 5);
}

TEST_F(TClockTest, RunsAcrossTheEngineTimeWrap) {
    // The sum wraps to 0x100, yet the unsigned difference from 0xFFFFFF00 is still 0x200.
    gNow = 0xFFFFFF00u;
    TClockPtr clock = TClock::Create();
    clock->Resume();
    gNow += 0x200;  // wraps
    EXPECT_EQ(clock->GetTime(), 0x200);
}

TEST_F(TClockTest, ClassTagAndSharedSelf) {
    TClockPtr clock = TClock::Create();
    EXPECT_TRUE(clock->IsKindOf(TClock::ClassId()));
    EXPECT_TRUE(clock->IsOfType(TClock::ClassId()));
    EXPECT_FALSE(clock->IsKindOf(nullptr));
    EXPECT_EQ(clock->GetClassName(), TString("TClock"));
    EXPECT_EQ(clock->shared_from_this(), clock);
}

}  // namespace
}  // namespace CV50
