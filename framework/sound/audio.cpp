/*
 * Plays the game's short sounds (waves), streams and music loop under names that layers declare.
 * Layer elements fill the name tables; entries for the same file and loop mode share one Wave or
 * Stream, kept in a second table by key. What is heard is a category volume times the entry's own
 * volume, with mute and focus acting on the master volume. PlayLoop starts a cross-fade that
 * AudioUpdate advances, so that has to be called regularly between AudioInit and AudioShutdown.
 * Application events drive configuration, focus, clean-up and button sounds.
 */
#include "framework/sound/audio.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <memory>

#include "engine/foundation/log.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundmanager.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/core/layerloader.h"
#include "framework/core/nodehandler.h"
#include "framework/core/randomstream.h"
#include "framework/core/tracked.h"
#include "framework/core/wildcard.h"
#include "framework/core/xmlreader.h"
#include "framework/core/xmlwriter.h"
#include "framework/scene/layer.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;
using CV50::TString;

namespace {

// The volume belongs to the name and not to the Wave, because several names can share one Wave.
struct WaveEntry {
    WeakHandle<Layer> layer;
    SharedPtr<Wave> wave;
    float volume = 1.0f;
    uint32_t limit = 0;
};
struct StreamEntry {
    WeakHandle<Layer> layer;
    SharedPtr<Stream> stream;
    float volume = 1.0f;
};
// The set is owned here alone, so removing or redeclaring the name deletes it.
struct WaveSetEntry {
    WeakHandle<Layer> layer;
    std::unique_ptr<WaveSet> set;
};

// The shared tables only index live items and do not keep them alive; the named entries and the
// two loop pointers do.
struct AudioState {
    // Declared first, destroyed last: the objects' destructors leave these tables.
    std::map<std::string, SharedPtr<Wave>, std::less<>> sharedWaves;
    std::map<std::string, SharedPtr<Stream>, std::less<>> sharedStreams;

    float waveVolume = 1.0f;
    float streamVolume = 1.0f;
    float loopedVolume = 1.0f;
    float lostFocusVolume = 0.0f;
    bool muted = false;
    bool initialised = false;

    std::map<std::string, StreamEntry, std::less<>> streams;
    std::map<std::string, WaveEntry, std::less<>> waves;
    std::map<std::string, WaveSetEntry, std::less<>> waveSets;

    SharedPtr<Stream> currentLoop;
    // The declared volume of the loop, without loopedVolume, which is multiplied in whenever the
    // volume is set.
    float currentLoopVolume = 0.0f;
    SharedPtr<Stream> previousLoop;
    float previousLoopVolume = 0.0f;
    // Not owned: the clock has to live as long as the fade that reads it.
    Clock* fadeClock = nullptr;
    uint32_t fadeStart = 0;
    // Zero means no fade is under way.
    uint32_t fadeTime = 0;

    // The undeclared names already said ("wave:", "wave set:" or "stream:" and the name).
    std::set<std::string, std::less<>> saidUndeclared;
    // The cap on waves playing at once has been said this run.
    bool saidWaveCap = false;
};

// Never destroyed: at exit the sound manager may be gone before the objects would stop.
AudioState& State() {
    static AudioState* state = new AudioState;
    return *state;
}

// 0..1; NaN is silence.
float Clamp01(float volume) { return std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f); }

// Worked in double: byte / 255 as a float times 255 lands just below the byte for some bytes.
int ToByte(float volume) {
    const double scaled = double(volume) * 255.0 + 1e-4;
    // NaN fails the comparison and gives 0 as well.
    if (!(scaled > 0.0)) return 0;
    return scaled >= 255.0 ? 255 : int(scaled);
}

// Out-of-range bytes are clamped: 300 gives 1 and -5 gives 0. A byte of 128 gives about 0.502,
// which ToByte turns back into 128.
float FromByte(int byte) { return float(byte < 0 ? 0 : byte > 255 ? 255 : byte) / 255.0f; }

// Before the sound manager exists and after it is gone there is nothing to set:
// the mute flag is applied again by AudioInit.
void SetSoundMasterVolume(float volume) {
    if (CV50::TSoundManager* manager = CV50::TSoundManager::Instance()) manager->SetMasterVolume(volume);
}

