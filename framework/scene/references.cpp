// The lookups of the reference strings (framework/actions/referencestring.h):
// the parsed names found in the layer stack, the layers' sprites and sets, the
// sprites' attachments and the cursors, beside the classes they find.
#include "framework/actions/referencestring.h"

#include "framework/actions/actionlist.h"
#include "framework/actions/actionsequence.h"
#include "framework/actions/actionset.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/cursor.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/marker.h"
#include "framework/scene/pointer.h"
#include "framework/scene/sprite.h"

namespace orvel {

namespace {

// Null until SetLevelLayer is called; a level token then resolves to no layer. The pointer is not
// owned.
Layer* gLevelLayer = nullptr;

std::string_view LayerName(const Layer* layer) {
    return layer ? std::string_view(layer->GetName()) : std::string_view();
}

std::string_view SpriteName(const Context& context) {
    return context.GetSprite() ? std::string_view(context.GetSprite()->GetName()) : std::string_view();
}

// A layer name or token as a LayerRef reads it, with a context.
Layer* ResolveLayerName(const ValueString& name, const Context& context) {
    // An empty name and the layer token both mean the context's own layer. The whole-name tokens
    // are tried first, because they lead straight to a layer without a search by name.
    if (name.IsEmpty() || name.IsLayer()) return context.GetLayer();
    if (name.IsParent()) return context.GetLayer() ? GetLayerBelow(context.GetLayer()) : nullptr;
    if (name.IsTop()) return GetTopLayer();
    if (name.IsBottom()) return GetBottomLayer();
    if (name.IsLevel()) return gLevelLayer;
    // The sprite token does not give the layer the sprite is in, but the layer that bears the
    // sprite's name.
    if (name.IsSprite()) return context.GetSprite() ? FindLayer(context.GetSprite()->GetName()) : nullptr;
    // Needed as a buffer for names with embedded tokens; it must live until the search is done,
    // because the view may point into it.
    std::string scratch;
    return FindLayer(name.View(context, scratch));
}

// The same without a context.
Layer* ResolveLayerName(const ValueString& name, Layer* layer, std::string_view spriteName) {
    if (name.IsEmpty() || name.IsLayer()) return layer;
    if (name.IsParent()) return layer ? GetLayerBelow(layer) : nullptr;
    if (name.IsTop()) return GetTopLayer();
    if (name.IsBottom()) return GetBottomLayer();
    // There is no branch for the level token here. It falls through to View, which writes the
    // level layer's name, and the layer is then found by that name.
    if (name.IsSprite()) return FindLayer(spriteName);
    std::string scratch;
    return FindLayer(name.View(layer, spriteName, scratch));
}

}  // namespace

Layer* GetLevelLayer() { return gLevelLayer; }
void SetLevelLayer(Layer* layer) { gLevelLayer = layer; }

// Without a pointer the mode name is empty, so cursor tokens expand to nothing.
std::string_view GetCursorModeName(const Context& context) {
    Pointer* pointer = context.GetPointer();
    return pointer ? std::string_view(pointer->GetCursor()->GetModeName()) : std::string_view();
}

// ValueString

void ValueString::Evaluate(const Layer* layer, std::string_view spriteName, std::string& out,
                           std::string_view cursorName) const {
    // No flags means plain text, which is taken as it stands.
    if (flags_ == 0) {
        out = text_;
        return;
    }
    // The low eight flag bits mark a text that is one token as a whole. The result is then just
    // the name it stands for, or empty text when there is no such layer.
    if (flags_ & 0xFF) {
        const Layer* value = nullptr;
        if (IsBottom()) value = GetBottomLayer();
        if (IsLayer()) value = layer;
        if (IsParent()) value = layer ? GetLayerBelow(layer) : nullptr;
        if (IsTop()) value = GetTopLayer();
        if (IsLevel()) value = gLevelLayer;
        if (IsCursor()) {
            out.assign(cursorName);
        } else if (IsSprite()) {
            out.assign(spriteName);
        } else {
            out.assign(LayerName(value));
        }
        return;
    }
    // Tokens inside longer text are replaced in place: with the layer token followed by "_shade"
    // and a layer named "menu", the result is "menu_shade". A token whose layer or sprite name is
    // lacking stays in the text. The replacements run one after another on the same text, so an
    // inserted name that itself contains a later flagged token has it replaced too.
    out = text_;
    if (HasEmbeddedBottom()) {
        if (Layer* bottom = GetBottomLayer()) ReplaceAll(out, kValueTokens[0], bottom->GetName());
    }
    // Unlike the other tokens, this one is replaced even when the cursor name is empty, which
    // removes it from the text.
    if (HasEmbeddedCursor()) ReplaceAll(out, kValueTokens[1], cursorName);
    if (HasEmbeddedLayer() && layer) ReplaceAll(out, kValueTokens[2], layer->GetName());
    if (HasEmbeddedParent() && layer) {
        if (Layer* below = GetLayerBelow(layer)) ReplaceAll(out, kValueTokens[3], below->GetName());
    }
    if (HasEmbeddedSprite() && !spriteName.empty()) ReplaceAll(out, kValueTokens[4], spriteName);
    if (HasEmbeddedTop()) {
        if (Layer* top = GetTopLayer()) ReplaceAll(out, kValueTokens[5], top->GetName());
    }
    if (HasEmbeddedLevel() && gLevelLayer) ReplaceAll(out, kValueTokens[6], gLevelLayer->GetName());
}

void ValueString::Evaluate(const Context& context, std::string& out) const {
    Evaluate(context.GetLayer(), SpriteName(context), out, GetCursorModeName(context));
}

std::string ValueString::Evaluate(const Context& context) const {
    std::string out;
    Evaluate(context, out);
    return out;
}

std::string_view ValueString::View(const Context& context, std::string& scratch) const {
    // Plain text is returned as a view of this object's own string, without a copy. Otherwise the
    // view points into scratch, so the result is valid only while both this object and scratch
    // live unchanged.
    if (flags_ == 0) return text_;
    Evaluate(context, scratch);
    return scratch;
}

std::string_view ValueString::View(const Layer* layer, std::string_view spriteName, std::string& scratch) const {
    if (flags_ == 0) return text_;
    // There is no pointer to ask without a context, so the cursor name is passed empty.
    Evaluate(layer, spriteName, scratch, {});
    return scratch;
}

Layer* ValueString::ResolveCharacter(const Context& context) const {
    // An empty name looks for a character named like the context's layer, which need not be that
    // layer itself.
    if (IsEmpty() || IsLayer()) return context.GetLayer() ? FindCharacter(context.GetLayer()->GetName()) : nullptr;
    if (IsSprite()) return context.GetSprite() ? FindCharacter(context.GetSprite()->GetName()) : nullptr;
    // These three tokens give a layer directly, so it is only tested for being a character;
    // another kind of layer gives null and no search by name follows.
    if (IsTop() || IsBottom() || IsLevel()) {
        Layer* layer = IsTop() ? GetTopLayer() : IsBottom() ? GetBottomLayer() : gLevelLayer;
        return layer && IsCharacter(layer) ? layer : nullptr;
    }
    // Plain names, embedded tokens and the parent and cursor tokens end here, as a search by the
    // evaluated name.
    std::string scratch;
    return FindCharacter(View(context, scratch));
}

// ObjectRef

Sprite* ObjectRef::FollowPath(Sprite* sprite, Layer** outLayer, const Layer* layer, std::string_view spriteName,
                              std::string_view cursorName) const {
    std::string scratch;
    // Each piece names an attached object of the sprite reached so far, and that object's sprite
    // is the start for the next piece. For the pieces a and b, the sprite of a is found first and
    // then b is looked up on it. The out layer is handed to each step, so it can follow the
    // sprite.
    for (const ValueString& piece : path_) {
        if (!sprite) return nullptr;
        std::string_view name = piece.GetText();
        if (!piece.IsLiteral()) {
            // Tokens in a piece are evaluated against the layer and sprite the walk was called
            // with, not those it has reached.
            piece.Evaluate(layer, spriteName, scratch, cursorName);
            name = scratch;
        }
        sprite = AttachedObject::GetSprite(sprite->FindAttachedObject(name), outLayer);
    }
    return sprite;
}

Sprite* ObjectRef::Resolve(const Context& context, Layer** outLayer) const {
    Layer* layer = nullptr;
    Sprite* sprite = nullptr;
    // Without a scope, an empty name or the sprite token means the context's own sprite, and no
    // search is made.
    if (scope_.IsEmpty() && (name_.IsEmpty() || name_.GetText() == kValueTokens[4])) {
        layer = context.GetLayer();
        sprite = context.GetSprite();
    } else if (scope_.GetText() == kValueTokens[1]) {
        if (name_.IsEmpty()) {
            // The cursor scope alone means the sprite of the mode that the context's pointer is in
            // now. In the cursor scope the layer stays null unless a path sets it.
            sprite = context.GetPointer() ? Cursor::FindModeSprite(GetCursorModeName(context)) : nullptr;
        } else {
            std::string scratch;
            sprite = Cursor::FindModeSprite(name_.View(context, scratch));
        }
    } else {
        // An empty scope with a name also comes here and searches the context's layer.
        layer = ResolveLayerName(scope_, context);
        if (layer) {
            std::string scratch;
            sprite = layer->FindSprite(name_.View(context, scratch));
        }
    }
    if (!path_.empty())
        sprite = FollowPath(sprite, &layer, context.GetLayer(), SpriteName(context), GetCursorModeName(context));
    // The layer is reported even when no sprite was found in it, so callers must test the sprite
    // and not the layer.
    if (outLayer) *outLayer = layer;
    return sprite;
}

Sprite* ObjectRef::Resolve(Layer* givenLayer, std::string_view spriteName, Layer** outLayer) const {
    Layer* layer = nullptr;
    Sprite* sprite = nullptr;
    if (scope_.IsEmpty() && (name_.IsEmpty() || name_.GetText() == kValueTokens[4])) {
        layer = givenLayer;
        // With no context there is only a sprite name, so the sprite itself is looked up in the
        // given layer.
        sprite = givenLayer ? givenLayer->FindSprite(spriteName) : nullptr;
    } else if (scope_.GetText() == kValueTokens[1]) {
        // A cursor scope without a name gives null here, because there is no pointer whose mode
        // could be read.
        if (!name_.IsEmpty()) {
            std::string scratch;
            sprite = Cursor::FindModeSprite(name_.View(givenLayer, spriteName, scratch));
        }
    } else {
        layer = ResolveLayerName(scope_, givenLayer, spriteName);
        if (layer) {
            std::string scratch;
            // The scope chooses where to search, but tokens in the name are still evaluated
            // against the given layer.
            sprite = layer->FindSprite(name_.View(givenLayer, spriteName, scratch));
        }
    }
    if (!path_.empty()) sprite = FollowPath(sprite, &layer, givenLayer, spriteName, {});
    if (outLayer) *outLayer = layer;
    return sprite;
}

Sprite* ObjectRef::Typed(Sprite* sprite) const {
    // A required type of 0 accepts every sprite.
    if (!sprite || requiredType_ == 0 || sprite->GetTypeId() == requiredType_) return sprite;
    // A marker of the wrong type may stand for its target when the target has the required type.
    // Only one step is taken: a marker whose target is another marker gives null.
    if (sprite->GetTypeId() == sprites::Marker::TypeId()) {
        auto* marker = dynamic_cast<sprites::Marker*>(sprite);
        Sprite* target = marker ? marker->GetTarget() : nullptr;
        if (target && target->GetTypeId() == requiredType_) return target;
    }
    return nullptr;
}

Sprite* ObjectRef::ResolveTyped(const Context& context, Layer** outLayer) const {
    // When a marker is replaced by its target, the out layer is still the one found for the
    // marker.
    return Typed(Resolve(context, outLayer));
}

Sprite* ObjectRef::ResolveTyped(Layer* layer, std::string_view spriteName, Layer** outLayer) const {
    return Typed(Resolve(layer, spriteName, outLayer));
}

Context ObjectRef::ToContext(const Context& context) const {
    Layer* layer = nullptr;
    Sprite* sprite = Resolve(context, &layer);
    // The pointer is carried over from the given context. A sprite that is not found leaves a
    // context with a null sprite, possibly with a layer.
    return Context(layer, sprite, context.GetPointer());
}

// LayerRef

Layer* LayerRef::Resolve(const Context& context) const {
    // With a sprite part, the name is looked up among the layers bound to that sprite and not in
    // the layer stack.
    if (!sprite_.IsEmpty()) {
        Sprite* sprite = sprite_.Resolve(context);
        if (!sprite) return nullptr;
        std::string scratch;
        return sprite->FindBoundLayer(name_.View(context, scratch));
    }
    return ResolveLayerName(name_, context);
}

Layer* LayerRef::Resolve(Layer* layer, std::string_view spriteName) const {
    return ResolveLayerName(name_, layer, spriteName);
}

// ActionListRef

SharedPtr<ActionList> ActionListRef::Resolve(const Context& context, Layer** owner) const {
    std::string scratch;
    // Cleared first, so that every early return leaves the owner null.
    if (owner) *owner = nullptr;
    // A global reference is searched without a starting layer and ignores the sprite and layer
    // parts.
    if (global_) return FindActionListInLayers(name_.View(context, scratch), nullptr, owner);
    if (!sprite_.IsEmpty()) {
        Layer* layer = nullptr;
        Sprite* sprite = sprite_.Resolve(context, &layer);
        if (!sprite) return SharedPtr<ActionList>::Empty();
        SharedPtr<ActionList> list =
            AttachedObject::GetActionList(sprite->FindAttachedObject(name_.View(context, scratch)));
        // The owner is set only together with a list, so a non-null owner means that one was
        // found.
        if (owner && list) *owner = layer;
        return list;
    }
    if (layer_.IsEmpty()) {
        // With neither sprite nor layer named, the search is given the context's layer; without
        // one, only the resident layers are searched.
        if (context.GetLayer()) return FindActionListInLayers(name_.View(context, scratch), context.GetLayer(), owner);
        return FindActionListInResidentLayers(name_.View(context, scratch), owner);
    }
    Layer* layer = layer_.Resolve(context);
    if (!layer) return SharedPtr<ActionList>::Empty();
    // A named layer is the only one searched; there is no fallback to the others.
    SharedPtr<ActionList> list = layer->FindActionList(name_.View(context, scratch));
    if (owner && list) *owner = layer;
    return list;
}

SharedPtr<ActionList> ActionListRef::Resolve(Layer* givenLayer, std::string_view spriteName, Layer** owner) const {
    std::string scratch;
    if (owner) *owner = nullptr;
    // The same order as with a context: global, sprite, no layer, named layer. Names are evaluated
    // from the given layer and sprite name, so cursor tokens come out empty.
    if (global_) return FindActionListInLayers(name_.View(givenLayer, spriteName, scratch), nullptr, owner);
    if (!sprite_.IsEmpty()) {
        Layer* layer = nullptr;
        Sprite* sprite = sprite_.Resolve(givenLayer, spriteName, &layer);
        if (!sprite) return SharedPtr<ActionList>::Empty();
        SharedPtr<ActionList> list =
            AttachedObject::GetActionList(sprite->FindAttachedObject(name_.View(givenLayer, spriteName, scratch)));
        if (owner && list) *owner = layer;
        return list;
    }
    if (layer_.IsEmpty()) {
        if (givenLayer) return FindActionListInLayers(name_.View(givenLayer, spriteName, scratch), givenLayer, owner);
        return FindActionListInResidentLayers(name_.View(givenLayer, spriteName, scratch), owner);
    }
    Layer* layer = layer_.Resolve(givenLayer, spriteName);
    if (!layer) return SharedPtr<ActionList>::Empty();
    SharedPtr<ActionList> list = layer->FindActionList(name_.View(givenLayer, spriteName, scratch));
    if (owner && list) *owner = layer;
    return list;
}

// The list is found with one context and run with the other, so a list can be looked up from one
// place and act on another. The answer is false when the reference is empty or finds nothing, and
// true once the list has been run, whatever it did.
bool ActionListRef::Run(const Context& resolveContext, const Context& runContext) const {
    if (IsEmpty()) return false;
    SharedPtr<ActionList> list = Resolve(resolveContext);
    if (!list) return false;
    ActionList::Run(list, runContext);
    return true;
}

// ActionSetRef

SharedPtr<ActionSet> ActionSetRef::Resolve(const Context& context, Layer** owner) const {
    std::string scratch;
    if (owner) *owner = nullptr;
    // A reference through a sprite takes the set the sprite carries now, so the name is not used.
    // It is tested before the global flag.
    if (viaSprite_) {
        Layer* layer = nullptr;
        Sprite* sprite = sprite_.Resolve(context, &layer);
        if (!sprite) return SharedPtr<ActionSet>::Empty();
        // Set as soon as the sprite is found, even if the sprite carries no set; here the owner
        // alone does not prove a result.
        if (owner) *owner = layer;
        return sprite->GetActionSet();
    }
    if (global_) return FindActionSetInLayers(name_.View(context, scratch), nullptr, owner);
    if (layer_.IsEmpty()) {
        if (context.GetLayer()) return FindActionSetInLayers(name_.View(context, scratch), context.GetLayer(), owner);
        return FindActionSetInResidentLayers(name_.View(context, scratch), owner);
    }
    Layer* layer = layer_.Resolve(context);
    if (!layer) return SharedPtr<ActionSet>::Empty();
    // The lookup answers a pointer to the entry, so a missing name is told apart from an entry
    // that holds an empty set; the latter still reports its owner.
    const SharedPtr<ActionSet>* found = layer->FindActionSetEntry(name_.View(context, scratch));
    if (!found) return SharedPtr<ActionSet>::Empty();
    if (owner) *owner = layer;
    return *found;
}

SharedPtr<ActionSet> ActionSetRef::Resolve(Layer* givenLayer, std::string_view spriteName, Layer** owner) const {
    std::string scratch;
    if (owner) *owner = nullptr;
    if (viaSprite_) {
        Layer* layer = nullptr;
        Sprite* sprite = sprite_.Resolve(givenLayer, spriteName, &layer);
        if (!sprite) return SharedPtr<ActionSet>::Empty();
        if (owner) *owner = layer;
        return sprite->GetActionSet();
    }
    // Evaluated after the sprite branch, which does not need it. The view may point into scratch,
    // so scratch must not be used again below.
    std::string_view name = name_.View(givenLayer, spriteName, scratch);
    if (global_) return FindActionSetInLayers(name, nullptr, owner);
    if (layer_.IsEmpty()) {
        if (givenLayer) return FindActionSetInLayers(name, givenLayer, owner);
        return FindActionSetInResidentLayers(name, owner);
    }
    Layer* layer = layer_.Resolve(givenLayer, spriteName);
    if (!layer) return SharedPtr<ActionSet>::Empty();
    const SharedPtr<ActionSet>* found = layer->FindActionSetEntry(name);
    if (!found) return SharedPtr<ActionSet>::Empty();
    if (owner) *owner = layer;
    return *found;
}

// SpriteSetRef

SpriteSet* SpriteSetRef::Resolve(const Context& context, Layer** outLayer) const {
    std::string scratch;
    if (outLayer) *outLayer = nullptr;
    if (viaSprite_) {
        Sprite* sprite = sprite_.Resolve(context);
        // The sprite's own bindings are searched, and the out layer is filled by that lookup.
        return sprite ? sprite->FindBoundSpriteSet(name_.View(context, scratch), outLayer) : nullptr;
    }
    Layer* layer = layer_.Resolve(context);
    // The layer is reported even when it has no set of that name, so callers must test the set.
    if (outLayer) *outLayer = layer;
    return layer ? layer->FindSpriteSet(name_.View(context, scratch)) : nullptr;
}

// ActionSequenceRef

SharedPtr<ActionSequence> ActionSequenceRef::Resolve(const Context& context, Layer** owner) const {
    std::string scratch;
    if (owner) *owner = nullptr;
    // Evaluated once for all the branches below, since each of them searches by this name.
    std::string_view name = name_.View(context, scratch);
    if (global_) return FindActionSequenceInLayers(name, nullptr, owner);
    if (layer_.IsEmpty()) {
        // The context's layer is given to the search when there is one; otherwise only the
        // resident layers are searched.
        if (context.GetLayer()) return FindActionSequenceInLayers(name, context.GetLayer(), owner);
        return FindActionSequenceInResidentLayers(name, owner);
    }
    Layer* layer = layer_.Resolve(context);
    if (!layer) return SharedPtr<ActionSequence>::Empty();
    // As for action sets, a null entry pointer means the name is missing, and the owner is set
    // only after that test.
    const SharedPtr<ActionSequence>* found = layer->FindActionSequenceEntry(name);
    if (!found) return SharedPtr<ActionSequence>::Empty();
    if (owner) *owner = layer;
    return *found;
}

CV50::TString EvaluateValueString(const char* text, const Context* context) {
    // Null text counts as empty text and gives an empty result. A null context becomes the empty
    // context, so tokens that need a layer or sprite of the context have nothing to stand for.
    ValueString value(text ? text : "");
    std::string out;
    value.Evaluate(context ? *context : kEmptyContext, out);
    return CV50::TString(out.c_str());
}

}  // namespace orvel
