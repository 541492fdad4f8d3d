#pragma once
// The play-time metrics of screens until the metrics recorder keeps them:
// only the game-state values the framework's start-up sets.

namespace CV50 {

// Sets the game-state values ScreenName and LastScreen to "", ScreenPlayTime
// to 1 and VersionNumber to the configuration value version. Logs and does
// nothing without a game state.
void InitScreenMetrics();

}  // namespace CV50
