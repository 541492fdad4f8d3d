/*
 * Turns hundredths of a decibel into linear gain (-2000 gives 0.1), with both ends clamped.
 */
#include "engine/sound/out/soundout.h"

#include <cmath>

namespace CV50::snd {

float GainOfVolume(int32_t hundredths) {
    if (hundredths <= kVolumeMin) return 0.0f;
    if (hundredths >= kVolumeMax) return 1.0f;
    return static_cast<float>(std::pow(10.0, hundredths / 2000.0));
}

}  // namespace CV50::snd
