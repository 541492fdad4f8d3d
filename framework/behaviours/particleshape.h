#pragma once
// The shapes an emitter's particles are born in and a particle modifier's
// area takes, and their reader.

#include <cstdint>

namespace orvel {

class XmlNode;

// Where particles are born (emitters) or what a modifier's area is.
enum : uint32_t {
    kShapeRectangle = 0,
    kShapeCircle = 1,
    kShapeBounds = 2,
    kShapePixel = 3,
    kShapeE = 4,
    kShapePoint = 5,
};

// Reads a shape keyword attribute by its first letter (either case) and its
// parameters from the same element: r rectangle ("width", "height"), c circle
// ("radius", default 80), b bounds, p pixel test ("tightness", default 4)
// unless the second letter is o, e kind 4, anything else a point. An absent
// attribute reads as the fallback keyword.
void ReadShape(const XmlNode* element, const char* attribute, const char* fallbackKeyword, uint32_t& shape, float& a,
               float& b);

}  // namespace orvel
