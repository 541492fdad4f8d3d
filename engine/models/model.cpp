/*
 * Draws a list of mesh entries, each under its own effect, with the renderer's world matrix
 * replaced for the call and put back afterwards. The plain model draws the meshes directly; the
 * skinned one first poses its private skeleton from the animation instances and lets that draw
 * them. Accessors load the model on first use, and both kinds share one routine for writing their
 * common fields.
 */
#include "engine/models/model.h"

#include <boost/make_shared.hpp>

#include "engine/p3d/model.pb.h"
#include "engine/p3d/protoconvert.h"
#include "engine/foundation/log.h"
#include "engine/render/renderer.h"

namespace CV50 {

bool TModel::IsKindOf(TClassTag tag) const {
    if (tag == ClassId() || TAsset::IsKindOf(tag)) return true;
    const TAssetPtr wrapped = GetWrapped();
    return wrapped && wrapped->IsKindOf(tag);
}

TMat4 TModel::GetMatrix(const TString& nodeId, float time) { return TMat4::Identity(); }

// ---- plain models ----------------------------------------------------------------

TModelImpl::TModelImpl(const TString& name, const TMeshDataList& entries, const TMat4& transform)
    : TModel(name), transform_(transform) {
    for (const TModelMeshData& entry : entries) entries_.PushBack(entry);
}

// Acts only in the not loaded state, so a load that ended in another state is not repeated from
// here.
void TModelImpl::LoadIfNew() {
    if (GetState() == kAssetNotLoaded) LoadNow();
}

TMat4 TModelImpl::GetTransform() {
    LoadIfNew();
    return transform_;
}

TModel::TMeshDataList& TModelImpl::GetMeshData() {
    LoadIfNew();
    return entries_;
}

// Returns the first match and skips entries without a mesh. The pointer leads into entries_, so it
// must not be kept across changes to that list.
TModel::TModelMeshData* TModelImpl::FindMeshData(const TString& name) {
    LoadIfNew();
    for (TModelMeshData& entry : entries_)
        if (entry.mesh && entry.mesh->GetName() == name) return &entry;
    return nullptr;
}

// Draws the entries passed in, not the model's own list, and ignores the instances. The model's
// transform is not applied either; a caller who wants it has to include it in world.
void TModelImpl::Draw(const TMeshDataList& entries, const TAnimationInstanceList& instances, const TMat4& world) {
    LoadIfNew();
    TRenderer* renderer = GetRenderer();
    const TMat4 saved = renderer->GetWorldMatrix();
    renderer->SetWorldMatrix(world);
    for (const TModelMeshData& entry : entries) {
        renderer->SetEffect(entry.effect);
        if (entry.mesh)
            entry.mesh->Draw();
        else
            DebugLog(FormatArgs("a mesh entry without a mesh"));
    }
    // Only the world matrix is restored; the last entry's effect stays set.
    renderer->SetWorldMatrix(saved);
}

void TModelImpl::WriteModelFields(CvProtoBuf::Model* message) {
    message->set_name(GetName().CStr());
    // GetTransform may load the model, so it has to come before entries_ is read directly below.
    Mat4ToProto(GetTransform(), message->mutable_transform());
    for (const TModelMeshData& entry : entries_) {
        CvProtoBuf::Model_MeshData* m = message->add_mesh_data();
        // An entry without a mesh is still written, with an empty name, so the count and order of
        // entries are kept.
        m->set_mesh_name(entry.mesh ? entry.mesh->GetName().CStr() : "");
        m->set_entry_flag(entry.flag);
        m->set_bone_name(entry.boneName.CStr());
        if (entry.effect) entry.effect->ToProto(m->mutable_effect());
    }
}

void TModelImpl::WriteProto(CvProtoBuf::Model* message) { WriteModelFields(message); }

// ---- skinned models ------------------------------------------------------------------

TSkinnedModel::TSkinnedModel(const TString& name, const TSkeletonPtr& skeleton, const TMeshDataList& entries,
                             const TMat4& transform)
    : TModelImpl(name, entries, transform) {
    // Every model poses bones of its own.
    if (skeleton) skeleton_ = boost::make_shared<TSkeleton>(*skeleton);
    // Already loaded once built, so LoadIfNew has nothing to do.
    SetState(kAssetLoaded);
}

TMat4 TSkinnedModel::GetMatrix(const TString& nodeId, float time) {
    LoadIfNew();
    return TMat4::Identity();
}

void TSkinnedModel::Draw(const TMeshDataList& entries, const TAnimationInstanceList& instances, const TMat4& world) {
    LoadIfNew();
    if (!skeleton_) {
        TModelImpl::Draw(entries, instances, world);
        return;
    }
    // The order matters: the pose is set first, then the world matrices are updated, and only then
    // are meshes drawn, because skinning reads those world matrices.
    skeleton_->Pose(instances);
    skeleton_->UpdateWorldMatrices();
    TRenderer* renderer = GetRenderer();
    const TMat4 saved = renderer->GetWorldMatrix();
    renderer->SetWorldMatrix(world);
    for (const TModelMeshData& entry : entries) {
        renderer->SetEffect(entry.effect);
        skeleton_->DrawMesh(entry.mesh, entry.boneName);
    }
    renderer->SetWorldMatrix(saved);
}

// Without a skeleton the message's skeleton field is left unset.
void TSkinnedModel::WriteProto(CvProtoBuf::Model* message) {
    if (skeleton_) skeleton_->WriteProto(message->mutable_skeleton());
    WriteModelFields(message);
}

}  // namespace CV50
