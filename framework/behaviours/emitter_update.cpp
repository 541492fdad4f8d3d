// Running emitters: attaching an instance, the per-frame update of each
// particle kind (clocks, life, modifiers, emission, births, the particle
// steps and contacts) and the draw of its live particles as tinted quads.
#include <algorithm>
#include <cmath>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "framework/behaviours/behaviourmath.h"
#include "framework/behaviours/emitter.h"
#include "framework/scene/particlefield.h"
#include "framework/behaviours/particlemodifier.h"
#include "framework/core/clock.h"
#include "framework/core/quad.h"
#include "framework/core/randomstream.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

namespace orvel {
namespace {

using CV50::DebugLog;
using CV50::FormatArgs;

using CV50::kTwoPi;

// Ids start at 1 and are not reused during the run. The modifiers' bookkeeping for an array is
// keyed by this id, so a new instance can't be taken for a deleted one.
uint64_t NextInstanceId() {
    static uint64_t next = 0;
    return ++next;
}

float Random() { return DefaultRandomStream()->NextFloat(); }

// base + int(random x span), clamped to the unsigned range; spans may be negative.
uint32_t RandomTime(uint32_t base, int32_t span) {
    // Double holds every 32-bit value exactly, which float does not. With base 1000, span -400 and
    // a draw of 0.5 the result is 800; with base 100 it would be -100 and is clamped to 0.
    const double extra = std::trunc(double(Random()) * double(span));
    return uint32_t(std::clamp(double(base) + extra, 0.0, 4294967295.0));
}

// Each channel (red, green, blue, alpha, one draw each) = minimum + int(random x span).
uint32_t RandomColor(uint32_t minimum, uint32_t span) {
    uint32_t c = 0;
    // The draws come from the shared default stream, so changing this channel order changes the
    // colours a given random sequence produces.
    for (int shift : {16, 8, 0, 24}) {
        const uint32_t lo = (minimum >> shift) & 0xFF;
        const uint32_t s = (span >> shift) & 0xFF;
        // With minimum 0x80, span 0x40 and a draw of 0.5 the channel is 0xA0. The cap at 255 keeps
        // a large sum from spilling into the next channel's bits.
        const uint32_t v = std::min<uint32_t>(lo + uint32_t(Random() * float(s)), 255);
        c |= v << shift;
    }
    return c;
}

// The modifier slot of each particle kind.
void Apply(ParticleModifier* m, const ParticleArray<SimpleParticle>& a, float dt, float decay) {
    // Overload resolution on the record type picks the modifier method, which lets Run stay a
    // single template for the four kinds.
    m->ApplySimple(a, dt, decay);
}
void Apply(ParticleModifier* m, const ParticleArray<StyledParticle>& a, float dt, float decay) {
    m->ApplyStyled(a, dt, decay);
}
void Apply(ParticleModifier* m, const ParticleArray<DisplayParticle>& a, float dt, float decay) {
    m->ApplyDisplay(a, dt, decay);
}
void Apply(ParticleModifier* m, const ParticleArray<PhysicsParticle>& a, float dt, float decay) {
    m->ApplyPhysics(a, dt, decay);
}

// Calls f on every modifier attached to every sprite bound to the emitting sprite, in list order.
template <typename F>
void ForEachBoundModifier(Sprite* sprite, F f) {
    for (size_t i = 0; i < sprite->GetAttachedObjectCount(); ++i) {
        Sprite* bound = GetBoundModifierSprite(sprite->GetAttachedObject(i));
        // Null covers both an attached object of another type and a binding whose modifier sprite
        // is gone; either is passed over.
        if (!bound) continue;
        for (size_t j = 0; j < bound->GetAttachedObjectCount(); ++j) {
            if (ParticleModifier* m = GetParticleModifier(bound->GetAttachedObject(j))) f(m);
        }
    }
}

}  // namespace

int32_t EmitterAttachmentType() {
    // A function-local static gives the type a value on the first call, so code that runs during
    // static initialisation in another source file can ask for it at any point.
    static const int32_t type = NewAttachedObjectType();
    return type;
}

int32_t BoundModifierAttachmentType() {
    static const int32_t type = NewAttachedObjectType();
    return type;
}

namespace {
// Taken at static initialisation, as the other attachment kinds are.
const int32_t gEmitterTypes = EmitterAttachmentType() + BoundModifierAttachmentType();
}  // namespace

// The definition must not be null, since its speed is read below; AttachEmitterToSprite checks
// that first. The parameter has been moved from by the time the body runs, so the body reads the
// member.
EmitterInstance::EmitterInstance(SharedPtr<Emitter> def, Layer* owner, Sprite* displaySprite)
    : definition(std::move(def)), layer(owner), id(NextInstanceId()) {
    displays.Add(displaySprite);
    // Births use this copy, so a change to one instance's base speed leaves the other instances of
    // the definition alone.
    baseSpeed = definition->speed;
}

EmitterInstance::~EmitterInstance() { ParticleModifier::ForgetArray(id); }

// Scans the whole array, free records included, so the cost follows the definition's max and not
// the number of live particles.
size_t EmitterInstance::LiveCount() const {
    auto live = [](const auto& array) {
        return size_t(std::count_if(array.begin(), array.end(), [](const auto& r) { return !r.IsFree(); }));
    };
    switch (definition->kind) {
        case 0: return live(simple);
        case 1: return live(styled);
        case 2: return live(display);
        default: return live(physics);
    }
}

AttachedObject* Emitter::Attach(const std::string& name, EmitterInstance* instance) {
    AttachedObject* object = AttachedObject::Create(EmitterAttachmentType(), name, instance);
    // The callbacks capture a shared pointer, not this, so the definition lives as long as an
    // attached object can still call into it. The instance must therefore carry this same
    // definition.
    SharedPtr<Emitter> self = instance->definition;
    object->SetUpdateCallback([self](Sprite* sprite, const AttachedObject* o) { self->Update(sprite, o); });
    auto draw = [self](Sprite* sprite, const AttachedObject* o) { self->Draw(sprite, o); };
    // The choice is made once, here; changing drawOnTop later does not move objects that are
    // already attached.
    if (drawOnTop)
        object->SetPostDrawCallback(draw);
    else
        object->SetPreDrawCallback(draw);
    // The attached object owns the instance through this callback. The instance is deleted first
    // because its pointer is read from the object, which is destroyed next.
    object->SetDetachCallback([](Sprite*, const AttachedObject* o) {
        delete static_cast<EmitterInstance*>(o->GetData());
        AttachedObject::Destroy(const_cast<AttachedObject*>(o));
    });
    return object;
}

AttachedObject* AttachEmitterToSprite(const SharedPtr<Emitter>& definition, Layer* layer, Sprite* sprite,
                                      const std::string& attachPoint, const std::string& name, bool active,
                                      Sprite* display, uint32_t life, uint32_t activeTime, const std::string& control,
                                      bool visible, float radius) {
    if (!definition || !sprite) {
        DebugLog(FormatArgs("Warning: emitter %s not attached: %s", name.c_str(),
                            definition ? "no sprite" : "no definition"));
        return nullptr;
    }
    const Emitter& def = *definition;
    auto* instance = new EmitterInstance(definition, layer, display);
    instance->attachPoint = attachPoint;
    instance->control = control;
    instance->active = active;
    // The random share is drawn only when the caller passes 0. With emitterLife 2000,
    // emitterLifeSpan 1000 and a draw of 0.25 the life is 2250 ms. If the definition yields 0 too,
    // Run never ends the instance by age.
    instance->life = life != 0 ? life : RandomTime(def.emitterLife, def.emitterLifeSpan);
    instance->activeTime = activeTime != 0 ? activeTime : RandomTime(def.activeTime, def.activeTimeSpan);
    instance->visible = visible;
    instance->radius = radius;
    // Only the array of the definition's kind is filled, and Run reuses its records without adding
    // more, so max caps the live particles. The kind must be settled before this point and stay as
    // it is, or Update and Draw would walk an empty array.
    switch (def.kind) {
        case 0: AppendFreeParticles(instance->simple, def.max); break;
        case 1: AppendFreeParticles(instance->styled, def.max); break;
        case 2: AppendFreeParticles(instance->display, def.max); break;
        default: AppendFreeParticles(instance->physics, def.max); break;
    }
    AttachedObject* object = definition->Attach(name, instance);
    // From here the sprite's detach frees the object and its instance. Run detaches by itself when
    // the life is over, so a caller must not rely on the returned pointer beyond that.
    sprite->Attach(object);
    return object;
}

EmitterInstance* GetEmitterInstance(const AttachedObject* object) {
    // The type test must come before the cast, because the data pointer of another attached object
    // leads to something else. The other functions here use the null result as their guard.
    if (!object || object->GetType() != EmitterAttachmentType()) return nullptr;
    return static_cast<EmitterInstance*>(object->GetData());
}

void ActivateEmitterAttachment(const AttachedObject* object) {
    EmitterInstance* in = GetEmitterInstance(object);
    // An instance that is already active keeps its clocks; restarting them would cost it one time
    // step and the emission time it has saved up.
    if (!in || in->active) return;
    in->active = true;
    in->hasLastTime = false;
    // While inactive, CountEmissions leaves lastEmission alone. Without this reset, a 5000 ms
    // pause at an emitTime of 100 would count as 50 births at once. As elapsed is kept, an
    // instance past its activeTime is switched off again by Run.
    in->hasLastEmission = false;
    in->lastTime = 0;
    in->lastEmission = 0;
}

void DeactivateEmitterAttachment(const AttachedObject* object) {
    // Only births stop. Live particles go on moving and being drawn, and elapsed still counts
    // towards the life.
    if (EmitterInstance* in = GetEmitterInstance(object)) in->active = false;
}

AttachedObject* BindModifierSprite(Sprite* emitting, Sprite* modifier, const std::string& name) {
    if (!emitting || !modifier) {
        DebugLog(
            FormatArgs("Warning: bind_modifier %s: no %s sprite", name.c_str(), emitting ? "modifier" : "emitter"));
        return nullptr;
    }
    SpriteLinkRecord* record = TakeSpriteLinkRecord();
    record->sprite = modifier;
    AttachedObject* object = AttachedObject::Create(BoundModifierAttachmentType(), name, record);
    object->SetDetachCallback([](Sprite*, const AttachedObject* o) {
        // The record is handed back before the object that points to it is destroyed. The modifier
        // sprite itself is not owned by the binding and is left alone.
        GiveSpriteLinkRecord(static_cast<SpriteLinkRecord*>(o->GetData()));
        AttachedObject::Destroy(const_cast<AttachedObject*>(o));
    });
    emitting->Attach(object);
    return object;
}

Sprite* GetBoundModifierSprite(const AttachedObject* object) {
    if (!object || object->GetType() != BoundModifierAttachmentType()) return nullptr;
    return static_cast<SpriteLinkRecord*>(object->GetData())->sprite.Get();
}

void Emitter::Update(Sprite* sprite, const AttachedObject* object) {
    EmitterInstance* in = GetEmitterInstance(object);
    if (!in) return;
    switch (kind) {
        case 0: Run(sprite, object, *in, in->simple); break;
        case 1: Run(sprite, object, *in, in->styled); break;
        case 2: Run(sprite, object, *in, in->display); break;
        default: Run(sprite, object, *in, in->physics); break;
    }
}

void Emitter::Draw(Sprite* sprite, const AttachedObject* object) {
    EmitterInstance* in = GetEmitterInstance(object);
    // An invisible emitter still runs its updates, so its particles are already under way when it
    // is shown again.
    if (!in || !in->visible) return;
    switch (kind) {
        case 0: Render(*in, in->simple); break;
        case 1: Render(*in, in->styled); break;
        case 2: Render(*in, in->display); break;
        default: Render(*in, in->physics); break;
    }
}

namespace {

// One update's time step and what its births and moves share.
struct EmitterStep {
    // Milliseconds, and nonzero whenever Birth or Move sees it, since Run returns early on 0.
    uint32_t dt = 0;
    float dtSec = 0.0f;
    // Damping for this step, 0.95 to the power of the step in seconds.
    float decay = 0.0f;
    // The driver's angle and scale.
    float driveAngle = 0.0f;
    float driveScale = 0.0f;
    // The attach point births start from, in the sprite's frame.
    FloatPoint offset;
    // The layer's field and its size to normalise by; null without one.
    ParticleField* field = nullptr;
    // Set together with the field, and only read when the field is not null.
    float invW = 0.0f, invH = 0.0f;
};

// Particles that touched something in the collide pass: moved back to the
// contact, spun by the glance, bounced and slowed.
void ResolveContacts(std::vector<PhysicsParticle>& array, float dtSec) {
    for (PhysicsParticle& p : array) {
        // A fraction below 1 marks a contact during the last move; 2 is the resting value for
        // none. The negated test also skips a fraction that is not a number.
        if (p.IsFree() || !(p.contactFraction < 1.0f)) continue;
        // The contact lies at that fraction of the way from the previous position: from x 10 to x
        // 20 with 0.25 gives 12.5. Move must therefore save previousPosition before it changes
        // position.
        p.position.x = p.previousPosition.x + (p.position.x - p.previousPosition.x) * p.contactFraction;
        p.position.y = p.previousPosition.y + (p.position.y - p.previousPosition.y) * p.contactFraction;
        const float cross = p.velocity.x * p.contactNormal.y - p.velocity.y * p.contactNormal.x;
        // A spin of -1 would divide by zero: the spin stays.
        if (p.spin + 1.0f != 0.0f) p.spin += (cross * dtSec * 0.02f) / (p.spin + 1.0f);
        // Only motion into the surface counts; a particle already leaving gets 0 and just the
        // friction. With velocity (0, 100), normal (0, -1) and bounce 0.5, d is -100, k is -150
        // and the new y velocity is -50 before friction.
        const float d = std::min(p.contactNormal.x * p.velocity.x + p.contactNormal.y * p.velocity.y, 0.0f);
        const float k = (1.0f + p.contactBounce) * d;
        p.velocity.x = (p.velocity.x - p.contactNormal.x * k) * p.contactFriction;
        p.velocity.y = (p.velocity.y - p.contactNormal.y * k) * p.contactFriction;
        // Clears the contact, so the next update does not pull the particle back again.
        p.contactFraction = 2.0f;
    }
}

// How many free records this update fills.
template <typename Record>
uint32_t CountEmissions(const Emitter& e, EmitterInstance& in, const std::vector<Record>& array, uint32_t now) {
    // The flag is tested first, so an inactive emitter changes neither its burst state nor its
    // emission clock.
    if (!in.active) return 0;
    if (e.burst) {
        const bool anyFree = std::any_of(array.begin(), array.end(), [](const Record& r) { return r.IsFree(); });
        const bool noneLive = std::all_of(array.begin(), array.end(), [](const Record& r) { return r.IsFree(); });
        // A latch: a closed burst opens only once no particle is live, and an open one stays open
        // until no record is free. With max 3 it fills all three records, then waits for all three
        // to end before it starts again.
        in.burstOpen = in.burstOpen ? anyFree : noneLive;
        if (!in.burstOpen) return 0;
    }
    // Zero means no pacing, so every free record may be filled in this update. It also keeps the
    // division below away from zero.
    if (e.emitTime == 0) return e.max;
    const uint32_t steps = (now - in.lastEmission) / e.emitTime;
    // The clock advances by whole intervals only, which carries the remainder over. With
    // lastEmission 1000, now 1250 and emitTime 100 there are 2 births and the clock stands at
    // 1200, so 50 ms count towards the next one.
    in.lastEmission += steps * e.emitTime;
    return std::min(steps, e.max);
}

// A birth's place in the layer: a point of the shape around the attach point.
FloatPoint BirthPosition(const Emitter& e, Sprite* sprite, const FloatPoint& offset) {
    FloatPoint p;
    switch (e.shape) {
        case kShapeRectangle:
            // shapeA is half the width: with 50 the offset runs from -50 to 50, and a draw of 0.75
            // gives 25.
            p.x = (Random() - 0.5f) * 2.0f * e.shapeA + offset.x;
            p.y = (Random() - 0.5f) * 2.0f * e.shapeB + offset.y;
            break;
        case kShapeCircle: {
            // The radius is drawn evenly, not the area, so births crowd towards the centre.
            const float r = Random() * e.shapeA;
            p = RotatePoint(FloatPoint(r, 0.0f), Random() * kTwoPi);
            p.x += offset.x;
            p.y += offset.y;
            break;
        }
        case kShapeBounds:
        case kShapePixel: {
            IntRect b;
            // These two shapes use the sprite's own bounds and ignore the attach point's offset.
            sprite->GetLocalBounds(b);
            // For the pixel shape shapeA holds the number of tries, rounded to the nearest whole
            // number and at least 1: 9.6 gives 10. If no try hits, the last point drawn is used.
            const int32_t tries = e.shape == kShapeBounds ? 1 : std::max(1, int32_t(e.shapeA + 0.5f));
            for (int32_t i = 0; i < tries; ++i) {
                p.x = float(b.left) + Random() * float(b.Width());
                p.y = float(b.top) + Random() * float(b.Height());
                if (e.shape == kShapeBounds || sprite->HitTest(p, sprite->GetClickMode())) break;
            }
            break;
        }
        case kShapePoint: p = offset; break;
        default: break;
    }
    // Every shape is worked out in the sprite's frame and converted once. From then on the
    // particle lives in layer coordinates and does not follow the sprite.
    sprite->LocalToLayer(p);
    return p;
}

template <typename Record>
void Birth(const Emitter& e, Record& p, EmitterInstance& in, Sprite* sprite, const EmitterStep& step) {
    constexpr bool kPhysics = std::is_same_v<Record, PhysicsParticle>;
    constexpr bool kDisplay = std::is_same_v<Record, DisplayParticle>;
    // True for display particles as well, which get the styled fields and then the display fields
    // below.
    constexpr bool kStyled = std::is_same_v<Record, StyledParticle> || kDisplay;
    // Move ends a particle by setting its age to 0, so a live one needs a nonzero age. The step
    // supplies it, because Run has already returned when dt is 0.
    p.age = step.dt;
    p.position = BirthPosition(e, sprite, step.offset);
    const float v = (in.baseSpeed + Random() * e.speedSpan) * step.driveScale;
    const float h = step.driveAngle + e.heading + Random() * e.headingSpan;
    // Up is negative y, so a speed of 100 at heading 0 gives (0, -100) before the turn by h.
    p.velocity = RotatePoint(FloatPoint(0.0f, -v), h);
    // A refilled record still holds the previous particle's path; without this, the first contact
    // could be placed along it.
    p.previousPosition = p.position;
    if constexpr (kStyled) {
        p.scaleFactor = e.modifyMin + Random() * e.modifySpan;
        // The velocity must be set before this line. When the particle follows its velocity no
        // random number is drawn for the angle.
        p.angle = e.orientToVelocity ? PointAngle(p.velocity) : e.angle + Random() * e.angleSpan;
        p.spin = e.spin + Random() * e.spinSpan;
        p.startColor = RandomColor(e.startColorMin, e.startColorSpan);
        p.endColor = RandomColor(e.endColorMin, e.endColorSpan);
        p.lifetime = RandomTime(e.lifetime, e.lifetimeSpan);
        p.previousVelocity = p.velocity;
    }
    if constexpr (kDisplay || kPhysics) {
        p.previousDisplay = 0;
        p.transitionTime = 0;
        p.transitionElapsed = 0;
        // Index 0 stands for no display, and Render's groups start at 1, so such a particle runs
        // without being drawn.
        p.display = in.GetDisplay() ? 1 : 0;
    }
    if constexpr (kPhysics) {
        // Physics particles take angle and spin as the styled ones do, but no scale factor,
        // colours or lifetime of their own.
        p.angle = e.orientToVelocity ? PointAngle(p.velocity) : e.angle + Random() * e.angleSpan;
        p.spin = e.spin + Random() * e.spinSpan;
        p.previousVelocity = p.velocity;
        p.contactFraction = 2.0f;
        p.radius = in.radius;
    }
}

// One live particle's step: age, field, turn, display transition and move.
template <typename Record>
void Move(const Emitter& e, Record& p, const EmitterStep& step) {
    constexpr bool kSimple = std::is_same_v<Record, SimpleParticle>;
    constexpr bool kPhysics = std::is_same_v<Record, PhysicsParticle>;
    constexpr bool kDisplay = std::is_same_v<Record, DisplayParticle>;
    const float dtSec = step.dtSec;
    // The steps are generic lambdas so that each is compiled only for the record types that reach
    // it. A simple particle has no call to turn or transition and so needs none of their fields.
    auto fieldStep = [&](auto& q) {
        if (!step.field) return;
        // Positions become fractions of the layer: x 400 in a layer 800 wide gives 0.5. A particle
        // outside the layer gives a value outside 0 to 1.
        const float u = q.position.x * step.invW, v = q.position.y * step.invH;
        // Pushing wins when both flags are set: the particle stirs the field and keeps its own
        // velocity. Otherwise the sampled field is added to the velocity once per update.
        if (e.pushField)
            step.field->Push(u, v, FloatPoint(q.velocity.x * e.fieldScale, q.velocity.y * e.fieldScale));
        else {
            const FloatPoint f = step.field->Sample(u, v);
            q.velocity.x += f.x * e.fieldScale;
            q.velocity.y += f.y * e.fieldScale;
        }
    };
    auto turn = [&](auto& q) {
        if (e.orientToVelocity) {
            q.angle = PointAngle(q.velocity);
        } else {
            // Spin is in radians per update, so it is not multiplied by the time step. An angle of
            // 0.1 with spin 0.3 falls to -0.2 and wraps to about 6.08.
            q.angle -= q.spin;
            if (q.angle < 0.0f) q.angle += kTwoPi;
        }
    };
    auto transition = [&](auto& q) {
        if (q.transitionTime == 0) return;
        q.transitionElapsed += step.dt;
        if (q.transitionElapsed >= q.transitionTime) {
            // Capped so that Render's blend stops at 1: with a time of 200, 190 plus a step of 16
            // is held at 200. Clearing previousDisplay then ends the cross-fade.
            q.transitionElapsed = q.transitionTime;
            q.previousDisplay = 0;
        }
    };
    auto atRest = [&](const auto& q) {
        // A particle that stood still stays still until its squared speed reaches the threshold
        // times the step. With moveThreshold 100 and 0.016 s the limit is 1.6, a speed of about
        // 1.26. A threshold of 0 never holds anything.
        const float prev = q.previousVelocity.LengthSquared();
        return prev > -0.001f && prev < 0.001f && q.velocity.LengthSquared() < e.moveThreshold * dtSec;
    };

    if constexpr (kSimple) {
        // Tested before the step, so a particle that reaches the lifetime in this update is freed
        // by the next one.
        if (e.lifetime != 0 && p.age >= e.lifetime) {
            p.age = 0;
        } else {
            p.age += step.dt;
            fieldStep(p);
            p.previousPosition = p.position;
            p.position.x += p.velocity.x * dtSec;
            p.position.y += p.velocity.y * dtSec;
        }
    } else if constexpr (kPhysics) {
        // Physics moves first, with the velocity the modifiers and contacts have just left, and
        // works out the next velocity afterwards. The saved position is the start of the path that
        // the next update's Collide and ResolveContacts work on. This branch does not test the
        // lifetime.
        p.previousPosition = p.position;
        p.position.x += p.velocity.x * dtSec;
        p.position.y += p.velocity.y * dtSec;
        p.age += step.dt;
        transition(p);
        fieldStep(p);
        turn(p);
        if (atRest(p)) {
            p.velocity = FloatPoint();
        } else {
            // This damps the change since the last update, not the velocity itself. Going from 100
            // to 120 with inertia 1 and decay 0.95 gives 119; with inertia 0 the change is dropped
            // and the particle keeps its old velocity.
            const float k = step.decay * e.inertia;
            p.velocity.x = p.previousVelocity.x + (p.velocity.x - p.previousVelocity.x) * k;
            p.velocity.y = p.previousVelocity.y + (p.velocity.y - p.previousVelocity.y) * k;
        }
        p.previousVelocity = p.velocity;
        p.spin *= step.decay * e.inertia;
    } else {
        if (e.lifetime != 0 && p.age >= e.lifetime) {
            p.age = 0;
        } else {
            p.age += step.dt;
            if constexpr (kDisplay) transition(p);
            // The turn comes before the field step, so a particle that follows its velocity faces
            // the way it was going before this update's field. Physics particles do these two the
            // other way round.
            turn(p);
            fieldStep(p);
            if (atRest(p)) p.velocity = FloatPoint();
            p.previousVelocity = p.velocity;
            p.previousPosition = p.position;
            p.position.x += p.velocity.x * dtSec;
            p.position.y += p.velocity.y * dtSec;
            // The particle's own lifetime is tested after the step, so its record is free at once
            // and Run can refill it in the same walk.
            if (p.lifetime != 0 && p.age >= p.lifetime) p.age = 0;
        }
    }
}

// The lists the bound modifiers queued. They may detach the emitter's
// instance or destroy the sprite, so the sprites are gathered first.
void RunBoundModifierLists(Sprite* sprite) {
    Sprite* single = nullptr;
    size_t boundCount = 0;
    for (size_t i = 0; i < sprite->GetAttachedObjectCount(); ++i) {
        if (Sprite* bound = GetBoundModifierSprite(sprite->GetAttachedObject(i))) {
            single = bound;
            ++boundCount;
        }
    }
    // The usual single binding needs no list, as the sprite is used right away and nothing is read
    // after the call.
    if (boundCount == 1) {
        ParticleModifier::RunQueuedLists(single);
    } else if (boundCount > 1) {
        std::vector<WeakHandle<Sprite>> bound;
        for (size_t i = 0; i < sprite->GetAttachedObjectCount(); ++i)
            if (Sprite* s = GetBoundModifierSprite(sprite->GetAttachedObject(i))) bound.emplace_back(s);
        // Running one sprite's lists may destroy a later one, so each weak handle is resolved only
        // when its turn comes.
        for (const WeakHandle<Sprite>& s : bound)
            if (Sprite* live = s.Get()) ParticleModifier::RunQueuedLists(live);
    }
}

}  // namespace

// The order matters: modifiers and contacts work on the positions left by the previous update,
// then the driver is read, then particles move and are born, and the queued lists run last because
// they may delete the instance.
template <typename Record>
void Emitter::Run(Sprite* sprite, const AttachedObject* object, EmitterInstance& in, std::vector<Record>& array) {
    // 1-2: the clock. A sprite without a clock of its own runs on the frame time.
    const Clock* clock = sprite->GetClock();
    const uint32_t now = clock ? clock->Elapsed() : GetFrameTime();
    // On the first update after creation or activation the step comes out as 0, so that update
    // only sets the clocks and returns.
    if (!in.hasLastTime) {
        in.lastTime = now;
        in.hasLastTime = true;
    }
    if (!in.hasLastEmission) {
        in.lastEmission = now;
        in.hasLastEmission = true;
    }
    EmitterStep step;
    step.dt = now - in.lastTime;
    // A stopped clock freezes everything: no ageing, no modifiers and no births.
    if (step.dt == 0) return;
    step.dtSec = float(step.dt) * 0.001f;
    // Expressed per second, so the damping does not depend on the frame rate: a 16 ms step gives
    // about 0.9992, and steps adding up to one second multiply to 0.95.
    step.decay = std::pow(0.95f, step.dtSec);
    in.lastTime = now;
    // 3-5: active time and life; a detach deletes the instance, so nothing of it is touched after.
    if (in.activeTime != 0 && in.elapsed >= in.activeTime) in.active = false;
    // Tested before this step is added. With a life of 1000 and steps of 400, elapsed goes 400,
    // 800, 1200 and the fourth step detaches. Particles still live then go with the instance.
    if (in.life != 0 && in.elapsed >= in.life) {
        sprite->Detach(const_cast<AttachedObject*>(object));
        return;
    }
    in.elapsed += step.dt;

    // 6: the bound modifiers see the whole array; they queue lists, never run them here.
    const ParticleArray<Record> view{array.data(), array.size(), &in.displays, in.id};
    ForEachBoundModifier(sprite, [&](ParticleModifier* m) { Apply(m, view, step.dtSec, step.decay); });
    if constexpr (std::is_same_v<Record, PhysicsParticle>) {
        // A second pass, so contacts are looked for after every bound modifier has applied its
        // effect. They are resolved only when all the modifiers have had their turn.
        ForEachBoundModifier(sprite, [&](ParticleModifier* m) { m->Collide(view, step.dtSec, step.decay); });
        ResolveContacts(array, step.dtSec);
    }

    // 7: the driver. A control that names no attached sprite leaves the emitting sprite's own.
    step.driveAngle = sprite->GetAngle();
    step.driveScale = sprite->GetScale();
    if (!in.control.empty()) {
        if (Sprite* c = AttachedObject::GetSprite(sprite->FindAttachedObject(in.control))) {
            step.driveAngle = c->GetAngle();
            step.driveScale = c->GetScale();
            // The emitting sprite takes over the driver's angle, which also turns the births'
            // shape through LocalToLayer. The driver's scale is not passed on to the sprite and
            // affects only the speed at birth.
            sprite->SetAngle(step.driveAngle);
        }
    }

    // 8: the emission count.
    uint32_t count = CountEmissions(*this, in, array, now);

    // 9: the field, when the layer has one and a size to normalise by.
    if (pushField || followField) {
        if (Layer* layer = in.layer.Get()) {
            int32_t w = 0, h = 0;
            layer->GetSize(w, h);
            // An empty layer would make the inverse sizes divide by zero; without a field the
            // field step does nothing.
            if (w > 0 && h > 0) {
                step.field = layer->GetParticleField();
                step.invW = 1.0f / float(w);
                step.invH = 1.0f / float(h);
            }
        }
    }

    // Births: the offset of the attach point, the shape's point in the sprite's frame, to the layer.
    if (!in.attachPoint.empty() && sprite->GetTypeId() == sprites::Flipbook::TypeId()) {
        const auto* book = static_cast<const sprites::Flipbook*>(sprite);
        const int32_t index = book->FindAttachPoint(in.attachPoint);
        // The offset ends at zero for index -3 and for a failed lookup, so births then start from
        // the sprite's origin.
        if (index != -3 && !book->GetAttachPoint(index, step.offset)) step.offset = FloatPoint();
    }

    // 10: the walk. A record freed here may be refilled in the same walk.
    for (Record& p : array) {
        // Moving comes before filling, so a newborn is not moved in the update that creates it.
        // Births left over when the walk ends are dropped, as count is not kept between updates.
        if (!p.IsFree()) Move(*this, p, step);
        if (p.IsFree() && count > 0) {
            --count;
            Birth(*this, p, in, sprite, step);
        }
    }

    // Last: nothing of the instance is touched from here on.
    RunBoundModifierLists(sprite);
}

template <typename Record>
void Emitter::Render(EmitterInstance& in, std::vector<Record>& array) {
    constexpr bool kSimple = std::is_same_v<Record, SimpleParticle>;
    constexpr bool kPhysics = std::is_same_v<Record, PhysicsParticle>;
    constexpr bool kDisplay = std::is_same_v<Record, DisplayParticle>;
    constexpr bool kGrouped = kDisplay || kPhysics;

    // Kind 0 lives by the definition's lifetime, the others by their own.
    auto OwnLife = [&](const Record& p) -> uint32_t {
        if constexpr (kSimple || kPhysics)
            return lifetime;
        else
            return p.lifetime;
    };
    // Draws the particles of one display together, so that the texture is set once for the whole
    // group.
    auto drawGroup = [&](DisplayIndex group) {
        Sprite* shown = in.displays.Get(group);
        if (!shown) return;
        SpriteDrawData prepared;
        prepared.color = shown->GetColor();
        prepared.renderMode = shown->GetRenderMode();
        FloatPoint offset;
        bool isPrepared = false;
        bool first = true;
        for (const Record& p : array) {
            if (p.IsFree()) continue;
            uint32_t alphaOverride = 255;
            if constexpr (kGrouped) {
                // With a transition of 200 ms at 50 the fraction is 0.25: the particle is drawn at
                // about three quarters alpha in its old display's group and one quarter in the new
                // one's.
                const float u = p.transitionTime != 0 ? float(p.transitionElapsed) / float(p.transitionTime) : 0.0f;
                if (p.previousDisplay == group && p.previousDisplay != 0)
                    alphaOverride = 255 - LerpByte(0, 255, u);
                else if (p.display == group)
                    alphaOverride = p.previousDisplay != 0 ? LerpByte(0, 255, u) : 255;
                else
                    continue;
            }
            if (!isPrepared) {
                // Done at the first particle that needs this display, so an unused one costs no
                // preparation. A result of 0 skips the whole group.
                if (shown->PrepareDraw(prepared, offset) == 0) return;
                isPrepared = true;
            }
            SpriteDrawData d = prepared;
            d.position = p.position;
            float s = 1.0f;
            float t = 0.0f;
            if constexpr (!kPhysics) {
                const uint32_t life = OwnLife(p);
                // An unlimited life has no fraction to go by, so a tiny constant keeps the
                // particle at practically its starting scale and colour.
                t = life != 0 ? float(p.age) / float(life) : 0.00001f;
                // From scale 1 to 3, a particle aged 250 of 1000 ms gets 1.5.
                s = scaleStart + (scaleEnd - scaleStart) * t;
                if constexpr (!kSimple) s *= p.scaleFactor;
            }
            if constexpr (kSimple) {
                d.up = FloatPoint(0.0f, -s);
            } else {
                // The length of the up vector carries the scale and its direction the angle.
                d.up = RotatePoint(FloatPoint(0.0f, -s), p.angle);
            }
            d.Translate(offset);
            uint32_t color = prepared.color;
            if constexpr (!kSimple && !kPhysics) color = LerpColor(p.startColor, p.endColor, t);
            // The alpha byte is replaced, not multiplied: for these kinds the cross-fade decides
            // it, whatever alpha the display's or the particle's colour had.
            if constexpr (kGrouped) color = (color & 0x00FFFFFFu) | (alphaOverride << 24);
            if constexpr (!kPhysics) {
                const uint32_t life = OwnLife(p);
                uint32_t alpha = color >> 24;
                // A fadeIn of 0 never passes this test, so the division is not reached. With alpha
                // 200, age 50 and fadeIn 200 the result is 50. Fade-in wins where the two fades
                // overlap.
                if (p.age < fadeIn) {
                    alpha = LerpByte(0, uint8_t(alpha), float(p.age) / float(fadeIn));
                } else if (life - p.age < fadeOut) {
                    // The product is taken in 64 bits because alpha times a long remaining time
                    // can exceed 32. With alpha 255, 100 ms left and a fadeOut of 200 the result
                    // is 127.
                    alpha = uint32_t(uint64_t(alpha) * (life - p.age) / fadeOut);
                }
                color = (color & 0x00FFFFFFu) | (std::min<uint32_t>(alpha, 255) << 24);
            }
            d.color = color;
            if (first) {
                SetQuadTexture(d);
                // Cleared at the first quad that gets this far, not at the first record, since
                // free records and those of other groups are skipped above.
                first = false;
            } else {
                DrawTintedQuad(d);
            }
        }
    };
    if constexpr (kGrouped) {
        // Slot 0 means no display, so the groups start at 1. A particle in transition belongs to
        // two groups and is drawn in both.
        for (DisplayIndex g = 1; g < in.displays.Size(); ++g) drawGroup(g);
    } else {
        drawGroup(1);
    }
}

}  // namespace orvel
