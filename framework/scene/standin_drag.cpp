/*
 * Keeps drag settings in a table beside the sprites and turns presses, moves and releases into
 * start, move and end callbacks. No drag state is stored: a drag exists while the entry's flags
 * are nonzero and the sprite reports itself pressed. Callbacks are copied out before they run,
 * because a callback may replace or erase the entry that holds it.
 */
#include "framework/scene/standin_drag.h"

#include <algorithm>
#include <map>

#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/scene/sprite.h"

namespace orvel {

namespace {

struct DragEntry {
    WeakHandle<Sprite> sprite;
    int32_t flags = 0;
    IntRect bounds;
    StandInDragCallback onMove;
    StandInDragCallback onStart;
    StandInDragCallback onEnd;
};

// By sprite; an entry goes with its sprite (the destroying event only compares the pointer).
std::map<const Sprite*, DragEntry>& Entries() {
    static std::map<const Sprite*, DragEntry> entries;
    return entries;
}

DragEntry* Find(const Sprite* sprite) {
    if (!sprite) return nullptr;
    auto it = Entries().find(sprite);
    // An entry whose weak handle has gone empty counts as absent.
    return it != Entries().end() && it->second.sprite.Get() ? &it->second : nullptr;
}

EventConnection gSpriteGone(+[](const EventDestroyingSpriteArgListType& args) { Entries().erase(args.sprite); });

}  // namespace

void SetSpriteDraggable(Sprite* sprite, int32_t flags, const IntRect& bounds, StandInDragCallback onMove,
                        StandInDragCallback onStart, StandInDragCallback onEnd) {
    if (!sprite) return;
    Entries()[sprite] = DragEntry{sprite, flags, bounds, std::move(onMove), std::move(onStart), std::move(onEnd)};
    // A sprite already held starts its drag here, since the press that would have started it is
    // past.
    if (sprite->IsPressed() && flags != 0) {
        if (StandInDragCallback start = Find(sprite)->onStart) start(sprite);
    }
}

void ClearSpriteDraggable(Sprite* sprite) {
    DragEntry* entry = Find(sprite);
    if (!entry) return;
    if (IsSpriteBeingDragged(sprite)) {
        StandInDragCallback end = entry->onEnd;
        if (end) end(sprite);
        // The end callback may have erased or replaced the entry, so the old pointer cannot be
        // used.
        entry = Find(sprite);
    }
    if (entry) entry->flags = 0;
}

bool IsSpriteDraggable(const Sprite* sprite) {
    const DragEntry* entry = Find(sprite);
    return entry && entry->flags != 0;
}

bool IsSpriteBeingDragged(const Sprite* sprite) { return IsSpriteDraggable(sprite) && sprite->IsPressed(); }

void PressDraggedSprite(Sprite* sprite, Layer* layer) {
    sprite->OnPress(layer);
    // The count is read after OnPress, so a second simultaneous press does not start the drag
    // again.
    if (sprite->GetPressCount() == 1 && sprite->IsEnabled() && IsSpriteDraggable(sprite)) {
        if (StandInDragCallback start = Find(sprite)->onStart) start(sprite);
    }
}

void DragSpriteTo(Sprite* sprite, FloatPoint point) {
    DragEntry* entry = Find(sprite);
    if (!entry || !IsSpriteBeingDragged(sprite)) return;
    if (entry->flags & 1) {
        const IntRect& b = entry->bounds;
        // std::clamp needs low <= high; with left 10 and right 4 the upper bound becomes 10 and x
        // is pinned there.
        point.x = std::clamp(point.x, float(b.left), float(std::max(b.left, b.right)));
        point.y = std::clamp(point.y, float(b.top), float(std::max(b.top, b.bottom)));
        sprite->SetPosition(point);
    }
    // Runs for any nonzero flags, even when bit 1 is clear and the position was left alone.
    if (StandInDragCallback move = entry->onMove) move(sprite);
}

void ReleaseDraggedSprite(Sprite* sprite) {
    // Read before OnRelease, while the press being released still counts; the drag ends with the
    // last press.
    const bool dragged = IsSpriteBeingDragged(sprite);
    if (dragged && sprite->GetPressCount() == 1) {
        StandInDragCallback end = Find(sprite)->onEnd;
        sprite->OnRelease();
        if (end) end(sprite);
        return;
    }
    sprite->OnRelease();
}

}  // namespace orvel
