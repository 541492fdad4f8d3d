#pragma once
// One sound instance's output: a looping secondary buffer that the sound
// thread refills half by half from the instance's playlist, with volume,
// fades, pause and stop. The buffer holds 524288 bytes of whole frames; a
// one-shot sound no longer than one half gets a buffer of its own size,
// written whole at the start and played once through. Without a device the instance only keeps its
// clock and ends once the clock has passed the playlist's duration.

#include <cstdint>
#include <memory>

#include "engine/sys/clock.h"
#include "engine/foundation/thread.h"
#include "engine/sound/out/soundout.h"
#include "engine/sound/soundspooler.h"

namespace CV50 {

class TSoundFade {
public:
    // Starts its own clock now.
    TSoundFade(float seconds, float start, float end, bool stopAtEnd, bool pauseAtEnd);

    // The value now; running false once the duration has passed (value = end).
    float Evaluate(bool* running) const;
    bool StopsAtEnd() const { return stopAtEnd_; }
    bool PausesAtEnd() const { return pauseAtEnd_; }

private:
    TClockPtr clock_;
    float duration_;
    float start_;
    float end_;
    bool stopAtEnd_;
    bool pauseAtEnd_;
};

class TSoundInstanceData : public TSoundSpooler {
public:
    static constexpr uint32_t kHalfBytes = kSoundFillBytes;
    static constexpr uint32_t kBufferBytes = 2 * kHalfBytes;

    // The output for one playback of sound's source. Without a device: the
    // warning, no buffer.
    TSoundInstanceData(TClockPtr clock, TSoundDataSourcePtr source, boost::shared_ptr<TSound> sound, bool loop);
    ~TSoundInstanceData() override;

    // Volume 0..1 to hundredths of a decibel: 0 (and NaN) gives -10000, else
    // (1 - v) x -5000 truncated; v is clamped to 0..1 first.
    static int32_t VolumeToHundredths(float volume);

    void Start(bool play, float fadeInSeconds);
    void Rewind();
    void Stop(float fadeSeconds);
    void SetPaused(bool paused, float fadeSeconds);
    // groupVolume: the master times the group volume.
    void ApplyVolume(float groupVolume);
    void SetVolume(float volume);
    // Sound thread only: refills the half the cursors have left, decoding
    // without the output's lock. False when there is nothing more to do (not
    // active, done, a failed Lock, or stopped during the decode).
    bool Refill(bool force);

    // The instance's clock, which a refill without a buffer reads on the sound
    // thread: held or run on, and restarted at 0 (held when paused), under the
    // output's mutex.
    void PauseClock(bool paused);
    void RestartClock(bool held);

    bool IsDone();
    bool IsActive();
    float GetOwnVolume();
    const snd::TSoundBufferPtr& GetBuffer() const { return buffer_; }

private:
    // Decodes one half outside the output's lock and copies it in under the
    // lock; false when the lock failed or a stop, pause or rewind came between.
    bool FillHalf(int32_t target);
    // Starts the buffer: once for a sound written whole, else looping.
    int32_t PlayBuffer();
    void StopLocked(float fadeSeconds);
    void SetPausedLocked(bool paused, float fadeSeconds);
    void ApplyVolumeLocked(float groupVolume);

    float groupVolume_ = 1.0f;
    float ownVolume_ = 1.0f;
    std::unique_ptr<TSoundFade> fade_;
    uint32_t halfBytes_ = kHalfBytes;
    // The sound fits the buffer and is written whole at the start.
    bool whole_ = false;
    // Counts stops and rewinds: a decode that saw another value is dropped.
    uint32_t generation_ = 0;
    int32_t lastFilledHalf_ = 2;
    int32_t silentHalf_ = 0;
    snd::TSoundBufferPtr buffer_;
    bool startPending_ = false;
    bool active_ = false;
    bool done_ = false;
    bool loop_ = false;
    bool dataEnded_ = false;
    TMutex mutex_;
    TClockPtr clock_;
};

}  // namespace CV50
