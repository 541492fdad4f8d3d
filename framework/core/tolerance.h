#pragma once
// The float tolerance test, CV50::IsWithin, under the framework's namespace.

#include "engine/foundation/mathtypes.h"

namespace orvel {

using CV50::IsWithin;

}  // namespace orvel
