#pragma once
// The timed sprite actions: fade_alpha, fade_color, fade_glow, fade_scale,
// fade_aspect, fade_attribute and fade_flipbook_rate change a property of a
// sprite (and of every sprite of an optional sprite set) from its value at
// the start to a target, along an easing curve, timed on the sprite's clock,
// in the sprite's turn. And delay, a plain action that waits on a clock.
//
// TimedFade holds what the fades share (the sprite and set references, the
// inverse duration, the easing) and runs Begin and Step over the sprite and
// the members; each class says how to capture, interpolate and finish one
// sprite. Each class takes its run records from a pool of its own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/actions/actions/spriteaction.h"
#include "framework/actions/actions/timemath.h"
#include "framework/actions/referencestring.h"
#include "framework/core/runrecordpool.h"
#include "framework/core/valuemodifier.h"

namespace orvel {

class SpriteSet;

namespace actions {

// A set member a fade changes beside the run's own sprite, with its start values.
template <typename Start>
struct FadeMember {
    Layer* layer = nullptr;
    Sprite* sprite = nullptr;
    Start start{};
};

// Derived provides: `struct Start` (one sprite's start values), `struct FadeData :
// TimedFadeData<Start>`, `static RunRecordPool<FadeData>& Pool()`, and
//   void Capture(const Context*, FadeData&, Sprite*, Start&)      the sprite's start values;
//   inline void Apply(FadeData&, Sprite*, const Start&, float t)  an interpolated step;
//   void ApplyFinal(FadeData&, Sprite*, const Start&)             the exact target;
// and, with an immediate form, void ApplyImmediate(FadeData&, Sprite*).
// Optional: void Prepare(const Context*, FadeData&), bool Accepts(const Sprite*), and
// `static constexpr bool kPlainStep = true` when the step only writes the sprite's
// own fields (no event, no call that may reach the runner): the runner then steps
// its detached runs in batches, and in place of Apply answers a copy of what a
// step reads of it (a batch keeps that in registers, beside the sprites it writes):
//   Stepper GetStepper() const, called as stepper(Sprite*, const Start&, float t).
template <typename Start>
struct TimedFadeData : SpriteAction::SpriteActionData {
    using SpriteActionData::SpriteActionData;
    static constexpr uint32_t kNoLane = UINT32_MAX;
    uint32_t start = 0;
    // The run's own sprite (the record's sprite): its start values only.
    Start self{};
    // The run's entry in its action's lane, or kNoLane.
    uint32_t lane = kNoLane;
    // Only for a run with a sprite set.
    std::unique_ptr<std::vector<FadeMember<Start>>> members;
};

template <typename Derived, typename Start>
class TimedFade : public SpriteAction {
public:
    // immediate: a missing, zero or negative duration writes the target in the
    // first call; otherwise such a duration ends at the first step with time passed.
    TimedFade(XmlNode* element, const char* spriteAttribute, bool readSet, bool immediate);

    // Whether a missing duration writes the target at once.
    bool HasImmediateForm() const { return inverse_ < 0.0f; }
    float GetInverseDuration() const { return inverse_; }

    // The common call steps the fade without a further virtual call; the rest as SpriteAction.
    int Execute(const Context* context, void** state) final;
    // For the classes whose steps only write the sprites' own fields (kPlainStep):
    // the runs taking the common call, up to one whose fade would end.
    size_t StepDetachedRuns(ActionRun* const* runs, size_t count) final;

protected:
    SpriteActionData* CreateData(const Context* context) override;
    void DestroyData(SpriteActionData* data) override;
    bool Begin(const Context* context, SpriteActionData* data) override;
    bool Step(const Context* context, SpriteActionData* data) final;
    bool RefersToTarget(const Context* context, SpriteActionData* data, const ActionRefKey& key) override;

    ObjectRef sprite_;
    SpriteSetRef set_;
    float inverse_ = -1.0f;
    EasingFunction easing_ = &EaseLinear;
    bool typed_ = false;

private:
    // What a batch step reads of a plain detached run, copied from its record
    // when the run is first batched: the lane holds these in the order the
    // runner first reached the runs, so that a batch walks it beside the
    // runner's list and reads neither the run nor the fade record. An entry
    // stays while its run only steps on (past Begin, no nested list, no set
    // members); a run leaving that state leaves a hole, closed at a later batch.
    struct LaneEntry {
        const ActionRun* run;
        Sprite* sprite;
        const Layer* layer;
        uint32_t start;
        uint32_t ticket;
        Start self;
    };

