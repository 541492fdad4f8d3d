/*
 * Draws a display sprite as a quad at a transform the caller gives: the display supplies image,
 * aspect and colour, and MultiplyColors mixes the caller's tint into that colour.
 */
#include "framework/puzzles/cards/carddisplay.h"

#include "framework/core/quad.h"
#include "framework/scene/sprite.h"

namespace orvel::cards {

uint32_t MultiplyColors(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Dividing by 256 loses a little even at full strength: 255 times 255 is 65025, which
        // gives 254.
        const uint32_t product = ((a >> shift) & 0xFFu) * ((b >> shift) & 0xFFu) / 256u;
        out |= product << shift;
    }
    return out;
}

bool DrawDisplayQuad(Sprite* display, FloatPoint position, FloatPoint up, FloatPoint offset, uint32_t tint) {
    SpriteDrawData d;
    d.position = display->GetPosition();
    d.color = display->GetColor();
    d.renderMode = display->GetRenderMode();
    FloatPoint image;
    if (display->PrepareDraw(d, image) != 2) return false;
    // The offset is carried into the host's frame: x along its side, y against its up vector.
    const FloatPoint side(-up.y, up.x);
    // With up (0, -1) the side is (1, 0), so offset (3, 4) moves the quad by exactly (3, 4).
    d.position =
        FloatPoint(position.x - up.x * offset.y + side.x * offset.x, position.y - up.y * offset.y + side.y * offset.x);
    d.up = up;
    d.aspect = display->GetAspect() * display->GetXmlAspect();
    d.Translate(image);
    d.color = MultiplyColors(display->GetColor(), tint);
    SetQuadTexture(d);
    return true;
}

}  // namespace orvel::cards
