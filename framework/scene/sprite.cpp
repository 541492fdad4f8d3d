// The sprite base: construction, state, drawing, dragging, pointer entries,
// attached objects and saved state (the hit test and masks: sprite_hit.cpp).
#include "framework/scene/sprite.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/foundation/log.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/actionset.h"
#include "framework/actions/context.h"
#include "framework/core/elementsource.h"
#include "framework/core/events.h"
#include "framework/core/quad.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/savedspritestate.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/pointer.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

struct KindEntry {
    SpriteFactory factory;
    int32_t id = 0;
};

// A function-local static, so a kind can register during static initialisation of another source
// file, whatever the order. The transparent comparison lets lookups take a string_view without
// building a string.
std::map<std::string, KindEntry, std::less<>>& Factories() {
    static std::map<std::string, KindEntry, std::less<>> factories;
    return factories;
}

// Incremented before use, so the first kind gets 301. A constant initialiser makes it ready before
// any registration at start-up.
int32_t gKindCounter = 300;

// Moves a negative angle up by one full turn, so that -1.5 becomes about 4.78.
float AnglePositive(IntPoint p) {
    const float a = AngleInt(p);
    return a < 0.0f ? a + CV50::kTwoPi : a;
}

// A layer point of `from` in the units of `to`.
IntPoint ConvertBetweenLayers(IntPoint point, const Layer* from, const Layer* to) {
    // With a layer unknown, or both the same, the point passes through unscaled. Otherwise each
    // coordinate is cut toward zero: 7 at a scale of 1.5 gives 10.
    if (!from || !to || from == to) return point;
    const FloatPoint scale = ScaleBetweenLayers(*from, *to);
    return IntPoint{int32_t(float(point.x) * scale.x), int32_t(float(point.y) * scale.y)};
}

void Run(const DragCallback& callback, Sprite* sprite) {
    if (callback) callback(sprite);
}

}  // namespace

// The fallback answers an empty word alone. A word that matches none of the names, including one
// in another letter case, gives kRenderFill.
int32_t ParseRenderMode(std::string_view word, int32_t fallback) {
    if (word.empty()) return fallback;
    if (word == "normal") return kRenderNormal;
    if (word == "additive") return kRenderAdditive;
    if (word == "no_blend") return kRenderNoBlend;
    return kRenderFill;
}

Sprite::Sprite() = default;

Sprite::Sprite(Layer* layer, XmlNode* element, Clock* clock) : layer_(layer), clock_(clock) {
    // Without an element the sprite keeps its member defaults, with just the layer and clock set.
    if (!element) return;
    // Named from the start: the kinds' own constructors may already report on it.
    name_ = element->GetAttributeOr("name", "");
    CV50::TColor32 color;
    const Context context(layer, nullptr);
    ReadColor(*element, &context, "color", color, CV50::TColor32::FromRaw(0xFFFFFFFFu));
    color_ = color.Get();
    clickMode_ = ParseClickMode(element->GetAttributeOr("click_mode", ""));
    clickMaskFilter_ = ParseClickMaskFilter(element->GetAttributeOr("filter_click_mask", ""));
    element->ReadBoolNegated("hide", visible_, true);
    ValueModifier<float> angle;
    element->ReadDegreesValue("angle", angle, "");
    // The attribute is read as a modifier, and a new sprite has no earlier angle to modify, so it
    // is applied once to zero.
    angle_ = angle.Apply(0.0f);
    renderMode_ = ParseRenderMode(element->GetAttributeOr("render_mode", ""), kRenderNormal);
    // The element's scale and aspect stay apart from scale_ and aspect_. DrawPlaced multiplies
    // them in, so SetScale and RestoreState do not overwrite them.
    element->ReadFloat("scale", xmlScale_, 1.0f);
    element->ReadFloat("aspect", xmlAspect_, 1.0f);
}

