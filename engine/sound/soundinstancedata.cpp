#include "engine/sound/soundinstancedata.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/foundation/log.h"
#include "engine/sound/soundmanagerdata.h"

namespace CV50 {

namespace {

constexpr const char* kSourceName = "soundinstancedata";

// Logs a failed output call with the line it is on; the operation goes on.
#define HV_SOUND_CHECK(call)                                                       \
    do {                                                                           \
        const int32_t hvResult_ = (call);                                          \
        if (DevFailed(hvResult_)) LogSoundError(hvResult_, kSourceName, __LINE__); \
    } while (0)

// Every refill decodes into this block before copying into the locked half,
// so the output's lock is held only for the copy. One per refilling thread.
uint8_t* DecodeBlock() {
    thread_local std::unique_ptr<uint8_t[]> block;
    if (!block) block.reset(new uint8_t[TSoundInstanceData::kHalfBytes]);
    return block.get();
}

}  // namespace

// ---------------------------------------------------------------------------
// TSoundFade
// ---------------------------------------------------------------------------

TSoundFade::TSoundFade(float seconds, float start, float end, bool stopAtEnd, bool pauseAtEnd)
    : clock_(TClock::Create()),
      duration_(seconds),
      start_(start),
      end_(end),
      stopAtEnd_(stopAtEnd),
      pauseAtEnd_(pauseAtEnd) {
    clock_->Resume();
}

float TSoundFade::Evaluate(bool* running) const {
    const float t = static_cast<float>(clock_->GetTime()) / 1000.0f;
    if (t > duration_) {
        *running = false;
        return end_;
    }
    const float r = t / duration_;
    *running = true;
    return start_ * (1.0f - r) + end_ * r;
}

// ---------------------------------------------------------------------------
// TSoundInstanceData
// ---------------------------------------------------------------------------

TSoundInstanceData::TSoundInstanceData(TClockPtr clock, TSoundDataSourcePtr source, boost::shared_ptr<TSound> sound,
                                       bool loop)
    : TSoundSpooler(std::move(sound), source), loop_(loop), clock_(std::move(clock)) {
    snd::TSoundDevice* device = GetDirectSound();
    if (device == nullptr) {
        DebugLog(FormatArgs("Warning: No DirectSound handle found. No sound device on system?"));
        return;
    }
    const int32_t channels = source ? source->GetChannels() : 0;
    const uint32_t rate = source ? source->GetRate() : 0;
    const auto format = snd::TPcmFormat::Pcm16(static_cast<uint16_t>(std::clamp(channels, 0, 0xFFFF)), rate);
    // Each half holds whole frames, whatever the channel count.
    const uint32_t frameBytes = std::max<uint32_t>(format.blockAlign, 1);
    halfBytes_ = kHalfBytes / frameBytes * frameBytes;
    // A one-shot sound that fits the buffer gets a buffer of its own size,
    // decoded whole at the start: a click costs its own bytes, not a full buffer.
    const uint64_t total = source ? source->GetTotalBytes() : 0;
    if (!loop && total > 0 && total <= halfBytes_) {
        const uint64_t frames = (total + frameBytes - 1) / frameBytes;
        halfBytes_ = static_cast<uint32_t>((frames + 1) / 2) * frameBytes;
        whole_ = true;
    }
    const int32_t created = device->CreateSoundBuffer(format, 2 * halfBytes_, &buffer_);
    if (DevFailed(created)) {
        LogSoundError(created, kSourceName, __LINE__);
        buffer_.reset();
        return;
    }
    startPending_ = true;
}

TSoundInstanceData::~TSoundInstanceData() {
    TMutexLock lock(mutex_);
    StopLocked(0.0f);
    buffer_.reset();
}

int32_t TSoundInstanceData::VolumeToHundredths(float volume) {
    // NaN fails the comparison and counts as silence; a master volume above 1
    // must not give a positive level, which every output refuses.
    if (!(volume > 0.0f)) return snd::kVolumeMin;
    if (volume > 1.0f) volume = 1.0f;
    const float hundredths = (1.0f - volume) * -5000.0f;
    return static_cast<int32_t>(hundredths);
}

void TSoundInstanceData::Start(bool play, float fadeInSeconds) {
    TMutexLock lock(mutex_);
    fade_.reset();
    if (fadeInSeconds > 0.0f) fade_ = std::make_unique<TSoundFade>(fadeInSeconds, 0.0f, 1.0f, false, false);
    ApplyVolumeLocked(groupVolume_);
    if (play) {
        if (buffer_) HV_SOUND_CHECK(buffer_->Stop());
        Rewind();
    }
    if (buffer_ && !active_) {
        startPending_ = true;
        active_ = true;
    }
}

void TSoundInstanceData::Rewind() {
    TMutexLock lock(mutex_);
    ++generation_;
    Restart();
    silentHalf_ = 0;
    dataEnded_ = TotalDuration() <= 0.0f;
}

void TSoundInstanceData::Stop(float fadeSeconds) {
    TMutexLock lock(mutex_);
    StopLocked(fadeSeconds);
}

void TSoundInstanceData::StopLocked(float fadeSeconds) {
    ++generation_;
    fade_.reset();
    if (buffer_ && active_) {
        if (fadeSeconds > 0.0f) {
            fade_ = std::make_unique<TSoundFade>(fadeSeconds, 1.0f, 0.0f, true, false);
        } else {
            HV_SOUND_CHECK(buffer_->Stop());
            active_ = false;
            done_ = true;
        }
    } else {
        done_ = true;
    }
    startPending_ = true;
}

void TSoundInstanceData::SetPaused(bool paused, float fadeSeconds) {
    TMutexLock lock(mutex_);
    SetPausedLocked(paused, fadeSeconds);
}

void TSoundInstanceData::SetPausedLocked(bool paused, float fadeSeconds) {
    fade_.reset();
    if (!paused) {
        if (buffer_) HV_SOUND_CHECK(PlayBuffer());
        active_ = true;
    } else if (fadeSeconds > 0.0f) {
        fade_ = std::make_unique<TSoundFade>(fadeSeconds, 1.0f, 0.0f, false, true);
    } else if (buffer_ && active_) {
        HV_SOUND_CHECK(buffer_->Stop());
        active_ = false;
    }
}

void TSoundInstanceData::ApplyVolume(float groupVolume) {
    TMutexLock lock(mutex_);
    ApplyVolumeLocked(groupVolume);
}

void TSoundInstanceData::ApplyVolumeLocked(float groupVolume) {
    groupVolume_ = groupVolume;
    float factor = 1.0f;
    if (fade_) {
        bool running = false;
        factor = fade_->Evaluate(&running);
        if (!running) {
            const bool stop = fade_->StopsAtEnd();
            const bool pause = fade_->PausesAtEnd();
            fade_.reset();
            if (stop) {
                StopLocked(0.0f);
            } else if (pause) {
                SetPausedLocked(true, 0.0f);
            }
        }
    }
    const int32_t hundredths = VolumeToHundredths(groupVolume_ * factor * ownVolume_);
    if (!buffer_) return;
    uint32_t status = 0;
    const int32_t got = buffer_->GetStatus(&status);
    if (DevFailed(got)) LogSoundError(got, kSourceName, __LINE__);
    if (DevSucceeded(got) && status == snd::kStatusBufferLost) HV_SOUND_CHECK(buffer_->Restore());
    HV_SOUND_CHECK(buffer_->SetVolume(hundredths));
}

void TSoundInstanceData::SetVolume(float volume) {
    TMutexLock lock(mutex_);
    ownVolume_ = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    ApplyVolumeLocked(groupVolume_);
}

bool TSoundInstanceData::Refill(bool force) {
    int32_t target = 1;
    {
        TMutexLock lock(mutex_);
        if (!buffer_) {
            // Without a buffer the clock stands for the play cursor: a one-shot
            // instance is done once it has passed the playlist's duration.
            const bool within = clock_ && clock_->GetTime() <= TotalDuration() * 1000.0f;
            if (!within && !loop_) done_ = true;
            return within;
        }
        if (!active_) return false;

        if (whole_ && !startPending_ && !force) {
            // Written whole and played once: done once the output has stopped at
            // its end and the instance's clock has passed the time a full half
            // plays, as a long sound's first half would (callers that look for
            // the play once a frame still see it).
            uint32_t status = 0;
            HV_SOUND_CHECK(buffer_->GetStatus(&status));
            if ((status & snd::kStatusPlaying) != 0) return true;
            const uint32_t bytesPerSecond = std::max<uint32_t>(buffer_->GetFormat().bytesPerSecond, 1);
            const float halfMs = 1000.0f * float(kHalfBytes) / float(bytesPerSecond);
            if (clock_ && float(clock_->GetTime()) <= std::max(TotalDuration() * 1000.0f, halfMs)) return true;
            done_ = true;
            active_ = false;
            return false;
        }
        uint32_t play = 0xFFFFFFFFu;
        uint32_t write = 0xFFFFFFFFu;
        HV_SOUND_CHECK(buffer_->GetCurrentPosition(&play, &write));
        if (startPending_ || force) {
            target = 1;
        } else if (write < halfBytes_) {
            // The write cursor has wrapped while the end of half 2 still plays:
            // half 2 waits until the play cursor has left it too.
            if (play >= halfBytes_) return true;
            target = 2;
        } else if (play <= halfBytes_) {
            return true;
        }
        if (target == lastFilledHalf_ && !whole_) {
            if (startPending_) {
                startPending_ = false;
                HV_SOUND_CHECK(PlayBuffer());
            }
            return true;
        }
        if (dataEnded_ && silentHalf_ != 0 && target != silentHalf_) {
            done_ = true;
            HV_SOUND_CHECK(buffer_->Stop());
            active_ = false;
            return false;
        }
    }
    if (!FillHalf(target)) return false;
    // A sound decoded whole has its second half written before it starts; when
    // that fails the next pass writes both again from the start.
    if (whole_ && target == 1 && !FillHalf(2)) {
        Restart();
        return false;
    }
    TMutexLock lock(mutex_);
    // An entry appended to the playlist follows the sound: the halves then
    // take turns as for a long one.
    if (whole_ && !dataEnded_) whole_ = false;
    if (startPending_ && active_ && buffer_) {
        startPending_ = false;
        if (whole_) HV_SOUND_CHECK(buffer_->SetCurrentPosition(0));
        HV_SOUND_CHECK(PlayBuffer());
    }
    return true;
}

int32_t TSoundInstanceData::PlayBuffer() { return whole_ ? buffer_->PlayOnce() : buffer_->Play(); }

bool TSoundInstanceData::FillHalf(int32_t target) {
    uint32_t generation = 0;
    {
        TMutexLock lock(mutex_);
        generation = generation_;
    }
    // Decoded without the output's lock, so the main thread's volume, pause and
    // stop calls never wait on a decode; only the copy below holds it.
    uint8_t* block = DecodeBlock();
    uint32_t delivered = 0;
    const bool more = Fill(halfBytes_, block, loop_, &delivered);
    TMutexLock lock(mutex_);
    if (generation != generation_ || !active_ || !buffer_) {
        // Stopped, paused or rewound meanwhile: the next refill decodes anew.
        UndoFill();
        return false;
    }
    void* region = nullptr;
    const int32_t locked = buffer_->Lock(target == 1 ? 0 : halfBytes_, halfBytes_, &region);
    if (DevFailed(locked) || region == nullptr) {
        LogSoundError(DevFailed(locked) ? locked : kDevErrFail, kSourceName, __LINE__);
        // Nothing was written: the next pass decodes this half again.
        UndoFill();
        return false;
    }
    lastFilledHalf_ = target;
    dataEnded_ = !more;
    if (delivered == 0) silentHalf_ = target;
    // The spooler has zero-filled past the data: silence of signed 16-bit PCM.
    std::memcpy(region, block, halfBytes_);
    HV_SOUND_CHECK(buffer_->Unlock(region, halfBytes_));
    return true;
}

void TSoundInstanceData::PauseClock(bool paused) {
    TMutexLock lock(mutex_);
    if (!clock_) return;
    if (paused) {
        clock_->Pause();
    } else {
        clock_->Resume();
    }
}

void TSoundInstanceData::RestartClock(bool held) {
    TMutexLock lock(mutex_);
    if (!clock_) return;
    clock_->SetTime(0);
    if (held) {
        clock_->Pause();
    } else {
        clock_->Resume();
    }
}

bool TSoundInstanceData::IsDone() {
    TMutexLock lock(mutex_);
    return done_;
}

bool TSoundInstanceData::IsActive() {
    TMutexLock lock(mutex_);
    return active_;
}

float TSoundInstanceData::GetOwnVolume() {
    TMutexLock lock(mutex_);
    return ownVolume_;
}

}  // namespace CV50
