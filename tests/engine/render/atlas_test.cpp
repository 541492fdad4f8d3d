// Texture atlases and proxy textures: page sizing and packing, turned images
// and their proxies, shared animation frames, the build on the loader thread
// with its progress, aborts, and records that are empty or too large.

#include "engine/render/atlas.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/foundation/asset.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/render/animatedtexture.h"
#include "engine/render/dxtexturedata.h"
#include "engine/render/gfx/device.h"
#include "engine/render/proxytexture.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "engine/render/surfacetexture.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/engine/render/testtexture.h"
#include "tests/engine/render/texturefixture.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// A named texture of any size (0 x 0 included) with no pixels.
class NamedEmptyTexture : public test::TStubTexture {
public:
    // The state is set to loaded by hand, since there are no pixels to load. A build can therefore
    // take the texture at once, and only its size and name matter.
    NamedEmptyTexture(const char* name, unsigned w, unsigned h) : name_(name), w_(w), h_(h) { SetState(kAssetLoaded); }
    unsigned GetWidth() override { return w_; }
    unsigned GetHeight() override { return h_; }
    TString GetName() override { return name_; }
    bool IsSlow() override { return true; }
    bool HasAlpha() override { return true; }

private:
    TString name_;
    unsigned w_, h_;
};

// Packs seed into red, y into green and x into blue, with full alpha, so a pixel read back tells
// which image and which place it came from. PatternPixel(5, 3, 2) is 0xff020305. Each part keeps
// eight bits, so coordinates 256 apart would look the same; the images in these tests stay well
// below that.
uint32_t PatternPixel(int x, int y, int seed) {
    return 0xff000000u | (static_cast<uint32_t>(seed & 0xff) << 16) | (static_cast<uint32_t>(y & 0xff) << 8) |
           static_cast<uint32_t>(x & 0xff);
}

// Gives the atlas tests painted source images, a way to read single texels back from sources and
// pages, and a build that runs to its end on the calling thread. Tests that need the loader
// thread, a stop or a failure drive the atlas themselves instead of going through Build.
class AtlasTest : public test::TTextureFixture {
protected:
    AtlasTest() : TTextureFixture("hvatlas-") {}
    // A registered texture filled with PatternPixel (seed).
    static TTexturePtr Image(unsigned w, unsigned h, int seed) {
        // A failed creation comes back as a null pointer. A failed lock still returns the texture,
        // but unpainted, so the fault shows up later as wrong pixels.
        TTexturePtr t = CreateBlankTexture(w, h, true, kTexturePlain);
        if (!t) return t;
        uint32_t* pixels = nullptr;
        int pitch = 0;
        if (t->Lock(&pixels, &pitch, kLockDiscard)) {
            for (unsigned y = 0; y < h; ++y) {
                // The pitch is counted in pixels here, not bytes, because it indexes a uint32_t
                // pointer. It may differ from the width, so rows are stepped by pitch and not by
                // w.
                for (unsigned x = 0; x < w; ++x) pixels[y * pitch + x] = PatternPixel(int(x), int(y), seed);
            }
            t->Unlock();
        }
        return t;
    }
    // Locks and unlocks for each texel, so no lock is held between checks. A failed lock answers
    // 0, which no PatternPixel can equal because its alpha is 0xff, so the comparison fails
    // instead of passing by chance.
    static uint32_t PixelAt(const TTexturePtr& t, int x, int y) {
        uint32_t* pixels = nullptr;
        int pitch = 0;
        if (!t->Lock(&pixels, &pitch, kLockReadOnly)) return 0;
        const uint32_t p = pixels[y * pitch + x];
        t->Unlock();
        return p;
    }
    // Builds on the calling thread (the loader must exist and be running).
    TTextureAtlasPtr Build(const std::vector<TTexturePtr>& members) {
        // Process fails when the manager has no loader, so the loader is brought up before the
        // atlas is made.
        manager_->ServiceLoader();
        TTextureAtlasPtr atlas = CreateAtlas(TString());
        for (const TTexturePtr& m : members) atlas->AddTexture(m);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand
        // in a function that returns the atlas. After a failure the caller still gets the atlas.
        EXPECT_TRUE(atlas->Process());
        return atlas;
    }
};

// Collects the top-left corners of the placements. Being a set, it folds proxies that share one
// placement into a single entry, so its size counts placements and not proxies.
std::set<std::pair<int, int>> Corners(const TTextureAtlasData& d) {
    std::set<std::pair<int, int>> out;
    for (const TProxyTexturePtr& p : d.proxies) out.insert({p->GetRect().left, p->GetRect().top});
    return out;
}

// --- packing ----------------------------------------------------------------------

