// Image decoders and encoders over the engine's file layer. Every fixture is
// written by the codec libraries themselves (or by our own writers) at test
// time, so expected pixels are known exactly.

#include "engine/render/imagefile.h"

#include "tests/engine/render/imagefixtures.h"
#include "tests/engine/render/texturefixture.h"

#include <gtest/gtest.h>
#include <openjpeg.h>
#include <png.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <jpeglib.h>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/log.h"
#include "tests/skip.h"
#include "engine/foundation/pack.h"
#include "engine/foundation/vpath.h"

// Fixture descriptions list only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace CV50 {
namespace {

namespace fs = std::filesystem;
using namespace testimages;

// --- fixture writers ---------------------------------------------------------

Bytes ReadAll(const std::string& path) {
    // A path that cannot be opened gives an empty vector and no error, so a fixture that was not
    // written shows up later as wrong sizes or a failed load.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opening for output truncates, so the tests that write the same bad file again and again never
// see a tail left from a longer earlier case. An empty vector leaves a file of zero length, which
// is a case of its own below.
void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// --- fixture -----------------------------------------------------------------

class ImageFileTest : public test::TTempFolderTest {
protected:
    ImageFileTest() : TTempFolderTest("hvimage-") {}
    void TearDown() override {
        // The limit outlives the test body that lowers it, and that body can leave early through
        // an ASSERT. Resetting it here keeps a small limit from making later tests refuse their
        // images.
        SetImagePixelLimit(0);
        TTempFolderTest::TearDown();
    }
    // Gives the host path, for fixture writers and stdio. Name gives the virtual name of the same
    // file for the loaders, so a test must pass the same string to both.
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // Files are reached as the engine reaches them: through the virtual names.
    TString Name(const std::string& name) const { return TString(("user:" + name).c_str()); }
    // The search goes on one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    static int Count(const std::string& text, const std::string& sought) {
        int n = 0;
        for (size_t at = text.find(sought); at != std::string::npos; at = text.find(sought, at + 1)) ++n;
        return n;
    }
};

// Receives a loader's outputs. The sizes and the alpha flag start at -1, so a loader that leaves
// one unset fails the comparison. Nothing is freed here: the test must hand the pixels to the Free
// function that belongs to the loader it called.
struct Decoded {
    unsigned char* pixels = nullptr;
    int width = -1, height = -1, hasAlpha = -1;
    // Needs a successful load first, since the length comes from width and height. It takes the
    // rows as packed at four bytes a pixel, with no padding between them.
    Bytes Copy() const { return Bytes(pixels, pixels + static_cast<size_t>(width) * height * 4); }
};

// --- PNG -------------------------------------------------------------------------

struct PngCase {
    // Also becomes the file name, with ".png" added, so it must be usable as one.
    const char* label;
    // Describes the file with its samples in PNG order, while the expected bytes are blue, green,
    // red, alpha. An RGB pixel 1, 2, 3 is therefore expected as 3, 2, 1, 255.
    PngSpec spec;
    Bytes expected;  // engine pixels
    // What the loader must report, which is not the same as the file having a transparency chunk:
    // a chunk holding only 255 still gives 0.
    int hasAlpha;
};

// Each case goes through the whole path: the spec is encoded to disk, loaded by its virtual name,
// and every output byte is compared. PNG is lossless, so the comparison can be exact.
TEST_F(ImageFileTest, PngDecodesEveryColorTypeToEnginePixels) {
    const std::vector<png_color> palette = {{10, 20, 30}, {40, 50, 60}};
    // Packed samples are read from the high bits down. 0xA0 is 1010 in its upper half, so the
    // 1-bit row is white, black, white, black. 0x10 is 00 01 in its upper half, so the 2-bit row
    // uses entries 0 and 1; the chunk gives alpha 0x80 to entry 0 only, and entry 1 stays 255.
    const std::vector<PngCase> cases = {
        {"grey8", {2, 1, 8, PNG_COLOR_TYPE_GRAY, 0, {10, 200}}, {10, 10, 10, 255, 200, 200, 200, 255}, 0},
        {"grey1",
         {4, 1, 1, PNG_COLOR_TYPE_GRAY, 0, {0xA0}},
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255},
         0},
        {"grey-alpha", {1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, 0, {50, 128}}, {50, 50, 50, 128}, 1},
        {"rgb", {1, 1, 8, PNG_COLOR_TYPE_RGB, 0, {1, 2, 3}}, {3, 2, 1, 255}, 0},
        {"rgba", {1, 1, 8, PNG_COLOR_TYPE_RGBA, 0, {1, 2, 3, 4}}, {3, 2, 1, 4}, 1},
        // 16-bit channels keep their high byte.
        {"rgba16",
         {1, 1, 16, PNG_COLOR_TYPE_RGBA, 0, {0x34, 0x12, 0x78, 0x56, 0xbc, 0x9a, 0xf0, 0xde}},
         {0x9a, 0x56, 0x12, 0xde},
         1},
        // The transparency chunk becomes alpha, and the image counts as having
        // alpha unless every entry of it is opaque.
        {"palette2-trns",
         {2, 1, 2, PNG_COLOR_TYPE_PALETTE, 0, {0x10}, palette, {0x80}},
         {30, 20, 10, 0x80, 60, 50, 40, 255},
         1},
        {"palette8-trns",
         {2, 1, 8, PNG_COLOR_TYPE_PALETTE, 0, {1, 0}, palette, {255, 0}},
         {60, 50, 40, 0, 30, 20, 10, 255},
         1},
        {"palette8-trns-opaque",
         {2, 1, 8, PNG_COLOR_TYPE_PALETTE, 0, {1, 0}, palette, {255}},
         {60, 50, 40, 255, 30, 20, 10, 255},
         0},
        {"rgb-interlaced",
         {3,
          2,
          8,
          PNG_COLOR_TYPE_RGB,
          PNG_INTERLACE_ADAM7,
          {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
         {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255},
         0},
    };
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = std::string(c.label) + ".png";
        ASSERT_TRUE(WritePngFixture(Path(file), c.spec));
        Decoded d;
        ASSERT_TRUE(LoadPng(Name(file), &d.pixels, &d.width, &d.height, &d.hasAlpha));
        EXPECT_EQ(d.width, c.spec.width);
        EXPECT_EQ(d.height, c.spec.height);
        EXPECT_EQ(d.hasAlpha, c.hasAlpha);
        EXPECT_EQ(d.Copy(), c.expected);
        // Decoded is made anew on each pass and would drop the pointer, so the buffer has to go
        // back before the pass ends.
        FreePngPixels(d.pixels);
    }
}

TEST_F(ImageFileTest, PngGammaChunkIsCorrectedForScreenGamma) {
    struct Case {
        double gamma;
        int expected;
    };
    // 0.45455 x 2.2 is one: nothing changes. A linear file (1.0) is brightened: 255 x (128/255)^(1/2.2).
    for (const Case& c : {Case{0.45455, 128}, Case{1.0, 186}}) {
        SCOPED_TRACE(c.gamma);
        PngSpec spec{1, 1, 8, PNG_COLOR_TYPE_GRAY, 0, {128}};
        // Set by name because gamma is the last field of the spec, behind the palette and
        // transparency lists that this case leaves empty.
        spec.gamma = c.gamma;
        ASSERT_TRUE(WritePngFixture(Path("g.png"), spec));
        Decoded d;
        ASSERT_TRUE(LoadPng(Name("g.png"), &d.pixels, &d.width, &d.height, &d.hasAlpha));
        // One step either way is allowed for rounding in the correction.
        EXPECT_NEAR(d.pixels[0], c.expected, 1);
        // Grey input must stay grey: blue and red have to get the same corrected value.
        EXPECT_EQ(d.pixels[0], d.pixels[2]);
        FreePngPixels(d.pixels);
    }
}

TEST_F(ImageFileTest, PngKeptPaletteWithPaletteFileAndTable) {
    // Three pixels use entries 0, 1 and 2. The transparency list has two values, so entry 2 has
    // none and must come out opaque. The image's own colours, 1 to 9, appear in no expected
    // result, which shows that the palette file replaces them.
    PngSpec spec{3, 1, 8, PNG_COLOR_TYPE_PALETTE, 0, {0, 1, 2}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {255, 40}};
    ASSERT_TRUE(WritePngFixture(Path("p.png"), spec));
    // RIFF palette: its chunk size gives (s - 8) / 4 entries; it names more entries
    // than the image palette holds, and those past it must be ignored.
    Bytes riff = {'R', 'I', 'F', 'F', 0,         0, 0, 0, 'P', 'A', 'L', ' ',
                  'd', 'a', 't', 'a', 8 + 5 * 4, 0, 0, 0, 0,   3,   5,   0};
    // Each entry is red, green, blue and a flag byte. Only red changes, from 100 to 104, so a
    // wrong index shows up as a wrong red.
    for (int i = 0; i < 5; ++i) riff.insert(riff.end(), {static_cast<unsigned char>(100 + i), 110, 120, 0});
    WriteAll(Path("p.pal"), riff);
    const std::string palName = "user:p.pal";

    unsigned char* pixels = nullptr;
    unsigned char* table = nullptr;
    int w = 0, h = 0, channels = 0, alpha = -1;
    // With the last argument true the pixels stay palette indexes, one byte each, and the colours
    // come back in a separate table.
    ASSERT_TRUE(ReadPngFile(Name("p.png"), &pixels, &w, &h, &channels, &alpha, palName.c_str(), &table, true));
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(alpha, 1);  // entry 1 is translucent
    EXPECT_EQ(Bytes(pixels, pixels + 3), (Bytes{0, 1, 2}));
    ASSERT_NE(table, nullptr);
    // Entries blue, green, red, alpha; colours from the palette file.
    EXPECT_EQ(Bytes(table, table + 12), (Bytes{120, 110, 100, 255, 120, 110, 101, 40, 120, 110, 102, 255}));
    // The table covers 256 entries of four bytes, so byte 1023 is the alpha of entry 255. That
    // entry is far past the image's three, and it must be opaque.
    EXPECT_EQ(table[1023], 255);
    // Pixels and table are two separate buffers and each needs its own release. The pixels must go
    // now, because the next load writes over the pointer.
    FreePngPixels(pixels);
    FreePngPixels(table);

    // Expanded with the palette file's colours.
    ASSERT_TRUE(ReadPngFile(Name("p.png"), &pixels, &w, &h, &channels, &alpha, palName.c_str(), nullptr, false));
    EXPECT_EQ(alpha, 1);  // the translucent entry, expanded, is alpha too
    // Checks the first two of the three pixels. Alpha still comes from the image's transparency
    // chunk, 255 and 40, although the colours come from the palette file.
    EXPECT_EQ(Bytes(pixels, pixels + 8), (Bytes{120, 110, 100, 255, 120, 110, 101, 40}));
    FreePngPixels(pixels);
}

TEST_F(ImageFileTest, PngSaveLoadRoundTripWithPaddedRows) {
    // A row has 5 x 4 = 20 bytes of pixels, but the next one starts 28 bytes on, which leaves 8
    // bytes of padding.
    const int w = 5, h = 3, pitch = 7 * 4;
    // The padding holds 0xEE, which is 238. The largest pixel byte written below is 2 x 40 + 19 x
    // 3 = 137, so padding that leaked into the image could not pass for a pixel.
    Bytes src(static_cast<size_t>(pitch) * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 4; ++x)
            src[static_cast<size_t>(y * pitch + x)] = static_cast<unsigned char>(y * 40 + x * 3);
    ASSERT_TRUE(SavePng(Name("out.png"), 0.5f, w, h, pitch, src.data()));
    Decoded d;
    ASSERT_TRUE(LoadPng(Name("out.png"), &d.pixels, &d.width, &d.height, &d.hasAlpha));
    ASSERT_EQ(d.width, w);
    ASSERT_EQ(d.height, h);
    EXPECT_EQ(d.hasAlpha, 1);
    // Rows are compared one by one because the strides differ: 28 bytes in the source, 20 in the
    // decoded image.
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(Bytes(d.pixels + y * w * 4, d.pixels + (y + 1) * w * 4),
                  Bytes(src.begin() + y * pitch, src.begin() + y * pitch + w * 4));
    FreePngPixels(d.pixels);
}

TEST_F(ImageFileTest, PngReadsThroughMemoryFiles) {
    ASSERT_TRUE(WritePngFixture(Path("m.png"), PngSpec{1, 1, 8, PNG_COLOR_TYPE_RGB, 0, {9, 8, 7}}));
    const Bytes bytes = ReadAll(Path("m.png"));
    RegisterMemoryFile("imagetest/m.png", bytes.data(), static_cast<unsigned>(bytes.size()));
    Decoded d;
    // EXPECT and not ASSERT, so that a failed load still reaches the last line, which takes the
    // registration back.
    EXPECT_TRUE(LoadPng("imagetest/m.png", &d.pixels, &d.width, &d.height, &d.hasAlpha));
    // After a failed load the test goes on, and Copy would then read through a null pointer.
    if (d.pixels != nullptr) {
        EXPECT_EQ(d.Copy(), (Bytes{7, 8, 9, 255}));
    }
    FreePngPixels(d.pixels);
    // Done while the byte vector is still alive, so that the name does not go on standing for this
    // test's data.
    RegisterMemoryFile("imagetest/m.png", nullptr, 0);
}

TEST_F(ImageFileTest, PngBrokenFilesFailCleanly) {
    PngSpec spec{16, 16, 8, PNG_COLOR_TYPE_RGBA, 0, Bytes(16 * 16 * 4)};
    for (size_t i = 0; i < spec.rows.size(); ++i) spec.rows[i] = static_cast<unsigned char>(i * 7);
    ASSERT_TRUE(WritePngFixture(Path("good.png"), spec));
    const Bytes good = ReadAll(Path("good.png"));
    struct Case {
        const char* label;
        Bytes bytes;
    };
    std::vector<Case> cases = {{"empty", {}}, {"signature only", Bytes(good.begin(), good.begin() + 8)}};
    // The signature takes 8 bytes and the IHDR chunk 25, so a cut at 20 falls inside the header
    // and a cut at 33 right behind it. The other two fall later. The good file must be at least
    // 100 bytes long for these ranges to be valid.
    for (size_t cut : {20u, 33u, 60u, 100u}) cases.push_back({"truncated", Bytes(good.begin(), good.begin() + cut)});
    Bytes flipped = good;
    flipped[good.size() / 2] ^= 0x5A;  // inside IDAT: CRC or inflate error
    cases.push_back({"corrupt data", flipped});
    Bytes notPng = good;
    // The second signature byte is 'P' in every PNG file; the rest of the file stays whole, so
    // only the signature check can refuse it.
    notPng[1] = 'X';
    cases.push_back({"bad signature", notPng});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteAll(Path("bad.png"), c.bytes);
        Decoded d;
        d.pixels = reinterpret_cast<unsigned char*>(&d);  // must be reset
        EXPECT_FALSE(LoadPng(Name("bad.png"), &d.pixels, &d.width, &d.height, &d.hasAlpha));
        // A loader that left the output alone on failure would leave the address of d here, and a
        // caller could then free or read it.
        EXPECT_EQ(d.pixels, nullptr);
    }
    Decoded d;
    // The last two cases have no bytes to decode at all: a name with no file behind it, and an
    // empty name.
    EXPECT_FALSE(LoadPng(Name("missing.png"), &d.pixels, &d.width, &d.height, &d.hasAlpha));
    EXPECT_FALSE(LoadPng("", &d.pixels, &d.width, &d.height, &d.hasAlpha));
}

