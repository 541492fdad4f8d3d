// The random player on one screen of the game: hvgame's own hooks and assets in
// this process on SDL's offscreen driver with a fixed step, the screen first in
// the screen sequence, input from TRandomPlayer through SDL's event queue. Each
// second of game time the run checks that the window is not black and that the
// log holds no ERROR line; a watchdog thread checks, by the clock, that frames
// keep being drawn. At the end a SIGTERM must end the game with exit code 0 and
// leave the profile store clean.
//
//   soak_tests [--screen=NAME|CASE_FOLDER] [--seconds=S] [--seed=N] [--desktop=WxH] [--keep-playing]
//
// NAME is a bundled screen (title, profiles, room, ending, arcade, pipes, ...),
// CASE_FOLDER a scenario's folder (tests/scenarios/...), whose screen and
// configuration its scenario.txt gives. S is game time (10 by default); without
// --seed the seed is random. The seed is printed first: --seed plays the same
// input again. --desktop runs on an X server of that size (Xvfb, SDL's x11
// driver), where minimise and resize go through the window system.
// --keep-playing starts the game again on the same screen, in the same folders,
// each time it quits or leaves that screen for 30 s before the S seconds are
// played (a run that leaves it is ended by SIGTERM); every run is checked as the first.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/gfx/device.h"
#include "framework/core/display.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"
#include "game/gamehooks.h"
#include "tests/engine/render/glwindowfixture.h"
#include "tests/game/gamerun.h"
#include "tests/scenarios/scenarioassets.h"
#include "tests/scenarios/scenariofile.h"
#include "tests/soak/randomplayer.h"
#include "tests/testmain.h"
#include "tests/xvfb.h"

namespace CV50::soak {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 60 updates a second of game time (the fixed step).
constexpr int kFramesPerSecond = 60;
// Updates the start screen is given to load.
constexpr int kLoadFrames = 1200;
// Checks in a row that may find the window black: a fade through black is shorter.
constexpr int kBlackChecksAllowed = 2;
// A pixel whose every channel is at most this is black.
constexpr int kBlackLevel = 12;
// Generous limits, by the clock, for a busy machine: no frame drawn for this
// long is a hang, and so is a game still running this long after SIGTERM.
constexpr int kStallSeconds = 60;
constexpr int kEndSeconds = 30;
// A line of progress each minute of game time, for the long runs.
constexpr int kProgressSeconds = 60;
// With --keep-playing, a screen under test away this long (game time) has been
// left: time enough to come back from where its own buttons lead (the arcade's games).
constexpr int kAwaySeconds = 30;

struct TOptions {
    std::string screen = "title";
    double seconds = 10;
    uint32_t seed = 0;
    bool seedGiven = false;
    std::string desktop;  // "WxH": an X server of that size instead of SDL's offscreen driver
    bool keepPlaying = false;
};
TOptions gOptions;

// What one run shares between the hooks, the test and the watchdog.
struct TRun {
    TRandomPlayer* player = nullptr;
    std::string screen;
    int number = 1;      // the runs of a --keep-playing soak are counted from 1
    int firstFrame = 0;  // updates the runs before this one played
    int endFrame = 0;
    int away = 0;       // checks in a row that found the screen under test gone
    bool left = false;  // the game left the screen under test
    bool started = false;
    int waited = 0;
    int frame = 0;  // updates since the start screen loaded
    int blackChecks = 0;
    std::vector<std::string> faults;
    std::string logSeen;      // the log as the last check read it
    std::string startFolder;  // the working folder the program was started in
    bool checkPixels = false;
    // The screen's data logs errors on purpose (a scenario that allows warnings).
    bool errorsExplained = false;
    std::atomic<bool> termSent{false};
    Clock::time_point termAt;

    pthread_t mainThread = pthread_self();
    std::atomic<int> draws{0};
    std::atomic<bool> ended{false};
    // The player's last input, for the watchdog's report.
    std::mutex historyLock;
    std::string history;
};
TRun* gRun = nullptr;

// Game time of the whole soak at this run's update frame.
double PlayerMs(int frame) { return double(gRun->firstFrame + frame) * 1000.0 / kFramesPerSecond; }

std::string GameTime(int frame) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f s", double(frame) / kFramesPerSecond);
    return text;
}

