// The particle, emitter and character actions.
#include "framework/library/actions/particles.h"

#include <string>

#include "framework/actions/actionhelpers.h"
#include "framework/behaviours/emitter.h"
#include "framework/behaviours/particlesystem.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/character.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

namespace orvel::actions {

namespace {

Character* ResolveCharacter(const ValueString& reference, const Context& context) {
    return static_cast<Character*>(reference.ResolveCharacter(context));
}

}  // namespace

ActivateEmitter::ActivateEmitter(XmlNode* element, bool activate) : activate_(activate) {
    sprite_.Parse(Attr(element, "sprite"));
    name_.Parse(RequiredAttribute(element, "name"));
}

int ActivateEmitter::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Sprite* sprite = sprite_.Resolve(c);
    if (!sprite) return kActionDone;
    std::string scratch;
    const AttachedObject* object = sprite->FindAttachedObject(name_.View(c, scratch));
    if (!object) return kActionDone;
    if (activate_) {
        ActivateEmitterAttachment(object);
    } else {
        DeactivateEmitterAttachment(object);
    }
    return kActionDone;
}

ActivateParticleSystem::ActivateParticleSystem(XmlNode* element) { name_.Parse(RequiredAttribute(element, "name")); }

int ActivateParticleSystem::Execute(const Context* context, void**) {
    std::string scratch;
    SetParticleSystemActive(name_.View(Of(context), scratch), true);
    return kActionDone;
}

DeactivateParticleSystem::DeactivateParticleSystem(XmlNode* element) {
    name_.Parse(RequiredAttribute(element, "name"));
}

int DeactivateParticleSystem::Execute(const Context* context, void**) {
    std::string scratch;
    SetParticleSystemActive(name_.View(Of(context), scratch), false);
    return kActionDone;
}

AddParticleSystem::AddParticleSystem(XmlNode* element) {
    template_.Parse(RequiredAttribute(element, "template"));
    name_.Parse(RequiredAttribute(element, "name"));
    sprite_.Parse(RequiredAttribute(element, "sprite"));
    if (element) element->ReadBool("draw_in_front", drawInFront_, false);
}

int AddParticleSystem::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    const std::string templateName = template_.Evaluate(c);
    const std::string name = name_.Evaluate(c);
    Sprite* sprite = sprite_.Resolve(c);
    if (!sprite) return kActionDone;
    CreateParticleSystemInstance(templateName, name, sprite);
    SetParticleSystemDrawInFront(name, drawInFront_);
    return kActionDone;
}

AddCharacter::AddCharacter(XmlNode* element) {
    character_.Parse(RequiredAttribute(element, "character"));
    layer_.Parse(Attr(element, "layer"));
    sprite_.Parse(Attr(element, "sprite"));
    bindName_.Parse(Attr(element, "bind_name"));
}

int AddCharacter::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    const std::string name = character_.Evaluate(c);
    Layer* layer = nullptr;
    Sprite* sprite = nullptr;
    if (sprite_.IsEmpty()) {
        if (!layer_.IsEmpty()) layer = layer_.Resolve(c);
    } else {
        sprite = sprite_.Resolve(c, &layer);
        if (!sprite) layer = nullptr;
    }
    const std::string bindName = bindName_.Evaluate(c);
    EventAddCharacter::Fire(
        EventAddCharacterArgListType(CV50::TString(name.c_str()), layer, sprite, CV50::TString(bindName.c_str())));
    return kActionDone;
}

CharacterAnim::CharacterAnim(XmlNode* element) {
    character_.Parse(Attr(element, "character"));
    anim_.Parse(RequiredAttribute(element, "anim"));
    faceSprite_.Parse(Attr(element, "face_sprite"));
}

int CharacterAnim::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Character* character = ResolveCharacter(character_, c);
    if (!character) return kActionDone;
    const std::string anim = anim_.Evaluate(c);
    Layer* faceLayer = nullptr;
    Sprite* face = faceSprite_.IsEmpty() ? nullptr : faceSprite_.Resolve(c, &faceLayer);
    if (!face) faceLayer = nullptr;
    character->QueueAnim(anim, face, faceLayer);
    return kActionDone;
}

CharacterPhysics::CharacterPhysics(XmlNode* element) {
    character_.Parse(Attr(element, "character"));
    if (element) element->ReadBool("particle", particle_, false);
}

int CharacterPhysics::Execute(const Context* context, void**) {
    if (Character* character = ResolveCharacter(character_, Of(context))) character->SetParticleControl(particle_);
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("activate_emitter", &CreatePairedAction<ActivateEmitter, true>);
    RegisterAction("deactivate_emitter", &CreatePairedAction<ActivateEmitter, false>);
    RegisterAction("activate_particlesystem", &CreateActionOf<ActivateParticleSystem>);
    RegisterAction("deactivate_particlesystem", &CreateActionOf<DeactivateParticleSystem>);
    RegisterAction("add_particlesystem", &CreateActionOf<AddParticleSystem>);
    RegisterAction("add_character", &CreateActionOf<AddCharacter>);
    RegisterAction("character_anim", &CreateActionOf<CharacterAnim>);
    RegisterAction("character_physics", &CreateActionOf<CharacterPhysics>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
