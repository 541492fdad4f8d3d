// The easing curves.
#include "framework/core/easing.h"

#include <cmath>

namespace orvel {

namespace {

float Progress(uint32_t elapsed, float rate) {
    // Tested before the rate, since 0 times infinity would be NaN. The result is not capped: it
    // passes 1 once the duration is over.
    if (elapsed == 0) return 0.0f;
    if (!std::isfinite(rate)) return 1.0f;
    return static_cast<float>(elapsed) * rate;
}

}  // namespace

// --- easing, lists, text ---

float EaseLinear(uint32_t elapsed, float rate) { return Progress(elapsed, rate); }

float EaseIn(uint32_t elapsed, float rate) {
    float t = Progress(elapsed, rate);
    return t * t;
}

float EaseOut(uint32_t elapsed, float rate) {
    float t = Progress(elapsed, rate);
    // Beyond 1 the parabola would turn back down: 1.5 would give 0.75.
    if (t >= 1.0f) return t;
    float u = 1.0f - t;
    return 1.0f - u * u;
}

float EaseInOut(uint32_t elapsed, float rate) {
    float t = Progress(elapsed, rate);
    if (t >= 1.0f) return t;
    // Both halves give 0.5 at the midpoint, so the curve has no jump.
    if (t < 0.5f) return 2.0f * t * t;
    float u = 1.0f - t;
    return 1.0f - 2.0f * u * u;
}

}  // namespace orvel
