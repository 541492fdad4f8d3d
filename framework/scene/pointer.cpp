/*
 * Turns mouse moves and buttons into hover, press and release events on sprites and layers, and
 * feeds recognisers whose gestures are counted in trigger tables. A gesture is offered to the
 * pressed sprite's table, then the layer's, the pointer's and the global one, until one takes it.
 * Pointers sit in a module-wide pool and are reused once inactive. Firing an event can run action
 * lists that destroy sprites or layers, so targets are held as weak handles and read again after
 * such calls. Once per frame UpdatePointers updates the pointers and then processes the shared
 * global table.
 */
#include "framework/scene/pointer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/foundation/mathtypes.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/actionset.h"
#include "framework/core/events.h"
#include "framework/core/display.h"
#include "framework/core/wildcard.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"

namespace orvel {

namespace {

// Owns the pointers, which are deleted only in ShutdownPointers. The default set and mode are
// applied when a pointer is acquired; the global set has its own table, shared by the pointers.
struct PointerModule {
    std::vector<Pointer*> pointers;
    uint32_t limit = 1;
    TriggerTable globalTable;
    SharedPtr<ActionSet> globalSet;
    SharedPtr<ActionSet> defaultSet;
    std::string defaultMode;
};

PointerModule& Module() {
    static PointerModule module;
    return module;
}

// Ids start at 1, which leaves 0 free to mean an unknown name.
struct InputTable {
    std::map<std::string, uint32_t, std::less<>> ids;
    uint32_t counter = 0;
};

InputTable& Inputs() {
    static InputTable table;
    return table;
}

// Built on first use, so a factory registered during static initialisation finds the list ready
// whatever the order of the files.
std::vector<RecognizerFactory>& PlainFactories() {
    static std::vector<RecognizerFactory> factories;
    return factories;
}

std::vector<InputRecognizerFactory>& InputFactories() {
    static std::vector<InputRecognizerFactory> factories;
    return factories;
}

// Without a config or a pointer element the limit goes back to 1.
void ReadPointerLimit(const EventLoadSysConfigArgListType& args) {
    uint32_t limit = 1;
    if (args.sysConfig) {
        if (XmlNode* element = args.sysConfig->FindChild("pointer")) element->ReadUInt("limit", limit, 1);
    }
    Module().limit = limit;
}

void OnPointersShutdown(const EventShutdownArgListType&) { ShutdownPointers(); }

EventConnection gReadPointerLimit(&ReadPointerLimit);
EventConnection gPointersShutdown(&OnPointersShutdown);

// The else branches rely on left <= right and top <= bottom: a point cannot lie beyond both sides.
// ResetMotion starts the boxes as a single point, which keeps this true.
void Grow(IntRect& r, IntPoint p) {
    if (p.x < r.left) {
        r.left = p.x;
    } else if (p.x > r.right) {
        r.right = p.x;
    }
    if (p.y < r.top) {
        r.top = p.y;
    } else if (p.y > r.bottom) {
        r.bottom = p.y;
    }
}

void Grow(FloatRect& r, IntPoint p) {
    const float x = float(p.x), y = float(p.y);
    if (x < r.left) {
        r.left = x;
    } else if (x > r.right) {
        r.right = x;
    }
    if (y < r.top) {
        r.top = y;
    } else if (y > r.bottom) {
        r.bottom = y;
    }
}

using CV50::kPi;

}  // namespace

// Indexed by the enum's value, so the order of the records must match MouseEvent. A value out of
// range gets the blank record 0. The records are static, so the reference stays valid after the
// call.
const PointerEvent& MouseEventRecord(MouseEvent event) {
    static const PointerEvent records[] = {
        PointerEvent(0, 0.0f, 0.0f, -1),         PointerEvent(kMouseOver, 0.0f, 0.0f, -1),
        PointerEvent(kMouseOut, 0.0f, 0.0f, -1), PointerEvent(kMouseDown, 0.0f, 0.0f, -1),
        PointerEvent(kMouseUp, 0.0f, 0.0f, -1),  PointerEvent(kMouseMissed, 0.0f, 0.0f, -1),
    };
    return records[int(event) >= 0 && int(event) <= kMouseMissed ? int(event) : 0];
}

// ---- pointer ------------------------------------------------------------------------------------

uint32_t RegisterInputName(const char* name) {
    // Register a name only once: BuildRecognizers walks the ids from 1 to the number of names,
    // which needs them to run without gaps.
    InputTable& table = Inputs();
    table.ids[name] = ++table.counter;
    return table.counter;
}

uint32_t FindInputId(std::string_view name) {
    const InputTable& table = Inputs();
    auto it = table.ids.find(name);
    return it != table.ids.end() ? it->second : 0;
}

const std::map<std::string, uint32_t, std::less<>>& InputNameIds() { return Inputs().ids; }

// Reports the gesture with the current width and height of the shrinking motion box, as one
// occurrence.
void Recognizer::DeliverWithMotionSize(int32_t id, int32_t input) {
    const FloatRect& box = pointer_->GetDecayingBounds();
    pointer_->DeliverInputEvent(id, box.right - box.left, box.bottom - box.top, input, 1);
}

Pointer::Pointer(bool withRecognizers)
    : destroyingSprite_(this, &Pointer::OnDestroyingSprite),
      destroyingLayer_(this, &Pointer::OnDestroyingLayer),
      layerTransition_(this, &Pointer::OnLayerTransition) {
    if (withRecognizers) BuildRecognizers();
}

// The pointer owns its recognisers: the factories hand over what they create.
Pointer::~Pointer() {
    for (Recognizer* recognizer : recognizers_) delete recognizer;
}

// Runs from the constructor, so names and factories registered later do not reach this pointer. A
// factory may return null to add nothing. With 2 plain factories, 3 input factories and 4 names
// there are at most 2 + 3 * 4 = 14 recognisers.
void Pointer::BuildRecognizers() {
    const uint32_t inputs = uint32_t(InputNameIds().size());
    recognizers_.reserve(PlainFactories().size() + InputFactories().size() * inputs);
    for (const RecognizerFactory& factory : PlainFactories()) {
        if (Recognizer* r = factory(this)) recognizers_.push_back(r);
    }
    for (const InputRecognizerFactory& factory : InputFactories()) {
        for (uint32_t input = 1; input <= inputs; ++input) {
            if (Recognizer* r = factory(this, input)) recognizers_.push_back(r);
        }
    }
}

void Pointer::Activate(std::string name) {
    active_ = true;
    name_ = std::move(name);
}

// Readies a pooled pointer for reuse. The recognisers are reset, not rebuilt, and the old targets
// are dropped without mouse-out or mouse-up events.
void Pointer::Reset() {
    active_ = false;
    name_.clear();
    cursor_.ClearModes();
    hoveredSprite_ = pressSprite_ = overSprite_ = WeakHandle<Sprite>();
    hoveredLayer_ = pressLayer_ = overLayer_ = WeakHandle<Layer>();
    heldButtons_.clear();
    clickPending_ = dragCancelled_ = blocked_ = false;
    for (Recognizer* recognizer : recognizers_) recognizer->Reset();
    ResetMotion(IntPoint{});
    spriteTable_.Clear();
    layerTable_.Clear();
    pointerTable_.Clear();
    actionSet_.Reset();
}

bool Pointer::IsButtonDown(int32_t button) const {
    // -1 asks whether any button is held.
    if (button == -1) return !heldButtons_.empty();
    return heldButtons_.count(uint32_t(button)) != 0;
}

// The rectangles list left, right, top, bottom, so the three boxes shrink to the one point.
void Pointer::ResetMotion(IntPoint point) {
    motionPosition_ = point;
    heldBounds_ = motionBounds_ = IntRect{point.x, point.x, point.y, point.y};
    decayingBounds_ = FloatRect{float(point.x), float(point.x), float(point.y), float(point.y)};
    movedWhileHeld_ = previousMovedWhileHeld_ = false;
    angle_ = previousAngle_ = turn_ = 0.0f;
}

// Returns true when the move is large enough to be passed on to the recognisers; distance is |dx|
// + |dy|.
bool Pointer::TrackMotion(IntPoint point) {
    const int32_t dx = point.x - motionPosition_.x;
    const int32_t dy = point.y - motionPosition_.y;
    const int32_t d = std::abs(dx) + std::abs(dy);
    // motionPosition_ stays put here, so slow moves add up: steps of 2 pixels along one axis count
    // at the third, when the distance is 6.
    if (d < 5) return false;
    // A jump is not a stroke: 50 across and 30 down make 80, so the recognisers and the boxes
    // start afresh at the new point.
    if (d > 75) {
        for (Recognizer* recognizer : recognizers_) recognizer->Reset();
        ResetMotion(point);
        return false;
    }
    const bool held = !heldButtons_.empty();
    motionPosition_ = point;
    if (held) Grow(heldBounds_, point);
    Grow(motionBounds_, point);
    Grow(decayingBounds_, point);
    const float cx = (decayingBounds_.left + decayingBounds_.right) * 0.5f;
    const float cy = (decayingBounds_.top + decayingBounds_.bottom) * 0.5f;
    // The box loses 5% of its size about its centre with each counted move, so old extents fade:
    // 100 wide becomes 95.
    const float hw = (decayingBounds_.right - decayingBounds_.left) * 0.5f * 0.95f;
    const float hh = (decayingBounds_.bottom - decayingBounds_.top) * 0.5f * 0.95f;
    decayingBounds_ = FloatRect{cx - hw, cx + hw, cy - hh, cy + hh};
    previousAngle_ = angle_;
    // With y growing down, 0 points up and angles grow clockwise: a move to the right gives pi /
    // 2.
    angle_ = std::atan2(float(dx), float(-dy));
    turn_ = angle_ - previousAngle_;
    // Brings the turn back to the short way round: from 3.0 to -3.0 the difference is -6.0, which
    // becomes about 0.28.
    if (turn_ > kPi) {
        turn_ -= 2.0f * kPi;
    } else if (turn_ < -kPi) {
        turn_ += 2.0f * kPi;
    }
    // After the first counted move with a button held only movedWhileHeld_ is true; after the
    // second both flags are.
    if (held) {
        previousMovedWhileHeld_ = movedWhileHeld_;
        movedWhileHeld_ = true;
    }
    return true;
}

bool Pointer::FireAtSprite(Sprite* sprite, Layer* layer, const PointerEvent& event) {
    const Context context(layer, sprite, this);
    return sprite->FireEvent(cursor_.GetModeName(), &event, &context, 0, 1);
}

// Finds the sprite under the point, ends the old hover and begins the new one. hoveredSprite_
// changes only at the end, so lists fired on the way still see the old one.
void Pointer::UpdateHover(IntPoint point) {
    Layer* layer = nullptr;
    Sprite* sprite = nullptr;
    ++hoverTests_;
    // A blocked pointer finds nothing, so its current hover ends just as if it had moved off the
    // sprite.
    if (!blocked_) GetSpriteAt(cursor_.GetModeName(), FloatPoint(float(point.x), float(point.y)), layer, sprite);
    WeakHandle<Sprite> found(sprite);
    WeakHandle<Layer> foundLayer(layer);
    // Also taken when there was no sprite and still is none. The layer may differ even then, so it
    // is stored.
    if (sprite == hoveredSprite_.Get()) {
        hoveredLayer_ = foundLayer;
        return;
    }
    if (Sprite* hovered = hoveredSprite_.Get()) {
        hovered->HoverEnd();
        // HoverEnd reaches a disabled sprite too, the event does not. overSprite_ is left out
        // because its mouse-out is fired below, when its menu is left.
        if (hovered->IsEnabled() && hovered != overSprite_.Get())
            FireAtSprite(hovered, hoveredLayer_.Get(), MouseEventRecord(kMouseOut));
    }
    // The lists run so far may have destroyed what was found.
    sprite = found.Get();
    // overSprite_ is kept here: its mouse-out waits until a sprite outside its menu is hovered.
    if (!sprite) {
        hoveredSprite_ = WeakHandle<Sprite>();
        hoveredLayer_ = foundLayer;
        return;
    }
    // overSprite_ is the popup menu the pointer is in. Moving between sprites of that menu gives
    // the same group, so the menu gets no further over or out events. It is entered only when the
    // sprite found is the menu itself.
    Sprite* group = sprite->GetPopupMenu();
    if (group != overSprite_.Get()) {
        if (Sprite* over = overSprite_.Get()) FireAtSprite(over, overLayer_.Get(), MouseEventRecord(kMouseOut));
        sprite = found.Get();
        if (sprite && sprite->IsEnabled() && group == sprite) {
            overSprite_ = found;
            overLayer_ = foundLayer;
            FireAtSprite(sprite, foundLayer.Get(), MouseEventRecord(kMouseOver));
        } else {
            overSprite_ = WeakHandle<Sprite>();
            overLayer_ = WeakHandle<Layer>();
        }
    }
    // Read once more, since the menu's events may have destroyed the sprite.
    sprite = found.Get();
    if (!sprite) {
        hoveredSprite_ = WeakHandle<Sprite>();
        hoveredLayer_ = foundLayer;
        return;
    }
    sprite->HoverBegin();
    // A menu entered just above has already had its mouse-over.
    if (sprite->IsEnabled() && sprite != overSprite_.Get())
        FireAtSprite(sprite, foundLayer.Get(), MouseEventRecord(kMouseOver));
    hoveredSprite_ = found;
    hoveredLayer_ = foundLayer;
}

void Pointer::OnMouseMove(int32_t x, int32_t y) {
    int32_t ox = 0, oy = 0;
    GetDisplayOrigin(&ox, &oy);
    const IntPoint point{x - ox, y - oy};
    cursor_.SetPosition(point);
    // While a button is held the hover target is frozen, so a drag keeps its sprite even when the
    // cursor outruns it.
    if (heldButtons_.empty()) {
        UpdateHover(point);
    } else if (Sprite* sprite = hoveredSprite_.Get()) {
        if (!dragCancelled_ && sprite->IsDraggable() && sprite->IsEnabled()) {
            Layer* layer = hoveredLayer_.Get();
            const FloatPoint scale = layer ? layer->GetLayerPerDisplay() : FloatPoint(1.0f, 1.0f);
            // The point is converted from display to layer units and cut to whole numbers: at a
            // scale of 1.5, 101 becomes 151.
            sprite->DragTo(layer, IntPoint{int32_t(float(point.x) * scale.x), int32_t(float(point.y) * scale.y)});
            // A press that became a drag must not be offered as missed on release.
            clickPending_ = false;
        }
    }
    if (TrackMotion(point)) {
        for (Recognizer* recognizer : recognizers_) recognizer->OnMove(point);
    }
}

void Pointer::FireAtPressTarget(const PointerEvent& event) {
    // A disabled sprite swallows the event; the layer is tried only when there is no live pressed
    // sprite.
    if (Sprite* sprite = pressSprite_.Get()) {
        if (sprite->IsEnabled()) FireAtSprite(sprite, pressLayer_.Get(), event);
    } else if (Layer* layer = pressLayer_.Get()) {
        const Context context(layer, nullptr, this);
        layer->TriggerActionSet(cursor_.GetModeName(), &event, &context, 0, 1);
    }
}

void Pointer::OnButtonDown(uint32_t button) {
    // Further buttons are only noted: the first one owns the press, and the recognisers do not
    // hear of the others going down.
    if (!heldButtons_.empty()) {
        heldButtons_.insert(button);
        return;
    }
    clickPending_ = true;
    Sprite* hovered = hoveredSprite_.Get();
    Layer* hoveredLayer = hoveredLayer_.Get();
    if (hovered) {
        hovered->OnPress(hoveredLayer);
        if (hovered->IsEnabled()) cursor_.OnPress(hovered);
    }
    // OnPress may have changed or destroyed the target, so the handles are read again.
    hovered = hoveredSprite_.Get();
    hoveredLayer = hoveredLayer_.Get();
    Sprite* pressed = pressSprite_.Get();
    // Pressing the same target again, or another sprite of the same action group, leaves the
    // tables and their counts alone, so a series of clicks can build up. In the group case the
    // event still goes to the sprite pressed first.
    const bool sameTarget = hovered == pressed && hoveredLayer == pressLayer_.Get();
    const bool sameGroup =
        hovered && pressed && hovered->GetActionGroup() && hovered->GetActionGroup() == pressed->GetActionGroup();
    if (sameTarget || sameGroup) {
        FireAtPressTarget(MouseEventRecord(kMouseDown));
    } else {
        // The sprite and layer tables hold entries of the old target and are cancelled. The
        // pointer's own entries do not depend on the target, so only their counts restart.
        spriteTable_.Cancel(true);
        layerTable_.Cancel(true);
        pointerTable_.ResetCounts();
        pressSprite_ = hoveredSprite_;
        pressLayer_ = hoveredLayer_;
        FireAtPressTarget(MouseEventRecord(kMouseDown));
        // The mouse-down lists may have destroyed the target. Entries are added only for what is
        // left, and a sprite's only if its layer lives too.
        if (Layer* layer = pressLayer_.Get()) {
            layer->InstantiateActionSet(this);
            Sprite* sprite = pressSprite_.Get();
            if (sprite && sprite->IsEnabled()) sprite->TriggerPointerEntries(layer, this);
        }
    }
    // Added after the events, so lists run by mouse-down do not yet see this button as held.
    heldButtons_.insert(button);
    for (Recognizer* recognizer : recognizers_) recognizer->OnButtonDown(motionPosition_, button);
}

void Pointer::OnButtonUp(uint32_t button) {
    // A release without a noted press is ignored.
    if (heldButtons_.erase(button) == 0) return;
    for (Recognizer* recognizer : recognizers_) recognizer->OnButtonUp(motionPosition_, button);
    // The recognisers hear of each noted button's release, but the press ends only with the last
    // one.
    if (!heldButtons_.empty()) return;
    dragCancelled_ = false;
    FireAtPressTarget(MouseEventRecord(kMouseUp));
    if (Sprite* hovered = hoveredSprite_.Get()) {
        hovered->OnRelease();
        cursor_.OnRelease();
    }
    // Still pending only if nothing was dragged and no table took a gesture since the press.
    if (clickPending_ && !blocked_) OfferMissed();
    // Hovering stood still during the press and catches up here.
    UpdateHover(motionPosition_);
}

// Offers the click to the sprite, the layer, the pointer's set and the global set, and stops at
// the first that takes it. The mode is copied because a list that runs may change the cursor mode.
void Pointer::OfferMissed() {
    const std::string mode = cursor_.GetModeName();
    Sprite* sprite = pressSprite_.Get();
    Layer* layer = pressLayer_.Get();
    const Context context(layer, sprite, this);
    const PointerEvent& missed = MouseEventRecord(kMouseMissed);
    if (sprite && sprite->FireEvent(mode, &missed, &context, 0, 1)) return;
    if ((layer = pressLayer_.Get()) && layer->TriggerActionSet(mode, &missed, &context, 0, 1)) return;
    if (actionSet_) {
        // The local reference keeps the set alive if one of its own lists replaces it.
        SharedPtr<ActionSet> set = actionSet_;
        if (set->Trigger(mode, &missed, &context, 0, 1)) return;
    }
    if (SharedPtr<ActionSet> set = Module().globalSet) set->Trigger(mode, &missed, &context, 0, 1);
}

void Pointer::OnMouseLeave() { cursor_.HidePosition(); }

void Pointer::CancelDrag() {
    Sprite* hovered = hoveredSprite_.Get();
    // Works only during a press on a draggable sprite, and lasts until the last button is
    // released.
    if (hovered && hovered->IsDraggable() && !heldButtons_.empty()) dragCancelled_ = true;
}

void Pointer::SetActionSet(SharedPtr<ActionSet> set) {
    // The old entries are cancelled before the pointer lets go of their set. A null set leaves the
    // pointer without entries of its own.
    pointerTable_.Cancel(true);
    actionSet_ = std::move(set);
    if (actionSet_) {
        SharedPtr<ActionSet> keep = actionSet_;
        pointerTable_.AddEntries(*keep, Context(nullptr, nullptr, this));
    }
}

void Pointer::DeliverInputEvent(int32_t id, float width, float height, int32_t inputIndex, int32_t count) {
    // A copy: a list a table runs may change the cursor mode, and the tables
    // after it still count under the mode the occurrence came with.
    const std::string mode = cursor_.GetModeName();
    // The || chain stops at the first table that takes the occurrence, so later ones do not count
    // it. Taking it also uses up the click, so no missed event follows.
    if (spriteTable_.Deliver(mode, id, width, height, inputIndex, count) ||
        layerTable_.Deliver(mode, id, width, height, inputIndex, count) ||
        pointerTable_.Deliver(mode, id, width, height, inputIndex, count) ||
        Module().globalTable.Deliver(mode, id, width, height, inputIndex, count)) {
        clickPending_ = false;
    }
    // Gestures feed the recognisers that read gestures (sequences), but not the
    // ones those deliver in turn: a sequence naming its own gesture cannot recurse.
    if (count <= 0 || gestureDepth_ != 0) return;
    ++gestureDepth_;
    // The recognisers get the gesture whether or not a table took it.
    const PointerEvent event(id, width, height, inputIndex);
    for (Recognizer* recognizer : recognizers_) recognizer->OnGesture(event);
    --gestureDepth_;
}

// Delivers nothing, whatever its name: it calls Retract on the four tables, without stopping at
// the first as delivery does.
void Pointer::DeliverGesture(int32_t id, int32_t /*inputIndex*/, int32_t count) {
    spriteTable_.Retract(id, count);
    layerTable_.Retract(id, count);
    pointerTable_.Retract(id, count);
    Module().globalTable.Retract(id, count);
}

// Recognisers run before the tables, so a gesture they deliver here is processed in the same
// frame. The global table is left to UpdatePointers, because it is shared.
void Pointer::Update() {
    cursor_.Update();
    for (Recognizer* recognizer : recognizers_) recognizer->Update();
    spriteTable_.Process();
    layerTable_.Process();
    pointerTable_.Process();
    // Sprites can move or vanish under a resting cursor, so hover is tested even without a mouse
    // move. The tracked point may trail the cursor by up to 4 pixels.
    if (heldButtons_.empty()) UpdateHover(motionPosition_);
}

// Both tables were filled from the press target, so they are emptied along with it.
void Pointer::ClearPressTarget() {
    pressSprite_ = WeakHandle<Sprite>();
    pressLayer_ = WeakHandle<Layer>();
    spriteTable_.Clear();
    layerTable_.Clear();
}

void Pointer::OnDestroyingSprite(const EventDestroyingSpriteArgListType& args) {
    if (pressSprite_.Raw() == args.sprite && pressSprite_.Get()) ClearPressTarget();
    if (hoveredSprite_.Raw() == args.sprite) {
        hoveredSprite_ = WeakHandle<Sprite>();
        hoveredLayer_ = WeakHandle<Layer>();
    }
    if (overSprite_.Raw() == args.sprite) {
        overSprite_ = WeakHandle<Sprite>();
        overLayer_ = WeakHandle<Layer>();
    }
    // Entries can name a sprite that is not the press target, for example through a redirect, so
    // the tables are searched whatever the handles held.
    spriteTable_.ForgetSprite(args.sprite);
    layerTable_.ForgetSprite(args.sprite);
    pointerTable_.ForgetSprite(args.sprite);
    Module().globalTable.ForgetSprite(args.sprite);
}

void Pointer::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    // Losing the layer ends the press on its sprite too, since the two are cleared together.
    if (pressLayer_.Raw() == args.layer && pressLayer_.Get()) ClearPressTarget();
}

