#pragma once
// A Tower of London resource's trial stepping: the trials in element order,
// the trial now played and whether the resource was started. The first
// Advance starts the trial the position is on; later ones move on, and an
// exhausted list stays on its last trial.

#include <cstddef>
#include <string>
#include <vector>

namespace orvel {

struct TowersTrial {
    std::string id;
};

class TowersProblem {
public:
    // Appended in element order by the resource's reader.
    void AddTrial(TowersTrial trial) { trials_.push_back(std::move(trial)); }
    size_t GetTrialCount() const { return trials_.size(); }
    // Made current by name: the position goes back to the first trial; started stays.
    void MakeCurrent() { current_ = 0; }
    // True when a trial is there to be played after the call. Without trials
    // there is nothing to start: false, and nothing changes.
    bool Advance();
    size_t GetCurrentTrial() const { return current_; }
    bool IsStarted() const { return started_; }

private:
    std::vector<TowersTrial> trials_;
    size_t current_ = 0;
    bool started_ = false;
};

}  // namespace orvel
