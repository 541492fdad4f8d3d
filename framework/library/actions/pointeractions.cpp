// The pointer, cursor and input actions.
#include "framework/library/actions/pointeractions.h"

#include <string>

#include "engine/foundation/mathtypes.h"
#include "framework/actions/actionhelpers.h"
#include "framework/game/orvelwindow.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/button.h"
#include "framework/scene/character.h"
#include "framework/scene/cursor.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/pointer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/radiogroup.h"
#include "framework/scene/gamedata.h"

namespace orvel::actions {

namespace {

// The mode text, or the context sprite's name when it is empty; false without either.
bool ModeName(const ValueString& mode, const Context& context, std::string& out) {
    if (!mode.IsEmpty()) {
        mode.Evaluate(context, out);
        return true;
    }
    if (!context.GetSprite()) return false;
    out = context.GetSprite()->GetName();
    return true;
}

}  // namespace

Pointer* ResolveActionPointer(const ValueString& pointer, const Context& context) {
    if (pointer.IsEmpty()) return context.GetPointer();
    std::string scratch;
    return ResolvePointerName(pointer.View(context, scratch));
}

// --- set_cursor_mode ---

SetCursorMode::SetCursorMode(XmlNode* element)
    : sprite_(Attr(element, "sprite")), all_(Flag(element, "all", false)), default_(Flag(element, "default", false)) {
    mode_.Parse(Attr(element, "mode"));
    pointer_.Parse(Attr(element, "pointer"));
}

int SetCursorMode::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Sprite* source = nullptr;
    Layer* sourceLayer = nullptr;
    std::string mode;
    if (mode_.IsEmpty() && !sprite_.IsEmpty()) {
        source = sprite_.Resolve(c, &sourceLayer);
        if (!source) return kActionDone;
        if (!sourceLayer) sourceLayer = source->GetLayer();
    } else if (!ModeName(mode_, c, mode)) {
        return kActionDone;
    }
    if (all_ || default_) {
        if (all_) {
            if (source) {
                SetAllCursorSprites(source, sourceLayer, true);
            } else {
                SetAllCursorModes(mode);
            }
        }
        // A sprite source has no mode name to hand on: the default becomes empty.
        if (default_) SetDefaultCursorMode(mode);
        return kActionDone;
    }
    Pointer* pointer = ResolveActionPointer(pointer_, c);
    if (!pointer) return kActionDone;
    if (source) {
        pointer->GetCursor()->SetSprite(source, sourceLayer, true);
    } else {
        pointer->GetCursor()->SetMode(mode);
    }
    return kActionDone;
}

// --- set_temp_cursor_mode, restore_cursor_mode ---

SetTempCursorMode::SetTempCursorMode(XmlNode* element) {
    mode_.Parse(Attr(element, "mode"));
    pointer_.Parse(Attr(element, "pointer"));
}

int SetTempCursorMode::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    std::string mode;
    if (!ModeName(mode_, c, mode)) return kActionDone;
    if (Pointer* pointer = ResolveActionPointer(pointer_, c)) pointer->GetCursor()->SetTempMode(mode);
    return kActionDone;
}

int RestoreCursorMode::Execute(const Context* context, void**) {
    if (Pointer* pointer = Of(context).GetPointer()) pointer->GetCursor()->RestoreMode();
    return kActionDone;
}

// --- limit_to_cursor_mode, set_cursor_enabled, set_cursor_glow ---

LimitToCursorMode::LimitToCursorMode(XmlNode* element) : sprite_(Attr(element, "sprite")) {
    mode_.Parse(Attr(element, "cursor_mode"));
}

int LimitToCursorMode::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    if (Sprite* sprite = sprite_.Resolve(c)) sprite->SetCursorModeFilter(mode_.Evaluate(c));
    return kActionDone;
}

SetCursorEnabled::SetCursorEnabled(XmlNode* element) : enabled_(Flag(element, "enabled", true)) {}

