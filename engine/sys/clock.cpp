/*
 * Supplies a millisecond engine time and clocks that can be set, paused and resumed on top of it.
 * A running clock derives its time from the engine time at each call, so nothing has to tick it; a
 * paused one returns the value it held.
 */
#include "engine/sys/clock.h"

#include <atomic>
#include <chrono>

#include <boost/make_shared.hpp>

namespace CV50 {

namespace {

std::atomic<TEngineTimeSource> gTimeSource{nullptr};
std::atomic<TEngineTimeSource> gApplicationTime{nullptr};

uint32_t MonotonicMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// The source is chosen anew on each call. Clocks keep start values from the earlier source, so
// changing it while they run can make them jump.
uint32_t GetEngineTime() {
    if (TEngineTimeSource source = gTimeSource.load(std::memory_order_acquire)) return source();
    if (TEngineTimeSource app = gApplicationTime.load(std::memory_order_acquire)) return app();
    return MonotonicMs();
}

void SetEngineTimeSource(TEngineTimeSource source) { gTimeSource.store(source, std::memory_order_release); }

void SetApplicationTimeSource(TEngineTimeSource source) { gApplicationTime.store(source, std::memory_order_release); }

uint32_t GetApplicationTime() {
    TEngineTimeSource app = gApplicationTime.load(std::memory_order_acquire);
    return app != nullptr ? app() : 0;
}

TClockPtr TClock::Create() {
    // The constructor is protected; make_shared cannot reach it.
    return TClockPtr(new TClock());
}

int32_t TClock::RunningTime() const {
    // Unsigned arithmetic: the engine time wraps after 49 days.
    const uint32_t now = GetEngineTime();
    // With base 0, start 1000, 1500 paused and now 5000, the result is 2500. Across the wrap,
    // start 4294967290 and now 4 give 10.
    return static_cast<int32_t>(static_cast<uint32_t>(base_) + now - static_cast<uint32_t>(pausedTotal_) - start_);
}

int32_t TClock::GetTime() const { return paused_ ? held_ : RunningTime(); }

// Sets the held value too, so a paused clock shows t at once and stays paused.
int32_t TClock::SetTime(int32_t t) {
    start_ = GetEngineTime();
    base_ = t;
    held_ = t;
    pausedTotal_ = 0;
    return t;
}

bool TClock::Pause() {
    if (paused_) return true;
    held_ = RunningTime();
    paused_ = true;
    return false;
}

void TClock::Resume() {
    if (!paused_) return;
    if (started_) {
        // The time spent paused counts as paused, so the clock goes on from held.
        const uint32_t lag = static_cast<uint32_t>(RunningTime()) - static_cast<uint32_t>(held_);
        pausedTotal_ = static_cast<int32_t>(static_cast<uint32_t>(pausedTotal_) + lag);
        paused_ = false;
        return;
    }
    // The first resume starts at 0, whatever was set before. Stop leaves started_ alone, so a
    // later resume goes on from the held 0.
    started_ = true;
    paused_ = false;
    SetTime(0);
}

void TClock::Stop() {
    SetTime(0);
    paused_ = true;
}

}  // namespace CV50
