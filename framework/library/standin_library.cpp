/*
 * Three actions that data files reach by element name. The constants at the end register a creator
 * for each during static initialisation; a constructor only keeps its attribute, and Execute
 * evaluates it anew on each run. Advancing is the one that can span several Execute calls, by
 * keeping its branch in the run state.
 */
#include "framework/library/standin_library.h"

#include "engine/foundation/log.h"
#include "framework/actions/context.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/cards/cardgame.h"
#include "framework/puzzles/towersproblem.h"

namespace orvel::actions {

SetTowersOfLondon::SetTowersOfLondon(XmlNode* element) : name_(element->GetAttributeOr("name", "")) {}

int SetTowersOfLondon::Execute(const Context* context, void** /*state*/) {
    TowersProblemSet::Select(name_.Evaluate(context != nullptr ? *context : kEmptyContext));
    return kActionDone;
}

int AdvanceTowersOfLondon::Execute(const Context* context, void** state) {
    // A filled state means a branch is already running. It is only stepped here, since going on
    // would advance the set and post the event again on each call.
    if (*state) return StepChildRun(state);
    TowersProblemSet* set = GetCurrentTowersProblemSet();
    const bool more = set != nullptr && set->Advance();
    // Posted before the branch starts and whatever the outcome, so listeners also hear of an
    // advance that found no further problem.
    EventTowersOfLondonUpdated::Post(EventTowersOfLondonUpdatedArgListType(0));
    return RunBranch(more, context, state);
}

StartCardGame::StartCardGame(XmlNode* element) : game_(element->GetAttributeOr("game", "")) {}

int StartCardGame::Execute(const Context* context, void** /*state*/) {
    const Context& c = context != nullptr ? *context : kEmptyContext;
    Sprite* sprite = game_.Resolve(c);
    cards::Game* game = cards::FindGame(sprite);
    if (game == nullptr) {
        CV50::DebugLog(
            CV50::FormatArgs("Warning: start_card_game finds no card game at %s", game_.GetName().GetText().c_str()));
        return kActionDone;
    }
    game->Start();
    return kActionDone;
}

namespace {

const int gSetTowers = RegisterAction("set_towers_of_london", &CreateActionOf<SetTowersOfLondon>);
const int gAdvanceTowers = RegisterAction("advance_towers_of_london", &CreateActionOf<AdvanceTowersOfLondon>);
const int gStartCardGame = RegisterAction("start_card_game", &CreateActionOf<StartCardGame>);

}  // namespace
}  // namespace orvel::actions
