// The visibility and layer-property actions.
#include "framework/library/actions/visibility.h"

#include "engine/foundation/mathtypes.h"
#include "framework/actions/actionhelpers.h"
#include "framework/core/tracked.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/character.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"
#include "framework/scene/gamedata.h"

namespace orvel::actions {

namespace {

// Shared by Show and HideSet so that both hide a sprite in the same way. Showing leaves any
// pending movement as it is.
void SetSpriteVisible(Sprite* sprite, bool show) {
    sprite->SetVisible(show);
    // Without this a hidden sprite would keep its queued movement.
    if (!show) sprite->ClearPendingMovement();
}

}  // namespace

// All three references are kept, and the choice between them is made on each run.
Show::Show(XmlNode* element, bool show)
    : sprite_(Attr(element, "sprite")),
      set_(Attr(element, "sprite_set")),
      layer_(Attr(element, "layer")),
      show_(show) {}

// The target is chosen by which reference was written, in the order layer, set, sprite, and not by
// which one resolves. A layer that cannot be found therefore does nothing, even if a sprite is
// named as well.
int Show::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    if (!layer_.IsEmpty()) {
        if (Layer* layer = layer_.Resolve(c)) layer->SetVisible(show_);
    } else if (!set_.IsEmpty()) {
        if (SpriteSet* set = set_.Resolve(c)) {
            // The walk is bracketed by BeginIterate and EndIterate. Keep the two paired: an early
            // return added inside the loop would skip the closing call.
            set->BeginIterate();
            for (uint32_t i = 0; i < set->Count(); ++i) {
                // An entry can come back null and is passed over; the walk goes on with the next
                // index.
                if (Sprite* sprite = set->GetEntry(i)) SetSpriteVisible(sprite, show_);
            }
            set->EndIterate();
        }
    } else if (Sprite* sprite = sprite_.Resolve(c)) {
        SetSpriteVisible(sprite, show_);
    }
    return kActionDone;
}

// Only the layer reference is read from the element; the direction comes from the registered name.
ShowAllSprites::ShowAllSprites(XmlNode* element, bool show) : layer_(Attr(element, "layer")), show_(show) {}

int ShowAllSprites::Execute(const Context* context, void**) {
    Layer* layer = layer_.Resolve(Of(context));
    if (!layer) return kActionDone;
    // Layer::SetAllSpritesVisible leaves the first sprite alone; hidden ones also lose their movement.
    layer->SetAllSpritesVisible(show_);
    // Only hiding needs the second pass, since showing does not touch pending movement.
    if (!show_) {
        const std::vector<Sprite*>& sprites = layer->GetSprites();
        // Starts at 1 to cover the same sprites as the call above. With three sprites it clears
        // the second and third; with one or none the body does not run.
        for (size_t i = 1; i < sprites.size(); ++i) sprites[i]->ClearPendingMovement();
    }
    return kActionDone;
}

ShowCharacter::ShowCharacter(XmlNode* element, bool show) : show_(show) {
    character_.Parse(Attr(element, "character"));
}

// Finishes as soon as the command is queued, so the next action in the list may run before the
// figure's visibility has changed.
int ShowCharacter::Execute(const Context* context, void**) {
    if (auto* character = static_cast<Character*>(character_.ResolveCharacter(Of(context)))) {
        character->QueueShow(show_);
    }
    return kActionDone;
}

ShowLayer::ShowLayer(XmlNode* element) : layer_(Attr(element, "layer")) {}

// Has the same effect as show with a layer attribute, but reads no sprite or set.
int ShowLayer::Execute(const Context* context, void**) {
    if (Layer* layer = layer_.Resolve(Of(context))) layer->SetVisible(true);
    return kActionDone;
}

HideLayer::HideLayer(XmlNode* element) : layer_(Attr(element, "layer")) {}

int HideLayer::Execute(const Context* context, void**) {
    if (Layer* layer = layer_.Resolve(Of(context))) layer->SetVisible(false);
    return kActionDone;
}

// The attribute here is "set", whereas Show reads "sprite_set".
SpriteSetMembersAction::SpriteSetMembersAction(XmlNode* element) : set_(Attr(element, "set")) {}

// Holds the walk common to the four set actions; each subclass supplies only what Apply does to
// one member.
int SpriteSetMembersAction::Execute(const Context* context, void**) {
    SpriteSet* set = set_.Resolve(Of(context));
    if (!set) return kActionDone;
    // Not held: a sprite's hooks may remove members or destroy the set, so the
    // handle and the count are read again after every call.
    WeakHandle<SpriteSet> held(set);
    for (uint32_t i = 0; i < set->Count(); ++i) {
        if (Sprite* sprite = set->GetEntry(i)) Apply(sprite);
        // This test has to come before the loop condition, because that condition calls Count
        // through the raw pointer, which dangles once the set is destroyed.
        if (!held.Get()) break;
    }
    return kActionDone;
}