TEST_F(AtlasTest, PagesAreSizedFromTheAreaAndGrowUntilEverythingFits) {
    struct Case {
        const char* what;
        std::vector<std::pair<unsigned, unsigned>> sizes;
        unsigned pageWidth, pageHeight;
        std::set<std::pair<int, int>> places;
    };
    // The four squares have an area of 16384, exactly that of a 128 x 128 page, but two squares
    // and the one-texel gutter need 64 + 1 + 64 = 129 texels a side. The page must therefore grow,
    // and the second row and column start at 65.
    const Case cases[] = {
        {"four squares need room for the gutters",
         {{64, 64}, {64, 64}, {64, 64}, {64, 64}},
         136,
         136,
         {{0, 0}, {0, 65}, {65, 0}, {65, 65}}},
        {"a wide image widens to a power of two, then grows in height", {{100, 40}}, 128, 40, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TTexturePtr> members;
        std::vector<TString> names;
        manager_->ServiceLoader();
        TTextureAtlasPtr atlas = CreateAtlas(TString());
        for (const auto& [w, h] : c.sizes) {
            // The member count before the push serves both as the number in the name and as the
            // seed below, so entry i is called member i and is painted with seed i. The checks
            // further down rely on that.
            names.push_back(TString(("member" + std::to_string(members.size()) + ".png").c_str()));
            members.push_back(Image(w, h, int(members.size())));
            // The options after the question mark are part of the name handed in; the proxy must
            // be found under the plain file name without them.
            atlas->AddEntry(members.back(), TRect(0, 0, int32_t(w), int32_t(h)),
                            names.back() + TString("?slow,proxyload"));
        }
        EXPECT_TRUE(atlas->Process());
        TTextureAtlasData& d = atlas->GetData();
        ASSERT_EQ(d.pages.size(), 1u);
        EXPECT_EQ(d.pages[0]->GetWidth(), c.pageWidth);
        EXPECT_EQ(d.pages[0]->GetHeight(), c.pageHeight);
        EXPECT_EQ(Corners(d), c.places);
        ASSERT_EQ(d.proxies.size(), c.sizes.size());
        for (size_t i = 0; i < members.size(); ++i) {
            // Each proxy is registered under its member's name and shows its pixels.
            TProxyTexturePtr proxy = FindProxyTexture(names[i]);
            EXPECT_EQ(proxy->GetName(), names[i]);  // load options taken out
            ASSERT_TRUE(proxy);
            EXPECT_EQ(proxy->GetWidth(), members[i]->GetWidth());
            EXPECT_EQ(proxy->GetState(), kAssetLoaded);
            EXPECT_EQ(PixelAt(members[i], 5, 3), PatternPixel(5, 3, int(i)));
            // Adding the offset straight to the placement's corner works only for images stored
            // upright, as these are. For the square placed at (65, 65) the texel read is (70, 68).
            EXPECT_EQ(PixelAt(d.pages[0], proxy->GetRect().left + 5, proxy->GetRect().top + 3),
                      PatternPixel(5, 3, int(i)));
        }
        // The image records are working data of the build and must be gone once it has succeeded.
        EXPECT_TRUE(d.images.empty());
        EXPECT_FLOAT_EQ(atlas->GetProgress(), 0.0f);  // never started through StartBuild
    }
}

// On entry right and bottom hold the image's size; on return they hold the far edges of its
// placement. A 600 x 20 image is wider than the 64 texel page, yet standing up it takes 20 x 600
// and fits the height of 700. With noRotate set the same image has no place.
TEST(AtlasPacking, LongImagesAreTurnedUnlessTheyMustNotBe) {
    TTextureImageInfo image;
    image.right = 600;
    image.bottom = 20;
    std::vector<TTextureImageInfo*> list{&image};
    ASSERT_EQ(PackPage(TRect(0, 0, 64, 700), list), 1);
    EXPECT_EQ(TRect(image.left, image.top, image.right, image.bottom), TRect(0, 0, 20, 600));
    EXPECT_EQ(image.rotated, 1);

    TTextureImageInfo upright;
    upright.right = 600;
    upright.bottom = 20;
    upright.noRotate = 1;
    std::vector<TTextureImageInfo*> one{&upright};
    // Nothing placed gives 0, and the record stays in the list, so a caller can offer the same
    // list to another page.
    EXPECT_EQ(PackPage(TRect(0, 0, 64, 700), one), 0);
    EXPECT_EQ(one.size(), 1u);  // left over for the next page
}

TEST(AtlasPacking, PlacedRecordsComeFirstAndNeverOverlap) {
    std::vector<TTextureImageInfo> storage(40);
    std::vector<TTextureImageInfo*> list;
    for (size_t i = 0; i < storage.size(); ++i) {
        // The multipliers only scatter the sizes in a repeatable way: widths run from 5 to 64 and
        // heights from 3 to 72. Every third record must stay upright.
        storage[i].right = int32_t(5 + (i * 37) % 60);
        storage[i].bottom = int32_t(3 + (i * 53) % 70);
        storage[i].noRotate = i % 3 == 0;
        list.push_back(&storage[i]);
    }
    const int placed = PackPage(TRect(0, 0, 256, 256), list);
    ASSERT_GT(placed, 0);
    ASSERT_EQ(list.size(), storage.size());
    // Only the first placed records have valid placements. Those behind them are left over and
    // still hold sizes, so comparing them would give false overlaps.
    for (int i = 0; i < placed; ++i) {
        const TTextureImageInfo* a = list[size_t(i)];
        EXPECT_TRUE(a->left >= 0 && a->top >= 0 && a->right <= 256 && a->bottom <= 256);
        if (a->noRotate) {
            EXPECT_EQ(a->rotated, 0);
        }
        // Right and bottom are exclusive edges and the comparisons are strict, so a free column or
        // row is demanded between neighbours. A right edge of 64 passes against a left edge of 65
        // but not against 64.
        for (int j = i + 1; j < placed; ++j) {
            const TTextureImageInfo* b = list[size_t(j)];
            // At least one texel apart.
            const bool apart = a->right < b->left || b->right < a->left || a->bottom < b->top || b->bottom < a->top;
            EXPECT_TRUE(apart) << i << " and " << j;
        }
    }
}

// The packing tree as the plain recursive walk: each try descends from the
// root, a node's first child before its second, and a failed try keeps the
// splits it made. PackPage must place exactly as this walk does.
struct RefNode {
    // Edges are page coordinates, with right and bottom exclusive. A node has either both children
    // or neither, and only a node without children holds an image. The children are owned; the
    // image pointer is borrowed from the caller's records.
    uint32_t left, top, right, bottom;
    std::unique_ptr<RefNode> first, second;
    TImageInfo* image = nullptr;
};

// Cuts a node in two, the first child being at texels wide or high and the second starting one
// texel further on, which makes the gutter. RefInsert takes exact fits before it splits, so at
// stays below the node's extent; at + 1 then reaches the far edge at most and the second child's
// unsigned size cannot wrap, though it may be zero.
bool RefSplit(RefNode* n, bool vertical, uint32_t at) {
    // Refuses a cut beyond the node. This is where a turnable image fails whose long side fits but
    // whose short side does not: 50 x 20 in a 50 x 10 node asks for a cut at 20.
    if (at > (vertical ? n->right - n->left : n->bottom - n->top)) return false;
    if (vertical) {
        n->first.reset(new RefNode{n->left, n->top, n->left + at, n->bottom, {}, {}, nullptr});
        n->second.reset(new RefNode{n->left + at + 1, n->top, n->right, n->bottom, {}, {}, nullptr});
    } else {
        n->first.reset(new RefNode{n->left, n->top, n->right, n->top + at, {}, {}, nullptr});
        n->second.reset(new RefNode{n->left, n->top + at + 1, n->right, n->bottom, {}, {}, nullptr});
    }
    return true;
}

// Finds or makes a node of exactly the image's size. A leaf that is too large is split and the
// search goes on in its first child, until the fit is exact or no cut is possible. Null means no
// place was found, and the image's rectangle is then unchanged.
RefNode* RefInsert(RefNode* n, TImageInfo* image) {
    const uint32_t iw = uint32_t(image->right - image->left), ih = uint32_t(image->bottom - image->top);
    const uint32_t nw = n->right - n->left, nh = n->bottom - n->top;
    const bool mayTurn = image->noRotate == 0;
    const uint32_t L = std::max(iw, ih), S = std::min(iw, ih);
    // A turnable image is turned away here only if its long side fits neither way. The short side
    // is not looked at yet, so this test can let through images that fail further down, after
    // splits have already been made.
    if (mayTurn ? (L > nw && L > nh) : (iw > nw || ih > nh)) return nullptr;
    // A split node holds no image itself, so its children decide. The second is tried only when
    // the first has no room, and this order determines the resulting layout.
    if (n->first) {
        if (RefNode* placed = RefInsert(n->first.get(), image)) return placed;
        return RefInsert(n->second.get(), image);
    }
    if (n->image != nullptr) return nullptr;
    const bool exact = iw == nw && ih == nh;
    const bool turned = !exact && mayTurn && iw == nh && ih == nw;
    // The record takes over the node's rectangle, so a turned image ends up with width and height
    // swapped, and rotated is the only sign of it. A square that fits counts as exact and is never
    // marked as turned.
    if (exact || turned) {
        n->image = image;
        image->left = int32_t(n->left);
        image->top = int32_t(n->top);
        image->right = int32_t(n->right);
        image->bottom = int32_t(n->bottom);
        if (turned) image->rotated = 1;
        return n;
    }
    bool split;
    if (!mayTurn) {
        // An upright image is cut off along the side with more room to spare. For 30 x 20 in a 100
        // x 50 node, 70 spare columns beat 30 spare rows: the first cut leaves 30 x 50, the next
        // one 30 x 20.
        split = nw - iw > nh - ih ? RefSplit(n, true, iw) : RefSplit(n, false, ih);
    } else if (nw == L) {
        // The long side already fills the width, so a strip as high as the short side is an exact
        // fit, turned if need be. The branch for the height does the same with a column.
        split = RefSplit(n, false, S);
    } else if (nh == L) {
        split = RefSplit(n, true, S);
    } else if (nw > L && nw * 6 / 10 < L) {
        // If the long side takes more than about six tenths of the width, the width is cut even
        // when the node is taller than wide. In a 100 x 200 node with a long side of 70, 60 < 70
        // holds and the cut falls at 70. The height gets the same test only after the width has
        // failed it.
        split = RefSplit(n, true, L);
    } else if (nh > L && nh * 6 / 10 < L) {
        split = RefSplit(n, false, L);
    } else {
        // Small images are cut from the node's longer side. A 64 x 20 image in 256 x 256 first
        // gets a 64 x 256 column, and the next call finds the width equal to the long side and
        // cuts it at 20.
        split = RefSplit(n, nw >= nh, L);
    }
    // The split stays in the tree even if the image then fails in the first child. Later images
    // meet the smaller nodes, so undoing failed splits would change the layout.
    return split ? RefInsert(n->first.get(), image) : nullptr;
}

// Visits a node, then its first and its second child, which gives the order in which PackPage must
// return the placed records. The cast down holds because RefPackPage inserts nothing but
// TTextureImageInfo records.
void RefTreeOrder(const RefNode* n, std::vector<TTextureImageInfo*>& out) {
    if (n->image != nullptr) out.push_back(static_cast<TTextureImageInfo*>(n->image));
    if (n->first) RefTreeOrder(n->first.get(), out);
    if (n->second) RefTreeOrder(n->second.get(), out);
}

// Rewrites records as the placed ones in tree order followed by the left-overs in the order they
// were tried, and returns how many were placed. No record is lost. The page's edges must not be
// negative, since the nodes keep them unsigned.
int RefPackPage(const TRect& page, std::vector<TTextureImageInfo*>& records) {
    RefNode root{uint32_t(page.left), uint32_t(page.top), uint32_t(page.right), uint32_t(page.bottom), {}, {}, nullptr};
    std::vector<TTextureImageInfo*> sorted = records, leftOvers;
    // The sort must be stable: images that compare equal keep their list order, and the walk from
    // the back then tries the last of them first. Any other order among equals would give another
    // layout.
    std::stable_sort(sorted.begin(), sorted.end(), CompareImageSizes);
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        if (RefInsert(&root, *it) == nullptr) leftOvers.push_back(*it);
    }
    records.clear();
    RefTreeOrder(&root, records);
    const int placed = int(records.size());
    records.insert(records.end(), leftOvers.begin(), leftOvers.end());
    return placed;
}