// A misspelt name is a game maker's commonest mistake: said the first time each is played.
void SayUndeclared(const char* kind, std::string_view name) {
    std::string key = std::string(kind) + ":" + std::string(name);
    // The key includes the kind, so a wave and a stream of the same name are each said once.
    if (!State().saidUndeclared.insert(std::move(key)).second) return;
    DebugLog(FormatArgs("Warning: %s %s is not declared", kind, std::string(name).c_str()));
}

// The looping and the single-play use of a file get different keys, such as "loop:theme" and
// "once:theme", since the loop flag and play count belong to the shared object.
std::string ItemKey(bool loop, const std::string& file) {
    return TString::Format("%s:%s", loop ? "loop" : "once", file.c_str()).CStr();
}

// The sound of that asset name (options included), lower-cased; queued for the
// loader thread, not waited for.
SoundPtr GetSound(const char* format, const std::string& file) {
    std::string spec = TString::Format(format, file.c_str()).CStr();
    for (char& c : spec) {
        // Only ASCII letters change, whatever the locale; other bytes pass through.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return CV50::TSound::Get(TString(spec.c_str()), false);
}

// A category volume of 0.5 and an entry volume of 0.8 give 0.4.
void ApplyWaveVolume(const WaveEntry& entry) { entry.wave->SetVolume(State().waveVolume * entry.volume); }

// True when the value is kept (not within 0.001 of the current one).
bool StoreVolume(float& current, float volume, bool notify, int source) {
    volume = Clamp01(volume);
    // Compared after clamping, so going from 1 to 1.5 changes nothing and fires no event. A step
    // of one byte is about 0.0039, well above the limit, so the slider's smallest move is kept.
    if (std::fabs(current - volume) < 0.001f) return false;
    current = volume;
    if (notify) EventUpdateSlider::Fire(EventUpdateSliderArgListType(source));
    return true;
}

void ApplyLoopVolumeNow() {
    AudioState& s = State();
    // During a fade this leaves the volume alone; the next StepCrossFade multiplies in the new
    // looped volume itself.
    if (s.fadeTime == 0 && s.currentLoop) s.currentLoop->SetVolume(s.loopedVolume * s.currentLoopVolume);
}

// Brings the new loop to its full volume and stops the old one. PlayLoop also calls it directly
// for a change without a fade.
void EndCrossFade() {
    AudioState& s = State();
    if (s.currentLoop) s.currentLoop->SetVolume(s.loopedVolume * s.currentLoopVolume);
    if (s.previousLoop) {
        // A looped stream's count never passes 1, so one plain release stops it.
        s.previousLoop->Release(false);
        s.previousLoop.Reset();
    }
    s.fadeTime = 0;
}

void StepCrossFade() {
    AudioState& s = State();
    if (s.fadeTime == 0) return;
    // Unsigned subtraction stays right when the clock wraps. With a fade of 1000 ms begun at 5000,
    // a clock at 5250 gives p = 0.25: the new loop is at a quarter of its volume and the old one
    // at three quarters.
    const uint32_t elapsed = (s.fadeClock ? s.fadeClock->Elapsed() : 0) - s.fadeStart;
    const float p = float(elapsed) / float(s.fadeTime);
    // Tested before the volumes are set, so 1 - p below cannot turn negative.
    if (p >= 1.0f) {
        EndCrossFade();
        return;
    }
    if (s.currentLoop) s.currentLoop->SetVolume(s.loopedVolume * s.currentLoopVolume * p);
    if (s.previousLoop) s.previousLoop->SetVolume(s.loopedVolume * s.previousLoopVolume * (1.0f - p));
}

// --- layer elements ---

bool HandleWave(XmlNode* e, Layer* layer, LayerLoaderBase&, ElementStatePtr&) {
    int32_t loop = 0;
    e->ReadInt("loop", loop, 0);
    float volume = 1.0f;
    e->ReadUnitByte("volume", volume, 255);
    uint32_t limit = 0;
    e->ReadUInt("limit", limit, 0);
    DeclareWave(e->GetAttributeOr("name", ""), layer, e->GetAttributeOr("file", ""), loop != 0, volume, limit);
    return false;
}

bool HandleStream(XmlNode* e, Layer* layer, LayerLoaderBase&, ElementStatePtr&) {
    int32_t loop = 0;
    e->ReadInt("loop", loop, 0);
    float volume = 1.0f;
    e->ReadUnitByte("volume", volume, 255);
    DeclareStream(e->GetAttributeOr("name", ""), layer, e->GetAttributeOr("file", ""), loop != 0, volume);
    return false;
}

bool HandleWaveSet(XmlNode* e, Layer* layer, LayerLoaderBase&, ElementStatePtr&) {
    auto* set = new WaveSet;
    for (XmlNode* child = e->FirstChild(); child; child = child->NextSibling()) {
        // A child without a weight counts once, so a set with no weights at all draws evenly.
        uint32_t weight = 1;
        child->ReadUInt("weight", weight, 1);
        set->Add(weight, child->GetAttributeOr("name", ""));
    }
    // Ownership of the set passes to the declaration.
    DeclareWaveSet(e->GetAttributeOr("name", ""), layer, set);
    return false;
}

// --- events ---

void OnAudioAppFocus(const EventAppFocusArgListType& args) {
    const AudioState& s = State();
    // Mute wins over focus, so regaining the focus does not make a muted game audible.
    SetSoundMasterVolume(s.muted ? 0.0f : args.focus ? 1.0f : s.lostFocusVolume);
}

void OnAudioLoadUserConfig(const EventLoadUserConfigArgListType& args) {
    AudioState& s = State();
    // Zero unless the system configuration says otherwise: the game falls silent in the background
    // by default. This is stored even when there is no user configuration.
    float lostFocus = 0.0f;
    if (const XmlNode* element = args.sysConfig ? args.sysConfig->FindChild("lost_focus") : nullptr)
        element->ReadUnitByte("volume", lostFocus, 0);
    s.lostFocusVolume = lostFocus;
    const XmlNode* audio = args.userConfig ? args.userConfig->FindChild("audio") : nullptr;
    if (!audio) return;
    // The current volume is the default, so a missing attribute leaves the setting as it was, to
    // the nearest byte below.
    audio->ReadUnitByte("stream", s.streamVolume, uint8_t(GetStreamVolumeByte()));
    audio->ReadUnitByte("looped", s.loopedVolume, uint8_t(GetLoopedVolumeByte()));
    audio->ReadUnitByte("wave", s.waveVolume, uint8_t(GetWaveVolumeByte()));
    int32_t muted = 0;
    audio->ReadInt("muted", muted, 0);
    // Goes through the setter so that the master volume follows the flag.
    SetAudioMuted(muted != 0);
}

void OnAudioSaveConfig(const EventSaveConfigArgListType& args) {
    if (!args.writer) return;
    // The same element and attribute names that OnAudioLoadUserConfig reads back, with volumes as
    // bytes.
    args.writer->BeginElement("audio");
    args.writer->WriteUIntAttribute("looped", uint32_t(GetLoopedVolumeByte()));
    args.writer->WriteUIntAttribute("stream", uint32_t(GetStreamVolumeByte()));
    args.writer->WriteUIntAttribute("wave", uint32_t(GetWaveVolumeByte()));
    args.writer->WriteUIntAttribute("muted", State().muted ? 1u : 0u);
    args.writer->EndElement();
}

// The music loop plays on across the transition, since StopAllStreams passes over looped streams.
// Waves that do not loop play to their end.
void OnAudioLayerTransition(const EventLayerTransitionArgListType&) {
    StopAllStreams();
    StopLoopingWaves();
}

void OnAudioDestroyingLayer(const EventDestroyingLayerArgListType& args) { RemoveLayerAudio(args.layer); }

void OnAudioButtonClick(const EventButtonClickArgListType& args) { PlayWave(args.sound); }

}  // namespace

