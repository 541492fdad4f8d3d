#pragma once
// Texture atlases: many small images gathered into a few large page textures.
// The build runs as the atlas's load on the loader thread: the queued textures,
// animation frames and sub-rectangles become image records, pages are sized
// from the total area and packed with a binary space-partitioning tree that
// may lay an image on its side, pixels are copied into the pages and every
// image gets a proxy texture registered under its name.

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "engine/foundation/asset.h"
#include "engine/foundation/mathtypes.h"
#include "engine/foundation/thread.h"
#include "engine/foundation/tstring.h"
#include "engine/render/proxytexture.h"
#include "engine/render/texture.h"

namespace CV50 {

class TAnimatedTexture;
using TAnimatedTexturePtr = boost::shared_ptr<TAnimatedTexture>;
class TTextureAtlas;
using TTextureAtlasPtr = boost::shared_ptr<TTextureAtlas>;

// One image waiting for a place on a page.
struct TImageInfo {
    virtual ~TImageInfo() = default;
    // First the size as (0, 0, width, height), after placement the place on the page.
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    uint8_t rotated = 0;   // placed turned
    uint8_t noRotate = 0;  // must not be turned
};

struct TTextureImageInfo : TImageInfo {
    TTexturePtr sourceTexture;
    // All 0 means the whole texture.
    int32_t sourceLeft = 0;
    int32_t sourceTop = 0;
    int32_t sourceRight = 0;
    int32_t sourceBottom = 0;
    TString name;

    // Clamps a source rectangle that reaches outside the source texture (logged).
    void Validate();
};

class TTextureAtlasData {
public:
    // A page's pixels kept to refill it after a device loss.
    struct TKeptPage {
        std::unique_ptr<uint32_t[]> pixels;
        size_t width = 0;
        size_t height = 0;
    };
    struct TEntry {
        TTexturePtr texture;
        TRect rect;
        TString name;
    };

    TTextureAtlasData() = default;
    ~TTextureAtlasData();
    TTextureAtlasData(const TTextureAtlasData&) = delete;
    TTextureAtlasData& operator=(const TTextureAtlasData&) = delete;

    // Turns the queues into image records; false when aborted.
    bool BuildTextures();
    // Makes one page from the image records; false when aborted.
    bool BuildPage();
    // BuildPage's steps: the records too long for any page dropped; the
    // page's size and the records placed on it (false when aborted); the
    // page itself (null when it cannot be had or the build stops); the placed
    // records copied to it and given their proxies (false when aborted).
    void DropOversizedImages();
    bool PackImages(uint64_t& W, uint64_t& H, int& placed);
    TTexturePtr MakePage(uint64_t W, uint64_t H);
    bool CopyPlacedImages(const TTexturePtr& page, int placed);
    // Copies source rectangle r of source into page at (x, y), turned a quarter
    // turn counter-clockwise.
    static void CopyPixelsRotated(int x, int y, const TTexturePtr& page, const TRect& r, const TTexturePtr& source);

    // Progress: written on the loader thread, read anywhere.
    void AddTotal(int32_t n) { totalSteps.fetch_add(n, std::memory_order_relaxed); }
    // done + n while done < total - margin.
    void Advance(int32_t n, int32_t margin);

    std::deque<TEntry> queuedEntries;
    std::deque<TTexturePtr> queuedTextures;
    std::deque<TAnimatedTexturePtr> queuedAnimations;
    // The animation that made this atlas for itself, held weakly since it
    // holds the atlas: an animation never drawn goes with its atlas. The build
    // takes it into queuedAnimations while it runs.
    boost::weak_ptr<TAnimatedTexture> ownerAnimation;
    std::vector<TAnimatedTexturePtr> finishedAnimations;
    std::vector<TProxyTexturePtr> proxies;
    std::vector<TTextureImageInfo*> images;
    std::list<std::pair<TTextureImageInfo*, TTextureImageInfo*>> duplicates;
    std::vector<TTexturePtr> pages;
    std::vector<TKeptPage> keptPages;
    TMutex mutex;
    std::atomic<int32_t> totalSteps{0};
    std::atomic<int32_t> doneSteps{0};
    std::atomic<uint8_t> started{0};
};

class TTextureAtlas : public TAsset {
    HV_DECLARE_ASSET_CLASS(TTextureAtlas, TAsset)

public:
    TTextureAtlas();
    ~TTextureAtlas() override;

    void Release() override;
    void Restore() override;
    bool Load() override { return Process(); }

    // done / total once started, else 0; any thread.
    float GetProgress();

    // Queues an image (or animation) by name; the members load pixel-only under
    // a name that differs from their proxies'.
    void AddImage(const TString& name);
    void AddTexture(const TTexturePtr& texture);
    // Sub-rectangle of a texture placed as its own image under name.
    void AddEntry(const TTexturePtr& texture, const TRect& rect, const TString& name);
    // Once: with wait, loads the members first; then queues the build (and waits
    // for it with wait).
    void StartBuild(bool wait);

    // The build; false when it was aborted.
    bool Process();

    TTextureAtlasData& GetData() { return *data_; }

private:
    std::unique_ptr<TTextureAtlasData> data_;
};

// A new atlas registered under name, or under MakeAtlasName when name is empty.
TTextureAtlasPtr CreateAtlas(const TString& name);
// "atlas:%x" with the atlas's address.
TString MakeAtlasName(const TTextureAtlas* atlas);

// Packing. The records' rectangles become their places; the list is reordered,
// placed records first. Returns the number placed.
int PackPage(const TRect& page, std::vector<TTextureImageInfo*>& records);
bool CompareImageSizes(const TImageInfo* a, const TImageInfo* b);

// True when the build should stop: the loader is stopping or there is none.
bool IsAtlasBuildAborted();

}  // namespace CV50
