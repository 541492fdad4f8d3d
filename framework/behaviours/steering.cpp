// The kinds that steer or free particles without counting them: arrow,
// attract, repel, force, speed, collector, collect_if and transition_display.
#include <algorithm>
#include <cmath>

#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/behaviours/behaviourmath.h"
#include "framework/behaviours/particlemodifierkinds.h"
#include "framework/core/tolerance.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/sprite.h"

namespace orvel::particlemodifiers {
namespace {

// v × decay + target × (1 − decay).
void Blend(FloatPoint& v, FloatPoint target, float decay) {
    // A decay of 1 leaves v as it is, and 0 replaces it with the target. With v.x 100, target.x 0
    // and decay 0.9 the result is 90, then 81 on the next call.
    v.x = v.x * decay + target.x * (1.0f - decay);
    v.y = v.y * decay + target.y * (1.0f - decay);
}

float Attribute(const XmlNode* e, const char* name, float fallback) {
    float v = fallback;
    if (e) e->ReadFloat(name, v, fallback);
    return v;
}

}  // namespace

// ---- arrow ----

Arrow::Arrow(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element)
    : ParticleModifier(owner, sprite, std::move(control), element) {}

// Bends particles towards the angle while aiming at the speed each already has. The blend mixes
// vectors, not angles: at decay 0.9 a particle moving at 100 straight against the arrow drops to
// 80 (90 less 10), so it slows to a near stop before it turns round.
template <typename Record>
void Arrow::Pass(const ParticleArray<Record>& array, float, float decay) {
    const FloatPoint up = RotatePoint(FloatPoint(0.0f, -1.0f), GetAngle());
    for (Record& p : array) {
        if (p.IsFree() || !Inside(p.position)) continue;
        // The floor of 0.1 under the root gives a particle at rest a target speed of about 0.32,
        // so the arrow can set it moving.
        const float length = std::sqrt(std::max(0.1f, p.velocity.LengthSquared()));
        Blend(p.velocity, FloatPoint(up.x * length, up.y * length), decay);
    }
}

// A template cannot be virtual, so each record kind has its own method and all four end in the one
// Pass. The kinds below repeat this pattern.
void Arrow::ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Arrow::ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Arrow::ApplyStyled(const ParticleArray<StyledParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Arrow::ApplySimple(const ParticleArray<SimpleParticle>& a, float dt, float decay) { Pass(a, dt, decay); }

void Arrow::Refresh() {
    if (Sprite* s = GetSprite()) s->SetAngle(GetAngle() - CV50::kHalfPi);
}

// ---- attract ----

Attract::Attract(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element)
    : ParticleModifier(owner, sprite, std::move(control), element), intensity_(Attribute(element, "intensity", 1.0f)) {}

// The target velocity is the offset to the sprite times the intensity, so the pull grows with
// distance: 50 units away with intensity 2 aims at speed 100, and at the sprite the target is 0,
// which brakes. A negative intensity points the target away.
template <typename Record>
void Attract::Pass(const ParticleArray<Record>& array, float, float decay) {
    const Sprite* s = GetSprite();
    if (!s) return;
    const FloatPoint at = s->GetPosition();
    for (Record& p : array) {
        if (p.IsFree() || !Inside(p.position)) continue;
        Blend(p.velocity, FloatPoint((at.x - p.position.x) * intensity_, (at.y - p.position.y) * intensity_), decay);
    }
}

void Attract::ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Attract::ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Attract::ApplyStyled(const ParticleArray<StyledParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Attract::ApplySimple(const ParticleArray<SimpleParticle>& a, float dt, float decay) { Pass(a, dt, decay); }

// ---- repel ----

Repel::Repel(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element)
    : ParticleModifier(owner, sprite, std::move(control), element), intensity_(Attribute(element, "intensity", 1.0f)) {}

// The offset from the sprite gives only the direction; the size comes from the particle's own
// speed times the root of the intensity. Speed 10 with intensity 4 aims at 20, whatever the
// distance inside the area.
template <typename Record>
void Repel::Pass(const ParticleArray<Record>& array, float, float decay) {
    const Sprite* s = GetSprite();
    if (!s) return;
    const FloatPoint at = s->GetPosition();
    // This is compared with a squared distance: a radius of 400 gives 4, so particles within 2
    // units of the sprite are passed over.
    const float near = GetRadius() * 0.01f;
    for (Record& p : array) {
        if (p.IsFree() || !Inside(p.position)) continue;
        FloatPoint d(p.position.x - at.x, p.position.y - at.y);
        if (!(d.LengthSquared() > near)) continue;
        // A particle on the sprite has no direction to be pushed in: d stays zero.
        SetLength(d, std::sqrt(std::max(0.1f, p.velocity.LengthSquared() * std::fabs(intensity_))));
        // The length used only the size of the intensity, since a root needs a value that is not
        // negative. The sign comes in here and turns the push into a pull.
        if (intensity_ < 0.0f) d = FloatPoint(-d.x, -d.y);
        Blend(p.velocity, d, decay);
    }
}

void Repel::ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Repel::ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Repel::ApplyStyled(const ParticleArray<StyledParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Repel::ApplySimple(const ParticleArray<SimpleParticle>& a, float dt, float decay) { Pass(a, dt, decay); }

// ---- force ----

Force::Force(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element)
    : ParticleModifier(owner, sprite, std::move(control), element),
      acceleration_(Attribute(element, "acceleration", 0.0f)),
      direction_(sprite ? sprite->GetAngle() : 0.0f) {}

template <typename Record>
void Force::Pass(const ParticleArray<Record>& array, float dtSec, float) {
    // One step serves the whole array, with no test for free records or for the area. With
    // acceleration 200, direction 0 and 0.05 s, each pass takes 10 from velocity.y.
    const FloatPoint a = RotatePoint(FloatPoint(0.0f, -acceleration_), direction_);
    const FloatPoint step(a.x * dtSec, a.y * dtSec);
    for (Record& p : array) {
        p.velocity.x += step.x;
        p.velocity.y += step.y;
    }
}

void Force::ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Force::ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Force::ApplyStyled(const ParticleArray<StyledParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Force::ApplySimple(const ParticleArray<SimpleParticle>& a, float dt, float decay) { Pass(a, dt, decay); }

void Force::Refresh() {
    Sprite* s = GetSprite();
    if (!s) return;
    // With a control, GetAngle() is the source and the sprite is turned to show it. Without one,
    // the sprite's own angle is the source and is not written back. Pass reads only direction_, so
    // a new angle acts from the next Refresh.
    if (!GetControl().empty()) {
        direction_ = GetAngle();
        s->SetAngle(GetAngle() - CV50::kHalfPi);
    } else {
        direction_ = s->GetAngle();
    }
}

// ---- speed ----

ModifySpeed::ModifySpeed(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element)
    : ParticleModifier(owner, sprite, std::move(control), element),
      speed_(Attribute(element, "speed", 0.0f)),
      intensity_(Attribute(element, "intensity", -1.0f)) {}

template <typename Record>
void ModifySpeed::Pass(const ParticleArray<Record>& array, float, float decay) {
    // A positive intensity reshapes the decay: 0.9 with intensity 2 becomes 0.81, a faster
    // approach. The default of -1 leaves the decay unchanged.
    const float f = intensity_ > 0.0f ? std::pow(decay, intensity_) : decay;
    const float target = speed_ * speed_;
    // The tolerance is held against squared speeds: speed 100 gives 5 around 10000, so a particle
    // is left alone only between about 99.975 and 100.025. The blend below also works on squares:
    // with f 0.5, speed 50 goes to about 79, not 75.
    const float tolerance = speed_ * 0.05f;
    for (Record& p : array) {
        if (p.IsFree() || !Inside(p.position)) continue;
        const float l2 = p.velocity.LengthSquared();
        if (IsWithin(l2, target, tolerance)) continue;
        // A particle at rest has no direction to keep: it stays at rest.
        SetLength(p.velocity, std::sqrt(std::max(0.0f, l2 * f + target * (1.0f - f))));
    }
}

void ModifySpeed::ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void ModifySpeed::ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void ModifySpeed::ApplyStyled(const ParticleArray<StyledParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void ModifySpeed::ApplySimple(const ParticleArray<SimpleParticle>& a, float dt, float decay) { Pass(a, dt, decay); }

// ---- collector ----

Collector::Collector(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element)
    : ParticleModifier(owner, sprite, std::move(control), element) {}

// Setting the age to 0 is all that takes a particle: its position and velocity stay as they were.
template <typename Record>
void Collector::Pass(const ParticleArray<Record>& array, float, float) {
    for (Record& p : array)
        if (!p.IsFree() && Inside(p.position)) p.age = 0;
}

void Collector::ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Collector::ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Collector::ApplyStyled(const ParticleArray<StyledParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Collector::ApplySimple(const ParticleArray<SimpleParticle>& a, float dt, float decay) { Pass(a, dt, decay); }

// ---- collect_if ----

CollectIf::CollectIf(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element)
    : ParticleModifier(owner, sprite, std::move(control), element) {
    if (element) {
        // The results of the reads are kept beside the values, so that a given limit of 0 differs
        // from a missing one.
        hasMin_ = element->ReadFloat("min_velocity", min_, 0.0f);
        hasMax_ = element->ReadFloat("max_velocity", max_, 0.0f);
    }
}

template <typename Record>
void CollectIf::Pass(const ParticleArray<Record>& array, float, float) {
    if (!hasMin_ && !hasMax_) return;
    for (Record& p : array) {
        // The limits apply to each component, not to the speed, and y is negated so that up counts
        // as positive. With a minimum of 10, velocity (20, -30) reads as 20 and 30 and stays,
        // while (20, 5) reads as 20 and -5 and is taken. Position plays no part.
        const FloatPoint v = p.velocity;
        if ((hasMin_ && (v.x < min_ || -v.y < min_)) || (hasMax_ && (v.x > max_ || -v.y > max_))) p.age = 0;
    }
}

void CollectIf::ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void CollectIf::ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void CollectIf::ApplyStyled(const ParticleArray<StyledParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void CollectIf::ApplySimple(const ParticleArray<SimpleParticle>& a, float dt, float decay) { Pass(a, dt, decay); }

// ---- transition_display ----

TransitionDisplay::TransitionDisplay(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element)
    : ParticleModifier(owner, sprite, std::move(control), element) {
    if (!element) return;
    int32_t ms = 0;
    element->ReadMilliseconds("duration", ms, 0);
    // A negative duration becomes 0; cast directly, -1 ms would turn into some 49 days.
    duration_ = ms > 0 ? uint32_t(ms) : 0;
    if (const char* text = element->GetAttribute("sprite"); text && *text)
        target_ = ObjectRef(text).Resolve(Context(owner, sprite));
}

template <typename Record>
void TransitionDisplay::Pass(const ParticleArray<Record>& array) {
    // A target that is gone (or never was) gives no display.
    const DisplayIndex display = array.displays ? array.displays->Add(target_.Get()) : 0;
    for (Record& p : array) {
        // A time other than 0 marks a particle already in transition. Without this test the next
        // pass would store the new display as the previous one, and the old picture would be lost.
        if (p.transitionTime != 0) continue;
        p.previousDisplay = p.display;
        p.display = display;
        p.transitionTime = duration_;
    }
}

void TransitionDisplay::ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float, float) { Pass(a); }
void TransitionDisplay::ApplyDisplay(const ParticleArray<DisplayParticle>& a, float, float) { Pass(a); }

}  // namespace orvel::particlemodifiers
