// The scene's two per-frame costs (GL under SDL's offscreen driver, a 1024x768
// target):
// - DrawAllLayers of one layer of 1,000 statics of one texture.
// - Layer::GetSpriteAt over 1,000 pixel-mode sprites (a point that hits none,
//   so every sprite is tried).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <GL/gl.h>

#include "bench/glbench.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "framework/core/imagecache.h"
#include "framework/core/quad.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/static.h"
#include "tests/engine/render/testtexture.h"

namespace {

using namespace CV50;
using orvel::FloatPoint;

constexpr int kSprites = 1000;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

orvel::FloatPoint Centre(int i) {
    return {16.0f + float((i * 37) % (kWidth - 32)), 16.0f + float((i * 53) % (kHeight - 32))};
}

class BenchLayer : public orvel::Layer {
public:
    BenchLayer() : Layer("bench", false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// A GL context, device and renderer, a 32x32 texture and the target.
struct TSceneBench : TGlBench {
    TSceneBench() : TGlBench(kWidth, kHeight, 32) {}
    ~TSceneBench() { orvel::ClearScene(); }
    orvel::SpriteImage Image() const {
        orvel::SpriteImage s;
        s.image = image;
        s.source = orvel::IntRect{0, 31, 0, 31};
        return s;
    }
    // One frame into the target, then wait for GL.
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

void BM_DrawAllLayers(benchmark::State& state) {
    TSceneBench b;
    if (!b.ok) return state.SkipWithError("no GL device");
    auto* layer = new BenchLayer();
    layer->SetSize(kWidth, kHeight, nullptr);
    for (int i = 0; i < kSprites; ++i) {
        auto* s = new orvel::sprites::Static(layer, nullptr, nullptr);
        s->SetImage(b.Image());
        s->SetPosition(Centre(i));
        layer->AppendSprite(s);
    }
    orvel::PushLayer(layer);
    for (auto _ : state) b.Frame([] { orvel::DrawAllLayers(); });
    state.SetItemsProcessed(state.iterations() * kSprites);
}

// 1,000 pixel-mode statics, each 32x32 with one mask of its left half set,
// drawn at their places; the probe lies on none of them.
struct THitScene {
    BenchLayer layer;
    THitScene() {
        for (int i = 0; i < kSprites; ++i) {
            auto* s = new orvel::sprites::Static(&layer, nullptr, nullptr);
            s->SetClickMode(orvel::kClickPixel);
            const orvel::IntRect rect{-16, 15, -16, 15};
            s->SetMaskGeometry(rect, rect, 1);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 16; ++x) s->SetMaskBit(0, x, y, true);
            s->SetCurrentMask(0);
            s->SetPosition(Centre(i));
            s->SetDrawnTransform(Centre(i), FloatPoint(0.0f, -1.0f), 1.0f);
            layer.AppendSprite(s);
        }
    }
    // Right halves only: every sprite's bit is read and is clear.
    static FloatPoint Probe(int i) { return FloatPoint(Centre(i).x + 8.0f, Centre(i).y); }
};

void BM_LayerGetSpriteAt(benchmark::State& state) {
    THitScene scene;
    int hits = 0;
    int i = 0;
    for (auto _ : state) {
        orvel::Sprite* out = nullptr;
        hits += scene.layer.GetSpriteAt("", THitScene::Probe(i++ % kSprites), out);
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * kSprites);
}

}  // namespace

BENCHMARK(BM_DrawAllLayers)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LayerGetSpriteAt)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
