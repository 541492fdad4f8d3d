#pragma once
// Small arithmetic shared by the sprite behaviours: per-channel colour
// interpolation, headings in degrees and the smooth-step blend.

#include <cmath>
#include <cstdint>

#include "framework/core/spritedrawdata.h"

namespace orvel {

// a + (b - a) * t, the difference signed and the result truncated toward zero.
// A t that is not finite gives a.
inline uint32_t LerpInt(uint32_t a, uint32_t b, float t) {
    if (!std::isfinite(t)) return a;
    const double d = double(int32_t(b - a)) * double(t);
    return a + uint32_t(int64_t(std::trunc(d)));
}

inline uint8_t LerpByte(uint8_t a, uint8_t b, float t) {
    if (!std::isfinite(t)) return a;
    const double d = double(int(b) - int(a)) * double(t);
    return uint8_t(int(a) + int(std::trunc(d)));
}

// Each of the four 8-bit channels of a packed colour by LerpInt, the low 8
// bits kept; a t that is not finite gives a.
inline uint32_t LerpChannels(uint32_t a, uint32_t b, float t) {
    uint32_t c = 0;
    for (int shift = 0; shift < 32; shift += 8)
        c |= (LerpInt((a >> shift) & 0xFF, (b >> shift) & 0xFF, t) & 0xFF) << shift;
    return c;
}

// Headings: 0 points down the screen and grows clockwise.
inline FloatPoint DirectionFromDegrees(float degrees) {
    const float h = degrees * 0.017453292519943295f;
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
