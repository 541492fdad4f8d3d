/*
 * Packs images and animation frames into large page textures and makes proxy textures that stand
 * for each image's place on its page. The Add calls queue sources, StartBuild queues the load
 * once, and Process runs the build under the data's mutex. There BuildTextures turns the queues
 * into image records, and BuildPage repeats, packing what fits and copying it to a new page, until
 * no record is left. A copy of a page's pixels is kept, memory permitting, so that Restore can
 * refill it. A stop request ends the build between steps.
 */
#include "engine/render/atlas.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <thread>
#include <tuple>

#include <boost/make_shared.hpp>

#include "engine/foundation/format.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/render/animatedtexture.h"
#include "engine/render/gfx/device.h"
#include "engine/render/surfacetexture.h"

namespace CV50 {

namespace {

// ---- packing ----------------------------------------------------------------------
//
// The packing tree is kept as its leaves in tree order (a node's first subtree
// before its second); a split replaces a leaf by its two children in place.
// Trying an image on the tree, depth first, acts only at free leaves that pass
// the fit test, and a leaf passes it only when every node above it does (a
// child lies within its parent), so searching the leaves in order places and
// splits exactly as the walk down the tree does. A failed try at a leaf keeps
// the splits it made and goes on after that leaf's new children. The leaves
// are held in short runs, each with upper bounds of its free leaves' sides, so
// that the filled parts of a page are passed over at once for every image.

struct TPackLeaf {
    // Right and bottom are exclusive, so the sides are right - left and bottom - top. A null image
    // marks a free leaf.
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
    TImageInfo* image = nullptr;
};

struct TPackRun {
    std::vector<TPackLeaf> leaves;
    // Upper bounds over the free leaves: longer side, width and height; -1 when
    // none is free. Splits and placements only lower the true values.
    int64_t side = -1, width = -1, height = -1;

    // The bounds may come from different leaves: free leaves of 10 x 50 and 40 x 8 give width 40,
    // height 50 and side 50. A run within the bounds may therefore still have no leaf for an
    // image, but a run below them surely has none.
    void Measure() {
        side = width = height = -1;
        for (const TPackLeaf& f : leaves) {
            if (f.image != nullptr) continue;
            const int64_t w = f.right - f.left, h = f.bottom - f.top;
            width = std::max(width, w);
            height = std::max(height, h);
            side = std::max(side, std::max(w, h));
        }
    }
};

// Works on the images themselves, not on copies: an image's rectangle holds its size when Insert
// is called and its place on the page once Insert has succeeded.
class TPackLeaves {
public:
    TPackLeaves(uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
        runs_.emplace_back();
        runs_[0].leaves.push_back({l, t, r, b, nullptr});
        runs_[0].Measure();
    }

    // Places the image at the first leaf that takes it; false when none does.
    bool Insert(TImageInfo* image) {
        const TFit fit(*image);
        for (size_t r = 0; r < runs_.size(); ++r) {
            TPackRun& run = runs_[r];
            // The bounds are signed 64-bit values, so the -1 of a full run compares below even an
            // image size of 0 and the run is skipped.
            if (fit.mayTurn ? run.side < fit.L : (run.width < fit.iw || run.height < fit.ih)) continue;
            bool placed = false;
            for (size_t k = 0; k < run.leaves.size();) {
                const TPackLeaf& f = run.leaves[k];
                if (f.image != nullptr || !fit.Passes(f.right - f.left, f.bottom - f.top)) {
                    ++k;
                    continue;
                }
                size_t made = 0;
                // Try may insert into the vector and move the leaves, so the reference f must not
                // be used after this call.
                if (Try(run, k, image, fit, &made)) {
                    placed = true;
                    break;
                }
                // Two splits at leaf 3 leave pieces at 3, 4 and 5, so the search goes on at 6.
                k += made + 1;
            }
            // Placed or not, the run was changed or found to hold less than its
            // bounds said.
            run.Measure();
            if (run.leaves.size() > kRunSplit) {
                // This inserts into runs_ and may move every run, so the reference run is not used
                // again in this pass.
                SplitRun(r);
                ++r;  // its second half was searched already
            }
            if (placed) return true;
        }
        return false;
    }

    // The placed images in tree order.
    void Collect(std::vector<TTextureImageInfo*>& out) const {
        for (const TPackRun& run : runs_) {
            for (const TPackLeaf& f : run.leaves) {
                if (f.image != nullptr) out.push_back(static_cast<TTextureImageInfo*>(f.image));
            }
        }
    }

private:
    static constexpr size_t kRunSplit = 16;

    // An image's size with the test of a leaf against it. L and S are the longer and shorter side,
    // for images that may be turned; iw and ih count for those that must stay upright.
    struct TFit {
        explicit TFit(const TImageInfo& image)
            : iw(static_cast<uint32_t>(image.right - image.left)),
              ih(static_cast<uint32_t>(image.bottom - image.top)),
              mayTurn(image.noRotate == 0),
              L(std::max(iw, ih)),
              S(std::min(iw, ih)) {}
        // For an image that may turn, one leaf side of at least L is enough. A 100 x 20 image thus
        // passes on a 100 x 10 leaf, and it is Try that finds the other side too short.
        bool Passes(uint32_t nw, uint32_t nh) const { return mayTurn ? !(L > nw && L > nh) : !(iw > nw || ih > nh); }
        uint32_t iw, ih;
        bool mayTurn;
        uint32_t L, S;
    };

