// Meshes and skin meshes: normal generation, drawing through the renderer on
// the recording device, and CPU skinning against skeletons.
#include "engine/models/mesh.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/models/skeleton.h"
#include "engine/render/effect3d.h"
#include "tests/engine/models/modeltestkit.h"
#include "tests/engine/render/texturefixture.h"

namespace CV50 {
namespace {

using test::ColumnTranslation;

// Builds a vertex with zero texture coordinates. Leaving out the normal makes it zero, which is
// the value that asks the mesh to generate one; a normal of any other length counts as given.
TNormalVertex At(float x, float y, float z, float nx = 0, float ny = 0, float nz = 0) {
    return {x, y, z, nx, ny, nz, 0, 0};
}

// Only for meshes of normal vertices: on a lit mesh GetNormalVertices returns null, and this would
// dereference it.
TVec3 NormalOf(TMesh& m, int v) {
    const TNormalVertex& n = m.GetNormalVertices()[v];
    return {n.nx, n.ny, n.nz};
}

TVec3 PositionOf(const TNormalVertex& v) { return {v.x, v.y, v.z}; }

// The tolerance is absolute and applies to each component by itself, so it suits the small
// coordinates used here, not large ones.
void ExpectNear(const TVec3& a, const TVec3& b, const std::string& what, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// ---- normal generation -------------------------------------------------------------

TEST(MeshNormals, GeneratedAfterTheWalkOfEachPrimitive) {
    // The two face normals of the shared corner case sum to (1, 0, 4), whose length is the square
    // root of 17. Scaling by r gives the unit normal (r, 0, 4r).
    const float r = 1.0f / std::sqrt(17.0f);
    // The expected list holds one normal per vertex, in vertex order, including the vertices no
    // triangle reaches.
    struct Case {
        const char* what;
        std::vector<TNormalVertex> vertices;
        std::vector<uint16_t> indices;
        int32_t primitive;
        std::vector<TVec3> expected;
    };
    // Cross products are summed unnormalised, so a face counts by its area, and the sum is then
    // scaled to length 1. In the strip case triangle (0,1,2) gives +z and (1,2,3) gives -z;
    // vertices 1 and 2 sum to zero and must stay zero instead of being divided by a zero length.
    // Four list indices hold one whole triangle, so vertex 3 is never visited and keeps its zero
    // normal.
    const std::vector<Case> cases = {
        {"given normals kept as they are, unnormalised",
         {At(0, 0, 0, 0, 0, 2), At(1, 0, 0, 0.5f, 0, 0), At(0, 1, 0, 0, -3, 0)},
         {0, 1, 2},
         kPrimTriangleList,
         {{0, 0, 2}, {0.5f, 0, 0}, {0, -3, 0}}},
        {"only the zero normal filled",
         {At(0, 0, 0, 1, 0, 0), At(1, 0, 0), At(0, 1, 0)},
         {0, 1, 2},
         kPrimTriangleList,
         {{1, 0, 0}, {0, 0, 1}, {0, 0, 1}}},
        // Face normals (0, 0, 4) of area 2 and (1, 0, 0) of area 0.5 meet at vertex 0.
        {"a shared corner leans to the larger triangle",
         {At(0, 0, 0), At(2, 0, 0), At(0, 2, 0), At(0, 1, 0), At(0, 0, 1)},
         {0, 1, 2, 0, 3, 4},
         kPrimTriangleList,
         {{r, 0, 4 * r}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}}},
        // Strip triangles (0,1,2) and (1,2,3) with no winding flip: their
        // normals cancel at the shared vertices.
        {"strip",
         {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0), At(1, 1, 0)},
         {0, 1, 2, 3},
         kPrimTriangleStrip,
         {{0, 0, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, -1}}},
        // Fan triangles (0,1,2) and (0,2,3); a list walk would leave vertex 3.
        {"fan",
         {At(0, 0, 0), At(1, 0, 0), At(1, 1, 0), At(0, 1, 0)},
         {0, 1, 2, 3},
         kPrimTriangleFan,
         {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}},
        {"list of four indices walks one triangle",
         {At(0, 0, 0), At(1, 0, 0), At(1, 1, 0), At(0, 1, 0)},
         {0, 1, 2, 3},
         kPrimTriangleList,
         {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}}},
        {"points untouched",
         {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)},
         {0, 1, 2},
         kPrimPointList,
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"lines untouched",
         {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)},
         {0, 1, 2},
         kPrimLineList,
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"line strip untouched",
         {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)},
         {0, 1, 2},
         kPrimLineStrip,
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        // The second triangle names vertex 7 of three: it is skipped, not read.
        {"a triangle past the vertices is skipped",
         {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)},
         {0, 1, 2, 0, 7, 1},
         kPrimTriangleList,
         {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}},
    };
    for (const Case& c : cases) {
        // Nothing is called between building the mesh and reading it, so the normals must be ready
        // by the time GetNormalVertices returns.
        TMeshImpl mesh(TString("m"), c.vertices, c.indices, c.primitive);
        // Stops the test on a mismatch, because the loop below indexes the mesh's vertices by the
        // length of the expected list.
        ASSERT_EQ(mesh.GetVertexCount(), c.expected.size()) << c.what;
        for (size_t v = 0; v < c.expected.size(); ++v)
            ExpectNear(NormalOf(mesh, int(v)), c.expected[v], std::string(c.what) + ", vertex " + std::to_string(v));
    }
}

