// Configuration flags that change what is drawn or logged, one case each:
// fixdrawsprite (sprites drawn with blend mode 0), softwaretextureculling
// (sprites outside the clip rectangle not sent), noflipcenter (read by the
// application object: mirrored sprites exchange their corners in place) and
// debugtextcalibration (the rasteriser's calibration logged).
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/devicecallbacks.h"
#include "engine/app/frameloop.h"
#include "engine/foundation/config.h"
#include "engine/render/effect.h"
#include "engine/render/gfx/device.h"
#include "engine/app/minivecdevice.h"
#include "engine/render/minivecdraw.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "tests/engine/render/glwindowfixture.h"
#include "tests/engine/render/texturefixture.h"

namespace CV50 {
namespace {

class TFlagTextures : public test::TTextureFixture {
protected:
    TFlagTextures() : TTextureFixture("hvflags-") {}
};

class ConfigFlagDraw : public test::TWithRenderer<TFlagTextures> {
protected:
    void TearDown() override {
        for (const char* key : {"fixdrawsprite", "softwaretextureculling"}) SetConfig(TString(key), TString());
        test::TWithRenderer<TFlagTextures>::TearDown();
    }
    // Runs draw in one 2D frame; the number of device draws it made.
    size_t Frame(const std::function<void()>& draw) {
        const size_t before = Draws();
        EXPECT_TRUE(renderer_->BeginDraw());
        EXPECT_TRUE(renderer_->Begin2d());
        draw();
        renderer_->End2d();
        renderer_->EndDraw();
        return Draws() - before;
    }
    size_t Draws() const { return device_->CountCalls("DrawPrimitiveUP"); }
    // The destination blend factor in force at the last draw.
    uint64_t DestBlendAtLastDraw() const {
        uint64_t factor = 0, atDraw = 0;
        for (const gfx::TRecordedCall& c : device_->Calls()) {
            if (c.name == "SetRenderState" && c.args.size() >= 2 && c.args[0] == gfx::kRsDestBlend) factor = c.args[1];
            if (c.name == "DrawPrimitiveUP") atDraw = factor;
        }
        return atDraw;
    }
};

TEST_F(ConfigFlagDraw, FixDrawSpriteDrawsSpritesWithBlendModeZero) {
    TTexturePtr sprite = CreateBlankTexture(16, 16, true, kTexturePlain);
    ASSERT_TRUE(sprite);
    TEffectPtr effect = renderer_->GetEffect();
    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        SetConfig(TString("fixdrawsprite"), TString(flag ? "1" : "0"));
        EXPECT_EQ(Frame([&] {
                      effect->SetBlendMode(2);  // additive: destination factor one
                      sprite->DrawSprite(100, 100, 1.0f, 1.0f, 0.0f, 0);
                      EXPECT_EQ(effect->GetBlendMode(), 2);  // the effect's own mode comes back
                  }),
                  1u);
        EXPECT_EQ(DestBlendAtLastDraw(), flag ? uint64_t{gfx::kBlendInvSrcAlpha} : uint64_t{gfx::kBlendOne});
    }
}

TEST_F(ConfigFlagDraw, SoftwareTextureCullingSkipsSpritesOutsideTheClip) {
    TTexturePtr sprite = CreateBlankTexture(16, 16, true, kTexturePlain);
    ASSERT_TRUE(sprite);
    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        // Read when the renderer is made, as the game's identity keys set it first.
        SetConfig(TString("softwaretextureculling"), TString(flag ? "1" : "0"));
        ReleaseRenderer();
        renderer_ = GetRenderer();
        renderer_->GetImpl()->SetScreenSize(1024, 768);
        renderer_->SetParameter(TString("initcache"), TString());
        renderer_->SetViewport(TRect(0, 0, 1024, 768));
        renderer_->PushClipRect(TRect(0, 0, 200, 200));
        EXPECT_EQ(Frame([&] { sprite->DrawSprite(500, 500, 1.0f, 1.0f, 0.0f, 0); }), flag ? 0u : 1u);
        EXPECT_EQ(Frame([&] { sprite->DrawSprite(100, 100, 1.0f, 1.0f, 0.0f, 0); }), 1u);
        renderer_->PopClipRect();
    }
}

// The application with the engine's parts over a GL window, made with
// noflipcenter and debugtextcalibration set.
class ConfigFlagApp : public test::TGlAppTest {
protected:
    ConfigFlagApp() : TGlAppTest(64, 64, "hvflags_app_") {}
    void SetUp() override {
        SetConfig(TString("noflipcenter"), TString("1"));
        SetConfig(TString("debugtextcalibration"), TString("1"));
        TGlAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SetMiniVecDevice(&device_);
    }
    void AfterAppDeleted() override {
        SetMiniVecDevice(nullptr);
        SetNoFlipCenter(false);
        for (const char* key : {"noflipcenter", "debugtextcalibration"}) SetConfig(TString(key), TString());
    }
    std::string LogText() const {
        std::ifstream in(folder_ / "logfile.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static size_t Count(const std::string& text, const std::string& sought) {
        size_t n = 0;
        for (size_t at = text.find(sought); at != std::string::npos; at = text.find(sought, at + 1)) ++n;
        return n;
    }
    TRendererMiniVecDevice device_;
};

TEST_F(ConfigFlagApp, NoFlipCenterMirrorsSpritesInPlace) {
    EXPECT_TRUE(GetNoFlipCenter());
    TTexturePtr sprite = CreateBlankTexture(16, 8, true, kTexturePlain);
    ASSERT_TRUE(sprite);
    // Mirrored about a registration point that is not the centre.
    TDrawSpec mirrored(TVec2(40, 30), 1.0f, 1.0f, kDrawMirrorX | kDrawUseOrigin);
    mirrored.origin = TVec2(2, 1);
    TDrawSpec inPlace = mirrored;
    inPlace.flags |= kDrawMirrorInPlace;
    TVec2 a[4], b[4];
    sprite->BuildQuad(mirrored, a, nullptr);
    sprite->BuildQuad(inPlace, b, nullptr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(a[i].x, b[i].x) << i;
        EXPECT_FLOAT_EQ(a[i].y, b[i].y) << i;
    }
    SetNoFlipCenter(false);
    sprite->BuildQuad(mirrored, a, nullptr);
    EXPECT_NE(a[0].x, b[0].x);
}

// The first reset leaves the rasteriser unmade; it calibrates as the frame
// loop makes it after the first present, and again at every later reset.
TEST_F(ConfigFlagApp, DebugTextCalibrationLogsTheCalibration) {
    OnDxutDeviceReset(platform_);
    EXPECT_EQ(Count(LogText(), "TEXT CALIBRATION pass 1"), 0u);
    MakeTextRasteriser();
    std::string log = LogText();
    EXPECT_EQ(Count(log, "TEXT CALIBRATION pass 1"), 1u) << log;
    EXPECT_GT(Count(log, "TEXT CALIBRATION PIXELS x1: "), 0u);
    EXPECT_GT(Count(log, "TEXT CALIBRATION SUCCESS: "), 0u);
    OnDxutDeviceReset(platform_);
    EXPECT_EQ(Count(LogText(), "TEXT CALIBRATION pass 1"), 2u);
    SetConfig(TString("debugtextcalibration"), TString("0"));
    OnDxutDeviceReset(platform_);
    EXPECT_EQ(Count(LogText(), "TEXT CALIBRATION pass 1"), 2u);
}

}  // namespace
}  // namespace CV50