TEST(AtlasPacking, PlacesExactlyAsTheRecursiveTreeWalk) {
    // Seeded sets that overfill their pages, so that failed tries leave splits
    // behind for later images: squares, long strips, tiny and empty images,
    // and images that must not be turned.
    std::mt19937 random(20261216);
    for (int set = 0; set < 30; ++set) {
        SCOPED_TRACE(set);
        const size_t count = 20 + random() % 60;
        // Every third set draws sides of up to 300 texels, the others up to 90, so that both
        // coarse and fine splits occur.
        const int longest = set % 3 == 0 ? 300 : 90;
        std::vector<TTextureImageInfo> mine(count), reference(count);
        for (size_t i = 0; i < count; ++i) {
            TTextureImageInfo& r = mine[i];
            // The remainder is taken by longest + 1, so both 0 and longest itself can come up;
            // zero gives the empty images. Every fifth record is made square, and every eleventh
            // is then flattened to a height of at most 1 + 300 / 16 = 19.
            r.right = int32_t(random() % uint32_t(longest + 1));
            r.bottom = i % 5 == 0 ? r.right : int32_t(random() % uint32_t(longest + 1));
            if (i % 11 == 0) r.bottom = 1 + r.bottom / 16;
            r.noRotate = set % 2 == 0 && i % 4 == 0;
            // Copied only once the record is complete and before either packer runs, because both
            // write their placements over the sizes.
            reference[i] = r;
        }
        // Room for about two thirds of the images' area.
        uint64_t area = 0;
        for (const TTextureImageInfo& r : mine) area += uint64_t(r.right) * uint64_t(r.bottom);
        const int32_t width = int32_t(64 + random() % 448);
        // An area of 90000 on a width of 300 gives a height of 200. The lower bound of 32 keeps
        // the page usable when the area is small.
        const TRect page(0, 0, width, std::max<int32_t>(32, int32_t(area * 2 / 3 / uint64_t(width))));
        std::vector<TTextureImageInfo*> a, b;
        for (size_t i = 0; i < count; ++i) {
            a.push_back(&mine[i]);
            b.push_back(&reference[i]);
        }
        const int placed = PackPage(page, a);
        ASSERT_EQ(placed, RefPackPage(page, b));
        ASSERT_GT(placed, 0);
        // Some images must be left over, or the set would say nothing about failed tries and the
        // order of left-overs.
        ASSERT_LT(placed, int(count));
        for (size_t k = 0; k < count; ++k) {
            const TTextureImageInfo& x = *a[k];
            const TTextureImageInfo& y = *b[k];
            // The two lists point into different arrays, so records are matched by their index
            // there. This compares the whole order, left-overs included.
            ASSERT_EQ(&x - mine.data(), &y - reference.data()) << "order at " << k;
            ASSERT_EQ(TRect(x.left, x.top, x.right, x.bottom), TRect(y.left, y.top, y.right, y.bottom)) << k;
            ASSERT_EQ(x.rotated, y.rotated) << k;
        }
    }
}

