// The game-clock actions.
#include "framework/library/actions/gameclock.h"

#include <cstdint>

#include "framework/core/clock.h"
#include "framework/core/gameentry.h"
#include "framework/core/xmlreader.h"

namespace orvel::actions {

namespace {

// Seconds as milliseconds; negative or unreadable times are 0 (a negative
// freeze would otherwise hold the timer for some 49 days).
uint32_t ReadTime(XmlNode* element, const char* name) {
    int32_t ms = 0;
    if (element) element->ReadMilliseconds(name, ms, 0);
    return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

void* AsUserValue(uint32_t ms) { return reinterpret_cast<void*>(static_cast<uintptr_t>(ms)); }
uint32_t FromUserValue(void* value) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)); }

}  // namespace

uint32_t ReadGameClockTime(XmlNode* element, const char* name) { return ReadTime(element, name); }

void ResetGameTimer(uint32_t totalTime, uint32_t fastTime, bool start) {
    if (ClockTimer* timer = GetGameTimer())
        *timer = ClockTimer(nullptr, AsUserValue(totalTime), AsUserValue(fastTime), start);
}

uint32_t GameClockTotalTime(const ClockTimer& timer) { return FromUserValue(timer.UserValue1()); }
uint32_t GameClockFastTime(const ClockTimer& timer) { return FromUserValue(timer.UserValue2()); }

int GameClockAction::Execute(const Context*, void**) {
    if (ClockTimer* timer = GetGameTimer()) Apply(*timer);
    return kActionDone;
}

void StartGameClock::Apply(ClockTimer& timer) { timer.Start(); }
void StopGameClock::Apply(ClockTimer& timer) { timer.Stop(); }
void PauseGameClock::Apply(ClockTimer& timer) { timer.Pause(); }

ResumeGameClock::ResumeGameClock(XmlNode* element) { force_ = element && element->GetBool("force", false); }

void ResumeGameClock::Apply(ClockTimer& timer) { timer.Resume(force_); }

void ResetGameClock::Apply(ClockTimer& timer) {
    timer = ClockTimer(timer.GetTimerClock(), timer.UserValue1(), timer.UserValue2(), false);
}

FreezeGameClock::FreezeGameClock(XmlNode* element) : freezeTime_(ReadTime(element, "freeze_time")) {}

void FreezeGameClock::Apply(ClockTimer& timer) {
    if (freezeTime_ != 0) timer.Freeze(static_cast<int>(freezeTime_ > INT32_MAX ? INT32_MAX : freezeTime_));
}

SetGameClockTime::SetGameClockTime(XmlNode* element)
    : totalTime_(ReadTime(element, "total_time")), fastTime_(ReadTime(element, "fast_time")) {
    startClock_ = element && element->GetBool("start_clock", false);
}

void SetGameClockTime::Apply(ClockTimer& timer) {
    timer = ClockTimer(nullptr, AsUserValue(totalTime_), AsUserValue(fastTime_), startClock_);
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("start_game_clock", &CreateActionOf<StartGameClock>);
    RegisterAction("stop_game_clock", &CreateActionOf<StopGameClock>);
    RegisterAction("pause_game_clock", &CreateActionOf<PauseGameClock>);
    RegisterAction("resume_game_clock", &CreateActionOf<ResumeGameClock>);
    RegisterAction("reset_game_clock", &CreateActionOf<ResetGameClock>);
    RegisterAction("freeze_game_clock", &CreateActionOf<FreezeGameClock>);
    RegisterAction("set_game_clock_time", &CreateActionOf<SetGameClockTime>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
