// The sample-model tool as a user runs it: the files it writes load as
// containers with one model each, and an output folder it cannot make gives a
// message and a failing exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/engine/models/p3dtestkit.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// A status of -1 means the tool could not be started or did not exit by itself. It passes a check
// for a non-zero status, so the failing cases below look at the message too.
struct TRun {
    int status = -1;
    std::string output;
};

TRun RunTool(const std::string& arguments) {
    TRun run;
    // The pipe carries standard output only, so the shell joins standard error to it to catch the
    // tool's messages.
    FILE* pipe = popen((std::string(HV_MKP3D) + " " + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
    // The output is read to its end first, so the tool cannot block on a full pipe. What pclose
    // returns is a wait status, from which the exit code must still be unpacked.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class Mkp3dTool : public test::TP3dFixture {
protected:
    void SetUp() override {
        TP3dFixture::SetUp();
        // The process id keeps test runs at the same time out of each other's folders; whatever an
        // earlier run left under that id is removed before use.
        folder_ = fs::temp_directory_path() / ("hv_mkp3d_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        fs::remove_all(folder_);
        TP3dFixture::TearDown();
    }
    fs::path folder_;
};

TEST_F(Mkp3dTool, WritesSamplesThatLoad) {
    const fs::path out = folder_ / "samples";
    const TRun run = RunTool(out.string());
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* name : {"box", "sphere", "arm"}) {
        const fs::path file = out / (std::string(name) + ".p3d");
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << file;
        // The bytes the tool wrote to disk are handed to the fixture under a samples/ name, and
        // LoadNow then reads them by that same name.
        AddFile(std::string("samples/") + name + ".p3d", std::move(bytes));
        TP3dFilePtr container = LoadNow(std::string("samples/") + name + ".p3d");
        EXPECT_EQ(container->GetState(), kAssetLoaded) << name;
        EXPECT_EQ(container->Models().Size(), 1u) << name;
        for (const TModelPtr& model : container->Models())
            EXPECT_EQ(model->GetMeshData().Size(), std::string(name) == "arm" ? 2u : 1u) << name;
    }
    // The sphere's ramp beside it, as the sample writer encodes it.
    std::ifstream ramp(out / p3dwriter::kSphereRampFile, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(ramp)), std::istreambuf_iterator<char>());
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png, p3dwriter::SphereRampPng());
}

TEST_F(Mkp3dTool, OutputInsideAPlainFileFailsClearly) {
    const fs::path plain = folder_ / "plain";
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // tool runs. No folder can be made beneath a plain file.
    std::ofstream(plain) << "x";
    const TRun run = RunTool((plain / "out").string());
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("mkp3d: cannot use"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Not a directory"), std::string::npos) << run.output;

    const TRun none = RunTool("");
    EXPECT_NE(none.status, 0);
    EXPECT_NE(none.output.find("usage: mkp3d"), std::string::npos) << none.output;
}

}  // namespace
}  // namespace CV50
