// Particle systems and the particle field (GL under SDL's offscreen driver, 1024x768):
// - 5 systems of 400 particles updated and drawn;
// - 10,000 ParticleField::Sample calls on a 64 x 48 field.
// After creation, the systems' update and the field's update allocate
// nothing, and the systems' draw nothing beyond what the quad calls below it
// allocate for as many quads (counted; a count above 0 fails the run).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/glbench.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "framework/scene/particlefield.h"
#include "framework/behaviours/particlesystem.h"
#include "framework/core/clock.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/imagecache.h"
#include "framework/core/quad.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/static.h"
#include "tests/engine/render/testtexture.h"

namespace {
// Switched on only around the calls being checked; outside them the replaced operators still serve
// every allocation but leave the count alone.
bool g_counting = false;
size_t g_allocations = 0;
}  // namespace

// GCC cannot see that new and delete here pair malloc and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    if (g_counting) ++g_allocations;
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The no-throw form too: the GL driver's allocations go through it and come back through delete.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (g_counting) ++g_allocations;
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace CV50;
using orvel::FloatPoint;

constexpr int kSystems = 5;
constexpr int kParticles = 400;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

uint32_t g_now = 1000;
uint32_t Now() { return g_now; }
// Moves the fake clock and then has the framework take the new frame delta. Time stands still
// between calls, so each update sees exactly the step given here, whatever the real speed of the
// run.
void Advance(uint32_t ms) {
    g_now += ms;
    orvel::UpdateFrameDelta();
}

