// The room's hint button as a player meets it (the real hooks and assets on
// SDL's offscreen driver with a fixed step, input through SDL): with the key
// still on the floor, a click on the hint button points at it (the key grows
// by a fifth and back) and spends the one hint the room starts with. The frame
// at the key's largest shows its picture beyond its resting bounds.

#include <gtest/gtest.h>

#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/state/sections.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 1500;

enum Step { kToTitle, kTitle, kToRoom, kHint, kQuitting };
enum class Shot { kNone, kBefore, kPointed };

struct TRun : TStepRun<Step> {
    TShots<Shot> shots;
    TGameWalk walk;
    TSpriteClick click;
    bool clicked = false;
    float largestScale = 0.0f;
    uint32_t hintsBefore = 99, hintsAfter = 99;
    orvel::IntRect keyBox;
};
TRun gRun;

uint32_t Hints() {
    const orvel::profilesections::Hints* hints = orvel::GetHintsSection();
    return hints != nullptr ? hints->GetNumber() : 99;
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    const int since = gRun.Since();
    orvel::Layer* room = LoadedScreen("room");
    switch (gRun.step) {
        case kToTitle:
            if (gRun.walk.ThroughIntro()) gRun.Next(kTitle);
            break;
        case kTitle:
            if (since > 66 && gRun.click.Step("title", "play")) gRun.Next(kToRoom);
            break;
        case kToRoom:
            if (!gRun.walk.ThroughProfiles() || room == nullptr) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 10) {
                gRun.hintsBefore = Hints();
                room->FindSprite("key")->GetWorldBounds(gRun.keyBox);
                gRun.shots.asked = Shot::kBefore;
                gRun.Next(kHint);
            }
            break;
        case kHint: {
            if (!gRun.clicked && since >= 3 && gRun.click.Step("room", "hint")) gRun.clicked = true;
            if (!gRun.clicked) break;
            // The key grows over 0.2 s and shrinks back over 0.2 s.
            const float scale = room->FindSprite("key")->GetScale();
            if (scale > gRun.largestScale) {
                gRun.largestScale = scale;
                if (scale > 1.18f) gRun.shots.asked = Shot::kPointed;
            }
            if (gRun.Since() > 60) {
                gRun.hintsAfter = Hints();
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        }
        case kQuitting: break;
    }
}

void Draw() { gRun.shots.Draw(); }

class GameRoomHint : public TGameRunOf<TRun, gRun> {
protected:
    GameRoomHint() : TGameRunOf("hv_game_roomhint_") {}
};

TEST_F(GameRoomHint, TheHintPointsAtTheKeyOnTheFloor) {
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun(gRun);

    // The hint went to the key: it grew by a fifth; the room's one hint is spent.
    EXPECT_NEAR(gRun.largestScale, 1.2f, 0.02f);
    EXPECT_EQ(gRun.hintsBefore, 1u);
    EXPECT_EQ(gRun.hintsAfter, 0u);

    // Drawn larger: along the rows through its middle, just beyond its resting ends, the
    // pointed frame differs from the frame before the hint.
    const Pixels& before = gRun.shots[Shot::kBefore];
    const Pixels& pointed = gRun.shots[Shot::kPointed];
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(pointed.empty());
    const orvel::IntRect& k = gRun.keyBox;
    const int middle = (k.top + k.bottom) / 2;
    int changed = 0;
    for (int y = middle - 6; y <= middle + 6; ++y)
        for (int x : {k.left - 6, k.left - 3, k.right + 2, k.right + 5})
            if (Distance(ScreenAt(before, x, y), ScreenAt(pointed, x, y)) > 40) ++changed;
    EXPECT_GT(changed, 4) << k.left << "-" << k.right << ", " << k.top << "-" << k.bottom;
}

}  // namespace
}  // namespace CV50::gamerun