// The sprite and layer entries belong to the screen being left and go. The pointer's and global
// entries stay and only lose their counts.
void Pointer::OnLayerTransition(const EventLayerTransitionArgListType&) {
    spriteTable_.Clear();
    layerTable_.Clear();
    pointerTable_.ResetCounts();
    Module().globalTable.ResetCounts();
}

// ---- module -------------------------------------------------------------------------------------

int RegisterRecognizerFactory(RecognizerFactory factory) {
    // Pointers call the factories when they are built, so one registered later serves only
    // pointers created after it.
    PlainFactories().push_back(std::move(factory));
    return int(PlainFactories().size());
}

int RegisterInputRecognizerFactory(InputRecognizerFactory factory) {
    InputFactories().push_back(std::move(factory));
    return int(InputFactories().size());
}

// Prefers an inactive pointer from the pool and creates one only below the limit; otherwise
// returns null, which callers must expect. Defaults are applied after Activate, since Reset clears
// the modes and the action set.
Pointer* AcquirePointer(std::string_view name, bool noDefaultCursor) {
    PointerModule& m = Module();
    Pointer* pointer = nullptr;
    for (Pointer* p : m.pointers) {
        if (!p->IsActive()) {
            pointer = p;
            pointer->Reset();
            break;
        }
    }
    if (!pointer) {
        // The limit is checked only here, so lowering it removes no pointer that already exists.
        if (m.pointers.size() >= m.limit) return nullptr;
        pointer = new Pointer();
        m.pointers.push_back(pointer);
    }
    pointer->Activate(std::string(name));
    if (!noDefaultCursor && !m.defaultMode.empty()) pointer->GetCursor()->SetMode(m.defaultMode);
    if (m.defaultSet) pointer->SetActionSet(m.defaultSet);
    return pointer;
}