class BenchLayer : public orvel::Layer {
public:
    BenchLayer() : Layer("bench", false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

class Carrier : public orvel::Sprite {
public:
    explicit Carrier(FloatPoint at) {
        SetLocalBounds(orvel::IntRect{-100, 100, -60, 60});
        SetPosition(at);
    }
    int32_t PrepareDraw(orvel::SpriteDrawData&, FloatPoint&) override { return 1; }
};

// A GL context, device and renderer, a 16x16 texture and the target.
struct TBench : TGlBench {
    TBench() : TGlBench(kWidth, kHeight, 16) {
        orvel::SetFrameworkTimeSource(&Now);
        orvel::UpdateFrameDelta();
    }
    // The framework's time source is global, so it is put back before the base class takes down
    // the renderer and the device.
    ~TBench() {
        orvel::SetFrameworkTimeSource(nullptr);
        orvel::ResetFrameTime();
    }
    // One frame into the target, then wait for GL.
    template <typename Draw>
    void Frame(Draw&& draw) {
        if (!renderer->BeginRenderTarget(target)) return;
        if (renderer->Begin2d()) {
            // The framework remembers the texture it bound last; forgetting it makes the first
            // quad of the frame bind its own.
            orvel::ForgetBoundTexture();
            orvel::SetOrthoProjection(kWidth, kHeight);
            draw();
            renderer->End2d();
        }
        renderer->EndRenderTarget();
        // GL may only queue the drawing; waiting here brings its completion into the frame's time.
        glFinish();
    }
};

// Five carriers across the screen, each running a system of 400 moving,
// rolling, fading particles that live far longer than any run.
struct TSystems {
    BenchLayer layer;
    std::unique_ptr<orvel::ParticleSys> definition;
    std::vector<Carrier*> carriers;
    std::vector<orvel::ParticleSystemInstance*> instances;
    // Held as a member because the reader works in place on a writable buffer.
    std::string text =
        R"(<ops><particles lifetime="100000" max="400"/><velocity direction="30" random_tolerance="300"
           start_speed="20" end_speed="5"/><roll rate="45" random_start="1"/><start_color red="255" green="200"
           blue="40"/><end_color red="255" green="40" blue="40"/><start_scale amount="0.5"/><end_scale amount="1"/>
           <fade_in time="0.01"/></ops>)";

    explicit TSystems(const TBench& b) {
        orvel::XmlNode* root = orvel::ParseXmlDocument("bench.ops", nullptr, text.data(), text.size());
        definition = std::make_unique<orvel::ParticleSys>(root);
        // Released only once the definition has been built from root, whose nodes belong to the
        // document.
        orvel::ReleaseXmlDocument();
        auto* stamp = new orvel::sprites::Static(nullptr, nullptr, nullptr);
        orvel::SpriteImage image;
        image.image = b.image;
        // The edges are the first and last texels of the 16 x 16 texture.
        image.source = orvel::IntRect{0, 15, 0, 15};
        stamp->SetImage(image);
        definition->SetStamp(std::unique_ptr<orvel::Sprite>(stamp));
        for (int i = 0; i < kSystems; ++i) {
            // Carriers stand at x = 150, 330, 510, 690 and 870, halfway down the 768-high target.
            auto* carrier = new Carrier(FloatPoint(150.0f + 180.0f * float(i), 384.0f));
            layer.AppendSprite(carrier);
            carriers.push_back(carrier);
            instances.push_back(definition->CreateInstance("bench" + std::to_string(i), carrier));
        }
        Advance(16);
        for (Carrier* c : carriers) c->Update();
    }
};

// Times update and draw together, then runs one more update and draw outside the timed loop to
// count allocations. Those checks come last, so a failure turns the finished run into an error
// rather than stopping it early.
void BM_ParticleSystems(benchmark::State& state) {
    TBench b;
    if (!b.ok) return state.SkipWithError("no GL device");
    // Declared after b, so the systems and the stamp holding b's image are destroyed while the
    // device still exists.
    TSystems systems(b);
    for (auto _ : state) {
        Advance(16);
        for (auto* instance : systems.instances) instance->Update();
        b.Frame([&] {
            for (auto* instance : systems.instances) instance->Draw();
        });
    }
    // Allocations of one more frame, the GL frame excluded.
    size_t live = 0;
    // With nothing expired this comes to 5 × 400 = 2,000, the figure checked below; fewer would
    // mean the timed frames did less work than reported.
    for (auto* instance : systems.instances) live += instance->LiveCount();
    g_allocations = 0;
    g_counting = true;
    Advance(16);
    for (auto* instance : systems.instances) instance->Update();
    g_counting = false;
    const size_t updateAllocations = g_allocations;
    size_t drawAllocations = 0;
    if (b.renderer->BeginRenderTarget(b.target) && b.renderer->Begin2d()) {
        orvel::ForgetBoundTexture();
        orvel::SetOrthoProjection(kWidth, kHeight);
        // A first draw warms the renderer's own buffers; the second is counted.
        for (auto* instance : systems.instances) instance->Draw();
        // Cleared again so that what the warming draw allocated is left out.
        g_allocations = 0;
        g_counting = true;
        for (auto* instance : systems.instances) instance->Draw();
        g_counting = false;
        drawAllocations = g_allocations;
        // The quad path's own allocations for as many quads, subtracted.
        orvel::SpriteDrawData d;
        d.texture = b.image;
        d.source = orvel::IntRect{0, 15, 0, 15};
        g_allocations = 0;
        g_counting = true;
        // One SetQuadTexture and 399 DrawTintedQuad calls per system make 400, one for each
        // particle.
        for (int i = 0; i < kSystems; ++i) {
            orvel::SetQuadTexture(d);
            for (int j = 1; j < kParticles; ++j) orvel::DrawTintedQuad(d);
        }
        g_counting = false;
        // The counts are unsigned, so no more than the draw's own count is taken off: 12 against
        // 10 leaves 2, while 7 against 10 leaves 0 instead of wrapping to a huge number.
        drawAllocations -= std::min(drawAllocations, g_allocations);
        b.renderer->End2d();
        b.renderer->EndRenderTarget();
    }
    std::printf("allocations after creation: update %zu, draw %zu beyond the quads\n", updateAllocations,
                drawAllocations);
    if (live != size_t(kSystems * kParticles)) return state.SkipWithError("not every particle alive");
    if (updateAllocations != 0 || drawAllocations != 0) return state.SkipWithError("the update or draw allocated");
    state.SetItemsProcessed(state.iterations() * kSystems * kParticles);
}

constexpr int kSamples = 10000;

// Scatters the points over the unit square in a fixed order, the same in every run. The remainders
// stay below their divisors, so both coordinates lie in [0, 1); i = 1 gives 7919 / 10007, about
// 0.79, and 4999 / 9973, about 0.50. The largest product, 9999 × 104729, still fits a 32-bit int.
std::vector<FloatPoint> SamplePoints() {
    std::vector<FloatPoint> points;
    for (int i = 0; i < kSamples; ++i)
        points.emplace_back(float((i * 7919) % 10007) / 10007.0f, float((i * 104729) % 9973) / 9973.0f);
    return points;
}

struct TField {
    std::string text = R"(<particle_field width="64" height="48" force="20" angle="90" decay_rate="0.5"
                          smooth_rate="0.3"/>)";
    std::unique_ptr<orvel::ParticleField> field;
    TField() {
        orvel::SetFrameworkTimeSource(&Now);
        orvel::UpdateFrameDelta();
        orvel::XmlNode* e = orvel::ParseXmlDocument("field", nullptr, text.data(), text.size());
        field = std::make_unique<orvel::ParticleField>(e);
        orvel::ReleaseXmlDocument();
        // Ten steps of 16 ms let the force, decay and smoothing act on the field before it is
        // sampled.
        for (int i = 0; i < 10; ++i) {
            Advance(16);
            field->Update();
        }
    }
    ~TField() {
        orvel::SetFrameworkTimeSource(nullptr);
        orvel::ResetFrameTime();
    }
};

// The allocation check runs first, over five updates, and ends the benchmark if it finds one. The
// field is not updated after that, so every timed pass reads the same values at the same 10,000
// points.
void BM_FieldSample(benchmark::State& state) {
    TField f;
    const std::vector<FloatPoint> points = SamplePoints();
    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < 5; ++i) {
        Advance(16);
        f.field->Update();
    }
    g_counting = false;
    if (g_allocations != 0) return state.SkipWithError("the field's update allocated");
    for (auto _ : state) {
        FloatPoint sum;
        for (const FloatPoint& p : points) {
            const FloatPoint s = f.field->Sample(p.x, p.y);
            sum.x += s.x;
            sum.y += s.y;
        }
        // Using the sum keeps the sampling from being optimised away as work without a result.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

}  // namespace

// Wall time, because the wait in glFinish and work on the driver's own threads would be missing
// from this thread's CPU time.
BENCHMARK(BM_ParticleSystems)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FieldSample)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
