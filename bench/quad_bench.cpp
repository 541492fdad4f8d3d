// 1,000 textured 32x32 quads of one texture into a 1024x768 render target
// (GL under SDL's offscreen driver): through the framework's SetQuadTexture,
// against a loop making the same renderer calls per quad itself (view matrix,
// vertex colours and texture coordinates, DrawVertices). Beside them, the
// same quads as one pre-transformed vertex set.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <GL/gl.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/render/drawcache.h"
#include "engine/render/effect.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "framework/core/imagecache.h"
#include "framework/core/quad.h"
#include "framework/core/spritedrawdata.h"
#include "bench/glbench.h"

namespace {

using namespace CV50;

constexpr int kQuads = 1000;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr float kSide = 32.0f;

void QuadCentre(int i, float& x, float& y) {
    x = 16.0f + float((i * 37) % (kWidth - 32));
    y = 16.0f + float((i * 53) % (kHeight - 32));
}

// The GL set-up with a 32x32 texture and the target.
struct TQuadBench : TGlBench {
    TQuadBench() : TGlBench(kWidth, kHeight, 32) {}
    const TTexturePtr& GetTexture() const { return image->GetTexture(); }

    // One frame into the target: draw between Begin2d and End2d, then wait for GL.
    template <typename Draw>
    void Frame(Draw&& draw) {
        if (!renderer->BeginRenderTarget(target)) return;
        if (renderer->Begin2d()) {
            orvel::ForgetBoundTexture();
            orvel::SetOrthoProjection(kWidth, kHeight);
            draw();
            renderer->End2d();
        }
        renderer->EndRenderTarget();
        glFinish();
    }
};

void BM_SetQuadTexture(benchmark::State& state) {
    TQuadBench b;
    if (!b.ok) return state.SkipWithError("no GL device");
    orvel::SpriteDrawData d;
    d.texture = b.image;
    d.source = {0, 31, 0, 31};
    for (auto _ : state) {
        b.Frame([&] {
            for (int i = 0; i < kQuads; ++i) {
                QuadCentre(i, d.position.x, d.position.y);
                orvel::SetQuadTexture(d);
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}

// The same renderer calls per quad, made directly.
void BM_PlainRendererCalls(benchmark::State& state) {
    TQuadBench b;
    if (!b.ok) return state.SkipWithError("no GL device");
    TLitVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 0, 0, 0},
                          {0.5f, -0.5f, 0.5f, 0, 0, 0},
                          {-0.5f, 0.5f, 0.5f, 0, 0, 0},
                          {0.5f, 0.5f, 0.5f, 0, 0, 0}};
    const TVertexSet set = TVertexSet::FromLitVertices(quad, 4);
    for (auto _ : state) {
        b.Frame([&] {
            auto* effect = static_cast<TBasicEffect*>(b.renderer->GetEffect().get());
            effect->SetTexture(b.GetTexture());
            effect->SetBlendMode(0);
            const float edge = 31.0f / 32.0f;
            for (int i = 0; i < kQuads; ++i) {
                float x, y;
                QuadCentre(i, x, y);
                for (TLitVertex& v : quad) v.colour = 0xFEFEFEFEu;
                quad[0].u = edge, quad[0].v = edge;
                quad[1].u = 0, quad[1].v = edge;
                quad[2].u = edge, quad[2].v = 0;
                quad[3].u = 0, quad[3].v = 0;
                b.renderer->SetViewMatrix(TMat4(-kSide, 0, 0, 0, 0, -kSide, 0, 0, 0, 0, 1, 0, x, y, 0, 1));
                b.renderer->DrawVertices(kPrimTriangleStrip, set);
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}

// The quads pre-transformed into one triangle list under an identity view.
void BM_PreTransformedQuads(benchmark::State& state) {
    TQuadBench b;
    if (!b.ok) return state.SkipWithError("no GL device");
    std::vector<TLitVertex> list(size_t(kQuads) * 6);
    for (int i = 0; i < kQuads; ++i) {
        float x, y;
        QuadCentre(i, x, y);
        const float l = x - kSide / 2, r = x + kSide / 2, t = y - kSide / 2, btm = y + kSide / 2;
        const TLitVertex a{l, t, 0.5f, 0xFEFEFEFEu, 0, 0}, bb{r, t, 0.5f, 0xFEFEFEFEu, 1, 0},
            c{r, btm, 0.5f, 0xFEFEFEFEu, 1, 1}, e{l, btm, 0.5f, 0xFEFEFEFEu, 0, 1};
        TLitVertex* q = &list[size_t(i) * 6];
        q[0] = a, q[1] = bb, q[2] = c, q[3] = a, q[4] = c, q[5] = e;
    }
    const TVertexSet set = TVertexSet::FromLitVertices(list.data(), uint32_t(list.size()));
    for (auto _ : state) {
        b.Frame([&] {
            auto* effect = static_cast<TBasicEffect*>(b.renderer->GetEffect().get());
            effect->SetTexture(b.GetTexture());
            b.renderer->SetViewMatrix(TMat4::Identity());
            b.renderer->DrawVertices(kPrimTriangleList, set);
        });
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}

}  // namespace

BENCHMARK(BM_SetQuadTexture)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainRendererCalls)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PreTransformedQuads)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
