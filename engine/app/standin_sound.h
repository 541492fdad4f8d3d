#pragma once
// The sound manager until the sound subsystem exists: one instance, a sound
// thread that only ticks every 30 ms, the per-frame update, the background
// state, the one-shot plays of the window script and the buttons, and the
// start-up step that makes the Ogg builder. No sound is ever heard.

#include <atomic>
#include <cstdint>

#include "engine/foundation/thread.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

class TSoundThread : public TThread {
public:
    static constexpr uint32_t kTurnMs = 30;

    TSoundThread() = default;
    ~TSoundThread() override { Stop(); }

    // Turns completed so far (diagnostics, tests).
    uint32_t GetTurns() const { return turns_.load(std::memory_order_acquire); }

protected:
    void Run(const StopFlag* stopFlag) override;

private:
    std::atomic<uint32_t> turns_{0};
};

class TSoundManager {
public:
    // Becomes the instance and starts the sound thread at normal priority.
    TSoundManager();
    // Stops the sound thread; Instance answers null from then on.
    virtual ~TSoundManager();
    TSoundManager(const TSoundManager&) = delete;
    TSoundManager& operator=(const TSoundManager&) = delete;

    // Null before the manager exists and after it is deleted.
    static TSoundManager* Instance();

    // Once per frame; the main-thread work is done on every second call.
    void Update();
    // Stored when it changes; there are no live sounds to pass it to.
    void SetBackground(bool background);
    bool IsBackground() const { return background_; }

    // Plays the named sound once, without loop or fade-in. Nothing is heard
    // yet: the request is counted and its name kept.
    void PlayOnce(const TString& name);
    uint32_t GetPlayCount() const { return plays_; }
    const TString& GetLastSound() const { return lastSound_; }

    uint32_t GetServiceCount() const { return serviced_; }
    const TSoundThread& GetThread() const { return thread_; }

private:
    TMutex mutex_;
    TSoundThread thread_;
    bool background_ = false;
    uint32_t updates_ = 0;
    uint32_t serviced_ = 0;
    uint32_t plays_ = 0;
    TString lastSound_;
};

// The window script's PlaySound and the buttons' sounds: the named sound once
// through the sound manager. False for an empty name, and (logged once) while
// no sound manager exists.
bool PlaySoundOnce(const TString& name);

// The framework's audio (start with the framework window, the per-frame step,
// shutdown): nothing to do until the sound subsystem lands.
void AudioInit();
void AudioUpdate();
void AudioShutdown();

}  // namespace CV50
