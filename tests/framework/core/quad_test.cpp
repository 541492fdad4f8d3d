// The framework's quads on the recording device: the tint, the remembered
// texture and draw mode, quads that draw nothing, the projection size, the
// temporary texture's lock.
#include "framework/core/quad.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <vector>

#include "engine/render/effect.h"
#include "framework/core/imagecache.h"
#include "framework/core/spritedrawdata.h"
#include "tests/engine/render/testtexture.h"
#include "tests/framework/core/frameworkapp.h"

namespace orvel {
namespace {

using CV50::TString;
using CV50::TTexturePtr;

// A texture of the given size made at run time, as an image record.
SharedPtr<CachedImage> RunTimeImage(unsigned width, unsigned height) {
    return SharedPtr<CachedImage>(
        new CachedImage(TString(), CV50::CreateBlankTexture(width, height, true, CV50::kTexturePlain)));
}

class QuadTest : public test::FrameworkAppTest {
protected:
    QuadTest() : FrameworkAppTest("orvelquads") {}
    void SetUp() override {
        FrameworkAppTest::SetUp();
        // No temporary texture until a test makes one, whatever earlier tests left.
        ReleaseTempTexture();
        // One draw per quad (the plain form): Draws() counts the quads drawn.
        SetQuadBatching(false);
        ASSERT_NE(renderer_, nullptr);
        renderer_->GetImpl()->SetScreenSize(1024, 768);
        renderer_->SetParameter(TString("initcache"), TString("1"));
        renderer_->SetViewport(CV50::TRect(0, 0, 1024, 768));
        for (int event : {CV50::TRendererImpl::kDeviceCreated, CV50::TRendererImpl::kDeviceResetBegins,
                          CV50::TRendererImpl::kDeviceResetDone})
            renderer_->GetImpl()->OnDeviceEvent(event);
        ASSERT_TRUE(renderer_->BeginDraw());
        ASSERT_TRUE(renderer_->Begin2d());
        ForgetBoundTexture();
        SetGlobalTint(0xFFFFFFFFu);
        image_ = RunTimeImage(64, 32);
        ASSERT_TRUE(image_ && image_->GetTexture());
        d_.texture = image_;
        d_.source = {0, 63, 0, 31};
        d_.position = {100, 100};
    }
    void TearDown() override {
        SetQuadBatching(true);
        if (renderer_ && renderer_->In2d()) renderer_->End2d();
        if (renderer_ && renderer_->IsDrawing()) renderer_->EndDraw();
        ForgetBoundTexture();
        SetGlobalTint(0xFFFFFFFFu);
        ReleaseTempTexture();
        ReleaseTextTarget();
        d_ = SpriteDrawData();
        image_.Reset();
        FrameworkAppTest::TearDown();
    }
    CV50::TBasicEffect* Effect() const { return static_cast<CV50::TBasicEffect*>(renderer_->GetEffect().get()); }
    size_t Draws() const { return device_->CountCalls("DrawPrimitiveUP"); }

