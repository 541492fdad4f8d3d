#pragma once
// Framework time: one frame time in whole milliseconds fixed at the start of
// each tick, named clocks that pause, and timers measured on a clock that can
// also be stopped and frozen for a while. Times are unsigned and compared by
// difference, so they stay right across the 32-bit wrap.

#include <cstdint>

#include "engine/foundation/tstring.h"

namespace orvel {

// Milliseconds from the first tick to the current one; 0 before the first tick and on it.
uint32_t GetFrameTime();
// The tick's step: the first call with a non-zero framework time records it as the start.
void UpdateFrameDelta();
// Back to the state before the first tick (framework shutdown).
void ResetFrameTime();

class Clock {
public:
    // Milliseconds of clock time: the frame time less the paused spans.
    uint32_t Elapsed() const;
    bool IsPaused() const { return pauseCount_ != 0; }
    void Pause();
    // One resume per pause, or all of them at once.
    void Resume(bool all = false);

private:
    uint32_t start_ = 0;
    uint32_t pauseStart_ = 0;
    int pauseCount_ = 0;
};

// The clock of that name, created when absent; the empty name is the default clock. Never null.
Clock* GetClock(const CV50::TString& name);
// GetClock of the empty name.
Clock* GetDefaultClock();
// Deletes every clock (framework shutdown).
void DeleteAllClocks();

class ClockTimer {
public:
    ClockTimer() : ClockTimer(nullptr) {}
    // A null clock means the default clock.
    explicit ClockTimer(Clock* clock, void* user1 = nullptr, void* user2 = nullptr, bool startNow = false);

    void Start();
    void Stop();
    void Pause();
    void Resume(bool all = false);
    // Holds the timer for ms milliseconds more; a freeze of a frozen timer lengthens it.
    void Freeze(int ms);
    // 0 when never started; else up to the stop, the pause, the freeze start or now.
    uint32_t Elapsed() const;
    // The tick's step: ends an expired freeze and fires EventUnfreezeClock once.
    void Update();

    Clock* GetTimerClock() const { return clock_; }
    void* UserValue1() const { return user1_; }
    void* UserValue2() const { return user2_; }
    bool IsStarted() const { return started_; }
    bool IsStopped() const { return stopped_; }
    bool IsPaused() const { return pauseCount_ != 0; }
    bool IsFrozen() const { return freezeDuration_ != 0; }

private:
    Clock* clock_;
    void* user1_;
    void* user2_;
    uint32_t start_ = 0;
    uint32_t freezeStart_ = 0;
    uint32_t freezeDuration_ = 0;
    uint32_t stopTime_ = 0;
    uint32_t pauseTime_ = 0;
    int pauseCount_ = 0;
    // Clock time 0 is a real time (the first tick): started and stopped are flags, not zero times.
    bool started_ = false;
    bool stopped_ = false;
};

}  // namespace orvel
