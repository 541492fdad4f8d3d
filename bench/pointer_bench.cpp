// The pointer's hover test: mouse moves across a layer of 1,000 pixel-mode
// sprites (each move hit-tests the stack and sends "out" and "over" to the
// sprites left and entered), and GetSpriteAt alone at the same points. The
// pointer has no recognisers: this is the hover path alone.
#include <benchmark/benchmark.h>

#include "framework/game/orvelwindow.h"
#include "framework/core/sysconfig.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/pointer.h"
#include "framework/scene/static.h"

namespace {

using orvel::FloatPoint;

constexpr int kSprites = 1000;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

FloatPoint Centre(int i) { return {16.0f + float((i * 37) % (kWidth - 32)), 16.0f + float((i * 53) % (kHeight - 32))}; }

class BenchLayer : public orvel::Layer {
public:
    BenchLayer() : Layer("bench", false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// 1,000 pixel-mode statics, each 32x32 with its left half opaque, drawn at
// their places, on the layer stack; moves alternate between a point on a
// sprite's opaque half and one on its clear half, so every other move enters
// a sprite and the next leaves it.
struct THoverScene {
    BenchLayer* layer = new BenchLayer();
    THoverScene() {
        orvel::SetGameAspect(4.0f, 3.0f);
        orvel::ComputeDisplayRect();
        layer->SetSize(kWidth, kHeight, nullptr);
        for (int i = 0; i < kSprites; ++i) {
            auto* s = new orvel::sprites::Static(layer, nullptr, nullptr);
            s->SetClickMode(orvel::kClickPixel);
            const orvel::IntRect rect{-16, 15, -16, 15};
            s->SetMaskGeometry(rect, rect, 1);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 16; ++x) s->SetMaskBit(0, x, y, true);
            s->SetCurrentMask(0);
            s->SetPosition(Centre(i));
            s->SetDrawnTransform(Centre(i), FloatPoint(0.0f, -1.0f), 1.0f);
            layer->AppendSprite(s);
        }
        orvel::PushLayer(layer);
    }
    ~THoverScene() { orvel::ClearScene(); }
    static FloatPoint Point(int i) {
        const FloatPoint c = Centre((i / 2) % kSprites);
        return FloatPoint(c.x + (i % 2 == 0 ? -8.0f : 8.0f), c.y);
    }
};

void BM_PointerMoves(benchmark::State& state) {
    THoverScene scene;
    orvel::Pointer pointer(false);
    int i = 0;
    int hovered = 0;
    for (auto _ : state) {
        const FloatPoint p = THoverScene::Point(i++);
        pointer.OnMouseMove(int32_t(p.x), int32_t(p.y));
        hovered += pointer.GetHoveredSprite() != nullptr;
    }
    benchmark::DoNotOptimize(hovered);
    state.counters["hovered"] = double(hovered) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void BM_GetSpriteAtBaseline(benchmark::State& state) {
    THoverScene scene;
    int i = 0;
    int hits = 0;
    for (auto _ : state) {
        const FloatPoint p = THoverScene::Point(i++);
        orvel::Layer* layer = nullptr;
        orvel::Sprite* sprite = nullptr;
        orvel::GetSpriteAt("", FloatPoint(float(int32_t(p.x)), float(int32_t(p.y))), layer, sprite);
        hits += sprite != nullptr;
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hovered"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_PointerMoves)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetSpriteAtBaseline)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
