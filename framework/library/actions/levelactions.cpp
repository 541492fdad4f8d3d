// The level actions.
#include "framework/library/actions/levelactions.h"

#include <string>

#include "framework/actions/actionhelpers.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/game/gameentry.h"
#include "framework/core/tracked.h"
#include "framework/core/xmlreader.h"
#include "framework/core/gametimer.h"
#include "framework/library/actions/tokenactions.h"
#include "framework/scene/sprite.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/levels.h"
#include "framework/state/sections.h"
#include "framework/state/tokensections.h"

namespace orvel::actions {

namespace {

// Runs a level from start to result and shows its numbers. Starting resets the game timer and
// marks the tokens; completing reads that timer, records the result, adds the rewards and runs the
// pass or fail list. The level-started flag, set by the one and cleared by the other, frames the
// two. Time limits from the level data are signed, and a negative one becomes 0 for the timer
// instead of wrapping to a huge unsigned value.
uint32_t Ms(int32_t ms) { return ms > 0 ? static_cast<uint32_t>(ms) : 0; }

// The current level's record; null without a levels section or a record.
const resourceitems::LevelData* CurrentLevelData() {
    const profilesections::Levels* levels = GetLevelsSection();
    return levels ? levels->GetCurrentLevelData() : nullptr;
}

}  // namespace

int StartLevel::Execute(const Context*, void**) {
    const resourceitems::LevelData* data = CurrentLevelData();
    ResetGameTimer(data ? Ms(data->timeLimit) : 0, data ? Ms(data->fastTime) : 0, true);
    if (profilesections::Tokens* tokens = GetTokensSection()) tokens->Mark(false, std::string());
    SetLevelStartedFlag(true);
    return kActionDone;
}

CompleteLevel::CompleteLevel(XmlNode* element)
    : passed_(Flag(element, "passed", false)), expert_(Flag(element, "expert", false)) {}

int CompleteLevel::Execute(const Context* context, void**) {
    profilesections::Levels* levels = GetLevelsSection();
    const resourceitems::LevelData* data = levels ? levels->GetCurrentLevelData() : nullptr;
    const ClockTimer* timer = GetGameTimer();
    // Without a game timer the result is recorded with a time of 0.
    const uint32_t elapsed = timer ? timer->Elapsed() : 0;
    // The result is recorded even when the level has no data; only rewards and lists need it. It
    // comes first, so the list runs with the result already in place.
    if (levels) {
        profilesections::Levels::Record record;
        record.index = levels->GetCurrentLevel();
        record.passed = passed_;
        record.time = elapsed;
        levels->RecordResult(record);
    }
    if (data) {
        SharedPtr<ActionList> list;
        if (passed_) {
            if (profilesections::Tokens* tokens = GetTokensSection()) {
                tokens->Add(data->reward, std::string());
                // Strictly less: with a fastTime of 30000, 29999 earns the reward and 30000 does
                // not. Both sides are widened to 64 bits because a negative fastTime compared as
                // unsigned would be huge and count every run as fast.
                if (int64_t(elapsed) < int64_t(data->fastTime)) tokens->Add(data->fastReward, data->fastType);
                // Independent of the fast reward, so one pass can add up to three amounts.
                if (expert_) tokens->Add(data->expertReward, data->expertType);
            }
            list = data->passActions;
        } else {
            list = data->failActions;
        }
        if (list) ActionList::Run(list, Of(context));
    }
    // Cleared only after Run returns, so actions it executes straight away come before the change.
    SetLevelStartedFlag(false);
    return kActionDone;
}

SelectLevel::SelectLevel(XmlNode* element) : sprite_(Attr(element, "sprite")) {}

int SelectLevel::Execute(const Context* context, void**) {
    // An empty reference names the context's sprite.
    Sprite* sprite = sprite_.Resolve(Of(context));
    // Posted even when the reference resolves to nothing, so a handler has to expect a null
    // sprite.
    EventSelectLevel::Post(EventSelectLevelArgListType(WeakHandle<Sprite>(sprite)));
    return kActionDone;
}

SetLevelString::SetLevelString(XmlNode* element) : string_(Attr(element, "string"), sprites::String::TypeId()) {
    // The switches are separate bits, so several can be set; Execute picks by its own order. With
    // goal_tokens and expert_reward the value is 9 and the goal is shown.
    if (Flag(element, "goal_tokens", false)) switches_ |= kGoalTokens;
    if (Flag(element, "goal_reward", false)) switches_ |= kGoalReward;
    if (Flag(element, "expert_tokens", false)) switches_ |= kExpertTokens;
    if (Flag(element, "expert_reward", false)) switches_ |= kExpertReward;
}

int SetLevelString::Execute(const Context* context, void**) {
    sprites::String* sprite = ResolveString(string_, Of(context));
    if (!sprite) return kActionDone;
    // Stays 0 without level data or a switch, and that 0 is still shown, replacing the sprite's
    // earlier text.
    uint32_t number = 0;
    if (const resourceitems::LevelData* data = CurrentLevelData()) {
        if (switches_ & kGoalTokens) {
            number = data->goal;
        } else if (switches_ & kGoalReward) {
            number = data->reward;
        } else if (switches_ & kExpertTokens) {
            number = data->expertGoal;
        } else if (switches_ & kExpertReward) {
            number = data->expertReward;
        }
    }
    ShowNumber(sprite, number, true);
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("start_level", &CreateActionOf<StartLevel>);
    RegisterAction("complete_level", &CreateActionOf<CompleteLevel>);
    RegisterAction("select_level", &CreateActionOf<SelectLevel>);
    RegisterAction("set_level_string", &CreateActionOf<SetLevelString>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
