#pragma once
// Keyword lists: "|"-separated names, each giving flag bits.

#include <cstdint>
#include <functional>
#include <string_view>

namespace orvel {

// The OR of the function over the pieces between "|"; "" gives 0 without a
// call, a trailing "|" gives a call on the empty last piece.
uint32_t SplitFlagList(std::string_view text, const std::function<uint32_t(std::string_view)>& flag);

}  // namespace orvel
