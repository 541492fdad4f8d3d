// 10,000 textured 2D quads with one texture into a 1024x768 target: through
// TRenderer and its draw cache, against a plain client-array GL loop that
// draws the same vertices with one call. Reports quads per second, and the
// renderer's draw calls per frame (counted on the recording device: one).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <GL/gl.h>

#include <cstdlib>
#include <vector>

#include "engine/render/drawcache.h"
#include "engine/render/effect.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "bench/glbench.h"
#include "tests/engine/render/testtexture.h"

namespace {

using namespace CV50;

constexpr int kQuads = 10000;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Quad i at a spread of positions, 16x16 pixels.
void QuadCorners(int i, float& x, float& y) {
    // The moduli keep each 16x16 quad inside the target: x is at most 1007 and y at most 751, so
    // the far edges reach 1023 and 767. Quad 28 gives 1036 % 1008 = 28 and 1484 % 752 = 732. No
    // randomness is involved, so both benchmarks draw the same layout.
    x = float((i * 37) % (kWidth - 16));
    y = float((i * 53) % (kHeight - 16));
}

// Quad i fills entries 4i to 4i+3, its corners in order around the edge. That order lets the four
// be drawn as a fan, or split into two triangles along the diagonal from corner 0 to corner 2.
std::vector<TSpriteVertex> MakeQuads() {
    std::vector<TSpriteVertex> v(size_t(kQuads) * 4);
    for (int i = 0; i < kQuads; ++i) {
        float x, y;
        QuadCorners(i, x, y);
        TSpriteVertex* q = &v[size_t(i) * 4];
        q[0] = {x, y, 0, 0xFFFFFFFF, 0, 0};
        q[1] = {x + 16, y, 0, 0xFFFFFFFF, 1, 0};
        q[2] = {x + 16, y + 16, 0, 0xFFFFFFFF, 1, 1};
        q[3] = {x, y + 16, 0, 0xFFFFFFFF, 0, 1};
    }
    return v;
}

// One frame of quads through the renderer into target.
void RendererFrame(TRenderer* r, const TTexturePtr& texture, const TTexturePtr& target,
                   std::vector<TSpriteVertex>& quads) {
    // EndRenderTarget pairs with a successful BeginRenderTarget, so it still runs when Begin2d
    // fails, while this early return skips it.
    if (!r->BeginRenderTarget(target)) return;
    if (r->Begin2d()) {
        // The cast is unchecked: the effect current after Begin2d has to be a TBasicEffect.
        auto* effect = static_cast<TBasicEffect*>(r->GetEffect().get());
        effect->SetTexture(texture);
        for (int i = 0; i < kQuads; ++i) {
            // Each quad is submitted on its own; joining them into fewer draws is left to the
            // renderer, and that is what gets measured.
            r->DrawVertices(kPrimTriangleFan, TVertexSet::FromSpriteVertices(&quads[size_t(i) * 4], 4));
        }
        r->End2d();
    }
    r->EndRenderTarget();
}

// Works in two passes: timed frames on a GL device, then an untimed frame on a recording device to
// count the draw calls.
void BM_RendererQuads(benchmark::State& state) {
    TGlContext gl;
    if (!gl.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    gfx::TGlDeviceParams params;
    params.backBufferWidth = kWidth;
    params.backBufferHeight = kHeight;
    auto device = gfx::CreateGlDevice(params);
    if (!device) {
        state.SkipWithError("no GL device");
        return;
    }
    // The local pointer keeps ownership, so the global device is cleared again before this
    // function returns.
    gfx::SetDevice(device.get());
    std::vector<TSpriteVertex> quads = MakeQuads();
    double drawCalls = 0;
    {
        TRenderer* r = GetRenderer();
        r->GetImpl()->SetScreenSize(kWidth, kHeight);
        r->SetParameter("initcache", "1");
        auto texture = test::MakeSurfaceTexture(64, 64, false);
        auto target = test::MakeSurfaceTexture(kWidth, kHeight, true);
        for (auto _ : state) {
            RendererFrame(r, texture, target, quads);
            // Waiting here puts GL's own work inside the timed iteration, not just the submission
            // of commands.
            glFinish();
        }
        // The renderer is released before the device changes. The old r must not be used after
        // this; it is fetched again below and given its screen size and cache setting anew.
        ReleaseRenderer();

        // The same frame on the recording device gives the draw calls.
        auto recorder = gfx::CreateRecordingDevice(kWidth, kHeight);
        gfx::SetDevice(recorder.get());
        r = GetRenderer();
        r->GetImpl()->SetScreenSize(kWidth, kHeight);
        r->SetParameter("initcache", "1");
        auto rtexture = test::MakeSurfaceTexture(64, 64, false);
        auto rtarget = test::MakeSurfaceTexture(kWidth, kHeight, true);
        RendererFrame(r, rtexture, rtarget, quads);  // warm: first-use states
        // Drops the warm-up frame's calls, so the counts below cover exactly one frame.
        recorder->ClearCalls();
        RendererFrame(r, rtexture, rtarget, quads);
        // Both the plain and the indexed draw call are counted, so the sum holds whichever one the
        // renderer uses.
        drawCalls = double(recorder->CountCalls("DrawPrimitiveUP") + recorder->CountCalls("DrawIndexedPrimitiveUP"));
        ReleaseRenderer();
    }
    gfx::SetDevice(nullptr);
    // This counter kind multiplies by the iterations and divides by the elapsed time: 10,000 quads
    // at 2 ms a frame would show as 5,000,000 per second.
    state.counters["quads/s"] = benchmark::Counter(double(kQuads), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["draws/frame"] = drawCalls;
}
BENCHMARK(BM_RendererQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

using GenFramebuffersFn = void (*)(GLsizei, GLuint*);
using BindFramebufferFn = void (*)(GLenum, GLuint);
using FramebufferTexture2DFn = void (*)(GLenum, GLenum, GLenum, GLuint, GLint);
using DeleteFramebuffersFn = void (*)(GLsizei, const GLuint*);

void BM_PlainGlQuads(benchmark::State& state) {
    TGlContext gl;
    if (!gl.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    // The lookups need the GL context created above to be current.
    auto genFramebuffers = reinterpret_cast<GenFramebuffersFn>(SDL_GL_GetProcAddress("glGenFramebuffers"));
    auto bindFramebuffer = reinterpret_cast<BindFramebufferFn>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    auto framebufferTexture = reinterpret_cast<FramebufferTexture2DFn>(SDL_GL_GetProcAddress("glFramebufferTexture2D"));
    auto deleteFramebuffers = reinterpret_cast<DeleteFramebuffersFn>(SDL_GL_GetProcAddress("glDeleteFramebuffers"));
    if (!genFramebuffers || !bindFramebuffer || !framebufferTexture || !deleteFramebuffers) {
        state.SkipWithError("no framebuffer objects");
        return;
    }
    constexpr GLenum kFramebuffer = 0x8D40, kColour0 = 0x8CE0;
    GLuint targetTexture = 0, texture = 0, fbo = 0;
    glGenTextures(1, &targetTexture);
    glBindTexture(GL_TEXTURE_2D, targetTexture);
    // A null pointer allocates the storage without uploading pixels.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    genFramebuffers(1, &fbo);
    bindFramebuffer(kFramebuffer, fbo);
    framebufferTexture(kFramebuffer, kColour0, GL_TEXTURE_2D, targetTexture, 0);

    std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFFu);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps. With level 0 alone, the texture would be
    // incomplete without this setting.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());

    // The same quads as triangle lists, as the draw cache sends them.
    const std::vector<TSpriteVertex> quads = MakeQuads();
    std::vector<TSpriteVertex> list;
    list.reserve(size_t(kQuads) * 6);
    for (int i = 0; i < kQuads; ++i) {
        const TSpriteVertex* q = &quads[size_t(i) * 4];
        // Corners 0, 1, 2 and 0, 2, 3 make the two triangles, giving 60,000 vertices in all.
        for (int k : {0, 1, 2, 0, 2, 3}) list.push_back(q[k]);
    }
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom is kHeight and top is 0, so y runs downwards and one unit is one pixel.
    glOrtho(0, kWidth, kHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    for (auto _ : state) {
        // These are client-side arrays: GL reads them from list at the draw, so list must stay
        // alive and unmoved. The offsets rely on the layout of TSpriteVertex, with the position in
        // bytes 0 to 11, the packed colour at 12 and the texture coordinates at 16.
        const auto* base = reinterpret_cast<const uint8_t*>(list.data());
        glVertexPointer(3, GL_FLOAT, sizeof(TSpriteVertex), base);
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(TSpriteVertex), base + 12);
        glTexCoordPointer(2, GL_FLOAT, sizeof(TSpriteVertex), base + 16);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(list.size()));
        glFinish();
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // The default framebuffer is bound again before the object and its attached texture are
    // deleted.
    bindFramebuffer(kFramebuffer, 0);
    deleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
    glDeleteTextures(1, &targetTexture);
    state.counters["quads/s"] = benchmark::Counter(double(kQuads), benchmark::Counter::kIsIterationInvariantRate);
    // Fixed by the loop above, which makes one glDrawArrays call per iteration.
    state.counters["draws/frame"] = 1;
}
BENCHMARK(BM_PlainGlQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