TEST_F(ImageFileTest, OversizedImagesAreRefusedBeforeDecoding) {
    // One less than the 256 pixels of each image. The limit is moved to exactly 256 further down,
    // where all three must load, so the pair of values pins the limit as inclusive.
    SetImagePixelLimit(16 * 16 - 1);
    PngSpec png{16, 16, 8, PNG_COLOR_TYPE_GRAY, 0, Bytes(256, 7)};
    ASSERT_TRUE(WritePngFixture(Path("big.png"), png));
    ASSERT_TRUE(WriteJpegFixture(Path("big.jpg"), 16, 16, 1, Bytes(256, 7)));
    ASSERT_TRUE(WriteJp2Fixture(Path("big.j2k"), OPJ_CODEC_J2K, 16, 16, OPJ_CLRSPC_GRAY,
                                {Jp2Component{1, 1, 8, false, std::vector<int>(256, 7)}}));
    Decoded d;
    // All three loaders share the one limit, and each has to apply it to its own format.
    EXPECT_FALSE(LoadPng(Name("big.png"), &d.pixels, &d.width, &d.height, &d.hasAlpha));
    EXPECT_FALSE(LoadJpeg(Name("big.jpg"), &d.pixels, &d.width, &d.height));
    EXPECT_FALSE(LoadJp2(Name("big.j2k"), &d.pixels, &d.width, &d.height, &d.hasAlpha));
    SetImagePixelLimit(16 * 16);
    ASSERT_TRUE(LoadPng(Name("big.png"), &d.pixels, &d.width, &d.height, &d.hasAlpha));
    FreePngPixels(d.pixels);
    ASSERT_TRUE(LoadJpeg(Name("big.jpg"), &d.pixels, &d.width, &d.height));
    FreeJpegPixels(d.pixels);
    ASSERT_TRUE(LoadJp2(Name("big.j2k"), &d.pixels, &d.width, &d.height, &d.hasAlpha));
    FreeJp2Pixels(d.pixels);
}