// --- turned images and proxies ----------------------------------------------------------

TEST_F(AtlasTest, ATurnedImageIsStoredCounterClockwiseAndItsProxyAnswersUpright) {
    // A 4 x 40 image is stored as 40 x 4, while the proxy still reports the upright size. With a
    // width of 4, source texel (2, 17) lies at page texel (17, 1) and reads 0xff071102.
    TTexturePtr tall = Image(4, 40, 7);
    TTextureAtlasPtr atlas = Build({tall});
    TTextureAtlasData& d = atlas->GetData();
    ASSERT_EQ(d.proxies.size(), 1u);
    const TProxyTexturePtr& proxy = d.proxies[0];
    ASSERT_TRUE(proxy->IsRotated());
    EXPECT_EQ(proxy->GetRect(), TRect(0, 0, 40, 4));
    EXPECT_EQ(proxy->GetWidth(), 4u);
    EXPECT_EQ(proxy->GetHeight(), 40u);
    // Source (k, i) lands on page (i, width - 1 - k).
    for (int i : {0, 17, 39}) {
        for (int k : {0, 2, 3}) EXPECT_EQ(PixelAt(d.pages[0], i, 3 - k), PatternPixel(k, i, 7)) << k << "," << i;
    }
    // Each lock taken on this mutex during the build must have been given back; one left over
    // would keep other threads out.
    EXPECT_EQ(link_.mutex.GetLockCount(), 0);

    // After a device loss the page gets its pixels back from the kept copy.
    device_->SimulateLoss();
    // The order follows a real device loss: the page is released while the device is lost, the
    // device is reset, and only then is the page restored. The source image takes no part in this.
    atlas->Release();
    ASSERT_EQ(device_->Reset(1024, 768), kDevOk);
    atlas->Restore();
    EXPECT_EQ(PixelAt(d.pages[0], 17, 3), PatternPixel(0, 17, 7));
    EXPECT_EQ(PixelAt(d.pages[0], 39, 0), PatternPixel(3, 39, 7));
}

