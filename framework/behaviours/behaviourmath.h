#pragma once
// Small arithmetic shared by the sprite behaviours: headings in degrees and the smooth-step blend.

#include <cmath>
#include <cstdint>

#include "engine/foundation/mathtypes.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

using CV50::kDegToRad;
using CV50::LerpByte;
using CV50::LerpColor;

// Headings: 0 points down the screen and grows clockwise.
inline FloatPoint DirectionFromDegrees(float degrees) {
    const float h = degrees * kDegToRad;
    return FloatPoint(-std::sin(h), std::cos(h));
}

// a + (b - a)(3t^2 - 2t^3).
inline float SmoothLerp(float a, float b, float t) { return a + (b - a) * (t * t * (3.0f - 2.0f * t)); }

// Scales a vector to the length; a zero vector stays zero.
inline void SetLength(FloatPoint& v, float length) {
    const float current = std::sqrt(v.x * v.x + v.y * v.y);
    if (!(current > 0.0f)) return;
    const float k = length / current;
    v.x *= k;
    v.y *= k;
}

}  // namespace orvel
