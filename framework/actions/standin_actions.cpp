#include "framework/actions/standin_actions.h"

namespace orvel {}  // namespace orvel
