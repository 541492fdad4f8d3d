// The bundled game with its user folder on a 1 MB tmpfs of its own: a player
// made on the profiles screen plays a room whose list saves every frame (a
// typed token, save_profile, then a count of the saves that went on without a
// problem, kept on a sprite, outside the profile), then plays the room to its
// end, whose own saves follow. The write-ahead log beside the store stays small
// all along, so the disk never fills with it; the next start in the same
// folder loads every acknowledged save and the room's own progress.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "framework/state/profile.h"
#include "framework/state/sections.h"
#include "framework/state/tokensections.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"
#include "tests/skip.h"

namespace CV50::gamerun {
namespace {

namespace fs = std::filesystem;

// Enough saves that the log they leave would outgrow the 1 MB disk unless
// folded back into the file as it goes (a few KB each).
constexpr int kSaves = 300;
constexpr int kGiveUpFrames = 3000 + 2 * kSaves;

// The room's loop: a save a frame until kSaves are acknowledged; a save that
// did not land shows the room's line and ends it.
const std::string kSaveLoop = R"(
  <action_list name="save_every_frame">
    <label name="again"/>
    <if_has_tokens type="saves" amount=")" +
                              std::to_string(kSaves) + R"(">
      <true><goto label="end"/></true>
    </if_has_tokens>
    <add_tokens type="saves" amount="1"/>
    <save_profile/>
    <if_progress_unsaved>
      <true>
        <set_save_problem_string string="save_problem"/>
        <show sprite="save_problem"/>
        <goto label="end"/>
      </true>
      <false><set_attribute sprite="key" attribute="acknowledged" value="+1"/></false>
    </if_progress_unsaved>
    <delay/>
    <goto label="again"/>
  </action_list>
</screen>)";

enum Step {
    kIntro,
    kTitle,
    kProfiles,
    kTypeName,
    kClickNew,
    kClickPlay,
    kSaving,
    kClickKey,
    kClickSlot,
    kEnding,
    kQuitting
};

struct TRun : TStepRun<Step> {
    int number = 1;
    TGameWalk walk;
    TSpriteClick click;
    int acknowledged = 0;       // saves the room's loop went on from without a problem
    bool problemShown = false;  // the room's line that progress cannot be saved
    uintmax_t largestWal = 0;   // the write-ahead log's largest size seen at a frame's end
    // What the second start loaded.
    int loadedSaves = -1;
    bool keyFound = false;
};
TRun g_run;
// The user data folder on the small disk.
fs::path g_data;

void SeeWal() {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(g_data, ec)) {
        if (entry.path().filename() != "prefsdb.dat-wal") continue;
        const uintmax_t size = fs::file_size(entry.path(), ec);
        if (!ec && size > g_run.largestWal) g_run.largestWal = size;
    }
}

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    SeeWal();
    if (!g_run.Tick(kGiveUpFrames, kQuitting, &HvGame::EndGame)) return;
    const int since = g_run.Since();
    switch (g_run.step) {
        case kIntro:
            if (g_run.walk.ThroughIntro()) g_run.Next(kTitle);
            break;
        case kTitle:
            if (g_run.number == 2) {
                // The players are read back before the first screen.
                const orvel::profileSections::Tokens* tokens = orvel::GetTokensSection();
                g_run.loadedSaves = tokens != nullptr ? tokens->FindTotal("saves") : -1;
                g_run.keyFound = PlayerHasFlag("key_found");
                g_run.Next(kQuitting);
                HvGame::EndGame();
            } else if (since > 66 && g_run.click.Step("title", "play")) {  // past the title's fade in
                g_run.Next(kProfiles);
            }
            break;
        case kProfiles:
            if (LoadedScreen("profiles") == nullptr) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 5) {
                g_run.Next(kTypeName);
            }
            break;
        case kTypeName:
            // The name entry has the keyboard from the screen's start.
            if (since == 1) PushText("Ann");
            if (since == 3) g_run.Next(kClickNew);
            break;
        case kClickNew:
            if (g_run.click.Step("profiles", "new")) g_run.Next(kClickPlay);
            break;
        case kClickPlay:
            if (g_run.walk.ThroughProfiles()) g_run.Next(kSaving);
            break;
        case kSaving: {
            orvel::Layer* room = LoadedScreen("room");
            orvel::Sprite* key = room != nullptr ? room->FindSprite("key") : nullptr;
            orvel::Sprite* problem = room != nullptr ? room->FindSprite("save_problem") : nullptr;
            if (key == nullptr) break;
            g_run.acknowledged = int(key->GetAttribute("acknowledged"));
            g_run.problemShown = problem != nullptr && problem->IsVisible();
            if (g_run.problemShown) {
                g_run.Next(kQuitting);
                HvGame::EndGame();
            } else if (g_run.acknowledged >= kSaves) {
                g_run.Next(kClickKey);
            }
            break;
        }
        case kClickKey:
            if (g_run.click.Step("room", "key")) g_run.Next(kClickSlot);
            break;
        case kClickSlot:
            // The key, carried as the cursor, goes into its slot: the room saves, then the ending.
            if (since >= 3 && g_run.click.Step("room", "slot")) g_run.Next(kEnding);
            break;
        case kEnding:
            if (LoadedScreen("ending") == nullptr) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 30) {
                g_run.Next(kQuitting);
                HvGame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { HvGame::OnAppDraw(); }

class GameSmallDisk : public TGameRunOf<TRun, g_run> {
protected:
    GameSmallDisk() : TGameRunOf("hv_game_smalldisk_", TAssets::kEmpty) {}
    void TearDown() override {
        if (mounted_) umount2((root_ / "data").c_str(), MNT_DETACH);
        TGameRunTest::TearDown();
    }
    // The user folder on a tmpfs of 1 MB; false (with errno) where mounting is not allowed.
    bool MountSmallDisk() {
        if (geteuid() != 0) {
            errno = EPERM;
            return false;
        }
        mounted_ = mount("tmpfs", (root_ / "data").c_str(), "tmpfs", 0, "size=1m") == 0;
        return mounted_;
    }

private:
    bool mounted_ = false;
};

TEST_F(GameSmallDisk, EveryAcknowledgedSaveOfAPlayedRoomComesBack) {
    if (!MountSmallDisk())
        GTEST_SKIP() << CV50::test::kCannotRunHere << "a tmpfs cannot be mounted: " << std::strerror(errno);
    OwnAsset("room/room.ols");
    ASSERT_TRUE(ReplaceInAsset("room/room.ols", "<save_screen/>",
                               "<save_screen/><queue_action_list action_list=\"save_every_frame\"/>"));
    ASSERT_TRUE(ReplaceInAsset("room/room.ols", "</screen>", kSaveLoop));

    g_data = root_ / "data";
    if (!PlayNumber(1, &Draw, &Update)) GTEST_SKIP() << "no video driver";
    EXPECT_FALSE(g_run.gaveUp) << "stuck at " << g_run.StuckAt() << "\n" << log_;
    EXPECT_EQ(exitCode_, 0) << log_;
    EXPECT_FALSE(g_run.problemShown) << "a save did not reach the disk\n" << log_;
    EXPECT_EQ(g_run.acknowledged, kSaves) << log_;
    EXPECT_EQ(log_.find("ERROR"), std::string::npos) << log_;
    // The log of changes stays a small part of the disk, so it can always be folded into the file.
    EXPECT_GT(g_run.largestWal, 0u) << "the store was never written";
    EXPECT_LT(g_run.largestWal, 256u * 1024u);

    const int acknowledged = g_run.acknowledged;
    if (!PlayNumber(2, &Draw, &Update)) GTEST_SKIP() << "no video driver";
    EXPECT_FALSE(g_run.gaveUp) << "stuck at " << g_run.StuckAt() << "\n" << log_;
    EXPECT_EQ(g_run.loadedSaves, acknowledged) << log_;
    EXPECT_TRUE(g_run.keyFound) << "the room's own saves were lost\n" << log_;
}

}  // namespace
}  // namespace CV50::gamerun
