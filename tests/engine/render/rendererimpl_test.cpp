/*
 * Exercises the renderer implementation from two sides: first against a device that records the
 * calls it gets, then against the OpenGL device with the pixels read back. Most tests follow the
 * same path: setters fill a pending state, a draw carries the differences to the device, and the
 * test then looks at what the device received, holds or painted. Viewport and scissor go to the
 * device without a draw, so those tests read them back at once. The current gfx device is a global
 * shared by all tests, so it has to be set before the renderer draws and cleared again before the
 * device is destroyed. The OpenGL tests skip themselves where no video driver, window or context
 * can be had.
 */
#include "engine/render/rendererimpl.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "engine/app/devicecallbacks.h"
#include "engine/foundation/log.h"
#include "engine/render/drawcache.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "tests/engine/render/testtexture.h"

namespace CV50 {
namespace {

using test::MakePaddedSurfaceTexture;
using test::MakeSurfaceTexture;
using test::ReadBack;

// ---- recording backend ---------------------------------------------------------

class RendererImplRecording : public ::testing::Test {
protected:
    // The screen size equals the 64 x 48 back buffer, so renderer rectangles and device rectangles
    // agree until a test changes the display or resets the device to another size.
    void SetUp() override {
        device_ = gfx::CreateRecordingDevice(64, 48);
        gfx::SetDevice(device_.get());
        impl_ = std::make_unique<TRendererImpl>();
        impl_->SetScreenSize(64, 48);
    }
    // The renderer is destroyed while its device is still current. The global pointer is cleared
    // next, because device_ dies with the fixture and the pointer would otherwise dangle into the
    // next test.
    void TearDown() override {
        impl_.reset();
        gfx::SetDevice(nullptr);
    }

    // Every (state, value) of the recorded SetRenderState calls.
    std::map<uint64_t, uint64_t> RenderStatesSent() const {
        // A state that is sent twice keeps its last value, so comparing two of these maps compares
        // the final values and not the order or number of sends.
        std::map<uint64_t, uint64_t> out;
        for (const gfx::TRecordedCall& c : device_->Calls()) {
            if (c.name == "SetRenderState") out[c.args[0]] = c.args[1];
        }
        return out;
    }
    // Asks the device for the value it holds rather than searching the recorded calls, so the
    // answer does not depend on which draw sent the state. Starting v at 0 gives a defined result
    // if the query leaves it alone.
    uint32_t RenderState(uint32_t state) const {
        uint32_t v = 0;
        device_->GetRenderState(state, v);
        return v;
    }
    uint32_t StageState(uint32_t stage, uint32_t type) const {
        uint32_t v = 0;
        device_->GetTextureStageState(stage, type, v);
        return v;
    }
    uint32_t SamplerState(uint32_t sampler, uint32_t type) const {
        uint32_t v = 0;
        device_->GetSamplerState(sampler, type, v);
        return v;
    }
    // A known starting point for a draw: normal blending, both writes on, no culling, no depth.
    // Tests that loop over cases call it again for each case, so that a flag changed by one row
    // does not leak into the next. The setters only fill the pending state; nothing here replaces
    // the draw that sends it.
    void SetTypicalState() {
        impl_->SetBlendMode(0);
        impl_->SetColorWrite(true);
        impl_->SetAlphaWrite(true);
        impl_->SetAlphaReference(1);
        impl_->SetFilter(1);
        impl_->SetCullMode(1);
        impl_->SetDepthTest(false);
        impl_->SetDepthWrite(false);
        impl_->SetRenderMode(-1);
        for (int s = 0; s < 8; ++s) impl_->SetAddressing(0, 0, s);
    }
    // Draws an opaque white 8 x 8 quad as a fan of four vertices, which makes two triangles. What
    // matters to most callers is the side effect: Draw brings the device up to date with the
    // pending state first.
    void DrawSprite() {
        TSpriteVertex v[4] = {{0, 0, 0, 0xFFFFFFFF, 0, 0},
                              {8, 0, 0, 0xFFFFFFFF, 1, 0},
                              {8, 8, 0, 0xFFFFFFFF, 1, 1},
                              {0, 8, 0, 0xFFFFFFFF, 0, 1}};
        impl_->Draw(gfx::kPrimTriangleFan, TVertexSet::FromSpriteVertices(v, 4));
    }

