#pragma once
// The visibility and layer-property actions: show and hide sprites, sets,
// layers and characters, enable and disable the members of a set, and change
// a layer's fill colours, tint, flags and name. Each does its work at once and
// finishes; what does not resolve is left alone.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"

namespace orvel {

class XmlNode;

namespace actions {

// show and hide: with layer, that layer alone; else the sprite, or every
// member of sprite_set. Hiding a sprite drops its pending movement.
class Show : public Action {
public:
    Show(XmlNode* element, bool show);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
    bool IsShowing() const { return show_; }

private:
    ObjectRef sprite_;
    SpriteSetRef set_;
    LayerRef layer_;
    bool show_;
};

// show_all_sprites and hide_all_sprites: every sprite of the layer but its first.
class ShowAllSprites : public Action {
public:
    ShowAllSprites(XmlNode* element, bool show);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
    bool IsShowing() const { return show_; }

private:
    LayerRef layer_;
    bool show_;
};

// show_character and hide_character: a visibility command queued for the
// figure's next turn (a later one of the same turn replaces its flag).
class ShowCharacter : public Action {
public:
    ShowCharacter(XmlNode* element, bool show);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
    bool IsShowing() const { return show_; }

private:
    ValueString character_;
    bool show_;
};

class ShowLayer : public Action {
public:
    explicit ShowLayer(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    LayerRef layer_;
};

class HideLayer : public Action {
public:
    explicit HideLayer(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    LayerRef layer_;
};

// The four walks over a set by index: show_set, hide_set (the visible flag),
// enable_set, disable_set (Sprite::SetEnabled, whose hooks may change or
// destroy the set: the count is read again after each call and the walk stops
// once the set is gone).
class SpriteSetMembersAction : public Action {
public:
    explicit SpriteSetMembersAction(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

protected:
    virtual void Apply(Sprite* sprite) = 0;

private:
    SpriteSetRef set_;
};

class ShowSet : public SpriteSetMembersAction {
public:
    explicit ShowSet(XmlNode* element) : SpriteSetMembersAction(element) {}

protected:
    void Apply(Sprite* sprite) override;
};

class HideSet : public SpriteSetMembersAction {
public:
    explicit HideSet(XmlNode* element) : SpriteSetMembersAction(element) {}

protected:
    void Apply(Sprite* sprite) override;
};

class EnableSet : public SpriteSetMembersAction {
public:
    explicit EnableSet(XmlNode* element) : SpriteSetMembersAction(element) {}

protected:
    void Apply(Sprite* sprite) override;
};

class DisableSet : public SpriteSetMembersAction {
public:
    explicit DisableSet(XmlNode* element) : SpriteSetMembersAction(element) {}

protected:
    void Apply(Sprite* sprite) override;
};

// set_layer_background, set_layer_foreground and set_layer_color: one colour
// read when the list is built (the fills' default 0x00FFFFFF removes the fill).
class SetLayerColorAction : public Action {
public:
    enum class Target : uint8_t { kBackground, kForeground, kTint };
    SetLayerColorAction(XmlNode* element, Target target, uint32_t fallback);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    LayerRef layer_;
    uint32_t color_;
    Target target_;
};

class SetLayerBackground : public SetLayerColorAction {
public:
    explicit SetLayerBackground(XmlNode* element) : SetLayerColorAction(element, Target::kBackground, 0x00FFFFFFu) {}
};

class SetLayerForeground : public SetLayerColorAction {
public:
    explicit SetLayerForeground(XmlNode* element) : SetLayerColorAction(element, Target::kForeground, 0x00FFFFFFu) {}
};

class SetLayerColor : public SetLayerColorAction {
public:
    explicit SetLayerColor(XmlNode* element) : SetLayerColorAction(element, Target::kTint, 0xFFFFFFFFu) {}
};

// set_layer_flag and clear_layer_flag.
class SetLayerFlag : public Action {
public:
    SetLayerFlag(XmlNode* element, bool set);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
    bool IsSetting() const { return set_; }

private:
    LayerRef layer_;
    ValueString flag_;
    bool set_;
};

class SetLayerName : public Action {
public:
    explicit SetLayerName(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    LayerRef current_;
    ValueString name_;
};

}  // namespace actions
}  // namespace orvel
