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
TRun gRun;

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    const int since = gRun.Since();
    orvel::Layer* room = LoadedScreen("room");
    orvel::Sprite* slot = room != nullptr ? room->FindSprite("hud_1") : nullptr;
    switch (gRun.step) {
        case kToTitle:
            if (gRun.walk.ThroughIntro()) gRun.Next(kTitle);
            break;
        case kTitle:
            // Where the game has not read its players back from disk by the title, the run does (as a
            // load_profile action would).
            if (since == 1 && !orvel::AreProfilesLoaded()) orvel::LoadProfiles();
            if (since > 66 && gRun.click.Step("title", "play")) gRun.Next(gRun.number == 1 ? kProfiles : kPickPlayer);
            break;
        case kProfiles:
            if (LoadedScreen("profiles") == nullptr) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 5) {
                PushText("Ann");
            } else if (since == 7) {
                gRun.Next(kNewPlayer);
            }
            break;
        case kNewPlayer:
            if (gRun.click.Step("profiles", "new")) gRun.Next(kToRoom);
            break;
        case kPickPlayer:
            // Ann's slot, then Play.
            if (LoadedScreen("profiles") != nullptr && gRun.click.Step("profiles", "slot_1")) gRun.Next(kToRoom);
            break;
        case kToRoom:
            if (!gRun.walk.ThroughProfiles() || slot == nullptr) break;
            if (gRun.number == 2) {
                gRun.roomSeen = true;
                gRun.firstName = slot->GetName();
                gRun.firstScale = slot->GetScale();
                gRun.Next(kWatch);
            } else {
                gRun.Next(kTakeKey);
            }
            break;
        case kTakeKey:
            gRun.click.Step("room", "key");
            // The pickup list ran in the tick the key was hidden.
            if (!room->FindSprite("key")->IsVisible()) gRun.Next(kGrowing);
            break;
        case kGrowing:
            if (since == 5) {
                gRun.nameAt5 = slot->GetName();
                gRun.scaleAt5 = slot->GetScale();
            }
            if (since == 40) gRun.scaleAt40 = slot->GetScale();
            // Saved as the game saves them; the call finishes at once when it need not wait.
            if (since >= 40 && !orvel::IsProfileSaveInProgress()) {
                orvel::SaveProfiles();
                gRun.Next(kSaving);
            }
            break;
        case kSaving:
            if (!orvel::IsProfileSaveInProgress()) {
                gRun.saved = true;
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kWatch:
            if (slot != nullptr) gRun.smallestScale = std::min(gRun.smallestScale, slot->GetScale());
            if (since == kWatchFrames) {
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

class GameRoomHud : public TGameRunTest {
protected:
    GameRoomHud() : TGameRunTest("hv_game_roomhud_") {}
    void TearDown() override {
        gRun = TRun();
        TGameRunTest::TearDown();
    }
    // One run of the game; false when there is no video driver.
    bool Run(int number, std::string& log) {
        gRun = TRun();
        gRun.number = number;
        const bool played = PlayAgain(&hvgame::OnAppDraw, &Update);
        log = log_;
        if (played) ExpectCleanRun(gRun.gaveUp, "run " + std::to_string(number) + ", " + gRun.StuckAt());
        return played;
    }
};

TEST_F(GameRoomHud, TheKeyGrowsIntoTheHudAndStandsThereOnTheNextRun) {
    std::string log;
    if (!Run(1, log)) GTEST_SKIP() << "no video driver";
    EXPECT_EQ(gRun.nameAt5, "key");
    EXPECT_GT(gRun.scaleAt5, 0.0f);
    EXPECT_LT(gRun.scaleAt5, 0.9f);
    EXPECT_EQ(gRun.scaleAt40, 1.0f);
    EXPECT_TRUE(gRun.saved);

    ASSERT_TRUE(Run(2, log));
    ASSERT_TRUE(gRun.roomSeen) << log;
    EXPECT_EQ(gRun.firstName, "key");
    EXPECT_EQ(gRun.firstScale, 1.0f);
    EXPECT_EQ(gRun.smallestScale, 1.0f);
}

}  // namespace
}  // namespace CV50::gamerun
