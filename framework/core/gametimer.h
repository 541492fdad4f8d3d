#pragma once
// The game timer: the one ClockTimer the game clock actions, the time displays
// and the level and puzzle set-ups share. It exists from framework start-up to
// shutdown. Its two user values hold the total time and the fast time in
// milliseconds. Main thread only.

#include <cstdint>

namespace orvel {

class ClockTimer;
class XmlNode;

// Null before start-up and after shutdown.
ClockTimer* GetGameTimer();
// A new, stopped timer on the default clock with no times (start-up).
void CreateGameTimer();
// Deletes the timer (shutdown).
void DestroyGameTimer();

// The timer's two user values: the total time and the fast time in milliseconds.
uint32_t GameClockTotalTime(const ClockTimer& timer);
uint32_t GameClockFastTime(const ClockTimer& timer);
// A time attribute in seconds as milliseconds; negative or unreadable is 0.
uint32_t ReadGameClockTime(XmlNode* element, const char* name);
// The game timer made anew on the default clock with the two times, started or
// not; nothing without a timer.
void ResetGameTimer(uint32_t totalTime, uint32_t fastTime, bool start);

}  // namespace orvel
