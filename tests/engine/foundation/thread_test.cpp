/*
 * Exercises the threading layer with real threads: thread indices, per-thread slots, a recursive
 * mutex, a semaphore and a restartable thread class. Results are mostly written by a second thread
 * and read after its join, which makes them visible without a lock. Where a test needs the other
 * thread to reach a certain point, it polls an atomic or IsRunning. The TThread subclasses share
 * one pattern: Run watches the stop flag, and the destructor calls Stop.
 */
#include "engine/foundation/thread.h"

#include "engine/foundation/log.h"
#include "engine/foundation/tstring.h"
#include "tests/engine/foundation/threadrefusal.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace CV50 {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Thread index and thread-local slots
// ---------------------------------------------------------------------------

TEST(ThreadIndexThreads, OnlyTheMainThreadIsTheMainThread) {
    // An index of 0 does not prove that a thread is the main one, because an unregistered thread
    // reads 0 too. IsMainThread has to tell the two apart.
    EXPECT_TRUE(IsMainThread());
    bool plain = true, registered = true;
    std::thread([&] { plain = IsMainThread(); }).join();  // index 0, like the main thread
    std::thread([&] {
        RegisterThreadIndex();
        registered = IsMainThread();
    }).join();
    EXPECT_FALSE(plain);
    EXPECT_FALSE(registered);
}

TEST(ThreadIndexThreads, MainIsZeroAndUnregisteredThreadsReadZero) {
    EXPECT_EQ(GetThreadIndex(), 0);
    // Starts at a value no index takes, so the 0 below must have been written by the thread.
    int seen = -1;
    std::thread([&] { seen = GetThreadIndex(); }).join();
    EXPECT_EQ(seen, 0);
    int registered = -1;
    int readBack = -1;
    std::thread([&] {
        registered = RegisterThreadIndex();
        readBack = GetThreadIndex();
    }).join();
    EXPECT_GT(registered, 0);
    EXPECT_EQ(readBack, registered);
    EXPECT_EQ(GetThreadIndex(), 0);
}

TEST(TlsThreads, ValuesArePerThreadAndPerSlot) {
    THvTLS slot;
    EXPECT_EQ(slot.GetValue(), 0u);
    slot.SetValue(5);
    // 99 is neither the empty value nor one stored here, so it would remain if the thread had not
    // written its reads.
    uintptr_t otherBefore = 99, otherAfter = 99;
    std::thread([&] {
        otherBefore = slot.GetValue();
        slot.SetValue(7);
        otherAfter = slot.GetValue();
    }).join();
    EXPECT_EQ(otherBefore, 0u);
    EXPECT_EQ(otherAfter, 7u);
    EXPECT_EQ(slot.GetValue(), 5u);

    THvTLS second;
    EXPECT_EQ(second.GetValue(), 0u);
}

TEST(TlsThreads, NewSlotDoesNotInheritAnOldSlotsValue) {
    // The second slot may well land at the first one's address.
    auto* first = new THvTLS;
    // If values were found by slot address alone, a new slot at the same address would read this
    // 42.
    first->SetValue(42);
    delete first;
    THvTLS second;
    EXPECT_EQ(second.GetValue(), 0u);
}

// ---------------------------------------------------------------------------
// TMutex and TMutexLock
// ---------------------------------------------------------------------------

// Runs fn on a thread registered as an engine thread and returns its index.
template <typename Fn>
int OnEngineThread(Fn fn) {
    // The join comes before the return, so the captured references stay valid while fn runs and
    // its writes can be read afterwards.
    int index = -1;
    std::thread([&] {
        index = RegisterThreadIndex();
        fn();
    }).join();
    return index;
}

