#pragma once
// Stand-in for the sprite behaviours until they land: the gesture code's
// input-name registry, which only numbers the names it is given.

#include <cstdint>

namespace orvel {

// The next number for the name (the first name registered gets 1); a name
// registered again gets a new number, as the registry of the gesture code does.
uint32_t RegisterInputName(const char* name);

}  // namespace orvel
