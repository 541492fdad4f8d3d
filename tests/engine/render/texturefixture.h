#pragma once
// Fixtures for tests that load through the engine's file layer:
// TTempFolderTest gives each process a temporary folder holding the log (and,
// when asked, standing in as the "user:" folder); TTextureFixture adds the
// recording device with its texture formats, the asset manager and the
// loader's renderer link; TWithRenderer puts the renderer over one of these.
// Suites add their own steps around SetUp/TearDown.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "engine/foundation/asset.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/foundation/thread.h"
#include "engine/foundation/vpath.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"

namespace CV50::test {

class TTempFolderTest : public ::testing::Test {
protected:
    // The folder is <temp>/<prefix><pid>: one per process, since virtual names
    // remember where a "user:" name led for the whole process.
    explicit TTempFolderTest(std::string prefix, bool userFolder = true)
        : prefix_(std::move(prefix)), userFolder_(userFolder) {}

    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / (prefix_ + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "log");
        SetLogFolder((dir_ / "log").string().c_str());
        if (userFolder_) {
            savedUserFolder_ = UserFolder();
            SetUserFolder(TString(dir_.string().c_str()));
        }
    }
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "log:\n%s\n", Log().c_str());
        SetLogFolder(nullptr);
        if (userFolder_) SetUserFolder(savedUserFolder_);
        std::filesystem::remove_all(dir_);
    }
    std::string Log() const {
        std::ifstream in(dir_ / "log" / "logfile.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path dir_;
    TString savedUserFolder_;

private:
    std::string prefix_;
    bool userFolder_;
};

// Records the renderer mutex so tests can see it held and released.
class TTestRendererLink : public TLoaderRendererLink {
public:
    TMutex* GetRendererMutex() override { return &mutex; }
    bool IsGraphicsNull() override { return false; }
    TMutex mutex;
};

class TTextureFixture : public TTempFolderTest {
protected:
    using TTempFolderTest::TTempFolderTest;

    void SetUp() override {
        TTempFolderTest::SetUp();
        device_ = gfx::CreateRecordingDevice();
        gfx::SetDevice(device_.get());
        // As at every device reset: formats for this device.
        ChooseTextureFormats(device_.get());
        manager_ = std::make_unique<TAssetManager>();
        SetAssetManager(manager_.get());
        TLoader::SetRendererLink(&link_);
    }
    void TearDown() override {
        manager_.reset();
        SetAssetManager(nullptr);
        TLoader::SetRendererLink(nullptr);
        gfx::SetDevice(nullptr);
        device_.reset();
        TTempFolderTest::TearDown();
    }

    std::unique_ptr<gfx::TRecordingDevice> device_;
    std::unique_ptr<TAssetManager> manager_;
    TTestRendererLink link_;
};

// The renderer over the fixture's recording device at 1024 x 768, standing in
// as the loader's renderer link for the fixture's own.
template <class Fixture>
class TWithRenderer : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        TLoader::SetRendererLink(nullptr);
        renderer_ = GetRenderer();  // becomes the loader's renderer link
        renderer_->GetImpl()->SetScreenSize(1024, 768);
        renderer_->SetParameter(TString("width"), TString("1024"));
        renderer_->SetParameter(TString("height"), TString("768"));
        renderer_->SetParameter(TString("initcache"), TString());
        renderer_->SetViewport(TRect(0, 0, 1024, 768));
    }
    void TearDown() override {
        ReleaseRenderer();
        Fixture::TearDown();
    }
    TRenderer* renderer_ = nullptr;
};

}  // namespace CV50::test
