// The silhouette builder: which triangles give segments and the bands it
// makes of them. The camera is at the origin looking along +z; the
// projection is the identity (or w = z where a test needs the divide), so a
// point (x, y) lands at ((x + 1) x 100, (1 - y) x 100) of a 200 x 200 viewport.
#include "engine/render/silhouette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/engine/render/spheremesh.h"

namespace CV50 {
namespace {

constexpr float kWidth = 4.0f;

TSilhouette Make(const TMat4& projection = TMat4::Identity()) {
    return TSilhouette(kWidth, TColor(1, 0, 0, 1), TMat4::Identity(), TMat4::Identity(), projection, 200, 200);
}

// A vertex at (x, y, z) turned towards the camera (front) or away from it.
TNormalVertex V(float x, float y, float z, bool away) { return {x, y, z, 0, 0, away ? 1.0f : -1.0f, 0, 0}; }

std::vector<TLitVertex> Build(TSilhouette& s, const std::vector<TNormalVertex>& v, const std::vector<uint16_t>& idx,
                              int32_t primitive = kPrimTriangleList) {
    uint32_t count = 0;
    const TLitVertex* out = s.Build(v.data(), uint32_t(v.size()), idx.empty() ? nullptr : idx.data(),
                                    uint32_t(idx.size()), primitive, &count);
    return std::vector<TLitVertex>(out, out + count);
}

float Distance(const TLitVertex& a, const TLitVertex& b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(TSilhouette, SegmentsInEveryDirectionGiveBandsOfTheInkWidth) {
    struct Case {
        const char* what;
        std::vector<TNormalVertex> triangle;  // the first vertex faces away, the others the camera
        float dx, dy;                         // expected segment direction on the screen (up to sign)
    };
    const float r = 0.70710678f;
    const Case cases[] = {
        {"horizontal", {V(0, 1, 5, true), V(-1, -1, 5, false), V(1, -1, 5, false)}, 1, 0},
        {"vertical", {V(1, 0, 5, true), V(-1, 1, 5, false), V(-1, -1, 5, false)}, 0, 1},
        {"diagonal", {V(1, 1, 5, true), V(-1, 1, 5, false), V(1, -1, 5, false)}, r, r},
    };
    for (const Case& c : cases) {
        TSilhouette s = Make();
        const std::vector<TLitVertex> out = Build(s, c.triangle, {0, 1, 2});
        ASSERT_EQ(out.size(), 6u) << c.what;
        // p - n, p + n, q + n, q + n, q - n, p - n.
        EXPECT_NEAR(Distance(out[0], out[1]), kWidth, 1e-3) << c.what;
        EXPECT_NEAR(Distance(out[2], out[4]), kWidth, 1e-3) << c.what;
        const float sx = out[2].x - out[1].x, sy = out[2].y - out[1].y, len = std::hypot(sx, sy);
        ASSERT_GT(len, 0.0f);
        EXPECT_NEAR(std::fabs(sx / len * c.dx + sy / len * c.dy), 1.0f, 1e-3) << c.what;
        // Across the band: perpendicular to the segment.
        EXPECT_NEAR((out[1].x - out[0].x) * sx + (out[1].y - out[0].y) * sy, 0.0f, 1e-2) << c.what;
        EXPECT_EQ(out[0].color, 0xFFFF0000u);
        EXPECT_EQ(out[3].u, 0.0f);
        EXPECT_EQ(out[5].x, out[0].x);
        EXPECT_EQ(out[3].x, out[2].x);
    }
}

TEST(TSilhouette, AZeroFacingCountsAsPositiveAndAVertexAtTheEyeIsNoNaN) {
    // Vertex 0's normal lies across its line of sight: facing exactly 0.
    std::vector<TNormalVertex> v = {{0, 0, 5, 1, 0, 0, 0, 0}, V(-1, -1, 5, false), V(1, -1, 5, false)};
    TSilhouette s = Make();
    EXPECT_EQ(Build(s, v, {0, 1, 2}).size(), 6u);

    // A vertex at the eye itself.
    v[0] = {0, 0, 0, 0, 0, 1, 0, 0};
    const std::vector<TLitVertex> out = Build(s, v, {0, 1, 2});
    ASSERT_EQ(out.size(), 6u);
    for (const TLitVertex& o : out) {
        EXPECT_TRUE(std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z));
    }
}

TEST(TSilhouette, PrimitivesAndBadIndices) {
    // A band of quads whose middle column faces away: every triangle touches it.
    std::vector<TNormalVertex> v;
    for (int i = 0; i < 4; ++i) {
        v.push_back(V(float(i) * 0.5f - 1, 0.5f, 5, i % 2 == 1));
        v.push_back(V(float(i) * 0.5f - 1, -0.5f, 5, i % 2 == 1));
    }
    // Strip order 0 1 2 3 ... over all eight vertices, and its triangles as a list.
    std::vector<uint16_t> strip = {0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<uint16_t> list;
    for (size_t t = 0; t + 2 < strip.size(); ++t) list.insert(list.end(), {strip[t], strip[t + 1], strip[t + 2]});
    TSilhouette s = Make();
    const std::vector<TLitVertex> fromList = Build(s, v, list);
    const std::vector<TLitVertex> fromStrip = Build(s, v, strip, kPrimTriangleStrip);
    ASSERT_EQ(fromList.size(), 6u * 6u);
    ASSERT_EQ(fromStrip.size(), fromList.size());
    EXPECT_EQ(std::memcmp(fromStrip.data(), fromList.data(), fromList.size() * sizeof(TLitVertex)), 0);
    // Without indices the vertices are taken in order.
    const std::vector<TLitVertex> unindexed = Build(s, v, {}, kPrimTriangleStrip);
    EXPECT_EQ(unindexed.size(), fromStrip.size());

    // A fan around vertex 1 (faces away) gives the same segments as its list.
    std::vector<uint16_t> fan = {3, 0, 2, 4, 6};
    std::vector<uint16_t> fanList = {3, 0, 2, 3, 2, 4, 3, 4, 6};
    const std::vector<TLitVertex> a = Build(s, v, fanList), b = Build(s, v, fan, kPrimTriangleFan);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_GT(a.size(), 0u);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(TLitVertex)), 0);

