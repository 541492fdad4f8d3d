#pragma once
// The bundled game run in a benchmark's process as the program runs it: the
// real hooks and assets through EngineMain with the fixed step, in a scratch
// program folder whose assets are links to the bundled ones but gamedata.ols,
// where the named screen takes the intro's place as the first screen. On the
// null backend the game draws into the recording device (no driver at all);
// otherwise on SDL's offscreen GL.

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "bench/grownroom.h"
#include "engine/app/enginemain.h"
#include "engine/app/singleinstance.h"
#include "engine/sys/nullbackend.h"
#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/vpath.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/state/screen.h"
#include "game/gamehooks.h"

namespace CV50::samplegame {

// The CPU time of the whole process and of the calling thread.
inline double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
inline double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// What one reading of this thread's CPU clock costs: two readings around a
// piece of work leave about one reading's time inside the interval.
inline double ThreadClockReadingMs() {
    constexpr int kReadings = 10000;
    const double start = ThreadCpuMs();
    for (int i = 0; i < kReadings; ++i) ThreadCpuMs();
    return (ThreadCpuMs() - start) / kReadings;
}

// Ends the game once: later calls (a hook that runs on) do nothing.
inline void EndOnce(bool& ended) {
    if (ended) return;
    ended = true;
    hvgame::EndGame();
}

// The named screen has loaded and the loading screen has gone.
inline bool ScreenUp(const char* name) {
    orvel::Layer* screen = orvel::FindLayer(name);
    orvel::GameData* data = orvel::GameData::Existing();
    orvel::Layer* loading = data != nullptr ? data->GetLoadingScreen() : nullptr;
    return screen != nullptr && !screen->IsLoading() && (loading == nullptr || !loading->IsVisible());
}

inline bool Init(const char* commandLine) { return hvgame::OnAppInit(commandLine); }
inline bool Event(EngineEvent* event) { return hvgame::OnAppMessage(event); }
inline void Shutdown() { hvgame::OnAppShutdown(); }
inline std::unique_ptr<sys::TSysBackend> MakeNullBackend() { return std::make_unique<sys::TNullBackend>(); }

// Plays a fresh game (new user data) from the named screen with the given
// draw and update hooks, which call the game's own; the exit code. With a
// growth, the room is the grown one (grownroom.h).
inline int Play(const char* firstScreen, bool gl, void (*draw)(), void (*update)(float),
                std::optional<grownroom::TGrowth> growth = std::nullopt) {
    namespace fs = std::filesystem;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const fs::path root = fs::temp_directory_path() / ("hv_samplegame_bench_" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path assets = root / "program" / "assets";
    fs::create_directories(assets);
    fs::create_directories(root / "data");
    const fs::path source = fs::path(HV_SOURCE_DIR) / "assets";
    for (const auto& entry : fs::directory_iterator(source))
        if (entry.path().filename() != "gamedata.ols")
            fs::create_symlink(entry.path(), assets / entry.path().filename());
    std::stringstream data;
    data << std::ifstream(source / "gamedata.ols").rdbuf();
    std::string text = data.str();
    const std::string intro = "<screen name=\"intro\"/>";
    const size_t at = text.find(intro);
    if (at != std::string::npos) text.replace(at, intro.size(), "<screen name=\"" + std::string(firstScreen) + "\"/>");
    std::ofstream(assets / "gamedata.ols") << text;
    if (growth) grownroom::GrowRoom(assets, source, *growth);

    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    LoadConfig();
    if (chdir((root / "program").c_str()) != 0) return -1;
    SetFileProgramFolder(TString((root / "program").c_str()));
    ResetFileSystem();
    SetConfig(configkey::kProgramDir, (root / "program").string().append("/").c_str());
    hvgame::ApplyGameDefaults();
    ReleaseSingleInstance();

    const TBackendFactory previous = SetBackendFactory(gl ? nullptr : &MakeNullBackend);
    const int exitCode = EngineMain(nullptr, nullptr, "--multiple options=fixedstep=1", 1, &Init, &Event, draw, update,
                                    &Shutdown, false);
    SetBackendFactory(previous);
    SetConfig(configkey::kFixedStep, "0");
    ReleaseSingleInstance();
    fs::remove_all(root);
    return exitCode;
}

}  // namespace CV50::samplegame
