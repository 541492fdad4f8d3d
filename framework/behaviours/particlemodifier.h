#pragma once
// Particle modifiers: behaviours on a sprite that act on the particles of the
// emitters bound to it (bind_modifier). The base keeps the area test (a shape
// around the modifier sprite or its control sprite), the per-frame refresh,
// the queue of action lists a kind wants run (never inside a particle walk:
// the emitter runs them after its update) and the kinds' factory table.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/behaviours/particlerecords.h"
#include "framework/core/elementsource.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"

namespace orvel {

class AttachedObject;
class Layer;
class Sprite;
class XmlNode;
struct SpriteDrawData;

// Which records of one particle array were inside an area in the previous
// pass and which are in this one: two bit sets over the array's slots, so a
// slot freed and refilled inside does not count as new. Sized on the first
// pass; later passes allocate nothing.
class ParticleMap {
public:
    // Starts a pass over the array: the current set becomes the previous one.
    template <typename Record>
    void Clear(const ParticleArray<Record>& array) {
        Clear(array.records, array.count);
    }
    void Clear(const void* base, size_t count);
    template <typename Record>
    bool Contains(const Record* record) const {
        return Test(previous_, Index(record, sizeof(Record)));
    }
    template <typename Record>
    void At(const Record* record) {
        const size_t i = Index(record, sizeof(Record));
        if (i < count_) current_[i / 64] |= uint64_t(1) << (i % 64);
    }

private:
    size_t Index(const void* record, size_t size) const {
        const auto* p = static_cast<const char*>(record);
        const auto* b = static_cast<const char*>(base_);
        if (!b || p < b) return SIZE_MAX;
        return size_t(p - b) / size;
    }
    bool Test(const std::vector<uint64_t>& bits, size_t i) const {
        return i < count_ && (bits[i / 64] >> (i % 64)) & 1;
    }

    const void* base_ = nullptr;
    size_t count_ = 0;
    std::vector<uint64_t> previous_;
    std::vector<uint64_t> current_;
};

// The area test of a shape kind: whether the layer point is inside.
using ShapeTest = bool (*)(const Sprite* sprite, float x, float y, float a, float b);

class ParticleModifier {
public:
    // Reads "test_control" and the shape ("shape", default "circle") with its parameters.
    ParticleModifier(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element);
    virtual ~ParticleModifier();
    ParticleModifier(const ParticleModifier&) = delete;
    ParticleModifier& operator=(const ParticleModifier&) = delete;

    virtual void Draw(Sprite* sprite, const AttachedObject* object, SpriteDrawData& d) {}
    virtual void DrawAfter(Sprite* sprite, const AttachedObject* object, SpriteDrawData& d) {}
    // One slot per particle kind; a kind that does not act on one does nothing there.
    virtual void ApplyPhysics(const ParticleArray<PhysicsParticle>& array, float dtSec, float decay) = 0;
    virtual void ApplyDisplay(const ParticleArray<DisplayParticle>& array, float dtSec, float decay) = 0;
    virtual void ApplyStyled(const ParticleArray<StyledParticle>& array, float dtSec, float decay) = 0;
    virtual void ApplySimple(const ParticleArray<SimpleParticle>& array, float dtSec, float decay) = 0;
    virtual void Collide(const ParticleArray<PhysicsParticle>& array, float dtSec, float decay) = 0;
    virtual void Refresh() {}
    virtual void PreDraw(Sprite* sprite, const AttachedObject* object) {}

    // The attached object's update: radius, angle and test sprite from the
    // control sprite (or the defaults), then Refresh.
    void Update(Sprite* sprite, const AttachedObject* object);
    // Whether the layer point lies in the area; before the first update the
    // modifier's own sprite is the test sprite.
    bool Inside(FloatPoint p) const;

    // Queues a list to run with the owner layer and the modifier sprite once
    // the emitter's update is over; with a position, the modifier sprite is
    // moved there before the list runs.
    void QueueList(SharedPtr<ActionList> list, const FloatPoint* position = nullptr);
    size_t QueuedCount() const { return queue_.size(); }
    // Runs the queued lists of every modifier on the sprite (the emitter's
    // last step); entries whose sprite or layer died are skipped.
    static void RunQueuedLists(Sprite* modifierSprite);

    // The bookkeeping of one particle array (by its id).
    ParticleMap& MapFor(uint64_t arrayId);
    size_t GetMapCount() const { return maps_.size(); }
    // Drops every modifier's bookkeeping of the array: its emitter instance
    // ended, and ids are never reused.
    static void ForgetArray(uint64_t arrayId);

    Layer* GetOwner() const { return owner_.Get(); }
    Sprite* GetSprite() const { return sprite_.Get(); }
    float GetRadius() const { return radius_; }
    float GetAngle() const { return angle_; }
    const std::string& GetControl() const { return control_; }
    Sprite* GetTestSprite() const { return testSprite_.Get(); }

private:
    struct Queued {
        SharedPtr<ActionList> list;
        WeakHandle<Layer> layer;
        WeakHandle<Sprite> sprite;
        FloatPoint position;
        bool hasPosition = false;
    };

    WeakHandle<Layer> owner_;
    WeakHandle<Sprite> sprite_;
    float radius_ = 80.0f;
    float angle_ = 0.0f;
    std::string control_;
    bool testControl_ = false;
    WeakHandle<Sprite> testSprite_;
    ShapeTest shapeTest_ = nullptr;
    uint32_t shape_ = 1;
    float shapeA_ = 0.0f;
    float shapeB_ = 0.0f;
    std::vector<Queued> queue_;
    std::vector<std::pair<uint64_t, ParticleMap>> maps_;
};

using ParticleModifierFactory =
    std::function<ParticleModifier*(Layer* owner, Sprite* sprite, const std::string& control, const XmlNode* element)>;
using ParticleModifierFactoryMap = std::map<std::string, ParticleModifierFactory, std::less<>>;

// The kinds by name, created on first use.
ParticleModifierFactoryMap& ParticleModifierFactoryTable();
// The kind names in the order they were first registered.
const std::vector<std::string>& ParticleModifierKindNames();
// Stores (or replaces) the factory; the table's size minus one.
int32_t RegisterParticleModifier(std::string_view name, ParticleModifierFactory factory,
                                 const char* file = __builtin_FILE());
int32_t GetModifierAttachmentType();
// Creates the kind's modifier and attaches it to the sprite; null (logged) for
// an unknown kind or no sprite.
AttachedObject* AttachModifierToSprite(Layer* owner, Sprite* sprite, std::string_view kind, const std::string& name,
                                       const std::string& control, const XmlNode* element);
// The modifier of a modifier attachment; null for other attached objects.
ParticleModifier* GetParticleModifier(const AttachedObject* object);

}  // namespace orvel
