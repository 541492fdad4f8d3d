/*
 * Keeps audio state in memory and plays nothing itself: wave names go into a list, and three
 * volumes and a mute flag sit in file-level variables. The byte setters turn their value into a
 * fraction and call the float setters, which share SetVolume, so the smallest accepted change and
 * the slider event are handled in one place. Muting leaves the three volumes as they are and acts
 * on the sound manager's master volume instead.
 */
#include "framework/audio/standin_audio.h"

#include <cmath>

#include "engine/sound/soundmanager.h"
#include "framework/core/events.h"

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

namespace {

float gWaveVolume = 1.0f;
float gStreamVolume = 1.0f;
float gLoopedVolume = 1.0f;
bool gMuted = false;

void SetVolume(float& current, float volume, bool notify, int source) {
    // One byte step is 1/255, about 0.0039, so a change of a single step still passes this test.
    if (std::fabs(current - volume) < 0.001f) return;
    current = volume;
    if (notify) EventUpdateSlider::Fire(EventUpdateSliderArgListType(source));
}

// Worked in double: byte / 255 as a float times 255 lands just below the byte for some bytes.
int ToByte(float volume) {
    const double scaled = double(volume) * 255.0 + 1e-4;
    // The negated test also sends NaN to 0, which could not be converted to int.
    if (!(scaled > 0.0)) return 0;
    return scaled >= 255.0 ? 255 : int(scaled);
}

float FromByte(int byte) { return float(byte < 0 ? 0 : byte > 255 ? 255 : byte) / 255.0f; }

}  // namespace

float GetWaveVolume() { return gWaveVolume; }
float GetStreamVolume() { return gStreamVolume; }
float GetLoopedVolume() { return gLoopedVolume; }
void SetWaveVolume(float volume, bool notify) { SetVolume(gWaveVolume, volume, notify, kWaveVolumeSource); }
void SetStreamVolume(float volume, bool notify) { SetVolume(gStreamVolume, volume, notify, kStreamVolumeSource); }
void SetLoopedVolume(float volume, bool notify) { SetVolume(gLoopedVolume, volume, notify, kLoopVolumeSource); }
int GetWaveVolumeByte() { return ToByte(gWaveVolume); }
int GetStreamVolumeByte() { return ToByte(gStreamVolume); }
int GetLoopedVolumeByte() { return ToByte(gLoopedVolume); }
void SetWaveVolumeByte(int byte, bool notify) { SetWaveVolume(FromByte(byte), notify); }
void SetStreamVolumeByte(int byte, bool notify) { SetStreamVolume(FromByte(byte), notify); }
void SetLoopedVolumeByte(int byte, bool notify) { SetLoopedVolume(FromByte(byte), notify); }
bool IsAudioMuted() { return gMuted; }

void SetAudioMuted(bool muted) {
    gMuted = muted;
    if (CV50::TSoundManager* manager = CV50::TSoundManager::Instance()) manager->SetMasterVolume(muted ? 0.0f : 1.0f);
}

void ResetAudioVolumes() {
    // Assigned directly rather than through SetVolume, so no slider event fires.
    gWaveVolume = gStreamVolume = gLoopedVolume = 1.0f;
    gMuted = false;
}

}  // namespace orvel
