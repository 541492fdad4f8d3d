#pragma once
// Stand-in for the radio-group screen item's selection, until the radio group
// lands: no sprite belongs to a radio group yet, so nothing is selected.

#include "framework/actions/context.h"

namespace orvel {

// Makes the context's sprite the selection of the radio group it belongs to
// (the group's layer is the context's layer), running the group's deactivate
// list for the old selection and its activate list for the new one. False when
// the sprite belongs to no radio group.
bool SelectInRadioGroup(const Context& context);

}  // namespace orvel
