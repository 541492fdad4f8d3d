// The particle modifier base: shapes, the per-frame refresh, the queued
// lists, the per-array maps, the factory table and the attachment (the kinds
// register in particlemodifierkinds.cpp).
#include "framework/behaviours/particlemodifier.h"

#include <algorithm>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "framework/actions/context.h"
#include "framework/behaviours/particleshape.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

namespace orvel {
namespace {

using CV50::DebugLog;
using CV50::FormatArgs;

// The point in the sprite's frame; an undrawn sprite is only moved, not turned.
FloatPoint ToFrame(const Sprite* sprite, float x, float y) {
    FloatPoint p(x, y);
    if (!sprite->LayerToLocal(p)) {
        const FloatPoint at = sprite->GetPosition();
        p = FloatPoint(x - at.x, y - at.y);
    }
    return p;
}

// a and b are half extents around the sprite's origin and the edges are outside: a = 50, b = 20
// accepts x from just above -50 to just below 50, in an area 100 by 40.
bool InRectangle(const Sprite* s, float x, float y, float a, float b) {
    const FloatPoint p = ToFrame(s, x, y);
    return -a < p.x && p.x < a && -b < p.y && p.y < b;
}
// Compares squared lengths, which avoids a root: with a = 80 the point (48, 64) gives 6400 against
// 6400 and is outside. The second parameter is unused.
bool InCircle(const Sprite* s, float x, float y, float a, float) {
    const FloatPoint p = ToFrame(s, x, y);
    return p.x * p.x + p.y * p.y < a * a;
}
bool InBounds(const Sprite* s, float x, float y, float, float) {
    return s->HitTestLayerPoint(FloatPoint(x, y), kClickBounds);
}
bool InPixels(const Sprite* s, float x, float y, float, float) {
    return s->HitTestLayerPoint(FloatPoint(x, y), s->GetClickMode());
}
bool Never(const Sprite*, float, float, float, float) { return false; }

ShapeTest TestOf(uint32_t shape) {
    switch (shape) {
        case kShapeRectangle: return &InRectangle;
        case kShapeCircle: return &InCircle;
        case kShapeBounds: return &InBounds;
        case kShapePixel: return &InPixels;
        // An unknown shape gets a test that fails for all points, so the pointer is never null and
        // Inside can call it unchecked.
        default: return &Never;
    }
}

// Every modifier alive, for ForgetArray.
std::vector<ParticleModifier*>& LiveModifiers() {
    static std::vector<ParticleModifier*> modifiers;
    return modifiers;
}

}  // namespace

void ParticleMap::Clear(const void* base, size_t count) {
    base_ = base;
    // A new slot count makes the old slot numbers meaningless, so both sets restart empty and
    // whatever is inside counts as new. The size rounds up to whole 64-bit words: 100 slots take
    // 2.
    if (count != count_) {
        count_ = count;
        previous_.assign((count + 63) / 64, 0);
        current_.assign((count + 63) / 64, 0);
        return;
    }
    // After the swap, current_ holds the set from two passes ago. It must be zeroed because At
    // only ever adds bits.
    previous_.swap(current_);
    std::fill(current_.begin(), current_.end(), 0);
}

ParticleModifier::ParticleModifier(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element)
    : owner_(owner), sprite_(sprite), control_(std::move(control)), testSprite_(sprite) {
    if (element) {
        element->ReadBool("test_control", testControl_, false);
        ReadShape(element, "shape", "circle", shape_, shapeA_, shapeB_);
    } else {
        shape_ = kShapeCircle;
        // The member's default of 0 would make a circle that contains nothing.
        shapeA_ = 80.0f;
    }
    shapeTest_ = TestOf(shape_);
    // The list holds raw pointers that ForgetArray dereferences, so the destructor has to take
    // this one out again.
    LiveModifiers().push_back(this);
}

ParticleModifier::~ParticleModifier() { std::erase(LiveModifiers(), this); }

void ParticleModifier::Update(Sprite* sprite, const AttachedObject*) {
    Sprite* c = nullptr;
    // Looked up by name on each update, so a control sprite attached or removed later takes effect
    // at the next one.
    if (!control_.empty()) c = AttachedObject::GetSprite(sprite->FindAttachedObject(control_));
    if (c) {
        IntRect bounds;
        c->GetLocalBounds(bounds);
        // Half the scaled width; the height plays no part. Bounds 120 wide at scale 1.5 give a
        // radius of 90.
        radius_ = float(bounds.Width()) * c->GetScale() * 0.5f;
        angle_ = c->GetAngle();
    } else {
        radius_ = 80.0f;
        angle_ = 0.0f;
    }
    testSprite_ = c && testControl_ ? c : sprite;
    // Last, so that an override of Refresh sees this update's radius, angle and test sprite.
    Refresh();
}

bool ParticleModifier::Inside(FloatPoint p) const {
    // Before the first update, and once the control sprite is gone, the modifier's own sprite.
    const Sprite* t = testSprite_.Get();
    if (!t) t = sprite_.Get();
    return t && shapeTest_(t, p.x, p.y, shapeA_, shapeB_);
}

void ParticleModifier::QueueList(SharedPtr<ActionList> list, const FloatPoint* position) {
    if (!list) return;
    Queued q;
    q.list = std::move(list);
    q.layer = owner_.Get();
    q.sprite = sprite_.Get();
    if (position) {
        q.position = *position;
        q.hasPosition = true;
    }
    queue_.push_back(std::move(q));
}

void ParticleModifier::RunQueuedLists(Sprite* modifierSprite) {
    // Taken out of every modifier first: a list may detach them or destroy the sprite.
    bool any = false;
    // Only looks, and stops at the first non-empty queue, so an update with nothing queued builds
    // no vector.
    for (size_t i = 0; i < modifierSprite->GetAttachedObjectCount() && !any; ++i)
        if (ParticleModifier* m = GetParticleModifier(modifierSprite->GetAttachedObject(i))) any = !m->queue_.empty();
    if (!any) return;
    // The entries no longer depend on their modifiers from here on. A list queued while these run
    // lands in a modifier's own queue and waits for the next call.
    std::vector<Queued> entries;
    for (size_t i = 0; i < modifierSprite->GetAttachedObjectCount(); ++i) {
        ParticleModifier* m = GetParticleModifier(modifierSprite->GetAttachedObject(i));
        if (!m) continue;
        for (Queued& q : m->queue_) entries.push_back(std::move(q));
        m->queue_.clear();
    }
    for (Queued& q : entries) {
        Sprite* sprite = q.sprite.Get();
        Layer* layer = q.layer.Get();
        // Checked for each entry just before its turn, since a list run earlier in this loop may
        // have destroyed either one.
        if (!sprite || !layer) continue;
        if (q.hasPosition) sprite->SetPosition(q.position);
        ActionList::Run(q.list, Context(layer, sprite));
    }
}

// The reference lasts only until the next call that adds an array or until ForgetArray, as both
// can move the maps within the vector. A new map has no slots and ignores marks until its Clear
// has run.
ParticleMap& ParticleModifier::MapFor(uint64_t arrayId) {
    for (auto& [id, map] : maps_)
        if (id == arrayId) return map;
    maps_.emplace_back(arrayId, ParticleMap());
    return maps_.back().second;
}

void ParticleModifier::ForgetArray(uint64_t arrayId) {
    for (ParticleModifier* m : LiveModifiers())
        std::erase_if(m->maps_, [arrayId](const auto& entry) { return entry.first == arrayId; });
}

namespace {
// Kept beside the table because the map sorts by name and loses the order of registration.
std::vector<std::string>& KindNames() {
    static std::vector<std::string> names;
    return names;
}
}  // namespace

ParticleModifierFactoryMap& ParticleModifierFactoryTable() {
    // Built on first call, so kinds that register during static initialisation of another source
    // file find it ready.
    static ParticleModifierFactoryMap table;
    return table;
}

const std::vector<std::string>& ParticleModifierKindNames() { return KindNames(); }

int32_t RegisterParticleModifier(std::string_view name, ParticleModifierFactory factory, const char* file) {
    ParticleModifierFactoryMap& table = ParticleModifierFactoryTable();
    NoteElementSource(&table, name, file);
    // Must come before the assignment below, after which the name would always be found. A
    // replaced kind keeps its place in the list.
    if (table.find(name) == table.end()) KindNames().emplace_back(name);
    table[std::string(name)] = std::move(factory);
    // Not an index of the kind: replacing any one of 13 kinds returns 12.
    return int32_t(table.size()) - 1;
}

int32_t GetModifierAttachmentType() {
    static const int32_t type = NewAttachedObjectType();
    return type;
}

namespace {
// Takes the type number during static initialisation instead of at the first attachment.
const int32_t gModifierType = GetModifierAttachmentType();
}  // namespace

AttachedObject* AttachModifierToSprite(Layer* owner, Sprite* sprite, std::string_view kind, const std::string& name,
                                       const std::string& control, const XmlNode* element) {
    const ParticleModifierFactoryMap& table = ParticleModifierFactoryTable();
    auto it = table.find(kind);
    if (it == table.end() || !sprite) {
        DebugLog(FormatArgs("Warning: modifier %s not attached: %s %s", name.c_str(),
                            sprite ? "unknown kind" : "no sprite for kind", std::string(kind).c_str()));
        return nullptr;
    }
    ParticleModifier* modifier = it->second(owner, sprite, control, element);
    if (!modifier) return nullptr;
    // The data is stored as a ParticleModifier pointer, and both casts back use that same type.
    // Kinds with a second base, such as Container, rely on this match.
    AttachedObject* object = AttachedObject::Create(GetModifierAttachmentType(), name, modifier);
    object->SetUpdateCallback([modifier](Sprite* s, const AttachedObject* o) { modifier->Update(s, o); });
    object->SetPreDrawCallback([modifier](Sprite* s, const AttachedObject* o) { modifier->PreDraw(s, o); });
    object->SetDrawCallback(
        [modifier](Sprite* s, const AttachedObject* o, SpriteDrawData& d) { modifier->Draw(s, o, d); });
    object->SetDrawAfterCallback(
        [modifier](Sprite* s, const AttachedObject* o, SpriteDrawData& d) { modifier->DrawAfter(s, o, d); });
    // The attachment owns the modifier, and detaching ends both. The modifier goes first because
    // its pointer is read from the object; the raw pointers captured by the other callbacks are
    // valid only until then.
    object->SetDetachCallback([](Sprite*, const AttachedObject* o) {
        delete static_cast<ParticleModifier*>(o->GetData());
        AttachedObject::Destroy(const_cast<AttachedObject*>(o));
    });
    sprite->Attach(object);
    return object;
}

ParticleModifier* GetParticleModifier(const AttachedObject* object) {
    // The type check guards the cast, as other kinds of attached object keep different data behind
    // the same pointer.
    if (!object || object->GetType() != GetModifierAttachmentType()) return nullptr;
    return static_cast<ParticleModifier*>(object->GetData());
}

}  // namespace orvel
