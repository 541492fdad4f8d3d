// The pointer and input actions.
#include "framework/library/actions/inputactions.h"

#include <string>

#include "framework/actions/actionhelpers.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/cursor.h"
#include "framework/scene/layer.h"
#include "framework/scene/pointer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"

namespace orvel::actions {

Pointer* PointerRef::Resolve(const Context& context) const {
    // This may be null, as the context need not have a pointer, so callers have to test the
    // result.
    if (name_.IsEmpty()) return context.GetPointer();
    std::string scratch;
    return ResolvePointerName(name_.View(context, scratch));
}

Drag::Drag(XmlNode* element) {
    if (!element) return;
    on_ = element->GetBool("on", true);
    toggle_ = element->GetBool("toggle", false);
}

ChaseCursor::ChaseCursor(XmlNode* element) {
    if (!element) return;
    character_.Parse(element->GetAttributeOr("character", ""));
    element->ReadFloat("min", min_, 0.0f);
    element->ReadFloat("max", max_, 0.0f);
    element->ReadInt("left", left_, 0);
    element->ReadInt("right", right_, 0);
    element->ReadInt("top", top_, 0);
    element->ReadInt("bottom", bottom_, 0);
}

CancelDrag::CancelDrag(XmlNode* element) {
    if (element) all_ = element->GetBool("all", false);
}

int CancelDrag::Execute(const Context*, void**) {
    if (all_) CancelAllDrags();
    return kActionDone;
}

CacheCursor::CacheCursor(XmlNode* element) {
    if (!element) return;
    mode_.Parse(element->GetAttributeOr("mode", ""));
    lock_ = element->GetBool("lock", false);
}

int CacheCursor::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    std::string name;
    if (!mode_.IsEmpty()) {
        // A mode attribute wins even if its text evaluates to nothing; the sprite's name stands in
        // only when the attribute itself is empty.
        mode_.Evaluate(c, name);
    } else if (c.GetSprite()) {
        name = c.GetSprite()->GetName();
    }
    // The name can still be empty here, when there is neither a mode nor a sprite in the context.
    CacheCursorDefinition(name, lock_);
    return kActionDone;
}

// The direction comes from the registered name, not from an attribute: block_pointer passes true
// and unblock_pointer false, so one class serves both.
BlockPointer::BlockPointer(XmlNode* element, bool block) : block_(block) {
    if (!element) return;
    pointer_.Parse(element->GetAttributeOr("pointer", ""));
    all_ = element->GetBool("all", false);
}

int BlockPointer::Execute(const Context* context, void**) {
    // Tested first, so a pointer attribute given along with all is not resolved. Without all, a
    // name that matches no pointer changes nothing.
    if (all_) {
        SetAllPointersBlocked(block_);
    } else if (Pointer* pointer = pointer_.Resolve(Of(context))) {
        pointer->SetBlocked(block_);
    }
    return kActionDone;
}

BlockMouse::BlockMouse(XmlNode* element) {
    if (!element) return;
    layer_.Parse(element->GetAttributeOr("layer", ""));
    // A left-out attribute reads as false, so a bare block_mouse element clears the flag. This
    // differs from BlockHitTest, whose default follows the element name.
    block_ = element->GetBool("block", false);
}

int BlockMouse::Execute(const Context* context, void**) {
    if (Layer* layer = layer_.Resolve(Of(context))) layer->SetBlockHitTest(block_);
    return kActionDone;
}

BlockHitTest::BlockHitTest(XmlNode* element, bool block) : block_(block) {
    if (!element) return;
    layer_.Parse(element->GetAttributeOr("layer", ""));
    // The attribute overrides the direction given by the name: unblock_hit_test with a true block
    // sets the flag. A null element returns earlier and keeps the constructor's value.
    block_ = element->GetBool("block", block);
}

int BlockHitTest::Execute(const Context* context, void**) {
    if (Layer* layer = layer_.Resolve(Of(context))) layer->SetBlockHitTest(block_);
    return kActionDone;
}

ApplyGesture::ApplyGesture(XmlNode* element) {
    gesture_.Parse(RequiredAttribute(element, "gesture"));
    if (!element) return;
    layer_.Parse(element->GetAttributeOr("layer", ""));
    sprite_.Parse(element->GetAttributeOr("sprite", ""));
    set_.Parse(element->GetAttributeOr("sprite_set", ""));
    context_.Parse(element->GetAttributeOr("context", ""));
    cursorMode_.Parse(element->GetAttributeOr("cursor_mode", ""));
    element->ReadUInt("count", count_, 1);
    // Read into a signed value first, because -1 put straight into the unsigned field would become
    // 4294967295. A reading of 250 stays 250, and -250 gives 0.
    int32_t ms = 0;
    element->ReadMilliseconds("duration", ms, 0);
    // A negative time counts as none.
    duration_ = ms > 0 ? static_cast<uint32_t>(ms) : 0u;
}

