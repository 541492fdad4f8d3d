// The timed sprite actions and delay.
#include "framework/actions/actions/fades.h"

#include "engine/foundation/mathtypes.h"
#include "framework/core/clock.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"

namespace orvel::actions {

namespace {
// SpriteClock, inlined where the fades step.
inline Clock* ClockOf(const Sprite* sprite, const Layer* layer) {
    if (sprite && sprite->GetClock()) return sprite->GetClock();
    if (layer) return layer->GetClock();
    return GetDefaultClock();
}
}  // namespace

Clock* SpriteClock(const Sprite* sprite, const Layer* layer) { return ClockOf(sprite, layer); }

// --- the shared fade ---

template <typename Derived, typename Start>
TimedFade<Derived, Start>::TimedFade(XmlNode* element, const char* spriteAttribute, bool readSet, bool immediate)
    : SpriteAction(element) {
    batchesDetachedRuns_ = requires { Derived::kPlainStep; };
    inverse_ = immediate ? -1.0f : InverseDuration(0);
    if (!element) return;
    sprite_.Parse(element->GetAttributeOr(spriteAttribute, ""));
    std::string_view setText = element->GetAttributeOr("sprite_set", "");
    if (readSet) {
        const char* alias = element->GetAttribute("set");
        if (alias && *alias) setText = alias;
    }
    set_.Parse(setText);
    int32_t ms = 0;
    element->ReadMilliseconds("duration", ms, 0);
    // A negative duration counts as none.
    inverse_ = immediate && ms <= 0 ? -1.0f : InverseDuration(ms);
    element->ReadEasing("easing", easing_, &EaseLinear);
}

template <typename Derived, typename Start>
SpriteAction::SpriteActionData* TimedFade<Derived, Start>::CreateData(const Context* context) {
    const Context& c = context ? *context : kEmptyContext;
    Layer* layer = nullptr;
    Sprite* sprite = typed_ ? sprite_.ResolveTyped(c, &layer) : sprite_.Resolve(c, &layer);
    if (!sprite) return nullptr;
    if (!layer) layer = sprite->GetLayer();
    return Derived::Pool().Take(layer, sprite);
}

template <typename Derived, typename Start>
void TimedFade<Derived, Start>::DestroyData(SpriteActionData* data) {
    Unlane(data);
    Derived::Pool().Give(static_cast<typename Derived::FadeData*>(data));
}

template <typename Derived, typename Start>
bool TimedFade<Derived, Start>::Begin(const Context* context, SpriteActionData* base) {
    auto& data = static_cast<typename Derived::FadeData&>(*base);
    Derived& self = Self();
    if constexpr (requires { self.Prepare(context, data); }) self.Prepare(context, data);
    SpriteSet* set = set_.IsEmpty() ? nullptr : set_.Resolve(context ? *context : kEmptyContext);
    if (inverse_ < 0.0f) {
        if constexpr (requires { self.ApplyImmediate(data, data.sprite); }) {
            self.ApplyImmediate(data, data.sprite);
            if (set) {
                set->BeginIterate();
                for (uint32_t i = 0; i < set->Count(); ++i) {
                    if (Sprite* s = set->GetEntry(i)) self.ApplyImmediate(data, s);
                }
                set->EndIterate();
            }
        }
        return true;
    }
    data.start = SpriteClock(data.sprite, data.layer)->Elapsed();
    self.Capture(context, data, data.sprite, data.self);
    if (set) {
        set->BeginIterate();
        auto members = std::make_unique<std::vector<FadeMember<Start>>>();
        members->reserve(set->Count());
        for (uint32_t i = 0; i < set->Count(); ++i) {
            FadeMember<Start> m{};
            m.sprite = set->GetEntry(i, &m.layer);
            if (!m.sprite) continue;
            if constexpr (requires { self.Accepts(m.sprite); }) {
                if (!self.Accepts(m.sprite)) continue;
            }
            self.Capture(context, data, m.sprite, m.start);
            members->push_back(m);
        }
        set->EndIterate();
        if (!members->empty()) data.members = std::move(members);
    }
    return false;
}

template <typename Derived, typename Start>
int TimedFade<Derived, Start>::Execute(const Context* context, void** state) {
    auto* running = static_cast<SpriteActionData*>(*state);
    if (!StepsOn(running)) return Settle(ExecuteOther(context, state), state);
    if (!StepFade(running)) return kActionWait;
    return Settle(Complete(context, state, running, kActionWait), state);
}

template <typename Derived, typename Start>
int TimedFade<Derived, Start>::Settle(int status, void** state) {
    if (status != kActionWait && status != kActionDetach) return status;
    auto* data = static_cast<SpriteActionData*>(*state);
    // Superseded with an interrupted list, or completing with a complete list.
    if (data && (data->phase != kPhaseRunning || data->childRun)) Unlane(data);
    return status;
}

template <typename Derived, typename Start>
bool TimedFade<Derived, Start>::Step(const Context* /*context*/, SpriteActionData* base) {
    return StepFade(base);
}

template <typename Derived, typename Start>
void TimedFade<Derived, Start>::ApplyOne(SpriteActionData* base, Sprite* sprite, const Start& from, float t) {
    Derived& self = Self();
    if constexpr (requires { Derived::kPlainStep; }) {
        self.GetStepper()(sprite, from, t);
    } else {
        self.Apply(static_cast<typename Derived::FadeData&>(*base), sprite, from, t);
    }
}

template <typename Derived, typename Start>
void TimedFade<Derived, Start>::ApplyAll(SpriteActionData* base, float t) {
    auto& data = static_cast<typename Derived::FadeData&>(*base);
    ApplyOne(base, data.sprite, data.self, t);
    if (data.members) [[unlikely]] {
        for (const FadeMember<Start>& m : *data.members) ApplyOne(base, m.sprite, m.start, t);
    }
}

template <typename Derived, typename Start>
bool TimedFade<Derived, Start>::StepFade(SpriteActionData* base) {
    auto& data = static_cast<typename Derived::FadeData&>(*base);
    const float t = Fraction(easing_, ElapsedSince(ClockOf(data.sprite, data.layer), data.start), inverse_);
    if (t >= 1.0f) {
        Derived& self = Self();
        self.ApplyFinal(data, data.sprite, data.self);
        if (data.members) {
            for (const FadeMember<Start>& m : *data.members) self.ApplyFinal(data, m.sprite, m.start);
        }
        return true;
    }
    ApplyAll(base, t);
    return false;
}

namespace {
// A hole in a lane: an address no run record has.
const ActionRun kLaneHole{};
}  // namespace

// A lane that has entries ends in a hole, so that a walk finds its end only
// when an entry does not match the next run.
template <typename Derived, typename Start>
void TimedFade<Derived, Start>::Enlane(const ActionRun* run, SpriteActionData* base) {
    auto& data = static_cast<typename Derived::FadeData&>(*base);
    const LaneEntry entry{run, data.sprite, data.layer, data.start, data.ticket, data.self};
    if (lane_.empty()) {
        lane_.push_back(entry);
    } else {
        lane_.back() = entry;
    }
    data.lane = static_cast<uint32_t>(lane_.size() - 1);
    lane_.push_back(LaneEntry{&kLaneHole, nullptr, nullptr, 0, 0, {}});
}

template <typename Derived, typename Start>
void TimedFade<Derived, Start>::Unlane(SpriteActionData* base) {
    auto& data = static_cast<typename Derived::FadeData&>(*base);
    if (data.lane == data.kNoLane) return;
    lane_[data.lane].run = &kLaneHole;
    data.lane = data.kNoLane;
    // The last run gone: the lane starts again from its front.
    if (++laneHoles_ == lane_.size() - 1) {
        lane_.clear();
        laneHoles_ = 0;
    }
}

template <typename Derived, typename Start>
void TimedFade<Derived, Start>::CloseLaneHoles() {
    // Each live entry's run holds its fade record in its slot: it is not executing.
    size_t out = 0;
    for (size_t i = 0; i + 1 < lane_.size(); ++i) {
        const LaneEntry& e = lane_[i];
        if (e.run == &kLaneHole) continue;
        static_cast<typename Derived::FadeData*>(static_cast<SpriteActionData*>(e.run->state))->lane =
            static_cast<uint32_t>(out);
        lane_[out++] = e;
    }
    // The end hole.
    lane_[out++] = lane_.back();
    lane_.erase(lane_.begin() + static_cast<std::ptrdiff_t>(out), lane_.end());
    laneHoles_ = 0;
}

template <typename Derived, typename Start>
size_t TimedFade<Derived, Start>::StepDetachedRuns(ActionRun* const* runs, size_t count) {
    if constexpr (requires { Derived::kPlainStep; }) {
        // Fraction's answer for linear easing at a finite positive rate is the product alone.
        if (easing_ == &EaseLinear && inverse_ > 0.0f && std::isfinite(inverse_)) return StepBatch<true>(runs, count);
        return StepBatch<false>(runs, count);
    } else {
        return 0;
    }
}

template <typename Derived, typename Start>
template <bool kLinear>
size_t TimedFade<Derived, Start>::StepBatch(ActionRun* const* runs, size_t count) {
    // As Execute's common call, which the runner would follow with nothing
    // but the next run: nothing here reaches the runner, so no run is marked
    // executing. What the sprites' stores may alias is read once, in locals.
    using Data = typename Derived::FadeData;
    const EasingFunction easing = easing_;
    const float inverse = inverse_;
    // StepsOn's force test as a mask: an `always` run ignores the force mark.
    const uint32_t forceMask = (GetFlags() & kAlways) ? 0u : ~0u;
    const typename Derived::Stepper step = Self().GetStepper();
    // StepsOn's turn tests in one: the signs of serving - ticket and ticket - force mark.
    const auto holdsTurn = [forceMask](const Sprite* sprite, uint32_t ticket) {
        return ((sprite->GetActionSerial() - ticket) | ((ticket - sprite->GetForceMark()) & forceMask)) >> 31 == 0;
    };
    // The record of a run taking the common call (this action's detached run,
    // past Begin, without a nested run, holding its turn and not superseded), else null.
    const auto common = [this, &holdsTurn](const ActionRun* r) -> Data* {
        if (!r || r->action != this || r->kind != kDetachedRun) [[unlikely]]
            return nullptr;
        auto* data = static_cast<Data*>(static_cast<SpriteActionData*>(r->state));
        if (!data || data->phase != kPhaseRunning || data->childRun) [[unlikely]]
            return nullptr;
        return holdsTurn(data->sprite, data->ticket) ? data : nullptr;
    };
    if (laneHoles_ >= 64 && laneHoles_ * 2 >= lane_.size()) CloseLaneHoles();
    // The steps write sprite fields only, so no clock moves during a batch: one
    // reading serves every run on the same own clock and layer, and one fraction
    // every such run begun at the same time. The first run reads its clock: no
    // sprite has the one below.
    const Clock unset;
    const Clock* lastOwn = &unset;
    const Layer* lastLayer = nullptr;
    uint32_t now = 0;
    uint32_t lastStart = 0;
    float t = 0.0f;
    const auto fraction = [&](const Sprite* sprite, const Layer* layer, uint32_t start) {
        const Clock* own = sprite->GetClock();
        if (own != lastOwn || layer != lastLayer) [[unlikely]] {
            now = ClockOf(sprite, layer)->Elapsed();
            lastOwn = own;
            lastLayer = layer;
        } else if (start == lastStart) [[likely]] {
            return t;
        }
        lastStart = start;
        const uint32_t elapsed = now - start;
        // At elapsed 0 the product is 0, as Fraction answers.
        t = kLinear ? static_cast<float>(elapsed) * inverse : Fraction(easing, elapsed, inverse);
        return t;
    };
    size_t n = 0;
    while (n < count) {
        Data* data = common(runs[n]);
        if (!data) return n;
        if (data->members) [[unlikely]] {
            // A run with set members steps from its record.
            const float f = fraction(data->sprite, data->layer, data->start);
            // The last step goes through Execute, which ends the run.
            if (f >= 1.0f) return n;
            ApplyAll(data, f);
            ++n;
            continue;
        }
        if (data->lane == Data::kNoLane) Enlane(runs[n], data);
        // The lane from this run's entry on, for as long as its entries are the next runs.
        const LaneEntry* e = lane_.data() + data->lane;
        const LaneEntry* const end = lane_.data() + lane_.size() - 1;
        bool inLane = true;
        while (inLane) {
            // A group of entries on one clock and begun at one time: one fraction.
            const Clock* own = e->sprite->GetClock();
            const Layer* layer = e->layer;
            const uint32_t start = e->start;
            const float f = fraction(e->sprite, layer, start);
            // The last step goes through Execute, which ends the run.
            if (f >= 1.0f) return n;
            if constexpr (kLinear) {
                // Linear at a positive rate and below 1: the interpolations may skip their range tests.
                if (!(f >= 0.0f && f <= 1.0f)) __builtin_unreachable();
            }
            do {
                Sprite* sprite = e->sprite;
                if (!holdsTurn(sprite, e->ticket)) [[unlikely]]
                    return n;
                step(sprite, e->self, f);
                if (++n == count) return n;
                ++e;
                if (e->run != runs[n]) [[unlikely]] {
                    while (e != end && e->run == &kLaneHole) ++e;
                    if (e == end || e->run != runs[n]) {
                        inLane = false;
                        break;
                    }
                }
            } while (e->start == start && e->layer == layer && e->sprite->GetClock() == own);
        }
    }
    return n;
}

template <typename Derived, typename Start>
bool TimedFade<Derived, Start>::RefersToTarget(const Context* /*context*/, SpriteActionData* base,
                                               const ActionRefKey& key) {
    auto& data = static_cast<typename Derived::FadeData&>(*base);
    if (!data.members) return false;
    for (const FadeMember<Start>& m : *data.members) {
        if (Matches(m.layer, m.sprite, key)) return true;
    }
    return false;
}

template class TimedFade<FadeAlpha, FadeAlphaStart>;
template class TimedFade<FadeColor, FadeColorStart>;
template class TimedFade<FadeGlow, FadeGlowStart>;
template class TimedFade<FadeScale, FadeScaleStart>;
template class TimedFade<FadeAspect, FadeAspectStart>;
template class TimedFade<FadeAttribute, FadeAttributeStart>;
template class TimedFade<FadeFlipbookRate, FadeRateStart>;

namespace {

uint32_t WithAlpha(uint32_t colour, uint32_t alpha) { return (alpha << 24) | (colour & 0x00FFFFFFu); }

uint32_t ReadColour(XmlNode* element, uint32_t fallback) {
    CV50::TColor32 colour = CV50::TColor32::FromRaw(fallback);
    if (element) element->ReadColor(nullptr, "color", colour, CV50::TColor32::FromRaw(fallback));
    return colour.value;
}

}  // namespace

// --- fade_alpha ---

FadeAlpha::FadeAlpha(XmlNode* element) : TimedFade(element, "sprite", true, true) {
    uint32_t alpha = 0;
    if (element) element->ReadUInt("alpha", alpha, 0);
    target_ = static_cast<uint8_t>(alpha & 0xFFu);
}

RunRecordPool<FadeAlpha::FadeData>& FadeAlpha::Pool() {
    static RunRecordPool<FadeData> pool;
    return pool;
}

void FadeAlpha::Capture(const Context*, FadeData&, Sprite* sprite, FadeAlphaStart& from) {
    from.alpha = static_cast<uint8_t>(sprite->GetColor() >> 24);
}
// Only the alpha byte: red, green and blue changed meanwhile stay.
void FadeAlpha::Stepper::operator()(Sprite* sprite, const FadeAlphaStart& from, float t) const {
    sprite->SetColor(WithAlpha(sprite->GetColor(), LerpByte(from.alpha, target, t)));
}
void FadeAlpha::ApplyFinal(FadeData&, Sprite* sprite, const FadeAlphaStart&) {
    sprite->SetColor(WithAlpha(sprite->GetColor(), target_));
}
void FadeAlpha::ApplyImmediate(FadeData&, Sprite* sprite) { sprite->SetColor(WithAlpha(sprite->GetColor(), target_)); }

// --- fade_color ---

FadeColor::FadeColor(XmlNode* element) : TimedFade(element, "sprite", true, true) {
    target_ = ReadColour(element, 0xFFFFFFFFu);
}

RunRecordPool<FadeColor::FadeData>& FadeColor::Pool() {
    static RunRecordPool<FadeData> pool;
    return pool;
}

void FadeColor::Capture(const Context*, FadeData&, Sprite* sprite, FadeColorStart& from) {
    from.color = sprite->GetColor();
}
void FadeColor::Stepper::operator()(Sprite* sprite, const FadeColorStart& from, float t) const {
    sprite->SetColor(LerpColor(from.color, target, t));
}
void FadeColor::ApplyFinal(FadeData&, Sprite* sprite, const FadeColorStart&) { sprite->SetColor(target_); }
void FadeColor::ApplyImmediate(FadeData&, Sprite* sprite) { sprite->SetColor(target_); }

// --- fade_glow ---

FadeGlow::FadeGlow(XmlNode* element) : TimedFade(element, "sprite", true, false) {
    target_ = ReadColour(element, 0x00FFFFFFu);
    // A percentage: the default "1" is an absolute strength of 0.01.
    if (element) {
        element->ReadPercentValue2("size", size_, "1");
    } else {
        size_.Parse("=0.01");
    }
}

RunRecordPool<FadeGlow::FadeData>& FadeGlow::Pool() {
    static RunRecordPool<FadeData> pool;
    return pool;
}

void FadeGlow::Capture(const Context*, FadeData&, Sprite* sprite, FadeGlowStart& from) {
    from.color = sprite->GetGlowColor();
    from.strength = sprite->GetGlowStrength();
    from.targetStrength = size_.Apply(from.strength);
}
void FadeGlow::Stepper::operator()(Sprite* sprite, const FadeGlowStart& from, float t) const {
    sprite->SetGlow(LerpColor(from.color, target, t), LerpFloat(from.strength, from.targetStrength, t));
}
void FadeGlow::ApplyFinal(FadeData&, Sprite* sprite, const FadeGlowStart& from) {
    sprite->SetGlow(target_, from.targetStrength);
}

// --- fade_scale ---

FadeScale::FadeScale(XmlNode* element) : TimedFade(element, "sprite", false, true) {
    if (element) {
        element->ReadValue("scale", scale_, "1.0");
    } else {
        scale_.Parse("1.0");
    }
}

RunRecordPool<FadeScale::FadeData>& FadeScale::Pool() {
    static RunRecordPool<FadeData> pool;
    return pool;
}

// Each sprite's own scale, modified: "*2" doubles every member's scale.
void FadeScale::Capture(const Context*, FadeData&, Sprite* sprite, FadeScaleStart& from) {
    from.scale = sprite->GetScale();
    from.target = scale_.Apply(from.scale);
}
void FadeScale::Stepper::operator()(Sprite* sprite, const FadeScaleStart& from, float t) const {
    sprite->SetScale(LerpFloat(from.scale, from.target, t));
}
void FadeScale::ApplyFinal(FadeData&, Sprite* sprite, const FadeScaleStart& from) { sprite->SetScale(from.target); }
void FadeScale::ApplyImmediate(FadeData&, Sprite* sprite) { sprite->SetScale(scale_.Apply(sprite->GetScale())); }

// --- fade_aspect ---

FadeAspect::FadeAspect(XmlNode* element) : TimedFade(element, "sprite", false, false) {
    if (element) element->ReadFloat("aspect", target_, 1.0f);
}

RunRecordPool<FadeAspect::FadeData>& FadeAspect::Pool() {
    static RunRecordPool<FadeData> pool;
    return pool;
}

void FadeAspect::Capture(const Context*, FadeData&, Sprite* sprite, FadeAspectStart& from) {
    from.aspect = sprite->GetAspect();
}
void FadeAspect::Stepper::operator()(Sprite* sprite, const FadeAspectStart& from, float t) const {
    sprite->SetAspect(LerpFloat(from.aspect, target, t));
}
void FadeAspect::ApplyFinal(FadeData&, Sprite* sprite, const FadeAspectStart&) { sprite->SetAspect(target_); }

// --- fade_attribute ---

FadeAttribute::FadeAttribute(XmlNode* element) : TimedFade(element, "sprite", false, true) {
    if (!element) return;
    attribute_.Parse(RequiredAttribute(element, "attribute"));
    element->ReadFloat("value", target_, 1.0f);
}

RunRecordPool<FadeAttribute::FadeData>& FadeAttribute::Pool() {
    static RunRecordPool<FadeData> pool;
    return pool;
}

void FadeAttribute::Prepare(const Context* context, FadeData& data) {
    attribute_.Evaluate(context ? *context : kEmptyContext, data.attribute);
}
// A missing attribute is created at 0 and fades from there.
void FadeAttribute::Capture(const Context*, FadeData& data, Sprite* sprite, FadeAttributeStart& from) {
    from.value = sprite->GetAttribute(data.attribute);
}
void FadeAttribute::Apply(FadeData& data, Sprite* sprite, const FadeAttributeStart& from, float t) {
    sprite->SetAttribute(data.attribute, LerpFloat(from.value, target_, t));
}
void FadeAttribute::ApplyFinal(FadeData& data, Sprite* sprite, const FadeAttributeStart&) {
    sprite->SetAttribute(data.attribute, target_);
}
void FadeAttribute::ApplyImmediate(FadeData& data, Sprite* sprite) { sprite->SetAttribute(data.attribute, target_); }

// --- fade_flipbook_rate ---

FadeFlipbookRate::FadeFlipbookRate(XmlNode* element) : TimedFade(element, "flipbook", false, false) {
    // A marker stands for its flipbook.
    typed_ = true;
    sprite_.SetRequiredType(sprites::Flipbook::TypeId());
    if (element) element->ReadValue("rate", rate_, "");
}

RunRecordPool<FadeFlipbookRate::FadeData>& FadeFlipbookRate::Pool() {
    static RunRecordPool<FadeData> pool;
    return pool;
}

bool FadeFlipbookRate::Accepts(const Sprite* sprite) const {
    return sprite->GetTypeId() == sprites::Flipbook::TypeId();
}
void FadeFlipbookRate::Capture(const Context*, FadeData&, Sprite* sprite, FadeRateStart& from) {
    from.rate = static_cast<sprites::Flipbook*>(sprite)->GetRate();
}
// The target comes from the base rate, which the fade leaves alone, so a
// relative modifier does not compound over the steps.
void FadeFlipbookRate::Apply(FadeData&, Sprite* sprite, const FadeRateStart& from, float t) {
    auto* flipbook = static_cast<sprites::Flipbook*>(sprite);
    float target = 0.0f;
    flipbook->RateTarget(rate_, target);
    flipbook->SetRateValue(LerpFloat(from.rate, target, t));
}
void FadeFlipbookRate::ApplyFinal(FadeData&, Sprite* sprite, const FadeRateStart&) {
    static_cast<sprites::Flipbook*>(sprite)->SetRate(rate_);
}

// --- delay ---

namespace {

struct DelayRecord {
    uint32_t start;
    uint32_t duration;
    Clock* clock;
};

RunRecordPool<DelayRecord>& DelayRuns() {
    static RunRecordPool<DelayRecord> pool;
    return pool;
}

}  // namespace

Delay::Delay(XmlNode* element) {
    if (!element) return;
    hasSprite_ = element->HasAttribute("sprite");
    hasAttribute_ = element->HasAttribute("attribute");
    sprite_.Parse(element->GetAttributeOr("sprite", ""));
    clock_.Parse(element->GetAttributeOr("clock", ""));
    attribute_.Parse(element->GetAttributeOr("attribute", ""));
    element->ReadValue("modifier", modifier_, "");
    invert_ = element->GetBool("invert", false);
    int32_t ms = 0;
    element->ReadMilliseconds("amount", ms, 0);
    amount_ = ms > 0 ? static_cast<uint32_t>(ms) : 0u;
}

uint32_t Delay::DurationFor(float value) const {
    // At -0.0001 the inverse is infinite: the longest delay, not a NaN.
    if (invert_) value = 1.0f / (value + 0.0001f);
    return ClampToUnsigned(static_cast<double>(modifier_.Apply(value)) * 1000.0);
}

int Delay::Execute(const Context* context, void** state) {
    if (auto* run = static_cast<DelayRecord*>(*state)) {
        if (StillRunning(run->clock, run->start, run->duration)) return kActionWait;
        DelayRuns().Give(run);
        *state = nullptr;
        return kActionDone;
    }
    const Context& c = context ? *context : kEmptyContext;
    Clock* clock = nullptr;
    Sprite* sprite = nullptr;
    if (hasSprite_) {
        Layer* layer = nullptr;
        sprite = sprite_.Resolve(c, &layer);
        if (!sprite) return kActionDone;
        clock = SpriteClock(sprite, layer);
    } else {
        clock = GetClock(CV50::TString(clock_.Evaluate(c).c_str()));
    }
    uint32_t duration = amount_;
    if (hasAttribute_) {
        if (!sprite) sprite = sprite_.Resolve(c);
        // No sprite to read the attribute of: nothing to wait for.
        if (!sprite) return kActionDone;
        duration = DurationFor(sprite->GetAttribute(attribute_.Evaluate(c)));
    }
    DelayRecord* run = DelayRuns().Take(DelayRecord{clock->Elapsed(), duration, clock});
    if (!run) return kActionDone;
    *state = run;
    return kActionWait;
}

void Delay::Stop(const Context*, void** state) {
    DelayRuns().Give(static_cast<DelayRecord*>(*state));
    *state = nullptr;
}

size_t Delay::LiveRuns() { return DelayRuns().LiveCount(); }

// --- registration ---

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    // Every pool exists before main.
    FadeAlpha::Pool();
    FadeColor::Pool();
    FadeGlow::Pool();
    FadeScale::Pool();
    FadeAspect::Pool();
    FadeAttribute::Pool();
    FadeFlipbookRate::Pool();
    DelayRuns();
    RegisterAction("fade_alpha", &CreateActionOf<FadeAlpha>);
    RegisterAction("fade_color", &CreateActionOf<FadeColor>);
    RegisterAction("fade_glow", &CreateActionOf<FadeGlow>);
    RegisterAction("fade_scale", &CreateActionOf<FadeScale>);
    RegisterAction("fade_aspect", &CreateActionOf<FadeAspect>);
    RegisterAction("fade_attribute", &CreateActionOf<FadeAttribute>);
    RegisterAction("fade_flipbook_rate", &CreateActionOf<FadeFlipbookRate>);
    RegisterAction("delay", &CreateActionOf<Delay>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
