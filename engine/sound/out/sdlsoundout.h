#pragma once
// The SDL2 backend of the sound output: one SDL audio device at the primary
// format whose callback mixes every playing buffer from its play cursor. The
// mixing step is public for its benchmark.

#include <cstddef>
#include <cstdint>

#include "engine/sound/out/soundout.h"

namespace CV50::snd {

// One input of a mix: interleaved samples at the device format and a gain.
struct TMixSource {
    const int16_t* samples = nullptr;
    float gain = 1.0f;
};

// out[i] = the sum over sources of samples[i] x gain, rounded and saturated to
// 16 bits. accum is scratch of at least samples floats.
void MixSources(int16_t* out, float* accum, size_t samples, const TMixSource* sources, size_t count);

}  // namespace CV50::snd
