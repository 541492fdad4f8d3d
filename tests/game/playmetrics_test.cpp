// The bundled game's play session record: with metrics on (options=glimmet=1)
// a run closed after a number of frames leaves one "play" line in the user
// folder's "metrics.txt", the session block its main script declares, with
// the play time of the screen timer the framework starts; without the option
// there is no file.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/app/enginemain.h"
#include "engine/foundation/config.h"
#include "game/gamehooks.h"
#include "tests/programfolder.h"

namespace HvGame {
namespace {

using namespace CV50;
namespace fs = std::filesystem;

// Two seconds of the fixed step.
constexpr int kFrames = 120;
int g_frames = 0;

bool Init(const char* commandLine) { return HvGame::OnAppInit(commandLine); }
bool Event(EngineEvent* event) { return HvGame::OnAppMessage(event); }
void Draw() { HvGame::OnAppDraw(); }
void Shutdown() { HvGame::OnAppShutdown(); }
void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    if (++g_frames != kFrames) return;
    // As the quit button ends the game: a close of the window would ask first.
    HvGame::EndGame();
}

class GamePlayMetrics : public TProgramFolderTest, public ::testing::WithParamInterface<bool> {
protected:
    GamePlayMetrics() : TProgramFolderTest("hv_game_metrics_", TAssets::kBundled) {}
    void SetUp() override {
        TProgramFolderTest::SetUp();
        HvGame::ApplyGameDefaults();
        g_frames = 0;
    }
    void TearDown() override {
        SetConfig(ConfigKey::kFixedStep, "0");
        SetConfig(TString("glimmet"), TString(""));
        TProgramFolderTest::TearDown();
    }
    // The lines of every "metrics.txt" under the data folder.
    std::vector<std::string> MetricsLines() const {
        std::vector<std::string> lines;
        for (const auto& entry : fs::recursive_directory_iterator(root_ / "data")) {
            if (entry.path().filename() != "metrics.txt") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(line);
            }
        }
        return lines;
    }
};

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    for (std::string field; std::getline(s, field, ',');) fields.push_back(field);
    return fields;
}

TEST_P(GamePlayMetrics, OnePlayLineOnlyWithMetricsOn) {
    const bool metrics = GetParam();
    // As settings.xml would set it: the application object makes the metrics
    // handler before the command line's option pairs are applied.
    if (metrics) SetConfig(TString("glimmet"), TString("1"));
    const int exitCode = EngineMain(nullptr, nullptr, "--multiple options=fixedstep=1", 1, &Init, &Event, &Draw,
                                    &Update, &Shutdown, false);
    const std::string log = LogText();
    if (exitCode != 0 && log.find("Main window could not be created") != std::string::npos)
        GTEST_SKIP() << "no video driver";
    EXPECT_EQ(exitCode, 0) << log;
    EXPECT_GE(g_frames, kFrames);

    const std::vector<std::string> lines = MetricsLines();
    if (!metrics) {
        EXPECT_TRUE(lines.empty()) << lines.front();
        return;
    }
    std::vector<std::string> play;
    for (const std::string& line : lines)
        if (line.rfind("play,", 0) == 0) play.push_back(line);
    ASSERT_EQ(play.size(), 1u) << log;
    // play, date, time, the whole play time, then the block's timer and three
    // states: the room visits and the pointer at the key, empty until the
    // game has its room.
    const std::vector<std::string> fields = Fields(play.front());
    ASSERT_EQ(fields.size(), 8u) << play.front();
    EXPECT_NEAR(std::stoi(fields[4]), kFrames / 60, 1) << play.front();
    EXPECT_EQ(fields[5], "\"\"");
    EXPECT_EQ(fields[6], "\"\"");
    EXPECT_EQ(fields[7], "\"\"");
}

INSTANTIATE_TEST_SUITE_P(Game, GamePlayMetrics, ::testing::Bool());

}  // namespace
}  // namespace HvGame
