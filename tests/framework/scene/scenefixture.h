#pragma once
// The scene as the program runs it: SDL's offscreen driver, the engine's
// frame loop with fixedstep (each frame advances 1000/60 ms, two framework
// ticks), the framework's hooks with a main script that pushes the modal
// "Orvel" holding the OrvelWindow (1024 x 768), and frames captured through
// the renderer. The program folder (<temp>/<prefix><pid>) holds the log and
// an "assets" folder that WriteAssets fills before the framework starts.
// SceneLayer is the test layer kind: it reads its layer and edit files from
// the assets folder, ends its chain in the layer table and is sized by hand.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/devicecallbacks.h"
#include "engine/app/frameloop.h"
#include "engine/app/platformdata.h"
#include "engine/sys/sysbackend.h"
#include "engine/app/windowmanager.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/online/gamestate.h"
#include "engine/render/renderer.h"
#include "engine/render/surfacetexture.h"
#include "framework/core/frameworkstate.h"
#include "framework/game/gameentry.h"
#include "framework/core/layerloader.h"
#include "framework/game/orvelwindow.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"

namespace orvel {

// A layer kind for tests: its files are the default "%s/%s.orl" and
// "%s/%s.oed" of the assets folder (each request noted in the trace), a
// definition file "%s/%s.ols" when made with one, and the layer table last
// in its chain.
class SceneLayer : public Layer {
public:
    explicit SceneLayer(std::string name, bool hasDataFile = false, std::vector<std::string>* trace = nullptr)
        : Layer(std::move(name), hasDataFile), trace_(trace) {}
    bool IsLoading() const override { return !loaded_; }
    bool LoadStep() override { return loader_.Step(); }
    CV50::TString GetLayerFilePath() const override {
        if (trace_) trace_->push_back("request orl");
        return Layer::GetLayerFilePath();
    }
    CV50::TString GetEditFilePath() const override {
        if (trace_) trace_->push_back("request oed");
        return Layer::GetEditFilePath();
    }
    void OnLoaded() override {
        loaded_ = true;
        if (trace_) trace_->push_back("loaded");
        Layer::OnLoaded();
    }
    // The loader's hook (protected in the base).
    bool PreloadStep() { return Layer::PreloadStep(); }

private:
    std::vector<std::string>* trace_;
    bool loaded_ = false;
    LayerLoader<SceneLayer> loader_{this};
};
template <>
struct NodeHandlerChain<SceneLayer> {
    using Next = Layer;
};

namespace test {

class SceneFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;

