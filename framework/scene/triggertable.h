#pragma once
// Trigger tables: the live gesture listeners a pointer (and the global slot)
// keeps, made from action-set entries. A listener is added pending and joins
// the active listeners at the table's next merge.

#include <cstdint>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/sharedptr.h"

namespace orvel {

class Sprite;

// One pointer event or gesture occurrence, or one binding of an action-set
// entry: kinds 1 to 5 are the mouse events over, out, down, up and missed,
// higher kinds gestures of the gesture table.
struct PointerEvent {
    int32_t kind = 0;
    float width = 0.0f;
    float height = 0.0f;
    int32_t inputIndex = -1;  // -1: any input
};

struct GestureBindings {
    std::vector<PointerEvent> items;

    // Some binding of the event's kind whose size the event reaches (widths
    // first, heights only when the widths are equal) and whose input index
    // agrees (either -1, or both equal).
    bool HasMatch(const PointerEvent& event) const;
    // Some binding of the kind whose input index agrees with the given one.
    bool HasGesture(int32_t kind, int32_t inputIndex) const;
    // Some binding of a mouse event.
    bool HasPointerEvent() const;
    bool IsEmpty() const { return items.empty(); }
};

// A live listener, made by ActionSet::InstantiateEntry.
struct GestureListener {
    std::vector<ValueString> cursorModes;
    GestureBindings bindings;
    uint32_t duration = 0;
    SharedPtr<ActionList> trueList;
    SharedPtr<ActionList> falseList;
    Context context;
    bool replay = false;
    Sprite* countBar = nullptr;
    Sprite* sizeBar = nullptr;
    Sprite* timeBar = nullptr;
    uint32_t startTime = 0;  // frame time of the first matching occurrence; 0 = none yet
    int32_t remaining = 0;   // -1 any number, -2 such a listener with an occurrence waiting
    int32_t count = 0;       // -1 any
    int32_t uses = 0;        // -1 unlimited
    int32_t initialUses = 0;
    bool fired = false;
};

class TriggerTable {
public:
    void AddPending(GestureListener listener) { pending_.push_back(std::move(listener)); }
    const std::vector<GestureListener>& GetPending() const { return pending_; }

private:
    std::vector<GestureListener> pending_;
};

}  // namespace orvel
