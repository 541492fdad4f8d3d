// Stand-in: no radio groups exist yet.
#include "framework/state/standin_radiogroup.h"

namespace orvel {

bool SelectInRadioGroup(const Context&) { return false; }

}  // namespace orvel
