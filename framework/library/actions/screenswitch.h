#pragma once
// The screen-switching actions: set_screen (with its internal RunSetScreen,
// which creates the new screen, waits while it loads and takes down what lies
// in the topmost slot), load_screen, set_next_screen, play_screen_sequence,
// set_loading_screen and remove_loading_screen. Stack changes are posted and
// happen at the next event pass, in posting order. Also the screen kept in a
// profile: save_screen, restore_screen and set_current_screen (the screen to
// resume), in the profile a slot attribute chooses (empty: the active one;
// without a profile there nothing happens), and the rule every screen name
// read back from a profile passes before it becomes a path.

#include <string>
#include <string_view>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"
#include "framework/state/profile.h"

namespace orvel::actions {

// False (with "Warning: saved screen name %s refused") for a name holding
// "::" or "..", or beginning with "user:", "common:" or "desktop:": such a
// name would reach outside the game's screen folders.
bool IsAcceptableSavedScreenName(std::string_view name);

// Posts the removal of every stack layer, then a one-action list of
// RunSetScreen for the next event pass; the list that ran it goes on at once.
class SetScreen : public Action {
public:
    explicit SetScreen(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ValueString screen_;
    ValueString loadingScreen_;
    ValueString setupActions_;
    bool restore_ = false;
};

// With a loading screen: puts it into the topmost slot (deleting an occupant)
// with a RunSetScreen of the screen alone as its one-shot load list, and
// finishes. Without one: pushes the screen, waits while it loads (its setup
// list replaces its load list), then hides what lies in the topmost slot and
// posts its removal. The state slot holds the screen waited on.
class RunSetScreen : public Action {
public:
    RunSetScreen(std::string screen, std::string loadingScreen, std::string setupActions);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
    // The screen waited on: its removal drops the run.
    bool RefersTo(const Context* context, void** state, const ActionRefKey& key) override;

private:
    std::string screen_;
    std::string loadingScreen_;
    std::string setupActions_;
};

// Pushes the screen and waits while it loads; no layer is removed.
class LoadScreen : public Action {
public:
    explicit LoadScreen(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
    bool RefersTo(const Context* context, void** state, const ActionRefKey& key) override;

private:
    ValueString screen_;
};

// Posts EventSetNextScreen: the game data's sequence moves on at the next event pass.
class SetNextScreen : public Action {
public:
    explicit SetNextScreen(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
};

// Starts the named screen sequence of the game data.
class PlayScreenSequence : public Action {
public:
    explicit PlayScreenSequence(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ValueString name_;
};

// Posts EventSetTopmostScreen: the scene goes, the screen loads in the topmost slot.
class SetLoadingScreen : public Action {
public:
    explicit SetLoadingScreen(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ValueString screen_;
    ValueString actionList_;
};

// Hides the topmost layer at once and posts its removal.
class RemoveLoadingScreen : public Action {
public:
    explicit RemoveLoadingScreen(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
};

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

}  // namespace orvel::actions
