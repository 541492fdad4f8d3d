// The sample arm file, loaded by name through the application's asset manager
// and drawn offscreen (Mesa) with its animation, looks like the same arm built
// in code and drawn the same way, at the start and at the end of the bend.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/models/containerfile.h"
#include "engine/foundation/pack.h"
#include "engine/render/effect3d.h"
#include "engine/render/surfacetexture.h"
#include "tests/engine/models/modeltestkit.h"
#include "tests/engine/render/glwindowfixture.h"
#include "tools/mkp3d/p3dwriter.h"

namespace CV50 {
namespace {

using test::BoxCorners;
using test::ColumnTranslation;

// Draws two models with two materials, red for the skinned arm and green for the box hung on its
// elbow, and compares the pictures pixel by pixel. SetUp makes one render target, publishes the
// serialized sample as a memory file and builds the reference model and its animation from the
// same box constants. The test gets its own model and animation through the asset manager, then
// sends both pairs through Draw, which reuses the target and returns a copy of the pixels. Lit and
// Differing turn those copies into counts that the test holds against limits.
constexpr int kSize = 128;

// Depth comes out as q * (z - kNear) / z with q = 20/19, so z = 1 gives 0 and z = 20 gives 1. At
// the distance of 6 used by Draw, one unit across covers 2.5 / 6 of the half width, about 27 of
// the 128 pixels.
TMat4 Perspective() {
    constexpr float kFocal = 2.5f, kNear = 1.0f, kFar = 20.0f;
    const float q = kFar / (kFar - kNear);
    return {kFocal, 0, 0, 0, 0, kFocal, 0, 0, 0, 0, q, 1, 0, 0, -q * kNear, 0};
}

// Diffuse and ambient are black so that the colour comes from the emissive term alone and the
// comparison does not hang on lights or normals.
boost::shared_ptr<T3dEffect> Emissive(const TColor& color) {
    auto e = boost::make_shared<T3dEffect>();
    TMaterial m;
    m.diffuse = TColor(0, 0, 0, 1);
    m.ambient = TColor(0, 0, 0, 1);
    m.emissive = color;
    e->SetMaterial(m);
    return e;
}

// The full weight on one bone makes a vertex follow that bone rigidly, so the elbow has no blended
// vertices.
TSkinData OnBone(uint16_t bone) {
    TSkinData d;
    d.boneIndices[0] = bone;
    d.weights[0] = 1.0f;
    return d;
}

class P3dArmGl : public test::TGlAppTest {
protected:
    P3dArmGl() : TGlAppTest(kSize, kSize, "hvp3darm_") {}

    void SetUp() override {
        TGlAppTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked again before textures are made.
        if (IsSkipped() || HasFatalFailure()) return;
        target_ = CreateBlankTexture(kSize, kSize, true, kTextureRenderTarget);
        ASSERT_TRUE(target_);
        // The bytes are kept in a member because the registration is given a pointer into them;
        // they outlive the test body and the TearDown that registers null under the same name.
        bytes_ = p3dwriter::Serialize(p3dwriter::SkinnedArmSample());
        RegisterMemoryFile(TString("models/arm.p3d"), bytes_.data(), unsigned(bytes_.size()));
        BuildCodeArm();
    }
    // Runs after a skipped SetUp as well, when the pointers are still null. The model and the
    // target are let go before the base fixture is torn down.
    void TearDown() override {
        RegisterMemoryFile(TString("models/arm.p3d"), nullptr, 0);
        codeModel_.reset();
        target_.reset();
        TGlAppTest::TearDown();
    }

