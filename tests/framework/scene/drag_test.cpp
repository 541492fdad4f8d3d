// Sprite dragging: press counting, move limits, rotation with and without the
// grab offset, scaling, proxies across layer scales, and the angle functions.
#include "engine/foundation/mathtypes.h"
#include "framework/core/sysconfig.h"
#include "framework/scene/drag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/game/orvelwindow.h"
#include "tests/framework/scene/pointerkit.h"

namespace orvel {
namespace {

using test::RectSprite;

// The sprite tests call press, drag and release directly, so each step's effect can be checked at
// once. Callbacks installs three lambdas that append a word to one string, and a single comparison
// then shows which callbacks ran and in what order. The lambdas capture this, so a Callbacks
// object must stay in place while its sprite can still call back. The default limits reach 1000
// units each way, so clamping shows only where a test passes its own limits.
struct Callbacks {
    std::string calls;
    void Install(Sprite& sprite, int32_t flags, const DragLimits& limits = DragLimits{{-1000, 1000, -1000, 1000}}) {
        sprite.SetDraggable(
            flags, limits, [this](Sprite*) { calls += "move "; }, [this](Sprite*) { calls += "start "; },
            [this](Sprite*) { calls += "end "; });
    }
};

TEST(SpriteDrag, ADisabledSpriteCountsPressesButRunsNoCallback) {
    RectSprite sprite;
    Callbacks cb;
    cb.Install(sprite, kDragMove);
    sprite.SetEnabled(false);
    sprite.OnPress(nullptr);
    EXPECT_EQ(sprite.GetPressCount(), 1);
    sprite.OnRelease();
    EXPECT_EQ(sprite.GetPressCount(), 0);
    EXPECT_EQ(cb.calls, "");
}

// The second press only raises the count, so start is not repeated, and the first release leaves
// one press open, so end waits for the second.
TEST(SpriteDrag, OneStartAndOneEndPerPressSeries) {
    RectSprite sprite;
    Callbacks cb;
    cb.Install(sprite, kDragMove);
    sprite.OnPress(nullptr);
    sprite.OnPress(nullptr);
    sprite.DragTo(nullptr, IntPoint{5, 5});
    sprite.OnRelease();
    sprite.OnRelease();
    EXPECT_EQ(cb.calls, "start move end ");
}

TEST(SpriteDrag, AMoveClampsThePositionPointNotTheExtent) {
    RectSprite sprite(IntRect{-50, 50, -50, 50});
    Callbacks cb;
    // The limits run left, right, top, bottom: x 100 to 110 and y 200 to 205. The target (0, 500)
    // therefore lands on (100, 205), although the sprite's own 100 by 100 extent is larger than
    // that range.
    cb.Install(sprite, kDragMove, DragLimits{IntRect{100, 110, 200, 205}});
    sprite.DragTo(nullptr, IntPoint{0, 500});
    EXPECT_FLOAT_EQ(sprite.GetPosition().x, 100.0f);
    EXPECT_FLOAT_EQ(sprite.GetPosition().y, 205.0f);
}

TEST(SpriteDrag, RotationKeepsTheAngleWithTheGrabOffsetAndTurnsToThePointerWithout) {
    for (bool keep : {true, false}) {
        RectSprite sprite(IntRect{-20, 20, -20, 20});
        sprite.SetAngle(1.0f);
        Callbacks cb;
        cb.Install(sprite, kDragRotate | (keep ? kDragKeepOffset : 0));
        Sprite* hit = nullptr;
        // The grab point: 10 to the right of the position (the base hit test stores it).
        sprite.SetClickMode(kClickBounds);
        sprite.SetMaskGeometry(IntRect{-20, 20, -20, 20}, IntRect{-20, 20, -20, 20}, 1);
        sprite.SetDrawnTransform(FloatPoint(0.0f, 0.0f), FloatPoint(0.0f, -1.0f), 1.0f);
        // The qualified call runs the base class hit test, whichever override RectSprite may have.
        // It must come before the press and the drag, which need the stored grab point.
        ASSERT_TRUE(sprite.Sprite::FindHit("", FloatPoint(10.0f, 0.0f), hit));
        sprite.OnPress(nullptr);
        sprite.DragTo(nullptr, IntPoint{10, 0});
        // The pointer is still at the grab point, so keeping the offset leaves the angle at 1.
        // Without it the sprite turns to face +x, which is half pi because angle 0 points up.
        EXPECT_NEAR(sprite.GetAngle(), keep ? 1.0f : CV50::kHalfPi, 1e-5f) << keep;
    }
}

TEST(SpriteDrag, AScaleDragWithoutWidthKeepsTheScale) {
    RectSprite sprite;
    sprite.SetScale(1.5f);
    Callbacks cb;
    // The scale range 0.1 to 10 contains 1.5, so the unchanged scale cannot come from clamping.
    cb.Install(sprite, kDragScale, DragLimits{{}, 0.0f, 0.0f, 0.1f, 10.0f});
    sprite.DragTo(nullptr, IntPoint{30, 40});
    EXPECT_FLOAT_EQ(sprite.GetScale(), 1.5f);
}

TEST(SpriteDrag, AProxyDragIsConvertedBetweenLayerScales) {
    ComputeDisplayRect();  // 1024 x 768
    test::FixtureLayer big("big", 2048, 1536);
    test::FixtureLayer small("small", 512, 384);
    auto* thumb = test::AddRect(&small, "thumb", IntRect{-5, 5, -5, 5});
    auto* track = test::AddRect(&big, "track", IntRect{-100, 100, -10, 10});
    Callbacks cb;
    cb.Install(*thumb, kDragMove);
    track->SetDragProxy(&small, thumb);
    track->SetPosition(FloatPoint(400.0f, 200.0f));
    track->OnPress(&big);
    // The press alone already moves the proxy to the track's place. The big layer is 4 times the
    // small one on both axes, so (400, 200) becomes (100, 50).
    EXPECT_FLOAT_EQ(thumb->GetPosition().x, 100.0f);
    EXPECT_FLOAT_EQ(thumb->GetPosition().y, 50.0f);
    EXPECT_EQ(thumb->GetPressCount(), 1);
    track->DragTo(&big, IntPoint{800, 400});
    EXPECT_FLOAT_EQ(thumb->GetPosition().x, 200.0f);
    EXPECT_FLOAT_EQ(thumb->GetPosition().y, 100.0f);
    track->OnRelease();
    EXPECT_EQ(thumb->GetPressCount(), 0);
    // The proxy's own callbacks: no start or end of its own, one move per step.
    EXPECT_EQ(cb.calls, "move move ");
    // A dead proxy is no proxy.
    small.RemoveSprite(thumb);
    // The track was never made draggable itself, so once the thumb is deleted nothing is left for
    // it to drag.
    delete thumb;
    EXPECT_FALSE(track->IsDraggable());
}

TEST(SpriteDrag, AngleTable) {
    // Normalized angles lie in [0, 2 pi): -0.1 gains a full turn, and 2 pi itself becomes 0.
    EXPECT_FLOAT_EQ(NormalizeAngle(-0.1f), 6.1831856f);
    EXPECT_FLOAT_EQ(NormalizeAngle(CV50::kTwoPi), 0.0f);
    // A half turn comes out as -pi in both directions, so the sign does not tell which way round
    // it was.
    EXPECT_FLOAT_EQ(AngleDifference(0.0f, CV50::kPi), -CV50::kPi);
    EXPECT_FLOAT_EQ(AngleDifference(CV50::kPi, 0.0f), -CV50::kPi);
    EXPECT_FLOAT_EQ(ClampAngle(1.0f, 0.0f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(ClampAngle(-1.0f, 0.0f, 0.5f), -0.5f);
    EXPECT_FLOAT_EQ(ClampAngle(0.25f, 0.0f, 0.5f), 0.25f);
    // The limit itself is outside: a difference of exactly 0.5 does not count as within 0.5.
    EXPECT_FALSE(AnglesWithin(0.0f, 0.5f, 0.5f));
    EXPECT_TRUE(AnglesWithin(0.0f, 0.49f, 0.5f));
}

}  // namespace
}  // namespace orvel