TEST_F(AtlasTest, ProxyCoordinatesNamesAndSourceRectangles) {
    TTexturePtr page = CreateSurfaceTexture(256, 128, true, kTexturePlain, true, true);
    ASSERT_TRUE(page);
    // The rectangle is the placement on the page, 50 wide and 30 high. Because the image is
    // turned, its own size is the other way round, 30 x 50.
    TProxyTexturePtr turned = CreateProxyTexture(TString("ui/arrow.png"), TRect(64, 0, 114, 30), true, page);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->GetWidth(), 30u);
    EXPECT_EQ(turned->GetHeight(), 50u);
    // The values start at -1, which no valid coordinate here equals, so an output left unwritten
    // is noticed.
    float u = -1, v = -1, w = -1, h = -1;
    bool rotated = false;
    ASSERT_TRUE(turned->GetUvRect(&u, &v, &w, &h, &rotated));
    // The coordinates describe the placement as it lies on the page, not the upright image: u is
    // 64 / 256, w is 50 / 256 and h is 30 / 128. The caller needs the rotated flag to turn them.
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.0f);
    EXPECT_FLOAT_EQ(w, 0.1953125f);
    EXPECT_FLOAT_EQ(h, 0.234375f);
    EXPECT_TRUE(rotated);
    EXPECT_EQ(turned->GetBaseTexture(), page);
    EXPECT_EQ(GetProxyPageOrSelf(turned), page);
    EXPECT_EQ(GetProxyPageOrSelf(page), page);
    // Registered under its name and the short forms.
    EXPECT_EQ(FindProxyTexture(TString("ui/arrow.png")), turned);
    EXPECT_EQ(FindProxyTexture(TString("ui/arrow")), turned);
    EXPECT_FALSE(FindProxyTexture(MakeBlankTextureName(page.get())));
    EXPECT_FALSE(turned->IsNoRotate());

    TProxyTexturePtr upright = CreateProxyTexture(TString("ui/bar.png?norotate"), TRect(10, 20, 40, 30), false, page);
    ASSERT_TRUE(upright);
    EXPECT_TRUE(upright->IsNoRotate());
    // A proxy cannot exist without a page, so a null page yields no proxy.
    EXPECT_FALSE(CreateProxyTexture(TString("ui/none.png"), TRect(0, 0, 1, 1), false, TTexturePtr()));

    // What each draw hands to the page.
    struct Case {
        const char* what;
        TProxyTexturePtr proxy;
        bool withSource;
        TRect source;
        TRect expected;
        bool turnedFlag;
    };
    // An upright source is just shifted by the placement's corner. For the turned one, the image's
    // y runs along the page's x from 64, and its x runs up from the bottom edge at 30. So x from 0
    // to 10 becomes page rows 20 to 30, and x from 20 to 30 becomes rows 0 to 10.
    const Case cases[] = {
        {"whole upright image", upright, false, {}, {10, 20, 40, 30}, false},
        {"part of an upright image", upright, true, {0, 0, 10, 5}, {10, 20, 20, 25}, false},
        {"whole turned image", turned, false, {}, {64, 0, 114, 30}, true},
        // The image's top-left 10 x 10 is the page's bottom-left of the placement.
        {"top-left of a turned image", turned, true, {0, 0, 10, 10}, {64, 20, 74, 30}, true},
        {"top-right of a turned image", turned, true, {20, 0, 30, 10}, {64, 0, 74, 10}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDrawSpec spec;
        if (c.withSource) {
            spec.flags = kDrawSourceRect;
            spec.sourceLeft = c.source.left;
            spec.sourceTop = c.source.top;
            spec.sourceRight = c.source.right;
            spec.sourceBottom = c.source.bottom;
        }
        const TDrawSpec out = c.proxy->MapToPage(spec);
        EXPECT_EQ(TRect(out.sourceLeft, out.sourceTop, out.sourceRight, out.sourceBottom), c.expected);
        // The result carries a source rectangle even when the caller gave none; without the flag
        // the draw would not be limited to the image's part of the page.
        EXPECT_TRUE(out.flags & kDrawSourceRect);
        EXPECT_EQ((out.flags & kDrawSourceRotated) != 0, c.turnedFlag);
    }
}

