// Textures: the texture base's quad geometry, surface textures loaded by name
// with their load options, device texture data on the recording device
// (padding, locks, copies, clears, saving) and the restore after a device loss.
// Image fixtures are written at test time by the codec libraries.

#include "engine/render/texture.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <openjpeg.h>
#include <png.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/asset.h"
#include "engine/foundation/config.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/foundation/thread.h"
#include "engine/foundation/vpath.h"
#include "engine/render/dxtexturedata.h"
#include "engine/render/gfx/device.h"
#include "engine/render/effect.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "engine/render/atlas.h"
#include "engine/render/surfacetexture.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/engine/render/testtexture.h"
#include "tests/engine/render/texturefixture.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;
using namespace testimages;

// --- fixture writers ---------------------------------------------------------

bool WriteJpeg(const std::string& path, int width, int height, const Bytes& rgb) {
    return WriteJpegFixture(path, width, height, 3, rgb, 100);
}

bool WriteJp2(const std::string& path, unsigned width, unsigned height, const Bytes& rgb) {
    return WriteRgbJp2(path, width, height, rgb);
}

// Texel (x, y) of a test pattern: distinct colours per position.
uint8_t PatternRed(int x, int y) { return static_cast<uint8_t>(x * 7 + y); }
// Green depends on y alone. As 5 is odd, the cast to 8 bits still gives 256 different values for
// 256 rows, and once y is known the odd factor 7 in red tells x the same way. Texels of an image
// up to 256 x 256 therefore all differ, even though the sums wrap: at (99, 59) red is 752, stored
// as 240, and green is 298, stored as 42.
uint8_t PatternGreen(int x, int y) { return static_cast<uint8_t>(y * 5 + 3); }
uint8_t PatternBlue(int x, int y) { return static_cast<uint8_t>(x + y * 11); }

// Rows are packed without padding, red first. The alpha argument counts only with 4 channels; its
// default of 200 differs from both 0 and 255, so a test can tell alpha kept from the file from
// alpha that was cleared or filled in as opaque.
Bytes Pattern(int width, int height, int channels, uint8_t alpha = 200) {
    Bytes rows;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            rows.push_back(PatternRed(x, y));
            rows.push_back(PatternGreen(x, y));
            rows.push_back(PatternBlue(x, y));
            if (channels == 4) rows.push_back(alpha);
        }
    }
    return rows;
}

// Engine pixel 0xAARRGGBB.
uint32_t PatternPixel(int x, int y, uint8_t alpha) {
    // Each byte is widened to 32 bits before its shift, since a uint8_t would be promoted to int
    // and an alpha of 128 or more would reach the sign bit at 24. Example: texel (2, 1) with alpha
    // 0 has red 15, green 8 and blue 13, giving 0x000F080D.
    return uint32_t{alpha} << 24 | uint32_t{PatternRed(x, y)} << 16 | uint32_t{PatternGreen(x, y)} << 8 |
           PatternBlue(x, y);
}

// A mask whose red channel is the given value everywhere but (0, 0), which is 10.
Bytes Mask(int width, int height, uint8_t red) {
    // Green and blue stay 0, so a merge that took its alpha from either of them would show 0
    // instead of the expected value. The size must not be zero, because rows[0] is written without
    // a check.
    Bytes rows(static_cast<size_t>(width) * height * 3, 0);
    for (size_t i = 0; i < rows.size(); i += 3) rows[i] = red;
    rows[0] = 10;
    return rows;
}

// A texture of a given size that answers only what BuildQuad needs.
class SizedTexture : public test::TStubTexture {
public:
    // Needs no device, registry or file, so the geometry tests can build it on the stack in any
    // size, zero sides included.
    SizedTexture(unsigned w, unsigned h) : w_(w), h_(h) {}
    unsigned GetWidth() override { return w_; }
    unsigned GetHeight() override { return h_; }

private:
    unsigned w_, h_;
};

// --- fixture -----------------------------------------------------------------

class TextureTest : public test::TTextureFixture {
protected:
    TextureTest() : TTextureFixture("hvtexture-") {}
    void TearDown() override {
        // The configuration table is shared by the whole process. A test here turns autoslow on,
        // and without this reset later tests would load oversized images as slow textures instead
        // of seeing them refused.
        TConfigTable::Instance().Set(TString("autoslow"), TString("0"));
        TTextureFixture::TearDown();
    }
    // Virtual names remember where a "user:" name led for the whole process, so
    // these files carry a prefix no other test uses.
    std::string Path(const std::string& name) const { return (dir_ / ("tx_" + name)).string(); }
    // Has to add the same "tx_" prefix as Path, or the virtual name would miss the file written
    // there. Load options may follow the file name, as in "rgb.png?slow".
    static TString Name(const std::string& name) { return TString(("user:tx_" + name).c_str()); }
    // Starts from the current caps so that the remaining fields keep their values. A texture
    // already made keeps its device size, so call this before creating the texture whose size is
    // to be tested.
    void SetCaps(bool pow2, bool square, uint32_t maxSide = 4096) {
        gfx::TGfxCaps caps = device_->GetCaps();
        caps.pow2Textures = pow2;
        caps.squareTextures = square;
        caps.maxTextureWidth = caps.maxTextureHeight = maxSide;
        device_->SetCaps(caps);
    }
    // Both casts are unchecked: the texture must be a non-null TSurfaceTexture. The shared null
    // texture is of another kind and must not be passed.
    static TDxTextureData* Data(const TTexturePtr& texture) {
        return static_cast<TDxTextureData*>(static_cast<TSurfaceTexture*>(texture.get())->GetTextureData());
    }
    // Level 0 of the device texture as 32-bit texels, rows of the level's width.
    static std::vector<uint32_t> DeviceTexels(const TTexturePtr& texture, gfx::TSurfaceDesc* descOut = nullptr) {
        // Goes to the device texture directly rather than through the texture's own Lock, so the
        // result shows the padding and the raw alpha bits that Lock hides. It is empty when there
        // is no device texture, when a texel is not 4 bytes, or when the device refuses the lock.
        const gfx::TTexturePtr& dev = Data(texture)->GetDeviceTexture();
        std::vector<uint32_t> out;
        if (!dev) return out;
        gfx::TSurfaceDesc desc;
        dev->GetLevelDesc(0, desc);
        if (gfx::FormatBytes(desc.format) != 4) return out;
        gfx::TLockedRect locked;
        if (DevFailed(dev->LockRect(0, locked, gfx::kLockReadOnly))) return out;
        for (uint32_t y = 0; y < desc.height; ++y) {
            // The pitch counts bytes and may exceed the width, so the row address is worked out on
            // a byte pointer and cast afterwards.
            const uint32_t* row =
                reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
            out.insert(out.end(), row, row + desc.width);
        }
        dev->UnlockRect(0);
        // Filled in on success alone; after an empty result the caller's description is as it was
        // before the call.
        if (descOut != nullptr) *descOut = desc;
        return out;
    }
    // Callers look at state and pixels straight away, so the load has to be over on return. A
    // refused file gives a null pointer, which is what the failure checks below rely on.
    static TTexturePtr LoadNow(const std::string& name) { return CreateTextureFromFile(Name(name), true); }
};

