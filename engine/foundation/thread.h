#pragma once
// Engine threads and their primitives: the small per-thread index that text
// buffers and mutexes record, thread-local slots, the thread base with a
// cooperative stop flag, a recursive mutex that records its owner and depth,
// its scoped lock and a counting semaphore.
//
// Lock rule: state shared between threads whose holder calls other engine code
// (the asset registry, the path map, the pack list, the loader's queues) is
// guarded by a TMutex taken through a TMutexLock. A plain std::mutex is only for
// a leaf lock whose holder calls nothing that locks or logs: the log itself
// (which TMutex writes to), a few fields copied in and out, a condition wait.

#include <atomic>
#include <cstdint>
#include <memory>

namespace CV50 {

class TString;

// The calling thread's engine index; 0 for a thread that never registered.
int GetThreadIndex();
// Gives the calling thread the next index (0 for the first caller, then 1, 2, ...).
int RegisterThreadIndex();
// True on the program's main thread (the one that ran static initialisation). A
// thread not started through TThread also reads index 0, so the index cannot tell.
bool IsMainThread();

// One thread-local slot holding a pointer-sized value per thread. A thread that
// never stored anything in this slot reads 0, also when an earlier slot at the
// same address was used.
class THvTLS {
public:
    THvTLS();
    virtual ~THvTLS();
    THvTLS(const THvTLS&) = delete;
    THvTLS& operator=(const THvTLS&) = delete;

    void SetValue(uintptr_t value);
    uintptr_t GetValue() const;

private:
    uint64_t* slot_;  // this slot's process-unique key
};

// Base of every long-lived engine thread. The subclass supplies Run, which must
// return soon after the stop flag becomes non-zero. A subclass whose body waits
// on something overrides RequestStop to end that wait as well.
//
// Every subclass calls Stop() in its own destructor: by the time the base
// destructor runs, the subclass's RequestStop and data are gone.
class TThread {
public:
    using StopFlag = std::atomic<uint8_t>;

    TThread();
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts Run on a new thread. Priority 1 is above normal, -1 below normal,
    // -2 the idle priority; any other value leaves the thread at normal priority.
    // When Start returns, the thread is registered, its priority is set and its
    // id is known. False (logged) when the body of an earlier start is still
    // running or the system cannot create the thread.
    bool Start(int priority = 0);
    // Sets the stop flag.
    virtual void RequestStop();
    bool IsStopRequested() const;
    // Requests the stop through RequestStop, waits for the body to return and
    // clears the flag, so that the object may be started again. Does nothing
    // before the first start. Called on the thread itself, it only requests.
    void Stop();

    // True from Start until the body has returned.
    bool IsRunning() const;
    // The system thread id of the latest start (0 before the first).
    uint32_t GetThreadId() const;

protected:
    virtual void Run(const StopFlag* stopFlag) = 0;

private:
    struct State;
    struct Launch;
    static void Entry(TThread* self, std::shared_ptr<Launch> launch);
    std::unique_ptr<State> state_;
};

// A recursive lock that records which engine thread holds it and how often.
// Owner and count are readable from any thread; the owner index is meaningful
// only while the count is above 0 and is not cleared on unlock.
class TMutex {
public:
    static constexpr uint32_t kWaitForever = 0xFFFFFFFF;
    // Results of the latest wait.
    enum : uint32_t { kWaitSignalled = 0, kWaitTimedOut = 1, kWaitFailed = 2 };

    TMutex();
    virtual ~TMutex();
    TMutex(const TMutex&) = delete;
    TMutex& operator=(const TMutex&) = delete;

    // Waits up to timeoutMs milliseconds (0 tries once). True when taken; then
    // the owner is the calling thread's index and the count has gone up by one.
    // A time-out or failed wait gives false and changes neither.
    bool Lock(uint32_t timeoutMs = kWaitForever);
    // Releases one level. Refused (logged) when the calling thread does not hold the lock.
    void Unlock();

    int GetLockCount() const { return lockCount_.load(std::memory_order_acquire); }
    // The engine index of the latest taker. Threads not started through TThread
    // all read index 0, so this does not tell who holds the lock now.
    int GetOwnerThread() const { return ownerThread_.load(std::memory_order_acquire); }
    // True when the calling thread holds at least one level, judged by the
    // system thread that took the lock.
    bool IsHeldByCallingThread() const;
    uint32_t GetLastWaitResult() const;
    // "CorvaneMutex." followed by the record's address in lower-case hexadecimal.
    const TString& GetName() const;

private:
    struct Impl;
    Impl* impl_;
    std::atomic<int32_t> lockCount_{0};
    std::atomic<int32_t> ownerThread_{0};
};

// Scoped lock with a time-out; unlocks on destruction only when the lock was taken.
class TMutexLock {
public:
    explicit TMutexLock(TMutex* mutex, uint32_t timeoutMs = TMutex::kWaitForever);
    explicit TMutexLock(TMutex& mutex, uint32_t timeoutMs = TMutex::kWaitForever) : TMutexLock(&mutex, timeoutMs) {}
    ~TMutexLock();
    TMutexLock(const TMutexLock&) = delete;
    TMutexLock& operator=(const TMutexLock&) = delete;

    bool IsLocked() const { return locked_; }

private:
    TMutex* mutex_;
    bool locked_;
};

// Counting semaphore: initial count 0, at most kMaxCount.
class THvSemaphore {
public:
    static constexpr int kMaxCount = 10000000;

    THvSemaphore();
    virtual ~THvSemaphore();
    THvSemaphore(const THvSemaphore&) = delete;
    THvSemaphore& operator=(const THvSemaphore&) = delete;

    // Raises the count by one; false (count unchanged) at kMaxCount.
    bool Release();
    // Waits without time limit for a count and takes it. A failed wait is
    // logged and returns false.
    bool Acquire();
    // Takes a count when one is there, without waiting.
    bool TryAcquire();

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace CV50