// --- Wave ---

Wave::Wave(std::string key, SoundPtr sound, bool loop, uint32_t limit)
    : key_(std::move(key)), loop_(loop), limit_(limit), sound_(std::move(sound)) {}

Wave::~Wave() {
    auto& shared = State().sharedWaves;
    auto it = shared.find(key_);
    // An entry for this key may by now belong to a newer wave, so it is erased only when it is
    // empty or points here.
    if (it != shared.end() && (!it->second || it->second.Get() == this)) shared.erase(it);
    // Sounds still playing stop with their wave, which is how removing a layer's declarations
    // silences them.
    for (const SoundInstancePtr& instance : instances_) instance->Stop(0.0f);
}

// A looping wave sounds once however often it is played; further plays only raise the count, and
// their volume is not used. Two plays therefore need two stops. Other waves get a new instance
// each time.
bool Wave::Play(float volume) {
    if (loop_ && count_ != 0) {
        ++count_;
        return true;
    }
    if (limit_ != 0) {
        // Finished plays do not count; past the limit the oldest play makes room.
        Update();
        while (instances_.size() >= limit_) {
            // The front is the oldest, as new plays go to the back. With a limit of 3 and three
            // still playing, the first is stopped and the new one becomes the third.
            instances_.front()->Stop(0.0f);
            instances_.erase(instances_.begin());
        }
    }
    SoundInstancePtr instance = sound_->Play(loop_, 0.0f);
    // Nothing was counted yet, so a failed start leaves the wave ready for another try.
    if (!instance) return false;
    instance->SetVolume(volume);
    instances_.push_back(std::move(instance));
    if (loop_) count_ = 1;
    return true;
}

