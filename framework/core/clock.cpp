// Frame time, named clocks and clock timers.
#include "framework/core/clock.h"

#include <map>
#include <memory>
#include <string>

#include "engine/foundation/log.h"
#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"

namespace orvel {

namespace {

// Milliseconds since gFirstTick. It changes only in UpdateFrameDelta and ResetFrameTime, so every
// clock read within one tick sees the same time.
uint32_t gFrameTime = 0;
uint32_t gFirstTick = 0;
bool gStarted = false;

std::map<std::string, std::unique_ptr<Clock>>& Clocks() {
    static std::map<std::string, std::unique_ptr<Clock>> clocks;
    return clocks;
}

}  // namespace

uint32_t GetFrameTime() { return gFrameTime; }

void UpdateFrameDelta() {
    uint32_t now = GetFrameworkTime();
    // The first non-zero reading becomes the origin: a first tick at 5000 reads 0, and one at 5016
    // reads 16.
    if (!gStarted && now != 0) {
        gFirstTick = now;
        gStarted = true;
    }
    gFrameTime = gStarted ? now - gFirstTick : 0;
}

void ResetFrameTime() {
    gFrameTime = 0;
    gFirstTick = 0;
    gStarted = false;
}

// A paused clock reads up to pauseStart_, so it stands still. start_ holds the sum of finished
// pauses: paused at 100 and resumed at 160, it is 60, and frame time 200 reads 140.
uint32_t Clock::Elapsed() const { return (pauseCount_ != 0 ? pauseStart_ : gFrameTime) - start_; }

void Clock::Pause() {
    if (pauseCount_ == 0) pauseStart_ = gFrameTime;
    ++pauseCount_;
}

void Clock::Resume(bool all) {
    if (pauseCount_ == 0) return;
    pauseCount_ = all ? 0 : pauseCount_ - 1;
    if (pauseCount_ == 0) {
        start_ += gFrameTime - pauseStart_;
        pauseStart_ = 0;
    }
}

Clock* GetClock(const CV50::TString& name) {
    // The index operator makes an empty slot for a new name, filled below. The clock lives on the
    // heap, so its pointer stays good as other names are added.
    std::unique_ptr<Clock>& slot = Clocks()[std::string(name.View())];
    if (!slot) slot = std::make_unique<Clock>();
    return slot.get();
}

Clock* GetDefaultClock() { return GetClock(CV50::TString()); }

// Ends every pointer GetClock gave out, including those timers hold, so no such timer may read its
// clock afterwards.
void DeleteAllClocks() { Clocks().clear(); }

ClockTimer::ClockTimer(Clock* clock, void* user1, void* user2, bool startNow)
    : clock_(clock ? clock : GetClock(CV50::TString())), user1_(user1), user2_(user2) {
    if (startNow) Start();
}

void ClockTimer::Start() {
    start_ = clock_->Elapsed();
    started_ = true;
}

void ClockTimer::Stop() {
    if (stopped_) return;
    stopTime_ = clock_->Elapsed();
    stopped_ = true;
}

void ClockTimer::Pause() {
    // Only the outermost pause records the time; nested ones just count.
    if (pauseCount_ == 0) pauseTime_ = clock_->Elapsed();
    ++pauseCount_;
}

void ClockTimer::Resume(bool all) {
    if (pauseCount_ == 0) return;
    pauseCount_ = all ? 0 : pauseCount_ - 1;
    if (pauseCount_ != 0) return;
    uint32_t d = clock_->Elapsed() - pauseTime_;
    start_ += d;
    // A freeze under way moves along with the start, so the pause uses up none of its duration.
    if (freezeDuration_ != 0) freezeStart_ += d;
    pauseTime_ = 0;
}

void ClockTimer::Freeze(int ms) {
    if (ms <= 0) {
        if (ms < 0) CV50::DebugLog(CV50::FormatArgs("Warning: a clock timer freeze of %d ms is ignored", ms));
        return;
    }
    if (freezeDuration_ != 0) {
        freezeDuration_ += static_cast<uint32_t>(ms);
    } else {
        freezeStart_ = clock_->Elapsed();
        freezeDuration_ = static_cast<uint32_t>(ms);
    }
}

uint32_t ClockTimer::Elapsed() const {
    if (!started_) return 0;
    // The order matters: a stop outranks a pause, and a pause outranks a freeze.
    uint32_t end = stopped_               ? stopTime_
                   : pauseCount_ != 0     ? pauseTime_
                   : freezeDuration_ != 0 ? freezeStart_
                                          : clock_->Elapsed();
    uint32_t d = end - start_;
    // An end before the start (a stop made before a restart) reads 0, not a wrapped span.
    return static_cast<int32_t>(d) < 0 ? 0 : d;
}

void ClockTimer::Update() {
    if (pauseCount_ != 0 || freezeDuration_ == 0) return;
    uint32_t now = clock_->Elapsed();
    // Frozen at 100 for 50 ms, the timer still holds at 150. At 151 the start moves by 50, so it
    // reads 101.
    if (now - freezeStart_ <= freezeDuration_) return;
    start_ += freezeDuration_;
    freezeDuration_ = 0;
    freezeStart_ = 0;
    // Fired after the freeze is cleared, so a handler sees the timer running and may freeze it
    // again.
    EventUnfreezeClock::Fire(EventUnfreezeClockArgListType(this));
}

}  // namespace orvel
