/*
 * Plays sound buffers through one SDL audio device by mixing them in software on SDL's audio
 * thread. CreateSdlSoundDevice opens the device and starts the callback, which has each playing
 * buffer copy samples from its ring, through an SDL stream when the format differs from the
 * device's, and adds them up with their gains in MixSources. The device object and the buffers own
 * one shared state, so the audio device closes when the last of them is gone. The mutex in that
 * state guards the buffer list and the cursors; Lock keeps it held until Unlock, and the callback
 * waits that long.
 */
#include "engine/sound/out/sdlsoundout.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/foundation/log.h"

namespace CV50::snd {

// Only the final sum is clamped, so the running sum may leave the 16-bit range: 30000 + 10000 -
// 15000 at gain 1 gives 25000, unclipped. With no sources the output is silence.
void MixSources(int16_t* out, float* accum, size_t samples, const TMixSource* sources, size_t count) {
    std::fill(accum, accum + samples, 0.0f);
    for (size_t s = 0; s < count; ++s) {
        const int16_t* in = sources[s].samples;
        const float gain = sources[s].gain;
        for (size_t i = 0; i < samples; ++i) accum[i] += static_cast<float>(in[i]) * gain;
    }
    for (size_t i = 0; i < samples; ++i) {
        // The cast to int16_t does not saturate: without the clamp a sum of 40000 would typically
        // wrap to -25536 instead of stopping at 32767.
        const float v = std::clamp(accum[i], -32768.0f, 32767.0f);
        out[i] = static_cast<int16_t>(std::lrintf(v));
    }
}

namespace {

constexpr int kCallbackFrames = 1024;
// Source frames handed to a converting stream at a time.
constexpr uint32_t kStreamChunkFrames = 512;

class TSdlSoundBuffer;

// What the device object and its buffers share with SDL's audio thread. The
// mutex is the layer's lock: the callback takes it for a whole mix, a buffer
// from Lock to Unlock and for every state change.
struct TSdlShared {
    std::mutex mutex;
    SDL_AudioDeviceID id = 0;
    TPcmFormat primary = PrimaryFormat();
    // Not owned: CreateSoundBuffer adds a buffer and the buffer's destructor takes it out, both
    // under the mutex.
    std::vector<TSdlSoundBuffer*> buffers;
    // Sized once, before the callback starts, for kCallbackFrames frames; Mix works in slices no
    // larger than that.
    std::vector<float> accum;
    std::vector<int16_t> mixed;
    std::vector<std::vector<int16_t>> inputs;
    std::vector<TMixSource> sources;

    ~TSdlShared() {
        // The callback reaches this object through a raw pointer, so the device must be closed
        // here, before the members are destroyed. id is still 0 when opening it failed.
        if (id != 0) SDL_CloseAudioDevice(id);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void Mix(int16_t* out, size_t frames);
};

class TSdlSoundBuffer : public TSoundBuffer {
public:
    TSdlSoundBuffer(std::shared_ptr<TSdlShared> shared, const TPcmFormat& format, uint32_t bytes)
        : shared_(std::move(shared)), format_(format), data_(bytes, 0) {
        const TPcmFormat& out = shared_->primary;
        // A buffer with the device's own channels and rate gets no stream, and its bytes go to the
        // mixer as they are.
        if (format.channels != out.channels || format.rate != out.rate) {
            stream_ =
                SDL_NewAudioStream(AUDIO_S16LSB, static_cast<Uint8>(format.channels), static_cast<int>(format.rate),
                                   AUDIO_S16LSB, static_cast<Uint8>(out.channels), static_cast<int>(out.rate));
        }
        // The mixer takes one callback's worth (in this buffer's bytes), plus
        // one stream chunk when it converts.
        const uint64_t frames =
            uint64_t(kCallbackFrames) * format.rate / out.rate + 1 + (stream_ != nullptr ? kStreamChunkFrames : 0);
        // For 22050 Hz stereo this is 512 + 1 + 512 = 1025 frames, or 4100 bytes. The cap stays
        // one frame below the ring's size, because a lead of the full size would wrap the write
        // cursor onto the play cursor.
        lead_ = static_cast<uint32_t>(std::min<uint64_t>(frames * format.blockAlign, bytes - format.blockAlign));
    }
    ~TSdlSoundBuffer() override {
        // Waits for a running mix, so the callback cannot be using this buffer or its stream while
        // they go. The guard is released before shared_ is destroyed, which matters when this
        // buffer is the last owner of the mutex.
        std::lock_guard<std::mutex> lock(shared_->mutex);
        auto& list = shared_->buffers;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (stream_ != nullptr) SDL_FreeAudioStream(stream_);
    }
    // False when the format needs converting and SDL gave no stream for it.
    bool Valid() const {
        return stream_ != nullptr ||
               (format_.channels == shared_->primary.channels && format_.rate == shared_->primary.rate);
    }

    uint32_t GetBytes() const override { return static_cast<uint32_t>(data_.size()); }
    const TPcmFormat& GetFormat() const override { return format_; }