// Copies the look and the hit shape, not the place or the ties: layer, name, position, angle,
// colour, attached objects, action set and drag settings start at their defaults. Whoever clones
// must set what the copy needs, as AttachLayerCopy does with layer and position.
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
    // Fired first, while the attached objects and the members are still there for listeners. The
    // derived part is already destroyed by now, so virtual calls on the sprite reach this class's
    // versions.
    EventDestroyingSprite::Fire(EventDestroyingSpriteArgListType(this));
    // Each detach callback owns its clean-up; the list is taken first so that
    // a callback looking the list up does not find what is being detached.
    std::vector<AttachedObject*> attached;
    attached.swap(attached_);
    for (AttachedObject* object : attached) object->Detached(this);
}

int32_t RegisterSpriteFactory(std::string_view element, SpriteFactory factory, const char* file) {
    NoteElementSource(&Factories(), element, file);
    // Registering a name again replaces its factory and gives it a new id, so an id handed out
    // earlier no longer matches GetSpriteKindId.
    KindEntry& entry = Factories()[std::string(element)];
    entry.factory = std::move(factory);
    entry.id = ++gKindCounter;
    return entry.id;
}

int32_t GetSpriteKindId(std::string_view element) {
    auto it = Factories().find(element);
    // Zero can stand for an unknown kind because registered ids start above 300.
    return it != Factories().end() ? it->second.id : 0;
}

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
        // Set after the factory returns, so the caller's name replaces the one the constructor
        // read from the element. A kind's constructor cannot rely on the final name.
        sprite->SetLayer(layer);
        sprite->SetName(name);
    }
    return sprite;
}

void Sprite::ClearDrawnTransform() { SetDrawnTransform(FloatPoint(), FloatPoint(), 0.0f); }

// A NaN or an infinity here would put the sprite nowhere: not drawn, never hit.
bool Sprite::AcceptsFinite(const char* what, float a, float b) {
    if (std::isfinite(a) && std::isfinite(b)) return true;
    // Once per sprite: a filter recomputes the same value every frame.
    if (!warnedNotFinite_) {
        // One flag serves position, angle, scale and aspect together: after a warning about a bad
        // scale, a bad angle on the same sprite is refused silently.
        warnedNotFinite_ = true;
        DebugLog(
            FormatArgs("Warning: sprite %s keeps its %s: the new one is not a finite number", name_.c_str(), what));
    }
    return false;
}

void Sprite::SetPosition(FloatPoint position) {
    // Both coordinates are taken or neither is: one bad coordinate also keeps the other at its old
    // value.
    if (AcceptsFinite("position", position.x, position.y)) position_ = position;
}

void Sprite::SetAngle(float angle) {
    if (AcceptsFinite("angle", angle)) angle_ = angle;
}

void Sprite::SetScale(float scale) {
    if (AcceptsFinite("scale", scale)) scale_ = scale;
}

void Sprite::SetAspect(float aspect) {
    if (AcceptsFinite("aspect", aspect)) aspect_ = aspect;
}

void Sprite::SetVisible(bool visible) {
    visible_ = visible;
    // Cleared at once instead of at the next draw, so the transform of the last drawn frame does
    // not outlast the hiding.
    if (!visible) ClearDrawnTransform();
}

void Sprite::SetEnabled(bool enabled) {
    // Setting the same value again must not reach the kinds or the pointers. On a real change the
    // sprite updates its own state before the pointers are told.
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
    // Hovers are counted, so several can overlap. For begin, begin, end, end the state change is
    // reported at the first and the fourth call.
    if (hoverCount_++ == 0) OnStateChanged();
}

void Sprite::HoverEnd() {
    // An end without its begin is dropped. Otherwise the count would leave zero and the next
    // HoverBegin would go unreported.
    if (hoverCount_ == 0) return;
    if (--hoverCount_ == 0) OnStateChanged();
}

// Reading an unknown name creates it with 0, so a mere read adds an entry that SaveState then
// writes out. No update is posted for it.
float Sprite::GetAttribute(const std::string& name) { return attributes_.try_emplace(name, 0.0f).first->second; }

void Sprite::SetAttribute(const std::string& name, float value) {
    attributes_[name] = value;
    // Posted even when the value is unchanged. The event carries a weak handle, so a listener has
    // to check that the sprite still exists.
    EventSpriteAttributeUpdated::Post(
        EventSpriteAttributeUpdatedArgListType(WeakHandle<Sprite>(this), CV50::TString(name.c_str())));
}