// The first active match in pool order wins. An empty pattern finds nothing, not even an unnamed
// pointer.
Pointer* FindPointer(std::string_view pattern) {
    if (pattern.empty()) return nullptr;
    for (Pointer* p : Module().pointers) {
        if (p->IsActive() && WildcardMatch(pattern, p->GetName())) return p;
    }
    return nullptr;
}

Pointer* FindPointerExact(std::string_view name) {
    if (name.empty()) return nullptr;
    for (Pointer* p : Module().pointers) {
        if (p->IsActive() && p->GetName() == name) return p;
    }
    return nullptr;
}

// Tries the "|"-separated patterns from left to right: "left|p*" takes a pointer named left if
// there is one, else the first whose name begins with p. At the last part bar is npos, and substr
// takes the rest.
Pointer* ResolvePointerName(std::string_view text) {
    for (;;) {
        const size_t bar = text.find('|');
        if (Pointer* p = FindPointer(text.substr(0, bar))) return p;
        if (bar == std::string_view::npos) return nullptr;
        text = text.substr(bar + 1);
    }
}

const std::vector<Pointer*>& GetPointers() { return Module().pointers; }
void SetPointerLimit(uint32_t limit) { Module().limit = limit; }
uint32_t GetPointerLimit() { return Module().limit; }