// --- JPEG ------------------------------------------------------------------------

TEST_F(ImageFileTest, JpegDecodesGreyAndColorToEnginePixels) {
    // Each image is one flat colour over a single 8 x 8 block, so compression costs almost nothing
    // and a small tolerance is enough.
    const int w = 8, h = 8;
    ASSERT_TRUE(WriteJpegFixture(Path("grey.jpg"), w, h, 1, Bytes(w * h, 90)));
    Bytes rgb;
    for (int i = 0; i < w * h; ++i) rgb.insert(rgb.end(), {200, 100, 30});
    ASSERT_TRUE(WriteJpegFixture(Path("rgb.jpg"), w, h, 3, rgb));
    struct Case {
        const char* file;
        int b, g, r;
    };
    for (const Case& c : {Case{"grey.jpg", 90, 90, 90}, Case{"rgb.jpg", 30, 100, 200}}) {
        SCOPED_TRACE(c.file);
        Decoded d;
        ASSERT_TRUE(LoadJpeg(Name(c.file), &d.pixels, &d.width, &d.height));
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.height, h);
        for (int i = 0; i < w * h; ++i) {
            // JPEG is lossy, and colour files are also converted to luminance and chroma and back,
            // so the channels may be off by a few steps. Alpha is not in the file; the loader
            // fills it in, so it must be exact.
            EXPECT_NEAR(d.pixels[i * 4 + 0], c.b, 3);
            EXPECT_NEAR(d.pixels[i * 4 + 1], c.g, 3);
            EXPECT_NEAR(d.pixels[i * 4 + 2], c.r, 3);
            ASSERT_EQ(d.pixels[i * 4 + 3], 255);
        }
        FreeJpegPixels(d.pixels);
    }
}

