#pragma once
// Animations: the base of everything that plays over time (2D timelines here,
// 3D model animations elsewhere), and the key-framed 2D timeline kept with an
// animated texture. Nothing here advances time: users read the key frames.

#include <cstdint>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "engine/foundation/asset.h"
#include "engine/foundation/hvlist.h"
#include "engine/foundation/tstring.h"

namespace CvProtoBuf {
class SkeletalAnimation;
}

namespace CV50 {

class TAnimatedTexture;
class TTexture;

// Key frame kinds.
enum : int32_t {
    kKeyFrameShow = 0,
    kKeyFrameJump = 1,
    kKeyFrameSwitchTimeline = 2,
    kKeyFrameLua = 3,
    kKeyFrameTimeOnly = 4,
    kKeyFrameComment = 5,
};

// Key frame times with a meaning of their own.
enum : int32_t {
    kKeyFramePause = -1,    // lasts nothing
    kKeyFrameDefault = -2,  // lasts the timeline's frame time
};

struct T2dKeyFrame {
    int32_t time = kKeyFramePause;
    int32_t frame = 0;
    int32_t kind = kKeyFrameTimeOnly;
    TString name;
    // Jump target ("index;name" once resolved), timeline name, Lua text or comment.
    TString target;
};

using T2dKeyFrameList = THvVectorList<T2dKeyFrame>;

class TAnimation : public TAsset {
public:
    explicit TAnimation(const TString& name) : name_(name) {}
    ~TAnimation() override = default;

    static TClassTag ClassId() { return reinterpret_cast<TClassTag>(&TAnimation::ClassId); }
    TString GetClassName() const override { return TString("TAnimation"); }
    // Own and the asset's tag; otherwise the kind delegate's answer.
    bool IsKindOf(TClassTag tag) const override;
    bool IsOfType(TClassTag tag) const override { return IsKindOf(tag); }

    // An asset whose kind this animation also answers for; none here.
    virtual TAssetPtr GetKindDelegate() const { return TAssetPtr(); }
    // Seconds.
    virtual float GetDuration() = 0;
    // Writes a 3D animation into its container message; 2D animations write nothing.
    virtual void ToProto(CvProtoBuf::SkeletalAnimation* message) { (void)message; }

    const TString& GetName() const { return name_; }

private:
    TString name_;
};

class T2dAnimation : public TAnimation {
    HV_DECLARE_ASSET_CLASS(T2dAnimation, TAnimation)

public:
    explicit T2dAnimation(const TString& name) : TAnimation(name) {}

    virtual T2dKeyFrameList& GetKeyFrames() = 0;
    // Index of the first key frame of that name, -1 when none.
    virtual int32_t FindKeyFrame(const TString& name) = 0;
    virtual int32_t GetFrameTime() = 0;
    virtual void SetFrameTime(int32_t milliseconds) = 0;
    virtual boost::shared_ptr<TAnimatedTexture> GetTexture() = 0;
};

class TKeyFramedAnimation : public T2dAnimation {
    HV_DECLARE_ASSET_CLASS(TKeyFramedAnimation, T2dAnimation)

public:
    TKeyFramedAnimation(const TString& name, int32_t frameTime);

    float GetDuration() override { return duration_; }
    T2dKeyFrameList& GetKeyFrames() override { return keyFrames_; }
    int32_t FindKeyFrame(const TString& name) override;
    int32_t GetFrameTime() override { return frameTime_; }
    void SetFrameTime(int32_t milliseconds) override;
    boost::shared_ptr<TAnimatedTexture> GetTexture() override { return texture_.lock(); }

    void SetTexture(const boost::shared_ptr<TAnimatedTexture>& texture) { texture_ = texture; }
    void AddKeyFrame(const T2dKeyFrame& keyFrame) { keyFrames_.PushBack(keyFrame); }
    // Jumps to a key frame by name become "index;name"; then the duration.
    void ResolveJumps();
    // Sum of the shown and time-only key frames' lengths.
    void ComputeDuration();

private:
    T2dKeyFrameList keyFrames_;
    float duration_ = 0.0f;
    int32_t frameTime_ = 0;
    boost::weak_ptr<TAnimatedTexture> texture_;
};

using TKeyFramedAnimationPtr = boost::shared_ptr<TKeyFramedAnimation>;

}  // namespace CV50
