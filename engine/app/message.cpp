/*
 * Carries messages between the engine and Lua. PushMessage stores a pointer in a tagged userdata,
 * ToMessage checks the tag before reading the pointer back, and TLuaMessageWrapper copies the
 * fields of a Lua message while holding on to its userdata.
 */
#include "engine/app/message.h"

#include <lua.hpp>

namespace CV50 {

TMessage::TMessage(int32_t type, const TString& name, TWindow* target) : type_(type), name_(name), target_(target) {}

TMessage* TMessage::Create() { return new TMessage(); }

// The message is read while its userdata is still on the stack: the delegated constructor fills
// the TMessage base first, and only then does luaMessage_ take the value.
TLuaMessageWrapper::TLuaMessageWrapper(lua_State* state) : TLuaMessageWrapper(state, ToMessage(state, -1)) {}

TLuaMessageWrapper::TLuaMessageWrapper(lua_State* state, const TMessage* held)
    : TMessage(held != nullptr ? held->GetType() : kGeneric, held != nullptr ? held->GetName() : TString(),
               held != nullptr ? held->GetTarget() : nullptr),
      luaMessage_(state) {}

// Builds nothing: a wrapper needs a Lua value to wrap.
TMessage* TLuaMessageWrapper::Create() { return nullptr; }

TMessage* TLuaMessageWrapper::GetLuaMessage() const {
    lua_State* state = luaMessage_.GetState();
    luaMessage_.Push();
    TMessage* message = ToMessage(state, -1);
    lua_pop(state, 1);
    return message;
}

void TLuaMessageWrapper::PushValue() const { luaMessage_.Push(); }

void PushMessage(lua_State* state, TMessage* message) {
    auto** slot = static_cast<TMessage**>(lua_newuserdata(state, sizeof(TMessage*)));
    *slot = message;
    luaL_getmetatable(state, kMessageMetatableName);
    lua_setmetatable(state, -2);
}

TMessage* ToMessage(lua_State* state, int index) {
    if (lua_type(state, index) != LUA_TUSERDATA) return nullptr;
    // Only userdata carrying the message metatable hold a message pointer.
    if (!lua_getmetatable(state, index)) return nullptr;
    luaL_getmetatable(state, kMessageMetatableName);
    const bool isMessage = lua_rawequal(state, -1, -2) != 0;
    // Both metatables must be off the stack before the index is used again, or a negative index
    // would name a different value.
    lua_pop(state, 2);
    if (!isMessage || lua_objlen(state, index) < sizeof(TMessage*)) return nullptr;
    return *static_cast<TMessage**>(lua_touserdata(state, index));
}

}  // namespace CV50