// For a looping wave a plain stop takes back one play and the sound ends with the last; force ends
// it at once. Other waves have no count, so all their instances stop either way.
void Wave::Stop(bool force) {
    if (loop_) {
        if (count_ == 0) return;
        count_ = force ? 0 : count_ - 1;
        if (count_ > 0) return;
    }
    for (const SoundInstancePtr& instance : instances_) instance->Stop(0.0f);
    instances_.clear();
}

void Wave::Update() {
    // Besides freeing finished instances, this keeps WavePlaysNow honest, which counts whatever is
    // still in the list.
    std::erase_if(instances_, [](const SoundInstancePtr& instance) { return instance->IsDonePlaying(); });
}

void Wave::SetVolume(float volume) {
    for (const SoundInstancePtr& instance : instances_) instance->SetVolume(volume);
}

// --- Stream ---

Stream::Stream(std::string key, SoundPtr sound, bool loop)
    : key_(std::move(key)), loop_(loop), sound_(std::move(sound)) {}

Stream::~Stream() {
    auto& shared = State().sharedStreams;
    auto it = shared.find(key_);
    if (it != shared.end() && (!it->second || it->second.Get() == this)) shared.erase(it);
    // Stopped here because the destructor can run while the stream still has plays counted.
    if (instance_) instance_->Stop(0.0f);
}

// There is one instance at most, so playing again does not restart it or change its volume. A
// stream that does not loop counts the extra play, while a looped one stays at 1.
void Stream::Play(float volume) {
    if (count_ != 0) {
        if (!loop_) ++count_;
        return;
    }
    instance_ = sound_->Play(loop_, 0.0f);
    if (!instance_) return;
    instance_->SetVolume(volume);
    count_ = 1;
}

void Stream::Release(bool force) {
    if (count_ == 0) return;
    const int32_t was = count_--;
    // With three plays counted, a plain release leaves two and the sound goes on; the last
    // release, or force, stops it and sets the count to 0.
    if (force || was == 1) {
        if (instance_) instance_->Stop(0.0f);
        count_ = 0;
    }
}

void Stream::SetVolume(float volume) {
    if (instance_) instance_->SetVolume(volume);
}

// --- WaveSet ---

WaveSet::WaveSet(RandomStream* random) : random_(random) {}

// The name added last counts as the last one played, so the first Pick avoids it while another
// name has a weight.
void WaveSet::Add(uint32_t weight, std::string name) {
    sum_ += weight;
    // Copied before the next line moves the name away.
    last_ = name;
    entries_.push_back(Entry{weight, std::move(name)});
}

// Weights 1 for A and 3 for B make a sum of 4. A draw of 0.5 gives r = 2, which is past A, so 1 is
// left and B is picked; A gets the draws below 0.25.
std::string WaveSet::PickForDraw(float draw) const {
    // With no weight at all there is nothing to divide, so the last entry stands in; an empty set
    // gives an empty name.
    if (entries_.empty() || sum_ == 0) return entries_.empty() ? std::string() : entries_.back().name;
    uint64_t r = draw > 0.0f ? uint64_t(double(draw) * double(sum_)) : 0;
    // A draw of 1 would land one past the end, so it is pulled back to the last unit of weight.
    r = std::min(r, sum_ - 1);
    for (const Entry& entry : entries_) {
        if (entry.weight > r) return entry.name;
        r -= entry.weight;
    }
    return entries_.back().name;
}

