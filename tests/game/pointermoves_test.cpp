// Pointer moves in the bundled game's room (put first in a copy of the game's
// data), pushed through SDL as the desktop queues them (the real hooks and
// assets on SDL's offscreen driver with a fixed step): each move reaches the
// room's pointer once, with one hover test, and a stroke whose moves all arrive
// within one frame reaches the recognisers move by move, each at its own
// position.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/samplegame.h"
#include "framework/behaviours/gesture.h"
#include "framework/scene/pointer.h"
#include "framework/scene/triggertable.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 1500;
// Moves over the room's floor, clear of the curtain, the key and the door (display pixels).
constexpr int kMoves = 10;
constexpr int kMoveX = 200, kMoveY = 650, kMoveStep = 20;
// The stroke: from its start, right, back left twice as far, right again; steps of
// 40 pixels (the recognisers take steps of 5 to 75). Twenty moves in all.
constexpr int kStrokeX = 360, kStrokeY = 560, kStrokeStep = 40;
constexpr int kStrokeRight = 4, kStrokeLeft = 8, kStrokeBack = 8;

enum Step { kWaitRoom, kHover, kStroke, kQuitting };

struct TRun : TStepRun<Step> {
    std::string counted;  // the gestures the stroke's frame counted, for a failure's message
    // Hover tests counted at three updates: before a frame without moves, after it
    // (before the frame with the moves), after that one.
    uint64_t hoverTests[3] = {};
    uint32_t sideSideBefore = 0, sideSideAfter = 0;
};
TRun gRun;

orvel::Pointer* RoomPointer() { return orvel::FindPointer("*"); }

uint64_t HoverTests() {
    orvel::Pointer* pointer = RoomPointer();
    return pointer != nullptr ? pointer->GetHoverTestCount() : 0;
}

// Every occurrence is counted in the pointer's sprite table first (the
// tables after it count what it did not take).
uint32_t SideSideCount() {
    orvel::Pointer* pointer = RoomPointer();
    if (pointer == nullptr) return 0;
    const auto& counts = pointer->GetSpriteTable().GetCounts();
    auto it = counts.find(orvel::FindGestureId("side_side"));
    return it != counts.end() ? it->second.count : 0u;
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    const int since = gRun.Since();
    switch (gRun.step) {
        case kWaitRoom:
            if (!samplegame::ScreenUp("room")) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 60) {  // past the room's fade in
                gRun.Next(kHover);
            }
            break;
        case kHover:
            if (since == 1) WarpTo(kMoveX - kMoveStep, kMoveY);
            if (since >= 3 && since <= 5) gRun.hoverTests[since - 3] = HoverTests();
            if (since == 4) {
                for (int i = 0; i < kMoves; ++i) PushMouseMotion(kMoveX + i * kMoveStep, kMoveY, kMoveStep, 0);
            }
            if (since == 5) gRun.Next(kStroke);
            break;
        case kStroke:
            if (since == 1) WarpTo(kStrokeX, kStrokeY);
            if (since == 3) {
                gRun.sideSideBefore = SideSideCount();
                int x = kStrokeX;
                for (const auto& [count, step] :
                     {std::pair{kStrokeRight, kStrokeStep}, std::pair{kStrokeLeft, -kStrokeStep},
                      std::pair{kStrokeBack, kStrokeStep}}) {
                    for (int i = 0; i < count; ++i) {
                        x += step;
                        PushMouseMotion(x, kStrokeY, step, 0);
                    }
                }
            }
            if (since == 4) {
                gRun.sideSideAfter = SideSideCount();
                if (orvel::Pointer* pointer = RoomPointer()) {
                    for (const auto& [id, count] : pointer->GetSpriteTable().GetCounts())
                        gRun.counted += std::to_string(id) + ":" + std::to_string(count.count) + " ";
                }
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { hvgame::OnAppDraw(); }

class GamePointerMoves : public TGameRunOf<TRun, gRun> {
protected:
    GamePointerMoves() : TGameRunOf("hv_game_pointermoves_", TAssets::kEmpty) {}
    void SetUp() override {
        TGameRunOf::SetUp();
        CopyAssetsStartingAt("room");
    }
};

TEST_F(GamePointerMoves, EachMoveIsOneHoverTestAndAStrokeInOneFrameIsRecognised) {
    static_assert(kStrokeRight + kStrokeLeft + kStrokeBack == 20);
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun(gRun);

    // Each update runs one hover test of its own; the moves add one each.
    const uint64_t idle = gRun.hoverTests[1] - gRun.hoverTests[0];
    const uint64_t withMoves = gRun.hoverTests[2] - gRun.hoverTests[1];
    EXPECT_EQ(withMoves - idle, uint64_t(kMoves)) << "idle frame " << idle << ", frame with moves " << withMoves;

    // The twenty moves of one frame are twenty points: the back-and-forth is recognised.
    EXPECT_EQ(gRun.sideSideAfter - gRun.sideSideBefore, 1u) << "gestures counted: " << gRun.counted;
}

}  // namespace
}  // namespace CV50::gamerun
