#pragma once
// The sound manager and its sound thread. The manager is the one owner of
// playback: the output device, the live sound instances (kept alive while they
// play), the master and group volumes, the paused state of all sound, and the
// queue of notices the sound thread hands to the main thread. Every 30 ms the
// sound thread drops finished instances and sets volumes under the manager's
// mutex, then refills the others without it: a decode never holds a lock the
// main thread takes.
//
// Lock order: the manager's mutex, then an instance's own (its output's).
// Public operations are for the main thread; ServiceInstances is the sound
// thread's, QueueRequest any thread's.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <boost/shared_ptr.hpp>

#include "engine/foundation/thread.h"

namespace CV50 {

class TSoundInstance;
class TSoundManagerData;
class TSoundManager;
using TSoundInstancePtr = boost::shared_ptr<TSoundInstance>;

// Told on the main thread when a playlist moves to its next source or an
// instance's sound has played for its threshold.
class TSoundListener {
public:
    virtual ~TSoundListener() = default;
    virtual void OnNextSourceStarted(const TSoundInstancePtr& instance) = 0;
    virtual void OnSoundFinished(const TSoundInstancePtr& instance) = 0;
};

struct TSoundNotice {
    TSoundInstancePtr instance;
    TSoundListener* listener = nullptr;
    // 0: next-source-started at once; else sound-finished once the instance's
    // clock has reached this many milliseconds.
    int32_t thresholdMs = 0;
};

class TSoundThread : public TThread {
public:
    static constexpr uint32_t kPeriodMs = 30;

    explicit TSoundThread(TSoundManager* manager) : manager_(manager) {}
    ~TSoundThread() override { Stop(); }

    // Also ends the 30 ms wait, so a stop takes effect at once.
    void RequestStop() override;

protected:
    void Run(const StopFlag* stopFlag) override;

private:
    TSoundManager* manager_;
    // The wait's own leaf lock: nothing is called while it is held.
    std::mutex waitMutex_;
    std::condition_variable wake_;
};

class TSoundManager {
public:
    // Becomes the instance, makes the output device (none when it fails: then
    // instances keep only their clocks) and starts the sound thread.
    TSoundManager();
    // Stops the thread, stops and drops every live instance and queued notice,
    // releases the device; Instance answers null from then on.
    virtual ~TSoundManager();
    TSoundManager(const TSoundManager&) = delete;
    TSoundManager& operator=(const TSoundManager&) = delete;

    // Null before the manager exists and after it is deleted.
    static TSoundManager* Instance();

    // Always true; start-up asks once.
    bool IsReady() const { return true; }

    // Main thread, unlocked: group -1 is the master volume; otherwise the
    // master times the group's factor when the group has one.
    float GetVolume(int32_t group) const;
    // The same product under the mutex (no special case for -1).
    float GetVolumeLocked(int32_t group);
    // Stored (not clamped) and applied to every live instance before it returns.
    void SetMasterVolume(float volume);
    // A group's factor; no caller of the engine sets one yet.
    void SetGroupVolume(int32_t group, float factor);

    // Passes a change to every live instance; the same value again does nothing.
    void SetPaused(bool paused);
    bool IsPaused() const { return paused_; }

    // Stops at once and drops every live instance of the group; -1: all groups.
    void StopGroup(int32_t group);
    void RegisterInstance(const TSoundInstancePtr& instance);
    // Any thread: appends a copy of the notice.
    void QueueRequest(const TSoundNotice& notice);
    // Main thread: handles the notices queued when it starts (see the source).
    void ProcessRequests();
    // Main thread, once per frame: the notices are processed every second call.
    void Update();
    // Sound thread: drops finished instances and refills the others.
    void ServiceInstances();

    // Inspection (tests, diagnostics).
    size_t GetLiveCount();
    size_t GetQueuedCount();
    bool HasDevice() const;
    // Passes of ServiceInstances so far.
    uint32_t GetPassCount() const { return passes_.load(std::memory_order_acquire); }

private:
    float GroupFactor(int32_t group) const;

    std::deque<std::unique_ptr<TSoundNotice>> requests_;
    std::unique_ptr<TSoundManagerData> device_;
    bool paused_ = false;
    std::unique_ptr<TSoundThread> thread_;
    float masterVolume_ = 1.0f;
    std::map<int32_t, float> groupVolumes_;
    std::set<TSoundInstancePtr> live_;
    TMutex mutex_;
    uint32_t updates_ = 0;
    std::atomic<uint32_t> passes_{0};
};

}  // namespace CV50
