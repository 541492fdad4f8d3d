// The hint actions.
#include "framework/library/actions/hintactions.h"

#include <string>

#include "engine/foundation/tstring.h"
#include "framework/actions/actionhelpers.h"
#include "framework/core/events.h"
#include "framework/core/randomstream.h"
#include "framework/core/tracked.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/state/screen.h"
#include "framework/scene/sprite.h"
#include "framework/state/itemlist.h"
#include "framework/state/sections.h"

namespace orvel::actions {

namespace {

// Items of its own or of its blocks.
bool HasSolveItems(const SolveState& state) {
    if (!state.items.empty()) return true;
    // The blocks are searched only when the state has no items of its own. A state with an empty
    // list and three empty blocks gives false, which HintSprite treats like having no state at
    // all.
    for (const auto& block : state.blocks) {
        if (!block->items.empty()) return true;
    }
    return false;
}

}  // namespace

AddHint::AddHint(XmlNode* element)
    : Conditional(element, true), updateDisplay_(Flag(element, "update_display", true)) {}

int AddHint::Execute(const Context* context, void** state) {
    // A state already set means the branch chosen on an earlier call is still running. It is
    // stepped on from here, since falling through would add another hint for the same action.
    if (*state) return StepChildRun(state);
    profilesections::Hints* hints = GetHintsSection();
    // The short circuit keeps Add from being called on a null section. A missing section and a
    // refused hint therefore both take the false branch.
    return RunBranch(hints != nullptr && hints->Add(updateDisplay_), context, state);
}

SetHints::SetHints(XmlNode* element)
    : number_(UInt(element, "number", 0)),
      max_(UInt(element, "max", 0)),
      updateDisplay_(Flag(element, "update_display", true)) {}

int SetHints::Execute(const Context*, void**) {
    // A left-out number or max is passed on as 0, not skipped, so an element with number alone
    // still hands over a maximum of 0.
    if (profilesections::Hints* hints = GetHintsSection()) hints->Set(number_, max_, updateDisplay_);
    return kActionDone;
}

int UpdateHintDisplay::Execute(const Context*, void**) {
    if (profilesections::Hints* hints = GetHintsSection()) hints->RunActions();
    return kActionDone;
}

SetUpdateHintActions::SetUpdateHintActions(XmlNode* element)
    : list_(Attr(element, "action_list"), false), number_(UInt(element, "number", 0)) {}

int SetUpdateHintActions::Execute(const Context* context, void**) {
    profilesections::Hints* hints = GetHintsSection();
    if (!hints) return kActionDone;
    // The list is resolved now, in the running context. An empty action_list hands over a null
    // list for this number.
    hints->SetActions(number_, list_.IsEmpty() ? SharedPtr<ActionList>() : list_.Resolve(Of(context)));
    return kActionDone;
}

HintAction::HintAction(XmlNode* element)
    : hint_(RequiredAttribute(element, "hint_action_list"), false),
      noHint_(Attr(element, "no_hint_action_list"), false),
      noItem_(Attr(element, "no_item_action_list"), false),
      allFound_(Attr(element, "all_found_action_list"), false),
      updateDisplay_(Flag(element, "update_display", true)),
      free_(Flag(element, "free", false)) {}

void HintAction::RunList(const ActionListRef& ref, const Context& context) {
    if (!ref.IsEmpty()) ref.Run(context, context);
}

bool HintAction::OutOfHints(const Context& context) const {
    // A free hint does not depend on the count, so the section is not read and no_hint_action_list
    // does not run.
    if (free_) return false;
    const profilesections::Hints* hints = GetHintsSection();
    // A missing section is treated like a count of 0. True tells the caller to return at once,
    // because the list for this case has already run.
    if (hints && hints->GetNumber() != 0) return false;
    RunList(noHint_, context);
    return true;
}

void HintAction::Hint(const Context&, const SharedPtr<ActionList>& list, Layer* layer,
                      const std::vector<Sprite*>& sprites) const {
    // The remainder turns the draw into an index: a draw of 7 over 3 sprites picks index 1. The
    // list must not be empty, since a remainder by 0 is undefined; both callers return or leave
    // their loop before this when they have no sprite.
    Sprite* picked = sprites[DefaultRandomStream()->Next() % sprites.size()];
    // The hint display runs as the hint is spent and may take the layer or the sprite away.
    const WeakHandle<Layer> heldLayer(layer);
    const WeakHandle<Sprite> heldSprite(picked);
    if (!free_) {
        if (profilesections::Hints* hints = GetHintsSection()) hints->Use(updateDisplay_);
    }
    // The raw pointers go into the new context only after both handles have proved live. The test
    // has to stay after Use, which is the call that can invalidate them.
    if (heldLayer.Get() && heldSprite.Get()) ActionList::Run(list, Context(layer, picked));
}

int HintItem::Execute(const Context* context, void**) {
    const Context& run = Of(context);
    if (OutOfHints(run)) return kActionDone;
    profilesections::ItemList* items = GetItemListSection();
    // No item list counts as everything found, so all_found_action_list runs. no_item_action_list
    // is left for the case where the layer walk below ends without a hint.
    if (!items || items->AllFound(false)) {
        RunList(allFound_, run);
        return kActionDone;
    }
    const std::vector<Layer*>& stack = GetLayerStack();
    // The back of the stack is the top layer, so the walk goes backwards and the first fitting
    // layer decides; those below it are not looked at.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        Layer* layer = *it;
        if (!layer->IsVisible() || items->CountOnLayer(layer).first == 0) continue;
        std::vector<Sprite*> hintable;
        // The index rises until a null comes back. With two pending sprites, 0 and 1 fill the
        // vector and 2 ends the loop.
        for (uint32_t n = 0; Sprite* sprite = items->GetPendingOnLayer(layer, n); ++n) hintable.push_back(sprite);
        // This leaves the whole walk, not just this layer: a layer that has items but none to
        // point at does not pass the hint down, and no_item_action_list runs.
        if (hintable.empty()) break;
        // Resolved before Hint is called, so that a null list ends the action with the hint count
        // untouched.
        SharedPtr<ActionList> list = hint_.IsEmpty() ? SharedPtr<ActionList>() : hint_.Resolve(run);
        if (list) Hint(run, list, layer, hintable);
        return kActionDone;
    }
    RunList(noItem_, run);
    return kActionDone;
}

