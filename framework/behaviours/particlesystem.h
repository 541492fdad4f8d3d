#pragma once
// Particle systems: light-weight effects bound to a sprite (dust, embers,
// bubbles). A definition is read once from "particlesystems/%s.ops" and cached
// under its template name for the run; named instances run from it, each on
// its own sprite through one embedded attached object, with particle records
// allocated once and recycled through a free list.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "framework/scene/attachedobject.h"
#include "framework/core/randomstream.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

class Sprite;
class XmlNode;

struct SystemParticle {
    SystemParticle* next = nullptr;
    FloatPoint position;
    FloatPoint velocity;
    float scale = 1.0f;
    float roll = 0.0f;  // degrees
    float fade = 1.0f;
    uint32_t age = 0;        // ms
    uint32_t remaining = 0;  // ms
    uint32_t color = 0;      // ARGB
    bool colorChanges = false;
    bool moving = false;
};

// The attachment kind of particle-system instances.
int32_t ParticleSystemAttachmentType();

class ParticleSys {
public:
    enum Behavior : int32_t { kBehaviorNone = 0, kBehaviorModulate = 1, kBehaviorFlipflop = 2, kBehaviorRotate = 3 };
    // Larger particle counts are cut to this (logged).
    static constexpr uint32_t kMaxParticles = 65536;

    class ParticleSystemInstance {
    public:
        ParticleSystemInstance(ParticleSys* definition, std::string name, Sprite* sprite);
        ~ParticleSystemInstance();
        ParticleSystemInstance(const ParticleSystemInstance&) = delete;
        ParticleSystemInstance& operator=(const ParticleSystemInstance&) = delete;

        // True stamps the last update and activation times with now; false clears the activation.
        void SetActive(bool active);
        bool IsActive() const { return active_; }
        void SetDrawInFront(bool flag) { drawInFront_ = flag; }
        bool GetDrawInFront() const { return drawInFront_; }
        void SetRect(const IntRect& rect) { rect_ = rect; }
        const IntRect& GetRect() const { return rect_; }
        const std::string& GetName() const { return name_; }
        Sprite* GetSprite() const { return sprite_; }
        AttachedObject* GetAttachment() { return &attachment_; }

        // The sprite's per-frame step: ages, moves and recycles particles, then spawns while active.
        void Update();
        void Draw();
        // The attractor's pull for a step of s seconds.
        FloatPoint AttractorVelocity(float s);
        void Spawn(uint32_t dt);

        // Live particles, newest first.
        const SystemParticle* FirstLive() const { return live_; }
        size_t LiveCount() const { return liveCount_; }
        float GetCarry() const { return carry_; }
        // Seeded from the instance's name when it is made, so a screen looks the same
        // whatever ran before it.
        RandomStream& Random() { return random_; }

    private:
        std::string name_;
        IntRect rect_{0, -1, 0, 0};
        float carry_ = 0.0f;
        float accumulator_ = 0.0f;
        uint32_t lastUpdate_ = 0;
        uint32_t activationTime_ = 0;
        // Frame time 0 is a real time (the first tick), so "set" is a flag.
        bool activationSet_ = false;
        bool active_ = true;
        bool drawInFront_ = false;
        SystemParticle* live_ = nullptr;
        SystemParticle* free_ = nullptr;
        size_t liveCount_ = 0;
        size_t freeCount_ = 0;
        std::unique_ptr<SystemParticle[]> particles_;
        ParticleSys* definition_;
        Sprite* sprite_;
        RandomStream random_;
        // Never from the attachment pool: its detach deletes this instance, and the record with it.
        AttachedObject attachment_;
    };

    // Builds the definition from the root of an ".ops" file.
    explicit ParticleSys(XmlNode* root);
    ~ParticleSys();
    ParticleSys(const ParticleSys&) = delete;
    ParticleSys& operator=(const ParticleSys&) = delete;

    // Builds the instance, attaches it to the end of the sprite's list and
    // enters it under the name (replacing an entry; the older keeps running).
    ParticleSystemInstance* CreateInstance(const std::string& name, Sprite* sprite);

    Sprite* GetStamp() const { return stamp_.get(); }

    uint32_t systemLifetime = 0;  // ms, 0 unlimited
    uint32_t lifetime = 0;        // ms
    uint32_t variance = 0;        // percent
    uint32_t max = 0;
    bool hasRate = false;
    float msPerParticle = 0.0f;
    bool orientToVelocity = false;
    uint32_t restart = 0;  // ms, 0 never
    uint32_t fadeIn = 0;   // ms
    uint32_t fadeOut = 0;  // ms
    float direction = 0.0f;
    float randomTolerance = 0.0f;
    float startSpeed = 0.0f;
    float endSpeed = 0.0f;
    float attractorDirection = 0.0f;
    float attractorWeight = 0.0f;
    int32_t behavior = kBehaviorNone;
    float behaviorAmount = 0.0f;
    uint32_t startColor = 0xFFFFFFFFu;
    uint32_t endColor = 0xFFFFFFFFu;
    float startScale = 1.0f;
    float endScale = 1.0f;
    float rollRate = 0.0f;
    bool randomStart = false;
    float width = 0.0f;   // the ring's inner radius with the ring
    float height = 0.0f;  // the ring's outer radius with the ring
    bool ring = false;

private:
    std::unique_ptr<Sprite> stamp_;
};

using ParticleSystemInstance = ParticleSys::ParticleSystemInstance;

// Reads "particlesystems/<template>.ops" and caches the definition; null (one
// "Warning:" per template name, the failure remembered) when it cannot be read.
ParticleSys* LoadParticleSystem(const std::string& templateName);
// The cached definition, or null (also for a template that failed to load).
ParticleSys* FindParticleSystem(std::string_view templateName);
// The cached definition or a load; with an empty name only that. Otherwise the
// new instance on the sprite; null when the template has no definition or there is no sprite.
ParticleSystemInstance* CreateParticleSystemInstance(const std::string& templateName, const std::string& name,
                                                     Sprite* sprite);
ParticleSystemInstance* FindParticleSystemInstance(std::string_view name);
// Name-based operations; a name with no instance does nothing.
void SetParticleSystemActive(std::string_view name, bool active);
void SetParticleSystemDrawInFront(std::string_view name, bool flag);
void SetParticleSystemRect(std::string_view name, const IntRect& rect);
size_t ParticleSystemInstanceCount();
// Forgets every definition and remembered failure (framework shutdown). Instances go with their sprites.
void DeleteParticleSystemDefinitions();

}  // namespace orvel
