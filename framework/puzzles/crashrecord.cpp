// The air-traffic crash record and its status text.
#include "framework/puzzles/crashrecord.h"

#include "engine/foundation/vpath.h"

namespace orvel {

// Holds one program-wide crash record, created on first use. The first collision fills it and
// later ones are ignored until ClearAirTrafficCrash puts the defaults back, which lets the next
// one count; the status text is built from it on request.
AirTrafficCrashRecord& GetAirTrafficCrashRecord() {
    static AirTrafficCrashRecord record;
    return record;
}

void RecordAirTrafficCrash(const std::string& first, const std::string& second) {
    AirTrafficCrashRecord& record = GetAirTrafficCrashRecord();
    if (record.collided) return;
    record.collided = true;
    record.first = first;
    record.second = second;
}

void ClearAirTrafficCrash() { GetAirTrafficCrashRecord() = AirTrafficCrashRecord(); }

std::u16string BuildCrashStatusText() {
    const AirTrafficCrashRecord& record = GetAirTrafficCrashRecord();
    // The names are read only after a collision; before one they are empty.
    if (!record.collided) return u"All Systems Nominal";
    const std::string text = record.first + " has collided with " + record.second;
    return CV50::Utf8ToWide(CV50::TString(text.c_str()));
}

}  // namespace orvel
