#pragma once
// actions::Conditional: the base of every action that tests something and runs
// one of two branches (the if_* actions and a few that branch on their own
// result). The chosen branch runs as a nested run of the action, so it may
// wait, and a jump inside it to a label of the enclosing list works (branches
// have no "start" or "end" labels of their own).
//
// A subclass reads its condition in its constructor and executes in this shape:
//     if (*state) return StepChildRun(state);   // the branch already running
//     bool holds; if (!Evaluate(context, &holds)) return kActionDone;
//     return RunBranch(holds, context, state);
// so the condition is evaluated once per run. Stop ends the running branch.

#include "framework/actions/action.h"
#include "framework/actions/actionlist.h"

namespace orvel {

class XmlNode;

namespace actions {

class Conditional : public Action {
public:
    // Element children `true` and `false` hold the branches; without either,
    // and when allowImplicitTrue, all the element's children form the true list.
    Conditional(XmlNode* element, bool allowImplicitTrue);

    void Stop(const Context* context, void** state) override;
    // The running branch's answer.
    bool RefersTo(const Context* context, void** state, const ActionRefKey& key) override;

    const SharedPtr<ActionList>& TrueList() const { return trueList_; }
    const SharedPtr<ActionList>& FalseList() const { return falseList_; }

protected:
    void ReadBranches(XmlNode* element, bool allowImplicitTrue);
    // Runs the chosen branch when there is one: 0, 1 or 3 as Action::RunChildList.
    int RunBranch(bool which, const Context* context, void** state);

    SharedPtr<ActionList> trueList_;
    SharedPtr<ActionList> falseList_;
};

}  // namespace actions
}  // namespace orvel