void UpdatePointers() {
    // A list a pointer's table runs may acquire another pointer.
    for (size_t i = 0; i < Module().pointers.size(); ++i) Module().pointers[i]->Update();
    // Processed once, after the pointers, so it sees what their recognisers delivered this frame.
    Module().globalTable.Process();
    UpdateCursorDefinitions();
}

void DrawPointerCursors() {
    for (Pointer* p : Module().pointers) p->DrawCursor();
}

// Inactive pointers are set too, but Reset clears the flag, so one reused later starts unblocked.
void SetAllPointersBlocked(bool blocked) {
    for (Pointer* p : Module().pointers) p->SetBlocked(blocked);
}

void CancelAllDrags() {
    for (Pointer* p : Module().pointers) {
        if (p->IsActive()) p->CancelDrag();
    }
}

void SetAllCursorModes(std::string_view name) {
    for (Pointer* p : Module().pointers) {
        if (p->IsActive()) p->GetCursor()->SetMode(name);
    }
}

void SetAllCursorSprites(Sprite* sprite, Layer* layer, bool takeLayerSize) {
    for (Pointer* p : Module().pointers) {
        if (p->IsActive()) p->GetCursor()->SetSprite(sprite, layer, takeLayerSize);
    }
}

// Reaches only pointers active now; one acquired later gets the default set instead.
void SetAllPointersActionSet(SharedPtr<ActionSet> set) {
    for (Pointer* p : Module().pointers) {
        if (p->IsActive()) p->SetActionSet(set);
    }
}