std::string WaveSet::PickOnce() {
    RandomStream* random = random_ ? random_ : DefaultRandomStream();
    return PickForDraw(random->NextFloat());
}

// Draws over the entries not named last_, by the same walk as PickForDraw. Some of them must have
// a weight, or sum - 1 would wrap; Pick makes sure of that. With last_ B and weights A 2, B 5 and
// C 1, the sum is 3 and r = 2 passes A and picks C.
std::string WaveSet::PickOther() const {
    uint64_t sum = 0;
    for (const Entry& entry : entries_)
        if (entry.name != last_) sum += entry.weight;
    RandomStream* random = random_ ? random_ : DefaultRandomStream();
    uint64_t r = std::min(uint64_t(double(random->NextFloat()) * double(sum)), sum - 1);
    for (const Entry& entry : entries_) {
        if (entry.name == last_) continue;
        if (entry.weight > r) return entry.name;
        r -= entry.weight;
    }
    return last_;
}

// Avoids the same name twice running by drawing again. When only the last name can be drawn, the
// repeat is accepted, so a set with one entry still plays.
std::string WaveSet::Pick() {
    if (entries_.empty()) return std::string();
    // Drawing again can only help while an entry named otherwise has a weight.
    bool other = false;
    for (const Entry& entry : entries_) other = other || (entry.weight > 0 && entry.name != last_);
    std::string pick = PickOnce();
    // A float draw cannot reach every weight of a large sum, so after a bounded
    // number of repeats the draw is made over the other names alone.
    for (int tries = 0; other && entries_.size() > 1 && pick == last_; ++tries) {
        if (tries == 64) {
            pick = PickOther();
            break;
        }
        pick = PickOnce();
    }
    last_ = pick;
    return pick;
}

// --- registration and life cycle ---

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    auto& table = NodeHandler<Layer>::Instance();
    table.Register("wave", &HandleWave);
    table.Register("stream", &HandleStream);
    table.Register("wave_set", &HandleWaveSet);
    // Each connection is made after its event's table, so it goes before the table at exit.
    static EventConnection focus(&OnAudioAppFocus);
    static EventConnection loadConfig(&OnAudioLoadUserConfig);
    static EventConnection saveConfig(&OnAudioSaveConfig);
    static EventConnection transition(&OnAudioLayerTransition);
    static EventConnection destroyingLayer(&OnAudioDestroyingLayer);
    static EventConnection buttonClick(&OnAudioButtonClick);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

void AudioInit() {
    AudioState& s = State();
    // A second call does nothing until AudioShutdown has cleared the flag.
    if (s.initialised) return;
    s.initialised = true;
    SetAudioMuted(s.muted);
}

void AudioUpdate() {
    AudioState& s = State();
    if (!s.initialised) return;
    // The fade moves on before the playing items are brought up to date.
    StepCrossFade();
    for (auto& [name, entry] : s.streams) entry.stream->Update();
    for (auto& [name, entry] : s.waves) entry.wave->Update();
}

void AudioShutdown() {
    AudioState& s = State();
    s.streams.clear();
    s.waves.clear();
    s.waveSets.clear();
    // Released explicitly, since a caller of PlayLoop may still hold a reference and dropping ours
    // would not stop the sound. The category volumes and the mute flag are kept for the next
    // AudioInit.
    if (s.currentLoop) s.currentLoop->Release(false);
    if (s.previousLoop) s.previousLoop->Release(false);
    s.currentLoop.Reset();
    s.previousLoop.Reset();
    s.currentLoopVolume = s.previousLoopVolume = 0.0f;
    s.fadeClock = nullptr;
    s.fadeTime = 0;
    s.saidUndeclared.clear();
    s.saidWaveCap = false;
    s.initialised = false;
}

bool IsAudioInitialised() { return State().initialised; }

// --- declarations ---

