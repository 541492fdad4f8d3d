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

namespace orvel {

class Character;
class SpriteSet;

namespace particleModifiers {

// The four particle slots of a kind that treats every particle kind alike.
// A kind gives its pass whole (Pass) or split (Begin, Step, End: see
// ParticleModifier::BeginSteps); a split pass whose Begin says kOwnPass runs
// Pass instead. There is no collision pass.
template <typename Kind>
class EveryKind : public ParticleModifier {
public:
    using ParticleModifier::ParticleModifier;
    void ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dtSec, float decay) override {
        Run(a, dtSec, decay);
    }
    void ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dtSec, float decay) override {
        Run(a, dtSec, decay);
    }
    void ApplyStyled(const ParticleArray<StyledParticle>& a, float dtSec, float decay) override {
        Run(a, dtSec, decay);
    }
    void ApplySimple(const ParticleArray<SimpleParticle>& a, float dtSec, float decay) override {
        Run(a, dtSec, decay);
    }
    void Collide(const ParticleArray<PhysicsParticle>&, float, float) override {}
    StepMode BeginSteps(const ParticleArray<PhysicsParticle>& a, float dtSec, float decay) override {
        return self().Begin(a, dtSec, decay);
    }
    StepMode BeginSteps(const ParticleArray<DisplayParticle>& a, float dtSec, float decay) override {
        return self().Begin(a, dtSec, decay);
    }
    StepMode BeginSteps(const ParticleArray<StyledParticle>& a, float dtSec, float decay) override {
        return self().Begin(a, dtSec, decay);
    }
    StepMode BeginSteps(const ParticleArray<SimpleParticle>& a, float dtSec, float decay) override {
        return self().Begin(a, dtSec, decay);
    }
    void Steps(const ParticleArray<PhysicsParticle>& a, size_t begin, size_t end) override {
        self().Step(a, begin, end);
    }
    void Steps(const ParticleArray<DisplayParticle>& a, size_t begin, size_t end) override {
        self().Step(a, begin, end);
    }
    void Steps(const ParticleArray<StyledParticle>& a, size_t begin, size_t end) override {
        self().Step(a, begin, end);
    }
    void Steps(const ParticleArray<SimpleParticle>& a, size_t begin, size_t end) override {
        self().Step(a, begin, end);
    }
    void EndSteps() override { self().End(); }

    // What a kind without the one or the other form has; its own hide these.
    template <typename Record>
    void Pass(const ParticleArray<Record>&, float, float) {}
    template <typename Record>
    StepMode Begin(const ParticleArray<Record>&, float, float) {
        return StepMode::kOwnPass;
    }
    template <typename Record>
    void Step(const ParticleArray<Record>&, size_t, size_t) {}
    void End() {}

private:
    Kind& self() { return static_cast<Kind&>(*this); }
    template <typename Record>
    void Run(const ParticleArray<Record>& a, float dtSec, float decay) {
        if (self().Begin(a, dtSec, decay) == StepMode::kOwnPass) {
            self().Pass(a, dtSec, decay);
            return;
        }
        self().Step(a, 0, a.count);
        self().End();
    }
};

// Turns selected velocities toward the modifier's angle; the sprite points along it.
class Arrow : public EveryKind<Arrow> {
public:
    Arrow(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    template <typename Record>
    void Pass(const ParticleArray<Record>& array, float dtSec, float decay);
    void Refresh() override;
};

// Pulls selected particles toward the modifier sprite ("intensity").
class Attract : public EveryKind<Attract> {
public:
    Attract(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    template <typename Record>
    StepMode Begin(const ParticleArray<Record>& array, float dtSec, float decay);
    template <typename Record>
    void Step(const ParticleArray<Record>& array, size_t begin, size_t end);
    void End() {}

private:
    float intensity_ = 1.0f;
    // The pass under way: whether there is a sprite, where it stood, the area and the decay.
    bool stepping_ = false;
    FloatPoint at_;
    ParticleArea area_;
    float decay_ = 1.0f;
};

// Pushes selected particles away from the modifier sprite, a negative "intensity" toward it.
class Repel : public EveryKind<Repel> {
public:
    Repel(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    template <typename Record>
    void Pass(const ParticleArray<Record>& array, float dtSec, float decay);

private:
    float intensity_ = 1.0f;
};

// Accelerates every particle ("acceleration", px/s²) along the modifier's
// angle, or without a control sprite along the modifier sprite's own angle.
class Force : public EveryKind<Force> {
public:
    Force(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    template <typename Record>
    void Pass(const ParticleArray<Record>& array, float dtSec, float decay);
    void Refresh() override;

private:
    float acceleration_ = 0.0f;
    float direction_ = 0.0f;
};

// Brings the speed of selected particles toward "speed" (direction kept).
class ModifySpeed : public EveryKind<ModifySpeed> {
public:
    ModifySpeed(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    template <typename Record>
    void Pass(const ParticleArray<Record>& array, float dtSec, float decay);

private:
    float speed_ = 0.0f;
    float intensity_ = -1.0f;
};

// Frees every selected particle.
class Collector : public EveryKind<Collector> {
public:
    Collector(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    template <typename Record>
    void Pass(const ParticleArray<Record>& array, float dtSec, float decay);
};

// Frees particles whose velocity leaves the bounds given ("min_velocity", "max_velocity").
class CollectIf : public EveryKind<CollectIf> {
public:
    CollectIf(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    template <typename Record>
    void Pass(const ParticleArray<Record>& array, float dtSec, float decay);

private:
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
    bool HasRun() const { return hasRun_; }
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
class Container : public EveryKind<Container>, public Counting {
public:
    Container(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    // A pass that may run its list moves the sprite on the way: that one runs alone, as Pass.
    template <typename Record>
    void Pass(const ParticleArray<Record>& array, float dtSec, float decay);
    template <typename Record>
    StepMode Begin(const ParticleArray<Record>& array, float dtSec, float decay);
    template <typename Record>
    void Step(const ParticleArray<Record>& array, size_t begin, size_t end);
    void End();

private:
    // The count's last steps: the total, the attribute and the thresholds.
    void Count(Sprite* s, uint32_t entered);

    // The split pass under way.
    Sprite* stepSprite_ = nullptr;
    ParticleMap* stepMap_ = nullptr;
    ParticleArea stepArea_;
    uint32_t stepEntered_ = 0;
    std::string attribute_;
    ValueModifier<float> attributeMod_;
    bool hitTest_ = false;
    bool runEvery_ = false;
    float maxSpeed_ = -1.0f;
    float minSpeed_ = -1.0f;
};

// Counts particles entering (or with "inverted", leaving) its area and runs its list for each.
class Trigger : public EveryKind<Trigger>, public Counting {
public:
    Trigger(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    template <typename Record>
    void Pass(const ParticleArray<Record>& array, float dtSec, float decay);

private:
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

}  // namespace particleModifiers
}  // namespace orvel