// A progressive decoder keeps every coefficient of the image in memory (six
// bytes a pixel at 4:4:4), far past a fixed small working-memory cap.
TEST_F(ImageFileTest, LargeProgressiveJpegLoads) {
    // At six bytes a pixel, 2048 x 2048 pixels need 25,165,824 bytes of coefficients, about 24
    // MiB.
    const int side = 2048;
    Bytes rgb(static_cast<size_t>(side) * side * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        const size_t p = i / 3;
        // Red follows the column and green the row, both wrapping at 256, so a pixel's colour
        // tells where it came from and a shifted or swapped image is noticed.
        rgb[i] = static_cast<unsigned char>(p % side);
        rgb[i + 1] = static_cast<unsigned char>(p / side);
        rgb[i + 2] = 60;
    }
    ASSERT_TRUE(WriteJpegFixture(Path("progressive.jpg"), side, side, 3, rgb, 90, true));
    Decoded d;
    ASSERT_TRUE(LoadJpeg(Name("progressive.jpg"), &d.pixels, &d.width, &d.height)) << Log();
    EXPECT_EQ(d.width, side);
    EXPECT_EQ(d.height, side);
    // A pixel far into the image: blue, green, red as written.
    const size_t at = (static_cast<size_t>(1500) * side + 1000) * 4;
    EXPECT_NEAR(d.pixels[at + 0], 60, 4);
    // 1500 % 256 is 220 and 1000 % 256 is 232 below. Both lie clear of the jump from 255 to 0,
    // where a sharp edge would cost more accuracy than the tolerance allows.
    EXPECT_NEAR(d.pixels[at + 1], 1500 % 256, 4);
    EXPECT_NEAR(d.pixels[at + 2], 1000 % 256, 4);
    EXPECT_EQ(d.pixels[at + 3], 255);
    FreeJpegPixels(d.pixels);
    // libjpeg uses these words when it wants to move its arrays out of memory and has nowhere to
    // put them.
    EXPECT_EQ(Log().find("Backing store"), std::string::npos);
}

