#include "engine/foundation/loader.h"

#include <gtest/gtest.h>

#include "engine/foundation/log.h"
#include "tests/engine/foundation/threadrefusal.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CV50 {
namespace {

using namespace std::chrono_literals;

// A one-shot gate: Wait blocks until Open.
class TGate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Records the order of loads and the threads that destroyed assets.
struct TJournal {
    std::mutex mutex;
    std::vector<std::string> loads;
    std::vector<int> destroyedOn;

    std::vector<std::string> Loads() {
        std::lock_guard<std::mutex> lock(mutex);
        return loads;
    }
    size_t Destroyed() {
        std::lock_guard<std::mutex> lock(mutex);
        return destroyedOn.size();
    }
};

class TProbeAsset : public TAsset {
    HV_DECLARE_ASSET_CLASS(TProbeAsset, TAsset)

public:
    TProbeAsset(std::string name, TJournal* journal) : name(std::move(name)), journal(journal) {}
    ~TProbeAsset() override {
        std::lock_guard<std::mutex> lock(journal->mutex);
        journal->destroyedOn.push_back(GetThreadIndex());
    }
    bool Load() override {
        started.Open();
        if (gated) gate.Wait();
        if (onLoad) onLoad();
        sawFlushing = TLoader::Instance() != nullptr && TLoader::Instance()->IsFlushing();
        {
            std::lock_guard<std::mutex> lock(journal->mutex);
            journal->loads.push_back(name);
        }
        ++loadCount;
        return loadResult;
    }

    std::string name;
    TJournal* journal;
    bool gated = false;
    TGate gate;     // opened by the test to let a gated load end
    TGate started;  // opened when a load begins
    std::function<void()> onLoad;
    bool loadResult = true;
    std::atomic<int> loadCount{0};
    std::atomic<bool> sawFlushing{false};
};

using TProbePtr = boost::shared_ptr<TProbeAsset>;

// Installs a renderer link for one test.
class TFakeRenderer : public TLoaderRendererLink {
public:
    TFakeRenderer() { TLoader::SetRendererLink(this); }
    ~TFakeRenderer() override { TLoader::SetRendererLink(nullptr); }
    TMutex* GetRendererMutex() override { return &mutex; }
    bool IsGraphicsNull() override {
        ++gfxnullAsked;
        heldWhileWaiting = mutex.GetLockCount();
        if (onFirstAsk) {
            auto first = std::move(onFirstAsk);
            onFirstAsk = nullptr;
            first();
        }
        return graphicsNull;
    }

