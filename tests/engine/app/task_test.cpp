/*
 * Runs task lists pass by pass with scripted tasks that log their runs and deletions, then checks
 * animation timing on an engine time that the test moves by hand. FnTask writes to a Journal it
 * holds by reference, and its destructor writes too, so the journal is declared before the list
 * and outlives it. Tasks are made with new and belong to the list until Remove hands them back to
 * the caller. The timing tests read gNow through the fixture's time source, so time passes only
 * where a test adds to it.
 */
#include "engine/app/task.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace CV50 {
namespace {

// A task whose work is a function; it notes its runs and its deletion.
struct Journal {
    std::vector<std::string> events;
    void Note(const std::string& e) { events.push_back(e); }
    // Compares whole strings, so "run a" does not match an entry such as "run fromA".
    int Count(const std::string& e) const {
        int n = 0;
        for (const auto& x : events) n += x == e;
        return n;
    }
};

class FnTask : public TTask {
public:
    // Without a body the task reports true from Run and so stays in its list.
    FnTask(Journal& journal, std::string name, std::function<bool(FnTask*)> body = nullptr)
        : journal_(journal), name_(std::move(name)), body_(std::move(body)) {}
    // Shows the tests when the list deletes a task; the journal must still exist at that moment.
    ~FnTask() override { journal_.Note("delete " + name_); }
    // With readyPass_ at -1 the task is ready in every pass; otherwise only in the pass of that
    // number.
    bool IsReady(int pass) override { return readyPass_ < 0 || pass == readyPass_; }
    // The run is noted before the body is called, so whatever the body causes comes later in the
    // journal.
    bool Run() override {
        journal_.Note("run " + name_);
        return body_ ? body_(this) : true;
    }
    int readyPass_ = -1;

private:
    Journal& journal_;
    std::string name_;
    std::function<bool(FnTask*)> body_;
};

// The journal order is the point: "delete a" stands between the two runs, so a finished task goes
// at once and not at the end of the pass.
TEST(TTaskList, FinishedTaskIsDeletedBeforeTheNextRuns) {
    Journal j;
    TTaskList list;
    list.Add(new FnTask(j, "a", [](FnTask*) { return false; }));
    list.Add(new FnTask(j, "b"));
    list.Update(0);
    EXPECT_EQ(j.events, (std::vector<std::string>{"run a", "delete a", "run b"}));
    EXPECT_EQ(list.GetCount(), 1u);
}

// The inner block ends the list's life before the last checks, so deletions made by its destructor
// are counted too.
TEST(TTaskList, ATaskAddedTwiceRunsOnceAPassAndIsDeletedOnce) {
    Journal j;
    {
        TTaskList list;
        auto* a = new FnTask(j, "a");
        list.Add(a);
        list.Add(a);
        list.Update(0);
        EXPECT_EQ(list.GetCount(), 1u);
        // Removed and added again in one pass: it stays in the list.
        auto* b = new FnTask(j, "b", [&list](FnTask* self) {
            list.Remove(self);
            list.Add(self);
            return true;
        });
        list.Add(b);
        list.Update(0);
        EXPECT_EQ(list.GetCount(), 2u);
    }
    // Two passes with one run each; a double entry would have given four.
    EXPECT_EQ(j.Count("run a"), 2);
    EXPECT_EQ(j.Count("delete a"), 1);
    EXPECT_EQ(j.Count("delete b"), 1);
}

// Remove during a pass reports success at once, but the entry leaves the list only when the pass
// ends. From then on the task belongs to the caller.
TEST(TTaskList, SelfRemovalWaitsForTheEndOfThePassAndHandsTheTaskBack) {
    Journal j;
    TTaskList list;
    FnTask* a = new FnTask(j, "a", [&](FnTask* self) {
        EXPECT_TRUE(list.Remove(self));
        EXPECT_TRUE(list.Contains(self));  // still listed during the pass
        return true;
    });
    list.Add(a);
    list.Update(0);
    EXPECT_FALSE(list.Contains(a));
    EXPECT_EQ(j.Count("delete a"), 0);
    // The second pass must not run the task again, so the count below stays at 1.
    list.Update(0);
    EXPECT_EQ(j.Count("run a"), 1);
    delete a;
}

// A task that removes itself and then reports itself finished belongs to the
// caller of Remove: the list must not delete it as well.
TEST(TTaskList, RemovedTaskThatFinishesIsNotDeletedByTheList) {
    Journal j;
    TTaskList list;
    FnTask* a = new FnTask(j, "a", [&](FnTask* self) {
        list.Remove(self);
        // False asks the list to end and delete the task, although Remove has just given it to the
        // caller; the removal must win.
        return false;
    });
    list.Add(a);
    list.Add(new FnTask(j, "b"));
    list.Update(0);
    EXPECT_EQ(j.Count("delete a"), 0);
    EXPECT_FALSE(list.Contains(a));
    EXPECT_EQ(list.GetCount(), 1u);
    delete a;  // the caller's; a second deletion would be caught by the sanitizer
    EXPECT_EQ(j.Count("delete a"), 1);
}

// Task b is still waiting its turn when a removes it, so the pass has to skip an entry that is in
// the list but already given up.
TEST(TTaskList, TaskRemovedByAnotherIsSkippedInThatPass) {
    Journal j;
    TTaskList list;
    FnTask* b = new FnTask(j, "b");
    // Remove returns true for a listed task, and that result also keeps a in the list.
    list.Add(new FnTask(j, "a", [&](FnTask*) { return list.Remove(b); }));
    list.Add(b);
    list.Update(0);
    EXPECT_EQ(j.Count("run b"), 0);
    EXPECT_FALSE(list.Contains(b));
    delete b;
}

// A new task goes to the end of the list. Added by a, with b still to come, it is reached in the
// same pass; added by the last task, it waits for the next one.
TEST(TTaskList, AddedTaskRunsInTheSamePassUnlessAddedByTheLast) {
    Journal j;
    TTaskList list;
    bool added = false;
    list.Add(new FnTask(j, "a", [&](FnTask*) {
        if (!added) list.Add(new FnTask(j, "fromA"));
        added = true;
        return true;
    }));
    list.Add(new FnTask(j, "b"));
    list.Update(0);
    EXPECT_EQ(j.events, (std::vector<std::string>{"run a", "run b", "run fromA"}));

    Journal k;
    TTaskList single;
    bool once = false;
    single.Add(new FnTask(k, "last", [&](FnTask*) {
        // The flag keeps this to one addition. Without it the second pass would add another "late"
        // ahead of the first one's run, and the count would no longer be 1.
        if (!once) single.Add(new FnTask(k, "late"));
        once = true;
        return true;
    }));
    single.Update(0);
    EXPECT_EQ(k.Count("run late"), 0);
    single.Update(0);
    EXPECT_EQ(k.Count("run late"), 1);
}

// Unlike Remove, Clear leaves the tasks with the list, which must delete them. It waits until the
// pass is over because a's own body is still running when it is called.
TEST(TTaskList, ClearDuringAPassSkipsTheRestAndDeletesAfterThePass) {
    Journal j;
    TTaskList list;
    list.Add(new FnTask(j, "a", [&](FnTask*) {
        list.Clear();
        EXPECT_EQ(j.Count("delete b"), 0);
        return false;  // finished as well: still deleted once only
    }));
    list.Add(new FnTask(j, "b"));
    list.Update(0);
    EXPECT_EQ(j.Count("run b"), 0);
    EXPECT_EQ(j.Count("delete a"), 1);
    EXPECT_EQ(j.Count("delete b"), 1);
    EXPECT_EQ(list.GetCount(), 0u);
}

// With no pass running, Remove takes effect at once, so a second Remove of the same task finds
// nothing and returns false.
TEST(TTaskList, RemoveAndClearOutsideAPass) {
    Journal j;
    TTaskList list;
    FnTask* a = new FnTask(j, "a");
    list.Add(a);
    list.Add(new FnTask(j, "b"));
    EXPECT_TRUE(list.Remove(a));
    EXPECT_FALSE(list.Remove(a));
    EXPECT_FALSE(list.Contains(a));
    list.Clear();
    EXPECT_EQ(j.Count("delete b"), 1);
    EXPECT_EQ(j.Count("delete a"), 0);
    delete a;
    {
        // Going out of scope must delete the tasks still listed, just as Clear does.
        TTaskList scoped;
        scoped.Add(new FnTask(j, "c"));
    }
    EXPECT_EQ(j.Count("delete c"), 1);
}

// The number given to Update is the one IsReady receives. A task that is not ready is passed over
// but stays listed for a later pass.
TEST(TTaskList, OnlyReadyTasksRun) {
    Journal j;
    TTaskList list;
    FnTask* draw = new FnTask(j, "draw");
    draw->readyPass_ = 1;
    list.Add(draw);
    list.Update(0);
    EXPECT_EQ(j.Count("run draw"), 0);
    list.Update(1);
    EXPECT_EQ(j.Count("run draw"), 1);
}

// ---- TAnimTask on a hand-driven engine time ----------------------------------

uint32_t gNow = 0;

// Puts engine time under the test's control, starting at 10000 for each test so that due times can
// be written as plain numbers.
class TAnimTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        gNow = 10000;
        SetEngineTimeSource([] { return gNow; });
    }
    // Takes the lambda out again, so later tests in the same program do not run on gNow.
    void TearDown() override { SetEngineTimeSource(nullptr); }
};

