// The attribute filters.
#include "framework/behaviours/attributefilters.h"

#include <cmath>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/mathtypes.h"
#include "framework/actions/timemath.h"
#include "framework/actions/context.h"
#include "framework/behaviours/behaviourmath.h"
#include "framework/behaviours/emitter.h"
#include "framework/core/display.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/pointer.h"
#include "framework/scene/sprite.h"
#include "framework/sound/audio.h"
#include "framework/scene/gamedata.h"

namespace orvel::filters {

using CV50::DebugLog;
using CV50::FormatArgs;

// --- track_to_attribute ---

Filter* TrackToAttribute::Create(const Context& context, const XmlNode* element) {
    auto* f = new TrackToAttribute;
    // Without an element both location names stay empty, and Update returns at once.
    if (!element) return f;
    f->target_.Resolve(element, "target_sprite", context);
    f->pointer_ = ResolvePointerAttribute(element, "target_pointer", context);
    f->bounds_.Resolve(element, "bounds", context);
    f->xLoc_ = EvaluateName(element, "x_loc", context);
    f->yLoc_ = EvaluateName(element, "y_loc", context);
    element->ReadBool("x_flip", f->xFlip_, false);
    element->ReadBool("y_flip", f->yFlip_, false);
    return f;
}

void TrackToAttribute::Update(Sprite* sprite, const AttachedObject*) {
    if (xLoc_.empty() && yLoc_.empty()) return;
    Layer* targetLayer = nullptr;
    Sprite* target = target_.Get(&targetLayer);
    Pointer* pointer = pointer_.Get();
    if (!target && !pointer) return;
    // The target's layer comes first even when a pointer supplies the point; the carrier's layer
    // serves only when there is no target.
    Layer* layer = target ? targetLayer : CurrentLayer(sprite);
    FloatRect r;
    Layer* boundsLayer = nullptr;
    if (Sprite* bounds = bounds_.Get(&boundsLayer)) {
        IntRect world;
        bounds->GetWorldBounds(world);
        // Rectangle and point are both brought to display coordinates, so the bounds sprite, the
        // target and the pointer can be compared although they may lie on different layers.
        r = ToDisplayRect(world, boundsLayer);
    } else if (layer) {
        int32_t w = 0, h = 0;
        layer->GetSize(w, h);
        // Without a live bounds sprite the whole layer, from 0 to its size, is the rectangle.
        r = ToDisplayRect(IntRect{0, w, 0, h}, layer);
    } else {
        return;
    }
    // A live pointer wins over the target sprite. When there is no pointer the target cannot be
    // null, because the earlier test returned if both were missing.
    const FloatPoint p = pointer ? PointerPosition(*pointer) : ToDisplayPoint(target->GetPosition(), layer);
    // A rectangle without width (height) gives no fraction on that axis.
    const auto write = [sprite](const std::string& name, float at, float lo, float hi, bool flip) {
        if (name.empty() || hi == lo) return;
        // A point at 150 between 100 and 300 gives 0.25, or 0.75 when flipped. Points outside the
        // rectangle are clamped below to 0 or 1.
        float f = (at - lo) / (hi - lo);
        if (flip) f = 1.0f - f;
        if (f > 1.0f) f = 1.0f;
        // Written as a negation so that NaN becomes 0 too.
        if (!(f >= 0.0f)) f = 0.0f;
        sprite->SetAttribute(name, f);
    };
    write(xLoc_, p.x, r.left, r.right, xFlip_);
    write(yLoc_, p.y, r.top, r.bottom, yFlip_);
}

// --- proximity_attribute ---

Filter* ProximityAttribute::Create(const Context& context, const XmlNode* element) {
    const std::string attribute = EvaluateName(element, "attribute", context);
    // Checked before the filter is allocated, so this return leaves nothing to free.
    if (attribute.empty()) {
        DebugLog(FormatArgs("Warning: %s lacks %s", "proximity_attribute", "attribute"));
        return nullptr;
    }
    auto* f = new ProximityAttribute;
    f->attribute_ = attribute;
    f->target_.Resolve(element, "proximity_sprite", context);
    f->pointer_ = ResolvePointerAttribute(element, "pointer", context);
    element->ReadFloat("min", f->min_, 0.0f);
    element->ReadFloat("max", f->max_, 1.0f);
    element->ReadPercent("min_dist", f->minDist_, 0.0f);
    element->ReadPercent("max_dist", f->maxDist_, 20.0f);
    return f;
}

void ProximityAttribute::Update(Sprite* sprite, const AttachedObject*) {
    FloatPoint t;
    Layer* targetLayer = nullptr;
    // The pointer is tried first, then the sprite. With neither alive the attribute keeps the
    // value it had.
    if (Pointer* pointer = pointer_.Get()) {
        t = PointerPosition(*pointer);
    } else if (Sprite* target = target_.Get(&targetLayer)) {
        t = ToDisplayPoint(target->GetPosition(), targetLayer);
    } else {
        return;
    }
    const FloatPoint o = ToDisplayPoint(sprite->GetPosition(), CurrentLayer(sprite));
    const float d = std::hypot(o.x - t.x, o.y - t.y);
    int32_t w = 0;
    GetDisplaySize(&w, nullptr);
    // Both distances are shares of the display width, whatever the direction to the target: on a
    // display 1000 wide, a max_dist share of 0.2 is reached 200 away, vertically as well.
    const float f = UnitFraction(d, float(w) * minDist_, float(w) * maxDist_);
    sprite->SetAttribute(attribute_, actions::LerpFloat(min_, max_, f));
}

// --- the looks of lerp and fade_with_attribute ---

bool AttributeLook::Read(const char* kind, const Context& context, const XmlNode* element, float maxDefault) {
    attribute = EvaluateName(element, "attribute", context);
    if (attribute.empty()) {
        DebugLog(FormatArgs("Warning: %s lacks %s", kind, "attribute"));
        return false;
    }
    attrSprite.Resolve(element, "attr_sprite", context);
    element->ReadFloat("min", min, 0.0f);
    // The caller chooses the default of max: lerp passes 1 and fade_with_attribute passes 0.
    element->ReadFloat("max", max, maxDefault);
    // Each look is switched on by its start attribute alone; an end attribute without its start
    // has no effect. A start without an end runs towards the end's default, which is white for the
    // colours, 1 for the scale and 0 for the angle.
    color = element->HasAttribute("start_color");
    if (color) {
        startColor = ReadColorValue(element, &context, "start_color", 0xFFFFFFFFu);
        endColor = ReadColorValue(element, &context, "end_color", 0xFFFFFFFFu);
    }
    glow = element->HasAttribute("start_glow");
    if (glow) {
        startGlow = ReadColorValue(element, &context, "start_glow", 0xFFFFFFFFu);
        endGlow = ReadColorValue(element, &context, "end_glow", 0xFFFFFFFFu);
    }
    scale = element->ReadFloat("start_scale", startScale, 1.0f);
    element->ReadFloat("end_scale", endScale, 1.0f);
    angle = element->ReadDegrees("start_angle", startAngle, 0.0f);
    element->ReadDegrees("end_angle", endAngle, 0.0f);
    marks = element->HasAttribute("start_mark");
    if (marks) {
        startMark.Resolve(element, "start_mark", context);
        endMark.Resolve(element, "end_mark", context);
    }
    return true;
}

float AttributeLook::Fraction(Sprite* carrier) const {
    // Looked up on each call, so once the named sprite is gone the carrier's own attribute is read
    // instead.
    Sprite* source = attrSprite.Get(nullptr);
    const float v = (source ? source : carrier)->GetAttribute(attribute);
    return UnitFraction(v, min, max);
}

void AttributeLook::Apply(Sprite* carrier, float f) const {
    using actions::LerpFloat;
    if (color) carrier->SetColor(LerpColor(startColor, endColor, f));
    // Only the glow colour is interpolated; the strength is read back and passed on unchanged.
    if (glow) carrier->SetGlow(LerpColor(startGlow, endGlow, f), carrier->GetGlowStrength());
    if (scale) carrier->SetScale(LerpFloat(startScale, endScale, f));
    if (angle) carrier->SetAngle(LerpFloat(startAngle, endAngle, f));
    if (marks) {
        const Sprite* a = startMark.Get(nullptr);
        const Sprite* b = endMark.Get(nullptr);
        // A mark that names nothing (or is gone) leaves the position.
        if (a && b) {
            // The positions are read at each call, so the carrier follows marks that move. They
            // are used as they are, with no conversion between layers.
            const FloatPoint pa = a->GetPosition(), pb = b->GetPosition();
            carrier->SetPosition(FloatPoint(LerpFloat(pa.x, pb.x, f), LerpFloat(pa.y, pb.y, f)));
        }
    }
}

// --- lerp ---

Filter* Lerp::Create(const Context& context, const XmlNode* element) {
    auto* f = new Lerp;
    // Read logs a missing attribute itself, but it is not called for a null element, so that case
    // is logged here. Either way the filter is deleted and the caller gets null.
    if (!element || !f->look_.Read("lerp", context, element, 1.0f)) {
        if (!element) DebugLog(FormatArgs("Warning: %s lacks %s", "lerp", "attribute"));
        delete f;
        return nullptr;
    }
    element->ReadBool("reverse", f->reverse_, false);
    bool flipbook = false;
    element->ReadBool("flipbook", flipbook, false);
    const bool start = element->ReadUInt("start_page", f->startPage_, 0);
    const bool end = element->ReadUInt("end_page", f->endPage_, 0);
    // Any one of the three attributes turns paging on, so a written start_page of 0 counts
    // although it equals the default.
    f->page_ = flipbook || start || end;
    element->ReadUInt8("start_volume", f->startVolume_, 0);
    element->ReadUInt8("end_volume", f->endVolume_, 255);
    f->wave_ = element->GetAttributeOr("wave", "");
    f->stream_ = element->GetAttributeOr("stream", "");
    // Only min_emit_speed switches the emitter part on; max_emit_speed alone does nothing.
    f->emitSpeed_ = element->ReadValue("min_emit_speed", f->minEmitSpeed_, "");
    element->ReadValue("max_emit_speed", f->maxEmitSpeed_, "");
    return f;
}

void Lerp::PreDraw(Sprite* sprite, const AttachedObject*) {
    float f = look_.Fraction(sprite);
    // Reversed before anything uses it, so the look, the page, the volumes and the emitter speed
    // all run backwards together.
    if (reverse_) f = 1.0f - f;
    look_.Apply(sprite, f);
    if (page_) {
        if (auto* flipbook = dynamic_cast<sprites::Flipbook*>(sprite)) {
            const uint32_t count = flipbook->GetPageCount();
            // A flipbook without pages has none to show.
            if (count != 0) {
                const int64_t last = int64_t(count) - 1;
                // An end page of 0 stands for the last page.
                const int64_t end = endPage_ != 0 ? int64_t(endPage_) : last;
                // Signed 64-bit arithmetic lets the end lie before the start. From page 2 to 6 at
                // 0.6 the step is 2.4, cut to 2, which shows page 4; from 6 to 2 it is -2.4, cut
                // to -2, which also gives page 4. The end page itself appears only at a fraction
                // of 1.
                int64_t page = int64_t(startPage_) + int64_t(std::trunc(double(end - int64_t(startPage_)) * f));
                // The start and end pages come from the element and may lie beyond this flipbook's
                // pages.
                page = page < 0 ? 0 : page > last ? last : page;
                flipbook->SetPage(uint32_t(page));
            }
        }
    }
    if (!wave_.empty() || !stream_.empty()) {
        // Interpolated in byte steps and handed on as 0..1. One fraction serves both the wave and
        // the stream.
        const float volume = float(LerpByte(startVolume_, endVolume_, f)) / 255.0f;
        if (!wave_.empty()) SetWaveItemVolume(volume, wave_);
        if (!stream_.empty()) SetStreamItemVolume(volume, stream_);
    }
    if (emitSpeed_) {
        EmitterInstance* instance = emitter_.Get();
        // Runs only while no live instance is held, and stops at the first attached emitter that
        // yields one.
        for (size_t i = 0; !instance && i < sprite->GetAttachedObjectCount(); ++i) {
            const AttachedObject* object = sprite->GetAttachedObject(i);
            if (object->GetType() != EmitterAttachmentType()) continue;
            instance = GetEmitterInstance(object);
            if (!instance) continue;
            // The speeds are resolved once per instance found, from its speed then.
            emitter_ = instance;
            // The base speed is overwritten below on every draw, so the limits must be taken from
            // it once, before the first write. Resolving them again from the written value would
            // apply the modifiers on top of their own result.
            minSpeed_ = minEmitSpeed_.Apply(instance->baseSpeed);
            maxSpeed_ = maxEmitSpeed_.Apply(instance->baseSpeed);
        }
        if (instance) instance->baseSpeed = actions::LerpFloat(minSpeed_, maxSpeed_, f);
    }
}

// --- fade_with_attribute ---

Filter* FadeWithAttribute::Create(const Context& context, const XmlNode* element) {
    auto* f = new FadeWithAttribute;
    if (!element || !f->look_.Read("fade_with_attribute", context, element, 0.0f)) {
        // Same split as in Lerp::Create: Read reports a missing attribute, this line a missing
        // element.
        if (!element) DebugLog(FormatArgs("Warning: %s lacks %s", "fade_with_attribute", "attribute"));
        delete f;
        return nullptr;
    }
    return f;
}

void FadeWithAttribute::PreDraw(Sprite* sprite, const AttachedObject*) { look_.Apply(sprite, look_.Fraction(sprite)); }

}  // namespace orvel::filters
