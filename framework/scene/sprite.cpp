#include "framework/scene/sprite.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/foundation/log.h"
#include "framework/actions/actionset.h"
#include "framework/actions/context.h"
#include "framework/core/elementsource.h"
#include "framework/core/events.h"
#include "framework/core/quad.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/pointer.h"
#include "framework/scene/attachedobject.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

struct KindEntry {
    SpriteFactory factory;
    int32_t id = 0;
};

std::map<std::string, KindEntry, std::less<>>& Factories() {
    static std::map<std::string, KindEntry, std::less<>> factories;
    return factories;
}

int32_t gKindCounter = 300;

}  // namespace

int32_t ParseRenderMode(std::string_view word, int32_t fallback) {
    if (word.empty()) return fallback;
    if (word == "normal") return kRenderNormal;
    if (word == "additive") return kRenderAdditive;
    if (word == "no_blend") return kRenderNoBlend;
    return kRenderFill;
}

Sprite::Sprite() = default;

Sprite::Sprite(Layer* layer, XmlNode* element, Clock* clock) : layer_(layer), clock_(clock) {
    if (!element) return;
    // Named from the start: the kinds' own constructors may already report on it.
    name_ = element->GetAttributeOr("name", "");
    CV50::TColor32 colour;
    const Context context(layer, nullptr);
    element->ReadColor(&context, "color", colour, CV50::TColor32::FromRaw(0xFFFFFFFFu));
    colour_ = colour.Get();
    clickMode_ = ParseClickMode(element->GetAttributeOr("click_mode", ""));
    clickMaskFilter_ = ParseClickMaskFilter(element->GetAttributeOr("filter_click_mask", ""));
    element->ReadBoolNegated("hide", visible_, true);
    ValueModifier<float> angle;
    element->ReadDegreesValue("angle", angle, "");
    angle_ = angle.Apply(0.0f);
    renderMode_ = ParseRenderMode(element->GetAttributeOr("render_mode", ""), kRenderNormal);
    element->ReadFloat("scale", xmlScale_, 1.0f);
    element->ReadFloat("aspect", xmlAspect_, 1.0f);
}

Sprite::Sprite(const Sprite& source, Clock* clock)
    : Tracked(source),
      clock_(clock),
      xmlScale_(source.xmlScale_),
      xmlAspect_(source.xmlAspect_),
      renderMode_(source.renderMode_),
      clickMode_(source.clickMode_),
      clickMaskFilter_(source.clickMaskFilter_),
      localBounds_(source.localBounds_),
      maskRect_(source.maskRect_),
      masks_(source.masks_),
      currentMask_(source.currentMask_),
      attributes_(source.attributes_) {}

Sprite::~Sprite() {
    EventDestroyingSprite::Fire(EventDestroyingSpriteArgListType(this));
    // Each detach callback owns its clean-up; the list is taken first so that
    // a callback looking the list up does not find what is being detached.
    std::vector<AttachedObject*> attached;
    attached.swap(attached_);
    for (AttachedObject* object : attached) object->Detached(this);
}

void RegisterSpriteKind(const std::string& element, SpriteFactory factory, const char* file) {
    Factories()[element].factory = std::move(factory);
    NoteElementSource(&Factories(), element, file);
}

int32_t RegisterSpriteFactory(const std::string& element, SpriteFactory factory, const char* file) {
    NoteElementSource(&Factories(), element, file);
    KindEntry& entry = Factories()[element];
    entry.factory = std::move(factory);
    entry.id = ++gKindCounter;
    return entry.id;
}

int32_t GetSpriteKindId(std::string_view element) {
    auto it = Factories().find(element);
    return it != Factories().end() ? it->second.id : 0;
}

size_t GetSpriteKindCount() { return Factories().size(); }

std::vector<std::pair<std::string, std::string>> GetSpriteKindSources() {
    std::vector<std::pair<std::string, std::string>> kinds;
    for (const auto& [name, entry] : Factories()) kinds.emplace_back(name, ElementSource(&Factories(), name));
    return kinds;
}

Sprite* CreateSprite(Layer* layer, XmlNode* element, const std::string& name) {
    // A name no kind registered creates nothing, quietly: layer files carry
    // elements of kinds this build does not have.
    auto it = Factories().find(std::string_view(element->GetName()));
    if (it == Factories().end() || !it->second.factory) return nullptr;
    Sprite* sprite = it->second.factory(layer, element, name);
    if (sprite) {
        sprite->SetLayer(layer);
        sprite->SetName(name);
    }
    return sprite;
}

void Sprite::ClearDrawnTransform() { SetDrawnTransform(FloatPoint(), FloatPoint(), 0.0f); }

void Sprite::SetVisible(bool visible) {
    visible_ = visible;
    if (!visible) ClearDrawnTransform();
}

void Sprite::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    OnStateChanged();
    NotifyPointersOfSprite(this);
}

void Sprite::SetSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    OnStateChanged();
}

void Sprite::HoverBegin() {
    if (hoverCount_++ == 0) OnStateChanged();
}

