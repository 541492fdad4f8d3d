#include "engine/foundation/loader.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "engine/foundation/log.h"

namespace CV50 {

namespace {

std::atomic<TLoader*> gInstance{nullptr};
std::atomic<TLoaderRendererLink*> gRendererLink{nullptr};

// How long a waiting caller sleeps between looks at its asset.
constexpr auto kWaitStep = std::chrono::milliseconds(5);

}  // namespace

// ---------------------------------------------------------------------------
// TMutexUnlocker
// ---------------------------------------------------------------------------

TMutexUnlocker::TMutexUnlocker(TMutex* mutex) : mutex_(mutex) {
    // Judged by the thread that took the lock: threads not started through
    // TThread share engine index 0 and must not release each other's holds.
    if (mutex_ == nullptr || !mutex_->IsHeldByCallingThread()) return;
    count_ = mutex_->GetLockCount();
    for (int i = 0; i < count_; ++i) mutex_->Unlock();
}

void TMutexUnlocker::Relock() {
    for (; count_ > 0; --count_) mutex_->Lock();
}

// ---------------------------------------------------------------------------
// TLoader
// ---------------------------------------------------------------------------

TLoader::TLoader() {
    gInstance.store(this, std::memory_order_release);
    // Without the thread nothing loads; waits then return at once (see Queue).
    if (!Start(-1)) DebugLog(FormatArgs("the loader thread failed to start; assets will not load"));
}

TLoader::~TLoader() {
    TLoader* self = this;
    gInstance.compare_exchange_strong(self, nullptr);
    // The thread must end before the queue, the semaphore and the mutexes go.
    Stop();
}

void TLoader::Stop() {
    // A loader paused by this thread (a device lost at shutdown) would keep its
    // thread blocked on the work mutex, and the join below would never return;
    // the thread sees the stop request once it gets the mutex.
    TThread::RequestStop();
    if (IsPaused() && work_.IsHeldByCallingThread()) {
        running_.store(true, std::memory_order_release);
        while (work_.GetLockCount() > 0) work_.Unlock();
    }
    TThread::Stop();
}

TLoader* TLoader::Instance() { return gInstance.load(std::memory_order_acquire); }

void TLoader::SetRendererLink(TLoaderRendererLink* link) { gRendererLink.store(link, std::memory_order_release); }

TLoaderRendererLink* TLoader::GetRendererLink() { return gRendererLink.load(std::memory_order_acquire); }

TMutex* TLoader::GetRendererMutex() {
    TLoaderRendererLink* link = GetRendererLink();
    return link != nullptr ? link->GetRendererMutex() : nullptr;
}

bool TLoader::OnLoaderThread() const {
    // The system thread, not the engine index: unregistered threads all read 0.
    return loaderThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void TLoader::RequestStop() {
    TThread::RequestStop();
    semaphore_.Release();
}

void TLoader::Run(const StopFlag* stopFlag) {
    loaderThread_.store(std::this_thread::get_id(), std::memory_order_release);
    threadIndex_.store(GetThreadIndex(), std::memory_order_release);
    while (stopFlag->load(std::memory_order_acquire) == 0) {
        semaphore_.Acquire();
        if (stopFlag->load(std::memory_order_acquire) != 0) break;
        work_.Lock();
        if (stopFlag->load(std::memory_order_acquire) != 0) {
            work_.Unlock();
            break;
        }
        ProcessOne();
        work_.Unlock();
    }
    // A later thread may be given the same system id.
    loaderThread_.store(std::thread::id(), std::memory_order_release);
}

void TLoader::ProcessOne() {
    TAsset* asset = nullptr;
    {
        TMutexLock lock(queue_);
        if (priority_) {
            current_ = std::move(priority_);
            priority_.reset();
        } else if (!pending_.empty()) {
            current_ = std::move(pending_.front());
            pending_.pop_front();
        } else {
            // A spare signal (its item went to a priority request): nothing new.
            return;
        }
        asset = current_.get();
    }

    // No shared pointer is held here: the last reference must never be dropped
    // on this thread.
    int state = asset->GetState();
    int result;
    if (state == kAssetNotLoaded && asset->Load()) {
        result = kAssetLoaded;
    } else {
        result = state == kAssetLoaded ? kAssetLoaded : kAssetFailed;
    }

    // The final state is set together with the completion, so a waiter never
    // sees a load finish that a flush then takes back.
    {
        TMutexLock lock(queue_);
        if (!flushed_.load(std::memory_order_acquire) && running_.load(std::memory_order_acquire)) {
            asset->SetState(result);
            completed_.push_back(std::move(current_));
        } else {
            asset->SetState(kAssetNotLoaded);
            pending_.push_back(std::move(current_));
            ++requeued_;
        }
        current_.reset();
    }
    { std::lock_guard<std::mutex> wake(doneMutex_); }
    done_.notify_all();
}

void TLoader::WakeRequeuedLocked() {
    if (flushed_.load(std::memory_order_acquire) || !running_.load(std::memory_order_acquire)) return;
    for (; requeued_ > 0; --requeued_) semaphore_.Release();
}

void TLoader::ClearFlushedLocked() {
    flushed_.store(false, std::memory_order_release);
    WakeRequeuedLocked();
}

void TLoader::Queue(const TAssetPtr& asset, bool wait) {
    if (!asset) return;
    if (!wait) {
        TMutexLock lock(queue_);
        ClearFlushedLocked();
        pending_.push_back(asset);
        semaphore_.Release();
        return;
    }

    // The loader cannot wait for itself.
    if (OnLoaderThread()) return;
    {
        TMutexLock lock(queue_);
        ClearFlushedLocked();
        if (current_ != asset && priority_ != asset) {
            // Another caller's priority request keeps its place at the head.
            if (priority_) pending_.push_front(std::move(priority_));
            priority_ = asset;
            auto it = std::find(pending_.begin(), pending_.end(), asset);
            if (it != pending_.end()) pending_.erase(it);
        }
        semaphore_.Release();
    }

    TLoaderRendererLink* link = GetRendererLink();
    TMutexUnlocker unlocker(link != nullptr ? link->GetRendererMutex() : nullptr);
    for (;;) {
        if (asset->GetState() != kAssetNotLoaded) break;
        if (link != nullptr && link->IsGraphicsNull()) break;
        // No loader thread (it failed to start, or has ended): nothing will load it.
        if (!IsRunning()) break;
        // Paused while the device is lost: the load cannot start until resume,
        // so waiting here would never end. The asset stays queued at state 0.
        if (IsPaused()) break;
        ServiceCompleted();
        if (asset->GetState() != kAssetNotLoaded) break;
        // A finished load wakes this at once; the step bounds the wait for a
        // pause or a lost device, which do not signal.
        std::unique_lock<std::mutex> wait(doneMutex_);
        done_.wait_for(wait, kWaitStep, [&] { return asset->GetState() != kAssetNotLoaded; });
    }
    unlocker.Relock();
}

void TLoader::ServiceCompleted() {
    if (OnLoaderThread()) return;
    std::vector<TAssetPtr> finished;
    {
        TMutexLock lock(queue_);
        finished.swap(completed_);
    }
    // Dropped outside the lock: a destructor may queue or release other assets.
    finished.clear();
}

void TLoader::AddCompleted(const TAssetPtr& asset) {
    if (!asset) return;
    TMutexLock lock(queue_);
    completed_.push_back(asset);
}

void TLoader::Pause() {
    {
        TMutexLock lock(queue_);
        if (!running_.exchange(false, std::memory_order_acq_rel)) return;
    }
    // Waits for the load in progress; holding it keeps the next one from starting.
    work_.Lock();
}

void TLoader::Resume() {
    {
        TMutexLock lock(queue_);
        if (running_.load(std::memory_order_acquire)) return;
        if (!work_.IsHeldByCallingThread()) {
            DebugLog(FormatArgs("not paused by this thread"));
            return;
        }
        running_.exchange(true, std::memory_order_acq_rel);
        WakeRequeuedLocked();
    }
    work_.Unlock();
}

void TLoader::Flush() {
    TMutexLock lock(queue_);
    flushed_.store(true, std::memory_order_release);
}

void TLoader::EndFlush() {
    TMutexLock lock(queue_);
    ClearFlushedLocked();
}

bool TLoader::IsFlushing() const { return flushed_.load(std::memory_order_acquire) && OnLoaderThread(); }

size_t TLoader::PendingCount() {
    TMutexLock lock(queue_);
    return pending_.size() + (priority_ ? 1 : 0);
}

size_t TLoader::CompletedCount() {
    TMutexLock lock(queue_);
    return completed_.size();
}

}  // namespace CV50
