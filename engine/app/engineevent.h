#pragma once
// The record the game's event hook receives, and the engine event queue.

#include <cstdint>
#include <deque>
#include <memory>

namespace CV50 {

// Event types.
enum EngineEventType : int32_t {
    kEventClose = 0,
    kEventLeftDown = 1,
    kEventOtherButton = 2,
    kEventLeftUp = 3,
    kEventMouseMove = 4,
    kEventMouseLeave = 5,
    kEventMouseHover = 6,
    kEventKeyDown = 7,
    kEventKeyUp = 8,
    kEventChar = 9,
    kEventActivate = 12,
    kEventDisplayMode = 13,
};

// param of kEventOtherButton.
enum EngineButtonParam : int32_t {
    kButtonRightUp = 0,
    kButtonRightDown = 1,
    kButtonMiddleUp = 2,
    kButtonMiddleDown = 3,
    kButtonX1Down = 4,
    kButtonX2Down = 5,
    kButtonWheelForward = 6,
    kButtonWheelBackward = 7,
};

// Modifier bits of EngineEvent::flags.
enum EngineEventFlags : int32_t {
    kEventFlagShift = 1,
    kEventFlagCtrl = 2,
    kEventFlagAlt = 4,
    kEventFlagExtended = 8,
};

// A position that stands for "wherever the cursor is now" when building an event.
inline constexpr int32_t kCursorPosition = -10000;

// Base of the shared objects an event may carry; the platform's own events carry none.
class TEventPayload {
public:
    virtual ~TEventPayload() = default;
};

// Five 32-bit fields and a shared payload (its pointer and its reference count,
// the two halves of the shared pointer), in this order.
struct EngineEvent {
    int32_t type = 0;
    int32_t param = 0;  // button, key code, character or state, by type
    int32_t x = 0;      // game x (delta x in relative mouse mode)
    int32_t y = 0;      // game y (delta y)
    int32_t flags = 0;  // EngineEventFlags
    std::shared_ptr<TEventPayload> payload;
};

// First in, first out.
class TEngineEventQueue {
public:
    void Push(EngineEvent event) { events_.push_back(std::move(event)); }
    bool Pop(EngineEvent& out) {
        if (events_.empty()) return false;
        out = std::move(events_.front());
        events_.pop_front();
        return true;
    }
    bool Empty() const { return events_.empty(); }
    size_t Size() const { return events_.size(); }
    void Clear() { events_.clear(); }

private:
    std::deque<EngineEvent> events_;
};

}  // namespace CV50
