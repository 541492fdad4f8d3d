// The layer colour fades and fade_background_rate.
#include "framework/library/actions/layerfades.h"

#include "engine/foundation/mathtypes.h"
#include "framework/actions/actionhelpers.h"
#include "framework/actions/timemath.h"
#include "framework/core/clock.h"
#include "framework/core/runrecordpool.h"
#include "framework/scene/background.h"
#include "framework/scene/layer.h"
#include "framework/scene/gamedata.h"

namespace orvel::actions {

namespace {

// Fades a layer's colour, or its background sprite's frame rate, over time. The first Execute call
// takes a record from a pool, notes the start time and value in it, puts it in the state slot and
// waits. Later calls find the record, turn the elapsed time into an eased fraction and write a
// blend of start and target. Once the fraction reaches 1 the target itself is applied, the record
// goes back to its pool and the slot is cleared; Stop gives the record back early. What belongs to
// one run lives in the record, not in the action.
struct ColorRun {
    Layer* layer;
    uint32_t start;
    uint32_t startColor;
    Clock* clock;
};

// Keeps no clock, unlike ColorRun: this fade runs on the layer's own clock, fetched again at every
// step.
struct RateRun {
    Layer* layer;
    uint32_t start;
    float startRate;
};

// One pool per class: foreground, tint, background.
RunRecordPool<ColorRun>& ColorRuns(LayerColor which) {
    // Indexed by the enum's values 0 to 2, so a new colour needs a larger array. A record must go
    // back to the pool of the colour it was taken for.
    static RunRecordPool<ColorRun> pools[3];
    return pools[static_cast<int>(which)];
}

RunRecordPool<RateRun>& RateRuns() {
    static RunRecordPool<RateRun> pool;
    return pool;
}

uint32_t GetColor(const Layer* layer, LayerColor which) {
    switch (which) {
        case LayerColor::kForeground: return layer->GetForegroundColor();
        case LayerColor::kTint: return layer->GetTintColor();
        case LayerColor::kBackground: break;
    }
    return layer->GetBackgroundColor();
}

void SetColor(Layer* layer, LayerColor which, uint32_t argb) {
    switch (which) {
        case LayerColor::kForeground: layer->SetForegroundColor(argb); return;
        case LayerColor::kTint: layer->SetTintColor(argb); return;
        case LayerColor::kBackground: layer->SetBackgroundColor(argb); return;
    }
}

bool HasBackground(const Layer* layer) {
    const Sprite* sprite = layer->GetBackgroundSprite();
    return sprite && sprite->GetTypeId() == sprites::Background::TypeId();
}

}  // namespace

// --- colour fades ---

LayerColorFade::LayerColorFade(XmlNode* element, LayerColor which) : which_(which) {
    // Set before the null check, so an action built without an element acts like one of duration 0
    // instead of keeping the member's 0.0f.
    inverse_ = InverseDuration(0);
    if (!element) return;
    CV50::TColor32 color = CV50::TColor32::FromRaw(target_);
    ReadColor(*element, nullptr, "color", color, CV50::TColor32::FromRaw(0xFF000000u));
    target_ = color.value;
    layer_.Parse(element->GetAttributeOr("layer", ""));
    // Presence is kept apart from the value: without the attribute the fade follows the layer's
    // clock, while an empty one still goes through GetClock.
    hasClock_ = element->HasAttribute("clock");
    clock_.Parse(element->GetAttributeOr("clock", ""));
    int32_t ms = 0;
    element->ReadMilliseconds("duration", ms, 0);
    inverse_ = InverseDuration(ms);
    element->ReadEasing("easing", easing_, &EaseLinear);
}

int LayerColorFade::Execute(const Context* context, void** state) {
    RunRecordPool<ColorRun>& pool = ColorRuns(which_);
    auto* run = static_cast<ColorRun*>(*state);
    if (!run) {
        const Context& c = Of(context);
        Layer* layer = layer_.Resolve(c);
        if (!layer) return kActionDone;
        // A clock named for the first time is created here.
        Clock* clock = hasClock_ ? GetClock(CV50::TString(clock_.Evaluate(c).c_str())) : layer->GetClock();
        // Keeps the clock that gave the start time, as a time from another clock could not be
        // compared with it. The colour is not written on this call, so even a fade of duration 0
        // changes it on the second call at the earliest.
        run = pool.Take(ColorRun{layer, clock->Elapsed(), GetColor(layer, which_), clock});
        if (!run) return kActionDone;
        *state = run;
        return kActionWait;
    }
    const float t = Fraction(easing_, ElapsedSince(run->clock, run->start), inverse_);
    if (t >= 1.0f) {
        SetColor(run->layer, which_, target_);
        pool.Give(run);
        *state = nullptr;
        return kActionDone;
    }
    SetColor(run->layer, which_, LerpColor(run->startColor, target_, t));
    return kActionWait;
}

// Leaves the colour as the last step set it; neither start nor target is written.
void LayerColorFade::Stop(const Context*, void** state) {
    ColorRuns(which_).Give(static_cast<ColorRun*>(*state));
    *state = nullptr;
}

// False before the first Execute call and after the end, when the slot is null.
bool LayerColorFade::RefersTo(const Context*, void** state, const ActionRefKey& key) {
    const auto* run = static_cast<const ColorRun*>(*state);
    return run && key.IsLayer() && run->layer == key.GetLayer();
}

size_t LayerColorFade::LiveRuns() {
    return ColorRuns(LayerColor::kForeground).LiveCount() + ColorRuns(LayerColor::kTint).LiveCount() +
           ColorRuns(LayerColor::kBackground).LiveCount();
}

// --- fade_background_rate ---

FadeBackgroundRate::FadeBackgroundRate(XmlNode* element) {
    inverse_ = InverseDuration(0);
    if (!element) return;
    layer_.Parse(element->GetAttributeOr("layer", ""));
    element->ReadValue("rate", rate_, "");
    int32_t ms = 0;
    element->ReadMilliseconds("duration", ms, 0);
    inverse_ = InverseDuration(ms);
    element->ReadEasing("easing", easing_, &EaseLinear);
}

int FadeBackgroundRate::Execute(const Context* context, void** state) {
    auto* run = static_cast<RateRun*>(*state);
    if (!run) {
        Layer* layer = layer_.Resolve(Of(context));
        // Without a background sprite there is no rate to move.
        if (!layer || !HasBackground(layer)) return kActionDone;
        run = RateRuns().Take(RateRun{layer, layer->GetClock()->Elapsed(), layer->GetBackgroundRate()});
        if (!run) return kActionDone;
        *state = run;
        return kActionWait;
    }
    Layer* layer = run->layer;
    const float t = Fraction(easing_, ElapsedSince(layer->GetClock(), run->start), inverse_);
    if (t >= 1.0f) {
        // The last step hands over the modifier itself, the earlier ones a plain number, so the
        // modifier is not applied again at every step.
        layer->SetBackgroundRate(rate_);
        RateRuns().Give(run);
        *state = nullptr;
        return kActionDone;
    }
    // The target from the base rate, which only the last step's modifier changes.
    float target = 0.0f;
    layer->BackgroundRateTarget(rate_, target);
    // From a start of 10 to a target of 20, a fraction of 0.25 gives 12.5.
    layer->SetBackgroundRateValue(LerpFloat(run->startRate, target, t));
    return kActionWait;
}

void FadeBackgroundRate::Stop(const Context*, void** state) {
    RateRuns().Give(static_cast<RateRun*>(*state));
    *state = nullptr;
}

bool FadeBackgroundRate::RefersTo(const Context*, void** state, const ActionRefKey& key) {
    const auto* run = static_cast<const RateRun*>(*state);
    return run && key.IsLayer() && run->layer == key.GetLayer();
}

size_t FadeBackgroundRate::LiveRuns() { return RateRuns().LiveCount(); }

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    // One call builds all three pools, since the array is a single function-local static.
    ColorRuns(LayerColor::kForeground);
    RateRuns();
    RegisterAction("fade_layer_foreground", &CreateActionOf<FadeLayerForeground>);
    RegisterAction("fade_layer_color", &CreateActionOf<FadeLayerColor>);
    RegisterAction("fade_layer_background", &CreateActionOf<FadeLayerBackground>);
    RegisterAction("fade_background_rate", &CreateActionOf<FadeBackgroundRate>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