TEST_F(ImageFileTest, JpegSaveLoadRoundTrip) {
    // The pitch is 24 x 4 + 8 = 104, so both the writer and the comparison must step by pitch, not
    // by width.
    const int w = 24, h = 16, pitch = w * 4 + 8;
    Bytes src(static_cast<size_t>(pitch) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &src[static_cast<size_t>(y * pitch + x * 4)];
            // The ramps end at 23 x 10 = 230 and 15 x 15 = 225, so neither wraps. Smooth content
            // keeps the loss within the tolerance used below.
            p[0] = static_cast<unsigned char>(x * 10);
            p[1] = static_cast<unsigned char>(y * 15);
            p[2] = 128;
            p[3] = 7;  // ignored
        }
    ASSERT_TRUE(SaveJpeg(Name("rt.jpg"), 1.0f, w, h, pitch, src.data()));
    Decoded d;
    ASSERT_TRUE(LoadJpeg(Name("rt.jpg"), &d.pixels, &d.width, &d.height));
    ASSERT_EQ(d.width, w);
    ASSERT_EQ(d.height, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = &src[static_cast<size_t>(y * pitch + x * 4)];
            const unsigned char* q = d.pixels + (y * w + x) * 4;
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(q[k], p[k], 12) << x << "," << y << " byte " << k;
            // The source had 7 here. JPEG carries no alpha, so the loader must supply 255 instead.
            EXPECT_EQ(q[3], 255);
        }
    FreeJpegPixels(d.pixels);
}

