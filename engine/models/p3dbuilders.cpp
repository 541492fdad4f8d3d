/*
 * Converts parsed p3d messages into engine objects and enters the named ones in the asset
 * manager's registry. The registry also links the builders: meshes and skins are registered by
 * name, and ModelMeshDataFromProto later looks them up by that name, so they must be built before
 * the models that use them. Skeletons bypass the registry and go straight from their message into
 * the model. Input that cannot be used gives an empty pointer, which callers have to test.
 */
#include "engine/models/p3dbuilders.h"

#include <algorithm>
#include <vector>

#include <boost/make_shared.hpp>

#include "engine/p3d/camera.pb.h"
#include "engine/p3d/mesh.pb.h"
#include "engine/p3d/model.pb.h"
#include "engine/p3d/protoconvert.h"
#include "engine/p3d/skeletalanimation.pb.h"
#include "engine/p3d/skeleton.pb.h"
#include "engine/p3d/skin.pb.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/render/effect.h"

namespace CV50 {

namespace {

// Registration and lookup both form their key here, so they cannot drift apart: base "hero.p3d"
// and name "body" give "hero.p3d<body>".
TString ItemName(const TString& base, const TString& name) { return base + TString("<") + name + TString(">"); }

// Without a manager the failure is only logged; the builder still returns its asset, but no lookup
// by name will find it.
void Register(const TString& base, const TString& name, const TAssetPtr& asset) {
    if (TAssetManager* manager = GetAssetManager()) {
        manager->RegisterAsset(ItemName(base, name), asset, false);
    } else {
        DebugLog(FormatArgs("ERROR: no asset manager to register %s with", ItemName(base, name)));
    }
}

TString Text(const std::string& s) { return TString::FromBytes(s); }

}  // namespace

// Every refusal comes before Register, so a rejected mesh leaves nothing in the registry for a
// model to pick up.
TMeshImplPtr MeshFromProto(const TString& base, const CvProtoBuf::Mesh& message) {
    const TString name = Text(message.name());
    const int32_t primitive = PrimitiveFromProto(message.primitive_type());
    const int count = message.vertices_size();
    if (count == 0) return TMeshImplPtr();
    std::vector<uint16_t> indices(size_t(message.indices_size()));
    for (int i = 0; i < message.indices_size(); ++i) indices[size_t(i)] = uint16_t(message.indices(i));
    const int type = message.vertex_type();
    // Type 1 is read as TNormalVertex and type 2 as TLitVertex. Anything else leaves here, so the
    // else branch further down can only mean 2.
    if (type != 1 && type != 2) {
        DebugLog(FormatArgs("cannot create a mesh with unknown vertex type %d", type));
        return TMeshImplPtr();
    }
    // The draw cache refuses such a mesh on every draw: refuse it once here.
    const auto past = std::find_if(indices.begin(), indices.end(), [count](uint16_t i) { return int(i) >= count; });
    // One bad index drops the whole mesh: with 3 vertices the indices 0 to 2 pass and a 3 is
    // refused. A mesh without indices passes.
    if (past != indices.end()) {
        DebugLog(FormatArgs("ERROR: mesh %s: index %d reaches past its %d vertices; mesh dropped", ItemName(base, name),
                            int(*past), count));
        return TMeshImplPtr();
    }
    // The two vertex classes need vectors of their own, hence the two branches. Both vectors are
    // moved into the mesh and must not be read afterwards.
    TMeshImplPtr mesh;
    if (type == 1) {
        std::vector<TNormalVertex> vertices(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) vertices[size_t(i)] = NormalVertexFromProto(message.vertices(i));
        mesh = boost::make_shared<TMeshImpl>(name, std::move(vertices), std::move(indices), primitive);
    } else {
        std::vector<TLitVertex> vertices(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) vertices[size_t(i)] = LitVertexFromProto(message.vertices(i));
        mesh = boost::make_shared<TMeshImpl>(name, std::move(vertices), std::move(indices), primitive);
    }
    Register(base, name, mesh);
    return mesh;
}

// The inner mesh goes through MeshFromProto, so whatever makes that refuse drops the skin too. The
// warning about surplus bone data waits until the inner mesh exists, so a dropped skin does not
// log it as well.
TSkinMeshPtr SkinMeshFromProto(const TString& base, const CvProtoBuf::Skin& message) {
    const TString name = Text(message.name());
    std::vector<TSkinData> skinData(size_t(message.vertex_skin_data_size()));
    int outsideCount = 0;
    for (int i = 0; i < message.vertex_skin_data_size(); ++i) {
        // Fresh for each vertex, so the sum counts vertices and not surplus bones: a vertex with
        // six bone indices adds 1.
        bool outside = false;
        skinData[size_t(i)] = SkinDataFromProto(message.vertex_skin_data(i), &outside);
        outsideCount += outside;
    }
    TMeshImplPtr inner = MeshFromProto(base, message.mesh());
    if (!inner) {
        DebugLog(FormatArgs("ERROR: skin mesh %s: its mesh yields no mesh; skin dropped", ItemName(base, name)));
        return TSkinMeshPtr();
    }
    // One line per skin: a line per vertex would flood the log and slow the load.
    if (outsideCount > 0)
        DebugLog(FormatArgs(
            "Warning: skin %s: %d vertices with more than four bone indices or missing weights; four of each are read",
            ItemName(base, name), outsideCount));
    std::vector<TString> boneNames;
    boneNames.reserve(size_t(message.bone_names_size()));
    for (const std::string& bone : message.bone_names()) boneNames.push_back(Text(bone));
    std::vector<TMat4> inverseBind;
    inverseBind.reserve(size_t(message.inverse_bind_matrices_size()));
    for (const CvProtoBuf::Mat4& m : message.inverse_bind_matrices()) inverseBind.push_back(Mat4FromProto(m));
    auto skin = boost::make_shared<TSkinMesh>(name, inner, std::move(skinData), inverseBind, std::move(boneNames));
    Register(base, name, skin);
    return skin;
}

// Entries follow message order with unresolved ones left out, so positions can shift: meshes A, B,
// C with B unregistered give the list A, C.
TModel::TMeshDataList ModelMeshDataFromProto(const TString& base, const CvProtoBuf::Model& message) {
    TModel::TMeshDataList entries;
    TAssetManager* manager = GetAssetManager();
    if (manager == nullptr) return entries;
    for (const CvProtoBuf::Model_MeshData& m : message.mesh_data()) {
        // Skins are found here too, being registered under the same scheme. A name that belongs to
        // another kind of asset, such as an animation, fails the cast and drops the entry.
        TMeshPtr mesh = AssetCast<TMesh>(manager->FindAsset(ItemName(base, Text(m.mesh_name()))));
        if (!mesh) continue;
        TModel::TModelMeshData entry;
        entry.mesh = mesh;
        entry.flag = m.entry_flag();
        entry.boneName = Text(m.bone_name());
        if (m.has_effect()) entry.effect = CreateEffectFromProto(base, m.effect());
        entries.PushBack(entry);
    }
    return entries;
}

TModelPtr ModelFromProto(const TString& base, const CvProtoBuf::Model& message) { return TModelPtr(); }

TModelPtr SkinnedModelFromProto(const TString& base, const CvProtoBuf::Model& message) {
    if (!message.has_skeleton()) return ModelFromProto(base, message);
    // A skeleton message without bones still gives a skeleton object, so the model is built as a
    // skinned one either way.
    TSkeletonPtr skeleton = SkeletonFromProto(base, message.skeleton());
    const TModel::TMeshDataList entries = ModelMeshDataFromProto(base, message);
    const TString name = Text(message.name());
    auto model = boost::make_shared<TSkinnedModel>(name, skeleton, entries, Mat4FromProto(message.transform()));
    Register(base, name, model);
    return model;
}

TBone BoneFromProto(const CvProtoBuf::Skeleton_Bone& message) {
    // The rotation has to come first, because it sets the whole matrix; the translation then goes
    // into the last column, (1, 2, 3) landing in rows 0, 1 and 2 of it.
    TMat4 bind = QuatToMatrix(QuatFromProto(message.rotation()));
    const TVec3 t = Vec3FromProto(message.translation());
    bind(0, 3) = t.x;
    bind(1, 3) = t.y;
    bind(2, 3) = t.z;
    return TBone(Text(message.name()), Text(message.node_id()), message.parent_index(), bind);
}

// Bones must keep the message order, since a parent index is a position in this list.
TSkeletonPtr SkeletonFromProto(const TString& base, const CvProtoBuf::Skeleton& message) {
    std::vector<TBone> bones;
    bones.reserve(size_t(message.bones_size()));
    for (const CvProtoBuf::Skeleton_Bone& bone : message.bones()) bones.push_back(BoneFromProto(bone));
    return boost::make_shared<TSkeleton>(Text(message.name()), bones);
}

TCameraPtr CameraFromProto(const TString& base, const CvProtoBuf::Camera& message) {
    auto camera = boost::make_shared<TCameraImpl>(Text(message.name()));
    camera->SetMatrix(Mat4FromProto(message.matrix()));
    return camera;
}

TSkeletalAnimation::Channel AnimationChannelFromProto(const CvProtoBuf::SkeletalAnimation_AnimationChannel& message) {
    TSkeletalAnimation::Channel channel;
    channel.name = Text(message.name());
    const size_t n = size_t(message.rotations_size());
    channel.rotations.resize(n);
    for (size_t k = 0; k < n; ++k) channel.rotations[k] = QuatFromProto(message.rotations(int(k)));
    // Every list keeps its own length, but no shorter than the rotations:
    // keys past its own read as sampling reads missing ones.
    channel.translations.assign(std::max(n, size_t(message.translations_size())), TVec3(0, 0, 0));
    // Missing scales have to be 1, not 0, or the bone's geometry would collapse at those keys.
    channel.scales.assign(std::max(n, size_t(message.scales_size())), TVec3(1, 1, 1));
    // Bounded by both counts: with 2 rotations and 5 translations the first two are copied and the
    // other three stay (0, 0, 0). Sample picks keys by the rotation count, so it does not reach
    // those.
    for (size_t k = 0; k < std::min(n, size_t(message.translations_size())); ++k)
        channel.translations[k] = Vec3FromProto(message.translations(int(k)));
    for (size_t k = 0; k < std::min(n, size_t(message.scales_size())); ++k)
        channel.scales[k] = Vec3FromProto(message.scales(int(k)));
    return channel;
}

// Channel order affects playback: Sample takes the first channel of a given name, and GetKeyRate
// the first one with at least two rotations.
TSkeletalAnimationPtr SkeletalAnimationFromProto(const TString& base, const CvProtoBuf::SkeletalAnimation& message) {
    std::vector<TSkeletalAnimation::Channel> channels;
    channels.reserve(size_t(message.channels_size()));
    for (const auto& channel : message.channels()) channels.push_back(AnimationChannelFromProto(channel));
    const TString name = Text(message.name());
    auto animation = boost::make_shared<TSkeletalAnimation>(name, std::move(channels), message.length());
    Register(base, name, animation);
    return animation;
}

}  // namespace CV50
