// Faults of the action engine and library on the bundled game as it runs (the
// real hooks on SDL's offscreen driver with a fixed step, clicks through SDL),
// each on the assets with one definition file changed: copies faded out and
// removed by their own lists on the intro, a listener that removes its copy,
// a flipbook given data without pages while its runs wait for their turn, and
// lists that run or queue themselves. Under AddressSanitizer a use of a freed
// copy ends the program; a division by zero or a stack overflow does too.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 1500;

enum class Goal {
    kTitle,     // through the intro's continue to the title, then a second there
    kEnding,    // the title's start list goes on to the ending
    kFrames600  // 600 frames wherever the game stands
};

struct FaultCase {
    const char* name;
    const char* file;         // under assets
    const char* definitions;  // put before the start list
    const char* start;        // put first in the start list
    Goal goal;
    int warnings;  // lines with "Warning" in the log
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kCases[] = {
    {"copies removed by their own lists on the intro", "intro/intro.ols",
     R"(<action_list name="gone"><detach_object sprite="intro:continue_label" name="c2"/><hide/></action_list>)",
     R"(<copy_sprite sprite="continue" bind_to="continue_label" name="c1"/>
        <fade_alpha sprite="continue_label~c1" alpha="0" duration="0.2">
          <detach_object sprite="continue_label" name="c1"/></fade_alpha>
        <copy_sprite sprite="continue" bind_to="continue_label" name="c3"/>
        <fade_alpha sprite="continue_label~c3" alpha="0" duration="0.2" wait="1">
          <detach_object sprite="continue_label" name="c3"/><delay duration="0.1"/></fade_alpha>
        <copy_sprite sprite="continue" bind_to="continue_label" name="c2"/>
        <attach_attribute_listener sprite="continue_label~c2" name="l" attribute="hits" actions="gone"/>
        <set_attribute sprite="continue_label~c2" attribute="hits" value="1"/>)",
     Goal::kTitle, 0},
    {"play_to_page with wrap on a flipbook given data without pages before its turn", "title/title.ols", "",
     R"(<fade_alpha sprite="flag" duration="0.2"/><play_to_page flipbook="flag" page="+1" wrap="1"/>
        <set_flipbook flipbook="flag" path="title" object="flg"/>)",
     Goal::kTitle, 0},
    {"play_to_page without wrap, the same", "title/title.ols", "",
     R"(<fade_alpha sprite="flag" duration="0.2"/><play_to_page flipbook="flag" page="+1"/>
        <set_flipbook flipbook="flag" path="title" object="flg"/>)",
     Goal::kTitle, 0},
    {"play_flipbook of data without pages, then a fade that waits for its turn", "title/title.ols", "",
     R"(<play_flipbook flipbook="flag" path="title" object="flg"/>
        <fade_alpha sprite="flag" alpha="0" duration="0.2" wait="1"/><set_screen screen="ending"/>)",
     Goal::kEnding, 0},
    {"a list that runs itself and one that queues itself", "intro/intro.ols",
     R"(<action_list name="again"><run_action_list action_list="again"/></action_list>
        <action_list name="requeue"><queue_action_list action_list="requeue"/></action_list>)",
     R"(<run_action_list action_list="again"/><queue_action_list action_list="requeue"/>)", Goal::kFrames600, 1},
};

enum Step { kPlaying, kQuitting };

struct TRun : TStepRun<Step> {
    Goal goal = Goal::kTitle;
    TGameWalk walk;
    int titleFrame = -1;
    bool reached = false;
};
TRun gRun;

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    switch (gRun.goal) {
        case Goal::kTitle:
            if (!gRun.walk.ThroughIntro()) break;
            if (gRun.titleFrame < 0) gRun.titleFrame = gRun.frames;
            if (gRun.frames - gRun.titleFrame >= 60) gRun.reached = true;
            break;
        case Goal::kEnding:
            gRun.walk.ThroughIntro();
            gRun.reached = LoadedScreen("ending") != nullptr;
            break;
        case Goal::kFrames600:
            gRun.walk.ThroughIntro();
            gRun.reached = gRun.frames >= 600;
            break;
    }
    if (gRun.reached) {
        gRun.Next(kQuitting);
        hvgame::EndGame();
    }
}

void Draw() {
    Pixels unused;
    DrawFrame(false, unused);
}

class GameActionFaults : public TGameRunOf<TRun, gRun>, public ::testing::WithParamInterface<FaultCase> {
protected:
    GameActionFaults() : TGameRunOf("hv_game_actionfaults_", TAssets::kEmpty) {}
    // Links to the bundled assets, but the case's file, changed.
    void SetUp() override {
        TGameRunOf::SetUp();
        namespace fs = std::filesystem;
        const FaultCase& c = GetParam();
        const fs::path source = fs::path(HV_SOURCE_DIR) / "assets";
        const fs::path file(c.file);
        const fs::path folder = *file.begin();
        for (const auto& entry : fs::directory_iterator(source)) {
            if (entry.path().filename() != folder)
                fs::create_symlink(entry.path(), AssetsFolder() / entry.path().filename());
        }
        fs::create_directories(AssetsFolder() / folder);
        for (const auto& entry : fs::directory_iterator(source / folder)) {
            if (entry.path().filename() != file.filename())
                fs::create_symlink(entry.path(), AssetsFolder() / folder / entry.path().filename());
        }
        std::string text = ReadText(source / file);
        const size_t at = text.find("<start_actions>");
        ASSERT_NE(at, std::string::npos);
        text.insert(at + std::string("<start_actions>").size(), c.start);
        text.insert(at, c.definitions);
        WriteText(AssetsFolder() / file, text);
        gRun.goal = c.goal;
    }
    int LogCount(const std::string& needle) const {
        int n = 0;
        for (size_t at = log_.find(needle); at != std::string::npos; at = log_.find(needle, at + 1)) ++n;
        return n;
    }
    // Warnings other than the pictures' missing hit masks (made by the build's
    // gamemasks target, which a build of the test programs alone lacks).
    int Warnings() const { return LogCount("Warning") - LogCount("Warning: no hit mask"); }
};

TEST_P(GameActionFaults, RunsOnWithoutAFault) {
    const FaultCase& c = GetParam();
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    EXPECT_EQ(exitCode_, 0) << log_;
    EXPECT_TRUE(gRun.reached) << "stuck after " << gRun.frames << " frames\n" << log_;
    EXPECT_EQ(log_.find("ERROR"), std::string::npos) << log_;
    EXPECT_EQ(Warnings(), c.warnings) << log_;
    if (std::string(c.start).find("flg") != std::string::npos) {
        // The object name's typo is told, and the game goes on.
        EXPECT_NE(log_.find("No file"), std::string::npos) << log_;
    }
    if (c.warnings > 0) {
        EXPECT_EQ(LogCount("Warning: action list again runs"), 1) << log_;
    }
}

INSTANTIATE_TEST_SUITE_P(Game, GameActionFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace CV50::gamerun
