/*
 * Answers what kind an animation is and prepares a key-framed timeline for use: jumps by name
 * become jumps by index, and frame lengths are summed into a duration. The duration is a stored
 * value, so newly added key frames count only once ComputeDuration has run, directly or through
 * SetFrameTime or ResolveJumps.
 */
#include "engine/render/animation.h"

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"

namespace CV50 {

bool TAnimation::IsKindOf(TClassTag tag) const {
    if (tag == ClassId() || tag == TAsset::ClassId()) return true;
    if (TAssetPtr delegate = GetKindDelegate()) return delegate->IsKindOf(tag);
    return false;
}

TKeyFramedAnimation::TKeyFramedAnimation(const TString& name, int32_t frameTime)
    : T2dAnimation(name), frameTime_(frameTime) {}

int32_t TKeyFramedAnimation::FindKeyFrame(const TString& name) {
    int32_t index = 0;
    for (auto it = keyFrames_.Begin(); it != keyFrames_.End(); ++it, ++index) {
        if (it->name == name) return index;
    }
    return -1;
}

void TKeyFramedAnimation::SetFrameTime(int32_t milliseconds) {
    frameTime_ = milliseconds;
    ComputeDuration();
}

void TKeyFramedAnimation::ResolveJumps() {
    for (auto it = keyFrames_.Begin(); it != keyFrames_.End(); ++it) {
        if (it->kind != kKeyFrameJump) continue;
        const std::string_view target = it->target.View();
        // A leading digit marks a target as resolved, so a second run leaves "3;walk" as it is.
        if (!target.empty() && target[0] >= '0' && target[0] <= '9') continue;
        int32_t index = FindKeyFrame(it->target);
        if (index == -1) {
            DebugLog(FormatArgs(TString("Frame name not found: %s"), it->target));
            index = 0;
        }
        it->target = FormatArgs(TString("%d;%s"), index, it->target);
    }
    ComputeDuration();
}

void TKeyFramedAnimation::ComputeDuration() {
    // Summed in whole milliseconds so that long timelines add up exactly.
    int64_t total = 0;
    for (auto it = keyFrames_.Begin(); it != keyFrames_.End(); ++it) {
        if (it->kind != kKeyFrameShow && it->kind != kKeyFrameTimeOnly) continue;
        if (it->time == kKeyFramePause) continue;
        // With a frame time of 100, frames timed -2, 50 and -1 add 100, 50 and nothing: 150 ms, or
        // 0.15 s.
        total += it->time == kKeyFrameDefault ? frameTime_ : it->time;
    }
    duration_ = static_cast<float>(static_cast<double>(total) / 1000.0);
}

}  // namespace CV50
