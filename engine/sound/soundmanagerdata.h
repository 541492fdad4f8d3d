#pragma once
// The sound output device of the sound manager: made with the primary format
// (44100 Hz, stereo, 16 bits) or, when no output can start, absent, in which
// case instances play without buffers and only keep their clocks.

#include <cstdint>

#include "engine/sound/out/soundout.h"

namespace CV50 {

// Makes the output device. An installed factory comes first (tests, tools;
// null removes it), then the output the application object hands down for its
// platform (the null output for a backend without sound), then SDL2 audio.
using TSoundDeviceFactory = int32_t (*)(snd::TSoundDevicePtr* device);
void SetSoundDeviceFactory(TSoundDeviceFactory factory);
void SetPlatformSoundDeviceFactory(TSoundDeviceFactory factory);

class TSoundManagerData {
public:
    // Creates the device (failure logged: no device) and sets the primary format.
    TSoundManagerData();
    ~TSoundManagerData();
    TSoundManagerData(const TSoundManagerData&) = delete;
    TSoundManagerData& operator=(const TSoundManagerData&) = delete;

    const snd::TSoundDevicePtr& GetDevice() const { return device_; }

private:
    snd::TSoundDevicePtr device_;
};

// The device of the one TSoundManagerData; null before it exists, after it
// is gone, or when its creation failed.
snd::TSoundDevice* GetDirectSound();

// The device error line "DX Error: %s (0x%x), File %s, Line %d" for a failed
// output call of the named source file.
void LogSoundError(int32_t result, const char* file, int line);

}  // namespace CV50