SetCursorGlow::SetCursorGlow(XmlNode* element) {
    pointer_.Parse(Attr(element, "pointer"));
    if (!element) {
        size_.Parse("1");
        return;
    }
    CV50::TColor32 color = CV50::TColor32::FromRaw(0);
    ReadColor(*element, nullptr, "color", color, CV50::TColor32::FromRaw(0));
    color_ = color.value;
    element->ReadPercentValue("size", size_, "1");
}

int SetCursorGlow::Execute(const Context* context, void**) {
    if (Pointer* pointer = ResolveActionPointer(pointer_, Of(context))) pointer->GetCursor()->SetGlow(color_, size_);
    return kActionDone;
}

// --- set_pickup_cursor, snap_to_cursor ---

SetPickupCursor::SetPickupCursor(XmlNode* element) : sprite_(Attr(element, "sprite")) {
    cursor_.Parse(Attr(element, "cursor"));
}

int SetPickupCursor::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Pointer* pointer = c.GetPointer();
    Sprite* sprite = pointer ? sprite_.Resolve(c) : nullptr;
    if (!sprite) return kActionDone;
    if (cursor_.IsEmpty()) {
        pointer->GetCursor()->RemovePickupCursor(sprite);
    } else {
        pointer->GetCursor()->SetPickupCursor(cursor_.Evaluate(c), sprite);
    }
    return kActionDone;
}

SnapToCursor::SnapToCursor(XmlNode* element) : sprite_(Attr(element, "sprite")) {}

int SnapToCursor::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Pointer* pointer = c.GetPointer();
    Layer* layer = nullptr;
    Sprite* sprite = pointer ? sprite_.Resolve(c, &layer) : nullptr;
    if (!sprite) return kActionDone;
    if (!layer) layer = sprite->GetLayer();
    IntPoint at;
    pointer->GetCursor()->CopyPosition(at);
    FloatPoint p(float(at.x), float(at.y));
    // The pointer is in display (game) pixels; the sprite lives in its layer's units.
    if (layer) p = ToLayerUnits(p, *layer);
    sprite->SetPosition(FloatPoint(float(int32_t(p.x)), float(int32_t(p.y))));
    return kActionDone;
}

// --- set_drag_button, set_draggable, set_drop_targets ---

SetDragButton::SetDragButton(XmlNode* element) { button_.Parse(Attr(element, "button")); }

int SetDragButton::Execute(const Context* context, void**) {
    std::string scratch;
    button_.View(Of(context), scratch);
    return kActionDone;
}

SetDraggable::SetDraggable(XmlNode* element) : sprite_(Attr(element, "sprite")), bounds_(Attr(element, "bounds")) {}

int SetDraggable::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Layer* layer = nullptr;
    Sprite* sprite = sprite_.Resolve(c, &layer);
    if (!sprite) return kActionDone;
    if (!layer) layer = sprite->GetLayer();
    if (bounds_.IsEmpty()) {
        sprite->ClearDraggable();
        return kActionDone;
    }
    Layer* boundsLayer = nullptr;
    Sprite* bounds = bounds_.Resolve(c, &boundsLayer);
    if (!bounds) return kActionDone;
    if (!boundsLayer) boundsLayer = bounds->GetLayer();
    IntRect area;
    bounds->GetWorldBounds(area);
    if (layer && boundsLayer && layer != boundsLayer) {
        const FloatPoint scale = ScaleBetweenLayers(*boundsLayer, *layer);
        area.left = int32_t(float(area.left) * scale.x);
        area.right = int32_t(float(area.right) * scale.x);
        area.top = int32_t(float(area.top) * scale.y);
        area.bottom = int32_t(float(area.bottom) * scale.y);
    }
    DragLimits limits;
    limits.bounds = area;
    sprite->SetDraggable(kDragMove, limits, {}, {}, {});
    return kActionDone;
}

