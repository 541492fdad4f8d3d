// The combo-match puzzle's actions.
#include "framework/library/actions/combomatchactions.h"

#include "framework/actions/actionhelpers.h"
#include "framework/core/event.h"
#include "framework/core/events.h"

namespace orvel::actions {

// Passes the two combo-match elements on as events, so the actions need no pointer to a puzzle;
// the first then branches on the handlers' answer, and a branch still running is stepped without
// firing again.
int AddComboMatch::Execute(const Context* context, void** state) {
    if (*state) return StepChildRun(state);
    const Context& c = Of(context);
    int count = 0;
    // Handlers report through the pointer to count, which stays 0 if none writes to it. They get
    // their own copy of the context.
    EventAddComboMatch::Fire(EventAddComboMatchArgListType(&count, SharedPtr<Context>(new Context(c))));
    return RunBranch(count > 0, &c, state);
}

int AdvanceComboMatchPuzzle::Execute(const Context* context, void**) {
    EventAdvanceComboMatchPuzzle::Fire(EventAdvanceComboMatchPuzzleArgListType(Of(context).GetLayer()));
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("add_combo_match", &CreateActionOf<AddComboMatch>);
    RegisterAction("advance_combo_match_puzzle", &CreateActionOf<AdvanceComboMatchPuzzle>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace
}  // namespace orvel::actions
