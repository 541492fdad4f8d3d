#include "framework/puzzles/towersproblem.h"

namespace orvel {

bool TowersProblem::Advance() {
    if (trials_.empty()) return false;
    if (!started_) {
        started_ = true;
        return true;
    }
    if (current_ + 1 >= trials_.size()) {
        current_ = trials_.size() - 1;
        return false;
    }
    ++current_;
    return true;
}

}  // namespace orvel
