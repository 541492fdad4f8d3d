#include "framework/audio/standin_audio.h"

namespace orvel {

namespace {

std::vector<std::string>& Played() {
    static std::vector<std::string> played;
    return played;
}

}  // namespace

void AudioInit() {}
void AudioUpdate() {}
void AudioShutdown() {}

void PlayWave(const CV50::TString& name) { Played().emplace_back(name.View()); }
const std::vector<std::string>& GetPlayedWaves() { return Played(); }
void ClearPlayedWaves() { Played().clear(); }

}  // namespace orvel
