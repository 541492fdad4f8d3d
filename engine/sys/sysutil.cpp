#include <cctype>

#include "engine/sys/sysbackend.h"

namespace CV50::sys {

uint64_t ParseHostWindowId(const char* text) {
    if (text == nullptr) return 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    uint64_t id = 0;
    int digits = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*text)); ++text, ++digits) {
        if (digits >= 8) return 0;  // X11 ids are 29 bits wide
        const char c = *text;
        id = id * 16 +
             static_cast<uint64_t>(c <= '9' ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10));
    }
    // The value runs to the end of the switch's text; anything else is no id.
    if (digits == 0 || (*text != '\0' && !std::isspace(static_cast<unsigned char>(*text)))) return 0;
    if (id > 0x1FFFFFFFu) return 0;
    return id;
}

}  // namespace CV50::sys