SharedPtr<Wave> GetWave(const std::string& file, bool loop, uint32_t limit) {
    AudioState& s = State();
    std::string key = ItemKey(loop, file);
    auto it = s.sharedWaves.find(key);
    // One item serves every declaration of this file and loop mode, and the limit it was made with
    // stays.
    if (it != s.sharedWaves.end() && it->second) return SharedPtr<Wave>(it->second, true);
    SoundPtr sound = GetSound("waves/%s?group=1,inmemory", file);
    if (!sound) return SharedPtr<Wave>();
    SharedPtr<Wave> wave(new Wave(key, std::move(sound), loop, limit));
    // Stored without keeping the wave alive, so it goes when its last declaration does, and its
    // destructor then removes this entry.
    s.sharedWaves[key] = SharedPtr<Wave>(wave, false);
    return wave;
}

SharedPtr<Stream> GetStream(const std::string& file, bool loop) {
    AudioState& s = State();
    std::string key = ItemKey(loop, file);
    auto it = s.sharedStreams.find(key);
    if (it != s.sharedStreams.end() && it->second) return SharedPtr<Stream>(it->second, true);
    SoundPtr sound = GetSound("streams/%s?group=1", file);
    if (!sound) return SharedPtr<Stream>();
    SharedPtr<Stream> stream(new Stream(key, std::move(sound), loop));
    // As for waves, the table's reference does not keep the stream alive.
    s.sharedStreams[key] = SharedPtr<Stream>(stream, false);
    return stream;
}

bool DeclareWave(const std::string& name, Layer* layer, const std::string& file, bool loop, float volume,
                 uint32_t limit) {
    SharedPtr<Wave> wave = GetWave(file, loop, limit);
    // Tested before the name table is touched, so a failed declaration leaves an earlier one of
    // that name in place.
    if (!wave) {
        DebugLog(FormatArgs("Warning: wave %s not declared: waves/%s cannot be read", name.c_str(), file.c_str()));
        return false;
    }
    // Declaring a name again overwrites the entry, and the name then belongs to the new layer:
    // removing the earlier layer no longer takes it away.
    WaveEntry& entry = State().waves[name];
    entry.layer = WeakHandle<Layer>(layer);
    entry.wave = wave;
    entry.volume = Clamp01(volume);
    entry.limit = limit;
    return true;
}

bool DeclareStream(const std::string& name, Layer* layer, const std::string& file, bool loop, float volume) {
    SharedPtr<Stream> stream = GetStream(file, loop);
    if (!stream) {
        DebugLog(FormatArgs("Warning: stream %s not declared: streams/%s cannot be read", name.c_str(), file.c_str()));
        return false;
    }
    // A name declared again moves to the new layer here too, and lets go of its former stream.
    StreamEntry& entry = State().streams[name];
    entry.layer = WeakHandle<Layer>(layer);
    entry.stream = stream;
    entry.volume = Clamp01(volume);
    return true;
}

void DeclareWaveSet(const std::string& name, Layer* layer, WaveSet* set) {
    WaveSetEntry& entry = State().waveSets[name];
    entry.layer = WeakHandle<Layer>(layer);
    entry.set.reset(set);  // a set declared earlier under the name goes
}

void RemoveLayerAudio(Layer* layer) {
    // Dropping an entry stops its sound only if nothing else holds the item. The current music is
    // held by currentLoop as well, so it outlives the layer that declared it.
    AudioState& s = State();
    std::erase_if(s.streams, [layer](const auto& item) { return item.second.layer.Raw() == layer; });
    std::erase_if(s.waves, [layer](const auto& item) { return item.second.layer.Raw() == layer; });
    std::erase_if(s.waveSets, [layer](const auto& item) { return item.second.layer.Raw() == layer; });
}

// --- playing ---

bool PlayWave(const TString& name) {
    AudioState& s = State();
    auto it = s.waves.find(name.View());
    if (it == s.waves.end()) {
        SayUndeclared("wave", name.View());
        return false;
    }
    Wave& wave = *it->second.wave;
    // A list that plays in a loop without waiting must not start sounds
    // without end: past the cap a play is dropped, said once a run.
    const bool adds = !wave.IsLooped() || wave.PlayCount() == 0;
    // The cap is over all waves together, besides any limit a wave has of its own.
    if (adds && WavePlaysNow() >= kMaxWavePlays) {
        if (!s.saidWaveCap) {
            s.saidWaveCap = true;
            DebugLog(FormatArgs("Warning: wave %s not played: %u waves already play at once", name, kMaxWavePlays));
        }
        return false;
    }
    return wave.Play(s.waveVolume * it->second.volume);
}

