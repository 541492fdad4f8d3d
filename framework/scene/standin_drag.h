#pragma once
// Stand-in for sprite dragging until the pointer's drags land: a sprite's
// drag flags, bounds and three callbacks kept beside it, and the steps a
// pointer takes (press, move, release) for whoever drives a drag. A sprite is
// being dragged while it is draggable and pressed.

#include <cstdint>
#include <functional>

#include "framework/scene/spritedrawdata.h"

namespace orvel {

class Layer;
class Sprite;

using StandInDragCallback = std::function<void(Sprite*)>;

// Flags (1 move) and the bounds the position stays in; the callbacks run after
// each move step, when a drag starts and when it ends.
void SetSpriteDraggable(Sprite* sprite, int32_t flags, const IntRect& bounds, StandInDragCallback onMove,
                        StandInDragCallback onStart, StandInDragCallback onEnd);
// Ends a drag in progress (its end callback), then the sprite is no longer draggable.
void ClearSpriteDraggable(Sprite* sprite);
bool IsSpriteDraggable(const Sprite* sprite);
bool IsSpriteBeingDragged(const Sprite* sprite);

// The pointer's steps: a press on the sprite (the start callback when it
// begins a drag), a move to a layer point, the release (the end callback).
void PressDraggedSprite(Sprite* sprite, Layer* layer);
void DragSpriteTo(Sprite* sprite, FloatPoint point);
void ReleaseDraggedSprite(Sprite* sprite);

}  // namespace orvel
