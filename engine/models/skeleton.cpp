/*
 * Samples keyframe animations, blends them into bone poses and draws meshes on the posed bones.
 * For each frame the order is Pose, then UpdateWorldMatrices, then DrawMesh: Pose only stores
 * rotation, translation and scale in the bones, and DrawMesh reads the world matrices that the
 * middle step derives from them. Animation channels are matched to bones by node id, not by bone
 * name. Bone matrices keep their translation in the last column, so they are transposed before
 * they meet the renderer's world matrix.
 */
#include "engine/models/skeleton.h"

#include <algorithm>
#include <cmath>

#include "engine/models/mesh.h"
#include "engine/p3d/protoconvert.h"
#include "engine/p3d/skeletalanimation.pb.h"
#include "engine/p3d/skeleton.pb.h"
#include "engine/foundation/log.h"
#include "engine/render/renderer.h"

namespace CV50 {

// ---- quaternions ---------------------------------------------------------------

TMat4 QuatToMatrix(const TVec4& q) {
    // Expects a unit quaternion; any other length gives a matrix that is no pure rotation. The
    // signs of the w terms must match what MatrixToQuat reads back: (1, 2) minus (2, 1) is 4wx
    // here, and that function divides it by 4w to get x.
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return {1 - 2 * y * y - 2 * z * z,
            2 * x * y + 2 * w * z,
            2 * x * z - 2 * w * y,
            0,
            2 * x * y - 2 * w * z,
            1 - 2 * x * x - 2 * z * z,
            2 * y * z + 2 * w * x,
            0,
            2 * x * z + 2 * w * y,
            2 * y * z - 2 * w * x,
            1 - 2 * x * x - 2 * y * y,
            0,
            0,
            0,
            0,
            1};
}

namespace {

TVec3 Xyz(const TVec4& v) { return TVec3::FromVec4(v); }

// 2 sqrt(r), a negative radicand (no rotation) counting as 0.
float TwiceRoot(float r) { return 2.0f * std::sqrt(std::max(r, 0.0f)); }

}  // namespace

// Inverts QuatToMatrix. It solves for a component that is well away from zero first, s being four
// times that component, and divides by s to get the other three; dividing by a tiny component
// would magnify rounding errors.
TVec4 MatrixToQuat(const TMat4& matrix) {
    TMat4 m = matrix;
    for (int i = 0; i < 3; ++i) m(i, 3) = 0.0f;
    // A determinant off 1 means scale or mirroring, so the rows are rebuilt as unit vectors at
    // right angles. Row 0 keeps its direction, row 2 is the normal of rows 0 and 1, and row 1
    // follows from those two. A uniform scale of 2 has determinant 8 and comes out as the plain
    // rotation.
    if (std::fabs(m.Determinant() - 1.0f) > 0.01f) {
        const TVec3 r0 = Xyz(m.rows[0]).Normalize();
        TVec3 r2 = TVec3::Cross(r0, Xyz(m.rows[1]));
        r2.Normalize();
        const TVec3 r1 = TVec3::Cross(r2, r0);
        const TVec3 rows[3] = {r0, r1, r2};
        for (int i = 0; i < 3; ++i) {
            m(i, 0) = rows[i].x;
            m(i, 1) = rows[i].y;
            m(i, 2) = rows[i].z;
        }
    }
    const float tr = m(0, 0) + m(1, 1) + m(2, 2);
    float s;
    TVec4 q;
    if (tr > 0.0f) {
        // Here s is 4w. The identity has trace 3, so s = 2 * sqrt(4) = 4 and the result is (0, 0,
        // 0, 1).
        s = TwiceRoot(tr + 1.0f);
        if (s == 0.0f) return {0, 0, 0, 1};
        q = {(m(1, 2) - m(2, 1)) / s, (m(2, 0) - m(0, 2)) / s, (m(0, 1) - m(1, 0)) / s, s / 4};
    } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
        // Here s is 4x. A half turn about x has the diagonal (1, -1, -1) and w = 0, which the
        // first branch could not divide by; this one gets s = 4 and (1, 0, 0, 0).
        s = TwiceRoot(1.0f + m(0, 0) - m(1, 1) - m(2, 2));
        if (s == 0.0f) return {0, 0, 0, 1};
        q = {s / 4, (m(1, 0) + m(0, 1)) / s, (m(2, 0) + m(0, 2)) / s, (m(1, 2) - m(2, 1)) / s};
    } else if (m(1, 1) > m(2, 2)) {
        s = TwiceRoot(1.0f + m(1, 1) - m(0, 0) - m(2, 2));
        if (s == 0.0f) return {0, 0, 0, 1};
        q = {(m(1, 0) + m(0, 1)) / s, s / 4, (m(2, 1) + m(1, 2)) / s, (m(2, 0) - m(0, 2)) / s};
    } else {
        s = TwiceRoot(1.0f + m(2, 2) - m(0, 0) - m(1, 1));
        if (s == 0.0f) return {0, 0, 0, 1};
        q = {(m(2, 0) + m(0, 2)) / s, (m(2, 1) + m(1, 2)) / s, s / 4, (m(0, 1) - m(1, 0)) / s};
    }
    // A matrix of no number in it (or one that overflows) still gives a finite answer.
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w)) return {0, 0, 0, 1};
    return q;
}

