#pragma once
// The board and combo actions: move a piece one space on a grid control and
// set or clear the pieces of its spaces; report game events to the combo
// tracker, break its run and set its lists. The condition if_grid_has_move
// asks the grid whether a move is left.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/library/actions/conditional.h"
#include "framework/actions/referencestring.h"
#include "framework/library/actions/sceneconditions.h"

namespace orvel {

class XmlNode;

namespace actions {

// One step of the piece in the direction when the grid allows it: the target
// space takes the piece, is bound to it under bind_name when one is given,
// and the actions list animates the move (else the piece jumps there).
class MoveInGrid : public Action {
public:
    explicit MoveInGrid(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef sprite_;
    ObjectRef grid_;
    float direction_ = 0.0f;
    ActionListRef actions_;
    ValueString bindName_;
};

// Links a piece and a space (the grid's rules run first unless skip_deoccupy),
// or with occupy 0 unlinks the given piece, else the given space. Space and
// piece are named ones only: an empty reference is none.
class OccupySpace : public Action {
public:
    explicit OccupySpace(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef grid_;
    ObjectRef space_;
    ObjectRef piece_;
    bool occupy_ = true;
    bool skipDeoccupy_ = false;
};

// A tracker entry for the "|"-separated events ("any" for every event) at a run length.
class SetComboActions : public Action {
public:
    explicit SetComboActions(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString event_;
    uint32_t count_ = 0;
    ActionListRef list_;
};

class SetComboBrokeActions : public Action {
public:
    explicit SetComboBrokeActions(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ActionListRef list_;
};

// Counts the event; without one the tracker forgets its lists and its run.
class ComboEvent : public Action {
public:
    explicit ComboEvent(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString event_;
};

class BreakCombo : public Action {
public:
    explicit BreakCombo(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
};

// Without sprite: any piece of the grid has a move. Otherwise the sprite can
// go spaces steps in the direction (a piece off the board cannot).
class IfGridHasMove : public SceneCondition {
public:
    explicit IfGridHasMove(XmlNode* element);

protected:
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef sprite_;
    ObjectRef grid_;
    float direction_ = 0.0f;
    uint32_t spaces_ = 1;
};

}  // namespace actions
}  // namespace orvel
