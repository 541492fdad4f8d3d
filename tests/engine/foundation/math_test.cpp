/*
 * Checks the vector, matrix, colour and rectangle types against values worked out by hand. Exact
 * comparison is used where the arithmetic is exact in float or the result is an integer, and a
 * small tolerance where rounding enters. The matrix tests fix the conventions other code relies
 * on: row vectors multiplied from the left, translation in the last row, and the left factor of a
 * product applied first. The colour tests fix how fractions are cut to bytes, including input that
 * is out of range or not finite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/foundation/mathtypes.h"

namespace CV50 {
namespace {

constexpr float kEps = 1e-5f;

// Uses EXPECT and not ASSERT, so one run reports every element that differs.
void ExpectNear(const TMat4& actual, const TMat4& expected, float eps = kEps) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(actual(i, j), expected(i, j), eps) << "element " << i << "," << j;
}

// A general, well-conditioned matrix with no zero entries in its inverse pattern.
TMat4 General() { return {2, 1, 0, 3, 0, 1, 4, 1, 1, 0, 2, 0, 3, 2, 1, 5}; }

TEST(MathVec, DefaultsAreZero) {
    EXPECT_EQ(TVec2(), TVec2(0, 0));
    EXPECT_EQ(TVec3(), TVec3::Zero);
    EXPECT_EQ(TVec4(), TVec4(0, 0, 0, 0));
    EXPECT_EQ(TColor32().value, 0u);
}

TEST(MathVec, NormalizeLeavesZeroAndScalesToUnit) {
    TVec3 zero;
    zero.Normalize();
    EXPECT_EQ(zero, TVec3(0, 0, 0));  // no NaN from 0/0

    // The length is 5, which gives 3/5 and 4/5; the zero component stays exactly zero.
    TVec3 v(3, 0, 4);
    v.Normalize();
    EXPECT_NEAR(v.x, 0.6f, kEps);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_NEAR(v.z, 0.8f, kEps);

    TVec4 z4;
    z4.Normalize();
    EXPECT_EQ(z4, TVec4::Zero);
    TVec4 v4(0, 3, 0, 4);
    v4.Normalize();
    EXPECT_NEAR(v4.Length(), 1.0f, kEps);
}

TEST(MathVec, CrossProducts) {
    // Swapping the two operands flips the sign, as the next line shows.
    EXPECT_EQ(TVec3::Cross({1, 0, 0}, {0, 1, 0}), TVec3(0, 0, 1));
    EXPECT_EQ(TVec3::Cross({0, 1, 0}, {1, 0, 0}), TVec3(0, 0, -1));

    // The 4D cross product of three basis vectors is the remaining one, with sign.
    EXPECT_EQ(TVec4::Cross({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}), TVec4(0, 0, 0, -1));
    EXPECT_EQ(TVec4::Cross({0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}), TVec4(1, 0, 0, 0));

    const TVec4 p(1, 2, 3, 4), q(-2, 0, 5, 1), r(3, 1, -1, 2);
    // Works out to (5, 20, 5, -15). Against p that is 5 + 40 + 15 - 60 = 0: the result is
    // perpendicular to all three inputs.
    const TVec4 c = TVec4::Cross(p, q, r);
    EXPECT_NEAR(TVec4::Dot(c, p), 0.0f, kEps);
    EXPECT_NEAR(TVec4::Dot(c, q), 0.0f, kEps);
    EXPECT_NEAR(TVec4::Dot(c, r), 0.0f, kEps);
}

TEST(MathVec, ComponentAddressesAndOutOfRange) {
    TVec4 v(1, 2, 3, 4);
    *v.Component(2) = 7;
    EXPECT_EQ(v.z, 7.0f);
    // Component returns a pointer into the vector itself, so writes through it change the vector.
    // Indexes outside 0 to 3 give null, which callers must test before use.
    EXPECT_EQ(v.Component(3), &v.w);
    EXPECT_EQ(v.Component(4), nullptr);
    EXPECT_EQ(v.Component(-1), nullptr);
}

TEST(MathMat4, InverseOfSingularIsIdentity) {
    // Row 3 is row 0 plus row 1: determinant exactly 0.
    const TMat4 singular(1, 2, 3, 4, 0, 1, 0, 2, 5, 6, 7, 8, 1, 3, 3, 6);
    // The entries are small integers, so the float arithmetic is exact and the comparison with 0
    // holds.
    EXPECT_EQ(singular.Determinant(), 0.0f);
    EXPECT_EQ(singular.Inverse(), TMat4::Identity());
    TMat4 zero{};
    // Identity is also a proper inverse, so the result alone does not tell a caller that the
    // matrix was singular; the determinant does.
    EXPECT_EQ(zero.Inverse(), TMat4::Identity());
}

TEST(MathMat4, InverseOfTranslationNegatesIt) {
    const TMat4 t = TMat4::Translation(1, 2, 3);
    EXPECT_EQ(t.Determinant(), 1.0f);
    ExpectNear(t.Inverse(), TMat4::Translation(-1, -2, -3));
    EXPECT_EQ(t.TransformPoint({0, 0, 0}), TVec3(1, 2, 3));
}

TEST(MathMat4, InverseOfGeneralMatrixMultipliesToIdentity) {
    const TMat4 m = General();
    ASSERT_NE(m.Determinant(), 0.0f);
    // The determinant is -2. The tolerance is wider than kEps because the rounding of the inverse
    // and of the product add up.
    ExpectNear(TMat4::Multiply(m, m.Inverse()), TMat4::Identity(), 1e-4f);
    ExpectNear(TMat4::Multiply(m.Inverse(), m), TMat4::Identity(), 1e-4f);
}

TEST(MathMat4, DeterminantMatchesKnownValues) {
    // Diagonal: product of the entries; swapping two rows flips the sign.
    const TMat4 diag(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5);
    // 2 * 3 * 4 * 5 = 120, and the matrix with its first two rows swapped gives -120.
    EXPECT_EQ(diag.Determinant(), 120.0f);
    const TMat4 swapped(0, 3, 0, 0, 2, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5);
    EXPECT_EQ(swapped.Determinant(), -120.0f);
    EXPECT_NEAR(General().Determinant(), General().Transpose().Determinant(), kEps);
}

TEST(MathMat4, MultiplyOrderAndIdentity) {
    const TMat4 m = General();
    EXPECT_EQ(TMat4::Multiply(TMat4::Identity(), m), m);
    EXPECT_EQ(TMat4::Multiply(m, TMat4::Identity()), m);

    // Row vectors: scale then translate means the translation is not scaled.
    const TMat4 scale(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
    const TMat4 move = TMat4::Translation(10, 0, 0);
    // Scaling first takes (1, 1, 1) to (2, 2, 2) and the move adds 10. In the other order the move
    // gives (11, 1, 1) and the scale doubles it to (22, 2, 2).
    EXPECT_EQ((scale * move).TransformPoint({1, 1, 1}), TVec3(12, 2, 2));
    EXPECT_EQ((move * scale).TransformPoint({1, 1, 1}), TVec3(22, 2, 2));

    const float a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const TMat4 fa = TMat4::FromFloats(a);
    // The sixteen floats are read row by row, so row 1, column 2 is a[1 * 4 + 2] = 7.
    EXPECT_EQ(fa(1, 2), 7.0f);
    EXPECT_EQ(fa.Transpose()(2, 1), 7.0f);
    EXPECT_EQ(*fa.Row(3), TVec4(13, 14, 15, 16));
    const TVec4 rows[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    EXPECT_EQ(TMat4::FromRows(rows), fa);
}

TEST(MathMat4, TransformKeepsWAndPointDropsIt) {
    const TMat4 m(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 5, 6, 7, 1);
    // With w = 0 the last row adds nothing. The resulting w of 2 comes from the 2 at the end of
    // the third row.
    EXPECT_EQ(m.Transform({1, 1, 1, 0}), TVec4(1, 1, 1, 2));  // direction: no translation
    EXPECT_EQ(m.TransformPoint({1, 1, 1}), TVec3(6, 7, 8));   // w would be 3; not divided
}

TEST(MathMat4, OrthographicMapsBoxToClipSpace) {
    TMat4 m;
    // The arguments are left, right, bottom, top, near and far. Giving 600 as the bottom turns y
    // over, and depth runs from 0 to 1: pixel (400, 300) at depth 0.5 lands on (0, 0, 0.5).
    m.SetOrthographic(0, 800, 600, 0, 0, 1);  // screen pixels, y down
    const struct {
        TVec3 in;
        TVec3 out;
    } cases[] = {
        {{0, 0, 0}, {-1, 1, 0}},
        {{800, 600, 1}, {1, -1, 1}},
        {{400, 300, 0.5f}, {0, 0, 0.5f}},
    };
    for (const auto& c : cases) {
        const TVec3 got = m.TransformPoint(c.in);
        EXPECT_NEAR(got.x, c.out.x, kEps);
        EXPECT_NEAR(got.y, c.out.y, kEps);
        EXPECT_NEAR(got.z, c.out.z, kEps);
    }
    // A last column of 0, 0, 0, 1 keeps w at 1, so TransformPoint, which never divides, is enough
    // for this matrix.
    EXPECT_EQ(m(3, 3), 1.0f);
    EXPECT_EQ(m(0, 3), 0.0f);
}

TEST(MathMat4, AffineThreeByFourUsesFourthColumn) {
    const float m[12] = {1, 0, 0, 10, 0, 2, 0, 20, 0, 0, 3, 30};
    // Here the translation is the fourth entry of each row, unlike TMat4, where it is the last
    // row: 1 + 10, 2 + 20, 3 + 30.
    EXPECT_EQ(TransformAffine3x4(m, {1, 1, 1}), TVec3(11, 22, 33));
}

TEST(MathMat3, RotateKeepsTranslationAndScaleComposes) {
    TMat3 m = TMat3::Identity();
    // A positive quarter turn takes the x axis onto the y axis.
    m.Rotate(kPi / 2);
    const TVec2 p = m.TransformPoint({1, 0});
    EXPECT_NEAR(p.x, 0.0f, kEps);
    EXPECT_NEAR(p.y, 1.0f, kEps);

    TMat3 t = TMat3::Translation(5, 7);
    // (1, 0) is turned to (0, 1), doubled to (0, 2), then moved to (5, 9). The translation itself
    // is neither turned nor scaled.
    t.Rotate(kPi / 2).Scale(2);
    EXPECT_EQ(t.rows[2], TVec3(5, 7, 1));
    const TVec2 q = t.TransformPoint({1, 0});
    EXPECT_NEAR(q.x, 5.0f, kEps);
    EXPECT_NEAR(q.y, 9.0f, kEps);

    // Rotate multiplies the linear block by MakeRotation, unlike a full product
    // it leaves the translation row alone.
    TMat3 a(1, 2, 0, 3, 4, 0, 5, 6, 1);
    // The third column of a is 0, 0, 1, so the full product agrees with Rotate in the upper 2x2
    // block and differs only in the translation row.
    const TMat3 b = TMat3::Multiply(a, TMat3::MakeRotation(0.3f));
    a.Rotate(0.3f);
    EXPECT_EQ(a.rows[2], TVec3(5, 6, 1));
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(a.rows[i].x, b.rows[i].x, kEps);
        EXPECT_NEAR(a.rows[i].y, b.rows[i].y, kEps);
    }
}

TEST(MathColor, PackingAndChannels) {
    const TColor32 c(0x11, 0x22, 0x33, 0x44);
    // The constructor takes red, green, blue, alpha, but the packed value holds alpha in the top
    // byte, then red, green and blue.
    EXPECT_EQ(c.value, 0x44112233u);
    EXPECT_EQ(c.Alpha(), 0x44);
    EXPECT_EQ(c.Red(), 0x11);
    EXPECT_EQ(c.Green(), 0x22);
    EXPECT_EQ(c.Blue(), 0x33);

    TColor32 d = c;
    d.SetAlpha(0x80);
    EXPECT_EQ(d.value, 0x80112233u);

    const TColor f = TColor::FromColor32(TColor32::FromRaw(0xFF00FF80u));
    EXPECT_EQ(f, TColor(0, 1, 128 / 255.0f, 1));
}

TEST(MathColor, FromColorTruncatesAndClamps) {
    const struct {
        TColor in;
        uint32_t packed;
    } cases[] = {
        {{1, 0.5f, 0, 1}, 0xFFFF7F00u},  // 0.5 * 255 truncates to 127
        {{0.999f, 0.002f, 1, 0}, 0x00FE00FFu},
        // Out-of-range channels clamp instead of spilling into the next byte.
        {{2, -1, 1.5f, 0.5f}, 0x7FFF00FFu},
        {{std::numeric_limits<float>::quiet_NaN(), 0, 0, std::numeric_limits<float>::infinity()}, 0xFF000000u},
    };
    for (const auto& c : cases) EXPECT_EQ(TColor32::FromColor(c.in).value, c.packed) << std::hex << c.packed;

    // Bytes survive a round trip through the float colour.
    const TColor32 orig(1, 127, 128, 254);
    // n / 255 is rounded in float, so the truncation on the way back could give n - 1. These bytes
    // must return unchanged.
    EXPECT_EQ(TColor32::FromColor(TColor::FromColor32(orig)), orig);
}

// The fades (bytes and packed colours over an eased fraction that may overshoot)
// and the particle colours and alphas (a plain fraction) share these; each row
// is what both gave before they shared one.
TEST(MathColor, LerpByteCutsTowardZeroWrapsPastTheEndsAndKeepsStartOnNonFinite) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        uint8_t start, target;
        float t;
        uint8_t expected;
    };
    // The change is cut toward zero, then added modulo 256. From 0 to 255 at 1.1 the change is
    // 280, and 280 - 256 = 24; from 255 to 0 at 0.5 it is -127, which leaves 128. At 1.0e8 the
    // change of 1000000000 is a multiple of 256, so 10 stays 10.
    const Case cases[] = {
        {0, 255, 0.0f, 0},      {0, 255, 1.0f, 255}, {200, 0, 1.0f, 0},    {30, 30, 0.7f, 30},    {0, 255, 0.5f, 127},
        {255, 0, 0.5f, 128},    {10, 20, 0.55f, 15}, {20, 10, 0.55f, 15},  {0, 255, 0.999f, 254}, {0, 255, 0.001f, 0},
        {0, 255, 1.1f, 24},     {255, 0, 1.1f, 231}, {0, 255, -0.1f, 231}, {100, 200, -0.5f, 50}, {0, 255, kNaN, 0},
        {90, 20, kNaN, 90},     {10, 20, kInf, 10},  {10, 20, -kInf, 10},  {10, 20, 1.0e8f, 10},  {10, 20, 1.0e30f, 10},
        {10, 20, -1.0e30f, 10},
    };
    for (const Case& c : cases) {
        // The bytes are cast to int in the message because a uint8_t would print as a character.
        EXPECT_EQ(LerpByte(c.start, c.target, c.t), c.expected)
            << int(c.start) << " to " << int(c.target) << " at " << c.t;
    }
}

TEST(MathColor, LerpColorTakesEachChannelAlone) {
    struct Case {
        uint32_t start, target;
        float t;
        uint32_t expected;
    };
    // In the third row alpha goes from 255 by -127 to 0x80, while the others go up from 0 by 127,
    // 64 and 32 to 0x7F, 0x40 and 0x20.
    const Case cases[] = {
        {0xFF000000u, 0x00FF8040u, 0.0f, 0xFF000000u},
        {0xFF000000u, 0x00FF8040u, 1.0f, 0x00FF8040u},
        {0xFF000000u, 0x00FF8040u, 0.5f, 0x807F4020u},
        // No carry from one channel into the next, and an overshoot wraps each alone.
        {0x00FFFFFFu, 0xFFFFFFFFu, 0.5f, 0x7FFFFFFFu},
        {0x00000000u, 0xFFFFFFFFu, 1.1f, 0x18181818u},
        {0x12345678u, 0x9ABCDEF0u, std::numeric_limits<float>::quiet_NaN(), 0x12345678u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LerpColor(c.start, c.target, c.t), c.expected)
            << std::hex << c.start << " to " << c.target << " at " << std::dec << c.t;
    }
}

TEST(MathRect, IntersectOverlappingAndDisjoint) {
    // The four numbers are edges, not a size: the result takes the larger left and top and the
    // smaller right and bottom. Disjoint input thus leaves left greater than right, and callers
    // must test for that.
    EXPECT_EQ(TRect::Intersect({0, 0, 10, 10}, {5, 5, 20, 20}), TRect(5, 5, 10, 10));
    EXPECT_EQ(TRect::Intersect({0, 0, 1, 1}, {5, 5, 6, 6}), TRect(5, 5, 1, 1));  // not normalised
}

}  // namespace
}  // namespace CV50