    // The try at leaf k, which passed the fit test: place, or split and go on
    // with the first child (which takes the leaf's place; the second follows
    // it). made counts the leaves added.
    static bool Try(TPackRun& run, size_t k, TImageInfo* image, const TFit& fit, size_t* made) {
        // Each turn cuts the leaf closer to the image until it matches exactly. A 40 x 20 image on
        // a free 100 x 100 leaf first gets a column 40 wide, then a row 20 high, and is placed in
        // that 40 x 20 piece. A 20 x 40 image that may turn goes through the same cuts and is
        // placed turned.
        for (;;) {
            const TPackLeaf n = run.leaves[k];
            const uint32_t nw = n.right - n.left;
            const uint32_t nh = n.bottom - n.top;
            if (!fit.Passes(nw, nh)) return false;
            const uint32_t iw = fit.iw, ih = fit.ih, L = fit.L, S = fit.S;
            if (iw == nw && ih == nh) {
                Place(run.leaves[k], image, false);
                return true;
            }
            bool vertical = false;
            uint32_t at = 0;
            if (!fit.mayTurn) {
                // The cut goes across the direction with more room to spare: 30 x 30 on 100 x 50
                // leaves 70 in width against 20 in height, so a column 30 wide is cut first.
                vertical = nw - iw > nh - ih;
                at = vertical ? iw : ih;
            } else if (iw == nh && ih == nw) {
                Place(run.leaves[k], image, true);
                return true;
            } else if (nw == L) {
                // The leaf is just as wide as the image is long, so a row of height S completes
                // the match.
                at = S;
            } else if (nh == L) {
                vertical = true;
                at = S;
            } else if (nw > L && nw * 6 / 10 < L) {
                // A side is cut to L at once when L takes more than six tenths of it: on a width
                // of 100, a length of 61 does and one of 60 does not.
                vertical = true;
                at = L;
            } else if (nh > L && nh * 6 / 10 < L) {
                at = L;
            } else {
                // The longer side of the leaf is cut. The fit test has ensured that it is at least
                // L, and an equal side was handled above, so the cut falls inside the leaf.
                vertical = nw >= nh;
                at = L;
            }
            // The texel row or column between the two children stays unused.
            TPackLeaf first = n, second = n;
            if (vertical) {
                // Happens when one side is long enough and the other too short: a 100 x 20 image
                // that may turn, on a leaf of 10 x 100, would need a column 20 wide.
                if (at > nw) return false;
                // The cut is smaller than the side here, because a cut equal to it would have
                // meant an exact match above. The unsigned width of the second child therefore
                // cannot wrap: a cut at 99 of 100 leaves 100 - (99 + 1) = 0.
                first.right = n.left + at;
                second.left = n.left + at + 1;
            } else {
                if (at > nh) return false;
                first.bottom = n.top + at;
                second.top = n.top + at + 1;
            }
            run.leaves[k] = first;
            run.leaves.insert(run.leaves.begin() + static_cast<std::ptrdiff_t>(k) + 1, second);
            ++*made;
        }
    }

    // The leaf already has the image's exact size, so taking over its edges keeps the size
    // readable as right - left and bottom - top. For a turned image these sides are swapped, 20 x
    // 40 reading as 40 x 20, and rotated records that. The mark is only set here; PackImages
    // clears it before another try.
    static void Place(TPackLeaf& leaf, TImageInfo* image, bool turned) {
        leaf.image = image;
        image->left = static_cast<int32_t>(leaf.left);
        image->top = static_cast<int32_t>(leaf.top);
        image->right = static_cast<int32_t>(leaf.right);
        image->bottom = static_cast<int32_t>(leaf.bottom);
        if (turned) image->rotated = 1;
    }

    // Moves the second half of a long run into a new run right behind it, which keeps the leaves
    // in tree order; 17 leaves become 8 and 9. Both halves are measured again, since bounds for a
    // shorter run can be tighter.
    void SplitRun(size_t r) {
        TPackRun second;
        std::vector<TPackLeaf>& leaves = runs_[r].leaves;
        const auto middle = leaves.begin() + static_cast<std::ptrdiff_t>(leaves.size() / 2);
        second.leaves.assign(middle, leaves.end());
        leaves.erase(middle, leaves.end());
        runs_[r].Measure();
        second.Measure();
        runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(r) + 1, std::move(second));
    }

