#pragma once
// Tasks and task lists: per-frame work with removal deferred while a list runs,
// and periodic tasks scheduled on a clock.

#include <cstdint>
#include <list>

#include "engine/sys/clock.h"

namespace CV50 {

class TTask {
public:
    TTask() = default;
    virtual ~TTask() = default;
    TTask(const TTask&) = delete;
    TTask& operator=(const TTask&) = delete;

    // Whether the task runs in this pass; every pass by default.
    virtual bool IsReady(int pass);
    // The task's work. False means finished: the list removes and deletes it.
    virtual bool Run() = 0;
};

// An ordered list of tasks that it owns. Tasks may add, remove or clear while
// a pass runs; removals and deletions then take effect when the pass ends.
class TTaskList {
public:
    TTaskList() = default;
    ~TTaskList();
    TTaskList(const TTaskList&) = delete;
    TTaskList& operator=(const TTaskList&) = delete;

    // Appends at once, also during a pass. The list takes ownership; a task it
    // already holds stays where it is.
    void Add(TTask* task);
    // Takes the task out without deleting it; the caller owns it again. During
    // a pass it is skipped at once and leaves the list when the pass ends.
    // False when the task is not in the list.
    bool Remove(TTask* task);
    // Runs every task that is ready for the pass, in list order.
    void Update(int pass);
    // Removes and deletes every task (after the pass when one is running).
    void Clear();

    bool Contains(const TTask* task) const;
    // Tasks in the list, including those that leave when the current pass ends.
    size_t GetCount() const { return tasks_.size(); }

private:
    static bool Holds(const std::list<TTask*>& list, const TTask* task);
    static void Erase(std::list<TTask*>& list, const TTask* task);

    bool updating_ = false;
    std::list<TTask*> tasks_;
    std::list<TTask*> pendingRemovals_;
    std::list<TTask*> pendingDeletions_;
};

// A task that runs its Step on a period measured on a clock (or on the engine
// time when it has none).
class TAnimTask : public TTask {
public:
    static constexpr uint32_t kNotScheduled = 0xFFFFFFFF;
    // SetPeriod kinds.
    enum : int {
        kPeriodEveryPass = 0,  // due on every pass
        kPeriodFromNow = 1,    // next run one period after this run
        kPeriodPlain = 2,      // each run adds one period to the due time
        kPeriodCatchUp = 3,    // plain, and a late run repeats Step until due is ahead
    };

    // Due at once.
    explicit TAnimTask(TClockPtr clock = TClockPtr());

    bool IsReady(int pass) override;
    bool Run() override;
    // One period's work; false ends the task.
    virtual bool Step() = 0;

    // Returns the new due time. An unknown kind is refused (logged) and
    // changes nothing.
    uint32_t SetPeriod(int32_t periodMs, int kind);
    // Whether the task runs in the draw pass (pass 1).
    void SetDrawPass(bool draw) { drawPass_ = draw; }
    // Not due in any pass, not in the draw pass.
    void Unschedule();
    // -1 when not scheduled, else now - due (negative while not yet due).
    int32_t TimeSinceDue() const;
    // Moves the task to another clock, keeping the time left until it is due.
    void SetClock(TClockPtr clock);

    const TClockPtr& GetClock() const { return clock_; }
    uint32_t GetDueTime() const { return due_; }
    int32_t GetPeriod() const { return period_; }
    bool IsScheduled() const { return due_ != kNotScheduled; }
    // The current time on the task's time base.
    uint32_t Now() const;

private:
    bool drawPass_ = false;
    uint32_t due_ = kNotScheduled;
    int32_t period_ = 0;
    bool fromNow_ = false;
    bool catchUp_ = false;
    TClockPtr clock_;
};

}  // namespace CV50
