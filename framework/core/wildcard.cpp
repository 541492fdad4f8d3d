// Wildcard matching with a memo of tried (pattern, name) positions, so a
// pattern of many stars costs polynomial time instead of exponential.
#include "framework/core/wildcard.h"

#include <cstdint>
#include <vector>

namespace orvel {
namespace {

// Match walks both strings in step and hands each position it tries after a "*" to Memoised, which
// calls Match back and remembers the answer.
class Matcher {
public:
    Matcher(std::string_view pattern, std::string_view name) : p_(pattern), n_(name) {}

    bool Match(size_t pi, size_t ni) {
        while (pi < p_.size() && ni < n_.size()) {
            char c = p_[pi];
            if (c == '?') {
                ++pi;
                ++ni;
            } else if (c == '*') {
                ++pi;
                // A "*" that ends the pattern takes the rest of the name.
                if (pi == p_.size()) return true;
                // Tries each start for the rest of the pattern, beginning with an empty run: "a*b"
                // on "axb" fails at "x", then succeeds at "b".
                for (size_t k = ni; k < n_.size(); ++k) {
                    if (Memoised(pi, k)) return true;
                }
                return false;
            } else if (c == n_[ni]) {
                ++pi;
                ++ni;
            } else {
                return false;
            }
        }
        if (pi < p_.size() && p_[pi] == '*') ++pi;
        return pi == p_.size() && ni == n_.size();
    }

private:
    enum : uint8_t { kUnknown = 0, kNo = 1, kYes = 2 };

    bool Memoised(size_t pi, size_t ni) {
        // Allocated at the first inner "*", and not resized later, so slot stays valid through the
        // recursion below.
        if (memo_.empty()) memo_.assign((p_.size() + 1) * (n_.size() + 1), kUnknown);
        uint8_t& slot = memo_[pi * (n_.size() + 1) + ni];
        if (slot == kUnknown) slot = Match(pi, ni) ? kYes : kNo;
        return slot == kYes;
    }

    std::string_view p_;
    std::string_view n_;
    std::vector<uint8_t> memo_;
};

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    bool negate = !pattern.empty() && pattern[0] == '!';
    if (negate) pattern.remove_prefix(1);
    // Comparing with negate flips the result only for a "!" pattern.
    return Matcher(pattern, name).Match(0, 0) != negate;
}

}  // namespace orvel