// The other two corners have zero normals, so generation does run on this triangle while vertex 0
// must come through untouched.
TEST(MeshNormals, GivenNormalsStayBitForBit) {
    // The neighbouring float above 0.3 is far from unit length: normalising (odd, 0, 0) would give
    // 1, and even a rounding of one last bit would show.
    const float odd = std::nextafter(0.3f, 1.0f);
    TMeshImpl mesh(TString("m"), std::vector<TNormalVertex>{At(0, 0, 0, odd, 0, 0), At(1, 0, 0), At(0, 1, 0)},
                   {0, 1, 2}, kPrimTriangleList);
    float got;
    std::memcpy(&got, &mesh.GetNormalVertices()[0].nx, sizeof got);
    // Compares bytes, not values, so that no rounding or tolerance can hide a change.
    EXPECT_EQ(std::memcmp(&got, &odd, sizeof got), 0);
}

// A skin mesh counts as a mesh, but a plain mesh does not count as a skin mesh; code that asks
// IsKindOf before a cast depends on both directions.
TEST(MeshKinds, ClassTagsAndAccessors) {
    auto mesh = test::BoxMesh("box", {0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(mesh->GetClassName(), TString("TMesh"));
    EXPECT_TRUE(mesh->IsKindOf(TMesh::ClassId()));
    EXPECT_TRUE(mesh->IsKindOf(TAsset::ClassId()));
    EXPECT_FALSE(mesh->IsKindOf(TSkinMesh::ClassId()));
    EXPECT_EQ(mesh->GetState(), kAssetLoaded);
    // Twelve triangles of three indices over eight shared corners.
    EXPECT_EQ(mesh->GetIndexCount(), 36u);
    EXPECT_EQ(mesh->GetVertexCount(), 8u);
    EXPECT_EQ(mesh->GetLitVertices(), nullptr);

    // A mesh holds vertices of one kind, and the getter of the other kind returns null. Callers
    // can therefore tell the kind by testing the pointers.
    TMeshImpl lit(TString("lit"), std::vector<TLitVertex>{{0, 0, 0, 0xFF00FF00u, 0, 0}}, {0}, kPrimPointList);
    EXPECT_EQ(lit.GetNormalVertices(), nullptr);
    ASSERT_NE(lit.GetLitVertices(), nullptr);
    EXPECT_EQ(lit.GetVertexCount(), 1u);

    // With no skin data, inverse binds or bone names the skin mesh still reports the counts of its
    // base mesh.
    TSkinMesh skin(TString("skin"), mesh, {}, {}, {});
    EXPECT_EQ(skin.GetClassName(), TString("TSkinMesh"));
    EXPECT_TRUE(skin.IsKindOf(TSkinMesh::ClassId()));
    EXPECT_TRUE(skin.IsKindOf(TMesh::ClassId()));
    EXPECT_EQ(skin.GetState(), kAssetLoaded);
    EXPECT_EQ(skin.GetIndexCount(), 36u);
    EXPECT_EQ(skin.GetVertexCount(), 8u);
}

// ---- drawing ----------------------------------------------------------------------

class MeshDrawFixture : public test::TTextureFixture {
protected:
    MeshDrawFixture() : TTextureFixture("hvmesh-") {}
};

class MeshDraw : public test::TWithRenderer<MeshDrawFixture> {
protected:
    // Begins a 3D frame with effect as the active effect.
    void Begin(const TEffectPtr& effect) {
        ASSERT_TRUE(renderer_->BeginDraw());
        ASSERT_TRUE(renderer_->Begin3d());
        renderer_->SetEffect(effect);
        // Cleared last, so that the counts in the tests leave out the device calls made by opening
        // the frame.
        device_->ClearCalls();
    }
    void End() {
        // Dropping the effect flushes what is still queued, so it comes before the 3D part and the
        // frame are closed, in the reverse order of Begin.
        renderer_->SetEffect(TEffectPtr());
        renderer_->End3d();
        renderer_->EndDraw();
    }
    // Filled by the probe effect, which is given its address. Read it after End, when the queued
    // drawing has reached the effect.
    std::vector<test::TProbeDraw> draws_;
};

TEST_F(MeshDraw, OneIndexedDrawOfTheMesh) {
    auto mesh = test::BoxMesh("box", {0, 0, 0}, {1, 1, 1});
    Begin(boost::make_shared<T3dEffect>());
    mesh->Draw();
    renderer_->SetEffect(TEffectPtr());  // flushes
    // All twelve triangles of the box go out in a single call.
    EXPECT_EQ(device_->CountCalls("DrawIndexedPrimitiveUP"), 1u);
    End();
}

// Having vertices is not enough: an empty index list gives the effect nothing to draw. The mesh is
// drawn twice to show that the warning is not repeated.
TEST_F(MeshDraw, AMeshWithoutIndicesDrawsNothingAndSaysSo) {
    TMeshImpl mesh(TString("bare"), std::vector<TNormalVertex>{At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)}, {},
                   kPrimTriangleList);
    Begin(boost::make_shared<test::TProbeEffect>(1, &draws_));
    mesh.Draw();
    mesh.Draw();
    End();
    EXPECT_TRUE(draws_.empty());
    const std::string log = Log();
    const std::string line = "Warning: mesh bare has no indices and is not drawn";
    // Needed before the comparison below: if the line were missing, find and rfind would both
    // return npos and compare equal.
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line));  // once per mesh
}