TEST_F(AtlasTest, BadSourceRectanglesAreLoggedAndClamped) {
    TTextureImageInfo r;
    r.name = TString("clip.png");
    r.sourceTexture = Image(32, 32, 1);
    // Left lies before the texture, while right and bottom lie beyond its 32 texels. The log must
    // show the values as given, so the message has to be built before they are clamped to 0 and
    // 32.
    r.sourceLeft = -5;
    r.sourceRight = 40;
    r.sourceBottom = 40;
    r.Validate();
    EXPECT_EQ(TRect(r.sourceLeft, r.sourceTop, r.sourceRight, r.sourceBottom), TRect(0, 0, 32, 32));
    EXPECT_NE(Log().find("Bad TTextureInfo [clip.png] sourceRect[-5,0][40,40] sourceTexture 32,32"), std::string::npos);
}

// --- animations ---------------------------------------------------------------------------

TEST_F(AtlasTest, AnimationFramesWithTheSameSourceAreStoredOnce) {
    // A 64 x 16 sheet of PatternPixel (seed 3); six frames of 10 x 16, frame 5 showing frame 2's columns.
    testimages::Bytes rows;
    // The bytes go out as red, green, blue and alpha, that is seed 3, y, x and 255, so the decoded
    // sheet can be checked against PatternPixel.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 64; ++x)
            rows.insert(rows.end(), {3, static_cast<unsigned char>(y), static_cast<unsigned char>(x), 255});
    }
    fs::create_directories(dir_ / "atl");
    ASSERT_TRUE(testimages::WritePng((dir_ / "atl" / "sheet.png").string(), 64, 16, 4, rows));
    std::ofstream xml(dir_ / "atl" / "walk.xml");
    xml << R"(<a name="walk"><img name="sheet.png"/><framelist>)";
    // Each number is a frame's column on the sheet, ten texels apart. The last frame repeats 2 and
    // so has the same source rectangle, starting at x = 20, as the third.
    for (int f : {0, 1, 2, 3, 4, 2}) xml << "<frame x=\"" << f * 10 << R"(" y="0" w="10" h="16"/>)";
    xml << "</framelist></a>";
    // Closing writes the buffered text to disk; the animation is read from the file next.
    xml.close();

    // The animation packs its frames into an atlas of its own.
    manager_->ServiceLoader();
    // "user:" names are remembered for the whole process: a prefix no other test uses.
    const TString name("user:atl/walk.xml");
    TAnimatedTexturePtr anim = CreateAnimatedTexture(name);
    TTextureAtlasPtr atlas = anim->GetAtlas();
    ASSERT_TRUE(atlas);
    ASSERT_TRUE(atlas->Process());
    TTextureAtlasData& d = atlas->GetData();
    EXPECT_EQ(anim->GetData().frameTextures.size(), 6u);
    EXPECT_TRUE(d.finishedAnimations.empty());  // its own atlas lets go of it
    EXPECT_FALSE(anim->GetSheet());             // the sheet goes once packed
    // Sharing concerns the placement only. Each of the six frames still has a proxy and a name of
    // its own, while frames 2 and 5 point at the same rectangle.
    ASSERT_EQ(d.proxies.size(), 6u);
    TProxyTexturePtr two = FindProxyTexture(name + TString("[2]"));
    TProxyTexturePtr five = FindProxyTexture(name + TString("[5]"));
    ASSERT_TRUE(two && five);
    EXPECT_NE(two, five);
    EXPECT_EQ(two->GetRect(), five->GetRect());
    EXPECT_EQ(Corners(d).size(), 5u);  // five placements for six frames
    // Frame 4 shows the sheet's columns 40..49.
    TProxyTexturePtr four = FindProxyTexture(name + TString("[4]"));
    ASSERT_TRUE(four);
    const TRect r = four->GetRect();
    // The packer may turn a 10 x 16 frame, and the plain offset into the placement is valid only
    // for an upright one.
    if (!four->IsRotated()) {
        EXPECT_EQ(PixelAt(d.pages[0], r.left + 1, r.top + 2), PatternPixel(41, 2, 3));
    }
}