void Fault(const std::string& what) {
    const int frame = gRun->firstFrame + gRun->frame;
    gRun->faults.push_back("run " + std::to_string(gRun->number) + ", at " + GameTime(frame) + " (frame " +
                           std::to_string(frame) + "): " + what + "\n  the input before it:\n" +
                           gRun->player->History());
}

// The middles of the sprites that take clicks on the screens shown, in window pixels.
std::vector<std::pair<int, int>> Targets() {
    std::vector<std::pair<int, int>> targets;
    int32_t originX = 0, originY = 0;
    orvel::GetDisplayOrigin(&originX, &originY);
    for (const orvel::Layer* layer : orvel::GetLayerStack()) {
        if (layer->IsLoading()) continue;
        const orvel::FloatPoint scale = layer->GetLayerPerDisplay();
        if (scale.x <= 0 || scale.y <= 0) continue;
        for (orvel::Sprite* sprite : layer->GetSprites()) {
            if (!sprite->IsVisible() || !sprite->IsEnabled() || sprite->GetClickMode() == orvel::kClickNone) continue;
            orvel::IntRect bounds;
            sprite->GetWorldBounds(bounds);
            targets.emplace_back(originX + int(float(bounds.left + bounds.right) / 2 / scale.x),
                                 originY + int(float(bounds.top + bounds.bottom) / 2 / scale.y));
        }
    }
    return targets;
}

// No screen shown, or one still loading.
bool ScreenLoading() {
    const auto& stack = orvel::GetLayerStack();
    if (stack.empty()) return true;
    for (const orvel::Layer* layer : stack)
        if (layer->IsLoading()) return true;
    return false;
}

// New ERROR lines of the log since the last look.
void CheckLog(const std::string& log) {
    if (gRun->errorsExplained) return;
    if (log.size() < gRun->logSeen.size()) gRun->logSeen.clear();
    std::istringstream added(log.substr(gRun->logSeen.size()));
    for (std::string line; std::getline(added, line);)
        if (line.find("ERROR") != std::string::npos) Fault("the log says: " + line);
    gRun->logSeen = log;
}

// The frame just drawn, read back from the device's back buffer: black
// everywhere for more checks in a row than a fade takes is a fault.
void CheckNotBlack() {
    const std::vector<uint32_t> pixels = test::ReadBackPixels(gfx::GetDevice());
    if (pixels.empty()) {
        Fault("the back buffer could not be read");
        return;
    }
    bool black = true;
    for (uint32_t p : pixels) {
        if (gamerun::Red(p) > kBlackLevel || gamerun::Green(p) > kBlackLevel || gamerun::Blue(p) > kBlackLevel) {
            black = false;
            break;
        }
    }
    gRun->blackChecks = black ? gRun->blackChecks + 1 : 0;
    if (gRun->blackChecks != kBlackChecksAllowed + 1) return;
    // The frame goes beside the program's working folder, for the report.
    uint32_t width = 0, height = 0;
    gfx::GetDevice()->GetBackBufferSize(width, height);
    const fs::path picture = fs::path(gRun->startFolder) / ("soak-black-" + std::to_string(gOptions.seed) + "-" +
                                                            std::to_string(gRun->firstFrame + gRun->frame) + ".png");
    gamerun::WritePng(picture, pixels.data(), int(width), int(height));
    std::string screens;
    for (const std::string& name : gamerun::StackNames()) screens += " " + name;
    Fault("the window has been black for " + std::to_string(gRun->blackChecks) + " s (" + picture.string() +
          "); the screens shown:" + screens);
}