void SetGlobalActionSet(SharedPtr<ActionSet> set) {
    PointerModule& m = Module();
    // Same order as Pointer::SetActionSet: cancel the old entries, swap the set, then fill the
    // table while a local reference holds the set. The context is empty because no single pointer
    // or sprite owns these entries.
    m.globalTable.Cancel(true);
    m.globalSet = std::move(set);
    if (m.globalSet) {
        SharedPtr<ActionSet> keep = m.globalSet;
        m.globalTable.AddEntries(*keep, kEmptyContext);
    }
}

TriggerTable& GetGlobalTriggerTable() { return Module().globalTable; }
void SetDefaultPointerActionSet(SharedPtr<ActionSet> set) { Module().defaultSet = std::move(set); }
void SetDefaultCursorMode(std::string_view name) { Module().defaultMode = std::string(name); }

// Rebuilds the entries of pointers whose press target is this sprite; a disabled sprite ends up
// with none. The sprite must not be null, because a pointer without a press target would match it.
void NotifyPointersOfSprite(Sprite* sprite) {
    for (Pointer* p : Module().pointers) {
        if (p->GetPressTarget() != sprite) continue;
        p->GetSpriteTable().Cancel(true);
        if (sprite->IsEnabled()) sprite->TriggerPointerEntries(p->GetPressLayer(), p);
    }
}

