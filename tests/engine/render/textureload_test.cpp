// File textures decoded straight into the device texture: the device level
// must hold exactly what uploading the decoded image through the converter
// writes (format, alpha, padding column and row), and a decode that fails
// part-way must leave the texture data as it found it.

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/asset.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/foundation/thread.h"
#include "engine/foundation/vpath.h"
#include "engine/render/dxtexturedata.h"
#include "engine/render/gfx/device.h"
#include "engine/render/imagefile.h"
#include "engine/render/rendererimpl.h"
#include "engine/render/surfacetexture.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/engine/render/texturefixture.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;
using namespace testimages;

// Colors that differ per texel, alpha varying too.
Bytes Noise(int width, int height, int channels) {
    Bytes rows(static_cast<size_t>(width) * height * channels);
    uint32_t v = 12345;
    for (unsigned char& b : rows) {
        v = v * 1103515245u + 12345u;
        b = static_cast<unsigned char>(v >> 16);
    }
    return rows;
}

class TextureLoad : public test::TTextureFixture {
protected:
    TextureLoad() : TTextureFixture("hvtexload-") {}
    void TearDown() override {
        TTextureFixture::TearDown();
        ChooseTextureFormats(nullptr);
    }
    // "user:" names are remembered for the whole process: a prefix of our own.
    std::string Path(const std::string& name) const { return (dir_ / ("tld_" + name)).string(); }
    static TString Name(const std::string& name) { return TString(("user:tld_" + name).c_str()); }
    static TDxTextureData* Data(const TTexturePtr& texture) {
        return static_cast<TDxTextureData*>(static_cast<TSurfaceTexture*>(texture.get())->GetTextureData());
    }
    void SetCaps(bool pow2, bool square) {
        gfx::TGfxCaps caps = device_->GetCaps();
        caps.pow2Textures = pow2;
        caps.squareTextures = square;
        device_->SetCaps(caps);
    }
    // Level 0 of a device texture as bytes, rows a pitch apart.
    static std::vector<uint8_t> LevelBytes(const gfx::TTexturePtr& texture, gfx::TSurfaceDesc* desc, int* pitch) {
        std::vector<uint8_t> out;
        if (!texture || DevFailed(texture->GetLevelDesc(0, *desc))) return out;
        gfx::TLockedRect locked;
        if (DevFailed(texture->LockRect(0, locked, gfx::kLockReadOnly))) return out;
        *pitch = locked.pitch;
        const uint8_t* bits = static_cast<const uint8_t*>(locked.bits);
        out.assign(bits, bits + static_cast<size_t>(locked.pitch) * desc->height);
        texture->UnlockRect(0);
        return out;
    }
};