// ---- skinning -----------------------------------------------------------------------

// Two bones: "root" translated by (1, 2, 3) and "tip" one unit further along x.
TSkeleton TwoBones(const char* name = "rig") {
    // The third argument is the parent's index, -1 for a root, and the matrix is relative to that
    // parent. The world translation of "tip" is therefore (1, 2, 3) + (1, 0, 0) = (2, 2, 3), which
    // the expected positions below rely on.
    std::vector<TBone> bones = {TBone(TString("root"), TString("rootNode"), -1, ColumnTranslation(1, 2, 3)),
                                TBone(TString("tip"), TString("tipNode"), 0, ColumnTranslation(1, 0, 0))};
    return TSkeleton(TString(name), bones);
}

// Fills the influence slots from the front, in the order given; slots not listed keep what
// TSkinData starts with. The list must not be longer than the arrays of TSkinData.
TSkinData Influence(std::initializer_list<std::pair<uint16_t, float>> slots) {
    TSkinData d;
    int k = 0;
    for (const auto& [bone, weight] : slots) {
        d.boneIndices[k] = bone;
        d.weights[k] = weight;
        ++k;
    }
    return d;
}

// Each influence moves the base position by its inverse bind and then by the bone's world matrix,
// and the results are added up by weight. A bone index refers to the skin's own list of names, and
// the name finds the bone in the skeleton.
TEST_F(MeshDraw, SkinningCases) {
    const TSkeleton rig = TwoBones();
    // The bind pose: each inverse bind is the inverse of its bone's world matrix.
    const std::vector<TMat4> bindInverses = {rig.GetBones()[0].GetWorldMatrix().Inverse(),
                                             rig.GetBones()[1].GetWorldMatrix().Inverse()};
    const std::vector<TString> names = {TString("root"), TString("tip")};
    // Away from the origin, so that a vertex left at its base and one collapsed to the origin
    // cannot be confused.
    const TVec3 base(0.5f, -1.0f, 2.0f);
    struct Case {
        const char* what;
        std::vector<TSkinData> data;
        std::vector<TMat4> inverseBinds;
        std::vector<TString> boneNames;
        TVec3 expected;
    };
    // A zero weight ends the influences: in the second case the full weight in the next slot is
    // not applied, and the empty sum is the origin. Weights are not rescaled to 1: half of (1.5,
    // 1, 5) gives (0.75, 0.5, 2.5). Indices that lead to no bone, be it -1, an unknown name or one
    // past the names, use the identity and leave the vertex at its base.
    const std::vector<Case> cases = {
        {"bind pose, weights summing to 1", {Influence({{0, 0.25f}, {1, 0.75f}})}, bindInverses, names, base},
        {"a first weight of 0 gives the origin", {Influence({{0, 0.0f}, {1, 1.0f}})}, bindInverses, names, {0, 0, 0}},
        // The world matrices themselves (identity inverse binds) move the vertex.
        {"one bone", {Influence({{1, 1.0f}})}, {TMat4::Identity(), TMat4::Identity()}, names, base + TVec3(2, 2, 3)},
        {"weights used as stored",
         {Influence({{0, 0.5f}})},
         {TMat4::Identity(), TMat4::Identity()},
         names,
         (base + TVec3(1, 2, 3)) * 0.5f},
        {"bone -1 is skinned by the identity",
         {Influence({{uint16_t(0xFFFF), 1.0f}})},
         {TMat4::Identity(), TMat4::Identity()},
         names,
         base},
        {"a vertex without skin data keeps its base position", {}, {TMat4::Identity()}, names, base},
        // Bone 0 would move it: a missing name must not become bone 0.
        {"a bone name the skeleton lacks", {Influence({{0, 1.0f}})}, {TMat4::Identity()}, {TString("elbow")}, base},
        {"an inverse bind past the bone names",
         {Influence({{1, 1.0f}})},
         {TMat4::Identity(), TMat4::Identity()},
         {TString("root")},
         base},
    };
    for (const Case& c : cases) {
        // A new one-point mesh for each case, so no case sees another's result; as a point list it
        // generates no normals.
        auto mesh =
            boost::make_shared<TMeshImpl>(TString("tri"), std::vector<TNormalVertex>{At(base.x, base.y, base.z)},
                                          std::vector<uint16_t>{0}, kPrimPointList);
        TSkinMesh skin(TString("skin"), mesh, c.data, c.inverseBinds, c.boneNames);
        skin.Skin(rig);
        ExpectNear(PositionOf(skin.GetNormalVertices()[0]), c.expected, c.what);
        // The base mesh is never written.
        EXPECT_EQ(PositionOf(mesh->GetNormalVertices()[0]), base) << c.what;
    }
}

