#pragma once
// The framework's audio items and volumes. Layer files declare waves (short
// effects, possibly looping), wave sets (weighted random choices of waves) and
// streams (longer sounds and music) by name; actions, buttons and sliders play
// them and set the wave, stream and looped-music volumes and the mute flag.
// Each item is an engine TSound; declarations of one file and loop flag share
// one Wave or Stream object (and TSound), which lives while an entry or a
// music-loop slot owns it. Looping streams form the music loop, cross-faded on
// a framework clock. Free functions over module state; main thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/foundation/tstring.h"
#include "framework/core/sharedptr.h"

namespace CV50 {
class TSound;
class TSoundInstance;
}  // namespace CV50

namespace orvel {

class Clock;
class Layer;
class RandomStream;

using SoundPtr = boost::shared_ptr<CV50::TSound>;
using SoundInstancePtr = boost::shared_ptr<CV50::TSoundInstance>;

class Wave {
public:
    Wave(std::string key, SoundPtr sound, bool loop, uint32_t limit);
    // Leaves the shared table and stops its instances.
    ~Wave();
    Wave(const Wave&) = delete;
    Wave& operator=(const Wave&) = delete;

    // A looping wave already sounding only counts one more play. With a limit,
    // a one-shot wave's oldest plays stop so that at most limit sound at once.
    bool Play(float volume);
    // A looping wave stops once its plays are all stopped (at once with force).
    void Stop(bool force);
    // Drops the instances that have finished.
    void Update();
    void SetVolume(float volume);

    bool IsLooped() const { return loop_; }
    int32_t PlayCount() const { return count_; }
    uint32_t Limit() const { return limit_; }
    const std::vector<SoundInstancePtr>& Instances() const { return instances_; }
    const SoundPtr& Sound() const { return sound_; }

private:
    std::string key_;
    bool loop_;
    uint32_t limit_;
    int32_t count_ = 0;
    SoundPtr sound_;
    std::vector<SoundInstancePtr> instances_;
};

class Stream {
public:
    Stream(std::string key, SoundPtr sound, bool loop);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // A playing one-shot stream counts one more play; a playing loop is left alone.
    void Play(float volume);
    // One play less; the sound stops when none is left (at once with force).
    void Release(bool force);
    // Nothing: the count stays until a release, even after the sound has ended.
    void Update() {}
    void SetVolume(float volume);

    bool IsPlaying() const { return count_ != 0; }
    bool IsLooped() const { return loop_; }
    int32_t PlayCount() const { return count_; }
    const SoundInstancePtr& Instance() const { return instance_; }
    const SoundPtr& Sound() const { return sound_; }

private:
    std::string key_;
    bool loop_;
    int32_t count_ = 0;
    SoundPtr sound_;
    SoundInstancePtr instance_;
};

class WaveSet {
public:
    explicit WaveSet(RandomStream* random = nullptr);

    void Add(uint32_t weight, std::string name);
    // A draw differing from the last pick when another entry can be drawn; empty for an empty set.
    std::string Pick();
    // One weighted draw from the random stream.
    std::string PickOnce();
    // The entry a draw in [0, 1) lands on (a draw of 1 counts as the last step).
    std::string PickForDraw(float draw) const;

    size_t Size() const { return entries_.size(); }
    uint64_t WeightSum() const { return sum_; }

private:
    // One weighted draw over the entries not named like the last pick.
    std::string PickOther() const;

    struct Entry {
        uint32_t weight;
        std::string name;
    };
    std::vector<Entry> entries_;
    uint64_t sum_ = 0;
    RandomStream* random_;
    std::string last_;
};

// Life cycle: the framework window's construction, the framework tick, shutdown.
void AudioInit();
void AudioUpdate();
void AudioShutdown();
bool IsAudioInitialised();

// Declarations (what the layer elements do). A missing sound file drops the
// declaration silently: false.
SharedPtr<Wave> GetWave(const std::string& file, bool loop, uint32_t limit);
SharedPtr<Stream> GetStream(const std::string& file, bool loop);
bool DeclareWave(const std::string& name, Layer* layer, const std::string& file, bool loop, float volume,
                 uint32_t limit);
bool DeclareStream(const std::string& name, Layer* layer, const std::string& file, bool loop, float volume);
void DeclareWaveSet(const std::string& name, Layer* layer, WaveSet* set);
void RemoveLayerAudio(Layer* layer);

// The most wave sounds playing at once: a play past it is not heard (one warning a run).
constexpr size_t kMaxWavePlays = 64;
bool PlayWave(const CV50::TString& name);
// The wave sounds started and not yet seen finished, over every wave.
size_t WavePlaysNow();
void StopWave(const CV50::TString& name);
void StopLoopingWaves();
void PlayWaveSet(const CV50::TString& name);
bool HasWave(std::string_view name);
bool HasStream(std::string_view name);
bool HasWaveSet(std::string_view name);
void SetWaveItemVolume(float volume, std::string_view name);
void SetStreamItemVolume(float volume, std::string_view name);

// Inspection (tests, diagnostics): the declared object of that name, or null.
Wave* FindWave(std::string_view name);
Stream* FindStream(std::string_view name);
WaveSet* FindWaveSet(std::string_view name);
size_t SharedWaveCount();
size_t SharedStreamCount();

// The music loop: a looping stream becomes the current loop, cross-fading from
// the previous one over fadeMs of the clock's time; a one-shot stream plays
// beside it; an empty or undeclared name fades the loop out. Returns the
// declared stream, empty for none and before AudioInit.
SharedPtr<Stream> PlayLoop(std::string_view name, uint32_t fadeMs, Clock* clock);
Stream* GetCurrentLoop();
Stream* GetPreviousLoop();
bool IsCrossFading();
// Every one-shot stream released by force; loops play on.
void StopAllStreams();
// One play less for every one-shot stream whose name matches; true when one was released.
bool StopStreams(std::string_view pattern);

// Slider source ids of the three volumes (EventUpdateSlider).
enum : int { kLoopVolumeSource = 1, kStreamVolumeSource = 2, kWaveVolumeSource = 4 };

float GetWaveVolume();
float GetStreamVolume();
float GetLoopedVolume();
// Clamped to 0..1 (NaN 0); nothing within 0.001 of the current value; the
// playing sounds take the new level; with notify, EventUpdateSlider with the source id.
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
// The master volume while the window has no focus ("lost_focus" of the system configuration).
float GetLostFocusVolume();
void SetLostFocusVolume(float volume);
// 1, 1, 1, not muted, lost-focus 0 (a new run in the same process).
void ResetAudioVolumes();

}  // namespace orvel