SetDropTargets::SetDropTargets(XmlNode* element)
    : targets_(Attr(element, "drop_targets")),
      drag_(Attr(element, "drag_actions"), true),
      dropped_(Attr(element, "dropped_actions"), true),
      canceled_(Attr(element, "canceled_actions"), true),
      dragOver_(Attr(element, "drag_over_actions"), true),
      dragOut_(Attr(element, "drag_out_actions"), true) {
    character_.Parse(Attr(element, "character"));
    bindName_.Parse(Attr(element, "bind_name"));
}

int SetDropTargets::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    auto* character = static_cast<Character*>(character_.ResolveCharacter(c));
    if (!character) return kActionDone;
    auto list = [&c](const ActionListRef& ref) { return ref.IsEmpty() ? SharedPtr<ActionList>() : ref.Resolve(c); };
    SpriteSet* targets = targets_.IsEmpty() ? nullptr : targets_.Resolve(c);
    character->SetDropTargets(targets, list(drag_), list(dropped_), list(canceled_), list(dragOver_), list(dragOut_),
                              bindName_.Evaluate(c));
    return kActionDone;
}

// --- set_keyboard_focus, select ---

SetKeyboardFocus::SetKeyboardFocus(XmlNode* element)
    : sprite_(Attr(element, "sprite")), restrictKeys_(Flag(element, "restrict_keys", false)) {}

int SetKeyboardFocus::Execute(const Context* context, void**) {
    Sprite* sprite = sprite_.IsEmpty() ? nullptr : sprite_.Resolve(Of(context));
    orvel::SetKeyboardFocus(sprite, restrictKeys_);
    return kActionDone;
}

Select::Select(XmlNode* element) : sprite_(Attr(element, "sprite")), radioGroup_(Attr(element, "radio_group")) {}

int Select::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Layer* layer = nullptr;
    Sprite* sprite = sprite_.Resolve(c, &layer);
    if (!sprite) return kActionDone;
    if (!radioGroup_.IsEmpty()) layer = radioGroup_.Resolve(c);
    if (!layer) layer = sprite->GetLayer();
    // A sprite outside every radio group is left alone.
    if (screenitems::RadioGroup* group = sprite->GetRadioGroup()) group->Select(Context(layer, sprite, c.GetPointer()));
    return kActionDone;
}

// --- set_button_click, set_default_click ---

SetButtonClick::SetButtonClick(XmlNode* element)
    : button_(Attr(element, "button"), sprites::Button::TypeId()), hasWave_(element && element->HasAttribute("wave")) {
    wave_.Parse(Attr(element, "wave"));
}

int SetButtonClick::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    auto* button = static_cast<sprites::Button*>(button_.ResolveTyped(c));
    if (!button) return kActionDone;
    if (hasWave_) {
        button->SetClickSound(wave_.Evaluate(c));
    } else {
        button->UseDefaultClickSound();
    }
    return kActionDone;
}

SetDefaultClick::SetDefaultClick(XmlNode* element) { wave_.Parse(Attr(element, "wave")); }

int SetDefaultClick::Execute(const Context* context, void**) {
    sprites::Button::SetDefaultClickSound(wave_.Evaluate(Of(context)));
    return kActionDone;
}

// --- track_point ---

namespace {

const int32_t kTrackType = NewAttachedObjectType();

// What a tracking object follows; its record's data, deleted with the record.
struct TrackData {
    WeakHandle<Layer> layer;
    WeakHandle<Layer> targetLayer;
    WeakHandle<Sprite> target;
    std::string attachPoint;
    int32_t index = -1;
    // The flipbook data the index was looked up in.
    SharedPtr<FlipbookData> data;
};

TrackData* TrackOf(const AttachedObject* object) { return static_cast<TrackData*>(object->GetData()); }

// One update of a tracking object on its sprite.
void Follow(Sprite* sprite, const AttachedObject* object) {
    TrackData* track = TrackOf(object);
    auto* target = static_cast<sprites::Flipbook*>(track->target.Get());
    Layer* targetLayer = track->targetLayer.Get();
    Layer* layer = track->layer.Get();
    if (!target || !targetLayer || !layer) {
        // Deletes the record and this object: nothing of either is touched after.
        sprite->Detach(const_cast<AttachedObject*>(object));
        return;
    }
    // The kind's own step only: the target's attached objects run in its own update.
    target->OnUpdate();
    if (track->index != -1 && target->GetData().Get() != track->data.Get()) {
        // The target took other flipbook data: the attach point is looked up again.
        track->data = target->GetData();
        track->index = track->data ? track->data->FindAttachPoint(track->attachPoint) : -3;
        if (track->index < 0) {
            sprite->Detach(const_cast<AttachedObject*>(object));
            return;
        }
    }
    FloatPoint p;
    if (!target->GetAttachPoint(track->index, p)) return;
    target->LocalToLayer(p);
    if (targetLayer != layer) {
        const FloatPoint scale = ScaleBetweenLayers(*targetLayer, *layer);
        p = FloatPoint(p.x * scale.x, p.y * scale.y);
    }
    sprite->SetPosition(p);
}

}  // namespace

