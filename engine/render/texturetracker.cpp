/*
 * Keeps a least-recently-used list of surface textures, with an index into it, to estimate upload
 * traffic. Each use is first resolved to the texture that owns the device memory, then either
 * moves its entry to the back or adds one and evicts from the front. BeginFrame must run before a
 * frame's uses, since it reads the capacity and restarts the count. There is no lock, so calls
 * must not overlap.
 */
#include "engine/render/texturetracker.h"

#include "engine/foundation/config.h"
#include "engine/render/animatedtexture.h"
#include "engine/render/proxytexture.h"
#include "engine/render/dxtexturedata.h"
#include "engine/render/surfacetexture.h"
#include "engine/render/texture.h"

namespace CV50 {

namespace {

// The surface texture whose device memory a texture uses, and that memory's
// size. Animated textures use their current frame and proxies their page; only
// surface textures own device memory, anything else counts 0.
boost::shared_ptr<TAsset> Resolve(const boost::shared_ptr<TTexture>& texture, uint32_t* size, int depth = 0) {
    *size = 0;
    // The depth limit ends a chain of proxies or animations that leads back to itself; such a
    // chain resolves to nothing.
    if (texture && depth < 8) {
        if (texture->IsKindOf(TAnimatedTexture::ClassId()))
            return Resolve(static_cast<TAnimatedTexture*>(texture.get())->GetCurrentFrameTexture(), size, depth + 1);
        if (texture->IsKindOf(TProxyTexture::ClassId()))
            return Resolve(static_cast<TProxyTexture*>(texture.get())->GetBaseTexture(), size, depth + 1);
    }
    if (!texture || !texture->IsKindOf(TSurfaceTexture::ClassId())) return boost::shared_ptr<TAsset>();
    auto* surface = static_cast<TSurfaceTexture*>(texture.get());
    // Four bytes per texel, so 256 by 256 counts 262144. Without texture data the size stays 0,
    // but the texture is still tracked.
    if (const TTextureData* data = surface->GetTextureData())
        *size = uint32_t(data->deviceWidth) * uint32_t(data->deviceHeight) * 4u;
    return texture;
}

}  // namespace

void TTextureTracker::BeginFrame() {
    // Absent or not a number reads as 0.
    const uint32_t capacity = uint32_t(GetConfig(TString("virtualvram")).ToInt());
    if (capacity != capacity_) {
        capacity_ = capacity;
        Reset();
    }
    frameUpload_ = 0;
}

void TTextureTracker::NoteTextureUse(const boost::shared_ptr<TTexture>& texture) {
    if (!texture) return;
    uint32_t size = 0;
    boost::shared_ptr<TAsset> resolved = Resolve(texture, &size);
    if (resolved) NoteResolvedUse(resolved, size);  // nothing resolved counts 0 bytes
}

void TTextureTracker::NoteResolvedUse(const boost::shared_ptr<TAsset>& resolved, uint32_t size) {
    // A weak key does not keep the texture alive, and ordering by owner stays stable after it
    // expires, so the erase below still finds it.
    const TKey key(resolved);
    auto found = index_.find(key);
    if (found != index_.end()) {
        TList::iterator pos = found->second;
        if (std::next(pos) != list_.end()) list_.splice(list_.end(), list_, pos);  // iterators stay valid
        return;
    }
    list_.push_back(TEntry{key, size});
    index_.emplace(key, std::prev(list_.end()));
    residentBytes_ += size;
    frameUpload_ += size;
    // With capacity 100, two textures of 60 bytes give 120, so the first is evicted and 60 remain,
    // while the frame's upload stays 120. A texture larger than the capacity evicts even itself
    // and counts again on its next use.
    while (capacity_ < residentBytes_ && !list_.empty()) {
        TEntry& front = list_.front();
        index_.erase(front.texture);
        residentBytes_ -= front.size;
        list_.pop_front();
    }
}

void TTextureTracker::Reset() {
    residentBytes_ = 0;
    list_.clear();
    index_.clear();
}

TTextureTracker* GetTextureTracker() {
    static TTextureTracker tracker;
    return &tracker;
}

}  // namespace CV50
