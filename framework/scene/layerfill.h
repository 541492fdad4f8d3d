#pragma once
// The layer's untextured rectangle fill, in the units of the current
// projection (quad.h): the colour is multiplied by the draw tint. Main thread,
// inside Begin2d.

#include <cstdint>

#include "framework/core/spritedrawdata.h"

namespace orvel {

// One untextured quad of (right - left + 1) by (bottom - top + 1) units centred
// on ((left + right) / 2, (top + bottom) / 2); nothing for a colour of alpha 0.
void FillColorRect(const IntRect& rect, uint32_t argb);

}  // namespace orvel
