#pragma once
// The player's state lies above the scene, yet it keeps what the scene must ask
// and tell while a screen runs: the flags a solve block's bypass and a screen
// sequence test, and the solve blocks the profile records as they are declared,
// read and started. These calls are the one way up; the state layer installs
// them once, during static initialisation (framework/state/sections.cpp). Until
// then no flag is set and the notices go nowhere.

#include <string>
#include <string_view>

namespace orvel {

class SolveBlock;
class XmlNode;

struct PlayerStateCalls {
    bool (*hasFlag)(std::string_view name) = nullptr;
    void (*solveBlockDeclared)(const std::string& block, const XmlNode& element, SolveBlock* owner) = nullptr;
    void (*solveBlockRead)(const std::string& block) = nullptr;
    void (*solveBlockStarting)(const std::string& block) = nullptr;
    void (*solveBlockStarted)(const std::string& block) = nullptr;
};

void SetPlayerStateCalls(const PlayerStateCalls& calls);

// The calls, each doing nothing (or finding no flag) while uninstalled.
bool PlayerHasFlag(std::string_view name);
void NoteSolveBlockDeclared(const std::string& block, const XmlNode& element, SolveBlock* owner);
void NoteSolveBlockRead(const std::string& block);
void NoteSolveBlockStarting(const std::string& block);
void NoteSolveBlockStarted(const std::string& block);

}  // namespace orvel
