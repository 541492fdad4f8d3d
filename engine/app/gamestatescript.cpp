/*
 * Gives the window script access to the game-state store through Lua globals. Each binding asks
 * TGameState::GetInstance for the store at the moment it is called, so registering them needs no
 * store. Without one, the getters answer an empty string or false and the setter does nothing.
 */
#include "engine/app/gamestatescript.h"

#include <lua.hpp>

#include "engine/online/gamestate.h"

namespace CV50 {

namespace {

// lua_tolstring gives null for a value that is neither a string nor a number, a missing argument
// included, so those read as an empty string. Taking the length from Lua keeps zero bytes inside
// the text.
TString LuaText(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return text != nullptr ? TString::FromBytes(std::string_view(text, length)) : TString("");
}

int LuaGetState(lua_State* L) {
    TGameState* store = TGameState::GetInstance();
    const TString value = store != nullptr ? store->GetState(LuaText(L, 1)) : TString("");
    lua_pushlstring(L, value.CStr(), value.View().size());
    return 1;
}

int LuaSetState(lua_State* L) {
    if (TGameState* store = TGameState::GetInstance()) store->SetState(LuaText(L, 1), LuaText(L, 2));
    return 0;
}

int LuaQueryMuteGame(lua_State* L) {
    TGameState* store = TGameState::GetInstance();
    lua_pushboolean(L, store != nullptr && store->QueryMuteGame());
    return 1;
}

int LuaQueryRestartMode(lua_State* L) {
    TGameState* store = TGameState::GetInstance();
    lua_pushboolean(L, store != nullptr && store->QueryRestartMode());
    return 1;
}

int LuaQueryJumpToMenu(lua_State* L) {
    TGameState* store = TGameState::GetInstance();
    lua_pushboolean(L, store != nullptr && store->QueryJumpToMenu());
    return 1;
}

}  // namespace

void BindGameStateFunctions(lua_State* state) {
    if (state == nullptr) return;
    lua_register(state, "GetState", &LuaGetState);
    lua_register(state, "_SetState", &LuaSetState);
    lua_register(state, "QueryMuteGame", &LuaQueryMuteGame);
    lua_register(state, "QueryRestartMode", &LuaQueryRestartMode);
    lua_register(state, "QueryJumpToMenu", &LuaQueryJumpToMenu);
}

}  // namespace CV50
