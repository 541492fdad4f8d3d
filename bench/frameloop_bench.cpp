// The frame loop's own cost per frame with an empty scene on the null backend
// (goal: well under 50 microseconds of engine time per frame).
#include <benchmark/benchmark.h>

#include "engine/app/devicecallbacks.h"
#include "engine/app/frameloop.h"
#include "engine/app/platformdata.h"
#include "engine/sys/nullbackend.h"

namespace {

using namespace CV50;

sys::TNullBackend* g_backend = nullptr;
int g_framesLeft = 0;

void EmptyDraw() {}
void QuitAfterFrames(float) {
    if (--g_framesLeft == 0) g_backend->PostQuit(0);
}

// One frame: frame move (queued events, update hook), frame render (draw hook), present.
void BM_RenderFrame(benchmark::State& state) {
    sys::TNullBackend backend;
    TPlatform platform(&backend, TString(""), 1, true);
    platform.SetHooks(
        &EmptyDraw, [](float) {}, nullptr, nullptr);
    TFramework framework(&backend, &platform);
    framework.SetCallbacks(EngineFrameworkCallbacks());
    framework.ChangeDevice(TDeviceSettings{}, "bench");
    for (auto _ : state) framework.RenderFrame();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderFrame);

// Whole turns of the main loop: queued events, one message look-up, a frame.
void BM_MainLoopTurns(benchmark::State& state) {
    sys::TNullBackend backend;
    g_backend = &backend;
    TPlatform platform(&backend, TString(""), 1, true);
    platform.SetHooks(&EmptyDraw, &QuitAfterFrames, nullptr, nullptr);
    TFramework framework(&backend, &platform);
    framework.SetCallbacks(EngineFrameworkCallbacks());
    framework.ChangeDevice(TDeviceSettings{}, "bench");
    constexpr int kFrames = 1000;
    for (auto _ : state) {
        g_framesLeft = kFrames;
        framework.MainLoop();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["sec_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kFrames),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    g_backend = nullptr;
}
BENCHMARK(BM_MainLoopTurns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
