// Start to first frame, as processes: the game ("hvgame", closing after its
// first frame) against a bare SDL2 + OpenGL program that opens the same
// window, clears and swaps once (goal: at most 1.5x). Wall time from the
// start of the process to its exit, headless (SDL's offscreen driver).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs the program to its end; false when it could not start or failed.
bool RunProcess(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void RunTimed(benchmark::State& state, const std::string& path, const std::vector<std::string>& arguments) {
    const fs::path data = fs::temp_directory_path() / ("hv_startup_bench_" + std::to_string(getpid()));
    fs::create_directories(data);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    RunProcess(path, arguments);  // warm: the file cache, the user data folder
    for (auto _ : state) {
        if (!RunProcess(path, arguments)) {
            state.SkipWithError("the program failed");
            break;
        }
    }
    fs::remove_all(data);
}

void BM_GameToFirstFrame(benchmark::State& state) {
    RunTimed(state, HV_GAME_PATH, {"--multiple", "options=closeafterframes=1"});
}
BENCHMARK(BM_GameToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_BareSdlGlToFirstFrame(benchmark::State& state) { RunTimed(state, HV_BARE_PATH, {}); }
BENCHMARK(BM_BareSdlGlToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
