#pragma once
// A scratch program folder for tests that run the engine in this process as the
// program runs: "program" (the working and program folder, with its "assets"
// folder) and "data" (XDG_DATA_HOME, where the log and the user data go), on
// SDL's offscreen video driver. TearDown puts the process back as it was.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/app/singleinstance.h"
#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/vpath.h"

namespace CV50 {

class TProgramFolderTest : public ::testing::Test {
protected:
    enum class TAssets { kEmpty, kBundled };

    // prefix names the temporary folder; kBundled links "assets" to the repository's own.
    TProgramFolderTest(std::string prefix, TAssets assets) : prefix_(std::move(prefix)), assets_(assets) {}

    void SetUp() override {
        namespace fs = std::filesystem;
        root_ = fs::temp_directory_path() / (prefix_ + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "program");
        fs::create_directories(root_ / "data");
        if (assets_ == TAssets::kBundled) {
            fs::create_directory_symlink(fs::path(HV_SOURCE_DIR) / "assets", root_ / "program" / "assets");
        } else {
            fs::create_directories(root_ / "program" / "assets");
        }
        char* cwd = getcwd(nullptr, 0);
        startDir_ = cwd != nullptr ? cwd : "/";
        free(cwd);
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // As the program starts (it works in its own folder), then moved to ours.
        LoadConfig();
        ASSERT_EQ(chdir((root_ / "program").c_str()), 0);
        savedProgramFolder_ = FileProgramFolder();
        SetFileProgramFolder(TString((root_ / "program").c_str()));
        ResetFileSystem();
        SetConfig(configkey::kProgramDir, (root_ / "program").string().append("/").c_str());
        ReleaseSingleInstance();
    }
    void TearDown() override {
        ReleaseSingleInstance();
        SetFileProgramFolder(savedProgramFolder_);
        ResetFileSystem();
        if (chdir(startDir_.c_str()) != 0) {}
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(root_);
    }
    // Every log the run wrote under the data folder.
    std::string LogText() const {
        std::string text;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / "data")) {
            if (entry.path().filename() != "logfile.txt") continue;
            std::ifstream in(entry.path());
            std::stringstream s;
            s << in.rdbuf();
            text += s.str();
        }
        return text;
    }

    std::filesystem::path root_;

private:
    std::string prefix_;
    TAssets assets_;
    std::string startDir_;
    TString savedProgramFolder_;
};

}  // namespace CV50