    // The arm of the model tests, built from its parts.
    void BuildCodeArm() {
        auto v = [](const float(&p)[3]) { return TVec3(p[0], p[1], p[2]); };
        std::vector<TNormalVertex> vertices;
        std::vector<TSkinData> skin;
        std::vector<uint16_t> indices;
        // Only the index list of this unit box is used; BoxCorners gives the corners of each part
        // in the same order, so the triangles fit.
        const auto box = test::BoxMesh("template", {0, 0, 0}, {1, 1, 1});
        for (int part = 0; part < 2; ++part) {
            const auto corners = part == 0 ? BoxCorners(v(p3dwriter::kArmUpperLo), v(p3dwriter::kArmUpperHi))
                                           : BoxCorners(v(p3dwriter::kArmForeLo), v(p3dwriter::kArmForeHi));
            for (const TVec3& c : corners) {
                vertices.push_back({c.x, c.y, c.z, 0, 0, 0, 0, 0});
                // The part number doubles as the bone index: 0 is the shoulder, 1 the elbow,
                // matching the order of the bone names below.
                skin.push_back(OnBone(uint16_t(part)));
            }
            // Each part has eight corners, so the second box shifts its indices by 8: corner 5 of
            // the forearm is vertex 13.
            for (uint32_t i = 0; i < box->GetIndexCount(); ++i)
                indices.push_back(uint16_t(box->GetIndices()[i] + 8 * part));
        }
        auto base = boost::make_shared<TMeshImpl>(TString("armbase"), std::move(vertices), indices, kPrimTriangleList);
        // The matrices undo the bind pose. The shoulder is bound at x = -1.5, so its inverse moves
        // by +1.5; the elbow sits 1.5 further along its parent, at 0, so its inverse is the
        // identity.
        auto armSkin = boost::make_shared<TSkinMesh>(
            TString("arm"), base, skin, std::vector<TMat4>{ColumnTranslation(1.5f, 0, 0), TMat4::Identity()},
            std::vector<TString>{TString("shoulder"), TString("elbow")});
        auto skeleton = boost::make_shared<TSkeleton>(
            TString("rig"),
            std::vector<TBone>{TBone(TString("shoulder"), TString("shoulderNode"), -1, ColumnTranslation(-1.5f, 0, 0)),
                               TBone(TString("elbow"), TString("elbowNode"), 0, ColumnTranslation(1.5f, 0, 0))});
        TModel::TMeshDataList entries;
        TModel::TModelMeshData arm;
        arm.mesh = armSkin;
        arm.effect = Emissive(TColor(1, 0, 0, 1));
        entries.PushBack(arm);
        TModel::TModelMeshData hung;
        hung.mesh = test::BoxMesh("hung", v(p3dwriter::kArmHungLo), v(p3dwriter::kArmHungHi));
        hung.effect = Emissive(TColor(0, 1, 0, 1));
        // The entry is attached by the bone's node id, not its name "elbow"; the animation channel
        // below uses the same id.
        hung.boneName = TString("elbowNode");
        entries.PushBack(hung);
        codeModel_ = boost::make_shared<TSkinnedModel>(TString("armmodel"), skeleton, entries, TMat4::Identity());
        // With w last, (0, 0, -h, h) is a turn of -90 degrees about z. The translation keys repeat
        // the elbow's bind offset of 1.5, so only the angle changes.
        const float h = std::sqrt(0.5f);
        codeBend_ = boost::make_shared<TSkeletalAnimation>(
            TString("bend"),
            std::vector<TSkeletalAnimation::Channel>{{TString("elbowNode"),
                                                      {{0, 0, 0, 1}, {0, 0, -h, h}},
                                                      {{1.5f, 0, 0}, {1.5f, 0, 0}},
                                                      {{1, 1, 1}, {1, 1, 1}}}},
            2.0f);  // as the sample's: the bend takes a second
    }

    std::vector<uint32_t> Draw(TModel& model, const boost::shared_ptr<TAnimation>& animation, float time) {
        auto instance = boost::make_shared<test::TPlainInstance>(animation, 1.0f, time);
        return test::DrawToTarget(renderer_, target_, kSize, model, model.GetMeshData(), {instance}, Perspective(),
                                  TMat4::Translation(0, 0, 6));
    }

    std::string bytes_;
    TTexturePtr target_;
    TSkinnedModelPtr codeModel_;
    boost::shared_ptr<TSkeletalAnimation> codeBend_;
};

int Lit(const std::vector<uint32_t>& p) {
    int n = 0;
    // The mask drops alpha, which the opaque black background sets too; without it every pixel
    // would count as lit.
    for (uint32_t c : p) n += (c & 0xFFFFFF) != 0;
    return n;
}

// Pixels whose red or green differ by more than a quarter.
int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // The channels become int before the subtraction, since an unsigned 0 - 255 would wrap to
        // a huge value. Blue is left out because the materials use only red and green.
        const int dr = int(a[i] >> 16 & 0xFF) - int(b[i] >> 16 & 0xFF);
        const int dg = int(a[i] >> 8 & 0xFF) - int(b[i] >> 8 & 0xFF);
        n += std::abs(dr) > 64 || std::abs(dg) > 64;
    }
    return n;
}

TEST_F(P3dArmGl, LoadedArmDrawsLikeTheArmBuiltInCode) {
    TAssetManager* manager = GetAssetManager();
    ASSERT_NE(manager, nullptr);
    // The application's builders: the model by its item name, loaded at once.
    TModelPtr model = AssetCast<TModel>(manager->LoadAsset(TString("models/arm<Arm>"), true, false));
    ASSERT_TRUE(model);
    auto bend = AssetCast<TSkeletalAnimation>(manager->LoadAsset(TString("models/arm<bend>"), false, false));
    ASSERT_TRUE(bend);
    ASSERT_EQ(model->GetMeshData().Size(), 2u);

    // The tolerance tells a bent arm from a straight one.
    EXPECT_GT(Differing(Draw(*codeModel_, codeBend_, 0.0f), Draw(*codeModel_, codeBend_, 1.0f)), 100);
    for (float time : {0.0f, 0.5f, 1.0f}) {
        const auto fromCode = Draw(*codeModel_, codeBend_, time);
        const auto fromFile = Draw(*model, bend, time);
        // Two black pictures would match perfectly, so the reference must show something first.
        EXPECT_GT(Lit(fromCode), 200) << time;
        EXPECT_LE(Differing(fromCode, fromFile), 4) << time;
    }
}

}  // namespace
}  // namespace CV50