void ApplyGesture::TriggerSprite(Layer* layer, Sprite* sprite, const Context& context, std::string_view mode) const {
    // The context attribute is applied to a context made from the target sprite and its layer, not
    // to the caller's; only the pointer carries over. The result is a local passed by address, so
    // it is valid just for the length of the FireEvent call.
    const Context run = context_.ToContext(Context(layer, sprite, context.GetPointer()));
    sprite->FireEvent(mode, &gesture_, &run, duration_, count_);
}

int ApplyGesture::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    // The mode is worked out once and copied into a string of its own. All sprites of a set thus
    // get the same mode, even if the actions of an earlier one change the cursor.
    std::string mode;
    if (!cursorMode_.IsEmpty()) {
        cursorMode_.Evaluate(c, mode);
    } else {
        mode.assign(GetCursorModeName(c));
    }
    // A layer attribute settles the target: if it does not resolve, the action ends without
    // falling back to the sprite or the set. The context built for a layer has no sprite.
    if (!layer_.IsEmpty()) {
        if (Layer* layer = layer_.Resolve(c)) {
            const Context run = context_.ToContext(Context(layer, nullptr, c.GetPointer()));
            layer->TriggerActionSet(mode, &gesture_, &run, duration_, count_);
        }
        return kActionDone;
    }
    if (set_.IsEmpty()) {
        Layer* layer = nullptr;
        // Resolve also fills in the layer the sprite was found on, which TriggerSprite needs for
        // the new context. With no target attribute at all, the empty reference stands for the
        // context's sprite.
        if (Sprite* sprite = sprite_.Resolve(c, &layer)) TriggerSprite(layer, sprite, c, mode);
        return kActionDone;
    }
    if (SpriteSet* set = set_.Resolve(c)) {
        set->BeginIterate();
        // FireEvent runs inside this loop and may change the set, so the count is read each round
        // and each entry is tested. A return from within would skip EndIterate.
        for (uint32_t i = 0; i < set->Count(); ++i) {
            Layer* layer = nullptr;
            if (Sprite* sprite = set->GetEntry(i, &layer)) TriggerSprite(layer, sprite, c, mode);
        }
        set->EndIterate();
    }
    return kActionDone;
}

ActivateGestureListener::ActivateGestureListener(XmlNode* element) {
    name_.Parse(RequiredAttribute(element, "name"));
    if (element) sprite_.Parse(element->GetAttributeOr("sprite", ""));
}

int ActivateGestureListener::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    // The listener lives in the pointer's table: without a pointer there is none.
    if (!c.GetPointer()) return kActionDone;
    Layer* layer = nullptr;
    Sprite* sprite = sprite_.Resolve(c, &layer);
    // Both are needed by TriggerGesture, so a sprite found without a layer ends the action just
    // like no sprite.
    if (!sprite || !layer) return kActionDone;
    std::string scratch;
    sprite->TriggerGesture(name_.View(c, scratch), layer, c.GetPointer());
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("drag", &CreateActionOf<Drag>);
    RegisterAction("chase_cursor", &CreateActionOf<ChaseCursor>);
    RegisterAction("cancel_drag", &CreateActionOf<CancelDrag>);
    RegisterAction("cache_cursor", &CreateActionOf<CacheCursor>);
    // The template argument is handed to the constructor as its block value; swapping the two
    // would reverse what the elements do.
    RegisterAction("block_pointer", &CreatePairedAction<BlockPointer, true>);
    RegisterAction("unblock_pointer", &CreatePairedAction<BlockPointer, false>);
    RegisterAction("block_mouse", &CreateActionOf<BlockMouse>);
    RegisterAction("block_hit_test", &CreatePairedAction<BlockHitTest, true>);
    RegisterAction("unblock_hit_test", &CreatePairedAction<BlockHitTest, false>);
    RegisterAction("apply_gesture", &CreateActionOf<ApplyGesture>);
    RegisterAction("activate_listener", &CreateActionOf<ActivateGestureListener>);
}

// The initialiser exists for the call it makes; the value true carries no meaning.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
