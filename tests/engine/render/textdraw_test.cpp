// Rich text drawn end to end: where the text lands on the screen (letterbox,
// viewport, window scale), the screen and a locked texture agreeing, and the
// renderer's statistics overlay.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/application.h"
#include "engine/app/devicecallbacks.h"
#include "engine/app/display.h"
#include "engine/app/frameloop.h"
#include "engine/app/platformdata.h"
#include "engine/online/gamestate.h"
#include "engine/sys/nullbackend.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/app/minivecdevice.h"
#include "engine/render/renderer.h"
#include "engine/render/textgraphic.h"
#include "engine/render/texture.h"
#include "tests/engine/render/glwindowfixture.h"

namespace CV50 {
namespace {

const TColor kWhite(1, 1, 1, 1);

// The rasteriser instance drawing through a given device for one test.
class TScopedMiniVec {
public:
    explicit TScopedMiniVec(TMiniVecDevice* device) {
        DestroyMiniVecDraw();
        SetMiniVecDevice(device);
    }
    ~TScopedMiniVec() {
        DestroyMiniVecDraw();
        SetMiniVecDevice(nullptr);
    }
};

// Keeps the screen lines and answers a chosen screen origin and window scale.
class TRecordingDevice : public TMiniVecDevice {
public:
    TVec2 origin;
    float windowScale = 1.0f;
    std::vector<TMiniVecVertex> vertices;

