#pragma once
// Stand-ins for the action library's Tower of London actions until it lands,
// registered in the action factory under their element names:
// - set_towers_of_london selects the problem set its evaluated `name` names
//   (none for an unknown name);
// - advance_towers_of_london advances the selected set, posts
//   EventTowersOfLondonUpdated and runs its true branch when a problem is
//   there to be played, its false branch otherwise (also without a set).
// Both finish at once unless a branch waits.
// - start_card_game starts the card game on the sprite its `game` reference
//   names (the context's sprite without one); a sprite without a game logs a
//   "Warning:". It finishes at once.

#include "framework/actions/action.h"
#include "framework/actions/actions/conditional.h"
#include "framework/actions/referencestring.h"

namespace orvel::actions {

class SetTowersOfLondon : public Action {
public:
    explicit SetTowersOfLondon(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString name_;
};

class AdvanceTowersOfLondon : public Conditional {
public:
    explicit AdvanceTowersOfLondon(XmlNode* element) : Conditional(element, true) {}
    int Execute(const Context* context, void** state) override;
};

class StartCardGame : public Action {
public:
    explicit StartCardGame(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef game_;
};

}  // namespace orvel::actions
