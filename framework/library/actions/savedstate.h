#pragma once
// The actions that keep a screen's sprites in a profile and bring them back:
// save_sprite_set and restore_sprite_set (a set's members by layer and sprite
// name), save_state and restore_state (sprites' saved states). A slot
// attribute chooses the profile (empty: the active one); without a profile in
// that slot nothing happens. The saved screen's actions are the screen
// actions' (screenswitch.h).

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"
#include "framework/state/profile.h"

namespace orvel {

class XmlNode;

namespace actions {

// save_sprite_set (save) and restore_sprite_set.
class SaveSpriteSet : public Action {
public:
    SaveSpriteSet(XmlNode* element, bool save);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
    bool IsSaving() const { return save_; }

private:
    ProfileSelector slot_;
    SpriteSetRef set_;
    bool save_;
};

// save_state (save) and restore_state: one sprite, or every member of a set
// (walked locked: a member's restored state may run lists that change or
// destroy the set).
class SaveState : public Action {
public:
    SaveState(XmlNode* element, bool save);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
    bool IsSaving() const { return save_; }

private:
    ProfileSelector slot_;
    ObjectRef sprite_;
    SpriteSetRef set_;
    bool save_;
};

}  // namespace actions
}  // namespace orvel