void Sprite::SetHitTestRedirect(Layer* layer, Sprite* sprite) {
    redirectLayer_ = layer;
    redirectSprite_ = sprite;
}

void Sprite::SetActionSet(SharedPtr<ActionSet> set) {
    actionSet_ = std::move(set);
    // Told after the new set is in place, so a pointer that looks at the sprite again finds the
    // new set.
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
    // Moves the local bounds by the position alone, leaving scale and angle out. The position is
    // cut toward zero: local edges -5 and 6 at x 15.9 give 10 and 21.
    const int32_t x = int32_t(position_.x);
    const int32_t y = int32_t(position_.y);
    out = IntRect{out.left + x, out.right + x, out.top + y, out.bottom + y};
}

void Sprite::RebuildHitShapeFiltered() {
    // The order matters: the filter works on the masks that the rebuild has just made.
    RebuildHitShape();
    FilterMasks();
}

void Sprite::Update() {
    // Attached objects go before the sprite's own OnUpdate. A child that copies the position here
    // therefore sees a move made in OnUpdate at the next update.
    ForEachAttached([this](AttachedObject* o) {
        o->Update(this);
        return false;
    });
    OnUpdate();
}

void Sprite::Draw() { DrawPlaced(nullptr); }

void Sprite::DrawInside(const SpriteDrawData& host) {
    // The host's position stays with this sprite after the draw; it is not put back.
    position_ = host.position;
    DrawPlaced(&host);
}