TEST_F(MeshDraw, SkinnedNormalsTurnWithTheBoneAndLitColorsStay) {
    // The tip bone turned a quarter about z: x goes to -y in this convention.
    std::vector<TBone> bones = {
        TBone(TString("tip"), TString("tipNode"), -1, QuatToMatrix({0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}))};
    const TSkeleton rig(TString("rig"), bones);
    auto mesh = boost::make_shared<TMeshImpl>(TString("m"), std::vector<TNormalVertex>{At(1, 0, 0, 1, 0, 0)},
                                              std::vector<uint16_t>{0}, kPrimPointList);
    // With an identity inverse bind the bone's turn acts on the vertex directly, with nothing to
    // cancel it.
    TSkinMesh skin(TString("s"), mesh, {Influence({{0, 1.0f}})}, {TMat4::Identity()}, {TString("tip")});
    skin.Skin(rig);
    ExpectNear(PositionOf(skin.GetNormalVertices()[0]), {0, -1, 0}, "position");
    ExpectNear(NormalOf(skin, 0), {0, -1, 0}, "normal");

    auto litMesh =
        boost::make_shared<TMeshImpl>(TString("l"), std::vector<TLitVertex>{{1, 0, 0, 0x80112233u, 0.25f, 0.75f}},
                                      std::vector<uint16_t>{0}, kPrimPointList);
    TSkinMesh litSkin(TString("ls"), litMesh, {Influence({{0, 1.0f}})}, {TMat4::Identity()}, {TString("tip")});
    // The skin mesh has the vertex kind of its base, already before the first call of Skin.
    EXPECT_EQ(litSkin.GetNormalVertices(), nullptr);
    litSkin.Skin(rig);
    // A lit vertex has no normal to turn; only its position is skinned, and colour and texture
    // coordinates are carried over exactly.
    const TLitVertex& v = litSkin.GetLitVertices()[0];
    ExpectNear({v.x, v.y, v.z}, {0, -1, 0}, "lit position");
    EXPECT_EQ(v.color, 0x80112233u);
    EXPECT_EQ(v.u, 0.25f);
    EXPECT_EQ(v.v, 0.75f);
}

