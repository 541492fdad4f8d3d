// 200 looping flipbooks (the bundled loading spinner, 8 frames at 12 a second)
// advanced and drawn per frame, on the null backend with the recording device
// so that the sprites' own work is what is measured.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/platformdata.h"
#include "engine/sys/nullbackend.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/online/gamestate.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "framework/core/clock.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/quad.h"
#include "framework/scene/flipbook.h"

namespace {

namespace fs = std::filesystem;
using namespace CV50;

constexpr int kSprites = 200;

uint32_t g_now = 1000;
uint32_t Now() { return g_now; }

// An application over the null backend and the recording device, in a program
// folder of its own holding a copy of the bundled loading screen's files.
class BenchApp {
public:
    BenchApp() {
        folder_ = fs::temp_directory_path() / ("hv_flipbookbench_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "assets");
        fs::copy(fs::path(HV_SOURCE_DIR) / "assets/loading", folder_ / "assets/loading", fs::copy_options::recursive);
        SetConfig(TString("programdir"), TString((folder_.string() + "/").c_str()));
        SetFileProgramFolder(TString(folder_.string().c_str()));
        SetLogFolder(folder_.string().c_str());
        device_ = gfx::CreateRecordingDevice(1024, 768);
        gfx::SetDevice(device_.get());
        ChooseTextureFormats(device_.get());
        platform_ = new TPlatform(&backend_, TString("game.exe"), 0, true);
        app_ = new TApplication(platform_);
        app_->SetDisplayMode(1024, 768, false, false, 0);
        renderer_ = FindRenderer();
        renderer_->GetImpl()->SetScreenSize(1024, 768);
        renderer_->SetParameter(TString("initcache"), TString("1"));
        renderer_->SetViewport(TRect(0, 0, 1024, 768));
        for (int event :
             {TRendererImpl::kDeviceCreated, TRendererImpl::kDeviceResetBegins, TRendererImpl::kDeviceResetDone})
            renderer_->GetImpl()->OnDeviceEvent(event);
        orvel::SetFrameworkTimeSource(&Now);
        orvel::ResetFrameTime();
    }
    ~BenchApp() {
        orvel::PurgeFlipbookCache(true);
        orvel::SetFrameworkTimeSource(nullptr);
        orvel::ResetFrameTime();
        orvel::DeleteAllClocks();
        orvel::ForgetBoundTexture();
        delete app_;
        TGameState::Destroy();
        gfx::SetDevice(nullptr);
        ChooseTextureFormats(nullptr);
        device_.reset();
        SetLogFolder(nullptr);
        ResetFileSystem();
        fs::remove_all(folder_);
    }
    // One frame: the clock moves 1000/60 ms, then every sprite is updated and drawn.
    void Frame(const std::vector<std::unique_ptr<orvel::Sprite>>& sprites) {
        g_now += 17;
        orvel::UpdateFrameDelta();
        if (!renderer_->BeginDraw()) return;
        if (renderer_->Begin2d()) {
            orvel::ForgetBoundTexture();
            orvel::SetOrthoProjection(800.0f, 600.0f);
            for (const auto& sprite : sprites) {
                sprite->Update();
                sprite->Draw();
            }
            renderer_->End2d();
        }
        renderer_->EndDraw();
        // The recording device keeps every call: keep its list short.
        device_->ClearCalls();
    }

private:
    fs::path folder_;
    std::unique_ptr<gfx::TRecordingDevice> device_;
    sys::TNullBackend backend_;
    TPlatform* platform_ = nullptr;
    TApplication* app_ = nullptr;
    TRenderer* renderer_ = nullptr;
};

orvel::FloatPoint Place(int i) { return orvel::FloatPoint(float(40 + (i * 37) % 720), float(40 + (i * 53) % 520)); }

// The spinners, each started a frame later than the one before so that they show different frames.
std::vector<std::unique_ptr<orvel::Sprite>> Flipbooks(BenchApp& bench) {
    std::vector<std::unique_ptr<orvel::Sprite>> sprites;
    orvel::SharedPtr<orvel::FlipbookData> data = orvel::GetFlipbook("loading", "spinner", false);
    while (data->Load()) {}
    for (int i = 0; i < kSprites; ++i) {
        auto* flipbook = new orvel::sprites::Flipbook(orvel::GetClock(""));
        flipbook->SetFlipbook(data, orvel::kClickNone, 0);
        flipbook->SetMode(orvel::kPageLoop, &orvel::EaseLinear, false);
        flipbook->SetPosition(Place(i));
        sprites.emplace_back(flipbook);
        if (i % 8 == 7) bench.Frame({});
    }
    return sprites;
}

void BM_Flipbooks(benchmark::State& state) {
    BenchApp bench;
    std::vector<std::unique_ptr<orvel::Sprite>> flipbooks = Flipbooks(bench);
    const auto* first = static_cast<orvel::sprites::Flipbook*>(flipbooks.front().get());
    if (first->GetPageCount() == 0) return state.SkipWithError("the spinner did not load");
    for (auto _ : state) bench.Frame(flipbooks);
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_Flipbooks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