    void DrawLines(const TMiniVecVertex* v, int32_t count) override { vertices.insert(vertices.end(), v, v + count); }
    TVec2 GetScreenOrigin() override { return origin; }
    float GetViewportScale() override { return windowScale; }
};

struct TBox {
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    bool Empty() const { return right < left; }
};

TBox LineBox(const std::vector<TMiniVecVertex>& v) {
    TBox b;
    for (const TMiniVecVertex& p : v) {
        b.left = std::min(b.left, p.x);
        b.right = std::max(b.right, p.x);
        b.top = std::min(b.top, p.y);
        b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

TEST(TTextGraphicPlacement, ScreenDrawingMovesByTheOriginAndScalesToTheWindow) {
    TRecordingDevice device;
    TScopedMiniVec scoped(&device);
    TTextGraphic g("Wave", 200, 40, 0, TString(), 16, kWhite);
    const TVec2 position(3, 5);
    auto draw = [&](TVec2 origin, float windowScale, bool absolute) {
        device.origin = origin;
        device.windowScale = windowScale;
        device.vertices.clear();
        g.Draw(position, -1, 1.0f, 1.0f, absolute);
        return LineBox(device.vertices);
    };
    const TBox plain = draw(TVec2(), 1.0f, true);
    ASSERT_FALSE(plain.Empty());

    struct Case {
        const char* name;
        TVec2 origin;
        float windowScale;
        bool absolute;
        float dx, dy;  // expected shift of the text's box at window scale 1
    } cases[] = {
        {"absolute ignores the origin", TVec2(30, 7), 1.0f, true, 0, 0},
        {"screen drawing moves by the origin", TVec2(30, 7), 1.0f, false, 30, 7},
        {"absolute ignores the window scale", TVec2(), 2.0f, true, 0, 0},
    };
    for (const Case& c : cases) {
        const TBox b = draw(c.origin, c.windowScale, c.absolute);
        EXPECT_FLOAT_EQ(b.left, plain.left + c.dx) << c.name;
        EXPECT_FLOAT_EQ(b.right, plain.right + c.dx) << c.name;
        EXPECT_FLOAT_EQ(b.top, plain.top + c.dy) << c.name;
        EXPECT_FLOAT_EQ(b.bottom, plain.bottom + c.dy) << c.name;
    }

    // A host window scale of 2: the text doubles in size and its start moves
    // to twice the game position.
    const TBox doubled = draw(TVec2(4, 1), 2.0f, false);
    const float w = plain.right - plain.left, h = plain.bottom - plain.top;
    EXPECT_NEAR(doubled.right - doubled.left, 2 * w, 2.0f);
    EXPECT_NEAR(doubled.bottom - doubled.top, 2 * h, 2.0f);
    EXPECT_NEAR(doubled.left, 2 * (plain.left + 4), 2.0f);
    EXPECT_NEAR(doubled.top, 2 * (plain.top + 1), 2.0f);

    // Into a texture: the texture's own pixels, wherever the screen is.
    auto intoTexture = [&](TVec2 origin, bool absolute) {
        auto target = std::make_shared<TMiniVecPixelBuffer>(80, 30, 0xFF000000u);
        device.origin = origin;
        device.windowScale = 3.0f;
        g.Draw(position, -1, 1.0f, 1.0f, absolute, target);
        std::vector<uint32_t> px;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 80; ++x) px.push_back(target->Get(x, y));
        return px;
    };
    const std::vector<uint32_t> absolute = intoTexture(TVec2(), true);
    EXPECT_NE(std::count(absolute.begin(), absolute.end(), 0xFF000000u), long(absolute.size()));
    EXPECT_EQ(intoTexture(TVec2(30, 7), false), absolute);
}

// Drawing the same text again sends the same lines from the glyph cache,
// without rasterising; everything that changes what is drawn shows in the next draw.
TEST(TTextGraphicRedraw, UnchangedTextSendsTheSameLinesAndChangesShow) {
    struct TCallDevice : TRecordingDevice {
        std::vector<int32_t> calls;  // vertices per line list; 0 for a switch to vertex colours
        void DrawLines(const TMiniVecVertex* v, int32_t count) override {
            TRecordingDevice::DrawLines(v, count);
            calls.push_back(count);
        }
        void UseVertexColors() override { calls.push_back(0); }
    } device;
    TScopedMiniVec scoped(&device);
    THvMiniVecDraw* draw = GetMiniVecDraw();
    TTextGraphic g("Redraw <b>me</b> <a id=\"go\" color=\"FF0000\">link</a>", 300, 40, 0, TString(), 16, kWhite);
    auto frame = [&] {
        device.vertices.clear();
        device.calls.clear();
        g.Draw(TVec2(3, 5), -1, 1.0f, 1.0f, true);
        return std::make_pair(device.vertices, device.calls);
    };
    auto same = [](const std::vector<TMiniVecVertex>& a, const std::vector<TMiniVecVertex>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(TMiniVecVertex)) == 0;
    };
    const auto first = frame();  // rasterises
    ASSERT_FALSE(first.first.empty());
    const auto second = frame();  // replays the glyphs
    const int32_t rasterised = draw->GetRasterisedCount();
    const uint32_t textColor = draw->GetRampColor(3, 15);
    for (int i = 0; i < 3; ++i) {
        const auto again = frame();
        EXPECT_TRUE(same(again.first, first.first)) << i;
        EXPECT_EQ(again.second, second.second) << i;
        EXPECT_EQ(draw->GetRampColor(3, 15), textColor) << "the draw state the text leaves behind";
    }
    EXPECT_EQ(draw->GetRasterisedCount(), rasterised);

    TVec2 onLink(-1, -1);
    for (float x = 0; x < 300 && onLink.x < 0; x += 1.0f)
        if (g.GetLinkAt(TVec2(x, 8)) == TString("go")) onLink = TVec2(x, 8);
    ASSERT_GE(onLink.x, 0.0f);

    // Each change, then a draw that must differ from the unchanged one; the
    // change is undone before the next case.
    struct Case {
        const char* name;
        std::function<void()> change, undo;
    } cases[] = {
        {"colour", [&] { g.SetColor(TColor(0, 1, 0, 1)); }, [&] { g.SetColor(kWhite); }},
        {"hovered link", [&] { EXPECT_TRUE(g.UpdateHoverLink(&onLink)); }, [&] { g.UpdateHoverLink(nullptr); }},
        {"text", [&] { g.SetText("Redrawn"); },
         [&] { g.SetText("Redraw <b>me</b> <a id=\"go\" color=\"FF0000\">link</a>"); }},
        {"pixel offsets (calibration)", [&] { draw->offsetX1 += 1.0f; }, [&] { draw->offsetX1 -= 1.0f; }},
    };
    for (const Case& c : cases) {
        c.change();
        const auto changed = frame();
        EXPECT_FALSE(same(changed.first, first.first)) << c.name;
        c.undo();
        frame();
        EXPECT_TRUE(same(frame().first, first.first)) << c.name << " undone";
    }

    // An emptied glyph cache: the next draw rasterises the glyphs again and draws the same.
    ClearGlyphCache();
    EXPECT_TRUE(same(frame().first, first.first));
}

// A GL window and the renderer: the same text on the screen (read back) and
// rasterised into a locked texture by software blending.
constexpr int kScreenW = 160;
constexpr int kScreenH = 40;

class TextDrawGl : public test::TGlRendererTest {
protected:
    TextDrawGl() : TGlRendererTest(kScreenW, kScreenH) {}
    void SetUp() override {
        TGlRendererTest::SetUp();
        if (IsSkipped()) return;
        scoped_ = std::make_unique<TScopedMiniVec>(&device_);
    }
    void TearDown() override {
        scoped_.reset();
        TGlRendererTest::TearDown();
    }