    SharedPtr<CachedImage> image_;
    SpriteDrawData d_;
};

TEST_F(QuadTest, TheTintMultipliesEachChannelAndDividesBy256) {
    struct Case {
        uint32_t tint, color, vertices;
    } cases[] = {
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFEFEFEFEu},  // opaque white draws at 254
        {0x80FFFFFFu, 0xFFFFFFFFu, 0x7FFEFEFEu},  // alpha 128 halves the alpha: 127
        {0xFFFFFFFFu, 0x80402010u, 0x7F3F1F0Fu},
        {0x01020304u, 0xFFFFFFFFu, 0x00010203u},
    };
    for (const Case& c : cases) {
        SetGlobalTint(c.tint);
        d_.color = c.color;
        const size_t before = Draws();
        SetQuadTexture(d_);
        EXPECT_EQ(Draws(), before + 1);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(GetQuadVertices()[i].color, c.vertices) << std::hex << c.tint;
    }
}

TEST_F(QuadTest, TextureCoordinatesComeFromTheSourceRectangle) {
    d_.source = {16, 47, 8, 23};
    SetQuadTexture(d_);
    const CV50::TLitVertex* v = GetQuadVertices();
    const float l = 16 / 64.0f, r = 47 / 64.0f, t = 8 / 32.0f, b = 23 / 32.0f;
    EXPECT_FLOAT_EQ(v[0].u, r);
    EXPECT_FLOAT_EQ(v[0].v, b);
    EXPECT_FLOAT_EQ(v[1].u, l);
    EXPECT_FLOAT_EQ(v[1].v, b);
    EXPECT_FLOAT_EQ(v[2].u, r);
    EXPECT_FLOAT_EQ(v[2].v, t);
    EXPECT_FLOAT_EQ(v[3].u, l);
    EXPECT_FLOAT_EQ(v[3].v, t);
}

TEST_F(QuadTest, OneTextureIsBoundOnceUntilForgotten) {
    SetQuadTexture(d_);
    EXPECT_EQ(Effect()->GetTexture(), image_->GetTexture());
    // Someone else changes the effect's texture: the next quad of the same
    // texture does not bind it again...
    Effect()->SetTexture(TTexturePtr());
    SetQuadTexture(d_);
    EXPECT_FALSE(Effect()->GetTexture());
    // ...until the binding is forgotten.
    ForgetBoundTexture();
    SetQuadTexture(d_);
    EXPECT_EQ(Effect()->GetTexture(), image_->GetTexture());
    // The fill binds no texture; the temporary slot binds the temporary texture.
    d_.renderMode = kRenderFill;
    SetQuadTexture(d_);
    EXPECT_FALSE(Effect()->GetTexture());
    ASSERT_TRUE(CreateTempTexture());
    d_.renderMode = kRenderTempSlot;
    SetQuadTexture(d_);
    EXPECT_EQ(Effect()->GetTexture(), GetTempTexture());
}

TEST_F(QuadTest, DrawModesSetTheirBlendStateOnlyWhenTheModeChanges) {
    struct Step {
        int32_t mode;
        int32_t blend;
    } steps[] = {{0, 0}, {1, 2}, {2, 5}, {3, 0}, {4, 0}, {2, 5}};
    for (const Step& s : steps) {
        SetDrawMode(s.mode);
        EXPECT_EQ(Effect()->GetBlendMode(), s.blend) << s.mode;
    }
    SetDrawMode(1);
    Effect()->SetBlendMode(0);
    SetDrawMode(1);  // repeated: sets nothing
    EXPECT_EQ(Effect()->GetBlendMode(), 0);
    SetDrawMode(7);  // outside the table: stored only
    EXPECT_EQ(GetDrawMode(), 7);
    EXPECT_EQ(Effect()->GetBlendMode(), 0);
    // Begin2d resets the effect's blending; forgetting makes the next mode apply.
    SetDrawMode(1);
    ForgetBoundTexture();
    SetDrawMode(1);
    EXPECT_EQ(Effect()->GetBlendMode(), 2);
}

TEST_F(QuadTest, QuadsThatCannotDrawDrawNothingAndBindNothing) {
    boost::shared_ptr<CV50::test::TStubTexture> zero = boost::make_shared<CV50::test::TStubTexture>();
    struct Case {
        const char* what;
        uint32_t tint;
        uint32_t color;
        SharedPtr<CachedImage> image;
        int32_t mode;
    } cases[] = {
        {"colour alpha 0", 0xFFFFFFFFu, 0x00FFFFFFu, image_, kRenderNormal},
        {"tint alpha 0", 0x00FFFFFFu, 0xFFFFFFFFu, image_, kRenderNormal},
        {"tint alpha 0, fill", 0x00FFFFFFu, 0xFFFFFFFFu, image_, kRenderFill},
        {"no image record", 0xFFFFFFFFu, 0xFFFFFFFFu, SharedPtr<CachedImage>(), kRenderNormal},
        {"no texture", 0xFFFFFFFFu, 0xFFFFFFFFu, SharedPtr<CachedImage>(new CachedImage(TString(), TTexturePtr())),
         kRenderAdditive},
        {"texture of size 0", 0xFFFFFFFFu, 0xFFFFFFFFu, SharedPtr<CachedImage>(new CachedImage(TString(), zero)),
         kRenderNoBlend},
        {"no temporary texture", 0xFFFFFFFFu, 0xFFFFFFFFu, image_, kRenderTempSlot},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetGlobalTint(c.tint);
        SpriteDrawData d = d_;
        d.color = c.color;
        d.texture = c.image;
        d.renderMode = c.mode;
        ForgetBoundTexture();
        Effect()->SetTexture(TTexturePtr());
        Effect()->SetBlendMode(1);
        const size_t before = Draws();
        SetQuadTexture(d);
        // The particle path draws straight away; with nothing set up it must not draw either.
        DrawTintedQuad(d);
        EXPECT_EQ(Draws(), before);
        EXPECT_FALSE(Effect()->GetTexture());
        EXPECT_EQ(Effect()->GetBlendMode(), 1);
    }
    // A drawable quad afterwards draws again with its texture set up.
    SetGlobalTint(0xFFFFFFFFu);
    const size_t before = Draws();
    DrawTintedQuad(d_);
    EXPECT_EQ(Draws(), before + 1);
    EXPECT_EQ(Effect()->GetTexture(), image_->GetTexture());
}

// The batcher: consecutive quads of one texture and draw mode are one draw;
// a texture or mode change starts the next. Batched or not, the device gets
// the same vertices in the same order, each quad as two triangles placed where
// its transform puts it.
TEST_F(QuadTest, ConsecutiveQuadsOfOneTextureAndModeAreOneDrawWithTheSameVertices) {
    const SharedPtr<CachedImage> other = RunTimeImage(32, 32);
    struct Quad {
        const SharedPtr<CachedImage>* image;
        int32_t mode;
        float x;
    };
    const Quad quads[] = {{&image_, 0, 100}, {&image_, 0, 200}, {&image_, 0, 300}, {&other, 0, 100},
                          {&other, 1, 200},  {&image_, 1, 300}, {&image_, 0, 400}};
    std::vector<std::vector<uint8_t>> drawn[2];
    size_t draws[2] = {};
    for (bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batched" : "one draw per quad");
        SetQuadBatching(batched);
        device_->KeepDrawnVertices(true);
        device_->ClearCalls();
        for (const Quad& q : quads) {
            d_.texture = *q.image;
            d_.source = {0, int32_t((*q.image)->GetTexture()->GetWidth()) - 1, 0, 31};
            d_.renderMode = q.mode;
            d_.position = {q.x, 100};
            SetQuadTexture(d_);
        }
        renderer_->GetDrawCache()->Flush();
        for (const auto& call : device_->Calls()) {
            if (call.name != "DrawPrimitiveUP") continue;
            ++draws[batched];
            drawn[batched].push_back(call.vertices);
        }
        device_->KeepDrawnVertices(false);
    }
    EXPECT_EQ(draws[false], std::size(quads));
    // image_ x3 | other | other additive | image_ additive | image_.
    EXPECT_EQ(draws[true], 5u);
    std::vector<uint8_t> all[2];
    for (int b : {0, 1})
        for (const auto& v : drawn[b]) all[b].insert(all[b].end(), v.begin(), v.end());
    EXPECT_EQ(all[true], all[false]);
    // The first quad: 64 x 32 about (100, 100), two triangles of lit vertices.
    ASSERT_EQ(drawn[false][0].size(), 6 * sizeof(CV50::TLitVertex));
    const auto* v = reinterpret_cast<const CV50::TLitVertex*>(drawn[false][0].data());
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(std::abs(v[i].x - 100.0f), 32.0f) << i;
        EXPECT_FLOAT_EQ(std::abs(v[i].y - 100.0f), 16.0f) << i;
    }
}

