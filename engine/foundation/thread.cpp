#include "engine/foundation/thread.h"

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/tstring.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace CV50 {

namespace {

std::atomic<int> gThreadCounter{0};
thread_local int t_threadIndex = 0;

template <typename... Args>
void ThreadLog(const char* format, const Args&... args) {
    DebugLog(FormatArgs(TString(format), args...));
}

}  // namespace

int GetThreadIndex() { return t_threadIndex; }

namespace {
const std::thread::id gMainThread = std::this_thread::get_id();
}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == gMainThread; }

int RegisterThreadIndex() {
    t_threadIndex = gThreadCounter.fetch_add(1);
    return t_threadIndex;
}

// ---------------------------------------------------------------------------
// THvTLS
// ---------------------------------------------------------------------------

namespace {
// Keys are never reused, so a slot never sees a value stored in an earlier slot.
std::atomic<uint64_t> gNextTlsKey{1};
thread_local std::unordered_map<uint64_t, uintptr_t> t_tlsValues;
}  // namespace

THvTLS::THvTLS() : slot_(new uint64_t(gNextTlsKey.fetch_add(1))) {}

THvTLS::~THvTLS() {
    t_tlsValues.erase(*slot_);
    delete slot_;
}

void THvTLS::SetValue(uintptr_t value) { t_tlsValues[*slot_] = value; }

uintptr_t THvTLS::GetValue() const {
    auto it = t_tlsValues.find(*slot_);
    return it == t_tlsValues.end() ? 0 : it->second;
}

// ---------------------------------------------------------------------------
// TThread
// ---------------------------------------------------------------------------

// Shared between the thread object and its running body, which keeps it alive
// until the body has returned.
struct TThreadShared {
    TThread::StopFlag stop{0};
    std::atomic<bool> ended{true};
};

struct TThread::State {
    std::atomic<uint32_t> threadId{0};
    std::thread handle;
    std::shared_ptr<TThreadShared> shared = std::make_shared<TThreadShared>();
};

struct TThread::Launch {
    std::shared_ptr<TThreadShared> shared;
    int priority = 0;
    std::promise<uint32_t> started;
};

namespace {

// Applies an engine priority to the calling thread. Raising it needs a
// privilege the game usually lacks; that refusal is expected and ignored.
void ApplyPriority(int priority) {
    if (priority == -2) {
        sched_param param{};
        param.sched_priority = 0;
        int rc = pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
        if (rc != 0 && rc != EPERM) ThreadLog("Thread priority error # %d", rc);
        return;
    }
    if (priority != 1 && priority != -1) return;
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);  // this thread's, inherited from its creator
    if (nice == -1 && errno != 0) return;
    if (setpriority(PRIO_PROCESS, 0, nice - priority) != 0) {
        int error = errno;
        if (error != EPERM && error != EACCES) ThreadLog("Thread priority error # %d", error);
    }
}

}  // namespace

TThread::TThread() : state_(std::make_unique<State>()) {}

TThread::~TThread() {
    if (!state_ || !state_->handle.joinable()) return;
    if (state_->handle.get_id() == std::this_thread::get_id()) {
        // Destroyed by its own body: nobody can wait for it.
        state_->shared->stop.store(1);
        state_->handle.detach();
        return;
    }
    if (!state_->shared->ended.load()) {
        // The subclass should have stopped its thread in its own destructor;
        // its RequestStop is gone by now, so only the flag can be set.
        ThreadLog("Thread %u still running when destroyed", state_->threadId.load());
        state_->shared->stop.store(1);
    }
    state_->handle.join();
}

void TThread::Entry(TThread* self, std::shared_ptr<Launch> launch) {
    RegisterThreadIndex();
    std::shared_ptr<TThreadShared> shared = launch->shared;  // keeps the flag alive while Run works
    ApplyPriority(launch->priority);
    launch->started.set_value(static_cast<uint32_t>(gettid()));
    launch.reset();
    self->Run(&shared->stop);
    shared->ended.store(true);
}

bool TThread::Start(int priority) {
    if (!state_) return false;
    if (state_->handle.joinable()) {
        if (!state_->shared->ended.load()) {
            ThreadLog("Thread %u is already running", state_->threadId.load());
            return false;
        }
        // An earlier body that returned by itself: finish its stop first.
        state_->handle.join();
        state_->shared->stop.store(0);
    }
    auto launch = std::make_shared<Launch>();
    launch->shared = state_->shared;
    launch->priority = priority;
    std::future<uint32_t> started = launch->started.get_future();
    state_->shared->ended.store(false);
    try {
        state_->handle = std::thread(&TThread::Entry, this, launch);
    } catch (const std::system_error& e) {
        state_->shared->ended.store(true);
        ThreadLog("Thread creation error # %d: %s", e.code().value(), e.what());
        return false;
    }
    state_->threadId.store(started.get());
    return true;
}

