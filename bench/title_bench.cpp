// One frame of the bundled game's title once it has loaded (its backdrop,
// logo, button and waving flag), on the null backend and the recording device
// (no rasterising): the engine's and the framework's own time per frame
// (frame move, the game's update and draw, present). A new player's game opens
// on the intro first; the run goes on from it as the intro's continue does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/app/application.h"
#include "engine/app/enginemain.h"
#include "engine/app/singleinstance.h"
#include "engine/app/sys/nullbackend.h"
#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/file.h"
#include "engine/foundation/vpath.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/screen.h"
#include "game/gamehooks.h"

namespace {

using namespace CV50;
namespace fs = std::filesystem;

// Frames drawn with the title up before timing starts, and the most frames
// to wait for it.
constexpr int kSettleFrames = 5;
constexpr int kGiveUpFrames = 2000;

struct TRun {
    benchmark::State* state = nullptr;
    int frames = 0;
    int titleFrames = 0;
    bool timing = false;
    bool done = false;
    bool introLeft = false;
};
TRun g_run;

std::unique_ptr<sys::TSysBackend> MakeNullBackend() { return std::make_unique<sys::TNullBackend>(); }

// The named screen has loaded and the loading screen has gone.
bool ScreenUp(const char* name) {
    orvel::Layer* screen = orvel::FindLayer(name);
    orvel::GameData* data = orvel::GameData::Existing();
    orvel::Layer* loading = data != nullptr ? data->GetLoadingScreen() : nullptr;
    return screen != nullptr && !screen->IsLoading() && (loading == nullptr || !loading->IsVisible());
}
bool TitleUp() { return ScreenUp("title"); }

// Ends the game as its quit button does: a close of the window would ask first.
void Close() {
    g_run.done = true;
    HvGame::EndGame();
}

bool Init(const char* commandLine) { return HvGame::OnAppInit(commandLine); }
bool Event(EngineEvent* event) { return HvGame::OnAppMessage(event); }
void Shutdown() { HvGame::OnAppShutdown(); }

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    if (g_run.done) return;
    if (++g_run.frames >= kGiveUpFrames && !g_run.timing) {
        g_run.state->SkipWithError("the title did not come up");
        Close();
    }
}

void Draw() {
    HvGame::OnAppDraw();
    if (!g_run.introLeft && ScreenUp("intro")) {
        g_run.introLeft = true;
        orvel::EventSetNextScreen::Post(orvel::EventSetNextScreenArgListType(0));
    }
    if (g_run.done || !TitleUp() || ++g_run.titleFrames < kSettleFrames) return;
    g_run.timing = true;
    if (!g_run.state->KeepRunning()) Close();
}

void BM_TitleFrame(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("hv_title_bench_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "program");
    fs::create_directories(root / "data");
    fs::create_directory_symlink(fs::path(HV_SOURCE_DIR) / "assets", root / "program" / "assets");
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    LoadConfig();
    if (chdir((root / "program").c_str()) != 0) {
        state.SkipWithError("no program folder");
        return;
    }
    SetFileProgramFolder(TString((root / "program").c_str()));
    ResetFileSystem();
    SetConfig(ConfigKey::kProgramDir, (root / "program").string().append("/").c_str());
    HvGame::ApplyGameDefaults();
    ReleaseSingleInstance();

    g_run = TRun();
    g_run.state = &state;
    const TBackendFactory previous = SetBackendFactory(&MakeNullBackend);
    const int exitCode = EngineMain(nullptr, nullptr, "--multiple", 1, &Init, &Event, &Draw, &Update, &Shutdown, false);
    SetBackendFactory(previous);
    ReleaseSingleInstance();
    fs::remove_all(root);
    if (exitCode != 0 && !g_run.timing) state.SkipWithError("the engine did not start");
    // A run that never reached the title still has to finish the loop.
    if (!g_run.timing)
        while (state.KeepRunning()) {}
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TitleFrame)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
