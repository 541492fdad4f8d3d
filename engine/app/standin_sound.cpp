/*
 * Registers a TSoundManager as the global instance, runs its ticking thread and records play
 * requests. PlaySoundOnce reaches the manager through that instance. The thread's turns and the
 * per-frame Update are counted independently of each other.
 */
#include "engine/app/standin_sound.h"

#include <chrono>
#include <thread>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"

namespace CV50 {

namespace {
std::atomic<TSoundManager*> g_soundManager{nullptr};
}

void TSoundThread::Run(const StopFlag* stopFlag) {
    while (stopFlag->load(std::memory_order_acquire) == 0) {
        // The stop flag is looked at between sleeps, so a stop request may wait about one turn,
        // which is still counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(kTurnMs));
        turns_.fetch_add(1, std::memory_order_acq_rel);
    }
}

TSoundManager::TSoundManager() {
    g_soundManager.store(this, std::memory_order_release);
    thread_.Start(0);
}

TSoundManager::~TSoundManager() {
    thread_.Stop();
    TSoundManager* self = this;
    // Cleared only if it still points here, so a manager registered later stays in place.
    g_soundManager.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

TSoundManager* TSoundManager::Instance() { return g_soundManager.load(std::memory_order_acquire); }

void TSoundManager::Update() {
    // Counts before testing, so even-numbered calls are serviced: five calls give 2.
    if (++updates_ % 2 == 0) ++serviced_;
}

void TSoundManager::SetBackground(bool background) {
    if (background == background_) return;
    TMutexLock lock(mutex_);
    background_ = background;
}

void TSoundManager::PlayOnce(const TString& name) {
    TMutexLock lock(mutex_);
    ++plays_;
    lastSound_ = name;
}

bool PlaySoundOnce(const TString& name) {
    if (name.IsEmpty()) return false;
    TSoundManager* sound = TSoundManager::Instance();
    if (sound == nullptr) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            DebugLog(FormatArgs(TString("PlaySound %s: no sound manager; sounds are not played"), name));
        return false;
    }
    sound->PlayOnce(name);
    return true;
}

void AudioInit() {}
void AudioUpdate() {}
void AudioShutdown() {}

}  // namespace CV50
