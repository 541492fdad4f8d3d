#pragma once
// A null-backend application in a temporary program folder: the platform, the
// application object with its window manager, and the log in that folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/app/application.h"
#include "engine/app/modalwindow.h"
#include "engine/app/platformdata.h"
#include "engine/online/gamestate.h"
#include "engine/sys/nullbackend.h"
#include "engine/app/windowmanager.h"
#include "engine/app/windowscript.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"

namespace CV50 {

class TNullAppTest : public ::testing::Test {
protected:
    // The folder's name starts with the prefix, so suites running at once stay apart.
    explicit TNullAppTest(const char* folderPrefix) : prefix_(folderPrefix) {}

    void StartApplication() {
        folder_ = std::filesystem::temp_directory_path() / (prefix_ + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        SetConfig(TString("programdir"), TString((folder_.string() + "/").c_str()));
        SetLogFolder(folder_.string().c_str());
        platform_ = new TPlatform(&backend_, TString("game.exe"), 0, true);
        app_ = new TApplication(platform_);
        manager_ = app_->GetWindowManager();
    }
    void TearDown() override {
        delete app_;
        TGameState::Destroy();
        SetLogFolder(nullptr);
        ResetFileSystem();
        std::filesystem::remove_all(folder_);
    }
    std::string LogText() const {
        std::ifstream in(folder_ / "logfile.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path folder_;
    sys::TNullBackend backend_;
    TPlatform* platform_ = nullptr;
    TApplication* app_ = nullptr;
    TWindowManager* manager_ = nullptr;

private:
    std::string prefix_;
};

// The same with an 800 x 600 root modal window that takes no messages (so
// that they all reach the window script), and the application's own script.
class TNullScriptAppTest : public TNullAppTest {
protected:
    using TNullAppTest::TNullAppTest;

    // Call through ASSERT_NO_FATAL_FAILURE.
    void StartWithRoot() {
        StartApplication();
        ASSERT_NE(manager_, nullptr);
        root_ = new TModalWindow();
        root_->SetName(TString("root"));
        root_->SetSize(800, 600);
        manager_->SetRoot(root_);
        script_ = dynamic_cast<TWindowScript*>(manager_->GetScript());
        ASSERT_NE(script_, nullptr);
        L_ = script_->GetMainState();
    }

    // Globals of the script's main state.
    int Type(const char* name) {
        lua_getglobal(L_, name);
        const int type = lua_type(L_, -1);
        lua_pop(L_, 1);
        return type;
    }
    double Num(const char* name) {
        lua_getglobal(L_, name);
        const double value = lua_tonumber(L_, -1);
        lua_pop(L_, 1);
        return value;
    }
    std::string Str(const char* name) {
        lua_getglobal(L_, name);
        const char* text = lua_tostring(L_, -1);
        std::string value = text != nullptr ? text : "<nil>";
        lua_pop(L_, 1);
        return value;
    }
    bool Bool(const char* name) {
        lua_getglobal(L_, name);
        const bool value = lua_toboolean(L_, -1) != 0;
        lua_pop(L_, 1);
        return value;
    }
    // The Lua errors of the run (through _ALERT into the log): a failed
    // assert arrives with its message.
    std::string LuaErrors() const {
        std::istringstream log(LogText());
        std::string line, errors;
        while (std::getline(log, line))
            if (line.find("Lua error") != std::string::npos || line.find("Lua Error") != std::string::npos ||
                line.find("Failed to run") != std::string::npos)
                errors += line + "\n";
        return errors;
    }

    TModalWindow* root_ = nullptr;
    TWindowScript* script_ = nullptr;
    lua_State* L_ = nullptr;
};

}  // namespace CV50