    std::vector<TPackRun> runs_;
};

// Whether the image fits at all: on an empty page of the largest size.
bool FitsLargestPage(const TImageInfo& image) {
    const unsigned maxPage = GetMaxTextureSize();
    if (image.right - image.left <= static_cast<int32_t>(maxPage) &&
        image.bottom - image.top <= static_cast<int32_t>(maxPage)) {
        return true;
    }
    // The try runs on a copy because a successful Insert overwrites the rectangle.
    TImageInfo probe = image;
    return TPackLeaves(0, 0, maxPage, maxPage).Insert(&probe);
}

// How long a page that cannot be made is tried again.
constexpr std::chrono::milliseconds kPageRetryTime(2000);

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

bool IsAtlasBuildAborted() {
    TLoader* loader = TLoader::Instance();
    // A missing loader counts as a stop request, so a build also ends when the loader is gone.
    return loader == nullptr || loader->IsStopRequested();
}

// ---- records ------------------------------------------------------------------------

void TTextureImageInfo::Validate() {
    if (!sourceTexture) return;
    const int32_t w = static_cast<int32_t>(sourceTexture->GetWidth());
    const int32_t h = static_cast<int32_t>(sourceTexture->GetHeight());
    if (sourceLeft >= 0 && sourceTop >= 0 && sourceRight <= w && sourceBottom <= h) return;
    DebugLog(FormatArgs(TString("Bad TTextureInfo [%s] sourceRect[%d,%d][%d,%d] sourceTexture %d,%d"), name, sourceLeft,
                        sourceTop, sourceRight, sourceBottom, w, h));
    // Only the source is cut, for example from 10..70 to 10..64 on a texture 64 wide; the
    // rectangle that is packed keeps its size.
    sourceLeft = std::max(sourceLeft, 0);
    sourceTop = std::max(sourceTop, 0);
    sourceRight = std::min(sourceRight, w);
    sourceBottom = std::min(sourceBottom, h);
}

// Orders images that may turn by longer side, then shorter side, and upright ones by height, then
// width. A 50 x 20 image has the key (50, 20) if it may turn and (20, 50) if it may not.
bool CompareImageSizes(const TImageInfo* a, const TImageInfo* b) {
    auto key = [](const TImageInfo* r) {
        const int32_t iw = r->right - r->left;
        const int32_t ih = r->bottom - r->top;
        if (r->noRotate) return std::make_pair(ih, iw);
        return std::make_pair(std::max(iw, ih), std::min(iw, ih));
    };
    return key(a) < key(b);
}

// Fills one page, trying the largest images first so that small ones can use the gaps between
// them. On return the records hold the placed images first, in tree order, then the left-overs in
// the order they were tried, and the returned count is where the two parts meet. Placed rectangles
// are positions on the page now; those of the left-overs are unchanged.
int PackPage(const TRect& page, std::vector<TTextureImageInfo*>& records) {
    TPackLeaves tree(static_cast<uint32_t>(page.left), static_cast<uint32_t>(page.top),
                     static_cast<uint32_t>(page.right), static_cast<uint32_t>(page.bottom));
    std::vector<TTextureImageInfo*> sorted = records;
    std::stable_sort(sorted.begin(), sorted.end(), CompareImageSizes);
    std::vector<TTextureImageInfo*> leftOvers;
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        if (!tree.Insert(*it)) leftOvers.push_back(*it);
    }
    records.clear();
    tree.Collect(records);
    const int placed = static_cast<int>(records.size());
    records.insert(records.end(), leftOvers.begin(), leftOvers.end());
    return placed;
}

// ---- atlas data -----------------------------------------------------------------------

TTextureAtlasData::~TTextureAtlasData() {
    TMutexLock lock(mutex);
    for (TTextureImageInfo* r : images) delete r;
    images.clear();
    // Only the first record of a pair is owned by this list. The second points to a record in
    // images and must not be deleted again here.
    for (auto& d : duplicates) delete d.first;
    duplicates.clear();
    keptPages.clear();
}

// Progress stops short of the total by the margin, which leaves the end to Process. With 10 steps
// and a margin of 2, single steps count up to 8 and then have no effect. The load and the store
// are separate operations, so this is meant for one writing thread at a time.
void TTextureAtlasData::Advance(int32_t n, int32_t margin) {
    const int32_t done = doneSteps.load(std::memory_order_relaxed);
    if (done < totalSteps.load(std::memory_order_relaxed) - margin) {
        doneSteps.store(done + n, std::memory_order_relaxed);
    }
}