// --- texture base ------------------------------------------------------------

TEST(TextureBase, DrawSpecConstructorScalesThenPlaces) {
    // With row vectors the third row is the translation. It stays (30, 40) because the scale is
    // applied before the move; in the opposite order it would read (60, 80).
    TDrawSpec spec(TVec2(30, 40), 0.5f, 2.0f, kDrawMirrorX);
    EXPECT_EQ(spec.transform, TMat3(2, 0, 0, 0, 2, 0, 30, 40, 1));
    EXPECT_EQ(spec.alpha, 0.5f);
    EXPECT_EQ(spec.flags, uint32_t{kDrawMirrorX});
    EXPECT_EQ(spec.blendMode, -1);
    EXPECT_EQ(spec.tint, TColor(1, 1, 1, 1));
}

// Corners run top-left, top-right, bottom-right, bottom-left; uv holds the top-left and
// bottom-right coordinates. Mirroring moves the corners and leaves uv as it is.
TEST(TextureBase, BuildQuadCornersAndCoordinates) {
    SizedTexture texture(100, 80);
    struct Case {
        const char* label;
        uint32_t flags;
        TRect source;
        TVec2 origin;
        TVec2 corners[4];
        TVec2 uv[2];
    };
    // The turned case takes a 20 x 40 source and expects a 40 x 20 quad, with u from 10/100 to
    // 30/100 and v from 20/80 to 60/80. For the mirrors, an origin of (10, 5) puts the x range at
    // -10 to 90: negation turns it into 10 to -90, while mirroring in place swaps the ends to 90
    // and -10, so the quad still covers the same area.
    const Case cases[] = {
        {"whole texture centred", 0, {}, {}, {{-50, -40}, {50, -40}, {50, 40}, {-50, 40}}, {{0, 0}, {1, 1}}},
        {"source rectangle turned on its side",
         kDrawSourceRect | kDrawSourceRotated,
         {10, 20, 30, 60},
         {},
         {{20, -10}, {20, 10}, {-20, 10}, {-20, -10}},
         {{0.1f, 0.25f}, {0.3f, 0.75f}}},
        {"origin places the top-left",
         kDrawUseOrigin,
         {},
         {10, 5},
         {{-10, -5}, {90, -5}, {90, 75}, {-10, 75}},
         {{0, 0}, {1, 1}}},
        {"mirror by negation about the origin",
         kDrawUseOrigin | kDrawMirrorX,
         {},
         {10, 5},
         {{10, -5}, {-90, -5}, {-90, 75}, {10, 75}},
         {{0, 0}, {1, 1}}},
        {"mirror in place",
         kDrawUseOrigin | kDrawMirrorX | kDrawMirrorInPlace,
         {},
         {10, 5},
         {{90, -5}, {-10, -5}, {-10, 75}, {90, 75}},
         {{0, 0}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TDrawSpec spec;
        spec.flags = c.flags;
        // The rows without kDrawSourceRect leave this rectangle at its default and still expect
        // the whole texture, so the rectangle takes effect through its flag and not through its
        // values.
        spec.origin = c.origin;
        spec.sourceLeft = c.source.left;
        spec.sourceTop = c.source.top;
        spec.sourceRight = c.source.right;
        spec.sourceBottom = c.source.bottom;
        TVec2 corners[4], uv[2];
        texture.BuildQuad(spec, corners, uv);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(corners[i].x, c.corners[i].x) << "corner " << i;
            EXPECT_FLOAT_EQ(corners[i].y, c.corners[i].y) << "corner " << i;
        }
        EXPECT_FLOAT_EQ(uv[0].x, c.uv[0].x);
        EXPECT_FLOAT_EQ(uv[0].y, c.uv[0].y);
        EXPECT_FLOAT_EQ(uv[1].x, c.uv[1].x);
        EXPECT_FLOAT_EQ(uv[1].y, c.uv[1].y);
    }
}

TEST(TextureBase, MirrorFormsAgreeForACentredQuadAndTransformApplies) {
    SizedTexture texture(100, 80);
    for (uint32_t mirror : {uint32_t{kDrawMirrorX}, uint32_t{kDrawMirrorY}, uint32_t{kDrawMirrorX | kDrawMirrorY}}) {
        // Without an origin the quad is centred, x from -100 to 100 after scaling, so negating a
        // side and swapping the two sides give the same corners. The turn added next would tell
        // them apart if either mirror were applied after the transform instead of before it.
        TDrawSpec spec(TVec2(200, 100), 1.0f, 2.0f, mirror);
        spec.transform.Rotate(0.5f);
        TVec2 negated[4], exchanged[4];
        texture.BuildQuad(spec, negated, nullptr);
        spec.flags |= kDrawMirrorInPlace;
        // The coordinates are optional: a null uv pointer asks for the corners alone.
        texture.BuildQuad(spec, exchanged, nullptr);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(negated[i].x, exchanged[i].x, 1e-3);
            EXPECT_NEAR(negated[i].y, exchanged[i].y, 1e-3);
        }
    }
    // Scale 2 and a quarter turn: the top-left corner (-50, -40) lands at
    // (200, 100) + 2 * (40, -50) with rows (cos, sin), (-sin, cos).
    TDrawSpec spec(TVec2(200, 100), 1.0f, 2.0f, 0);
    // The turn acts on the quad before its placement, so the centre stays at (200, 100). Turned
    // after placement, that centre itself would move to (-100, 200).
    spec.transform.Rotate(static_cast<float>(M_PI / 2));
    TVec2 corners[4];
    texture.BuildQuad(spec, corners, nullptr);
    EXPECT_NEAR(corners[0].x, 200 + 80, 1e-3);
    EXPECT_NEAR(corners[0].y, 100 - 100, 1e-3);
}

TEST(TextureBase, EmptyTextureBuildsNoArea) {
    // A failed load leaves a 0 x 0 texture; its quad must cover nothing and
    // its coordinates must stay finite.
    for (auto size : {std::pair<unsigned, unsigned>{0, 0}, {0, 16}, {16, 0}}) {
        SizedTexture texture(size.first, size.second);
        // The source rectangle has a real size of 8 x 8, so a quad built from it alone would have
        // area, and dividing 8 by a zero side would give an infinite coordinate. One zero side is
        // enough to collapse both directions onto the placement point (10, 20).
        TDrawSpec spec(TVec2(10, 20), 1.0f, 1.0f, kDrawSourceRect);
        spec.sourceRight = 8;
        spec.sourceBottom = 8;
        TVec2 corners[4], uv[2];
        texture.BuildQuad(spec, corners, uv);
        for (const TVec2& c : corners) EXPECT_EQ(c, TVec2(10, 20));
        EXPECT_TRUE(std::isfinite(uv[1].x) && std::isfinite(uv[1].y));
    }
}

