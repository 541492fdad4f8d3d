/*
 * Turns a keyword attribute of an XML element into a shape number and up to two parameters read
 * from that same element.
 */
#include "framework/behaviours/particleshape.h"

#include "framework/core/xmlreader.h"

namespace orvel {

namespace {

float FloatOr(const XmlNode* element, const char* name, float fallback) {
    float v = fallback;
    element->ReadFloat(name, v, fallback);
    return v;
}

}  // namespace

void ReadShape(const XmlNode* element, const char* attribute, const char* fallbackKeyword, uint32_t& shape, float& a,
               float& b) {
    // An empty word has its terminator as first letter and so falls to the default, a point. A
    // lone "p" has it as second letter and becomes the pixel test.
    const char* word = element->GetAttributeOr(attribute, fallbackKeyword);
    // Cleared first, so a shape without parameters leaves 0 in both and a circle leaves 0 in b.
    a = 0.0f;
    b = 0.0f;
    switch (word[0]) {
        case 'r':
        case 'R':
            shape = kShapeRectangle;
            a = FloatOr(element, "width", 0.0f);
            b = FloatOr(element, "height", 0.0f);
            break;
        case 'c':
        case 'C':
            shape = kShapeCircle;
            a = FloatOr(element, "radius", 80.0f);
            break;
        case 'b':
        case 'B': shape = kShapeBounds; break;
        case 'p':
        case 'P':
            if (word[1] == 'o' || word[1] == 'O') {
                shape = kShapePoint;
            } else {
                shape = kShapePixel;
                a = FloatOr(element, "tightness", 4.0f);
            }
            break;
        case 'e':
        case 'E': shape = kShapeE; break;
        default: shape = kShapePoint; break;
    }
}

}  // namespace orvel