// Turns the queues into records whose rectangles start at 0, 0 and hold just the size. Textures
// and entries leave their queues on the way, while animations stay queued because Process still
// has to finish them after the last page. False means the build was stopped; the records made so
// far are then left to the destructor.
bool TTextureAtlasData::BuildTextures() {
    while (!queuedTextures.empty()) {
        TTexturePtr texture = queuedTextures.front();
        queuedTextures.pop_front();
        if (texture) {
            if (texture->GetState() != kAssetLoaded && texture->Load()) texture->SetState(kAssetLoaded);
            auto* r = new TTextureImageInfo();
            r->right = static_cast<int32_t>(texture->GetWidth());
            r->bottom = static_cast<int32_t>(texture->GetHeight());
            r->sourceTexture = texture;
            r->name = texture->GetName();
            r->noRotate = texture->IsNoRotate() ? 1 : 0;
            images.push_back(r);
        }
        if (IsAtlasBuildAborted()) {
            DebugLog(FormatArgs("Aborting the atlas build!"));
            return false;
        }
    }
    for (const TAnimatedTexturePtr& anim : queuedAnimations) {
        if (anim && anim->GetState() != kAssetLoaded && anim->Load()) anim->SetState(kAssetLoaded);
        if (anim && anim->GetState() == kAssetLoaded) {
            const int frames = anim->GetFrameCount();
            // The animation already counted for one frame when it was queued, so 8 frames add 7
            // steps.
            AddTotal(frames - 1);
            const TTexturePtr sheet = anim->GetSheet();
            const bool noRotate = anim->IsNoRotate();
            std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, TTextureImageInfo*> bySource;
            for (int e = 0; e < frames; ++e) {
                anim->SetFrame(e);
                const TRect fr = anim->GetFrameRect(e);
                auto* r = new TTextureImageInfo();
                r->right = static_cast<int32_t>(anim->GetWidth());
                r->bottom = static_cast<int32_t>(anim->GetHeight());
                r->sourceLeft = fr.left;
                r->sourceTop = fr.top;
                r->sourceRight = fr.right;
                r->sourceBottom = fr.bottom;
                r->sourceTexture = sheet;
                r->noRotate = noRotate ? 1 : 0;
                r->name = anim->GetFrameName(e);
                r->Validate();
                // The key is taken after Validate, so frames whose rectangles become equal by
                // being cut to the sheet share one place too. The map belongs to one animation;
                // equal frames of two animations are packed separately.
                auto key = std::make_tuple(r->sourceLeft, r->sourceTop, r->sourceRight, r->sourceBottom);
                auto found = bySource.find(key);
                if (found == bySource.end()) {
                    images.push_back(r);
                    bySource.emplace(key, r);
                } else {
                    // Shares the placement of the frame with the same source.
                    duplicates.emplace_back(r, found->second);
                }
            }
            if (!anim->GetKeepSurface()) {
                // Released on the main thread, like every asset the loader thread lets go of.
                TTexturePtr dropped = anim->TakeSheet();
                if (TAssetManager* manager = GetAssetManager(); manager != nullptr && dropped) {
                    manager->DeferRelease(dropped);
                }
            }
            Advance(1, 2);
        }
        if (IsAtlasBuildAborted()) {
            DebugLog(FormatArgs("Aborting the atlas build (second loop)!"));
            return false;
        }
    }
    while (!queuedEntries.empty()) {
        TEntry& entry = queuedEntries.front();
        auto* r = new TTextureImageInfo();
        r->right = entry.rect.right - entry.rect.left;
        r->bottom = entry.rect.bottom - entry.rect.top;
        r->sourceTexture = entry.texture;
        r->sourceLeft = entry.rect.left;
        r->sourceTop = entry.rect.top;
        r->sourceRight = entry.rect.right;
        r->sourceBottom = entry.rect.bottom;
        r->name = entry.name;
        r->Validate();
        images.push_back(r);
        // The reference entry points into the queue, so the pop has to come after its last use.
        queuedEntries.pop_front();
        Advance(1, 2);
        if (IsAtlasBuildAborted()) {
            DebugLog(FormatArgs("Aborting the atlas build! (Third loop)"));
            return false;
        }
    }
    return true;
}