// Counts its steps and can end itself. A negative stepsLeft never runs out; with 2, the first step
// leaves 1 and returns true, the second leaves 0 and returns false.
class CountingAnim : public TAnimTask {
public:
    explicit CountingAnim(TClockPtr clock = TClockPtr(), int stepsLeft = -1)
        : TAnimTask(std::move(clock)), stepsLeft_(stepsLeft) {}
    bool Step() override {
        ++steps;
        return stepsLeft_ < 0 || --stepsLeft_ > 0;
    }
    int steps = 0;

private:
    int stepsLeft_;
};

// With a period of 100 the task is due at 10100. In catch-up mode, 900 ms late gives nine steps
// and 1000 gives ten, so a backlog of exactly one second is still worked off; on time gives one
// step. The other kinds take one step however late they are.
TEST_F(TAnimTaskTest, LateRunsCatchUpOrDropTheBacklog) {
    struct Case {
        int kind;
        uint32_t late;
        int expectedSteps;
    };
    const Case cases[] = {
        {TAnimTask::kPeriodCatchUp, 900, 9},   // nine periods behind: nine steps
        {TAnimTask::kPeriodCatchUp, 5000, 1},  // more than a second: backlog dropped
        {TAnimTask::kPeriodCatchUp, 1000, 10}, {TAnimTask::kPeriodCatchUp, 0, 1},
        {TAnimTask::kPeriodPlain, 900, 1},     {TAnimTask::kPeriodFromNow, 900, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " late " << c.late);
        // The case before has moved gNow, so it is set back to keep the due time at 10100.
        gNow = 10000;
        CountingAnim task;
        const uint32_t due = task.SetPeriod(100, c.kind);
        EXPECT_EQ(due, 10100u);
        gNow = due + c.late;
        ASSERT_TRUE(task.IsReady(0));
        EXPECT_TRUE(task.Run());
        EXPECT_EQ(task.steps, c.expectedSteps);
    }
}

