#pragma once
// Stand-in for the sprite behaviours until they land: the gesture code's
// input-name registry, the gesture table and the parser of one gesture
// binding.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace orvel {

struct PointerEvent;

// The next number for the name (the first name registered gets 1); a name
// registered again gets a new number, as the registry of the gesture code does.
uint32_t RegisterInputName(const char* name);
// The registered input names and their numbers; its size is the number of inputs.
const std::map<std::string, uint32_t, std::less<>>& InputNameIds();

// Gesture and mouse-event names to kinds: "over" 1, "out" 2, "down" 3, "up" 4,
// "missed" 5, further names from 6 in registration order.
class GestureTable {
public:
    // The name's kind; a name already known keeps its kind.
    static int32_t Register(std::string_view name);
    // 0 for a name the table does not know.
    static int32_t Find(std::string_view name);
};

// One binding text: a name, optionally with bracketed parameters: numbers set
// the width, then the height; a name sets the input index (0 when unknown). A
// plain name gives size (0, 0) and input index -1; an unknown name kind 0.
void ParseGestureBinding(PointerEvent& binding, std::string_view text);

}  // namespace orvel