TEST_F(ImageFileTest, JpegQualityIsTruncatedToAPercentage) {
    Bytes src(16 * 16 * 4, 100);
    // 0.755 is 75.5 percent. Truncation gives 75 where rounding would give 76, and the two have
    // different tables.
    ASSERT_TRUE(SaveJpeg(Name("q.jpg"), 0.755f, 16, 16, 16 * 4, src.data()));
    // Read back the luminance table and compare with libjpeg's table for 75.
    FILE* f = std::fopen(Path("q.jpg").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    // The standard error manager ends the process on a fatal error, so this reading code relies on
    // SaveJpeg having written a valid file.
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    // Reading the header is enough: the quantization tables stand before the scan, so no pixel has
    // to be decoded.
    jpeg_read_header(&c, TRUE);
    jpeg_compress_struct ref;
    jpeg_error_mgr refErr;
    ref.err = jpeg_std_error(&refErr);
    jpeg_create_compress(&ref);
    // The input colour space must be set before jpeg_set_defaults, which derives the other
    // settings from it. The reference compressor never writes anything; it exists only to have its
    // tables filled.
    ref.in_color_space = JCS_RGB;
    jpeg_set_defaults(&ref);
    jpeg_set_quality(&ref, 75, TRUE);
    ASSERT_NE(c.quant_tbl_ptrs[0], nullptr);
    for (int i = 0; i < DCTSIZE2; ++i) ASSERT_EQ(c.quant_tbl_ptrs[0]->quantval[i], ref.quant_tbl_ptrs[0]->quantval[i]);
    jpeg_destroy_compress(&ref);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
}

TEST_F(ImageFileTest, JpegTruncatedLoadsWithOneLoggedWarning) {
    const int w = 32, h = 32;
    Bytes rgb(static_cast<size_t>(w) * h * 3);
    // Irregular bytes keep the compressed scan long, so that the cut below removes real image
    // data.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>((i * 37) ^ (i >> 3));
    ASSERT_TRUE(WriteJpegFixture(Path("full.jpg"), w, h, 3, rgb));
    Bytes bytes = ReadAll(Path("full.jpg"));
    // Cut a little after the start-of-scan marker.
    size_t sos = 0;
    // The last match wins. Inside scan data a 0xFF byte is followed by a zero or a restart marker,
    // so 0xDA behind it can only be the marker itself.
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) sos = i;
    ASSERT_GT(sos, 0u);
    // For three components the start-of-scan segment takes 14 bytes, so 40 bytes leave 26 bytes of
    // image data.
    bytes.resize(sos + 40);
    WriteAll(Path("cut.jpg"), bytes);
    Decoded d;
    // A short file still counts as loaded: libjpeg warns, acts as if the end marker had come and
    // fills in the rest of the picture.
    ASSERT_TRUE(LoadJpeg(Name("cut.jpg"), &d.pixels, &d.width, &d.height));
    EXPECT_EQ(d.width, w);
    FreeJpegPixels(d.pixels);
    // The matches are counted, not just looked for, so a warning repeated for every missing piece
    // would fail too.
    EXPECT_EQ(Count(Log(), "Premature end of JPEG file"), 1) << Log();
}