    TMutex mutex;
    bool graphicsNull = false;
    std::function<void()> onFirstAsk;
    int gfxnullAsked = 0;
    int heldWhileWaiting = -1;
};

class LoaderThreads : public testing::Test {
protected:
    TProbePtr Make(const std::string& name, bool gated = false) {
        auto asset = boost::make_shared<TProbeAsset>(name, &journal_);
        asset->gated = gated;
        return asset;
    }
    // Polls until the condition holds (false after a generous deadline that a
    // passing run never reaches), servicing finished loads on this thread.
    bool WaitUntil(const std::function<bool()>& condition, bool service = true) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (service) loader_->ServiceCompleted();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Declared before the loader: assets outlive it and record into it.
    TJournal journal_;
    std::unique_ptr<TLoader> loader_ = std::make_unique<TLoader>();
};

TEST_F(LoaderThreads, InstanceLivesWithTheLoader) {
    EXPECT_EQ(TLoader::Instance(), loader_.get());
    ASSERT_TRUE(WaitUntil([&] { return loader_->GetLoaderThreadIndex() > 0; }));
    EXPECT_NE(loader_->GetLoaderThreadIndex(), GetThreadIndex());
    loader_.reset();
    EXPECT_EQ(TLoader::Instance(), nullptr);
}

TEST_F(LoaderThreads, WaitingCallersRequestJumpsTheQueue) {
    TProbePtr blocker = Make("blocker", true);
    TProbePtr a = Make("a"), b = Make("b"), c = Make("c");
    loader_->Queue(blocker, false);
    blocker->started.Wait();
    loader_->Queue(a, false);
    loader_->Queue(b, false);
    loader_->Queue(c, false);

    TFakeRenderer renderer;
    renderer.mutex.Lock();
    renderer.mutex.Lock();
    // The first look at the device comes after c became the priority request.
    renderer.onFirstAsk = [&] { blocker->gate.Open(); };
    loader_->Queue(c, true);
    EXPECT_EQ(c->GetState(), kAssetLoaded);
    // Every hold on the renderer mutex was given up while waiting, then taken back.
    EXPECT_EQ(renderer.heldWhileWaiting, 0);
    EXPECT_EQ(renderer.mutex.GetLockCount(), 2);
    renderer.mutex.Unlock();
    renderer.mutex.Unlock();

    ASSERT_TRUE(WaitUntil([&] { return a->GetState() == kAssetLoaded && b->GetState() == kAssetLoaded; }));
    EXPECT_EQ(journal_.Loads(), (std::vector<std::string>{"blocker", "c", "a", "b"}));
    EXPECT_EQ(c->loadCount.load(), 1);
}

TEST_F(LoaderThreads, ASecondWaitingCallerDoesNotDropTheFirstOnesRequest) {
    TProbePtr blocker = Make("blocker", true);
    TProbePtr x = Make("x"), y = Make("y");
    loader_->Queue(blocker, false);
    blocker->started.Wait();
    std::thread first([&] {
        RegisterThreadIndex();
        loader_->Queue(x, true);
    });
    ASSERT_TRUE(WaitUntil([&] { return loader_->PendingCount() == 1; }, false));
    TFakeRenderer renderer;
    renderer.onFirstAsk = [&] { blocker->gate.Open(); };
    loader_->Queue(y, true);
    EXPECT_EQ(y->GetState(), kAssetLoaded);
    bool xLoaded = WaitUntil([&] { return x->GetState() == kAssetLoaded; });
    if (!xLoaded) loader_->Queue(x, false);  // let the first caller go
    first.join();
    EXPECT_TRUE(xLoaded);
    EXPECT_EQ(journal_.Loads(), (std::vector<std::string>{"blocker", "y", "x"}));
}

TEST_F(LoaderThreads, WaitForTheAssetBeingLoadedDoesNotQueueItAgain) {
    TProbePtr a = Make("a", true);
    loader_->Queue(a, false);
    a->started.Wait();
    TFakeRenderer renderer;
    renderer.onFirstAsk = [&] { a->gate.Open(); };
    loader_->Queue(a, true);
    EXPECT_EQ(a->GetState(), kAssetLoaded);
    EXPECT_EQ(loader_->PendingCount(), 0u);
    EXPECT_EQ(a->loadCount.load(), 1);
}

TEST_F(LoaderThreads, WaitEndsAtOnceWithoutGraphicsDeviceAndTheAssetLoadsLater) {
    TProbePtr blocker = Make("blocker", true);
    loader_->Queue(blocker, false);
    blocker->started.Wait();
    TFakeRenderer renderer;
    renderer.graphicsNull = true;
    TProbePtr a = Make("a");
    loader_->Queue(a, true);
    EXPECT_EQ(a->GetState(), kAssetNotLoaded);
    EXPECT_EQ(renderer.gfxnullAsked, 1);
    blocker->gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return a->GetState() == kAssetLoaded; }));
}

TEST_F(LoaderThreads, WaitOnTheLoaderThreadReturnsAtOnceAndQueuesNothing) {
    TProbePtr inner = Make("inner");
    TProbePtr outer = Make("outer");
    size_t pendingSeen = 99;
    outer->onLoad = [&] {
        TLoader::Instance()->Queue(inner, true);
        pendingSeen = TLoader::Instance()->PendingCount();
    };
    loader_->Queue(outer, true);
    EXPECT_EQ(outer->GetState(), kAssetLoaded);
    EXPECT_EQ(pendingSeen, 0u);
    EXPECT_EQ(inner->GetState(), kAssetNotLoaded);
    EXPECT_EQ(inner->loadCount.load(), 0);
}

