#pragma once
// Meshes: one vertex array (normal or lit vertices), 16-bit indices and a
// primitive type, drawn in one indexed draw through the renderer under the
// caller's effect and world matrix. TMeshImpl is the static mesh; TSkinMesh
// wraps one with per-vertex bone influences and recomputes its vertices on the
// CPU from a skeleton's bone matrices before each draw (buffers allocated once).
// Skinning matrices keep the translation in the fourth column (M x p). Main
// thread only.

#include <cstdint>
#include <map>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/p3d/skindata.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/mathtypes.h"
#include "engine/foundation/tstring.h"
#include "engine/render/drawcache.h"

namespace CvProtoBuf {
class Mesh;
class Skin;
}  // namespace CvProtoBuf

namespace CV50 {

class TSkeleton;

class TMesh : public TAsset {
public:
    explicit TMesh(const TString& name) : name_(name) {}

    static TClassTag ClassId() { return reinterpret_cast<TClassTag>(&TMesh::ClassId); }
    TString GetClassName() const override { return TString("TMesh"); }
    // Own and the asset's tag, else what the wrapped asset answers.
    bool IsKindOf(TClassTag tag) const override;
    bool IsOfType(TClassTag tag) const override { return IsKindOf(tag); }
    bool Load() override { return false; }
    virtual TAssetPtr GetWrapped() const { return TAssetPtr(); }

    virtual void Draw() = 0;
    virtual const uint16_t* GetIndices() = 0;
    virtual uint32_t GetIndexCount() = 0;
    // Null when the mesh holds the other kind.
    virtual TNormalVertex* GetNormalVertices() = 0;
    virtual TLitVertex* GetLitVertices() = 0;
    virtual uint32_t GetVertexCount() = 0;
    virtual void WriteProto(CvProtoBuf::Mesh* message) { (void)message; }

    const TString& GetName() const { return name_; }

private:
    TString name_;
};

using TMeshPtr = boost::shared_ptr<TMesh>;

// A static mesh. It has no class tag of its own: it answers as TMesh.
class TMeshImpl : public TMesh {
public:
    // Takes the vertices over; fills missing (zero) normals of triangle meshes.
    TMeshImpl(const TString& name, std::vector<TNormalVertex> vertices, std::vector<uint16_t> indices,
              int32_t primitive);
    TMeshImpl(const TString& name, std::vector<TLitVertex> vertices, std::vector<uint16_t> indices, int32_t primitive);

    bool Load() override { return GetState() == kAssetLoaded; }
    // Draws nothing (logged once) when the mesh has no index.
    void Draw() override;
    const uint16_t* GetIndices() override { return indices_.data(); }
    uint32_t GetIndexCount() override { return uint32_t(indices_.size()); }
    TNormalVertex* GetNormalVertices() override { return isNormal_ ? normalVertices_.data() : nullptr; }
    TLitVertex* GetLitVertices() override { return isNormal_ ? nullptr : litVertices_.data(); }
    uint32_t GetVertexCount() override { return vertexCount_; }
    void WriteProto(CvProtoBuf::Mesh* message) override;

    int32_t GetPrimitive() const { return primitive_; }
    bool HasNormalVertices() const { return isNormal_; }

    // Draws the given vertices (the mesh's format and count) with this mesh's
    // indices and primitive.
    void DrawVertices(void* vertices);

private:
    // Fills each zero normal with the sum of the unnormalised face normals of
    // the triangles around it (list, strip or fan walk), then normalises.
    // Triangles with an index at or past the vertex count are skipped.
    void GenerateNormals();

    int32_t primitive_;
    bool isNormal_;
    std::vector<TNormalVertex> normalVertices_;
    std::vector<TLitVertex> litVertices_;
    std::vector<uint16_t> indices_;
    uint32_t vertexCount_;
    bool loggedNoIndices_ = false;
};

using TMeshImplPtr = boost::shared_ptr<TMeshImpl>;

class TSkinMesh : public TMesh {
    HV_DECLARE_ASSET_CLASS(TSkinMesh, TMesh)

public:
    // One per inverse bind matrix: the skeleton-independent inverse bind, the
    // skin matrix of the last skinning and the matrix its normals go through.
    struct TBoneMatrices {
        TMat4 inverseBind = TMat4::Identity();
        TMat4 skin = TMat4::Identity();
        TMat4 normal = TMat4::Identity();
    };

    // Without a base mesh (logged) the skin mesh skins and draws nothing.
    TSkinMesh(const TString& name, const TMeshImplPtr& base, std::vector<TSkinData> skinData,
              const std::vector<TMat4>& inverseBindMatrices, std::vector<TString> boneNames);

    bool Load() override { return GetState() == kAssetLoaded; }
    // The skinned vertices once skinned, else the base mesh.
    void Draw() override;
    // Without a base mesh: no indices and no vertices.
    const uint16_t* GetIndices() override { return base_ ? base_->GetIndices() : nullptr; }
    uint32_t GetIndexCount() override { return base_ ? base_->GetIndexCount() : 0; }
    // These create the skinned buffer first and return it.
    TNormalVertex* GetNormalVertices() override;
    TLitVertex* GetLitVertices() override;
    uint32_t GetVertexCount() override { return base_ ? base_->GetVertexCount() : 0; }
    using TMesh::WriteProto;
    virtual void WriteProto(CvProtoBuf::Skin* message);

    // Poses the vertices after the skeleton's bone world matrices. A vertex
    // without skin data keeps its base position, a slot whose bone index lies
    // past the bone matrices is skinned by the identity, and a skin bone that
    // the skeleton lacks (or has no name) gets the identity as skin matrix.
    void Skin(const TSkeleton& skeleton);

    const TMeshImplPtr& GetBaseMesh() const { return base_; }
    const std::vector<TSkinData>& GetSkinData() const { return skinData_; }
    const std::vector<TBoneMatrices>& GetBoneMatrices() const { return boneMatrices_; }
    const std::vector<TString>& GetBoneNames() const { return boneNames_; }
    size_t GetCachedSkeletonCount() const { return boneIndexCache_.size(); }

private:
    void CreateSkinBuffers();
    void UpdateBoneMatrices(const TSkeleton& skeleton);

    TMeshImplPtr base_;
    std::vector<TSkinData> skinData_;
    std::vector<TNormalVertex> skinnedNormal_;
    std::vector<TLitVertex> skinnedLit_;
    bool hasBuffer_ = false;
    std::vector<TBoneMatrices> boneMatrices_;
    // Skeleton name to, per skin bone name, the skeleton's bone index (-1: none).
    std::map<TString, std::vector<int>> boneIndexCache_;
    std::vector<TString> boneNames_;
};

using TSkinMeshPtr = boost::shared_ptr<TSkinMesh>;

}  // namespace CV50