TEST(MutexThreads, RecursiveLockCountsLevelsAndBlocksOthersUntilFullyReleased) {
    TMutex mutex;
    // The owner may lock again without blocking, and each level adds one to the count, so three
    // unlocks are needed to free the mutex.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(mutex.Lock());
        EXPECT_EQ(mutex.GetLockCount(), i);
    }
    EXPECT_EQ(mutex.GetOwnerThread(), GetThreadIndex());

    // Preset to true, so that false can only come from the lock attempt. A timeout of 0 tries once
    // and does not wait.
    bool otherGot = true;
    OnEngineThread([&] { otherGot = mutex.Lock(0); });
    EXPECT_FALSE(otherGot);
    EXPECT_EQ(mutex.GetLockCount(), 3);
    EXPECT_EQ(mutex.GetOwnerThread(), 0);

    mutex.Unlock();
    mutex.Unlock();
    OnEngineThread([&] { otherGot = mutex.Lock(0); });
    EXPECT_FALSE(otherGot) << "one level is still held";
    mutex.Unlock();
    EXPECT_EQ(mutex.GetLockCount(), 0);

    int otherCount = 0, otherOwner = -1;
    // Count and owner are read while this thread holds the mutex, since the count drops back to 0
    // with the unlock.
    int otherIndex = OnEngineThread([&] {
        otherGot = mutex.Lock(0);
        otherCount = mutex.GetLockCount();
        otherOwner = mutex.GetOwnerThread();
        mutex.Unlock();
    });
    EXPECT_TRUE(otherGot);
    EXPECT_EQ(otherCount, 1);
    EXPECT_EQ(otherOwner, otherIndex);
    // The owner is not cleared on unlock; only the count says the lock is free.
    EXPECT_EQ(mutex.GetOwnerThread(), otherIndex);
    EXPECT_EQ(mutex.GetLockCount(), 0);
}

TEST(MutexThreads, TimedLockFromAnotherThreadTimesOutWithoutChangingOwnerOrCount) {
    TMutex mutex;
    ASSERT_TRUE(mutex.Lock());
    // 0 covers the immediate refusal and 30 a real wait in milliseconds.
    for (uint32_t timeout : {0u, 30u}) {
        SCOPED_TRACE(timeout);
        bool got = true;
        uint32_t waitResult = 0;
        auto waited = std::chrono::steady_clock::duration::zero();
        OnEngineThread([&] {
            auto start = std::chrono::steady_clock::now();
            got = mutex.Lock(timeout);
            waited = std::chrono::steady_clock::now() - start;
            // Fetched on the thread that waited, straight after its own Lock call.
            waitResult = mutex.GetLastWaitResult();
        });
        EXPECT_FALSE(got);
        EXPECT_EQ(waitResult, TMutex::kWaitTimedOut);
        // Only a lower bound is checked, because a busy machine may wake the thread much later
        // than asked.
        EXPECT_GE(waited, std::chrono::milliseconds(timeout));
        EXPECT_EQ(mutex.GetLockCount(), 1);
        EXPECT_EQ(mutex.GetOwnerThread(), GetThreadIndex());
    }
    mutex.Unlock();
}

TEST(MutexThreads, TimedLockSucceedsWhenReleasedDuringTheWait) {
    TMutex mutex;
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    // The lock must be released by the thread that took it, so the holder does both and is steered
    // through the two flags.
    std::thread holder([&] {
        mutex.Lock();
        holding = true;
        while (!release) std::this_thread::sleep_for(1ms);
        mutex.Unlock();
    });
    while (!holding) std::this_thread::sleep_for(1ms);
    // The holder looks at this flag about once a millisecond, so it will usually still own the
    // mutex when the Lock below begins. The result is the same if it has let go already. The ten
    // seconds are just an upper limit.
    release = true;
    EXPECT_TRUE(mutex.Lock(10000));
    EXPECT_EQ(mutex.GetLastWaitResult(), TMutex::kWaitSignalled);
    EXPECT_EQ(mutex.GetLockCount(), 1);
    mutex.Unlock();
    holder.join();
}