TEST_F(LoaderThreads, ProcessingSetsTheStateFromTheLoad) {
    struct Case {
        int initial;
        bool loadResult;
        int final;
        int loads;
    };
    const Case cases[] = {
        {kAssetNotLoaded, true, kAssetLoaded, 1},
        {kAssetNotLoaded, false, kAssetFailed, 1},
        {kAssetLoaded, false, kAssetLoaded, 0},  // already loaded: not loaded again
        {kAssetFailed, true, kAssetFailed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "initial " << c.initial << " load " << c.loadResult);
        TProbePtr asset = Make("x");
        asset->SetState(c.initial);
        asset->loadResult = c.loadResult;
        loader_->Queue(asset, false);
        ASSERT_TRUE(WaitUntil([&] { return loader_->CompletedCount() == 1; }, false));
        loader_->ServiceCompleted();
        EXPECT_EQ(asset->GetState(), c.final);
        EXPECT_EQ(asset->loadCount.load(), c.loads);
    }
}

TEST_F(LoaderThreads, ManyQueuedLoadsCompleteAndAreDestroyedOnTheServicingThread) {
    constexpr int kCount = 200;
    for (int i = 0; i < kCount; ++i) loader_->Queue(Make("a" + std::to_string(i)), false);
    // The loader holds the only references; servicing drops them here.
    ASSERT_TRUE(WaitUntil([&] { return journal_.Destroyed() == kCount; }));
    EXPECT_EQ(journal_.Loads().size(), static_cast<size_t>(kCount));
    std::lock_guard<std::mutex> lock(journal_.mutex);
    for (int thread : journal_.destroyedOn) ASSERT_EQ(thread, GetThreadIndex());
}

TEST_F(LoaderThreads, PauseRequeuesTheLoadInProgressAndResumeLoadsIt) {
    TProbePtr a = Make("a", true);
    loader_->Queue(a, false);
    a->started.Wait();
    // Pause waits for the running load; let it end once the flag is down.
    std::thread opener([&] {
        while (!loader_->IsPaused()) std::this_thread::sleep_for(1ms);
        a->gate.Open();
    });
    loader_->Pause();
    opener.join();
    EXPECT_EQ(a->loadCount.load(), 1);
    EXPECT_EQ(a->GetState(), kAssetNotLoaded);
    EXPECT_EQ(loader_->PendingCount(), 1u);

    // Waiting while paused would never end: the wait gives up, the asset stays queued.
    TProbePtr b = Make("b");
    loader_->Queue(b, true);
    EXPECT_EQ(b->GetState(), kAssetNotLoaded);
    EXPECT_EQ(loader_->PendingCount(), 2u);

    loader_->Resume();
    ASSERT_TRUE(WaitUntil([&] { return a->GetState() == kAssetLoaded && b->GetState() == kAssetLoaded; }));
    EXPECT_EQ(a->loadCount.load(), 2);
    EXPECT_EQ(b->loadCount.load(), 1);
}

TEST_F(LoaderThreads, FlushRequeuesUntilTheNextQueueThenEverythingLoads) {
    TProbePtr a = Make("a", true);
    loader_->Queue(a, false);
    a->started.Wait();
    loader_->Flush();
    EXPECT_FALSE(loader_->IsFlushing()) << "only the loader thread sees the flush";
    a->gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return a->loadCount.load() == 1 && loader_->PendingCount() == 1; }));
    EXPECT_TRUE(a->sawFlushing.load());
    EXPECT_EQ(a->GetState(), kAssetNotLoaded);

    // The next request clears the flush; the requeued load must not be stranded.
    TProbePtr b = Make("b");
    loader_->Queue(b, false);
    EXPECT_FALSE(loader_->IsFlushed());
    ASSERT_TRUE(WaitUntil([&] { return a->GetState() == kAssetLoaded && b->GetState() == kAssetLoaded; }));
    EXPECT_EQ(a->loadCount.load(), 2);
    EXPECT_FALSE(a->sawFlushing.load());
    EXPECT_EQ(loader_->PendingCount(), 0u);
}

