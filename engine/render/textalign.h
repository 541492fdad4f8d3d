#pragma once
// The alignment bits shared by rich text and window layout (the window
// script's values): horizontal in bits 1 and 2, vertical in bits 4 and 8.

#include <cstdint>

namespace CV50 {

enum : uint32_t {
    kHAlignLeft = 0,
    kHAlignCenter = 1,  // the position is the horizontal centre
    kHAlignRight = 2,   // the position is the right edge
    kVAlignTop = 0,
    kVAlignCenter = 4,
    kVAlignBottom = 8,
};

}  // namespace CV50