TEST_F(MeshDraw, SkinMeshDrawsItsBaseUntilSkinnedThenItsOwnBuffer) {
    auto mesh = test::BoxMesh("box", {0, 0, 0}, {1, 1, 1});
    // One entry for each of the eight box corners. Index 0 means the first name given to the skin,
    // "tip", although that bone is number 1 in the skeleton.
    std::vector<TSkinData> data(8, Influence({{0, 1.0f}}));
    TSkinMesh skin(TString("skin"), mesh, data, {TMat4::Identity()}, {TString("tip")});
    Begin(boost::make_shared<test::TProbeEffect>(1, &draws_));
    skin.Draw();
    // Skinning falls between two draws under the same effect. The first record must still show the
    // base corner, so Skin must not change vertices already handed over for drawing.
    skin.Skin(TwoBones());
    skin.Draw();
    End();
    ASSERT_EQ(draws_.size(), 2u);
    ASSERT_EQ(draws_[0].normal.size(), 8u);
    EXPECT_EQ(draws_[0].indices.size(), 36u);
    EXPECT_EQ(PositionOf(draws_[0].normal[7]), TVec3(1, 1, 1));
    // Skinned to "tip", whose world translation is (2, 2, 3).
    ExpectNear(PositionOf(draws_[1].normal[7]), {3, 3, 4}, "skinned");
    // Skinning moves vertices only; the triangles stay those of the base mesh.
    EXPECT_EQ(draws_[1].indices, draws_[0].indices);
}

