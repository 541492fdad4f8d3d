// The bundled game's levels end to end on SDL's offscreen driver with a fixed
// step: the game data declares two levels; the second unlocks once the profile has 5 tokens and the flag
// "room_done"; a passed result recorded through the levels section is saved,
// and a second start in the same user folder loads it back.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/config.h"
#include "framework/actions/referencestring.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/state/levels.h"
#include "framework/state/profile.h"
#include "framework/state/sections.h"
#include "framework/state/tokensections.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 600;

struct TLevelRun {
    bool second = false;
    int frames = 0;
    bool done = false;
    bool gaveUp = false;
    size_t count = 0;
    int32_t timeLimit = 0;
    bool lockedAtFirst = false, lockedWithTokens = false, lockedWithBoth = true;
    std::string display;
    // The sprite the display names, in the "levels" resource layer.
    std::string displayed;
    bool recorded = false, saveFinished = false;
    // After the load.
    uint32_t levelsPassed = 0, currentLevel = 0;
    bool secondUnlocked = false;
};
TLevelRun g_run;

void FirstStart() {
    g_run.count = orvel::LevelCount();
    if (g_run.count != 2) return;
    g_run.timeLimit = orvel::GetLevelData(1).timeLimit;
    g_run.display = orvel::GetLevelData(1).display;
    orvel::Layer* found = nullptr;
    if (orvel::Sprite* picture = orvel::ObjectRef(g_run.display).Resolve(nullptr, "", &found))
        g_run.displayed = (found != nullptr ? found->GetName() : std::string()) + ":" + picture->GetName();
    orvel::CreateProfile(0, u"Ann");
    orvel::ActivateProfile(0);
    g_run.lockedAtFirst = orvel::IsLevelLocked(1);
    orvel::GetTokensSection()->Add(5, "coins");
    g_run.lockedWithTokens = orvel::IsLevelLocked(1);
    orvel::GetFlagsSection()->Set("room_done");
    g_run.lockedWithBoth = orvel::IsLevelLocked(1);
    g_run.recorded = orvel::GetLevelsSection()->RecordResult({0, true, 42000, 3});
    g_run.saveFinished = !orvel::SaveProfiles();
}

void SecondStart() {
    orvel::LoadProfiles();
    orvel::Profile* profile = orvel::GetActiveProfile();
    g_run.levelsPassed = orvel::ShownLevelsPassedValue(profile);
    g_run.currentLevel = orvel::ShownCurrentLevelValue(profile);
    g_run.secondUnlocked = !orvel::IsLevelLocked(1);
}

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    ++g_run.frames;
    if (g_run.done) return;
    if (g_run.frames >= kGiveUpFrames) {
        g_run.gaveUp = g_run.done = true;
        HvGame::EndGame();
        return;
    }
    orvel::GameData* data = orvel::GameData::Existing();
    if (data == nullptr || data->IsLoading()) return;
    if (g_run.second) {
        SecondStart();
    } else {
        FirstStart();
    }
    g_run.done = true;
    HvGame::EndGame();
}

class BundledLevels : public TGameRunTest {
protected:
    BundledLevels() : TGameRunTest("hv_game_levels_") {}
    // One start of the game; false when there is no video driver.
    bool Run(bool second) {
        g_run = TLevelRun();
        g_run.second = second;
        if (!second) return Play(&HvGame::OnAppDraw, &Update);
        LoadConfig();
        return PlayAgain(&HvGame::OnAppDraw, &Update);
    }
};

TEST_F(BundledLevels, TheSecondLevelUnlocksAndAPassedResultOutlivesTheProgram) {
    if (!Run(false)) GTEST_SKIP() << "no video driver";
    EXPECT_EQ(exitCode_, 0) << log_;
    ASSERT_FALSE(g_run.gaveUp) << log_;
    ASSERT_EQ(g_run.count, 2u) << log_;
    EXPECT_EQ(g_run.timeLimit, 90500);
    EXPECT_EQ(g_run.display, "levels:level_2");
    EXPECT_EQ(g_run.displayed, "levels:level_2");
    EXPECT_TRUE(g_run.lockedAtFirst);
    EXPECT_TRUE(g_run.lockedWithTokens);
    EXPECT_FALSE(g_run.lockedWithBoth);
    EXPECT_TRUE(g_run.recorded);
    EXPECT_TRUE(g_run.saveFinished);
    EXPECT_EQ(log_.find("Warning"), std::string::npos) << log_;

    Run(true);
    EXPECT_EQ(exitCode_, 0) << log_;
    ASSERT_FALSE(g_run.gaveUp) << log_;
    EXPECT_EQ(g_run.levelsPassed, 1u);
    EXPECT_EQ(g_run.currentLevel, 2u);
    EXPECT_TRUE(g_run.secondUnlocked);
    EXPECT_EQ(log_.find("Warning"), std::string::npos) << log_;
}

}  // namespace
}  // namespace CV50::gamerun
