/*
 * Shows one image, or a part of it: the constructor loads image and position from the element,
 * LoadStep polls the image, and PrepareDraw fills in the texture, source rectangle and position
 * for each draw.
 */
#include "framework/scene/static.h"

#include <algorithm>

#include "framework/core/xmlreader.h"
#include "framework/scene/spriteimage.h"

namespace orvel::sprites {

Static::Static(Layer* layer, XmlNode* element, Clock* clock) : Sprite(layer, element, clock) {
    if (!element) return;
    LoadSpriteImage(layer, element, image_);
    FloatPoint p;
    element->ReadFloat("x", p.x, 0.0f);
    element->ReadFloat("y", p.y, 0.0f);
    SetPosition(p);
}

Sprite* Static::Clone(Clock* clock) const { return new Static(*this, clock); }

bool Static::LoadStep() { return image_.image && image_.image->Poll(); }

int32_t Static::PrepareDraw(SpriteDrawData& d, FloatPoint& /*offset*/) {
    d.texture = image_.image;
    const IntRect& s = image_.source;
    const IntRect c{s.left + sub_.left, s.right + sub_.right, s.top + sub_.top, s.bottom + sub_.bottom};
    // The result is cut to the image's own rectangle, so the added edges can shrink the source but
    // not widen it.
    IntRect out{std::max(s.left, c.left), std::min(s.right, c.right), std::max(s.top, c.top),
                std::min(s.bottom, c.bottom)};
    out.right = std::max(out.right, out.left);
    out.bottom = std::max(out.bottom, out.top);
    d.source = out;
    // The part's centre moves by half the sum of the edge changes: 0..99 cut by +10 and -20 is
    // 10..79, whose centre lies 5 further left.
    d.position.x += image_.offset.x + float(sub_.left + sub_.right) / 2.0f;
    d.position.y += image_.offset.y + float(sub_.top + sub_.bottom) / 2.0f;
    return 2;
}

void Static::RebuildHitShape() {
    IntRect bounds;
    bounds.MakeEmpty();
    bounds.AddQuad(image_);
    const int32_t mode = GetClickMode();
    // Pixel and onion modes need a rendered mask; the others get bounds alone.
    const int32_t count = (mode == kClickPixel || mode == kClickOnion) ? 1 : 0;
    SetMaskGeometry(bounds, bounds, count);
    if (GetMaskCount() > 0) {
        SetCurrentMask(0);
        RenderImageMask(image_, 0);
    }
}

}  // namespace orvel::sprites
