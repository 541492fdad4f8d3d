#pragma once
// The framework's engine services as the program wires them: an application
// over the null backend with the engine's parts and the recording device, in
// a program folder of its own (<temp>/<prefix><pid>) whose "assets" folder
// holds the suite's fixture files (tests/framework/core/assets) and whatever
// WriteAssets adds before the application starts. The folder holds the log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "engine/app/application.h"
#include "engine/app/platformdata.h"
#include "engine/online/gamestate.h"
#include "engine/sys/nullbackend.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "framework/core/quad.h"
#include "framework/sound/audio.h"

namespace orvel::test {

class FrameworkAppTest : public ::testing::Test {
protected:
    explicit FrameworkAppTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        namespace fs = std::filesystem;
        folder_ = fs::temp_directory_path() / (prefix_ + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(Assets());
        for (const auto& entry : fs::directory_iterator(fs::path(HV_SOURCE_DIR) / "tests/framework/core/assets"))
            fs::copy(entry.path(), Assets() / entry.path().filename(), fs::copy_options::recursive);
        WriteAssets();
        CV50::SetConfig(CV50::TString("programdir"), CV50::TString((folder_.string() + "/").c_str()));
        savedProgramFolder_ = CV50::FileProgramFolder();
        CV50::SetFileProgramFolder(CV50::TString(folder_.string().c_str()));
        CV50::SetLogFolder(folder_.string().c_str());
        device_ = CV50::gfx::CreateRecordingDevice(1024, 768);
        CV50::gfx::SetDevice(device_.get());
        CV50::ChooseTextureFormats(device_.get());
        platform_ = new CV50::TPlatform(&backend_, CV50::TString("game.exe"), 0, true);
        app_ = new CV50::TApplication(platform_);
        app_->SetDisplayMode(1024, 768, false, false, 0);
        renderer_ = CV50::FindRenderer();
    }
    void TearDown() override {
        // What a test's window or framework start made for the whole run: the
        // text target goes with this test's device, the volumes back to a new run's.
        ReleaseTextTarget();
        ResetAudioVolumes();
        delete app_;  // also the platform
        app_ = nullptr;
        CV50::TGameState::Destroy();
        CV50::gfx::SetDevice(nullptr);
        CV50::ChooseTextureFormats(nullptr);
        device_.reset();
        if (HasFailure()) std::fprintf(stderr, "log:\n%s\n", Log().c_str());
        CV50::SetLogFolder(nullptr);
        CV50::ResetFileSystem();
        CV50::SetFileProgramFolder(savedProgramFolder_);
        std::filesystem::remove_all(folder_);
    }
    // Runs before the application scans the assets folder.
    virtual void WriteAssets() {}

    std::filesystem::path Assets() const { return folder_ / "assets"; }
    void WriteAsset(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories((Assets() / name).parent_path());
        std::ofstream(Assets() / name, std::ios::binary) << bytes;
    }
    std::string Log() const {
        std::ifstream in(folder_ / "logfile.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int LogCount(const std::string& needle) const {
        const std::string text = Log();
        int n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }

    std::filesystem::path folder_;
    std::unique_ptr<CV50::gfx::TRecordingDevice> device_;
    CV50::sys::TNullBackend backend_;
    CV50::TPlatform* platform_ = nullptr;
    CV50::TApplication* app_ = nullptr;
    CV50::TRenderer* renderer_ = nullptr;

private:
    std::string prefix_;
    CV50::TString savedProgramFolder_;
};

}  // namespace orvel::test