std::string (*gReadLog)() = nullptr;

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    TRun& run = *gRun;
    if (!run.started) {
        if (gamerun::LoadedScreen(run.screen.c_str()) != nullptr) {
            run.started = true;
        } else if (++run.waited == kLoadFrames) {
            run.faults.push_back("the screen \"" + run.screen + "\" did not load within " +
                                 std::to_string(kLoadFrames) + " updates");
            run.endFrame = 0;
            run.started = true;
        }
        return;
    }
    ++run.frame;
    if (run.frame <= run.endFrame && !run.left) {
        if (run.frame % 30 == 1) run.player->SetTargets(Targets());
        run.player->Step(PlayerMs(run.frame));
        const int played = run.firstFrame + run.frame;
        if (played % (kFramesPerSecond * kProgressSeconds) == 0) {
            std::printf("soak: %s played, %d frames drawn in run %d\n", GameTime(played).c_str(), run.draws.load(),
                        run.number);
            std::fflush(stdout);
        }
        if (run.frame % kFramesPerSecond == 0) {
            // Gone from the layer stack for good, the screen under test is played again from its start.
            run.away = orvel::FindLayer(run.screen.c_str()) == nullptr ? run.away + 1 : 0;
            if (gOptions.keepPlaying && run.away == kAwaySeconds) {
                run.left = true;
                std::printf("soak: run %d left the screen %d s ago at %s; the screens shown:", run.number, run.away,
                            GameTime(played).c_str());
                for (const std::string& name : gamerun::StackNames()) std::printf(" %s", name.c_str());
                std::printf("\n");
                std::fflush(stdout);
            }
            CheckLog(gReadLog());
            // The next frame drawn is read back, unless the window is down or a
            // screen is still loading (a screen change may wait in black for it).
            run.checkPixels = !run.player->Minimised() && !ScreenLoading();
            if (!run.checkPixels) run.blackChecks = 0;
            std::lock_guard<std::mutex> lock(run.historyLock);
            run.history = run.player->History();
        }
        return;
    }
    if (!run.termSent) {
        // Whatever the player holds (a button, a lost focus, a minimised window):
        // a signal comes when it comes.
        run.termSent = true;
        run.termAt = Clock::now();
        // As the desktop's session ends a program: the engine's own handler.
        kill(getpid(), SIGTERM);
    }
}

void Draw() {
    hvgame::OnAppDraw();
    gRun->draws.fetch_add(1);
    if (gRun->checkPixels) {
        gRun->checkPixels = false;
        CheckNotBlack();
    }
}

