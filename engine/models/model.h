#pragma once
// Models: named assets that draw a list of mesh entries, each with its own
// effect, under one world matrix (the renderer's convention), inside the
// caller's Begin3d/End3d. TSkinnedModel poses its own copy of a skeleton from
// weighted animation instances first, hangs entries on bones and skins skin
// meshes. A draw restores the renderer's world matrix and leaves the last
// entry's effect current; an entry without an effect draws nothing, since the
// renderer draws nothing without one. Main thread only.

#include <boost/shared_ptr.hpp>

#include "engine/models/mesh.h"
#include "engine/models/skeleton.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/hvlist.h"
#include "engine/foundation/mathtypes.h"
#include "engine/render/effect.h"

namespace CvProtoBuf {
class Model;
}

namespace CV50 {

class TModel : public TAsset {
public:
    // One mesh entry; copies share the mesh and the effect.
    struct TModelMeshData {
        TMeshPtr mesh;
        // Node id of the skeleton bone the mesh hangs on; empty: the model itself.
        TString boneName;
        // May be empty.
        TEffectPtr effect;
        // Carried to and from the message; drawing does not read it.
        bool flag = true;
    };
    using TMeshDataList = THvLinkList<TModelMeshData>;

    explicit TModel(const TString& name) : name_(name) {}

    static TClassTag ClassId() { return reinterpret_cast<TClassTag>(&TModel::ClassId); }
    TString GetClassName() const override { return TString("TModel"); }
    // Own and the asset's tag, else what the wrapped asset answers.
    bool IsKindOf(TClassTag tag) const override;
    bool IsOfType(TClassTag tag) const override { return IsKindOf(tag); }
    bool Load() override = 0;
    virtual TAssetPtr GetWrapped() const { return TAssetPtr(); }
    virtual TMat4 GetTransform() = 0;
    // entries need not be the model's own list.
    virtual void Draw(const TMeshDataList& entries, const TAnimationInstanceList& instances, const TMat4& world) = 0;
    // The identity; the arguments are not used.
    virtual TMat4 GetMatrix(const TString& nodeId, float time);
    virtual TMeshDataList& GetMeshData() = 0;
    // The first entry whose mesh has that name (case-sensitive), null when none;
    // valid while the model lives.
    virtual TModelMeshData* FindMeshData(const TString& name) = 0;
    virtual void WriteProto(CvProtoBuf::Model* message) = 0;

    const TString& GetName() const { return name_; }

private:
    TString name_;
};

using TModelPtr = boost::shared_ptr<TModel>;

// A model made on its own stays in state 0: its first use loads it (which
// fails, there being nothing to read) and goes on regardless.
class TModelImpl : public TModel {
    HV_DECLARE_ASSET_CLASS(TModelImpl, TModel)

public:
    TModelImpl(const TString& name, const TMeshDataList& entries, const TMat4& transform);

    bool Load() override { return GetState() == kAssetLoaded; }
    TMat4 GetTransform() override;
    void Draw(const TMeshDataList& entries, const TAnimationInstanceList& instances, const TMat4& world) override;
    TMeshDataList& GetMeshData() override;
    TModelMeshData* FindMeshData(const TString& name) override;
    void WriteProto(CvProtoBuf::Model* message) override;

protected:
    void LoadIfNew();
    // Field 1, field 4 and one MeshData per own entry.
    void WriteModelFields(CvProtoBuf::Model* message);

private:
    TMeshDataList entries_;
    TMat4 transform_;
};

class TSkinnedModel : public TModelImpl {
    HV_DECLARE_ASSET_CLASS(TSkinnedModel, TModelImpl)

public:
    // Poses a copy of skeleton (which may be empty); loaded at once.
    TSkinnedModel(const TString& name, const TSkeletonPtr& skeleton, const TMeshDataList& entries,
                  const TMat4& transform);

    TMat4 GetMatrix(const TString& nodeId, float time) override;
    // Without a skeleton exactly TModelImpl's draw.
    void Draw(const TMeshDataList& entries, const TAnimationInstanceList& instances, const TMat4& world) override;
    void WriteProto(CvProtoBuf::Model* message) override;

    const TSkeletonPtr& GetSkeleton() const { return skeleton_; }

private:
    TSkeletonPtr skeleton_;
};

using TSkinnedModelPtr = boost::shared_ptr<TSkinnedModel>;

}  // namespace CV50
