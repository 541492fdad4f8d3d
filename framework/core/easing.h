#pragma once
// The easing curves a timed change follows (XmlNode::ReadEasing names them:
// "linear", "in", "out", "in_out").

#include <cstdint>

namespace orvel {

// The easing curves; rate is 1 / duration. Elapsed 0 gives 0 whatever the
// rate; an infinite or NaN rate with time elapsed gives 1. Never NaN.
float EaseLinear(uint32_t elapsed, float rate);
float EaseIn(uint32_t elapsed, float rate);
float EaseOut(uint32_t elapsed, float rate);
float EaseInOut(uint32_t elapsed, float rate);

}  // namespace orvel
