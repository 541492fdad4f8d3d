// The bundled game's gestures end to end (the real hooks and assets on SDL's
// offscreen driver with a fixed step, input through SDL): holding still on
// the title's logo dims it to half; in the room a press on the curtain moved
// 100 pixels left and released swipes it away; a click on the wall beside the
// door knocker and one on the knocker leave it, a second click on it knocks
// and fades it out. With metrics on, the room's visit and the key's
// click go into the play session's line of "metrics.txt".

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/config.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 1500;
// Where the pointer goes: the logo's middle, the curtain's right part, the
// knocker's plate, the key's shaft (layer units).
constexpr int kLogoX = 400, kLogoY = 150;
constexpr int kCurtainX = 240, kCurtainY = 140;
constexpr int kKnockerX = 487, kKnockerY = 168;
// The bare wall left of the knocker, near enough that the move between them resets nothing.
constexpr int kWallX = kKnockerX - 40, kWallY = kKnockerY;
constexpr int kKeyX = 230, kKeyY = 300;
// The knocker's probe: on its plate above and right of the pointer, clear of
// the room's cursor, which is drawn from the mouse down and to the right, and
// of the firefly (8 units about the pointer), which shows once the knocker is gone.
constexpr int kKnockerProbeX = kKnockerX + 10, kKnockerProbeY = kKnockerY - 6;

enum Step {
    kWaitTitle,
    kHoldLogo,
    kClickPlay,
    kWaitRoom,
    kSwipeCurtain,
    kKnockOnce,
    kKnockTwice,
    kClickKey,
    kQuitting,
};

enum class Shot { kNone, kTitle, kHeld, kRoom, kSwiped, kKnockedOnce, kKnockedTwice };

