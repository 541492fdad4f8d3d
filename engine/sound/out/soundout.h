#pragma once
// The sound output layer: what the engine asks of a DirectSound-style device.
// A device plays at one primary format and mixes any number of looping
// secondary buffers of signed 16-bit PCM, each with its own volume in
// hundredths of a decibel. Results are the engine's device result codes
// (dxerror.h). Two backends: SDL2 audio (the program) and null (tests).

#include <cstdint>
#include <memory>

#include "engine/foundation/dxerror.h"

namespace CV50::snd {

struct TPcmFormat {
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bitsPerSample = 16;
    uint16_t blockAlign = 4;           // channels x 2
    uint32_t bytesPerSecond = 176400;  // blockAlign x rate

    static TPcmFormat Pcm16(uint16_t channels, uint32_t rate) {
        TPcmFormat f;
        f.channels = channels;
        f.rate = rate;
        f.blockAlign = static_cast<uint16_t>(channels * 2);
        f.bytesPerSecond = f.blockAlign * rate;
        return f;
    }
};

// The primary format every device is set to: 44100 Hz, stereo, 16 bits.
inline TPcmFormat PrimaryFormat() { return TPcmFormat::Pcm16(2, 44100); }

// Volume range, hundredths of a decibel.
constexpr int32_t kVolumeMin = -10000;
constexpr int32_t kVolumeMax = 0;

// Status bits of GetStatus.
enum : uint32_t { kStatusPlaying = 1, kStatusBufferLost = 2, kStatusLooping = 4 };

// Linear gain of a volume: 10^(hundredths / 2000), 0 at kVolumeMin.
float GainOfVolume(int32_t hundredths);

// A secondary buffer: a ring of PCM bytes that plays from its play cursor.
// Buffers share the ownership of their device, so one released after the
// device object is gone is safe.
class TSoundBuffer {
public:
    virtual ~TSoundBuffer() = default;

    virtual uint32_t GetBytes() const = 0;
    virtual const TPcmFormat& GetFormat() const = 0;
    // Write access to bytes [offset, offset + bytes) until Unlock; the range
    // must lie inside the buffer. Only one range is locked at a time.
    virtual int32_t Lock(uint32_t offset, uint32_t bytes, void** data) = 0;
    virtual int32_t Unlock(void* data, uint32_t bytes) = 0;
    // Plays from the play cursor, looping at the end of the buffer.
    virtual int32_t Play() = 0;
    // Plays from the play cursor to the end of the buffer, then stops there
    // (the status no longer says playing): a sound written whole.
    virtual int32_t PlayOnce() = 0;
    // Stops; the play cursor stays where it is.
    virtual int32_t Stop() = 0;
    // The play cursor and the write cursor, which leads the play cursor by
    // what the mixer may already have taken: bytes before it are not safe to write.
    virtual int32_t GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
    virtual int32_t SetCurrentPosition(uint32_t play) = 0;
    // kVolumeMin..kVolumeMax; anything else is kDevErrInvalidArg.
    virtual int32_t SetVolume(int32_t hundredths) = 0;
    virtual int32_t GetVolume(int32_t* hundredths) = 0;
    virtual int32_t GetStatus(uint32_t* status) = 0;
    // Gives a lost buffer its memory back (contents undefined: silence here).
    virtual int32_t Restore() = 0;
};

using TSoundBufferPtr = std::shared_ptr<TSoundBuffer>;

class TSoundDevice {
public:
    virtual ~TSoundDevice() = default;

    virtual const char* Name() const = 0;
    virtual int32_t SetPrimaryFormat(const TPcmFormat& format) = 0;
    // A stopped buffer of bytes (a whole number of frames) at volume 0.
    virtual int32_t CreateSoundBuffer(const TPcmFormat& format, uint32_t bytes, TSoundBufferPtr* buffer) = 0;
};

using TSoundDevicePtr = std::shared_ptr<TSoundDevice>;

// SDL2 audio on its own SDL_InitSubSystem; fails when SDL's audio cannot start.
int32_t CreateSdlSoundDevice(TSoundDevicePtr* device);

}  // namespace CV50::snd