    explicit SceneFixture(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        namespace fs = std::filesystem;
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        folder_ = fs::temp_directory_path() / (prefix_ + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(Assets());
        WriteAsset("scripts/mainloop.lua",
                   "PushModal(\"Orvel\")\n"
                   "DoWindow { typename = \"OrvelWindow\", name = \"orvel\", w = 1024, h = 768 }\n"
                   "DoFitToChildren()\n");
        WriteAsset("sysconfig.ogc", "<sysconfig/>");
        WriteAssets();
        if (HasFatalFailure()) return;
        CV50::SetConfig(CV50::TString("programdir"), CV50::TString((folder_.string() + "/").c_str()));
        savedProgramFolder_ = CV50::FileProgramFolder();
        CV50::SetFileProgramFolder(CV50::TString(folder_.string().c_str()));
        CV50::ResetFileSystem();
        CV50::SetLogFolder(folder_.string().c_str());
        backend_ = CV50::sys::CreateSdlBackend();
        if (!backend_) GTEST_SKIP() << "no SDL backend";
        platform_ = new CV50::TPlatform(backend_.get(), CV50::TString(""), 1, true);
        platform_->SetHooks(&DrawApp, &UpdateApp, &HandleAppMessage, &StopFramework);
        framework_ = std::make_unique<CV50::TFramework>(backend_.get(), platform_);
        app_ = new CV50::TApplication(platform_);
        renderer_ = CV50::GetRenderer();
        framework_->SetCallbacks(CV50::EngineFrameworkCallbacks());
        CV50::SetConfig(CV50::configkey::kFixedStep, "1");
        // The profiles open the 1024 x 768 display: the window and its GL device.
        StartFramework("scripts/mainloop.lua");
        if (!framework_->HasDevice()) GTEST_SKIP() << "no GL window:\n" << Log();
        // The first frame lays the window out and computes the display rectangle.
        Frames(1);
    }
    void TearDown() override {
        if (app_ != nullptr) {
            StopFramework();
            if (CV50::TWindowManager* manager = app_->GetWindowManager()) manager->Teardown();
        }
        CV50::TGameState::Destroy();
        if (framework_) framework_->DestroyDevice();
        delete app_;  // also the platform
        if (app_ == nullptr) delete platform_;
        app_ = nullptr;
        platform_ = nullptr;
        framework_.reset();
        backend_.reset();
        // Later suites in this program run the framework's services without a start-up.
        SetFrameworkExiting(false);
        SetFrameworkTimeSource(nullptr);
        ResetWindowState();
        SetFrameworkWindowCreated(false);
        CV50::SetConfig(CV50::configkey::kFixedStep, "0");
        if (HasFailure()) std::fprintf(stderr, "log:\n%s\n", Log().c_str());
        CV50::SetLogFolder(nullptr);
        CV50::SetFileProgramFolder(savedProgramFolder_);
        CV50::ResetFileSystem();
        std::filesystem::remove_all(folder_);
    }
    // Runs before the framework starts (and scans the assets folder).
    virtual void WriteAssets() {}
    // Hands SDL's queued input through the platform as the engine's loop does.
    void DeliverPlatformInput() {
        const CV50::TFrameworkCallbacks callbacks = CV50::EngineFrameworkCallbacks();
        CV50::sys::SysMessage message;
        while (backend_->PeekMessage(message, true)) {
            bool handled = false;
            callbacks.msgProc(message.message, message.wParam, message.lParam, handled, platform_);
        }
        platform_->DispatchEvents();
    }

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

    // Frames of the engine's loop: each runs two framework ticks, then draws.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) framework_->RenderFrame();
    }
    // Frames until the layer has loaded (at most `limit`); the frames it took.
    int FramesUntilLoaded(const Layer* layer, int limit = 200) {
        int n = 0;
        while (layer->IsLoading() && n < limit) {
            Frames(1);
            ++n;
        }
        EXPECT_FALSE(layer->IsLoading()) << layer->GetName();
        return n;
    }
    // One frame captured through the renderer: 0xAARRGGBB, row 0 at the top;
    // empty when the capture failed.
    std::vector<uint32_t> Capture() {
        CV50::TTexturePtr texture = CV50::CreateSurfaceTexture(kWidth, kHeight, false, CV50::kTexturePlain, true, true);
        if (!texture) {
            ADD_FAILURE() << "no capture texture";
            return {};
        }
        renderer_->SetCaptureTexture(texture);
        Frames(1);
        std::vector<uint32_t> pixels;
        if (renderer_->GetCaptureTexture()) {
            renderer_->SetCaptureTexture(nullptr);
            ADD_FAILURE() << "the frame was not captured";
            return pixels;
        }
        uint32_t* bits = nullptr;
        int pitch = 0;
        if (!texture->Lock(&bits, &pitch, CV50::kLockReadOnly)) {
            ADD_FAILURE() << "cannot read the capture";
            return pixels;
        }
        pixels.resize(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) pixels[size_t(y) * kWidth + x] = bits[size_t(y) * unsigned(pitch) + x];
        texture->Unlock();
        return pixels;
    }

    std::filesystem::path folder_;
    std::unique_ptr<CV50::sys::TSysBackend> backend_;
    CV50::TPlatform* platform_ = nullptr;
    std::unique_ptr<CV50::TFramework> framework_;
    CV50::TApplication* app_ = nullptr;
    CV50::TRenderer* renderer_ = nullptr;

private:
    std::string prefix_;
    CV50::TString savedProgramFolder_;
};

}  // namespace test
}  // namespace orvel
