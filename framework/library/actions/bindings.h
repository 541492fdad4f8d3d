#pragma once
// The bind actions (bind_sprite, bind_layer, bind_sprite_set, bind_action_list,
// bind_modifier): named attachments on a sprite standing for another object,
// so that references can walk from the sprite to it; and detach_object, which
// removes any attachment by name or by the sprite it refers to.

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"

namespace orvel {
namespace actions {

// Without `name` the bound sprite's own name.
class BindSprite : public Action {
public:
    explicit BindSprite(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ObjectRef sprite_;
    ObjectRef bindTo_;
    ValueString name_;
};

// Without `name` the layer's name.
class BindLayer : public Action {
public:
    explicit BindLayer(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    LayerRef layer_;
    ObjectRef bindTo_;
    ValueString name_;
};

// Without `name` the set's name.
class BindSpriteSet : public Action {
public:
    explicit BindSpriteSet(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    SpriteSetRef set_;
    ObjectRef bindTo_;
    ValueString name_;
};

// On the sprite, or on every member of the set: each binding shares the one list.
class BindActionList : public Action {
public:
    explicit BindActionList(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ActionListRef list_;
    ObjectRef sprite_;
    SpriteSetRef set_;
    ValueString name_;
};

// The emitters of `emitter` also apply the particle modifiers attached to `modifier`.
class BindModifier : public Action {
public:
    explicit BindModifier(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ObjectRef emitter_;
    ObjectRef modifier_;
    ValueString name_;
};

// By name (the first match), else by `detach_sprite` (the first attachment
// referring to it; the context's sprite when that is empty too).
class DetachObject : public Action {
public:
    explicit DetachObject(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ObjectRef sprite_;
    ValueString name_;
    ObjectRef detachSprite_;
};

}  // namespace actions
}  // namespace orvel
