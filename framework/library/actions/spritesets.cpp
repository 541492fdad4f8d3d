// The sprite and sprite-set actions.
#include "framework/library/actions/spritesets.h"

#include <algorithm>
#include <string>

#include "framework/actions/actionhelpers.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"
#include "framework/scene/stringsprite.h"
#include "framework/core/textstyle.h"

namespace orvel::actions {

// Builds list actions from XML elements and runs them on sprites, layers and sprite sets. The
// constructors parse attributes into references and value strings once; Execute resolves them
// against the context at every run, so one action can reach different targets over time, and a
// target that does not resolve ends the run with kActionDone. Only DecorateString can wait: it
// parks its string sprite in the state slot between Execute calls, and its RefersTo searches a
// layer's sprites through LayerHoldsSprite. Static initialisation at the end ties element names to
// the factories.
bool LayerHoldsSprite(const Layer* layer, const Sprite* sprite) {
    if (!layer || !sprite) return false;
    const std::vector<Sprite*>& sprites = layer->GetSprites();
    return std::find(sprites.begin(), sprites.end(), sprite) != sprites.end();
}

// --- enable / disable ---

Enable::Enable(XmlNode* element, bool enable) : enable_(enable) {
    sprite_.Parse(Attr(element, "sprite"));
    set_.Parse(Attr(element, "sprite_set"));
    layer_.Parse(Attr(element, "layer"));
}

int Enable::Execute(const Context* context, void**) {
    // The callbacks capture this copy by value, so they do not reach back into the action while
    // the targets are walked.
    const bool enable = enable_;
    ForEachTarget(
        layer_, sprite_, set_, Of(context), [enable](Layer* layer) { layer->SetAllSpritesEnabled(enable); },
        [enable](Layer*, Sprite* sprite) { sprite->SetEnabled(enable); });
    return kActionDone;
}

// --- draw_with_layer ---

DrawWithLayer::DrawWithLayer(XmlNode* element) {
    sprite_.Parse(Attr(element, "sprite"));
    layer_.Parse(Attr(element, "layer"));
    if (element) element->ReadBool("above", above_, true);
}

int DrawWithLayer::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Layer* own = nullptr;
    Sprite* sprite = sprite_.Resolve(c, &own);
    if (!sprite) return kActionDone;
    // Resolve may find the sprite without reporting a layer; the sprite's own layer then stands
    // in.
    if (!own) own = sprite->GetLayer();
    // An empty reference is not resolved here: null is passed on instead, which ends the redirect.
    Layer* target = layer_.IsEmpty() ? nullptr : layer_.Resolve(c);
    SetSpriteDrawRedirect(own, sprite, target, above_);
    return kActionDone;
}

// --- copy_sprite ---

CopySprite::CopySprite(XmlNode* element) {
    sprite_.Parse(Attr(element, "sprite"));
    bindTo_.Parse(Attr(element, "bind_to"));
    name_.Parse(RequiredAttribute(element, "name"));
}

int CopySprite::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Sprite* source = sprite_.Resolve(c);
    if (!source) return kActionDone;
    // Only the second lookup asks for a layer, because the copy goes into the layer of bind_to and
    // not that of the source.
    Layer* layer = nullptr;
    Sprite* bindTo = bindTo_.Resolve(c, &layer);
    if (!bindTo) return kActionDone;
    if (!layer) layer = bindTo->GetLayer();
    bindTo->AttachLayerCopy(source, layer, name_.Evaluate(c), false);
    return kActionDone;
}

// --- sprite sets ---

CreateSpriteSet::CreateSpriteSet(XmlNode* element) {
    layer_.Parse(Attr(element, "layer"));
    name_.Parse(RequiredAttribute(element, "name"));
}

int CreateSpriteSet::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    if (Layer* layer = layer_.Resolve(c)) layer->CreateSpriteSet(name_.Evaluate(c));
    return kActionDone;
}

DestroySpriteSet::DestroySpriteSet(XmlNode* element) { set_.Parse(RequiredAttribute(element, "sprite_set")); }

