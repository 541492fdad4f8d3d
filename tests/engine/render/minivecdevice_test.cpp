// The glyph rasteriser's renderer device, drawing into an offscreen target
// through the renderer and the GL device, read back through the target.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/frameloop.h"
#include "engine/foundation/asset.h"
#include "engine/app/minivecdevice.h"
#include "engine/render/minivecfont.h"
#include "engine/render/renderer.h"
#include "tests/engine/render/glwindowfixture.h"

namespace CV50 {
namespace {

constexpr int kScreen = 64;
constexpr int kTargetW = 32;
constexpr int kTargetH = 16;

class MiniVecDeviceGl : public test::TGlRendererTest {
protected:
    MiniVecDeviceGl() : TGlRendererTest(kScreen, kScreen) {}
    static TMiniVecVertex V(float x, float y, uint32_t color) { return {x, y, 0.1f, 0.5f, color, 0.0f, 0.0f}; }

    TRendererMiniVecDevice device_;
};

TEST_F(MiniVecDeviceGl, LinesLightTheirRowsOfTheTarget) {
    TMiniVecTargetPtr target = device_.CreateRenderTarget(kTargetW, kTargetH);
    ASSERT_TRUE(target);
    ASSERT_TRUE(device_.BeginRenderTarget(target));
    device_.FillRect(TRect(0, 0, kTargetW, kTargetH), 0xFF000000u);
    device_.Begin2d();
    device_.UseVertexColors();
    // Two lines; the odd trailing vertex has no partner and is dropped.
    const TMiniVecVertex lines[] = {V(4.0f, 3.5f, 0xFFFFFFFFu), V(20.0f, 3.5f, 0xFFFFFFFFu),
                                    V(8.0f, 10.5f, 0xFFFF0000u), V(28.0f, 10.5f, 0xFFFF0000u),
                                    V(0.0f, 14.5f, 0xFFFFFFFFu)};
    device_.DrawLines(lines, 5);
    device_.End2d();
    device_.EndRenderTarget();
    EXPECT_FALSE(renderer_->IsDrawing());
    EXPECT_FALSE(renderer_->In2d());

    uint32_t* pixels = nullptr;
    int32_t w = 0, h = 0, pitch = 0;
    ASSERT_TRUE(target->LockPixels(&pixels, &w, &h, &pitch, kLockReadOnly));
    ASSERT_EQ(w, kTargetW);
    ASSERT_EQ(h, kTargetH);
    auto rgb = [&](int x, int y) { return pixels[size_t(y) * pitch + x] & 0xFFFFFFu; };
    struct Case {
        int x, y;
        uint32_t rgb;
    } cases[] = {
        {6, 3, 0xFFFFFF},   {12, 3, 0xFFFFFF},  {18, 3, 0xFFFFFF},  // first line
        {10, 10, 0xFF0000}, {26, 10, 0xFF0000},                     // second line, its own colour
        {12, 0, 0},         {12, 7, 0},         {30, 3, 0},         // beside and past the first
        {2, 10, 0},         {4, 14, 0},                             // before the second; the dropped vertex
    };
    for (const Case& c : cases) EXPECT_EQ(rgb(c.x, c.y), c.rgb) << c.x << "," << c.y;
    target->UnlockPixels();
}

TEST_F(MiniVecDeviceGl, TargetsOfOtherKindsAreRefused) {
    EXPECT_FALSE(device_.CreateRenderTarget(0, 8));
    EXPECT_FALSE(device_.BeginRenderTarget(std::make_shared<TMiniVecPixelBuffer>(4, 4)));
    EXPECT_FALSE(device_.BeginRenderTarget(nullptr));
    EXPECT_FALSE(renderer_->IsDrawing());
}

TEST_F(MiniVecDeviceGl, CalibrationFindsAPassingOffsetSet) {
    THvMiniVecDraw draw(&device_);  // calibrates once as it is made
    EXPECT_EQ(draw.GetCalibrationResult(), THvMiniVecDraw::TCalibration::kPassed);
    draw.Calibrate();  // and again, as after a device reset
    EXPECT_EQ(draw.GetCalibrationResult(), THvMiniVecDraw::TCalibration::kPassed);
    EXPECT_GT(draw.GetCalibrationPassCount(), 0);
    EXPECT_EQ(draw.GetBatchCapacity(), THvMiniVecDraw::kDefaultBatch);
    RecordProperty("offsets", std::to_string(draw.offsetX1) + " " + std::to_string(draw.offsetX2) + " " +
                                  std::to_string(draw.offsetY));
    EXPECT_FALSE(renderer_->IsDrawing());
    EXPECT_FALSE(renderer_->In2d());
    // Every offset is one of the quarter-pixel candidates tried.
    auto quarter = [](float v) { return v * 4.0f == float(int(v * 4.0f)); };
    EXPECT_TRUE(quarter(draw.offsetX1) && draw.offsetX1 >= -1.0f && draw.offsetX1 <= -0.25f) << draw.offsetX1;
    EXPECT_TRUE(quarter(draw.offsetX2) && draw.offsetX2 >= -1.0f && draw.offsetX2 <= 0.75f) << draw.offsetX2;
    EXPECT_TRUE(quarter(draw.offsetY) && draw.offsetY >= 0.0f && draw.offsetY <= 0.75f) << draw.offsetY;
    // The renderer's brackets were all closed: a new pass can begin.
    TMiniVecTargetPtr target = device_.CreateRenderTarget(8, 8);
    ASSERT_TRUE(target);
    ASSERT_TRUE(device_.BeginRenderTarget(target));
    device_.EndRenderTarget();
}

// The calibration draws into a target only as tall as its test rows: one as
// tall as a screen's finds the same offsets and the same passing sets.
class TallTargetDevice : public TRendererMiniVecDevice {
public:
    TMiniVecTargetPtr CreateRenderTarget(int32_t width, int32_t height) override {
        return TRendererMiniVecDevice::CreateRenderTarget(width, std::max(height, 512));
    }
};

TEST_F(MiniVecDeviceGl, CalibrationFindsTheSameInATallTarget) {
    THvMiniVecDraw draw(&device_);
    TallTargetDevice tallDevice;
    THvMiniVecDraw tall(&tallDevice);
    ASSERT_EQ(draw.GetCalibrationResult(), THvMiniVecDraw::TCalibration::kPassed);
    EXPECT_EQ(tall.GetCalibrationResult(), draw.GetCalibrationResult());
    EXPECT_EQ(tall.GetCalibrationPassCount(), draw.GetCalibrationPassCount());
    EXPECT_EQ(tall.GetCalibrationBlankCount(), draw.GetCalibrationBlankCount());
    EXPECT_FLOAT_EQ(tall.offsetX1, draw.offsetX1);
    EXPECT_FLOAT_EQ(tall.offsetX2, draw.offsetX2);
    EXPECT_FLOAT_EQ(tall.offsetY, draw.offsetY);
}

// A 3 x 2 pixel rectangle in whole pixels: with the calibrated offsets its
// lines light exactly its pixels, in a render target and on the screen.
TEST_F(MiniVecDeviceGl, CalibratedLinesLightExactlyTheirPixels) {
    THvMiniVecDraw draw(&device_);
    ASSERT_EQ(draw.GetCalibrationResult(), THvMiniVecDraw::TCalibration::kPassed);
    draw.SetLayerColor(1, TColor(1, 1, 1, 1), 1.0f);
    // Samples sit on whole q units: a span takes both its end columns and an
    // edge the rows y0 < F <= y1, so q columns 0..11 and rows -1..7 cover the
    // samples of exactly 3 x 2 pixels.
    std::vector<unsigned char> rect = {kMvecFill, 1};
    auto op = [&](uint8_t code, int x, int y) {
        rect.push_back(code);
        for (int v : {x * 128, y * 128}) {
            rect.push_back(uint8_t(v & 255));
            rect.push_back(uint8_t((v >> 8) & 255));
        }
    };
    op(kMvecMove, 0, -1);
    op(kMvecLine, 11, -1);
    op(kMvecLine, 11, 7);
    op(kMvecLine, 0, 7);
    op(kMvecLine, 0, -1);
    rect.push_back(kMvecEnd);
    constexpr int kX = 5, kY = 3;
    auto drawRect = [&] {
        device_.Begin2d();
        draw.Begin(float(kX), float(kY));
        draw.DrawGlyph(rect.data(), rect.size(), 0, 0);
        draw.End();
        device_.End2d();
    };
    auto check = [&](const char* where, auto pixel) {
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 12; ++x) {
                const bool inside = x >= kX && x < kX + 3 && y >= kY && y < kY + 2;
                EXPECT_EQ(pixel(x, y) & 0xFFFFFFu, inside ? 0xFFFFFFu : 0u) << where << " " << x << "," << y;
            }
        }
    };

    TMiniVecTargetPtr target = device_.CreateRenderTarget(kTargetW, kTargetH);
    ASSERT_TRUE(target);
    ASSERT_TRUE(device_.BeginRenderTarget(target));
    device_.FillRect(TRect(0, 0, kTargetW, kTargetH), 0xFF000000u);
    drawRect();
    device_.EndRenderTarget();
    uint32_t* pixels = nullptr;
    int32_t w = 0, h = 0, pitch = 0;
    ASSERT_TRUE(target->LockPixels(&pixels, &w, &h, &pitch, kLockReadOnly));
    check("target", [&](int x, int y) { return pixels[size_t(y) * pitch + x]; });
    target->UnlockPixels();

    ASSERT_TRUE(renderer_->BeginDraw());
    renderer_->FillRect(TRect(0, 0, kScreen, kScreen), TColor(0, 0, 0, 1));
    drawRect();
    renderer_->EndDraw();
    const std::vector<uint32_t> screen = gl_.ReadBack();
    ASSERT_EQ(screen.size(), size_t(kScreen) * kScreen);
    check("screen", [&](int x, int y) { return screen[size_t(y) * kScreen + x]; });
}

}  // namespace
}  // namespace CV50
