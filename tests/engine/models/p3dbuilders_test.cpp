// The builders from p3d messages: refusals and their log lines, 16-bit
// indices, absent fields, mesh entries found through the registry, and every
// object's own message read back into the same object.
#include "engine/models/p3dbuilders.h"

#include <gtest/gtest.h>

#include "engine/p3d/camera.pb.h"
#include "engine/p3d/model.pb.h"
#include "engine/p3d/skeletalanimation.pb.h"
#include "engine/p3d/skeleton.pb.h"
#include "engine/p3d/skin.pb.h"
#include "tests/engine/models/p3dtestkit.h"

namespace CV50 {
namespace {

using test::FillMesh;
using test::FillSkeleton;
using test::Str;

// Feeds hand-made messages to the builder functions under a short container name and checks three
// results: the returned object, the registry entry under "container<item>", and the number of log
// lines. Because the registry does not keep objects alive, a test holds the returned pointer for
// as long as a lookup or a model entry needs it. The last test turns the path round, writing each
// built object back to a message and comparing the bytes.
class P3dBuilders : public test::TP3dFixture {};

TEST_F(P3dBuilders, MeshRefusals) {
    test::TP3dLog log;
    CvProtoBuf::Mesh typeThree;
    FillMesh(&typeThree, "Three", 3, 3);
    EXPECT_FALSE(MeshFromProto(TString("b"), typeThree));
    EXPECT_EQ(log.Count("cannot create a mesh with unknown vertex type 3"), 1) << log.Text();

    // Only the name is set, so there are no vertices to build from.
    CvProtoBuf::Mesh empty;
    empty.set_name("Empty");
    EXPECT_FALSE(MeshFromProto(TString("b"), empty));

    // An index past the vertices would be refused by every draw: refused once here.
    CvProtoBuf::Mesh past;
    FillMesh(&past, "Past", 3);
    // With three vertices the valid indices are 0 to 2, which makes 3 the first one out of range.
    past.add_indices(3);
    EXPECT_FALSE(MeshFromProto(TString("b"), past));
    EXPECT_EQ(log.Count("b<Past>"), 1) << log.Text();
    EXPECT_FALSE(manager_->FindAsset(TString("b<Past>")));
    EXPECT_FALSE(manager_->FindAsset(TString("b<Three>")));
    EXPECT_FALSE(manager_->FindAsset(TString("b<Empty>")));
}

TEST_F(P3dBuilders, IndicesKeepTheirLow16Bits) {
    CvProtoBuf::Mesh m;
    FillMesh(&m, "Big", 4465);
    // 70000 - 65536 = 4464, the last of the 4465 vertices. The mesh is accepted, so the range
    // check works on the shortened value, not on 70000.
    m.add_indices(70000);
    TMeshImplPtr mesh = MeshFromProto(TString("b"), m);
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->GetIndexCount(), 4u);
    EXPECT_EQ(mesh->GetIndices()[3], 4464);
    EXPECT_EQ(manager_->FindAsset(TString("b<Big>")).get(), mesh.get());
}

TEST_F(P3dBuilders, ModelFields) {
    CvProtoBuf::Mesh body;
    FillMesh(&body, "Body");
    // The registry holds weak pointers: the container's list owns the mesh.
    TMeshImplPtr bodyMesh = MeshFromProto(TString("b"), body);
    ASSERT_TRUE(bodyMesh);

    CvProtoBuf::Model m;
    m.set_name("Hero");
    FillSkeleton(m.mutable_skeleton());
    // Sets nothing but the mesh name, so this entry shows the defaults: flag off, no effect, empty
    // bone name.
    m.add_mesh_data()->set_mesh_name("Body");
    m.add_mesh_data()->set_mesh_name("Missing");
    CvProtoBuf::Model_MeshData* hung = m.add_mesh_data();
    hung->set_mesh_name("Body");
    hung->set_entry_flag(true);
    hung->set_bone_name("rootNode");
    // Touching the submessage is enough to mark it present; an effect with no fields of its own
    // set still has to be built.
    hung->mutable_effect()->mutable_effect_3d();
    // Entries give the bare mesh name, which is looked up within the container "b"; the mesh
    // therefore has to be built, and still be held, before the model.
    TModelPtr model = SkinnedModelFromProto(TString("b"), m);
    ASSERT_TRUE(model);
    EXPECT_EQ(manager_->FindAsset(TString("b<Hero>")).get(), model.get());
    // No transform: the all-zero matrix, not the identity.
    EXPECT_EQ(model->GetTransform(), TMat4());
    // The entry naming no registered mesh is dropped.
    ASSERT_EQ(model->GetMeshData().Size(), 2u);
    // "Missing" stood between the two kept entries, so the front is the bare one and the back the
    // one with all fields set.
    const TModel::TModelMeshData& first = model->GetMeshData().Front();
    const TModel::TModelMeshData& second = model->GetMeshData().Back();
    EXPECT_FALSE(first.flag);
    EXPECT_FALSE(first.effect);
    EXPECT_TRUE(first.boneName.IsEmpty());
    EXPECT_TRUE(second.flag);
    EXPECT_TRUE(second.effect);
    EXPECT_EQ(Str(second.boneName), "rootNode");

    // Without a skeleton no model is built, and nothing is registered.
    m.set_name("Static");
    // The mesh entries stay as they were, so the missing skeleton is what stops this model.
    m.clear_skeleton();
    EXPECT_FALSE(SkinnedModelFromProto(TString("b"), m));
    EXPECT_FALSE(manager_->FindAsset(TString("b<Static>")));
}

TEST_F(P3dBuilders, SkinMeshes) {
    test::TP3dLog log;
    CvProtoBuf::Skin s;
    s.set_name("Skin");
    FillMesh(s.mutable_mesh(), "Inner");
    s.add_bone_names("root");
    Mat4ToProto(TMat4::Identity(), s.add_inverse_bind_matrices());
    // Five influences and four weights: the first four are kept, the missing
    // weight reads 0.
    CvProtoBuf::Skin_VertexSkinData* d = s.add_vertex_skin_data();
    // The kept indices are 1, 2, 3 and 4, which puts 4 in the last slot and loses the 5. Only
    // three weights are given, so slot 3 has an index but a weight of 0.
    for (uint32_t i : {1u, 2u, 3u, 4u, 5u}) d->add_bone_indices(i);
    for (float w : {0.4f, 0.3f, 0.2f}) d->add_weights(w);
    TSkinMeshPtr skin = SkinMeshFromProto(TString("b"), s);
    ASSERT_TRUE(skin);
    EXPECT_EQ(manager_->FindAsset(TString("b<Skin>")).get(), skin.get());
    // The inner mesh is registered under its own name.
    EXPECT_EQ(manager_->FindAsset(TString("b<Inner>")).get(), skin->GetBaseMesh().get());
    ASSERT_EQ(skin->GetSkinData().size(), 1u);
    const TSkinData& data = skin->GetSkinData()[0];
    EXPECT_EQ(data.boneIndices[3], 4);
    EXPECT_FLOAT_EQ(data.weights[2], 0.2f);
    EXPECT_EQ(data.weights[3], 0.0f);

    // A skin whose mesh yields no mesh yields no skin mesh.
    s.set_name("Broken");
    // The skin still carries its five-influence vertex, yet the count below allows just one line
    // naming it: the refusal, without a second line about its vertices.
    s.mutable_mesh()->set_vertex_type(CvProtoBuf::VertexType(4));
    EXPECT_FALSE(SkinMeshFromProto(TString("b"), s));
    EXPECT_FALSE(manager_->FindAsset(TString("b<Broken>")));
    EXPECT_EQ(log.Count("b<Broken>"), 1) << log.Text();
}

// A file whose every skin vertex has five influences: one line for the skin,
// not one per vertex.
TEST_F(P3dBuilders, SkinVerticesOutsideTheFormatLogOneLinePerSkin) {
    test::TP3dLog log;
    // Large enough that a line per vertex would be plain to see, and still below the 65536
    // vertices that 16-bit indices can reach.
    constexpr int kVertices = 60000;
    CvProtoBuf::P3dFile file;
    CvProtoBuf::Skin* s = file.add_skins();
    s->set_name("Crowd");
    FillMesh(s->mutable_mesh(), "CrowdMesh", kVertices);
    s->add_bone_names("root");
    Mat4ToProto(TMat4::Identity(), s->add_inverse_bind_matrices());
    for (int v = 0; v < kVertices; ++v) {
        CvProtoBuf::Skin_VertexSkinData* d = s->add_vertex_skin_data();
        // All five influences name bone 0, the only bone of this skin, so the number of influences
        // is the only thing out of the ordinary.
        for (uint32_t i : {0u, 0u, 0u, 0u, 0u}) d->add_bone_indices(i);
        for (float w : {0.2f, 0.2f, 0.2f, 0.2f, 0.2f}) d->add_weights(w);
    }
    // Goes through a real file load, so the name in the log line comes from the path without its
    // extension.
    AddFile("crowd/crowd.p3d", file);
    TP3dFilePtr loaded = LoadNow("crowd/crowd.p3d");
    EXPECT_EQ(loaded->GetState(), kAssetLoaded);
    // Counts the phrase alone first, to catch a line with different wording or numbers around it;
    // the next check pins the full text. The log is cut to 2000 characters because a failure here
    // could mean 60000 lines.
    EXPECT_EQ(log.Count("four of each are read"), 1) << log.Text().substr(0, 2000);
    EXPECT_EQ(log.Count("Warning: skin crowd/crowd<Crowd>: 60000 vertices with more than four bone indices or "
                        "missing weights; four of each are read"),
              1)
        << log.Text().substr(0, 2000);
}

TEST_F(P3dBuilders, ShortKeyListsSampleAsMissingKeys) {
    CvProtoBuf::SkeletalAnimation m;
    m.set_name("Walk");
    m.set_length(1.0f);
    CvProtoBuf::SkeletalAnimation_AnimationChannel* c = m.add_channels();
    c->set_name("node");
    // The channel has three rotation keys, one translation key and no scale key.
    for (int k = 0; k < 3; ++k) QuatToProto(TVec4(0, 0, 0, 1), c->add_rotations());
    Vec3ToProto(TVec3(5, 6, 7), c->add_translations());
    TSkeletalAnimationPtr animation = SkeletalAnimationFromProto(TString("b"), m);
    ASSERT_TRUE(animation);
    EXPECT_EQ(manager_->FindAsset(TString("b<Walk>")).get(), animation.get());
    TVec4 r;
    TVec3 t, scale;
    ASSERT_TRUE(animation->Sample(TString("node"), 0.0f, &r, &t, &scale));
    EXPECT_EQ(t, TVec3(5, 6, 7));
    EXPECT_EQ(scale, TVec3(1, 1, 1));
    // Time 1 is the end of the animation, where only the rotation has a key. The missing
    // translation reads as zero instead of holding (5, 6, 7), and a missing scale reads as one at
    // both times.
    ASSERT_TRUE(animation->Sample(TString("node"), 1.0f, &r, &t, &scale));
    EXPECT_EQ(t, TVec3(0, 0, 0));
    EXPECT_EQ(scale, TVec3(1, 1, 1));
}

TEST_F(P3dBuilders, CamerasAndBones) {
    CvProtoBuf::Camera c;
    c.set_name("Cam");
    TCameraPtr camera = CameraFromProto(TString("b"), c);
    ASSERT_TRUE(camera);
    EXPECT_EQ(Str(camera->GetName()), "Cam");
    // As with a model's transform, an absent matrix reads as all zeros.
    EXPECT_EQ(camera->GetMatrix(), TMat4());
    // The camera is still held here, so the empty lookup means it was never registered, not that
    // its entry expired.
    EXPECT_FALSE(manager_->FindAsset(TString("b<Cam>")));

    CvProtoBuf::Skeleton_Bone b;
    b.set_name("elbow");
    b.set_node_id("elbowNode");
    b.set_parent_index(0);
    // The identity rotation leaves the bind matrix with nothing but the translation, which belongs
    // in the fourth column.
    QuatToProto(TVec4(0, 0, 0, 1), b.mutable_rotation());
    Vec3ToProto(TVec3(1.5f, 2, 3), b.mutable_translation());
    const TBone bone = BoneFromProto(b);
    EXPECT_EQ(Str(bone.GetNodeId()), "elbowNode");
    EXPECT_EQ(bone.GetParentIndex(), 0);
    TMat4 expected = TMat4::Identity();
    expected(0, 3) = 1.5f, expected(1, 3) = 2, expected(2, 3) = 3;
    EXPECT_EQ(bone.GetBindMatrix(), expected);
}

// Every sample item written by its own WriteProto and built again writes the
// same message.
TEST_F(P3dBuilders, WrittenObjectsReadBackTheSame) {
    // The sphere names its ramp; present as a file, the name reads back.
    AddFile(p3dwriter::kSphereRampName, p3dwriter::SphereRampPng());
    // The samples share the container name "rt". The owned list ends with each pass, so the
    // entries of one sample are gone before the next one is built.
    for (const CvProtoBuf::P3dFile& f :
         {p3dwriter::SkinnedArmSample(), p3dwriter::LitBoxSample(), p3dwriter::InkedSphereSample()}) {
        for (const auto& m : f.skeletal_animations()) {
            CvProtoBuf::SkeletalAnimation again;
            SkeletalAnimationFromProto(TString("rt"), m)->ToProto(&again);
            // Comparing bytes also notices field presence: a default written out where the source
            // left the field unset would change the message.
            EXPECT_EQ(again.SerializeAsString(), m.SerializeAsString()) << m.name();
        }
        for (const auto& m : f.cameras()) {
            CvProtoBuf::Camera again;
            CameraFromProto(TString("rt"), m)->WriteProto(&again);
            EXPECT_EQ(again.SerializeAsString(), m.SerializeAsString()) << m.name();
        }
        std::vector<TAssetPtr> owned;  // as the container's lists own them
        // Meshes and skins come before the models, whose entries find them by name. An entry that
        // found nothing would be dropped, and the model's message would come back shorter.
        for (const auto& m : f.meshes()) {
            CvProtoBuf::Mesh again;
            TMeshImplPtr mesh = MeshFromProto(TString("rt"), m);
            owned.push_back(mesh);
            mesh->WriteProto(&again);
            EXPECT_EQ(again.SerializeAsString(), m.SerializeAsString()) << m.name();
        }
        for (const auto& m : f.skins()) {
            CvProtoBuf::Skin again;
            TSkinMeshPtr skin = SkinMeshFromProto(TString("rt"), m);
            // Also keeps the skin's inner mesh alive, since the skin holds it.
            owned.push_back(skin);
            skin->WriteProto(&again);
            EXPECT_EQ(again.SerializeAsString(), m.SerializeAsString()) << m.name();
        }
        for (const auto& m : f.models()) {
            CvProtoBuf::Model again;
            TModelPtr model = SkinnedModelFromProto(TString("rt"), m);
            ASSERT_TRUE(model) << m.name();
            model->WriteProto(&again);
            EXPECT_EQ(again.SerializeAsString(), m.SerializeAsString()) << m.name();
        }
    }
}

}  // namespace
}  // namespace CV50
