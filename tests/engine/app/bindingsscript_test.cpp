// The Lua scenario tests/scenarios/scripts/bindings.lua calls every function
// the engine binds for game scripts and checks each answer in Lua; these tests
// run it through the application's own window script, as the program runs its
// main script, and hold the scripting reference to the same set of names.

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/assetlistloader.h"
#include "engine/app/button.h"
#include "engine/app/engineevent.h"
#include "engine/app/modalwindow.h"
#include "engine/app/urlopener.h"
#include "engine/app/windowscript.h"
#include "engine/foundation/config.h"
#include "engine/foundation/vpath.h"
#include "engine/sound/out/nullsoundout.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundmanagerdata.h"
#include "tests/engine/app/nullapp.h"
#include "tests/engine/app/referencepage.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> gOpened;
bool RecordSpawn(const TString&, const TString& url) {
    gOpened.push_back(std::string(url.View()));
    return true;
}

const fs::path kScenarioFolder = fs::path(HV_SOURCE_DIR) / "tests" / "scenarios" / "scripts";

// A global function of the state whose name a plain state with the same
// standard libraries lacks, and which the engine made: a C function, or Lua
// from one of the engine's built-in chunks (not the screen library, which has
// a page of its own, nor a script file).
std::set<std::string> EngineFunctions(lua_State* L) {
    lua_State* plain = luaL_newstate();
    for (lua_CFunction open : {luaopen_base, luaopen_package, luaopen_table, luaopen_string, luaopen_jit}) {
        lua_pushcfunction(plain, open);
        lua_call(plain, 0, 0);
    }
    std::set<std::string> names;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1)) {
            const std::string name = lua_tostring(L, -2);
            lua_getglobal(plain, name.c_str());
            const bool standard = !lua_isnil(plain, -1);
            lua_pop(plain, 1);
            lua_Debug info;
            lua_pushvalue(L, -1);
            lua_getinfo(L, ">S", &info);
            const std::string source = info.source != nullptr ? info.source : "";
            const bool fromEngine = lua_iscfunction(L, -1) || (source != kScreenLibraryChunkName && source[0] != '@');
            if (!standard && fromEngine) names.insert(name);
        }
        lua_pop(L, 1);
    }
    lua_close(plain);
    return names;
}

// The application on the null backend, its assets the scenario's folder, and
// a root modal window that takes no messages, so that they reach the script.
class BindingsScript : public TNullScriptAppTest {
protected:
    BindingsScript() : TNullScriptAppTest("hvbindings_test_") {}

    void SetUp() override {
        program_ = fs::temp_directory_path() / ("hvbindings_program_" + std::to_string(getpid()));
        fs::remove_all(program_);
        fs::create_directories(program_ / "assets" / "scripts");
        fs::copy(kScenarioFolder / "assets", program_ / "assets", fs::copy_options::recursive);
        fs::copy_file(kScenarioFolder / "bindings.lua", program_ / "assets" / "scripts" / "bindings.lua");
        savedProgramFolder_ = FileProgramFolder();
        SetFileProgramFolder(TString(program_.c_str()));
        ASSERT_NO_FATAL_FAILURE(StartWithRoot());
        sound_ = new TSoundManager();  // the application deletes it, as in the program
        gOpened.clear();
        previousSpawner_ = SetUrlSpawner(&RecordSpawn);  // no browser starts
        // As the command line's options would set it.
        SetConfig(TString("tutorial"), TString("1"));
    }
    void TearDown() override {
        TNullScriptAppTest::TearDown();
        SetUrlSpawner(previousSpawner_);
        SetConfig(TString("tutorial"), TString());
        SetFileProgramFolder(savedProgramFolder_);
        fs::remove_all(program_);
    }

