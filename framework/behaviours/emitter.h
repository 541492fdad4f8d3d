#pragma once
// Emitters: a definition ("emitters/%s.oem", one shared object per file) read
// once through the file-request protocol, the registries that find it by file
// and by declared name, and the running instances attached to sprites, which
// age, move, turn, emit and draw one of four particle kinds and hand their
// particles to the particle modifiers bound to the emitting sprite.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/behaviours/particlerecords.h"
#include "framework/behaviours/particleshape.h"
#include "framework/core/filerequest.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"

namespace orvel {

class AttachedObject;
class Layer;
class Sprite;
class XmlNode;
class EmitterInstance;

// One definition file.
class Emitter {
public:
    // Where the file's delivery stands: a definition whose file cannot be had
    // is done (failed) as surely as a read one.
    enum State : int32_t { kPending = 0, kLoaded = 1, kFailed = 2 };
    // Larger "max" values are cut to this, larger pixel-test tries to the other (each logged).
    static constexpr uint32_t kMaxParticles = 65536;
    static constexpr uint32_t kMaxPixelTries = 1000;

    // Stores the file name, sets the defaults and requests "emitters/%s.oem".
    explicit Emitter(std::string file);
    ~Emitter();
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    // The loader's step: false once the definition is done (read now or
    // before, or the file failed: defaults, no particles, one warning).
    bool Load();
    // Reads the root element of a definition file, then chooses the kind.
    void Read(const XmlNode* root);
    // The kind rule: physics, display, styled, else simple.
    void ChooseKind();
    State GetState() const { return state_; }

    // The attached object of an instance: the kind's update, and its draw
    // before the sprite's own or, with drawOnTop, after it.
    AttachedObject* Attach(const std::string& name, EmitterInstance* instance);
    // The per-frame operations; each dispatches on the kind.
    void Update(Sprite* sprite, const AttachedObject* object);
    void Draw(Sprite* sprite, const AttachedObject* object);

    std::string file;
    bool drawOnTop = false;
    uint32_t max = 0;
    uint32_t emitTime = 0;  // ms
    uint32_t shape = kShapePoint;
    float shapeA = 0.0f;
    float shapeB = 0.0f;
    float heading = 0.0f;  // rad, clockwise from up
    float headingSpan = 0.0f;
    float speed = 0.0f;  // px/s
    float speedSpan = 0.0f;
    float scaleStart = 1.0f;
    float scaleEnd = 1.0f;
    float modifyMin = 1.0f;
    float modifySpan = 0.0f;
    uint32_t lifetime = 0;     // ms, 0 unlimited
    int32_t lifetimeSpan = 0;  // ms; negative when max_particle is below particle
    uint32_t fadeIn = 0;
    uint32_t fadeOut = 0;
    uint32_t emitterLife = 0;
    int32_t emitterLifeSpan = 0;
    uint32_t activeTime = 0;
    int32_t activeTimeSpan = 0;
    uint32_t startColorMin = 0xFFFFFFFFu;
    uint32_t startColorSpan = 0;
    uint32_t endColorMin = 0xFFFFFFFFu;
    uint32_t endColorSpan = 0;
    float angle = 0.0f;  // rad
    float angleSpan = 0.0f;
    float spin = 0.0f;  // rad per update
    float spinSpan = 0.0f;
    float moveThreshold = 0.0f;
    float inertia = 0.0f;
    float friction = 0.0f;
    float fieldScale = 0.0f;
    bool pushField = false;
    bool followField = false;
    bool orientToVelocity = false;
    bool speedFromAngle = false;
    bool burst = false;
    bool changeDisplay = false;
    bool spriteCanChange = false;
    uint32_t kind = 0;

private:
    template <typename Record>
    void Run(Sprite* sprite, const AttachedObject* object, EmitterInstance& instance, std::vector<Record>& array);
    template <typename Record>
    void Render(EmitterInstance& instance, std::vector<Record>& array);
    void Fail(const char* why);

    FileRequestId request_ = 0;
    State state_ = kPending;
};

// The definition of the file, from the cache or new (kept for the run).
SharedPtr<Emitter> GetEmitterDefinition(const std::string& file);
// The handler of the layer element "emitter_template" ("name", "file"): the
// first call (name empty) enters the name; every call runs Emitter::Load.
bool DeclareEmitter(XmlNode* element, Layer* owner, std::string& name);
// The definition declared under the name, or a null pointer.
const SharedPtr<Emitter>& FindEmitter(std::string_view name);
// Drops the names the layer declared (subscribed to the layer's destruction).
void ReleaseLayerEmitters(Layer* layer);
// Forgets every definition and name (tests; the run keeps them).
void DeleteEmitterDefinitions();
size_t EmitterDefinitionCount();

// A running emitter; owned by its attached object.
class EmitterInstance : public Tracked {
public:
    EmitterInstance(SharedPtr<Emitter> definition, Layer* layer, Sprite* display);
    // The modifiers forget the array's bookkeeping.
    ~EmitterInstance() override;

    SharedPtr<Emitter> definition;
    WeakHandle<Layer> layer;
    std::string attachPoint;
    // Slot 1 is the display; modifiers add theirs.
    ParticleDisplays displays;
    std::string control;
    bool active = true;
    // Clock time 0 is a real time (a new clock's first frame): "set" are flags.
    bool hasLastTime = false;
    bool hasLastEmission = false;
    uint32_t lastTime = 0;
    uint32_t lastEmission = 0;
    bool burstOpen = false;
    uint32_t life = 0;        // ms, 0 unlimited
    uint32_t activeTime = 0;  // ms, 0 unlimited
    bool visible = true;
    float baseSpeed = 0.0f;
    uint32_t elapsed = 0;
    float radius = 0.0f;
    const uint64_t id;
    std::vector<SimpleParticle> simple;
    std::vector<StyledParticle> styled;
    std::vector<DisplayParticle> display;
    std::vector<PhysicsParticle> physics;

    Sprite* GetDisplay() const { return displays.Get(1); }
    // Live records of the array of the definition's kind.
    size_t LiveCount() const;
};

int32_t EmitterAttachmentType();
int32_t BoundModifierAttachmentType();

// Attaches a new instance of the definition to the sprite: life 0 takes the
// definition's (base plus a random share of its span), the array holds max
// free records. Null (logged) without a definition or sprite.
AttachedObject* AttachEmitterToSprite(const SharedPtr<Emitter>& definition, Layer* layer, Sprite* sprite,
                                      const std::string& attachPoint, const std::string& name, bool active,
                                      Sprite* display, uint32_t life, uint32_t activeTime, const std::string& control,
                                      bool visible, float radius);
// The instance of an emitter attachment; null for other attached objects.
EmitterInstance* GetEmitterInstance(const AttachedObject* object);
// Activation restarts the clocks and keeps elapsed, life and the burst state;
// other attached objects are left alone.
void ActivateEmitterAttachment(const AttachedObject* object);
void DeactivateEmitterAttachment(const AttachedObject* object);
// A bound-modifier record naming the modifier sprite, appended to the emitting sprite.
AttachedObject* BindModifierSprite(Sprite* emitting, Sprite* modifier, const std::string& name);
// The modifier sprite of a bound-modifier record; null for others or once it is gone.
Sprite* GetBoundModifierSprite(const AttachedObject* object);

}  // namespace orvel
