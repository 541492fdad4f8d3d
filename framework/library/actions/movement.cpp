// fade_angle, move_to and transform_item.
#include "framework/library/actions/movement.h"

#include <cmath>

#include "framework/actions/actionhelpers.h"
#include "framework/core/clock.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/drag.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"
#include "framework/scene/transformer.h"

namespace orvel::actions {

namespace {

// Clockwise on screen (y grows downward), as sprite angles turn.
FloatPoint Rotated(FloatPoint p, float radians) {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    return FloatPoint(p.x * c - p.y * s, p.x * s + p.y * c);
}

FloatPoint Plus(FloatPoint a, FloatPoint b) { return FloatPoint(a.x + b.x, a.y + b.y); }
FloatPoint Times(FloatPoint a, float t) { return FloatPoint(a.x * t, a.y * t); }

bool IsAbsolute(const ValueModifier<float>& m) {
    return m.GetOperation() == ModifierOp::kSet || m.GetOperation() == ModifierOp::kSetNegated;
}

// A duration attribute in whole milliseconds; a negative one counts as none.
uint32_t ReadDuration(XmlNode* element, const char* name) {
    int32_t ms = 0;
    if (element) element->ReadMilliseconds(name, ms, 0);
    return ms > 0 ? static_cast<uint32_t>(ms) : 0u;
}

// The sprite and its layer (the sprite's own when the reference gives none).
Sprite* ResolveSprite(const ObjectRef& ref, const Context* context, Layer** outLayer) {
    Layer* layer = nullptr;
    Sprite* sprite = ref.Resolve(Of(context), &layer);
    if (sprite && !layer) layer = sprite->GetLayer();
    *outLayer = layer;
    return sprite;
}

}  // namespace

// --- fade_angle ---

uint32_t FadeAngle::ParseMode(std::string_view text) {
    if (text.empty() || text == "match") return kModeMatch;
    if (text == "none") return kModeNone;
    if (text == "apply") return kModeApply;
    return kModeCopy;
}

FadeAngle::FadeAngle(XmlNode* element) : SpriteAction(element) {
    if (!element) return;
    sprite_.Parse(element->GetAttributeOr("sprite", ""));
    set_.Parse(element->GetAttributeOr("sprite_set", ""));
    move_ = element->GetBool("move", true);
    mode_ = ParseMode(element->GetAttributeOr("mode", ""));
    infinite_ = element->GetBool("infinite", false);
    element->ReadDegreesValue("angle", angle_, "");
    const uint32_t ms = ReadDuration(element, "duration");
    inverse_ = ms > 0 ? InverseDuration(static_cast<int32_t>(ms)) : -1.0f;
    element->ReadEasing("easing", easing_, &EaseLinear);
}

RunRecordPool<FadeAngle::FadeData>& FadeAngle::Pool() {
    static RunRecordPool<FadeData> pool;
    return pool;
}

SpriteAction::SpriteActionData* FadeAngle::CreateData(const Context* context) {
    Layer* layer = nullptr;
    Sprite* sprite = ResolveSprite(sprite_, context, &layer);
    return sprite ? Pool().Take(layer, sprite) : nullptr;
}

void FadeAngle::DestroyData(SpriteActionData* data) { Pool().Give(static_cast<FadeData*>(data)); }

float FadeAngle::TargetFor(float start) const {
    const float target = angle_.Apply(start);
    return IsAbsolute(angle_) ? start + AngleDifference(start, target) : target;
}

void FadeAngle::Settle(FadeData& data) const {
    Sprite* sprite = data.sprite;
    sprite->SetAngle(data.targetAngle);
    sprite->WrapAngle();
    const float turn = data.targetAngle - data.startAngle;
    for (Member& m : data.members) {
        m.sprite->SetAngle(m.target);
        m.sprite->WrapAngle();
        if (move_) m.sprite->SetPosition(Plus(sprite->GetPosition(), Rotated(m.offset, turn)));
    }
}

bool FadeAngle::Begin(const Context* context, SpriteActionData* base) {
    auto& data = static_cast<FadeData&>(*base);
    Sprite* sprite = data.sprite;
    data.start = SpriteClock(sprite, data.layer)->Elapsed();
    data.startAngle = sprite->GetAngle();
    data.targetAngle = TargetFor(data.startAngle);
    if (!set_.IsEmpty()) {
        if (SpriteSet* set = set_.Resolve(Of(context))) {
            set->BeginIterate();
            data.members.reserve(set->Count());
            for (uint32_t i = 0; i < set->Count(); ++i) {
                Member m;
                m.sprite = set->GetEntry(i, &m.layer);
                if (!m.sprite || m.sprite == sprite) continue;
                const float own = m.sprite->GetAngle();
                switch (mode_) {
                    case kModeNone: m.start = m.target = own; break;
                    case kModeApply:
                        m.start = own;
                        m.target = TargetFor(own);
                        break;
                    case kModeCopy:
                        m.start = data.startAngle;
                        m.target = data.targetAngle;
                        break;
                    default:
                        m.start = own;
                        m.target = own + (data.targetAngle - data.startAngle);
                        break;
                }
                if (move_) {
                    const FloatPoint p = m.sprite->GetPosition();
                    const FloatPoint c = sprite->GetPosition();
                    m.offset = FloatPoint(p.x - c.x, p.y - c.y);
                }
                data.members.push_back(m);
            }
            set->EndIterate();
        }
    }
    if (inverse_ < 0.0f) {
        Settle(data);
        return true;
    }
    return false;
}

bool FadeAngle::Step(const Context* /*context*/, SpriteActionData* base) {
    auto& data = static_cast<FadeData&>(*base);
    Sprite* sprite = data.sprite;
    const float t = Fraction(easing_, ElapsedSince(SpriteClock(sprite, data.layer), data.start), inverse_);
    if (!infinite_ && t >= 1.0f) {
        Settle(data);
        return true;
    }
    sprite->SetAngle(LerpFloat(data.startAngle, data.targetAngle, t));
    const float turn = (data.targetAngle - data.startAngle) * t;
    for (Member& m : data.members) {
        m.sprite->SetAngle(LerpFloat(m.start, m.target, t));
        if (move_) m.sprite->SetPosition(Plus(sprite->GetPosition(), Rotated(m.offset, turn)));
    }
    return false;
}

bool FadeAngle::RefersToTarget(const Context*, SpriteActionData* base, const ActionRefKey& key) {
    for (const Member& m : static_cast<FadeData*>(base)->members) {
        if (Matches(m.layer, m.sprite, key)) return true;
    }
    return false;
}

// --- move_to ---

MoveTo::MoveTo(XmlNode* element) : SpriteAction(element) {
    if (!element) return;
    sprite_.Parse(element->GetAttributeOr("sprite", ""));
    target_.Parse(element->GetAttributeOr("target", ""));
    attachPoint_.Parse(element->GetAttributeOr("attach_point", ""));
    crossDuration_ = element->GetBool("cross_duration", false);
    std::string_view setText = element->GetAttributeOr("sprite_set", "");
    const char* alias = element->GetAttribute("set");
    if (alias && *alias) setText = alias;
    set_.Parse(setText);
    duration_ = ReadDuration(element, "duration");
    element->ReadEasing("easing", easing_, &EaseLinear);
}

RunRecordPool<MoveTo::MoveData>& MoveTo::Pool() {
    static RunRecordPool<MoveData> pool;
    return pool;
}

SpriteAction::SpriteActionData* MoveTo::CreateData(const Context* context) {
    Layer* layer = nullptr;
    Sprite* sprite = ResolveSprite(sprite_, context, &layer);
    return sprite ? Pool().Take(layer, sprite) : nullptr;
}

void MoveTo::DestroyData(SpriteActionData* data) { Pool().Give(static_cast<MoveData*>(data)); }

void MoveTo::Place(MoveData& data, float t) {
    const FloatPoint step = Times(data.displacement, t);
    data.sprite->SetPosition(Plus(data.startPosition, step));
    for (Member& m : data.members) m.sprite->SetPosition(Plus(m.start, step));
}

bool MoveTo::Begin(const Context* context, SpriteActionData* base) {
    auto& data = static_cast<MoveData&>(*base);
    const Context& c = Of(context);
    Sprite* sprite = data.sprite;
    data.start = SpriteClock(sprite, data.layer)->Elapsed();
    data.startPosition = sprite->GetPosition();
    // A sprite without a layer (a cursor's) has no frame to move in.
    if (!data.layer) return true;
    Layer* targetLayer = nullptr;
    Sprite* target = ResolveSprite(target_, context, &targetLayer);
    if (!target || !targetLayer) return true;

    FloatPoint point;
    if (!attachPoint_.IsEmpty()) {
        if (target->GetTypeId() != sprites::Flipbook::TypeId()) return true;
        auto* flipbook = static_cast<sprites::Flipbook*>(target);
        std::string scratch;
        const int32_t index = flipbook->FindAttachPoint(attachPoint_.View(c, scratch));
        if (index < 0 || !flipbook->GetAttachPoint(index, point)) return true;
    }
    target->LocalToLayer(point);

    if (!set_.IsEmpty()) {
        if (SpriteSet* set = set_.Resolve(c)) {
            set->BeginIterate();
            data.members.reserve(set->Count());
            for (uint32_t i = 0; i < set->Count(); ++i) {
                Member m;
                m.sprite = set->GetEntry(i, &m.layer);
                if (!m.sprite) continue;
                m.start = m.sprite->GetPosition();
                data.members.push_back(m);
            }
            set->EndIterate();
        }
    }

    const int32_t given = static_cast<int32_t>(duration_);
    const int32_t answered = data.layer->OffsetFromSprite(sprite, point, targetLayer, given, data.displacement);
    uint32_t duration = answered > 0 ? static_cast<uint32_t>(answered) : 0u;
    if (duration == 0) {
        Place(data, 1.0f);
        return true;
    }
    if (crossDuration_ && answered == given) {
        int32_t width = 0;
        int32_t height = 0;
        data.layer->GetSize(width, height);
        // A layer without a width has no crossing time: the given duration stands.
        if (width > 0) {
            const double length = std::hypot(double(data.displacement.x), double(data.displacement.y));
            duration = ClampToUnsigned(double(duration) * length / double(width));
        }
    }
    data.inverse = duration > 0 ? 1.0f / static_cast<float>(duration) : InverseDuration(0);
    return false;
}

bool MoveTo::Step(const Context* /*context*/, SpriteActionData* base) {
    auto& data = static_cast<MoveData&>(*base);
    const float t = Fraction(easing_, ElapsedSince(SpriteClock(data.sprite, data.layer), data.start), data.inverse);
    if (t >= 1.0f) {
        Place(data, 1.0f);
        return true;
    }
    Place(data, t);
    return false;
}

bool MoveTo::RefersToTarget(const Context*, SpriteActionData* base, const ActionRefKey& key) {
    for (const Member& m : static_cast<MoveData*>(base)->members) {
        if (Matches(m.layer, m.sprite, key)) return true;
    }
    return false;
}

// --- transform_item ---

TransformItem::TransformItem(XmlNode* element) : SpriteAction(element) {
    if (!element) return;
    sprite_.Parse(element->GetAttributeOr("sprite", ""));
    item_.Parse(element->GetAttributeOr("item", ""));
    startActions_.Parse(element->GetAttributeOr("start_actions", ""), false);
    endActions_.Parse(element->GetAttributeOr("end_actions", ""), false);
    progress_.Parse(element->GetAttributeOr("progress_attribute", ""));
    forceInt_ = element->GetBool("force_int", true);
}

RunRecordPool<TransformItem::TransformData>& TransformItem::Pool() {
    static RunRecordPool<TransformData> pool;
    return pool;
}

SpriteAction::SpriteActionData* TransformItem::CreateData(const Context* context) {
    Layer* layer = nullptr;
    Sprite* sprite = ResolveSprite(sprite_, context, &layer);
    if (!sprite) return nullptr;
    Layer* itemLayer = nullptr;
    Sprite* item = ResolveSprite(item_, context, &itemLayer);
    if (!item) return nullptr;
    TransformData* data = Pool().Take(layer, sprite);
    if (data) {
        data->item = item;
        data->itemLayer = itemLayer;
    }
    return data;
}

void TransformItem::DestroyData(SpriteActionData* data) { Pool().Give(static_cast<TransformData*>(data)); }

bool TransformItem::Begin(const Context* context, SpriteActionData* base) {
    auto& data = static_cast<TransformData&>(*base);
    const Context& c = Of(context);
    Transformer* transformer = GetTransformer(data.sprite);
    if (!transformer) return true;
    progress_.Evaluate(c, data.progress);
    Transformation chosen;
    if (!transformer->Match(data.item, chosen)) return true;
    data.duration = chosen.duration;
    data.output = chosen.output;
    data.outputModifier = chosen.outputModifier;
    data.tested = chosen.tested;
    data.reset = chosen.reset;
    // The default clock, whatever clock the sprite keeps.
    data.start = GetClock(CV50::TString())->Elapsed();
    if (!startActions_.IsEmpty()) ActionList::Run(startActions_.Resolve(c), c);
    return false;
}

bool TransformItem::Step(const Context* context, SpriteActionData* base) {
    auto& data = static_cast<TransformData&>(*base);
    const uint32_t elapsed = GetClock(CV50::TString())->Elapsed() - data.start;
    if (elapsed > data.duration) {
        Sprite* item = data.item;
        if (data.reset && data.output != data.tested) item->SetAttribute(data.tested, 0.0f);
        float value = data.outputModifier.Apply(item->GetAttribute(data.output));
        if (forceInt_) value = std::round(value);
        item->SetAttribute(data.output, value);
        if (!data.progress.empty()) data.sprite->SetAttribute(data.progress, 0.0f);
        if (!endActions_.IsEmpty()) {
            const Context& c = Of(context);
            ActionList::Run(endActions_.Resolve(c), c);
        }
        return true;
    }
    if (data.duration != 0 && !data.progress.empty()) {
        float fraction = static_cast<float>(elapsed) / static_cast<float>(data.duration);
        fraction = fraction < 0.000001f ? 0.000001f : fraction > 0.999999f ? 0.999999f : fraction;
        data.sprite->SetAttribute(data.progress, fraction);
    }
    return false;
}

bool TransformItem::RefersToTarget(const Context*, SpriteActionData* base, const ActionRefKey& key) {
    auto& data = static_cast<TransformData&>(*base);
    return Matches(data.itemLayer, data.item, key);
}

// --- registration ---

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    FadeAngle::Pool();
    MoveTo::Pool();
    TransformItem::Pool();
    RegisterAction("fade_angle", &CreateActionOf<FadeAngle>);
    RegisterAction("move_to", &CreateActionOf<MoveTo>);
    RegisterAction("transform_item", &CreateActionOf<TransformItem>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
