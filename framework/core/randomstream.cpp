// Random streams and their registry.
#include "framework/core/randomstream.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"

namespace orvel {
namespace {

// Each stream sits behind its own pointer, so the address GetRandomStream hands out stays the same
// while other names are added.
std::map<std::string, std::unique_ptr<RandomStream>>& Streams() {
    static std::map<std::string, std::unique_ptr<RandomStream>> streams;
    return streams;
}

// Pointers handed out earlier dangle after this; a later lookup of the same name builds a new
// stream with a newly taken seed.
void DeleteStreams(const EventShutdownArgListType&) { Streams().clear(); }

EventConnection gShutdownConnection(&DeleteStreams);

}  // namespace

RandomStream::RandomStream(uint32_t seed) : seed_(seed) {
    if (seed_ == 0) {
        // srand restarts the program-wide rand sequence, and streams built at the same framework
        // time start from the same seed.
        std::srand(GetFrameworkTime());
        seed_ = static_cast<uint32_t>(std::rand());
        if (seed_ == 0) seed_ = 1;
    }
    state_ = seed_;
}

uint32_t RandomStream::Step(uint32_t state) {
    // State 282475249 times 16807 wraps to 1622647863, which the modulus leaves alone; the full
    // product would give 1622650073.
    uint32_t next = (state * 16807u) % 0x7fffffffu;
    // 868985321 and 1737970642 (and 0) step to 0, which would repeat for ever.
    return next != 0 ? next : 1;
}

uint32_t RandomStream::Next() {
    state_ = Step(state_);
    return state_;
}

float RandomStream::NextFloat() { return static_cast<float>(Next() / 2147483648.0); }

void RandomStream::Reseed(uint32_t seed) {
    if (seed != 0) seed_ = seed;
    state_ = seed_;
}

RandomStream* GetRandomStream(const CV50::TString& name) {
    std::unique_ptr<RandomStream>& slot = Streams()[std::string(name.View())];
    if (!slot) slot = std::make_unique<RandomStream>(0);
    return slot.get();
}

RandomStream* DefaultRandomStream() { return GetRandomStream(CV50::TString()); }

size_t RandomStreamCount() { return Streams().size(); }

}  // namespace orvel
