#pragma once
// The particle records an emitter keeps in its fixed array: kind 2, whose
// display or colour changes over its life, and kind 3, moved by the emitter's
// physics. A record whose age is 0 is a free slot; the emission fills a free
// record in place, so fields it does not write keep what the slot held before.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/scene/spritedrawdata.h"

namespace orvel {

// One of an emitter's displays (what a particle shows); owned by the emitter.
class EmitterDisplay;

struct ChangingParticle {
    uint32_t age = 0;  // ms; 0 = free slot
    FloatPoint auxiliary1;
    FloatPoint position;
    FloatPoint auxiliary2;
    FloatPoint velocity;
    uint32_t lifetime = 0;  // ms; 0 = colour and scale stay at their start
    float angle = 0.0f;     // degrees
    float spin = 0.0f;      // degrees per update
    float scale = 0.0f;
    uint32_t startColour = 0;  // ARGB
    uint32_t endColour = 0;
    EmitterDisplay* display = nullptr;
    EmitterDisplay* nextDisplay = nullptr;
    uint32_t changeDuration = 0;  // ms; 0 = no change under way
    uint32_t changeElapsed = 0;

    bool IsFree() const { return age == 0; }
};

struct PhysicsParticle {
    uint32_t age = 0;  // ms; 0 = free slot
    FloatPoint auxiliary1;
    FloatPoint position;
    float angle = 0.0f;  // degrees
    float turn = 0.0f;
    EmitterDisplay* display = nullptr;
    EmitterDisplay* nextDisplay = nullptr;
    uint32_t changeDuration = 0;
    uint32_t changeElapsed = 0;
    // The quantities of the emitter's physics step, in its order.
    float physics0 = 0.0f;
    FloatPoint physics1;
    FloatPoint physics2;
    float physics3 = 0.0f;
    FloatPoint physics4;
    float physics5 = 0.0f;
    float physics6 = 0.0f;

    bool IsFree() const { return age == 0; }
};

// Sizes an emitter's array when it is attached: count default (free) records appended.
template <typename Record>
void AppendFreeParticles(std::vector<Record>& records, size_t count) {
    records.insert(records.end(), count, Record());
}

// The first free record of the array, or null when every slot is in use.
template <typename Record>
Record* FindFreeParticle(std::vector<Record>& records) {
    for (Record& record : records) {
        if (record.IsFree()) return &record;
    }
    return nullptr;
}

}  // namespace orvel