void Sprite::HoverEnd() {
    if (hoverCount_ == 0) return;
    if (--hoverCount_ == 0) OnStateChanged();
}

float Sprite::GetAttribute(const std::string& name) { return attributes_.try_emplace(name, 0.0f).first->second; }

void Sprite::SetAttribute(const std::string& name, float value) {
    attributes_[name] = value;
    EventSpriteAttributeUpdated::Post(
        EventSpriteAttributeUpdatedArgListType(WeakHandle<Sprite>(this), CV50::TString(name.c_str())));
}

void Sprite::SetHitTestRedirect(Layer* layer, Sprite* sprite) {
    redirectLayer_ = layer;
    redirectSprite_ = sprite;
}

void Sprite::SetActionSet(SharedPtr<ActionSet> set) {
    actionSet_ = std::move(set);
    NotifyPointersOfSprite(this);
}

bool Sprite::FireEvent(std::string_view cursorMode, const PointerEvent* event, const Context* context, uint32_t elapsed,
                       uint32_t count) {
    // Held for the call: the true list may replace this sprite's set.
    SharedPtr<ActionSet> set = actionSet_;
    return set && set->Trigger(cursorMode, event, context, elapsed, count);
}

void Sprite::GetWorldBounds(IntRect& out) const {
    GetLocalBounds(out);
    const int32_t x = int32_t(position_.x);
    const int32_t y = int32_t(position_.y);
    out = IntRect{out.left + x, out.right + x, out.top + y, out.bottom + y};
}

void Sprite::RebuildHitShapeFiltered() {
    RebuildHitShape();
    FilterMasks();
}

void Sprite::Update() {
    ForEachAttached([this](AttachedObject* o) {
        o->Update(this);
        return false;
    });
    OnUpdate();
}

void Sprite::Draw() {
    ForEachAttached([this](AttachedObject* o) {
        o->PreDraw(this);
        return false;
    });
    if (!visible_) {
        ClearDrawnTransform();
    } else {
        SpriteDrawData d;
        d.position = position_;
        d.colour = colour_;
        d.renderMode = renderMode_;
        FloatPoint offset;
        const int32_t r = PrepareDraw(d, offset);
        if (r != 0) {
            FloatPoint up(0.0f, -1.0f);
            const float c = std::cos(angle_);
            const float s = std::sin(angle_);
            d.up = FloatPoint((up.x * c - up.y * s) * scale_, (up.x * s + up.y * c) * scale_);
            d.aspect = aspect_;
            ForEachAttached([&](AttachedObject* o) {
                o->DrawCallback(this, d);
                return false;
            });
            d.up = FloatPoint(d.up.x * xmlScale_, d.up.y * xmlScale_);
            d.aspect *= xmlAspect_;
            SetDrawnTransform(d.position, d.up, d.aspect);
            d.Translate(offset);
            if (r == 2) {
                if ((GetGlowColor() >> 24) != 0) DrawGlow(d, offset);
                SetQuadTexture(d);
            }
            ForEachAttached([&](AttachedObject* o) {
                o->DrawAfter(this, d);
                return false;
            });
        }
    }
    ForEachAttached([this](AttachedObject* o) {
        o->PostDraw(this);
        return false;
    });
}

void Sprite::DrawInside(const SpriteDrawData& host) {
    position_ = host.position;
    ForEachAttached([this](AttachedObject* o) {
        o->PreDraw(this);
        return false;
    });
    if (visible_) {
        SpriteDrawData d = host;
        FloatPoint offset;
        const int32_t r = PrepareDraw(d, offset);
        if (r != 0) {
            d.colour = colour_;
            ForEachAttached([&](AttachedObject* o) {
                o->DrawCallback(this, d);
                return false;
            });
            SetDrawnTransform(d.position, d.up, d.aspect);
            d.Translate(offset);
            if (r == 2) {
                if ((GetGlowColor() >> 24) != 0) DrawGlow(d, offset);
                SetQuadTexture(d);
            }
            ForEachAttached([&](AttachedObject* o) {
                o->DrawAfter(this, d);
                return false;
            });
        }
    }
    ForEachAttached([this](AttachedObject* o) {
        o->PostDraw(this);
        return false;
    });
}

void Sprite::RenderImageMask(const SpriteImage& image, size_t mask) {
    const CachedImage* cached = image.image.Get();
    if (!cached || mask >= masks_.size()) return;
    if (!cached->HasCompanion()) {
        if (cached->TakeNoMaskWarning()) DebugLog(FormatArgs("Warning: no hit mask for %s", cached->GetName()));
        return;
    }
    const IntRect& src = image.source;
    const int32_t w = src.right - src.left + 1;
    const int32_t h = src.bottom - src.top + 1;
    const int32_t x0 = int32_t(image.offset.x - float(w >> 1) - float(maskRect_.left));
    const int32_t y0 = int32_t(image.offset.y - float(h >> 1) - float(maskRect_.top));
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            // SetMaskBit writes only inside the mask.
            if (cached->IsOpaque(src.left + c, src.top + r)) SetMaskBit(mask, x0 + c, y0 + r, true);
        }
    }
}

}  // namespace orvel
