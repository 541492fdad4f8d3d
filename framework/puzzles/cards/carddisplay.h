#pragma once
// Display sprites drawn over a card game's sprites: a card's attribute
// displays, a slot's tokens and the back of a card face down. Main thread only.

#include <cstdint>

#include "framework/core/spritedrawdata.h"

namespace orvel {

class Sprite;

namespace cards {

// The per-channel product of two ARGB colours, each divided by 256.
uint32_t MultiplyColors(uint32_t a, uint32_t b);
// Prepares the display sprite and draws it as a quad with the given
// transform and the tint multiplied in; false when it had nothing to draw.
bool DrawDisplayQuad(Sprite* display, FloatPoint position, FloatPoint up, FloatPoint offset, uint32_t tint);

}  // namespace cards
}  // namespace orvel