// Both q and -q stand for the same rotation, so with a negative dot product q1 is flipped to blend
// along the shorter arc: a dot of -0.8 is treated as 0.8 with sign -1.
TVec4 QuatSlerp(const TVec4& q0, const TVec4& q1, float f) {
    const float d = std::clamp(TVec4::Dot(q0, q1), -1.0f, 1.0f);
    const float sign = d < 0.0f ? -1.0f : 1.0f;
    const float c = std::fabs(d);
    // Close to parallel, sinTheta nears 0 and the division loses its precision, so from 0.99 on
    // (about 8 degrees) a normalized linear blend takes over. At a dot of 0 and f = 0.5 both
    // weights are sin(45) / sin(90), about 0.707.
    if (c < 0.99f) {
        const float theta = std::acos(c);
        const float sinTheta = std::sin(theta);
        return q0 * (std::sin((1.0f - f) * theta) / sinTheta) + q1 * (sign * std::sin(f * theta) / sinTheta);
    }
    TVec4 q = q0 * (1.0f - f) + q1 * (sign * f);
    return q.Normalize();
}

// ---- animation -----------------------------------------------------------------

TSkeletalAnimation::TSkeletalAnimation(const TString& name, std::vector<Channel> channels, float length)
    : T3dAnimation(name), channels_(std::move(channels)), length_(length) {
    SetState(kAssetLoaded);
}

// Keys per unit of time, taken from the first channel with at least two rotations and applied by
// Sample to every channel: 30 keys over a length of 2 give 15. Without such a channel the rate is
// 0.
float TSkeletalAnimation::GetKeyRate() {
    size_t k = 0;
    for (const Channel& c : channels_) {
        if (c.rotations.size() >= 2) {
            k = c.rotations.size();
            break;
        }
    }
    return float(k) / length_;
}

// On false the outputs are left untouched, and Pose then leaves the animation out of that bone's
// blend. A channel without rotations counts as missing even if it has other keys.
bool TSkeletalAnimation::Sample(const TString& channel, float time, TVec4* rotation, TVec3* translation, TVec3* scale) {
    const Channel* found = nullptr;
    for (const Channel& c : channels_) {
        if (c.name == channel) {
            found = &c;
            break;
        }
    }
    if (found == nullptr || found->rotations.empty()) return false;
    const Channel& c = *found;
    const size_t n = c.rotations.size();
    auto key = [&c](size_t k, TVec4* r, TVec3* t, TVec3* s) {
        *r = c.rotations[k];
        *t = k < c.translations.size() ? c.translations[k] : TVec3(0, 0, 0);
        *s = k < c.scales.size() ? c.scales[k] : TVec3(1, 1, 1);
    };
    const bool lengthUsable = std::isfinite(length_) && length_ > 0.0f;
    // With a single key, or a length that cannot serve as a divisor, there is nothing to
    // interpolate and key 0 holds for any time.
    if (n == 1 || !lengthUsable) {
        key(0, rotation, translation, scale);
        return true;
    }
    // Times outside the animation hold at its ends; looping is not done here.
    const float t = std::isnan(time) ? 0.0f : std::clamp(time, 0.0f, length_);
    const float u = GetKeyRate() * t;
    // With 4 keys over a length of 2 the rate is 2. Time 1.25 gives u = 2.5, halfway between keys
    // 2 and 3; time 1.75 gives u = 3.5, past the last key, so key 3 is held until the end.
    const float last = float(n - 1);
    // Compared as floats first, so no value past the keys becomes an integer.
    const size_t i0 = u >= 0.0f && u < last ? size_t(u) : (u >= 0.0f ? n - 1 : 0);
    const size_t i1 = std::min(i0 + 1, n - 1);
    if (i0 == i1) {
        key(i0, rotation, translation, scale);
        return true;
    }
    const float f = u - float(i0);
    TVec4 r0, r1;
    TVec3 t0, t1, s0, s1;
    key(i0, &r0, &t0, &s0);
    key(i1, &r1, &t1, &s1);
    *rotation = QuatSlerp(r0, r1, f);
    *translation = t0 * (1.0f - f) + t1 * f;
    *scale = s0 * (1.0f - f) + s1 * f;
    return true;
}

