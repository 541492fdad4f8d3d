// Keyword lists.
#include "framework/core/flaglist.h"

namespace orvel {

uint32_t SplitFlagList(std::string_view text, const std::function<uint32_t(std::string_view)>& flag) {
    if (text.empty()) return 0;
    uint32_t bits = 0;
    for (;;) {
        // Without a bar this is npos and substr takes all the rest; "a||b" also passes an empty
        // middle piece.
        size_t bar = text.find('|');
        bits |= flag(text.substr(0, bar));
        if (bar == std::string_view::npos) return bits;
        text.remove_prefix(bar + 1);
    }
}

}  // namespace orvel
