#pragma once
// Stand-ins for the action library's sprite actions until it lands,
// registered in the action factory under their element names:
// - show and hide set the visible flag of the sprite their `sprite` names (an
//   object reference; nothing when it resolves to none); hiding also clears
//   its pending movement.
// All finish at once.

#include <string>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"

namespace orvel::actions {

class Show : public Action {
public:
    Show(XmlNode* element, bool show);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef sprite_;
    bool show_;
};

}  // namespace orvel::actions
