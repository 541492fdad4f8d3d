#pragma once
// The vector font image built into the executable: the face "__DEFAULT" and
// the last fallback when no font file can be opened. The bytes are generated
// at build time from a TrueType font and live as long as the process.

#include <cstddef>

namespace CV50 {

// The built-in ".mvec" image; its length goes to *size when size is not null.
const unsigned char* GetBuiltInFontData(size_t* size);

}  // namespace CV50