TEST_F(TextureLoad, DeviceLevelHoldsWhatTheConverterWritesFromTheDecodedImage) {
    PngSpec rgba;
    rgba.width = 100;
    rgba.height = 60;
    rgba.colorType = PNG_COLOR_TYPE_RGBA;
    rgba.rows = Noise(100, 60, 4);
    ASSERT_TRUE(WritePngFixture(Path("rgba.png"), rgba));
    PngSpec rgb = rgba;
    rgb.width = 37;
    rgb.height = 20;
    rgb.colorType = PNG_COLOR_TYPE_RGB;
    rgb.rows = Noise(37, 20, 3);
    ASSERT_TRUE(WritePngFixture(Path("rgb.png"), rgb));
    PngSpec interlaced = rgba;
    interlaced.width = 33;
    interlaced.height = 17;
    interlaced.interlace = PNG_INTERLACE_ADAM7;
    interlaced.rows = Noise(33, 17, 4);
    ASSERT_TRUE(WritePngFixture(Path("adam7.png"), interlaced));
    ASSERT_TRUE(WriteJpegFixture(Path("photo.jpg"), 50, 30, 3, Noise(50, 30, 3), 90));

    struct Case {
        const char* file;
        const char* options;
        bool pow2, square;
        bool noX8;  // the opaque format falls back to a 16-bit one
    };
    const Case cases[] = {
        {"rgba.png", "", false, false, false},        {"rgba.png", "", true, false, false},
        {"rgba.png", "?noalpha", true, false, false}, {"rgb.png", "", true, true, false},
        {"rgb.png", "?alpha", false, false, false},   {"adam7.png", "", true, false, false},
        {"photo.jpg", "", true, false, false},        {"photo.jpg", "?alpha", true, true, false},
        {"photo.jpg", "", true, false, true},         {"rgb.png", "", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << c.options << " pow2 " << c.pow2 << " square " << c.square
                                        << " 16-bit " << c.noX8);
        SetCaps(c.pow2, c.square);
        device_->SetFormatSupported(gfx::kFmtX8R8G8B8, 0, !c.noX8);
        ChooseTextureFormats(device_.get());
        manager_ = std::make_unique<TAssetManager>();  // a fresh registry: load again
        SetAssetManager(manager_.get());

        TTexturePtr texture = CreateTextureFromFile(Name(std::string(c.file) + c.options), true);
        ASSERT_TRUE(texture);
        TDxTextureData* data = Data(texture);
        gfx::TSurfaceDesc desc;
        int pitch = 0;
        const std::vector<uint8_t> loaded = LevelBytes(data->GetDeviceTexture(), &desc, &pitch);
        ASSERT_FALSE(loaded.empty());
        EXPECT_EQ(desc.format == gfx::kFmtR5G6B5, c.noX8 && !data->alpha);

        // The same file decoded into a buffer and converted into a fresh level.
        unsigned char* pixels = nullptr;
        int width = 0, height = 0, hasAlpha = 0;
        const TString file = Name(c.file);
        const bool png = std::string(c.file).find(".png") != std::string::npos;
        ASSERT_TRUE(png ? LoadPng(file, &pixels, &width, &height, &hasAlpha)
                        : LoadJpeg(file, &pixels, &width, &height));
        EXPECT_EQ(data->width, static_cast<unsigned>(width));
        EXPECT_EQ(data->height, static_cast<unsigned>(height));
        std::vector<uint8_t> expected(loaded.size(), 0);
        gfx::TLockedRect into{pitch, expected.data()};
        EXPECT_TRUE(ConvertPixels(into, desc, static_cast<unsigned>(width), static_cast<unsigned>(height), data->alpha,
                                  reinterpret_cast<const uint32_t*>(pixels)));
        png ? FreePngPixels(pixels) : FreeJpegPixels(pixels);
        EXPECT_TRUE(loaded == expected);
        for (size_t i = 0; i < loaded.size(); ++i) {
            if (loaded[i] != expected[i]) {
                ADD_FAILURE() << "first difference at byte " << i << " (row " << i / pitch << ")";
                break;
            }
        }
    }
}

TEST_F(TextureLoad, DecodeThatFailsPartWayLeavesTheTextureDataAsItWas) {
    const std::string good = Path("cut.png");
    ASSERT_TRUE(WritePng(good, 64, 64, 4, Noise(64, 64, 4)));
    const auto fullSize = fs::file_size(good);
    const std::string cut = Path("cut-copy.png");
    fs::copy_file(good, cut);
    fs::resize_file(cut, fullSize * 2 / 3);  // the header reads, the rows end early
    SetCaps(true, false);

    // A first load that fails makes no texture and counts no memory.
    const int64_t memoryBefore = GetTextureMemory();
    TTexturePtr broken = CreateTextureFromFile(Name("cut-copy.png"), true);
    EXPECT_FALSE(broken);
    // The registry holds textures weakly: the failed one is still found only
    // while the loader thread has not yet let its job go. Either way it is empty.
    if (TTexturePtr registered = FindTexture(Name("cut-copy.png"))) {
        EXPECT_EQ(registered->GetState(), kAssetFailed);
        EXPECT_FALSE(Data(registered)->HasDeviceTexture());
        EXPECT_EQ(Data(registered)->width, 0u);
        EXPECT_EQ(Data(registered)->deviceWidth, 0u);
    }
    EXPECT_EQ(GetTextureMemory(), memoryBefore);

    // A loaded texture whose file breaks keeps its device texture on reload.
    TTexturePtr texture = CreateTextureFromFile(Name("cut.png"), true);
    ASSERT_TRUE(texture);
    const gfx::TTexturePtr device = Data(texture)->GetDeviceTexture();
    ASSERT_TRUE(device);
    const int64_t memoryLoaded = GetTextureMemory();
    fs::copy_file(cut, good, fs::copy_options::overwrite_existing);
    texture->LoadNow();
    EXPECT_EQ(texture->GetState(), kAssetFailed);
    EXPECT_EQ(Data(texture)->GetDeviceTexture(), device);
    EXPECT_EQ(Data(texture)->width, 64u);
    EXPECT_EQ(Data(texture)->deviceWidth, 64u);
    EXPECT_EQ(GetTextureMemory(), memoryLoaded);
    // The kept device texture is not left locked.
    gfx::TLockedRect locked;
    EXPECT_EQ(device->LockRect(0, locked, gfx::kLockReadOnly), kDevOk);
    device->UnlockRect(0);
}

}  // namespace
}  // namespace CV50