TEST_F(LoaderThreads, DestroyingThePausedOrBusyLoaderStopsItsThreadFirst) {
    TProbePtr busy = Make("busy", true);
    loader_->Queue(busy, false);
    busy->started.Wait();
    for (int i = 0; i < 20; ++i) loader_->Queue(Make("q" + std::to_string(i)), false);
    std::thread opener([&] {
        while (!loader_->IsPaused()) std::this_thread::sleep_for(1ms);
        busy->gate.Open();
    });
    loader_->Pause();
    opener.join();
    // Paused by this thread with work queued: destruction must neither hang
    // nor let the thread touch freed queues.
    loader_.reset();
    EXPECT_EQ(TLoader::Instance(), nullptr);
    EXPECT_EQ(busy->loadCount.load(), 1);
}

TEST_F(LoaderThreads, StoppingThePausedLoaderWithQueuedWorkEndsItsThread) {
    // As at shutdown after a device loss: the pausing thread stops the loader
    // while the loader thread waits for the work mutex with a request in hand.
    loader_->Pause();
    for (int i = 0; i < 5; ++i) loader_->Queue(Make("q" + std::to_string(i)), false);
    std::this_thread::sleep_for(20ms);  // lets the thread reach the work mutex
    std::promise<void> stopped;
    std::future<void> done = stopped.get_future();
    std::thread watchdog([&] {
        if (done.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "Stop did not return: the loader thread waits for the pausing thread's lock";
            std::_Exit(1);
        }
    });
    loader_->Stop();
    stopped.set_value();
    watchdog.join();
    loader_.reset();
}

TEST_F(LoaderThreads, DestroyingTheLoaderWaitsForTheLoadInProgress) {
    TProbePtr busy = Make("busy", true);
    loader_->Queue(busy, false);
    busy->started.Wait();
    for (int i = 0; i < 20; ++i) loader_->Queue(Make("q" + std::to_string(i)), false);
    // The load ends only once destruction has begun; it must still find the
    // loader's queues alive.
    std::thread opener([&] {
        while (TLoader::Instance() != nullptr) std::this_thread::yield();
        busy->gate.Open();
    });
    loader_.reset();
    opener.join();
    EXPECT_EQ(busy->loadCount.load(), 1);
    EXPECT_EQ(busy->GetState(), kAssetLoaded);
}

TEST_F(LoaderThreads, APlainThreadWaitsWhileTheMainThreadHoldsTheRendererMutex) {
    // A thread not started through TThread (sound, a web request) reads engine
    // index 0 like the main thread; its wait must leave the main thread's frame
    // lock alone and must not end up holding it.
    TFakeRenderer renderer;
    renderer.mutex.Lock();
    TProbePtr a = Make("a");
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        loader_->Queue(a, true);
        returned = true;
    });
    const bool callerReturned = WaitUntil([&] { return returned.load(); });
    EXPECT_TRUE(callerReturned) << "the waiting caller is stuck on the main thread's renderer mutex";
    EXPECT_EQ(a->GetState(), kAssetLoaded);
    EXPECT_EQ(a->loadCount.load(), 1);
    EXPECT_EQ(renderer.mutex.GetLockCount(), 1);
    EXPECT_TRUE(renderer.mutex.IsHeldByCallingThread());
    renderer.mutex.Unlock();
    caller.join();
    // The next frame takes the lock again.
    EXPECT_TRUE(renderer.mutex.Lock(0));
    if (renderer.mutex.IsHeldByCallingThread()) renderer.mutex.Unlock();
    EXPECT_EQ(renderer.mutex.GetLockCount(), 0);
}

