/*
 * Reads particle system definitions from XML, keeps them by template name and runs named instances
 * of them, each attached to a sprite. An instance has a fixed pool of particles, each linked into
 * either the free or the live list. The sprite's update callback ages the live ones, returns the
 * dead to the free list and then spawns from it; the callback before or after the sprite's own
 * drawing draws the stamp for the live ones. An instance deletes itself when its attachment
 * detaches, and its definition must stay alive as long as it updates and draws.
 */
#include "framework/behaviours/particlesystem.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "framework/behaviours/behaviourmath.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/core/quad.h"
#include "framework/core/randomstream.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteimage.h"
#include "framework/scene/gamedata.h"

namespace orvel {
namespace {

using CV50::DebugLog;
using CV50::FormatArgs;

// A failed load is remembered as a null entry.
std::map<std::string, std::unique_ptr<ParticleSys>, std::less<>>& Definitions() {
    // Built on the first call, so it is ready even when asked for during static initialisation.
    // The transparent std::less lets a string_view be looked up without building a string.
    static std::map<std::string, std::unique_ptr<ParticleSys>, std::less<>> definitions;
    return definitions;
}

// Plain pointers: the map does not own the instances. Each one erases its entry and deletes itself
// in its detach callback.
std::map<std::string, ParticleSystemInstance*, std::less<>>& Instances() {
    static std::map<std::string, ParticleSystemInstance*, std::less<>> instances;
    return instances;
}

// The stamps hold images of the image cache: they go before it does.
void DeleteDefinitions(const EventShutdownArgListType&) { DeleteParticleSystemDefinitions(); }
EventConnection gShutdownConnection(&DeleteDefinitions);

// Seconds to milliseconds; a negative time is 0.
uint32_t ReadTime(XmlNode* element, const char* name) {
    int32_t ms = 0;
    if (element) element->ReadMilliseconds(name, ms, 0);
    return ms > 0 ? uint32_t(ms) : 0;
}

float ReadFloatOf(XmlNode* element, const char* name, float fallback) {
    float value = fallback;
    if (element) element->ReadFloat(name, value, fallback);
    return value;
}

// Float to int32, truncated toward zero; NaN is 0 and the ends clamp.
int32_t TruncInt(float value) {
    // NaN is the one value unequal to itself. 2147483647.0f rounds to 2^31 as a float, so the
    // tests leave only values that fit; casting any other would be undefined.
    if (!(value == value)) return 0;
    if (value <= -2147483648.0f) return INT32_MIN;
    if (value >= 2147483647.0f) return INT32_MAX;
    return int32_t(value);
}

// Never 0, which would seed from the clock.
uint32_t SeedFromName(const std::string& name) { return uint32_t(std::hash<std::string>{}(name) % 0x7ffffffeu) + 1u; }

}  // namespace

int32_t ParticleSystemAttachmentType() {
    static const int32_t type = NewAttachedObjectType();
    return type;
}

// root must not be null, but its children may be missing: the helpers then give their fallbacks.
ParticleSys::ParticleSys(XmlNode* root) {
    systemLifetime = ReadTime(root, "system_lifetime");
    if (XmlNode* e = root->FindChild("particles")) {
        lifetime = ReadTime(e, "lifetime");
        e->ReadUInt("variance", variance, 0);
        e->ReadUInt("max", max, 0);
        if (max > kMaxParticles) {
            DebugLog(FormatArgs("Warning: particle system max %u cut to %u", max, kMaxParticles));
            max = kMaxParticles;
        }
        float rate = 0.0f;
        // A rate of 50 gives 20 ms per particle. A rate of 0 gives infinity and a negative one a
        // negative time, and Spawn makes nothing for either. Without a rate Spawn fills every free
        // slot at once.
        if (e->ReadFloat("generate_rate", rate, 0.0f)) {
            hasRate = true;
            msPerParticle = 1000.0f / rate;
        }
        e->ReadBool("orient_to_velocity", orientToVelocity, false);
    }
    restart = ReadTime(root->FindChild("restart"), "time");
    fadeIn = ReadTime(root->FindChild("fade_in"), "time");
    fadeOut = ReadTime(root->FindChild("fade_out"), "time");
    XmlNode* velocity = root->FindChild("velocity");
    direction = ReadFloatOf(velocity, "direction", 0.0f);
    randomTolerance = ReadFloatOf(velocity, "random_tolerance", 0.0f);
    startSpeed = ReadFloatOf(velocity, "start_speed", 0.0f);
    endSpeed = ReadFloatOf(velocity, "end_speed", 0.0f);
    if (XmlNode* e = root->FindChild("attractor")) {
        attractorDirection = ReadFloatOf(e, "direction", 0.0f);
        attractorWeight = ReadFloatOf(e, "weight", 0.0f);
        const std::string_view word = e->GetAttributeOr("behavior", "");
        behavior = word == "modulate"   ? kBehaviorModulate
                   : word == "flipflop" ? kBehaviorFlipflop
                   : word == "rotate"   ? kBehaviorRotate
                                        : kBehaviorNone;
        if (behavior != kBehaviorNone) behaviorAmount = ReadFloatOf(e, "behavior_amount", 0.0f);
    }
    if (XmlNode* e = root->FindChild("start_color")) startColor = ReadColorValue(e, nullptr, "color", 0);
    // The end colour starts as the start colour, so a definition without end_color has equal ends
    // and its particles skip the colour blend.
    endColor = startColor;
    if (XmlNode* e = root->FindChild("end_color")) endColor = ReadColorValue(e, nullptr, "color", 0);
    startScale = ReadFloatOf(root->FindChild("start_scale"), "amount", 1.0f);
    endScale = ReadFloatOf(root->FindChild("end_scale"), "amount", 1.0f);
    if (XmlNode* e = root->FindChild("roll")) {
        rollRate = ReadFloatOf(e, "rate", 0.0f);
        e->ReadBool("random_start", randomStart, false);
    }
    XmlNode* size = root->FindChild("emitter_size");
    width = ReadFloatOf(size, "width", 0.0f);
    height = ReadFloatOf(size, "height", 0.0f);
    // A ring reuses width and height as its inner and outer radius and overrides emitter_size, so
    // it must be read after it.
    if (XmlNode* e = root->FindChild("emitter_ring")) {
        ring = true;
        width = ReadFloatOf(e, "inner", 0.0f);
        height = ReadFloatOf(e, "outer", 0.0f);
    }
    if (XmlNode* e = root->FindChild("sprite")) {
        if (XmlNode* child = e->FirstChild()) {
            // The folder object lives to the end of this block, so it covers the creation of the
            // stamp. Only the first child of the element is used.
            ScopedSpriteFolder folder("particlesystems");
            stamp_.reset(CreateSprite(nullptr, child, ""));
        }
    }
}

ParticleSys::~ParticleSys() = default;

// The instance belongs to its attachment, so callers must not delete it. A name already in use now
// finds the new instance, while the older one stays on its sprite and keeps running. sprite must
// not be null.
ParticleSystemInstance* ParticleSys::CreateInstance(const std::string& name, Sprite* sprite) {
    auto* instance = new ParticleSystemInstance(this, name, sprite);
    sprite->Attach(instance->GetAttachment());
    Instances()[name] = instance;
    return instance;
}

// Members are initialised in the order of their declaration, so name_ must be declared before
// random_, whose seed reads it. The parameter name is already moved from by then.
ParticleSys::ParticleSystemInstance::ParticleSystemInstance(ParticleSys* definition, std::string name, Sprite* sprite)
    : name_(std::move(name)),
      particles_(new SystemParticle[definition->max]),
      definition_(definition),
      sprite_(sprite),
      random_(SeedFromName(name_)),
      attachment_(ParticleSystemAttachmentType(), std::string(), nullptr) {
    // Pushed from the back, so the list starts at slot 0: with max 3 the slots go in as 2, 1, 0
    // and come out as 0, 1, 2.
    for (uint32_t i = definition->max; i > 0; --i) {
        particles_[i - 1].next = free_;
        free_ = &particles_[i - 1];
    }
    freeCount_ = definition->max;
    attachment_.SetUpdateCallback([this](Sprite*, const AttachedObject*) { Update(); });
    // Both draw callbacks are set and drawInFront_ is tested at each call, so the flag can change
    // at any time and just one of them draws.
    attachment_.SetPreDrawCallback([this](Sprite*, const AttachedObject*) {
        if (!drawInFront_) Draw();
    });
    attachment_.SetPostDrawCallback([this](Sprite*, const AttachedObject*) {
        if (drawInFront_) Draw();
    });
    attachment_.SetDetachCallback([this](Sprite*, const AttachedObject*) {
        // After a replacement the entry is the newer instance's.
        auto it = Instances().find(name_);
        if (it != Instances().end() && it->second == this) Instances().erase(it);
        // Must come last: the lookup above still reads name_ and this, and nothing may touch the
        // instance afterwards.
        delete this;
    });
    // Starting from now keeps the first dt from covering all the time before the instance existed.
    const uint32_t now = GetFrameTime();
    lastUpdate_ = now;
    activationTime_ = now;
    activationSet_ = true;
}

ParticleSys::ParticleSystemInstance::~ParticleSystemInstance() = default;

// Turning on restarts the clocks, so time spent inactive is not emitted in one burst. Turning off
// clears activationSet_, which lets Update time the restart pause with the same field; live
// particles play on to their end.
void ParticleSys::ParticleSystemInstance::SetActive(bool active) {
    if (active) {
        lastUpdate_ = GetFrameTime();
        activationTime_ = lastUpdate_;
        activationSet_ = true;
    } else {
        activationSet_ = false;
    }
    active_ = active;
}

// The pull to add for a step of s seconds. With rotate each call also moves the accumulator by
// behaviorAmount, so the turn goes by updates, not by time, and Update must call this just once.
FloatPoint ParticleSys::ParticleSystemInstance::AttractorVelocity(float s) {
    const ParticleSys& def = *definition_;
    if (!(def.attractorWeight > 0.0f)) return FloatPoint();
    float h = def.attractorDirection;
    if (def.behavior == kBehaviorFlipflop) h *= accumulator_;
    if (def.behavior == kBehaviorRotate) {
        accumulator_ += def.behaviorAmount;
        // A wrap lands on the other end and drops the excess: 179 plus 5 becomes -179.999, not
        // -176.
        if (accumulator_ > 180.0f) accumulator_ = -179.999f;
        if (accumulator_ < -180.0f) accumulator_ = 179.999f;
        h += accumulator_;
    }
    FloatPoint a = DirectionFromDegrees(h);
    const float k = s * def.attractorWeight;
    return FloatPoint(a.x * k, a.y * k);
}

// Ends the activation when its time is up, handles the idle state, then works out the pull and the
// spawn area, ages the live particles and spawns.
void ParticleSys::ParticleSystemInstance::Update() {
    const ParticleSys& def = *definition_;
    const uint32_t now = GetFrameTime();
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    const uint32_t dt = now - lastUpdate_;
    lastUpdate_ = now;
    const float s = float(dt) * 0.001f;
    if (active_ && def.systemLifetime != 0 && activationSet_ && now - activationTime_ >= def.systemLifetime)
        SetActive(false);
    // The restart pause begins once the last particle is gone, not at deactivation. With restart
    // 2000, a first idle update at 5000 stamps the time and the first one at 7000 or later
    // reactivates; spawning begins an update after that.
    if (!active_ && !live_) {
        if (def.restart != 0) {
            if (!activationSet_) {
                activationTime_ = now;
                activationSet_ = true;
            } else if (now - activationTime_ >= def.restart) {
                SetActive(true);
            }
        }
        return;
    }
    const FloatPoint a = AttractorVelocity(s);

    IntRect bounds;
    sprite_->GetWorldBounds(bounds);
    // Worked out anew at each update that is not idle, so the spawn area follows the sprite. One
    // positive side is enough to use the size: width 100 and height 0 give a horizontal line
    // through the centre.
    if (def.ring || (def.width <= 0.0f && def.height <= 0.0f)) {
        rect_ = bounds;
    } else {
        // The sum is taken in 64 bits, as two large int32 edges could overflow.
        const int32_t cx = int32_t((int64_t(bounds.left) + bounds.right) / 2);
        const int32_t cy = int32_t((int64_t(bounds.top) + bounds.bottom) / 2);
        const int32_t hw = TruncInt(def.width / 2.0f);
        const int32_t hh = TruncInt(def.height / 2.0f);
        rect_ = IntRect{int32_t(int64_t(cx) - hw), int32_t(int64_t(cx) + hw), int32_t(int64_t(cy) - hh),
                        int32_t(int64_t(cy) + hh)};
    }

    SystemParticle* previous = nullptr;
    SystemParticle* p = live_;
    while (p) {
        // Saved before the particle can be relinked, since freeing it points p->next into the free
        // list.
        SystemParticle* next = p->next;
        // A particle with exactly dt left survives this update with 0 remaining, so its end values
        // are still drawn once.
        if (p->remaining < dt) {
            if (previous)
                previous->next = next;
            else
                live_ = next;
            p->next = free_;
            free_ = p;
            --liveCount_;
            ++freeCount_;
            p = next;
            continue;
        }
        p->remaining -= dt;
        const uint32_t a0 = p->age;
        p->age += dt;
        // Old age plus new remaining is the life less this step, so t runs from 0 on the first
        // update to 1 when nothing remains. With life 1000 and dt 100, the update from age 500
        // gives 500 / 900, and the one from age 900 gives 900 / 900.
        const double total = double(a0) + double(p->remaining);
        // Lifetime 0 at dt 0 would be 0 / 0.
        const float t = total > 0.0 ? float(double(a0) / total) : 0.0f;
        // Fade-in wins where the two overlap: with both 200 and a life of 300, age 150 gives 0.75
        // although fewer than 200 ms remain.
        if (def.fadeIn != 0 && a0 < def.fadeIn) {
            p->fade = float(a0) / float(def.fadeIn);
        } else if (def.fadeOut != 0 && p->remaining < def.fadeOut) {
            p->fade = float(p->remaining) / float(def.fadeOut);
        } else {
            p->fade = 1.0f;
        }
        if (p->colorChanges) p->color = LerpColor(def.startColor, def.endColor, t);
        // From here the velocity is the move of this step in pixels: speed 100 at dt 16 is 1.6.
        // Only its heading carries over, bent a little more by the pull each time. A zero step is
        // skipped because a length of 0 would lose that heading.
        if (p->moving && s > 0.0f) {
            SetLength(p->velocity, SmoothLerp(def.startSpeed, def.endSpeed, t) * s);
            if (def.attractorWeight > 0.0f) {
                p->velocity.x += a.x;
                p->velocity.y += a.y;
            }
            p->position.x += p->velocity.x;
            p->position.y += p->velocity.y;
        }
        if (!def.orientToVelocity && def.rollRate != 0.0f) p->roll += def.rollRate * s;
        if (def.endScale != def.startScale) p->scale = SmoothLerp(def.startScale, def.endScale, t);
        previous = p;
        p = next;
    }
    // After the loop, so that slots just freed can be reused and new particles are not aged by a
    // step that came before their birth.
    if (active_) Spawn(dt);
}

void ParticleSys::ParticleSystemInstance::Spawn(uint32_t dt) {
    const ParticleSys& def = *definition_;
    float owed = 0.0f;
    size_t n = 0;
    if (!def.hasRate) {
        n = freeCount_;
        owed = float(n);
    } else if (def.msPerParticle > 0.0f && std::isfinite(def.msPerParticle)) {
        // At 20 ms per particle a dt of 50 owes 2.5: two are made and 0.5 is carried, so the next
        // 50 ms owe 3.
        owed = float(dt) / def.msPerParticle + carry_;
        // Capped before the conversion: a long hitch owes more than any integer holds.
        n = owed >= float(freeCount_) ? freeCount_ : size_t(owed);
    } else {
        // A rate of 0 or below owes nothing, and must not build a carry either.
        carry_ = 0.0f;
        return;
    }
    // The stream is the instance's own, seeded from its name. Adding, dropping or reordering a
    // draw below changes every later particle of the sequence.
    RandomStream& random = random_;
    size_t taken = 0;
    while (n > 0 && free_) {
        SystemParticle* p = free_;
        free_ = p->next;
        --freeCount_;
        uint32_t life = def.lifetime;
        // The variance is a percentage of the lifetime: with lifetime 1000, variance 50 and a draw
        // of 0.5 the extra is 250, so the particle lives 1250 ms. The sum is clamped to what
        // uint32_t holds.
        if (def.variance != 0) {
            const double extra =
                std::trunc(double(def.lifetime) * (double(random.NextFloat()) * double(def.variance) * 0.01));
            const double total = double(def.lifetime) + extra;
            life = total >= 4294967295.0 ? UINT32_MAX : total <= 0.0 ? 0 : uint32_t(total);
        }
        p->remaining = life;
        p->age = 0;
        if (def.ring) {
            // An even angle, then a radius between inner and outer: 20 and 60 with a draw of 0.25
            // give 30. The centre is that of the sprite's bounds, which Update puts in rect_ for a
            // ring.
            const float b = random.NextFloat() * 360.0f * CV50::kDegToRad;
            const float q = random.NextFloat() * (def.height - def.width) + def.width;
            const int32_t cx = int32_t((int64_t(rect_.left) + rect_.right) / 2);
            const int32_t cy = int32_t((int64_t(rect_.top) + rect_.bottom) / 2);
            p->position = FloatPoint(std::cos(b) * q + float(cx), std::sin(b) * q + float(cy));
        } else {
            float x = float(rect_.left);
            // Offsets are cut to whole pixels. A side with no extent stays at its first edge and
            // takes no draw from the stream.
            if (rect_.left < rect_.right)
                x = float(int64_t(rect_.left) +
                          int64_t(random.NextFloat() * float(int64_t(rect_.right) - int64_t(rect_.left))));
            float y = float(rect_.top);
            if (rect_.top < rect_.bottom)
                y = float(int64_t(rect_.top) +
                          int64_t(random.NextFloat() * float(int64_t(rect_.bottom) - int64_t(rect_.top))));
            p->position = FloatPoint(x, y);
        }
        // A new particle can be drawn before its first ageing, so with a fade-in it must start
        // transparent.
        p->fade = def.fadeIn != 0 ? 0.0f : 1.0f;
        p->color = def.startColor;
        p->colorChanges = def.startColor != def.endColor;
        p->scale = def.startScale;
        p->moving = def.startSpeed > 0.0f || def.endSpeed > 0.0f || def.attractorWeight > 0.0f;
        if (p->moving) {
            float heading = def.direction;
            // The tolerance is added to one side of the direction, not around it: direction 90,
            // tolerance 30 and a draw of 0.5 head for 105.
            if (def.randomTolerance != 0.0f) heading += random.NextFloat() * def.randomTolerance;
            p->velocity = DirectionFromDegrees(heading);
            SetLength(p->velocity, def.startSpeed);
        }
        if (!def.orientToVelocity && def.randomStart) p->roll = 180.0f - random.NextFloat() * 360.0f;
        // Added at the head, so the newest particles are drawn first and older ones over them.
        p->next = live_;
        live_ = p;
        ++liveCount_;
        --n;
        ++taken;
    }
    // Only the unmade fraction is kept. With the pool full the debt is dropped, or it would come
    // out as a burst once slots free up.
    carry_ = freeCount_ > 0 ? owed - float(taken) : 0.0f;
}

void ParticleSys::ParticleSystemInstance::Draw() {
    Sprite* stamp = definition_->GetStamp();
    // The stamp is shared by all instances of the definition, and nothing is drawn in a frame
    // where its LoadStep returns true.
    if (!live_ || !stamp || stamp->LoadStep()) return;
    SpriteDrawData d;
    d.color = stamp->GetColor();
    d.renderMode = stamp->GetRenderMode();
    FloatPoint offset;
    if (stamp->PrepareDraw(d, offset) == 0) return;
    const bool orient = definition_->orientToVelocity;
    bool first = true;
    for (const SystemParticle* p = live_; p; p = p->next) {
        // Direction (0, s), roll 0 or a fall, draws the stamp upright, as a sprite
        // at angle 0 and an emitter particle are drawn: the quad's up is (0, -s).
        const FloatPoint direction = orient ? p->velocity : DirectionFromDegrees(p->roll);
        FloatPoint up(-direction.x, -direction.y);
        SetLength(up, p->scale);
        d.up = up;
        const float fade = std::clamp(p->fade, 0.0f, 1.0f);
        // The fade replaces the alpha byte of the particle's colour: 0.5 becomes 127, or 0x7F.
        d.color = (p->color & 0x00FFFFFFu) | (uint32_t(fade * 255.0f) << 24);
        d.position = p->position;
        d.Translate(offset);
        // The whole list uses one stamp, so its texture is set once, with the first particle.
        if (first) {
            SetQuadTexture(d);
            first = false;
        } else {
            DrawTintedQuad(d);
        }
    }
}

// A name already loaded is read again and its old definition destroyed, so
// CreateParticleSystemInstance looks it up first.
ParticleSys* LoadParticleSystem(const std::string& templateName) {
    auto& definitions = Definitions();
    auto it = definitions.find(templateName);
    if (it != definitions.end() && !it->second) return nullptr;  // failed before: said once
    XmlDocumentId document = 0;
    XmlNode* root =
        LoadAndParseFile(CV50::TString(FormatArgs("particlesystems/%s.ops", templateName.c_str())), &document);
    if (!root) {
        DebugLog(FormatArgs("Warning: particle system %s cannot be read", templateName.c_str()));
        definitions[templateName] = nullptr;
        return nullptr;
    }
    auto definition = std::make_unique<ParticleSys>(root);
    // Kept as read: flipflop multiplies the heading by an accumulator only rotate moves, which stays 0.
    if (definition->behavior == ParticleSys::kBehaviorFlipflop)
        DebugLog(FormatArgs("Warning: particle system %s: attractor behavior \"flipflop\" always pulls at heading 0",
                            templateName.c_str()));
    // Only now, as the constructor above reads the document through root.
    if (document) ReleaseXmlDocument(document);
    ParticleSys* result = definition.get();
    definitions[templateName] = std::move(definition);
    return result;
}

// Null both for a name never loaded and for one that failed; LoadParticleSystem tells them apart.
ParticleSys* FindParticleSystem(std::string_view templateName) {
    auto it = Definitions().find(templateName);
    return it == Definitions().end() ? nullptr : it->second.get();
}

ParticleSystemInstance* CreateParticleSystemInstance(const std::string& templateName, const std::string& name,
                                                     Sprite* sprite) {
    ParticleSys* definition = FindParticleSystem(templateName);
    if (!definition) definition = LoadParticleSystem(templateName);
    // Tested after the load, so an empty name or a null sprite still leaves the definition loaded.
    if (!definition || name.empty() || !sprite) return nullptr;
    return definition->CreateInstance(name, sprite);
}

// The pointer is good only until the instance's attachment detaches, so look it up again rather
// than keep it.
ParticleSystemInstance* FindParticleSystemInstance(std::string_view name) {
    auto it = Instances().find(name);
    return it == Instances().end() ? nullptr : it->second;
}

void SetParticleSystemActive(std::string_view name, bool active) {
    if (ParticleSystemInstance* instance = FindParticleSystemInstance(name)) instance->SetActive(active);
}

void SetParticleSystemDrawInFront(std::string_view name, bool flag) {
    if (ParticleSystemInstance* instance = FindParticleSystemInstance(name)) instance->SetDrawInFront(flag);
}

void SetParticleSystemRect(std::string_view name, const IntRect& rect) {
    if (ParticleSystemInstance* instance = FindParticleSystemInstance(name)) instance->SetRect(rect);
}

size_t ParticleSystemInstanceCount() { return Instances().size(); }

// Destroys the stamps too and forgets failed loads, so those names are tried again. Instances read
// their definition at each update and draw, so none may run after this.
void DeleteParticleSystemDefinitions() { Definitions().clear(); }

}  // namespace orvel
