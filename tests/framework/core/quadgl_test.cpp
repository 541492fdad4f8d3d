// The framework's quads drawn by OpenGL under SDL's offscreen driver and read
// back: size, placement and orientation, the blend of each draw mode, the
// fill, the projection; and the temporary texture's refresh after a device
// loss and reset on the SDL backend.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "engine/app/devicecallbacks.h"
#include "engine/app/frameloop.h"
#include "engine/sys/sysbackend.h"
#include "engine/render/effect.h"
#include "framework/core/imagecache.h"
#include "framework/core/quad.h"
#include "framework/core/spritedrawdata.h"
#include "framework/core/temptexture.h"
#include "tests/engine/render/glwindowfixture.h"

namespace orvel {
namespace {

using CV50::TString;

// A quarter of 1024 x 768 on each axis, which the projection test relies on.
constexpr int kWidth = 256;
constexpr int kHeight = 192;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;

// A texture made at run time: the top half one colour, the bottom half another.
SharedPtr<CachedImage> TwoToneImage(unsigned width, unsigned height, uint32_t top, uint32_t bottom) {
    CV50::TTexturePtr texture = CV50::CreateBlankTexture(width, height, true, CV50::kTextureDynamic);
    uint32_t* pixels = nullptr;
    int pitch = 0;
    // An empty result means the texture could not be made or locked; callers assert on it before
    // drawing.
    if (!texture || !texture->Lock(&pixels, &pitch, CV50::kLockDiscard)) return SharedPtr<CachedImage>();
    // This pitch counts pixels, as it indexes a uint32_t array directly; the pitch from
    // LockTempTexture further down counts bytes.
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) pixels[y * unsigned(pitch) + x] = y < height / 2 ? top : bottom;
    texture->Unlock();
    return SharedPtr<CachedImage>(new CachedImage(TString(), texture));
}

// The bounds of a set of pixels, both ends included. They start inside out so that the first pixel
// sets all four; with no pixel, Width() is -256, so test for emptiness with count.
struct Box {
    int left = kWidth, right = -1, top = kHeight, bottom = -1, count = 0;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    // The + 1 takes the right pixel's far edge: columns 96 to 159 give (96 + 159 + 1) / 2 = 128.
    float CentreX() const { return (left + right + 1) * 0.5f; }
    float CentreY() const { return (top + bottom + 1) * 0.5f; }
};

// Bounds and counts the pixels whose colour differs from the background, leaving alpha out of the
// comparison. The vector must hold kWidth * kHeight pixels, row by row from the top.
Box Covered(const std::vector<uint32_t>& pixels, uint32_t background) {
    Box b;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if ((pixels[size_t(y) * kWidth + x] & 0xFFFFFF) != (background & 0xFFFFFF)) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
                ++b.count;
            }
    return b;
}

// Edges that fall exactly on pixel centres round one way or the other per
// axis on the GL device (rows come out one lower than columns): within a pixel.
void ExpectCentredOn(const Box& b, float x, float y) {
    EXPECT_NEAR(b.CentreX(), x, 1.0f);
    EXPECT_NEAR(b.CentreY(), y, 1.0f);
}

// One 8-bit channel of an ARGB pixel: shift 16 is red, 8 green, 0 blue.
int Channel(uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); }

