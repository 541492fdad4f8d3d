// The bundled game played end to end, as the title test runs it (the real
// hooks and assets on SDL's offscreen driver with a fixed step), with clicks
// injected through SDL: the title's play button switches to the room
// through the loading screen; hovering the key enlarges it; a click takes it
// up and a click on its slot puts it there, fades it out and darkens the room
// (once the hero has walked out), and the ending shows; its quit button asks and
// Yes ends the program with exit code 0. The room is saved as "room.png" beside this
// program (the README's picture).

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 1500;
// Frames from the click on the slot to the probe at the slot: the key stays there a second.
constexpr int kMoveFrames = 40;
// The slot, beside its keyhole (the cursor drawn at the mouse leaves the keyhole's probe clear).
constexpr int kSlotX = 632, kSlotY = 322;
constexpr uint32_t kKeyGold = 0xFFE8B830u;

enum Step {
    kWaitTitle,
    kClickPlay,
    kWaitRoom,
    kHoverKey,
    kClickKey,
    kClickSlot,
    kMoving,
    kWaitEnding,
    kClickQuit,
    kConfirmQuit,
    kQuitting,
};

// What a captured frame is probed for.
enum class Shot { kNone, kRoom, kHover, kMoved, kDarkening, kEnding };

struct TRun : TStepRun<Step> {
    TSpriteClick yes;  // the close question's Yes, after the ending's quit
    TShots<Shot> shots;
    // Frames drawn while the room darkens, and of them those black all over.
    int darkening = 0, black = 0;
    TGameWalk walk;  // the intro before the title, the profiles screen before the room
};
TRun gRun;

bool QuitShown() {
    orvel::Layer* ending = LoadedScreen("ending");
    orvel::Sprite* quit = ending != nullptr ? ending->FindSprite("quit") : nullptr;
    return quit != nullptr && quit->IsVisible();
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    // As the quit button ends the game: a close would ask first.
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    const int since = gRun.Since();
    switch (gRun.step) {
        case kWaitTitle:
            if (gRun.walk.ThroughIntro()) gRun.Next(kClickPlay);
            break;
        case kClickPlay:
            // The play button's middle.
            if (since >= 10 && Click(since - 10, 400, 400)) gRun.Next(kWaitRoom);
            break;
        case kWaitRoom:
            if (!gRun.walk.ThroughProfiles()) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 5) {
                gRun.shots.asked = Shot::kRoom;
                gRun.Next(kHoverKey);
            }
            break;
        case kHoverKey:
            // Over the key's shaft; the growth takes 0.15 s.
            if (since == 1) PushMotion(230, 300);
            if (since == 20) {
                gRun.shots.asked = Shot::kHover;
                gRun.Next(kClickKey);
            }
            break;
        case kClickKey:
            if (since == 1) PushButton(true, 230, 300);
            if (since == 3) {
                PushButton(false, 230, 300);
                gRun.Next(kClickSlot);
            }
            break;
        case kClickSlot:
            // The key is carried as the cursor until the slot takes it.
            if (since >= 2 && Click(since - 2, kSlotX, kSlotY)) gRun.Next(kMoving);
            break;
        case kMoving:
            if (since == kMoveFrames) {
                gRun.shots.asked = Shot::kMoved;
                gRun.Next(kWaitEnding);
            }
            break;
        case kWaitEnding:
            if (LoadedScreen("ending") == nullptr) {
                gRun.stepFrame = gRun.frames;
                gRun.shots.asked = Shot::kDarkening;
            } else if (!QuitShown()) {
                // The quit button shows once the sky has played to its last page.
                gRun.stepFrame = gRun.frames;
            } else if (since == 5) {
                gRun.shots.asked = Shot::kEnding;
                gRun.Next(kClickQuit);
            }
            break;
        case kClickQuit:
            if (since >= 2 && Click(since - 2, 290, 300)) gRun.Next(kConfirmQuit);
            break;
        case kConfirmQuit:
            // The quit button asks first; Yes ends the game.
            if (gRun.yes.Step("confirm", "yes")) gRun.Next(kQuitting);
            break;
        case kQuitting: break;
    }
}

void Draw() {
    if (gRun.shots.Draw() != Shot::kDarkening) return;
    const Pixels& frame = gRun.shots[Shot::kDarkening];
    ++gRun.darkening;
    bool black = true;
    for (int y = 20; y < 600; y += 97)
        for (int x = 20; x < 800; x += 89) black = black && Distance(ScreenAt(frame, x, y), 0) <= 12;
    if (black) ++gRun.black;
}

class GameRoom : public TGameRunOf<TRun, gRun> {
protected:
    GameRoom() : TGameRunOf("hv_game_room_") {}
};

TEST_F(GameRoom, FromTheTitleThroughTheRoomToTheEnding) {
    const TImage roomBack = ReadAssetPng("room/back.png");
    const TImage endingBack = ReadAssetPng("ending/back.png");
    const TImage quit = ReadAssetPng("ending/quit.png");
    ASSERT_EQ(roomBack.width, 800);
    ASSERT_EQ(endingBack.width, 800);
    ASSERT_EQ(quit.width, 200);

    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";

    // The quit button, answered Yes, ended the program, cleanly.
    ExpectCleanRun(gRun);
    // The key's metric event, without metrics and with no event table, leaves no line.
    EXPECT_EQ(log_.find("record_glimmet_event"), std::string::npos) << log_;

    // The room over the title: its wall where the title's logo is, the key, the slot's keyhole.
    ASSERT_FALSE(gRun.shots[Shot::kRoom].empty());
    EXPECT_TRUE(WritePng(ProgramFolder() / "room.png", gRun.shots[Shot::kRoom]));
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{400, 150}, {40, 40}, {600, 300}, {720, 520}})
        EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kRoom], x, y), roomBack.At(x, y)), 12) << x << "," << y;
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kRoom], 230, 300), kKeyGold), 24);
    // Just outside the key's right edge (x 260): the wall, until the pointer is over the key.
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kRoom], 263, 300), roomBack.At(263, 300)), 12);
    ASSERT_FALSE(gRun.shots[Shot::kHover].empty());
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kHover], 263, 300), kKeyGold), 24);

    // After the click on the slot the key sits there, and its old place shows the wall.
    ASSERT_FALSE(gRun.shots[Shot::kMoved].empty());
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kMoved], 600, 300), kKeyGold), 24);
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kMoved], 200, 300), roomBack.At(200, 300)), 12);

    // The room went dark before the ending showed.
    EXPECT_GT(gRun.darkening, 30);
    EXPECT_GE(gRun.black, 1);

    // The ending: its night sky (clear of the thanks card low on the left) and the quit button.
    ASSERT_FALSE(gRun.shots[Shot::kEnding].empty());
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{40, 40}, {760, 200}, {20, 560}})
        EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kEnding], x, y), endingBack.At(x, y)), 12) << x << "," << y;
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kEnding], 330, 300), quit.At(30, 32)), 16);
}

}  // namespace
}  // namespace CV50::gamerun
