/*
 * Seeds four game-state values through the shared TGameState instance, which must exist before the
 * call; without it an error is logged and none of the four is set.
 */
#include "engine/online/standin_screenmetrics.h"

#include "engine/foundation/config.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/online/gamestate.h"

namespace CV50 {

void InitScreenMetrics() {
    TGameState* state = TGameState::GetInstance();
    if (state == nullptr) {
        DebugLog(FormatArgs("ERROR: no game state for the screen metrics"));
        return;
    }
    state->SetState("ScreenName", TString());
    state->SetState("LastScreen", TString());
    state->SetStateInt("ScreenPlayTime", 1);
    state->SetState("VersionNumber", GetConfig("version"));
}

}  // namespace CV50
