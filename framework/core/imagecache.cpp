/*
 * Shares one CachedImage per lower-case name among its users and answers hit tests from a bit mask
 * in a companion file. Get loads the texture and links the image into the map without owning it,
 * so the image dies with its last user and its destructor clears the entry. Get does not call
 * Poll, which is what fetches the size and mask that IsOpaque needs.
 */
#include "framework/core/imagecache.h"

#include <cstdlib>
#include <map>
#include <string>

#include "engine/foundation/log.h"
#include "framework/core/engineservices.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;
using CV50::TString;

namespace {

// Non-owning links; a CachedImage removes its own entry when it dies.
std::map<std::string, SharedPtr<CachedImage>, std::less<>>& Entries() {
    static std::map<std::string, SharedPtr<CachedImage>, std::less<>> entries;
    return entries;
}

}  // namespace

CachedImage::CachedImage(const TString& name, const CV50::TTexturePtr& image) : name_(name), image_(image) {
    // A texture made at run time has no name and no file beside it.
    if (name_.IsEmpty()) return;
    companionRequest_ = RequestOptionalFile(name + TString(".orv"), &AllocateFileBuffer, 0, 4);
    companionPending_ = companionRequest_ != 0;
}

CachedImage::~CachedImage() {
    if (name_.NotEmpty()) {
        auto& entries = Entries();
        auto it = entries.find(name_.View());
        // The link may already read null while its image is dying; an entry that points to another
        // live image is left alone.
        if (it != entries.end() && (it->second.Get() == this || it->second.Get() == nullptr)) entries.erase(it);
    }
    image_.reset();
    if (companionPending_) CancelFileRequest(companionRequest_);
    std::free(companionRaw_);
}

bool CachedImage::Poll() {
    if (imagePending_ && image_ && image_->GetState() == CV50::kAssetLoaded) {
        width_ = image_->GetWidth();
        height_ = image_->GetHeight();
        imagePending_ = false;
    }
    if (companionPending_) {
        void* raw = nullptr;
        char* data = nullptr;
        uint32_t size = 0;
        const int status = PollFileRequest(companionRequest_, &raw, &data, &size);
        // One poll settles the request either way, so a failed read is not tried again and the
        // image stays without a mask.
        companionPending_ = false;
        companionRequest_ = 0;
        if (status == kFileDelivered) {
            companionRaw_ = raw;
            companionData_ = reinterpret_cast<const uint8_t*>(data);
            companionSize_ = size;
        }
    }
    return imagePending_ || companionPending_;
}

bool CachedImage::IsOpaque(int32_t x, int32_t y) const {
    if (!companionData_ || x < 0 || y < 0 || uint32_t(x) >= width_ || uint32_t(y) >= height_) return false;
    const uint32_t s = GetMaskScale() > 31 ? 31 : GetMaskScale();
    // Mask cells per row, rounded up. With width 100 and scale 2 that is 25, so pixel (10, 5) is
    // cell (2, 1), bit 27: byte 3, bit 3.
    const uint64_t maskWidth = (uint64_t(width_) + (uint64_t(1) << s) - 1) >> s;
    const uint64_t bit = (uint64_t(x) >> s) + (uint64_t(y) >> s) * maskWidth;
    if (bit / 8 >= companionSize_) {
        // Warns once per image, as hit tests may come often.
        if (!shortWarned_) {
            shortWarned_ = true;
            DebugLog(FormatArgs("Warning: short hit mask %s", name_));
        }
        return false;
    }
    return (companionData_[bit / 8] >> (bit % 8)) & 1;
}

SharedPtr<CachedImage> ImageCache::Get(const TString& name) {
    TString lower = name;
    lower.ToLower();
    auto& entries = Entries();
    auto it = entries.find(lower.View());
    // A null link falls through and is replaced below.
    if (it != entries.end() && it->second) return SharedPtr<CachedImage>(it->second, true);

    CV50::TTexturePtr image = CV50::GetTexture(lower);
    if (image && image->GetState() != CV50::kAssetFailed) image->EnsureLoaded();
    if (!image || image->GetState() != CV50::kAssetLoaded) {
        DebugLog(FormatArgs("ERROR: image not available: %s", lower));
        // Nothing is entered on failure, so the next Get tries again.
        return SharedPtr<CachedImage>();
    }
    SharedPtr<CachedImage> owner(new CachedImage(lower, image), true);
    entries.insert_or_assign(std::string(lower.View()), SharedPtr<CachedImage>(owner, false));
    return owner;
}

size_t ImageCache::Count() { return Entries().size(); }

}  // namespace orvel
