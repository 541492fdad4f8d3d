#pragma once
// The time arithmetic every timed action shares: inverse durations, the eased
// fraction (never NaN, never 0 times infinity), wrap-safe elapsed times,
// clamped float-to-unsigned conversions and the interpolations of floats,
// bytes and ARGB colours.

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/foundation/mathtypes.h"
#include "framework/core/clock.h"
#include "framework/core/xmlreader.h"

namespace orvel {

class Layer;
class Sprite;

namespace actions {

// 1 / ms; a duration of 0 (or a negative one, which counts as 0) gives +infinity.
inline float InverseDuration(int32_t ms) {
    return ms > 0 ? 1.0f / static_cast<float>(ms) : std::numeric_limits<float>::infinity();
}

// The eased fraction after `elapsed` ms: 0 at 0, 1 once time has passed at an
// infinite inverse duration, 0 for a NaN answer.
inline float Fraction(EasingFunction easing, uint32_t elapsed, float inverse) {
    if (elapsed == 0) return 0.0f;
    if (std::isinf(inverse) && inverse > 0.0f) return 1.0f;
    float t = easing ? easing(elapsed, inverse) : static_cast<float>(elapsed) * inverse;
    return std::isnan(t) ? 0.0f : t;
}

// Milliseconds since start on the clock; the unsigned difference stays right across the wrap.
inline uint32_t ElapsedSince(const Clock* clock, uint32_t start) { return clock->Elapsed() - start; }
// Whether the duration has not yet passed since start (wrap-safe).
inline bool StillRunning(const Clock* clock, uint32_t start, uint32_t duration) {
    return ElapsedSince(clock, start) < duration;
}

// NaN and negative values give 0, values past the range the largest value; cut toward zero.
inline uint32_t ClampToUnsigned(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

// In double: the difference of two large floats of opposite signs overflows a
// float, while every point between them is a float.
inline float LerpFloat(float start, float target, float t) {
    return float(double(start) + (double(target) - double(start)) * double(t));
}

// The byte and packed-colour interpolations every fade shares.
using CV50::LerpByte;
using CV50::LerpColor;

// The clock a sprite's changes are timed on: its own, else its layer's, else the default clock.
Clock* SpriteClock(const Sprite* sprite, const Layer* layer);

}  // namespace actions
}  // namespace orvel
