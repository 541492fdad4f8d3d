#pragma once
// The particle records an emitter keeps in its fixed array, one of four kinds
// chosen from its definition: simple (kind 0), styled (kind 1), display (kind
// 2, whose display or colour changes over its life) and physics (kind 3).
// Angles are radians. A record whose age is 0 is a free slot; the emission
// fills a free record in place, so fields it does not write keep what the slot
// held before. Display sprites are indices into the instance's display table
// (ParticleDisplays), never pointers, so a display that dies reads null.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/tracked.h"
#include "framework/scene/sprite.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

// Index into ParticleDisplays; 0 is none.
using DisplayIndex = uint32_t;

struct SimpleParticle {
    uint32_t age = 0;  // ms; 0 = free slot
    FloatPoint previousPosition;
    FloatPoint position;
    FloatPoint velocity;  // px/s

    bool IsFree() const { return age == 0; }
};

struct StyledParticle {
    uint32_t age = 0;  // ms; 0 = free slot
    FloatPoint previousPosition;
    FloatPoint position;
    FloatPoint previousVelocity;
    FloatPoint velocity;    // px/s
    uint32_t lifetime = 0;  // ms, the particle's own: sets t of its scale, colour and fade-out
    float angle = 0.0f;     // rad
    float spin = 0.0f;      // rad per update
    float scaleFactor = 1.0f;
    uint32_t startColor = 0xFFFFFFFFu;  // ARGB
    uint32_t endColor = 0xFFFFFFFFu;

    bool IsFree() const { return age == 0; }
};

struct DisplayParticle : StyledParticle {
    DisplayIndex previousDisplay = 0;  // faded out during a display change
    DisplayIndex display = 0;
    uint32_t transitionTime = 0;  // ms; 0 = no change under way
    uint32_t transitionElapsed = 0;
};

struct PhysicsParticle {
    uint32_t age = 0;  // ms; 0 = free slot
    FloatPoint previousPosition;
    FloatPoint position;
    float angle = 0.0f;  // rad
    float spin = 0.0f;   // rad per update
    DisplayIndex previousDisplay = 0;
    DisplayIndex display = 0;
    uint32_t transitionTime = 0;
    uint32_t transitionElapsed = 0;
    float radius = 0.0f;  // px
    FloatPoint previousVelocity;
    FloatPoint velocity;
    // Written by collision modifiers, consumed by the update: the share of the
    // last move before a contact (2 = none), the surface normal, and the
    // factor and restitution of the contact.
    float contactFraction = 2.0f;
    FloatPoint contactNormal;
    float contactFriction = 1.0f;
    float contactBounce = 0.0f;

    bool IsFree() const { return age == 0; }
};

// An instance's display sprites: slot 1 is its display, later slots sprites a
// modifier gave its particles. Handles, so a display that dies reads null.
class ParticleDisplays {
public:
    ParticleDisplays() : sprites_(1) {}
    // The index of the sprite, added when new; 0 for null.
    DisplayIndex Add(Sprite* sprite) {
        if (!sprite) return 0;
        for (size_t i = 1; i < sprites_.size(); ++i)
            if (sprites_[i].Raw() == sprite && sprites_[i].Get()) return DisplayIndex(i);
        sprites_.emplace_back(sprite);
        return DisplayIndex(sprites_.size() - 1);
    }
    // Null for 0, an index past the table or a sprite that is gone.
    Sprite* Get(DisplayIndex index) const { return index < sprites_.size() ? sprites_[index].Get() : nullptr; }
    size_t Size() const { return sprites_.size(); }

private:
    std::vector<WeakHandle<Sprite>> sprites_;
};

// What an emitter hands its modifiers: its whole array, its display table and
// an id no other array ever has (modifiers keep bookkeeping per array).
template <typename Record>
struct ParticleArray {
    Record* records = nullptr;
    size_t count = 0;
    ParticleDisplays* displays = nullptr;
    uint64_t id = 0;

    Record* begin() const { return records; }
    Record* end() const { return records + count; }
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

// The vector turned clockwise (y down) by the angle in radians.
inline FloatPoint RotatePoint(FloatPoint p, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return FloatPoint(p.x * c - p.y * s, p.x * s + p.y * c);
}

// The heading of a vector, clockwise from up (-y), in [0, 2 pi).
inline float PointAngle(FloatPoint p) {
    float a = std::atan2(p.x, -p.y);
    if (a < 0.0f) a += CV50::kTwoPi;
    if (!(a < CV50::kTwoPi)) a = 0.0f;
    return a;
}

}  // namespace orvel
