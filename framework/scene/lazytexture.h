#pragma once
// LazyTexture: an image named now and loaded later, on the engine's loader
// thread when asked ahead (Request, then Poll) or at once when it is needed
// (EnsureLoaded). The loaded image comes from the image cache by the same
// name. The background sprite streams its page images through these.

#include "engine/foundation/tstring.h"
#include "engine/render/texture.h"
#include "framework/core/imagecache.h"
#include "framework/core/sharedptr.h"

namespace orvel {

class LazyTexture {
public:
    // Nothing is loaded yet.
    explicit LazyTexture(const CV50::TString& name);
    // Waits for a load in flight, then lets the image go.
    ~LazyTexture();
    LazyTexture(const LazyTexture&) = delete;
    LazyTexture& operator=(const LazyTexture&) = delete;

    // Queues the texture's load on the loader thread without waiting.
    void Request();
    // True when the image is here; takes it from the cache once the loader has finished.
    bool Poll();
    // Completes a requested load on this thread.
    void FinishNow();
    // The image, loaded on this thread when no earlier request has brought it.
    void EnsureLoaded();
    // Drops the image and the texture (after any load in flight ends).
    void Release();

    const CV50::TString& GetName() const { return name_; }
    const SharedPtr<CachedImage>& GetImage() const { return image_; }
    bool IsLoaded() const { return bool(image_); }
    bool IsRequested() const { return requested_; }

private:
    void Fetch();

    CV50::TString name_;
    SharedPtr<CachedImage> image_;
    CV50::TTexturePtr asset_;
    bool requested_ = false;
};

}  // namespace orvel
