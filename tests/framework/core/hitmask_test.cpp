// The hit-mask tool (tools/mkorv) on a fixture PNG: the mask bytes at scale 0
// and 1 and at another threshold, and the image cache reading the tool's mask
// in agreement with the PNG's alpha.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/core/engineservices.h"
#include "framework/core/imagecache.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/framework/core/frameworkapp.h"

namespace orvel {
namespace {

// Runs the tool as a child process on a small image whose alpha is the table below, and compares
// what it writes with bytes worked out by hand. The fixture writes the image and its first mask
// while the base class is still preparing the assets folder, so the application finds both when it
// starts. From there one test calls the tool again with other options, and the other goes through
// the image cache to the mask already made.
constexpr int kWidth = 5, kHeight = 3;
// 128 and 127 lie on either side of the threshold that gives mask bits by default, and 10 counts
// only once the threshold is lowered.
constexpr unsigned char kAlpha[kHeight][kWidth] = {
    {0, 128, 127, 255, 0},
    {255, 0, 0, 0, 200},
    {0, 0, 10, 0, 0},
};

class HitMaskTool : public test::FrameworkAppTest {
protected:
    HitMaskTool() : FrameworkAppTest("orvelmkorv") {}
    // A failed ASSERT leaves only this function; the base SetUp goes on and the test body still
    // runs.
    void WriteAssets() override {
        CV50::testimages::PngSpec png;
        png.width = kWidth;
        png.height = kHeight;
        png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) png.rows.insert(png.rows.end(), {10, 20, 30, kAlpha[y][x]});
        ASSERT_TRUE(CV50::testimages::WritePngFixture(Path("shape.png"), png));
        ASSERT_EQ(Run(Path("shape.png"), Path("shape.png.orv"), ""), 0);
    }
    void TearDown() override {
        SetMaskScale(0);
        FrameworkAppTest::TearDown();
    }
    std::string Path(const std::string& name) const { return (Assets() / name).string(); }
    // Gives back the raw status of std::system, so callers compare it only with 0. The options
    // stay unquoted for the shell to split them into words.
    static int Run(const std::string& image, const std::string& out, const std::string& options) {
#ifndef HV_MKORV
        // A build without the tools: nothing to run.
        ADD_FAILURE() << "built without tools/mkorv";
        return -1;
#else
        const std::string command = std::string("'") + HV_MKORV + "' '" + image + "' '" + out + "' " + options;
        return std::system(command.c_str());
#endif
    }
    std::string Bytes(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// A block's bit is set when one of its pixels reaches the threshold. At scale 1 the alpha 10 at
// (2,2) falls in block (1,1), which is bit 1 + 1 * 3 = 4, so 0x07 becomes 0x17.
TEST_F(HitMaskTool, MaskBytesAtEachScaleAndThreshold) {
    struct Case {
        const char* options;
        std::string bytes;
    } cases[] = {
        {"", std::string("\x2A\x02", 2)},                     // 15 bits: (1,0) (3,0) (0,1) (4,1)
        {"--scale 1", std::string("\x07", 1)},                // 3 x 2 blocks: the top row
        {"--threshold 5 --scale 1", std::string("\x17", 1)},  // the block of alpha 10 too
        {"--threshold 0", std::string("\xFF\x7F", 2)},        // every pixel, no bit past the mask
        {"--scale 31", std::string("\x01", 1)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(Path("shape.png"), Path("out.orv"), c.options), 0) << c.options;
        EXPECT_EQ(Bytes("out.orv"), c.bytes) << c.options;
    }
    EXPECT_NE(Run(Path("missing.png"), Path("out.orv"), ""), 0);
    EXPECT_NE(Run(Path("shape.png"), Path("out.orv"), "--scale 32"), 0);
    EXPECT_NE(Run(Path("shape.png"), Path("out.orv"), "--threshold 256"), 0);
}

TEST_F(HitMaskTool, TheCacheReadsTheToolsMaskAsThePngsAlpha) {
    SharedPtr<CachedImage> image = ImageCache::Get(CV50::TString("shape.png"));
    ASSERT_TRUE(image);
    // False means that nothing is left to wait for, so the mask can be asked about from here on.
    EXPECT_FALSE(image->Poll());
    ASSERT_TRUE(image->HasCompanion());
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) EXPECT_EQ(image->IsOpaque(x, y), kAlpha[y][x] >= 128) << x << "," << y;
}

}  // namespace
}  // namespace orvel
