// The timed sprite actions and delay.
#include "framework/library/actions/fades.h"

#include "engine/foundation/mathtypes.h"
#include "framework/actions/actionhelpers.h"
#include "framework/core/clock.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"
#include "framework/scene/gamedata.h"

namespace orvel::actions {

// Runs the timed sprite fades through one shared template, and a separate delay action. A fade run
// takes a record from its class's pool, Begin captures the start values of the sprite and the
// accepted set members, and Step turns elapsed clock time into a fraction that the derived class
// applies to them. Begin and Step return true once the run is finished. Both measure time with
// SpriteClock, which prefers the sprite's own clock, then the layer's, then the default one. Delay
// keeps its own small record and checks the time itself in Execute.
Clock* SpriteClock(const Sprite* sprite, const Layer* layer) {
    if (sprite && sprite->GetClock()) return sprite->GetClock();
    if (layer) return layer->GetClock();
    return GetDefaultClock();
}

// --- the shared fade ---

template <typename Derived, typename Start>
TimedFade<Derived, Start>::TimedFade(XmlNode* element, const char* spriteAttribute, bool readSet, bool immediate)
    : SpriteAction(element) {
    // A negative inverse_ marks the immediate form, which Begin tests for. It is set before the
    // null check so that an action built without an element has a valid value too.
    inverse_ = immediate ? -1.0f : InverseDuration(0);
    if (!element) return;
    sprite_.Parse(element->GetAttributeOr(spriteAttribute, ""));
    std::string_view setText = element->GetAttributeOr("sprite_set", "");
    if (readSet) {
        // A non-empty set attribute wins over sprite_set; an empty one is ignored, so sprite_set
        // still counts.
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

// Resolves the target afresh for each run, so the action itself holds no sprite. The layer comes
// from the reference when that supplies one, otherwise from the sprite; it is kept because the
// clock may be chosen by it. Without a sprite no record is taken and the result is null.
template <typename Derived, typename Start>
SpriteAction::SpriteActionData* TimedFade<Derived, Start>::CreateData(const Context* context) {
    const Context& c = Of(context);
    Layer* layer = nullptr;
    Sprite* sprite = typed_ ? sprite_.ResolveTyped(c, &layer) : sprite_.Resolve(c, &layer);
    if (!sprite) return nullptr;
    if (!layer) layer = sprite->GetLayer();
    return Derived::Pool().Take(layer, sprite);
}

template <typename Derived, typename Start>
void TimedFade<Derived, Start>::DestroyData(SpriteActionData* data) {
    // Each fade class has a pool of its own record type, so the base pointer is cast back before
    // the record is returned.
    Derived::Pool().Give(static_cast<typename Derived::FadeData*>(data));
}

// Returns true when the fade is already complete and false when Step must carry it on. The timed
// path writes nothing to the sprites: it only records the start time and the start values.
template <typename Derived, typename Start>
bool TimedFade<Derived, Start>::Begin(const Context* context, SpriteActionData* base) {
    auto& data = static_cast<typename Derived::FadeData&>(*base);
    Derived& self = Self();
    SpriteSet* set = set_.IsEmpty() ? nullptr : set_.Resolve(Of(context));
    if (inverse_ < 0.0f) {
        // No duration: each sprite takes the target at once.
        Start from{};
        // The one start value is reused for each sprite, so Capture must come before ApplyFinal
        // every time: fade_scale and fade_glow finish on a target that Capture computed from that
        // very sprite.
        self.Capture(context, data, data.sprite, from);
        self.ApplyFinal(data, data.sprite, from);
        if (set) {
            set->BeginIterate();
            for (uint32_t i = 0; i < set->Count(); ++i) {
                Sprite* s = set->GetEntry(i);
                // Null entries are passed over, as are sprites the fade does not accept, so a set
                // may mix kinds of sprites.
                if (!s || !Accepts(s)) continue;
                self.Capture(context, data, s, from);
                self.ApplyFinal(data, s, from);
            }
            set->EndIterate();
        }
        return true;
    }
    data.start = SpriteClock(data.sprite, data.layer)->Elapsed();
    self.Capture(context, data, data.sprite, data.self);
    if (set) {
        set->BeginIterate();
        // Count() is an upper bound, because skipped entries add no member; reserving it spares
        // reallocations while the loop fills the vector.
        data.members.reserve(set->Count());
        for (uint32_t i = 0; i < set->Count(); ++i) {
            FadeMember<Start> m{};
            m.sprite = set->GetEntry(i, &m.layer);
            if (!m.sprite || !Accepts(m.sprite)) continue;
            self.Capture(context, data, m.sprite, m.start);
            data.members.push_back(m);
        }
        set->EndIterate();
    }
    return false;
}

// Each step starts again from the captured values, not from what the previous step wrote, so
// rounding does not build up and a long gap between steps still lands at the right point of the
// curve.
template <typename Derived, typename Start>
bool TimedFade<Derived, Start>::Step(const Context* /*context*/, SpriteActionData* base) {
    auto& data = static_cast<typename Derived::FadeData&>(*base);
    Derived& self = Self();
    const float t = Fraction(easing_, ElapsedSince(SpriteClock(data.sprite, data.layer), data.start), inverse_);
    // The end goes through ApplyFinal instead of Apply, so the sprites finish on the exact target
    // even when time has overshot the duration or interpolation would round.
    if (t >= 1.0f) {
        self.ApplyFinal(data, data.sprite, data.self);
        for (const FadeMember<Start>& m : data.members) self.ApplyFinal(data, m.sprite, m.start);
        return true;
    }
    self.Apply(data, data.sprite, data.self, t);
    for (const FadeMember<Start>& m : data.members) self.Apply(data, m.sprite, m.start, t);
    return false;
}

// Compares only the set's members, not the run's own sprite. Members are held as plain pointers
// that Step dereferences, so each one recorded in Begin has to be reported here.
template <typename Derived, typename Start>
bool TimedFade<Derived, Start>::RefersToTarget(const Context* /*context*/, SpriteActionData* base,
                                               const ActionRefKey& key) {
    auto& data = static_cast<typename Derived::FadeData&>(*base);
    for (const FadeMember<Start>& m : data.members) {
        if (Matches(m.layer, m.sprite, key)) return true;
    }
    return false;
}

// The template's bodies are in this file and the header declares these instantiations extern. A
// new fade needs a line in both places.
template class TimedFade<FadeAlpha, FadeAlphaStart>;
template class TimedFade<FadeColor, FadeColorStart>;
template class TimedFade<FadeGlow, FadeGlowStart>;
template class TimedFade<FadeScale, FadeScaleStart>;
template class TimedFade<FadeAspect, FadeAspectStart>;
template class TimedFade<FadeAttribute, FadeAttributeStart>;
template class TimedFade<FadeFlipbookRate, FadeRateStart>;

namespace {

// Alpha sits in the top byte: WithAlpha(0xFF336699, 0x80) gives 0x80336699. Only the low eight
// bits of alpha survive the shift.
uint32_t WithAlpha(uint32_t color, uint32_t alpha) { return (alpha << 24) | (color & 0x00FFFFFFu); }

}  // namespace

// --- fade_alpha ---

FadeAlpha::FadeAlpha(XmlNode* element) : TimedFade(element, "sprite", true, true) {
    uint32_t alpha = 0;
    if (element) element->ReadUInt("alpha", alpha, 0);
    // Values above 255 wrap instead of clamping: 300 becomes 44, and 256 becomes 0.
    target_ = static_cast<uint8_t>(alpha & 0xFFu);
}

// The pool is a function-local static, built on the first call and shared by all fade_alpha
// actions. RegisterElements makes that call early; the other fades follow the same pattern.
RunRecordPool<FadeAlpha::FadeData>& FadeAlpha::Pool() {
    static RunRecordPool<FadeData> pool;
    return pool;
}

void FadeAlpha::Capture(const Context*, FadeData&, Sprite* sprite, FadeAlphaStart& from) {
    from.alpha = static_cast<uint8_t>(sprite->GetColor() >> 24);
}
// Only the alpha byte: red, green and blue changed meanwhile stay.
void FadeAlpha::Apply(FadeData&, Sprite* sprite, const FadeAlphaStart& from, float t) {
    sprite->SetColor(WithAlpha(sprite->GetColor(), LerpByte(from.alpha, target_, t)));
}
void FadeAlpha::ApplyFinal(FadeData&, Sprite* sprite, const FadeAlphaStart&) {
    sprite->SetColor(WithAlpha(sprite->GetColor(), target_));
}

// --- fade_color ---

FadeColor::FadeColor(XmlNode* element) : TimedFade(element, "sprite", true, true) {
    target_ = ReadColorValue(element, nullptr, "color", 0xFFFFFFFFu);
}

RunRecordPool<FadeColor::FadeData>& FadeColor::Pool() {
    static RunRecordPool<FadeData> pool;
    return pool;
}

void FadeColor::Capture(const Context*, FadeData&, Sprite* sprite, FadeColorStart& from) {
    from.color = sprite->GetColor();
}
void FadeColor::Apply(FadeData&, Sprite* sprite, const FadeColorStart& from, float t) {
    sprite->SetColor(LerpColor(from.color, target_, t));
}
// Writes the whole colour, alpha byte included, so unlike fade_alpha it overwrites whatever else
// changed the sprite's colour during the fade.
void FadeColor::ApplyFinal(FadeData&, Sprite* sprite, const FadeColorStart&) { sprite->SetColor(target_); }

// --- fade_glow ---

FadeGlow::FadeGlow(XmlNode* element) : TimedFade(element, "sprite", true, false) {
    // The base is told not to finish immediately, so even without a duration the glow is first
    // written in Step, not in Begin.
    target_ = ReadColorValue(element, nullptr, "color", 0x00FFFFFFu);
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
    // The modifier is applied once, to the strength at the start. Apply and ApplyFinal use the
    // stored result, so a relative size gives each sprite its own target.
    from.targetStrength = size_.Apply(from.strength);
}
void FadeGlow::Apply(FadeData&, Sprite* sprite, const FadeGlowStart& from, float t) {
    sprite->SetGlow(LerpColor(from.color, target_, t), LerpFloat(from.strength, from.targetStrength, t));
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
    // Fixing the target here keeps a relative modifier from compounding: with "*2" a scale of 1.5
    // gets the target 3.0, and at t = 0.5 Apply sets 2.25.
    from.target = scale_.Apply(from.scale);
}
void FadeScale::Apply(FadeData&, Sprite* sprite, const FadeScaleStart& from, float t) {
    sprite->SetScale(LerpFloat(from.scale, from.target, t));
}
void FadeScale::ApplyFinal(FadeData&, Sprite* sprite, const FadeScaleStart& from) { sprite->SetScale(from.target); }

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
void FadeAspect::Apply(FadeData&, Sprite* sprite, const FadeAspectStart& from, float t) {
    sprite->SetAspect(LerpFloat(from.aspect, target_, t));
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

// The attribute's name is evaluated once, as the run begins.
bool FadeAttribute::Begin(const Context* context, SpriteActionData* data) {
    // The name must be in the record before the shared Begin runs, because Capture reads it there,
    // and so does ApplyFinal in the immediate form. It is stored per run, as the same action may
    // evaluate it differently in another context.
    attribute_.Evaluate(Of(context), static_cast<FadeData*>(data)->attribute);
    return TimedFade::Begin(context, data);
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

// --- fade_flipbook_rate ---

FadeFlipbookRate::FadeFlipbookRate(XmlNode* element) : TimedFade(element, "flipbook", false, false) {
    // A marker stands for its flipbook.
    typed_ = true;
    // With typed_ set, CreateData resolves through ResolveTyped, which works with the type
    // required here.
    sprite_.SetRequiredType(sprites::Flipbook::TypeId());
    if (element) element->ReadValue("rate", rate_, "");
}

RunRecordPool<FadeFlipbookRate::FadeData>& FadeFlipbookRate::Pool() {
    static RunRecordPool<FadeData> pool;
    return pool;
}

// Filters set members only; the run's own sprite does not pass through this check. The casts to
// Flipbook in the methods below rely on it for the members.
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
// Hands over the modifier itself, not the last interpolated value, so the flipbook works out its
// final rate as it would for a direct change.
void FadeFlipbookRate::ApplyFinal(FadeData&, Sprite* sprite, const FadeRateStart&) {
    static_cast<sprites::Flipbook*>(sprite)->SetRate(rate_);
}

// --- delay ---

namespace {

// One waiting run: the clock's reading at the start and the length in milliseconds, both fixed for
// the whole wait. The clock is borrowed, not owned.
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
    // Presence is recorded apart from content, because Execute chooses the clock and the source of
    // the duration by whether the attributes were written at all.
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

// Inverts first, then modifies, then turns seconds into milliseconds. Without inversion, 0.5 with
// "*2" gives 1000 ms; an inverted 0 becomes about 10000 seconds before the modifier. The
// multiplication is done in double, which has room for any finite float times 1000.
uint32_t Delay::DurationFor(float value) const {
    // At -0.0001 the inverse is infinite: the longest delay, not a NaN.
    if (invert_) value = 1.0f / (value + 0.0001f);
    return ClampToUnsigned(static_cast<double>(modifier_.Apply(value)) * 1000.0);
}

int Delay::Execute(const Context* context, void** state) {
    // A record in state means the wait has begun. Neither the sprite nor the attribute is looked
    // at again, so changing the attribute now does not alter a running delay.
    if (auto* run = static_cast<DelayRecord*>(*state)) {
        if (StillRunning(run->clock, run->start, run->duration)) return kActionWait;
        DelayRuns().Give(run);
        *state = nullptr;
        return kActionDone;
    }
    const Context& c = Of(context);
    Clock* clock = nullptr;
    Sprite* sprite = nullptr;
    if (hasSprite_) {
        Layer* layer = nullptr;
        sprite = sprite_.Resolve(c, &layer);
        if (!sprite) return kActionDone;
        // A sprite reference decides the clock by itself; the clock attribute is read only without
        // one.
        clock = SpriteClock(sprite, layer);
    } else {
        clock = GetClock(CV50::TString(clock_.Evaluate(c).c_str()));
    }
    uint32_t duration = amount_;
    if (hasAttribute_) {
        // Without a sprite attribute the wait runs on the named clock, yet the value still has to
        // come from a sprite, so the reference is resolved here against the context.
        if (!sprite) sprite = sprite_.Resolve(c);
        // No sprite to read the attribute of: nothing to wait for.
        if (!sprite) return kActionDone;
        duration = DurationFor(sprite->GetAttribute(attribute_.Evaluate(c)));
    }
    DelayRecord* run = DelayRuns().Take(DelayRecord{clock->Elapsed(), duration, clock});
    // If the pool yields no record there is nowhere to keep the start time, so the action ends
    // without waiting.
    if (!run) return kActionDone;
    *state = run;
    // The first call waits even for a duration of 0; the time is first checked on the next call.
    return kActionWait;
}

// For a run cut short from outside. A wait that ends normally returns its record in Execute, so
// each record goes back once.
void Delay::Stop(const Context*, void** state) {
    DelayRuns().Give(static_cast<DelayRecord*>(*state));
    *state = nullptr;
}

// Counts the waiting runs of all delay actions together, since they share one pool.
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
    // The names are the XML elements that create each action. A new fade needs its pool touched
    // above as well as an entry here.
    RegisterAction("fade_alpha", &CreateActionOf<FadeAlpha>);
    RegisterAction("fade_color", &CreateActionOf<FadeColor>);
    RegisterAction("fade_glow", &CreateActionOf<FadeGlow>);
    RegisterAction("fade_scale", &CreateActionOf<FadeScale>);
    RegisterAction("fade_aspect", &CreateActionOf<FadeAspect>);
    RegisterAction("fade_attribute", &CreateActionOf<FadeAttribute>);
    RegisterAction("fade_flipbook_rate", &CreateActionOf<FadeFlipbookRate>);
    RegisterAction("delay", &CreateActionOf<Delay>);
}

// The comma expression calls RegisterElements for its effect and then yields true; the variable
// exists only to trigger the call.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
