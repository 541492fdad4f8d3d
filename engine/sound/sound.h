#pragma once
// Sounds and sound instances. A TSound is the asset of one sound file with a
// volume group and a choice of streaming or holding it in memory; TSound::Play
// makes a TSoundInstance, one playback with its own clock, pause state, volume
// and output, which the sound manager keeps alive until it is done, so a
// caller may drop it at once.
//
// Specs: a name, optionally "?" and options: "group=" and a number, and the
// word "inmemory" (waves/click?group=1,inmemory). Without options: group 0,
// streamed. Main thread, except TSound::Load (the loader thread) and what the
// sound thread calls: under the manager's mutex SetGroupVolume, GetGroup and
// IsDonePlaying, without it Update (the decode).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "engine/sys/clock.h"
#include "engine/foundation/asset.h"
#include "engine/sound/sounddatasource.h"

namespace CV50 {

class TSoundInstance;
class TSoundInstanceData;
class TSound;
using TSoundPtr = boost::shared_ptr<TSound>;
using TSoundInstancePtr = boost::shared_ptr<TSoundInstance>;

class TSound : public TAsset {
    HV_DECLARE_ASSET_CLASS(TSound, TAsset)

public:
    TSound(const TString& fileName, int32_t group, bool inMemory);

    // The sound registered under this sound name ("door?group=3"), else a new
    // one for its file, registered with the asset manager under that name (and
    // its short names) and loaded now (wait) or on the loader thread. Empty for
    // an empty name, a missing file (no log line) or no asset manager (logged).
    // An asset of another kind under the name is not taken for a sound.
    static TSoundPtr Get(const TString& spec, bool wait);
    // Reads a spec's options; the name is the text before the first "?".
    static void ParseSpec(const TString& spec, TString* name, int32_t* group, bool* inMemory);

    // Builds the data source; a failure logs
    // "No valid sound file found: %s".
    bool Load() override;
    // Seconds; loads (waiting) when not loaded yet; 0 when the load failed.
    float GetDuration();
    // A new playing instance, registered with the sound manager. Empty when the
    // load failed or no sound manager exists (logged).
    TSoundInstancePtr Play(bool loop, float fadeInSeconds);

    int32_t GetGroup() const { return group_; }
    const TString& GetFileName() const { return fileName_; }
    bool IsInMemory() const { return inMemory_; }
    // Set by a successful Load, before the loaded state is published.
    const TSoundDataSourcePtr& GetSource() const { return source_; }

private:
    int32_t group_;
    TString fileName_;
    bool inMemory_;
    TSoundDataSourcePtr source_;
};

class TSoundInstance : public boost::enable_shared_from_this<TSoundInstance> {
public:
    // With warnondeadsound set the instance holds its sound weakly (and keeps
    // its name for the log), else strongly.
    TSoundInstance(const TSoundPtr& sound, bool loop);
    virtual ~TSoundInstance();
    TSoundInstance(const TSoundInstance&) = delete;
    TSoundInstance& operator=(const TSoundInstance&) = delete;

    // The output's playlist gets a weak reference to this instance.
    void BindOutput();
    // Takes the manager's paused state; starts the output unless paused; the
    // clock restarts at 0.
    void Start(float fadeInSeconds);
    // A stopped instance: pausing ends its output at once (a fade-out too),
    // resuming does nothing.
    void SetPaused(bool paused);
    void Stop(float fadeSeconds);
    // The instance's own volume, 0..1.
    void SetVolume(float volume);
    // The master times the group volume.
    void SetGroupVolume(float volume);
    // Sound thread: refills the output.
    void Update();

    bool IsPaused() const { return paused_; }
    bool IsStopped() const { return stopped_.load(std::memory_order_acquire); }
    TSoundPtr GetSound() const;
    // Any thread (the playlist's hand-over on the sound thread): the sound the
    // instance now plays, held as the constructor holds it.
    void SetSound(const TSoundPtr& sound);
    int32_t GetGroup() const;
    // Sound thread: true once the output is done, or (warnondeadsound) when a
    // looping or non-zero-group instance's sound has no holder left: that one
    // is stopped, with a log line.
    bool IsDonePlaying();
    // Milliseconds since the instance started (held while paused).
    int32_t GetClockTime() const;
    TSoundInstanceData* GetOutput() const { return output_.get(); }

private:
    bool paused_ = false;
    // The sound thread's dead-owner stop writes it while the main thread reads it.
    std::atomic<bool> stopped_{false};
    bool loop_;
    int32_t group_;
    TClockPtr clock_;
    // Leaf: the sound changes on the sound thread while the main thread reads it.
    mutable std::mutex soundMutex_;
    boost::weak_ptr<TSound> weakSound_;
    TString soundName_;
    TSoundPtr sound_;
    std::unique_ptr<TSoundInstanceData> output_;
};

// The asset manager's builders for "ogg" and "spx": TSound::Get without waiting.
void RegisterSoundAssetBuilders(TAssetManager& manager);

}  // namespace CV50
