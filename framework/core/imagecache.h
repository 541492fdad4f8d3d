#pragma once
// The image cache: images shared by name between the sprites that draw them,
// each with its companion file, the image's hit mask (".orv" beside the image).
// The cache holds non-owning links; users hold owning ones, so a CachedImage
// lives exactly as long as some user holds it, and its destructor takes it out
// of the cache. Names are case-insensitive (lower-cased). Main thread only.
//
// The ".orv" hit mask has no header: for an image of w x h pixels and the mask
// scale s (GetMaskScale), the mask is W = ceil(w / 2^s) by H = ceil(h / 2^s);
// mask pixel (x, y) is bit i = x + y * W, held in byte i / 8 at bit i % 8 (the
// least significant first); rows are not padded; ceil(W * H / 8) bytes.

#include <cstddef>
#include <cstdint>

#include "engine/foundation/tstring.h"
#include "engine/render/texture.h"
#include "framework/core/filerequest.h"
#include "framework/core/sharedptr.h"

namespace orvel {

class CachedImage {
public:
    // ImageCache::Get makes the cached ones; an image without a name (a
    // texture made at run time) is not cached and has no companion.
    CachedImage(const CV50::TString& name, const CV50::TTexturePtr& image);
    ~CachedImage();
    CachedImage(const CachedImage&) = delete;
    CachedImage& operator=(const CachedImage&) = delete;

    // True while the image or its companion is still pending; stores the size
    // once the image is loaded and takes the companion's bytes once delivered.
    bool Poll();

    const CV50::TString& GetName() const { return name_; }
    const CV50::TTexturePtr& GetTexture() const { return image_; }
    // 0 until a poll saw the image loaded.
    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }
    bool HasCompanion() const { return companionData_ != nullptr; }
    uint32_t GetCompanionSize() const { return companionSize_; }
    bool IsImagePending() const { return imagePending_; }
    bool IsCompanionPending() const { return companionPending_; }

    // The hit mask's bit for image pixel (x, y), read at the mask scale: false
    // outside the image, without a companion, and past the end of a short mask
    // (which logs one "Warning: short hit mask" per image).
    bool IsOpaque(int32_t x, int32_t y) const;
    // True the first time it is asked: the "no hit mask" warning is logged once per image.
    bool TakeNoMaskWarning() const {
        const bool first = !noMaskWarned_;
        noMaskWarned_ = true;
        return first;
    }

private:
    CV50::TString name_;
    CV50::TTexturePtr image_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    void* companionRaw_ = nullptr;
    const uint8_t* companionData_ = nullptr;
    uint32_t companionSize_ = 0;
    FileRequestId companionRequest_ = 0;
    bool imagePending_ = true;
    bool companionPending_ = false;
    mutable bool shortWarned_ = false;
    mutable bool noMaskWarned_ = false;
};

class ImageCache {
public:
    // An owning link to the image's CachedImage (the cached one while a user
    // holds it), or an empty link when the engine cannot provide the image.
    static SharedPtr<CachedImage> Get(const CV50::TString& name);
    // Images with a live user.
    static size_t Count();
};

}  // namespace orvel
