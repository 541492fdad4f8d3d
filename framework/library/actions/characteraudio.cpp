// Character, particle-system and sound actions.
#include "framework/library/actions/characteraudio.h"

#include <string>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "framework/actions/actionhelpers.h"
#include "framework/behaviours/particlesystem.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/character.h"
#include "framework/scene/sprite.h"
#include "framework/sound/audio.h"

namespace orvel::actions {

namespace {

using CV50::DebugLog;
using CV50::FormatArgs;

// Turns character, particle and sound elements into calls on the objects or subsystems they name.
// Walks and teleports are handed to the character's queue, so the action is done before the
// movement is, and what should follow a walk travels with it as action lists. The sound actions
// pass names straight to the audio functions. No action here keeps state between calls, so each
// Execute is complete in itself.
SharedPtr<ActionList> ListOf(const ActionListRef& ref, const Context& context) {
    return ref.IsEmpty() ? SharedPtr<ActionList>() : ref.Resolve(context);
}

}  // namespace

WalkTo::WalkTo(XmlNode* element)
    : target_(Attr(element, "target")),
      arrived_(Attr(element, "arrived_actions"), false),
      interrupted_(Attr(element, "interrupted_actions"), false) {
    character_.Parse(Attr(element, "character"));
}

int WalkTo::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    auto* character = static_cast<Character*>(character_.ResolveCharacter(c));
    // The target is looked up only when the character was found, so the single null test below
    // covers both.
    Sprite* target = character ? target_.Resolve(c) : nullptr;
    if (!target) return kActionDone;
    // Both lists are resolved now, in this context, and not when the walk ends; an empty reference
    // passes a null list.
    character->QueueWalk(target, ListOf(arrived_, c), ListOf(interrupted_, c));
    return kActionDone;
}

Teleport::Teleport(XmlNode* element) : target_(Attr(element, "target")) {
    character_.Parse(Attr(element, "character"));
}

int Teleport::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    auto* character = static_cast<Character*>(character_.ResolveCharacter(c));
    Layer* layer = nullptr;
    // The lookup may also report a layer. If it leaves this null, the target's own layer is used.
    Sprite* target = character ? target_.Resolve(c, &layer) : nullptr;
    if (!target) return kActionDone;
    character->QueueTeleport(target, layer ? layer : target->GetLayer());
    return kActionDone;
}

SetParticleSystemPos::SetParticleSystemPos(XmlNode* element) {
    name_.Parse(Attr(element, "name"));
    int32_t x = 0, y = 0, width = 0, height = 0;
    if (element) {
        element->ReadInt("x", x, 0);
        element->ReadInt("y", y, 0);
        element->ReadInt("width", width, 0);
        element->ReadInt("height", height, 0);
    }
    rect_.left = x;
    // The size is turned into edges: x 10 with width 20 gives left 10 and right 30. Missing
    // attributes count as 0.
    rect_.right = x + width;
    rect_.top = y;
    rect_.bottom = y + height;
    // Kept as data written for it expects, but the system's update replaces the
    // rectangle before every spawn: said once per element, as it is read.
    DebugLog(FormatArgs("Warning: set_particlesystem_pos %s has no effect: the system spawns around its sprite",
                        Attr(element, "name")));
}

int SetParticleSystemPos::Execute(const Context* context, void**) {
    std::string scratch;
    // The scratch string has to live until the call returns, since the view may point into it.
    SetParticleSystemRect(name_.View(Of(context), scratch), rect_);
    return kActionDone;
}

PlayWaveAction::PlayWaveAction(XmlNode* element) {
    wave_.Parse(Attr(element, "wave"));
    waveSet_.Parse(Attr(element, "wave_set"));
}

int PlayWaveAction::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    // A given wave_set wins, and wave is then ignored.
    if (waveSet_.IsEmpty()) {
        PlayWave(CV50::TString(wave_.Evaluate(c).c_str()));
    } else {
        PlayWaveSet(CV50::TString(waveSet_.Evaluate(c).c_str()));
    }
    return kActionDone;
}

StopWaveAction::StopWaveAction(XmlNode* element) { wave_.Parse(Attr(element, "wave")); }

int StopWaveAction::Execute(const Context* context, void**) {
    StopWave(CV50::TString(wave_.Evaluate(Of(context)).c_str()));
    return kActionDone;
}

StopStream::StopStream(XmlNode* element) { stream_.Parse(Attr(element, "stream")); }

int StopStream::Execute(const Context* context, void**) {
    // This tests whether the attribute was given at all; a pattern that matches nothing does not
    // fall back to stopping everything.
    if (stream_.IsEmpty()) {
        StopAllStreams();
    } else {
        std::string scratch;
        StopStreams(stream_.View(Of(context), scratch));
    }
    return kActionDone;
}

SetVolume::SetVolume(XmlNode* element) {
    wave_.Parse(Attr(element, "wave"));
    stream_.Parse(Attr(element, "stream"));
    // A missing volume reads as 0, so an element that names only a wave silences it.
    if (element) element->ReadUInt8("volume", volume_, 0);
}

int SetVolume::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    // The byte is scaled to the range 0 to 1: 51 becomes 0.2 and 255 becomes 1.
    const float volume = float(volume_) / 255.0f;
    std::string scratch;
    // Wave and stream are independent: both are set when both are given, and nothing happens when
    // neither is. The first view is finished with before scratch is used again.
    if (!wave_.IsEmpty()) SetWaveItemVolume(volume, wave_.View(c, scratch));
    if (!stream_.IsEmpty()) SetStreamItemVolume(volume, stream_.View(c, scratch));
    return kActionDone;
}

// The element's name only supplies the default, so mute_audio with muted set to 0 turns the sound
// back on.
MuteAudio::MuteAudio(XmlNode* element, bool mute) : muted_(element ? element->GetBool("muted", mute) : mute) {}

int MuteAudio::Execute(const Context*, void**) {
    SetAudioMuted(muted_);
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("walk_to", &CreateActionOf<WalkTo>);
    RegisterAction("teleport", &CreateActionOf<Teleport>);
    RegisterAction("set_particlesystem_pos", &CreateActionOf<SetParticleSystemPos>);
    RegisterAction("play_wave", &CreateActionOf<PlayWaveAction>);
    RegisterAction("stop_wave", &CreateActionOf<StopWaveAction>);
    RegisterAction("stop_stream", &CreateActionOf<StopStream>);
    RegisterAction("set_volume", &CreateActionOf<SetVolume>);
    // The flag is the default for muted, which lets one class serve both names.
    RegisterAction("mute_audio", &CreatePairedAction<MuteAudio, true>);
    RegisterAction("unmute_audio", &CreatePairedAction<MuteAudio, false>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