// Checks by the clock, from a thread of its own, that frames keep coming and
// that the game ends after SIGTERM; either failing, it reports and aborts.
class TWatchdog {
public:
    explicit TWatchdog(TRun& run) : run_(run), thread_([this] { Watch(); }) {}
    ~TWatchdog() {
        {
            std::lock_guard<std::mutex> lock(lock_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

private:
    void Watch() {
        int lastDraws = -1, stalled = 0, sinceTerm = 0;
        std::unique_lock<std::mutex> lock(lock_);
        while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) {
            const int draws = run_.draws.load();
            stalled = draws == lastDraws ? stalled + 1 : 0;
            lastDraws = draws;
            if (stalled >= kStallSeconds) Abort("no frame was drawn for " + std::to_string(stalled) + " s");
            // The hooks' thread sets termSent before it signals; the count here is coarse.
            if (run_.termSent && ++sinceTerm >= kEndSeconds)
                Abort("the game was still running " + std::to_string(sinceTerm) + " s after SIGTERM");
        }
    }
    [[noreturn]] void Abort(const std::string& what) {
        std::string history;
        {
            std::lock_guard<std::mutex> lock(run_.historyLock);
            history = run_.history;
        }
        std::fprintf(stderr, "soak: seed %u: %s\n  the input before it:\n%s", gOptions.seed, what.c_str(),
                     history.c_str());
        std::fflush(stderr);
        // Aborted on its own thread, the main thread's stack shows where it is
        // stuck (the sanitizer reports a SIGABRT with the stack of its thread).
        pthread_kill(run_.mainThread, SIGABRT);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        std::abort();
    }

    TRun& run_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// Files a clean close of the preferences database leaves none of (its
// journals, a half-built import, a copy moved aside) under folder, and the
// database's own integrity check: empty when clean.
std::string ProfileStoreFaults(const fs::path& folder) {
    std::string faults;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        for (const char* left : {"-journal", "-wal", "-shm", ".import", ".bad", ".tmp"})
            if (name.find(left) != std::string::npos) faults += "left behind: " + entry.path().string() + "\n";
        if (name != "prefsdb.dat") continue;
        sqlite3* db = nullptr;
        std::string result = "cannot open";
        if (sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        if (result != "ok") faults += entry.path().string() + ": " + result + "\n";
    }
    return faults;
}

class TSoakRun : public gamerun::TGameRunTest {
protected:
    TSoakRun() : TGameRunTest("hvsoak", TAssets::kEmpty) {
        char* cwd = getcwd(nullptr, 0);
        startFolder_ = cwd != nullptr ? cwd : ".";
        free(cwd);
    }
    void SetUp() override {
        TGameRunTest::SetUp();
        self_ = this;
        gReadLog = [] { return self_->LogText(); };
    }
    void TearDown() override {
        for (const auto& [key, value] : scenario_.config) SetConfig(TString(key.c_str()), TString(""));
        gRun = nullptr;
        gReadLog = nullptr;
        self_ = nullptr;
        TGameRunTest::TearDown();
    }

    // The start screen and the assets: a bundled screen, or a scenario's folder.
    bool LayOut(const std::string& screen) {
        const fs::path folder = fs::path(screen).is_absolute() ? fs::path(screen) : fs::path(HV_SOURCE_DIR) / screen;
        if (!fs::exists(folder / "scenario.txt")) {
            scenario_.screen = screen;
            if (!scenarios::LayOutScenarioAssets(AssetsFolder(), fs::path(), screen)) return false;
            AlwaysStartAtScreen();
            return true;
        }
        std::string error;
        if (!scenarios::ParseScenario(gamerun::ReadText(folder / "scenario.txt"), scenario_, error)) {
            ADD_FAILURE() << folder << ": " << error;
            return false;
        }
        for (const auto& [key, value] : scenario_.config) SetConfig(TString(key.c_str()), TString(value.c_str()));
        if (!scenarios::LayOutScenarioAssets(AssetsFolder(), folder, scenario_.screen)) return false;
        AlwaysStartAtScreen();
        return true;
    }
    // The first step of the sequence, now the screen under test, is skipped
    // once a player has gone on to play (the intro's flag): a game started
    // again must show it all the same.
    void AlwaysStartAtScreen() {
        const std::string step = "<step bypass=\"seen_intro\"><screen name=\"" + scenario_.screen + "\"/>";
        ReplaceInAsset("gamedata.ols", step, "<step><screen name=\"" + scenario_.screen + "\"/>");
    }

    static TSoakRun* self_;
    scenarios::TScenario scenario_;
    std::string startFolder_;
};
TSoakRun* TSoakRun::self_ = nullptr;

TEST_F(TSoakRun, Plays) {
    std::printf("soak: screen %s, %g s, --seed=%u%s\n", gOptions.screen.c_str(), gOptions.seconds, gOptions.seed,
                gOptions.keepPlaying ? " --keep-playing" : "");
    std::fflush(stdout);
    ASSERT_TRUE(LayOut(gOptions.screen)) << "the bundled screen sequence has no intro step";
    if (!gOptions.desktop.empty()) scenario_.desktop = gOptions.desktop;
    std::optional<test::TXvfb> xvfb;
    test::TX11Environment x11;
    if (!scenario_.desktop.empty()) {
        xvfb.emplace(scenario_.desktop + "x24");
        if (!xvfb->Start()) GTEST_SKIP() << "Xvfb cannot start for the desktop " << scenario_.desktop;
        x11.Use(xvfb->Name());
    }
    const std::string how = "\n(play it again with --seed=" + std::to_string(gOptions.seed) +
                            (gOptions.keepPlaying ? " --keep-playing)" : ")");
    TRandomPlayer player(gOptions.seed);
    const int frames = int(gOptions.seconds * kFramesPerSecond);
    int played = 0, draws = 0;
    double slowestEnd = -1;
    int number = 1;
    for (;; ++number) {
        TRun run;
        run.player = &player;
        run.number = number;
        run.screen = scenario_.screen;
        run.firstFrame = played;
        run.endFrame = frames - played;
        run.errorsExplained = scenario_.allowWarnings;
        run.startFolder = startFolder_;
        gRun = &run;
        if (number > 1) player.NewGame(PlayerMs(0));
        {
            TWatchdog watchdog(run);
            // Again as a new process would start, in the same folders (the same profiles).
            if (!(number == 1 ? Play(&Draw, &Update) : PlayAgain(&Draw, &Update))) GTEST_SKIP() << "no video driver";
        }
        const double endSeconds =
            run.termSent ? std::chrono::duration<double>(Clock::now() - run.termAt).count() : -1.0;
        slowestEnd = std::max(slowestEnd, endSeconds);
        played += run.frame;
        draws += run.draws.load();
        CheckLog(log_);
        std::printf("soak: run %d: seed %u, %d updates played, %d frames drawn, %d gestures so far; ", number,
                    gOptions.seed, run.frame, run.draws.load(), player.Gestures());
        if (run.termSent)
            std::printf("SIGTERM ended the game in %.3f s%s\n", endSeconds, endSeconds > 1 ? " (over 1 s)" : "");
        else
            std::printf("the game ended before the SIGTERM\n");
        std::fflush(stdout);

        for (const std::string& fault : run.faults) ADD_FAILURE() << fault << how;
        // A quit the random input asked for (a screen's own quit button) is no
        // fault, but the run then proves nothing about SIGTERM.
        if (!run.termSent)
            std::printf("soak: the game quit by itself at %s; the input before it:\n%s",
                        GameTime(run.firstFrame + run.frame).c_str(), player.History().c_str());
        EXPECT_EQ(exitCode_, 0) << "run " << number << how;
        const std::string store = ProfileStoreFaults(root_ / "data");
        EXPECT_TRUE(store.empty()) << "the profile store is not clean after run " << number << ":\n" << store << how;
        if (!gOptions.keepPlaying || played >= frames || HasFailure()) break;
        // A game that ends before a frame is played would start again for ever.
        if (run.frame == 0) {
            std::printf("soak: run %d ended before a frame was played; not started again\n", number);
            break;
        }
    }
    gRun = nullptr;
    if (gOptions.keepPlaying)
        std::printf(
            "soak: seed %u, %s played in %d runs (%d restarts), %d frames drawn, %d gestures; the slowest "
            "end after SIGTERM %.3f s\n",
            gOptions.seed, GameTime(played).c_str(), number, number - 1, draws, player.Gestures(), slowestEnd);
}

}  // namespace
}  // namespace CV50::soak

// A SIGABRT (the watchdog's, sent to a stuck thread) is reported with that thread's stack.
extern "C" const char* __asan_default_options() { return "handle_abort=1"; }

int main(int argc, char** argv) {
    CV50::test::PrepareTestProcess();
    testing::InitGoogleTest(&argc, argv);
    using CV50::soak::gOptions;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals),
                          value = equals == std::string::npos ? "" : arg.substr(equals + 1);
        if (name == "--screen" && !value.empty()) {
            gOptions.screen = value;
        } else if (name == "--seconds" && !value.empty()) {
            gOptions.seconds = std::atof(value.c_str());
        } else if (name == "--desktop" && !value.empty()) {
            gOptions.desktop = value;
        } else if (arg == "--keep-playing") {
            gOptions.keepPlaying = true;
        } else if (name == "--seed" && !value.empty()) {
            gOptions.seed = uint32_t(std::strtoul(value.c_str(), nullptr, 10));
            gOptions.seedGiven = true;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--screen=NAME|CASE_FOLDER] [--seconds=S] [--seed=N] [--desktop=WxH] "
                         "[--keep-playing]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!gOptions.seedGiven) gOptions.seed = std::random_device()();
    return CV50::test::RunAllTests();
}
