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

#include "framework/actions/actions/spriteaction.h"
#include "framework/actions/actions/timemath.h"
#include "framework/actions/referencestring.h"
#include "framework/core/runrecordpool.h"
#include "framework/core/valuemodifier.h"

namespace orvel {

class SpriteSet;

namespace actions {

// One sprite a fade changes: the action's own or a set member.
struct FadeMember {
    Layer* layer = nullptr;
    Sprite* sprite = nullptr;
};

// Derived provides: `struct Member : FadeMember`, `struct FadeData : TimedFadeData<Member>`,
// `static RunRecordPool<FadeData>& Pool()`, and
//   void Capture(const Context*, FadeData&, Member&)   the start values;
//   inline void Apply(FadeData&, Member&, float t)     an interpolated step (a batch of runs calls it per run);
//   void ApplyFinal(FadeData&, Member&)                the exact target;
// and, with an immediate form, void ApplyImmediate(FadeData&, Sprite*).
// Optional: void Prepare(const Context*, FadeData&), bool Accepts(const Sprite*), and
// `static constexpr bool kPlainStep = true` when Apply only writes the sprite's own
// fields (no event, no call that may reach the runner): the runner then steps its
// detached runs in batches.
template <typename Member>
struct TimedFadeData : SpriteAction::SpriteActionData {
    using SpriteActionData::SpriteActionData;
    uint32_t start = 0;
    Member self{};
    std::vector<Member> members;
};

template <typename Derived, typename Member>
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
    Derived& Self() { return static_cast<Derived&>(*this); }
    // The eased fraction of the run at this step; linear says the easing is
    // linear and the rate finite (Fraction is then the product alone).
    static inline float FractionNow(const SpriteActionData* base, EasingFunction easing, float inverse, bool linear);
    // One step of every sprite of the run; true once the targets are written.
    bool StepFade(SpriteActionData* base);
    // Every sprite of the run at fraction t (below 1).
    inline void ApplyAll(SpriteActionData* base, float t);
};

class FadeAlpha : public TimedFade<FadeAlpha, struct FadeAlphaMember> {
public:
    static constexpr bool kPlainStep = true;
    explicit FadeAlpha(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();
    uint8_t GetTargetAlpha() const { return target_; }

    void Capture(const Context*, FadeData& data, FadeAlphaMember& m);
    inline void Apply(FadeData& data, FadeAlphaMember& m, float t);
    void ApplyFinal(FadeData& data, FadeAlphaMember& m);
    void ApplyImmediate(FadeData& data, Sprite* sprite);

private:
    uint8_t target_ = 0;
};
struct FadeAlphaMember : FadeMember {
    uint8_t start = 0;
};
struct FadeAlpha::FadeData : TimedFadeData<FadeAlphaMember> {
    using TimedFadeData::TimedFadeData;
};

class FadeColor : public TimedFade<FadeColor, struct FadeColorMember> {
public:
    static constexpr bool kPlainStep = true;
    explicit FadeColor(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();

    void Capture(const Context*, FadeData& data, FadeColorMember& m);
    inline void Apply(FadeData& data, FadeColorMember& m, float t);
    void ApplyFinal(FadeData& data, FadeColorMember& m);
    void ApplyImmediate(FadeData& data, Sprite* sprite);

private:
    uint32_t target_ = 0xFFFFFFFFu;
};
struct FadeColorMember : FadeMember {
    uint32_t start = 0;
};
struct FadeColor::FadeData : TimedFadeData<FadeColorMember> {
    using TimedFadeData::TimedFadeData;
};

class FadeGlow : public TimedFade<FadeGlow, struct FadeGlowMember> {
public:
    static constexpr bool kPlainStep = true;
    explicit FadeGlow(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();

    void Capture(const Context*, FadeData& data, FadeGlowMember& m);
    inline void Apply(FadeData& data, FadeGlowMember& m, float t);
    void ApplyFinal(FadeData& data, FadeGlowMember& m);

private:
    uint32_t target_ = 0x00FFFFFFu;
    ValueModifier<float> size_;
};
struct FadeGlowMember : FadeMember {
    uint32_t startColor = 0;
    float startStrength = 0.0f;
    float targetStrength = 0.0f;
};
struct FadeGlow::FadeData : TimedFadeData<FadeGlowMember> {
    using TimedFadeData::TimedFadeData;
};

class FadeScale : public TimedFade<FadeScale, struct FadeScaleMember> {
public:
    static constexpr bool kPlainStep = true;
    explicit FadeScale(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();

    void Capture(const Context*, FadeData& data, FadeScaleMember& m);
    inline void Apply(FadeData& data, FadeScaleMember& m, float t);
    void ApplyFinal(FadeData& data, FadeScaleMember& m);
    void ApplyImmediate(FadeData& data, Sprite* sprite);

private:
    ValueModifier<float> scale_;
};
struct FadeScaleMember : FadeMember {
    float start = 0.0f;
    float target = 0.0f;
};
struct FadeScale::FadeData : TimedFadeData<FadeScaleMember> {
    using TimedFadeData::TimedFadeData;
};

class FadeAspect : public TimedFade<FadeAspect, struct FadeAspectMember> {
public:
    static constexpr bool kPlainStep = true;
    explicit FadeAspect(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();

    void Capture(const Context*, FadeData& data, FadeAspectMember& m);
    inline void Apply(FadeData& data, FadeAspectMember& m, float t);
    void ApplyFinal(FadeData& data, FadeAspectMember& m);

private:
    float target_ = 1.0f;
};
struct FadeAspectMember : FadeMember {
    float start = 0.0f;
};
struct FadeAspect::FadeData : TimedFadeData<FadeAspectMember> {
    using TimedFadeData::TimedFadeData;
};

class FadeAttribute : public TimedFade<FadeAttribute, struct FadeAttributeMember> {
public:
    explicit FadeAttribute(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();

    void Prepare(const Context* context, FadeData& data);
    void Capture(const Context*, FadeData& data, FadeAttributeMember& m);
    inline void Apply(FadeData& data, FadeAttributeMember& m, float t);
    void ApplyFinal(FadeData& data, FadeAttributeMember& m);
    void ApplyImmediate(FadeData& data, Sprite* sprite);

private:
    ValueString attribute_;
    float target_ = 1.0f;
};
struct FadeAttributeMember : FadeMember {
    float start = 0.0f;
};
struct FadeAttribute::FadeData : TimedFadeData<FadeAttributeMember> {
    using TimedFadeData::TimedFadeData;
    // Evaluated when the run begins.
    std::string attribute;
};

class FadeFlipbookRate : public TimedFade<FadeFlipbookRate, struct FadeRateMember> {
public:
    explicit FadeFlipbookRate(XmlNode* element);
    struct FadeData;
    static RunRecordPool<FadeData>& Pool();

    bool Accepts(const Sprite* sprite) const;
    void Capture(const Context*, FadeData& data, FadeRateMember& m);
    inline void Apply(FadeData& data, FadeRateMember& m, float t);
    void ApplyFinal(FadeData& data, FadeRateMember& m);

private:
    ValueModifier<float> rate_;
};
struct FadeRateMember : FadeMember {
    float start = 0.0f;
};
struct FadeFlipbookRate::FadeData : TimedFadeData<FadeRateMember> {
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

extern template class TimedFade<FadeAlpha, FadeAlphaMember>;
extern template class TimedFade<FadeColor, FadeColorMember>;
extern template class TimedFade<FadeGlow, FadeGlowMember>;
extern template class TimedFade<FadeScale, FadeScaleMember>;
extern template class TimedFade<FadeAspect, FadeAspectMember>;
extern template class TimedFade<FadeAttribute, FadeAttributeMember>;
extern template class TimedFade<FadeFlipbookRate, FadeRateMember>;

// Registers the elements of this file (static initialisation; again does nothing).
void RegisterTimedSpriteActions();

}  // namespace actions
}  // namespace orvel
