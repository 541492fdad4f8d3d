// Frame time, named clocks and clock timers.
#include "framework/core/clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"

namespace orvel {
namespace {

uint32_t gNow = 0;
uint32_t Now() { return gNow; }

// Each test starts before the first tick, with no clocks; the first tick is at
// framework time 1000, so frame time t is framework time 1000 + t.
class FrameworkClock : public testing::Test {
protected:
    void SetUp() override {
        SetFrameworkTimeSource(&Now);
        ResetFrameTime();
        DeleteAllClocks();
        Tick(0);
    }
    void TearDown() override {
        SetFrameworkTimeSource(nullptr);
        ResetFrameTime();
        DeleteAllClocks();
    }
    static void Tick(uint32_t frameTime) {
        gNow = 1000 + frameTime;
        UpdateFrameDelta();
    }
};

TEST_F(FrameworkClock, FrameTimeCountsFromTheFirstNonZeroTick) {
    ResetFrameTime();
    gNow = 0;
    UpdateFrameDelta();  // the framework clock is not running yet
    EXPECT_EQ(GetFrameTime(), 0u);
    gNow = 5000;
    UpdateFrameDelta();
    EXPECT_EQ(GetFrameTime(), 0u);
    gNow = 5250;
    UpdateFrameDelta();
    EXPECT_EQ(GetFrameTime(), 250u);
    EXPECT_EQ(GetClock("x"), GetClock("x"));
    EXPECT_NE(GetClock(""), GetClock("x"));
}

TEST_F(FrameworkClock, APausedClockNeedsAsManyResumesAndStandsStillBetween) {
    struct Row {
        const char* name;
        std::function<void(Clock*)> resume;
        bool runningAfter;
    };
    const Row rows[] = {
        {"one resume of two pauses", [](Clock* c) { c->Resume(); }, false},
        {"two resumes", [](Clock* c) { c->Resume(), c->Resume(); }, true},
        {"one resume of all", [](Clock* c) { c->Resume(true); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeleteAllClocks();
        ResetFrameTime();
        Tick(0);
        Clock* c = GetClock("paused");
        Tick(100);
        c->Pause();
        c->Pause();
        Tick(300);
        EXPECT_EQ(c->Elapsed(), 100u);
        row.resume(c);
        EXPECT_EQ(c->IsPaused(), !row.runningAfter);
        Tick(400);
        // A running clock has lost the 200 ms paused span.
        EXPECT_EQ(c->Elapsed(), row.runningAfter ? 200u : 100u);
        c->Resume();  // a resume of a running clock changes nothing
        Tick(500);
        EXPECT_EQ(c->Elapsed(), row.runningAfter ? 300u : 200u);
    }
}

// Frame times are given; each step runs at its time, then the timer reads `elapsed`.
struct TimerStep {
    uint32_t at;
    std::function<void(ClockTimer&)> act;
    uint32_t elapsed;
};
struct TimerRow {
    const char* name;
    std::vector<TimerStep> steps;
};

TEST_F(FrameworkClock, TimerReadings) {
    auto none = [](ClockTimer&) {};
    auto start = [](ClockTimer& t) { t.Start(); };
    auto update = [](ClockTimer& t) { t.Update(); };
    const TimerRow rows[] = {
        {"never started reads 0, also stopped",
         {{0, none, 0}, {500, none, 0}, {600, [](ClockTimer& t) { t.Stop(); }, 0}, {900, none, 0}}},
        {"started at clock time 0 counts", {{0, start, 0}, {250, none, 250}, {1000, none, 1000}}},
        {"stopped at clock time 0 stays stopped", {{0, [](ClockTimer& t) { t.Start(), t.Stop(); }, 0}, {700, none, 0}}},
        {"stop holds the reading; a second stop does not move it",
         {{0, start, 0}, {300, [](ClockTimer& t) { t.Stop(); }, 300}, {500, [](ClockTimer& t) { t.Stop(); }, 300}}},
        {"freezing a frozen timer extends the freeze",
         {{0, start, 0},
          {100, [](ClockTimer& t) { t.Freeze(200), t.Freeze(300); }, 100},
          {600, update, 100},  // 500 ms frozen, exactly used up: still frozen
          {650, update, 150}}},
        {"update while paused keeps the freeze",
         {{0, start, 0},
          {100, [](ClockTimer& t) { t.Freeze(100), t.Pause(); }, 100},
          {900, update, 100},
          {950, [](ClockTimer& t) { t.Resume(), t.Update(); }, 100}}},
        {"resume shifts the freeze start by the paused span",
         {{0, start, 0},
          {100, [](ClockTimer& t) { t.Freeze(300); }, 100},
          // A pause reads the pause time even while frozen (the frozen reading comes back on resume).
          {200, [](ClockTimer& t) { t.Pause(); }, 200},
          {1200, [](ClockTimer& t) { t.Resume(); }, 100},
          {1400, update, 100},
          {1401, update, 101}}},
        {"a negative freeze freezes nothing",
         {{0, start, 0}, {100, [](ClockTimer& t) { t.Freeze(-50); }, 100}, {200, update, 200}}},
        {"two pauses need two resumes",
         {{0, start, 0},
          {100, [](ClockTimer& t) { t.Pause(), t.Pause(); }, 100},
          {200, [](ClockTimer& t) { t.Resume(); }, 100},
          {300, [](ClockTimer& t) { t.Resume(); }, 100},
          {400, none, 200}}},
    };
    for (const TimerRow& row : rows) {
        SCOPED_TRACE(row.name);
        DeleteAllClocks();
        ResetFrameTime();
        Tick(0);
        ClockTimer timer(GetClock("timers"));
        for (const TimerStep& step : row.steps) {
            Tick(step.at);
            step.act(timer);
            EXPECT_EQ(timer.Elapsed(), step.elapsed) << "at " << step.at;
        }
    }
}

TEST_F(FrameworkClock, AFreezeAcrossTheTimeWrapEndsOnTime) {
    // Frame time close to the 32-bit wrap.
    Tick(0xFFFFFF00u);
    ClockTimer timer(GetClock("wrap"), nullptr, nullptr, true);
    timer.Freeze(0x200);
    Tick(0xFFFFFF80u);  // the freeze's end has wrapped, the clock not yet
    timer.Update();
    EXPECT_TRUE(timer.IsFrozen());
    Tick(0x00000100u);  // 0x200 ms later, past the wrap
    timer.Update();
    EXPECT_TRUE(timer.IsFrozen());
    Tick(0x00000101u);
    timer.Update();
    EXPECT_FALSE(timer.IsFrozen());
    EXPECT_EQ(timer.Elapsed(), 1u);
}

TEST_F(FrameworkClock, UnfreezeFiresOnceAtTheFirstTickAfterExpiry) {
    std::vector<std::pair<uint32_t, ClockTimer*>> fires;
    auto c = EventConnection::Connect<EventUnfreezeClockArgListType>(
        [&](const EventUnfreezeClockArgListType& e) { fires.emplace_back(GetFrameTime(), e.timer); });
    ClockTimer timer(nullptr, nullptr, nullptr, true);
    EXPECT_EQ(timer.GetTimerClock(), GetClock(""));
    timer.Freeze(100);
    for (uint32_t t = 0; t <= 300; t += 40) {
        Tick(t);
        timer.Update();
    }
    ASSERT_EQ(fires.size(), 1u);
    EXPECT_EQ(fires[0].first, 120u);
    EXPECT_EQ(fires[0].second, &timer);
}

}  // namespace
}  // namespace orvel