// --- faults ---------------------------------------------------------------------------------

TEST_F(AtlasTest, EmptyRecordsGetAPageAndKeepTheirProxies) {
    std::vector<TTexturePtr> members;
    for (const char* name : {"empty-a.png", "empty-b.png", "empty-c.png"}) {
        members.push_back(boost::make_shared<NamedEmptyTexture>(name, 0, 0));
    }
    TTextureAtlasPtr atlas = Build(members);
    TTextureAtlasData& d = atlas->GetData();
    ASSERT_EQ(d.pages.size(), 1u);
    // The records have no area at all, yet the page must still get a real size, since the proxies
    // need a page to refer to.
    EXPECT_GE(d.pages[0]->GetWidth(), 1u);
    EXPECT_EQ(d.proxies.size(), 3u);
    for (const char* name : {"empty-a.png", "empty-b.png", "empty-c.png"}) {
        TProxyTexturePtr p = FindProxyTexture(TString(name));
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(p->GetWidth(), 0u);
        EXPECT_EQ(p->GetHeight(), 0u);
    }
}

TEST_F(AtlasTest, ARecordLargerThanTheLargestPageIsDroppedNotRetriedForEver) {
    // The build must drop this record by its size alone. Were it kept for the next page, each new
    // page would leave it over again and the loop would not end.
    TTexturePtr huge = boost::make_shared<NamedEmptyTexture>("huge.png", 3000, 10);
    TTexturePtr small = Image(10, 10, 2);
    TTextureAtlasPtr atlas = Build({huge, small});
    TTextureAtlasData& d = atlas->GetData();
    EXPECT_EQ(d.pages.size(), 1u);
    ASSERT_EQ(d.proxies.size(), 1u);
    EXPECT_EQ(d.proxies[0]->GetName(), small->GetName());
    EXPECT_FALSE(FindProxyTexture(TString("huge.png")));
    EXPECT_NE(Log().find("[huge.png] 3000x10 does not fit on the largest page"), std::string::npos);
}

// --- building on the loader ---------------------------------------------------------------

TEST_F(AtlasTest, TheBuildAbortsWhenTheLoaderStopsOrIsMissing) {
    {
        // No loader at all.
        TTextureAtlasPtr atlas = CreateAtlas(TString());
        atlas->AddTexture(Image(8, 8, 1));
        EXPECT_FALSE(atlas->Process());
        // These checks come before the second block runs, because its longer message contains this
        // text too and would satisfy the search.
        EXPECT_NE(Log().find("Aborting the atlas build!"), std::string::npos);
        EXPECT_NE(Log().find("ERROR: the atlas build failed"), std::string::npos);
        EXPECT_TRUE(atlas->GetData().proxies.empty());
    }
    {
        manager_->ServiceLoader();
        TTextureAtlasPtr atlas = CreateAtlas(TString("named-atlas"));
        EXPECT_EQ(manager_->FindAsset(TString("named-atlas")), atlas);
        atlas->AddEntry(Image(16, 16, 1), TRect(0, 0, 8, 8), TString("entry.png"));
        // The stop is requested before Process is called, so the outcome does not depend on
        // timing: the build finds the loader present but stopping.
        manager_->GetLoader()->RequestStop();
        EXPECT_FALSE(atlas->Process());
        EXPECT_NE(Log().find("Aborting the atlas build! (Third loop)"), std::string::npos);
    }
}