// Draws one frame, either at the sprite's own place or, with a host, at the host's. PreDraw and
// PostDraw run even for a hidden sprite, while DrawCallback and DrawAfter need it visible and
// PrepareDraw to return non-zero.
void Sprite::DrawPlaced(const SpriteDrawData* host) {
    ForEachAttached([this](AttachedObject* o) {
        o->PreDraw(this);
        return false;
    });
    if (!visible_) {
        if (!host) ClearDrawnTransform();
    } else {
        SpriteDrawData d;
        if (host) {
            // Position, direction, aspect and render mode come from the host. The sprite's own
            // colour replaces the host's after PrepareDraw.
            d = *host;
        } else {
            d.position = position_;
            d.color = color_;
            d.renderMode = renderMode_;
        }
        FloatPoint offset;
        // The result picks how far the draw goes: 0 stops before the callbacks and the drawn
        // transform, 1 does both without a quad, as Region needs, and 2 adds the glow and the
        // quad.
        const int32_t r = PrepareDraw(d, offset);
        if (r != 0) {
            if (host) {
                d.color = color_;
            } else {
                // The up vector carries both turn and scale: its direction is the angle, its
                // length is scale_. Angle 0 at scale 2 gives (0, -2), and a quarter turn gives (2,
                // 0).
                FloatPoint up(0.0f, -1.0f);
                const float c = std::cos(angle_);
                const float s = std::sin(angle_);
                d.up = FloatPoint((up.x * c - up.y * s) * scale_, (up.x * s + up.y * c) * scale_);
                d.aspect = aspect_;
            }
            ForEachAttached([&](AttachedObject* o) {
                o->DrawCallback(this, d);
                return false;
            });
            if (!host) {
                // Applied after DrawCallback, so the callbacks work on the sprite's own scale
                // without the element's factor. A scale of 1.5 with an element scale of 2 ends as
                // a vector of length 3.
                d.up = FloatPoint(d.up.x * xmlScale_, d.up.y * xmlScale_);
                d.aspect *= xmlAspect_;
            }
            // Recorded before the offset is added, so the drawn transform keeps the sprite's place
            // and not the shift of the current image.
            SetDrawnTransform(d.position, d.up, d.aspect);
            d.Translate(offset);
            if (r == 2) {
                // A glow colour with a zero top byte means no glow. The glow comes before the
                // sprite's own quad.
                if ((GetGlowColor() >> 24) != 0) DrawGlow(d, offset);
                SetQuadTexture(d);
            }
            ForEachAttached([&](AttachedObject* o) {
                // The callbacks receive the data after the offset, so a child drawn through
                // DrawInside takes over the shifted placement.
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

// Adds the opaque pixels of one image to a mask. Bits are set and not cleared, so several images
// drawn into one mask unite their shapes.
void Sprite::RenderImageMask(const SpriteImage& image, size_t mask) {
    const CachedImage* cached = image.image.Get();
    if (!cached || mask >= masks_.size()) return;
    if (!cached->HasCompanion()) {
        if (cached->TakeNoMaskWarning()) DebugLog(FormatArgs("Warning: no hit mask for %s", cached->GetName()));
        return;
    }
    const IntRect& src = image.source;
    // The right and bottom edges are inclusive: 0 to 9 is 10 pixels.
    const int32_t w = src.right - src.left + 1;
    const int32_t h = src.bottom - src.top + 1;
    // The image is centred on its offset, then moved into mask coordinates. A width of 10 at
    // offset 0 with a mask starting at -5 gives column 0.
    const int32_t x0 = int32_t(image.offset.x - float(w >> 1) - float(maskRect_.left));
    const int32_t y0 = int32_t(image.offset.y - float(h >> 1) - float(maskRect_.top));
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            // SetMaskBit writes only inside the mask.
            if (cached->IsOpaque(src.left + c, src.top + r)) SetMaskBit(mask, x0 + c, y0 + r, true);
        }
    }
}

// ---- dragging ----

void Sprite::SetDraggable(int32_t flags, const DragLimits& limits, DragCallback onMove, DragCallback onStart,
                          DragCallback onEnd) {
    drag_.flags = flags;
    drag_.rotationOffset = 0.0f;
    drag_.onMove = std::move(onMove);
    drag_.onStart = std::move(onStart);
    drag_.onEnd = std::move(onEnd);
    drag_.limits = limits;
    // Applied before the start callback, so it finds the sprite already inside its limits.
    ApplyDragLimits();
    // A sprite that is already held has had its OnPress, so the start callback runs from here
    // instead.
    if (pressCount_ != 0) Run(drag_.onStart, this);
}

void Sprite::ClearDraggable() {
    // Runs while the flags are still set, because IsBeingDragged may depend on them. A proxy is
    // left in place and keeps the sprite draggable.
    if (IsBeingDragged()) Run(drag_.onEnd, this);
    drag_.flags = 0;
}

void Sprite::SetDragProxy(Layer* layer, Sprite* proxy) {
    drag_.proxyLayer = WeakHandle<Layer>(proxy ? layer : nullptr);
    drag_.proxy = WeakHandle<Sprite>(proxy);
}

// A proxy that has been destroyed reads as null, so the answer then rests on the flags alone.
bool Sprite::IsDraggable() const { return drag_.flags != 0 || drag_.proxy.Get() != nullptr; }

void Sprite::OnPress(Layer* layer) {
    ++pressCount_;
    // Presses are counted, and the first one alone starts a drag. OnStateChanged can run twice for
    // one press, so an override must bear repeats.
    if (pressCount_ == 1 && IsEnabled() && IsDraggable()) {
        if (Sprite* proxy = drag_.proxy.Get()) {
            if (layer) {
                // The grabbed point is the sprite's position plus the press offset, rebuilt in
                // this layer's units and then converted to the proxy's.
                IntPoint grab{int32_t(GetPosition().x + float(pressOffset_.x)),
                              int32_t(GetPosition().y + float(pressOffset_.y))};
                grab = ConvertBetweenLayers(grab, layer, drag_.proxyLayer.Get());
                proxy->BeginProxyDrag(grab);
            }
        } else {
            OnStateChanged();
            // Keeps the sprite from jumping to the pointer's direction. At angle 1.0, grabbed at
            // 0.25, the offset is 0.75, so a pointer that has not moved gives 1.0 again.
            if (drag_.flags & kDragKeepOffset) drag_.rotationOffset = GetAngle() - AngleInt(pressOffset_);
            Run(drag_.onStart, this);
        }
    }
    if (pressCount_ == 1) OnStateChanged();
}

void Sprite::BeginProxyDrag(IntPoint point) {
    // With no offset, a proxy that moves puts its position right on the grabbed point. The point
    // is already in the proxy's units, so DragTo gets no layer.
    pressOffset_ = IntPoint{};
    DragTo(nullptr, point);
    ++pressCount_;
    OnStateChanged();
}

void Sprite::EndProxyDrag() {
    // A press without a layer starts no proxy drag, yet its release still ends one, so the count
    // must not go below zero.
    if (pressCount_ > 0) --pressCount_;
    OnStateChanged();
}

void Sprite::DragTo(Layer* layer, IntPoint point) {
    if (Sprite* proxy = drag_.proxy.Get()) {
        Layer* proxyLayer = drag_.proxyLayer.Get();
        // The proxy goes through the same method, so its own flags, limits and move callback
        // apply, not those of this sprite.
        proxy->DragTo(proxyLayer, ConvertBetweenLayers(point, layer, proxyLayer));
        return;
    }
    const FloatPoint position = GetPosition();
    // Moving excludes the other two modes; rotating and scaling can work together in one drag.
    if (drag_.flags & kDragMove) {
        SetPosition(FloatPoint(float(point.x - pressOffset_.x), float(point.y - pressOffset_.y)));
    } else {
        const IntPoint d{int32_t(float(point.x) - position.x), int32_t(float(point.y) - position.y)};
        if (drag_.flags & kDragRotate) SetAngle(AnglePositive(d) + drag_.rotationOffset);
        // A sprite without width has no scale to drag: it keeps its own.
        IntRect bounds;
        GetLocalBounds(bounds);
        const int32_t w = bounds.right - bounds.left;
        if ((drag_.flags & kDragScale) && w != 0) {
            const float length = std::sqrt(float(d.x) * float(d.x) + float(d.y) * float(d.y));
            // Half the local width is the distance for scale 1: with a width of 100, a pointer 75
            // away gives 1.5.
            SetScale(length / (float(w) * 0.5f));
        }
    }
    // Limits come before the move callback, so it sees the final values.
    ApplyDragLimits();
    Run(drag_.onMove, this);
}

void Sprite::ApplyDragLimits() {
    const DragLimits& l = drag_.limits;
    if (drag_.flags & kDragMove) {
        FloatPoint p = GetPosition();
        // The limit holds the position, not the edges, so the sprite's bounds may reach past it.
        // If left lies beyond right, right wins.
        p.x = std::min(std::max(p.x, float(l.bounds.left)), float(l.bounds.right));
        p.y = std::min(std::max(p.y, float(l.bounds.top)), float(l.bounds.bottom));
        SetPosition(p);
        return;
    }
    // A limit of zero or less leaves the rotation free.
    if ((drag_.flags & kDragRotate) && l.rotationLimit > 0.0f)
        SetAngle(ClampAngle(GetAngle(), l.rotationCentre, l.rotationLimit));
    if (drag_.flags & kDragScale) SetScale(std::max(std::min(GetScale(), l.maximumScale), l.minimumScale));
}

void Sprite::SetDragBounds(const IntRect& bounds) {
    drag_.limits.bounds = bounds;
    // Pulls a movable sprite inside the new bounds at once, without running the move callback.
    ApplyDragLimits();
}

void Sprite::OnRelease() {
    // A release without its press (the press landed before a reset) changes nothing.
    if (pressCount_ == 0) return;
    --pressCount_;
    if (pressCount_ == 0 && IsEnabled() && IsDraggable()) {
        if (Sprite* proxy = drag_.proxy.Get()) {
            proxy->EndProxyDrag();
        } else {
            Run(drag_.onEnd, this);
            OnStateChanged();
        }
    }
    if (pressCount_ == 0) OnStateChanged();
}

// ---- attached objects ----

void Sprite::Attach(AttachedObject* object) { attached_.push_back(object); }

bool Sprite::IsAttached(const AttachedObject* object) const {
    return std::find(attached_.begin(), attached_.end(), object) != attached_.end();
}

AttachedObject* Sprite::FindAttachedObject(std::string_view name) const {
    for (AttachedObject* object : attached_) {
        // Names need not be unique: the object attached first wins, here and in DetachByName.
        if (object->GetName() == name) return object;
    }
    return nullptr;
}

bool Sprite::RenameAttachedObject(std::string_view oldName, const std::string& newName) {
    AttachedObject* object = FindAttachedObject(oldName);
    if (!object) return false;
    object->SetName(newName);
    return true;
}

void Sprite::DetachAt(size_t index) {
    // The pointer is kept and the entry erased before the callback, which may destroy the object
    // or search the list.
    AttachedObject* object = attached_[index];
    attached_.erase(attached_.begin() + static_cast<std::ptrdiff_t>(index));
    object->Detached(this);
}

bool Sprite::Detach(AttachedObject* object) {
    const auto it = std::find(attached_.begin(), attached_.end(), object);
    if (it == attached_.end()) return false;
    DetachAt(static_cast<size_t>(it - attached_.begin()));
    return true;
}

bool Sprite::DetachByData(const Sprite* sprite) {
    for (size_t i = 0; i < attached_.size(); ++i) {
        // Compares the link as it was set: a sprite that is gone still matches its own link.
        const int32_t type = attached_[i]->GetType();
        // The type test must come first: other kinds keep different data, such as the SharedPtr of
        // BindActionList, which cannot be read as a sprite link.
        if (type != SpriteLinkType() && type != SpriteCopyType() && type != AttachedSpriteType()) continue;
        if (SpriteLinkOf(attached_[i])->sprite.Raw() == sprite) {
            DetachAt(i);
            return true;
        }
    }
    return false;
}

bool Sprite::DetachByName(std::string_view name) {
    for (size_t i = 0; i < attached_.size(); ++i) {
        if (attached_[i]->GetName() == name) {
            DetachAt(i);
            return true;
        }
    }
    return false;
}

Layer* Sprite::FindBoundLayer(std::string_view name) const {
    return AttachedObject::GetLayer(FindAttachedObject(name));
}

SpriteSet* Sprite::FindBoundSpriteSet(std::string_view name, Layer** outLayer) const {
    return AttachedObject::GetSpriteSet(FindAttachedObject(name), outLayer);
}

// Links to a sprite without owning it: detaching gives back the link record and does not delete
// the sprite, unlike AttachChildSprite.
AttachedObject* Sprite::BindSprite(Layer* layer, Sprite* sprite, const std::string& name) {
    SpriteLinkRecord* link = TakeSpriteLinkRecord();
    link->layer = layer;
    link->sprite = sprite;
    AttachedObject* object = AttachedObject::Create(SpriteLinkType(), name, link);
    object->SetDetachCallback(&FreeSpriteLink);
    Attach(object);
    return object;
}

AttachedObject* Sprite::BindLayer(Layer* layer, const std::string& name) {
    SpriteLinkRecord* link = TakeSpriteLinkRecord();
    link->layer = layer;
    AttachedObject* object = AttachedObject::Create(LayerLinkType(), name, link);
    object->SetDetachCallback(&FreeSpriteLink);
    Attach(object);
    return object;
}

AttachedObject* Sprite::BindActionList(const SharedPtr<ActionList>& list, const std::string& name) {
    // The heap copy of the pointer holds a reference that keeps the list alive until the detach
    // callback deletes it. The object goes last, since it supplies the data pointer.
    AttachedObject* object = AttachedObject::Create(ActionListLinkType(), name, new SharedPtr<ActionList>(list));
    object->SetDetachCallback([](Sprite*, const AttachedObject* o) {
        delete static_cast<SharedPtr<ActionList>*>(o->GetData());
        AttachedObject::Destroy(const_cast<AttachedObject*>(o));
    });
    Attach(object);
    return object;
}

// Clones the source into the given layer and ties the clone to this sprite. Without follow, the
// copy is not moved along with the host. A null source, layer or clone gives null and attaches
// nothing.
AttachedObject* Sprite::AttachLayerCopy(const Sprite* source, Layer* layer, const std::string& name, bool follow) {
    if (!source || !layer) return nullptr;
    Sprite* copy = source->Clone(GetClock());
    if (!copy) return nullptr;
    copy->SetLayer(layer);
    copy->SetPosition(source->GetPosition());
    layer->AddSprite(copy, this);
    SpriteLinkRecord* link = TakeSpriteLinkRecord();
    link->layer = layer;
    link->sprite = copy;
    AttachedObject* object = AttachedObject::Create(SpriteCopyType(), name, link);
    if (follow) {
        object->SetUpdateCallback([](Sprite* host, const AttachedObject* o) {
            host->OnUpdate();
            if (Sprite* c = SpriteLinkOf(o)->sprite.Get()) c->SetPosition(host->GetPosition());
        });
    }
    // The copy is deleted only while its layer still holds it: when the layer
    // is tearing down (or an action removed the copy) it is not ours to delete.
    object->SetDetachCallback([](Sprite*, const AttachedObject* o) {
        SpriteLinkRecord* l = SpriteLinkOf(o);
        Layer* owner = l->layer.Get();
        Sprite* c = l->sprite.Get();
        if (owner && c && owner->RemoveSprite(c)) delete c;
        FreeSpriteLink(nullptr, o);
    });
    Attach(object);
    return object;
}

// Takes ownership of the child, which is deleted on detach, so the caller must not delete it as
// well. With drawAfter the child is drawn with the host's placement, and just when the host gets
// that far; without it the child draws by itself, even under a hidden host.
AttachedObject* Sprite::AttachChildSprite(Sprite* child, const std::string& name, bool drawAfter) {
    if (!child) return nullptr;
    SpriteLinkRecord* link = TakeSpriteLinkRecord();
    link->sprite = child;
    AttachedObject* object = AttachedObject::Create(AttachedSpriteType(), name, link);
    object->SetUpdateCallback([](Sprite* host, const AttachedObject* o) {
        if (Sprite* c = SpriteLinkOf(o)->sprite.Get()) {
            c->SetPosition(host->GetPosition());
            c->Update();
        }
    });
    if (drawAfter) {
        object->SetDrawAfterCallback([](Sprite*, const AttachedObject* o, SpriteDrawData& d) {
            if (Sprite* c = SpriteLinkOf(o)->sprite.Get()) c->DrawInside(d);
        });
    } else {
        object->SetPostDrawCallback([](Sprite*, const AttachedObject* o) {
            if (Sprite* c = SpriteLinkOf(o)->sprite.Get()) c->Draw();
        });
    }
    object->SetDetachCallback([](Sprite*, const AttachedObject* o) {
        // If the child was destroyed elsewhere, the weak handle gives null and the delete does
        // nothing.
        delete SpriteLinkOf(o)->sprite.Get();
        FreeSpriteLink(nullptr, o);
    });
    Attach(object);
    return object;
}

AttachedObject* Sprite::AttachSpriteCopy(const Sprite* source, const std::string& name, bool drawAfter) {
    if (!source) return nullptr;
    // A clone that comes back null is caught by the null test in AttachChildSprite.
    return AttachChildSprite(source->Clone(GetClock()), name, drawAfter);
}

// ---- saved state ----

void Sprite::SaveState(SavedSpriteState& record) const {
    // Stores the values RestoreState can put back. Colour, selection, the element's scale and
    // attached objects are not part of the record.
    record.SetBool("visible", IsVisible());
    record.SetBool("enabled", IsEnabled());
    record.SetFloat("scale", GetScale());
    record.SetFloat("aspect", GetAspect());
    record.SetFloat("angle", GetAngle());
    record.SetFloat("loc_x", GetPosition().x);
    record.SetFloat("loc_y", GetPosition().y);
    for (const auto& [name, value] : attributes_) record.SetAttribute(name, value);
}

bool Sprite::RestoreState(const SavedSpriteState& record) {
    // A missing key falls back to the current value, so a partial record changes just what it
    // holds. Going through the setters keeps their notifications and the refusal of non-finite
    // numbers.
    SetVisible(record.GetBool("visible", IsVisible()));
    SetEnabled(record.GetBool("enabled", IsEnabled()));
    SetScale(record.GetFloat("scale", GetScale()));
    SetAspect(record.GetFloat("aspect", GetAspect()));
    SetAngle(record.GetFloat("angle", GetAngle()));
    const FloatPoint at = GetPosition();
    SetPosition(FloatPoint{record.GetFloat("loc_x", at.x), record.GetFloat("loc_y", at.y)});
    // Through SetAttribute, so each restored attribute posts its update.
    for (const auto& [name, value] : record.attributes) SetAttribute(name, value);
    return true;
}

}  // namespace orvel
