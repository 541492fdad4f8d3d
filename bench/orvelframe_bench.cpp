// One frame of an empty scene with the framework's hooks (the update and
// draw passes each run the framework tick, and the OrvelWindow ends and
// reopens the scene to draw) against the same frame with a plain window in
// the modal window "Orvel" and no tick task, both on the null backend with
// the recording device.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/app/application.h"
#include "engine/app/modalwindow.h"
#include "engine/app/platformdata.h"
#include "engine/online/gamestate.h"
#include "engine/sys/nullbackend.h"
#include "engine/app/windowmanager.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/render/gfx/device.h"
#include "engine/render/rendererimpl.h"
#include "framework/core/frameworkstate.h"
#include "framework/game/gameentry.h"
#include "framework/game/orvelwindow.h"

namespace {

namespace fs = std::filesystem;
using namespace CV50;

// An application over the null backend and a recording device, in a program
// folder of its own whose assets hold the framework's files and main script.
class BenchApp {
public:
    BenchApp() {
        folder_ = fs::temp_directory_path() / ("hv_orvelbench_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "assets" / "scripts");
        Write("sysconfig.ogc", "<sysconfig><lost_focus alpha=\"128\"/></sysconfig>");
        Write("strTable.ost", "<languages><language code=\"en\" font=\"default\" size=\"24\"/></languages>");
        Write("scripts/orvel.lua",
              "PushModal(\"Orvel\")\nDoWindow { typename = \"OrvelWindow\", name = \"orvel\", w = 1024, h = 768 }\n");
        SetConfig(TString("programdir"), TString((folder_.string() + "/").c_str()));
        SetFileProgramFolder(TString(folder_.string().c_str()));
        SetLogFolder(folder_.string().c_str());
        device_ = gfx::CreateRecordingDevice(1024, 768);
        gfx::SetDevice(device_.get());
        ChooseTextureFormats(device_.get());
        platform_ = new TPlatform(&backend_, TString("game.exe"), 0, true);
        app_ = new TApplication(platform_);
        app_->SetDisplayMode(1024, 768, false, false, 0);
    }
    ~BenchApp() {
        delete app_;
        TGameState::Destroy();
        gfx::SetDevice(nullptr);
        ChooseTextureFormats(nullptr);
        device_.reset();
        SetLogFolder(nullptr);
        ResetFileSystem();
        fs::remove_all(folder_);
    }
    TApplication* App() const { return app_; }
    gfx::TRecordingDevice* Device() const { return device_.get(); }

private:
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(folder_ / "assets" / name, std::ios::binary) << text;
    }
    fs::path folder_;
    std::unique_ptr<gfx::TRecordingDevice> device_;
    sys::TNullBackend backend_;
    TPlatform* platform_ = nullptr;
    TApplication* app_ = nullptr;
};

void Frame(BenchApp& bench) {
    orvel::UpdateApp(1.0f / 60.0f);
    orvel::DrawApp();
    // The recording device keeps every call: keep its list short.
    bench.Device()->ClearCalls();
}

void BM_FrameworkFrame(benchmark::State& state) {
    BenchApp bench;
    orvel::StartFramework("scripts/orvel.lua");
    for (auto _ : state) Frame(bench);
    state.SetItemsProcessed(state.iterations());
    orvel::StopFramework();
    orvel::SetFrameworkExiting(false);
}
BENCHMARK(BM_FrameworkFrame);

void BM_PlainWindowFrame(benchmark::State& state) {
    BenchApp bench;
    TWindowManager* manager = bench.App()->GetWindowManager();
    auto* modal = new TModalWindow();
    modal->SetName(TString("Orvel"));
    manager->PushModal(modal);
    auto* window = new TWindow();
    window->SetSize(1024, 768);
    modal->AddChild(window, true);
    modal->SetSize(1024, 768);
    for (auto _ : state) Frame(bench);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainWindowFrame);

}  // namespace

BENCHMARK_MAIN();