// A device that cannot make the page (here: one whose textures are smaller than
// the smallest page) fails the atlas after a bounded wait instead of keeping
// the loader thread for the rest of the run.
TEST_F(AtlasTest, APageThatCannotBeMadeFailsTheBuildInsteadOfBeingRetriedForEver) {
    manager_->ServiceLoader();
    TTextureAtlasPtr atlas = CreateAtlas(TString());
    atlas->AddTexture(Image(8, 8, 1));
    gfx::TGfxCaps caps = device_->GetCaps();
    // A limit of 16 lies below the 32 x 32 page that the build asks for, so creating the page
    // cannot succeed however often it is tried.
    caps.maxTextureWidth = caps.maxTextureHeight = 16;
    device_->SetCaps(caps);

    // Only done is shared while the builder runs, so only it is atomic. The plain built is written
    // before done is set and read after the join.
    std::atomic<bool> done{false};
    bool built = true;
    std::thread builder([&] {
        built = atlas->Process();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Noted before a stop is requested, so that a build ended by the stop is not taken for one
    // that gave up by itself.
    const bool endedByItself = done;
    // Otherwise the loader's stop ends the retries.
    if (!endedByItself) manager_->GetLoader()->RequestStop();
    // The join comes before the checks on the result. Destroying a thread that is still joinable
    // ends the whole program.
    builder.join();
    EXPECT_TRUE(endedByItself) << "the build was still retrying the page";
    EXPECT_FALSE(built);
    EXPECT_TRUE(atlas->GetData().pages.empty());
    EXPECT_TRUE(atlas->GetData().proxies.empty());
    EXPECT_NE(Log().find("no 32x32 page could be made; the atlas fails"), std::string::npos);
}

// --- drawing --------------------------------------------------------------------------------

using AtlasDrawTest = test::TWithRenderer<AtlasTest>;

TEST_F(AtlasDrawTest, ProxiesOnOnePageDrawInOneDrawCall) {
    manager_->ServiceLoader();
    TTextureAtlasPtr atlas = CreateAtlas(TString());
    const char* names[] = {"a.png", "b.png", "c.png", "d.png"};
    TTexturePtr sheet = Image(64, 64, 9);
    // The entries are 10 wide and 4, 14, 24 and 34 high, cut from one sheet. Together with the
    // turned one, they put upright and turned proxies of several sizes into the same batch.
    for (int i = 0; i < 4; ++i) atlas->AddEntry(sheet, TRect(i * 10, 0, i * 10 + 10, 4 + 10 * i), TString(names[i]));
    atlas->AddEntry(sheet, TRect(0, 0, 3, 40), TString("tall.png"));  // turned
    ASSERT_TRUE(atlas->Process());
    ASSERT_EQ(atlas->GetData().pages.size(), 1u);
    ASSERT_TRUE(FindProxyTexture(TString("tall.png"))->IsRotated());

    // Clears what the build itself sent to the device, so that only the calls of the drawing below
    // are counted.
    device_->ClearCalls();
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin2d());
    for (const TProxyTexturePtr& proxy : atlas->GetData().proxies) {
        proxy->Draw(TDrawSpec(TVec2(100, 100), 1.0f, 1.0f, 0));
    }
    renderer_->End2d();
    renderer_->EndDraw();
    // Counted after the pass and the frame have ended, so quads held back until then are included.
    // The two kinds of call are added up because the batch may go out as either.
    EXPECT_EQ(device_->CountCalls("DrawPrimitiveUP") + device_->CountCalls("DrawIndexedPrimitiveUP"), 1u);
}

using AtlasThreads = AtlasTest;

TEST_F(AtlasThreads, TheLoaderBuildsWhileTheMainThreadReadsProgress) {
    std::vector<TTexturePtr> members;
    // The sizes vary from 8 to 31 wide and 14 to 20 high, so that the packer has real work while
    // progress is being read.
    for (int i = 0; i < 24; ++i) members.push_back(Image(8 + i, 20 - i % 7, i));
    manager_->ServiceLoader();
    TTextureAtlasPtr atlas = CreateAtlas(TString());
    const TString atlasName = MakeAtlasName(atlas.get());
    EXPECT_EQ(atlasName.View().substr(0, 6), "atlas:");
    EXPECT_EQ(manager_->FindAsset(atlasName), atlas);
    // The members go in before the build starts, so this thread does not change the atlas while
    // the loader thread works on it.
    for (const TTexturePtr& m : members) atlas->AddTexture(m);
    EXPECT_FLOAT_EQ(atlas->GetProgress(), 0.0f);
    atlas->StartBuild(false);
    float last = 0.0f;
    // The state leaves kAssetNotLoaded on success as well as on failure, so the loop ends either
    // way and the check after it tells which it was. Meanwhile progress may stand still but must
    // not fall or pass 1.
    while (atlas->GetState() == kAssetNotLoaded) {
        const float now = atlas->GetProgress();
        EXPECT_GE(now, last);
        EXPECT_LE(now, 1.0f);
        last = now;
        std::this_thread::yield();
    }
    EXPECT_EQ(atlas->GetState(), kAssetLoaded);
    EXPECT_FLOAT_EQ(atlas->GetProgress(), 1.0f);
    EXPECT_EQ(atlas->GetData().proxies.size(), members.size());
    atlas->StartBuild(true);  // once only
    EXPECT_EQ(atlas->GetData().pages.size(), 1u);
    manager_->ServiceLoader();
}

}  // namespace
}  // namespace CV50
