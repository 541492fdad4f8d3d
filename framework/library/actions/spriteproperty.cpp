// The immediate sprite property actions.
#include "framework/library/actions/spriteproperty.h"

#include <algorithm>
#include <string>

#include "engine/foundation/mathtypes.h"
#include "framework/actions/actionhelpers.h"
#include "framework/core/xmlreader.h"
#include "framework/library/actions/spritesets.h"
#include "framework/scene/layer.h"
#include "framework/scene/marker.h"
#include "framework/scene/sprite.h"
#include "framework/scene/gamedata.h"

namespace orvel::actions {

// Changes properties of sprites at once: each action does its work in one Execute call, keeps no
// run state and finishes. The constructors parse attributes into references and values, which
// Execute resolves against the current context. Most actions pass a small lambda to
// ForEachSpriteTarget, which applies it to the single sprite or to the set parsed here, while a
// few resolve just one object themselves. Values that go through Apply are worked out from the
// sprite's present value, so each member of a set gets its own result. A target that does not
// resolve is left out without an error.
SpritePropertyAction::SpritePropertyAction(XmlNode* element, bool setAlias) {
    if (!element) return;
    sprite_.Parse(element->GetAttributeOr("sprite", ""));
    std::string_view setText = element->GetAttributeOr("sprite_set", "");
    if (setAlias) {
        const char* alias = element->GetAttribute("set");
        // With the alias allowed, a non-empty `set` wins over `sprite_set`; an empty one falls
        // back to it. set_alpha is the action here that asks for this.
        if (alias && *alias) setText = alias;
    }
    set_.Parse(setText);
}

// --- set_alpha ---

SetAlpha::SetAlpha(XmlNode* element) : SpritePropertyAction(element, true) {
    // Only a present but unreadable value refuses the action. When the attribute is absent the &&
    // stops early, ReadUInt is not called and alpha_ keeps its initial value.
    if (element) refused_ = element->HasAttribute("alpha") && !element->ReadUInt("alpha", alpha_, 0);
    // Shifted into the top byte, 256 would wrap to 0.
    alpha_ = std::min<uint32_t>(alpha_, 255u);
}

int SetAlpha::Execute(const Context* context, void** /*state*/) {
    if (refused_) return kActionDone;
    // Alpha is the top byte and the mask keeps the lower 24 bits: alpha 128 turns the colour
    // 0xFF336699 into 0x80336699.
    const uint32_t alpha = alpha_ << 24;
    ForEachSpriteTarget(sprite_, set_, Of(context),
                        [alpha](Layer*, Sprite* s) { s->SetColor(alpha | (s->GetColor() & 0x00FFFFFFu)); });
    return kActionDone;
}

// --- set_angle ---

SetAngle::SetAngle(XmlNode* element) : SpritePropertyAction(element) {
    if (!element) return;
    element->ReadDegreesValue("angle", angle_, "");
    base_.Parse(element->GetAttributeOr("base_sprite", ""));
}

int SetAngle::Execute(const Context* context, void** /*state*/) {
    const Context& c = Of(context);
    const bool perMember = !set_.IsEmpty();
    ForEachSpriteTarget(sprite_, set_, c, [&](Layer* layer, Sprite* s) {
        // Without a base sprite the new angle is worked out from the sprite's own present angle.
        float base = s->GetAngle();
        if (!base_.IsEmpty()) {
            // Over a set a relative base is found from each member.
            const Sprite* b = perMember ? base_.Resolve(Context(layer, s)) : base_.Resolve(c);
            // This leaves the lambda only, so a missing base skips this one sprite and not the
            // whole set.
            if (!b) return;
            base = b->GetAngle();
        }
        s->SetAngle(angle_.Apply(base));
        // Wrapping works on the stored angle, so it has to follow SetAngle.
        s->WrapAngle();
    });
    return kActionDone;
}

// --- set_aspect ---

SetAspect::SetAspect(XmlNode* element) : SpritePropertyAction(element) {
    // As with set_alpha, an unreadable value refuses the action, while an absent one does not.
    if (element) refused_ = element->HasAttribute("aspect") && !element->ReadFloat("aspect", aspect_, 1.0f);
}

int SetAspect::Execute(const Context* context, void** /*state*/) {
    if (refused_) return kActionDone;
    ForEachSpriteTarget(sprite_, set_, Of(context), [this](Layer*, Sprite* s) { s->SetAspect(aspect_); });
    return kActionDone;
}

// --- set_scale ---

SetScale::SetScale(XmlNode* element) : SpritePropertyAction(element) {
    if (element) {
        element->ReadValue("scale", scale_, "1.0");
    } else {
        // Without an element there is no reader to supply the default, so the same text is parsed
        // directly.
        scale_.Parse("1.0");
    }
}

int SetScale::Execute(const Context* context, void** /*state*/) {
    ForEachSpriteTarget(sprite_, set_, Of(context),
                        [this](Layer*, Sprite* s) { s->SetScale(scale_.Apply(s->GetScale())); });
    return kActionDone;
}

// --- set_scale_to_bounds ---

SetScaleToBounds::SetScaleToBounds(XmlNode* element) : SpritePropertyAction(element) {
    if (!element) return;
    element->ReadInt("width", width_, 0);
    element->ReadInt("height", height_, 0);
}

int SetScaleToBounds::Execute(const Context* context, void** /*state*/) {
    // Only the single sprite is fitted; a parsed set plays no part here.
    Sprite* s = sprite_.Resolve(Of(context));
    if (!s) return kActionDone;
    IntRect bounds;
    s->GetLocalBounds(bounds);
    // The smaller ratio wins, so the sprite fits in both directions: bounds of 400 by 100 in a box
    // of 200 by 100 give min(0.5, 1.0) = 0.5. The result replaces the present scale and is not
    // multiplied by it. The float conversion keeps the divisions from truncating.
    const float w = static_cast<float>(bounds.right - bounds.left);
    const float h = static_cast<float>(bounds.bottom - bounds.top);
    // A bounds of (almost) nothing has no scale that fits it.
    if (w > 0.5f && h > 0.5f) s->SetScale(std::min(float(width_) / w, float(height_) / h));
    return kActionDone;
}

// --- set_color ---

SetColor::SetColor(XmlNode* element) : SpritePropertyAction(element) {
    color_ = ReadColorValue(element, nullptr, "color", 0xFFFFFFFFu);
    if (element) layer_.Parse(element->GetAttributeOr("layer", ""));
}

int SetColor::Execute(const Context* context, void** /*state*/) {
    const Context& c = Of(context);
    // A `layer` reference takes precedence: the tint goes to that layer, and the sprite targets
    // are ignored even when the layer does not resolve.
    if (!layer_.IsEmpty()) {
        if (Layer* layer = layer_.Resolve(c)) layer->SetTintColor(color_);
        return kActionDone;
    }
    const uint32_t color = color_;
    // The whole colour is replaced, alpha included, unlike set_alpha, which keeps the other bytes.
    ForEachSpriteTarget(sprite_, set_, c, [color](Layer*, Sprite* s) { s->SetColor(color); });
    return kActionDone;
}

// --- set_glow ---

SetGlow::SetGlow(XmlNode* element) : SpritePropertyAction(element) {
    // No colour: 0, which switches the glow off.
    color_ = ReadColorValue(element, nullptr, "color", 0u);
    if (element) {
        element->ReadPercentValue2("size", size_, "1");
    } else {
        // The reader above takes a percentage, so its default of 1 corresponds to the fraction
        // 0.01 given here.
        size_.Parse("=0.01");
    }
}

int SetGlow::Execute(const Context* context, void** /*state*/) {
    // The colour is the same for every target, but the size is worked out from each sprite's own
    // glow strength.
    ForEachSpriteTarget(sprite_, set_, Of(context),
                        [this](Layer*, Sprite* s) { s->SetGlow(color_, size_.Apply(s->GetGlowStrength())); });
    return kActionDone;
}

// --- set_solid_glow, set_outer_glow ---

SetSolidGlow::SetSolidGlow(XmlNode* element, bool solid) : SpritePropertyAction(element), solid_(solid) {}

// Both elements share this class; the flag fixed at registration tells them apart.
int SetSolidGlow::Execute(const Context* context, void** /*state*/) {
    const bool solid = solid_;
    ForEachSpriteTarget(sprite_, set_, Of(context), [solid](Layer*, Sprite* s) { s->SetGlowCoversSprite(solid); });
    return kActionDone;
}

// --- set_attribute ---

SetAttribute::SetAttribute(XmlNode* element) : SpritePropertyAction(element) {
    if (!element) return;
    attribute_.Parse(element->GetAttributeOr("attribute", ""));
    element->ReadValue("value", value_, "");
    element->ReadFloat("min", min_, 0.0f);
    // The result is kept because an upper limit applies only if one was read, whereas the lower
    // limit is always applied, with 0 as its fallback.
    hasMax_ = element->ReadFloat("max", max_, 0.0f);
}

int SetAttribute::Execute(const Context* context, void** /*state*/) {
    const Context& c = Of(context);
    Sprite* s = sprite_.Resolve(c);
    if (!s) return kActionDone;
    // The name is evaluated once, so the read and the write below address the same attribute.
    const std::string name = attribute_.Evaluate(c);
    float value = value_.Apply(s->GetAttribute(name));
    // The upper limit is checked last and so wins over a larger lower one: with min 10 and max 5,
    // a value of 7 becomes 10 and then 5.
    if (value < min_) value = min_;
    if (hasMax_ && value > max_) value = max_;
    s->SetAttribute(name, value);
    return kActionDone;
}

// --- set_sprite ---

SetSprite::SetSprite(XmlNode* element) {
    if (!element) return;
    marker_.Parse(element->GetAttributeOr("marker", ""));
    sprite_.Parse(element->GetAttributeOr("sprite", ""));
}

int SetSprite::Execute(const Context* context, void** /*state*/) {
    const Context& c = Of(context);
    Sprite* found = marker_.Resolve(c);
    // Only a marker itself: another kind found under the name does not count.
    if (!found || found->GetTypeId() != sprites::Marker::TypeId()) return kActionDone;
    // An empty `sprite` is a valid request: the marker is then handed null.
    Sprite* shown = sprite_.IsEmpty() ? nullptr : sprite_.Resolve(c);
    // The cast relies on the exact type check above; keep that check before it.
    static_cast<sprites::Marker*>(found)->SetSprite(shown);
    return kActionDone;
}

// --- set_name ---

SetName::SetName(XmlNode* element) {
    if (!element) return;
    current_.Parse(element->GetAttributeOr("current", ""));
    name_.Parse(element->GetAttributeOr("new", ""));
}

int SetName::Execute(const Context* context, void** /*state*/) {
    const Context& c = Of(context);
    Layer* layer = nullptr;
    // Resolve may also report the layer in which it found the sprite; if it reports none, the
    // sprite's own layer is used.
    Sprite* s = current_.Resolve(c, &layer);
    if (!s) return kActionDone;
    if (!layer) layer = s->GetLayer();
    const std::string name = name_.Evaluate(c);
    if (layer) {
        // A sprite in a layer is renamed through that layer; SetName is called directly only when
        // there is no layer at all.
        layer->RenameSprite(s, name);
    } else {
        s->SetName(name);
    }
    return kActionDone;
}

// --- registration ---

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("set_alpha", &CreateActionOf<SetAlpha>);
    RegisterAction("set_angle", &CreateActionOf<SetAngle>);
    RegisterAction("set_aspect", &CreateActionOf<SetAspect>);
    RegisterAction("set_scale", &CreateActionOf<SetScale>);
    RegisterAction("set_scale_to_bounds", &CreateActionOf<SetScaleToBounds>);
    RegisterAction("set_color", &CreateActionOf<SetColor>);
    RegisterAction("set_glow", &CreateActionOf<SetGlow>);
    // The template flag becomes the constructor's `solid` argument: true for set_solid_glow, false
    // for set_outer_glow.
    RegisterAction("set_solid_glow", &CreatePairedAction<SetSolidGlow, true>);
    RegisterAction("set_outer_glow", &CreatePairedAction<SetSolidGlow, false>);
    RegisterAction("set_attribute", &CreateActionOf<SetAttribute>);
    RegisterAction("set_sprite", &CreateActionOf<SetSprite>);
    RegisterAction("set_name", &CreateActionOf<SetName>);
}

// The variable exists so that its initialiser runs the registrations; the value itself carries no
// information.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