TEST(LoaderStartThreads, ALoaderWhoseThreadFailedToStartLogsAndWaitsReturn) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("hv_loaderlog_" + std::to_string(getpid()));
    SetLogFolder(folder.c_str());
    std::unique_ptr<TLoader> loader;
    {
        TThreadCreationRefused refused;
        ASSERT_TRUE(refused.IsActive());
        loader = std::make_unique<TLoader>();
    }
    EXPECT_FALSE(loader->IsRunning());
    TJournal journal;
    auto asset = boost::make_shared<TProbeAsset>("a", &journal);
    loader->Queue(asset, true);  // returns instead of waiting for a thread that never came
    EXPECT_EQ(asset->GetState(), kAssetNotLoaded);
    EXPECT_EQ(asset->loadCount.load(), 0);
    loader.reset();
    SetLogFolder(nullptr);
    std::ifstream in(folder / "logfile.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Thread creation error # "), std::string::npos) << log;
    EXPECT_NE(log.find("the loader thread failed to start"), std::string::npos) << log;
    std::filesystem::remove_all(folder);
}

TEST(MutexUnlockerThreads, ReleasesOnlyTheCallersHolds) {
    TMutex mutex;
    {
        TMutexUnlocker none(&mutex);
        EXPECT_EQ(none.GetCount(), 0);
    }
    mutex.Lock();
    mutex.Lock();
    mutex.Lock();
    {
        TMutexUnlocker unlocker(&mutex);
        EXPECT_EQ(unlocker.GetCount(), 3);
        EXPECT_EQ(mutex.GetLockCount(), 0);
        bool other = false;
        std::thread([&] {
            RegisterThreadIndex();
            other = mutex.Lock(0);
            if (other) mutex.Unlock();
        }).join();
        EXPECT_TRUE(other);
    }
    EXPECT_EQ(mutex.GetLockCount(), 3);
    // An unregistered thread shares this thread's engine index, not its holds.
    int foreignCount = -1;
    std::thread([&] {
        TMutexUnlocker foreign(&mutex);
        foreignCount = foreign.GetCount();
    }).join();
    EXPECT_EQ(foreignCount, 0);
    EXPECT_EQ(mutex.GetLockCount(), 3);
    EXPECT_TRUE(mutex.IsHeldByCallingThread());
    for (int i = 0; i < 3; ++i) mutex.Unlock();
    EXPECT_FALSE(mutex.IsHeldByCallingThread());
    TMutexUnlocker nothing(nullptr);
    EXPECT_EQ(nothing.GetCount(), 0);
}

}  // namespace
}  // namespace CV50

// --- the end of a flush --------------------------------------------------------------

namespace CV50 {
namespace {

TEST_F(LoaderThreads, EndOfAFlushFinishesTheBatchAndAWaiterReturns) {
    TProbePtr first = Make("a", true);
    std::vector<TProbePtr> batch{first, Make("b"), Make("c"), Make("d"), Make("e")};
    for (const TProbePtr& asset : batch) loader_->Queue(asset, false);
    first->started.Wait();
    // Another thread waits for one more asset; its request is in before the flush.
    TProbePtr awaited = Make("w");
    std::thread waiter([&] { loader_->Queue(awaited, true); });
    ASSERT_TRUE(WaitUntil([&] { return loader_->PendingCount() == 5; }, false));

    loader_->Flush();
    first->gate.Open();
    batch.push_back(awaited);
    // Every load ends inside the flush and is queued again, unloaded.
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const TProbePtr& asset : batch)
                if (asset->loadCount < 1) return false;
            return loader_->PendingCount() == batch.size();
        },
        false));
    for (const TProbePtr& asset : batch) EXPECT_EQ(asset->GetState(), kAssetNotLoaded) << asset->name;

    // Nothing else is queued: the end of the flush alone lets all six load.
    loader_->EndFlush();
    const bool loaded = WaitUntil([&] {
        for (const TProbePtr& asset : batch)
            if (asset->GetState() != kAssetLoaded) return false;
        return true;
    });
    EXPECT_TRUE(loaded);
    if (!loaded) loader_->Queue(Make("unblock"), false);
    waiter.join();
    EXPECT_FALSE(loader_->IsFlushed());
    for (const TProbePtr& asset : batch) EXPECT_EQ(asset->loadCount, 2) << asset->name;
}

}  // namespace
}  // namespace CV50
