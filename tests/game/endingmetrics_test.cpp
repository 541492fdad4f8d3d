// The play session's metrics over the bundled game's whole path (the real
// hooks and assets on SDL's offscreen driver with a fixed step, clicks
// through SDL): from the intro through the title, the profiles screen and the
// room, where the key is taken up at a known point and put in the slot, to
// the ending, then the quit. With metrics on (options=glimmet=1) the user
// folder's "metrics.txt" holds the one "play" line of the main script's
// session (one such line among the file's records): its time stamp, the screen timer (the seconds since start-up), the
// room's one visit and the pointer where the key was taken. Without the
// option there is no "metrics.txt" at all.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/app/enginemain.h"
#include "engine/foundation/config.h"
#include "framework/scene/cursor.h"
#include "framework/scene/pointer.h"
#include "game/gamehooks.h"
#include "tests/game/endingwalk.h"
#include "tests/programfolder.h"

namespace CV50::gamerun {
namespace {

namespace fs = std::filesystem;

constexpr int kGiveUpFrames = 3000;
// Updates on the ending before the quit.
constexpr int kEndingFrames = 10;

struct TRun {
    int frames = 0;
    TEndingWalk walk;
    // Where the pointer held the key's click (display pixels), read when the key was taken.
    int keyX = -1, keyY = -1;
    bool quit = false;
    bool gaveUp = false;
    TEndingWalk::Phase stuckAt = TEndingWalk::kToTitle;
};
TRun gRun;

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    ++gRun.frames;
    if (gRun.quit) return;
    if (gRun.frames >= kGiveUpFrames) {
        gRun.gaveUp = gRun.quit = true;
        gRun.stuckAt = gRun.walk.GetPhase();
        hvgame::EndGame();
        return;
    }
    const TEndingWalk::Phase before = gRun.walk.GetPhase();
    // A few updates on each screen before going on.
    gRun.walk.Step(gRun.walk.Since() >= 5);
    const TEndingWalk::Phase now = gRun.walk.GetPhase();
    if (now == TEndingWalk::kKeyTaken && before != now) {
        const std::vector<orvel::Pointer*>& pointers = orvel::GetPointers();
        if (!pointers.empty()) {
            orvel::IntPoint at;
            pointers.front()->GetCursor()->CopyPosition(at);
            gRun.keyX = at.x;
            gRun.keyY = at.y;
        }
    }
    // As the ending's quit button ends the game: a close would ask first.
    if (now == TEndingWalk::kOnEnding && gRun.walk.Since() == kEndingFrames) {
        gRun.quit = true;
        hvgame::EndGame();
    }
}

class GameEndingMetrics : public TGameRunOf<TRun, gRun>, public ::testing::WithParamInterface<bool> {
protected:
    GameEndingMetrics() : TGameRunOf("hv_game_endingmetrics_") {}
    void TearDown() override {
        SetConfig(TString("glimmet"), TString(""));
        TGameRunOf::TearDown();
    }
    // Every "metrics.txt" under the data folder.
    std::vector<fs::path> MetricsFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(root_ / "data"))
            if (entry.path().filename() == "metrics.txt") files.push_back(entry.path());
        return files;
    }
};

// The parameter: metrics on (options=glimmet=1, as settings.xml would set it).
TEST_P(GameEndingMetrics, ThePlayLineAfterTheWholePathOnlyWithMetricsOn) {
    const bool metrics = GetParam();
    if (metrics) SetConfig(TString("glimmet"), TString("1"));
    if (!Play(&hvgame::OnAppDraw, &Update)) GTEST_SKIP() << "no video driver";
    EXPECT_FALSE(gRun.gaveUp) << "stuck at phase " << gRun.stuckAt << "\n" << log_;
    EXPECT_EQ(exitCode_, 0) << log_;
    EXPECT_EQ(log_.find("ERROR"), std::string::npos) << log_;

    const std::vector<fs::path> files = MetricsFiles();
    if (!metrics) {
        EXPECT_TRUE(files.empty()) << files.front();
        return;
    }
    ASSERT_EQ(files.size(), 1u);
    std::vector<std::string> lines;
    std::ifstream in(files.front(), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        EXPECT_FALSE(line.empty() || line.back() != '\r') << "a line ends with CR LF: " << line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("play,", 0) == 0) lines.push_back(line);
    }
    // One play line; the machine's spec records are written beside it.
    ASSERT_EQ(lines.size(), 1u) << log_;
    // play, the date and time, the total play time, then the session's timer and three states.
    const std::vector<std::string> fields = Fields(lines.front());
    ASSERT_EQ(fields.size(), 8u) << lines.front();
    EXPECT_EQ(fields[0], "play");
    EXPECT_TRUE(std::regex_match(fields[1], std::regex(R"(\d\d\.\d\d\.\d{4})"))) << fields[1];
    EXPECT_TRUE(std::regex_match(fields[2], std::regex(R"(\d\d:\d\d:\d\d)"))) << fields[2];
    EXPECT_TRUE(std::regex_match(fields[3], std::regex(R"(\d+)"))) << fields[3];
    // The screen timer runs from start-up to the shutdown, on the fixed step's 60 frames a second.
    ASSERT_TRUE(std::regex_match(fields[4], std::regex(R"(\d+)"))) << fields[4];
    EXPECT_NEAR(std::stoi(fields[4]), gRun.frames / 60, 1) << lines.front();
    EXPECT_GT(gRun.frames, 240);  // a run long enough for the timer to be told from a fresh one
    // The room was visited once; the pointer held the key's click.
    EXPECT_EQ(fields[5], "1") << lines.front();
    ASSERT_GE(gRun.keyX, 0);
    EXPECT_EQ(gRun.keyX, ToScreen(TEndingWalk::kKeyX));
    EXPECT_EQ(gRun.keyY, ToScreen(TEndingWalk::kKeyY));
    EXPECT_EQ(fields[6], std::to_string(gRun.keyX)) << lines.front();
    EXPECT_EQ(fields[7], std::to_string(gRun.keyY)) << lines.front();
}

INSTANTIATE_TEST_SUITE_P(Game, GameEndingMetrics, ::testing::Bool());

}  // namespace
}  // namespace CV50::gamerun
