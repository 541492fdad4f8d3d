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
TRun g_run;

uint32_t Hints() {
    const orvel::profileSections::Hints* hints = orvel::GetHintsSection();
    return hints != nullptr ? hints->GetNumber() : 99;
}

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    if (!g_run.Tick(kGiveUpFrames, kQuitting, &HvGame::EndGame)) return;
    const int since = g_run.Since();
    orvel::Layer* room = LoadedScreen("room");
    switch (g_run.step) {
        case kToTitle:
            if (g_run.walk.ThroughIntro()) g_run.Next(kTitle);
            break;
        case kTitle:
            if (since > 66 && g_run.click.Step("title", "play")) g_run.Next(kToRoom);
            break;
        case kToRoom:
            if (!g_run.walk.ThroughProfiles() || room == nullptr) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 10) {
                g_run.hintsBefore = Hints();
                room->FindSprite("key")->GetWorldBounds(g_run.keyBox);
                g_run.shots.asked = Shot::kBefore;
                g_run.Next(kHint);
            }
            break;
        case kHint: {
            if (!g_run.clicked && since >= 3 && g_run.click.Step("room", "hint")) g_run.clicked = true;
            if (!g_run.clicked) break;
            // The key grows over 0.2 s and shrinks back over 0.2 s.
            const float scale = room->FindSprite("key")->GetScale();
            if (scale > g_run.largestScale) {
                g_run.largestScale = scale;
                if (scale > 1.18f) g_run.shots.asked = Shot::kPointed;
            }
            if (g_run.Since() > 60) {
                g_run.hintsAfter = Hints();
                g_run.Next(kQuitting);
                HvGame::EndGame();
            }
            break;
        }
        case kQuitting: break;
    }
}

void Draw() { g_run.shots.Draw(); }

class GameRoomHint : public TGameRunOf<TRun, g_run> {
protected:
    GameRoomHint() : TGameRunOf("hv_game_roomhint_") {}
};

TEST_F(GameRoomHint, TheHintPointsAtTheKeyOnTheFloor) {
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun(g_run);

    // The hint went to the key: it grew by a fifth; the room's one hint is spent.
    EXPECT_NEAR(g_run.largestScale, 1.2f, 0.02f);
    EXPECT_EQ(g_run.hintsBefore, 1u);
    EXPECT_EQ(g_run.hintsAfter, 0u);

    // Drawn larger: along the rows through its middle, just beyond its resting ends, the
    // pointed frame differs from the frame before the hint.
    const Pixels& before = g_run.shots[Shot::kBefore];
    const Pixels& pointed = g_run.shots[Shot::kPointed];
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(pointed.empty());
    const orvel::IntRect& k = g_run.keyBox;
    const int middle = (k.top + k.bottom) / 2;
    int changed = 0;
    for (int y = middle - 6; y <= middle + 6; ++y)
        for (int x : {k.left - 6, k.left - 3, k.right + 2, k.right + 5})
            if (Distance(ScreenAt(before, x, y), ScreenAt(pointed, x, y)) > 40) ++changed;
    EXPECT_GT(changed, 4) << k.left << "-" << k.right << ", " << k.top << "-" << k.bottom;
}

}  // namespace
}  // namespace CV50::gamerun