TEST(MutexThreads, UnlockByAThreadThatDoesNotHoldTheLockIsRefused) {
    TMutex mutex;
    mutex.Unlock();  // never locked
    EXPECT_EQ(mutex.GetLockCount(), 0);

    ASSERT_TRUE(mutex.Lock());
    // This thread never registers, so it has index 0, the same as the main thread that owns the
    // mutex. Comparing indices would therefore let it unlock; the mutex must know its holder in
    // another way.
    std::thread([&] { mutex.Unlock(); }).join();
    EXPECT_EQ(mutex.GetLockCount(), 1);
    bool otherGot = true;
    // The same holds for locking: with an equal index, this attempt must not pass as a recursive
    // lock by the owner.
    std::thread([&] { otherGot = mutex.Lock(0); }).join();
    EXPECT_FALSE(otherGot) << "the refused unlock must not have released the lock";
    mutex.Unlock();
    EXPECT_EQ(mutex.GetLockCount(), 0);
}

TEST(MutexThreads, ScopedLocksExcludeEachOther) {
    TMutex mutex;
    int counter = 0;  // plain int: the sanitizer reports a race if exclusion fails
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Each turn takes two levels, and the destructors give them back in reverse order.
                // Four threads with 500 turns make 2000, and a final count of 0 shows that both
                // levels were released.
                TMutexLock lock(mutex);
                TMutexLock again(mutex);  // recursive
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 2000);
    EXPECT_EQ(mutex.GetLockCount(), 0);
}

TEST(MutexTest, NameCarriesTheWholeRecordAddressInLowerCaseHex) {
    TMutex a, b;
    // The rest of the name after this prefix must be hexadecimal digits only, with no "0x" in
    // front.
    const std::string prefix = "CorvaneMutex.";
    for (const TMutex* m : {&a, &b}) {
        std::string name(m->GetName().View());
        ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
        std::string digits = name.substr(prefix.size());
        EXPECT_GE(digits.size(), 8u) << name;
        EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
        EXPECT_NE(std::stoull(digits, nullptr, 16), 0u);
    }
    // Both mutexes are alive at once, so their addresses, and with them their names, must differ.
    EXPECT_NE(a.GetName().View(), b.GetName().View());
}

TEST(MutexThreads, ScopedLockThatTimedOutDoesNotUnlock) {
    TMutex mutex;
    ASSERT_TRUE(mutex.Lock());
    bool locked = true;
    std::thread([&] {
        // The destructor still runs although the lock was not obtained. It must leave the mutex
        // alone, which the count of 1 below confirms.
        TMutexLock lock(mutex, 0);
        locked = lock.IsLocked();
    }).join();
    EXPECT_FALSE(locked);
    EXPECT_EQ(mutex.GetLockCount(), 1);
    mutex.Unlock();

    // A null mutex is accepted and gives a lock object that holds nothing.
    TMutexLock none(nullptr);
    EXPECT_FALSE(none.IsLocked());
}

// ---------------------------------------------------------------------------
// THvSemaphore
// ---------------------------------------------------------------------------

TEST(SemaphoreThreads, CountsReleasesAndTakesThemOneAtATime) {
    THvSemaphore semaphore;
    EXPECT_FALSE(semaphore.TryAcquire()) << "starts at 0";
    // Releases add up even when nobody is waiting: three of them allow three acquires, and the
    // fourth attempt fails.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(semaphore.Release());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(semaphore.TryAcquire());
    EXPECT_FALSE(semaphore.TryAcquire());
}

