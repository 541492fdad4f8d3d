// The temporary texture atlas (slots, shelves, borders, handles) and sprite
// glows built into it, on the recording device's lockable temporary texture.
#include "framework/core/temptexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "framework/core/engineservices.h"
#include "framework/core/quad.h"
#include "framework/scene/sprite.h"
#include "tests/framework/core/frameworkapp.h"
#include "tests/framework/core/xmltestutil.h"

namespace orvel {
namespace {

// Checks a lockable texture that is shared out as numbered slots to small images, and the sprite
// glows that are built into it. Each test starts on an emptied 1024 x 512 texture, and TearDown
// releases it and puts the default size back. Allocations and uploads return a handle and describe
// the placed area in d_, and Pixel then reads the stored colours back through a lock. Glow builds
// on the same set-up: it draws a sprite's glow and reads one row of the image the glow's handle
// leads to.
class Atlas : public test::FrameworkAppTest {
protected:
    Atlas() : FrameworkAppTest("orvelatlas") {}
    void SetUp() override {
        FrameworkAppTest::SetUp();
        Resize(1024, 512);
    }
    void TearDown() override {
        ReleaseTempTexture();
        DefaultTempTextureSize();
        TempTexture::Reset();
        FrameworkAppTest::TearDown();
    }
    // The size has to be set before the texture is created from it, and Reset then drops slots
    // that were placed on the former texture. A failed ASSERT leaves only this helper, so the
    // calling test carries on.
    void Resize(uint32_t w, uint32_t h) {
        SetTempTextureSize(w, h);
        ASSERT_TRUE(CreateTempTexture());
        TempTexture::Reset();
    }
    // The temporary texture's pixel (x, y).
    uint32_t Pixel(int32_t x, int32_t y) {
        int pitch = 0;
        uint32_t* pixels = LockTempTexture(&pitch);
        EXPECT_NE(pixels, nullptr);
        // The pitch is in bytes and a pixel has four, so the row step is pitch / 4; using the
        // texture's width instead would go wrong where rows are padded.
        const uint32_t p = pixels ? pixels[size_t(y) * size_t(pitch / 4) + size_t(x)] : 0;
        UnlockTempTexture();
        return p;
    }
    // Overwritten by the next allocation or upload, so a test that needs an earlier area must copy
    // d_.source first.
    SpriteDrawData d_;
};

// The low 16 bits of a handle are the slot index and the bits above change with each reuse, so an
// old handle to a slot is told from a new one. Handle 0 stands for no slot, which is why even slot
// 0 gives a nonzero handle.
TEST_F(Atlas, HandlesDieWithTheirSlotsGeneration) {
    const uint32_t first = TempTexture::Allocate(0, d_, 4, 4, nullptr);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(first & 0xFFFF, 0u);
    EXPECT_EQ(d_.renderMode, kRenderTempSlot);
    // Starts at 1 because the first slot is already taken; the loop fills the remaining ones
    // without wrapping round.
    for (int i = 1; i < TempTexture::kSlotCount; ++i) ASSERT_NE(TempTexture::Allocate(0, d_, 4, 4, nullptr), 0u);
    EXPECT_TRUE(TempTexture::IsValid(first, d_)) << "256 allocations leave slot 0";
    const uint32_t again = TempTexture::Allocate(0, d_, 4, 4, nullptr);
    EXPECT_EQ(again & 0xFFFF, 0u) << "the 257th takes slot 0";
    EXPECT_NE(again, first);
    EXPECT_FALSE(TempTexture::IsValid(first, d_));
    EXPECT_TRUE(TempTexture::IsValid(again, d_));
    TempTexture::InvalidateAll();
    EXPECT_FALSE(TempTexture::IsValid(again, d_));
    EXPECT_FALSE(TempTexture::IsValid(0, d_));
    EXPECT_FALSE(TempTexture::IsValid(0xFFFFu, d_));
}

TEST_F(Atlas, ShelvesReuseAndOverlaps) {
    // Small enough that two 8 x 8 images cannot share it: the first covers 0 to 7, its ring 8, the
    // next ring 9, so the next image would need 10 to 17 where 15 is the last pixel.
    Resize(16, 16);
    IntRect border;
    const uint32_t a = TempTexture::Allocate(0, d_, 8, 8, &border);
    // Source rectangles include their last pixel, so a width of 8 ends at 7.
    EXPECT_EQ(d_.source.left, 0);
    EXPECT_EQ(d_.source.right, 7);
    EXPECT_EQ(d_.source.bottom, 7);
    EXPECT_EQ(border.left, 0) << "no ring past the texture's edge";
    EXPECT_EQ(border.right, 8);
    // An image that still fits keeps the area and the handle.
    EXPECT_EQ(TempTexture::Allocate(a, d_, 6, 5, nullptr), a);
    EXPECT_EQ(d_.source.right, 5);
    EXPECT_EQ(d_.source.bottom, 4);
    // No room beside it or below: the next wraps to the top and kills the one it overlaps.
    const uint32_t b = TempTexture::Allocate(0, d_, 8, 8, nullptr);
    ASSERT_NE(b, 0u);
    EXPECT_FALSE(TempTexture::IsValid(a, d_));
    EXPECT_TRUE(TempTexture::IsValid(b, d_));
    // An image larger than the texture has no place; neither has an empty one.
    for (auto [w, h] : {std::pair{17, 4}, std::pair{4, 17}, std::pair{0, 4}, std::pair{4, -1}})
        EXPECT_EQ(TempTexture::Allocate(0, d_, w, h, nullptr), 0u) << w << " x " << h;
    EXPECT_TRUE(TempTexture::IsValid(b, d_)) << "a refused image takes no slot";
    const std::vector<uint32_t> big(17 * 4, 0xFFFFFFFFu);
    EXPECT_EQ(TempTexture::UploadArgb(0, d_, big.data(), 17, 4), 0u);
}

TEST_F(Atlas, UploadsRepeatTheirEdgesIntoTheBorderRing) {
    TempTexture::Allocate(0, d_, 3, 3, nullptr);  // the image below is away from the texture's edges
    const std::vector<uint32_t> image = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u};
    const uint32_t h = TempTexture::UploadArgb(0, d_, image.data(), 2, 2);
    ASSERT_NE(h, 0u);
    // Copied because the Pixel checks belong to this image and d_ is filled again by the alpha
    // upload below.
    const IntRect a = d_.source;
    // The 3 pixel wide image covers columns 0 to 2, its ring column 3 and this image's own ring
    // column 4.
    EXPECT_EQ(a.left, 5);
    EXPECT_EQ(a.top, 0);
    EXPECT_EQ(Pixel(a.left, a.top), 0xFF000001u);
    EXPECT_EQ(Pixel(a.right, a.bottom), 0xFF000004u);
    EXPECT_EQ(Pixel(a.left - 1, a.top), 0xFF000001u) << "left column";
    EXPECT_EQ(Pixel(a.right + 1, a.top), 0xFF000002u) << "right column";
    EXPECT_EQ(Pixel(a.left, a.bottom + 1), 0xFF000003u) << "row below";
    EXPECT_EQ(Pixel(a.right + 1, a.bottom + 1), 0xFF000004u) << "corner";