// The same for the pressed layer, which must not be null either. The sprite's table is untouched.
void NotifyPointersOfLayer(Layer* layer) {
    for (Pointer* p : Module().pointers) {
        if (p->GetPressLayer() != layer) continue;
        p->GetLayerTable().Cancel(true);
        layer->InstantiateActionSet(p);
    }
}

void ShutdownPointers() {
    // Goes first, so the global entries are cancelled while the pointers still exist.
    SetGlobalActionSet(SharedPtr<ActionSet>());
    PointerModule& m = Module();
    std::vector<Pointer*> doomed;
    // The pool is emptied before the deletes, so code reached from a destructor finds no
    // half-deleted pointer in it. A second shutdown then has nothing to delete.
    doomed.swap(m.pointers);
    for (Pointer* p : doomed) delete p;
    m.defaultSet.Reset();
    // A later run in the same process starts without this run's default mode.
    m.defaultMode.clear();
}

// ---- the sprites' and layers' entries ----

// A sprite's and a layer's entries go into the pointer's tables, so they are filled here.

bool Sprite::TriggerGesture(std::string_view name, Layer* layer, Pointer* pointer) {
    if (!actionSet_ || !pointer) return false;
    // Holds the set while its entries are added, in case the sprite's own reference is replaced.
    SharedPtr<ActionSet> set = actionSet_;
    return pointer->GetSpriteTable().AddNamedEntry(*set, name, Context(layer, this, pointer));
}

// The return value says only that the sprite has an action set, not that entries were added. The
// pointer must not be null.
bool Sprite::TriggerPointerEntries(Layer* layer, Pointer* pointer) {
    if (!actionSet_) return false;
    Layer* redirectLayer = redirectLayer_.Get();
    Sprite* redirectSprite = redirectSprite_.Get();
    // A redirect needs both its layer and its sprite alive; if either is gone, the entries run in
    // the sprite's own context.
    const Context context = redirectLayer && redirectSprite ? Context(redirectLayer, redirectSprite, pointer)
                                                            : Context(layer, this, pointer);
    SharedPtr<ActionSet> set = actionSet_;
    pointer->GetSpriteTable().AddEntries(*set, context);
    return true;
}

// The context has no sprite, so these entries act for the layer as a whole.
bool Layer::InstantiateActionSet(Pointer* pointer) {
    if (!actionSet_) return false;
    SharedPtr<ActionSet> set = actionSet_;
    pointer->GetLayerTable().AddEntries(*set, Context(this, nullptr, pointer));
    return true;
}

}  // namespace orvel