struct TRun : TStepRun<Step> {
    TShots<Shot> shots;
    TGameWalk walk;  // the intro before the title, the profiles screen before the room
};
TRun gRun;

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    const int since = gRun.Since();
    switch (gRun.step) {
        case kWaitTitle:
            if (!gRun.walk.ThroughIntro()) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 65) {  // past the title's one-second fade in
                gRun.shots.asked = Shot::kTitle;
                gRun.Next(kHoldLogo);
            }
            break;
        case kHoldLogo:
            // A still press: the hold comes after 0.4 s, its fade takes 0.2 s.
            if (since == 1) PushMotion(kLogoX, kLogoY);
            if (since == 3) PushButton(true, kLogoX, kLogoY);
            if (since == 3 + 42) gRun.shots.asked = Shot::kHeld;
            if (since == 3 + 44) {
                PushButton(false, kLogoX, kLogoY);
                gRun.Next(kClickPlay);
            }
            break;
        case kClickPlay:
            if (since >= 5 && Click(since - 5, 400, 400)) gRun.Next(kWaitRoom);
            break;
        case kWaitRoom:
            if (!gRun.walk.ThroughProfiles()) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 5) {
                gRun.shots.asked = Shot::kRoom;
                gRun.Next(kSwipeCurtain);
            }
            break;
        case kSwipeCurtain: {
            // Pressed on the curtain, 10 display pixels left per frame for 100, released.
            const int x = ToScreen(kCurtainX), y = ToScreen(kCurtainY);
            if (since == 1) WarpTo(x, y);
            if (since == 3) PushLeftButton(true, x, y);
            if (since >= 4 && since <= 13) WarpTo(x - 10 * (since - 3), y);
            if (since == 15) PushLeftButton(false, x - 100, y);
            // The move takes 0.5 s.
            if (since == 15 + 40) {
                gRun.shots.asked = Shot::kSwiped;
                gRun.Next(kKnockOnce);
            }
            break;
        }
        case kKnockOnce:
            // A click on the bare wall beside the knocker, then one on the knocker (moves too short to
            // reset the recognisers): two clicks in a row, but only one on the knocker, is no knock.
            if (since >= 2 && since <= 2 + 4) Click(since - 2, kWallX, kWallY);
            if (since >= 8 && Click(since - 8, kKnockerX, kKnockerY) && since == 8 + 4 + 30) {
                gRun.shots.asked = Shot::kKnockedOnce;
                gRun.Next(kKnockTwice);
            }
            break;
        case kKnockTwice:
            // The fade takes 0.3 s.
            if (Click(since, kKnockerX, kKnockerY, false) && since == 4 + 30) {
                gRun.shots.asked = Shot::kKnockedTwice;
                gRun.Next(kClickKey);
            }
            break;
        case kClickKey:
            if (since >= 1 && Click(since - 1, kKeyX, kKeyY) && since == 1 + 4 + 5) {
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { gRun.shots.Draw(); }

class GameGestures : public TGameRunOf<TRun, gRun>, public ::testing::WithParamInterface<bool> {
protected:
    GameGestures() : TGameRunOf("hv_game_gestures_") {}
    void TearDown() override {
        SetConfig(TString("glimmet"), TString(""));
        TGameRunOf::TearDown();
    }
};

// The parameter: metrics on (options=glimmet=1, as settings.xml would set it).
TEST_P(GameGestures, HoldSwipeAndKnockThroughTheTitleAndTheRoom) {
    const bool metrics = GetParam();
    const TImage titleBack = ReadAssetPng("title/back.png");
    const TImage logo = ReadAssetPng("title/logo.png");
    const TImage roomBack = ReadAssetPng("room/back.png");
    const TImage curtain = ReadAssetPng("room/curtain.png");
    const TImage knocker = ReadAssetPng("room/knocker.png");
    ASSERT_EQ(logo.width, 400);
    ASSERT_EQ(curtain.width, 120);
    ASSERT_EQ(knocker.width, 60);

    if (metrics) SetConfig(TString("glimmet"), TString("1"));
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun(gRun);

    // The logo (400 x 120 about (400, 150)) in full, then at half after the hold.
    ASSERT_FALSE(gRun.shots[Shot::kTitle].empty());
    ASSERT_FALSE(gRun.shots[Shot::kHeld].empty());
    const uint32_t logoPixel = logo.At(200, 60);
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kTitle], kLogoX, kLogoY),
                       Over(logoPixel, titleBack.At(kLogoX, kLogoY), 255)),
              12);
    EXPECT_LE(
        Distance(ScreenAt(gRun.shots[Shot::kHeld], kLogoX, kLogoY), Over(logoPixel, titleBack.At(kLogoX, kLogoY), 128)),
        12);

    // The curtain (120 x 160 about (200, 140)) hangs in the room, and after the
    // swipe its place shows the room's wall.
    ASSERT_FALSE(gRun.shots[Shot::kRoom].empty());
    EXPECT_LE(
        Distance(ScreenAt(gRun.shots[Shot::kRoom], 200, 140), Over(curtain.At(60, 80), roomBack.At(200, 140), 255)),
        12);
    ASSERT_FALSE(gRun.shots[Shot::kSwiped].empty());
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{200, 140}, {150, 100}, {250, 200}})
        EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kSwiped], x, y), roomBack.At(x, y)), 12) << x << "," << y;

    // The knocker (60 x 80 about (495, 200)): still there after one click, gone after two.
    constexpr int px = kKnockerProbeX, py = kKnockerProbeY;
    const uint32_t plate = Over(knocker.At(px - 465, py - 160), roomBack.At(px, py), 255);
    EXPECT_GT(Distance(plate, roomBack.At(px, py)), 40);
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kRoom], px, py), plate), 12);
    ASSERT_FALSE(gRun.shots[Shot::kKnockedOnce].empty());
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kKnockedOnce], px, py), plate), 12);
    ASSERT_FALSE(gRun.shots[Shot::kKnockedTwice].empty());
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kKnockedTwice], px, py), roomBack.At(px, py)), 12);

    // The play session's line: the room visited once, the pointer where the key was clicked.
    const std::vector<std::string> play = MetricsLines("play,");
    if (!metrics) {
        EXPECT_TRUE(play.empty());
        return;
    }
    ASSERT_EQ(play.size(), 1u) << log_;
    const std::vector<std::string> fields = Fields(play.front());
    ASSERT_EQ(fields.size(), 8u) << play.front();
    EXPECT_NEAR(std::stoi(fields[4]), gRun.frames / 60, 1) << play.front();
    EXPECT_EQ(fields[5], "1") << play.front();
    EXPECT_EQ(fields[6], std::to_string(ToScreen(kKeyX))) << play.front();
    EXPECT_EQ(fields[7], std::to_string(ToScreen(kKeyY))) << play.front();
}

INSTANTIATE_TEST_SUITE_P(Game, GameGestures, ::testing::Bool());

}  // namespace
}  // namespace CV50::gamerun
