/*
 * Reads typed values out of a window's Lua creation table. The getters save the stack height, have
 * PushValue push the table and Find look up the key, then convert the value on top; the guard puts
 * the height back. A getter's fallback is used only when the search finds nothing, while a found
 * value of the wrong type goes through that getter's own conversion.
 */
#include "engine/app/windowstyle.h"

#include <cmath>
#include <climits>

#include "engine/app/script.h"
#include "engine/foundation/log.h"

namespace CV50 {

namespace {

// Restores the Lua stack height on scope exit.
class TStackGuard {
public:
    // Accepts a null state because getters create the guard before PushValue has tested the state.
    explicit TStackGuard(lua_State* state) : state_(state), top_(state ? lua_gettop(state) : 0) {}
    ~TStackGuard() {
        if (state_ != nullptr) lua_settop(state_, top_);
    }
    TStackGuard(const TStackGuard&) = delete;
    TStackGuard& operator=(const TStackGuard&) = delete;

private:
    lua_State* state_;
    int top_;
};

}  // namespace

TWindowStyle::TWindowStyle(const TLuaTable* table) : table_(table) {}

TWindowStyle::~TWindowStyle() = default;

lua_State* TWindowStyle::GetState() const { return table_ != nullptr ? table_->GetState() : nullptr; }

bool TWindowStyle::Find(const char* key, bool useDefault) const {
    lua_State* L = GetState();
    if (L == nullptr || key == nullptr) return false;
    lua_checkstack(L, 4);
    // True while the caller's table is searched, the one table that must stay on the stack.
    bool first = true;
    int chain = 0;
    for (;;) {
        if (lua_istable(L, -1)) {
            lua_pushstring(L, key);
            lua_gettable(L, -2);
        } else {
            lua_getglobal(L, key);
        }
        // Only nil counts as missing, so an explicit false or 0 in the window's table hides the
        // style's value.
        if (!lua_isnil(L, -1)) {
            // The caller's own table stays; a style table found on the way goes.
            if (!first) lua_remove(L, -2);
            return true;
        }
        lua_pop(L, 1);
        if (first) {
            first = false;
            // With useDefault the search jumps to the global style and ignores a "parent" in the
            // window's own table; without it, that "parent" is followed.
            if (useDefault) {
                lua_getglobal(L, "gCurrentDefaultStyle");
            } else if (lua_istable(L, -1)) {
                lua_getfield(L, -1, "parent");
            } else {
                return false;
            }
        } else {
            lua_getfield(L, -1, "parent");
            // The parent replaces its child, so at most one style table lies above the caller's.
            lua_remove(L, -2);
        }
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        // A "parent" chain that leads back into itself would never end.
        if (++chain > kMaxStyleChain) {
            DebugLog(FormatArgs(TString("ERROR: Style chain longer than %d tables looking up '%s'. Is a 'parent' "
                                        "cyclic?"),
                                kMaxStyleChain, key));
            lua_pop(L, 1);
            return false;
        }
    }
}

// On a miss the creation table is still on the stack, so callers need a guard.
bool TWindowStyle::PushValue(const char* key) const {
    lua_State* L = GetState();
    if (L == nullptr) return false;
    lua_checkstack(L, 2);
    table_->Push(L);
    return Find(key, true);
}

double TWindowStyle::GetNumber(const char* key, double fallback) const {
    lua_State* L = GetState();
    TStackGuard guard(L);
    if (!PushValue(key)) return fallback;
    return lua_tonumber(L, -1);
}

int TWindowStyle::GetInt(const char* key, int fallback) const {
    double value = GetNumber(key, static_cast<double>(fallback));
    // NaN would fail both comparisons below, and neither it nor an out-of-range double has a
    // defined conversion to int. 3e9 gives INT_MAX, -2.9 gives -2.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

TString TWindowStyle::GetString(const char* key, const TString& fallback) const {
    lua_State* L = GetState();
    TStackGuard guard(L);
    if (!PushValue(key)) return fallback;
    int type = lua_type(L, -1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return TString();
    return LuaToTString(L, -1);
}

bool TWindowStyle::GetBool(const char* key, bool fallback) const {
    lua_State* L = GetState();
    TStackGuard guard(L);
    if (!PushValue(key)) return fallback;
    int type = lua_type(L, -1);
    switch (type) {
        case LUA_TBOOLEAN: return lua_toboolean(L, -1) != 0;
        case LUA_TNUMBER: return lua_tonumber(L, -1) != 0.0;
        // Text is not parsed: even "true" reads as false.
        case LUA_TSTRING:
            DebugLog(FormatArgs(TString("PopBool used on lua string %s"), LuaToTString(L, -1)));
            return false;
        default:
            DebugLog(
                FormatArgs(TString("PopBool used on a type that isn't a number, a boolean, or nil. (type: %d)"), type));
            return false;
    }
}

TLuaTable* TWindowStyle::GetTable(const char* key) const {
    lua_State* L = GetState();
    TStackGuard guard(L);
    if (!PushValue(key) || !lua_istable(L, -1)) return nullptr;
    // The creation table is still below the value; the guard drops it on return.
    return new TLuaTable(L);  // takes the value
}

TLuaFunction* TWindowStyle::GetFunction(const char* key) const {
    lua_State* L = GetState();
    TStackGuard guard(L);
    if (!PushValue(key) || !lua_isfunction(L, -1)) return nullptr;
    return new TLuaFunction(L);
}

}  // namespace CV50
