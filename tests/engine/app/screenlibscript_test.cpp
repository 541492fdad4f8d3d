// The built-in screen library as a game's scripts use it: the Lua scenario
// tests/scenarios/scripts/screenlib.lua runs in the application's own window
// script, and the game maker's reference of the library
// (docs/reference/screenlib.md) names exactly what the library defines.

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/modalwindow.h"
#include "engine/app/windowscript.h"
#include "engine/foundation/vpath.h"
#include "tests/engine/app/nullapp.h"
#include "tests/engine/app/referencepage.h"

namespace CV50 {
namespace {

const char kScenarioFolder[] = HV_SOURCE_DIR "/tests/scenarios/scripts";
const char kReferencePage[] = HV_SOURCE_DIR "/docs/reference/screenlib.md";

// A null-backend application with a root modal window and its window script.
class ScreenLibScriptTest : public TNullScriptAppTest {
protected:
    ScreenLibScriptTest() : TNullScriptAppTest("hvscreenlib_test_") {}

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartWithRoot()); }

    // The script's coroutine is alive (waiting or yielded).
    bool Running() const { return script_->GetLuaState() != L_; }
};

// The whole scenario, frame after frame, with time passing as in the program.
TEST_F(ScreenLibScriptTest, ScenarioRunsToItsEnd) {
    ScanAssetDirectory(TString(kScenarioFolder), TString("scripts/"));
    ASSERT_TRUE(script_->RunScript(TString("scripts/screenlib.lua"))) << LuaErrors();
    ASSERT_TRUE(Running()) << LuaErrors();
    for (int frame = 0; frame < 5000 && Running(); ++frame) {
        backend_.AdvanceTime(5);
        manager_->Update(0);
        manager_->ProcessMessages();
    }
    EXPECT_TRUE(Bool("screenlibDone")) << (Running() ? "still waiting after the last frame\n" : "") << LuaErrors();
    EXPECT_EQ(LuaErrors(), "");
    EXPECT_EQ(manager_->GetTopModal(), root_);
}

// --- The reference page ------------------------------------------------------

// The global functions the library's chunk defined, as the live state holds them.
std::set<std::string> LibraryFunctions(lua_State* L) {
    std::set<std::string> names;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1) && !lua_iscfunction(L, -1)) {
            const std::string name = lua_tostring(L, -2);
            lua_Debug info;
            lua_pushvalue(L, -1);
            lua_getinfo(L, ">S", &info);
            if (std::string(info.source) == kScreenLibraryChunkName) names.insert(name);
        }
        lua_pop(L, 1);
    }
    return names;
}

// A constant's value as the page writes it: numbers plainly, texts in quotes.
std::string ConstantText(lua_State* L, const std::string& name) {
    lua_getglobal(L, name.c_str());
    std::string text;
    if (lua_type(L, -1) == LUA_TNUMBER) {
        std::ostringstream out;
        out << lua_tonumber(L, -1);
        text = out.str();
    } else if (lua_type(L, -1) == LUA_TSTRING) {
        text = std::string("\"") + lua_tostring(L, -1) + "\"";
    }
    lua_pop(L, 1);
    return text;
}

// Every function of the library has an assert of the scenario (its files
// included) named after it.
TEST_F(ScreenLibScriptTest, ScenarioChecksEveryLibraryFunction) {
    std::set<std::string> checked;
    const std::regex named(R"re(assert\(.*, "([A-Za-z_][A-Za-z0-9_]*)"\)\s*$)re");
    for (const auto& file : std::filesystem::recursive_directory_iterator(kScenarioFolder)) {
        if (file.path().extension() != ".lua") continue;
        std::ifstream in(file.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, named)) checked.insert(m[1]);
    }
    ASSERT_TRUE(checked.count("Color")) << "no assert found under " << kScenarioFolder;
    for (const std::string& name : LibraryFunctions(L_))
        EXPECT_TRUE(checked.count(name)) << name << " has no assert(..., \"" << name << "\") in the scenario";
}

TEST_F(ScreenLibScriptTest, ReferenceHasOneEntryPerLibraryFunction) {
    const TReferencePage page = ReadReferencePage(kReferencePage);
    ASSERT_FALSE(page.entries.empty()) << kReferencePage;
    const std::set<std::string> functions = LibraryFunctions(L_);
    ASSERT_TRUE(functions.count("MakeDialog") && functions.count("WaitForMessage"));
    for (const std::string& name : functions) {
        const auto it = page.entries.find(name);
        EXPECT_TRUE(it != page.entries.end() && it->second == 1)
            << name << " needs exactly one \"### `" << name << "`\" entry";
    }
    // Besides the library's functions, the page may describe the window classes
    // whose constructors the window script defines.
    for (const auto& [name, count] : page.entries) {
        const bool windowClass = script_->FindWindowClass(TString(name.c_str())) != nullptr;
        EXPECT_TRUE(functions.count(name) || (windowClass && count == 1))
            << "`" << name << "` has an entry but is neither a library function nor a window class";
    }
}

TEST_F(ScreenLibScriptTest, ReferenceListsEveryConstantWithItsValue) {
    const TReferencePage page = ReadReferencePage(kReferencePage);
    ASSERT_FALSE(page.constants.empty()) << "no \"### Constants\" table in " << kReferencePage;
    // Every constant the library sets: the globals named k<Capital> with a number or text.
    std::set<std::string> live;
    lua_pushnil(L_);
    while (lua_next(L_, LUA_GLOBALSINDEX) != 0) {
        if (lua_type(L_, -2) == LUA_TSTRING && (lua_type(L_, -1) == LUA_TNUMBER || lua_type(L_, -1) == LUA_TSTRING)) {
            const std::string name = lua_tostring(L_, -2);
            if (std::regex_match(name, std::regex("k[A-Z].*"))) live.insert(name);
        }
        lua_pop(L_, 1);
    }
    for (const std::string& name : live) EXPECT_TRUE(page.constants.count(name)) << name << " is not in the table";
    for (const auto& [name, written] : page.constants)
        EXPECT_EQ(written, ConstantText(L_, name)) << name << ": the table's value differs from the library's";
}

}  // namespace
}  // namespace CV50
