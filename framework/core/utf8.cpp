// UTF-8 to UTF-16.
#include "framework/core/utf8.h"

namespace orvel {

uint32_t DecodeUtf8Char(const char** text) {
    const auto* p = reinterpret_cast<const unsigned char*>(*text);
    if (*p == 0) return 0;  // the terminator: stay on it
    uint32_t lead = *p++;
    if (lead < 0x80) {
        *text = reinterpret_cast<const char*>(p);
        return lead;
    }
    if (lead < 0xC0 || lead >= 0xF8) {
        *text = reinterpret_cast<const char*>(p);
        return 0xFFFD;
    }
    // The value bits below the lead byte's highest zero bit, then 6 bits per continuation byte.
    int follow = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    uint32_t code = lead & (0x3Fu >> follow);
    // A sequence cut short keeps the bits it has; the zero terminator is never a continuation.
    for (; follow > 0 && (*p & 0xC0) == 0x80; --follow) code = (code << 6) | (*p++ & 0x3F);
    *text = reinterpret_cast<const char*>(p);
    return code;
}

void AppendUtf16(std::u16string& out, uint32_t c) {
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c > 0xFFFF) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

}  // namespace orvel
