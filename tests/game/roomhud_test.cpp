// The room's HUD end to end: two runs of the real hooks and assets in one user
// folder (SDL's offscreen driver, a fixed step, input through SDL). Run 1 makes
// the player "Ann" on the profiles screen and takes up the room's key, whose
// pickup puts it into the inventory: the HUD's first slot grows it from a
// point to full size in 0.4 s (below full size 5 frames after the click, full
// size 40 frames after), and the players are saved. Run 2 starts in the same
// folder: Ann picked on the profiles screen, from the room's first frame the key stands in the first slot at
// full size, without an animation.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "framework/state/profile.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 2400;
// Frames of run 2's room watched for an animation.
constexpr int kWatchFrames = 30;

enum Step {
    kToTitle,
    kTitle,
    kProfiles,
    kNewPlayer,
    kPickPlayer,
    kToRoom,
    kTakeKey,
    kGrowing,
    kSaving,
    kWatch,
    kQuitting
};

struct TRun : TStepRun<Step> {
    int number = 1;
    TGameWalk walk;
    TSpriteClick click;
    // Run 1: the first slot's item and scale 5 and 40 frames after the key's pickup ran.
    std::string nameAt5;
    float scaleAt5 = -1.0f, scaleAt40 = -1.0f;
    bool saved = false;
    // Run 2: the first slot on the room's first frame, and its smallest scale while watched.
    std::string firstName;
    float firstScale = -1.0f, smallestScale = 2.0f;
    bool roomSeen = false;
};
TRun g_run;

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    if (!g_run.Tick(kGiveUpFrames, kQuitting, &HvGame::EndGame)) return;
    const int since = g_run.Since();
    orvel::Layer* room = LoadedScreen("room");
    orvel::Sprite* slot = room != nullptr ? room->FindSprite("hud_1") : nullptr;
    switch (g_run.step) {
        case kToTitle:
            if (g_run.walk.ThroughIntro()) g_run.Next(kTitle);
            break;
        case kTitle:
            // Where the game has not read its players back from disk by the title, the run does (as a
            // load_profile action would).
            if (since == 1 && !orvel::AreProfilesLoaded()) orvel::LoadProfiles();
            if (since > 66 && g_run.click.Step("title", "play"))
                g_run.Next(g_run.number == 1 ? kProfiles : kPickPlayer);
            break;
        case kProfiles:
            if (LoadedScreen("profiles") == nullptr) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 5) {
                PushText("Ann");
            } else if (since == 7) {
                g_run.Next(kNewPlayer);
            }
            break;
        case kNewPlayer:
            if (g_run.click.Step("profiles", "new")) g_run.Next(kToRoom);
            break;
        case kPickPlayer:
            // Ann's slot, then Play.
            if (LoadedScreen("profiles") != nullptr && g_run.click.Step("profiles", "slot_1")) g_run.Next(kToRoom);
            break;
        case kToRoom:
            if (!g_run.walk.ThroughProfiles() || slot == nullptr) break;
            if (g_run.number == 2) {
                g_run.roomSeen = true;
                g_run.firstName = slot->GetName();
                g_run.firstScale = slot->GetScale();
                g_run.Next(kWatch);
            } else {
                g_run.Next(kTakeKey);
            }
            break;
        case kTakeKey:
            g_run.click.Step("room", "key");
            // The pickup list ran in the tick the key was hidden.
            if (!room->FindSprite("key")->IsVisible()) g_run.Next(kGrowing);
            break;
        case kGrowing:
            if (since == 5) {
                g_run.nameAt5 = slot->GetName();
                g_run.scaleAt5 = slot->GetScale();
            }
            if (since == 40) g_run.scaleAt40 = slot->GetScale();
            // Saved as the game saves them; the call finishes at once when it need not wait.
            if (since >= 40 && !orvel::IsProfileSaveInProgress()) {
                orvel::SaveProfiles();
                g_run.Next(kSaving);
            }
            break;
        case kSaving:
            if (!orvel::IsProfileSaveInProgress()) {
                g_run.saved = true;
                g_run.Next(kQuitting);
                HvGame::EndGame();
            }
            break;
        case kWatch:
            if (slot != nullptr) g_run.smallestScale = std::min(g_run.smallestScale, slot->GetScale());
            if (since == kWatchFrames) {
                g_run.Next(kQuitting);
                HvGame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

class GameRoomHud : public TGameRunTest {
protected:
    GameRoomHud() : TGameRunTest("hv_game_roomhud_") {}
    void TearDown() override {
        g_run = TRun();
        TGameRunTest::TearDown();
    }
    // One run of the game; false when there is no video driver.
    bool Run(int number, std::string& log) {
        g_run = TRun();
        g_run.number = number;
        const bool played = PlayAgain(&HvGame::OnAppDraw, &Update);
        log = log_;
        if (played) ExpectCleanRun(g_run.gaveUp, "run " + std::to_string(number) + ", " + g_run.StuckAt());
        return played;
    }
};

TEST_F(GameRoomHud, TheKeyGrowsIntoTheHudAndStandsThereOnTheNextRun) {
    std::string log;
    if (!Run(1, log)) GTEST_SKIP() << "no video driver";
    EXPECT_EQ(g_run.nameAt5, "key");
    EXPECT_GT(g_run.scaleAt5, 0.0f);
    EXPECT_LT(g_run.scaleAt5, 0.9f);
    EXPECT_EQ(g_run.scaleAt40, 1.0f);
    EXPECT_TRUE(g_run.saved);

    ASSERT_TRUE(Run(2, log));
    ASSERT_TRUE(g_run.roomSeen) << log;
    EXPECT_EQ(g_run.firstName, "key");
    EXPECT_EQ(g_run.firstScale, 1.0f);
    EXPECT_EQ(g_run.smallestScale, 1.0f);
}

}  // namespace
}  // namespace CV50::gamerun
