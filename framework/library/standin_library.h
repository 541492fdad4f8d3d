#pragma once
// Stand-ins for the action library's screen-sequence actions until it lands,
// registered in the action factory under their element names:
// - set_next_screen posts EventSetNextScreen (the game data moves its current
//   screen sequence on at the next event pass);
// - play_screen_sequence evaluates its name and starts that sequence of the
//   game data. Without a name no action is made (logged when the list is read).
// All finish at once.

#include <string>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"

namespace orvel::actions {

class SetNextScreen : public Action {
public:
    explicit SetNextScreen(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
};

class PlayScreenSequence : public Action {
public:
    explicit PlayScreenSequence(std::string name) : name_(std::move(name)) {}
    // Null (with a log line) for an element without a name.
    static Action* Create(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    std::string name_;  // unevaluated
};

}  // namespace orvel::actions
