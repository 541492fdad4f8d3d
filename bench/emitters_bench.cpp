// Emitters (GL under SDL's offscreen driver, 1024x768): 20 emitters of 500
// display particles (kind 2, from a start colour range) updated and drawn.
// After the first update the emitters' update allocates nothing, and their
// draw nothing beyond what the quad calls below it allocate for as many quads
// (counted; a count above 0 fails the run).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/glbench.h"
#include "engine/foundation/vpath.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "framework/behaviours/emitter.h"
#include "framework/core/clock.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/imagecache.h"
#include "framework/core/quad.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layer.h"
#include "framework/scene/static.h"
#include "tests/engine/render/testtexture.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// Every allocation of the program is counted; a step's count is the difference.
// (GCC cannot see that new and delete here pair malloc and free.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The no-throw form too: the GL driver's allocations go through it and come back through delete.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace CV50;
using orvel::FloatPoint;

constexpr int kEmitters = 20;
constexpr int kParticles = 500;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Emitted all at once (no emit_time), living far longer than any run, drifting
// and turning; the start colour range makes them display particles.
constexpr const char* kDefinition =
    R"(<e><particles max="500" type="circle" radius="60"/><emit heading="0" max_heading="360" speed="10"
       max_speed="30"/><rotation angle="0" max_angle="360" speed="1" max_speed="3"/><scale start="0.5" end="1"/>
       <lifetime particle="100000" fade_in="0.01"/><color><start_color1 red="255" green="200" blue="40"/>
       <start_color2 red="255" green="120" blue="40"/><end_color1 red="255" green="40" blue="40"/></color></e>)";

uint32_t g_now = 1000;
uint32_t Now() { return g_now; }
void Advance(uint32_t ms) {
    g_now += ms;
    orvel::UpdateFrameDelta();
}

