// The scene's two per-frame costs against what they are built on, each pair
// in the same run (GL under SDL's offscreen driver, a 1024x768 target):
// - DrawAllLayers of one layer of 1,000 statics of one texture, against the
//   same 1,000 quads through SetQuadTexture. Goal: at least 0.8x its speed.
// - Layer::GetSpriteAt over 1,000 pixel-mode sprites (a point that hits none,
//   so every sprite is tried), against a loop of the same LayerToLocal and
//   mask-bit reads. Goal: at least 0.5x its speed.
// The ratios (baseline time over scene time) are printed after the table.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
struct TSceneBench {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::unique_ptr<gfx::TDevice> device;
    TRenderer* renderer = nullptr;
    orvel::SharedPtr<orvel::CachedImage> image;
    TTexturePtr target;
    bool ok = false;

    TSceneBench() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window == nullptr) return;
        context = SDL_GL_CreateContext(window);
        if (context == nullptr) return;
        gfx::TGlDeviceParams params;
        params.backBufferWidth = kWidth;
        params.backBufferHeight = kHeight;
        device = gfx::CreateGlDevice(params);
        if (!device) return;
        gfx::SetDevice(device.get());
        ChooseTextureFormats(device.get());
        renderer = GetRenderer();
        renderer->GetImpl()->SetScreenSize(kWidth, kHeight);
        renderer->SetParameter("initcache", "1");
        TTexturePtr texture = test::MakeSurfaceTexture(32, 32, false);
        target = test::MakeSurfaceTexture(kWidth, kHeight, true);
        if (!texture || !target) return;
        image = orvel::SharedPtr<orvel::CachedImage>(new orvel::CachedImage(TString(), texture));
        ok = true;
    }
    ~TSceneBench() {
        orvel::ClearScene();
        orvel::ForgetBoundTexture();
        image.Reset();
        target.reset();
        if (renderer) ReleaseRenderer();
        gfx::SetDevice(nullptr);
        device.reset();
        if (context != nullptr) SDL_GL_DeleteContext(context);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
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

// The same quads, straight through SetQuadTexture.
void BM_SetQuadTextureBaseline(benchmark::State& state) {
    TSceneBench b;
    if (!b.ok) return state.SkipWithError("no GL device");
    orvel::SpriteDrawData d;
    d.texture = b.image;
    d.source = orvel::IntRect{0, 31, 0, 31};
    for (auto _ : state) {
        b.Frame([&] {
            for (int i = 0; i < kSprites; ++i) {
                d.position = Centre(i);
                orvel::SetQuadTexture(d);
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}

// 1,000 pixel-mode statics, each 32x32 with one mask of its left half set,
// drawn at their places; the probe lies on none of them.
struct THitScene {
    BenchLayer layer;
    std::vector<orvel::Sprite*> sprites;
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
            sprites.push_back(s);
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

// The same transforms and bit reads, last sprite first, in a plain loop.
void BM_HitLoopBaseline(benchmark::State& state) {
    THitScene scene;
    int hits = 0;
    int i = 0;
    for (auto _ : state) {
        const FloatPoint probe = THitScene::Probe(i++ % kSprites);
        for (auto it = scene.sprites.rbegin(); it != scene.sprites.rend(); ++it) {
            FloatPoint p = probe;
            if (!(*it)->LayerToLocal(p)) continue;
            const orvel::IntRect& m = (*it)->GetMaskRect();
            if ((*it)->GetMaskBit(0, int32_t(p.x - float(m.left)), int32_t(p.y - float(m.top)))) {
                ++hits;
                break;
            }
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * kSprites);
}

}  // namespace

BENCHMARK(BM_DrawAllLayers)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SetQuadTextureBaseline)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LayerGetSpriteAt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitLoopBaseline)->Unit(benchmark::kMicrosecond);

namespace {

// The console table, keeping each run's time per iteration for the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

void PrintRatio(const TRatioReporter& r, const char* scene, const char* baseline, double goal) {
    auto s = r.times.find(scene);
    auto b = r.times.find(baseline);
    if (s == r.times.end() || b == r.times.end() || s->second <= 0.0) return;
    const double ratio = b->second / s->second;
    std::printf("%s against %s: %.2fx (goal at least %.1fx) %s\n", scene, baseline, ratio, goal,
                ratio >= goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "BM_DrawAllLayers", "BM_SetQuadTextureBaseline", 0.8);
    PrintRatio(reporter, "BM_LayerGetSpriteAt", "BM_HitLoopBaseline", 0.5);
    benchmark::Shutdown();
    return 0;
}
