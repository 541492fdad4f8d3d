/*
 * Keeps an ordered list of sprite and layer pairs usable while it is walked and while its members
 * are destroyed. Changes asked for by callers are dropped when depth_ is non-zero, but destroy
 * events still reach Drop, which then nulls entries in place so that indexes hold. EndIterate
 * compacts the list at depth zero and deletes a set that Dispose had to keep alive. The functions
 * at the end tie a set to a sprite through an attached object and its link record.
 */
#include "framework/scene/spriteset.h"

#include <algorithm>

#include "framework/actions/actionset.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

namespace orvel {

SpriteSet::SpriteSet(std::string name)
    : name_(std::move(name)),
      layerDestroyed_(this, &SpriteSet::OnDestroyingLayer),
      spriteDestroyed_(this, &SpriteSet::OnDestroyingSprite) {}

// Delegating first means the destroy events are already connected when the entries are added.
SpriteSet::SpriteSet(Layer* screen, XmlNode* element) : SpriteSet(std::string(element->GetAttributeOr("name", ""))) {
    const ActionSetRef actionSet(element->GetAttributeOr("action_set", ""), false);
    const Context context(screen, nullptr);
    for (XmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        const char* name = child->GetAttributeOr("name", "");
        if (std::string_view(child->GetName()) == "sprite") {
            Layer* layer = nullptr;
            Sprite* sprite = ObjectRef(name).Resolve(context, &layer);
            if (sprite && !actionSet.IsEmpty()) sprite->SetActionSet(actionSet.Resolve(Context(screen, sprite)));
            // A sprite that did not resolve arrives as null, and Add ignores it.
            Add(layer, sprite);
        } else {
            AddAll(SpriteSetRef(name).Resolve(context));
        }
    }
}

SpriteSet::~SpriteSet() { EventDestroyingSpriteSet::Fire(EventDestroyingSpriteSetArgListType(this)); }

bool SpriteSet::Contains(const Sprite* sprite) const {
    return sprite && std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.sprite == sprite; });
}

void SpriteSet::EndIterate() {
    if (depth_ > 0) --depth_;
    if (depth_ == 0 && holes_) {
        std::erase_if(entries_, [](const Entry& e) { return e.sprite == nullptr; });
        holes_ = false;
    }
    // Must stay last, and callers must not touch the set after EndIterate unless they know it was
    // not disposed of.
    if (depth_ == 0 && disposed_) delete this;
}

void SpriteSet::Dispose(std::unique_ptr<SpriteSet> set) {
    // An unlocked set is deleted when the parameter goes out of scope. A locked one is released
    // instead, or the running walk would continue in freed memory.
    if (!set || !set->IsLocked()) return;
    set->disposed_ = true;
    (void)set.release();
}

void SpriteSet::Add(Layer* layer, Sprite* sprite) {
    if (!sprite || IsLocked()) return;
    entries_.push_back({layer, sprite});
}

void SpriteSet::AddAll(const SpriteSet* other) {
    if (!other || other->IsEmpty() || IsLocked()) return;
    // Copied first: the other set may be this one.
    std::vector<Entry> copy = other->entries_;
    for (const Entry& e : copy) {
        if (e.sprite) entries_.push_back(e);
    }
}

template <typename Pick>
void SpriteSet::Drop(Pick pick) {
    // Erasing is only possible between walks: removing entry 1 while a walk stands on it would
    // move entry 2 into its place, and the walk would skip it.
    if (depth_ == 0) {
        std::erase_if(entries_, pick);
        return;
    }
    for (Entry& e : entries_) {
        if (e.sprite && pick(e)) {
            e = Entry{nullptr, nullptr};
            holes_ = true;
        }
    }
}

void SpriteSet::Remove(const Sprite* sprite) {
    if (!sprite || IsLocked()) return;
    Drop([&](const Entry& e) { return e.sprite == sprite; });
}

void SpriteSet::RemoveAllOf(const SpriteSet* other) {
    if (!other || IsLocked()) return;
    // Contains would otherwise search the same list that the erase is rearranging.
    if (other == this) {
        entries_.clear();
        return;
    }
    Drop([&](const Entry& e) { return other->Contains(e.sprite); });
}

void SpriteSet::Clear() {
    if (!IsLocked()) entries_.clear();
}

void SpriteSet::RemoveLayer(const Layer* layer) {
    Drop([&](const Entry& e) { return e.layer == layer; });
}

void SpriteSet::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) { RemoveLayer(args.layer); }

void SpriteSet::OnDestroyingSprite(const EventDestroyingSpriteArgListType& args) {
    Drop([&](const Entry& e) { return e.sprite == args.sprite; });
}

// ---- the sprite-set link of attached objects ----

AttachedObject* Sprite::BindSpriteSet(SpriteSet* set, Layer* layer, const std::string& name) {
    SpriteSetLinkRecord* link = TakeSpriteSetLinkRecord();
    link->layer = layer;
    link->set = set;
    AttachedObject* object = AttachedObject::Create(SpriteSetLinkType(), name, link);
    object->SetDetachCallback([](Sprite*, const AttachedObject* o) {
        // The record is fetched through the object, so it must be given back before the object is
        // destroyed.
        GiveSpriteSetLinkRecord(static_cast<SpriteSetLinkRecord*>(o->GetData()));
        AttachedObject::Destroy(const_cast<AttachedObject*>(o));
    });
    Attach(object);
    return object;
}

SpriteSet* AttachedObject::GetSpriteSet(const AttachedObject* object, Layer** outLayer) {
    // The data is untyped, so the type check has to come before the cast.
    if (!object || object->GetType() != SpriteSetLinkType()) return nullptr;
    auto* link = static_cast<SpriteSetLinkRecord*>(object->GetData());
    if (outLayer) *outLayer = link->layer.Get();
    return link->set.Get();
}

}  // namespace orvel
