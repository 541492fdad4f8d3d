#pragma once
// Sprite dragging: the drag settings a sprite carries (flags, limits,
// callbacks, a proxy that receives its drags) and the angle functions shared
// with the rotation actions. Every intermediate angle is single precision.

#include <cstdint>
#include <functional>

#include "engine/foundation/mathtypes.h"
#include "framework/core/tracked.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

class Layer;
class Sprite;

enum : int32_t {
    kDragMove = 1,
    kDragRotate = 2,
    kDragScale = 4,
    // Keep the angle between the grab point and the sprite's top.
    kDragKeepOffset = 8,
};

struct DragLimits {
    IntRect bounds;
    float rotationCentre = 0.0f;
    // 0 or less: no limit.
    float rotationLimit = 0.0f;
    float minimumScale = 0.0f;
    float maximumScale = 0.0f;
};

using DragCallback = std::function<void(Sprite*)>;

// A sprite's drag settings. The proxy and its layer are watched: a dead
// proxy is no proxy.
struct DragSettings {
    int32_t flags = 0;
    DragLimits limits;
    float rotationOffset = 0.0f;
    DragCallback onMove;
    DragCallback onStart;
    DragCallback onEnd;
    WeakHandle<Layer> proxyLayer;
    WeakHandle<Sprite> proxy;
};

// Into [0, 2 pi).
float NormalizeAngle(float a);
// From a to b, in [-pi, pi).
float AngleDifference(float a, float b);
float ClampAngle(float angle, float centre, float limit);
// |AngleDifference (a, b)| < tolerance.
bool AnglesWithin(float a, float b, float tolerance);
// atan2 (x, -y) of an integer point: 0 points up, clockwise positive.
float AngleInt(IntPoint p);

}  // namespace orvel
