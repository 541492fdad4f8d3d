// The image cache over the engine's textures: images shared by name while a
// user holds them, their ".orv" hit masks read at the mask scale, and the
// companion requests of images that die before their poll.
#include "framework/core/imagecache.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/core/engineservices.h"
#include "framework/core/filerequest.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/framework/core/frameworkapp.h"

namespace orvel {
namespace {

using CV50::TString;

// Mask bytes for a w x h image at scale s with the given mask pixels set.
std::string MaskBytes(uint32_t w, uint32_t h, uint32_t s, const std::vector<std::pair<uint32_t, uint32_t>>& set) {
    // Sizes round up so that a partial block at the right or bottom edge still has its bit: 10 x 6
    // at scale 1 gives 5 x 3 blocks, 15 bits in 2 bytes.
    const uint32_t mw = (w + (1u << s) - 1) >> s, mh = (h + (1u << s) - 1) >> s;
    std::string bytes((mw * mh + 7) / 8, '\0');
    for (auto [x, y] : set) {
        // Rows follow each other without padding, lowest bit first: (3,2) in a mask 10 wide is bit
        // 23, the top bit of byte 2.
        const uint32_t bit = x + y * mw;
        bytes[bit / 8] = char(uint8_t(bytes[bit / 8]) | (1u << (bit % 8)));
    }
    return bytes;
}

class ImageCacheTest : public test::FrameworkAppTest {
protected:
    ImageCacheTest() : FrameworkAppTest("orvelimages") {}
    void WriteAssets() override {
        CV50::testimages::PngSpec png;
        png.width = 10;
        png.height = 6;
        png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        // The pixels are fully opaque, so a clear answer for an image with a mask can come only
        // from the mask and not from its alpha.
        png.rows.assign(10 * 6 * 4, 0xFF);
        for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"})
            ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / name).string(), png));
        // The long name is split into a folder and a file because common file systems limit a
        // single name to 255 bytes. Together they make 200 + 1 + 104 = 305 characters.
        const std::string folder(200, 'f');
        const std::string file = std::string(100, 'g') + ".png";
        std::filesystem::create_directories(Assets() / folder);
        ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / folder / file).string(), png));
        longName_ = folder + "/" + file;
        WriteAsset("a.png.orv", MaskBytes(10, 6, 0, {{0, 0}, {9, 0}, {3, 2}, {9, 5}}));
        WriteAsset("b.png.orv", MaskBytes(10, 6, 1, {{1, 1}, {4, 2}}));
        WriteAsset("c.png.orv", std::string(1, '\xFF'));  // 8 of 60 bits
        WriteAsset("e.png.orv", std::string(8, '\0'));
        WriteAsset(longName_ + ".orv", std::string(8, '\x01'));
    }
    // The links are locals of the test body and are gone by now, so an entry or request still
    // counted here was leaked. The counts are read before the base class deletes the application.
    void TearDown() override {
        SetMaskScale(0);
        EXPECT_EQ(ImageCache::Count(), 0u);
        EXPECT_EQ(PendingFileRequestCount(), 0u);
        FrameworkAppTest::TearDown();
    }
    // Gives an image whose loading is over after a single poll, so tests can read the mask at
    // once.
    SharedPtr<CachedImage> Polled(const char* name) {
        SharedPtr<CachedImage> image = ImageCache::Get(TString(name));
        EXPECT_TRUE(image) << name;
        // EXPECT_TRUE does not stop the function, so an empty link must be kept away from the
        // poll.
        if (image) {
            EXPECT_FALSE(image->Poll());
        }
        return image;
    }
    std::string longName_;
};