void TTextureAtlasData::DropOversizedImages() {
    // A record longer than the largest page on a side would leave every page
    // empty and the build making pages for ever.
    for (size_t i = 0; i < images.size();) {
        TTextureImageInfo* r = images[i];
        if (FitsLargestPage(*r)) {
            ++i;
            continue;
        }
        DebugLog(FormatArgs(TString("[%s] %dx%d does not fit on the largest page; dropped"), r->name,
                            r->right - r->left, r->bottom - r->top));
        // The duplicates of a record point to it, so they are removed before it is deleted; they
        // have no place to share any more.
        for (auto it = duplicates.begin(); it != duplicates.end();) {
            if (it->second == r) {
                delete it->first;
                it = duplicates.erase(it);
            } else {
                ++it;
            }
        }
        delete r;
        images.erase(images.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Picks a page size and packs, growing the page until everything fits or the limit is reached.
// Images of 100 x 100 and 60 x 60 have an area of 13600: the root gives a width of 117, raised to
// the power of two 128, and the height is 13600 / 128 = 106. If an image is left over, the shorter
// side grows, here to 112, and packing starts again. Returns false only when the build is stopped.
bool TTextureAtlasData::PackImages(uint64_t& W, uint64_t& H, int& placed) {
    uint64_t area = 0;
    uint32_t longest = 0;
    for (const TTextureImageInfo* r : images) {
        const uint32_t iw = static_cast<uint32_t>(r->right - r->left);
        const uint32_t ih = static_cast<uint32_t>(r->bottom - r->top);
        // The cast comes before the product, so the multiplication is done in 64 bits.
        area += static_cast<uint64_t>(iw) * ih;
        longest = std::max({longest, iw, ih});
    }
    W = static_cast<uint64_t>(std::sqrt(static_cast<double>(area)) + 0.5);
    W = std::max<uint64_t>(W, longest);
    // Only empty records: no width to divide by.
    if (W == 0) W = 1;
    H = area / W;
    if ((W & (W - 1)) != 0) {
        uint64_t p = 2;
        while (p < W) p *= 2;
        W = p;
        H = area / W;
    }
    const uint64_t maxSide = GetMaxTextureSize();
    // A start size beyond the limit becomes a square of the largest size, and images that do not
    // fit on it wait for another page.
    if (W > maxSide) W = H = maxSide;
    W = std::max<uint64_t>(W, 32);
    H = std::max<uint64_t>(H, 32);

    placed = 0;
    for (;;) {
        if (IsAtlasBuildAborted()) return false;
        placed = PackPage(TRect(0, 0, static_cast<int32_t>(W), static_cast<int32_t>(H)), images);
        if (placed < static_cast<int>(images.size()) && H < maxSide) {
            uint64_t& side = W <= H ? W : H;
            // The shorter side grows by about six percent, rounded: 32 becomes 34. As the sides
            // start at 32 or more, the rounding cannot hold a side at its old value, which keeps
            // the loop moving towards the limit.
            side = std::min<uint64_t>(static_cast<uint64_t>(static_cast<double>(side) * 1.0594630943592953 + 0.5),
                                      maxSide);
            for (TTextureImageInfo* r : images) {
                if (!r->rotated) continue;
                // The next try reads the size from the rectangle again, so a turned one needs its
                // sides swapped back: left 41, top 0, right 81, bottom 20 becomes 20 wide and 40
                // high. Without clearing the mark, an image placed upright next time would still
                // be copied as turned.
                std::swap(r->left, r->top);
                std::swap(r->right, r->bottom);
                r->rotated = 0;
            }
            continue;
        }
        // Either everything is placed or the height has reached the limit; any left-overs stay
        // behind the placed records for the next page.
        break;
    }
    return true;
}

TTexturePtr TTextureAtlasData::MakePage(uint64_t W, uint64_t H) {
    // A page the device cannot make now (video memory taken) may be made a
    // little later; one it never can (no device, a size past its limit) must
    // not hold the loader thread, and every load queued behind it, for ever.
    const auto giveUp = std::chrono::steady_clock::now() + kPageRetryTime;
    for (;;) {
        TTexturePtr page =
            CreateSurfaceTexture(static_cast<unsigned>(W), static_cast<unsigned>(H), true, kTexturePlain, true, true);
        if (page) return page;
        // Without a device the first failure is final. Otherwise tries follow about a millisecond
        // apart, timed by a steady clock that changes of the system time do not affect.
        if (gfx::GetDevice() == nullptr || std::chrono::steady_clock::now() >= giveUp) {
            DebugLog(FormatArgs(TString("no %dx%d page could be made; the atlas fails"), static_cast<int>(W),
                                static_cast<int>(H)));
            return TTexturePtr();
        }
        SleepMs(1);
        if (IsAtlasBuildAborted()) return TTexturePtr();
    }
}

// Copies the first placed records to the page, makes the proxies for them and their duplicates,
// and deletes them. Each way out first erases the handled slots at the front, so that images does
// not keep entries for deleted records when the build stops halfway.
bool TTextureAtlasData::CopyPlacedImages(const TTexturePtr& page, int placed) {
    auto dropPlaced = [this](int count) { images.erase(images.begin(), images.begin() + count); };
    for (int i = 0; i < placed; ++i) {
        TTextureImageInfo* r = images[static_cast<size_t>(i)];
        r->Validate();
        const int32_t pw = r->right - r->left;
        const int32_t ph = r->bottom - r->top;
        if (r->sourceTexture) {
            if (!r->rotated) {
                TRect source(r->sourceLeft, r->sourceTop, r->sourceRight, r->sourceBottom);
                // A right edge of 0 stands for the whole texture, as records made from plain
                // textures set no source rectangle. The source then has the size of the place.
                if (r->sourceRight == 0) source = TRect(0, 0, pw, ph);
                r->sourceTexture->CopyTo(r->left, r->top, &source, page);
            } else {
                // The turned copy locks both textures directly, so the renderer mutex is held
                // around it. If it cannot be taken, the build ends with record i and those after
                // it still in images.
                TMutex* mutex = TLoader::GetRendererMutex();
                if (mutex != nullptr && !mutex->Lock()) {
                    for (int k = 0; k < i; ++k) images[static_cast<size_t>(k)] = nullptr;
                    dropPlaced(i);
                    return false;
                }
                TRect source(r->sourceLeft, r->sourceTop, r->sourceRight, r->sourceBottom);
                // The place has swapped sides, so they are swapped back for the source: a place of
                // 40 x 20 is filled from 20 x 40.
                if (r->sourceRight == 0) source = TRect(0, 0, ph, pw);
                CopyPixelsRotated(r->left, r->top, page, source, r->sourceTexture);
                if (mutex != nullptr) mutex->Unlock();
            }
        }
        const TRect placement(r->left, r->top, r->right, r->bottom);
        const TString options("slow,proxyload");
        if (TProxyTexturePtr proxy =
                CreateProxyTexture(RemoveAssetOptions(r->name, options), placement, r->rotated != 0, page)) {
            proxies.push_back(proxy);
        }
        // Duplicates get proxies under their own names on the same place. This has to happen
        // before r is deleted, because they are found by comparing with its pointer.
        for (auto it = duplicates.begin(); it != duplicates.end();) {
            if (it->second != r) {
                ++it;
                continue;
            }
            if (TProxyTexturePtr proxy = CreateProxyTexture(RemoveAssetOptions(it->first->name, options), placement,
                                                            r->rotated != 0, page)) {
                proxies.push_back(proxy);
            }
            delete it->first;
            it = duplicates.erase(it);
        }
        delete r;
        images[static_cast<size_t>(i)] = nullptr;
        Advance(1, 1);
        if (IsAtlasBuildAborted()) {
            dropPlaced(i + 1);
            return false;
        }
    }
    dropPlaced(placed);
    return true;
}

// Makes one page from the records at hand and removes those it placed. The entries of pages and
// keptPages belong together by index, so a page without memory for its copy still adds an empty
// entry.
bool TTextureAtlasData::BuildPage() {
    DropOversizedImages();
    // Dropping the oversized records may have left none; that is a success without a page, and
    // Process then finishes the build.
    if (images.empty()) return true;

    uint64_t W = 0, H = 0;
    int placed = 0;
    if (!PackImages(W, H, placed)) return false;
    Advance(1, 2);

    TTexturePtr page = MakePage(W, H);
    if (!page) return false;
    pages.push_back(page);
    // Made cleared: only a render target (not cleared when made) needs it here.
    if (page->IsRenderTarget()) page->Clear();
    if (!CopyPlacedImages(page, placed)) return false;

    // A copy of the pixels to restore the page after a device loss. The page is
    // large and is read whole, so the copy is filled only where the read
    // leaves it short.
    TKeptPage kept;
    kept.width = static_cast<size_t>(W);
    kept.height = static_cast<size_t>(H);
    const size_t count = kept.width * kept.height;
    kept.pixels.reset(new (std::nothrow) uint32_t[std::max<size_t>(count, 1)]);
    if (!kept.pixels) {
        // Without a copy the page comes back cleared after a device loss.
        DebugLog(FormatArgs(TString("no memory for the page copy")));
        kept.width = kept.height = 0;
    } else {
        size_t rowsCopied = 0;
        uint32_t* pixels = nullptr;
        int pitch = 0;
        if (page->Lock(&pixels, &pitch, kLockReadOnly)) {
            const size_t width = std::min<size_t>(page->GetWidth(), kept.width);
            const size_t rows = std::min<size_t>(page->GetHeight(), kept.height);
            // The pitch counts texels, not bytes, since it is added to a uint32_t pointer. When it
            // equals the width, the rows lie without gaps and one copy takes them all, at 4 bytes
            // a texel.
            if (width == kept.width && static_cast<size_t>(pitch) == kept.width) {
                std::memcpy(kept.pixels.get(), pixels, rows * width * 4);
            } else {
                for (size_t y = 0; y < rows; ++y) {
                    uint32_t* to = kept.pixels.get() + y * kept.width;
                    std::memcpy(to, pixels + y * static_cast<size_t>(pitch), width * 4);
                    std::memset(to + width, 0, (kept.width - width) * 4);
                }
            }
            rowsCopied = rows;
            page->Unlock();
        }
        // The array was allocated without initial values. If the page could not be locked,
        // rowsCopied is 0 and the whole copy is cleared: 262144 bytes for 256 x 256.
        std::memset(kept.pixels.get() + rowsCopied * kept.width, 0, (count - rowsCopied * kept.width) * 4);
    }
    keptPages.push_back(std::move(kept));
    return true;
}

// Copies the source rectangle r to the page at x, y, turned a quarter turn counterclockwise: its
// top edge becomes the left edge of the place and its right column the top row. A source of 3 x 2
// texels fills 2 x 3 on the page, its top left texel landing at x, y + 2 and its top right one at
// x, y.
void TTextureAtlasData::CopyPixelsRotated(int x, int y, const TTexturePtr& page, const TRect& r,
                                          const TTexturePtr& source) {
    if (!page || !source) return;
    uint32_t* src = nullptr;
    int srcPitch = 0;
    if (!source->Lock(&src, &srcPitch, kLockReadOnly)) return;
    // c is the width in the source and the height on the page; e is the height in the source and
    // the width on the page. The checks below cut both to what the two textures hold, and a value
    // cut to 0 or less leaves the loops nothing to copy.
    int c = r.right - r.left;
    int e = r.bottom - r.top;
    const int sw = static_cast<int>(source->GetWidth());
    const int sh = static_cast<int>(source->GetHeight());
    const TString srcName = source->GetName();
    if (sw < r.right) {
        DebugLog(FormatArgs(TString("atlas copy given bad source rect. [%s]"), srcName));
        c = sw - r.left;
    }
    if (sh < r.bottom) {
        DebugLog(FormatArgs(TString("atlas copy given bad source rect. [%s]"), srcName));
        e = sh - r.top;
    }
    const int pw = static_cast<int>(page->GetWidth());
    const int ph = static_cast<int>(page->GetHeight());
    if (ph < y + c) {
        DebugLog(FormatArgs(TString("atlas copy given bad dest rect. [%s]"), srcName));
        c = ph - y;
    }
    if (pw < x + e) {
        DebugLog(FormatArgs(TString("atlas copy given bad dest rect. [%s]"), srcName));
        e = pw - x;
    }
    uint32_t* dst = nullptr;
    int dstPitch = 0;
    // Negative corners are refused, not cut. They are tested ahead of Lock in the same condition,
    // so the page is not left locked when one fails, and the source is unlocked in either case.
    if (r.left >= 0 && r.top >= 0 && x >= 0 && y >= 0 && page->Lock(&dst, &dstPitch, kLockReadWrite)) {
        // Page rows are written whole (the page is the large one); the source
        // column is read down its rows.
        for (int k = 0; k < c; ++k) {
            // With c = 3, source column 0 goes to row y + 2 and column 2 to row y. The casts widen
            // the row offsets to pointer size before they are multiplied.
            uint32_t* to = dst + static_cast<ptrdiff_t>(y + c - 1 - k) * dstPitch + x;
            const uint32_t* from = src + static_cast<ptrdiff_t>(r.top) * srcPitch + r.left + k;
            for (int i = 0; i < e; ++i) to[i] = from[static_cast<ptrdiff_t>(i) * srcPitch];
        }
        page->Unlock();
    }
    source->Unlock();
}

// ---- atlas ---------------------------------------------------------------------------------

TTextureAtlas::TTextureAtlas() : data_(std::make_unique<TTextureAtlasData>()) {}

TTextureAtlas::~TTextureAtlas() {
    if (TAssetManager* manager = GetAssetManager()) manager->UnregisterAsset(MakeAtlasName(this));
    data_.reset();
}

void TTextureAtlas::Release() {
    for (const TTexturePtr& page : data_->pages) page->Release();
}

void TTextureAtlas::Restore() {
    TTextureAtlasData& d = *data_;
    for (size_t i = 0; i < d.pages.size(); ++i) {
        const TTexturePtr& page = d.pages[i];
        page->Restore();
        // A build that stopped while copying to a page leaves that page without a kept copy.
        if (i >= d.keptPages.size()) continue;
        const TTextureAtlasData::TKeptPage& kept = d.keptPages[i];
        uint32_t* pixels = nullptr;
        int pitch = 0;
        if (!page->Lock(&pixels, &pitch, kLockDiscard)) continue;
        const size_t w = page->GetWidth();
        const size_t h = page->GetHeight();
        // The kept rows follow each other at the page's width, so another width would shift them.
        // An empty copy has width 0 and is passed over here, leaving the page as its own Restore
        // made it.
        if (w == kept.width && h <= kept.height) {
            for (size_t y = 0; y < h; ++y) std::memcpy(pixels + y * pitch, kept.pixels.get() + y * w, w * 4);
        }
        page->Unlock();
    }
}

// Gives 0 until the build has been started, and also when nothing was queued, which avoids a
// division by zero; 6 of 8 steps give 0.75.
float TTextureAtlas::GetProgress() {
    const int32_t total = data_->totalSteps.load(std::memory_order_relaxed);
    if (!data_->started.load(std::memory_order_acquire) || total == 0) return 0.0f;
    return static_cast<float>(data_->doneSteps.load(std::memory_order_relaxed)) / static_cast<float>(total);
}

// A name is tried as an animation first and as a plain texture after that; a name that yields
// neither adds nothing. A source that is not loaded yet counts as two steps instead of one.
void TTextureAtlas::AddImage(const TString& name) {
    if (TAnimatedTexturePtr anim =
            GetAnimatedTexture(AddAssetOptions(name, TString("slow,alpha,proxyload,keepsurface")), false)) {
        data_->queuedAnimations.push_back(anim);
        data_->AddTotal(anim->GetState() == kAssetNotLoaded ? 2 : 1);
        return;
    }
    if (TTexturePtr texture = GetTexture(AddAssetOptions(name, TString("slow,proxyload")))) {
        data_->AddTotal(texture->GetState() != kAssetLoaded ? 2 : 1);
        data_->queuedTextures.push_back(texture);
    }
}

void TTextureAtlas::AddTexture(const TTexturePtr& texture) {
    if (!texture) return;
    if (TAnimatedTexturePtr anim = AssetCast<TAnimatedTexture>(texture)) {
        if (anim->GetAtlas().get() == this) {
            // The animation holds this atlas, so a strong pointer back would keep both alive for
            // good. The weak one is turned into a queue entry only when Process starts, and adds
            // nothing if the animation has gone by then.
            data_->ownerAnimation = anim;
        } else {
            data_->queuedAnimations.push_back(anim);
        }
    } else {
        data_->queuedTextures.push_back(texture);
    }
    data_->AddTotal(texture->GetState() != kAssetLoaded ? 2 : 1);
}

// Queues one part of a texture under a name of its own. A null texture is accepted: the place is
// packed and gets its proxy, but no pixels are copied to it.
void TTextureAtlas::AddEntry(const TTexturePtr& texture, const TRect& rect, const TString& name) {
    data_->queuedEntries.push_back({texture, rect, name});
    data_->AddTotal(1);
}

void TTextureAtlas::StartBuild(bool wait) {
    // The exchange lets just one caller through, even when two threads call at once, so the load
    // is queued a single time.
    if (data_->started.exchange(1) != 0) return;
    if (wait) {
        // When waiting, the sources are loaded on the calling thread before the build is queued.
        // Without waiting, BuildTextures loads the queued textures and animations that are not
        // ready.
        for (const TTexturePtr& t : data_->queuedTextures) {
            if (t->GetState() != kAssetLoaded) t->LoadNow();
        }
        for (const TAnimatedTexturePtr& a : data_->queuedAnimations) a->EnsureLoaded();
        for (const TTextureAtlasData::TEntry& e : data_->queuedEntries) {
            if (e.texture && e.texture->GetState() != kAssetLoaded) e.texture->LoadNow();
        }
    }
    QueueLoad(wait);
}

bool TTextureAtlas::Process() {
    TTextureAtlasData& d = *data_;
    TMutexLock lock(d.mutex);
    // The local pointer and the queue entry keep the owning animation alive while its frames are
    // packed; it goes ahead of the other animations.
    if (TAnimatedTexturePtr owner = d.ownerAnimation.lock()) d.queuedAnimations.push_front(owner);
    d.ownerAnimation.reset();
    bool ok = d.BuildTextures();
    // A turn makes one page or, with no records left, finishes the animations. BuildPage drops
    // images no page can hold, so each page takes at least one record and the loop comes to an
    // end.
    while (ok) {
        if (d.images.empty()) {
            for (const TAnimatedTexturePtr& anim : d.queuedAnimations) {
                // This waits for the last page because the frames of one animation may be spread
                // over several pages.
                anim->BuildFrameTextures();
                // An animation that made this atlas for itself holds it: the
                // atlas keeps no reference to it after the build.
                if (anim->GetAtlas().get() == this) {
                    if (TAssetManager* manager = GetAssetManager()) manager->DeferRelease(anim);
                } else {
                    d.finishedAnimations.push_back(anim);
                }
                if (IsAtlasBuildAborted()) {
                    // Released on the main thread, like the finished ones.
                    if (TAssetManager* manager = GetAssetManager()) {
                        for (const TAnimatedTexturePtr& left : d.queuedAnimations) manager->DeferRelease(left);
                    }
                    d.queuedAnimations.clear();
                    return false;
                }
            }
            d.queuedAnimations.clear();
            // Closes the gap that the margins of Advance left, so that GetProgress ends at 1.
            d.doneSteps.store(d.totalSteps.load(std::memory_order_relaxed), std::memory_order_relaxed);
            return true;
        }
        ok = d.BuildPage();
        if (ok) d.Advance(2, 3);
    }
    DebugLog(FormatArgs("ERROR: the atlas build failed"));
    // A failed build keeps no reference to the animation that owns the atlas
    // either (that one would hold the two together).
    for (auto it = d.queuedAnimations.begin(); it != d.queuedAnimations.end();) {
        if ((*it)->GetAtlas().get() != this) {
            ++it;
            continue;
        }
        // The manager gets the animation before the queue lets go of it. Otherwise the erase could
        // drop the last reference to it, and with it the atlas that is still running this
        // function.
        if (TAssetManager* manager = GetAssetManager()) manager->DeferRelease(*it);
        it = d.queuedAnimations.erase(it);
    }
    return false;
}

// The prefix takes 6 characters and a 64-bit address up to 16 hexadecimal digits, which with the
// final zero fit well within 40. The address is unique only while the atlas lives, so the
// destructor unregisters the name.
TString MakeAtlasName(const TTextureAtlas* atlas) {
    char text[40];
    std::snprintf(text, sizeof text, "atlas:%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(atlas)));
    return TString(text);
}

// Without an asset manager the atlas is still made and returned, just not registered under any
// name.
TTextureAtlasPtr CreateAtlas(const TString& name) {
    TTextureAtlasPtr atlas = boost::make_shared<TTextureAtlas>();
    if (TAssetManager* manager = GetAssetManager()) {
        manager->RegisterAsset(name.IsEmpty() ? MakeAtlasName(atlas.get()) : name, atlas, false);
    }
    return atlas;
}

}  // namespace CV50