TEST(SemaphoreThreads, AcquireWaitsForReleasesFromOtherThreads) {
    THvSemaphore semaphore;
    constexpr int kPerProducer = 200;
    std::atomic<int> consumed{0};
    std::thread consumer([&] {
        // The consumer takes exactly the 400 releases the two producers make, so it needs no stop
        // signal. A lost release would leave it waiting and the join below would not return.
        for (int i = 0; i < 2 * kPerProducer; ++i) {
            if (semaphore.Acquire()) ++consumed;
        }
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < 2; ++p) {
        producers.emplace_back([&] {
            for (int i = 0; i < kPerProducer; ++i) semaphore.Release();
        });
    }
    for (auto& p : producers) p.join();
    consumer.join();
    EXPECT_EQ(consumed.load(), 2 * kPerProducer);
    // Nothing may be left over, so no release was counted twice.
    EXPECT_FALSE(semaphore.TryAcquire());
}

// ---------------------------------------------------------------------------
// TThread
// ---------------------------------------------------------------------------

// Polls its flag; records the engine index it ran under.
class PollingThread : public TThread {
public:
    // Stop has to run here and not in the base destructor, because Run uses members of this class
    // that are gone by then.
    ~PollingThread() override { Stop(); }
    std::atomic<int> index{-1};
    std::atomic<int> loops{0};
    std::atomic<bool> sawStopFlag{false};

protected:
    void Run(const StopFlag* stop) override {
        index = GetThreadIndex();
        while (*stop == 0) {
            ++loops;
            std::this_thread::sleep_for(1ms);
        }
        // Reached only after the loop has seen the flag, so it proves the body ended on request.
        sawStopFlag = true;
    }
};

// Waits on a semaphore; its stop request must end that wait as well.
class WaitingThread : public TThread {
public:
    // While this destructor runs, a virtual call still reaches the override below; in the base
    // destructor it no longer would.
    ~WaitingThread() override { Stop(); }
    void Post() { semaphore_.Release(); }
    std::atomic<int> served{0};

    void RequestStop() override {
        // The flag goes up before the semaphore is released. In the other order the body could
        // wake, find no request and go back to waiting with nothing left to wake it.
        TThread::RequestStop();
        semaphore_.Release();
    }

protected:
    void Run(const StopFlag* stop) override {
        while (*stop == 0) {
            semaphore_.Acquire();
            // The wake-up may come from RequestStop and not from Post, so the flag is checked
            // again before the item is counted as served.
            if (*stop != 0) break;
            ++served;
        }
    }

private:
    THvSemaphore semaphore_;
};

// Returns at once.
class OneShotThread : public TThread {
public:
    ~OneShotThread() override { Stop(); }
    std::atomic<bool> ran{false};

protected:
    // Ignores the stop flag, so the thread ends by itself and Stop meets a body that has already
    // returned.
    void Run(const StopFlag*) override { ran = true; }
};

TEST(ThreadThreads, StartStopAndRestartTheSameObject) {
    PollingThread thread;
    EXPECT_FALSE(thread.IsRunning());
    // Must not wait for a thread that does not exist.
    thread.Stop();  // never started: returns at once

    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_NE(thread.GetThreadId(), 0u);
    EXPECT_FALSE(thread.Start()) << "a running thread cannot be started again";
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.sawStopFlag);
    EXPECT_FALSE(thread.IsStopRequested()) << "Stop clears the flag for the next start";
    // Kept for the comparison at the end: each start registers a new thread, and the second must
    // get a higher index than the first.
    int firstIndex = thread.index;
    EXPECT_GT(firstIndex, 0) << "a started thread registers itself";

    thread.sawStopFlag = false;
    ASSERT_TRUE(thread.Start());
    // Stop may arrive before the body has made a single loop. The body must still run and see the
    // flag, or sawStopFlag would stay false.
    thread.Stop();
    EXPECT_TRUE(thread.sawStopFlag);
    EXPECT_GT(thread.index.load(), firstIndex);
}

TEST(ThreadThreads, RequestStopIsVisibleToTheBodyAndANewStartRunsAgain) {
    PollingThread thread;
    ASSERT_TRUE(thread.Start());
    // Unlike Stop, this neither waits nor clears the flag, so the request can still be read
    // afterwards.
    thread.RequestStop();
    EXPECT_TRUE(thread.IsStopRequested());
    while (thread.IsRunning()) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(thread.sawStopFlag);

    // Started again without Stop: the new body must not see the old request.
    thread.sawStopFlag = false;
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.IsStopRequested());
    // Two more loops than this show that the new body keeps going; a leftover request would have
    // ended it at the first check.
    int loops = thread.loops;
    while (thread.loops < loops + 2) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(thread.IsRunning());
    thread.Stop();
    EXPECT_TRUE(thread.sawStopFlag);
    EXPECT_FALSE(thread.IsStopRequested());
}

