// Start to the first frame that shows content, as processes: the game
// ("hvgame": the loading screen or the first screen) against a bare SDL2 +
// OpenGL program that opens the same window and draws one textured quad
// (goal: at most 1.5x). Both run headless (SDL's offscreen driver) with the
// first-swap probe preloaded, which tells of the first swap whose frame has a
// pixel that is not black; the time is wall time from the spawn of the process
// to the return of that swap. The game is then asked to end (SIGTERM, which
// it takes through its own shutdown). The machine may be shared: read the run
// in turns, whose pairs meet the same load, and its spread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct TTimes {
    double firstFrame = 0;  // seconds from the spawn to the first swap
    double exit = 0;        // seconds from the spawn to the exit
};

// Runs the program to its end (with stop, asked to end once its frame with
// content has come); false when it could not start, never showed content or failed.
bool RunProcess(const std::string& path, const std::vector<std::string>& arguments, TTimes& times, bool stop = false) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    // Only the write end goes to the child.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    setenv("HV_BENCH_SWAP_FD", std::to_string(fds[1]).c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return false;
    }
    char byte = 0;
    ssize_t got;
    do {
        got = read(fds[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    const Clock::time_point swapped = Clock::now();
    close(fds[0]);
    if (stop && got == 1) kill(pid, SIGTERM);
    int status = 0;
    const bool waited = waitpid(pid, &status, 0) == pid;
    const Clock::time_point exited = Clock::now();
    times.firstFrame = std::chrono::duration<double>(swapped - start).count();
    times.exit = std::chrono::duration<double>(exited - start).count();
    return got == 1 && waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A scratch user data folder and the environment both programs run in.
struct TScratchData {
    fs::path folder = fs::temp_directory_path() / ("hv_startup_bench_" + std::to_string(getpid()));

    TScratchData() {
        fs::create_directories(folder);
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("LD_PRELOAD", HV_PROBE_PATH, 1);
    }
    ~TScratchData() {
        unsetenv("LD_PRELOAD");
        unsetenv("HV_BENCH_SWAP_FD");
        fs::remove_all(folder);
    }
};

// The game ends by itself well after its first frames; the benchmark stops it sooner.
std::vector<std::string> GameArguments() { return {"--multiple", "options=closeafterframes=600"}; }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

void RunTimed(benchmark::State& state, const std::string& path, const std::vector<std::string>& arguments, bool stop) {
    TScratchData data;
    TTimes times;
    RunProcess(path, arguments, times, stop);  // warm: the file cache, the user data folder
    double exitTotal = 0;
    for (auto _ : state) {
        if (!RunProcess(path, arguments, times, stop)) {
            state.SkipWithError("the program failed or never presented a frame");
            break;
        }
        state.SetIterationTime(times.firstFrame);
        exitTotal += times.exit;
    }
    state.counters["exit_ms"] = benchmark::Counter(exitTotal * 1000.0, benchmark::Counter::kAvgIterations);
}

void BM_GameToFirstFrame(benchmark::State& state) { RunTimed(state, HV_GAME_PATH, GameArguments(), true); }
BENCHMARK(BM_GameToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

void BM_BareSdlGlToFirstFrame(benchmark::State& state) { RunTimed(state, HV_BARE_PATH, {}, false); }
BENCHMARK(BM_BareSdlGlToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

// The two in turns, so that both meet the same load on a busy machine: each
// iteration runs the bare program, then the game (12 pairs). The time is the
// game's; the counters give the medians of both, the median of the pairs'
// ratios and the spread of those ratios (the lowest and the highest).
void BM_GameAgainstBareInTurns(benchmark::State& state) {
    TScratchData data;
    TTimes times;
    RunProcess(HV_GAME_PATH, GameArguments(), times, true);  // warm
    RunProcess(HV_BARE_PATH, {}, times);
    std::vector<double> game, bare, ratios;
    for (auto _ : state) {
        if (!RunProcess(HV_BARE_PATH, {}, times)) {
            state.SkipWithError("the bare program failed or never showed its quad");
            break;
        }
        bare.push_back(times.firstFrame);
        if (!RunProcess(HV_GAME_PATH, GameArguments(), times, true)) {
            state.SkipWithError("the game failed or never showed content");
            break;
        }
        game.push_back(times.firstFrame);
        ratios.push_back(game.back() / bare.back());
        state.SetIterationTime(times.firstFrame);
    }
    if (game.empty() || bare.empty()) return;
    state.counters["game_ms"] = Median(game) * 1000.0;
    state.counters["bare_ms"] = Median(bare) * 1000.0;
    state.counters["ratio"] = Median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["pairs"] = double(ratios.size());
}
BENCHMARK(BM_GameAgainstBareInTurns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

}  // namespace

BENCHMARK_MAIN();
