// The game timer and its two times.
#include "framework/core/gametimer.h"

#include <memory>

#include "framework/core/clock.h"
#include "framework/core/xmlreader.h"

namespace orvel {

namespace {

std::unique_ptr<ClockTimer> gGameTimer;

void* AsUserValue(uint32_t ms) { return reinterpret_cast<void*>(static_cast<uintptr_t>(ms)); }
uint32_t FromUserValue(void* value) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)); }

}  // namespace

ClockTimer* GetGameTimer() { return gGameTimer.get(); }
void CreateGameTimer() { gGameTimer = std::make_unique<ClockTimer>(); }
void DestroyGameTimer() { gGameTimer.reset(); }

// Seconds as milliseconds; negative or unreadable times are 0 (a negative
// freeze would otherwise hold the timer for some 49 days).
uint32_t ReadGameClockTime(XmlNode* element, const char* name) {
    int32_t ms = 0;
    if (element) element->ReadMilliseconds(name, ms, 0);
    return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

void ResetGameTimer(uint32_t totalTime, uint32_t fastTime, bool start) {
    if (ClockTimer* timer = GetGameTimer())
        *timer = ClockTimer(nullptr, AsUserValue(totalTime), AsUserValue(fastTime), start);
}

uint32_t GameClockTotalTime(const ClockTimer& timer) { return FromUserValue(timer.UserValue1()); }
uint32_t GameClockFastTime(const ClockTimer& timer) { return FromUserValue(timer.UserValue2()); }

}  // namespace orvel
