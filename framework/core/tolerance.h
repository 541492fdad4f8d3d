#pragma once
// The float tolerance test: whether a value lies within a tolerance of a target.

namespace orvel {

// value in [target - tolerance, target + tolerance], both ends included.
inline bool IsWithin(float value, float target, float tolerance) {
    return value >= target - tolerance && value <= target + tolerance;
}

}  // namespace orvel
