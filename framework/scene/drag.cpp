// The angle functions of dragging and turning.
#include "framework/scene/drag.h"

#include <algorithm>
#include <cmath>

namespace orvel {

// Removes whole turns counted with floor: 5 pi loses two turns and -pi gains one, both giving pi.
float NormalizeAngle(float a) {
    if (a >= CV50::kTwoPi) {
        a -= std::trunc(std::floor(a / CV50::kTwoPi)) * CV50::kTwoPi;
    } else if (a < 0.0f) {
        a += -std::floor(a / CV50::kTwoPi) * CV50::kTwoPi;
    }
    return a;
}

// Normalized inputs differ by less than a turn, so one correction suffices: 350 to 10 degrees
// gives -340, then 20.
float AngleDifference(float a, float b) {
    float d = NormalizeAngle(b) - NormalizeAngle(a);
    if (d >= CV50::kPi) {
        d -= CV50::kTwoPi;
    } else if (d < -CV50::kPi) {
        d += CV50::kTwoPi;
    }
    return d;
}

// The result is relative to centre and not normalized: centre 6, angle 0.5 and limit 1 give about
// 6.78.
float ClampAngle(float angle, float centre, float limit) {
    const float d = AngleDifference(centre, angle);
    if (d > limit) return centre + limit;
    if (d < -limit) return centre - limit;
    return centre + d;
}

bool AnglesWithin(float a, float b, float tolerance) { return std::fabs(AngleDifference(a, b)) < tolerance; }

float AngleInt(IntPoint p) { return std::atan2(float(p.x), float(-p.y)); }

}  // namespace orvel