class QuadGl : public CV50::test::TGlAppTest {
protected:
    QuadGl() : TGlAppTest(kWidth, kHeight, "orvelquadgl") {}
    // The remembered texture and the tint are global and outlive the fixture, so they are put back
    // for the next test.
    void TearDown() override {
        ForgetBoundTexture();
        SetGlobalTint(0xFFFFFFFFu);
        TGlAppTest::TearDown();
    }
    // One frame over the background colour with the projection of the given
    // size; the back buffer read back.
    std::vector<uint32_t> Frame(uint32_t background, float projectionWidth, float projectionHeight,
                                const std::function<void()>& draw) {
        EXPECT_TRUE(renderer_->BeginDraw());
        renderer_->FillRect(CV50::TRect(0, 0, kWidth, kHeight),
                            CV50::TColor::FromColor32(CV50::TColor32::FromRaw(background)));
        EXPECT_TRUE(renderer_->Begin2d());
        // Begin2d resets the effect's blending, while the quad code remembers the last texture and
        // mode and skips setting them again. Without this, a frame could draw with the wrong
        // state.
        ForgetBoundTexture();
        SetOrthoProjection(projectionWidth, projectionHeight);
        draw();
        renderer_->End2d();
        renderer_->EndDraw();
        return gl_.ReadBack();
    }
    // With the projection as large as the window, one unit is one pixel.
    std::vector<uint32_t> Frame(uint32_t background, const std::function<void()>& draw) {
        return Frame(background, kWidth, kHeight, draw);
    }
};

TEST_F(QuadGl, ASourceRectangleCoversItsTexelsCentredAndUpright) {
    if (renderer_ == nullptr) return;
    SharedPtr<CachedImage> image = TwoToneImage(64, 32, kRed, kBlue);
    ASSERT_TRUE(image);
    SpriteDrawData d;
    d.texture = image;
    // Source bounds include both ends, so 0 to 63 is 64 texels wide and 0 to 31 is 32 high.
    d.source = {0, 63, 0, 31};
    d.position = {128, 96};
    const std::vector<uint32_t> upright = Frame(0xFF000000u, [&] { SetQuadTexture(d); });
    ASSERT_EQ(upright.size(), size_t(kWidth) * kHeight);
    const Box a = Covered(upright, 0xFF000000u);
    EXPECT_EQ(a.Width(), 64);
    EXPECT_EQ(a.Height(), 32);
    EXPECT_EQ(a.count, 64 * 32);
    ExpectCentredOn(a, 128, 96);
    // The texture's top half is drawn at the top.
    EXPECT_GT(Channel(upright[size_t(85) * kWidth + 128], 16), 200);
    // The quad covers rows 80 to 111 with the colours meeting at 96. Row 85 lies in the red half
    // and row 106 in the blue one, both well away from the seam.
    EXPECT_GT(Channel(upright[size_t(106) * kWidth + 128], 0), 200);

    // A quarter turn swaps the sides: 64 x 32 becomes 32 x 64 about the same centre.
    d.up = {1.0f, 0.0f};  // the top turned to the right
    const Box turned = Covered(Frame(0xFF000000u, [&] { SetQuadTexture(d); }), 0xFF000000u);
    EXPECT_EQ(turned.Width(), 32);
    EXPECT_EQ(turned.Height(), 64);
    ExpectCentredOn(turned, 128, 96);

    // Length 2 doubles 64 x 32 to 128 x 64, then the aspect of 0.5 halves the width, which leaves
    // 64 x 64.
    d.up = {0.0f, -2.0f};  // the up vector's length scales, the aspect widens
    d.aspect = 0.5f;
    const Box scaled = Covered(Frame(0xFF000000u, [&] { SetQuadTexture(d); }), 0xFF000000u);
    EXPECT_EQ(scaled.Width(), 64);
    EXPECT_EQ(scaled.Height(), 64);
}

