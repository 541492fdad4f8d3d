#pragma once
// The game-state store's functions for the window script's Lua state.

struct lua_State;

namespace CV50 {

// Registers GetState, _SetState, QueryMuteGame, QueryRestartMode and
// QueryJumpToMenu as globals of the Lua state.
void BindGameStateFunctions(lua_State* state);

}  // namespace CV50
