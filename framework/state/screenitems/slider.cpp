/*
 * Runs a slider from its XML element to its deletion. Build resolves the sprites, works out the
 * thumb's range in the thumb layer's coordinates and hooks callbacks into the thumb. From then on
 * a drag goes through OnDrag to the sources, while source events and track movement go the other
 * way through PlaceThumb. Both directions share range_, vertical_ and invert_, so they must stay
 * exact inverses of each other. The destructor undoes the hooks.
 */
#include "framework/state/screenitems/slider.h"

#include <algorithm>

#include "engine/foundation/log.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/state/screenitems/screenitems.h"

namespace orvel::screenitems {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

// Raised at the top of Build and lowered in the destructor, so a slider whose Build fails is still
// counted evenly.
size_t gLiveSliders = 0;

int32_t SliderAttachmentType() { return SliderAttachedType(); }

// Keeps both ends open: 1.0 becomes 0.999999, and inverting that gives about 0.000001, still above
// 0.
float Clamp(float v) { return std::min(Slider::kHighest, std::max(Slider::kLowest, v)); }

}  // namespace

size_t Slider::LiveCount() { return gLiveSliders; }

Slider* Slider::Create(XmlNode* element, Layer* screen) {
    if (!HasRequiredAttributes(*element, {"tick", "value"})) return nullptr;
    auto* slider = new Slider();
    // After a failed Build the handles and attached_ are still unset, so the destructor only
    // lowers the count and skips the sprites.
    if (!slider->Build(element, screen)) {
        delete slider;
        return nullptr;
    }
    return slider;
}

bool Slider::Build(XmlNode* element, Layer* screen) {
    ++gLiveSliders;
    screen_ = screen;
    invert_ = element->GetBool("invert", false);
    const Context context(screen, nullptr);

    Layer* trackLayer = nullptr;
    Sprite* track = ObjectRef(element->GetAttributeOr("track", "")).Resolve(context, &trackLayer);
    Layer* fillLayer = nullptr;
    Sprite* fill = ObjectRef(element->GetAttributeOr("fill", "")).Resolve(context, &fillLayer);
    if (!track) {
        // Without a track of its own the fill gives the range; the layer stays the track's.
        track = fill;
        if (!trackLayer) trackLayer = screen;
    }
    Layer* thumbLayer = nullptr;
    Sprite* thumb = ObjectRef(element->GetAttributeOr("tick", "")).Resolve(context, &thumbLayer);
    if (!thumb || !track || !trackLayer || !thumbLayer) {
        DebugLog(FormatArgs("Warning: slider in %s finds no %s", screen->GetName().c_str(),
                            thumb ? "track or fill" : element->GetAttributeOr("tick", "")));
        return false;
    }
    trackLayer_ = trackLayer;
    track_ = track;
    fill_ = fill;
    fillLayer_ = fillLayer;
    thumbLayer_ = thumbLayer;
    thumb_ = thumb;
    sliderConnection_ = EventConnection(this, &Slider::OnUpdateSlider);
    layerConnection_ = EventConnection(this, &Slider::OnDestroyingLayer);

    // The callbacks handed to the thumb capture this weak handle instead of the bare pointer, so
    // one that runs after the slider is gone does nothing.
    WeakHandle<Slider> self(this);
    attached_ = AttachedObject::Create(SliderAttachmentType(), "slider", this);
    if (fill) {
        attached_->SetPreDrawCallback([self](Sprite*, const AttachedObject*) {
            if (Slider* s = self.Get()) s->CropFill();
        });
    }
    attached_->SetUpdateCallback([self](Sprite*, const AttachedObject*) {
        if (Slider* s = self.Get()) s->FollowTrack();
    });
    // Detaching frees nothing here, because the destructor destroys the attached object itself.
    attached_->SetDetachCallback([](Sprite*, const AttachedObject*) {});
    thumb->Attach(attached_);

    // A press on the track moves the thumb to the pointer and drags it from there.
    track->SetDragProxy(thumbLayer, thumb);

    IntRect range;
    track->GetWorldBounds(range);
    // A track taller than it is wide counts as vertical and a square one as horizontal, unless the
    // element's own attribute says otherwise.
    bool vertical = range.Height() > range.Width();
    element->ReadBool("vertical", vertical, vertical);
    vertical_ = vertical;
    // The bounds are measured for the track but limit the thumb, which may sit in another layer.
    // With a scale of 0.5, a left edge of 200 becomes 100.
    const FloatPoint scale = ScaleBetweenLayers(*trackLayer, *thumbLayer);
    range = IntRect{int32_t(float(range.left) * scale.x), int32_t(float(range.right) * scale.x),
                    int32_t(float(range.top) * scale.y), int32_t(float(range.bottom) * scale.y)};
    // Collapsing the cross axis to the thumb's own coordinate keeps it on its line, both while
    // dragged and when PlaceThumb sets it.
    if (vertical_) {
        range.left = range.right = int32_t(thumb->GetPosition().x);
    } else {
        range.top = range.bottom = int32_t(thumb->GetPosition().y);
    }
    range_ = range;
    // Remembers where the range's left and bottom lie relative to the track, so that FollowTrack
    // can tell when the track has moved.
    cornerOffset_ =
        IntPoint{range.left - int32_t(track->GetPosition().x), range.bottom - int32_t(track->GetPosition().y)};

    attribute_ = ValueString(element->GetAttributeOr("attribute", "")).Evaluate(context);
    sources_ = ParseSliderSources(element->GetAttributeOr("value", ""));

    thumb->SetDraggable(
        kDragMove, DragLimits{range_},
        [self](Sprite* sprite) {
            if (Slider* s = self.Get()) s->OnDrag(sprite);
        },
        [](Sprite*) {}, [](Sprite*) {});
    // Needs the range, the direction and the sources, so it follows all of them.
    PlaceThumb();
    return true;
}

