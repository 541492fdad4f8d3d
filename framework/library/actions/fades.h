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
#include <string>
#include <vector>

#include "framework/library/actions/spriteaction.h"
#include "framework/actions/timemath.h"
#include "framework/actions/referencestring.h"
#include "framework/core/runrecordpool.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/easing.h"
#include "framework/core/xmlreader.h"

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
//   void Apply(FadeData&, Sprite*, const Start&, float t)         an interpolated step;
//   void ApplyFinal(FadeData&, Sprite*, const Start&)             the exact target,
//                                                                 also the immediate form's.
template <typename Start>
struct TimedFadeData : SpriteAction::SpriteActionData {
    using SpriteActionData::SpriteActionData;
    uint32_t start = 0;
    // The run's own sprite (the record's sprite): its start values only.
    Start self{};
    // The set's members, filled in Begin.
    std::vector<FadeMember<Start>> members;
};

template <typename Derived, typename Start>
class TimedFade : public SpriteAction {
public:
    // immediate: a missing, zero or negative duration writes the target in the
    // first call; otherwise such a duration ends at the first step with time passed.
    TimedFade(XmlNode* element, const char* spriteAttribute, bool readSet, bool immediate);

protected:
    SpriteActionData* CreateData(const Context* context) override;
    void DestroyData(SpriteActionData* data) override;
    bool Begin(const Context* context, SpriteActionData* data) override;
    bool Step(const Context* context, SpriteActionData* data) override;
    bool RefersToTarget(const Context* context, SpriteActionData* data, const ActionRefKey& key) override;
    // Whether a member of the set is faded; every one unless a fade says otherwise.
    virtual bool Accepts(const Sprite* /*sprite*/) const { return true; }

    ObjectRef sprite_;
    SpriteSetRef set_;
    float inverse_ = -1.0f;
    EasingFunction easing_ = &EaseLinear;
    bool typed_ = false;

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
};

class FadeAlpha : public TimedFade<FadeAlpha, struct FadeAlphaStart> {
public:
    explicit FadeAlpha(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();

    void Capture(const Context*, FadeData& data, Sprite* sprite, FadeAlphaStart& from);
    void Apply(FadeData& data, Sprite* sprite, const FadeAlphaStart& from, float t);
    void ApplyFinal(FadeData& data, Sprite* sprite, const FadeAlphaStart& from);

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
    explicit FadeColor(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();

    void Capture(const Context*, FadeData& data, Sprite* sprite, FadeColorStart& from);
    void Apply(FadeData& data, Sprite* sprite, const FadeColorStart& from, float t);
    void ApplyFinal(FadeData& data, Sprite* sprite, const FadeColorStart& from);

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
    explicit FadeGlow(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();

    void Capture(const Context*, FadeData& data, Sprite* sprite, FadeGlowStart& from);
    void Apply(FadeData& data, Sprite* sprite, const FadeGlowStart& from, float t);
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
    explicit FadeScale(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();

    void Capture(const Context*, FadeData& data, Sprite* sprite, FadeScaleStart& from);
    void Apply(FadeData& data, Sprite* sprite, const FadeScaleStart& from, float t);
    void ApplyFinal(FadeData& data, Sprite* sprite, const FadeScaleStart& from);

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
    explicit FadeAspect(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();

    void Capture(const Context*, FadeData& data, Sprite* sprite, FadeAspectStart& from);
    void Apply(FadeData& data, Sprite* sprite, const FadeAspectStart& from, float t);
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

    void Capture(const Context*, FadeData& data, Sprite* sprite, FadeAttributeStart& from);
    void Apply(FadeData& data, Sprite* sprite, const FadeAttributeStart& from, float t);
    void ApplyFinal(FadeData& data, Sprite* sprite, const FadeAttributeStart& from);

protected:
    bool Begin(const Context* context, SpriteActionData* data) override;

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

    bool Accepts(const Sprite* sprite) const override;
    void Capture(const Context*, FadeData& data, Sprite* sprite, FadeRateStart& from);
    void Apply(FadeData& data, Sprite* sprite, const FadeRateStart& from, float t);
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
