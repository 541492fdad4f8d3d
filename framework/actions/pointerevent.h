#pragma once
// PointerEvent: one pointer event or gesture occurrence (its kind, size and
// input), and the ids of the pointer's five mouse events, which are the first
// entries of the gesture table (gestures are numbered from 6 on).

#include <cstdint>
#include <string_view>

namespace orvel {

enum MouseEvent : int32_t {
    kMouseNone = 0,
    kMouseOver = 1,
    kMouseOut = 2,
    kMouseDown = 3,
    kMouseUp = 4,
    kMouseMissed = 5,
    kFirstGestureId = 6,
};

struct PointerEvent {
    constexpr PointerEvent() = default;
    constexpr PointerEvent(int32_t kind, float width, float height, int32_t inputIndex)
        : kind(kind), width(width), height(height), inputIndex(inputIndex) {}

    int32_t GetKind() const { return kind; }
    // Reads one binding of the data files: a gesture name, then optional
    // bracketed sizes ("[120w 40h]") or an input name ("[mouse_left]").
    void Parse(std::string_view text);

    int32_t kind = 0;
    float width = 0.0f;
    float height = 0.0f;
    // -1: any input.
    int32_t inputIndex = -1;
};

// The static records the pointer fires: size (0, 0), any input.
const PointerEvent& MouseEventRecord(MouseEvent event);

}  // namespace orvel
