// The room's filters, played as the bundled game runs them (the real hooks and
// assets on SDL's offscreen driver with a fixed step, the mouse moved through
// SDL): the grass tuft pages with the screen's wind, the firefly follows the
// pointer, and the key glows as the pointer comes near it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "framework/scene/particlefield.h"
#include "framework/core/clock.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 2000;
// Frames after the room loaded: the grass is read while the wind has settled,
// then the mouse moves the firefly, then it goes beside the key and far off.
constexpr int kGrassFrames[] = {300, 360, 420};
constexpr int kMovesFrom = 430;
constexpr int kMoveEvery = 6;
// Mouse positions in display pixels, none over the room's props.
constexpr std::pair<int, int> kMoves[] = {{300, 250}, {700, 520}, {123, 611}, {960, 90}, {512, 384}};
constexpr int kMovesEnd = kMovesFrom + kMoveEvery * int(std::size(kMoves));
constexpr int kBesideFrame = kMovesEnd + 2;
constexpr int kFarFrame = kBesideFrame + 6;
constexpr int kLastFrame = kFarFrame + 2;

// The key's pink glow over the wall, not the wall's browns, the key's gold or the sparkles' cyan.
bool IsGlow(uint32_t p) { return Red(p) >= 170 && Green(p) < 130 && Blue(p) >= Green(p) + 30; }

struct TGrassProbe {
    uint32_t page = 0;
    uint32_t expected = 0;
    float force = 0.0f;
};

struct TMoveProbe {
    float wantX = 0, wantY = 0;  // the mouse in room units
    float x = -1, y = -1;        // the firefly the frame after
};

enum Step { kWaitTitle, kClickPlay, kWaitRoom, kInRoom, kQuitting };
enum class Shot { kNone, kBeside, kFar };

struct TRun : TStepRun<Step> {
    uint32_t lastClock = 0;
    uint32_t frameStep = 0;  // the default clock's advance in the last frame
    std::vector<TGrassProbe> grass;
    std::vector<TMoveProbe> moves;
    TShots<Shot> shots;
    TGameWalk walk;
};
TRun gRun;

// The mouse at a room point, as the display shows the 800 x 600 room.
void MoveToRoom(float x, float y) { WarpTo(ToDisplay(x), ToDisplay(y)); }

// The field's force at (u, v) as a sample in a frame that advanced its clock by step ms:
// the four nodes around the point, weighted bilinearly.
orvel::FloatPoint ForceAt(const orvel::ParticleField& field, float u, float v, uint32_t step) {
    auto locate = [](float at, uint32_t cells, uint32_t& index, float& fraction) {
        const float x = float(cells) * at;
        index = x <= 0.0f ? 0 : x >= float(cells) ? cells - 1 : uint32_t(x);
        fraction = x <= 0.0f ? 0.0f : x >= float(cells) ? 1.0f : x - float(index);
    };
    uint32_t c = 0, r = 0;
    float fx = 0, fy = 0;
    locate(u, field.GetWidth(), c, fx);
    locate(v, field.GetHeight(), r, fy);
    const orvel::FloatPoint a = field.GetNode(r, c), b = field.GetNode(r, c + 1);
    const orvel::FloatPoint d = field.GetNode(r + 1, c), e = field.GetNode(r + 1, c + 1);
    const float s = float(step) * 0.001f;
    return orvel::FloatPoint(
        s * (a.x * (1 - fx) * (1 - fy) + b.x * fx * (1 - fy) + d.x * (1 - fx) * fy + e.x * fx * fy),
        s * (a.y * (1 - fx) * (1 - fy) + b.y * fx * (1 - fy) + d.y * (1 - fx) * fy + e.y * fx * fy));
}