    int32_t Lock(uint32_t offset, uint32_t bytes, void** data) override {
        *data = nullptr;
        // The length is compared with the space left after offset, since a 32-bit offset + bytes
        // could wrap round to a small number and pass.
        if (bytes == 0 || offset > data_.size() || bytes > data_.size() - offset) return kDevErrInvalidArg;
        shared_->mutex.lock();
        if (locked_) {
            shared_->mutex.unlock();
            return kDevErrInvalidCall;
        }
        locked_ = true;
        *data = data_.data() + offset;
        return kDevOk;  // the layer's lock stays held until Unlock
    }
    // Must run on the thread that called Lock, as a std::mutex may only be released by its owner.
    // The arguments are not used: writes went straight into the ring.
    int32_t Unlock(void* data, uint32_t bytes) override {
        if (!locked_) return kDevErrInvalidCall;
        locked_ = false;
        shared_->mutex.unlock();
        return kDevOk;
    }
    int32_t Play() override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        playing_ = true;
        once_ = false;
        return kDevOk;
    }
    int32_t PlayOnce() override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        playing_ = true;
        once_ = true;
        return kDevOk;
    }
    int32_t Stop() override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        playing_ = false;
        // Drops source samples already converted but not yet heard, so the next start does not
        // begin with them.
        if (stream_ != nullptr) SDL_AudioStreamClear(stream_);
        return kDevOk;
    }
    int32_t GetCurrentPosition(uint32_t* play, uint32_t* write) override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (play != nullptr) *play = play_;
        // With a ring of 262144 bytes, play_ at 260000 and a lead of 4100, the write cursor wraps
        // to 1956. A stopped buffer has no lead, as the mixer takes nothing from it.
        if (write != nullptr) *write = playing_ ? (play_ + lead_) % GetBytes() : play_;
        return kDevOk;
    }
    int32_t SetCurrentPosition(uint32_t play) override {
        if (play >= data_.size()) return kDevErrInvalidArg;
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // Rounded down to a whole frame, so channels stay in step: 4099 becomes 4096 for 16-bit
        // stereo.
        play_ = play - play % format_.blockAlign;
        if (stream_ != nullptr) SDL_AudioStreamClear(stream_);
        return kDevOk;
    }
    int32_t SetVolume(int32_t hundredths) override {
        if (hundredths < kVolumeMin || hundredths > kVolumeMax) return kDevErrInvalidArg;
        std::lock_guard<std::mutex> lock(shared_->mutex);
        volume_ = hundredths;
        // Worked out here once, so the audio thread has no power to compute for each mix.
        gain_ = GainOfVolume(hundredths);
        return kDevOk;
    }
    int32_t GetVolume(int32_t* hundredths) override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        *hundredths = volume_;
        return kDevOk;
    }
    int32_t GetStatus(uint32_t* status) override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        *status = playing_ ? kStatusPlaying | (once_ ? 0u : kStatusLooping) : 0u;
        return kDevOk;
    }
    int32_t Restore() override { return kDevOk; }  // SDL never takes a buffer's memory away

    // Audio thread, under the layer's lock: frames of device-format samples
    // from the play cursor on into out. False when not playing.
    bool Take(int16_t* out, size_t frames, float* gain) {
        if (!playing_) return false;
        *gain = gain_;
        const size_t wanted = frames * shared_->primary.blockAlign;
        if (stream_ == nullptr) {
            CopyOut(reinterpret_cast<uint8_t*>(out), wanted);
            return true;
        }
        // Room for 8 channels of 2 bytes per frame, the most CreateSoundBuffer accepts.
        uint8_t chunk[kStreamChunkFrames * 16];
        const uint32_t chunkBytes = kStreamChunkFrames * format_.blockAlign;
        // Feeds source chunks until the stream can give the whole request. At 22050 Hz, 512 source
        // frames make about 1024 device frames, so play_ moves in chunks and can run ahead of what
        // is heard.
        while (SDL_AudioStreamAvailable(stream_) < static_cast<int>(wanted)) {
            CopyOut(chunk, chunkBytes);
            // Without this exit a failing stream would keep the loop, and with it the mutex,
            // forever.
            if (SDL_AudioStreamPut(stream_, chunk, static_cast<int>(chunkBytes)) != 0) break;
        }
        const int got = SDL_AudioStreamGet(stream_, out, static_cast<int>(wanted));
        if (got < static_cast<int>(wanted)) {
            // A short read is filled up with silence; got is negative on an error, and then the
            // whole output is cleared.
            std::memset(reinterpret_cast<uint8_t*>(out) + std::max(got, 0), 0, wanted - std::max(got, 0));
        }
        return true;
    }

