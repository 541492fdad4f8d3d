// Models drawing through the renderer on the recording device (world matrix,
// effects per entry, skeleton posing, meshes hung on bones), cameras, and what
// every class writes into its p3d message.
#include "engine/models/model.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "engine/models/camera.h"
#include "engine/p3d/camera.pb.h"
#include "engine/p3d/model.pb.h"
#include "engine/p3d/p3dfile.pb.h"
#include "engine/p3d/protoconvert.h"
#include "engine/render/effect3d.h"
#include "tests/engine/models/modeltestkit.h"
#include "tests/engine/render/texturefixture.h"

namespace CV50 {
namespace {

using test::ColumnTranslation;
using test::TPlainInstance;
using test::TProbeDraw;
using test::TProbeEffect;
using TEntries = TModel::TMeshDataList;

class ModelFixture : public test::TTextureFixture {
protected:
    ModelFixture() : TTextureFixture("hvmodel-") {}
};

// Opens a frame and its 3D part around each test, with a known world matrix already set. Draw
// calls are seen in two ways: probe effects append to draws_, and the recording device keeps the
// calls that reach it.
class ModelDraw : public test::TWithRenderer<ModelFixture> {
protected:
    void SetUp() override {
        TWithRenderer::SetUp();
        ASSERT_TRUE(renderer_->BeginDraw());
        ASSERT_TRUE(renderer_->Begin3d());
        renderer_->SetWorldMatrix(kBefore);
    }
    void TearDown() override {
        // The renderer may still hold a probe, and probes point into draws_, which is destroyed
        // before the base fixture's members. Dropping the effect here, while the frame is still
        // open, ends that link.
        renderer_->SetEffect(TEffectPtr());
        renderer_->End3d();
        renderer_->EndDraw();
        TWithRenderer::TearDown();
    }
    TEffectPtr Probe(int id) { return boost::make_shared<TProbeEffect>(id, &draws_); }
    // Leaves the entry's flag at its default. Without a bone name the entry hangs on no bone.
    static TModel::TModelMeshData Entry(const TMeshPtr& mesh, const TEffectPtr& effect, const char* bone = "") {
        TModel::TModelMeshData e;
        e.mesh = mesh;
        e.effect = effect;
        e.boneName = TString(bone);
        return e;
    }
    // Gives the effect ids in the order the draws happened, so one comparison checks both which
    // entries were drawn and their order.
    std::vector<int> DrawnEffects() const {
        std::vector<int> ids;
        for (const TProbeDraw& d : draws_) ids.push_back(d.effect);
        return ids;
    }