// A null base mesh is allowed: the getters answer null or zero, and both Skin and Draw can be
// called.
TEST_F(MeshDraw, SkinMeshWithoutBaseAnswersEmptyAndDrawsNothingInked) {
    TSkinMesh skin(TString("orphan"), TMeshImplPtr(), {Influence({{0, 1.0f}})}, {TMat4::Identity()}, {TString("tip")});
    EXPECT_EQ(skin.GetIndices(), nullptr);
    EXPECT_EQ(skin.GetIndexCount(), 0u);
    EXPECT_EQ(skin.GetVertexCount(), 0u);
    EXPECT_EQ(skin.GetNormalVertices(), nullptr);
    EXPECT_EQ(skin.GetLitVertices(), nullptr);
    // Drawn through a lit effect with an ink pass after it, skinned or not.
    auto lit = boost::make_shared<T3dEffect>();
    // The chained pass gets its own chance to draw the mesh, so it too has to cope with null
    // vertices and indices.
    lit->SetNext(boost::make_shared<TInkingEffect>());
    Begin(lit);
    skin.Draw();
    skin.Skin(TwoBones());
    skin.Draw();
    renderer_->SetEffect(TEffectPtr());  // flushes
    EXPECT_EQ(device_->CountCalls("DrawIndexedPrimitiveUP"), 0u);
    // Counted as well, so that geometry sent without indices would not go unnoticed.
    EXPECT_EQ(device_->CountCalls("DrawPrimitiveUP"), 0u);
    End();
    EXPECT_NE(Log().find("ERROR: skin mesh orphan has no base mesh; it draws nothing"), std::string::npos) << Log();
}

// The skin mesh looks up bone names once per skeleton name and keeps the resulting indices.
// Skeletons that share a name must therefore list their bones in the same order.
TEST_F(MeshDraw, SkeletonsOfOneNameShareOneCacheEntry) {
    auto mesh = boost::make_shared<TMeshImpl>(TString("m"), std::vector<TNormalVertex>{At(0, 0, 0)},
                                              std::vector<uint16_t>{0}, kPrimPointList);
    TSkinMesh skin(TString("s"), mesh, {Influence({{0, 1.0f}})}, {TMat4::Identity()}, {TString("tip")});
    skin.Skin(TwoBones("rig"));
    ExpectNear(PositionOf(skin.GetNormalVertices()[0]), {2, 2, 3}, "first skeleton");
    // The same name with the bones in the other order: the cached order is used.
    std::vector<TBone> swapped = {TBone(TString("tip"), TString("tipNode"), -1, ColumnTranslation(5, 0, 0)),
                                  TBone(TString("root"), TString("rootNode"), -1, ColumnTranslation(7, 0, 0))};
    // The first call stored index 1 for "tip". Here index 1 is "root", which gives (7, 0, 0); a
    // new lookup by name would have given (5, 0, 0).
    skin.Skin(TSkeleton(TString("rig"), swapped));
    EXPECT_EQ(skin.GetCachedSkeletonCount(), 1u);
    ExpectNear(PositionOf(skin.GetNormalVertices()[0]), {7, 0, 0}, "second skeleton, cached order");
    // The bones are the same, but the cache goes by name, so this adds a second entry.
    skin.Skin(TwoBones("other"));
    EXPECT_EQ(skin.GetCachedSkeletonCount(), 2u);
}

// Two matrix conventions meet here: bone matrices keep their translation in the fourth column and
// go with MultiplyPoint, the renderer's keep it in the fourth row and go with TransformPoint.
// Mixing them raises no error; the translation is silently lost.
TEST_F(MeshDraw, MultiplyPointReadsTheFourthColumn) {
    const TVec3 p(1, 2, 3);
    EXPECT_EQ(MultiplyPoint(ColumnTranslation(5, 6, 7), p), TVec3(6, 8, 10));
    // The renderer's translation sits in the fourth row, which this product ignores.
    EXPECT_EQ(MultiplyPoint(TMat4::Translation(5, 6, 7), p), p);
    // The same matrix does move the point when read by rows: (1 + 5, 2 + 6, 3 + 7).
    EXPECT_EQ(TMat4::Translation(5, 6, 7).TransformPoint(p), TVec3(6, 8, 10));
}

}  // namespace
}  // namespace CV50
