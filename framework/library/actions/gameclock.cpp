// The game-clock actions.
#include "framework/library/actions/gameclock.h"

#include <cstdint>

#include "framework/core/clock.h"
#include "framework/core/gametimer.h"
#include "framework/core/xmlreader.h"

namespace orvel::actions {

// The timer is fetched on each run, not kept, so a timer created later is still found. The null
// test is made here once, which lets each Apply take a reference.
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
    // The arguments are read from the old timer before the assignment replaces it, so its clock
    // and both values carry over while the rest of its state is rebuilt.
    timer = ClockTimer(timer.GetTimerClock(), timer.UserValue1(), timer.UserValue2(), false);
}

FreezeGameClock::FreezeGameClock(XmlNode* element) : freezeTime_(ReadGameClockTime(element, "freeze_time")) {}

void FreezeGameClock::Apply(ClockTimer& timer) {
    // A time of 0 does not reach Freeze at all. Longer times are capped before the cast to int:
    // 3000000000 ms would otherwise turn into a negative number, and becomes 2147483647 instead.
    if (freezeTime_ != 0) timer.Freeze(static_cast<int>(freezeTime_ > INT32_MAX ? INT32_MAX : freezeTime_));
}

SetGameClockTime::SetGameClockTime(XmlNode* element)
    : totalTime_(ReadGameClockTime(element, "total_time")), fastTime_(ReadGameClockTime(element, "fast_time")) {
    // Without an element the timer is set up but not started.
    startClock_ = element && element->GetBool("start_clock", false);
}

// The timer Apply gets is the game timer.
void SetGameClockTime::Apply(ClockTimer&) { ResetGameTimer(totalTime_, fastTime_, startClock_); }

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

// Initialising this constant runs the registration; its value is not used.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