private:
    // Copies bytes from the ring at the play cursor and moves the cursor on.
    // A buffer played once gives silence past its end and stops there.
    void CopyOut(uint8_t* out, size_t bytes) {
        const size_t size = data_.size();
        while (bytes > 0) {
            if (once_ && !playing_) {
                std::memset(out, 0, bytes);
                return;
            }
            // play_ stays below size, so n is at least 1 and the loop ends. With size 1000, play_
            // 900 and 400 bytes wanted, a looping buffer copies 100 and then 300 from the start;
            // one played once copies 100 and adds 300 zero bytes.
            const size_t n = std::min(bytes, size - play_);
            std::memcpy(out, data_.data() + play_, n);
            out += n;
            bytes -= n;
            play_ = static_cast<uint32_t>((play_ + n) % size);
            if (once_ && play_ == 0) playing_ = false;
        }
    }

    std::shared_ptr<TSdlShared> shared_;
    TPcmFormat format_;
    std::vector<uint8_t> data_;
    SDL_AudioStream* stream_ = nullptr;
    uint32_t play_ = 0;
    uint32_t lead_ = 0;
    int32_t volume_ = 0;
    float gain_ = 1.0f;
    bool playing_ = false;
    bool once_ = false;  // stops at the end of the buffer
    bool locked_ = false;
};

// Holds the mutex for the whole request, which is cut into slices that fit accum: 3000 frames
// become 1024, 1024 and 952.
void TSdlShared::Mix(int16_t* out, size_t frames) {
    const size_t channels = primary.channels;
    std::lock_guard<std::mutex> lock(mutex);
    while (frames > 0) {
        const size_t n = std::min<size_t>(frames, kCallbackFrames);
        const size_t samples = n * channels;
        if (inputs.size() < buffers.size()) inputs.resize(buffers.size());
        sources.clear();
        for (size_t b = 0; b < buffers.size(); ++b) {
            std::vector<int16_t>& input = inputs[b];
            // Each input grows to a full slice before its data pointer goes into sources, so no
            // later resize moves samples that a source points to. The sizes are kept, and later
            // mixes need no allocation here.
            if (input.size() < samples) input.resize(kCallbackFrames * channels);
            float gain = 1.0f;
            if (buffers[b]->Take(input.data(), n, &gain)) sources.push_back(TMixSource{input.data(), gain});
        }
        MixSources(out, accum.data(), samples, sources.data(), sources.size());
        out += samples;
        frames -= n;
    }
}

void SDLCALL AudioCallback(void* user, Uint8* stream, int len) {
    auto* shared = static_cast<TSdlShared*>(user);
    shared->Mix(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / shared->primary.blockAlign);
}

class TSdlSoundDevice : public TSoundDevice {
public:
    explicit TSdlSoundDevice(std::shared_ptr<TSdlShared> shared) : shared_(std::move(shared)) {}

    const char* Name() const override { return "sdl"; }
    // The SDL device runs at the primary format from its start; other
    // requests are converted by the mixer's streams, so any 16-bit PCM is accepted.
    int32_t SetPrimaryFormat(const TPcmFormat& format) override {
        if (format.bitsPerSample != 16 || format.channels == 0 || format.rate == 0) return kDevErrInvalidArg;
        return kDevOk;
    }
    int32_t CreateSoundBuffer(const TPcmFormat& format, uint32_t bytes, TSoundBufferPtr* buffer) override {
        *buffer = nullptr;
        // At least two frames are required, because the write lead is capped at one frame less
        // than the buffer and must not become 0.
        if (format.bitsPerSample != 16 || format.channels == 0 || format.channels > 8 || format.rate == 0 ||
            bytes < 2u * format.blockAlign || bytes % format.blockAlign != 0) {
            return kDevErrInvalidArg;
        }
        auto made = std::make_shared<TSdlSoundBuffer>(shared_, format, bytes);
        if (!made->Valid()) return kDevErrUnsupported;
        {
            // Listed only after the validity check, and under the mutex, because the callback
            // walks this list.
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->buffers.push_back(made.get());
        }
        *buffer = made;
        return kDevOk;
    }

private:
    std::shared_ptr<TSdlShared> shared_;
};

}  // namespace

int32_t CreateSdlSoundDevice(TSoundDevicePtr* device) {
    *device = nullptr;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        DebugLog(FormatArgs("ERROR: SDL audio could not start: %s", SDL_GetError()));
        return kDevErrNoDriver;
    }
    // Made only once the subsystem has started, since its destructor quits the subsystem and the
    // two calls must pair up.
    auto shared = std::make_shared<TSdlShared>();
    const TPcmFormat& format = shared->primary;
    shared->accum.resize(kCallbackFrames * format.channels);
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.rate);
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = kCallbackFrames;
    want.callback = AudioCallback;
    want.userdata = shared.get();
    SDL_AudioSpec have{};
    // With no allowed changes SDL converts to the hardware's format itself, so the callback can
    // count on the primary format.
    shared->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (shared->id == 0) {
        DebugLog(FormatArgs("ERROR: SDL audio device could not be opened: %s", SDL_GetError()));
        return kDevErrNoDriver;  // the shared state quits the subsystem again
    }
    // SDL opens a device paused; from here on the callback runs, so everything it uses must
    // already be set up.
    SDL_PauseAudioDevice(shared->id, 0);
    device->reset(new TSdlSoundDevice(std::move(shared)));
    return kDevOk;
}

}  // namespace CV50::snd