TEST_F(ImageFileTest, JpegBrokenFilesFailWithLoggedError) {
    ASSERT_TRUE(WriteJpegFixture(Path("ok.jpg"), 8, 8, 1, Bytes(64, 1)));
    const Bytes good = ReadAll(Path("ok.jpg"));
    struct Case {
        const char* label;
        Bytes bytes;
        const char* logged;
    };
    // The texts are libjpeg's own messages, so this also checks that they reach the engine log.
    const std::vector<Case> cases = {
        {"empty", {}, "Empty input file"},
        {"not a jpeg", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, "Not a JPEG file"},
        // Only the start-of-image marker: the header never comes.
        {"header cut", Bytes(good.begin(), good.begin() + 2), "JPEG datastream contains no image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteAll(Path("bad.jpg"), c.bytes);
        Decoded d;
        EXPECT_FALSE(LoadJpeg(Name("bad.jpg"), &d.pixels, &d.width, &d.height));
        EXPECT_EQ(d.pixels, nullptr);
        // Each case expects a different message, so one logged by an earlier case cannot satisfy a
        // later one.
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }
    Decoded d;
    EXPECT_FALSE(LoadJpeg(Name("missing.jpg"), &d.pixels, &d.width, &d.height));
}

TEST_F(ImageFileTest, FailedWritesAreReportedAsFailures) {
    // The Linux device /dev/full can be opened, but writing to it fails for lack of space, so the
    // failure appears only after a successful open.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << test::kCannotRunHere << "no /dev/full";
    // Noise, so the encoded file is far larger than any stdio buffer.
    const int w = 256, h = 256;
    Bytes src(static_cast<size_t>(w) * h * 4);
    uint32_t seed = 1;
    // A linear congruential generator with a fixed seed, so every run gets the same noise. The top
    // byte is used because the low bits of such a generator repeat quickly.
    for (unsigned char& b : src) b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
    EXPECT_FALSE(SaveJpeg("::/dev/full", 1.0f, w, h, w * 4, src.data()));
    EXPECT_FALSE(SavePng("::/dev/full", 0.0f, w, h, w * 4, src.data()));
    // Rows shorter than the width are refused rather than overread.
    EXPECT_FALSE(SavePng(Name("short.png"), 0.0f, w, h, w * 4 - 1, src.data()));
    // The pitch is 1023 where 256 pixels need 1024, so a single missing byte must be enough for a
    // refusal.
    EXPECT_FALSE(SaveJpeg(Name("short.jpg"), 1.0f, w, h, w * 4 - 1, src.data()));
}

// --- JPEG-2000 ---------------------------------------------------------------------

struct Jp2Case {
    // Only names the case in failure messages; unlike the PNG labels it does not become a file
    // name.
    const char* label;
    OPJ_CODEC_FORMAT format;
    // Goes to the encoder together with the components, whose order is that of the file: red,
    // green, blue for colour images.
    OPJ_COLOR_SPACE colorSpace;
    std::vector<Jp2Component> comps;
    // The 2 x 2 size is fixed by the loop that runs the cases, so this always holds 16 bytes.
    Bytes expected;  // 2x2 engine pixels
    int hasAlpha;
};

TEST_F(ImageFileTest, Jp2DecodesComponentsToEnginePixels) {
    using C = Jp2Component;
    // Other depths are shifted, not stretched: the 4-bit value 15 becomes 15 x 16 = 240, not 255,
    // and the 12-bit value 0x123 loses its low four bits and becomes 0x12.
    const std::vector<Jp2Case> cases = {
        {"grey jp2",
         OPJ_CODEC_JP2,
         OPJ_CLRSPC_GRAY,
         {C{1, 1, 8, false, {0, 50, 100, 255}}},
         {0, 0, 0, 255, 50, 50, 50, 255, 100, 100, 100, 255, 255, 255, 255, 255},
         0},
        {"grey alpha jp2",
         OPJ_CODEC_JP2,
         OPJ_CLRSPC_GRAY,
         {C{1, 1, 8, false, {10, 20, 30, 40}}, C{1, 1, 8, true, {1, 2, 3, 4}}},
         {10, 10, 10, 1, 20, 20, 20, 2, 30, 30, 30, 3, 40, 40, 40, 4},
         1},
        {"rgb j2k",
         OPJ_CODEC_J2K,
         OPJ_CLRSPC_SRGB,
         {C{1, 1, 8, false, {1, 2, 3, 4}}, C{1, 1, 8, false, {5, 6, 7, 8}}, C{1, 1, 8, false, {9, 10, 11, 12}}},
         {9, 5, 1, 255, 10, 6, 2, 255, 11, 7, 3, 255, 12, 8, 4, 255},
         0},
        {"rgba jp2",
         OPJ_CODEC_JP2,
         OPJ_CLRSPC_SRGB,
         {C{1, 1, 8, false, {1, 2, 3, 4}}, C{1, 1, 8, false, {5, 6, 7, 8}}, C{1, 1, 8, false, {9, 10, 11, 12}},
          C{1, 1, 8, true, {13, 14, 15, 16}}},
         {9, 5, 1, 13, 10, 6, 2, 14, 11, 7, 3, 15, 12, 8, 4, 16},
         1},
        // Without channel definitions nothing is marked: the fourth component is alpha.
        {"rgba j2k",
         OPJ_CODEC_J2K,
         OPJ_CLRSPC_SRGB,
         {C{1, 1, 8, false, {1, 2, 3, 4}}, C{1, 1, 8, false, {5, 6, 7, 8}}, C{1, 1, 8, false, {9, 10, 11, 12}},
          C{1, 1, 8, false, {13, 14, 15, 16}}},
         {9, 5, 1, 13, 10, 6, 2, 14, 11, 7, 3, 15, 12, 8, 4, 16},
         1},
        // The component the file marks as alpha is alpha, wherever it stands.
        {"rgb, extra, alpha jp2",
         OPJ_CODEC_JP2,
         OPJ_CLRSPC_SRGB,
         {C{1, 1, 8, false, {1, 2, 3, 4}}, C{1, 1, 8, false, {5, 6, 7, 8}}, C{1, 1, 8, false, {9, 10, 11, 12}},
          C{1, 1, 8, false, {50, 50, 50, 50}}, C{1, 1, 8, true, {13, 14, 15, 16}}},
         {9, 5, 1, 13, 10, 6, 2, 14, 11, 7, 3, 15, 12, 8, 4, 16},
         1},
        {"grey, extra, alpha jp2",
         OPJ_CODEC_JP2,
         OPJ_CLRSPC_GRAY,
         {C{1, 1, 8, false, {10, 20, 30, 40}}, C{1, 1, 8, false, {50, 50, 50, 50}}, C{1, 1, 8, true, {1, 2, 3, 4}}},
         {10, 10, 10, 1, 20, 20, 20, 2, 30, 30, 30, 3, 40, 40, 40, 4},
         1},
        // Low and high precision come to 8 bits.
        {"grey 4-bit j2k",
         OPJ_CODEC_J2K,
         OPJ_CLRSPC_GRAY,
         {C{1, 1, 4, false, {0, 1, 8, 15}}},
         {0, 0, 0, 255, 16, 16, 16, 255, 128, 128, 128, 255, 240, 240, 240, 255},
         0},
        {"grey 12-bit j2k",
         OPJ_CODEC_J2K,
         OPJ_CLRSPC_GRAY,
         {C{1, 1, 12, false, {0, 0x123, 0x800, 0xFFF}}},
         {0, 0, 0, 255, 0x12, 0x12, 0x12, 255, 0x80, 0x80, 0x80, 255, 0xFF, 0xFF, 0xFF, 255},
         0},
        // Subsampled components are read at their own size: one sample covers 2x2 pixels.
        {"subsampled j2k",
         OPJ_CODEC_J2K,
         OPJ_CLRSPC_SRGB,
         {C{1, 1, 8, false, {1, 2, 3, 4}}, C{2, 2, 8, false, {77}}, C{2, 2, 8, false, {99}}},
         {99, 77, 1, 255, 99, 77, 2, 255, 99, 77, 3, 255, 99, 77, 4, 255},
         0},
    };
    for (const Jp2Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Cases of the same format reuse one file name, and each writes over the one before.
        const std::string file = std::string("img") + (c.format == OPJ_CODEC_JP2 ? ".jp2" : ".j2k");
        ASSERT_TRUE(WriteJp2Fixture(Path(file), c.format, 2, 2, c.colorSpace, c.comps));
        Decoded d;
        ASSERT_TRUE(LoadJp2(Name(file), &d.pixels, &d.width, &d.height, &d.hasAlpha));
        EXPECT_EQ(d.width, 2);
        EXPECT_EQ(d.height, 2);
        EXPECT_EQ(d.hasAlpha, c.hasAlpha);
        // The fixture encoder is lossless, so even the colour images must match exactly.
        EXPECT_EQ(d.Copy(), c.expected);
        FreeJp2Pixels(d.pixels);
    }
}

TEST_F(ImageFileTest, Jp2BrokenFilesFailCleanly) {
    std::vector<int> samples(32 * 32);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int>((i * 13) & 0xFF);
    // The same checks run for the boxed file format and for the bare code stream. Both passes
    // write ok.jp2, so in the second one the name does not match the content.
    for (OPJ_CODEC_FORMAT format : {OPJ_CODEC_JP2, OPJ_CODEC_J2K}) {
        SCOPED_TRACE(format);
        ASSERT_TRUE(
            WriteJp2Fixture(Path("ok.jp2"), format, 32, 32, OPJ_CLRSPC_GRAY, {Jp2Component{1, 1, 8, false, samples}}));
        const Bytes good = ReadAll(Path("ok.jp2"));
        // From nothing at all to nearly everything. In the boxed format 12 bytes are exactly the
        // signature box; the last cut takes off only three bytes at the end.
        for (size_t cut : {0ul, 4ul, 12ul, 40ul, good.size() / 2, good.size() - 3}) {
            SCOPED_TRACE(cut);
            WriteAll(Path("bad.jp2"), Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
            Decoded d;
            // Both outcomes are accepted, but nothing in between: either the full size with pixels
            // to free, or a failure with a null pointer.
            if (LoadJp2(Name("bad.jp2"), &d.pixels, &d.width, &d.height, &d.hasAlpha)) {
                // A decoder may finish a cut code stream; it still delivers the whole image.
                EXPECT_EQ(d.width, 32);
                EXPECT_EQ(d.height, 32);
                FreeJp2Pixels(d.pixels);
            } else {
                EXPECT_EQ(d.pixels, nullptr);
            }
        }
    }
    // The PNG signature and four zero bytes: a file that is long enough to be examined but starts
    // like neither kind of JPEG 2000 data.
    WriteAll(Path("png.jp2"), Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0});
    Decoded d;
    EXPECT_FALSE(LoadJp2(Name("png.jp2"), &d.pixels, &d.width, &d.height, &d.hasAlpha));
    EXPECT_FALSE(LoadJp2(Name("missing.jp2"), &d.pixels, &d.width, &d.height, &d.hasAlpha));
}

}  // namespace
}  // namespace CV50