TEST_F(QuadGl, DrawModesBlendByTheirFormulas) {
    if (renderer_ == nullptr) return;
    // Texel (200, 100, 40) at alpha 128 over (40, 80, 120); the vertex colour
    // 254 / 255 scales the texel (opaque white tints at 254).
    const uint32_t texel = 0x80C86428u, background = 0xFF285078u;
    // Both halves get the same texel, so it does not matter which side of the seam the sampled
    // pixel falls on.
    SharedPtr<CachedImage> image = TwoToneImage(16, 16, texel, texel);
    ASSERT_TRUE(image);
    // The vertex alpha scales the texel's alpha too, so a is about 0.5. For red, normal gives
    // 199.2 * 0.5 + 40 * 0.5 = 119.6, additive 139.6 and no_blend 199.2.
    const float s = 254.0f / 255.0f, a = 128.0f * s / 255.0f;
    const float src[3] = {200 * s, 100 * s, 40 * s}, dst[3] = {40, 80, 120};
    struct Case {
        const char* what;
        int32_t mode;
        std::function<float(float, float)> blend;
    } cases[] = {
        {"normal", kRenderNormal, [a](float sc, float dc) { return sc * a + dc * (1 - a); }},
        {"additive", kRenderAdditive, [a](float sc, float dc) { return std::min(255.0f, sc * a + dc); }},
        {"no_blend", kRenderNoBlend, [](float sc, float) { return sc; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpriteDrawData d;
        d.texture = image;
        d.source = {0, 15, 0, 15};
        d.position = {128, 96};
        d.renderMode = c.mode;
        const std::vector<uint32_t> pixels = Frame(background, [&] { SetQuadTexture(d); });
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
        const uint32_t p = pixels[size_t(96) * kWidth + 128];
        // Shifts 16, 8 and 0 walk red, green and blue in the order of src and dst; the tolerance
        // of 3 takes up rounding.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(Channel(p, 16 - 8 * i), c.blend(src[i], dst[i]), 3.0f) << "channel " << i << std::hex << p;
        // The corner lies outside the 16 x 16 quad and must keep the background.
        EXPECT_EQ(pixels[0] & 0xFFFFFF, background & 0xFFFFFF);
    }
}

TEST_F(QuadGl, TheFillModeFillsWithTheColorAndAlphaZeroDrawsNothing) {
    if (renderer_ == nullptr) return;
    SpriteDrawData d;
    // No image is set: the fill needs none, and the source rectangle gives just the size, here 10
    // x 20.
    d.renderMode = kRenderFill;
    d.source = {0, 9, 0, 19};
    d.position = {50, 60};
    d.color = 0xFF00FF00u;
    const std::vector<uint32_t> pixels = Frame(0xFF000000u, [&] { SetQuadTexture(d); });
    const Box b = Covered(pixels, 0xFF000000u);
    EXPECT_EQ(b.count, 10 * 20);
    const uint32_t p = pixels[size_t(60) * kWidth + 50];
    EXPECT_EQ(Channel(p, 16), 0);
    // 254 and not 255, because even an opaque white tint takes a full channel down by one.
    EXPECT_NEAR(Channel(p, 8), 254, 2);
    EXPECT_EQ(Channel(p, 0), 0);

    d.color = 0x0000FF00u;
    EXPECT_EQ(Covered(Frame(0xFF000000u, [&] { SetQuadTexture(d); }), 0xFF000000u).count, 0);
    // The colour is opaque again, so the tint's zero alpha alone has to stop the draw.
    d.color = 0xFF00FF00u;
    SetGlobalTint(0x00FFFFFFu);
    EXPECT_EQ(Covered(Frame(0xFF000000u, [&] { SetQuadTexture(d); }), 0xFF000000u).count, 0);
}

TEST_F(QuadGl, TheProjectionMapsItsCentreToTheTargetsCentre) {
    if (renderer_ == nullptr) return;
    SpriteDrawData d;
    d.renderMode = kRenderFill;
    d.source = {0, 15, 0, 15};  // 16 units: 4 pixels at a quarter of the size
    d.position = {512, 384};
    // 1024 x 768 units on 256 x 192 pixels make four units to a pixel, so the position (512, 384)
    // lands on pixel (128, 96).
    const Box b = Covered(Frame(0xFF000000u, 1024, 768, [&] { SetQuadTexture(d); }), 0xFF000000u);
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.Height(), 4);
    ExpectCentredOn(b, kWidth / 2.0f, kHeight / 2.0f);
    float w = 0, h = 0;
    GetProjectionSize(&w, &h);
    EXPECT_EQ(w, 1024.0f);
    EXPECT_EQ(h, 768.0f);
}

// The application on the SDL backend with its frame loop's device: a device
// loss and reset runs the device-reset tasks.
class QuadDeviceResetGl : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument of 0 keeps a video driver already chosen in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        backend_ = CV50::sys::CreateSdlBackend();
        // A skip in SetUp passes over the test body, but TearDown still runs, with whatever
        // members were set by then.
        if (!backend_) GTEST_SKIP() << "no SDL video";
        folder_ = std::filesystem::temp_directory_path() / ("orvelquadreset" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        CV50::SetConfig(TString("programdir"), TString((folder_.string() + "/").c_str()));
        CV50::SetLogFolder(folder_.string().c_str());
        platform_ = new CV50::TPlatform(backend_.get(), TString("game.exe"), 0, true);
        app_ = new CV50::TApplication(platform_);
        framework_ = std::make_unique<CV50::TFramework>(backend_.get(), platform_);
        // The callbacks are in place before SetDisplayMode, after which the device is expected to
        // exist.
        framework_->SetCallbacks(CV50::EngineFrameworkCallbacks());
        app_->SetDisplayMode(64, 48, false, false, 0);
        if (framework_->GetDevice() == nullptr) GTEST_SKIP() << "no GL device";
    }
    // Undoes SetUp from the top down: textures go while the device still exists, then the device,
    // the application and the framework. The backend goes after them, since the platform and the
    // framework were built on its pointer. After an early skip the pointers are null and folder_
    // is empty, which the checks here allow for.
    void TearDown() override {
        ReleaseTempTexture();
        ReleaseTextTarget();
        ForgetBoundTexture();
        if (framework_) framework_->DestroyDevice();
        delete app_;
        CV50::TGameState::Destroy();
        framework_.reset();
        backend_.reset();
        CV50::SetLogFolder(nullptr);
        CV50::ResetFileSystem();
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    std::unique_ptr<CV50::sys::TSysBackend> backend_;
    std::filesystem::path folder_;
    CV50::TPlatform* platform_ = nullptr;
    CV50::TApplication* app_ = nullptr;
    std::unique_ptr<CV50::TFramework> framework_;
};

TEST_F(QuadDeviceResetGl, TheTemporaryTextureIsInvalidatedOnceAfterALossAndReset) {
    ASSERT_TRUE(SetupQuadGeometry());
    // Checked through the count at the end: a second reset task would invalidate twice and give
    // before + 2.
    ASSERT_TRUE(SetupQuadGeometry());  // a second window does not add a second task
    EXPECT_EQ(GetDrawMode(), 0);
    ASSERT_TRUE(GetTempTexture());
    EXPECT_EQ(GetTempTexture()->GetWidth(), 1024u);
    EXPECT_EQ(GetTempTexture()->GetHeight(), 512u);
    int pitch = 0;
    ASSERT_NE(LockTempTexture(&pitch), nullptr);
    // In bytes: 1024 pixels of four bytes each.
    EXPECT_EQ(pitch, 1024 * 4);
    UnlockTempTexture();
    ASSERT_TRUE(CreateTextTarget());
    EXPECT_TRUE(GetTextTarget()->IsRenderTarget());
    EXPECT_EQ(GetTextTarget()->GetWidth(), 1024u);
    EXPECT_EQ(GetTextTarget()->GetHeight(), 256u);

    // The count is static and keeps running across tests, so the check is on its growth and not
    // its value.
    const int before = TempTexture::GetInvalidateCount();
    // The loss and the reset are two steps; the count is read after both, when the device-reset
    // tasks have run.
    ASSERT_TRUE(CV50::gfx::SimulateDeviceLoss(framework_->GetDevice()));
    framework_->ResetDevice();
    EXPECT_EQ(TempTexture::GetInvalidateCount(), before + 1);
    // The texture itself survives the reset and locks again.
    ASSERT_NE(LockTempTexture(&pitch), nullptr);
    UnlockTempTexture();
}

}  // namespace
}  // namespace orvel
