/*
 * Turns four element edges into an invisible hit rectangle, held as a centre position plus bounds
 * relative to that centre.
 */
#include "framework/scene/region.h"

#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"

namespace orvel::sprites {

Region::Region(Layer* layer, XmlNode* element, Clock* clock) : Sprite(layer, element, clock) {
    IntRect r;
    if (element) {
        element->ReadInt("left", r.left, 0);
        element->ReadInt("right", r.right, 0);
        element->ReadInt("top", r.top, 0);
        element->ReadInt("bottom", r.bottom, 0);
    }
    if (layer && layer->GetFileVersion() < 2) {
        --r.right;
        --r.bottom;
    }
    // The halves are whole numbers, so the edges survive: left 10 and right 21 give cx 15 and
    // local edges -5 and 6.
    const int32_t cx = (r.left + r.right) / 2;
    const int32_t cy = (r.top + r.bottom) / 2;
    SetPosition(FloatPoint(float(cx), float(cy)));
    SetLocalBounds(IntRect{r.left - cx, r.right - cx, r.top - cy, r.bottom - cy});
    SetClickMode(kClickBounds);
}

Sprite* Region::Clone(Clock* clock) const { return new Region(*this, clock); }

}  // namespace orvel::sprites