    struct Case {
        const char* what;
        std::vector<uint16_t> indices;
        int32_t primitive;
        size_t vertices;
    };
    const Case cases[] = {
        {"points", {0, 1, 2, 3, 4, 5}, kPrimPointList, 0},
        {"lines", {0, 2, 1, 3}, kPrimLineList, 0},
        {"line strip", {0, 2, 4}, kPrimLineStrip, 0},
        {"an index past the vertices", {0, 1, 2, 8, 1, 2}, kPrimTriangleList, 6},
        {"a count that is no multiple of 3", {0, 1, 2, 1, 2}, kPrimTriangleList, 6},
        {"a strip too short", {0, 1}, kPrimTriangleStrip, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Build(s, v, c.indices, c.primitive).size(), c.vertices) << c.what;
}

TEST(TSilhouette, NothingForMeshesFacingOneWayOrBehindTheEye) {
    TSilhouette s = Make();
    const std::vector<TNormalVertex> front = {V(0, 1, 5, false), V(-1, -1, 5, false), V(1, -1, 5, false)};
    EXPECT_EQ(Build(s, front, {0, 1, 2}).size(), 0u);
    const std::vector<TNormalVertex> back = {V(0, 1, 5, true), V(-1, -1, 5, true), V(1, -1, 5, true)};
    EXPECT_EQ(Build(s, back, {0, 1, 2}).size(), 0u);
    EXPECT_EQ(Build(s, front, {}).size(), 0u);

    // With a perspective divide (w = z) a silhouette behind the camera has no
    // place on the screen.
    TMat4 perspective = TMat4::Identity();
    perspective.rows[2] = {0, 0, 1, 1};
    perspective.rows[3] = {0, 0, 0, 0};
    TSilhouette p = Make(perspective);
    const std::vector<TNormalVertex> ahead = {V(0, 1, 5, true), V(-1, -1, 5, false), V(1, -1, 5, false)};
    EXPECT_EQ(Build(p, ahead, {0, 1, 2}).size(), 6u);
    // Behind: the normals turn with the side the camera sees.
    const std::vector<TNormalVertex> behind = {V(0, 1, -5, false), V(-1, -1, -5, true), V(1, -1, -5, true)};
    EXPECT_EQ(Build(p, behind, {0, 1, 2}).size(), 0u);
}

TEST(TSilhouette, ASphereSeenFromOutsideHasAClosedOutline) {
    const test::TSphereMesh sphere = test::MakeSphere(1, 16, 24, 0, 0, 5);
    TSilhouette s = Make();
    uint32_t count = 0;
    s.Build(sphere.vertices.data(), uint32_t(sphere.vertices.size()), sphere.indices.data(),
            uint32_t(sphere.indices.size()), kPrimTriangleList, &count);
    EXPECT_GT(count, 6u * 24u);
    EXPECT_EQ(count % 6, 0u);
}

TEST(TSilhouette, BuffersGrowByHalfAgainAndAreReused) {
    TSilhouette s = Make();
    const std::vector<TNormalVertex> tri = {V(0, 1, 5, true), V(-1, -1, 5, false), V(1, -1, 5, false)};
    // Enough copies of one triangle to outgrow the output buffer.
    const size_t segments = TSilhouette::OutputCapacity() / 6 + 1;
    std::vector<uint16_t> indices;
    for (size_t i = 0; i < segments; ++i) indices.insert(indices.end(), {0, 1, 2});
    uint32_t count = 0;
    s.Build(tri.data(), 3, indices.data(), uint32_t(indices.size()), kPrimTriangleList, &count);
    EXPECT_EQ(count, segments * 6);
    EXPECT_EQ(TSilhouette::OutputCapacity(), segments * 6 * 3 / 2);
    const TLitVertex* data = TSilhouette::OutputData();
    const size_t capacity = TSilhouette::OutputCapacity();
    s.Build(tri.data(), 3, indices.data(), uint32_t(indices.size()), kPrimTriangleList, &count);
    EXPECT_EQ(TSilhouette::OutputData(), data);
    EXPECT_EQ(TSilhouette::OutputCapacity(), capacity);

    // The facing buffer: one value per vertex, grown to half again.
    std::vector<TNormalVertex> many(TSilhouette::FacingCapacity() + 10, V(0, 0, 5, false));
    s.Build(many.data(), uint32_t(many.size()), nullptr, 0, kPrimTriangleList, &count);
    EXPECT_EQ(TSilhouette::FacingCapacity(), many.size() * 3 / 2);
    EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace CV50
