#pragma once
// The air-traffic game's crash record: whether a collision has happened and
// the call signs of the two planes in it (the second is "the wall" when a
// plane flew off the field). The plane manager writes it at the first
// collision; set_crash_status reads it. Main thread only.

#include <string>

namespace orvel {

struct AirTrafficCrashRecord {
    bool collided = false;
    std::string first;
    std::string second;
};

// The second call sign of a plane that hit the edge of the field.
inline constexpr char kCrashWallName[] = "the wall";

AirTrafficCrashRecord& GetAirTrafficCrashRecord();
// Records a collision unless one is recorded already (only the first counts).
void RecordAirTrafficCrash(const std::string& first, const std::string& second);
// Back to "no collision" (a new game).
void ClearAirTrafficCrash();
// "<first> has collided with <second>" after a collision, else "All Systems Nominal".
std::u16string BuildCrashStatusText();

}  // namespace orvel