TEST(TextureBase, NullTextureKindAndAnswers) {
    TTexturePtr null = GetNullTexture();
    // Two requests give the same object. Its kind test answers for its own class and both bases
    // but not for TSurfaceTexture, so code that casts to a surface texture has to ask first.
    EXPECT_EQ(null, GetNullTexture());
    EXPECT_TRUE(null->IsKindOf(TNullTexture::ClassId()));
    EXPECT_TRUE(null->IsKindOf(TTexture::ClassId()));
    EXPECT_TRUE(null->IsKindOf(TAsset::ClassId()));
    EXPECT_FALSE(null->IsKindOf(TSurfaceTexture::ClassId()));
    EXPECT_TRUE(null->IsNoRotate());
    EXPECT_EQ(null->GetWidth(), 0u);
    EXPECT_EQ(null->GetClassName(), TString("TNullTexture"));
    ReleaseNullTexture();
}

// --- names, probing and load options ---------------------------------------------

TEST_F(TextureTest, ProbingPrefersJpegAndRefusesOtherKinds) {
    // foo exists as both JPEG and PNG, so the bare name has two candidates and must settle on the
    // JPEG; bar exists as PNG alone and shows the probe moving on.
    ASSERT_TRUE(WriteJpeg(Path("foo.jpg"), 4, 4, Pattern(4, 4, 3)));
    ASSERT_TRUE(WritePng(Path("foo.png"), 4, 4, 3, Pattern(4, 4, 3)));
    ASSERT_TRUE(WritePng(Path("bar.png"), 4, 4, 3, Pattern(4, 4, 3)));
    // The unnamed stream is destroyed at the end of the statement, which closes the file, so its
    // contents are on disk before the probe looks for it.
    std::ofstream(Path("pic.bmp")) << "BM";
    std::ofstream(Path("vec.pvr")) << "PVR";
    struct Case {
        const char* name;
        const char* found;
    };
    const Case cases[] = {
        {"user:tx_foo", "user:tx_foo.jpg"},
        {"user:tx_foo?alpha,mipmap", "user:tx_foo.jpg?alpha,mipmap"},
        {"user:tx_bar", "user:tx_bar.png"},
        {"user:tx_bar.png?slow", "user:tx_bar.png?slow"},
        {"user:tx_pic.bmp", ""},
        {"user:tx_pic", ""},
        {"user:tx_missing", ""},
        {"user:tx_vec", "user:tx_vec.pvr"},
    };
    // The probe puts the extension in front of the options and keeps them:
    // "user:tx_foo?alpha,mipmap" becomes "user:tx_foo.jpg?alpha,mipmap". An empty result stands
    // for nothing usable, which covers an existing .bmp as well as a missing file.
    for (const Case& c : cases) EXPECT_EQ(FindTextureFile(TString(c.name)), TString(c.found)) << c.name;

    TTexturePtr foo = LoadNow("foo");
    ASSERT_TRUE(foo);
    EXPECT_EQ(foo->GetState(), kAssetLoaded);
    EXPECT_EQ(foo->GetWidth(), 4u);
    EXPECT_FALSE(foo->HasAlpha());  // JPEG

    // PVR is recognised and refused; BMP is not an image kind at all.
    EXPECT_FALSE(LoadNow("vec"));
    EXPECT_NE(Log().find("PVR textures can not be loaded on devices other than iPhone. Color = user:tx_vec.pvr"),
              std::string::npos);
    // Counted before the two refused requests: neither may leave an entry behind, or a later
    // lookup would find a name with no usable texture.
    const size_t registered = manager_->RegistryCount();
    EXPECT_FALSE(GetTexture(TString("user:tx_pic.bmp")));
    EXPECT_FALSE(GetTexture(TString("user:tx_missing")));
    EXPECT_EQ(manager_->RegistryCount(), registered);
}

// Other kinds of asset share the registry: an atlas under its own name, a
// script under the short name of its file. A texture request for such a name
// finds no texture there and goes on to the image files.
TEST_F(TextureTest, AnAssetOfAnotherKindUnderATextureNameIsNotATexture) {
    TTextureAtlasPtr atlas = CreateAtlas(Name("menu"));
    EXPECT_FALSE(FindTexture(Name("menu")));
    EXPECT_FALSE(GetTexture(Name("menu")));
    EXPECT_EQ(manager_->FindAsset(Name("menu")), atlas);

    ASSERT_TRUE(WritePng(Path("intro.png"), 4, 2, 3, Pattern(4, 2, 3)));
    auto script = boost::make_shared<TAsset>();
    manager_->RegisterAsset(Name("intro.lua"), script, true);
    // Makes sure the script really answers to the short name. If it did not, the texture request
    // below would meet no other asset on its way and the test would prove nothing.
    ASSERT_EQ(manager_->FindAsset(Name("intro")), script);
    TTexturePtr intro = GetTexture(Name("intro"));
    ASSERT_TRUE(intro);
    EXPECT_TRUE(intro->IsKindOf(TTexture::ClassId()));
    // The request may return before the image has been read, so the load is completed here before
    // the size is compared.
    intro->EnsureLoaded();
    EXPECT_EQ(intro->GetWidth(), 4u);
}

// Palette-reduced sprites carry their transparency in a tRNS chunk: the
// texture keeps it.
TEST_F(TextureTest, APaletteImageWithTransparencyLoadsWithAlpha) {
    testimages::PngSpec spec;
    spec.width = 2;
    spec.colorType = PNG_COLOR_TYPE_PALETTE;
    spec.rows = {0, 1};
    spec.palette = {{200, 10, 10}, {10, 200, 10}};
    // The transparency list is shorter than the palette: entry 0 gets alpha 0, and entry 1, which
    // has no value, counts as opaque under the PNG rules. So the second texel (10, 200, 10) must
    // come out as 0xFF0AC80A.
    spec.trans = {0};
    ASSERT_TRUE(testimages::WritePngFixture(Path("sprite.png"), spec));
    TTexturePtr sprite = LoadNow("sprite");
    ASSERT_TRUE(sprite);
    EXPECT_TRUE(sprite->HasAlpha());
    uint32_t* pixels = nullptr;
    int pitch = 0;
    ASSERT_TRUE(sprite->Lock(&pixels, &pitch, kLockReadOnly));
    EXPECT_EQ(pixels[0] >> 24, 0u);
    EXPECT_EQ(pixels[1], 0xFF0AC80Au);
    sprite->Unlock();
}