size_t WavePlaysNow() {
    size_t plays = 0;
    // Walks the shared table, where each wave is found once, since one declared under two names
    // would be counted twice in the named table.
    for (const auto& [key, wave] : State().sharedWaves) {
        if (wave) plays += wave->Instances().size();
    }
    return plays;
}

void StopWave(const TString& name) {
    auto it = State().waves.find(name.View());
    // Takes back one play of a looping wave and ends every play of another. Unlike playing,
    // stopping an undeclared name says nothing.
    if (it != State().waves.end()) it->second.wave->Stop(false);
}

void StopLoopingWaves() {
    for (auto& [name, entry] : State().waves) {
        // Forced, so it ends the loop however many plays are still counted.
        if (entry.wave->IsLooped()) entry.wave->Stop(true);
    }
}

void PlayWaveSet(const TString& name) {
    auto it = State().waveSets.find(name.View());
    if (it == State().waveSets.end()) {
        SayUndeclared("wave set", name.View());
        return;
    }
    // The set holds only names, so a picked wave that is not declared is noticed here, by
    // PlayWave. The pick counts as the last one even when PlayWave drops it.
    const std::string pick = it->second.set->Pick();
    if (!pick.empty()) PlayWave(TString(pick.c_str()));
}

bool HasWave(std::string_view name) { return State().waves.count(name) != 0; }
bool HasStream(std::string_view name) { return State().streams.count(name) != 0; }
bool HasWaveSet(std::string_view name) { return State().waveSets.count(name) != 0; }

void SetWaveItemVolume(float volume, std::string_view name) {
    auto it = State().waves.find(name);
    if (it == State().waves.end()) return;
    it->second.volume = Clamp01(volume);
    // Applied at once to the plays under way, not just to later ones.
    ApplyWaveVolume(it->second);
}

void SetStreamItemVolume(float volume, std::string_view name) {
    auto it = State().streams.find(name);
    if (it == State().streams.end()) return;
    it->second.volume = Clamp01(volume);
    it->second.stream->SetVolume(State().streamVolume * it->second.volume);
}

Wave* FindWave(std::string_view name) {
    auto it = State().waves.find(name);
    // Borrowed: the pointer keeps nothing alive, so it should not be held past the removal of the
    // declaration.
    return it == State().waves.end() ? nullptr : it->second.wave.Get();
}
Stream* FindStream(std::string_view name) {
    auto it = State().streams.find(name);
    return it == State().streams.end() ? nullptr : it->second.stream.Get();
}
WaveSet* FindWaveSet(std::string_view name) {
    auto it = State().waveSets.find(name);
    return it == State().waveSets.end() ? nullptr : it->second.set.get();
}
size_t SharedWaveCount() { return State().sharedWaves.size(); }
size_t SharedStreamCount() { return State().sharedStreams.size(); }

// --- the music loop ---

SharedPtr<Stream> PlayLoop(std::string_view name, uint32_t fadeMs, Clock* clock) {
    AudioState& s = State();
    if (!s.initialised) return SharedPtr<Stream>();
    SharedPtr<Stream> result;
    // The loop that should be current after this call. Left null for an empty or undeclared name,
    // it makes the music fade to silence.
    SharedPtr<Stream> candidate;
    float candidateVolume = 0.0f;
    auto it = name.empty() ? s.streams.end() : s.streams.find(name);
    // The music still fades out, as for no name.
    if (!name.empty() && it == s.streams.end()) SayUndeclared("stream", name);
    if (it != s.streams.end()) {
        result = SharedPtr<Stream>(it->second.stream, true);
        if (it->second.stream->IsLooped()) {
            candidate = result;
            candidateVolume = it->second.volume;
        } else {
            // A stream that does not loop plays over the music; the candidate is then the current
            // loop, so no fade starts.
            it->second.stream->Play(s.streamVolume * it->second.volume);
            candidate = s.currentLoop;
            candidateVolume = s.currentLoopVolume;
        }
    }
    // Asking for the loop already playing changes nothing: it neither restarts nor begins a new
    // fade.
    if (candidate.Get() != s.currentLoop.Get()) {
        // A fade cut short drops its outgoing loop first. If that is the very loop now coming
        // back, releasing it after the Play below would stop it again.
        if (s.previousLoop) s.previousLoop->Release(false);
        s.previousLoop = s.currentLoop;
        s.previousLoopVolume = s.currentLoopVolume;
        s.currentLoop = candidate;
        s.currentLoopVolume = candidateVolume;
        // Starts silent; StepCrossFade raises it, or EndCrossFade sets the full volume at once
        // when there is no fade.
        if (s.currentLoop) s.currentLoop->Play(0.0f);
        s.fadeClock = clock;
        s.fadeStart = clock ? clock->Elapsed() : 0;
        s.fadeTime = fadeMs;
        if (fadeMs == 0) EndCrossFade();
    }
    return result;
}

