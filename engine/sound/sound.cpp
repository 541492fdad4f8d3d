/*
 * Finds or creates sounds from their spec text, loads them and runs their playbacks. TSound::Get
 * registers a sound with the asset manager, and TSound::Play wraps it in a TSoundInstance, sets
 * that up in a fixed order and hands it to the sound manager. An instance passes its work on to
 * its output and keeps the pause and stop state itself. The warnondeadsound flag decides whether
 * it holds its sound weakly or strongly, and IsDonePlaying uses the weak hold to end playbacks
 * whose sound is gone.
 */
#include "engine/sound/sound.h"

#include <cstdlib>

#include "engine/foundation/config.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/sound/soundinstancedata.h"
#include "engine/sound/soundmanager.h"

namespace CV50 {

namespace {

bool WarnOnDeadSound() { return GetConfigFlag(TString("warnondeadsound")); }

}  // namespace

// ---------------------------------------------------------------------------
// TSound
// ---------------------------------------------------------------------------

TSound::TSound(const TString& fileName, int32_t group, bool inMemory)
    : group_(group), fileName_(fileName), inMemory_(inMemory) {}

// For "door?group=3,inmemory" the name is "door", and the number is read from "3,inmemory", 6
// characters after the start of "group=", which gives 3. A group without digits gives 0.
void TSound::ParseSpec(const TString& spec, TString* name, int32_t* group, bool* inMemory) {
    std::string_view text = spec.View();
    const size_t question = text.find('?');
    *group = 0;
    *inMemory = false;
    if (question == std::string_view::npos) {
        *name = spec;
        return;
    }
    *name = TString::FromBytes(text.substr(0, question));
    const std::string options(text.substr(question + 1));
    const size_t at = options.find("group=");
    // atoi reads as far as the number goes: a following "," ends it.
    if (at != std::string::npos) *group = static_cast<int32_t>(std::atoi(options.c_str() + at + 6));
    *inMemory = options.find("inmemory") != std::string::npos;
}

TSoundPtr TSound::Get(const TString& spec, bool wait) {
    if (spec.IsEmpty()) return TSoundPtr();
    TAssetManager* assets = GetAssetManager();
    if (assets == nullptr) {
        DebugLog(FormatArgs("sound %s: no asset manager", spec));
        return TSoundPtr();
    }
    TString name;
    int32_t group = 0;
    bool inMemory = false;
    ParseSpec(spec, &name, &group, &inMemory);

    // Looked up and registered under the whole spec, options included. A sound found here is
    // returned as it is, even with wait set, so it may not be loaded yet.
    if (TAssetPtr found = assets->FindAsset(spec)) {
        if (TSoundPtr sound = AssetCast<TSound>(found)) return sound;
        // A texture's short name, say: this spec still names a sound file.
        DebugLog(
            FormatArgs("sound %s: the name belongs to a %s; looking for a sound file", spec, found->GetClassName()));
    }
    const TString file = FindSoundFile(name);
    if (file.IsEmpty()) return TSoundPtr();

    TSoundPtr sound(new TSound(file, group, inMemory));
    assets->RegisterAsset(spec, sound, true);
    if (wait) {
        if (sound->GetState() != kAssetLoaded) sound->LoadNow();
    } else {
        sound->QueueLoad(false);
    }
    return sound;
}

bool TSound::Load() {
    source_ = BuildSoundSource(fileName_, !inMemory_);
    if (source_) {
        SetState(kAssetLoaded);
        return true;
    }
    DebugLog(FormatArgs("No valid sound file found: %s", fileName_));
    // source_ is empty here. GetDuration and Play load only from kAssetNotLoaded, so they do not
    // try a failed sound again.
    SetState(kAssetFailed);
    return false;
}

float TSound::GetDuration() {
    if (GetState() == kAssetNotLoaded) LoadNow();
    if (GetState() != kAssetLoaded || !source_) return 0.0f;
    return static_cast<float>(source_->GetDuration());
}

TSoundInstancePtr TSound::Play(bool loop, float fadeInSeconds) {
    TSoundManager* manager = TSoundManager::Instance();
    if (manager == nullptr) {
        DebugLog(FormatArgs("sound %s: no sound manager", fileName_));
        return TSoundInstancePtr();
    }
    if (GetState() == kAssetNotLoaded) LoadNow();
    if (GetState() != kAssetLoaded || !source_) return TSoundInstancePtr();

    TSoundPtr self = AssetCast<TSound>(this);
    if (!self) {
        DebugLog(FormatArgs("sound %s: the sound is not held by a shared pointer", fileName_));
        return TSoundInstancePtr();
    }
    // The order matters: BindOutput needs the shared pointer to exist already, and the group
    // volume is set before Start so that playback does not begin at another level. The manager
    // gets the instance last, when it is fully set up.
    TSoundInstancePtr instance(new TSoundInstance(self, loop));
    instance->BindOutput();
    instance->SetGroupVolume(manager->GetVolumeLocked(group_));
    instance->Start(fadeInSeconds);
    manager->RegisterInstance(instance);
    return instance;
}

// ---------------------------------------------------------------------------
// TSoundInstance
// ---------------------------------------------------------------------------

TSoundInstance::TSoundInstance(const TSoundPtr& sound, bool loop)
    : loop_(loop), group_(sound ? sound->GetGroup() : 0), clock_(TClock::Create()) {
    // Read once, so that the instance and its playlist hold the sound in the same way.
    const bool weak = WarnOnDeadSound();
    if (weak) {
        weakSound_ = sound;
        if (sound) soundName_ = sound->GetFileName();
    } else {
        sound_ = sound;
    }
    // The playlist holds the sound only when the instance does: a strong
    // reference there would keep a dead owner's sound alive.
    output_ = std::make_unique<TSoundInstanceData>(clock_, sound ? sound->GetSource() : TSoundDataSourcePtr(),
                                                   weak ? TSoundPtr() : sound, loop);
}

// Defined here, where TSoundInstanceData is a complete type, as the unique_ptr needs to delete it.
TSoundInstance::~TSoundInstance() = default;

// Cannot move into the constructor: weak_from_this is empty until a shared pointer owns the
// instance.
void TSoundInstance::BindOutput() { output_->SetOwner(weak_from_this()); }

void TSoundInstance::Start(float fadeInSeconds) {
    TSoundManager* manager = TSoundManager::Instance();
    if (manager == nullptr) return;
    // Comes first because it sets paused_, which decides below whether the output starts and
    // whether the clock runs.
    SetPaused(manager->IsPaused());
    if (!paused_) output_->Start(true, fadeInSeconds);
    output_->RestartClock(paused_);
}

void TSoundInstance::SetPaused(bool paused) {
    if (TSoundManager::Instance() == nullptr) return;
    // Tested before the comparison with paused_, so a pause reaches a fading output whatever
    // paused_ says; paused_ itself is left alone.
    if (IsStopped()) {
        if (paused) output_->Stop(0.0f);
        return;
    }
    if (paused == paused_) return;
    paused_ = paused;
    output_->SetPaused(paused, 0.0f);
    output_->PauseClock(paused);
}

void TSoundInstance::Stop(float fadeSeconds) {
    if (TSoundManager::Instance() == nullptr) return;
    // Set before the fade runs, so IsStopped is true at once, while IsDonePlaying waits for the
    // output to finish.
    stopped_.store(true, std::memory_order_release);
    output_->Stop(fadeSeconds);
}

void TSoundInstance::SetVolume(float volume) {
    if (TSoundManager::Instance() == nullptr) return;
    output_->SetVolume(volume);
}

void TSoundInstance::SetGroupVolume(float volume) { output_->ApplyVolume(volume); }

void TSoundInstance::Update() {
    output_->Refill(false);
    // Outside the output's lock: the hand-over takes the manager's queue.
    output_->CommitFill();
}

TSoundPtr TSoundInstance::GetSound() const {
    std::lock_guard<std::mutex> lock(soundMutex_);
    // The returned pointer keeps the sound alive after the mutex is released. If the weak hold has
    // expired, sound_ is empty as well and the caller gets an empty pointer.
    if (TSoundPtr sound = weakSound_.lock()) return sound;
    return sound_;
}

void TSoundInstance::SetSound(const TSoundPtr& sound) {
    const bool weak = WarnOnDeadSound();
    std::lock_guard<std::mutex> lock(soundMutex_);
    if (weak) {
        weakSound_ = sound;
        sound_.reset();
        soundName_ = sound ? sound->GetFileName() : TString();
    } else {
        sound_ = sound;
        weakSound_.reset();
    }
}

int32_t TSoundInstance::GetGroup() const {
    if (TSoundPtr sound = GetSound()) return sound->GetGroup();
    // The group from construction, for when the sound is gone; SetSound does not change it.
    return group_;
}

bool TSoundInstance::IsDonePlaying() {
    bool expired = false;
    TString name;
    {
        // Copied in a scope of its own, because GetGroup below takes the same mutex, which is not
        // recursive.
        std::lock_guard<std::mutex> lock(soundMutex_);
        expired = weakSound_.expired();
        name = soundName_;
    }
    // A sound in group 0 that does not loop is left to play to its end without an owner.
    if ((GetGroup() != 0 || loop_) && WarnOnDeadSound() && expired) {
        // The pointer in its text form: lower-case hexadecimal in brackets.
        DebugLog(FormatArgs("TSoundInstance[%s:%s]::IsDonePlaying() notices no owner - calls Kill.",
                            static_cast<const void*>(this), name));
        stopped_.store(true, std::memory_order_release);
        output_->Stop(0.0f);
        return true;
    }
    return output_->IsDone();
}

int32_t TSoundInstance::GetClockTime() const { return clock_->GetTime(); }

// ---------------------------------------------------------------------------
// Asset builders
// ---------------------------------------------------------------------------

void RegisterSoundAssetBuilders(TAssetManager& manager) {
    // The file name is passed as a spec, so without options the sound is in group 0 and streamed.
    // Not waiting means a new sound is returned with its load only queued.
    for (const char* extension : {"ogg", "spx"}) {
        manager.SetBuilder(TString(extension),
                           [](const TString& file) -> TAssetPtr { return TSound::Get(file, false); });
    }
}

}  // namespace CV50
