/*
 * Draws indexed meshes in one of two vertex formats and deforms them on the CPU to follow a
 * skeleton. The static mesh owns the vertices, indices and primitive, and fills in missing normals
 * when built. The skin mesh reads those vertices as its rest pose, blends them through bone
 * matrices into buffers of its own, and passes the buffers back to the static mesh's DrawVertices,
 * which adds indices and primitive. Skin has to run before Draw for a new pose to show. Since the
 * rest pose is only read, repeated skinning does not accumulate.
 */
#include "engine/models/mesh.h"

#include <cmath>

#include "engine/p3d/mesh.pb.h"
#include "engine/p3d/protoconvert.h"
#include "engine/models/skeleton.h"
#include "engine/p3d/skin.pb.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/render/renderer.h"

namespace CV50 {

// The default GetWrapped answers null, which ends the search with false; otherwise the question
// passes down the chain of wrapped assets.
bool TMesh::IsKindOf(TClassTag tag) const {
    if (tag == ClassId() || TAsset::IsKindOf(tag)) return true;
    const TAssetPtr wrapped = GetWrapped();
    return wrapped && wrapped->IsKindOf(tag);
}

// ---- static meshes ---------------------------------------------------------------

TMeshImpl::TMeshImpl(const TString& name, std::vector<TNormalVertex> vertices, std::vector<uint16_t> indices,
                     int32_t primitive)
    : TMesh(name),
      primitive_(primitive),
      isNormal_(true),
      normalVertices_(std::move(vertices)),
      indices_(std::move(indices)),
      vertexCount_(uint32_t(normalVertices_.size())) {
    // Has to come after the member initialisers, because it reads the primitive, the indices and
    // the vertex count. That count is taken from the member, as the parameter has already been
    // moved from.
    GenerateNormals();
    SetState(kAssetLoaded);
}

TMeshImpl::TMeshImpl(const TString& name, std::vector<TLitVertex> vertices, std::vector<uint16_t> indices,
                     int32_t primitive)
    : TMesh(name),
      primitive_(primitive),
      isNormal_(false),
      litVertices_(std::move(vertices)),
      indices_(std::move(indices)),
      vertexCount_(uint32_t(litVertices_.size())) {
    SetState(kAssetLoaded);
}

void TMeshImpl::GenerateNormals() {
    if (primitive_ != kPrimTriangleList && primitive_ != kPrimTriangleStrip && primitive_ != kPrimTriangleFan) return;
    // The flags are taken before any summing, because the sums build up in the normals themselves:
    // after its first triangle a missing normal is no longer zero and could not be told from a
    // supplied one.
    std::vector<bool> missing(vertexCount_);
    bool any = false;
    for (uint32_t v = 0; v < vertexCount_; ++v) {
        const TNormalVertex& n = normalVertices_[v];
        missing[v] = n.nx == 0.0f && n.ny == 0.0f && n.nz == 0.0f;
        any = any || missing[v];
    }
    if (!any) return;
    // A list uses three fresh indices per triangle, the others one more each. Six indices give a
    // list two triangles (i = 0, 3) and a fan four (i = 0 to 3). Leftover indices that fill no
    // triangle are ignored, and an empty array never enters the loop.
    const size_t step = primitive_ == kPrimTriangleList ? 3 : 1;
    for (size_t i = 0; i + 2 < indices_.size(); i += step) {
        // A fan shares its first index: indices 0 1 2 3 give the triangles 0 1 2 and 0 2 3.
        const uint32_t a = primitive_ == kPrimTriangleFan ? indices_[0] : indices_[i];
        const uint32_t corners[3] = {a, indices_[i + 1], indices_[i + 2]};
        // The draw cache refuses such triangles; they add to no normal either.
        if (corners[0] >= vertexCount_ || corners[1] >= vertexCount_ || corners[2] >= vertexCount_) continue;
        auto position = [this](uint32_t v) {
            const TNormalVertex& p = normalVertices_[v];
            return TVec3(p.x, p.y, p.z);
        };
        const TVec3 pa = position(corners[0]);
        // Left unnormalised so that larger triangles weigh more: legs of 2 and 1 along x and y
        // give (0, 0, 2), legs of 1 and 1 only (0, 0, 1). A triangle without area adds nothing.
        const TVec3 face = TVec3::Cross(position(corners[1]) - pa, position(corners[2]) - pa);
        for (uint32_t c : corners) {
            if (!missing[c]) continue;
            TNormalVertex& n = normalVertices_[c];
            n.nx += face.x;
            n.ny += face.y;
            n.nz += face.z;
        }
    }
    for (uint32_t v = 0; v < vertexCount_; ++v) {
        // Supplied normals are left exactly as they came, even when not of unit length.
        if (!missing[v]) continue;
        TNormalVertex& n = normalVertices_[v];
        TVec3 sum(n.nx, n.ny, n.nz);
        sum.Normalize();
        n.nx = sum.x;
        n.ny = sum.y;
        n.nz = sum.z;
    }
}

// The cast trusts isNormal_, so a caller must pass an array of this mesh's own format holding at
// least vertexCount_ elements.
void TMeshImpl::DrawVertices(void* vertices) {
    if (indices_.empty()) {
        if (!loggedNoIndices_) DebugLog(FormatArgs("Warning: mesh %s has no indices and is not drawn", GetName()));
        loggedNoIndices_ = true;
        return;
    }
    const TVertexSet set = isNormal_
                               ? TVertexSet::FromNormalVertices(static_cast<TNormalVertex*>(vertices), vertexCount_)
                               : TVertexSet::FromLitVertices(static_cast<TLitVertex*>(vertices), vertexCount_);
    GetRenderer()->DrawIndexedVertices(primitive_, set, indices_.data(), uint32_t(indices_.size()));
}

void TMeshImpl::Draw() {
    DrawVertices(isNormal_ ? static_cast<void*>(normalVertices_.data()) : static_cast<void*>(litVertices_.data()));
}

// Vertices are written in array order, so the indices stay valid. Both formats share one repeated
// field, and the vertex type tells a reader which one was written.
void TMeshImpl::WriteProto(CvProtoBuf::Mesh* message) {
    message->set_name(GetName().CStr());
    message->set_primitive_type(PrimitiveToProto(primitive_));
    for (uint16_t index : indices_) message->add_indices(index);
    for (uint32_t v = 0; v < vertexCount_; ++v) {
        if (isNormal_)
            NormalVertexToProto(normalVertices_[v], message->add_vertices());
        else
            LitVertexToProto(litVertices_[v], message->add_vertices());
    }
    message->set_vertex_type(isNormal_ ? CvProtoBuf::VERTEX_POSITION_NORMAL_UV : CvProtoBuf::VERTEX_POSITION_COLOR_UV);
}

// ---- skin meshes -------------------------------------------------------------------

TSkinMesh::TSkinMesh(const TString& name, const TMeshImplPtr& base, std::vector<TSkinData> skinData,
                     const std::vector<TMat4>& inverseBindMatrices, std::vector<TString> boneNames)
    : TMesh(name), base_(base), skinData_(std::move(skinData)), boneNames_(std::move(boneNames)) {
    // Sized by the matrices and not by the bone names; the two lists may differ in length, which
    // UpdateBoneMatrices allows for.
    boneMatrices_.resize(inverseBindMatrices.size());
    for (size_t i = 0; i < inverseBindMatrices.size(); ++i) boneMatrices_[i].inverseBind = inverseBindMatrices[i];
    if (!base_) DebugLog(FormatArgs("ERROR: skin mesh %s has no base mesh; it draws nothing", GetName()));
    SetState(kAssetLoaded);
}

// Runs once, and copies whole vertices because Skin later writes only positions and normals;
// texture coordinates and colours come from this copy.
void TSkinMesh::CreateSkinBuffers() {
    if (hasBuffer_ || !base_) return;
    const uint32_t n = base_->GetVertexCount();
    if (base_->HasNormalVertices())
        skinnedNormal_.assign(base_->GetNormalVertices(), base_->GetNormalVertices() + n);
    else
        skinnedLit_.assign(base_->GetLitVertices(), base_->GetLitVertices() + n);
    hasBuffer_ = true;
}

// Asking for the vertices also sets hasBuffer_, so from then on Draw uses the buffer even if Skin
// was never called. For a lit mesh this buffer stays empty and the answer is null.
TNormalVertex* TSkinMesh::GetNormalVertices() {
    CreateSkinBuffers();
    return skinnedNormal_.empty() ? nullptr : skinnedNormal_.data();
}

TLitVertex* TSkinMesh::GetLitVertices() {
    CreateSkinBuffers();
    return skinnedLit_.empty() ? nullptr : skinnedLit_.data();
}

void TSkinMesh::Draw() {
    if (!base_) return;
    if (!hasBuffer_) {
        base_->Draw();
        return;
    }
    base_->DrawVertices(base_->HasNormalVertices() ? static_cast<void*>(skinnedNormal_.data())
                                                   : static_cast<void*>(skinnedLit_.data()));
}

// Bones are looked up by name once per skeleton name, which also limits the missing bone warning
// to the first use; later calls go straight to the cached indices.
void TSkinMesh::UpdateBoneMatrices(const TSkeleton& skeleton) {
    auto cached = boneIndexCache_.find(skeleton.GetName());
    if (cached == boneIndexCache_.end()) {
        std::vector<int> indices(boneNames_.size());
        for (size_t i = 0; i < boneNames_.size(); ++i) {
            indices[i] = skeleton.FindBone(boneNames_[i]);
            if (indices[i] < 0)
                DebugLog(FormatArgs("Warning: skin %s: bone %s is not in skeleton %s; its vertices stay unskinned",
                                    GetName(), boneNames_[i], skeleton.GetName()));
        }
        cached = boneIndexCache_.emplace(skeleton.GetName(), std::move(indices)).first;
    }
    const std::vector<int>& indices = cached->second;
    const std::vector<TBone>& bones = skeleton.GetBones();
    for (size_t i = 0; i < boneMatrices_.size(); ++i) {
        TBoneMatrices& m = boneMatrices_[i];
        // A matrix beyond the end of the name list has no bone to look up and is treated like a
        // missing one.
        const int b = i < indices.size() ? indices[i] : -1;
        // Two skeletons of one name share the entry, so the index is checked again.
        if (b < 0 || size_t(b) >= bones.size()) {
            m.skin = TMat4::Identity();
            m.normal = TMat4::Identity();
            continue;
        }
        // The right factor applies first: the inverse bind takes a vertex into the bone's space,
        // the world matrix takes it to the pose. With a bone bound at x = 5 and posed at x = 8, a
        // vertex at 6 becomes 1, then 9.
        m.skin = bones[b].GetWorldMatrix() * m.inverseBind;
        // The inverse transpose keeps normals perpendicular to the surface under uneven scale. The
        // transpose also moves the translation out of the fourth column, so normals are not
        // shifted by it.
        m.normal = m.skin.Inverse().Transpose();
    }
}

namespace {

// A named object lets the skinning loops bind a reference to either matrix without copying one per
// influence.
const TMat4 kIdentity = TMat4::Identity();

}  // namespace

void TSkinMesh::Skin(const TSkeleton& skeleton) {
    if (!base_) return;
    CreateSkinBuffers();
    UpdateBoneMatrices(skeleton);
    const uint32_t count = base_->GetVertexCount();
    // Skin data may be shorter or longer than the vertex array. With 100 vertices and 80 entries,
    // 0 to 79 are skinned and 80 to 99 copied; surplus entries are ignored.
    const size_t withData = std::min<size_t>(count, skinData_.size());
    const size_t boneCount = boneMatrices_.size();
    if (base_->HasNormalVertices()) {
        const TNormalVertex* in = base_->GetNormalVertices();
        TNormalVertex* out = skinnedNormal_.data();
        for (size_t v = 0; v < withData; ++v) {
            const TSkinData& d = skinData_[v];
            const TVec3 p(in[v].x, in[v].y, in[v].z), n(in[v].nx, in[v].ny, in[v].nz);
            TVec3 position(0, 0, 0), normal(0, 0, 0);
            // The first zero weight ends the loop, so used influences must be packed to the front:
            // weights 0.7, 0, 0.3 would apply only the 0.7. Weights are not rescaled and must add
            // up to 1, or the position is pulled towards the origin.
            for (int k = 0; k < TSkinData::kInfluences && d.weights[k] != 0.0f; ++k) {
                const float w = d.weights[k];
                const uint16_t b = d.boneIndices[k];
                const TMat4& skin = b < boneCount ? boneMatrices_[b].skin : kIdentity;
                const TMat4& nm = b < boneCount ? boneMatrices_[b].normal : kIdentity;
                position += MultiplyPoint(skin, p) * w;
                // Each normal is made unit length before weighting, so a bone that scales does not
                // count for more than its weight.
                normal += MultiplyPoint(nm, n).Normalize() * w;
            }
            // A blend of unit normals is shorter than one: two at right angles, weighted 0.5 each,
            // give about 0.71.
            normal.Normalize();
            out[v].x = position.x;
            out[v].y = position.y;
            out[v].z = position.z;
            out[v].nx = normal.x;
            out[v].ny = normal.y;
            out[v].nz = normal.z;
        }
        // Copied on each call, which also overwrites changes a caller made to these vertices
        // through GetNormalVertices.
        for (size_t v = withData; v < count; ++v) out[v] = in[v];
    } else {
        // The same blend without normals; the weight rules above hold here too.
        const TLitVertex* in = base_->GetLitVertices();
        TLitVertex* out = skinnedLit_.data();
        for (size_t v = 0; v < withData; ++v) {
            const TSkinData& d = skinData_[v];
            const TVec3 p(in[v].x, in[v].y, in[v].z);
            TVec3 position(0, 0, 0);
            for (int k = 0; k < TSkinData::kInfluences && d.weights[k] != 0.0f; ++k) {
                const uint16_t b = d.boneIndices[k];
                position += MultiplyPoint(b < boneCount ? boneMatrices_[b].skin : kIdentity, p) * d.weights[k];
            }
            out[v].x = position.x;
            out[v].y = position.y;
            out[v].z = position.z;
        }
        for (size_t v = withData; v < count; ++v) out[v] = in[v];
    }
}

// Stores the rest pose and the inverse binds only; the skin and normal matrices are worked out
// again from a skeleton. Names and matrices keep their order, since bone indices refer to them by
// position.
void TSkinMesh::WriteProto(CvProtoBuf::Skin* message) {
    message->set_name(GetName().CStr());
    for (const TSkinData& d : skinData_) SkinDataToProto(d, message->add_vertex_skin_data());
    if (base_) base_->WriteProto(message->mutable_mesh());
    for (const TString& name : boneNames_) message->add_bone_names(name.CStr());
    for (const TBoneMatrices& m : boneMatrices_) Mat4ToProto(m.inverseBind, message->add_inverse_bind_matrices());
}

}  // namespace CV50
