#pragma once
// Stand-in for the sprite behaviours until they land: the gesture code's
// input-name registry, which only numbers the names it is given; the gesture
// table (the five mouse events, then gesture names from 6 on) with a plain
// binding parser; and the base of the gesture recognisers the pointer owns.

#include <cstdint>
#include <string_view>

#include "framework/scene/spritedrawdata.h"

namespace orvel {

class Pointer;
struct PointerEvent;

// The next number for the name (the first name registered gets 1); a name
// registered again gets a new number, as the registry of the gesture code does.
uint32_t RegisterInputName(const char* name);
// Inputs registered so far (the pointer builds one per-input recogniser each).
uint32_t InputNameCount();
// The id of a registered input name, 0 when unknown.
uint32_t FindInputName(std::string_view name);

// The next gesture id (6 for the first) for the name, or its id when known.
int32_t RegisterGestureName(const char* name);
// "over" 1 ... "missed" 5, then the registered gestures; 0 for an unknown name.
int32_t FindGestureId(std::string_view name);
// One binding text: a name, optionally followed by bracketed parameters
// ("click(20,10)" sets width and height, "click(mouse_left)" the input index).
// Never fails: an unknown name gives kind 0, an unknown input index 0.
void ParseGestureBinding(PointerEvent& binding, std::string_view text);

// A gesture recogniser, fed by its pointer with accepted moves (game pixels),
// the first press, every release, a step per frame, and resets. It reports
// through Pointer::DeliverInputEvent and Pointer::DeliverGesture.
class Recognizer {
public:
    virtual ~Recognizer() = default;
    virtual void OnMove(IntPoint point) {}
    virtual void OnDown(IntPoint point, uint32_t button) {}
    virtual void OnUp(IntPoint point, uint32_t button) {}
    virtual void OnFrame() {}
    virtual void Reset() {}
};

}  // namespace orvel
