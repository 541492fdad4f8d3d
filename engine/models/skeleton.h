#pragma once
// Skeletons, bones and skeletal animation. A skeleton is an array of bones,
// parents before children, each with a bind matrix relative to its parent; a
// skinned model poses its own copy from weighted animation instances, computes
// the bones' world matrices and hangs meshes on bones. Matrices here keep the
// translation in the fourth column and transform points as M x (x, y, z, 1);
// the renderer's are the transpose. Quaternions are TVec4 (x, y, z, w). Main
// thread only.

#include <limits>
#include <map>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/foundation/asset.h"
#include "engine/foundation/mathtypes.h"
#include "engine/foundation/tstring.h"
#include "engine/render/animation.h"

namespace CvProtoBuf {
class Skeleton;
class Skeleton_Bone;
class SkeletalAnimation;
}  // namespace CvProtoBuf

namespace CV50 {

class TMesh;

// Pose fields holding this are unset: the bone is not posed.
constexpr float kPoseUnset = -std::numeric_limits<float>::max();

// M x (x, y, z, 1) over rows 0 to 2.
inline TVec3 MultiplyPoint(const TMat4& m, const TVec3& p) {
    return TransformAffine3x4(m.rows[0], m.rows[1], m.rows[2], p);
}

TMat4 QuatToMatrix(const TVec4& q);
// The quaternion of a rotation matrix (its translation ignored); a matrix
// whose determinant is not near 1 is re-orthonormalised first. Always finite.
TVec4 MatrixToQuat(const TMat4& m);
// Spherical blend from q0 (f = 0) to q1 (f = 1) along the shorter arc; nearly
// equal quaternions take the normalised linear blend.
TVec4 QuatSlerp(const TVec4& q0, const TVec4& q1, float f);

// What a skinned model's draw takes per playing animation; callers implement it.
class TAnimationInstance {
public:
    virtual ~TAnimationInstance() = default;
    // May be empty.
    virtual boost::shared_ptr<TAnimation> GetAnimation() = 0;
    // 0 leaves the instance out.
    virtual float Weight() = 0;
    // Called once per draw, before posing, for instances with an animation and a weight.
    virtual void Advance() = 0;
    // In the unit of the animation's length.
    virtual float GetTime() = 0;
};

using TAnimationInstancePtr = boost::shared_ptr<TAnimationInstance>;
using TAnimationInstanceList = std::vector<TAnimationInstancePtr>;

// The abstract 3D animation: what a skeleton samples per bone.
class T3dAnimation : public TAnimation {
    HV_DECLARE_ASSET_CLASS(T3dAnimation, TAnimation)

public:
    explicit T3dAnimation(const TString& name) : TAnimation(name) {}
    // The key of the channel of that name at time; false when there is none.
    virtual bool Sample(const TString& channel, float time, TVec4* rotation, TVec3* translation, TVec3* scale) = 0;
};

class TSkeletalAnimation : public T3dAnimation {
    HV_DECLARE_ASSET_CLASS(TSkeletalAnimation, T3dAnimation)

public:
    struct Channel {
        TString name;
        std::vector<TVec4> rotations;
        std::vector<TVec3> translations;
        std::vector<TVec3> scales;
    };

    TSkeletalAnimation(const TString& name, std::vector<Channel> channels, float length);

    bool Load() override { return GetState() == kAssetLoaded; }
    // The length.
    float GetDuration() override { return length_; }
    void ToProto(CvProtoBuf::SkeletalAnimation* message) override;
    // Keys are evenly spaced over the length; times are clamped into it (a
    // time that is no number counts as 0; a length that is no positive finite
    // number gives key 0). A channel without rotation keys answers false; a
    // missing translation key reads (0, 0, 0) and a missing scale key (1, 1, 1).
    bool Sample(const TString& channel, float time, TVec4* rotation, TVec3* translation, TVec3* scale) override;
    // Rotation keys of the first channel with two or more, divided by the length.
    virtual float GetKeyRate();

    float GetLength() const { return length_; }
    const std::vector<Channel>& GetChannels() const { return channels_; }

private:
    std::vector<Channel> channels_;
    float length_;
};

using TSkeletalAnimationPtr = boost::shared_ptr<TSkeletalAnimation>;

// The animation itself when it is of the kind, else the search goes on in the
// asset it delegates its kind to; null when none is.
boost::shared_ptr<TAsset> FindAnimationOfKind(const boost::shared_ptr<TAnimation>& animation, TClassTag tag);

class TBone : public boost::enable_shared_from_this<TBone> {
public:
    TBone(const TString& name, const TString& nodeId, int parentIndex, const TMat4& bindMatrix);
    virtual ~TBone() = default;
    TBone(const TBone&) = default;
    TBone& operator=(const TBone&) = default;

    // Local matrix (the pose, else the bind matrix) under the parent's world
    // matrix; a root (parent null) uses the local matrix alone.
    void UpdateWorldMatrix(const TBone* parent);
    void SetPose(const TVec4& rotation, const TVec3& translation, const TVec3& scale);
    void ClearPose();
    bool IsPosed() const { return translation_.x != kPoseUnset; }
    void WriteProto(CvProtoBuf::Skeleton_Bone* message) const;

    const TMat4& GetWorldMatrix() const { return worldMatrix_; }
    const TMat4& GetBindMatrix() const { return bindMatrix_; }
    const TVec4& GetRotation() const { return rotation_; }
    const TVec3& GetTranslation() const { return translation_; }
    const TVec3& GetScale() const { return scale_; }
    const TString& GetName() const { return name_; }
    const TString& GetNodeId() const { return nodeId_; }
    int GetParentIndex() const { return parentIndex_; }

private:
    TMat4 worldMatrix_ = TMat4::Identity();
    TVec4 rotation_;
    TVec3 translation_;
    TVec3 scale_;
    TMat4 bindMatrix_;
    TString name_;
    TString nodeId_;
    int parentIndex_;
};

class TSkeleton : public boost::enable_shared_from_this<TSkeleton> {
public:
    // Copies the bones, indexes them by name and node id (a later bone of one
    // name wins) and computes the bind pose's world matrices.
    TSkeleton(const TString& name, const std::vector<TBone>& bones);
    virtual ~TSkeleton() = default;
    TSkeleton(const TSkeleton& other);
    TSkeleton& operator=(const TSkeleton&) = delete;

    // Advances the weighted instances, then blends every bone's samples; bones
    // no instance samples become unposed.
    void Pose(const TAnimationInstanceList& instances);
    // Parents before children; a bone whose parent index is -1, itself or
    // outside the array is a root.
    void UpdateWorldMatrices();
    // Hangs the mesh on the bone of that node id (under the renderer's world
    // matrix), skins a skin mesh, draws it and restores the world matrix.
    void DrawMesh(const boost::shared_ptr<TMesh>& mesh, const TString& nodeId);
    void WriteProto(CvProtoBuf::Skeleton* message) const;

    // Index of the bone of that name or node id, -1 when none.
    int FindBone(const TString& name) const;
    int FindNode(const TString& nodeId) const;
    const TString& GetName() const { return name_; }
    const std::vector<TBone>& GetBones() const { return bones_; }
    size_t GetBoneCount() const { return bones_.size(); }

private:
    TString name_;
    std::vector<TBone> bones_;
    std::map<TString, int> nameTable_;
    std::map<TString, int> nodeTable_;
};

using TSkeletonPtr = boost::shared_ptr<TSkeleton>;

}  // namespace CV50