    Derived& Self() { return static_cast<Derived&>(*this); }
    // One sprite of the run at fraction t.
    inline void ApplyOne(SpriteActionData* base, Sprite* sprite, const Start& from, float t);
    // One step of every sprite of the run; true once the targets are written.
    bool StepFade(SpriteActionData* base);
    // Every sprite of the run at fraction t (below 1).
    inline void ApplyAll(SpriteActionData* base, float t);
    // StepDetachedRuns for the easing: kLinear when it is linear at a finite rate.
    template <bool kLinear>
    size_t StepBatch(ActionRun* const* runs, size_t count);
    // After a call past the common one that leaves the run going: its lane
    // entry goes once it no longer only steps on.
    int Settle(int status, void** state);
    void Enlane(const ActionRun* run, SpriteActionData* base);
    void Unlane(SpriteActionData* base);
    // Moves the live entries up over the holes (no run is executing then).
    void CloseLaneHoles();

    std::vector<LaneEntry> lane_;
    size_t laneHoles_ = 0;
};

class FadeAlpha : public TimedFade<FadeAlpha, struct FadeAlphaStart> {
public:
    static constexpr bool kPlainStep = true;
    explicit FadeAlpha(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();
    uint8_t GetTargetAlpha() const { return target_; }

    void Capture(const Context*, FadeData& data, Sprite* sprite, FadeAlphaStart& from);
    struct Stepper {
        uint8_t target;
        inline void operator()(Sprite* sprite, const FadeAlphaStart& from, float t) const;
    };
    Stepper GetStepper() const { return {target_}; }
    void ApplyFinal(FadeData& data, Sprite* sprite, const FadeAlphaStart& from);
    void ApplyImmediate(FadeData& data, Sprite* sprite);

private:
    uint8_t target_ = 0;
};
struct FadeAlphaStart {
    uint8_t alpha = 0;
};
struct FadeAlpha::FadeData : TimedFadeData<FadeAlphaStart> {
    using TimedFadeData::TimedFadeData;
};

class FadeColor : public TimedFade<FadeColor, struct FadeColorStart> {
public:
    static constexpr bool kPlainStep = true;
    explicit FadeColor(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();

    void Capture(const Context*, FadeData& data, Sprite* sprite, FadeColorStart& from);
    struct Stepper {
        uint32_t target;
        inline void operator()(Sprite* sprite, const FadeColorStart& from, float t) const;
    };
    Stepper GetStepper() const { return {target_}; }
    void ApplyFinal(FadeData& data, Sprite* sprite, const FadeColorStart& from);
    void ApplyImmediate(FadeData& data, Sprite* sprite);

private:
    uint32_t target_ = 0xFFFFFFFFu;
};
struct FadeColorStart {
    uint32_t color = 0;
};
struct FadeColor::FadeData : TimedFadeData<FadeColorStart> {
    using TimedFadeData::TimedFadeData;
};

class FadeGlow : public TimedFade<FadeGlow, struct FadeGlowStart> {
public:
    static constexpr bool kPlainStep = true;
    explicit FadeGlow(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();

    void Capture(const Context*, FadeData& data, Sprite* sprite, FadeGlowStart& from);
    struct Stepper {
        uint32_t target;
        inline void operator()(Sprite* sprite, const FadeGlowStart& from, float t) const;
    };
    Stepper GetStepper() const { return {target_}; }
    void ApplyFinal(FadeData& data, Sprite* sprite, const FadeGlowStart& from);

private:
    uint32_t target_ = 0x00FFFFFFu;
    ValueModifier<float> size_;
};
struct FadeGlowStart {
    uint32_t color = 0;
    float strength = 0.0f;
    float targetStrength = 0.0f;
};
struct FadeGlow::FadeData : TimedFadeData<FadeGlowStart> {
    using TimedFadeData::TimedFadeData;
};

class FadeScale : public TimedFade<FadeScale, struct FadeScaleStart> {
public:
    static constexpr bool kPlainStep = true;
    explicit FadeScale(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();

    void Capture(const Context*, FadeData& data, Sprite* sprite, FadeScaleStart& from);
    struct Stepper {
        inline void operator()(Sprite* sprite, const FadeScaleStart& from, float t) const;
    };
    Stepper GetStepper() const { return {}; }
    void ApplyFinal(FadeData& data, Sprite* sprite, const FadeScaleStart& from);
    void ApplyImmediate(FadeData& data, Sprite* sprite);

private:
    ValueModifier<float> scale_;
};
struct FadeScaleStart {
    float scale = 0.0f;
    float target = 0.0f;
};
struct FadeScale::FadeData : TimedFadeData<FadeScaleStart> {
    using TimedFadeData::TimedFadeData;
};

class FadeAspect : public TimedFade<FadeAspect, struct FadeAspectStart> {
public:
    static constexpr bool kPlainStep = true;
    explicit FadeAspect(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();

    void Capture(const Context*, FadeData& data, Sprite* sprite, FadeAspectStart& from);
    struct Stepper {
        float target;
        inline void operator()(Sprite* sprite, const FadeAspectStart& from, float t) const;
    };
    Stepper GetStepper() const { return {target_}; }
    void ApplyFinal(FadeData& data, Sprite* sprite, const FadeAspectStart& from);

private:
    float target_ = 1.0f;
};
struct FadeAspectStart {
    float aspect = 0.0f;
};
struct FadeAspect::FadeData : TimedFadeData<FadeAspectStart> {
    using TimedFadeData::TimedFadeData;
};

class FadeAttribute : public TimedFade<FadeAttribute, struct FadeAttributeStart> {
public:
    explicit FadeAttribute(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();

    void Prepare(const Context* context, FadeData& data);
    void Capture(const Context*, FadeData& data, Sprite* sprite, FadeAttributeStart& from);
    inline void Apply(FadeData& data, Sprite* sprite, const FadeAttributeStart& from, float t);
    void ApplyFinal(FadeData& data, Sprite* sprite, const FadeAttributeStart& from);
    void ApplyImmediate(FadeData& data, Sprite* sprite);

private:
    ValueString attribute_;
    float target_ = 1.0f;
};
struct FadeAttributeStart {
    float value = 0.0f;
};
struct FadeAttribute::FadeData : TimedFadeData<FadeAttributeStart> {
    using TimedFadeData::TimedFadeData;
    // Evaluated when the run begins.
    std::string attribute;
};

class FadeFlipbookRate : public TimedFade<FadeFlipbookRate, struct FadeRateStart> {
public:
    explicit FadeFlipbookRate(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();

    bool Accepts(const Sprite* sprite) const;
    void Capture(const Context*, FadeData& data, Sprite* sprite, FadeRateStart& from);
    inline void Apply(FadeData& data, Sprite* sprite, const FadeRateStart& from, float t);
    void ApplyFinal(FadeData& data, Sprite* sprite, const FadeRateStart& from);

private:
    ValueModifier<float> rate_;
};
struct FadeRateStart {
    float rate = 0.0f;
};
struct FadeFlipbookRate::FadeData : TimedFadeData<FadeRateStart> {
    using TimedFadeData::TimedFadeData;
};

// Waits for a time on a clock: `amount`, or a sprite attribute (optionally
// inverted) through `modifier`, in seconds. Takes no turn in any queue.
class Delay : public Action {
public:
    explicit Delay(XmlNode* element);

    int Execute(const Context* context, void** state) override;
    void Stop(const Context* context, void** state) override;

    // The delay in milliseconds for an attribute value v.
    uint32_t DurationFor(float value) const;
    static size_t LiveRuns();

private:
    uint32_t amount_ = 0;
    ObjectRef sprite_;
    ValueString clock_;
    ValueString attribute_;
    ValueModifier<float> modifier_;
    bool hasSprite_ = false;
    bool hasAttribute_ = false;
    bool invert_ = false;
};

extern template class TimedFade<FadeAlpha, FadeAlphaStart>;
extern template class TimedFade<FadeColor, FadeColorStart>;
extern template class TimedFade<FadeGlow, FadeGlowStart>;
extern template class TimedFade<FadeScale, FadeScaleStart>;
extern template class TimedFade<FadeAspect, FadeAspectStart>;
extern template class TimedFade<FadeAttribute, FadeAttributeStart>;
extern template class TimedFade<FadeFlipbookRate, FadeRateStart>;

}  // namespace actions
}  // namespace orvel
