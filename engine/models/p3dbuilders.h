#pragma once
// Builders from p3d messages to engine objects. Each takes the container's base
// name and one message and returns the new object, or empty when the message
// yields none; meshes, skin meshes, skinned models and animations are
// registered as base + "<" + name + ">" (cameras and skeletons are not).

#include <boost/shared_ptr.hpp>

#include "engine/models/camera.h"
#include "engine/models/mesh.h"
#include "engine/models/model.h"
#include "engine/models/skeleton.h"

namespace CvProtoBuf {
class Camera;
class Mesh;
class Model;
class SkeletalAnimation;
class SkeletalAnimation_AnimationChannel;
class Skeleton;
class Skeleton_Bone;
class Skin;
}  // namespace CvProtoBuf

namespace CV50 {

// No vertex: empty, silently. A vertex type other than 1 or 2, or an index at
// or past the vertex count: empty and one log line.
TMeshImplPtr MeshFromProto(const TString& base, const CvProtoBuf::Mesh& message);
// Empty when the inner mesh yields none; the inner mesh is registered under
// its own name too.
TSkinMeshPtr SkinMeshFromProto(const TString& base, const CvProtoBuf::Skin& message);
// Entries whose mesh is not registered as a mesh under base are dropped.
TModel::TMeshDataList ModelMeshDataFromProto(const TString& base, const CvProtoBuf::Model& message);
// Empty for a model without a skeleton.
TModelPtr SkinnedModelFromProto(const TString& base, const CvProtoBuf::Model& message);
// Models without a skeleton are not built: always empty.
TModelPtr ModelFromProto(const TString& base, const CvProtoBuf::Model& message);
TBone BoneFromProto(const CvProtoBuf::Skeleton_Bone& message);
TSkeletonPtr SkeletonFromProto(const TString& base, const CvProtoBuf::Skeleton& message);
TCameraPtr CameraFromProto(const TString& base, const CvProtoBuf::Camera& message);
// Translation and scale keys a channel lacks read as Sample reads them:
// (0, 0, 0) and (1, 1, 1).
TSkeletalAnimation::Channel AnimationChannelFromProto(const CvProtoBuf::SkeletalAnimation_AnimationChannel& message);
TSkeletalAnimationPtr SkeletalAnimationFromProto(const TString& base, const CvProtoBuf::SkeletalAnimation& message);

}  // namespace CV50
