#pragma once
// The framework's audio step until its audio items land: starting with the
// framework window, the per-frame step and shutdown have nothing to do yet.
// PlayWave records the names it is asked to play (no wave is declared yet).

#include <string>
#include <vector>

#include "engine/foundation/tstring.h"

namespace orvel {

void AudioInit();
void AudioUpdate();
void AudioShutdown();

void PlayWave(const CV50::TString& name);
// The names PlayWave was given, in order, and their reset.
const std::vector<std::string>& GetPlayedWaves();
void ClearPlayedWaves();

}  // namespace orvel
