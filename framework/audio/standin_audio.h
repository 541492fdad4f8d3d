#pragma once
// The framework's audio step until its audio items land: starting with the
// framework window, the per-frame step and shutdown have nothing to do yet.

namespace orvel {

void AudioInit();
void AudioUpdate();
void AudioShutdown();

}  // namespace orvel
