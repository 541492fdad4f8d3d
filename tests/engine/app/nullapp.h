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
#include "engine/app/sys/nullbackend.h"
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
    // An 800 x 600 root modal window named "root" that takes no messages, so
    // that they all reach the application's window script.
    TModalWindow* InstallRootDialog() {
        auto* root = new TModalWindow();
        root->SetName(TString("root"));
        root->SetSize(800, 600);
        manager_->SetRoot(root);
        return root;
    }
    TWindowScript* WindowScript() const { return dynamic_cast<TWindowScript*>(manager_->GetScript()); }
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

}  // namespace CV50
