// The room's HUD end to end: two runs of the real hooks and assets in one user
// folder (SDL's offscreen driver, a fixed step, input through SDL). Run 1 makes
// the player "Ann" on the profiles screen and takes up the room's key, whose
// pickup puts it into the inventory: the HUD's first slot grows it from a
// point to full size in 0.4 s (below full size 5 frames after the click, full
// size 40 frames after), and the players are saved. Run 2 starts in the same
// folder: Ann picked on the profiles screen, from the room's first frame the key stands in the first slot at
// full size, without an animation.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/app/enginemain.h"
#include "engine/foundation/config.h"
#include "framework/state/profile.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"
#include "tests/programfolder.h"

namespace CV50 {
namespace {

using gamerun::LoadedScreen;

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

struct TRun {
    int number = 1;
    int frames = 0;
    Step step = kToTitle;
    int stepFrame = 0;
    gamerun::TGameWalk walk;
    gamerun::TSpriteClick click;
    // Run 1: the first slot's item and scale 5 and 40 frames after the key's pickup ran.
    std::string nameAt5;
    float scaleAt5 = -1.0f, scaleAt40 = -1.0f;
    bool saved = false;
    // Run 2: the first slot on the room's first frame, and its smallest scale while watched.
    std::string firstName;
    float firstScale = -1.0f, smallestScale = 2.0f;
    bool roomSeen = false;
    bool gaveUp = false;
    Step stuckAt = kToTitle;
};
TRun g_run;

void Next(Step step) {
    g_run.step = step;
    g_run.stepFrame = g_run.frames;
}

bool Init(const char* commandLine) { return HvGame::OnAppInit(commandLine); }
bool Event(EngineEvent* event) { return HvGame::OnAppMessage(event); }
void Shutdown() { HvGame::OnAppShutdown(); }

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    ++g_run.frames;
    const int since = g_run.frames - g_run.stepFrame;
    if (g_run.step == kQuitting) return;
    if (g_run.frames >= kGiveUpFrames) {
        g_run.gaveUp = true;
        g_run.stuckAt = g_run.step;
        Next(kQuitting);
        HvGame::EndGame();
        return;
    }
    orvel::Layer* room = LoadedScreen("room");
    orvel::Sprite* slot = room != nullptr ? room->FindSprite("hud_1") : nullptr;
    switch (g_run.step) {
        case kToTitle:
            if (g_run.walk.ThroughIntro()) Next(kTitle);
            break;
        case kTitle:
            // Where the game has not read its players back from disk by the title, the run does (as a
            // load_profile action would).
            if (since == 1 && !orvel::AreProfilesLoaded()) orvel::LoadProfiles();
            if (since > 66 && g_run.click.Step("title", "play")) Next(g_run.number == 1 ? kProfiles : kPickPlayer);
            break;
        case kProfiles:
            if (LoadedScreen("profiles") == nullptr) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 5) {
                gamerun::PushText("Ann");
            } else if (since == 7) {
                Next(kNewPlayer);
            }
            break;
        case kNewPlayer:
            if (g_run.click.Step("profiles", "new")) Next(kToRoom);
            break;
        case kPickPlayer:
            // Ann's slot, then Play.
            if (LoadedScreen("profiles") != nullptr && g_run.click.Step("profiles", "slot_1")) Next(kToRoom);
            break;
        case kToRoom:
            if (!g_run.walk.ThroughProfiles() || slot == nullptr) break;
            if (g_run.number == 2) {
                g_run.roomSeen = true;
                g_run.firstName = slot->GetName();
                g_run.firstScale = slot->GetScale();
                Next(kWatch);
            } else {
                Next(kTakeKey);
            }
            break;
        case kTakeKey:
            g_run.click.Step("room", "key");
            // The pickup list ran in the tick the key was hidden.
            if (!room->FindSprite("key")->IsVisible()) Next(kGrowing);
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
                Next(kSaving);
            }
            break;
        case kSaving:
            if (!orvel::IsProfileSaveInProgress()) {
                g_run.saved = true;
                Next(kQuitting);
                HvGame::EndGame();
            }
            break;
        case kWatch:
            if (slot != nullptr) g_run.smallestScale = std::min(g_run.smallestScale, slot->GetScale());
            if (since == kWatchFrames) {
                Next(kQuitting);
                HvGame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { HvGame::OnAppDraw(); }

class GameRoomHud : public TProgramFolderTest {
protected:
    GameRoomHud() : TProgramFolderTest("hv_game_roomhud_", TAssets::kBundled) {}
    void SetUp() override {
        TProgramFolderTest::SetUp();
        HvGame::ApplyGameDefaults();
    }
    void TearDown() override {
        g_run = TRun();
        SetConfig(ConfigKey::kFixedStep, "0");
        TProgramFolderTest::TearDown();
    }
    // One run of the game; false when there is no video driver.
    bool Run(int number, std::string& log) {
        g_run = TRun();
        g_run.number = number;
        // As a new process starts: its program folder, then the game's identity.
        SetConfig(ConfigKey::kProgramDir, (root_ / "program").string().append("/").c_str());
        HvGame::ApplyGameDefaults();
        const int exitCode = EngineMain(nullptr, nullptr, "--multiple options=fixedstep=1", 1, &Init, &Event, &Draw,
                                        &Update, &Shutdown, false);
        log = LogText();
        if (exitCode != 0 && log.find("Main window could not be created") != std::string::npos) return false;
        EXPECT_EQ(exitCode, 0) << log;
        EXPECT_FALSE(g_run.gaveUp) << "run " << number << " stuck at step " << g_run.stuckAt << "\n" << log;
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
        return true;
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
}  // namespace CV50