    // Members are destroyed in reverse order, so the device declared first outlives the renderer
    // declared after it.
    std::unique_ptr<gfx::TRecordingDevice> device_;
    std::unique_ptr<TRendererImpl> impl_;
};

TEST_F(RendererImplRecording, IdenticalStateSendsNothingTheSecondTime) {
    SetTypicalState();
    DrawSprite();
    // Guards the zeros below: if the first draw had sent nothing either, finding nothing after the
    // second would prove nothing.
    EXPECT_GT(device_->CountCalls("SetRenderState"), 5u);
    device_->ClearCalls();
    DrawSprite();
    EXPECT_EQ(device_->CountCalls("SetTextureStageState"), 0u);
    EXPECT_EQ(device_->CountCalls("SetSamplerState"), 0u);
    EXPECT_EQ(device_->CountCalls("DrawPrimitiveUP"), 1u);
    // Only lighting off goes through the cache again, and the cache drops it.
    EXPECT_EQ(device_->CountCalls("SetRenderState"), 0u);
}

TEST_F(RendererImplRecording, LossAndResetSendEveryStateAgain) {
    SetTypicalState();
    DrawSprite();
    // Covers everything recorded since the device was made, set-up included. A render state sent
    // by the constructor or SetScreenSize therefore also has to be sent again by the draw after
    // the reset, or the maps differ.
    const auto first = RenderStatesSent();
    const size_t firstStages = device_->CountCalls("SetTextureStageState");
    const size_t firstSamplers = device_->CountCalls("SetSamplerState");

    device_->SimulateLoss();
    // BeginScene reports the loss by returning false, and the renderer then counts as lost until
    // the reset events have arrived.
    EXPECT_FALSE(impl_->BeginScene());
    EXPECT_TRUE(impl_->IsLost());
    EXPECT_FALSE(impl_->IsDeviceOk());
    device_->ClearCalls();
    DrawSprite();  // nothing while lost
    EXPECT_TRUE(device_->Calls().empty());

    // The lost event comes before the device's Reset and the two reset events come after it. No
    // setter runs again before the next draw, so the pending state has to survive all three
    // events; only the record of what the device already holds is dropped.
    impl_->OnDeviceEvent(TRendererImpl::kDeviceLost);
    device_->Reset(64, 48);
    impl_->OnDeviceEvent(TRendererImpl::kDeviceResetBegins);
    impl_->OnDeviceEvent(TRendererImpl::kDeviceResetDone);
    EXPECT_FALSE(impl_->IsLost());  // the reset clears the flag
    EXPECT_TRUE(impl_->BeginScene());
    device_->ClearCalls();
    DrawSprite();
    // The map compares values; the two counts below show that stage and sampler states are
    // repeated in full as well, not just those that differ from the device's defaults.
    EXPECT_EQ(RenderStatesSent(), first);
    EXPECT_EQ(device_->CountCalls("SetTextureStageState"), firstStages);
    EXPECT_EQ(device_->CountCalls("SetSamplerState"), firstSamplers);
    // And the device holds them: blending as mode 0 wants.
    EXPECT_EQ(RenderState(gfx::kRsAlphaBlendEnable), 1u);
    EXPECT_EQ(RenderState(gfx::kRsSrcBlend), uint32_t(gfx::kBlendSrcAlpha));
}

// The cube map exists only between a reset and the following loss. Constructing the renderer does
// not create it, so callers have to be ready for an empty pointer before the first reset and after
// a loss.
TEST_F(RendererImplRecording, ResetCreatesTheNormalisationCubeMap) {
    EXPECT_FALSE(impl_->GetNormalisationCubeMap());
    impl_->OnDeviceEvent(TRendererImpl::kDeviceResetBegins);
    impl_->OnDeviceEvent(TRendererImpl::kDeviceResetDone);
    ASSERT_TRUE(impl_->GetNormalisationCubeMap());
    EXPECT_TRUE(impl_->GetNormalisationCubeMap()->IsCube());
    impl_->OnDeviceEvent(TRendererImpl::kDeviceLost);
    EXPECT_FALSE(impl_->GetNormalisationCubeMap());
}

TEST(RendererImplCubeMap, TexelsHoldTheUnitVectorThroughThem) {
    // Face centres point along their axis: 127 * (d + 1) per component.
    struct Case {
        uint32_t face;
        int r, g, b;
    };
    // Faces run +x, -x, +y, -y, +z, -z, and red, green and blue hold x, y and z. Face 3 looks
    // along -y, so its green is 127 * (-1 + 1) = 0, while the two zero components give 127 * (0 +
    // 1) = 127.
    const Case cases[] = {{0, 254, 127, 127}, {1, 0, 127, 127},   {2, 127, 254, 127},
                          {3, 127, 0, 127},   {4, 127, 127, 254}, {5, 127, 127, 0}};
    for (const Case& c : cases) {
        // Texels 63 and 64 straddle the centre; their mean is the axis.
        const uint32_t a = NormalisationCubeTexel(c.face, 63, 63), b = NormalisationCubeTexel(c.face, 64, 64);
        // The integer division can drop half a unit, and each texel was itself converted to whole
        // bytes; the tolerance of 1 in the checks takes up both.
        auto mid = [&](int shift) { return (int((a >> shift) & 0xFF) + int((b >> shift) & 0xFF)) / 2; };
        EXPECT_NEAR(mid(16), c.r, 1) << "face " << c.face;
        EXPECT_NEAR(mid(8), c.g, 1) << "face " << c.face;
        EXPECT_NEAR(mid(0), c.b, 1) << "face " << c.face;
    }
    // A corner texel of +z: towards (-1, +1, 1) (top-left, y up), normalised.
    const uint32_t corner = NormalisationCubeTexel(4, 0, 0);
    // With all three components equal in size, each is 1 / sqrt(3) = 0.577. Red is then 127 *
    // 0.423 = 53.7, and green and blue are 127 * 1.577 = 200.3. The texel's centre lies slightly
    // inside the corner, hence the tolerance of 2.
    const float d = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(int((corner >> 16) & 0xFF), 127.0f * (1 - d), 2);
    EXPECT_NEAR(int((corner >> 8) & 0xFF), 127.0f * (1 + d), 2);
    EXPECT_NEAR(int(corner & 0xFF), 127.0f * (1 + d), 2);
}

TEST_F(RendererImplRecording, BlendModesSetTheirDeviceStates) {
    // One row gives the blend mode and the two write flags, followed by the device states expected
    // after a draw. src and dst only count where blend is 1.
    struct Case {
        int32_t mode;
        bool colorWrite, alphaWrite;
        uint32_t separate, blend, src, dst, srcAlpha, dstAlpha;
        uint32_t alphaArg1, alphaOp;
    };
    using namespace gfx;
    // The alpha factors follow the alpha-write flag: one and zero replace the target's alpha, zero
    // and one keep it, and mode 6 has a pair of its own while writing is on. The last row switches
    // colour writing off, which is done by blending with zero and one, so it needs separate alpha
    // blending even in mode 0.
    const Case cases[] = {
        {0, true, true, 0, 1, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOne, kBlendZero, kTaTexture, kTopModulate},
        {1, true, true, 0, 0, 0, 0, kBlendOne, kBlendZero, kTaTFactor, kTopSelectArg1},
        {2, true, false, 0, 1, kBlendSrcAlpha, kBlendOne, kBlendZero, kBlendOne, kTaTexture, kTopModulate},
        {3, true, true, 0, 1, kBlendZero, kBlendInvSrcColor, kBlendOne, kBlendZero, kTaTFactor, kTopSelectArg1},
        {4, true, true, 0, 1, kBlendZero, kBlendSrcColor, kBlendOne, kBlendZero, kTaTexture, kTopModulate},
        {5, true, true, 1, 1, kBlendOne, kBlendZero, kBlendOne, kBlendZero, kTaTexture, kTopSelectArg1},
        {5, true, false, 1, 1, kBlendOne, kBlendZero, kBlendZero, kBlendOne, kTaTexture, kTopSelectArg1},
        {6, true, true, 1, 1, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendSrcAlphaSat, kBlendDestAlpha, kTaTexture,
         kTopModulate},
        {6, true, false, 1, 1, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendZero, kBlendOne, kTaTexture, kTopModulate},
        {0, false, true, 1, 1, kBlendZero, kBlendOne, kBlendOne, kBlendZero, kTaTexture, kTopModulate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " C " << c.colorWrite << " A " << c.alphaWrite);
        SetTypicalState();
        impl_->SetBlendMode(c.mode);
        impl_->SetColorWrite(c.colorWrite);
        impl_->SetAlphaWrite(c.alphaWrite);
        DrawSprite();
        EXPECT_EQ(RenderState(kRsSeparateAlphaBlendEnable), c.separate);
        EXPECT_EQ(RenderState(kRsAlphaBlendEnable), c.blend);
        // Mode 1 switches blending off, and its colour factors are then without effect, so the
        // zeros in its row are not compared.
        if (c.blend) {
            EXPECT_EQ(RenderState(kRsSrcBlend), c.src);
            EXPECT_EQ(RenderState(kRsDestBlend), c.dst);
        }
        // These two are checked even where separate alpha blending is off, because they are sent
        // for every mode. Direct3D uses them only while separate blending is enabled.
        EXPECT_EQ(RenderState(kRsSrcBlendAlpha), c.srcAlpha);
        EXPECT_EQ(RenderState(kRsDestBlendAlpha), c.dstAlpha);
        EXPECT_EQ(StageState(0, kTssAlphaArg1), c.alphaArg1);
        EXPECT_EQ(StageState(0, kTssAlphaOp), c.alphaOp);
        // Modes 1 and 3 take their alpha from the texture factor, so opaque white here means an
        // alpha of 1 for them. It has to hold after every mode.
        EXPECT_EQ(RenderState(kRsTextureFactor), 0xFFFFFFFFu);
    }
}

TEST_F(RendererImplRecording, ChangingOnlyAlphaWriteResendsTheBlendStates) {
    SetTypicalState();
    impl_->SetBlendMode(5);
    DrawSprite();
    device_->ClearCalls();
    // The mode stays 5, so a check on the mode alone would find nothing to do. The alpha factors
    // depend on this flag too, and the change has to send them again.
    impl_->SetAlphaWrite(false);
    DrawSprite();
    const auto sent = RenderStatesSent();
    // at() throws for a state that was not sent, so a missing call fails the test instead of
    // reading as 0.
    EXPECT_EQ(sent.at(gfx::kRsSrcBlendAlpha), uint64_t(gfx::kBlendZero));
    EXPECT_EQ(sent.at(gfx::kRsDestBlendAlpha), uint64_t(gfx::kBlendOne));
}

TEST_F(RendererImplRecording, UnknownBlendModeIsLoggedAndKeepsTheFirstStep) {
    SetTypicalState();
    // 9 lies outside the modes 0 to 6 covered above. The alpha factors that come from the write
    // flag go out all the same, here one for the source because alpha writing is on, and the
    // applied state records the 9 as it was given.
    impl_->SetBlendMode(9);
    DrawSprite();
    EXPECT_EQ(RenderState(gfx::kRsSrcBlendAlpha), uint32_t(gfx::kBlendOne));
    EXPECT_EQ(impl_->GetAppliedState().blendMode, 9);
}

TEST_F(RendererImplRecording, DepthAndCullTranslation) {
    struct Case {
        bool test, write;
        uint32_t zEnable, zWrite, zFunc;
    };
    // In Direct3D a disabled depth buffer is not written either. Writing without testing therefore
    // needs the depth buffer enabled with a comparison that lets every pixel through, as in the
    // second row; it is disabled only when both flags are off.
    const Case cases[] = {{false, false, 0, 0, gfx::kCmpAlways},
                          {false, true, 1, 1, gfx::kCmpAlways},
                          {true, false, 1, 0, gfx::kCmpLessEqual},
                          {true, true, 1, 1, gfx::kCmpLessEqual}};
    for (const Case& c : cases) {
        SetTypicalState();
        impl_->SetDepthTest(c.test);
        impl_->SetDepthWrite(c.write);
        DrawSprite();
        EXPECT_EQ(RenderState(gfx::kRsZEnable), c.zEnable);
        EXPECT_EQ(RenderState(gfx::kRsZWriteEnable), c.zWrite);
        EXPECT_EQ(RenderState(gfx::kRsZFunc), c.zFunc);
    }
    // Mode 1 and the unknown mode 7 both end as no culling, so an unexpected value shows both
    // sides of a triangle instead of hiding one.
    const std::pair<int32_t, uint32_t> culls[] = {
        {2, gfx::kCullCW}, {3, gfx::kCullCCW}, {1, gfx::kCullNone}, {7, gfx::kCullNone}};
    for (auto [mode, expected] : culls) {
        impl_->SetCullMode(mode);
        DrawSprite();
        EXPECT_EQ(RenderState(gfx::kRsCullMode), expected) << mode;
    }
}

TEST_F(RendererImplRecording, AddressingReachesAllEightSamplers) {
    SetTypicalState();
    // Sends the starting state first, so that the next draw has just the two changed samplers to
    // bring up to date.
    DrawSprite();
    // The arguments are the U mode, the V mode and the sampler. In these two calls 1 comes out as
    // wrap, 2 as mirror and 5 as clamp.
    impl_->SetAddressing(1, 2, 7);
    impl_->SetAddressing(2, 5, 4);
    DrawSprite();
    EXPECT_EQ(SamplerState(7, gfx::kSampAddressU), uint32_t(gfx::kAddressWrap));
    EXPECT_EQ(SamplerState(7, gfx::kSampAddressV), uint32_t(gfx::kAddressMirror));
    EXPECT_EQ(SamplerState(4, gfx::kSampAddressU), uint32_t(gfx::kAddressMirror));
    EXPECT_EQ(SamplerState(4, gfx::kSampAddressV), uint32_t(gfx::kAddressClamp));
    // The cache holds samplers 4..7 too: nothing goes out again.
    device_->ClearCalls();
    DrawSprite();
    EXPECT_EQ(device_->CountCalls("SetSamplerState"), 0u);
}

TEST_F(RendererImplRecording, LightsGrowAndAnIndexPastTheDeviceLimitIsRefused) {
    gfx::TGfxCaps caps;
    caps.maxActiveLights = 4;
    device_->SetCaps(caps);
    TLight light;
    // With a limit of 4 the valid indices are 0 to 3. A refused index must not grow the list
    // either, which the next check confirms.
    EXPECT_FALSE(impl_->SetLight(4, light));
    EXPECT_TRUE(impl_->GetPendingState().lights.empty());
    // Index 2 grows the list to three entries, and 0 and 1 are filled with default lights. These
    // count as real lights: the draw below sends and enables all three.
    EXPECT_TRUE(impl_->SetLight(2, light));
    EXPECT_EQ(impl_->GetPendingState().lights.size(), 3u);
    SetTypicalState();
    DrawSprite();
    EXPECT_EQ(device_->CountCalls("LightEnable"), 3u);
    EXPECT_EQ(device_->CountCalls("SetLight"), 3u);
    device_->ClearCalls();
    // Switching a light off needs only the enable call. Its parameters are not sent again, and the
    // two untouched lights cause no calls at all.
    TLight off;
    off.enabled = false;
    impl_->SetLight(0, off);
    DrawSprite();
    ASSERT_EQ(device_->CountCalls("LightEnable"), 1u);
    EXPECT_EQ(device_->CountCalls("SetLight"), 0u);
    EXPECT_EQ(impl_->GetPendingState().lights.size(), 3u);  // never shrinks
}

TEST_F(RendererImplRecording, OnlyRenderModeFourDrawsWireframeAndRestoresSolid) {
    SetTypicalState();
    // Vertices with normals are drawn lit, which is why lighting is expected to be 1 below; a
    // sprite draw turns it off.
    TNormalVertex v[3] = {};
    for (int32_t mode : {0, 1, 2, 4, 5}) {
        impl_->SetRenderMode(mode);
        device_->ClearCalls();
        impl_->Draw(gfx::kPrimTriangleList, TVertexSet::FromNormalVertices(v, 3));
        // Collects the fill modes in the order they were sent, because the order is the point:
        // wireframe before the primitive and solid after it, inside the same Draw. Later draws
        // then find solid filling without having to ask for it.
        std::vector<uint64_t> fills;
        for (const gfx::TRecordedCall& c : device_->Calls()) {
            if (c.name == "SetRenderState" && c.args[0] == gfx::kRsFillMode) fills.push_back(c.args[1]);
        }
        if (mode == 4) {
            EXPECT_EQ(fills, (std::vector<uint64_t>{gfx::kFillWireframe, gfx::kFillSolid}));
        } else {
            EXPECT_TRUE(fills.empty()) << "mode " << mode;
        }
        EXPECT_EQ(RenderState(gfx::kRsFillMode), uint32_t(gfx::kFillSolid));
        EXPECT_EQ(RenderState(gfx::kRsLighting), 1u);
    }
}

TEST_F(RendererImplRecording, PrimitiveCountsAndTooFewVerticesDrawNothing) {
    struct Case {
        int32_t primitive;
        uint32_t count, primitives;
    };
    // The primitives are points (n), line list (n / 2), line strip (n - 1), triangle list (n / 3),
    // strip and fan (n - 2 each). Seven vertices in a triangle list make 2 triangles and leave one
    // over. The last two rows guard the subtraction: in unsigned arithmetic 1 - 2 would wrap to a
    // huge count, so the answer has to be 0.
    const Case cases[] = {{1, 5, 5}, {2, 5, 2}, {3, 5, 4}, {4, 7, 2}, {5, 5, 3}, {6, 5, 3}, {6, 1, 0}, {3, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(impl_->PrepareDraw(kVertexSprite, c.primitive, c.count), c.primitives)
            << c.primitive << " x " << c.count;
    }
    // The same rule seen from Draw: a fan of one vertex has no triangle, and the device gets no
    // draw call at all rather than one with a count of 0.
    TSpriteVertex one[1] = {};
    device_->ClearCalls();
    impl_->Draw(gfx::kPrimTriangleFan, TVertexSet::FromSpriteVertices(one, 1));
    EXPECT_EQ(device_->CountCalls("DrawPrimitiveUP"), 0u);
}

TEST_F(RendererImplRecording, FillRectIntoATextureStaysInsideTheImage) {
    auto texture = MakeSurfaceTexture(4, 4, false);
    uint32_t* pixels = nullptr;
    int pitch = 0;
    // The pitch counts pixels, not bytes, since it indexes a uint32_t pointer. It may exceed the
    // image width, so rows are always stepped by it and never by 4.
    ASSERT_TRUE(texture->Lock(&pixels, &pitch, kLockReadWrite));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) pixels[y * pitch + x] = 0;
    texture->Unlock();
    // Reaches far past the right and bottom edges (and starts left of the image).
    impl_->FillRect(-3, 2, 100, 100, TColor(1, 0, 0, 1), texture);
    ASSERT_TRUE(texture->Lock(&pixels, &pitch, kLockReadOnly));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(pixels[y * pitch + x], y >= 2 ? 0xFFFF0000u : 0u) << x << "," << y;
    }
    texture->Unlock();
}

TEST_F(RendererImplRecording, RenderTargetPassRefusesOtherTexturesWithoutTouchingTheDevice) {
    // The false makes an ordinary texture that cannot be drawn into; the null pointer below is the
    // other refused case. Both are turned down before any device call, so a caller who gets false
    // has nothing to undo.
    auto plain = MakeSurfaceTexture(8, 8, false);
    device_->ClearCalls();
    EXPECT_FALSE(impl_->BeginRenderTarget(plain));
    EXPECT_FALSE(impl_->BeginRenderTarget(TImplTexturePtr()));
    EXPECT_TRUE(device_->Calls().empty());
}

TEST_F(RendererImplRecording, FailingBeginRenderTargetUndoesWhatItSet) {
    auto target = MakePaddedSurfaceTexture(*device_, 32, 16, true);
    gfx::TSurfacePtr before;
    device_->GetRenderTarget(0, before);
    gfx::TSurfacePtr depthBefore;
    device_->GetDepthStencilSurface(depthBefore);
    const TRect screen = impl_->GetScreenRect();
    // A viewport other than the full screen, so that putting back the default instead of the
    // previous rectangle would be noticed.
    impl_->SetViewport(TRect(4, 4, 40, 30));
    gfx::TViewport vpBefore;
    device_->GetViewport(vpBefore);

    // Makes the scene the step that fails, so the pass has to put back the target, depth surface,
    // screen rectangle and viewport. The checks below compare all four, and the viewport both in
    // the renderer and on the device.
    device_->FailNext("BeginScene", kDevErrFail);
    EXPECT_FALSE(impl_->BeginRenderTarget(target));

    gfx::TSurfacePtr after, depthAfter;
    device_->GetRenderTarget(0, after);
    device_->GetDepthStencilSurface(depthAfter);
    EXPECT_EQ(after, before);
    EXPECT_EQ(depthAfter, depthBefore);
    EXPECT_EQ(impl_->GetScreenRect(), screen);
    EXPECT_EQ(impl_->GetViewport(), TRect(4, 4, 40, 30));
    gfx::TViewport vpAfter;
    device_->GetViewport(vpAfter);
    EXPECT_EQ(vpAfter, vpBefore);
    // The next pass works.
    EXPECT_TRUE(impl_->BeginRenderTarget(target));
    impl_->EndRenderTarget();
}

// A display without cursors (a headless driver) is said once in plain words;
// a device that fails to take the cursor still logs its error.
TEST_F(RendererImplRecording, ACursorTheDisplayCannotShowIsSaidOnceAndAFailureKeepsItsError) {
    // The process id keeps test processes running side by side out of each other's folder. A
    // leftover folder is removed first, since an old log could already hold the lines searched for
    // below.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("hv_cursorlog_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    SetLogFolder(folder.string().c_str());
    // Reads the whole file afresh on each call, so lines written since the last look are included.
    const auto logText = [&folder] {
        std::ifstream in(folder / "logfile.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string plain = "This display has no cursor images: the pointer is not drawn.";
    auto cursor = MakeSurfaceTexture(8, 8, false);
    // The display refuses the cursor twice in a row, and only the first refusal may write the
    // line.
    for (int i = 0; i < 2; ++i) {
        device_->FailNext("SetCursorProperties", kDevErrNotAvailable);
        impl_->SetCursorTexture(cursor, 1, 1);
    }
    std::string log = logText();
    // Looking again from at + 1 finds a second copy if there is one. If the line is missing, at is
    // npos and at + 1 wraps to 0, so the second search simply covers the whole text.
    const size_t at = log.find(plain);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(plain, at + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("DX Error"), std::string::npos) << log;

    // A different error on the same call: having said the plain line once must not silence this
    // one.
    device_->FailNext("SetCursorProperties", kDevErrFail);
    impl_->SetCursorTexture(cursor, 1, 1);
    log = logText();
    EXPECT_NE(log.find("DX Error: DEVERR_FAIL"), std::string::npos) << log;
    // The log folder is a global setting, so it is taken back before the folder it points to is
    // deleted.
    SetLogFolder(nullptr);
    std::filesystem::remove_all(folder);
}

TEST_F(RendererImplRecording, SmallImageInLargerDeviceTextureGetsItsOwnDepthSurface) {
    // An 800 x 600 image in a 1024 x 1024 device texture. Direct3D wants a depth surface at least
    // as large as the target, and the one belonging to the 64 x 48 back buffer is too small, so
    // the pass has to create its own in the size of the texture and not of the image.
    auto target = MakePaddedSurfaceTexture(*device_, 800, 600, true);
    gfx::TSurfacePtr depthBefore;
    device_->GetDepthStencilSurface(depthBefore);
    device_->ClearCalls();
    ASSERT_TRUE(impl_->BeginRenderTarget(target));
    bool made = false;
    for (const gfx::TRecordedCall& c : device_->Calls()) {
        if (c.name == "CreateDepthStencilSurface") {
            EXPECT_EQ(c.args[0], 1024u);
            EXPECT_EQ(c.args[1], 1024u);
            EXPECT_EQ(c.args[2], uint64_t(gfx::kFmtD16));
            made = true;
        }
    }
    EXPECT_TRUE(made);
    // Screen and viewport take the size of the image, so drawing keeps out of the padding to its
    // right and below it.
    EXPECT_EQ(impl_->GetScreenRect(), TRect(0, 0, 800, 600));
    EXPECT_EQ(impl_->GetViewport(), TRect(0, 0, 800, 600));
    gfx::TSurfacePtr during;
    device_->GetDepthStencilSurface(during);
    EXPECT_NE(during, depthBefore);
    // Closing the pass brings back the earlier depth surface and the 64 x 48 screen and viewport.
    impl_->EndRenderTarget();
    gfx::TSurfacePtr depthAfter;
    device_->GetDepthStencilSurface(depthAfter);
    EXPECT_EQ(depthAfter, depthBefore);
    EXPECT_EQ(impl_->GetScreenRect(), TRect(0, 0, 64, 48));
    EXPECT_EQ(impl_->GetViewport(), TRect(0, 0, 64, 48));
}

TEST_F(RendererImplRecording, ViewportIsClippedToTheScreen) {
    struct Case {
        TRect rect;
        gfx::TViewport expected;
    };
    // The rectangles are edges, while the device viewport is position, size and depth range: 10,
    // 5, 30, 20 becomes 20 wide and 15 high at 10, 5. In the last row right lies left of left, and
    // the negative size becomes 0 instead of wrapping.
    const Case cases[] = {
        {{10, 5, 30, 20}, {10, 5, 20, 15, 0, 1}},
        {{-5, -5, 100, 100}, {0, 0, 64, 48, 0, 1}},
        {{70, 50, 90, 60}, {63, 47, 1, 1, 0, 1}},  // pulled back to the last column and row
        {{20, 20, 10, 10}, {20, 20, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        impl_->SetViewport(c.rect);
        gfx::TViewport vp;
        device_->GetViewport(vp);
        EXPECT_EQ(vp, c.expected) << c.rect.left << "," << c.rect.top;
        // The renderer answers with the rectangle it was given, not with the clipped one the
        // device uses.
        EXPECT_EQ(impl_->GetViewport(), c.rect);
    }
    // When the device refuses, the renderer keeps its previous rectangle. That is the last row of
    // the table above, so changing the order of the rows changes the expected value here.
    device_->FailNext("SetViewport", kDevErrInvalidCall);
    impl_->SetViewport(TRect(1, 1, 2, 2));
    EXPECT_EQ(impl_->GetViewport(), TRect(20, 20, 10, 10));

    // A window shrunk below the picture: the back buffer is smaller until the
    // display follows, and the viewport keeps inside it.
    ASSERT_EQ(device_->Reset(40, 30), kDevOk);
    impl_->SetViewport(TRect(0, 0, 64, 48));
    gfx::TViewport vp;
    device_->GetViewport(vp);
    EXPECT_EQ(vp, (gfx::TViewport{0, 0, 40, 30, 0, 1}));
    EXPECT_EQ(impl_->GetViewport(), TRect(0, 0, 64, 48));
}

TEST_F(RendererImplRecording, ScissorTestOnlyWhenTheRectangleIsInsideTheScreen) {
    // A scissor that covers the whole screen cuts nothing, so the test stays off. One row less
    // turns it on, and a rectangle reaching past every edge turns it off again.
    impl_->SetScissor(TRect(0, 0, 64, 48));
    EXPECT_EQ(RenderState(gfx::kRsScissorTestEnable), 0u);
    impl_->SetScissor(TRect(0, 0, 64, 47));
    EXPECT_EQ(RenderState(gfx::kRsScissorTestEnable), 1u);
    TRect s;
    device_->GetScissorRect(s);
    EXPECT_EQ(s, TRect(0, 0, 64, 47));
    impl_->SetScissor(TRect(-10, -10, 100, 100));
    EXPECT_EQ(RenderState(gfx::kRsScissorTestEnable), 0u);
}

TEST_F(RendererImplRecording, ClearDepthCoversTheScreenAndKeepsTheViewport) {
    // A Direct3D clear is limited to the current viewport. ClearDepth therefore has to widen it to
    // the screen and put it back afterwards; a small viewport makes both steps visible.
    impl_->SetViewport(TRect(4, 4, 20, 10));
    gfx::TViewport before;
    device_->GetViewport(before);
    device_->ClearCalls();
    impl_->ClearDepth(0.5f);
    std::vector<std::vector<uint64_t>> viewports;
    bool cleared = false;
    // The calls are walked in the order they were made. When the clear is reached, exactly one
    // viewport may have been set, the full 64 x 48 one; the call that restores the old rectangle
    // comes later and is not counted yet.
    for (const gfx::TRecordedCall& c : device_->Calls()) {
        if (c.name == "SetViewport") viewports.push_back(c.args);
        if (c.name == "Clear") {
            cleared = true;
            EXPECT_EQ(c.args[2], uint64_t(gfx::kClearZBuffer));
            ASSERT_EQ(viewports.size(), 1u);
            EXPECT_EQ(viewports[0][2], 64u);
            EXPECT_EQ(viewports[0][3], 48u);
        }
    }
    EXPECT_TRUE(cleared);
    gfx::TViewport after;
    device_->GetViewport(after);
    EXPECT_EQ(after, before);
}

// A full screen wider than the game: the 64 x 48 picture at 1.5 times, 30
// pixels in from the back buffer's left edge. Viewports, clip rectangles and
// the depth clear land where the picture is drawn.
TEST_F(RendererImplRecording, ScreenRectanglesFollowTheScaledPicture) {
    // The display settings are static and shared with other tests, so the old ones are kept here
    // and put back at the end.
    const TRenderDisplay kept = TRenderer::GetDisplay();
    TRenderDisplay display = kept;
    display.letterboxX = 30;
    display.pictureScale = 1.5f;
    TRenderer::SetDisplay(display);
    // 48 rows at 1.5 make 72. The picture is 64 * 1.5 = 96 wide, and 30 pixels on either side
    // bring the screen to 156.
    ASSERT_EQ(device_->Reset(156, 72), kDevOk);  // the screen around the picture
    struct Case {
        TRect viewport;
        gfx::TViewport expected;
    };
    // Edges are scaled and rounded, and the size is their difference. For the second row left is
    // 30 + 10 * 1.5 = 45 and right is 30 + 30 * 1.5 = 75, so the width is 30. In the third, top is
    // 7.5, rounded to 8, and bottom is 9. Scaling the size on its own would give 1.5, and rounding
    // that to 2 would overlap the next rectangle.
    const Case cases[] = {
        {{0, 0, 64, 48}, {30, 0, 96, 72, 0, 1}},
        {{10, 4, 30, 20}, {45, 6, 30, 24, 0, 1}},
        {{11, 5, 12, 6}, {47, 8, 1, 1, 0, 1}},  // 46.5 and 48 rounded: neighbours stay neighbours
    };
    for (const Case& c : cases) {
        impl_->SetViewport(c.viewport);
        gfx::TViewport vp;
        device_->GetViewport(vp);
        EXPECT_EQ(vp, c.expected) << c.viewport.left << "," << c.viewport.top;
        EXPECT_EQ(impl_->GetViewport(), c.viewport);  // the game's own rectangle
    }
    // Right becomes 30 + 96 = 126 and bottom 47 * 1.5 = 70.5, rounded to 71. The scissor is a
    // rectangle of edges on the device too, so no size is formed.
    impl_->SetScissor(TRect(0, 0, 64, 47));
    TRect scissor;
    device_->GetScissorRect(scissor);
    EXPECT_EQ(scissor, TRect(30, 0, 126, 71));

    device_->ClearCalls();
    impl_->ClearDepth(1.0f);
    std::vector<uint64_t> cleared;
    for (const gfx::TRecordedCall& c : device_->Calls()) {
        // Keeps just the first viewport, the one set for the clear; the one that restores the old
        // rectangle follows it.
        if (c.name == "SetViewport" && cleared.empty()) cleared = c.args;
    }
    ASSERT_GE(cleared.size(), 4u);
    EXPECT_EQ(cleared[0], 30u);
    EXPECT_EQ(cleared[1], 0u);
    EXPECT_EQ(cleared[2], 96u);
    EXPECT_EQ(cleared[3], 72u);
    TRenderer::SetDisplay(kept);
}

TEST_F(RendererImplRecording, TextureFormatsAreTheFirstSupported) {
    EXPECT_TRUE(ChooseTextureFormats(device_.get()));
    EXPECT_EQ(GetAlphaTextureFormat(), uint32_t(gfx::kFmtA8R8G8B8));
    EXPECT_EQ(GetOpaqueTextureFormat(), uint32_t(gfx::kFmtX8R8G8B8));
    // Support is asked for each use separately. Losing A8R8G8B8 as a render target moves only the
    // alpha render target format, while ordinary alpha textures keep it. The opaque format loses
    // its plain use and has to move on to another.
    device_->SetFormatSupported(gfx::kFmtA8R8G8B8, gfx::kUsageRenderTarget, false);
    device_->SetFormatSupported(gfx::kFmtX8R8G8B8, 0, false);
    ChooseTextureFormats(device_.get());
    EXPECT_EQ(GetAlphaTextureFormat(), uint32_t(gfx::kFmtA8R8G8B8));
    EXPECT_NE(GetAlphaRenderTargetFormat(), uint32_t(gfx::kFmtA8R8G8B8));
    EXPECT_NE(GetOpaqueTextureFormat(), uint32_t(gfx::kFmtX8R8G8B8));
    // Without a device there is nothing to ask and the call returns false. The formats are kept
    // outside the renderer object, so they are chosen once more with a device before the test
    // ends.
    EXPECT_FALSE(ChooseTextureFormats(nullptr));
    ChooseTextureFormats(device_.get());
}

TEST_F(RendererImplRecording, ParametersAndTextureMemory) {
    EXPECT_EQ(impl_->GetParameter("gfxnull"), TString("0"));
    EXPECT_EQ(impl_->GetParameter("other"), TString());
    EXPECT_EQ(impl_->AddTextureMemory(1000), 1000u);
    // The total is a running sum that stops at 0: 1000 - 400 leaves 600, and taking 5000 from that
    // gives 0 instead of wrapping around to a huge unsigned number.
    EXPECT_EQ(impl_->AddTextureMemory(-400), 600u);
    EXPECT_EQ(impl_->AddTextureMemory(-5000), 0u);
    // gfxnull is 1 while no device is set, and a scene cannot begin then. The device is put back
    // at the end because the fixture takes the renderer down with it still current.
    gfx::SetDevice(nullptr);
    EXPECT_EQ(impl_->GetParameter("gfxnull"), TString("1"));
    EXPECT_FALSE(impl_->BeginScene());
    gfx::SetDevice(device_.get());
}

TEST(RendererImplFrontEnd, FailedPassLeavesViewportStackAndTargetAsTheyWere) {
    auto device = gfx::CreateRecordingDevice(64, 48);
    gfx::SetDevice(device.get());
    {
        // The inner block ends before the device does, so the textures and surfaces created in it
        // are released while their device still exists.
        TRenderer* r = GetRenderer();
        r->GetImpl()->SetScreenSize(64, 48);
        r->SetViewport(TRect(2, 2, 30, 20));
        // Opening a pass puts a viewport on the stack and closing it takes it off. A pass that
        // fails to open gets no matching end, so the depth has to be back at this value without
        // one.
        const size_t depth = r->GetViewportDepth();
        gfx::TSurfacePtr before;
        device->GetRenderTarget(0, before);
        auto target = MakeSurfaceTexture(16, 16, true);

        device->FailNext("BeginScene", kDevErrFail);
        EXPECT_FALSE(r->BeginRenderTarget(target));
        EXPECT_EQ(r->GetViewportDepth(), depth);
        EXPECT_EQ(r->GetViewport(), TRect(2, 2, 30, 20));
        EXPECT_EQ(r->GetImpl()->GetScreenRect(), TRect(0, 0, 64, 48));
        gfx::TSurfacePtr after;
        device->GetRenderTarget(0, after);
        EXPECT_EQ(after, before);

        // The pass works through the front end once the device lets it.
        ASSERT_TRUE(r->BeginRenderTarget(target));
        // During the pass the viewport is the whole 16 x 16 target; ending it brings back the
        // caller's rectangle.
        EXPECT_EQ(r->GetViewport(), TRect(0, 0, 16, 16));
        r->EndRenderTarget();
        EXPECT_EQ(r->GetViewport(), TRect(2, 2, 30, 20));
        EXPECT_EQ(r->GetViewportDepth(), depth);
        // The front end is a shared object that outlives the test unless released, and it has to
        // go while its device is still current.
        ReleaseRenderer();
    }
    gfx::SetDevice(nullptr);
}

TEST(RendererImplFrontEnd, CaptureTextureReceivesOneFrameAndIsCleared) {
    auto device = gfx::CreateRecordingDevice(32, 16);
    gfx::SetDevice(device.get());
    {
        TRenderer* r = GetRenderer();
        r->GetImpl()->SetScreenSize(32, 16);
        auto capture = MakeSurfaceTexture(32, 16, false);
        // The texture works as a request for one frame: a completed draw fills it from the back
        // buffer and then clears the pointer. The second frame finds no request, so the count of
        // copies stays at 1.
        r->GetDrawState()->captureTexture = capture;
        ASSERT_TRUE(r->BeginDraw());
        r->EndDraw();
        EXPECT_EQ(device->CountCalls("GetRenderTargetData"), 1u);
        EXPECT_FALSE(r->GetCaptureTexture());
        ASSERT_TRUE(r->BeginDraw());
        r->EndDraw();
        EXPECT_EQ(device->CountCalls("GetRenderTargetData"), 1u);

        // A texture without a device surface stays set for the next frame.
        auto orphan = MakeSurfaceTexture(32, 16, false);
        orphan->Release();  // as at a device loss
        // With no device surface to copy into, the request is not used up and the pointer stays,
        // so a later frame can serve it once the texture is back.
        r->GetDrawState()->captureTexture = orphan;
        ASSERT_TRUE(r->BeginDraw());
        r->EndDraw();
        EXPECT_EQ(r->GetCaptureTexture(), orphan);
        // Nothing else would clear this request, so it is dropped by hand before the renderer is
        // released.
        r->GetDrawState()->captureTexture.reset();
        ReleaseRenderer();
    }
    gfx::SetDevice(nullptr);
}

TEST(RendererImplLifetime, SingletonPointerFollowsTheObject) {
    // Depends on the earlier tests as well: each has to have destroyed its renderer, or a pointer
    // would still be registered here.
    EXPECT_EQ(GetRendererImpl(), nullptr);
    {
        TRendererImpl impl;
        EXPECT_EQ(GetRendererImpl(), &impl);
        // The frame loop's device callbacks reach the implementation.
        OnDxutDeviceLost(nullptr);
        EXPECT_EQ(impl.GetLastDeviceEvent(), 4u);
        // A fresh state holds values that the states set in these tests do not use: -1 as blend
        // mode, 2 for a flag that is otherwise off or on, and an alpha far below 0. Compared with
        // a real state it comes out different, so the first draw sends everything.
        TRenderState fresh;
        EXPECT_EQ(fresh.blendMode, -1);
        EXPECT_EQ(fresh.depthWrite, 2);
        EXPECT_EQ(fresh.material.ambient.alpha, -100.0f);
    }
    EXPECT_EQ(GetRendererImpl(), nullptr);
}

// ---- OpenGL over SDL's offscreen driver --------------------------------------------

class RendererImplGl : public ::testing::Test {
protected:
    static constexpr int kSize = 16;

    void SetUp() override {
        // The final 0 keeps a driver already chosen in the environment; offscreen is only the
        // default for machines without a display.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // A skip here leaves out the test body, but TearDown still runs, with whatever had been
        // created by then.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
        // SDL reads these attributes when the window and context are created, so they have to be
        // set before both.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window_ = SDL_CreateWindow("t", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window_ == nullptr) GTEST_SKIP() << "no GL window: " << SDL_GetError();
        // SDL makes the new context current, which the OpenGL device needs from its creation on.
        context_ = SDL_GL_CreateContext(window_);
        if (context_ == nullptr) GTEST_SKIP() << "no GL context: " << SDL_GetError();
        gfx::TGlDeviceParams params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 48;
        device_ = gfx::CreateGlDevice(params);
        if (!device_) GTEST_SKIP() << "no GL device";
        gfx::SetDevice(device_.get());
        impl_ = std::make_unique<TRendererImpl>();
        impl_->SetScreenSize(64, 48);
        // Created only after the device is set, because the test needs a texture that really
        // exists on the device; the check below makes sure of that.
        target_ = MakeSurfaceTexture(kSize, kSize, true);
        ASSERT_TRUE(test::DeviceTextureOf(target_));
    }
    // Goes from the users to the used: renderer, texture, device, and the context last, because
    // OpenGL objects can only be deleted while their context is current. The null checks cover a
    // SetUp that stopped early.
    void TearDown() override {
        impl_.reset();
        target_.reset();
        gfx::SetDevice(nullptr);
        device_.reset();
        if (context_ != nullptr) SDL_GL_DeleteContext(context_);
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Opens a pass on the target with the 2D transforms.
    void BeginPass() {
        ASSERT_TRUE(impl_->BeginRenderTarget(target_));
        impl_->SetWorldTransform(TMat4::Identity());
        impl_->SetViewTransform(TMat4::Identity());
        impl_->SetOrtho(0.0f, 1.0f);
        impl_->Begin2dStates();
    }
    // Goes straight to the device, past the renderer's pending state. It clears colour only and
    // leaves depth alone.
    void Clear(uint32_t color) { device_->Clear(0, nullptr, gfx::kClearTarget, color, 1.0f, 0); }
    // Also drops the texture, so a test that wants one has to set it after this call. The default
    // alpha reference of 0 lets every pixel through the alpha test.
    void State(int32_t blend, bool colorWrite, bool alphaWrite, uint8_t alphaRef = 0) {
        impl_->SetTexture(TImplTexturePtr());
        impl_->SetBlendMode(blend);
        impl_->SetColorWrite(colorWrite);
        impl_->SetAlphaWrite(alphaWrite);
        impl_->SetAlphaReference(alphaRef);
        impl_->SetDepthTest(false);
        impl_->SetDepthWrite(false);
        impl_->SetCullMode(1);
        impl_->SetFilter(0);
        impl_->SetRenderMode(-1);
    }
    // The arguments are edges in pixels. The texture coordinates span the whole image, which
    // matters only if a texture has been set.
    void Quad(float l, float t, float r, float b, uint32_t color) {
        TSpriteVertex v[4] = {
            {l, t, 0, color, 0, 0}, {r, t, 0, color, 1, 0}, {r, b, 0, color, 1, 1}, {l, b, 0, color, 0, 1}};
        impl_->Draw(gfx::kPrimTriangleFan, TVertexSet::FromSpriteVertices(v, 4));
    }
    // Called after EndRenderTarget, when the texture is no longer the target being drawn to.
    std::vector<uint32_t> Pixels() { return ReadBack(device_.get(), test::DeviceTextureOf(target_)); }

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    std::unique_ptr<gfx::TDevice> device_;
    std::unique_ptr<TRendererImpl> impl_;
    TTexturePtr target_;
};

TEST_F(RendererImplGl, SpriteQuadCoversExactlyItsPixels) {
    BeginPass();
    Clear(0);
    State(1, true, true);
    Quad(2, 2, 10, 10, 0xFFFFFFFF);
    impl_->EndRenderTarget();
    const auto px = Pixels();
    ASSERT_EQ(px.size(), size_t(kSize * kSize));
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Left and top edges are inside, right and bottom are outside: 2 to 10 covers pixels 2
            // to 9, eight each way. Direct3D 9 and OpenGL place pixel centres differently, and a
            // wrong correction would show here as a missing or extra row or column.
            const bool inside = x >= 2 && x <= 9 && y >= 2 && y <= 9;
            EXPECT_EQ(px[y * kSize + x], inside ? 0xFFFFFFFFu : 0u) << x << "," << y;
        }
    }
}

TEST_F(RendererImplGl, TargetReadsBackWithRowZeroAtTheTop) {
    BeginPass();
    Clear(0xFF000000u);
    State(0, true, true);  // what the last effect left
    impl_->FillRect(0, 0, kSize, 3, TColor(1, 0, 0, 1), TImplTexturePtr());
    impl_->EndRenderTarget();
    const auto px = Pixels();
    ASSERT_EQ(px.size(), size_t(kSize * kSize));
    // OpenGL counts rows from the bottom, so an image that was not turned over would show the red
    // in rows 13 to 15. Rows 2 and 3 pin down the lower edge of the fill, and the last row shows
    // that the red is not at the bottom.
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[2 * kSize + 5], 0xFFFF0000u);
    EXPECT_EQ(px[3 * kSize], 0xFF000000u);
    EXPECT_EQ(px[(kSize - 1) * kSize], 0xFF000000u);
}

TEST_F(RendererImplGl, ClearedTargetKeepsAlphaZeroAndFillWritesItsAlpha) {
    BeginPass();
    Clear(0);
    State(0, true, true);
    // Mode 0 is still set, yet the fill has to arrive unblended. Blending would multiply the alpha
    // by itself, 0x80 * 0x80 / 255 = 0x40, instead of leaving the 0x80 expected below.
    impl_->FillRect(4, 4, 8, 8, TColor::FromColor32(TColor32::FromRaw(0x80204060u)), TImplTexturePtr());
    impl_->EndRenderTarget();
    const auto px = Pixels();
    ASSERT_EQ(px.size(), size_t(kSize * kSize));
    EXPECT_EQ(px[0] >> 24, 0u);
    EXPECT_EQ(px[5 * kSize + 5], 0x80204060u);
    EXPECT_EQ(px[8 * kSize + 8], 0u);
}

TEST_F(RendererImplGl, ClearsStayInsideTheViewport) {
    BeginPass();
    Clear(0);
    // OpenGL's own clear ignores the viewport, while Direct3D's is limited to it, so the OpenGL
    // device has to restrict the second clear itself.
    impl_->SetViewport(TRect(4, 2, 8, 6));
    Clear(0xFF00FF00u);
    impl_->EndRenderTarget();
    const auto px = Pixels();
    ASSERT_EQ(px.size(), size_t(kSize * kSize));
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const bool inside = x >= 4 && x < 8 && y >= 2 && y < 6;
            EXPECT_EQ(px[y * kSize + x], inside ? 0xFF00FF00u : 0u) << x << "," << y;
        }
    }
}

// Direct3D blend factors applied to one channel (0..1).
float Factor(uint32_t f, float s, float sa, float d, float da, bool alphaChannel) {
    switch (f) {
        case gfx::kBlendZero: return 0;
        case gfx::kBlendOne: return 1;
        case gfx::kBlendSrcColor: return s;
        case gfx::kBlendInvSrcColor: return 1 - s;
        case gfx::kBlendSrcAlpha: return sa;
        case gfx::kBlendInvSrcAlpha: return 1 - sa;
        case gfx::kBlendDestAlpha: return da;
        // The only factor that treats the channels differently: min(sa, 1 - da) for the colours
        // and 1 for alpha.
        case gfx::kBlendSrcAlphaSat: return alphaChannel ? 1.0f : std::min(sa, 1 - da);
        default: return 0;
    }
}

TEST_F(RendererImplGl, BlendModesFollowTheirFormulas) {
    const uint32_t src = 0x60C08040u;  // alpha 0x60
    const uint32_t dst = 0xA0206080u;
    auto ch = [](uint32_t c, int shift) { return float((c >> shift) & 0xFF) / 255.0f; };
    for (int32_t mode = 0; mode <= 6; ++mode) {
        for (bool colorWrite : {true, false}) {
            for (bool alphaWrite : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "mode " << mode << " C " << colorWrite << " A " << alphaWrite);
                BeginPass();
                Clear(dst);
                State(mode, colorWrite, alphaWrite);
                Quad(0, 0, kSize, kSize, src);
                impl_->EndRenderTarget();
                const auto px = Pixels();
                ASSERT_EQ(px.size(), size_t(kSize * kSize));

                // The stage's alpha: the texture factor for modes 1 and 3, else the diffuse alpha.
                const float sa = (mode == 1 || mode == 3) ? 1.0f : ch(src, 24);
                const float da = ch(dst, 24);
                // While separate stays false the alpha channel goes through the colour factors,
                // and the alpha-write flag has no influence on the result. With colour writing on,
                // that is the case for modes 0 to 4.
                bool blend = true, separate = false;
                uint32_t sf = 0, df = 0;
                uint32_t saf = alphaWrite ? gfx::kBlendOne : gfx::kBlendZero;
                uint32_t daf = alphaWrite ? gfx::kBlendZero : gfx::kBlendOne;
                // Colour writing off overrides the mode: zero and one leave the target's colours
                // as they are, and alpha has to be blended separately. This turns blending on even
                // for mode 1.
                if (!colorWrite) {
                    separate = true, sf = gfx::kBlendZero, df = gfx::kBlendOne;
                } else {
                    switch (mode) {
                        case 0: sf = gfx::kBlendSrcAlpha, df = gfx::kBlendInvSrcAlpha; break;
                        case 1: blend = false; break;
                        case 2: sf = gfx::kBlendSrcAlpha, df = gfx::kBlendOne; break;
                        case 3: sf = gfx::kBlendZero, df = gfx::kBlendInvSrcColor; break;
                        case 4: sf = gfx::kBlendZero, df = gfx::kBlendSrcColor; break;
                        case 5: separate = true, sf = gfx::kBlendOne, df = gfx::kBlendZero; break;
                        case 6:
                            separate = true, sf = gfx::kBlendSrcAlpha, df = gfx::kBlendInvSrcAlpha;
                            saf = alphaWrite ? gfx::kBlendSrcAlphaSat : gfx::kBlendZero;
                            daf = alphaWrite ? gfx::kBlendDestAlpha : gfx::kBlendOne;
                            break;
                    }
                }
                auto expect = [&](int shift) -> float {
                    const bool alpha = shift == 24;
                    const float s = alpha ? sa : ch(src, shift), d = ch(dst, shift);
                    if (!blend) return s;
                    const uint32_t fs = (alpha && separate) ? saf : sf;
                    const uint32_t fd = (alpha && separate) ? daf : df;
                    // For mode 0 the red is 192 * 96 / 255 + 32 * 159 / 255 = 72.3 + 19.9, about
                    // 92. In mode 6 the alpha is 96 * 1 + 160 * 160 / 255, about 196. The min
                    // stands for the device's clamp at 1.
                    return std::min(1.0f, s * Factor(fs, s, sa, d, da, alpha) + d * Factor(fd, s, sa, d, da, alpha));
                };
                const uint32_t got = px[5 * kSize + 5];
                for (int shift : {0, 8, 16, 24}) {
                    EXPECT_NEAR(float((got >> shift) & 0xFF), expect(shift) * 255.0f, 2.5f) << "shift " << shift;
                }
            }
        }
    }
}

