// The registry of live tracked objects.
#include "framework/core/tracked.h"

#include <unordered_set>

namespace orvel {
namespace {

struct LiveRegistry {
    std::unordered_set<uint64_t> live;
    uint64_t last = 0;
};

// Built on first use: tracked objects may be made by static initialisers.
LiveRegistry& Registry() {
    static LiveRegistry* registry = new LiveRegistry;  // never destroyed: statics may die after it
    return *registry;
}

uint64_t TakeSerial() {
    LiveRegistry& r = Registry();
    r.live.insert(++r.last);
    return r.last;
}

}  // namespace

Tracked::Tracked() : serial_(TakeSerial()) {}
Tracked::Tracked(const Tracked&) : serial_(TakeSerial()) {}
Tracked::~Tracked() { Registry().live.erase(serial_); }

bool Tracked::IsLive(uint64_t serial) { return serial != 0 && Registry().live.count(serial) != 0; }
size_t Tracked::LiveCount() { return Registry().live.size(); }

}  // namespace orvel
