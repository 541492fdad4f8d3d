/*
 * Draws a solid rectangle as one untextured quad, handed to the quad drawing with its size and
 * centre.
 */
#include "framework/scene/layerfill.h"

#include "framework/core/quad.h"

namespace orvel {

void FillColorRect(const IntRect& rect, uint32_t argb) {
    if ((argb >> 24) == 0) return;
    SpriteDrawData d;
    d.renderMode = kRenderFill;
    d.color = argb;
    d.source = IntRect{0, rect.right - rect.left, 0, rect.bottom - rect.top};
    // The halving is done on integers: left 10 and right 19 give a centre of 14.0.
    d.position.Set(float((rect.left + rect.right) / 2), float((rect.top + rect.bottom) / 2));
    SetQuadTexture(d);
}

}  // namespace orvel
