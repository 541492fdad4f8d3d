#pragma once
// The particle modifier kinds: steering (arrow, attract, repel, force, speed),
// collecting (collector, collect_if, water_pool), the display change
// (transition_display), walls (block), counting with action lists (container,
// trigger) and the character moved by a particle (particle_character). Each
// reads its attributes from the attach_modifier element and resolves its
// references once, against the owner layer and the modifier sprite.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/behaviours/particlemodifier.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/xmlreader.h"

namespace orvel {

class Character;
class SpriteSet;

namespace particlemodifiers {

// Turns selected velocities toward the modifier's angle; the sprite points along it.
class Arrow : public ParticleModifier {
public:
    Arrow(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    void ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dtSec, float decay) override;
    void ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dtSec, float decay) override;
    void ApplyStyled(const ParticleArray<StyledParticle>& a, float dtSec, float decay) override;
    void ApplySimple(const ParticleArray<SimpleParticle>& a, float dtSec, float decay) override;
    void Collide(const ParticleArray<PhysicsParticle>&, float, float) override {}
    void Refresh() override;

private:
    template <typename Record>
    void Pass(const ParticleArray<Record>& array, float dtSec, float decay);
};

// Pulls selected particles toward the modifier sprite ("intensity").
class Attract : public ParticleModifier {
public:
    Attract(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    void ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dtSec, float decay) override;
    void ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dtSec, float decay) override;
    void ApplyStyled(const ParticleArray<StyledParticle>& a, float dtSec, float decay) override;
    void ApplySimple(const ParticleArray<SimpleParticle>& a, float dtSec, float decay) override;
    void Collide(const ParticleArray<PhysicsParticle>&, float, float) override {}

private:
    template <typename Record>
    void Pass(const ParticleArray<Record>& array, float dtSec, float decay);

    float intensity_ = 1.0f;
};

// Pushes selected particles away from the modifier sprite, a negative "intensity" toward it.
class Repel : public ParticleModifier {
public:
    Repel(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    void ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dtSec, float decay) override;
    void ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dtSec, float decay) override;
    void ApplyStyled(const ParticleArray<StyledParticle>& a, float dtSec, float decay) override;
    void ApplySimple(const ParticleArray<SimpleParticle>& a, float dtSec, float decay) override;
    void Collide(const ParticleArray<PhysicsParticle>&, float, float) override {}

private:
    template <typename Record>
    void Pass(const ParticleArray<Record>& array, float dtSec, float decay);

    float intensity_ = 1.0f;
};

// Accelerates every particle ("acceleration", px/s²) along the modifier's
// angle, or without a control sprite along the modifier sprite's own angle.
class Force : public ParticleModifier {
public:
    Force(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    void ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dtSec, float decay) override;
    void ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dtSec, float decay) override;
    void ApplyStyled(const ParticleArray<StyledParticle>& a, float dtSec, float decay) override;
    void ApplySimple(const ParticleArray<SimpleParticle>& a, float dtSec, float decay) override;
    void Collide(const ParticleArray<PhysicsParticle>&, float, float) override {}
    void Refresh() override;

private:
    template <typename Record>
    void Pass(const ParticleArray<Record>& array, float dtSec, float decay);

    float acceleration_ = 0.0f;
    float direction_ = 0.0f;
};

// Brings the speed of selected particles toward "speed" (direction kept).
class ModifySpeed : public ParticleModifier {
public:
    ModifySpeed(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    void ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dtSec, float decay) override;
    void ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dtSec, float decay) override;
    void ApplyStyled(const ParticleArray<StyledParticle>& a, float dtSec, float decay) override;
    void ApplySimple(const ParticleArray<SimpleParticle>& a, float dtSec, float decay) override;
    void Collide(const ParticleArray<PhysicsParticle>&, float, float) override {}