TEST_F(QuadTest, AProjectionWithASideOfZeroKeepsThePrevious) {
    SetOrthoProjection(1024, 768);
    const CV50::TMat4 set = renderer_->GetProjectionMatrix();
    EXPECT_FLOAT_EQ(set.rows[0].x, 2.0f / 1024);
    EXPECT_FLOAT_EQ(set.rows[1].y, -2.0f / 768);
    for (auto [w, h] : {std::pair{0.0f, 768.0f}, {1024.0f, 0.0f}, {-5.0f, 10.0f}, {NAN, 10.0f}}) {
        SetOrthoProjection(w, h);
        float pw = 0, ph = 0;
        GetProjectionSize(&pw, &ph);
        EXPECT_EQ(pw, 1024.0f);
        EXPECT_EQ(ph, 768.0f);
        EXPECT_EQ(renderer_->GetProjectionMatrix(), set);
    }
}

TEST_F(QuadTest, RenderTargetsAndTheTemporaryTexturesLock) {
    ASSERT_TRUE(CreateTextTarget());
    EXPECT_EQ(GetTextTarget()->GetWidth(), 1024u);
    EXPECT_EQ(GetTextTarget()->GetHeight(), 256u);
    EXPECT_TRUE(GetTextTarget()->IsRenderTarget());

    int pitch = -1;
    EXPECT_EQ(LockTempTexture(&pitch), nullptr);  // none yet
    EXPECT_EQ(pitch, 0);
    SetTempTextureSize(256, 128);
    ASSERT_TRUE(CreateTempTexture());
    EXPECT_EQ(GetTempTexture()->GetWidth(), 256u);
    uint32_t* pixels = LockTempTexture(&pitch);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pitch, 256 * 4);
    pixels[0] = 0xFF00FF00u;
    UnlockTempTexture();
    DefaultTempTextureSize();
    EXPECT_EQ(GetTempTextureWidth(), 1024u);
    EXPECT_EQ(GetTempTextureHeight(), 512u);
}

}  // namespace
}  // namespace orvel
