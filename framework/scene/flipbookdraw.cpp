// Image quads, image masks and quad drawing for the page-showing kinds.
#include "framework/scene/flipbookdraw.h"

#include <algorithm>
#include <cmath>

#include "framework/core/quad.h"
#include "framework/core/xmlreader.h"

namespace orvel {

// IntRect lists its fields as left, right, top, bottom, so the order of these four values matters.
IntRect UniteRects(const IntRect& a, const IntRect& b) {
    return IntRect{std::min(a.left, b.left), std::max(a.right, b.right), std::min(a.top, b.top),
                   std::max(a.bottom, b.bottom)};
}

void AddImageQuad(IntRect& rect, FloatPoint offset, const IntRect& source) {
    const float hw = float(source.right - source.left) * 0.5f;
    const float hh = float(source.bottom - source.top) * 0.5f;
    // The cast cuts toward zero, so the extra pixel makes up for the lost fraction: offset 0 and a
    // source from 0 to 15 give hw 7.5, then left -8 and right 8.
    rect.left = std::min(rect.left, int32_t(offset.x - hw - 1.0f));
    rect.top = std::min(rect.top, int32_t(offset.y - hh - 1.0f));
    rect.right = std::max(rect.right, int32_t(offset.x + hw + 1.0f));
    rect.bottom = std::max(rect.bottom, int32_t(offset.y + hh + 1.0f));
}

void RenderImageMaskBits(Sprite& sprite, const SpriteImage& image, size_t mask) {
    if (!image.image || !image.image->HasCompanion()) return;
    const IntRect& m = sprite.GetMaskRect();
    // The source edges are inclusive, hence the + 1: 0 to 15 is 16 pixels.
    const int32_t w = image.source.right - image.source.left + 1;
    const int32_t h = image.source.bottom - image.source.top + 1;
    // Mask bits count from the mask rectangle's corner, so its left and top are taken off: w 16,
    // offset 0 and a mask left of -8 give x0 = 0.
    const int32_t x0 = int32_t(image.offset.x - float(w >> 1) - float(m.left));
    const int32_t y0 = int32_t(image.offset.y - float(h >> 1) - float(m.top));
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            // Bits are only set here, never cleared, so several images can be merged into one
            // mask.
            if (image.image->IsOpaque(image.source.left + c, image.source.top + r))
                sprite.SetMaskBit(mask, x0 + c, y0 + r, true);
        }
    }
}

void ReadSpriteBaseAttributes(Sprite& sprite, XmlNode* element) {
    bool visible = true;
    element->ReadBoolNegated("hide", visible, true);
    sprite.SetVisible(visible);
    sprite.SetClickMode(ParseClickMode(element->GetAttributeOr("click_mode", "")));
    sprite.SetClickMaskFilter(ParseClickMaskFilter(element->GetAttributeOr("filter_click_mask", "")));
}

void DrawSpriteQuad(Sprite& sprite, SpriteDrawData& d, FloatPoint offset) {
    const float a = sprite.GetAngle();
    const float s = std::sin(a), c = std::cos(a);
    const FloatPoint p = sprite.GetPosition();
    // Turns the offset by the sprite's angle; at a quarter turn (10, 0) becomes (0, 10).
    d.position = FloatPoint(p.x + offset.x * c - offset.y * s, p.y + offset.x * s + offset.y * c);
    d.up = FloatPoint(s, -c);
    SetQuadTexture(d);
    // Records the sprite's own position p, not d.position, which includes the offset.
    sprite.SetDrawnTransform(p, d.up, d.aspect);
}

}  // namespace orvel
