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
        return Test(previous_, Index(record));
    }
    template <typename Record>
    void At(const Record* record) {
        MarkSlot(Index(record), true);
    }
    // The same by slot, for a walk that knows its index.
    bool ContainsSlot(size_t i) const { return Test(previous_, i); }
    void MarkSlot(size_t i, bool at) {
        if (i < count_) current_[i / 64] |= uint64_t(at) << (i % 64);
    }
    // Slots 64 w to 64 w + 63 at once, for w below (count + 63) / 64.
    uint64_t PreviousWord(size_t w) const { return previous_[w]; }
    void MarkWord(size_t w, uint64_t bits) { current_[w] |= bits; }
    size_t CurrentCount() const;

private:
    // The slot of a record of the array (the record size known here: no division at run time).
    template <typename Record>
    size_t Index(const Record* record) const {
        const auto* b = static_cast<const Record*>(base_);
        if (!b || record < b) return SIZE_MAX;
        return size_t(record - b);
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

// A modifier's area fixed for one pass: the circle and rectangle tests keep
// the test sprite's frame, so each particle costs a few multiplications.
class ParticleArea {
public:
    bool Contains(FloatPoint p) const {
        if (!fast_) return test_ && sprite_ && test_(sprite_, p.x, p.y, a_, b_);
        const float qx = p.x - origin_.x, qy = p.y - origin_.y;
        float x = qx, y = qy;
        if (framed_) {
            x = (qx * side_.x + qy * side_.y) * sideScale_;
            y = -(qx * up_.x + qy * up_.y) * upScale_;
        }
        if (circle_) return x * x + y * y < a_ * a_;
        return (-a_ < x) & (x < a_) & (-b_ < y) & (y < b_);
    }
    // Calls f with the test as a callable of a type of its own for the
    // common circles, so a walk over many particles is compiled without the
    // choices of Contains; the same answers.
    template <typename F>
    void WithTest(F&& f) const {
        const FloatPoint o = origin_;
        const float r2 = a_ * a_;
        if (fast_ && circle_ && !framed_) {
            f([o, r2](FloatPoint p) {
                const float x = p.x - o.x, y = p.y - o.y;
                return x * x + y * y < r2;
            });
        } else if (fast_ && circle_) {
            f([o, r2, side = side_, up = up_, ss = sideScale_, us = upScale_](FloatPoint p) {
                const float qx = p.x - o.x, qy = p.y - o.y;
                const float x = (qx * side.x + qy * side.y) * ss;
                const float y = -(qx * up.x + qy * up.y) * us;
                return x * x + y * y < r2;
            });
        } else {
            f([this](FloatPoint p) { return Contains(p); });
        }
    }

private:
    friend class ParticleModifier;
    ShapeTest test_ = nullptr;
    const Sprite* sprite_ = nullptr;
    bool fast_ = false;
    bool circle_ = false;
    bool framed_ = false;
    FloatPoint origin_, side_, up_;
    float sideScale_ = 1.0f, upScale_ = 1.0f;
    float a_ = 0.0f, b_ = 0.0f;
};

// How a modifier's pass over an array may share one walk with the passes of
// its neighbours in the bound list (ParticleModifier::BeginSteps).
enum class StepMode : uint8_t {
    kOwnPass,     // nothing prepared: the pass runs alone, through Apply*
    kShared,      // prepared; until EndSteps it touches only the particles and the modifier
    kSharedLast,  // as kShared, but EndSteps changes more (a sprite attribute): no later pass is prepared first
};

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
    // The same pass split, so the emitter can run neighbouring passes block
    // by block over one walk of the array, each block still in cache for the
    // next modifier: BeginSteps prepares it, Steps runs it over the records
    // [begin, end) in order, EndSteps finishes it. By default a pass runs alone.
    virtual StepMode BeginSteps(const ParticleArray<PhysicsParticle>&, float, float) { return StepMode::kOwnPass; }
    virtual StepMode BeginSteps(const ParticleArray<DisplayParticle>&, float, float) { return StepMode::kOwnPass; }
    virtual StepMode BeginSteps(const ParticleArray<StyledParticle>&, float, float) { return StepMode::kOwnPass; }
    virtual StepMode BeginSteps(const ParticleArray<SimpleParticle>&, float, float) { return StepMode::kOwnPass; }
    virtual void Steps(const ParticleArray<PhysicsParticle>&, size_t, size_t) {}
    virtual void Steps(const ParticleArray<DisplayParticle>&, size_t, size_t) {}
    virtual void Steps(const ParticleArray<StyledParticle>&, size_t, size_t) {}
    virtual void Steps(const ParticleArray<SimpleParticle>&, size_t, size_t) {}
    virtual void EndSteps() {}
    virtual void Refresh() {}
    virtual void PreDraw(Sprite* sprite, const AttachedObject* object) {}

    // The attached object's update: radius, angle and test sprite from the
    // control sprite (or the defaults), then Refresh.
    void Update(Sprite* sprite, const AttachedObject* object);
    // Whether the layer point lies in the area; before the first update the
    // modifier's own sprite is the test sprite.
    bool Inside(FloatPoint p) const;
    // The same test prepared once for a pass over an array.
    ParticleArea Area() const;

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

    Layer* GetOwner() const { return owner_.Get(); }
    Sprite* GetSprite() const { return sprite_.Get(); }
    float GetRadius() const { return radius_; }
    float GetAngle() const { return angle_; }
    const std::string& GetControl() const { return control_; }
    bool GetTestControl() const { return testControl_; }
    Sprite* GetTestSprite() const { return testSprite_.Get(); }
    uint32_t GetShape() const { return shape_; }
    float GetShapeA() const { return shapeA_; }
    float GetShapeB() const { return shapeB_; }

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
int32_t RegisterParticleModifier(const std::string& name, ParticleModifierFactory factory);
// Registers the framework's modifier kinds, in their order; true once done.
bool RegisterParticleModifierKinds();
int32_t GetModifierAttachmentType();
// Creates the kind's modifier and attaches it to the sprite; null (logged) for
// an unknown kind or no sprite.
AttachedObject* AttachModifierToSprite(Layer* owner, Sprite* sprite, std::string_view kind, const std::string& name,
                                       const std::string& control, const XmlNode* element);
// The modifier of a modifier attachment; null for other attached objects.
ParticleModifier* GetParticleModifier(const AttachedObject* object);

}  // namespace orvel