Stream* GetCurrentLoop() { return State().currentLoop.Get(); }
Stream* GetPreviousLoop() { return State().previousLoop.Get(); }
bool IsCrossFading() { return State().fadeTime != 0; }

void StopAllStreams() {
    for (auto& [name, entry] : State().streams) {
        // Looped streams are left to PlayLoop and the cross-fade, which manage their counts. The
        // others stop whatever their count.
        if (entry.stream && !entry.stream->IsLooped()) entry.stream->Release(true);
    }
}

bool StopStreams(std::string_view pattern) {
    bool released = false;
    for (auto& [name, entry] : State().streams) {
        if (!entry.stream || entry.stream->IsLooped() || !WildcardMatch(pattern, name)) continue;
        // Takes back one play for each stream that matches, so one played twice goes on. The
        // result tells whether a name matched, even if its stream was silent.
        entry.stream->Release(false);
        released = true;
    }
    return released;
}

// --- volumes and mute ---

float GetWaveVolume() { return State().waveVolume; }
float GetStreamVolume() { return State().streamVolume; }
float GetLoopedVolume() { return State().loopedVolume; }

void SetWaveVolume(float volume, bool notify) {
    AudioState& s = State();
    // An unchanged value ends here, so the playing waves are not touched for nothing.
    if (!StoreVolume(s.waveVolume, volume, notify, kWaveVolumeSource)) return;
    for (const auto& [name, entry] : s.waves) ApplyWaveVolume(entry);
}

void SetStreamVolume(float volume, bool notify) {
    AudioState& s = State();
    if (!StoreVolume(s.streamVolume, volume, notify, kStreamVolumeSource)) return;
    for (const auto& [name, entry] : s.streams) {
        // Looped streams follow the looped volume instead, and may be in the middle of a fade.
        if (!entry.stream->IsLooped()) entry.stream->SetVolume(s.streamVolume * entry.volume);
    }
}

void SetLoopedVolume(float volume, bool notify) {
    if (!StoreVolume(State().loopedVolume, volume, notify, kLoopVolumeSource)) return;
    ApplyLoopVolumeNow();
}

int GetWaveVolumeByte() { return ToByte(State().waveVolume); }
int GetStreamVolumeByte() { return ToByte(State().streamVolume); }
int GetLoopedVolumeByte() { return ToByte(State().loopedVolume); }
void SetWaveVolumeByte(int byte, bool notify) { SetWaveVolume(FromByte(byte), notify); }
void SetStreamVolumeByte(int byte, bool notify) { SetStreamVolume(FromByte(byte), notify); }
void SetLoopedVolumeByte(int byte, bool notify) { SetLoopedVolume(FromByte(byte), notify); }
bool IsAudioMuted() { return State().muted; }

void SetAudioMuted(bool muted) {
    // The flag is kept even when there is no sound manager yet to act on it.
    State().muted = muted;
    SetSoundMasterVolume(muted ? 0.0f : 1.0f);
}

float GetLostFocusVolume() { return State().lostFocusVolume; }
// Only stored: it is heard the next time the application loses the focus.
void SetLostFocusVolume(float volume) { State().lostFocusVolume = Clamp01(volume); }

// Sets the stored values alone: no slider event fires, and no playing sound or master volume is
// changed here.
void ResetAudioVolumes() {
    AudioState& s = State();
    s.waveVolume = s.streamVolume = s.loopedVolume = 1.0f;
    s.lostFocusVolume = 0.0f;
    s.muted = false;
}

}  // namespace orvel
