#pragma once
// Wildcard patterns of the data files: "?" is any one character, "*" any run
// (also empty), a leading "!" negates. Bytes compare case-sensitively. Once
// the name is used up, one trailing "*" is still accepted, two are not.

#include <string_view>

namespace orvel {

bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace orvel