private:
    template <typename Record>
    void Pass(const ParticleArray<Record>& array, float dtSec, float decay);

    float speed_ = 0.0f;
    float intensity_ = -1.0f;
};

// Frees every selected particle.
class Collector : public ParticleModifier {
public:
    Collector(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    void ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dtSec, float decay) override;
    void ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dtSec, float decay) override;
    void ApplyStyled(const ParticleArray<StyledParticle>& a, float dtSec, float decay) override;
    void ApplySimple(const ParticleArray<SimpleParticle>& a, float dtSec, float decay) override;
    void Collide(const ParticleArray<PhysicsParticle>&, float, float) override {}

private:
    template <typename Record>
    void Pass(const ParticleArray<Record>& array, float dtSec, float decay);
};

// Frees particles whose velocity leaves the bounds given ("min_velocity", "max_velocity").
class CollectIf : public ParticleModifier {
public:
    CollectIf(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    void ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dtSec, float decay) override;
    void ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dtSec, float decay) override;
    void ApplyStyled(const ParticleArray<StyledParticle>& a, float dtSec, float decay) override;
    void ApplySimple(const ParticleArray<SimpleParticle>& a, float dtSec, float decay) override;
    void Collide(const ParticleArray<PhysicsParticle>&, float, float) override {}

private:
    template <typename Record>
    void Pass(const ParticleArray<Record>& array, float dtSec, float decay);

    bool hasMin_ = false;
    bool hasMax_ = false;
    float min_ = 0.0f;
    float max_ = 0.0f;
};

// Starts one display change to "sprite" over "duration" for each particle not already changing.
class TransitionDisplay : public ParticleModifier {
public:
    TransitionDisplay(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    void ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dtSec, float decay) override;
    void ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dtSec, float decay) override;
    void ApplyStyled(const ParticleArray<StyledParticle>&, float, float) override {}
    void ApplySimple(const ParticleArray<SimpleParticle>&, float, float) override {}
    void Collide(const ParticleArray<PhysicsParticle>&, float, float) override {}
    Sprite* GetTarget() const { return target_.Get(); }

private:
    template <typename Record>
    void Pass(const ParticleArray<Record>& array);

    uint32_t duration_ = 0;  // ms
    WeakHandle<Sprite> target_;
};

// Walls along the modifier sprite's edit points that physics particles bounce off.
class Block : public ParticleModifier {
public:
    Block(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    void ApplyPhysics(const ParticleArray<PhysicsParticle>&, float, float) override {}
    void ApplyDisplay(const ParticleArray<DisplayParticle>&, float, float) override {}
    void ApplyStyled(const ParticleArray<StyledParticle>&, float, float) override {}
    void ApplySimple(const ParticleArray<SimpleParticle>&, float, float) override {}
    void Collide(const ParticleArray<PhysicsParticle>& array, float dtSec, float decay) override;

private:
    float decay_ = 0.95f;
    float verticalDecay_ = 1.0f;
};

// What container and trigger share: the new-particle bookkeeping, the total,
// the threshold table and its firing.
class Counting {
public:
    struct Threshold {
        uint32_t threshold = 1;
        SharedPtr<ActionList> list;
        bool fireOnce = true;
        bool reached = false;
        bool final = false;
    };

    uint32_t GetTotal() const { return total_; }
    bool IsStopped() const { return hasRun_ && runOnce_; }
    const std::vector<Threshold>& GetThresholds() const { return thresholds_; }

protected:
    // Reads the shared attributes and the threshold children.
    void ReadCounting(ParticleModifier& self, const XmlNode* element);
    // Step 6 of a pass: the thresholds the total has reached, in ascending order.
    void FireThresholds(ParticleModifier& self);

