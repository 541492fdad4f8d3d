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
TRun gRun;
// The user data folder on the small disk.
fs::path gData;

void SeeWal() {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(gData, ec)) {
        if (entry.path().filename() != "prefsdb.dat-wal") continue;
        const uintmax_t size = fs::file_size(entry.path(), ec);
        if (!ec && size > gRun.largestWal) gRun.largestWal = size;
    }
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    SeeWal();
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    const int since = gRun.Since();
    switch (gRun.step) {
        case kIntro:
            if (gRun.walk.ThroughIntro()) gRun.Next(kTitle);
            break;
        case kTitle:
            if (gRun.number == 2) {
                // The players are read back before the first screen.
                const orvel::profilesections::Tokens* tokens = orvel::GetTokensSection();
                gRun.loadedSaves = tokens != nullptr ? tokens->FindTotal("saves") : -1;
                gRun.keyFound = PlayerHasFlag("key_found");
                gRun.Next(kQuitting);
                hvgame::EndGame();
            } else if (since > 66 && gRun.click.Step("title", "play")) {  // past the title's fade in
                gRun.Next(kProfiles);
            }
            break;
        case kProfiles:
            if (LoadedScreen("profiles") == nullptr) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 5) {
                gRun.Next(kTypeName);
            }
            break;
        case kTypeName:
            // The name entry has the keyboard from the screen's start.
            if (since == 1) PushText("Ann");
            if (since == 3) gRun.Next(kClickNew);
            break;
        case kClickNew:
            if (gRun.click.Step("profiles", "new")) gRun.Next(kClickPlay);
            break;
        case kClickPlay:
            if (gRun.walk.ThroughProfiles()) gRun.Next(kSaving);
            break;
        case kSaving: {
            orvel::Layer* room = LoadedScreen("room");
            orvel::Sprite* key = room != nullptr ? room->FindSprite("key") : nullptr;
            orvel::Sprite* problem = room != nullptr ? room->FindSprite("save_problem") : nullptr;
            if (key == nullptr) break;
            gRun.acknowledged = int(key->GetAttribute("acknowledged"));
            gRun.problemShown = problem != nullptr && problem->IsVisible();
            if (gRun.problemShown) {
                gRun.Next(kQuitting);
                hvgame::EndGame();
            } else if (gRun.acknowledged >= kSaves) {
                gRun.Next(kClickKey);
            }
            break;
        }
        case kClickKey:
            if (gRun.click.Step("room", "key")) gRun.Next(kClickSlot);
            break;
        case kClickSlot:
            // The key, carried as the cursor, goes into its slot: the room saves, then the ending.
            if (since >= 3 && gRun.click.Step("room", "slot")) gRun.Next(kEnding);
            break;
        case kEnding:
            if (LoadedScreen("ending") == nullptr) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 30) {
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { hvgame::OnAppDraw(); }

class GameSmallDisk : public TGameRunOf<TRun, gRun> {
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

    gData = root_ / "data";
    if (!PlayNumber(1, &Draw, &Update)) GTEST_SKIP() << "no video driver";
    EXPECT_FALSE(gRun.gaveUp) << "stuck at " << gRun.StuckAt() << "\n" << log_;
    EXPECT_EQ(exitCode_, 0) << log_;
    EXPECT_FALSE(gRun.problemShown) << "a save did not reach the disk\n" << log_;
    EXPECT_EQ(gRun.acknowledged, kSaves) << log_;
    EXPECT_EQ(log_.find("ERROR"), std::string::npos) << log_;
    // The log of changes stays a small part of the disk, so it can always be folded into the file.
    EXPECT_GT(gRun.largestWal, 0u) << "the store was never written";
    EXPECT_LT(gRun.largestWal, 256u * 1024u);

    const int acknowledged = gRun.acknowledged;
    if (!PlayNumber(2, &Draw, &Update)) GTEST_SKIP() << "no video driver";
    EXPECT_FALSE(gRun.gaveUp) << "stuck at " << gRun.StuckAt() << "\n" << log_;
    EXPECT_EQ(gRun.loadedSaves, acknowledged) << log_;
    EXPECT_TRUE(gRun.keyFound) << "the room's own saves were lost\n" << log_;
}

}  // namespace
}  // namespace CV50::gamerun
