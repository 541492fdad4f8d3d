// Wildcard matching.
#include "framework/core/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel {
namespace {

TEST(WildcardMatch, Table) {
    struct Row {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Row rows[] = {
        {"", "", true},
        {"", "a", false},
        {"!", "", false},  // the negation of the empty pattern matching the empty name
        {"!", "a", true},
        {"!walk*", "walking", false},
        {"!walk*", "talk", true},
        {"walk", "walk", true},
        {"walk", "Walk", false},
        {"walk", "walks", false},
        {"?", "", false},
        {"a?", "a", false},
        {"?", "x", true},
        {"*", "", true},
        {"a*", "a", true},
        {"a**", "a", false},  // only one trailing star once the name is used up
        {"a**", "ab", true},
        {"*b", "aab", true},
        {"*b", "aba", false},
        {"a*c", "abbbc", true},
        {"a*c?", "abcd", true},
        {"*?", "", false},
        {"*a*a*a*a*a*b", "aaaaaaaab", true},
        {"*a*a*a*a*a*b", "aaaaaaaaa", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(WildcardMatch(row.pattern, row.name), row.match)
            << '"' << row.pattern << "\" / \"" << row.name << '"';
    }
}

// Without the memo this takes on the order of C(200, 16) steps.
TEST(WildcardMatch, ManyStarsAgainstALongMissStayPolynomial) {
    std::string pattern;
    for (int i = 0; i < 16; ++i) pattern += "*a";
    pattern += "*b";
    std::string name(200, 'a');
    EXPECT_FALSE(WildcardMatch(pattern, name));
    EXPECT_TRUE(WildcardMatch(pattern, name + "b"));
    EXPECT_TRUE(WildcardMatch("!" + pattern, name));
}

}  // namespace
}  // namespace orvel
