// A game maker's mistakes in a copy of the bundled assets, played as the game
// runs them (the real loader and hooks, SDL's dummy audio output): the title
// declares a wave and a looping stream whose files are missing and a wave with
// a limit (applied without a word), and a badge whose click plays undeclared names, a misspelt music
// stream, a flipflop particle system moved by set_particlesystem_pos and the
// room's metric event (no metrics in this build); the radar's planes come from
// a misspelt set for ten minutes of game clock. Each mistake is said once in
// the log, though the badge is clicked twice, and the metric event not at all.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/scene/layer.h"
#include "game/gamehooks.h"
#include "tests/game/arcaderun.h"

namespace CV50::arcade {
namespace {

using gamerun::kNoLevel;
using gamerun::StreamLevel;

// Ten minutes of game clock at 60 frames a second, run as extra updates over 60 drawn frames.
constexpr int kTenMinutes = 10 * 60 * 60;
constexpr int kExtraPerFrame = kTenMinutes / 60;

class GameMistakes : public ArcadeRunTest {
protected:
    GameMistakes() : ArcadeRunTest("hv_game_mistakes_", TAssets::kEmpty) {}

    void WriteMistakes() {
        CopyAssets();
        const std::filesystem::path assets = AssetsFolder();
        gamerun::WriteText(assets / "particlesystems" / "flipflop.ops",
                           "<?xml version=\"1.0\"?>\n<ops>\n"
                           "  <particles lifetime=\"1\" max=\"4\" generate_rate=\"4\"/>\n"
                           "  <attractor direction=\"90\" weight=\"1\" behavior=\"flipflop\" behavior_amount=\"1\"/>\n"
                           "  <sprite><static image=\"spark.png\" right=\"11\" bottom=\"11\"/></sprite>\n</ops>\n");

        ASSERT_TRUE(ReplaceInAsset("title/title.orl", "</layer>",
                                   "  <static name=\"mistakes\" image=\"badge.png\" right=\"47\" bottom=\"47\" "
                                   "x=\"60\" y=\"560\" click_mode=\"bounds\"/>\n</layer>"));
        ASSERT_TRUE(ReplaceInAsset(
            "title/title.ols", "<start_actions>",
            "<wave name=\"gone\" file=\"nowhere\"/>\n"
            "  <stream name=\"lost\" file=\"nowhere\" loop=\"1\"/>\n"
            "  <wave name=\"limited\" file=\"click\" limit=\"1\"/>\n"
            "  <action_set name=\"mistakes_actions\">\n"
            "    <click gesture=\"click\" cursor_mode=\"any\">\n"
            "      <play_wave wave=\"gone\"/>\n"
            "      <play_wave wave=\"limited\"/>\n"
            "      <play_wave wave=\"typo_wave\"/>\n"
            "      <play_wave wave_set=\"typo_set\"/>\n"
            "      <play_stream stream=\"typo_music\" fade_time=\"0.5\"/>\n"
            "      <add_particlesystem template=\"flipflop\" name=\"flipper\" sprite=\"mistakes\"/>\n"
            "      <set_particlesystem_pos name=\"flipper\" x=\"10\" y=\"10\" width=\"20\" height=\"20\"/>\n"
            "      <record_glimmet_event name=\"key_taken\"/>\n"
            "      <set_attribute sprite=\"mistakes\" attribute=\"clicks\" value=\"+1\"/>\n"
            "    </click>\n"
            "  </action_set>\n"
            "  <sprite name=\"mistakes\" action_set=\"mistakes_actions\"/>\n"
            "  <start_actions>"));
        ASSERT_TRUE(ReplaceInAsset("radar/radar.ols", "plane_set=\"radar\"", "plane_set=\"jest\""));
        ASSERT_TRUE(ReplaceInAsset("radar/radar.ols", "spawn_rate=\"3\"", "spawn_rate=\"1\""));
    }