    bool Done() { return Bool("bindings_done"); }
    void PressKey(char key) {
        for (int32_t type : {kEventKeyDown, kEventKeyUp}) {
            EngineEvent event;
            event.type = type;
            event.param = key;
            manager_->HandleEvent(&event);
        }
    }
    // Called once while the dialog is open and the script waits for the key:
    // what the script cannot see of its own calls.
    void CheckOpenDialog() {
        TWindow* picture = manager_->GetTopModal()->FindByName(TString("picture"));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->GetWidth(), 64);             // _SetBitmap: the image's size
        EXPECT_EQ(picture->GetLeft(), (300 - 64) / 2);  // SetPosition: kCenter within the panel
        EXPECT_EQ(picture->GetTop(), 40);
        ASSERT_NE(manager_->GetFocus(), nullptr);
        EXPECT_EQ(manager_->GetFocus()->GetName(), TString("panel"));  // RealSetFocus
        auto* ok = WindowCast<TButton>(manager_->GetTopModal()->FindByName(TString("ok")));
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->GetToggleState());
        // DoSelectLayer: the window built after it went into layer 1 only.
        TWindow* look = ok->FindByName(TString("pressed_look"));
        ASSERT_NE(look, nullptr);
        const auto& layer1 = ok->GetLayer(1);
        const auto& layer0 = ok->GetLayer(0);
        EXPECT_NE(std::find(layer1.begin(), layer1.end(), look), layer1.end());
        EXPECT_EQ(std::find(layer0.begin(), layer0.end(), look), layer0.end());
        EXPECT_TRUE(manager_->IsTopModalOnly());
        // PlaySound: the click reached the null output.
        auto* device = dynamic_cast<snd::TNullSoundDevice*>(GetDirectSound());
        ASSERT_NE(device, nullptr);
        EXPECT_NE(device->LastBuffer(), nullptr);
    }

    // Runs the scenario as the program runs its main script, then updates
    // the windows (10 ms apart) until it ends.
    void RunScenario() {
        ASSERT_TRUE(script_->RunScript(TString("scripts/bindings.lua"))) << LuaErrors();
        bool checked = false;
        for (int pass = 0; pass < 200 && !Done(); ++pass) {
            const std::string key = Str("gPressKey");
            if (key != "<nil>") {
                lua_pushnil(L_);
                lua_setglobal(L_, "gPressKey");
                if (!checked) CheckOpenDialog();
                checked = true;
                PressKey(key[0]);
            }
            backend_.AdvanceTime(10);
            manager_->Update(0);
        }
        ASSERT_TRUE(Done()) << "the scenario stopped:\n" << LuaErrors();
        EXPECT_TRUE(checked) << "the scenario never asked for its key";
    }

    fs::path program_;
    TUrlSpawner previousSpawner_ = nullptr;
    TString savedProgramFolder_;
    TSoundManager* sound_ = nullptr;
};

TEST_F(BindingsScript, EveryBindingAnswersAsTheScenarioExpects) {
    ASSERT_NO_FATAL_FAILURE(RunScenario());
    // What the chunk left behind that Lua cannot see.
    EXPECT_EQ(backend_.Clipboard(), "copied from the game");
    EXPECT_NE(LogText().find("Lua error: bindings: a line for the log"), std::string::npos);  // _ALERT
    EXPECT_EQ(gOpened, std::vector<std::string>{"https://games.corvane.example/another"});    // LaunchGameLink
    ASSERT_EQ(script_->GetStartedLoaders().size(), 1u);                             // gSpare unloaded, gPictures kept
    EXPECT_EQ(script_->GetStartedLoaders().front()->GetLoadedAssets().size(), 1u);  // images/dot.png
    EXPECT_FALSE(manager_->IsTopModalOnly());
    EXPECT_EQ(manager_->GetTopModal(), root_);
}

// Every function the engine binds for game scripts has exactly one entry on
// the scripting page, and every entry there names one of them. The names come
// from the script's live state after the scenario ran (a button's command has
// bound GetButtonName by then).
TEST_F(BindingsScript, ReferencePageNamesEveryBindingOnce) {
    ASSERT_NO_FATAL_FAILURE(RunScenario());
    const std::set<std::string> bound = EngineFunctions(L_);
    ASSERT_FALSE(bound.empty());

    std::map<std::string, int> entries = ReadReferencePage(HV_SOURCE_DIR "/docs/reference/scripting.md").entries;
    ASSERT_FALSE(entries.empty());
    for (const std::string& name : bound) {
        // The window classes' constructors are described with the screen
        // library, which builds windows with them; this page may add one.
        if (script_->FindWindowClass(TString(name.c_str())) != nullptr && entries.count(name) == 0) continue;
        EXPECT_EQ(entries[name], 1) << name << " needs exactly one \"### `" << name << "`\" entry";
    }
    for (const auto& [name, count] : entries) {
        EXPECT_TRUE(bound.count(name) == 1) << "the entry " << name << " names no function the engine binds";
    }
}

}  // namespace
}  // namespace CV50
