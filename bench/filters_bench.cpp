// Sprite filters and the same scene without them:
// - DrawAllLayers of 1,000 statics, each with a lerp on its scale and colour
//   (GL under SDL's offscreen driver, a 1024x768 target), and the same
//   statics unfiltered;
// - two layer updates and the dispatch of 200 sprites, each with a
//   proximity_attribute writing one attribute per tick, and 200 unfiltered
//   sprites plus the benchmark's own 400 Sprite::SetAttribute calls, with
//   their allocations per tick ("allocs_per_tick").
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <GL/gl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/glbench.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "framework/actions/context.h"
#include "framework/behaviours/filter.h"
#include "framework/core/event.h"
#include "framework/core/imagecache.h"
#include "framework/core/quad.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/static.h"
#include "tests/engine/render/testtexture.h"

namespace {

using namespace CV50;
using orvel::FloatPoint;

std::atomic<long> g_allocations{0};

constexpr int kDrawn = 1000;
constexpr int kTicked = 200;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

FloatPoint Centre(int i) { return {16.0f + float((i * 37) % (kWidth - 32)), 16.0f + float((i * 53) % (kHeight - 32))}; }

class BenchLayer : public orvel::Layer {
public:
    BenchLayer() : Layer("bench", false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// Builds one filter of the element's text on the sprite.
bool Attach(orvel::Layer* layer, orvel::Sprite* sprite, const char* kind, std::string xml) {
    orvel::XmlDocumentId id = 0;
    orvel::XmlNode* element = orvel::ParseXmlDocument("bench", nullptr, xml.data(), uint32_t(xml.size()), false, &id);
    const bool ok = orvel::AttachFilterToSprite(sprite, kind, element, "f", orvel::Context(layer, sprite)) != nullptr;
    orvel::ReleaseXmlDocument(id);
    return ok;
}

// A GL context, device and renderer, a 32x32 texture and the target.
struct TDrawBench : TGlBench {
    TDrawBench() : TGlBench(kWidth, kHeight, 32) {}
    ~TDrawBench() { orvel::ClearScene(); }
    // One pushed layer of statics, each with the lerp when filtered.
    bool Scene(bool filtered) {
        auto* layer = new BenchLayer();
        layer->SetSize(kWidth, kHeight, nullptr);
        orvel::SpriteImage s;
        s.image = image;
        s.source = orvel::IntRect{0, 31, 0, 31};
        for (int i = 0; i < kDrawn; ++i) {
            auto* sprite = new orvel::sprites::Static(layer, nullptr, nullptr);
            sprite->SetImage(s);
            sprite->SetPosition(Centre(i));
            sprite->SetAttribute("v", float(i % 10) / 10.0f);
            layer->AppendSprite(sprite);
            if (filtered && !Attach(layer, sprite, "lerp",
                                    R"(<f attribute="v" start_scale="0.5" end_scale="1.5" )"
                                    R"(start_color="bench_from" end_color="bench_to"/>)"))
                return false;
        }
        orvel::Dispatcher::Instance().DropAll();
        orvel::PushLayer(layer);
        return true;
    }
    // One frame into the target, then wait for GL.
    void Frame() {
        if (!renderer->BeginRenderTarget(target)) return;
        if (renderer->Begin2d()) {
            orvel::ForgetBoundTexture();
            orvel::SetOrthoProjection(kWidth, kHeight);
            orvel::DrawAllLayers();
            renderer->End2d();
        }
        renderer->EndRenderTarget();
        glFinish();
    }
};

void DefineColours() {
    std::string xml = R"(<colors><color name="bench_from" red="255" green="128" blue="0"/>)"
                      R"(<color name="bench_to" red="0" green="128" blue="255" alpha="200"/></colors>)";
    orvel::XmlDocumentId id = 0;
    orvel::XmlNode* element = orvel::ParseXmlDocument("bench", nullptr, xml.data(), uint32_t(xml.size()), false, &id);
    orvel::GameData::Instance()->ReadColors(element);
    orvel::ReleaseXmlDocument(id);
}

void DrawRun(benchmark::State& state, bool filtered) {
    TDrawBench b;
    if (!b.ok) return state.SkipWithError("no GL device");
    DefineColours();
    if (!b.Scene(filtered)) return state.SkipWithError("the lerp was not built");
    for (auto _ : state) b.Frame();
    state.SetItemsProcessed(state.iterations() * kDrawn);
}

void BM_DrawLerpFiltered(benchmark::State& state) { DrawRun(state, true); }
void BM_DrawUnfiltered(benchmark::State& state) { DrawRun(state, false); }

// kTicked sprites about a target sprite in one pushed layer, each with a
// proximity_attribute when filtered.
struct TTickScene {
    BenchLayer* layer = new BenchLayer();
    std::vector<orvel::Sprite*> sprites;
    bool ok = true;

    explicit TTickScene(bool filtered) {
        layer->SetSize(kWidth, kHeight, nullptr);
        auto* target = new orvel::Sprite();
        target->SetName("target");
        target->SetPosition(FloatPoint(512.0f, 384.0f));
        layer->AppendSprite(target);
        for (int i = 0; i < kTicked; ++i) {
            auto* sprite = new orvel::Sprite();
            sprite->SetPosition(Centre(i));
            layer->AppendSprite(sprite);
            sprites.push_back(sprite);
            if (filtered)
                ok = ok && Attach(layer, sprite, "proximity_attribute",
                                  R"(<f attribute="near" proximity_sprite="target" max_dist="40"/>)");
        }
        orvel::PushLayer(layer);
        orvel::Dispatcher::Instance().DropAll();
    }
    ~TTickScene() {
        orvel::ClearScene();
        orvel::Dispatcher::Instance().DropAll();
    }
};

void BM_TickProximityFiltered(benchmark::State& state) {
    TTickScene scene(true);
    if (!scene.ok) return state.SkipWithError("the proximity filter was not built");
    // Warm: the attribute records and the queue have their room.
    scene.layer->Update();
    orvel::Dispatcher::Instance().ProcessQueue();
    const long before = g_allocations.load();
    for (auto _ : state) {
        scene.layer->Update();
        scene.layer->Update();
        orvel::Dispatcher::Instance().ProcessQueue();
    }
    state.counters["allocs_per_tick"] = double(g_allocations.load() - before) / (2.0 * double(state.iterations()));
    state.SetItemsProcessed(state.iterations() * kTicked);
    benchmark::DoNotOptimize(scene.sprites.front()->GetAttribute("near"));
}

void BM_TickSetAttribute(benchmark::State& state) {
    TTickScene scene(false);
    float v = 0.0f;
    for (orvel::Sprite* s : scene.sprites) s->SetAttribute("near", v);
    scene.layer->Update();
    orvel::Dispatcher::Instance().ProcessQueue();
    const long before = g_allocations.load();
    for (auto _ : state) {
        v = v > 0.5f ? 0.0f : v + 0.01f;
        scene.layer->Update();
        for (orvel::Sprite* s : scene.sprites) s->SetAttribute("near", v);
        scene.layer->Update();
        for (orvel::Sprite* s : scene.sprites) s->SetAttribute("near", v);
        orvel::Dispatcher::Instance().ProcessQueue();
    }
    state.counters["allocs_per_tick"] = double(g_allocations.load() - before) / (2.0 * double(state.iterations()));
    state.SetItemsProcessed(state.iterations() * kTicked);
    benchmark::DoNotOptimize(scene.sprites.front()->GetAttribute("near"));
}

}  // namespace

BENCHMARK(BM_DrawLerpFiltered)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DrawUnfiltered)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TickProximityFiltered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickSetAttribute)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

// Every allocation of the program is counted. (GCC cannot see that new and delete here pair malloc and free.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