    TRendererMiniVecDevice device_;
    std::unique_ptr<TScopedMiniVec> scoped_;
};

TEST_F(TextDrawGl, ScreenAndLockedTextureAgree) {
    // Made (and calibrated) outside a frame, as the device reset does.
    ASSERT_EQ(GetMiniVecDraw()->GetCalibrationResult(), THvMiniVecDraw::TCalibration::kPassed);
    TTextGraphic g("Quick <b>brown</b> fox, <i>jumps</i> 0123!", kScreenW, kScreenH, 0, TString(), 18,
                   TColor(1.0f, 0.8f, 0.2f, 1.0f));
    const TVec2 position(1.5f, 3.25f);

    ASSERT_TRUE(renderer_->BeginDraw());
    renderer_->FillRect(TRect(0, 0, kScreenW, kScreenH), TColor(0, 0, 0, 1));
    ASSERT_TRUE(renderer_->Begin2d());
    g.Draw(position, -1, 1.0f, 1.0f, false);
    renderer_->End2d();
    renderer_->EndDraw();
    const std::vector<uint32_t> screen = gl_.ReadBack();
    ASSERT_EQ(screen.size(), size_t(kScreenW) * kScreenH);

    TTexturePtr texture = CreateBlankTexture(kScreenW, kScreenH, true, kTexturePlain);
    ASSERT_TRUE(texture);
    uint32_t* pixels = nullptr;
    int pitch = 0;
    ASSERT_TRUE(texture->Lock(&pixels, &pitch, kLockDiscard));
    for (int y = 0; y < kScreenH; ++y) std::fill(pixels + y * pitch, pixels + y * pitch + kScreenW, 0xFF000000u);
    texture->Unlock();
    g.Draw(position, -1, 1.0f, 1.0f, false, std::make_shared<TMiniVecTextureTarget>(texture));

    ASSERT_TRUE(texture->Lock(&pixels, &pitch, kLockReadOnly));
    int lit = 0, worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < kScreenH; ++y) {
        for (int x = 0; x < kScreenW; ++x) {
            const uint32_t a = screen[size_t(y) * kScreenW + x], b = pixels[y * pitch + x];
            if ((b & 0xFFFFFFu) != 0) ++lit;
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF));
                if (d > worst) {
                    worst = d;
                    worstX = x;
                    worstY = y;
                }
            }
        }
    }
    texture->Unlock();
    EXPECT_GT(lit, 300);
    // Blending rounds differently on the device; coverage and placement agree.
    EXPECT_LE(worst, 2) << "at " << worstX << "," << worstY;
}

// The application with the engine's parts over a GL window: calibration after
// a device reset, the letterbox origin and the statistics overlay.
constexpr int kAppW = 320;
constexpr int kAppH = 96;