void ProbeGrass(orvel::Layer* room) {
    auto* grass = dynamic_cast<orvel::sprites::Flipbook*>(room->FindSprite("grass"));
    orvel::ParticleField* field = room->GetParticleField();
    if (grass == nullptr || field == nullptr) return;
    int32_t w = 0, h = 0;
    room->GetSize(w, h);
    const orvel::FloatPoint at = grass->GetPosition();
    TGrassProbe probe;
    probe.force = ForceAt(*field, at.x / float(w), at.y / float(h), gRun.frameStep).x;
    // The room asks for max_force 0.6 and no noise.
    const int64_t half = grass->GetPageCount() / 2;
    const double page = std::trunc(double(half) + double(half) * double(probe.force) / double(0.6f));
    probe.expected = uint32_t(std::clamp(page, 0.0, double(grass->GetPageCount() - 1)));
    probe.page = grass->GetPage();
    gRun.grass.push_back(probe);
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    const uint32_t clock = orvel::GetDefaultClock()->Elapsed();
    gRun.frameStep = clock - gRun.lastClock;
    gRun.lastClock = clock;
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    const int since = gRun.Since();
    switch (gRun.step) {
        case kWaitTitle:
            if (gRun.walk.ThroughIntro()) gRun.Next(kClickPlay);
            break;
        case kClickPlay:
            // The title's play button.
            if (since >= 8 && Click(since - 8, 400, 400)) gRun.Next(kWaitRoom);
            break;
        case kWaitRoom:
            if (gRun.walk.ThroughProfiles()) gRun.Next(kInRoom);
            break;
        case kInRoom: {
            orvel::Layer* room = LoadedScreen("room");
            if (room == nullptr) break;
            if (std::find(std::begin(kGrassFrames), std::end(kGrassFrames), since) != std::end(kGrassFrames))
                ProbeGrass(room);
            // Each move's next frame reads the firefly, then the mouse moves on.
            if (since > kMovesFrom && since <= kMovesEnd && (since - kMovesFrom) % kMoveEvery == 1) {
                if (const orvel::Sprite* firefly = room->FindSprite("firefly")) {
                    gRun.moves.back().x = firefly->GetPosition().x;
                    gRun.moves.back().y = firefly->GetPosition().y;
                }
            }
            if (since >= kMovesFrom && since < kMovesEnd && (since - kMovesFrom) % kMoveEvery == 0) {
                const auto [x, y] = kMoves[(since - kMovesFrom) / kMoveEvery];
                WarpTo(x, y);
                // The display shows the room's 800 x 600 units at 1024 x 768.
                gRun.moves.push_back({float(x) * 800.0f / kWidth, float(y) * 600.0f / kHeight});
            }
            // Beside the key (its middle at 200, 300; the key ends near y 326), then far off.
            if (since == kMovesEnd) MoveToRoom(200, 345);
            if (since == kBesideFrame) gRun.shots.asked = Shot::kBeside;
            if (since == kBesideFrame + 1) MoveToRoom(700, 560);
            if (since == kFarFrame) gRun.shots.asked = Shot::kFar;
            if (since == kLastFrame) {
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        }
        case kQuitting: break;
    }
}

void Draw() { gRun.shots.Draw(); }

// Glow-coloured pixels in a band 2 to 7 units outside the key's ring (its
// middle at 168, 300, radius 26), on the side away from the shaft.
int GlowAroundTheRing(const Pixels& frame) {
    int n = 0;
    for (int y = 260; y <= 340; ++y) {
        for (int x = 130; x < 168; ++x) {
            const float d = std::hypot(float(x - 168), float(y - 300));
            if (d < 28.0f || d > 33.0f) continue;
            if (IsGlow(ScreenAt(frame, x, y))) ++n;
        }
    }
    return n;
}

class GameRoomFilters : public TGameRunOf<TRun, gRun> {
protected:
    GameRoomFilters() : TGameRunOf("hv_game_filters_") {}
};

TEST_F(GameRoomFilters, GrassFollowsTheWindFireflyThePointerAndTheKeyGlows) {
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun(gRun);

    // The grass stands on the page the wind's force at its place gives, past its
    // middle (page 3 of 7) under the room's rightward wind, and stays there.
    ASSERT_EQ(gRun.grass.size(), std::size(kGrassFrames));
    for (const TGrassProbe& probe : gRun.grass) {
        EXPECT_GT(probe.force, 0.0f);
        EXPECT_GT(probe.expected, 3u) << probe.force;
        EXPECT_EQ(probe.page, probe.expected) << probe.force;
    }

    // The firefly stands where the mouse went, the frame after each move.
    ASSERT_EQ(gRun.moves.size(), std::size(kMoves));
    for (const TMoveProbe& move : gRun.moves) {
        EXPECT_NEAR(move.x, move.wantX, 1.0f) << move.wantX << "," << move.wantY;
        EXPECT_NEAR(move.y, move.wantY, 1.0f) << move.wantX << "," << move.wantY;
    }

    // A lit ring just outside the key with the mouse beside it; none with the mouse far off.
    ASSERT_FALSE(gRun.shots[Shot::kBeside].empty());
    ASSERT_FALSE(gRun.shots[Shot::kFar].empty());
    EXPECT_GE(GlowAroundTheRing(gRun.shots[Shot::kBeside]), 200);
    EXPECT_EQ(GlowAroundTheRing(gRun.shots[Shot::kFar]), 0);
}

}  // namespace
}  // namespace CV50::gamerun