void TThread::RequestStop() {
    if (state_) state_->shared->stop.store(1);
}

bool TThread::IsStopRequested() const { return !state_ || state_->shared->stop.load() != 0; }

void TThread::Stop() {
    if (!state_ || !state_->handle.joinable()) return;
    RequestStop();
    if (state_->handle.get_id() == std::this_thread::get_id()) return;  // cannot wait for itself
    state_->handle.join();
    state_->shared->stop.store(0);
}

bool TThread::IsRunning() const { return state_ && !state_->shared->ended.load(); }

uint32_t TThread::GetThreadId() const { return state_ ? state_->threadId.load() : 0; }

// ---------------------------------------------------------------------------
// TMutex
// ---------------------------------------------------------------------------

struct TMutex::Impl {
    TString name;
    std::recursive_timed_mutex handle;
    std::atomic<uint32_t> lastWaitResult{kWaitSignalled};
    // The holding thread, so that an unlock from any other thread can be refused.
    std::atomic<std::thread::id> holder{};
};

TMutex::TMutex() : impl_(new Impl) {
    // At least eight digits: the whole address on 64-bit.
    impl_->name = FormatArgs("CorvaneMutex.%08" PRIxPTR, reinterpret_cast<uintptr_t>(impl_));
}

TMutex::~TMutex() { delete impl_; }

bool TMutex::Lock(uint32_t timeoutMs) {
    bool taken = false;
    uint32_t result = kWaitFailed;
    try {
        if (timeoutMs == kWaitForever) {
            impl_->handle.lock();
            taken = true;
        } else if (timeoutMs == 0) {
            taken = impl_->handle.try_lock();
        } else {
            // A system-clock deadline: the steady-clock wait goes through
            // pthread_mutex_clocklock, which ThreadSanitizer does not see.
            taken =
                impl_->handle.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(timeoutMs));
        }
        result = taken ? kWaitSignalled : kWaitTimedOut;
    } catch (const std::system_error& e) {
        ThreadLog("Mutex wait error # %d: %s", e.code().value(), e.what());
    }
    impl_->lastWaitResult.store(result);
    if (!taken) return false;
    impl_->holder.store(std::this_thread::get_id());
    ownerThread_.store(GetThreadIndex());
    lockCount_.fetch_add(1);
    return true;
}

void TMutex::Unlock() {
    if (impl_->holder.load() != std::this_thread::get_id() || lockCount_.load() <= 0) {
        ThreadLog("Unlock of %s by a thread that does not hold it", impl_->name);
        return;
    }
    if (lockCount_.fetch_sub(1) == 1) impl_->holder.store(std::thread::id());
    impl_->handle.unlock();
}

bool TMutex::IsHeldByCallingThread() const {
    // Only the holder writes its own id here, and it clears it before the last
    // release, so the calling thread never sees its own id unless it holds the lock.
    return impl_->holder.load() == std::this_thread::get_id() && lockCount_.load() > 0;
}

uint32_t TMutex::GetLastWaitResult() const { return impl_->lastWaitResult.load(); }

const TString& TMutex::GetName() const { return impl_->name; }

// ---------------------------------------------------------------------------
// TMutexLock
// ---------------------------------------------------------------------------

TMutexLock::TMutexLock(TMutex* mutex, uint32_t timeoutMs)
    : mutex_(mutex), locked_(mutex != nullptr && mutex->Lock(timeoutMs)) {}

TMutexLock::~TMutexLock() {
    if (locked_) {
        mutex_->Unlock();
        locked_ = false;
    }
}

// ---------------------------------------------------------------------------
// THvSemaphore
// ---------------------------------------------------------------------------

struct THvSemaphore::Impl {
    sem_t sem;
    std::mutex releaseLock;  // keeps the check against kMaxCount and the post together
};

THvSemaphore::THvSemaphore() : impl_(new Impl) {
    if (sem_init(&impl_->sem, 0, 0) != 0) {
        int error = errno;
        ThreadLog("Semaphore creation error # %d", error);
    }
}

THvSemaphore::~THvSemaphore() {
    sem_destroy(&impl_->sem);
    delete impl_;
}

bool THvSemaphore::Release() {
    std::lock_guard<std::mutex> guard(impl_->releaseLock);
    int value = 0;
    if (sem_getvalue(&impl_->sem, &value) == 0 && value >= kMaxCount) return false;
    return sem_post(&impl_->sem) == 0;
}

bool THvSemaphore::Acquire() {
    while (sem_wait(&impl_->sem) != 0) {
        int error = errno;
        if (error == EINTR) continue;
        char text[256];
        const char* message = strerror_r(error, text, sizeof text);
        ThreadLog("Acquire error # %d: %s", error, message);
        return false;
    }
    return true;
}

bool THvSemaphore::TryAcquire() {
    while (sem_trywait(&impl_->sem) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace CV50