// Needs no helper, as showing has no movement to drop.
void ShowSet::Apply(Sprite* sprite) { sprite->SetVisible(true); }
// Goes through the helper so that hide_set drops pending movement just as hide does.
void HideSet::Apply(Sprite* sprite) { SetSpriteVisible(sprite, false); }
// Changes the enabled state only; this action leaves the visible flag as it was.
void EnableSet::Apply(Sprite* sprite) { sprite->SetEnabled(true); }
void DisableSet::Apply(Sprite* sprite) { sprite->SetEnabled(false); }

// The subclass supplies the target and the fallback, so the three elements differ only in those
// two values.
SetLayerColorAction::SetLayerColorAction(XmlNode* element, Target target, uint32_t fallback)
    : layer_(Attr(element, "layer")), color_(fallback), target_(target) {
    CV50::TColor32 color = CV50::TColor32::FromRaw(fallback);
    // The fallback is both the starting value and the default passed to the reader, so color holds
    // a defined value even without an element.
    if (element) ReadColor(*element, nullptr, "color", color, CV50::TColor32::FromRaw(fallback));
    color_ = color.value;
}

int SetLayerColorAction::Execute(const Context* context, void**) {
    Layer* layer = layer_.Resolve(Of(context));
    if (!layer) return kActionDone;
    // There is no default case: a new Target value needs its own case here, or the action would
    // finish without doing anything.
    switch (target_) {
        case Target::kBackground: layer->SetBackgroundColor(color_); break;
        case Target::kForeground: layer->SetForegroundColor(color_); break;
        case Target::kTint: layer->SetTintColor(color_); break;
    }
    return kActionDone;
}

// The flag name stays an expression and is evaluated on each run, so it can follow the context.
SetLayerFlag::SetLayerFlag(XmlNode* element, bool set) : layer_(Attr(element, "layer")), set_(set) {
    flag_.Parse(Attr(element, "flag"));
}

int SetLayerFlag::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Layer* layer = layer_.Resolve(c);
    if (!layer) return kActionDone;
    // The view may point into this string, so it must stay alive until the flag call below has
    // returned.
    std::string scratch;
    const std::string_view flag = flag_.View(c, scratch);
    if (set_) {
        layer->SetFlag(flag);
    } else {
        layer->ClearFlag(flag);
    }
    return kActionDone;
}

// The attributes are "current" for the layer to rename and "new" for its name.
SetLayerName::SetLayerName(XmlNode* element) : current_(Attr(element, "current")) { name_.Parse(Attr(element, "new")); }

int SetLayerName::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    // The new name is evaluated only after the layer has been found, so an unresolved reference
    // costs no evaluation.
    if (Layer* layer = current_.Resolve(c)) layer->SetName(name_.Evaluate(c));
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    // The template argument arrives as the show parameter, so each show and hide pair shares one
    // class.
    RegisterAction("show", &CreatePairedAction<Show, true>);
    RegisterAction("hide", &CreatePairedAction<Show, false>);
    RegisterAction("show_all_sprites", &CreatePairedAction<ShowAllSprites, true>);
    RegisterAction("hide_all_sprites", &CreatePairedAction<ShowAllSprites, false>);
    RegisterAction("show_character", &CreatePairedAction<ShowCharacter, true>);
    RegisterAction("hide_character", &CreatePairedAction<ShowCharacter, false>);
    RegisterAction("show_layer", &CreateActionOf<ShowLayer>);
    RegisterAction("hide_layer", &CreateActionOf<HideLayer>);
    RegisterAction("show_set", &CreateActionOf<ShowSet>);
    RegisterAction("hide_set", &CreateActionOf<HideSet>);
    RegisterAction("enable_set", &CreateActionOf<EnableSet>);
    RegisterAction("disable_set", &CreateActionOf<DisableSet>);
    RegisterAction("set_layer_background", &CreateActionOf<SetLayerBackground>);
    RegisterAction("set_layer_foreground", &CreateActionOf<SetLayerForeground>);
    RegisterAction("set_layer_color", &CreateActionOf<SetLayerColor>);
    RegisterAction("set_layer_flag", &CreatePairedAction<SetLayerFlag, true>);
    RegisterAction("clear_layer_flag", &CreatePairedAction<SetLayerFlag, false>);
    RegisterAction("set_layer_name", &CreateActionOf<SetLayerName>);
}

// Nothing needs the value; initialising it is what triggers the registration.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
