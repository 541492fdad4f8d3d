#pragma once
// The particle, emitter and character actions: emitters attached to sprites
// switched on and off, named particle systems switched, created and put in
// front, characters added, animated and handed to their particle modifiers.

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"

namespace orvel {
namespace actions {

// activate_emitter (flag set) and deactivate_emitter: the sprite's attachment of
// that name, when it is an emitter.
class ActivateEmitter : public Action {
public:
    ActivateEmitter(XmlNode* element, bool activate);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}
    bool IsActivating() const { return activate_; }

private:
    ObjectRef sprite_;
    ValueString name_;
    bool activate_;
};

class ActivateParticleSystem : public Action {
public:
    explicit ActivateParticleSystem(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ValueString name_;
};

class DeactivateParticleSystem : public Action {
public:
    explicit DeactivateParticleSystem(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ValueString name_;
};

// A running system `name` of the definition `template` on the sprite; an empty name creates nothing.
class AddParticleSystem : public Action {
public:
    explicit AddParticleSystem(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ValueString template_;
    ValueString name_;
    ObjectRef sprite_;
    bool drawInFront_ = false;
};

// Fires EventAddCharacter at once: the character exists when the action returns.
// Without `sprite` and `layer` neither is passed (not the context's layer).
class AddCharacter : public Action {
public:
    explicit AddCharacter(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ValueString character_;
    LayerRef layer_;
    ObjectRef sprite_;
    ValueString bindName_;
};

// Queues an animation on the character (without `character` the one named like the context's layer).
class CharacterAnim : public Action {
public:
    explicit CharacterAnim(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ValueString character_;
    ValueString anim_;
    ObjectRef faceSprite_;
};

// Whether the character's particle modifiers may move it.
class CharacterPhysics : public Action {
public:
    explicit CharacterPhysics(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ValueString character_;
    bool particle_ = false;
};

}  // namespace actions
}  // namespace orvel
