#include "framework/audio/standin_audio.h"

namespace orvel {

void AudioInit() {}
void AudioUpdate() {}
void AudioShutdown() {}

}  // namespace orvel