    SharedPtr<ActionList> list_;
    bool destroy_ = false;
    bool runOnce_ = false;
    bool hasRun_ = false;
    uint32_t total_ = 0;
    std::vector<Threshold> thresholds_;
};

// Counts particles entering its area, runs its list for them, changes a
// sprite attribute by the count and fires thresholds on the total.
class Container : public ParticleModifier, public Counting {
public:
    Container(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    void ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dtSec, float decay) override;
    void ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dtSec, float decay) override;
    void ApplyStyled(const ParticleArray<StyledParticle>& a, float dtSec, float decay) override;
    void ApplySimple(const ParticleArray<SimpleParticle>& a, float dtSec, float decay) override;
    void Collide(const ParticleArray<PhysicsParticle>&, float, float) override {}

private:
    template <typename Record>
    void Pass(const ParticleArray<Record>& array, float dtSec, float decay);

    std::string attribute_;
    ValueModifier<float> attributeMod_;
    bool hitTest_ = false;
    bool runEvery_ = false;
    float maxSpeed_ = -1.0f;
    float minSpeed_ = -1.0f;
};

// Counts particles entering (or with "inverted", leaving) its area and runs its list for each.
class Trigger : public ParticleModifier, public Counting {
public:
    Trigger(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    void ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dtSec, float decay) override;
    void ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dtSec, float decay) override;
    void ApplyStyled(const ParticleArray<StyledParticle>& a, float dtSec, float decay) override;
    void ApplySimple(const ParticleArray<SimpleParticle>& a, float dtSec, float decay) override;
    void Collide(const ParticleArray<PhysicsParticle>&, float, float) override {}

private:
    template <typename Record>
    void Pass(const ParticleArray<Record>& array, float dtSec, float decay);

    bool inverted_ = false;
};

// A pool that takes the particles falling on its pixels and fills, drains
// over time, fades a sprite set with its level and floats physics particles.
class WaterPool : public ParticleModifier {
public:
    WaterPool(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    void ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dtSec, float decay) override;
    void ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dtSec, float decay) override;
    void ApplyStyled(const ParticleArray<StyledParticle>& a, float dtSec, float decay) override;
    void ApplySimple(const ParticleArray<SimpleParticle>& a, float dtSec, float decay) override;
    void Collide(const ParticleArray<PhysicsParticle>&, float, float) override {}
    void Refresh() override;
    void Draw(Sprite*, const AttachedObject*, SpriteDrawData&) override {}

    float GetLevel() const { return level_; }
    SpriteSet* GetFadeSet() const { return fadeSet_.Get(); }

private:
    template <typename Record>
    void Collect(const ParticleArray<Record>& array, float dtSec);

    std::string attribute_;
    bool advancedFill_ = false;
    float fillSpeed_ = 1.0f;
    float drainSpeed_ = 0.0f;
    uint32_t drainDelay_ = 500;  // ms
    float buoyancy_ = 1.0f;
    WeakHandle<SpriteSet> fadeSet_;
    float level_ = 0.0f;
    // Clock time 0 is a real time: whether a refresh or a collection happened is kept apart.
    bool hasRefreshed_ = false;
    bool hasCollected_ = false;
    uint32_t lastRefresh_ = 0;
    uint32_t lastCollect_ = 0;
};

// Ties a character to physics particles: while the character is particle
// driven it follows the particle, otherwise the particle follows it.
class ParticleCharacter : public ParticleModifier {
public:
    ParticleCharacter(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    void ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dtSec, float decay) override;
    void ApplyDisplay(const ParticleArray<DisplayParticle>&, float, float) override {}
    void ApplyStyled(const ParticleArray<StyledParticle>&, float, float) override {}
    void ApplySimple(const ParticleArray<SimpleParticle>&, float, float) override {}
    void Collide(const ParticleArray<PhysicsParticle>&, float, float) override {}
    void Refresh() override {}

    Character* GetCharacter() const;
    bool IsPlaced() const { return placed_; }

private:
    WeakHandle<Layer> character_;
    bool followAngle_ = true;
    bool placed_ = false;
};

}  // namespace particlemodifiers
}  // namespace orvel
