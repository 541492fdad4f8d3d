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

enum TStep { kWaiting, kQuitting };

struct TLevelRun : TStepRun<TStep> {
    bool second = false;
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
TLevelRun gRun;

void FirstStart() {
    gRun.count = orvel::LevelCount();
    if (gRun.count != 2) return;
    gRun.timeLimit = orvel::GetLevelData(1).timeLimit;
    gRun.display = orvel::GetLevelData(1).display;
    orvel::Layer* found = nullptr;
    if (orvel::Sprite* picture = orvel::ObjectRef(gRun.display).Resolve(nullptr, "", &found))
        gRun.displayed = (found != nullptr ? found->GetName() : std::string()) + ":" + picture->GetName();
    orvel::CreateProfile(0, u"Ann");
    orvel::ActivateProfile(0);
    gRun.lockedAtFirst = orvel::IsLevelLocked(1);
    orvel::GetTokensSection()->Add(5, "coins");
    gRun.lockedWithTokens = orvel::IsLevelLocked(1);
    orvel::GetFlagsSection()->Set("room_done");
    gRun.lockedWithBoth = orvel::IsLevelLocked(1);
    gRun.recorded = orvel::GetLevelsSection()->RecordResult({0, true, 42000, 3});
    gRun.saveFinished = !orvel::SaveProfiles();
}

void SecondStart() {
    orvel::LoadProfiles();
    orvel::Profile* profile = orvel::GetActiveProfile();
    gRun.levelsPassed = orvel::ShownLevelsPassedValue(profile);
    gRun.currentLevel = orvel::ShownCurrentLevelValue(profile);
    gRun.secondUnlocked = !orvel::IsLevelLocked(1);
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    orvel::GameData* data = orvel::GameData::Existing();
    if (data == nullptr || data->IsLoading()) return;
    if (gRun.second) {
        SecondStart();
    } else {
        FirstStart();
    }
    gRun.Next(kQuitting);
    hvgame::EndGame();
}

class BundledLevels : public TGameRunTest {
protected:
    BundledLevels() : TGameRunTest("hv_game_levels_") {}
    // One start of the game; false when there is no video driver.
    bool Run(bool second) {
        gRun = TLevelRun();
        gRun.second = second;
        if (!second) return Play(&hvgame::OnAppDraw, &Update);
        LoadConfig();
        return PlayAgain(&hvgame::OnAppDraw, &Update);
    }
};

TEST_F(BundledLevels, TheSecondLevelUnlocksAndAPassedResultOutlivesTheProgram) {
    if (!Run(false)) GTEST_SKIP() << "no video driver";
    EXPECT_EQ(exitCode_, 0) << log_;
    ASSERT_FALSE(gRun.gaveUp) << log_;
    ASSERT_EQ(gRun.count, 2u) << log_;
    EXPECT_EQ(gRun.timeLimit, 90500);
    EXPECT_EQ(gRun.display, "levels:level_2");
    EXPECT_EQ(gRun.displayed, "levels:level_2");
    EXPECT_TRUE(gRun.lockedAtFirst);
    EXPECT_TRUE(gRun.lockedWithTokens);
    EXPECT_FALSE(gRun.lockedWithBoth);
    EXPECT_TRUE(gRun.recorded);
    EXPECT_TRUE(gRun.saveFinished);
    EXPECT_EQ(log_.find("Warning"), std::string::npos) << log_;

    Run(true);
    EXPECT_EQ(exitCode_, 0) << log_;
    ASSERT_FALSE(gRun.gaveUp) << log_;
    EXPECT_EQ(gRun.levelsPassed, 1u);
    EXPECT_EQ(gRun.currentLevel, 2u);
    EXPECT_TRUE(gRun.secondUnlocked);
    EXPECT_EQ(log_.find("Warning"), std::string::npos) << log_;
}

}  // namespace
}  // namespace CV50::gamerun