TEST_F(TextureTest, LoadOptions) {
    // The files cover each source of alpha: a PNG with its own, a PNG without, a JPEG whose mask
    // lies beside it as photo.mask.png and is picked up unasked, and a JPEG with no such
    // neighbour, which gets a mask only when the mask option names one.
    ASSERT_TRUE(WritePng(Path("rgba.png"), 8, 6, 4, Pattern(8, 6, 4)));
    ASSERT_TRUE(WritePng(Path("rgb.png"), 8, 6, 3, Pattern(8, 6, 3)));
    ASSERT_TRUE(WriteJpeg(Path("photo.jpg"), 8, 6, Pattern(8, 6, 3)));
    ASSERT_TRUE(WritePng(Path("photo.mask.png"), 8, 6, 3, Mask(8, 6, 77)));
    ASSERT_TRUE(WritePng(Path("m.png"), 8, 6, 3, Mask(8, 6, 99)));
    ASSERT_TRUE(WriteJpeg(Path("plain.jpg"), 8, 6, Pattern(8, 6, 3)));
    struct Case {
        const char* name;
        bool alpha, slow, noRotate, mipmap;
        int maskRed;  // expected alpha byte of texel (1, 1) after merging; -1: no mask
    };
    // Where noalpha and alpha are both given, noalpha wins although it comes first. The words slow
    // and simple lead to the same result.
    const Case cases[] = {
        {"rgba.png", true, false, false, false, -1},
        {"rgb.png", false, false, false, false, -1},
        {"rgb.png?alpha", true, false, false, false, -1},
        {"rgba.png?noalpha", false, false, false, false, -1},
        {"rgba.png?noalpha,alpha", false, false, false, false, -1},
        {"rgb.png?slow", false, true, false, false, -1},
        {"rgb.png?simple", false, true, false, false, -1},
        {"rgb.png?norotate", false, false, true, false, -1},
        {"rgb.png?mipmap", false, false, false, true, -1},
        {"photo", true, false, false, false, 77},
        {"photo?noalpha", false, false, false, false, -1},  // merged, but the texture has no alpha
        {"plain?mask=user:tx_m.png,mipmap", true, false, false, true, 99},
        {"plain", false, false, false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTexturePtr texture = LoadNow(c.name);
        ASSERT_TRUE(texture);
        ASSERT_EQ(texture->GetState(), kAssetLoaded);
        TDxTextureData* data = Data(texture);
        EXPECT_EQ(texture->HasAlpha(), c.alpha);
        EXPECT_EQ(texture->IsSlow(), c.slow);
        EXPECT_EQ(texture->IsNoRotate(), c.noRotate);
        EXPECT_EQ(data->mipmap, c.mipmap);
        // The name keeps its options, so the same image asked for with different options is
        // registered as separate textures.
        EXPECT_EQ(texture->GetName(), Name(c.name));
        if (c.slow) continue;
        uint32_t* pixels = nullptr;
        int pitch = 0;
        ASSERT_TRUE(texture->Lock(&pixels, &pitch, kLockReadOnly));
        // The pitch counts texels here, so this is texel (1, 1). Texel (0, 0) would not do,
        // because the mask holds 10 there instead of its general value.
        const uint32_t texel = pixels[pitch + 1];
        texture->Unlock();
        if (c.maskRed >= 0) {
            EXPECT_EQ(texel >> 24, static_cast<uint32_t>(c.maskRed));
        }
    }
}

TEST_F(TextureTest, MaskOfAnotherSizeMergesTheOverlapAndLoads) {
    ASSERT_TRUE(WritePng(Path("img.png"), 8, 4, 3, Pattern(8, 4, 3)));
    ASSERT_TRUE(WritePng(Path("narrow.png"), 7, 4, 3, Mask(7, 4, 50)));
    TTexturePtr texture = CreateMaskedTexture(Name("img.png"), Name("narrow.png"), true);
    ASSERT_TRUE(texture);
    // A masked texture is registered under the image's name with the mask as an option, so a
    // request spelled that way finds the same object.
    EXPECT_EQ(texture, FindTexture(Name("img.png?mask=user:tx_narrow.png")));
    EXPECT_TRUE(texture->HasAlpha());
    uint32_t* pixels = nullptr;
    int pitch = 0;
    ASSERT_TRUE(texture->Lock(&pixels, &pitch, kLockReadOnly));
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(pixels[y * pitch + 6] >> 24, 50u) << y;   // merged
        EXPECT_EQ(pixels[y * pitch + 7] >> 24, 255u) << y;  // the file's own (opaque) alpha
    }
    texture->Unlock();
    EXPECT_NE(Log().find("ERROR: Attempting to merge two textures that don't have identical dimensions! "
                         "[user:tx_img.png][user:tx_narrow.png]"),
              std::string::npos);
    // A mask file that does not exist fails the whole call; the caller does not get the image
    // without its mask.
    EXPECT_FALSE(CreateMaskedTexture(Name("img.png"), Name("nomask.png"), true));
}

TEST_F(TextureTest, OversizedImagesNeedSlowAndKeepTheirSize) {
    SetCaps(true, true);  // slow textures live in the scratch pool, never rounded
    // The width equals the device limit set by SetCaps, yet a plain load is refused. The height of
    // 4 matters too: these caps would round an ordinary texture up to a square, and the slow one
    // must keep its 4 rows.
    ASSERT_TRUE(WritePng(Path("wide.png"), 4096, 4, 3, Bytes(4096 * 4 * 3, 9)));
    EXPECT_FALSE(LoadNow("wide.png"));
    TTexturePtr slow = LoadNow("wide.png?slow");
    ASSERT_TRUE(slow);
    EXPECT_TRUE(slow->IsSlow());
    gfx::TSurfaceDesc desc;
    DeviceTexels(slow, &desc);
    EXPECT_EQ(desc.width, 4096u);
    EXPECT_EQ(desc.height, 4u);
    EXPECT_EQ(desc.pool, uint32_t{gfx::kPoolScratch});

    // The option norotate does not ask for a slow texture, so the slow result below can come from
    // this setting alone.
    TConfigTable::Instance().Set(TString("autoslow"), TString("1"));
    TTexturePtr automatic = LoadNow("wide.png?norotate");
    ASSERT_TRUE(automatic);
    EXPECT_TRUE(automatic->IsSlow());
}

