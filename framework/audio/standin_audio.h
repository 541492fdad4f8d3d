#pragma once
// The framework's audio step until its audio items land: starting with the
// framework window, the per-frame step and shutdown have nothing to do yet.
// PlayWave records the names it is asked to play (no wave is declared yet).
// The volumes of waves, streams and looped music (0..1, 1 at start) and the
// mute flag are kept here; playing sounds take them when the audio items land.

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

// Slider source ids of the three volumes (EventUpdateSlider).
enum : int { kLoopVolumeSource = 1, kStreamVolumeSource = 2, kWaveVolumeSource = 4 };

float GetWaveVolume();
float GetStreamVolume();
float GetLoopedVolume();
// Nothing within 0.001 of the current value; with notify, EventUpdateSlider with the source id.
void SetWaveVolume(float volume, bool notify);
void SetStreamVolume(float volume, bool notify);
void SetLoopedVolume(float volume, bool notify);
// The volume times 255, truncated.
int GetWaveVolumeByte();
int GetStreamVolumeByte();
int GetLoopedVolumeByte();
// byte / 255.
void SetWaveVolumeByte(int byte, bool notify);
void SetStreamVolumeByte(int byte, bool notify);
void SetLoopedVolumeByte(int byte, bool notify);
bool IsAudioMuted();
// Also the sound manager's master volume (0 muted, 1 otherwise) when there is one.
void SetAudioMuted(bool muted);
// 1, 1, 1 and not muted (a new run in the same process).
void ResetAudioVolumes();

}  // namespace orvel