HintSprite::HintSprite(XmlNode* element) : HintAction(element), layer_(Attr(element, "layer")) {}

int HintSprite::Execute(const Context* context, void**) {
    const Context& run = Of(context);
    if (OutOfHints(run)) return kActionDone;
    Layer* layer = nullptr;
    SolveState* state = nullptr;
    if (layer_.IsEmpty()) {
        const std::vector<Layer*>& stack = GetLayerStack();
        // The loop stops as soon as a state is found, which keeps layer and state a matching pair.
        // When the stack runs out, layer still holds the last one tried, but the null state makes
        // the next test return.
        for (auto it = stack.rbegin(); it != stack.rend() && !state; ++it) {
            layer = *it;
            state = layer->GetSolveState("");
        }
    } else if ((layer = layer_.Resolve(run))) {
        state = layer->GetSolveState("");
    }
    // One exit for three cases: the layer did not resolve, it has no such state, or the state and
    // its blocks hold no items.
    if (!state || !HasSolveItems(*state)) {
        RunList(noItem_, run);
        return kActionDone;
    }
    const WeakHandle<Layer> held(layer);
    const bool solved = layer->EvaluateSolveStates();
    // From here state is not touched again, and layer only because this check passed. When the
    // layer has gone, the action ends without running a list.
    if (!held.Get()) return kActionDone;
    std::vector<Sprite*> unsolved;
    // A solved result leaves the vector empty and so shares the exit below with an unsolved one
    // that yields no sprite to point at.
    if (!solved) layer->CollectUnsolvedSprites(unsolved);
    if (unsolved.empty()) {
        RunList(allFound_, run);
        return kActionDone;
    }
    SharedPtr<ActionList> list = hint_.IsEmpty() ? SharedPtr<ActionList>() : hint_.Resolve(run);
    if (list) Hint(run, list, layer, unsolved);
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("add_hint", &CreateActionOf<AddHint>);
    RegisterAction("set_hints", &CreateActionOf<SetHints>);
    RegisterAction("update_hint_display", &CreateActionOf<UpdateHintDisplay>);
    RegisterAction("set_update_hint_actions", &CreateActionOf<SetUpdateHintActions>);
    RegisterAction("hint_item", &CreateActionOf<HintItem>);
    RegisterAction("hint_sprite", &CreateActionOf<HintSprite>);
}

// The comma expression calls RegisterElements for its effect and yields true. The order against
// static initialisers in other source files is not fixed, so the registration must not rely on
// objects they set up.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