    int LogCount(const std::string& needle) const {
        int n = 0;
        for (size_t at = log_.find(needle); at != std::string::npos; at = log_.find(needle, at + 1)) ++n;
        return n;
    }
};

TEST_F(GameMistakes, EachMistakeIsSaidOnceAndTheMetricEventNotAtAll) {
    WriteMistakes();
    int32_t musicBefore = kNoLevel, musicAfter = 0;
    uint32_t radarStart = 0, radarEnd = 0;
    float clicks = 0;
    std::vector<TStep> steps = ToTheArcade();
    // On the title, before its puzzles button: the badge clicked twice, the music faded out by the misspelt stream.
    std::vector<TStep> title = {
        {"the title's music", [&](int) { return (musicBefore = StreamLevel("title_music")) != kNoLevel; }},
        ClickAt("click the badge", 60, 560, 10),
        ClickAt("click the badge again", 60, 560, 10),
        {"the music faded",
         [&](int since) {
             musicAfter = StreamLevel("title_music");
             if (orvel::Layer* layer = LoadedScreen("title"))
                 if (orvel::Sprite* badge = layer->FindSprite("mistakes")) clicks = badge->GetAttribute("clicks");
             return since >= 90;
         }},
    };
    steps.insert(steps.begin() + 2, title.begin(), title.end());
    steps.push_back(ClickAt("click radar", 640, 380));
    steps.push_back(WaitFor("radar", 0));
    steps.push_back({"ten minutes", [&](int since) {
                         orvel::Layer* layer = LoadedScreen("radar");
                         if (layer == nullptr) return true;
                         if (since == 0) radarStart = layer->GetClock()->Elapsed();
                         TPlatform* platform = GetApplication()->GetPlatform();
                         for (int i = 0; i < kExtraPerFrame; ++i) {
                             platform->AdvanceFixedStep();
                             hvgame::OnAppUpdate(1.0f / 60.0f);
                         }
                         radarEnd = layer->GetClock()->Elapsed();
                         return since >= 60;
                     }});
    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";

    EXPECT_FALSE(Script().gaveUp) << "stuck at " << Script().StuckAt() << "\n" << log_;
    EXPECT_EQ(exitCode_, 0) << log_;
    EXPECT_EQ(log_.find("ERROR"), std::string::npos) << log_;

    struct Row {
        const char* mistake;
        const char* said;
    } rows[] = {
        {"missing wave file", "Warning: wave gone not declared: waves/nowhere cannot be read"},
        {"missing stream file", "Warning: stream lost not declared: streams/nowhere cannot be read"},
        {"the dropped wave played", "Warning: wave gone is not declared"},
        {"undeclared play_wave", "Warning: wave typo_wave is not declared"},
        {"undeclared wave set", "Warning: wave set typo_set is not declared"},
        {"misspelt play_stream", "Warning: stream typo_music is not declared"},
        {"set_particlesystem_pos", "Warning: set_particlesystem_pos flipper has no effect"},
        {"flipflop", "Warning: particle system flipflop: attractor behavior \"flipflop\" always pulls at heading 0"},
        {"plane_set \"jest\"", "Warning: plane_manager in radar: plane set \"jest\" has no plane types"},
    };
    for (const Row& row : rows) EXPECT_EQ(LogCount(row.said), 1) << row.mistake << "\n" << log_;
    EXPECT_EQ(LogCount("Warning"), int(std::size(rows))) << log_;
    EXPECT_EQ(LogCount("record_glimmet_event"), 0) << log_;
    EXPECT_EQ(LogCount("key_taken"), 0) << log_;

    // The badge's list ran twice.
    EXPECT_EQ(clicks, 2.0f);
    // The misspelt stream still faded the title's music out.
    EXPECT_NE(musicBefore, kNoLevel);
    EXPECT_EQ(musicAfter, kNoLevel);
    // The radar ran its ten minutes.
    EXPECT_GE(radarEnd - radarStart, 600000u);
}

}  // namespace
}  // namespace CV50::arcade
