#pragma once
// The game-clock actions: start, stop, pause, resume, reset and freeze the
// game timer (GetGameTimer) and set it up again with new limits. Each acts on
// the timer at once and finishes; without a timer (before start-up) nothing
// happens. Times are read in seconds and kept in milliseconds; a negative or
// unreadable time counts as 0. The timer and its times: engine/models/gametimer.h.

#include <cstdint>

#include "framework/actions/action.h"

namespace orvel {

class ClockTimer;
class XmlNode;

namespace actions {

// The base of the seven: Apply runs on the game timer when there is one.
class GameClockAction : public Action {
public:
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

protected:
    virtual void Apply(ClockTimer& timer) = 0;
};

class StartGameClock : public GameClockAction {
public:
    explicit StartGameClock(XmlNode*) {}

protected:
    void Apply(ClockTimer& timer) override;
};

class StopGameClock : public GameClockAction {
public:
    explicit StopGameClock(XmlNode*) {}

protected:
    void Apply(ClockTimer& timer) override;
};

class PauseGameClock : public GameClockAction {
public:
    explicit PauseGameClock(XmlNode*) {}

protected:
    void Apply(ClockTimer& timer) override;
};

class ResumeGameClock : public GameClockAction {
public:
    explicit ResumeGameClock(XmlNode* element);

protected:
    void Apply(ClockTimer& timer) override;

private:
    bool force_ = false;
};

// Set up again on its own clock with its own total and fast times, not started.
class ResetGameClock : public GameClockAction {
public:
    explicit ResetGameClock(XmlNode*) {}

protected:
    void Apply(ClockTimer& timer) override;
};

// A freeze of freeze_time, or a running freeze lengthened by it.
class FreezeGameClock : public GameClockAction {
public:
    explicit FreezeGameClock(XmlNode* element);

protected:
    void Apply(ClockTimer& timer) override;

private:
    uint32_t freezeTime_ = 0;
};

// Set up again on the default clock with total_time and fast_time; started at
// once with start_clock.
class SetGameClockTime : public GameClockAction {
public:
    explicit SetGameClockTime(XmlNode* element);

protected:
    void Apply(ClockTimer& timer) override;

private:
    uint32_t totalTime_ = 0;
    uint32_t fastTime_ = 0;
    bool startClock_ = false;
};

}  // namespace actions
}  // namespace orvel
