#pragma once
// The read-only view through which a window's initialisation reads its Lua
// creation table. A key missing from the window's own table falls back to the
// global default style "gCurrentDefaultStyle" and then along that style's
// chain of "parent" tables. The engine never writes style tables.

#include <lua.hpp>

#include "engine/foundation/tstring.h"

namespace CV50 {

class TLuaTable;
class TLuaFunction;

// Longest chain of style tables a lookup follows; a longer one is taken to be
// a cycle ("parent" pointing back) and the lookup misses.
inline constexpr int kMaxStyleChain = 64;

class TWindowStyle {
public:
    // The table is not owned; it must outlive the style. A null table makes
    // every getter answer its default.
    explicit TWindowStyle(const TLuaTable* table);
    virtual ~TWindowStyle();
    TWindowStyle(const TWindowStyle&) = delete;
    TWindowStyle& operator=(const TWindowStyle&) = delete;

    // With the creation table on top of the stack: leaves the key's value on
    // top and answers true, or answers false with the stack as it was.
    bool Find(const char* key, bool useDefault) const;

    // Numeric strings read as their number, other non-numbers as 0.
    double GetNumber(const char* key, double fallback) const;
    // Truncated toward zero; clamped to the int range (NaN reads as 0).
    int GetInt(const char* key, int fallback) const;
    // Numbers read as their text, other non-strings as the empty text.
    TString GetString(const char* key, const TString& fallback) const;
    // nil false, booleans as they are, numbers true when not 0, anything else
    // false (logged).
    bool GetBool(const char* key, bool fallback) const;
    // A new reference owned by the caller; null when missing or not a table.
    TLuaTable* GetTable(const char* key) const;
    // A new reference owned by the caller; null when missing or not a function.
    TLuaFunction* GetFunction(const char* key) const;

    lua_State* GetState() const;

private:
    // Pushes the creation table and finds the key; on success the value is on
    // top (above the table). Restoring the stack is the caller's job.
    bool PushValue(const char* key) const;

    const TLuaTable* table_;
};

}  // namespace CV50
