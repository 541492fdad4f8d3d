#pragma once
// Window layout from the creation table's x, y, w, h and align fields.
//
// Positions and sizes use three ranges: below 40000 a plain value in the
// parent's coordinates; 40000..119999 centred, offset value - kLayoutCenter;
// 120000 and above measured from the parent's far (right or bottom) edge,
// offset value - kLayoutMax. A negative size below 120000 in magnitude means
// the position names the far edge of the window.

#include <cstdint>

#include "engine/render/textalign.h"

namespace CV50 {

class TWindow;
class TWindowStyle;

inline constexpr int32_t kLayoutCenter = 80000;
inline constexpr int32_t kLayoutMax = 160000;
// Lower bounds of the centred and the far-edge ranges.
inline constexpr int32_t kLayoutCenterRange = 40000;
inline constexpr int32_t kLayoutFarRange = 120000;

// Resolves a position and a size along one axis against the parent's size.
// centre and far are the axis' align bits (kHAlignCenter and kHAlignRight, or
// kVAlignCenter and kVAlignBottom); without a parent only the
// alignment applies. Sizes measured from the far edge never come out negative.
void ResolveLayout(int32_t& position, int32_t& size, int32_t parentSize, bool hasParent, bool centre, bool far);

// Places and sizes the window from its style: the horizontal step, then the
// vertical one. final is false during Init (a size or position that depends on
// an unknown size waits) and true during PostChildrenInit. A parent of size 0
// along an axis defers every layout that depends on it.
void SetWindowLayout(TWindow& window, const TWindowStyle& style, bool final);

}  // namespace CV50