Slider::~Slider() {
    --gLiveSliders;
    if (Sprite* thumb = thumb_.Get()) {
        thumb->ClearDraggable();
        if (attached_) thumb->Detach(attached_);
    }
    if (Sprite* track = track_.Get()) track->SetDragProxy(nullptr, nullptr);
    layerConnection_.Disconnect();
    sliderConnection_.Disconnect();
    if (attached_) AttachedObject::Destroy(attached_);
}

// Only the lowest set bit of the mask supplies the value; with no source it stays 0 and is clamped
// to kLowest. Example: at 0.25 with left 100 and a width of 200 the thumb goes to x 150, or to 250
// when inverted. Vertical values grow upwards from the bottom.
void Slider::PlaceThumb() {
    Sprite* thumb = thumb_.Get();
    if (!thumb) return;
    float v = 0.0f;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if (!(sources_ & (1u << bit))) continue;
        if (const SliderValueSource* source = GetSliderValueSource(1u << bit)) v = source->get();
        break;
    }
    v = Clamp(v);
    if (invert_) v = 1.0f - v;
    if (vertical_) {
        const int32_t d = int32_t(float(range_.Height()) * v);
        thumb->SetPosition(FloatPoint(float(range_.left), float(range_.bottom - d)));
    } else {
        const int32_t d = int32_t(float(range_.Width()) * v);
        thumb->SetPosition(FloatPoint(float(range_.left + d), float(range_.top)));
    }
}

// The reverse of PlaceThumb, except that every source in the mask is written, not just the first.
// Example: with bottom 400, a height of 200 and the thumb at y 350, the value is (400 - 350) / 200
// = 0.25.
void Slider::OnDrag(Sprite* thumb) {
    const int32_t length = vertical_ ? range_.Height() : range_.Width();
    // A range of no length has no place for a value: the sources keep theirs.
    if (length == 0 || !thumb) return;
    float v = vertical_ ? (float(range_.bottom) - thumb->GetPosition().y) / float(length)
                        : (thumb->GetPosition().x - float(range_.left)) / float(length);
    v = Clamp(v);
    if (invert_) v = 1.0f - v;
    if (!attribute_.empty()) thumb->SetAttribute(attribute_, v);
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if (!(sources_ & (1u << bit))) continue;
        if (const SliderValueSource* source = GetSliderValueSource(1u << bit)) source->set(v);
    }
}

void Slider::FollowTrack() {
    Sprite* track = track_.Get();
    Sprite* thumb = thumb_.Get();
    if (!track || !thumb) return;
    const IntPoint expected{int32_t(track->GetPosition().x) + cornerOffset_.x,
                            int32_t(track->GetPosition().y) + cornerOffset_.y};
    const int32_t dx = expected.x - range_.left;
    const int32_t dy = expected.y - range_.bottom;
    // This runs on each update of the thumb, so without the early return the thumb would be put
    // back from its source every time, even in the middle of a drag.
    if (dx == 0 && dy == 0) return;
    // Shifts all four edges alike, so the length, and with it the value of each place, is kept. A
    // track moved from x 100 to 130 gives dx 30.
    range_ = IntRect{range_.left + dx, range_.right + dx, range_.top + dy, range_.bottom + dy};
    thumb->SetDragBounds(range_);
    PlaceThumb();
}

// Called before the thumb is drawn, so the crop matches its current place. The crop is an offset
// from one of the fill's edges to the thumb's centre: with the fill's right at 300 and the centre
// at 150 it is -150, and a centre beyond 300 gives 0.
void Slider::CropFill() {
    Sprite* thumb = thumb_.Get();
    Sprite* fill = fill_.Get();
    if (!thumb || !fill || !thumb->IsVisible()) return;
    fill->SetVisible(true);
    IntRect t;
    IntRect f;
    thumb->GetWorldBounds(t);
    fill->GetWorldBounds(f);
    const IntPoint c{(t.left + t.right) / 2, (t.top + t.bottom) / 2};
    IntRect crop;
    if (vertical_) {
        if (!invert_) {
            crop.top = c.y - f.top;
        } else {
            crop.bottom = c.y - f.bottom + 1;
        }
    } else if (!invert_) {
        crop.right = std::min(c.x - f.right, 0);
    } else {
        crop.left = std::max(c.x - f.left, 0);
    }
    fill->SetSourceRect(crop);
}

void Slider::OnUpdateSlider(const EventUpdateSliderArgListType& args) {
    // Ids are single bits. With sources 1 and 4 the mask is 5, so id 4 passes and id 2 is ignored;
    // the thumb is still placed from source 1.
    if (uint32_t(args.sourceId) & sources_) PlaceThumb();
}

void Slider::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    // The fill's layer does not count: the slider goes on without its fill.
    if (args.layer == screen_ || args.layer == trackLayer_.Raw() || args.layer == thumbLayer_.Raw()) delete this;
}

bool CreateSlider(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    // A failed Create leaves the cell null, and the false below still ends the loading, so it is
    // not tried again.
    if (!*slot) *slot = Slider::Create(element, screen);
    return false;
}

}  // namespace orvel::screenitems
