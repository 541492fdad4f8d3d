// The puzzle hooks.
#include "framework/library/actions/puzzlehooks.h"

#include <string>

#include "framework/actions/actionhelpers.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/background.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/solvecheck.h"
#include "framework/scene/sprite.h"

namespace orvel::actions {

// These actions hand sprites, sprite sets and action lists to the code that runs puzzles.
// Constructors only store references; Execute resolves them against the context, so each run sees
// the objects that exist then. The result goes to a background, a layer, an event or a global
// setter, and every Execute returns kActionDone at once. Where a layer is optional, leaving it out
// picks the global setter, while naming one that does not resolve changes nothing.
LockStep::LockStep(XmlNode* element) : layer_(Attr(element, "layer")), set_(Attr(element, "sprite_set")) {}

int LockStep::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Layer* layer = layer_.Resolve(c);
    if (!layer) return kActionDone;
    Sprite* background = layer->GetBackgroundSprite();
    // The lock-step set is kept by the Background type, so a background sprite of another type is
    // left alone. The check also makes the cast below valid.
    if (!background || background->GetTypeId() != sprites::Background::TypeId()) return kActionDone;
    // Null goes to the background both when the attribute is empty and when the named set does not
    // resolve, so a wrong name ends the lock step too.
    SpriteSet* set = set_.IsEmpty() ? nullptr : set_.Resolve(c);
    static_cast<sprites::Background*>(background)->SetLockStepSet(set);
    return kActionDone;
}

RotateSideMatchPiece::RotateSideMatchPiece(XmlNode* element) : sprite_(Attr(element, "sprite")) {}

int RotateSideMatchPiece::Execute(const Context* context, void**) {
    // The event holds the piece through a weak handle, so posting it does not keep the sprite
    // alive.
    EventRotateSideMatch::Post(EventRotateSideMatchArgListType(WeakHandle<Sprite>(sprite_.Resolve(Of(context)))));
    return kActionDone;
}

SetSolveDisplay::SetSolveDisplay(XmlNode* element)
    : layer_(Attr(element, "layer")),
      flipbook_(Attr(element, "flipbook"), sprites::Flipbook::TypeId()),
      secondary_(Flag(element, "secondary")),
      showAll_(Flag(element, "show_all")) {
    solveState_.Parse(Attr(element, "solve_state"));
}

int SetSolveDisplay::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    // An unresolved flipbook does not stop the action: null goes on to the setter just as if the
    // attribute were empty.
    Sprite* flipbook = flipbook_.IsEmpty() ? nullptr : flipbook_.ResolveTyped(c);
    if (layer_.IsEmpty()) {
        // The solve state name is not used here; it counts only for a secondary display on a
        // layer.
        SetGlobalSolveDisplay(secondary_, flipbook, showAll_);
        return kActionDone;
    }
    Layer* layer = layer_.Resolve(c);
    // Stops here so that a misnamed layer does not change the global display instead.
    if (!layer) return kActionDone;
    if (secondary_) {
        // A plain layer has no named solve states: it keeps the display itself.
        layer->SetSolveDisplay(flipbook, showAll_, solveState_.Evaluate(c));
    } else {
        layer->SetPrimarySolveDisplay(flipbook, showAll_);
    }
    return kActionDone;
}

SetSolveActions::SetSolveActions(XmlNode* element) : list_(Attr(element, "action_list"), false) {}

int SetSolveActions::Execute(const Context* context, void**) {
    // The list is resolved now, not when the screen is solved, so the setter receives the list
    // that the name means at this moment.
    SetGlobalSolveActions(list_.IsEmpty() ? SharedPtr<ActionList>() : list_.Resolve(Of(context)));
    return kActionDone;
}

HookCheckSolveState::HookCheckSolveState(XmlNode* element)
    : screen_(Attr(element, "screen")), list_(Attr(element, "action_list"), true) {}

int HookCheckSolveState::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    SharedPtr<ActionList> list = list_.IsEmpty() ? SharedPtr<ActionList>() : list_.Resolve(c);
    if (screen_.IsEmpty()) {
        SetGlobalSolveHook(list);
    } else if (Layer* layer = screen_.Resolve(c)) {
        layer->SetSolveCheckHook(list);
    }
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("lock_step", &CreateActionOf<LockStep>);
    RegisterAction("rotate_side_match_piece", &CreateActionOf<RotateSideMatchPiece>);
    RegisterAction("set_solve_display", &CreateActionOf<SetSolveDisplay>);
    RegisterAction("set_solve_actions", &CreateActionOf<SetSolveActions>);
    RegisterAction("hook_check_solve_state", &CreateActionOf<HookCheckSolveState>);
}

// Initialising this constant is what runs the registration; the comma expression then gives it the
// value true.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