TEST_F(ImageCacheTest, OneCachedImageWhileALinkLivesAndANewLoadAfterTheLast) {
    SharedPtr<CachedImage> first = ImageCache::Get(TString("a.png"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->IsImagePending());
    EXPECT_TRUE(first->IsCompanionPending());
    {
        SharedPtr<CachedImage> again = ImageCache::Get(TString("A.PNG"));  // names are case-insensitive
        EXPECT_EQ(again.Get(), first.Get());
        EXPECT_EQ(ImageCache::Count(), 1u);
    }
    // The inner link has ended, but the first one still holds the entry, so the image goes on
    // loading.
    EXPECT_FALSE(first->Poll());
    EXPECT_EQ(first->GetWidth(), 10u);
    EXPECT_EQ(first->GetHeight(), 6u);
    EXPECT_EQ(first->GetCompanionSize(), 8u);
    SharedPtr<CachedImage> second = ImageCache::Get(TString("a.png"));
    EXPECT_EQ(second.Get(), first.Get());
    EXPECT_FALSE(second->IsCompanionPending());  // the same, already polled
    // One of two links goes and the other keeps the image; the entry leaves the cache with the
    // second.
    first.Reset();
    second.Reset();
    EXPECT_EQ(ImageCache::Count(), 0u);

    SharedPtr<CachedImage> reloaded = ImageCache::Get(TString("a.png"));
    ASSERT_TRUE(reloaded);
    EXPECT_TRUE(reloaded->IsCompanionPending());  // a new load asks for the companion again
    EXPECT_FALSE(reloaded->Poll());
}

TEST_F(ImageCacheTest, AMissingImageGivesAnEmptyLinkAndNoEntry) {
    SharedPtr<CachedImage> none = ImageCache::Get(TString("nothere.png"));
    EXPECT_FALSE(none);
    EXPECT_EQ(ImageCache::Count(), 0u);
}

TEST_F(ImageCacheTest, NamesOfAnyLengthAreLowerCased) {
    ASSERT_GT(longName_.size(), 268u);
    std::string upper = longName_;
    // The cast matters where char is signed, since toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    SharedPtr<CachedImage> image = Polled(upper.c_str());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetName(), TString(longName_.c_str()));
    EXPECT_TRUE(image->IsOpaque(0, 0));
}

TEST_F(ImageCacheTest, HitMaskBitsAtTheMaskScale) {
    SharedPtr<CachedImage> a = Polled("a.png");
    SharedPtr<CachedImage> b = Polled("b.png");
    SharedPtr<CachedImage> d = Polled("d.png");
    ASSERT_TRUE(a && b && d);
    // The rows borrow plain pointers, so the links a, b and d must outlive the table.
    struct Case {
        const char* what;
        CachedImage* image;
        uint32_t scale;
        int32_t x, y;
        bool opaque;
    } cases[] = {
        {"set bit 0", a.Get(), 0, 0, 0, true},
        {"set bit at the row end", a.Get(), 0, 9, 0, true},
        {"set bit inside", a.Get(), 0, 3, 2, true},
        {"last bit", a.Get(), 0, 9, 5, true},
        {"clear bit", a.Get(), 0, 1, 0, false},
        {"clear bit in the next row", a.Get(), 0, 0, 1, false},
        {"left of the image", a.Get(), 0, -1, 0, false},
        {"above the image", a.Get(), 0, 0, -1, false},
        {"right of the image", a.Get(), 0, 10, 0, false},
        {"below the image", a.Get(), 0, 9, 6, false},
        {"scale 1, block corner", b.Get(), 1, 2, 2, true},
        {"scale 1, same block", b.Get(), 1, 3, 3, true},
        {"scale 1, next block", b.Get(), 1, 4, 2, false},
        {"scale 1, last block", b.Get(), 1, 9, 5, true},
        {"scale 1, clear block", b.Get(), 1, 0, 0, false},
        {"no companion", d.Get(), 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        // The scale applies at the time of the question, not of the load: b was polled at scale 0
        // and is read here at scale 1, where (9,5) falls in block (4,2), bit 14.
        SetMaskScale(c.scale);
        EXPECT_EQ(c.image->IsOpaque(c.x, c.y), c.opaque) << c.what;
    }
    EXPECT_FALSE(d->HasCompanion());
    EXPECT_FALSE(d->IsCompanionPending());
    // b's mask has 2 bytes where scale 0 would need 8, yet polling it at scale 0 logged nothing.
    // Its length is measured only when a pixel is asked for.
    EXPECT_EQ(LogCount("Warning:"), 0);
}

TEST_F(ImageCacheTest, AShortMaskReadsClearPastItsEndWithOneWarning) {
    SharedPtr<CachedImage> c = Polled("c.png");
    ASSERT_TRUE(c);
    // The single byte covers bits 0 to 7, so (7,0) is the last pixel with data and (8,0) the first
    // without. Two reads go past the end, but the warning comes once.
    EXPECT_TRUE(c->IsOpaque(7, 0));
    EXPECT_FALSE(c->IsOpaque(8, 0));
    EXPECT_FALSE(c->IsOpaque(9, 5));
    EXPECT_EQ(LogCount("Warning: short hit mask c.png"), 1);
}

TEST_F(ImageCacheTest, AnImageDestroyedBeforeItsPollCancelsOnlyItsOwnRequest) {
    // Counting from the present number keeps the test independent of requests that were open
    // before it.
    const size_t before = PendingFileRequestCount();
    SharedPtr<CachedImage> a = ImageCache::Get(TString("a.png"));
    SharedPtr<CachedImage> e = ImageCache::Get(TString("e.png"));
    ASSERT_TRUE(a && e);
    EXPECT_EQ(PendingFileRequestCount(), before + 2);
    a.Reset();
    EXPECT_EQ(PendingFileRequestCount(), before + 1);
    // The request of e must still deliver after a has withdrawn its own, though both were open
    // together.
    EXPECT_FALSE(e->Poll());
    EXPECT_TRUE(e->HasCompanion());
    EXPECT_EQ(e->GetCompanionSize(), 8u);
}

}  // namespace
}  // namespace orvel
