#pragma once
// The actions that keep a screen's state in a profile and bring it back:
// save_screen, restore_screen and set_current_screen (the screen to resume),
// save_sprite_set and restore_sprite_set (a set's members by layer and sprite
// name), save_state and restore_state (sprites' saved states). A slot
// attribute chooses the profile (empty: the active one); without a profile in
// that slot nothing happens. Saved texts come back from the preferences file:
// a screen name passes the saved-screen-name rule before it reaches a path.

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"
#include "framework/state/profile.h"

namespace orvel {

class XmlNode;

namespace actions {

// The name of the bottom stack layer (empty for an empty stack) into the profile.
class SaveScreen : public Action {
public:
    explicit SaveScreen(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ProfileSelector slot_;
};

// Posts EventSetScreen with the active profile's saved screen; a refused name posts nothing.
class RestoreScreen : public Action {
public:
    explicit RestoreScreen(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
};

// The saved screen's name (default_key when empty) as the string sprite's
// suffix key; the sprite's own text stays with append or an empty name.
// Without a profile in the slot the suffix goes and the own text shows.
class SetCurrentScreen : public Action {
public:
    explicit SetCurrentScreen(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef string_;
    ProfileSelector slot_;
    CV50::TString defaultKey_;
    bool append_ = false;
};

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
