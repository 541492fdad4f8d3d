/*
 * Checks a graphics device by two routes: an OpenGL backend that really draws into an offscreen
 * window, and a recording backend that is asked what it accepted, refused and logged. The OpenGL
 * tests share one window, context and device for the whole suite, and the device is reset and a
 * scene begun before each test, so states set by one do not reach the next. Their usual path is to
 * make a small target current, set states, draw a quad, copy the target to system memory and
 * compare pixels as 0xAARRGGBB. The recording tests need no window and look at return codes,
 * stored state and the call list.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "engine/render/gfx/device.h"

namespace CV50::gfx {
namespace {

// Handed to the draw calls as raw bytes, so the field order and the 24-byte size (three floats,
// one colour, two floats) have to match what kFvfColorTex describes.
struct SpriteVertex {  // kFvfColorTex
    float x, y, z;
    uint32_t color;
    float u, v;
};

// A quad from (l, t) to (r, b) as a fan, the way sprites are drawn.
std::vector<SpriteVertex> Quad(float l, float t, float r, float b, uint32_t color) {
    // Corners go round from the top left, so the fan makes the triangles 0-1-2 and 0-2-3. The
    // depth of 0.1 lies inside the 0 to 1 range of Ortho, and the texture coordinates span the
    // whole texture.
    return {{l, t, 0.1f, color, 0, 0}, {r, t, 0.1f, color, 1, 0}, {r, b, 0.1f, color, 1, 1}, {l, b, 0.1f, color, 0, 1}};
}

// The projection the renderer uses for 2D: y down, pixel centres on whole numbers.
TMat4 Ortho(uint32_t w, uint32_t h) {
    TMat4 m;
    // The half-pixel shift puts x = 0.5 on the left edge and x = w + 0.5 on the right. A quad from
    // 2 to 10 then spans 1.5 to 9.5 pixels from the edge, which holds the whole-number centres 2
    // to 9: eight pixels, as its size says.
    m.SetOrthographic(0.5f, float(w) + 0.5f, float(h) + 0.5f, 0.5f, 0.0f, 1.0f);
    return m;
}

// ---- OpenGL backend, offscreen ----------------------------------------------

class GfxGl : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The last argument 0 keeps a driver already set in the environment, so the tests can also
        // be run on a real display. It has to come before SDL_Init, which picks the driver.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // The early returns here leave device_ null, which SetUp turns into a skip instead of a
        // failure.
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
        // SDL reads these attributes when the window and context are made, so they must be set
        // first.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window_ = SDL_CreateWindow("gfx", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window_) return;
        context_ = SDL_GL_CreateContext(window_);
        if (!context_) return;
        TGlDeviceParams params;
        params.backBufferWidth = 32;
        params.backBufferHeight = 32;
        // The suite's static pointer takes over ownership; TearDownTestSuite deletes it.
        device_ = CreateGlDevice(params).release();
    }
    static void TearDownTestSuite() {
        // Torn down in the reverse order of creation: the device while its context still exists,
        // then the context, then the window. Pointers may be null after an early return in
        // SetUpTestSuite, and they are nulled again so that a repeated run of the suite starts
        // afresh.
        delete device_;
        device_ = nullptr;
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        context_ = nullptr;
        window_ = nullptr;
        SDL_Quit();
    }

    void SetUp() override {
        if (!device_) GTEST_SKIP() << "no OpenGL context";
        // Reset brings the render states back to their defaults, lighting on among them, so the
        // states the sprite tests rely on have to be set after it. With culling off, the winding
        // of a quad does not matter.
        ASSERT_EQ(device_->Reset(32, 32), kDevOk);
        ASSERT_EQ(device_->BeginScene(), kDevOk);
        dev().SetRenderState(kRsLighting, 0);
        dev().SetRenderState(kRsCullMode, kCullNone);
        dev().SetRenderState(kRsZEnable, 0);
        dev().SetFVF(kFvfColorTex);
    }
    void TearDown() override {
        // gtest runs TearDown even when SetUp skipped, so the device can be null here.
        if (device_) device_->EndScene();
    }

    static TDevice& dev() { return *device_; }

    // A 16 x 16 target, current and cleared to colour.
    TTexturePtr Target(uint32_t color = 0) {
        // The order matters: the clear goes to whichever target is current, so the new surface is
        // set first. The projection is remade for 16 x 16 because the pixel mapping depends on the
        // target's size; a test that switches to another target has to set its own.
        TTexturePtr t;
        EXPECT_EQ(dev().CreateTexture(16, 16, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, t), kDevOk);
        TSurfacePtr s;
        t->GetSurfaceLevel(0, s);
        EXPECT_EQ(dev().SetRenderTarget(0, s), kDevOk);
        dev().SetTransform(kTransformProjection, Ortho(16, 16));
        dev().Clear(0, nullptr, kClearTarget | kClearZBuffer, color, 1.0f, 0);
        return t;
    }

    // Copies the surface into a lockable system-memory one and packs it without padding, so pixel
    // (x, y) is at y * width + x: px[5 * 16 + 3] is column 3 of row 5 on a 16 wide target. The
    // checks are EXPECT because ASSERT returns without a value and cannot be used in a function
    // that returns one.
    static std::vector<uint32_t> ReadBack(const TSurfacePtr& source) {
        TSurfaceDesc d = source->GetDesc();
        TSurfacePtr sys;
        EXPECT_EQ(dev().CreateOffscreenPlainSurface(d.width, d.height, kFmtA8R8G8B8, kPoolSystemMem, sys), kDevOk);
        EXPECT_EQ(dev().GetRenderTargetData(source, sys), kDevOk);
        TLockedRect r;
        EXPECT_EQ(sys->LockRect(r, kLockReadOnly), kDevOk);
        std::vector<uint32_t> out(size_t(d.width) * d.height);
        // The locked rows lie r.pitch bytes apart, which may be more than width * 4, so they are
        // copied one by one.
        for (uint32_t y = 0; y < d.height; ++y)
            std::memcpy(&out[size_t(y) * d.width], static_cast<uint8_t*>(r.bits) + y * r.pitch, d.width * 4);
        sys->UnlockRect();
        return out;
    }
    static std::vector<uint32_t> ReadBack(const TTexturePtr& t) {
        TSurfacePtr s;
        t->GetSurfaceLevel(0, s);
        return ReadBack(s);
    }

    // Two fan triangles use the four vertices of Quad. A failed ASSERT leaves only this helper;
    // the calling test goes on to its pixel checks.
    static void Draw(const std::vector<SpriteVertex>& q) {
        ASSERT_EQ(dev().DrawPrimitiveUP(kPrimTriangleFan, 2, q.data(), sizeof(SpriteVertex)), kDevOk);
    }

    // A managed 2 x 2 texture of one colour.
    static TTexturePtr Solid(uint32_t argb) {
        // With the four texels alike, neither filtering nor the exact texture coordinates can
        // change what a draw shows.
        TTexturePtr t;
        EXPECT_EQ(dev().CreateTexture(2, 2, 1, 0, kFmtA8R8G8B8, kPoolManaged, t), kDevOk);
        TLockedRect r;
        EXPECT_EQ(t->LockRect(0, r, 0), kDevOk);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) std::memcpy(static_cast<uint8_t*>(r.bits) + y * r.pitch + x * 4, &argb, 4);
        t->UnlockRect(0);
        return t;
    }

    // A member rather than a local so that the read-back step in
    // DrawsKeepTheirStateAcrossCallsThatTouchGl can reach the target of the current case through
    // this.
    TTexturePtr target_;
    // Static because gtest sets the suite up without a fixture object; the tests share these
    // three.
    static inline SDL_Window* window_ = nullptr;
    static inline SDL_GLContext context_ = nullptr;
    static inline TDevice* device_ = nullptr;
};

// Coverage has to be the same on a texture target and on the back buffer, with and without a
// texture. The white texture leaves the green vertex colour unchanged, so the four cases share one
// expected picture.
TEST_F(GfxGl, QuadLightsExactlyThePixelsItCovers) {
    struct Case {
        const char* name;
        bool textured;
        bool backBuffer;
    };
    for (const Case& c : {Case{"untextured target", false, false}, Case{"textured target", true, false},
                          Case{"untextured back buffer", false, true}, Case{"textured back buffer", true, true}}) {
        SCOPED_TRACE(c.name);
        TTexturePtr target = Target();
        TSurfacePtr surface;
        if (c.backBuffer) {
            // The back buffer is 32 x 32, so the 16 x 16 projection from Target would stretch the
            // quad to twice its size; it gets its own projection and its own clear.
            dev().GetBackBuffer(surface);
            ASSERT_EQ(dev().SetRenderTarget(0, surface), kDevOk);
            dev().SetTransform(kTransformProjection, Ortho(32, 32));
            dev().Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
        } else {
            target->GetSurfaceLevel(0, surface);
        }
        TTexturePtr tex = c.textured ? Solid(0xFFFFFFFFu) : nullptr;
        dev().SetTexture(0, tex);
        Draw(Quad(2, 2, 10, 10, 0xFF00FF00u));
        const std::vector<uint32_t> px = ReadBack(surface);
        const uint32_t w = surface->GetDesc().width;
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x < 12; ++x) {
                // Left and top edges count as inside, right and bottom edges as outside: 2 to 10
                // lights 2 to 9. The loops run to 11, so two dark pixels are checked on either
                // side and an offset of one pixel in any direction shows up.
                const bool inside = x >= 2 && x <= 9 && y >= 2 && y <= 9;
                EXPECT_EQ(px[y * w + x] & 0x00FFFFFFu, inside ? 0x00FF00u : 0u) << x << "," << y;
            }
    }
}

// The device sends state only when it changed; calls that touch GL state on
// their own (clears, new targets, texture uploads) must not leave a later
// draw with the same state drawing differently.
TEST_F(GfxGl, DrawsKeepTheirStateAcrossCallsThatTouchGl) {
    // The step run between two draws that use the same state.
    struct Case {
        const char* name;
        std::function<void()> between;
    } cases[] = {
        {"nothing", [] {}},
        {"a clear", [] { dev().Clear(0, nullptr, kClearTarget, 0, 1.0f, 0); }},
        {"a new render target",
         [] {
             // The texture is released when the lambda ends, so both making and dropping a target
             // fall between the two draws.
             TTexturePtr other;
             EXPECT_EQ(dev().CreateTexture(8, 8, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, other), kDevOk);
         }},
        {"a read back", [this] { (void)ReadBack(target_); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be set before c.between() runs, since the read-back case uses target_.
        target_ = Target();
        // Two states whose loss can be seen in the result: only red and alpha may be written, and
        // only in columns 0 to 7.
        dev().SetRenderState(kRsColorWriteEnable, kWriteRed | kWriteAlpha);
        dev().SetRenderState(kRsScissorTestEnable, 1);
        dev().SetScissorRect(TRect{0, 0, 8, 16});
        Draw(Quad(0, 0, 16, 16, 0xFF00FF00u));  // green: writes nothing but alpha
        c.between();
        Draw(Quad(0, 0, 16, 16, 0xFFFFFFFFu));
        const std::vector<uint32_t> px = ReadBack(target_);
        // White through the red and alpha mask gives 0xFFFF0000. A lost mask would let green and
        // blue in here, and a lost scissor would colour column 12 on the next line.
        EXPECT_EQ(px[5 * 16 + 3], 0xFFFF0000u);
        EXPECT_EQ(px[5 * 16 + 12] & 0x00FFFFFFu, 0u);
        // Put back because the draws after the loop need the whole target and the blue channel.
        dev().SetRenderState(kRsColorWriteEnable, kWriteRed | kWriteGreen | kWriteBlue | kWriteAlpha);
        dev().SetRenderState(kRsScissorTestEnable, 0);
    }

    // A texture whose pixels change between two draws with the same state.
    TTexturePtr target = Target();
    // Red first, then blue in the same texture object, which stays bound. If the second draw did
    // not pick up the new pixels, the result would still be red.
    TTexturePtr tex = Solid(0xFFFF0000u);
    dev().SetTexture(0, tex);
    Draw(Quad(0, 0, 16, 16, 0xFFFFFFFFu));
    TLockedRect r;
    ASSERT_EQ(tex->LockRect(0, r, 0), kDevOk);
    const uint32_t blue = 0xFF0000FFu;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) std::memcpy(static_cast<uint8_t*>(r.bits) + y * r.pitch + x * 4, &blue, 4);
    tex->UnlockRect(0);
    Draw(Quad(0, 0, 16, 16, 0xFFFFFFFFu));
    dev().SetTexture(0, nullptr);
    EXPECT_EQ(ReadBack(target)[5 * 16 + 5], blue);
}

// The quad covers rows 0 to 2 only. OpenGL counts rows from the bottom, so a missing flip would
// put the red in rows 13 to 15 instead.
TEST_F(GfxGl, TargetReadsBackWithRowZeroAtTheTop) {
    TTexturePtr target = Target();
    Draw(Quad(0, 0, 16, 3, 0xFFFF0000u));
    const std::vector<uint32_t> px = ReadBack(target);
    EXPECT_EQ(px[0 * 16 + 5], 0xFFFF0000u);
    EXPECT_EQ(px[2 * 16 + 5], 0xFFFF0000u);
    EXPECT_EQ(px[3 * 16 + 5], 0u);
    EXPECT_EQ(px[15 * 16 + 5], 0u);

    // A target drawn into and then sampled keeps its orientation.
    TTexturePtr second = Target();
    // The call to Target above made the second texture current, so the first is free to be
    // sampled; a texture should not be read while it is being drawn into.
    dev().SetTexture(0, target);
    Draw(Quad(0, 0, 16, 16, 0xFFFFFFFFu));
    dev().SetTexture(0, nullptr);
    const std::vector<uint32_t> copy = ReadBack(second);
    // Row 14 is the mirror image of row 1, so a copy that came out upside down fails both checks.
    EXPECT_EQ(copy[1 * 16 + 5], 0xFFFF0000u);
    EXPECT_EQ(copy[14 * 16 + 5] & 0x00FFFFFFu, 0u);
}

// The viewport starts at (4, 2) and is 8 x 6, so columns 4 to 11 and rows 2 to 7 turn blue. It is
// off centre on purpose of the check: counted from the bottom, the same numbers would fill rows 8
// to 13.
TEST_F(GfxGl, ClearStaysInsideTheViewport) {
    TTexturePtr target = Target();
    ASSERT_EQ(dev().SetViewport({4, 2, 8, 6, 0.0f, 1.0f}), kDevOk);
    dev().Clear(0, nullptr, kClearTarget, 0xFF0000FFu, 1.0f, 0);
    const std::vector<uint32_t> px = ReadBack(target);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const bool inside = x >= 4 && x < 12 && y >= 2 && y < 8;
            EXPECT_EQ(px[y * 16 + x], inside ? 0xFF0000FFu : 0u) << x << "," << y;
        }
}

TEST_F(GfxGl, NewAndClearedTargetsHoldAlphaZeroAndFillsWriteTheirAlpha) {
    // Read back without having been cleared or made current, so the zeros must come from its
    // creation.
    TTexturePtr fresh;
    ASSERT_EQ(dev().CreateTexture(16, 16, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, fresh), kDevOk);
    for (uint32_t p : ReadBack(fresh)) ASSERT_EQ(p, 0u);

    TTexturePtr target = Target(0x00000000u);
    // A copying fill: alpha from the (absent) texture, i.e. the vertex colour.
    dev().SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
    dev().SetTextureStageState(0, kTssAlphaArg1, kTaTexture);
    Draw(Quad(0, 0, 8, 16, 0x80123456u));
    const std::vector<uint32_t> px = ReadBack(target);
    // The alpha 0x80 is stored in the target as it is, and the colour is not scaled by it. Column
    // 12 lies beyond the quad and keeps the cleared zero.
    EXPECT_EQ(px[3 * 16 + 2], 0x80123456u);
    EXPECT_EQ(px[3 * 16 + 12], 0u);
}

// A target's depth buffer is made only when a draw first tests depth; what
// its clears set before then must hold as if it had existed all along.
TEST_F(GfxGl, TargetDepthHoldsItsClearsBeforeTheFirstDepthTest) {
    struct Case {
        const char* name;
        std::function<void()> before;  // on a new, colour-cleared 16 x 16 target
        float z;                       // of the quad drawn over the whole target with z test "less"
        bool leftDrawn, rightDrawn;
    };
    const TViewport whole{0, 0, 16, 16, 0.0f, 1.0f}, left{0, 0, 8, 16, 0.0f, 1.0f};
    const TRect all{0, 0, 16, 16}, rightHalf{8, 0, 16, 16};
    // Without a rectangle the clear covers the current viewport, which the partial viewport case
    // depends on.
    auto clearZ = [](float z) { dev().Clear(0, nullptr, kClearZBuffer, 0, z, 0); };
    const Case cases[] = {
        {"new target clears to 1", [] {}, 0.5f, true, true},
        {"whole clear", [&] { clearZ(0.25f); }, 0.5f, false, false},
        {"whole clear by a rectangle", [&] { dev().Clear(1, &all, kClearZBuffer, 0, 0.25f, 0); }, 0.5f, false, false},
        {"partial viewport clear",
         [&] {
             // Leaves depth 1 in the left half and 0.25 in the right. The quad at 0.5 passes on
             // the left (0.5 < 1) and fails on the right (0.5 is not less than 0.25). The viewport
             // is widened again so that the quad reaches both halves.
             clearZ(0.25f);
             dev().SetViewport(left);
             clearZ(1.0f);
             dev().SetViewport(whole);
         },
         0.5f, true, false},
        {"partial rectangle clear",
         [&] {
             // The same depths as in the viewport case, reached the other way round: the far value
             // everywhere, then 0.25 in the right half.
             clearZ(1.0f);
             dev().Clear(1, &rightHalf, kClearZBuffer, 0, 0.25f, 0);
         },
         0.5f, true, false},
        {"earlier depth-tested draw",
         [&] {
             // This quad writes depth 0.25 in the right half and leaves it green, so the red quad
             // behind it must not show there. Depth writing and the "less" comparison are still
             // set from the cases that ran before.
             dev().SetRenderState(kRsZEnable, 1);
             std::vector<SpriteVertex> q = Quad(8, 0, 16, 16, 0xFF00FF00u);
             for (SpriteVertex& v : q) v.z = 0.25f;
             Draw(q);
         },
         0.5f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTexturePtr target = Target();
        // Depth testing stays off during the preparing step, unless that step turns it on, so the
        // draw below is the first to test depth on this target.
        dev().SetRenderState(kRsZEnable, 0);
        c.before();
        dev().SetRenderState(kRsZEnable, 1);
        dev().SetRenderState(kRsZWriteEnable, 1);
        dev().SetRenderState(kRsZFunc, kCmpLess);
        std::vector<SpriteVertex> q = Quad(0, 0, 16, 16, 0xFFFF0000u);
        for (SpriteVertex& v : q) v.z = c.z;
        Draw(q);
        dev().SetRenderState(kRsZEnable, 0);
        const std::vector<uint32_t> px = ReadBack(target);
        // Column 3 stands for the left half and column 12 for the right. Comparing with exact red
        // makes a cleared pixel and a green one both count as not drawn.
        EXPECT_EQ(px[5 * 16 + 3] == 0xFFFF0000u, c.leftDrawn);
        EXPECT_EQ(px[5 * 16 + 12] == 0xFFFF0000u, c.rightDrawn);
    }
}

TEST_F(GfxGl, TextureStageOperations) {
    // The second argument of both operations is the current colour, which in stage 0 is the vertex
    // colour.
    struct Case {
        const char* name;
        bool textured;  // texture colour 0x80FF0000
        uint32_t colorOp, colorArg1, alphaOp, alphaArg1;
        uint32_t vertex;
        uint32_t expected;
    };
    // Without a texture, modulate must pass the vertex colour through once and not multiply it by
    // itself: alpha 0x40 stays 0x40, where squaring would give 0x10. The test does not set the
    // texture factor, so the expected alpha of 0xFF is the factor's default.
    const Case cases[] = {
        {"modulate, no texture: diffuse", false, kTopModulate, kTaTexture, kTopModulate, kTaTexture, 0x4020C0E0u,
         0x4020C0E0u},
        {"select texture, no texture: diffuse", false, kTopSelectArg1, kTaTexture, kTopSelectArg1, kTaTexture,
         0x60102030u, 0x60102030u},
        {"alpha from the texture factor", false, kTopModulate, kTaTexture, kTopSelectArg1, kTaTFactor, 0x40FFFFFFu,
         0xFFFFFFFFu},
        {"modulate with a texture", true, kTopModulate, kTaTexture, kTopModulate, kTaTexture, 0xFFFFFFFFu, 0x80FF0000u},
        {"alpha from the texture only", true, kTopModulate, kTaTexture, kTopSelectArg1, kTaTexture, 0x20FFFFFFu,
         0x80FF0000u},
        {"texture factor alpha with a texture", true, kTopModulate, kTaTexture, kTopSelectArg1, kTaTFactor, 0x20FFFFFFu,
         0xFFFF0000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTexturePtr target = Target();
        dev().SetTexture(0, c.textured ? Solid(0x80FF0000u) : nullptr);
        dev().SetTextureStageState(0, kTssColorOp, c.colorOp);
        dev().SetTextureStageState(0, kTssColorArg1, c.colorArg1);
        dev().SetTextureStageState(0, kTssColorArg2, kTaCurrent);
        dev().SetTextureStageState(0, kTssAlphaOp, c.alphaOp);
        dev().SetTextureStageState(0, kTssAlphaArg1, c.alphaArg1);
        dev().SetTextureStageState(0, kTssAlphaArg2, kTaCurrent);
        Draw(Quad(0, 0, 16, 16, c.vertex));
        const uint32_t got = ReadBack(target)[5 * 16 + 5];
        // Compares the four 8-bit channels one at a time, each allowed to be off by one for
        // rounding in the multiplication.
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(int((got >> shift) & 0xFF), int((c.expected >> shift) & 0xFF), 1) << std::hex << got;
    }
    dev().SetTexture(0, nullptr);
}

// Destination 0x80402010 (a, r, g, b), source vertex colour 0x40C08020.
TEST_F(GfxGl, BlendModesFollowTheirFormulas) {
    const uint32_t dst = 0x80402010u, src = 0x40C08020u;
    auto ch = [](uint32_t c, int i) { return float((c >> (i * 8)) & 0xFF) / 255.0f; };  // 0 b, 1 g, 2 r, 3 a
    // The alpha factors count only when separate is set. In writeMask, 0x7 leaves out alpha and
    // 0x8 leaves out the three colours.
    struct Case {
        const char* name;
        bool blend, separate;
        uint32_t srcBlend, dstBlend, srcAlpha, dstAlpha, writeMask;
    };
    const Case cases[] = {
        {"opaque", false, false, kBlendOne, kBlendZero, 0, 0, 0xF},
        {"alpha blend", true, false, kBlendSrcAlpha, kBlendInvSrcAlpha, 0, 0, 0xF},
        {"additive", true, false, kBlendSrcAlpha, kBlendOne, 0, 0, 0xF},
        {"darken", true, false, kBlendZero, kBlendInvSrcColor, 0, 0, 0xF},
        {"multiply", true, false, kBlendZero, kBlendSrcColor, 0, 0, 0xF},
        {"copy with alpha", true, true, kBlendOne, kBlendZero, kBlendOne, kBlendZero, 0xF},
        {"alpha kept", true, true, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendZero, kBlendOne, 0xF},
        {"coverage", true, true, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendSrcAlphaSat, kBlendDestAlpha, 0xF},
        {"colour write off", true, true, kBlendZero, kBlendOne, kBlendOne, kBlendZero, 0xF},
        {"alpha channel masked", false, false, kBlendOne, kBlendZero, 0, 0, 0x7},
        {"colour channels masked", false, false, kBlendOne, kBlendZero, 0, 0, 0x8},
    };
    // Works out a blend factor for one channel from the source and destination colours. The
    // saturated source alpha is 1 for the alpha channel but min(sa, 1 - da) for colour. An
    // unlisted factor gives -1, which no real one can be.
    auto factor = [&](uint32_t f, int i, bool alpha) -> float {
        const float sa = ch(src, 3), da = ch(dst, 3);
        switch (f) {
            case kBlendZero: return 0;
            case kBlendOne: return 1;
            case kBlendSrcColor: return ch(src, i);
            case kBlendInvSrcColor: return 1 - ch(src, i);
            case kBlendSrcAlpha: return sa;
            case kBlendInvSrcAlpha: return 1 - sa;
            case kBlendDestAlpha: return da;
            case kBlendSrcAlphaSat: return alpha ? 1.0f : std::min(sa, 1 - da);
            default: return -1;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTexturePtr target = Target(dst);
        dev().SetRenderState(kRsAlphaBlendEnable, c.blend);
        dev().SetRenderState(kRsSeparateAlphaBlendEnable, c.separate);
        dev().SetRenderState(kRsSrcBlend, c.srcBlend);
        dev().SetRenderState(kRsDestBlend, c.dstBlend);
        dev().SetRenderState(kRsSrcBlendAlpha, c.srcAlpha);
        dev().SetRenderState(kRsDestBlendAlpha, c.dstAlpha);
        dev().SetRenderState(kRsColorWriteEnable, c.writeMask);
        Draw(Quad(0, 0, 16, 16, src));
        const uint32_t got = ReadBack(target)[7 * 16 + 7];
        for (int i = 0; i < 4; ++i) {
            const bool alpha = i == 3;
            float want;
            // A channel that is masked out must keep the destination value whatever the blending
            // says, so this is decided first.
            if (!(c.writeMask & (alpha ? kWriteAlpha : (i == 2 ? kWriteRed : i == 1 ? kWriteGreen : kWriteBlue)))) {
                want = ch(dst, i);
            } else if (!c.blend) {
                want = ch(src, i);
            } else {
                // Separate factors replace the ordinary ones for alpha alone. In the "coverage"
                // case alpha is 64 * 1 + 128 * 128 / 255 = 128.25, so 0x80 is expected; in "alpha
                // blend", red is 192 * 0.251 + 64 * 0.749, about 96.
                const uint32_t sf = alpha && c.separate ? c.srcAlpha : c.srcBlend;
                const uint32_t df = alpha && c.separate ? c.dstAlpha : c.dstBlend;
                want = std::min(1.0f, ch(src, i) * factor(sf, i, alpha) + ch(dst, i) * factor(df, i, alpha));
            }
            // Adding 0.5 rounds to the nearest step, and the tolerance of 2 leaves room for the
            // rounding done while blending.
            EXPECT_NEAR(int((got >> (i * 8)) & 0xFF), int(want * 255.0f + 0.5f), 2) << "channel " << i;
        }
    }
    dev().SetRenderState(kRsAlphaBlendEnable, 0);
    dev().SetRenderState(kRsColorWriteEnable, 0xF);
}

// The two halves sit on either side of the limit, 0x7F and 0x80, so a "greater" test in place of
// "greater or equal" would fail. A dropped fragment writes no alpha either, hence the plain 0 on
// the left.
TEST_F(GfxGl, AlphaTestDropsFragmentsBelowTheReference) {
    TTexturePtr target = Target();
    dev().SetRenderState(kRsAlphaTestEnable, 1);
    dev().SetRenderState(kRsAlphaFunc, kCmpGreaterEqual);
    dev().SetRenderState(kRsAlphaRef, 0x80);
    Draw(Quad(0, 0, 8, 16, 0x7FFF0000u));   // just below: dropped
    Draw(Quad(8, 0, 16, 16, 0x80FF0000u));  // equal: kept
    const std::vector<uint32_t> px = ReadBack(target);
    EXPECT_EQ(px[4 * 16 + 3], 0u);
    EXPECT_EQ(px[4 * 16 + 12], 0x80FF0000u);
    dev().SetRenderState(kRsAlphaTestEnable, 0);
}

TEST_F(GfxGl, ManagedTextureFilledOnAnotherThreadDrawsOnTheDeviceThread) {
    TTexturePtr tex;
    // The context is current on the main thread only, so creating, locking and unlocking a managed
    // texture must work without it; the pixels have to reach OpenGL by the time of the draw. An
    // ASSERT in here leaves only the lambda.
    std::thread loader([&] {
        ASSERT_EQ(dev().CreateTexture(4, 4, 1, 0, kFmtX8R8G8B8, kPoolManaged, tex), kDevOk);
        TLockedRect r;
        ASSERT_EQ(tex->LockRect(0, r, 0), kDevOk);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) static_cast<uint32_t*>(r.bits)[y * (r.pitch / 4) + x] = 0x000000FFu;
        tex->UnlockRect(0);
    });
    // Joined before tex is used, so the main thread sees the finished texture.
    loader.join();
    TTexturePtr target = Target();
    dev().SetTexture(0, tex);
    Draw(Quad(0, 0, 16, 16, 0xFFFFFFFFu));
    dev().SetTexture(0, nullptr);
    // Index 40 is row 2, column 8. The texels were written with a zero top byte, which must not
    // come through as alpha.
    EXPECT_EQ(ReadBack(target)[40], 0xFF0000FFu);  // an X8 texture reads opaque
}

TEST_F(GfxGl, SimulatedLossDestroysAndResetRecreates) {
    TTexturePtr managed = Solid(0xFF00FF00u);
    TTexturePtr target = Target();
    dev().SetTexture(0, managed);
    Draw(Quad(0, 0, 16, 16, 0xFFFFFFFFu));
    ASSERT_EQ(ReadBack(target)[0], 0xFF00FF00u);
    // Closes the scene begun in SetUp. The one begun after the reset is closed by TearDown.
    dev().EndScene();

    ASSERT_TRUE(SimulateDeviceLoss(device_));
    // The two codes differ: the device reports that it is ready for a reset, while drawing is
    // refused as lost until that reset is done.
    EXPECT_EQ(dev().TestCooperativeLevel(), kDevErrDeviceNotReset);
    EXPECT_EQ(dev().BeginScene(), kDevErrDeviceLost);
    TSurfacePtr old;
    target->GetSurfaceLevel(0, old);
    EXPECT_NE(dev().SetRenderTarget(0, old), kDevOk);  // default-pool objects do not survive

    ASSERT_EQ(dev().Reset(32, 32), kDevOk);
    EXPECT_EQ(dev().TestCooperativeLevel(), kDevOk);
    uint32_t lighting = 0;
    dev().GetRenderState(kRsLighting, lighting);
    EXPECT_EQ(lighting, 1u);  // states are back at their defaults
    EXPECT_EQ(dev().GetTexture(0), nullptr);
    ASSERT_EQ(dev().BeginScene(), kDevOk);
    // The reset undid the states from SetUp, so the ones this draw needs are set again.
    dev().SetRenderState(kRsLighting, 0);
    dev().SetRenderState(kRsCullMode, kCullNone);
    dev().SetRenderState(kRsZEnable, 0);
    TTexturePtr again = Target();
    dev().SetTexture(0, managed);  // re-uploaded from its kept pixels
    Draw(Quad(0, 0, 16, 16, 0xFFFFFFFFu));
    dev().SetTexture(0, nullptr);
    EXPECT_EQ(ReadBack(again)[0], 0xFF00FF00u);
}

// Four vertices allow the indices 0 to 3, and the bad list differs from the good one only in its
// last entry, 4. The refused draw must leave the target untouched; the good list then fills it,
// which shows that nothing else was wrong with the call.
TEST_F(GfxGl, IndexedDrawRefusesIndicesPastTheVertices) {
    TTexturePtr target = Target();
    const std::vector<SpriteVertex> q = Quad(0, 0, 16, 16, 0xFFFFFFFFu);
    const uint16_t good[6] = {0, 1, 2, 0, 2, 3};
    const uint16_t bad[6] = {0, 1, 2, 0, 2, 4};
    EXPECT_EQ(dev().DrawIndexedPrimitiveUP(kPrimTriangleList, 0, 4, 2, bad, q.data(), sizeof(SpriteVertex)),
              kDevErrInvalidCall);
    EXPECT_EQ(ReadBack(target)[0], 0u);
    EXPECT_EQ(dev().DrawIndexedPrimitiveUP(kPrimTriangleList, 0, 4, 2, good, q.data(), sizeof(SpriteVertex)), kDevOk);
    EXPECT_EQ(ReadBack(target)[0], 0xFFFFFFFFu);
}

// ---- recording backend ---------------------------------------------------------

TEST(GfxRecording, RecordsCallsWithTheirArguments) {
    auto dev = CreateRecordingDevice(640, 480);
    ASSERT_EQ(dev->BeginScene(), kDevOk);
    dev->SetRenderState(kRsAlphaRef, 0x80);
    dev->SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
    dev->SetSamplerState(7, kSampAddressU, kAddressMirror);
    dev->SetFVF(kFvfColorTex);
    const std::vector<SpriteVertex> q = Quad(0, 0, 4, 4, 0xFFFFFFFFu);
    EXPECT_EQ(dev->DrawPrimitiveUP(kPrimTriangleFan, 2, q.data(), sizeof(SpriteVertex)), kDevOk);
    // The format needs 24 bytes a vertex. The refused call is still recorded, which is why the
    // count of draws below is 2.
    EXPECT_EQ(dev->DrawPrimitiveUP(kPrimTriangleFan, 2, q.data(), 28), kDevErrInvalidCall);  // wrong stride

    const auto& calls = dev->Calls();
    // Guards the indexing below. Call 0 is BeginScene, so the render state is call 1 and the
    // sampler state call 3.
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[1].name, "SetRenderState");
    EXPECT_EQ(calls[1].args, (std::vector<uint64_t>{kRsAlphaRef, 0x80}));
    EXPECT_EQ(calls[3].args, (std::vector<uint64_t>{7, kSampAddressU, kAddressMirror}));
    EXPECT_EQ(dev->CountCalls("DrawPrimitiveUP"), 2u);
    uint32_t v = 0;
    dev->GetSamplerState(7, kSampAddressU, v);
    EXPECT_EQ(v, uint32_t(kAddressMirror));

    dev->ClearCalls();
    EXPECT_TRUE(dev->Calls().empty());
    // The planned failure is used up by one call: the first SetViewport gets it and the second
    // succeeds.
    dev->FailNext("SetViewport", kDevErrOutOfVideoMemory);
    EXPECT_EQ(dev->SetViewport({0, 0, 10, 10, 0, 1}), kDevErrOutOfVideoMemory);
    EXPECT_EQ(dev->SetViewport({0, 0, 10, 10, 0, 1}), kDevOk);
}

// A long run (a game on the null backend) keeps a bounded span of calls, the
// newest last; a test that asks keeps them all.
TEST(GfxRecording, KeepsABoundedSpanOfCallsUnlessAskedForAll) {
    const size_t kept = TRecordingDevice::kKeptCalls;
    for (size_t keep : {kept, size_t(0)}) {
        SCOPED_TRACE(keep);
        auto dev = CreateRecordingDevice();
        dev->KeepCalls(keep);
        // Far more than the limit and not a multiple of it, so old calls must have been dropped
        // several times and the end does not fall on a round number.
        const size_t made = 5 * kept + 3;
        // Each call carries its own number as its value, which tells later which calls were kept.
        // If n are left, the first must be number made - n and the last made - 1.
        for (size_t i = 0; i < made; ++i) dev->SetRenderState(kRsAlphaRef, uint32_t(i));
        const auto& calls = dev->Calls();
        if (keep == 0) {
            EXPECT_EQ(calls.size(), made);
        } else {
            // The list may grow to twice the limit, so old calls can be dropped in batches, but it
            // may not fall below the limit.
            EXPECT_GE(calls.size(), kept);
            EXPECT_LE(calls.size(), 2 * kept);
        }
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().args, (std::vector<uint64_t>{kRsAlphaRef, made - 1}));
        // The kept calls are the last ones, in order.
        EXPECT_EQ(calls.front().args[1] + calls.size(), made);
    }
}

TEST(GfxRecording, CapsAndFormatsAreSettable) {
    auto dev = CreateRecordingDevice();
    TGfxCaps caps;
    // 100 x 60 breaks the power-of-two rule, 128 x 64 only the square rule, and 128 x 128 meets
    // both. Two active lights allow the indices 0 and 1, so 2 is refused.
    caps.pow2Textures = true;
    caps.squareTextures = true;
    caps.maxActiveLights = 2;
    dev->SetCaps(caps);
    TTexturePtr t;
    EXPECT_EQ(dev->CreateTexture(100, 60, 1, 0, kFmtA8R8G8B8, kPoolManaged, t), kDevErrInvalidCall);
    EXPECT_EQ(dev->CreateTexture(128, 64, 1, 0, kFmtA8R8G8B8, kPoolManaged, t), kDevErrInvalidCall);
    EXPECT_EQ(dev->CreateTexture(128, 128, 1, 0, kFmtA8R8G8B8, kPoolManaged, t), kDevOk);
    EXPECT_EQ(dev->CreateTexture(3000, 10, 1, 0, kFmtA8R8G8B8, kPoolScratch, t), kDevOk);  // scratch: any size
    EXPECT_EQ(dev->SetLight(1, TDeviceLight{}), kDevOk);
    EXPECT_EQ(dev->SetLight(2, TDeviceLight{}), kDevErrInvalidCall);
    EXPECT_EQ(dev->LightEnable(2, true), kDevErrInvalidCall);

    EXPECT_EQ(dev->CheckDeviceFormat(0, kRTypeTexture, kFmtR5G6B5), kDevOk);
    dev->SetFormatSupported(kFmtR5G6B5, 0, false);
    EXPECT_EQ(dev->CheckDeviceFormat(0, kRTypeTexture, kFmtR5G6B5), kDevErrNotAvailable);
    EXPECT_EQ(dev->CheckDeviceFormat(kUsageRenderTarget, kRTypeTexture, kFmtA8R8G8B8), kDevOk);
    EXPECT_EQ(dev->CheckDeviceFormat(kUsageRenderTarget, kRTypeTexture, kFmtR5G6B5), kDevErrNotAvailable);
}

TEST(GfxRecording, LocksFollowUsageAndPool) {
    auto dev = CreateRecordingDevice();
    struct Case {
        uint32_t usage, pool;
        bool lockable;
    };
    // Managed, scratch and dynamic textures can be locked; a render target and a plain
    // default-pool texture cannot. Creating them must succeed in the five cases, so a refusal can
    // only come from the lock.
    for (const Case& c :
         {Case{0, kPoolManaged, true}, Case{kUsageDynamic, kPoolDefault, true}, Case{0, kPoolScratch, true},
          Case{kUsageRenderTarget, kPoolDefault, false}, Case{0, kPoolDefault, false}}) {
        TTexturePtr t;
        ASSERT_EQ(dev->CreateTexture(8, 4, 1, c.usage, kFmtA8R8G8B8, c.pool, t), kDevOk);
        TLockedRect r;
        EXPECT_EQ(t->LockRect(0, r, 0) == kDevOk, c.lockable) << c.usage << " " << c.pool;
        if (c.lockable) {
            // Eight pixels of four bytes each, without padding.
            EXPECT_EQ(r.pitch, 32);
            EXPECT_EQ(t->LockRect(0, r, 0), kDevErrInvalidCall);  // already locked
            EXPECT_EQ(t->UnlockRect(0), kDevOk);
            EXPECT_EQ(t->UnlockRect(0), kDevErrInvalidCall);
        }
    }
    TTexturePtr cube;
    ASSERT_EQ(dev->CreateCubeTexture(16, 1, 0, kFmtX8R8G8B8, kPoolManaged, cube), kDevOk);
    TLockedRect r;
    // A cube texture is locked by face. Its six faces are numbered from 0, so 6 is out of range,
    // and LockRect, which names no face, is refused.
    EXPECT_EQ(cube->LockFace(kFaceNegZ, 0, r, 0), kDevOk);
    EXPECT_EQ(cube->UnlockFace(kFaceNegZ, 0), kDevOk);
    EXPECT_EQ(cube->LockFace(6, 0, r, 0), kDevErrInvalidCall);
    EXPECT_EQ(cube->LockRect(0, r, 0), kDevErrInvalidCall);
}

TEST(GfxRecording, LossAndResetRestoreDefaults) {
    auto dev = CreateRecordingDevice();
    // Set away from its default of 1, so that the check after the reset can tell a restored state
    // from one that was kept.
    dev->SetRenderState(kRsLighting, 0);
    TTexturePtr t;
    dev->CreateTexture(8, 8, 1, 0, kFmtA8R8G8B8, kPoolManaged, t);
    dev->SetTexture(0, t);
    dev->SimulateLoss();
    EXPECT_EQ(dev->BeginScene(), kDevErrDeviceLost);
    EXPECT_EQ(dev->TestCooperativeLevel(), kDevErrDeviceNotReset);
    TTexturePtr rt;
    EXPECT_EQ(dev->CreateTexture(8, 8, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, rt), kDevErrDeviceLost);
    // The reset takes a new size, and the viewport must then cover the whole 800 x 600. The
    // texture bound before the loss is no longer bound, although it is a managed one.
    ASSERT_EQ(dev->Reset(800, 600), kDevOk);
    uint32_t v = 0;
    dev->GetRenderState(kRsLighting, v);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(dev->GetTexture(0), nullptr);
    TViewport vp;
    dev->GetViewport(vp);
    EXPECT_EQ(vp, (TViewport{0, 0, 800, 600, 0.0f, 1.0f}));
    EXPECT_EQ(dev->BeginScene(), kDevOk);
}

TEST(GfxRecording, IndexedDrawChecksIndices) {
    auto dev = CreateRecordingDevice();
    dev->BeginScene();
    dev->SetFVF(kFvfColorTex);
    const std::vector<SpriteVertex> q = Quad(0, 0, 4, 4, 0);
    // Index 4 is one past the four vertices. The scene, the format and the 24-byte stride are in
    // order, so the index is the one reason left to refuse the draw.
    const uint16_t bad[3] = {0, 1, 4};
    EXPECT_EQ(dev->DrawIndexedPrimitiveUP(kPrimTriangleList, 0, 4, 1, bad, q.data(), 24), kDevErrInvalidCall);
}

}  // namespace
}  // namespace CV50::gfx