TEST(ThreadThreads, StopAfterTheBodyReturnedAndRestartAfterThat) {
    OneShotThread thread;
    ASSERT_TRUE(thread.Start());
    while (thread.IsRunning()) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(thread.ran);
    // The body is finished, but Stop is still allowed and must return.
    thread.Stop();
    thread.ran = false;
    ASSERT_TRUE(thread.Start()) << "a body that returned by itself does not block the next start";
    thread.Stop();
    EXPECT_TRUE(thread.ran);
}

TEST(ThreadThreads, DestroyingAWaitingThreadUsesItsOwnStopRequest) {
    // The body blocks on its semaphore; only the subclass's RequestStop wakes it,
    // so destruction must stop the thread while the subclass still exists.
    auto thread = std::make_unique<WaitingThread>();
    ASSERT_TRUE(thread->Start(-1));
    // Two posts let the body serve two items. After that the semaphore is empty, and the body
    // blocks in Acquire or is about to.
    thread->Post();
    thread->Post();
    while (thread->served < 2) std::this_thread::sleep_for(1ms);
    thread.reset();  // returns instead of hanging
    SUCCEED();
}

TEST(ThreadThreads, StartRefusedBySystemIsLoggedAndALaterStartWorks) {
    // The process id in the name keeps test processes running at the same time from sharing a log
    // folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("hv_threadlog_" + std::to_string(getpid()));
    SetLogFolder(folder.c_str());
    PollingThread thread;
    {
        // The refusal is tied to this object's scope. Once the block ends, the later Start on the
        // same thread object can succeed.
        TThreadCreationRefused refused;
        ASSERT_TRUE(refused.IsActive());
        EXPECT_FALSE(thread.Start());
        EXPECT_FALSE(thread.IsRunning());
        // The failed start must leave no state behind that Stop would wait on.
        thread.Stop();  // nothing to wait for: returns at once
    }
    SetLogFolder(nullptr);
    std::ifstream in(folder / "logfile.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Thread creation error # "), std::string::npos) << log;

    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    thread.Stop();
    EXPECT_TRUE(thread.sawStopFlag);
    std::filesystem::remove_all(folder);
}

TEST(ThreadThreads, PriorityMapping) {
    // getpriority may return -1 as a valid nice value, so errno, cleared beforehand, is the only
    // sign of an error.
    errno = 0;
    const int baseNice = getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    struct Case {
        int priority;
        int policy;
        int niceDelta;
    };
    // Priority 2 has no mapping of its own and runs like 0. -2 changes the scheduling policy,
    // while -1 and 1 move the nice value by one in the opposite direction: from a base of 0,
    // priority -1 gives nice 1.
    const Case cases[] = {
        {0, SCHED_OTHER, 0}, {2, SCHED_OTHER, 0}, {-1, SCHED_OTHER, 1}, {-2, SCHED_IDLE, 0}, {1, SCHED_OTHER, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        PollingThread thread;
        ASSERT_TRUE(thread.Start(c.priority));
        // On Linux each thread has its own nice value and policy, so the thread id is queried, not
        // the process. The queries follow Start directly, so the priority must be in place by the
        // time it returns.
        const pid_t tid = static_cast<pid_t>(thread.GetThreadId());
        EXPECT_EQ(sched_getscheduler(tid), c.policy);
        // For SCHED_IDLE only the policy is compared; the nice value is not looked at.
        if (c.policy == SCHED_OTHER) {
            errno = 0;
            int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
            ASSERT_EQ(errno, 0);
            // An unchanged value is accepted only for the case that raises the priority. Lowering
            // it needs no privilege and must take effect.
            if (c.niceDelta < 0 && nice == baseNice) {
                // Raising needs a privilege; its refusal is ignored.
            } else {
                EXPECT_EQ(nice, baseNice + c.niceDelta);
            }
        }
        thread.Stop();
    }
}

}  // namespace
}  // namespace CV50