class BenchLayer : public orvel::Layer {
public:
    BenchLayer() : Layer("bench", false) { SetSize(kWidth, kHeight, nullptr); }
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

class Carrier : public orvel::Sprite {
public:
    explicit Carrier(FloatPoint at) {
        SetLocalBounds(orvel::IntRect{-40, 40, -40, 40});
        SetPosition(at);
    }
    int32_t PrepareDraw(orvel::SpriteDrawData&, FloatPoint&) override { return 1; }
};

// The definition file in a directory of its own, entered in the path map
// under the name the emitter requests.
std::filesystem::path DefinitionPath() {
    return std::filesystem::temp_directory_path() / ("hv_emitters_bench_" + std::to_string(getpid()) + ".oem");
}
bool WriteDefinition() {
    std::ofstream out(DefinitionPath());
    out << kDefinition;
    if (!out.flush()) return false;
    SetMappedPath(TString("emitters/bench.oem"), TString(DefinitionPath().c_str()), TPathKind::kDisk);
    return true;
}

// A GL context, device and renderer, a 16x16 texture and the target.
struct TBench : TGlBench {
    TBench() : TGlBench(kWidth, kHeight, 16) {
        orvel::SetFrameworkTimeSource(&Now);
        orvel::UpdateFrameDelta();
    }
    ~TBench() {
        orvel::SetFrameworkTimeSource(nullptr);
        orvel::ResetFrameTime();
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

// Twenty carriers in a grid, each emitting 500 particles with a static
// 16x16 display; after one update every particle is alive.
struct TEmitters {
    BenchLayer layer;
    orvel::SharedPtr<orvel::Emitter> definition;
    orvel::sprites::Static* display = nullptr;
    std::vector<Carrier*> carriers;
    std::vector<orvel::AttachedObject*> objects;
    std::vector<orvel::EmitterInstance*> instances;

    explicit TEmitters(const TBench& b) {
        definition = orvel::GetEmitterDefinition("bench");
        definition->Load();
        display = new orvel::sprites::Static(&layer, nullptr, nullptr);
        orvel::SpriteImage image;
        image.image = b.image;
        image.source = orvel::IntRect{0, 15, 0, 15};
        display->SetImage(image);
        layer.AppendSprite(display);
        for (int i = 0; i < kEmitters; ++i) {
            auto* carrier = new Carrier(FloatPoint(100.0f + 200.0f * float(i % 5), 100.0f + 180.0f * float(i / 5)));
            layer.AppendSprite(carrier);
            carriers.push_back(carrier);
            orvel::AttachedObject* object = orvel::AttachEmitterToSprite(definition, &layer, carrier, "", "emitter",
                                                                         true, display, 0, 0, "", true, 0.0f);
            objects.push_back(object);
            instances.push_back(orvel::GetEmitterInstance(object));
        }
        Update();
        Advance(16);
        Update();
    }
    ~TEmitters() { orvel::DeleteEmitterDefinitions(); }
    bool Ok() const {
        if (!definition || definition->GetState() != orvel::Emitter::kLoaded || definition->kind != 2) return false;
        return std::all_of(instances.begin(), instances.end(), [](auto* in) { return in != nullptr; });
    }
    size_t Live() const {
        size_t live = 0;
        for (auto* in : instances) live += in->LiveCount();
        return live;
    }
    void Update() {
        for (size_t i = 0; i < carriers.size(); ++i) definition->Update(carriers[i], objects[i]);
    }
    void Draw() {
        for (size_t i = 0; i < carriers.size(); ++i) definition->Draw(carriers[i], objects[i]);
    }
};

void BM_Emitters(benchmark::State& state) {
    TBench b;
    if (!b.ok) return state.SkipWithError("no GL device");
    TEmitters emitters(b);
    if (!emitters.Ok()) return state.SkipWithError("the definition did not load as kind 2");
    for (auto _ : state) {
        Advance(16);
        emitters.Update();
        b.Frame([&] { emitters.Draw(); });
    }
    // Allocations of one more frame, the GL frame excluded.
    const size_t live = emitters.Live();
    Advance(16);
    long before = g_allocations.load();
    emitters.Update();
    const long updateAllocations = g_allocations.load() - before;
    long drawAllocations = 0;
    if (b.renderer->BeginRenderTarget(b.target) && b.renderer->Begin2d()) {
        orvel::ForgetBoundTexture();
        orvel::SetOrthoProjection(kWidth, kHeight);
        // A first draw warms the renderer's own buffers; the second is counted.
        emitters.Draw();
        before = g_allocations.load();
        emitters.Draw();
        drawAllocations = g_allocations.load() - before;
        // The quad path's own allocations for as many quads, subtracted.
        orvel::SpriteDrawData d;
        d.texture = b.image;
        d.source = orvel::IntRect{0, 15, 0, 15};
        before = g_allocations.load();
        for (int i = 0; i < kEmitters; ++i) {
            orvel::SetQuadTexture(d);
            for (int j = 1; j < kParticles; ++j) orvel::DrawTintedQuad(d);
        }
        drawAllocations -= std::min(drawAllocations, g_allocations.load() - before);
        b.renderer->End2d();
        b.renderer->EndRenderTarget();
    }
    std::printf("allocations after the first update: update %ld, draw %ld beyond the quads\n", updateAllocations,
                drawAllocations);
    if (live != size_t(kEmitters * kParticles)) return state.SkipWithError("not every particle alive");
    if (updateAllocations != 0 || drawAllocations != 0) return state.SkipWithError("the update or draw allocated");
    state.SetItemsProcessed(state.iterations() * kEmitters * kParticles);
}

}  // namespace

BENCHMARK(BM_Emitters)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!WriteDefinition()) {
        std::fprintf(stderr, "cannot write the emitter definition\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    RemoveMappedPath(TString("emitters/bench.oem"));
    std::error_code ec;
    std::filesystem::remove(DefinitionPath(), ec);
    benchmark::Shutdown();
    return 0;
}
