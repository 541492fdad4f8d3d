#pragma once
// The immediate sprite and sprite-set actions: enable / disable, draw_with_layer,
// copy_sprite, create_sprite_set, destroy_sprite_set, add_to_sprite_set and
// decorate_string; and the target walk (a layer, one sprite or every member of
// a set) that enable / disable share with other actions.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"
#include "framework/core/tracked.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"

namespace orvel {
namespace actions {

// Whether the layer's draw list holds the sprite (a waiting run's sprite dies with that layer).
bool LayerHoldsSprite(const Layer* layer, const Sprite* sprite);

// Every sprite of the set in its order, the set locked meanwhile (changes asked
// for during the walk are dropped). A set destroyed by an operation stays alive
// until the walk ends; one deleted outright (its screen went) ends the walk.
template <typename SpriteOp>
void ForEachSetMember(SpriteSet* set, SpriteOp&& onSprite) {
    if (!set) return;
    const WeakHandle<SpriteSet> alive(set);
    set->BeginIterate();
    for (uint32_t i = 0; alive.Get() && i < set->Count(); ++i) {
        Layer* layer = nullptr;
        if (Sprite* sprite = set->GetEntry(i, &layer)) onSprite(layer, sprite);
    }
    if (alive.Get()) set->EndIterate();
}

// A sprite-set reference when one is given, else the sprite reference.
template <typename SpriteOp>
void ForEachSpriteTarget(const ObjectRef& sprite, const SpriteSetRef& set, const Context& context,
                         SpriteOp&& onSprite) {
    if (set.IsEmpty()) {
        Layer* layer = nullptr;
        if (Sprite* s = sprite.Resolve(context, &layer)) onSprite(layer ? layer : s->GetLayer(), s);
        return;
    }
    ForEachSetMember(set.Resolve(context), onSprite);
}

// A layer reference, when given, wins over the sprite and set references.
template <typename LayerOp, typename SpriteOp>
void ForEachTarget(const LayerRef& layer, const ObjectRef& sprite, const SpriteSetRef& set, const Context& context,
                   LayerOp&& onLayer, SpriteOp&& onSprite) {
    if (!layer.IsEmpty()) {
        if (Layer* l = layer.Resolve(context)) onLayer(l);
        return;
    }
    ForEachSpriteTarget(sprite, set, context, onSprite);
}

// enable (flag set) and disable.
class Enable : public Action {
public:
    Enable(XmlNode* element, bool enable);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}
    bool IsEnabling() const { return enable_; }

private:
    ObjectRef sprite_;
    SpriteSetRef set_;
    LayerRef layer_;
    bool enable_;
};

// Draws the sprite with another layer; without `layer` the redirect ends.
class DrawWithLayer : public Action {
public:
    explicit DrawWithLayer(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ObjectRef sprite_;
    LayerRef layer_;
    bool above_ = true;
};

// A copy of `sprite` in the layer of `bind_to`, right after it, living as long
// as its attachment on `bind_to`.
class CopySprite : public Action {
public:
    explicit CopySprite(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ObjectRef sprite_;
    ObjectRef bindTo_;
    ValueString name_;
};

class CreateSpriteSet : public Action {
public:
    explicit CreateSpriteSet(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    LayerRef layer_;
    ValueString name_;
};

// The set leaves its screen at once; while a walk holds it, it is deleted when that ends.
class DestroySpriteSet : public Action {
public:
    explicit DestroySpriteSet(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    SpriteSetRef set_;
};

class AddToSpriteSet : public Action {
public:
    explicit AddToSpriteSet(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ObjectRef sprite_;
    SpriteSetRef set_;
    SpriteSetRef addTo_;
};

// Sets a string sprite's decoration bits (strike-through 1, underline 2,
// invert 8; its other style bits kept) and reveals the decoration at a rate or
// over a duration; with `wait` the list waits while it is being revealed. The
// slot holds the string sprite (not owned) while it waits.
class DecorateString : public Action {
public:
    explicit DecorateString(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
    bool RefersTo(const Context* context, void** state, const ActionRefKey& key) override;

    static constexpr uint32_t kDecorationBits = 1u | 2u | 8u;

private:
    ObjectRef string_;
    uint32_t flags_ = 0;
    bool wait_ = false;
    float speed_ = -1.0f;
    int32_t duration_ = 0;
};

}  // namespace actions
}  // namespace orvel