void TSkeletalAnimation::ToProto(CvProtoBuf::SkeletalAnimation* message) {
    message->set_name(GetName().CStr());
    message->set_length(GetDuration());
    for (const Channel& c : channels_) {
        CvProtoBuf::SkeletalAnimation_AnimationChannel* m = message->add_channels();
        m->set_name(c.name.CStr());
        // Each rotation writes one translation and one scale, defaults filling the gaps, so the
        // three lists come out equally long. Translations and scales beyond the rotation count are
        // not written.
        for (size_t k = 0; k < c.rotations.size(); ++k) {
            QuatToProto(c.rotations[k], m->add_rotations());
            Vec3ToProto(k < c.translations.size() ? c.translations[k] : TVec3(0, 0, 0), m->add_translations());
            Vec3ToProto(k < c.scales.size() ? c.scales[k] : TVec3(1, 1, 1), m->add_scales());
        }
    }
}

// Follows delegates inwards as long as they are of the wanted kind and returns the innermost
// match. Pose casts the result statically to T3dAnimation, so returning a wrapper in place of its
// delegate would make that cast invalid.
boost::shared_ptr<TAsset> FindAnimationOfKind(const boost::shared_ptr<TAnimation>& animation, TClassTag tag) {
    if (!animation) return TAssetPtr();
    // The delegate first: a wrapper answers for its delegate's kind, but only
    // the delegate really is of it.
    const TAssetPtr delegate = animation->GetKindDelegate();
    if (delegate && delegate->IsKindOf(tag)) {
        if (auto inner = AssetCast<TAnimation>(delegate)) return FindAnimationOfKind(inner, tag);
        return delegate;
    }
    return animation->IsKindOf(tag) ? boost::static_pointer_cast<TAsset>(animation) : TAssetPtr();
}

// ---- bones -----------------------------------------------------------------------

TBone::TBone(const TString& name, const TString& nodeId, int parentIndex, const TMat4& bindMatrix)
    : bindMatrix_(bindMatrix), name_(name), nodeId_(nodeId), parentIndex_(parentIndex) {
    ClearPose();
}

void TBone::SetPose(const TVec4& rotation, const TVec3& translation, const TVec3& scale) {
    rotation_ = rotation;
    translation_ = translation;
    scale_ = scale;
}

// Marks all three parts as unset, so that UpdateWorldMatrix falls back on the bind matrix.
void TBone::ClearPose() {
    rotation_ = {kPoseUnset, kPoseUnset, kPoseUnset, kPoseUnset};
    translation_ = {kPoseUnset, kPoseUnset, kPoseUnset};
    scale_ = translation_;
}

// A pose replaces the bind matrix instead of adding to it. The parent's world matrix is used as it
// stands, so it has to be current already.
void TBone::UpdateWorldMatrix(const TBone* parent) {
    TMat4 local = bindMatrix_;
    if (IsPosed()) {
        local = QuatToMatrix(rotation_);
        const float s[3] = {scale_.x, scale_.y, scale_.z};
        const float t[3] = {translation_.x, translation_.y, translation_.z};
        for (int i = 0; i < 3; ++i) {
            // Scaling column j by s[j] applies the scale before the rotation, along the bone's own
            // axes: a scale of (2, 1, 1) doubles column 0 alone.
            for (int j = 0; j < 3; ++j) local(i, j) *= s[j];
            local(i, 3) = t[i];
        }
    }
    worldMatrix_ = parent != nullptr ? parent->worldMatrix_ * local : local;
}

// Writes the bind matrix, not the current pose. Only translation and rotation have fields, so a
// scale in the bind matrix is not kept.
void TBone::WriteProto(CvProtoBuf::Skeleton_Bone* message) const {
    message->set_name(name_.CStr());
    message->set_node_id(nodeId_.CStr());
    if (parentIndex_ != 0) message->set_parent_index(parentIndex_);
    Vec3ToProto({bindMatrix_(0, 3), bindMatrix_(1, 3), bindMatrix_(2, 3)}, message->mutable_translation());
    QuatToProto(MatrixToQuat(bindMatrix_), message->mutable_rotation());
}

// ---- skeleton ----------------------------------------------------------------------

