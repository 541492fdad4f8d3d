// The board and combo actions.
#include "framework/library/actions/gridcombo.h"

#include <string>

#include "framework/actions/actionhelpers.h"
#include "framework/actions/actionlist.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/combo.h"
#include "framework/scene/sprite.h"
#include "framework/scene/gridcontrol.h"

namespace orvel::actions {

namespace {

using screenitems::GridControl;

// A missing element or an unreadable direction counts as 0.
float Direction(XmlNode* element) {
    float direction = 0.0f;
    if (element) element->ReadDirection("direction", direction, 0.0f);
    return direction;
}

// An empty reference gives a null list without a lookup, so callers can treat "none given" and
// "not found" alike.
SharedPtr<ActionList> ListOf(const ActionListRef& ref, const Context& context) {
    return ref.IsEmpty() ? SharedPtr<ActionList>() : ref.Resolve(context);
}

}  // namespace

// --- grid ---

MoveInGrid::MoveInGrid(XmlNode* element)
    : sprite_(Attr(element, "sprite")),
      grid_(RequiredAttribute(element, "grid")),
      direction_(Direction(element)),
      actions_(Attr(element, "actions"), false) {
    bindName_.Parse(Attr(element, "bind_name"));
}

// All lookups and tests come before the first change, so a move that is refused leaves the board
// as it was. Board and binding are then updated before the list runs, so its actions already find
// the piece in its new space.
int MoveInGrid::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Layer* pieceLayer = nullptr;
    Sprite* piece = sprite_.Resolve(c, &pieceLayer);
    GridControl* grid = GridControl::FromSprite(grid_.Resolve(c));
    if (!grid || !piece || !grid->CanMove(piece, direction_, 1)) return kActionDone;
    // Both spaces are found from where the piece stands now, so they must be read before
    // ClearSpace and Place change that.
    Sprite* from = grid->SpaceSpriteOfPiece(piece);
    Sprite* target = grid->NeighbourSprite(piece, direction_);
    if (!target) return kActionDone;
    grid->ClearSpace(from);
    grid->Place(target, piece);
    if (!bindName_.IsEmpty()) {
        const std::string name = bindName_.Evaluate(c);
        // One binding of the name: the space left behind is no longer reached by it.
        piece->DetachByName(name);
        // Binding the target under the name lets the actions list reach the space the piece is
        // moving to.
        piece->BindSprite(target->GetLayer(), target, name);
    }
    if (SharedPtr<ActionList> list = ListOf(actions_, c)) {
        // The list runs for the piece, on the layer found with it or, failing that, on the piece's
        // own layer. Moving the sprite is then left to the list; only the branch without a list
        // sets the position.
        ActionList::Run(list, Context(pieceLayer ? pieceLayer : piece->GetLayer(), piece));
    } else {
        piece->SetPosition(target->GetPosition());
    }
    return kActionDone;
}

// Occupying is the default, also without an element; only an explicit occupy of false unlinks.
OccupySpace::OccupySpace(XmlNode* element)
    : grid_(RequiredAttribute(element, "grid")),
      space_(Attr(element, "space")),
      piece_(Attr(element, "piece")),
      occupy_(element == nullptr || element->GetBool("occupy", true)),
      skipDeoccupy_(element != nullptr && element->GetBool("skip_deoccupy", false)) {}

int OccupySpace::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    GridControl* grid = GridControl::FromSprite(grid_.Resolve(c));
    if (!grid) return kActionDone;
    const Sprite* space = space_.IsEmpty() ? nullptr : space_.Resolve(c);
    const Sprite* piece = piece_.IsEmpty() ? nullptr : piece_.Resolve(c);
    if (occupy_) {
        if (!skipDeoccupy_) {
            // The piece's actions run while it is still linked to its old space. Only then is it
            // lifted, and placed on the new one below. With skip_deoccupy both steps are left out
            // and Place is the only change.
            grid->RunPieceActions(piece, space);
            grid->LiftPiece(piece);
        }
        grid->Place(space, piece);
    } else if (!piece_.IsEmpty()) {
        // The choice depends on whether a piece was named, not on whether it was found. A named
        // piece that no longer exists therefore does not cause the space to be cleared.
        grid->LiftPiece(piece);
    } else {
        grid->ClearSpace(space);
    }
    return kActionDone;
}

IfGridHasMove::IfGridHasMove(XmlNode* element)
    : SceneCondition(element),
      sprite_(Attr(element, "sprite")),
      grid_(RequiredAttribute(element, "grid")),
      direction_(Direction(element)) {
    if (element) element->ReadUInt("spaces", spaces_, 1);
}

// The return value tells whether the question could be answered, and holds carries the answer.
// Without a grid, or with a named sprite that cannot be found, it returns false and leaves holds
// untouched.
bool IfGridHasMove::Test(const Context& context, bool& holds) {
    const GridControl* grid = GridControl::FromSprite(grid_.Resolve(context));
    if (!grid) return false;
    if (sprite_.IsEmpty()) {
        // Direction and spaces play no part in this form of the test.
        holds = grid->HasAnyMove();
        return true;
    }
    const Sprite* sprite = sprite_.Resolve(context);
    if (!sprite) return false;
    holds = grid->CanMove(sprite, direction_, spaces_);
    return true;
}

// --- combo tracker ---

SetComboActions::SetComboActions(XmlNode* element) : list_(Attr(element, "action_list"), false) {
    event_.Parse(RequiredAttribute(element, "event"));
    if (element) element->ReadUInt("count", count_, 0);
}

int SetComboActions::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    // Event text and list are resolved now, with this run's context, and the tracker is given the
    // results. Without an action_list it receives a null list.
    Combo::Instance().AddSet(event_.Evaluate(c), int32_t(count_), ListOf(list_, c));
    return kActionDone;
}

SetComboBrokeActions::SetComboBrokeActions(XmlNode* element) : list_(Attr(element, "action_list"), false) {}

int SetComboBrokeActions::Execute(const Context* context, void**) {
    // An empty or unresolved reference hands the tracker a null list in place of the one it had.
    Combo::Instance().SetBrokeActions(ListOf(list_, Of(context)));
    return kActionDone;
}

ComboEvent::ComboEvent(XmlNode* element) { event_.Parse(Attr(element, "event")); }

int ComboEvent::Execute(const Context* context, void**) {
    // The test is on the attribute, not on its value: an expression that evaluates to an empty
    // text is still reported as an event and does not reset the tracker.
    if (event_.IsEmpty()) {
        Combo::Instance().Reset();
    } else {
        const Context& c = Of(context);
        Combo::Instance().Event(event_.Evaluate(c), c);
    }
    return kActionDone;
}

int BreakCombo::Execute(const Context* context, void**) {
    Combo::Instance().Break(Of(context));
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("move_in_grid", &CreateActionOf<MoveInGrid>);
    RegisterAction("occupy_space", &CreateActionOf<OccupySpace>);
    RegisterAction("if_grid_has_move", &CreateActionOf<IfGridHasMove>);
    RegisterAction("set_combo_actions", &CreateActionOf<SetComboActions>);
    RegisterAction("set_combo_broke_actions", &CreateActionOf<SetComboBrokeActions>);
    RegisterAction("combo_event", &CreateActionOf<ComboEvent>);
    RegisterAction("break_combo", &CreateActionOf<BreakCombo>);
}

// Initialising this constant runs the registration above.
const bool gRegistered = (RegisterElements(), true);

}  // namespace
}  // namespace orvel::actions