class TextOverlayGl : public test::TGlAppTest {
protected:
    TextOverlayGl() : TGlAppTest(kAppW, kAppH, "hvtextdraw_") {}
    void SetUp() override {
        TGlAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The GL window stands in for the main window's device; the display
        // services carry the platform's reset.
        SetMiniVecDevice(&device_);
        OnDxutDeviceReset(platform_);
    }
    void TearDown() override { TGlAppTest::TearDown(); }
    void AfterAppDeleted() override { SetMiniVecDevice(nullptr); }
    std::vector<uint32_t> Frame() {
        EXPECT_TRUE(renderer_->BeginDraw());
        renderer_->FillRect(TRect(0, 0, kAppW, kAppH), TColor(0, 0, 0, 1));
        renderer_->EndDraw();
        return gl_.ReadBack();
    }
    // Reddish text pixels inside and outside a box.
    static void CountRed(const std::vector<uint32_t>& px, const TRect& box, int* inside, int* outside) {
        *inside = *outside = 0;
        for (int y = 0; y < kAppH; ++y) {
            for (int x = 0; x < kAppW; ++x) {
                const uint32_t c = px[size_t(y) * kAppW + x];
                if ((c >> 16 & 0xFF) < 64 || (c >> 8 & 0xFF) > 32 || (c & 0xFF) > 32) continue;
                const bool in = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
                ++(in ? *inside : *outside);
            }
        }
    }

    TRendererMiniVecDevice device_;
};

TEST_F(TextOverlayGl, CalibrationAfterAResetPasses) {
    THvMiniVecDraw* draw = GetMiniVecDraw();
    EXPECT_EQ(draw->GetCalibrationResult(), THvMiniVecDraw::TCalibration::kPassed);
    draw->offsetX1 = draw->offsetX2 = draw->offsetY = 0.25f;
    OnDxutDeviceReset(platform_);
    EXPECT_EQ(draw->GetCalibrationResult(), THvMiniVecDraw::TCalibration::kPassed);
    EXPECT_NE(draw->offsetX2, 0.25f);
}

TEST_F(TextOverlayGl, ScreenOriginIsLetterboxPlusViewport) {
    TPlatformDisplayState& d = platform_->Display();
    d.gameWidth = 200;
    d.gameHeight = 80;
    d.displayWidth = 220;  // bars of 10 left and right
    d.displayHeight = 80;
    renderer_->SetViewport(TRect(4, 6, 100, 50));
    TVec2 origin = device_.GetScreenOrigin();
    EXPECT_FLOAT_EQ(origin.x, 14.0f);
    EXPECT_FLOAT_EQ(origin.y, 6.0f);

    // A display twice the game's height: the picture at twice the size, 400
    // wide between bars of 20. The origin stays in game pixels (the bar's
    // 20 are 10 of them); the scale takes the text to the back buffer.
    d.displayWidth = 440;
    d.displayHeight = 160;
    origin = device_.GetScreenOrigin();
    EXPECT_FLOAT_EQ(origin.x, 14.0f);
    EXPECT_FLOAT_EQ(origin.y, 6.0f);
    EXPECT_FLOAT_EQ(device_.GetViewportScale(), 2.0f);
    d.displayWidth = 220;
    d.displayHeight = 80;

    // Inside a render-target pass the bars do not apply.
    TTexturePtr target = CreateBlankTexture(32, 32, true, kTextureRenderTarget);
    ASSERT_TRUE(target);
    ASSERT_TRUE(renderer_->BeginRenderTarget(target));
    renderer_->SetViewport(TRect(2, 1, 30, 30));
    origin = device_.GetScreenOrigin();
    renderer_->EndRenderTarget();
    EXPECT_FLOAT_EQ(origin.x, 2.0f);
    EXPECT_FLOAT_EQ(origin.y, 1.0f);

    EXPECT_FLOAT_EQ(device_.GetViewportScale(), 1.0f);
    d.viewportScale = 1.5f;
    EXPECT_FLOAT_EQ(device_.GetViewportScale(), 1.0f);  // only in a host window
    platform_->SetEmbedded(true);
    EXPECT_FLOAT_EQ(device_.GetViewportScale(), 1.5f);
    platform_->SetEmbedded(false);
}

TEST_F(TextOverlayGl, StatisticsOverlayDrawsItsTextInItsBox) {
    const TRect box(0, 0, 320, 64);
    int inside = 0, outside = 0;
    CountRed(Frame(), box, &inside, &outside);
    EXPECT_EQ(inside, 0);

    renderer_->ToggleStats();
    CountRed(Frame(), box, &inside, &outside);
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
    EXPECT_NE(renderer_->GetDrawState()->overlayText.Find(TString("FPS")), -1);

    renderer_->ToggleStats();
    CountRed(Frame(), box, &inside, &outside);
    EXPECT_EQ(inside, 0);
}

}  // namespace
}  // namespace CV50
