#pragma once
// The quad and mask helpers the page-showing kinds (flipbooks, backgrounds)
// share until the sprite base draws and renders masks itself: image quads in
// sprite-local pixels, a hit mask taken from an image's companion mask, the
// base attributes a layer-file element gives every sprite, and the draw of
// one prepared quad at the sprite's position.

#include "framework/scene/sprite.h"
#include "framework/scene/spritedrawdata.h"

namespace orvel {

// A rectangle any union replaces.
inline IntRect EmptyRect() { return IntRect{10000, -10000, 10000, -10000}; }
IntRect UniteRects(const IntRect& a, const IntRect& b);
// Grows the rectangle by the quad of an image centred at offset (one pixel of margin each side).
void AddImageQuad(IntRect& rect, FloatPoint offset, const IntRect& source);
// Sets in the mask every opaque pixel of the image's source rectangle, placed
// with its centre at the image offset; an image without a hit mask sets none.
void RenderImageMaskBits(Sprite& sprite, const SpriteImage& image, size_t mask);
// `hide`, `click_mode`, `filter_click_mask`.
void ReadSpriteBaseAttributes(Sprite& sprite, XmlNode* element);
// Draws d at the sprite's position moved by the offset (turned with the
// sprite) and records the drawn transform for hit tests.
void DrawSpriteQuad(Sprite& sprite, SpriteDrawData& d, FloatPoint offset);

}  // namespace orvel
