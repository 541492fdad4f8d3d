// Deferred images over the engine's texture assets and the image cache.
#include "framework/scene/lazytexture.h"

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;

// The image cache keys its images lower-cased: the asset is looked up by the same name.
LazyTexture::LazyTexture(const CV50::TString& name) : name_(name) { name_.ToLower(); }

LazyTexture::~LazyTexture() { Release(); }

void LazyTexture::Request() {
    // A new texture is queued by the lookup; one already registered and never loaded is queued here.
    if ((asset_ = CV50::FindTexture(name_))) {
        if (asset_->GetState() == CV50::kAssetNotLoaded) asset_->QueueLoad(false);
    } else {
        asset_ = CV50::GetTexture(name_);
    }
    if (!asset_) {
        DebugLog(FormatArgs("Warning: no image %s", name_));
        return;
    }
    requested_ = true;
}

bool LazyTexture::Poll() {
    if (image_) return true;
    if (!requested_ || !asset_) return false;
    const int state = asset_->GetState();
    if (state == CV50::kAssetNotLoaded) return false;
    requested_ = false;
    if (state == CV50::kAssetFailed) return false;
    Fetch();
    return bool(image_);
}

void LazyTexture::FinishNow() {
    if (!requested_) return;
    requested_ = false;
    if (asset_) asset_->EnsureLoaded();
    Fetch();
}

void LazyTexture::EnsureLoaded() {
    if (Poll()) return;
    if (requested_) {
        FinishNow();
        return;
    }
    if (!asset_) asset_ = CV50::GetTexture(name_);
    if (asset_) asset_->EnsureLoaded();
    Fetch();
}

void LazyTexture::Release() {
    FinishNow();
    image_.Reset();
    asset_.reset();
}

void LazyTexture::Fetch() {
    if (!image_) image_ = ImageCache::Get(name_);
}

}  // namespace orvel
