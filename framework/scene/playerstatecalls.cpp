/*
 * Forwards the scene's questions and notices to a table of function pointers, testing each pointer
 * before its call so that an unset one is skipped.
 */
#include "framework/scene/playerstatecalls.h"

namespace orvel {

namespace {

// The members start null by constant initialisation, before dynamic initialisers run, so a table
// installed during static initialisation is not overwritten.
PlayerStateCalls gCalls;

}  // namespace

void SetPlayerStateCalls(const PlayerStateCalls& calls) { gCalls = calls; }

bool PlayerHasFlag(std::string_view name) { return gCalls.hasFlag != nullptr && gCalls.hasFlag(name); }

void NoteSolveBlockDeclared(const std::string& block, const XmlNode& element, SolveBlock* owner) {
    if (gCalls.solveBlockDeclared != nullptr) gCalls.solveBlockDeclared(block, element, owner);
}

void NoteSolveBlockRead(const std::string& block) {
    if (gCalls.solveBlockRead != nullptr) gCalls.solveBlockRead(block);
}

void NoteSolveBlockStarting(const std::string& block) {
    if (gCalls.solveBlockStarting != nullptr) gCalls.solveBlockStarting(block);
}

void NoteSolveBlockStarted(const std::string& block) {
    if (gCalls.solveBlockStarted != nullptr) gCalls.solveBlockStarted(block);
}

}  // namespace orvel
