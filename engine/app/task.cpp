#include "engine/app/task.h"

#include <algorithm>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"

namespace CV50 {

bool TTask::IsReady(int) { return true; }

// ---- TTaskList ---------------------------------------------------------------

TTaskList::~TTaskList() { Clear(); }

bool TTaskList::Holds(const std::list<TTask*>& list, const TTask* task) {
    return std::find(list.begin(), list.end(), task) != list.end();
}

void TTaskList::Erase(std::list<TTask*>& list, const TTask* task) {
    auto it = std::find(list.begin(), list.end(), task);
    if (it != list.end()) list.erase(it);
}

bool TTaskList::Contains(const TTask* task) const { return Holds(tasks_, task); }

void TTaskList::Add(TTask* task) {
    // The list owns its tasks: a second entry of one task would run it twice a
    // pass and delete it twice.
    if (task == nullptr) return;
    if (Holds(tasks_, task)) {
        Erase(pendingRemovals_, task);  // added again during the pass that removes it: it stays
        return;
    }
    tasks_.push_back(task);
}

bool TTaskList::Remove(TTask* task) {
    if (task == nullptr || !Holds(tasks_, task)) return false;
    if (updating_) {
        if (!Holds(pendingRemovals_, task)) pendingRemovals_.push_back(task);
        return true;
    }
    Erase(tasks_, task);
    return true;
}

void TTaskList::Update(int pass) {
    if (updating_) {
        // A task that runs its own list again would run itself recursively.
        DebugLog(FormatArgs("already running a pass, refused.\n"));
        return;
    }
    updating_ = true;
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        // Taken before the run: a task appended while the last one runs waits for the next pass.
        auto next = std::next(it);
        TTask* task = *it;
        if (!Holds(pendingRemovals_, task) && task->IsReady(pass) && !task->Run()) {
            // A task removed while it ran belongs to whoever removed it (or to a
            // pending Clear): deleting it here as well would delete it twice.
            if (!Holds(pendingRemovals_, task)) {
                tasks_.erase(it);
                Erase(pendingDeletions_, task);
                delete task;
            }
        }
        it = next;
    }
    updating_ = false;

    std::list<TTask*> removals;
    removals.swap(pendingRemovals_);
    for (TTask* task : removals) Erase(tasks_, task);

    std::list<TTask*> deletions;
    deletions.swap(pendingDeletions_);
    for (TTask* task : deletions) delete task;
}

void TTaskList::Clear() {
    if (updating_) {
        for (TTask* task : tasks_) {
            if (!Holds(pendingRemovals_, task)) {
                pendingRemovals_.push_back(task);
                if (!Holds(pendingDeletions_, task)) pendingDeletions_.push_back(task);
            }
        }
        return;
    }
    std::list<TTask*> tasks;
    std::list<TTask*> deletions;
    tasks.swap(tasks_);
    deletions.swap(pendingDeletions_);
    pendingRemovals_.clear();
    for (TTask* task : tasks) {
        if (!Holds(deletions, task)) delete task;
    }
    for (TTask* task : deletions) delete task;
}

// ---- TAnimTask ---------------------------------------------------------------

TAnimTask::TAnimTask(TClockPtr clock) : clock_(std::move(clock)) { due_ = Now(); }

uint32_t TAnimTask::Now() const {
    if (clock_) return static_cast<uint32_t>(clock_->GetTime());
    return GetEngineTime();
}

bool TAnimTask::IsReady(int pass) {
    if (pass == 1) return drawPass_;
    return IsScheduled() && static_cast<int32_t>(Now() - due_) >= 0;
}

bool TAnimTask::Run() {
    const uint32_t now = Now();
    // After a stall of more than a second the backlog is dropped.
    if (static_cast<int32_t>(now - due_) > 1000) due_ = now;
    bool result;
    do {
        due_ = fromNow_ ? now + static_cast<uint32_t>(period_) : due_ + static_cast<uint32_t>(period_);
        result = Step();
    } while (result && catchUp_ && due_ < now);
    return result;
}

uint32_t TAnimTask::SetPeriod(int32_t periodMs, int kind) {
    switch (kind) {
        case kPeriodEveryPass:
            periodMs = 0;
            fromNow_ = false;
            catchUp_ = false;
            break;
        case kPeriodFromNow:
            fromNow_ = true;
            catchUp_ = false;
            break;
        case kPeriodPlain:
            fromNow_ = false;
            catchUp_ = false;
            break;
        case kPeriodCatchUp:
            fromNow_ = false;
            catchUp_ = true;
            break;
        default: DebugLog(FormatArgs("unknown kind %d.\n", kind)); return due_;
    }
    period_ = periodMs;
    if (!fromNow_ && IsScheduled())
        due_ += static_cast<uint32_t>(period_);
    else
        due_ = Now() + static_cast<uint32_t>(period_);
    return due_;
}

void TAnimTask::Unschedule() {
    due_ = kNotScheduled;
    drawPass_ = false;
}

int32_t TAnimTask::TimeSinceDue() const {
    if (!IsScheduled()) return -1;
    return static_cast<int32_t>(Now() - due_);
}

void TAnimTask::SetClock(TClockPtr clock) {
    const bool scheduled = IsScheduled();
    const uint32_t left = scheduled ? due_ - Now() : 0;
    clock_ = std::move(clock);
    if (scheduled) due_ = Now() + left;
}

}  // namespace CV50