TEST_F(RendererImplGl, AlphaTestPassesAtOrAboveTheReference) {
    BeginPass();
    Clear(0);
    // The quads on both sides of the reference differ by one step: 0x7F is dropped and leaves the
    // cleared 0, while 0x80, equal to the reference, passes. The right half is blended, so it is
    // only checked for being drawn.
    State(0, true, true, 0x80);
    Quad(0, 0, 8, kSize, 0x7FFFFFFFu);  // below the reference: dropped
    Quad(8, 0, kSize, kSize, 0x80FFFFFFu);
    impl_->EndRenderTarget();
    const auto px = Pixels();
    ASSERT_EQ(px.size(), size_t(kSize * kSize));
    EXPECT_EQ(px[4 * kSize + 2], 0u);
    EXPECT_NE(px[4 * kSize + 12], 0u);
}

TEST_F(RendererImplGl, StageAlphaComesFromTextureFactorTextureOrBoth) {
    auto texture = MakeSurfaceTexture(4, 4, false);
    uint32_t* p = nullptr;
    int pitch = 0;
    ASSERT_TRUE(texture->Lock(&p, &pitch, kLockDiscard));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) p[y * pitch + x] = 0x40FFFFFFu;
    texture->Unlock();
    struct Case {
        int32_t mode;
        uint32_t alpha;  // in the target after drawing over alpha 0
    };
    // 1: texture factor (opaque); 5: the texture's alpha alone, copied;
    // 0: texture x diffuse = 0x20, blended over 0 as a * a.
    const Case cases[] = {{1, 0xFF}, {5, 0x40}, {0, 0x20 * 0x20 / 255}};
    for (const Case& c : cases) {
        BeginPass();
        Clear(0);
        State(c.mode, true, true);
        // Has to follow State, which clears the texture.
        impl_->SetTexture(texture);
        Quad(0, 0, kSize, kSize, 0x80FFFFFFu);
        impl_->EndRenderTarget();
        const auto px = Pixels();
        ASSERT_EQ(px.size(), size_t(kSize * kSize));
        EXPECT_NEAR(int(px[5 * kSize + 5] >> 24), int(c.alpha), 2) << "mode " << c.mode;
    }
}

}  // namespace
}  // namespace CV50