// The same late run, at 10150 for a due time of 10100, is rescheduled in two ways: from now gives
// 10250, plain gives 10200, so plain keeps its grid despite the delay. The every-pass kind drops
// the given period and stays ready with no time passing.
TEST_F(TAnimTaskTest, SchedulingByKind) {
    CountingAnim fromNow;
    fromNow.SetPeriod(100, TAnimTask::kPeriodFromNow);
    gNow += 150;  // 50 ms late
    fromNow.Run();
    EXPECT_EQ(fromNow.GetDueTime(), gNow + 100);

    gNow = 10000;
    CountingAnim plain;
    plain.SetPeriod(100, TAnimTask::kPeriodPlain);
    gNow += 150;
    plain.Run();
    EXPECT_EQ(plain.GetDueTime(), 10200u);

    gNow = 10000;
    CountingAnim every;
    every.SetPeriod(100, TAnimTask::kPeriodEveryPass);
    EXPECT_EQ(every.GetPeriod(), 0);
    EXPECT_TRUE(every.IsReady(0));
    every.Run();
    EXPECT_TRUE(every.IsReady(0));

    const uint32_t before = every.GetDueTime();
    // A refused call returns the due time that still holds, unchanged.
    EXPECT_EQ(every.SetPeriod(100, 7), before);  // unknown kind refused
}

// TimeSinceDue is signed: 0 when due, -100 with 100 ms to go. The draw pass flag makes pass 1
// ready although the task is not yet due. Unscheduling overrides both, however much time goes by.
TEST_F(TAnimTaskTest, DueTimeUnscheduleAndDrawPass) {
    CountingAnim task;
    EXPECT_TRUE(task.IsReady(0));  // due at once
    EXPECT_EQ(task.TimeSinceDue(), 0);
    task.SetPeriod(100, TAnimTask::kPeriodPlain);
    EXPECT_EQ(task.TimeSinceDue(), -100);
    EXPECT_FALSE(task.IsReady(1));
    task.SetDrawPass(true);
    EXPECT_TRUE(task.IsReady(1));
    task.Unschedule();
    EXPECT_EQ(task.TimeSinceDue(), -1);
    EXPECT_FALSE(task.IsReady(0));
    EXPECT_FALSE(task.IsReady(1));
    gNow += 100000;
    EXPECT_FALSE(task.IsReady(0));
}

// The due time is 10300 on engine time. At 10100 there are 200 ms left, and on the new clock,
// which reads 50100, that becomes 50300.
TEST_F(TAnimTaskTest, SetClockKeepsTheTimeLeft) {
    TClockPtr clock = TClock::Create();
    // The clock has to run, or it would not follow gNow from 50000 to 50100.
    clock->Resume();
    clock->SetTime(50000);
    CountingAnim task;
    task.SetPeriod(300, TAnimTask::kPeriodPlain);
    gNow += 100;           // 200 ms left
    task.SetClock(clock);  // the clock reads 50100 now
    EXPECT_EQ(task.GetDueTime(), 50300u);
    EXPECT_EQ(task.TimeSinceDue(), -200);
    clock->Pause();
    gNow += 10000;  // a paused clock holds the task back
    EXPECT_FALSE(task.IsReady(0));
}

TEST_F(TAnimTaskTest, FinishedStepEndsTheTaskInItsList) {
    TTaskList list;
    // The list deletes this task in the second round of the loop, so the pointer must not be used
    // after that; the remaining rounds update an empty list.
    auto* task = new CountingAnim(TClockPtr(), 2);
    task->SetPeriod(100, TAnimTask::kPeriodPlain);
    list.Add(task);
    for (int i = 0; i < 5; ++i) {
        gNow += 100;
        list.Update(0);
    }
    EXPECT_EQ(list.GetCount(), 0u);  // deleted after its second step
}

}  // namespace
}  // namespace CV50
