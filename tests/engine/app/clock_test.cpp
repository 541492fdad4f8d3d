#include "engine/sys/clock.h"

#include <gtest/gtest.h>

namespace CV50 {
namespace {

uint32_t g_now = 0;

class TClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 70000;
        SetEngineTimeSource([] { return g_now; });
    }
    void TearDown() override { SetEngineTimeSource(nullptr); }
};

TEST_F(TClockTest, NewClockHoldsZeroUntilItsFirstResume) {
    TClockPtr clock = TClock::Create();
    EXPECT_TRUE(clock->IsPaused());
    EXPECT_FALSE(clock->IsStarted());
    g_now += 3000;
    EXPECT_EQ(clock->GetTime(), 0);
    clock->Resume();
    EXPECT_TRUE(clock->IsStarted());
    g_now += 250;
    EXPECT_EQ(clock->GetTime(), 250);
}

TEST_F(TClockTest, PauseHoldsTheTimeAndResumeGoesOnFromIt) {
    TClockPtr clock = TClock::Create();
    clock->Resume();
    g_now += 500;
    EXPECT_FALSE(clock->Pause());
    EXPECT_TRUE(clock->Pause());  // already paused
    g_now += 2000;
    EXPECT_EQ(clock->GetTime(), 500);
    clock->Resume();
    EXPECT_EQ(clock->GetTime(), 500);
    g_now += 100;
    EXPECT_EQ(clock->GetTime(), 600);
    // A second pause counts too.
    clock->Pause();
    g_now += 700;
    clock->Resume();
    g_now += 10;
    EXPECT_EQ(clock->GetTime(), 610);
    clock->Resume();  // running: nothing
    EXPECT_EQ(clock->GetTime(), 610);
}

TEST_F(TClockTest, SetTimeAndStop) {
    TClockPtr clock = TClock::Create();
    EXPECT_EQ(clock->SetTime(1000), 1000);
    g_now += 400;
    EXPECT_EQ(clock->GetTime(), 1000);  // paused: held

    clock->Resume();  // the first resume starts at 0
    g_now += 40;
    EXPECT_EQ(clock->GetTime(), 40);
    clock->SetTime(-300);
    g_now += 100;
    EXPECT_EQ(clock->GetTime(), -200);

    clock->Stop();
    EXPECT_TRUE(clock->IsPaused());
    g_now += 100;
    EXPECT_EQ(clock->GetTime(), 0);
    clock->Resume();
    g_now += 5;
    EXPECT_EQ(clock->GetTime(), 5);
}

TEST_F(TClockTest, RunsAcrossTheEngineTimeWrap) {
    g_now = 0xFFFFFF00u;
    TClockPtr clock = TClock::Create();
    clock->Resume();
    g_now += 0x200;  // wraps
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
