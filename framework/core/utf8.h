#pragma once
// UTF-8 attribute text to the UTF-16 the text sprites draw.

#include <cstdint>
#include <string>

namespace orvel {

// One code point from zero-terminated UTF-8, *text moved past it. A lead byte
// 0xF8-0xFF or a continuation byte without a lead gives U+FFFD.
uint32_t DecodeUtf8Char(const char** text);
// Appends a code point as UTF-16: a surrogate pair above U+FFFF, U+FFFD past U+10FFFF.
void AppendUtf16(std::u16string& out, uint32_t codePoint);

}  // namespace orvel