TSkeleton::TSkeleton(const TString& name, const std::vector<TBone>& bones) : name_(name), bones_(bones) {
    // When bones share a name or node id, the last one wins in the tables.
    for (size_t i = 0; i < bones_.size(); ++i) {
        nameTable_[bones_[i].GetName()] = int(i);
        nodeTable_[bones_[i].GetNodeId()] = int(i);
    }
    // Gives the bones usable world matrices in the bind pose before any call to Pose.
    UpdateWorldMatrices();
}

// The shared_from_this base starts fresh, so the copy does not take on the original's owner. The
// bones bring their pose and world matrices along, which is why nothing is recomputed.
TSkeleton::TSkeleton(const TSkeleton& other)
    : boost::enable_shared_from_this<TSkeleton>(),
      name_(other.name_),
      bones_(other.bones_),
      nameTable_(other.nameTable_),
      nodeTable_(other.nodeTable_) {}

int TSkeleton::FindBone(const TString& name) const {
    auto it = nameTable_.find(name);
    return it == nameTable_.end() ? -1 : it->second;
}

int TSkeleton::FindNode(const TString& nodeId) const {
    auto it = nodeTable_.find(nodeId);
    return it == nodeTable_.end() ? -1 : it->second;
}

// Instances advance once, ahead of the bone loop, so that all bones sample the same moment. Each
// bone then gets a weighted average, so weights need not add up to 1: x = 0 at weight 1 and x = 4
// at weight 3 sum to 12, and 12 / 4 gives 3.
void TSkeleton::Pose(const TAnimationInstanceList& instances) {
    for (const TAnimationInstancePtr& instance : instances)
        if (instance && instance->GetAnimation() && instance->Weight() != 0.0f) instance->Advance();
    for (TBone& bone : bones_) {
        TVec4 r{};
        TVec3 t{}, s{};
        float w = 0.0f;
        for (const TAnimationInstancePtr& instance : instances) {
            if (!instance) continue;
            const TAssetPtr found = FindAnimationOfKind(instance->GetAnimation(), T3dAnimation::ClassId());
            const float weight = found ? instance->Weight() : 0.0f;
            if (weight == 0.0f) continue;
            auto animation = boost::static_pointer_cast<T3dAnimation>(found);
            TVec4 rotation{};
            TVec3 translation{}, scale{};
            // Only animations with a channel for this bone add to w, so a bone moved by one of two
            // animations follows that one fully. With none it returns to its bind matrix.
            if (animation->Sample(bone.GetNodeId(), instance->GetTime(), &rotation, &translation, &scale)) {
                r += rotation * weight;
                t += translation * weight;
                s += scale * weight;
                w += weight;
            }
        }
        if (w != 0.0f)
            bone.SetPose(r.Normalize(), t / w, s / w);
        else
            bone.ClearPose();
    }
}

// Runs once in index order, so a parent must come before its children in the list for them to get
// its new matrix. A parent index out of range makes the bone a root.
void TSkeleton::UpdateWorldMatrices() {
    const int count = int(bones_.size());
    for (int i = 0; i < count; ++i) {
        const int p = bones_[i].GetParentIndex();
        // A bone written without a parent index reads parent 0: bone 0 itself must not
        // multiply its own matrix in.
        const bool root = p < 0 || p >= count || p == i;
        bones_[i].UpdateWorldMatrix(root ? nullptr : &bones_[p]);
    }
}

void TSkeleton::DrawMesh(const boost::shared_ptr<TMesh>& mesh, const TString& nodeId) {
    if (!mesh) {
        DebugLog(FormatArgs("no mesh to draw"));
        return;
    }
    TRenderer* renderer = GetRenderer();
    // An empty or unknown node id gives -1, and the mesh is drawn under the current world matrix.
    const int bone = nodeId.IsEmpty() ? -1 : FindNode(nodeId);
    TMat4 saved = TMat4::Identity();
    if (bone >= 0) {
        saved = renderer->GetWorldMatrix();
        // The bone's matrix stands on the left, so vertices go through the bone first and then
        // through the model's world matrix.
        renderer->SetWorldMatrix(bones_[bone].GetWorldMatrix().Transpose() * saved);
    }
    // Skinning has to come right before the draw, because the mesh may be shared and hold the
    // result of another skeleton's pose.
    if (mesh->IsKindOf(TSkinMesh::ClassId())) static_cast<TSkinMesh*>(mesh.get())->Skin(*this);
    mesh->Draw();
    if (bone >= 0) renderer->SetWorldMatrix(saved);
}

// Bones go out in list order, which keeps their parent indices valid; the lookup tables are
// rebuilt by the constructor on reading.
void TSkeleton::WriteProto(CvProtoBuf::Skeleton* message) const {
    message->set_name(name_.CStr());
    for (const TBone& bone : bones_) bone.WriteProto(message->add_bones());
}

}  // namespace CV50