TEST_F(TextureTest, NoqueueWaitsForFirstUseAndBuildersServeTheAssetManager) {
    ASSERT_TRUE(WritePng(Path("late.png"), 5, 3, 3, Pattern(5, 3, 3)));
    TTexturePtr texture = GetTexture(Name("late.png?noqueue"));
    ASSERT_TRUE(texture);
    // Check the state before asking for the width: GetWidth itself triggers the load, and after it
    // the texture no longer shows that it had been waiting.
    EXPECT_EQ(texture->GetState(), kAssetNotLoaded);
    EXPECT_EQ(texture->GetWidth(), 5u);
    EXPECT_EQ(texture->GetState(), kAssetLoaded);

    RegisterTextureAssetBuilders(*manager_);
    ASSERT_TRUE(WriteJpeg(Path("asset.jpg"), 6, 2, Pattern(6, 2, 3)));
    // The name has no extension, so the registered builders also have to find asset.jpg behind it.
    TAssetPtr asset = manager_->LoadAsset(Name("asset"), true, false);
    ASSERT_TRUE(asset);
    EXPECT_TRUE(asset->IsKindOf(TSurfaceTexture::ClassId()));
    EXPECT_EQ(asset->GetState(), kAssetLoaded);
    EXPECT_EQ(boost::static_pointer_cast<TTexture>(asset)->GetHeight(), 2u);
}

// --- device texture data -------------------------------------------------------

