#pragma once
// Estimates the texture bytes a device would upload each frame if its video
// memory held only "virtualvram" bytes: a least-recently-used store of that
// size, where every texture drawn while not resident counts as uploaded.

#include <cstdint>
#include <list>
#include <map>

#include <boost/shared_ptr.hpp>
#include <boost/smart_ptr/owner_less.hpp>
#include <boost/weak_ptr.hpp>

namespace CV50 {

class TTexture;
class TAsset;

class TTextureTracker {
public:
    TTextureTracker() = default;
    virtual ~TTextureTracker() = default;
    TTextureTracker(const TTextureTracker&) = delete;
    TTextureTracker& operator=(const TTextureTracker&) = delete;

    // Re-reads virtualvram (a change empties the store); the frame's count restarts.
    virtual void BeginFrame();
    // Called for every batch or direct draw with the texture bound then.
    virtual void NoteTextureUse(const boost::shared_ptr<TTexture>& texture);
    virtual uint32_t GetFrameUpload() const { return frameUpload_; }
    virtual void Reset();

    // Counts one use of an already resolved texture (the surface texture whose
    // device memory is used) of the given device size in bytes.
    void NoteResolvedUse(const boost::shared_ptr<TAsset>& resolved, uint32_t size);

    uint32_t GetResidentBytes() const { return residentBytes_; }
    size_t GetResidentCount() const { return list_.size(); }

private:
    struct TEntry {
        boost::weak_ptr<TAsset> texture;
        uint32_t size;
    };
    using TList = std::list<TEntry>;
    using TKey = boost::weak_ptr<TAsset>;

    TList list_;
    std::map<TKey, TList::iterator, boost::owner_less<TKey>> index_;
    uint32_t residentBytes_ = 0;
    uint32_t capacity_ = 0;
    uint32_t frameUpload_ = 0;
};

// Created on first use, destroyed at process exit.
TTextureTracker* GetTextureTracker();

}  // namespace CV50
