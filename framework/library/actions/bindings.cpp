// The bind and detach actions.
#include "framework/library/actions/bindings.h"

#include <string>

#include "framework/actions/actionhelpers.h"
#include "framework/library/actions/spritesets.h"
#include "framework/behaviours/emitter.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"

namespace orvel::actions {

namespace {

// The evaluated name, or the fallback when it is empty.
std::string NameOr(const ValueString& name, const Context& context, const std::string& fallback) {
    // Tests the evaluated text, so the fallback covers a name expression that yields nothing as
    // well as a missing attribute.
    std::string text = name.Evaluate(context);
    return text.empty() ? fallback : text;
}

}  // namespace

BindSprite::BindSprite(XmlNode* element) {
    sprite_.Parse(Attr(element, "sprite"));
    bindTo_.Parse(Attr(element, "bind_to"));
    name_.Parse(Attr(element, "name"));
}

// Both sprites must resolve or nothing is bound. The bound sprite's own name is the default, so
// binding two sprites of the same name to one target without a `name` gives both bindings the same
// name.
int BindSprite::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Layer* layer = nullptr;
    Sprite* sprite = sprite_.Resolve(c, &layer);
    if (!sprite) return kActionDone;
    Sprite* bindTo = bindTo_.Resolve(c);
    if (!bindTo) return kActionDone;
    // The layer the reference was resolved through is preferred, with the sprite's own layer as
    // the substitute when Resolve reports none.
    bindTo->BindSprite(layer ? layer : sprite->GetLayer(), sprite, NameOr(name_, c, sprite->GetName()));
    return kActionDone;
}

BindLayer::BindLayer(XmlNode* element) {
    layer_.Parse(RequiredAttribute(element, "layer"));
    bindTo_.Parse(Attr(element, "bind_to"));
    name_.Parse(Attr(element, "name"));
}

int BindLayer::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Layer* layer = layer_.Resolve(c);
    if (!layer) return kActionDone;
    Sprite* bindTo = bindTo_.Resolve(c);
    if (!bindTo) return kActionDone;
    bindTo->BindLayer(layer, NameOr(name_, c, layer->GetName()));
    return kActionDone;
}

BindSpriteSet::BindSpriteSet(XmlNode* element) {
    set_.Parse(RequiredAttribute(element, "sprite_set"));
    bindTo_.Parse(Attr(element, "bind_to"));
    name_.Parse(Attr(element, "name"));
}

// The set is bound together with the layer it was found in. The owner is passed on just as Resolve
// left it, without the substitute that BindSprite has.
int BindSpriteSet::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Layer* owner = nullptr;
    SpriteSet* set = set_.Resolve(c, &owner);
    if (!set) return kActionDone;
    Sprite* bindTo = bindTo_.Resolve(c);
    if (!bindTo) return kActionDone;
    bindTo->BindSpriteSet(set, owner, NameOr(name_, c, set->GetName()));
    return kActionDone;
}

BindActionList::BindActionList(XmlNode* element) {
    list_.Parse(RequiredAttribute(element, "action_list"), false);
    sprite_.Parse(Attr(element, "sprite"));
    set_.Parse(Attr(element, "sprite_set"));
    name_.Parse(RequiredAttribute(element, "name"));
}

// The list and the name are worked out once, before the targets are visited, so all the sprites
// reached through `sprite` or `sprite_set` share one list object under one name. There is no
// fallback name here, which is why the constructor asks for `name` as required.
int BindActionList::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    SharedPtr<ActionList> list = list_.Resolve(c);
    if (!list) return kActionDone;
    const std::string name = name_.Evaluate(c);
    ForEachSpriteTarget(sprite_, set_, c, [&](Layer*, Sprite* sprite) { sprite->BindActionList(list, name); });
    return kActionDone;
}

BindModifier::BindModifier(XmlNode* element) {
    emitter_.Parse(Attr(element, "emitter"));
    modifier_.Parse(Attr(element, "modifier"));
    name_.Parse(Attr(element, "name"));
}

// Emitter and modifier are both looked up as sprites, and both must be found. An empty name is
// passed on as it is.
int BindModifier::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Sprite* emitter = emitter_.Resolve(c);
    if (!emitter) return kActionDone;
    Sprite* modifier = modifier_.Resolve(c);
    if (!modifier) return kActionDone;
    BindModifierSprite(emitter, modifier, name_.Evaluate(c));
    return kActionDone;
}

DetachObject::DetachObject(XmlNode* element) {
    sprite_.Parse(Attr(element, "sprite"));
    name_.Parse(Attr(element, "name"));
    detachSprite_.Parse(Attr(element, "detach_sprite"));
}

int DetachObject::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Sprite* sprite = sprite_.Resolve(c);
    if (!sprite) return kActionDone;
    // A `name` takes precedence, and `detach_sprite` is then ignored. IsEmpty takes no context, so
    // the choice rests on the attribute as written and not on what it evaluates to.
    if (name_.IsEmpty()) {
        // Finds the attachment by the sprite it carries, for when its name is not known. A target
        // that does not resolve detaches nothing.
        if (Sprite* target = detachSprite_.Resolve(c)) sprite->DetachByData(target);
    } else {
        sprite->DetachByName(name_.Evaluate(c));
    }
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("bind_sprite", &CreateActionOf<BindSprite>);
    RegisterAction("bind_layer", &CreateActionOf<BindLayer>);
    RegisterAction("bind_sprite_set", &CreateActionOf<BindSpriteSet>);
    RegisterAction("bind_action_list", &CreateActionOf<BindActionList>);
    RegisterAction("bind_modifier", &CreateActionOf<BindModifier>);
    RegisterAction("detach_object", &CreateActionOf<DetachObject>);
}

// Initialising this constant is what runs the registration, before main; its value is of no
// interest.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