TEST_F(TextureTest, DeviceSizesArePaddedWithTheEdgeRepeated) {
    ASSERT_TRUE(WritePng(Path("odd.png"), 100, 60, 4, Pattern(100, 60, 4)));
    struct Case {
        bool pow2, square;
        unsigned width, height;
    };
    // Each side is rounded up by itself, 100 to 128 and 60 to 64; with square textures required,
    // the shorter side then grows to 128 as well.
    const Case cases[] = {{false, false, 100, 60}, {true, false, 128, 64}, {true, true, 128, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pow2 " << c.pow2 << " square " << c.square);
        SetCaps(c.pow2, c.square);
        // With the old registry the same name would give back the texture made under the previous
        // caps. The assignment destroys the old manager, so the global pointer has to be moved to
        // the new one before any texture is requested.
        manager_ = std::make_unique<TAssetManager>();  // a fresh registry: load again
        SetAssetManager(manager_.get());
        TTexturePtr texture = LoadNow("odd.png");
        ASSERT_TRUE(texture);
        gfx::TSurfaceDesc desc;
        std::vector<uint32_t> texels = DeviceTexels(texture, &desc);
        ASSERT_EQ(desc.width, c.width);
        ASSERT_EQ(desc.height, c.height);
        EXPECT_EQ(texels[59 * desc.width + 99], PatternPixel(99, 59, 200));
        float u, v, w, h;
        bool rotated = true;
        // An unpadded texture answers false, and its outputs are not looked at. With padding the
        // used part is 100/128 = 0.78125 wide and 60/64 = 0.9375 or 60/128 = 0.46875 high. The
        // flag starts as true so that the later check proves it was written.
        EXPECT_EQ(texture->GetUvRect(&u, &v, &w, &h, &rotated), c.pow2);
        if (!c.pow2) continue;
        EXPECT_FLOAT_EQ(w, 100.0f / c.width);
        EXPECT_FLOAT_EQ(h, 60.0f / c.height);
        EXPECT_FALSE(rotated);
        // Column 100 repeats column 99; row 60 repeats row 59 (with its extra texel).
        for (int y = 0; y < 60; ++y) EXPECT_EQ(texels[y * desc.width + 100], PatternPixel(99, y, 200)) << y;
        // The repeated row and column give linear filtering at the image's edge a matching
        // neighbour; without them the edge would blend with the unset texels beyond it.
        for (int x = 0; x < 100; ++x) EXPECT_EQ(texels[60 * desc.width + x], PatternPixel(x, 59, 200)) << x;
        EXPECT_EQ(texels[60 * desc.width + 100], PatternPixel(99, 59, 200));
        EXPECT_EQ(texels[61 * desc.width + 101], 0u);  // beyond the edge stays unset
    }
}

TEST(TextureConverters, FormatsRoundTripThroughEnginePixels) {
    // (blue 0xff, green 0x80, red 0x10, alpha 0x00) into R5G6B5: red 0x02, green 0x20, blue 0x1f.
    const uint32_t pixel = 0x0010'80ff;
    uint16_t texel = 0;
    gfx::TLockedRect locked{2, &texel};
    gfx::TSurfaceDesc desc;
    desc.format = gfx::kFmtR5G6B5;
    desc.width = desc.height = 1;
    ASSERT_TRUE(ConvertPixels(locked, desc, 1, 1, true, &pixel));
    // Each channel keeps its top bits: 0x10 >> 3 is 0x02, 0x80 >> 2 is 0x20 and 0xff >> 3 is 0x1f.
    EXPECT_EQ(texel, (0x02 << 11) | (0x20 << 5) | 0x1f);

    uint32_t back = 0;
    ASSERT_TRUE(ExtractSurface(desc, 1, 1, true, &back, locked));
    // The lost bits come back as zeros and are not filled from the high ones, so blue 0x1f reads
    // as 0xf8 and not 0xff.
    EXPECT_EQ(back, 0xff10'80f8u);  // no alpha channel reads as 255; low bits are lost

    // Without alpha the alpha bits are set in full; A8B8G8R8 swaps red and blue.
    uint32_t wide = 0;
    gfx::TLockedRect lockedWide{4, &wide};
    desc.format = gfx::kFmtA8R8G8B8;
    ConvertPixels(lockedWide, desc, 1, 1, false, &pixel);
    EXPECT_EQ(wide, 0xff10'80ffu);
    desc.format = gfx::kFmtA8B8G8R8;
    ConvertPixels(lockedWide, desc, 1, 1, true, &pixel);
    EXPECT_EQ(wide, 0x00ff'8010u);

    uint32_t r, g, b, a;
    EXPECT_EQ(GetFormatMasks(gfx::kFmtR8G8B8, &r, &g, &b, &a), 24);
    // A mask count of 0 marks a format the converters do not handle, and ExtractSurface turns the
    // same format down below.
    EXPECT_EQ(GetFormatMasks(gfx::kFmtA8R3G3B2, &r, &g, &b, &a), 0);
    desc.format = gfx::kFmtA8R3G3B2;
    EXPECT_FALSE(ExtractSurface(desc, 1, 1, true, &back, locked));
}

// A texel read channel by channel through its format's masks: the plain reading
// the whole-texel copy of the engine's own layout must agree with.
uint32_t ReadChannelByChannel(uint32_t texel, uint32_t format, bool alpha) {
    uint32_t masks[4];  // blue, green, red, alpha: the engine's byte order
    // The masks are stored so that index c belongs to the output byte at bit 8 * c.
    GetFormatMasks(format, &masks[2], &masks[1], &masks[0], &masks[3]);
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        uint32_t value = 255;
        if (c != 3 || (alpha && masks[3] != 0)) {
            // Brings the channel's highest bit down to bit 7: the mask 0x00FF0000 has 16 zeros
            // below it and 8 set bits, so the shift is 16. This works for channels of 8 bits; a
            // 5-bit channel at bit 0 would give a shift of -3, which C++ leaves undefined.
            const int shift = std::countr_zero(masks[c]) + std::popcount(masks[c]) - 8;
            value = ((texel & masks[c]) >> shift) & 0xff;
        }
        out |= value << (8 * c);
    }
    return out;
}

TEST(TextureConverters, TheEnginesOwnLayoutReadsBackAsChannelByChannel) {
    // Rows wider than the image, so the pitch is followed; texels of every byte value.
    constexpr unsigned kWidth = 5, kHeight = 3, kPitchTexels = 7;
    std::vector<uint32_t> texels(kPitchTexels * kHeight);
    // The multiplier is odd, so no two texels are equal after the cut to 32 bits, and a row read
    // from the wrong offset shows up.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint32_t(i * 0x9e3779b9u);
    gfx::TLockedRect locked{int(kPitchTexels * 4), texels.data()};
    // The X8 format has the same colour layout but no alpha channel. Its top byte holds arbitrary
    // bits here and must read as 255 even when alpha is asked for.
    for (uint32_t format : {uint32_t(gfx::kFmtA8R8G8B8), uint32_t(gfx::kFmtX8R8G8B8)}) {
        for (bool alpha : {true, false}) {
            gfx::TSurfaceDesc desc;
            desc.format = format;
            desc.width = kWidth;
            desc.height = kHeight;
            std::vector<uint32_t> back(kWidth * kHeight, 0);
            ASSERT_TRUE(ExtractSurface(desc, kWidth, kHeight, alpha, back.data(), locked));
            for (unsigned y = 0; y < kHeight; ++y) {
                for (unsigned x = 0; x < kWidth; ++x) {
                    EXPECT_EQ(back[y * kWidth + x], ReadChannelByChannel(texels[y * kPitchTexels + x], format, alpha))
                        << "format " << format << " alpha " << alpha << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(TextureTest, LockModes) {
    TTexturePtr texture = CreateBlankTexture(4, 3, false, kTexturePlain);
    ASSERT_TRUE(texture);
    uint32_t* pixels = nullptr;
    int pitch = 0;
    // A mode that is refused must give the renderer mutex back, or the count would stay above zero
    // and block other threads.
    EXPECT_FALSE(texture->Lock(&pixels, &pitch, 3));
    EXPECT_EQ(link_.mutex.GetLockCount(), 0);

    // The opaque format goes through a staging copy: alpha reads 255 and a
    // read-only lock writes nothing back.
    ASSERT_TRUE(texture->Lock(&pixels, &pitch, kLockReadOnly));
    EXPECT_EQ(link_.mutex.GetLockCount(), 1);  // held until Unlock
    EXPECT_FALSE(texture->Lock(&pixels, &pitch, kLockReadOnly));
    // Still reads through the pointer of the first lock, so the refused second one must leave the
    // caller's pointer and pitch alone. It must not keep an extra hold on the mutex either, since
    // one Unlock has to bring the count to 0.
    EXPECT_EQ(pixels[0], 0xff00'0000u);
    pixels[0] = 0xff12'3456;
    texture->Unlock();
    EXPECT_EQ(link_.mutex.GetLockCount(), 0);
    EXPECT_EQ(DeviceTexels(texture)[0] & 0xffffff, 0u);

    ASSERT_TRUE(texture->Lock(&pixels, &pitch, kLockReadWrite));
    // Texel (2, 1), which is index 4 + 2 in the device rows below. Its alpha is 0 on purpose: the
    // format is opaque, so just the colour bits are compared.
    pixels[pitch + 2] = 0x0012'3456;
    texture->Unlock();
    EXPECT_EQ(DeviceTexels(texture)[4 + 2] & 0xffffff, 0x12'3456u);

    // A render target locks read-only only.
    TTexturePtr target = CreateBlankTexture(8, 8, true, kTextureRenderTarget);
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->IsRenderTarget());
    EXPECT_FALSE(target->Lock(&pixels, &pitch, kLockReadWrite));
    ASSERT_TRUE(target->Lock(&pixels, &pitch, kLockReadOnly));
    target->Unlock();
    EXPECT_EQ(link_.mutex.GetLockCount(), 0);
}

TEST_F(TextureTest, CopyToClipsAgainstBothTextures) {
    ASSERT_TRUE(WritePng(Path("src.png"), 10, 6, 4, Pattern(10, 6, 4)));
    TTexturePtr source = LoadNow("src.png");
    ASSERT_TRUE(source);
    struct Case {
        const char* label;
        int x, y;
        bool hasRect;
        TRect rect;
        int destX, destY, srcX, srcY;  // one destination texel and where it comes from (-1: untouched)
    };
    // The source is 10 x 6 and each destination 8 x 8. At x = -5 source column 5 lands in column
    // 0. The rectangle from (-4, -4) is cut to start at (0, 0) without moving its destination, so
    // (2, 1) receives texel (0, 0). The one from 12 to 20 has its right side cut to 10, which
    // leaves it inverted.
    const Case cases[] = {
        {"whole at origin", 0, 0, false, {}, 3, 2, 3, 2},
        {"negative x skips source columns", -5, 0, false, {}, 0, 1, 5, 1},
        {"rectangle clamped to the image", 2, 1, true, {-4, -4, 3, 3}, 2, 1, 0, 0},
        {"right edge of the destination", 6, 0, false, {}, 7, 0, 1, 0},
        {"inverted after clipping copies nothing", 0, 0, true, {12, 0, 20, 6}, 0, 0, -1, -1},
        {"position past the destination copies nothing", 9, 0, false, {}, 7, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Made anew for each case, so that texels the copy did not touch are known to be 0 and
        // nothing from the previous case remains.
        TTexturePtr dest = CreateBlankTexture(8, 8, true, kTexturePlain);
        ASSERT_TRUE(dest);
        source->CopyTo(c.x, c.y, c.hasRect ? &c.rect : nullptr, dest);
        EXPECT_EQ(link_.mutex.GetLockCount(), 0);
        std::vector<uint32_t> texels = DeviceTexels(dest);
        const uint32_t expected = c.srcX < 0 ? 0u : PatternPixel(c.srcX, c.srcY, 200);
        EXPECT_EQ(texels[c.destY * 8 + c.destX], expected);
        if (c.srcX < 0) {
            for (uint32_t t : texels) EXPECT_EQ(t, 0u);
        }
    }
    // Only surface textures receive copies.
    source->CopyTo(0, 0, nullptr, GetNullTexture());
    ReleaseNullTexture();
}

TEST_F(TextureTest, ClearZeroesEveryTexel) {
    ASSERT_TRUE(WritePng(Path("full.png"), 5, 5, 4, Pattern(5, 5, 4)));
    TTexturePtr texture = CreateTextureFromFile(Name("full.png?alpha"), true);
    ASSERT_TRUE(texture);
    std::vector<uint32_t> texels = DeviceTexels(texture);
    // Texel (1, 1) must hold something first; on a texture that was blank already, Clear would
    // pass without doing anything.
    ASSERT_NE(texels[6], 0u);
    texture->Clear();
    for (uint32_t t : DeviceTexels(texture)) EXPECT_EQ(t, 0u);
}

TEST_F(TextureTest, SaveWritesPngAndJpegAndAlwaysReleasesTheRendererMutex) {
    ASSERT_TRUE(WritePng(Path("orig.png"), 12, 9, 4, Pattern(12, 9, 4, 255)));
    TTexturePtr texture = LoadNow("orig.png");
    ASSERT_TRUE(texture);

    ASSERT_TRUE(texture->Save(Name("out.png"), 1.0f));
    EXPECT_EQ(link_.mutex.GetLockCount(), 0);
    TTexturePtr png = LoadNow("out.png");
    ASSERT_TRUE(png);
    // PNG loses nothing, so the reloaded texels must match exactly, alpha included.
    EXPECT_EQ(DeviceTexels(png), DeviceTexels(texture));

    ASSERT_TRUE(texture->Save(Name("out.jpg"), 1.0f));
    EXPECT_EQ(link_.mutex.GetLockCount(), 0);
    TTexturePtr jpg = LoadNow("out.jpg");
    ASSERT_TRUE(jpg);
    std::vector<uint32_t> a = DeviceTexels(texture), b = DeviceTexels(jpg);
    ASSERT_EQ(a.size(), b.size());
    // JPEG is lossy and stores no alpha: the three colour bytes may differ by up to 12, and the
    // shift stops before the alpha byte.
    for (size_t i = 0; i < a.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            EXPECT_NEAR(static_cast<int>((a[i] >> shift) & 0xff), static_cast<int>((b[i] >> shift) & 0xff), 12) << i;
        }
    }

    // Refusals return with the mutex released too.
    EXPECT_FALSE(texture->Save(Name("out.bmp"), 1.0f));
    EXPECT_EQ(link_.mutex.GetLockCount(), 0);
    EXPECT_FALSE(fs::exists(Path("out.bmp")));
    EXPECT_NE(Log().find("texture save only supports .jpg and .png files"), std::string::npos);
    uint32_t* pixels = nullptr;
    int pitch = 0;
    ASSERT_TRUE(texture->Lock(&pixels, &pitch, kLockReadOnly));
    EXPECT_FALSE(texture->Save(Name("again.png"), 1.0f));  // already locked
    texture->Unlock();
    EXPECT_EQ(link_.mutex.GetLockCount(), 0);
}

TEST_F(TextureTest, BlankTexturesAreRegisteredAndBoundedByTheDevice) {
    // The limit is inclusive: a side of 1024 is accepted here and 1025 is refused further down.
    SetCaps(false, false, 1024);
    TTexturePtr texture = CreateBlankTexture(1024, 16, true, kTexturePlain);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetState(), kAssetLoaded);
    const TString name = MakeBlankTextureName(texture.get());
    EXPECT_EQ(FindTexture(name), texture);
    // The texture's address in hexadecimal, then ":tex:r".
    const std::string text(name.View());
    const size_t colon = text.find(":tex:r");
    ASSERT_NE(colon, std::string::npos);
    EXPECT_EQ(colon + 6, text.size());
    EXPECT_EQ(std::stoull(text.substr(0, colon), nullptr, 16), reinterpret_cast<uintptr_t>(texture.get()));
    // The registry does not keep the texture alive. This was its last owner, so the texture is
    // destroyed and its name goes with it.
    texture.reset();
    EXPECT_FALSE(manager_->FindAsset(name));

    const size_t registered = manager_->RegistryCount();
    EXPECT_FALSE(CreateBlankTexture(1025, 16, true, kTexturePlain));
    EXPECT_FALSE(CreateBlankTexture(16, 0, true, kTexturePlain));
    // The product of these sides is 2 to the power of 32, which wraps to 0 in 32-bit arithmetic.
    // The refusal therefore has to come from checking the sides and not from a 32-bit area.
    EXPECT_FALSE(CreateBlankTexture(0x10000, 0x10000, true, kTextureRenderTarget));
    EXPECT_EQ(manager_->RegistryCount(), registered);

    device_->FailNext("CreateTexture", kDevErrOutOfVideoMemory);
    EXPECT_FALSE(CreateBlankTexture(64, 64, true, kTexturePlain));
    EXPECT_NE(Log().find("DX Error: "), std::string::npos);
    EXPECT_NE(Log().find(".\\dxtexturedata"), std::string::npos);
}

TEST_F(TextureTest, DeviceLossAndResetRestoreEveryTexture) {
    ASSERT_TRUE(WritePng(Path("file.png"), 6, 4, 4, Pattern(6, 4, 4)));
    ASSERT_TRUE(WriteJp2(Path("kept.jp2"), 5, 3, Pattern(5, 3, 3)));
    TTexturePtr file = LoadNow("file.png");
    TTexturePtr kept = LoadNow("kept.jp2");
    TTexturePtr target = CreateBlankTexture(16, 16, true, kTextureRenderTarget);
    ASSERT_TRUE(file && kept && target);
    // Copies taken before the loss, to compare with what the restore brings back.
    const std::vector<uint32_t> fileTexels = DeviceTexels(file);
    const std::vector<uint32_t> keptTexels = DeviceTexels(kept);
    EXPECT_EQ(keptTexels[1 * 5 + 2] & 0xffffff, PatternPixel(2, 1, 0) & 0xffffff);

    device_->SimulateLoss();
    // The order matters: the textures let go of their device objects while the device is lost, the
    // device is reset, and then RestoreAssets makes them again.
    manager_->ReleaseAssets();
    for (const TTexturePtr& t : {file, kept, target}) EXPECT_FALSE(Data(t)->HasDeviceTexture());
    // Made while the device is lost: succeeds without a device texture.
    TTexturePtr during = CreateBlankTexture(8, 8, true, kTextureKeepPixels);
    ASSERT_TRUE(during);
    EXPECT_FALSE(Data(during)->HasDeviceTexture());

    ASSERT_EQ(device_->Reset(1024, 768), kDevOk);
    manager_->RestoreAssets();
    EXPECT_EQ(DeviceTexels(kept), keptTexels);  // kept pixels uploaded again
    EXPECT_TRUE(Data(target)->HasDeviceTexture());
    EXPECT_TRUE(Data(during)->HasDeviceTexture());
    file->LoadNow();  // the file texture was queued to reload; wait for it
    EXPECT_EQ(file->GetState(), kAssetLoaded);
    EXPECT_EQ(DeviceTexels(file), fileTexels);

    // A texture that cannot be recreated says which sizes it asked for.
    SetCaps(true, false);
    TTexturePtr odd = CreateBlankTexture(100, 60, true, kTexturePlain);
    ASSERT_TRUE(odd);
    // Released and restored by hand, so that the failure hits this one texture. FailNext has to
    // come after the texture was created, because its creation would have used up the failure. The
    // log gives the image size first and then the rounded device size.
    odd->Release();
    device_->FailNext("CreateTexture", kDevErrOutOfMemory);
    odd->Restore();
    EXPECT_NE(Log().find("Failed to restore 100x60 texture (128,64)"), std::string::npos);
}

// --- threads -------------------------------------------------------------------

using TextureThreads = TextureTest;

TEST_F(TextureThreads, LoaderThreadLoadsWhileTheMainThreadLocksTextures) {
    constexpr int kFiles = 6;
    for (int i = 0; i < kFiles; ++i) {
        // Every file has its own width, 16 to 21, so results mixed up between textures would show
        // in the size check.
        ASSERT_TRUE(WritePng(Path("t" + std::to_string(i) + ".png"), 16 + i, 8, 4, Pattern(16 + i, 8, 4)));
    }
    std::vector<TTexturePtr> queued;
    // The requests return without waiting, which leaves the loader thread busy with them during
    // the loop below.
    for (int i = 0; i < kFiles; ++i) queued.push_back(GetTexture(Name("t" + std::to_string(i) + ".png")));
    // Meanwhile the main thread works on its own textures under the same mutex.
    for (int round = 0; round < 20; ++round) {
        TTexturePtr blank = CreateBlankTexture(16, 16, true, kTextureDynamic);
        ASSERT_TRUE(blank);
        uint32_t* pixels = nullptr;
        int pitch = 0;
        ASSERT_TRUE(blank->Lock(&pixels, &pitch, kLockDiscard));
        pixels[0] = static_cast<uint32_t>(round);
        blank->Unlock();
    }
    for (int i = 0; i < kFiles; ++i) {
        ASSERT_TRUE(queued[i]);
        queued[i]->EnsureLoaded();
        EXPECT_EQ(queued[i]->GetState(), kAssetLoaded);
        EXPECT_EQ(queued[i]->GetWidth(), static_cast<unsigned>(16 + i));
        // The last texel of the image: for i = 2 the width is 18 and index 143 is 7 * 18 + 17, so
        // column 17 of row 7. It is right only if the whole image arrived.
        EXPECT_EQ(DeviceTexels(queued[i])[8 * (16 + i) - 1], PatternPixel(15 + i, 7, 200));
    }
    EXPECT_EQ(link_.mutex.GetLockCount(), 0);
}

// --- drawing through the renderer ----------------------------------------------

class TextureDrawTest : public test::TWithRenderer<TextureTest> {
protected:
    // Device draws of one 2D frame that runs draw.
    size_t DrawsInFrame(const std::function<void()>& draw) {
        // Cleared first so that the count covers this frame alone, and read after EndDraw so that
        // draws sent when the 2D pass or the frame closes are included. The checks are EXPECT
        // because ASSERT cannot be used in a function that returns a value.
        device_->ClearCalls();
        EXPECT_TRUE(renderer_->BeginDraw());
        EXPECT_TRUE(renderer_->Begin2d());
        draw();
        renderer_->End2d();
        renderer_->EndDraw();
        return device_->CountCalls("DrawPrimitiveUP") + device_->CountCalls("DrawIndexedPrimitiveUP");
    }
};

TEST_F(TextureDrawTest, SpritesDrawOnlyWhatCanBeDrawn) {
    TTexturePtr texture = CreateBlankTexture(32, 16, true, kTexturePlain);
    ASSERT_TRUE(texture);
    EXPECT_EQ(DrawsInFrame([&] { texture->DrawSprite(100, 50, 1.0f, 2.0f, 0.3f, 0); }), 1u);
    auto effect = boost::static_pointer_cast<TBasicEffect>(renderer_->GetEffect());
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->GetTexture(), texture);

    // A failed load (0 x 0), a slow texture and a draw outside 2D draw nothing.
    std::ofstream(Path("broken.png")) << "not a png";
    // Created without loading at once, which gives an object even for a file that cannot be
    // decoded; the explicit LoadNow then brings it to the failed state the draw has to cope with.
    TTexturePtr broken = CreateTextureFromFile(Name("broken.png"), false);
    ASSERT_TRUE(broken);
    broken->LoadNow();
    EXPECT_EQ(broken->GetState(), kAssetFailed);
    TTexturePtr slow = CreateBlankTexture(8, 8, true, kTextureSlow);
    ASSERT_TRUE(slow);
    EXPECT_EQ(DrawsInFrame([&] {
                  broken->DrawSprite(10, 10, 1.0f, 1.0f, 0.0f, 0);
                  slow->DrawSprite(10, 10, 1.0f, 1.0f, 0.0f, 0);
              }),
              0u);
    // No frame is open here. The call log still belongs to the previous frame, which made no
    // draws, so a count of 0 shows that this call added none.
    texture->DrawSprite(10, 10, 1.0f, 1.0f, 0.0f, 0);
    EXPECT_EQ(device_->CountCalls("DrawPrimitiveUP"), 0u);
}

TEST_F(TextureDrawTest, CopyInsideAFrameCopiesNothingAndKeepsTheFrameLock) {
    TTexturePtr source = CreateBlankTexture(4, 4, true, kTexturePlain);
    TTexturePtr dest = CreateBlankTexture(4, 4, true, kTexturePlain);
    ASSERT_TRUE(source && dest);
    uint32_t* pixels = nullptr;
    int pitch = 0;
    ASSERT_TRUE(source->Lock(&pixels, &pitch, kLockReadWrite));
    // Gives the source a colour that differs from the blank destination, so that a copy can be
    // told from no copy.
    pixels[0] = 0xff00'ff00;
    source->Unlock();

    TMutex* mutex = renderer_->GetRendererMutex();
    ASSERT_TRUE(renderer_->BeginDraw());
    // The frame holds the mutex itself from BeginDraw to EndDraw. A copy that released one hold
    // too many would let other threads in during the frame.
    ASSERT_EQ(mutex->GetLockCount(), 1);
    source->CopyTo(0, 0, nullptr, dest);
    EXPECT_EQ(mutex->GetLockCount(), 1);  // the copy's own hold is gone
    renderer_->EndDraw();
    EXPECT_EQ(mutex->GetLockCount(), 0);
    EXPECT_EQ(DeviceTexels(dest)[0], 0u);

    // The same call with no frame open does copy, which shows that the frame stopped it before and
    // not the textures.
    source->CopyTo(0, 0, nullptr, dest);
    EXPECT_EQ(DeviceTexels(dest)[0], 0xff00'ff00u);
    EXPECT_EQ(mutex->GetLockCount(), 0);
}

}  // namespace
}  // namespace CV50
