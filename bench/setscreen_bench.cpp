// set_screen against SetScreenIfExists, each switching the scene to the same
// screen in the same run, on the null backend with the recording device: the
// ticks (event pass, layer updates, action runs) and the time from the call
// until the new screen's start_actions ran. Counters: "ticks_set_screen" and
// "ticks_direct" per switch, "speed" the direct switch's time over
// set_screen's. Goal: at most 2 ticks more and speed at least 1/1.2.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/app/application.h"
#include "engine/app/platformdata.h"
#include "engine/app/sys/nullbackend.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/online/gamestate.h"
#include "engine/render/gfx/device.h"
#include "framework/actions/actionlist.h"
#include "framework/core/event.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/screen.h"

namespace {

namespace fs = std::filesystem;
using namespace CV50;

bool g_started = false;

// bench_started: marks that the new screen's start list ran.
class BenchStarted : public orvel::Action {
public:
    explicit BenchStarted(orvel::XmlNode*) {}
    int Execute(const orvel::Context*, void**) override {
        g_started = true;
        return orvel::kActionDone;
    }
    void Stop(const orvel::Context*, void** state) override { *state = nullptr; }
};

const int gBenchStarted = orvel::RegisterAction("bench_started", &orvel::CreateActionOf<BenchStarted>);

class BenchApp {
public:
    BenchApp() {
        folder_ = fs::temp_directory_path() / ("hv_setscreenbench_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        for (const char* name : {"from", "to"}) {
            fs::create_directories(folder_ / "assets" / name);
            std::ofstream(folder_ / "assets" / name / (std::string(name) + ".orl")) << "<layer/>";
            std::ofstream(folder_ / "assets" / name / (std::string(name) + ".ols"))
                << "<screen><start_actions><bench_started/></start_actions></screen>";
        }
        SetConfig(TString("programdir"), TString((folder_.string() + "/").c_str()));
        SetFileProgramFolder(TString(folder_.string().c_str()));
        SetLogFolder(folder_.string().c_str());
        device_ = gfx::CreateRecordingDevice(1024, 768);
        gfx::SetDevice(device_.get());
        platform_ = new TPlatform(&backend_, TString("game.exe"), 0, true);
        app_ = new TApplication(platform_);
        app_->SetDisplayMode(1024, 768, false, false, 0);
        char text[] = R"(<l><set_screen screen="to"/></l>)";
        orvel::XmlDocumentId id = 0;
        orvel::XmlNode* root = orvel::ParseXmlDocument("bench", nullptr, text, std::strlen(text), false, &id);
        setScreen_ = orvel::ActionList::Create(root, true);
        orvel::ReleaseXmlDocument(id);
    }
    ~BenchApp() {
        setScreen_.Reset();
        orvel::ClearScene();
        orvel::StopAllActionRuns();
        orvel::UpdateActionRuns();
        orvel::Dispatcher::Instance().DropAll();
        delete app_;
        TGameState::Destroy();
        gfx::SetDevice(nullptr);
        device_.reset();
        SetLogFolder(nullptr);
        ResetFileSystem();
        fs::remove_all(folder_);
    }
    static void Tick() {
        orvel::Dispatcher::Instance().ProcessQueue();
        orvel::UpdateAllLayers();
        orvel::UpdateActionRuns();
    }
    // Ticks until the start list ran (at most 100); their count.
    static int TicksUntilStarted() {
        int ticks = 0;
        while (!g_started && ticks < 100) {
            Tick();
            ++ticks;
        }
        return ticks;
    }
    // A fresh "from" screen, loaded.
    static void Reset() {
        orvel::SetScreenIfExists("from");
        TicksUntilStarted();
        g_started = false;
    }
    const orvel::SharedPtr<orvel::ActionList>& SetScreenList() const { return setScreen_; }

private:
    fs::path folder_;
    std::unique_ptr<gfx::TRecordingDevice> device_;
    sys::TNullBackend backend_;
    TPlatform* platform_ = nullptr;
    TApplication* app_ = nullptr;
    orvel::SharedPtr<orvel::ActionList> setScreen_;
};

void BM_SetScreenAgainstSetScreenIfExists(benchmark::State& state) {
    BenchApp app;
    using Clock = std::chrono::steady_clock;
    double setScreenSeconds = 0.0;
    double directSeconds = 0.0;
    long setScreenTicks = 0;
    long directTicks = 0;
    long switches = 0;
    for (auto _ : state) {
        BenchApp::Reset();
        const auto t0 = Clock::now();
        orvel::ActionList::Run(app.SetScreenList(), orvel::Context(orvel::GetTopLayer(), nullptr));
        setScreenTicks += BenchApp::TicksUntilStarted();
        const auto t1 = Clock::now();
        BenchApp::Reset();
        const auto t2 = Clock::now();
        orvel::SetScreenIfExists("to");
        directTicks += BenchApp::TicksUntilStarted();
        const auto t3 = Clock::now();
        setScreenSeconds += std::chrono::duration<double>(t1 - t0).count();
        directSeconds += std::chrono::duration<double>(t3 - t2).count();
        ++switches;
    }
    if (switches == 0) return;
    state.counters["ticks_set_screen"] = double(setScreenTicks) / double(switches);
    state.counters["ticks_direct"] = double(directTicks) / double(switches);
    state.counters["set_screen_us"] = setScreenSeconds / double(switches) * 1e6;
    state.counters["direct_us"] = directSeconds / double(switches) * 1e6;
    state.counters["speed"] = setScreenSeconds > 0.0 ? directSeconds / setScreenSeconds : 0.0;
}
BENCHMARK(BM_SetScreenAgainstSetScreenIfExists)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
