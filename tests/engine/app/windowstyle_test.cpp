/*
 * Checks how a window style resolves a key: first in the creation table "win", then in the global
 * gCurrentDefaultStyle and up its parent links, and last in the default the caller passes. A case
 * runs a Lua chunk through Style(), which builds the table wrapper and the style on it, then calls
 * the typed getters. Several cases compare the Lua stack height before and after, because a lookup
 * that leaves a slot behind would shift the stack for later code. The last cases cover chains of
 * parents near and beyond the cap.
 */
#include "engine/app/windowstyle.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "engine/app/script.h"
#include "engine/foundation/log.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// A Lua state with a creation table "win" and whatever globals the case sets.
class WindowStyle : public ::testing::Test {
protected:
    // A new state for each test keeps globals such as gCurrentDefaultStyle from reaching the next
    // one.
    void SetUp() override {
        L_ = luaL_newstate();
        luaL_openlibs(L_);
    }
    void TearDown() override {
        // The table was built on L_, so it has to go while the state is still open.
        table_.reset();
        lua_close(L_);
        // The folder is set only when CaptureLog ran. Logging is turned away from it before it is
        // deleted.
        if (!folder_.empty()) {
            SetLogFolder(nullptr);
            fs::remove_all(folder_);
        }
    }
    // Runs the chunk, then holds the global "win" as the creation table.
    TWindowStyle& Style(const char* chunk) {
        // A chunk that fails leaves its message on top of the stack, which is what gets printed
        // here.
        EXPECT_EQ(luaL_dostring(L_, chunk), 0) << lua_tostring(L_, -1);
        lua_getglobal(L_, "win");
        table_ = std::make_unique<TLuaTable>(L_);
        // The style gets a raw pointer, so table_ must stay alive for as long as the style is
        // used.
        style_ = std::make_unique<TWindowStyle>(table_.get());
        return *style_;
    }
    void CaptureLog() {
        // The process id keeps test programs running side by side out of each other's log.
        folder_ = fs::temp_directory_path() / ("hvstyle_test_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        SetLogFolder(folder_.string().c_str());
    }
    std::string LogText() const {
        std::ifstream in(folder_ / "logfile.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    lua_State* L_ = nullptr;
    std::unique_ptr<TLuaTable> table_;
    std::unique_ptr<TWindowStyle> style_;
    fs::path folder_;
};

TEST_F(WindowStyle, LookupOrderOwnTableDefaultStyleAndItsParents) {
    TWindowStyle& s = Style(R"(
        grand = { depth = "grand", onlyGrand = 3 }
        base = { parent = grand, depth = "base", onlyBase = 2 }
        gCurrentDefaultStyle = { parent = base, depth = "default", shared = "default" }
        hidden = { ownParentKey = 9 }
        win = { shared = "own", parent = hidden, flag = false, nothing = nil }
    )");
    // Measured after the set-up, so the check at the end covers the getters alone, both hits and
    // misses.
    const int top = lua_gettop(L_);
    EXPECT_EQ(s.GetString("shared", "x"), TString("own"));     // own table shadows the default
    EXPECT_EQ(s.GetString("depth", "x"), TString("default"));  // default style before its parents
    EXPECT_EQ(s.GetInt("onlyBase", 0), 2);
    EXPECT_EQ(s.GetInt("onlyGrand", 0), 3);       // two levels up the chain
    EXPECT_EQ(s.GetInt("ownParentKey", -1), -1);  // the own table's parent is not followed
    EXPECT_FALSE(s.GetBool("flag", true));        // false is a value, not a miss
    EXPECT_TRUE(s.GetBool("nothing", true));      // nil is a miss
    // The search runs through default, base and grand, finds no further parent and falls back to
    // 2.5.
    EXPECT_EQ(s.GetNumber("missing", 2.5), 2.5);
    EXPECT_EQ(lua_gettop(L_), top);
}

TEST_F(WindowStyle, WithoutDefaultStyleMissingKeysGiveDefaults) {
    // This chunk sets no gCurrentDefaultStyle, so the own table is the only place to look.
    TWindowStyle& s = Style("win = { name = 'ok' }");
    EXPECT_EQ(s.GetString("name", ""), TString("ok"));
    EXPECT_EQ(s.GetString("label", "fallback"), TString("fallback"));
    EXPECT_EQ(s.GetInt("w", 17), 17);
    EXPECT_EQ(s.GetTable("graphics"), nullptr);
    EXPECT_EQ(s.GetFunction("command"), nullptr);

    // A style may have no creation table at all; its getters then answer with the caller's
    // default.
    TWindowStyle empty(nullptr);
    EXPECT_EQ(empty.GetInt("w", 5), 5);
    EXPECT_EQ(empty.GetString("name", "n"), TString("n"));
}

TEST_F(WindowStyle, ValuesConvertByLuaRules) {
    // "inherited" exists only through the __index metatable, so a raw table read would miss it.
    TWindowStyle& s = Style(R"(
        win = { numText = "42.5", word = "abc", num = 7, t = {}, yes = true, zero = 0,
                big = 1e20, neg = -3.9, fn = function() return 1 end }
        setmetatable(win, { __index = { inherited = 11 } })
    )");
    struct Case {
        const char* key;
        double number;
        int integer;
        const char* text;
    };
    // The getters below are called with -1 and "dflt", so a 0 or "" here shows that a present
    // value of the wrong type is converted and does not fall back. Integers drop the fraction
    // towards zero (-3.9 gives -3), and 1e20 is held at the largest int.
    const Case cases[] = {
        {"numText", 42.5, 42, "42.5"},
        {"word", 0, 0, "abc"},
        {"num", 7, 7, "7"},
        {"t", 0, 0, ""},
        {"yes", 0, 0, ""},
        {"neg", -3.9, -3, "-3.9"},
        {"inherited", 11, 11, "11"},
        {"big", 1e20, 2147483647, "1e+20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_DOUBLE_EQ(s.GetNumber(c.key, -1), c.number);
        EXPECT_EQ(s.GetInt(c.key, -1), c.integer);
        EXPECT_EQ(s.GetString(c.key, "dflt"), TString(c.text));
    }
    // A number counts as true when it is not zero. So 0 is false here, although Lua itself treats
    // it as true, and "word" is false in line with its numeric value of 0.
    EXPECT_TRUE(s.GetBool("yes", false));
    EXPECT_TRUE(s.GetBool("num", false));
    EXPECT_FALSE(s.GetBool("zero", true));
    EXPECT_FALSE(s.GetBool("word", true));

    // Both wrappers are locals, so they are gone before TearDown closes the state.
    std::unique_ptr<TLuaTable> t(s.GetTable("t"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(s.GetTable("num"), nullptr);  // not a table: no reference to misuse
    std::unique_ptr<TLuaFunction> f(s.GetFunction("fn"));
    ASSERT_NE(f, nullptr);
    f->Push();
    ASSERT_EQ(lua_pcall(L_, 0, 1, 0), 0);
    EXPECT_EQ(lua_tointeger(L_, -1), 1);
    lua_pop(L_, 1);
}

TEST_F(WindowStyle, FindLeavesValueOrRestoresStack) {
    TWindowStyle& s = Style("gCurrentDefaultStyle = { a = 1 } win = { b = 2 }");
    // The creation table is pushed before the height is taken, so top already counts it.
    table_->Push();
    const int top = lua_gettop(L_);
    // "a" is only in the default style, and the second argument allows the search to go there. A
    // hit leaves exactly one extra slot, the value.
    ASSERT_TRUE(s.Find("a", true));
    EXPECT_EQ(lua_gettop(L_), top + 1);  // the default style table was removed
    EXPECT_EQ(lua_tointeger(L_, -1), 1);
    lua_pop(L_, 1);
    EXPECT_FALSE(s.Find("c", true));
    EXPECT_EQ(lua_gettop(L_), top);
    EXPECT_FALSE(s.Find("a", false));  // own table only
    EXPECT_EQ(lua_gettop(L_), top);
    lua_settop(L_, 0);
}

TEST_F(WindowStyle, CyclicParentChainIsCappedAndLogged) {
    CaptureLog();
    // The default style is a, whose parent is b, whose parent is a again. "deep" is found at the
    // second table, while "missing" goes round until the cap ends the search.
    TWindowStyle& s = Style(R"(
        a = { } b = { parent = a, deep = "b" } a.parent = b
        gCurrentDefaultStyle = a
        win = { }
    )");
    const int top = lua_gettop(L_);
    EXPECT_EQ(s.GetString("deep", "-"), TString("b"));  // found before the cycle matters
    EXPECT_EQ(s.GetInt("missing", 4), 4);               // would loop forever without the cap
    EXPECT_EQ(lua_gettop(L_), top);
    EXPECT_NE(LogText().find("Style chain longer than 64 tables looking up 'missing'"), std::string::npos);
}

TEST_F(WindowStyle, LongAcyclicChainWithinCapIsFollowed) {
    // Sixty wrappers around the leaf table make a chain of 61 tables, just under the cap of 64, so
    // the innermost key is still reached.
    TWindowStyle& s = Style(R"(
        local t = { leaf = "deep" }
        for i = 1, 60 do t = { parent = t } end
        gCurrentDefaultStyle = t
        win = { }
    )");
    EXPECT_EQ(s.GetString("leaf", "-"), TString("deep"));
}

}  // namespace
}  // namespace CV50