int32_t TrackPoint::AttachedType() { return kTrackType; }

TrackPoint::TrackPoint(XmlNode* element)
    : sprite_(Attr(element, "sprite")), target_(Attr(element, "target"), sprites::Flipbook::TypeId()) {
    attachPoint_.Parse(Attr(element, "attach_point"));
    name_.Parse(Attr(element, "name"));
}

int TrackPoint::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Layer* layer = nullptr;
    Layer* targetLayer = nullptr;
    Sprite* sprite = sprite_.Resolve(c, &layer);
    auto* target = static_cast<sprites::Flipbook*>(target_.ResolveTyped(c, &targetLayer));
    if (!sprite || !target) return kActionDone;
    if (!layer) layer = sprite->GetLayer();
    if (!targetLayer) targetLayer = target->GetLayer();
    std::string attachPoint;
    int32_t index = -1;
    if (!attachPoint_.IsEmpty()) {
        attachPoint_.Evaluate(c, attachPoint);
        index = target->FindAttachPoint(attachPoint);
        if (index < 0) return kActionDone;
    }
    auto* data = new TrackData();
    data->layer = layer;
    data->targetLayer = targetLayer;
    data->target = target;
    data->attachPoint = std::move(attachPoint);
    data->index = index;
    data->data = target->GetData();
    AttachedObject* object = AttachedObject::Create(kTrackType, name_.Evaluate(c), data);
    if (!object) {
        delete data;
        return kActionDone;
    }
    object->SetUpdateCallback(&Follow);
    object->SetDetachCallback([](Sprite*, const AttachedObject* o) {
        delete TrackOf(o);
        AttachedObject::Destroy(const_cast<AttachedObject*>(o));
    });
    sprite->Attach(object);
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("set_cursor_mode", &CreateActionOf<SetCursorMode>);
    RegisterAction("set_temp_cursor_mode", &CreateActionOf<SetTempCursorMode>);
    RegisterAction("restore_cursor_mode", &CreateActionOf<RestoreCursorMode>);
    RegisterAction("limit_to_cursor_mode", &CreateActionOf<LimitToCursorMode>);
    RegisterAction("set_cursor_enabled", &CreateActionOf<SetCursorEnabled>);
    RegisterAction("set_cursor_glow", &CreateActionOf<SetCursorGlow>);
    RegisterAction("set_pickup_cursor", &CreateActionOf<SetPickupCursor>);
    RegisterAction("snap_to_cursor", &CreateActionOf<SnapToCursor>);
    RegisterAction("set_drag_button", &CreateActionOf<SetDragButton>);
    RegisterAction("set_draggable", &CreateActionOf<SetDraggable>);
    RegisterAction("set_drop_targets", &CreateActionOf<SetDropTargets>);
    RegisterAction("set_keyboard_focus", &CreateActionOf<SetKeyboardFocus>);
    RegisterAction("select", &CreateActionOf<Select>);
    RegisterAction("set_button_click", &CreateActionOf<SetButtonClick>);
    RegisterAction("set_default_click", &CreateActionOf<SetDefaultClick>);
    RegisterAction("track_point", &CreateActionOf<TrackPoint>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