    const std::vector<uint8_t> alpha = {0x80, 0x00};
    ASSERT_NE(TempTexture::UploadAlpha(0, d_, alpha.data(), 2, 1), 0u);
    // An alpha upload stores the byte as the top eight bits over white.
    EXPECT_EQ(Pixel(d_.source.left, d_.source.top), 0x80FFFFFFu);
    EXPECT_EQ(Pixel(d_.source.right, d_.source.top), 0x00FFFFFFu);
}

TEST_F(Atlas, TheTextureElementSetsTheSizesAndScales) {
    // The height is left out on purpose: a missing attribute takes its default, here 512.
    ReadTextureSettings(ParseText("<c><texture temp_texture_width=\"64\" texture_scale=\"1\" mask_scale=\"2\"/></c>"));
    ReleaseAllXmlDocuments();
    EXPECT_EQ(GetTempTextureWidth(), 64u);
    EXPECT_EQ(GetTempTextureHeight(), 512u);
    EXPECT_EQ(GetTextureScale(), 1u);
    EXPECT_EQ(GetMaskScale(), 2u);
    ReadTextureSettings(nullptr);
    EXPECT_EQ(GetTempTextureWidth(), 1024u);
    EXPECT_EQ(GetTextureScale(), 0u);
}

// An untextured sprite whose pixel-mode shape is a 4 x 4 square about its position.
class SquareSprite : public Sprite {
public:
    // The upper bounds are exclusive, so -2, -1, 0 and 1 are inside and 2 is not, which keeps the
    // side at exactly 4.
    bool HitTest(FloatPoint p, int32_t clickMode) const override {
        return clickMode == kClickPixel && p.x >= -2.0f && p.x < 2.0f && p.y >= -2.0f && p.y < 2.0f;
    }
};

class Glow : public Atlas {
protected:
    // Draws the glow of a 4 x 4 untextured square; the glow image's alpha column by column along its middle row.
    std::vector<int> GlowRow(uint32_t color, float strength) {
        sprite_.SetGlow(color, strength);
        SpriteDrawData d;
        d.renderMode = kRenderFill;
        d.source = IntRect{0, 3, 0, 3};
        sprite_.DrawGlow(d, FloatPoint());
        std::vector<int> row;
        const uint32_t handle = sprite_.GetGlow().GetHandle();
        // An empty row means that no glow image was made; otherwise d.source now holds the glow's
        // area in the atlas.
        if (handle == 0 || !TempTexture::IsValid(handle, d)) return row;
        const int32_t y = (d.source.top + d.source.bottom) / 2;
        for (int32_t x = d.source.left; x <= d.source.right; ++x) row.push_back(int(Pixel(x, y) >> 24));
        return row;
    }
    SquareSprite sprite_;
};

TEST_F(Glow, StrengthGivesTheRadiusOfAFadingRing) {
    float width = 0.0f;
    GetProjectionSize(&width, nullptr);
    EXPECT_TRUE(GlowRow(0x00FF0000u, 0.5f).empty()) << "alpha 0: no glow";
    EXPECT_EQ(GlowRow(0xFFFF0000u, 0.0f), (std::vector<int>{255, 255, 255, 255})) << "the exact shape";
    // The strength is a fraction of the projection width: 3.5 pixels drop to a radius of 3, and
    // the image grows to 3 + 4 + 3 = 10 columns. Columns 3 to 6 are the square itself, 0 to 2 and
    // 7 to 9 the ring.
    const std::vector<int> ring = GlowRow(0xFFFF0000u, 3.5f / width);  // radius 3
    ASSERT_EQ(ring.size(), 10u);
    EXPECT_EQ(ring[3], 255);
    EXPECT_EQ(ring[6], 255);
    EXPECT_EQ(ring[2], 254) << "just outside the edge";
    EXPECT_GT(ring[2], ring[1]);
    EXPECT_GT(ring[1], ring[0]);
    EXPECT_GT(ring[0], 0);
    EXPECT_EQ(ring[7], ring[2]);
    for (float strength : {-1.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(GlowRow(0xFFFF0000u, strength).size(), 4u) << "radius 0";
    EXPECT_TRUE(GlowRow(0xFFFF0000u, std::numeric_limits<float>::infinity()).empty());
    // A radius of about 1024 on both sides of the square needs over 2000 columns, and the texture
    // has 1024.
    EXPECT_TRUE(GlowRow(0xFFFF0000u, 1024.0f / width).empty()) << "larger than the texture";
}

TEST_F(Glow, AGlowIsRebuiltOnlyWhenItsInputsOrItsSlotChange) {
    GlowRow(0xFFFF0000u, 0.0f);
    const uint32_t handle = sprite_.GetGlow().GetHandle();
    ASSERT_NE(handle, 0u);
    GlowRow(0xFFFF0000u, 0.0f);
    EXPECT_EQ(sprite_.GetGlow().GetHandle(), handle);
    // Colour and strength stay the same from here on, so only the lost slot can cause the new
    // handle.
    TempTexture::InvalidateAll();
    EXPECT_EQ(GlowRow(0xFFFF0000u, 0.0f).size(), 4u) << "built again after the atlas lost it";
    EXPECT_NE(sprite_.GetGlow().GetHandle(), handle);
}

}  // namespace
}  // namespace orvel
