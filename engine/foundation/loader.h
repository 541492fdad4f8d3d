#pragma once
// The asset loader thread. Assets queued on it load one at a time on a
// background thread; a caller that needs an asset at once makes it the
// priority request and waits. Finished assets are handed back to the main
// thread, which drops the loader's references, so assets are destroyed there.
//
// The renderer pauses the loader while the graphics device is lost and flushes
// it when a device reset or display-mode change begins: a load that ends
// meanwhile is queued again (state 0) instead of completed.
//
// Lock order: the work mutex before the queue mutex. Loads run with the work
// mutex held and the queue mutex free, so queueing never waits for a load.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/foundation/asset.h"
#include "engine/foundation/thread.h"

namespace CV50 {

// What the loader needs from the renderer; installed by the renderer when it
// starts, removed when it ends. Without one, there is no renderer mutex and a
// graphics device is assumed.
class TLoaderRendererLink {
public:
    virtual ~TLoaderRendererLink() = default;
    // The device lock; a waiting caller releases its holds on it meanwhile.
    virtual TMutex* GetRendererMutex() = 0;
    // True when the renderer's "gfxnull" parameter is "1" (no graphics device,
    // or shutting down): a waiting caller stops waiting.
    virtual bool IsGraphicsNull() = 0;
};

// Releases every level of a mutex the calling thread holds, until Relock (or
// destruction) takes them back.
class TMutexUnlocker {
public:
    explicit TMutexUnlocker(TMutex* mutex);
    ~TMutexUnlocker() { Relock(); }
    TMutexUnlocker(const TMutexUnlocker&) = delete;
    TMutexUnlocker& operator=(const TMutexUnlocker&) = delete;

    void Relock();
    int GetCount() const { return count_; }

private:
    TMutex* mutex_;
    int count_ = 0;
};

class TLoader : public TThread {
public:
    // Starts the thread (below normal priority) and becomes the instance.
    TLoader();
    // Stops the thread before anything else goes.
    ~TLoader() override;

    // The one loader, null outside its lifetime.
    static TLoader* Instance();
    // Process-wide; null removes the link.
    static void SetRendererLink(TLoaderRendererLink* link);
    static TLoaderRendererLink* GetRendererLink();
    // The linked renderer's mutex, null without a link.
    static TMutex* GetRendererMutex();

    // Without wait: appended to the queue. With wait: made the priority request
    // and waited for on the calling thread (nothing on the loader thread itself).
    // The wait ends early, leaving the asset queued at state 0, when there is no
    // graphics device, the loader is paused or its thread is not running.
    void Queue(const TAssetPtr& asset, bool wait);
    // Drops the references of finished loads; nothing on the loader thread.
    void ServiceCompleted();
    // Keeps one more reference, dropped by the next ServiceCompleted.
    void AddCompleted(const TAssetPtr& asset);

    // Device hooks. Pause (device lost) waits for the load in progress and keeps
    // the loader from starting another; Resume, on the same thread, lets it go.
    void Pause();
    void Resume();
    // Device reset or display-mode change begins: loads that end are queued again
    // until EndFlush (or the next Queue).
    void Flush();
    // The reset or mode change is done: the requeued loads are signalled again,
    // so the batch finishes and a caller waiting through the flush returns.
    void EndFlush();
    // True on the loader thread while a flush is set: device work inside a load
    // gives up.
    bool IsFlushing() const;

    void RequestStop() override;
    // Ends the thread and waits for it; a pause held by the calling thread is
    // let go first, else the thread could never see the request.
    void Stop();

    // Introspection (tests, diagnostics).
    bool IsPaused() const { return !running_.load(std::memory_order_acquire); }
    bool IsFlushed() const { return flushed_.load(std::memory_order_acquire); }
    int GetLoaderThreadIndex() const { return threadIndex_.load(std::memory_order_acquire); }
    size_t PendingCount();
    size_t CompletedCount();

protected:
    void Run(const StopFlag* stopFlag) override;

private:
    void ProcessOne();
    bool OnLoaderThread() const;
    // Under the queue mutex: clears the flush flag and wakes the thread for every
    // requeued load once loads may complete again.
    void ClearFlushedLocked();
    void WakeRequeuedLocked();

    TMutex work_;
    TMutex queue_;
    // Wakes a waiting Queue(asset, true) as soon as a load finishes.
    std::mutex doneMutex_;
    std::condition_variable done_;
    THvSemaphore semaphore_;
    std::atomic<int> threadIndex_{-1};
    std::atomic<std::thread::id> loaderThread_{};
    std::atomic<bool> running_{true};
    std::atomic<bool> flushed_{false};
    TAssetPtr current_;
    TAssetPtr priority_;
    std::deque<TAssetPtr> pending_;
    std::vector<TAssetPtr> completed_;
    // Loads put back on pending with no signal of their own.
    int requeued_ = 0;
};

}  // namespace CV50
