// The delayed run of a list posted with its context (set_screen posts its
// one-action list this way): started at the next event pass.
#include "framework/actions/actionlist.h"
#include "framework/core/events.h"

namespace orvel {

EventRunDelayedActionsArgListType::EventRunDelayedActionsArgListType(const SharedPtr<ActionList>& actionList,
                                                                     const Context& context)
    : actionList(actionList), context(context) {}
EventRunDelayedActionsArgListType::~EventRunDelayedActionsArgListType() = default;

namespace {

void OnRunDelayedActions(const EventRunDelayedActionsArgListType& args) {
    if (args.actionList) ActionList::Run(args.actionList, args.context);
}

EventConnection gRunDelayedActions(&OnRunDelayedActions);

}  // namespace
}  // namespace orvel
