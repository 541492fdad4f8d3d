// The sprite base: its attribute parsers, angle wrapping, the drawn transform
// both ways, hit masks with their filters and the guards around them.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "engine/foundation/mathtypes.h"
#include "framework/scene/sprite.h"

namespace orvel {
namespace {

// Matching is case-sensitive, and an unknown word is treated differently by each parser: "Pixel"
// gives 6, the same as an empty word, while "Smooth" gives 0 although an empty filter gives 1.
TEST(SpriteParse, ClickModesAndFilters) {
    struct Case {
        const char* word;
        int32_t value;
    };
    for (const Case& c : {Case{"", 6}, Case{"pixel", 7}, Case{"Pixel", 6}, Case{"none", 5}, Case{"bounds", 1}})
        EXPECT_EQ(ParseClickMode(c.word), c.value) << c.word;
    for (const Case& c : {Case{"", 1}, Case{"1", 2}, Case{"smooth", 2}, Case{"Smooth", 0}, Case{"grow", 3}})
        EXPECT_EQ(ParseClickMaskFilter(c.word), c.value) << c.word;
}

// One full turn brings each angle into range: -0.5 + 6.28319 = 5.78319 and 7.0 - 6.28319 =
// 0.71681.
TEST(SpriteGeometry, WrapAngle) {
    Sprite sprite;
    sprite.SetAngle(-0.5f);
    sprite.WrapAngle();
    EXPECT_NEAR(sprite.GetAngle(), 5.7831855f, 1e-5f);
    sprite.SetAngle(7.0f);
    sprite.WrapAngle();
    EXPECT_NEAR(sprite.GetAngle(), 0.7168145f, 1e-5f);
}

TEST(SpriteGeometry, LocalToLayerAndBack) {
    Sprite sprite;
    const float angle = 30.0f * CV50::kPi / 180.0f;
    const float scale = 2.0f;
    // The second argument carries rotation and scale in one vector: (0, -1) is upright at scale 1,
    // and 30 degrees at scale 2 gives about (1, -1.732).
    sprite.SetDrawnTransform(FloatPoint(100, 50), FloatPoint(std::sin(angle) * scale, -std::cos(angle) * scale), 0.5f);
    FloatPoint p(12.5f, -7.25f);
    ASSERT_TRUE(sprite.LocalToLayer(p));
    ASSERT_TRUE(sprite.LayerToLocal(p));
    EXPECT_NEAR(p.x, 12.5f, 0.001f);
    EXPECT_NEAR(p.y, -7.25f, 0.001f);
}

// A sprite drawn with a zero scale has no transform: never hit, even by bounds.
TEST(SpriteGeometry, ZeroScaleIsNeverHit) {
    Sprite sprite;
    sprite.SetMaskGeometry(IntRect{-10, 10, -10, 10}, IntRect{-10, 10, -10, 10}, 1);
    sprite.SetClickMode(kClickBounds);
    sprite.SetDrawnTransform(FloatPoint(0, 0), FloatPoint(0, 0), 1.0f);
    Sprite* hit = nullptr;
    EXPECT_FALSE(sprite.FindHit("", FloatPoint(0, 0), hit));
    // Just the direction vector changes, to length 1. No mask bit was ever set, so this hit comes
    // from the rectangle alone.
    sprite.SetDrawnTransform(FloatPoint(0, 0), FloatPoint(0, -1), 1.0f);
    EXPECT_TRUE(sprite.FindHit("", FloatPoint(0, 0), hit));
    EXPECT_EQ(hit, &sprite);
}

TEST(SpriteMasks, EmptyOrInvertedRectanglesAllocateNothing) {
    Sprite sprite;
    // Edges run left, right, top, bottom and are inclusive. On this inverted rectangle right -
    // left would overflow an int, so the width cannot be taken by plain int subtraction.
    sprite.SetMaskGeometry(IntRect{}, IntRect{INT_MAX, INT_MIN, INT_MAX, INT_MIN}, 3);
    EXPECT_EQ(sprite.GetMaskCount(), 0u);
    sprite.SetMaskGeometry(IntRect{}, IntRect{5, 4, 0, 10}, 3);
    EXPECT_EQ(sprite.GetMaskCount(), 0u);
    sprite.SetMaskGeometry(IntRect{}, IntRect{0, 3, 0, 1}, 2);
    EXPECT_EQ(sprite.GetMaskCount(), 2u);
}

TEST(SpriteMasks, PixelOnionAndTheCurrentMaskGuard) {
    Sprite sprite;
    sprite.SetMaskGeometry(IntRect{-4, 4, -4, 4}, IntRect{-4, 4, -4, 4}, 2);
    sprite.SetMaskBit(0, 0, 0, true);  // local (-4, -4)
    sprite.SetMaskBit(1, 8, 8, true);  // local (4, 4)
    sprite.SetCurrentMask(0);
    // Mask coordinates count from the rectangle's top-left corner, so bit 8 is local 8 - 4 = 4.
    // Pixel mode reads the current mask 0, where (4, 4) is clear; onion mode also finds the bit in
    // mask 1.
    EXPECT_TRUE(sprite.HitTest(FloatPoint(-4, -4), kClickPixel));
    EXPECT_FALSE(sprite.HitTest(FloatPoint(4, 4), kClickPixel));
    EXPECT_TRUE(sprite.HitTest(FloatPoint(4, 4), kClickOnion));
    EXPECT_FALSE(sprite.HitTest(FloatPoint(-5.5f, -4), kClickOnion));
    EXPECT_FALSE(sprite.HitTest(FloatPoint(5, 4), kClickOnion));
    EXPECT_FALSE(sprite.HitTest(FloatPoint(-4, -4), kClickNone));
    // With two masks the valid indices are 0 and 1. Any of these others makes even onion mode
    // miss, although mask 0 still holds the bit at (-4, -4).
    for (int32_t current : {2, 7, -1}) {
        sprite.SetCurrentMask(current);
        EXPECT_FALSE(sprite.HitTest(FloatPoint(-4, -4), kClickPixel)) << current;
        EXPECT_FALSE(sprite.HitTest(FloatPoint(-4, -4), kClickOnion)) << current;
    }
}

TEST(SpriteMasks, SmoothClosesShortGapsOnly) {
    SetClickMaskFilterParameters(3, 1);
    Sprite sprite;
    sprite.SetClickMaskFilter(ParseClickMaskFilter("smooth"));
    sprite.SetMaskGeometry(IntRect{0, 9, 0, 0}, IntRect{0, 9, 0, 0}, 1);
    for (int32_t x : {1, 3, 8}) sprite.SetMaskBit(0, x, 0, true);  // gaps of 1 and 4
    sprite.FilterMasks();
    std::string row;
    for (int32_t x = 0; x < 10; ++x) row += sprite.GetMaskBit(0, x, 0) ? '#' : '.';
    // The gap at x = 2 is filled and the one at x = 4 to 7 stays open. The clear ends have a set
    // pixel on one side at most, so they do not count as gaps.
    EXPECT_EQ(row, ".###....#.");
    // The parameters belong to no sprite and outlive the test. EXPECT does not return early, so
    // this line runs even after a failed check.
    SetClickMaskFilterParameters(20, 5);
}

// Grow widens the rectangle first, then sets the four neighbours per pass.
TEST(SpriteMasks, GrowOnASmallMask) {
    SetClickMaskFilterParameters(20, 1);
    Sprite sprite;
    // The filter must be chosen before the geometry, because SetMaskGeometry adds the margin: one
    // pass turns the single pixel 0..0 into -1..1, a 3 x 3 mask.
    sprite.SetClickMaskFilter(kFilterGrow);
    sprite.SetMaskGeometry(IntRect{0, 0, 0, 0}, IntRect{0, 0, 0, 0}, 1);
    EXPECT_EQ(sprite.GetMaskRect().left, -1);
    EXPECT_EQ(sprite.GetMaskRect().bottom, 1);
    sprite.SetMaskBit(0, 1, 1, true);
    sprite.FilterMasks();
    int set = 0;
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) set += sprite.GetMaskBit(0, x, y);
    EXPECT_EQ(set, 5);
    EXPECT_FALSE(sprite.GetMaskBit(0, 0, 0));
    SetClickMaskFilterParameters(20, 5);
}

TEST(SpriteHit, CursorFilterAndClickModeNone) {
    Sprite sprite;
    sprite.SetMaskGeometry(IntRect{-2, 2, -2, 2}, IntRect{-2, 2, -2, 2}, 1);
    sprite.SetClickMode(kClickBounds);
    sprite.SetDrawnTransform(FloatPoint(10, 10), FloatPoint(0, -1), 1.0f);
    sprite.SetPosition(FloatPoint(10, 10));
    sprite.SetCursorModeFilter("!menu");
    Sprite* hit = nullptr;
    EXPECT_FALSE(sprite.FindHit("menu", FloatPoint(11, 11), hit));
    // The point lies inside the bounds both times, so the cursor mode alone decides. The press
    // offset drops the fraction: 11.7 against 10 gives 1.
    EXPECT_TRUE(sprite.FindHit("walk", FloatPoint(11.7f, 11), hit));
    EXPECT_EQ(sprite.GetPressOffset().x, 1);
    sprite.SetClickMode(kClickNone);
    EXPECT_FALSE(sprite.FindHit("walk", FloatPoint(11, 11), hit));
}

}  // namespace
}  // namespace orvel
