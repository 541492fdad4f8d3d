// The bundled game's play session record: with metrics on (options=glimmet=1)
// a run closed after a number of frames leaves one "play" line in the user
// folder's "metrics.txt", the session block its main script declares, with
// the play time of the screen timer the framework starts; without the option
// there is no file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/config.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

// Two seconds of the fixed step.
constexpr int kFrames = 120;
int gFrames = 0;

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (++gFrames != kFrames) return;
    // As the quit button ends the game: a close of the window would ask first.
    hvgame::EndGame();
}

class GamePlayMetrics : public TGameRunTest, public ::testing::WithParamInterface<bool> {
protected:
    GamePlayMetrics() : TGameRunTest("hv_game_metrics_") {}
    void SetUp() override {
        TGameRunTest::SetUp();
        gFrames = 0;
    }
    void TearDown() override {
        SetConfig(TString("glimmet"), TString(""));
        TGameRunTest::TearDown();
    }
};

TEST_P(GamePlayMetrics, OnePlayLineOnlyWithMetricsOn) {
    const bool metrics = GetParam();
    // As settings.xml would set it: the application object makes the metrics
    // handler before the command line's option pairs are applied.
    if (metrics) SetConfig(TString("glimmet"), TString("1"));
    if (!Play(&hvgame::OnAppDraw, &Update)) GTEST_SKIP() << "no video driver";
    EXPECT_EQ(exitCode_, 0) << log_;
    EXPECT_GE(gFrames, kFrames);

    const std::vector<std::string> lines = MetricsLines();
    if (!metrics) {
        EXPECT_TRUE(lines.empty()) << lines.front();
        return;
    }
    const std::vector<std::string> play = MetricsLines("play,");
    ASSERT_EQ(play.size(), 1u) << log_;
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
}  // namespace CV50::gamerun
