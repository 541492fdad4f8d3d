#include "framework/library/standin_library.h"

#include "framework/actions/context.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/towersproblem.h"

namespace orvel::actions {

SetTowersOfLondon::SetTowersOfLondon(XmlNode* element) : name_(element->GetAttributeOr("name", "")) {}

int SetTowersOfLondon::Execute(const Context* context, void** /*state*/) {
    TowersProblemSet::Select(name_.Evaluate(context != nullptr ? *context : kEmptyContext));
    return kActionDone;
}

int AdvanceTowersOfLondon::Execute(const Context* context, void** state) {
    if (*state) return StepChildRun(state);
    TowersProblemSet* set = GetCurrentTowersProblemSet();
    const bool more = set != nullptr && set->Advance();
    EventTowersOfLondonUpdated::Post(EventTowersOfLondonUpdatedArgListType(0));
    return RunBranch(more, context, state);
}

namespace {

const int gSetTowers = RegisterAction("set_towers_of_london", &CreateActionOf<SetTowersOfLondon>);
const int gAdvanceTowers = RegisterAction("advance_towers_of_london", &CreateActionOf<AdvanceTowersOfLondon>);

}  // namespace
}  // namespace orvel::actions