int DestroySpriteSet::Execute(const Context* context, void**) {
    Layer* owner = nullptr;
    SpriteSet* set = set_.Resolve(Of(context), &owner);
    // The layer does the destroying, so a set found without its owner is left alone.
    if (set && owner) owner->DestroySpriteSet(set);
    return kActionDone;
}

AddToSpriteSet::AddToSpriteSet(XmlNode* element) {
    sprite_.Parse(Attr(element, "sprite"));
    set_.Parse(Attr(element, "sprite_set"));
    addTo_.Parse(RequiredAttribute(element, "add_to"));
}

int AddToSpriteSet::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    SpriteSet* target = addTo_.Resolve(c);
    if (!target) return kActionDone;
    // A named sprite_set wins over sprite. If that set does not resolve nothing is added; the
    // sprite is not used as a fallback.
    if (set_.IsEmpty()) {
        Layer* layer = nullptr;
        if (Sprite* sprite = sprite_.Resolve(c, &layer)) target->Add(layer ? layer : sprite->GetLayer(), sprite);
    } else if (SpriteSet* source = set_.Resolve(c)) {
        target->AddAll(source);
    }
    return kActionDone;
}

// --- decorate_string ---

DecorateString::DecorateString(XmlNode* element) {
    string_.SetRequiredType(sprites::String::TypeId());
    string_.Parse(Attr(element, "string"));
    if (!element) return;
    flags_ = ReadDecorationFlags(element, 0);
    element->ReadBool("wait", wait_, false);
    element->ReadFloat("decorate_speed", speed_, -1.0f);
    element->ReadMilliseconds("decorate_duration", duration_, 0);
}

int DecorateString::Execute(const Context* context, void** state) {
    // A filled slot means an earlier call has started the decoration, so flags and speed are
    // applied only on the first call and later ones just poll.
    auto* string = static_cast<sprites::String*>(*state);
    if (!string) {
        Sprite* found = string_.ResolveTyped(Of(context));
        // The type must match exactly before the static_cast below.
        if (!found || found->GetTypeId() != sprites::String::TypeId()) return kActionDone;
        string = static_cast<sprites::String*>(found);
        // With flags 23 (16+4+2+1) and only underline (2) asked for, clearing the decoration bits
        // (11) leaves 20 and the result is 22: strike-through goes, 4 and 16 stay.
        string->SetStyleFlags((string->GetStyleFlags() & ~kDecorationBits) | flags_);
        // A positive speed wins over a duration when both are given.
        if (speed_ > 0.0f) {
            string->StartDecoration(speed_);
        } else if (duration_ > 0) {
            // A negative duration counts as none: decorated at once.
            string->StartDecorationOver(static_cast<uint32_t>(duration_));
        } else {
            string->StartDecoration(-1.0f);
        }
        if (!wait_) return kActionDone;
        *state = string;
    }
    // Also reached on the starting call: a decoration that is already complete ends the run
    // without a wait.
    if (string->IsDecorating()) return kActionWait;
    *state = nullptr;
    return kActionDone;
}

bool DecorateString::RefersTo(const Context*, void** state, const ActionRefKey& key) {
    const auto* string = static_cast<const Sprite*>(*state);
    if (!string) return false;
    // The slot holds no layer, so a layer key is answered by searching that layer's current
    // sprites.
    return key.IsSprite() ? key.GetSprite() == string : LayerHoldsSprite(key.GetLayer(), string);
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("enable", &CreatePairedAction<Enable, true>);
    RegisterAction("disable", &CreatePairedAction<Enable, false>);
    RegisterAction("draw_with_layer", &CreateActionOf<DrawWithLayer>);
    RegisterAction("copy_sprite", &CreateActionOf<CopySprite>);
    RegisterAction("create_sprite_set", &CreateActionOf<CreateSpriteSet>);
    RegisterAction("destroy_sprite_set", &CreateActionOf<DestroySpriteSet>);
    RegisterAction("add_to_sprite_set", &CreateActionOf<AddToSpriteSet>);
    RegisterAction("decorate_string", &CreateActionOf<DecorateString>);
}

// The comma expression drops the void result and yields true, which lets a constant's initialiser
// make the call.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