    // Differs from kWorld in every axis, so a matrix that was put back cannot be mistaken for one
    // that Draw left behind.
    const TMat4 kBefore = TMat4::Translation(-1, -2, -3);
    const TMat4 kWorld = TMat4::Translation(10, 20, 30);
    std::vector<TProbeDraw> draws_;
};

TEST_F(ModelDraw, PlainAndSkeletonlessModelsDrawEachEntryUnderTheWorldMatrix) {
    auto a = test::BoxMesh("a", {0, 0, 0}, {1, 1, 1});
    auto b = test::BoxMesh("b", {0, 0, 0}, {2, 2, 2});
    TEntries entries;
    entries.PushBack(Entry(a, Probe(1)));
    entries.PushBack(Entry(b, Probe(2)));
    // Kept in a variable because the test later asks whether this very effect is the one still
    // active.
    const TEffectPtr last = Probe(3);
    entries.PushBack(Entry(a, last));
    auto plain = boost::make_shared<TModelImpl>(TString("plain"), entries, TMat4::Identity());
    // A null skeleton is allowed: the skinned model then draws its entries just as the plain one
    // does, which the loop checks by running both through the same expectations.
    auto skinned = boost::make_shared<TSkinnedModel>(TString("noskeleton"), TSkeletonPtr(), entries, TMat4::Identity());
    for (TModel* model : {static_cast<TModel*>(plain.get()), static_cast<TModel*>(skinned.get())}) {
        draws_.clear();
        model->Draw(entries, {}, kWorld);
        EXPECT_EQ(DrawnEffects(), (std::vector<int>{1, 2, 3})) << model->GetClassName().CStr();
        ASSERT_EQ(draws_.size(), 3u);
        for (const TProbeDraw& d : draws_) EXPECT_EQ(d.world, kWorld);
        // Vertex 7 is the box corner farthest from the origin. Its x is 2 for mesh b and 1 for
        // mesh a, so this shows that the second draw used the second entry's mesh.
        EXPECT_EQ(draws_[1].normal[7].x, 2.0f);
        // Draw puts the world matrix back but not the effect: the last entry's effect stays active
        // afterwards.
        EXPECT_EQ(renderer_->GetWorldMatrix(), kBefore);
        EXPECT_EQ(renderer_->GetActiveEffect(), last);
    }
    // A plain model made on its own loads on first use (nothing to read: failed) and draws regardless.
    EXPECT_EQ(plain->GetState(), kAssetFailed);
    // Unlike the plain model, a skinned model built from its parts counts as loaded.
    EXPECT_EQ(skinned->GetState(), kAssetLoaded);
}

TEST_F(ModelDraw, EmptyEntryListStillSetsAndRestoresTheWorldMatrix) {
    auto model = boost::make_shared<TSkinnedModel>(TString("m"), TSkeletonPtr(), TEntries(), TMat4::Identity());
    // Drops the calls recorded while the fixture and the model were set up, so that the count
    // below covers Draw alone.
    device_->ClearCalls();
    model->Draw(TEntries(), {}, kWorld);
    size_t worldSets = 0;
    for (const gfx::TRecordedCall& c : device_->Calls())
        worldSets += c.name == "SetTransform" && c.args[0] == gfx::kTransformWorld;
    // One call sets kWorld and the other puts kBefore back; both happen although there is no entry
    // to draw.
    EXPECT_EQ(worldSets, 2u);
    EXPECT_EQ(renderer_->GetWorldMatrix(), kBefore);
    EXPECT_EQ(device_->CountCalls("DrawIndexedPrimitiveUP"), 0u);
}

// The same mesh is drawn with and without an effect. The first pass proves that the setup does
// reach the device, so the zero in the second pass comes from the missing effect.
TEST_F(ModelDraw, AnEntryWithoutEffectDrawsNothing) {
    auto mesh = test::BoxMesh("a", {0, 0, 0}, {1, 1, 1});
    auto lit = boost::make_shared<T3dEffect>();
    for (bool withEffect : {true, false}) {
        TEntries entries;
        entries.PushBack(Entry(mesh, withEffect ? TEffectPtr(lit) : TEffectPtr()));
        TSkinnedModel model(TString("m"), TSkeletonPtr(), entries, TMat4::Identity());
        renderer_->SetEffect(lit);  // an earlier effect does not carry over
        device_->ClearCalls();
        model.Draw(entries, {}, kWorld);
        EXPECT_EQ(device_->CountCalls("DrawIndexedPrimitiveUP"), withEffect ? 1u : 0u) << withEffect;
        // A null effect is still handed to the renderer: it replaces the one set before Draw,
        // leaving no active effect.
        EXPECT_EQ(renderer_->GetActiveEffect(), withEffect ? TEffectPtr(lit) : TEffectPtr());
    }
}

// An arm: "upper" at the root, "fore" one unit along x under it.
TSkeletonPtr Arm() {
    // The parent index refers to a place in this same list, with -1 for a root. Each bone has both
    // a name and a node id, deliberately different here so that tests can tell which one a lookup
    // uses. Each call builds a new skeleton.
    return boost::make_shared<TSkeleton>(
        TString("arm"), std::vector<TBone>{TBone(TString("upper"), TString("upperNode"), -1, TMat4::Identity()),
                                           TBone(TString("fore"), TString("foreNode"), 0, ColumnTranslation(1, 0, 0))});
}

// Four entries share one mesh and differ in bone name: a node id, an unknown id, a bone's own name
// and none. Only the first finds a bone; the others are drawn under the model's world matrix
// instead of being skipped.
TEST_F(ModelDraw, MeshesHangOnBonesByNodeId) {
    auto mesh = test::BoxMesh("a", {0, 0, 0}, {1, 1, 1});
    TEntries entries;
    entries.PushBack(Entry(mesh, Probe(1), "foreNode"));
    entries.PushBack(Entry(mesh, Probe(2), "noSuchNode"));
    entries.PushBack(Entry(mesh, Probe(3), "fore"));  // a bone name, not a node id
    entries.PushBack(Entry(mesh, Probe(4)));
    TSkinnedModel model(TString("m"), Arm(), entries, TMat4::Identity());
    model.Draw(entries, {}, kWorld);
    ASSERT_EQ(draws_.size(), 4u);
    // The bone's world matrix, transposed into the renderer's convention, before the model's.
    EXPECT_EQ(draws_[0].world, TMat4::Translation(1, 0, 0) * kWorld);
    // The same result in plain numbers: the bone's (1, 0, 0) added to the world's (10, 20, 30)
    // gives (11, 20, 30).
    EXPECT_EQ(draws_[0].world, TMat4::Translation(11, 20, 30));
    EXPECT_EQ(draws_[1].world, kWorld);
    EXPECT_EQ(draws_[2].world, kWorld);
    EXPECT_EQ(draws_[3].world, kWorld);
    EXPECT_EQ(renderer_->GetWorldMatrix(), kBefore);
}

// Draws a moving, a still and again the moving model, all sharing one source skeleton. If the pose
// were kept in shared state, the middle draw would show the lifted arm instead of the bind pose.
TEST_F(ModelDraw, TwoModelsOfOneSkeletonPoseApartInOneFrame) {
    auto base = test::BoxMesh("box", {0, 0, 0}, {1, 1, 1});
    // One record for each of the box's eight vertices, in vertex order.
    std::vector<TSkinData> data(8);
    // Bone index 1 counts in the skin's own list of bone names given below, where "fore" is
    // second. A single weight of 1 makes each vertex follow that bone fully.
    for (TSkinData& d : data) d.weights[0] = 1, d.boneIndices[0] = 1;  // all on "fore"
    auto skin = boost::make_shared<TSkinMesh>(TString("skin"), base, data,
                                              std::vector<TMat4>{TMat4::Identity(), ColumnTranslation(-1, 0, 0)},
                                              std::vector<TString>{TString("upper"), TString("fore")});
    TEntries entries;
    entries.PushBack(Entry(skin, Probe(1)));
    const TSkeletonPtr skeleton = Arm();
    TSkinnedModel still(TString("still"), skeleton, entries, TMat4::Identity());
    TSkinnedModel moving(TString("moving"), skeleton, entries, TMat4::Identity());
    // The channel finds its bone by node id. It has one key of each kind: no rotation, translation
    // (1, 5, 0) and scale 1. The translation takes the place of the bone's bind translation, so it
    // repeats the 1 in x to move the arm in y only.
    auto lift = boost::make_shared<TSkeletalAnimation>(
        TString("lift"),
        std::vector<TSkeletalAnimation::Channel>{{TString("foreNode"), {{0, 0, 0, 1}}, {{1, 5, 0}}, {{1, 1, 1}}}},
        1.0f);
    auto playing = boost::make_shared<TPlainInstance>(lift, 1.0f);
    // Made with 0 where the playing one has 1. It must neither change the pose nor be advanced, as
    // the counts at the end show.
    auto silent = boost::make_shared<TPlainInstance>(lift, 0.0f);

    moving.Draw(entries, {playing, silent}, kWorld);
    still.Draw(entries, {}, kWorld);
    moving.Draw(entries, {playing}, kWorld);
    ASSERT_EQ(draws_.size(), 3u);
    // Bind pose: the fore bone's world matrix undoes its inverse bind.
    EXPECT_EQ(draws_[1].normal[7].x, 1.0f);
    // Vertex 7 starts at (1, 1, 1). The inverse bind matrix takes it to (0, 1, 1) and the bone's
    // (1, 0, 0) brings it back to (1, 1, 1).
    EXPECT_EQ(draws_[1].normal[7].y, 1.0f);
    // Lifted by (0, 5, 0) from the bind translation (1, 0, 0).
    EXPECT_EQ(draws_[0].normal[7].y, 6.0f);
    // Here the same vertex goes from (0, 1, 1) by (1, 5, 0) to (1, 6, 1). The third draw matches
    // the first, so the still model's draw in between did not disturb this pose.
    EXPECT_EQ(draws_[2].normal[7].y, 6.0f);
    // One advance for each of the two Draw calls that were given this instance.
    EXPECT_EQ(playing->advances, 2);
    EXPECT_EQ(silent->advances, 0);
    // The models copied the skeleton: the original stays in its bind pose.
    EXPECT_FALSE(skeleton->GetBones()[1].IsPosed());
    // GetSkeleton returns the model's own copy, so a caller holding the source skeleton will not
    // see the model's pose in it.
    EXPECT_NE(still.GetSkeleton(), skeleton);
}

TEST_F(ModelDraw, FindMeshDataKindsAndMatrices) {
    // Two meshes share a name but not a size. A lookup by name stops at the first match in entry
    // order.
    auto first = test::BoxMesh("twin", {0, 0, 0}, {1, 1, 1});
    auto second = test::BoxMesh("twin", {0, 0, 0}, {2, 2, 2});
    TEntries entries;
    entries.PushBack(Entry(first, Probe(1)));
    entries.PushBack(Entry(second, Probe(2)));
    TSkinnedModel model(TString("m"), Arm(), entries, ColumnTranslation(1, 2, 3));
    TModel::TModelMeshData* found = model.FindMeshData(TString("twin"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mesh, first);
    // The result points into the model's own list rather than at a copy, so changes made through
    // it reach the model.
    EXPECT_EQ(found, &*model.GetMeshData().begin());
    // Names are compared with case.
    EXPECT_EQ(model.FindMeshData(TString("Twin")), nullptr);
    // The identity comes back even for a node id the skeleton has, at a time other than zero;
    // poses are not read through this method.
    EXPECT_EQ(model.GetMatrix(TString("foreNode"), 3.5f), TMat4::Identity());
    EXPECT_EQ(model.GetTransform(), ColumnTranslation(1, 2, 3));

    EXPECT_EQ(model.GetClassName(), TString("TSkinnedModel"));
    // A skinned model answers to its own class and to each base up to TAsset, but not to the
    // unrelated TMesh. The plain model below shows that the relation runs one way only.
    EXPECT_TRUE(model.IsKindOf(TSkinnedModel::ClassId()));
    EXPECT_TRUE(model.IsKindOf(TModelImpl::ClassId()));
    EXPECT_TRUE(model.IsKindOf(TModel::ClassId()));
    EXPECT_TRUE(model.IsKindOf(TAsset::ClassId()));
    EXPECT_FALSE(model.IsKindOf(TMesh::ClassId()));
    TModelImpl plain(TString("p"), entries, TMat4::Identity());
    EXPECT_EQ(plain.GetClassName(), TString("TModelImpl"));
    EXPECT_FALSE(plain.IsKindOf(TSkinnedModel::ClassId()));
}

// ---- cameras -----------------------------------------------------------------------

TEST(Camera, StartsAtTheIdentityAndWritesItsRows) {
    TCameraImpl camera(TString("cam"));
    // A camera made by name alone is loaded at once and needs no file.
    EXPECT_EQ(camera.GetState(), kAssetLoaded);
    EXPECT_EQ(camera.GetMatrix(), TMat4::Identity());
    EXPECT_EQ(camera.GetClassName(), TString("TCameraImpl"));
    EXPECT_TRUE(camera.IsKindOf(TCamera::ClassId()));
    EXPECT_TRUE(camera.IsKindOf(TAsset::ClassId()));
    // Sixteen different values, so a swapped row or column would show. Counting along the rows,
    // the fourth value of the second row is 8 and the third value of the last row is 15.
    const TMat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    camera.SetMatrix(m);
    CvProtoBuf::Camera message;
    camera.WriteProto(&message);
    EXPECT_EQ(message.name(), "cam");
    ASSERT_TRUE(message.has_matrix());
    EXPECT_EQ(message.matrix().row0().x(), 1.0f);
    EXPECT_EQ(message.matrix().row1().w(), 8.0f);
    EXPECT_EQ(message.matrix().row3().z(), 15.0f);
    EXPECT_EQ(Mat4FromProto(message.matrix()), m);
}

// ---- messages ----------------------------------------------------------------------

TEST(ModelProto, MeshesWriteTheirFields) {
    auto normal = test::BoxMesh("box", {0, 0, 0}, {1, 2, 3});
    CvProtoBuf::Mesh m;
    normal->WriteProto(&m);
    EXPECT_EQ(m.name(), "box");
    EXPECT_EQ(m.vertex_type(), CvProtoBuf::VERTEX_POSITION_NORMAL_UV);
    // An unset enum field reads as its default, so the value alone would not prove that the writer
    // set it.
    EXPECT_TRUE(m.has_vertex_type());
    EXPECT_EQ(m.primitive_type(), CvProtoBuf::PRIMITIVE_TRIANGLE_LIST);
    EXPECT_TRUE(m.has_primitive_type());
    // Six faces of two triangles with three indices each make 36, over eight shared corners.
    ASSERT_EQ(m.indices_size(), 36);
    EXPECT_EQ(m.indices(1), 2u);
    ASSERT_EQ(m.vertices_size(), 8);
    EXPECT_EQ(m.vertices(7).position().z(), 3.0f);
    EXPECT_TRUE(m.vertices(7).has_normal());
    EXPECT_FALSE(m.vertices(7).has_color());

    // The lit vertex lists position, colour and texture coordinates, and has no normal. The vertex
    // type picks which fields are written: this mesh gets a colour and no normal, the box above
    // the reverse.
    TMeshImpl lit(TString("fan"), std::vector<TLitVertex>{{1, 2, 3, 0x80FF0000u, 0.5f, 0.25f}}, {0}, kPrimTriangleFan);
    CvProtoBuf::Mesh l;
    lit.WriteProto(&l);
    EXPECT_EQ(l.vertex_type(), CvProtoBuf::VERTEX_POSITION_COLOR_UV);
    EXPECT_EQ(l.primitive_type(), CvProtoBuf::PRIMITIVE_TRIANGLE_FAN);
    ASSERT_EQ(l.vertices_size(), 1);
    EXPECT_EQ(l.vertices(0).color().argb(), 0x80FF0000u);
    EXPECT_EQ(l.vertices(0).tex_coord().y(), 0.25f);
    EXPECT_FALSE(l.vertices(0).has_normal());

    // A skin mesh's inherited mesh writer writes nothing.
    TSkinData d;
    // Bones 3 and 1 are written with their weights. The zero weight in the third slot ends the
    // list, so a vertex has to keep its used slots at the front.
    d.boneIndices[0] = 3, d.weights[0] = 0.5f;
    d.boneIndices[1] = 1, d.weights[1] = 0.5f;
    d.boneIndices[2] = 2, d.weights[2] = 0.0f;
    d.boneIndices[3] = 4, d.weights[3] = 0.7f;  // after the first zero: left out
    TSkinMesh skin(TString("skin"), normal, std::vector<TSkinData>(8, d),
                   {ColumnTranslation(1, 0, 0), ColumnTranslation(0, 2, 0)}, {TString("a"), TString("b")});
    CvProtoBuf::Mesh nothing;
    // The cast to the base class picks the writer that takes a Mesh message; the call further down
    // uses the one for Skin.
    static_cast<TMesh&>(skin).WriteProto(&nothing);
    EXPECT_FALSE(nothing.has_name());
    CvProtoBuf::Skin s;
    skin.WriteProto(&s);
    EXPECT_EQ(s.name(), "skin");
    ASSERT_EQ(s.vertex_skin_data_size(), 8);
    ASSERT_EQ(s.vertex_skin_data(0).bone_indices_size(), 2);
    EXPECT_EQ(s.vertex_skin_data(0).bone_indices(0), 3u);
    EXPECT_EQ(s.vertex_skin_data(0).bone_indices(1), 1u);
    ASSERT_EQ(s.vertex_skin_data(0).weights_size(), 2);
    EXPECT_EQ(s.vertex_skin_data(0).weights(1), 0.5f);
    // The base mesh travels whole inside the skin message, with its own name and all its vertices.
    EXPECT_EQ(s.mesh().name(), "box");
    EXPECT_EQ(s.mesh().vertices_size(), 8);
    ASSERT_EQ(s.bone_names_size(), 2);
    EXPECT_EQ(s.bone_names(1), "b");
    ASSERT_EQ(s.inverse_bind_matrices_size(), 2);
    // Translations sit in the fourth column, so the 2 in y appears as w of row 1, and the other
    // matrix's 1 in x as w of row 0.
    EXPECT_EQ(s.inverse_bind_matrices(1).row1().w(), 2.0f);
    EXPECT_EQ(s.inverse_bind_matrices(0).row0().w(), 1.0f);
    // The whole message is complete: it serialises and parses back.
    std::string bytes;
    ASSERT_TRUE(s.SerializeToString(&bytes));
    CvProtoBuf::Skin back;
    EXPECT_TRUE(back.ParseFromString(bytes));
}

TEST(ModelProto, SkeletonsWriteParentsRotationsAndTranslations) {
    const float h = std::sqrt(0.5f);
    // In x, y, z, w order this is a quarter turn about z, since sine and cosine of 45 degrees are
    // both h.
    TMat4 bind = QuatToMatrix({0, 0, h, h});
    // Fills only the fourth column and so leaves the rotation as it is. The writer has to split
    // this matrix into a rotation and a translation again.
    bind(0, 3) = 1, bind(1, 3) = 2, bind(2, 3) = 3;
    TSkeleton skeleton(TString("rig"), {TBone(TString("root"), TString("rootN"), -1, TMat4::Identity()),
                                        TBone(TString("child"), TString("childN"), 0, bind),
                                        TBone(TString("grand"), TString("grandN"), 1, TMat4::Identity())});
    CvProtoBuf::Skeleton m;
    skeleton.WriteProto(&m);
    EXPECT_EQ(m.name(), "rig");
    ASSERT_EQ(m.bones_size(), 3);
    // The root's -1 must be written out, because leaving the field out already stands for parent
    // 0.
    EXPECT_TRUE(m.bones(0).has_parent_index());
    EXPECT_EQ(m.bones(0).parent_index(), -1);
    EXPECT_FALSE(m.bones(1).has_parent_index());  // parent 0 is left out
    EXPECT_EQ(m.bones(2).parent_index(), 1);
    EXPECT_EQ(m.bones(1).name(), "child");
    EXPECT_EQ(m.bones(1).node_id(), "childN");
    EXPECT_EQ(m.bones(1).translation().x(), 1.0f);
    EXPECT_EQ(m.bones(1).translation().z(), 3.0f);
    EXPECT_NEAR(m.bones(1).rotation().components().z(), h, 1e-6f);
    EXPECT_NEAR(m.bones(1).rotation().components().w(), h, 1e-6f);
    // An identity matrix comes out as the identity quaternion, with w equal to 1.
    EXPECT_EQ(m.bones(0).rotation().components().w(), 1.0f);
    // -1 is written as a ten-byte varint.
    std::string bytes;
    ASSERT_TRUE(m.bones(0).SerializeToString(&bytes));
    // A negative number is widened to 64 bits, which takes ten bytes at seven bits each. The
    // pattern is eleven bytes long because the field's tag comes first.
    EXPECT_NE(bytes.find(std::string("\x18\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 11)), std::string::npos);
}

TEST(ModelProto, AnimationsWriteKeysInChannelOrder) {
    // Channel "b" comes before "a", so a writer that sorted by name would fail. The channels also
    // differ in key count, two against one.
    TSkeletalAnimation animation(
        TString("walk"),
        {{TString("b"), {{0, 0, 0, 1}, {0, 1, 0, 0}}, {{1, 0, 0}, {2, 0, 0}}, {{1, 1, 1}, {3, 3, 3}}},
         {TString("a"), {{1, 0, 0, 0}}, {{7, 8, 9}}, {{4, 5, 6}}}},
        2.5f);
    CvProtoBuf::SkeletalAnimation m;
    animation.ToProto(&m);
    EXPECT_EQ(m.name(), "walk");
    EXPECT_EQ(m.length(), 2.5f);
    ASSERT_EQ(m.channels_size(), 2);
    EXPECT_EQ(m.channels(0).name(), "b");
    EXPECT_EQ(m.channels(1).name(), "a");
    ASSERT_EQ(m.channels(0).rotations_size(), 2);
    ASSERT_EQ(m.channels(0).translations_size(), 2);
    ASSERT_EQ(m.channels(0).scales_size(), 2);
    EXPECT_EQ(m.channels(0).rotations(1).components().y(), 1.0f);
    EXPECT_EQ(m.channels(0).translations(1).x(), 2.0f);
    EXPECT_EQ(m.channels(0).scales(1).z(), 3.0f);
    EXPECT_EQ(m.channels(1).translations(0).z(), 9.0f);
    EXPECT_EQ(m.channels(1).scales(0).x(), 4.0f);
}

class ModelProtoFixture : public test::TTextureFixture {
protected:
    ModelProtoFixture() : TTextureFixture("hvmodelproto-") {}
};

// Writes one entry with an effect and a bone name and one bare entry, first from a skinned model
// and then from a plain one, to separate what all models write from what the skeleton adds.
TEST_F(ModelProtoFixture, ModelsWriteEntriesTransformAndSkeleton) {
    auto mesh = test::BoxMesh("box", {0, 0, 0}, {1, 1, 1});
    auto lit = boost::make_shared<T3dEffect>();
    TEntries entries;
    TModel::TModelMeshData withEffect;
    withEffect.mesh = mesh;
    withEffect.effect = lit;
    withEffect.boneName = TString("foreNode");
    entries.PushBack(withEffect);
    TModel::TModelMeshData bare;
    bare.mesh = mesh;
    // The other entry keeps the default flag, which is expected to be true below, so both values
    // are covered.
    bare.flag = false;
    entries.PushBack(bare);
    TSkinnedModel model(TString("arm"), Arm(), entries, ColumnTranslation(4, 5, 6));
    CvProtoBuf::Model m;
    model.WriteProto(&m);
    EXPECT_EQ(m.name(), "arm");
    EXPECT_EQ(Mat4FromProto(m.transform()), ColumnTranslation(4, 5, 6));
    ASSERT_TRUE(m.has_skeleton());
    EXPECT_EQ(m.skeleton().name(), "arm");
    EXPECT_EQ(m.skeleton().bones_size(), 2);
    ASSERT_EQ(m.mesh_data_size(), 2);
    EXPECT_EQ(m.mesh_data(0).mesh_name(), "box");
    EXPECT_TRUE(m.mesh_data(0).entry_flag());
    EXPECT_EQ(m.mesh_data(0).bone_name(), "foreNode");
    ASSERT_TRUE(m.mesh_data(0).has_effect());
    EXPECT_TRUE(m.mesh_data(0).effect().has_effect_3d());
    EXPECT_FALSE(m.mesh_data(1).has_effect());
    // False is written out as well, so a reader can tell it from a flag that was left out.
    EXPECT_TRUE(m.mesh_data(1).has_entry_flag());
    EXPECT_FALSE(m.mesh_data(1).entry_flag());

    TModelImpl plain(TString("plain"), entries, TMat4::Identity());
    CvProtoBuf::Model p;
    plain.WriteProto(&p);
    // Without a skeleton the field stays unset, while the same two entries and the transform are
    // still written.
    EXPECT_FALSE(p.has_skeleton());
    EXPECT_EQ(p.mesh_data_size(), 2);
    EXPECT_EQ(Mat4FromProto(p.transform()), TMat4::Identity());
}

}  // namespace
}  // namespace CV50
