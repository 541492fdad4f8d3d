// A skinned two-bone arm drawn by the GL device (Mesa) and read back: at the
// start and at the end of an animation that bends the child bone a quarter
// turn, the lit pixels lie where the posed corners project, and a box hung on
// the child bone by its entry's bone name follows the bend. The materials are
// emissive, so the colours do not depend on lights.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "engine/models/model.h"
#include "engine/render/effect3d.h"
#include "engine/render/surfacetexture.h"
#include "tests/engine/models/modeltestkit.h"
#include "tests/engine/render/glwindowfixture.h"

namespace CV50 {
namespace {

using test::BoxCorners;
using test::ColumnTranslation;

constexpr int kSize = 128;
constexpr float kFocal = 2.5f;
constexpr float kNear = 1.0f, kFar = 20.0f;
constexpr float kDepth = 6.0f;  // the model's distance from the camera

TMat4 Perspective() {
    const float q = kFar / (kFar - kNear);
    return {kFocal, 0, 0, 0, 0, kFocal, 0, 0, 0, 0, q, 1, 0, 0, -q * kNear, 0};
}

struct TPoint2 {
    float x, y;
};

// Pixel coordinates (row 0 at the top) of a point in camera space.
TPoint2 ToPixel(const TVec3& p) {
    return {(p.x * kFocal / p.z + 1.0f) * 0.5f * kSize, (1.0f - p.y * kFocal / p.z) * 0.5f * kSize};
}

float Cross(const TPoint2& o, const TPoint2& a, const TPoint2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull, counter-clockwise in (x, y).
std::vector<TPoint2> Hull(std::vector<TPoint2> p) {
    std::sort(p.begin(), p.end(),
              [](const TPoint2& a, const TPoint2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<TPoint2> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && Cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    h.resize(k - 1);
    return h;
}

// True when q lies inside the hull grown by margin pixels.
bool WithinHull(const std::vector<TPoint2>& hull, const TPoint2& q, float margin) {
    for (size_t i = 0; i < hull.size(); ++i) {
        const TPoint2& a = hull[i];
        const TPoint2& b = hull[(i + 1) % hull.size()];
        const float length = std::hypot(b.x - a.x, b.y - a.y);
        if (length == 0) continue;
        if (Cross(a, b, q) / length < -margin) return false;
    }
    return true;
}

// A box's corners moved by f, projected.
template <class F>
std::vector<TPoint2> Projected(const TVec3& lo, const TVec3& hi, F f) {
    std::vector<TPoint2> out;
    for (const TVec3& c : BoxCorners(lo, hi)) out.push_back(ToPixel(f(c) + TVec3(0, 0, kDepth)));
    return out;
}

TSkinData OnBone(uint16_t bone) {
    TSkinData d;
    d.boneIndices[0] = bone;
    d.weights[0] = 1.0f;
    return d;
}

boost::shared_ptr<T3dEffect> Emissive(const TColor& color) {
    auto e = boost::make_shared<T3dEffect>();
    TMaterial m;
    m.diffuse = TColor(0, 0, 0, 1);
    m.ambient = TColor(0, 0, 0, 1);
    m.emissive = color;
    e->SetMaterial(m);
    return e;
}

// Model space: the upper arm from x = -1.5 to 0 on the shoulder bone, the
// forearm from 0 to 1.5 on the elbow bone (at the origin in the bind pose),
// and a small box beyond the forearm's end hung on the elbow bone.
const TVec3 kUpperLo(-1.5f, -0.25f, -0.25f), kUpperHi(0, 0.25f, 0.25f);
const TVec3 kForeLo(0, -0.25f, -0.25f), kForeHi(1.5f, 0.25f, 0.25f);
const TVec3 kHungLo(1.65f, -0.15f, -0.15f), kHungHi(1.95f, 0.15f, 0.15f);

class SkinnedArmGl : public test::TGlRendererTest {
protected:
    SkinnedArmGl() : TGlRendererTest(kSize, kSize) {}

    void SetUp() override {
        TGlRendererTest::SetUp();
        if (IsSkipped()) return;
        target_ = CreateBlankTexture(kSize, kSize, true, kTextureRenderTarget);
        ASSERT_TRUE(target_);

        std::vector<TNormalVertex> vertices;
        std::vector<TSkinData> skin;
        std::vector<uint16_t> indices;
        const auto box = test::BoxMesh("template", {0, 0, 0}, {1, 1, 1});
        for (int part = 0; part < 2; ++part) {
            for (const TVec3& c : BoxCorners(part == 0 ? kUpperLo : kForeLo, part == 0 ? kUpperHi : kForeHi)) {
                vertices.push_back({c.x, c.y, c.z, 0, 0, 0, 0, 0});
                skin.push_back(OnBone(uint16_t(part)));
            }
            for (uint32_t i = 0; i < box->GetIndexCount(); ++i)
                indices.push_back(uint16_t(box->GetIndices()[i] + 8 * part));
        }
        auto base = boost::make_shared<TMeshImpl>(TString("armbase"), std::move(vertices), indices, kPrimTriangleList);
        auto armSkin = boost::make_shared<TSkinMesh>(
            TString("arm"), base, skin, std::vector<TMat4>{ColumnTranslation(1.5f, 0, 0), TMat4::Identity()},
            std::vector<TString>{TString("shoulder"), TString("elbow")});
        auto skeleton = boost::make_shared<TSkeleton>(
            TString("rig"),
            std::vector<TBone>{TBone(TString("shoulder"), TString("shoulderNode"), -1, ColumnTranslation(-1.5f, 0, 0)),
                               TBone(TString("elbow"), TString("elbowNode"), 0, ColumnTranslation(1.5f, 0, 0))});

        TModel::TModelMeshData arm;
        arm.mesh = armSkin;
        arm.effect = Emissive(TColor(1, 0, 0, 1));
        entries_.PushBack(arm);
        TModel::TModelMeshData hung;
        hung.mesh = test::BoxMesh("hung", kHungLo, kHungHi);
        hung.effect = Emissive(TColor(0, 1, 0, 1));
        hung.boneName = TString("elbowNode");
        entries_.PushBack(hung);
        model_ = boost::make_shared<TSkinnedModel>(TString("armmodel"), skeleton, entries_, TMat4::Identity());

        // A quarter turn of the elbow that takes x to +y.
        const float h = std::sqrt(0.5f);
        auto bend = boost::make_shared<TSkeletalAnimation>(
            TString("bend"),
            std::vector<TSkeletalAnimation::Channel>{{TString("elbowNode"),
                                                      {{0, 0, 0, 1}, {0, 0, -h, h}},
                                                      {{1.5f, 0, 0}, {1.5f, 0, 0}},
                                                      {{1, 1, 1}, {1, 1, 1}}}},
            1.0f);
        instance_ = boost::make_shared<test::TPlainInstance>(bend, 1.0f);
    }

    std::vector<uint32_t> Draw(float time) {
        instance_->time = time;
        return test::DrawToTarget(renderer_, target_, kSize, *model_, entries_, {instance_}, Perspective(),
                                  TMat4::Translation(0, 0, kDepth));
    }

    // The pixels of one colour (red: channel shift 16, green: 8) lie inside
    // the union of the hulls, and their bounds match the hulls' bounds, each
    // within a pixel.
    static void ExpectPixelsWhereProjected(const std::vector<uint32_t>& pixels, int shift,
                                           const std::vector<std::vector<TPoint2>>& boxes, const std::string& what) {
        std::vector<std::vector<TPoint2>> hulls;
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (const auto& corners : boxes) {
            hulls.push_back(Hull(corners));
            for (const TPoint2& p : corners) {
                minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
            }
        }
        int lit = 0, stray = 0;
        float litMinX = 1e9f, litMaxX = -1e9f, litMinY = 1e9f, litMaxY = -1e9f;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const uint32_t c = pixels[size_t(y) * kSize + x];
                const int mine = int(c >> shift & 0xFF), other = int(c >> (shift == 16 ? 8 : 16) & 0xFF);
                if (mine < 128 || other > 64) continue;
                ++lit;
                // Direct3D samples pixel (x, y) at the integer point itself.
                const TPoint2 centre{float(x), float(y)};
                bool inside = false;
                for (const auto& hull : hulls) inside = inside || WithinHull(hull, centre, 1.0f);
                stray += inside ? 0 : 1;
                litMinX = std::min(litMinX, centre.x), litMaxX = std::max(litMaxX, centre.x);
                litMinY = std::min(litMinY, centre.y), litMaxY = std::max(litMaxY, centre.y);
            }
        }
        ASSERT_GT(lit, 20) << what;
        EXPECT_EQ(stray, 0) << what;
        EXPECT_NEAR(litMinX, minX, 1.0f) << what;
        EXPECT_NEAR(litMaxX, maxX, 1.0f) << what;
        EXPECT_NEAR(litMinY, minY, 1.0f) << what;
        EXPECT_NEAR(litMaxY, maxY, 1.0f) << what;
    }

    TTexturePtr target_;
    TModel::TMeshDataList entries_;
    TSkinnedModelPtr model_;
    boost::shared_ptr<test::TPlainInstance> instance_;
};

TEST_F(SkinnedArmGl, ArmBendsAndTheHungBoxFollows) {
    auto same = [](const TVec3& p) { return p; };
    // The elbow sits at the origin: the bend turns (x, y) into (-y, x).
    auto bent = [](const TVec3& p) { return TVec3(-p.y, p.x, p.z); };

    const auto straight = Draw(0.0f);
    ExpectPixelsWhereProjected(straight, 16, {Projected(kUpperLo, kUpperHi, same), Projected(kForeLo, kForeHi, same)},
                               "arm at time 0");
    ExpectPixelsWhereProjected(straight, 8, {Projected(kHungLo, kHungHi, same)}, "hung box at time 0");

    const auto end = Draw(1.0f);
    ExpectPixelsWhereProjected(end, 16, {Projected(kUpperLo, kUpperHi, same), Projected(kForeLo, kForeHi, bent)},
                               "arm at the end");
    ExpectPixelsWhereProjected(end, 8, {Projected(kHungLo, kHungHi, bent)}, "hung box at the end");
    EXPECT_EQ(instance_->advances, 2);
}

}  // namespace
}  // namespace CV50
