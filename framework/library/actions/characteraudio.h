#pragma once
// Character, particle-system and sound actions: walk a character to a sprite
// or jump it there, place a running particle system's emitter rectangle, and
// play, stop, mute and set the volume of the declared waves and streams. Each
// works at once and finishes, also when the walk it queues takes many frames.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"
#include "framework/core/spritedrawdata.h"

namespace orvel::actions {

// Queues a walk; arrived_actions or interrupted_actions run when it ends.
class WalkTo : public Action {
public:
    explicit WalkTo(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString character_;
    ObjectRef target_;
    ActionListRef arrived_;
    ActionListRef interrupted_;
};

// Queues a jump to the target's position, carried into the character layer.
class Teleport : public Action {
public:
    explicit Teleport(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString character_;
    ObjectRef target_;
};

// The emitter rectangle of the running particle system of that name (its next
// update recomputes it from its sprite).
class SetParticleSystemPos : public Action {
public:
    explicit SetParticleSystemPos(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
    const IntRect& GetRect() const { return rect_; }

private:
    ValueString name_;
    IntRect rect_;
};

// A declared wave, or a pick of a wave set when wave_set is given.
class PlayWaveAction : public Action {
public:
    explicit PlayWaveAction(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString wave_;
    ValueString waveSet_;
};

class StopWaveAction : public Action {
public:
    explicit StopWaveAction(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString wave_;
};

// The one-shot streams matching the pattern; without one, all of them at once.
// The music loop plays on.
class StopStream : public Action {
public:
    explicit StopStream(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString stream_;
};

// The own volume (of 255) of a declared wave and/or stream.
class SetVolume : public Action {
public:
    explicit SetVolume(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString wave_;
    ValueString stream_;
    uint8_t volume_ = 0;
};

// mute_audio and unmute_audio: `muted` decides, defaulting to the element's meaning.
class MuteAudio : public Action {
public:
    MuteAudio(XmlNode* element, bool mute);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
    bool IsMuting() const { return muted_; }

private:
    bool muted_;
};

}  // namespace orvel::actions
