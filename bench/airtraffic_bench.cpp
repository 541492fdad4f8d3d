// 100 planes per tick: each plane's update (flight toward its targets, the
// collision test against every other plane, the landing test) on the layer's
// clock, beside the same arithmetic on plain structs in the same run, with the
// allocations per tick (the counter allocs_per_tick).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engine/foundation/mathtypes.h"
#include "framework/actions/actionset.h"
#include "framework/core/clock.h"
#include "framework/core/frameworkstate.h"
#include "framework/puzzles/airtraffic.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

namespace {

// Raised by the replaced operator new at the end of the file, so it also takes in allocations made
// inside the framework, not just those written here.
std::atomic<long> g_allocations{0};

constexpr int kPlanes = 100;
constexpr uint32_t kTickMs = 16;

// Simulated time in milliseconds. Only Tick moves it on, so an update covers the same 16 ms
// however long an iteration really takes.
uint32_t g_now = 1000;
uint32_t Now() { return g_now; }

class BenchLayer : public orvel::Layer {
public:
    BenchLayer() : Layer("radar", false) { SetSize(800, 600, nullptr); }
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// A plain cloneable sprite: the plane template.
class Blip : public orvel::Sprite {
public:
    Blip() { SetLocalBounds(orvel::IntRect{-10, 10, -10, 10}); }
    Blip(const Blip& source, orvel::Clock* clock) : Sprite(source, clock) {}
    // The copy is made as a Blip rather than a bare Sprite, and the caller receives a raw new
    // object.
    Sprite* Clone(orvel::Clock* clock) const override { return new Blip(*this, clock); }
};

// Shared by both benchmarks, so the planes and the plain structs fly with the same rates and
// limits.
orvel::PlaneType Type() {
    orvel::PlaneType t;
    t.climb = 0.012f;
    t.descend = 0.012f;
    t.turn = 30.0f;
    t.accel = 50.0f;
    t.decel = 50.0f;
    t.approachSpeed = 200.0f;
    t.maxAlt = 10;
    t.minAlt = 5;
    t.maxVel = 450.0f;
    t.minVel = 160.0f;
    t.cruiseVel = 360.0f;
    return t;
}

// A grid 60 px apart, all flying one way: no two ever close enough to collide.
orvel::FloatPoint Start(int i) { return orvel::FloatPoint(float(40 + 60 * (i % 10)), float(30 + 60 * (i / 10))); }

// Installs the simulated time source for one benchmark. The constructor takes a first frame delta,
// so the first Tick measures from a known moment. As the first local of BM_Airplanes it is
// destroyed last, after the planes and the layer have gone.
struct TClockScope {
    TClockScope() {
        orvel::SetFrameworkTimeSource(&Now);
        orvel::ResetFrameTime();
        orvel::UpdateFrameDelta();
    }
    ~TClockScope() {
        orvel::SetFrameworkTimeSource(nullptr);
        orvel::ResetFrameTime();
    }
    static void Tick() {
        // The time has to move before the delta is taken, or the planes would be updated with no
        // time passed.
        g_now += kTickMs;
        orvel::UpdateFrameDelta();
    }
};

void BM_Airplanes(benchmark::State& state) {
    TClockScope clock;
    auto* layer = new BenchLayer();
    auto* templ = new Blip();
    layer->AppendSprite(templ);
    std::vector<orvel::Airplane*> flying;
    flying.reserve(kPlanes);
    // Declared after the flying list, so the planes are destroyed before the list whose address
    // they were given.
    std::vector<std::unique_ptr<orvel::Airplane>> owned;
    for (int i = 0; i < kPlanes; ++i) {
        orvel::PlaneSpawn spawn;
        spawn.sprite = templ;
        spawn.layer = layer;
        // Every plane is given the same list, which is still filling up here; by the first timed
        // update it holds all 100. The vector object itself must not move or die while planes
        // exist.
        spawn.planes = &flying;
        spawn.start = Start(i);
        spawn.heading = 90.0f;
        spawn.type = Type();
        owned.push_back(std::make_unique<orvel::Airplane>(spawn));
        orvel::Airplane* plane = owned.back().get();
        plane->SetTargetHeading(100.0f);
        flying.push_back(plane);
    }
    long allocations = 0;
    int64_t ticks = 0;
    for (auto _ : state) {
        TClockScope::Tick();
        // Read after Tick and again straight after the updates, so the count leaves out the
        // clock's own work, although the timing includes it.
        const long before = g_allocations.load(std::memory_order_relaxed);
        for (orvel::Airplane* plane : flying) plane->Update();
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        ++ticks;
        benchmark::DoNotOptimize(flying.front()->GetPosition());
    }
    state.counters["allocs_per_tick"] = ticks != 0 ? double(allocations) / double(ticks) : 0.0;
    // Planes go before the layer, as they were spawned on it and from its template sprite. The
    // flying list dangles from here on and must not be used.
    owned.clear();
    delete layer;
}
BENCHMARK(BM_Airplanes);

// The same flight, collision and landing arithmetic on plain structs.
struct TPlain {
    float heading, targetHeading, speed, targetSpeed, altitude, targetAltitude;
    float x, y;
};

void BM_PlainStructs(benchmark::State& state) {
    const orvel::PlaneType t = Type();
    std::vector<TPlain> planes(kPlanes);
    for (int i = 0; i < kPlanes; ++i) {
        const orvel::FloatPoint p = Start(i);
        // Speed and altitude start at their targets, so only the heading has any way to go.
        planes[size_t(i)] = TPlain{90.0f, 100.0f, t.cruiseVel, t.cruiseVel, 7.0f, 7.0f, p.x, p.y};
    }
    const float dt = float(kTickMs) * 0.001f;
    const float r = 1.0f;
    const float pixelsPerUnit = 600.0f / 120.0f;
    // Moves v toward the target without passing it: from 200 toward 205 with a step of 10 gives
    // 205, not 210.
    auto approach = [](float v, float target, float up, float down) {
        if (v > target) return std::max(target, v - down);
        if (v < target) return std::min(target, v + up);
        return v;
    };
    int collisions = 0;
    for (auto _ : state) {
        for (TPlain& p : planes) {
            p.speed = approach(p.speed, p.targetSpeed, t.accel * dt * r, t.decel * dt * r);
            // The climb and descent rates are per minute, hence the division by 60; acceleration
            // and turn are per second.
            p.altitude = approach(p.altitude, p.targetAltitude, t.climb / 60.0f * dt * r, t.descend / 60.0f * dt * r);
            const float diff = p.targetHeading - p.heading;
            const float turn = t.turn * dt * r;
            // The first tick has a difference of exactly 10, so the heading turns by 30 * 0.016 =
            // 0.48 to 90.48. On the next the difference is 9.52 and it snaps to 100.
            if (std::fabs(diff) < 10.0f) {
                p.heading = p.targetHeading;
            } else if (p.heading <= p.targetHeading) {
                p.heading += turn;
            } else {
                p.heading -= turn;
            }
            const float a = p.heading * CV50::kPi / 180.0f;
            // Speed is per hour: 360 / 3600 * 0.016 * 5 gives 0.008 pixels a tick.
            const float step = dt * (p.speed / 3600.0f) * pixelsPerUnit * r;
            p.x += std::sin(a) * step;
            // Heading 0 points up the screen and 90 to the right, so y takes the negated cosine.
            p.y += -std::cos(a) * step;
            for (const TPlain& o : planes) {
                if (&o == &p) continue;
                const float dx = p.x - o.x, dy = p.y - o.y;
                // Neighbours start 60 apart and take equal steps, so a pair normally ends here,
                // before the altitude test.
                if (std::sqrt(dx * dx + dy * dy) > 30.0f) continue;
                if (std::fabs(p.altitude - o.altitude) > 1.0f) continue;
                ++collisions;
            }
            // The landing test's look-up of the plane in the flying list.
            bool listed = false;
            for (const TPlain& o : planes) listed = listed || &o == &p;
            benchmark::DoNotOptimize(listed);
        }
        benchmark::DoNotOptimize(planes.front().x);
    }
    benchmark::DoNotOptimize(collisions);
}
BENCHMARK(BM_PlainStructs);

}  // namespace

// GCC cannot see that new and delete here pair malloc and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
