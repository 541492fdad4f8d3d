#pragma once
// The scene-wide solve check over the layers on the stack, with its actions,
// hook and progress displays, which each layer transition empties.

#include "framework/core/sharedptr.h"

namespace orvel {

class ActionList;
class Sprite;

// The scene-wide solve check: evaluates every shown layer's solve states and
// drives the progress displays; whether all are solved.
bool CheckSolveStates();
void SetGlobalSolveActions(SharedPtr<ActionList> list);
void SetGlobalSolveHook(SharedPtr<ActionList> list);
void SetGlobalSolveDisplay(bool secondary, Sprite* display, bool fromZero);
// The global display; null when none is set or it is gone.
Sprite* GetGlobalSolveDisplay(bool secondary, bool* fromZero);
// The layer transition empties the scene-wide solve state.
void ResetGlobalSolveState();

}  // namespace orvel
