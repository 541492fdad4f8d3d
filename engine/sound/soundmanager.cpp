/*
 * Keeps the set of live sound instances and moves work between two threads. RegisterInstance puts
 * an instance in the set; from then on each pass of the sound thread sets its volume and refills
 * it, until it reports itself done or StopGroup takes it out. Notices travel the other way:
 * QueueRequest appends them, and Update on the main thread hands them to their listeners. One
 * mutex guards the set, the group factors and the queue, and it is released before decoding and
 * before a listener is called.
 */
#include "engine/sound/soundmanager.h"

#include <atomic>
#include <chrono>
#include <vector>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundmanagerdata.h"

namespace CV50 {

namespace {
std::atomic<TSoundManager*> gManager{nullptr};
}

// ---------------------------------------------------------------------------
// TSoundThread
// ---------------------------------------------------------------------------

void TSoundThread::RequestStop() {
    {
        // Under the wait's lock, so the wake cannot fall between the thread's
        // test of the flag and its wait.
        std::lock_guard<std::mutex> lock(waitMutex_);
        TThread::RequestStop();
    }
    wake_.notify_all();
}

// The loop waits first and services afterwards, so the first pass comes one period after the
// start.
void TSoundThread::Run(const StopFlag* stopFlag) {
    const auto stopped = [stopFlag] { return stopFlag->load(std::memory_order_acquire) != 0; };
    while (!stopped()) {
        {
            // The wait is the thread's own: the application's Sleep reaches the
            // platform backend, a main-thread object.
            std::unique_lock<std::mutex> lock(waitMutex_);
            // With a predicate, wait_for returns true on a stop and false when the period runs
            // out. A stop therefore leaves the loop without another pass, and a wake without a
            // stop goes back to waiting.
            if (wake_.wait_for(lock, std::chrono::milliseconds(kPeriodMs), stopped)) break;
        }
        manager_->ServiceInstances();
    }
}

// ---------------------------------------------------------------------------
// TSoundManager
// ---------------------------------------------------------------------------

TSoundManager::TSoundManager() {
    // The order matters: the sound thread reaches the manager through Instance when it queues
    // notices, so the pointer and the device are in place before the thread starts.
    gManager.store(this, std::memory_order_release);
    device_ = std::make_unique<TSoundManagerData>();
    thread_ = std::make_unique<TSoundThread>(this);
    if (!thread_->Start(0)) DebugLog(FormatArgs("the sound thread did not start; sounds will not play"));
}

// The thread goes first, so no refill is running while the instances are stopped. The device goes
// after the manager has let go of its instances, and the exchange clears the global pointer only
// if it still names this manager.
TSoundManager::~TSoundManager() {
    thread_.reset();
    StopGroup(-1);
    {
        TMutexLock lock(mutex_);
        requests_.clear();
        live_.clear();
    }
    device_.reset();
    TSoundManager* self = this;
    gManager.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

TSoundManager* TSoundManager::Instance() { return gManager.load(std::memory_order_acquire); }

bool TSoundManager::HasDevice() const { return device_ && device_->GetDevice() != nullptr; }

// Looks the group up with find, so asking about an unknown group adds no entry. With a master of
// 0.5 and a factor of 0.5 the group plays at 0.25; without a factor it plays at 0.5.
float TSoundManager::GroupFactor(int32_t group) const {
    auto it = groupVolumes_.find(group);
    return it == groupVolumes_.end() ? 1.0f : it->second;
}

float TSoundManager::GetVolume(int32_t group) const {
    if (group == -1) return masterVolume_;
    return masterVolume_ * GroupFactor(group);
}

float TSoundManager::GetVolumeLocked(int32_t group) {
    TMutexLock lock(mutex_);
    return masterVolume_ * GroupFactor(group);
}

void TSoundManager::SetMasterVolume(float volume) {
    // Written under the mutex: the sound thread reads it there every pass.
    TMutexLock lock(mutex_);
    masterVolume_ = volume;
    for (const TSoundInstancePtr& instance : live_) {
        // GetVolumeLocked takes the mutex this method already holds, so TMutex must let its holder
        // lock it again. The new master is stored before the loop because the product is computed
        // from the member.
        if (instance) instance->SetGroupVolume(GetVolumeLocked(instance->GetGroup()));
    }
}

void TSoundManager::SetGroupVolume(int32_t group, float factor) {
    TMutexLock lock(mutex_);
    groupVolumes_[group] = factor;
    for (const TSoundInstancePtr& instance : live_) {
        if (instance) instance->SetGroupVolume(GetVolumeLocked(instance->GetGroup()));
    }
}

// Reaches the instances live at the time of the call; RegisterInstance applies no pause state to
// those added later.
void TSoundManager::SetPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    TMutexLock lock(mutex_);
    for (const TSoundInstancePtr& instance : live_) {
        if (instance) instance->SetPaused(paused);
    }
}

void TSoundManager::StopGroup(int32_t group) {
    TMutexLock lock(mutex_);
    for (auto it = live_.begin(); it != live_.end();) {
        // A copy, not a reference: it keeps the instance alive through Stop and past the erase of
        // its set element.
        const TSoundInstancePtr instance = *it;
        if (instance && group != -1 && instance->GetGroup() != group) {
            ++it;
            continue;
        }
        if (instance) instance->Stop(0.0f);
        it = live_.erase(it);
    }
}

void TSoundManager::RegisterInstance(const TSoundInstancePtr& instance) {
    if (!instance) return;
    TMutexLock lock(mutex_);
    live_.insert(instance);
}

void TSoundManager::QueueRequest(const TSoundNotice& notice) {
    auto copy = std::make_unique<TSoundNotice>(notice);
    TMutexLock lock(mutex_);
    requests_.push_back(std::move(copy));
}

// The count is taken once, so a notice put back at the end, or one queued by a listener, is not
// handled twice in a pass. With three notices queued and the first not yet due, that one moves
// behind the others and the loop still ends after three. Notices without an instance, a sound or a
// listener are dropped.
void TSoundManager::ProcessRequests() {
    size_t count = 0;
    {
        TMutexLock lock(mutex_);
        count = requests_.size();
    }
    // At most the notices present now: those put back wait for the next pass.
    for (size_t i = 0; i < count; ++i) {
        std::unique_ptr<TSoundNotice> notice;
        {
            TMutexLock lock(mutex_);
            // The mutex is free between rounds, so the queue may have become shorter than the
            // count.
            if (requests_.empty()) return;
            notice = std::move(requests_.front());
            requests_.pop_front();
        }
        // The listener runs unlocked: it may start or stop sounds.
        if (!notice->instance || !notice->instance->GetSound() || notice->listener == nullptr) continue;
        if (notice->thresholdMs == 0) {
            notice->listener->OnNextSourceStarted(notice->instance);
        } else if (notice->instance->GetClockTime() < notice->thresholdMs) {
            TMutexLock lock(mutex_);
            requests_.push_back(std::move(notice));
        } else {
            notice->listener->OnSoundFinished(notice->instance);
        }
    }
}

// The first call only counts; the second processes the notices and sets the count back to 0.
void TSoundManager::Update() {
    if (updates_ == 1) {
        ProcessRequests();
        updates_ = 0;
    } else {
        ++updates_;
    }
}

// Runs in two steps: under the mutex it erases finished instances and collects the rest, then it
// updates those without the mutex. The collected pointers keep an instance alive even if StopGroup
// drops it in between.
void TSoundManager::ServiceInstances() {
    std::vector<TSoundInstancePtr> playing;
    {
        TMutexLock lock(mutex_);
        for (auto it = live_.begin(); it != live_.end();) {
            const TSoundInstancePtr instance = *it;
            if (!instance) {
                ++it;
                continue;
            }
            if (instance->IsDonePlaying()) {
                it = live_.erase(it);
                continue;
            }
            instance->SetGroupVolume(GetVolumeLocked(instance->GetGroup()));
            playing.push_back(instance);
            ++it;
        }
    }
    // Decoding takes time: the main thread may play, stop and set volumes meanwhile.
    for (const TSoundInstancePtr& instance : playing) instance->Update();
    // Raised after the updates, so a caller that sees the count grow knows that pass's refills
    // have returned.
    passes_.fetch_add(1, std::memory_order_acq_rel);
}

size_t TSoundManager::GetLiveCount() {
    TMutexLock lock(mutex_);
    return live_.size();
}

size_t TSoundManager::GetQueuedCount() {
    TMutexLock lock(mutex_);
    return requests_.size();
}

}  // namespace CV50
