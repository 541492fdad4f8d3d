// The branches of conditional actions.
#include "framework/library/actions/conditional.h"

#include "framework/core/xmlreader.h"

namespace orvel::actions {

// Builds up to two optional branch lists from XML, then runs the chosen one as a nested run whose
// progress lives in the caller's state; stopping and reference checks go straight to that run.
Conditional::Conditional(XmlNode* element, bool allowImplicitTrue) {
    if (element) ReadBranches(element, allowImplicitTrue);
}

void Conditional::ReadBranches(XmlNode* element, bool allowImplicitTrue) {
    if (XmlNode* branch = element->FindChild("true")) trueList_ = ActionList::Create(branch, false);
    if (XmlNode* branch = element->FindChild("false")) falseList_ = ActionList::Create(branch, false);
    // One explicit branch is enough to rule out the implicit form: with only a false child, a
    // condition that holds runs nothing.
    if (!trueList_ && !falseList_ && allowImplicitTrue && element->HasChildren()) {
        trueList_ = ActionList::Create(element, false);
    }
}

int Conditional::RunBranch(bool which, const Context* context, void** state) {
    const SharedPtr<ActionList>& list = which ? trueList_ : falseList_;
    return list ? RunChildList(list, context, state) : kActionDone;
}

void Conditional::Stop(const Context* /*context*/, void** state) { StopChildRun(state); }

bool Conditional::RefersTo(const Context* /*context*/, void** state, const ActionRefKey& key) {
    return ChildRunRefersTo(state, key);
}

}  // namespace orvel::actions
