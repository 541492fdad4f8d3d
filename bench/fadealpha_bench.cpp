// Timed sprite actions against the arithmetic they do, in the same run:
// BM_FadeAlphaRuns steps 10,000 sprites, each running a detached fade_alpha,
// through UpdateActionRuns with the frame time moved on 16 ms a step;
// BM_FadeAlphaLoop writes the same interpolated alpha into the same sprites
// in a plain loop. Goal: the runs within 3x of the loop, and no allocation per
// step (the "allocs_per_step" counter reads 0). The ratio is printed after the table.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "bench/ratioreporter.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/actions/fades.h"
#include "framework/core/clock.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/static.h"

namespace {

std::atomic<long> g_allocations{0};

constexpr int kSprites = 10000;
// Long enough that no fade ends while the benchmark runs.
constexpr uint32_t kDurationMs = 100000000;
constexpr uint32_t kStepMs = 16;

uint32_t g_now = 1000;
uint32_t Now() { return g_now; }

class BenchLayer : public orvel::Layer {
public:
    BenchLayer() : Layer("bench", false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// One pushed layer of kSprites statics, opaque white, on the framework time above.
struct TFadeScene {
    BenchLayer* layer = nullptr;
    std::vector<orvel::Sprite*> sprites;

    TFadeScene() {
        orvel::SetFrameworkTimeSource(&Now);
        orvel::ResetFrameTime();
        orvel::UpdateFrameDelta();
        layer = new BenchLayer();
        for (int i = 0; i < kSprites; ++i) {
            auto* s = new orvel::sprites::Static(layer, nullptr, nullptr);
            s->SetColor(0xFFFFFFFFu);
            sprites.push_back(s);
        }
        orvel::PushLayer(layer);
    }
    ~TFadeScene() {
        orvel::StopAllActionRuns();
        orvel::ClearScene();
        orvel::SetFrameworkTimeSource(nullptr);
        orvel::ResetFrameTime();
    }
    static void Step() {
        g_now += kStepMs;
        orvel::UpdateFrameDelta();
    }
};

orvel::SharedPtr<orvel::ActionList> FadeList() {
    const std::string xml =
        "<l><fade_alpha alpha=\"0\" duration=\"" + std::to_string(kDurationMs / 1000) + "\" easing=\"linear\"/></l>";
    char* buffer = static_cast<char*>(std::malloc(xml.size() + 1));
    std::memcpy(buffer, xml.data(), xml.size());
    orvel::XmlDocumentId id = 0;
    orvel::XmlNode* root = orvel::ParseXmlDocument("bench", buffer, buffer, xml.size(), false, &id);
    orvel::SharedPtr<orvel::ActionList> list = orvel::ActionList::Create(root, true);
    orvel::ReleaseXmlDocument(id);
    return list;
}

void BM_FadeAlphaRuns(benchmark::State& state) {
    TFadeScene scene;
    orvel::SharedPtr<orvel::ActionList> list = FadeList();
    if (!list || list->Size() != 1) {
        state.SkipWithError("the fade list was not built");
        return;
    }
    // Each sprite's own detached run: the list ends at once, the fade goes on.
    for (orvel::Sprite* s : scene.sprites) orvel::ActionList::Run(list, orvel::Context(scene.layer, s));
    TFadeScene::Step();
    orvel::UpdateActionRuns();
    if (orvel::ActiveActionRunCount() != size_t(kSprites)) {
        state.SkipWithError("the fades do not all run");
        return;
    }
    const long before = g_allocations.load();
    for (auto _ : state) {
        TFadeScene::Step();
        orvel::UpdateActionRuns();
    }
    state.counters["allocs_per_step"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
    if (orvel::ActiveActionRunCount() != size_t(kSprites)) state.SkipWithError("fades ended while measured");
    state.SetItemsProcessed(state.iterations() * kSprites);
    benchmark::DoNotOptimize(scene.sprites.front()->GetColor());
}
BENCHMARK(BM_FadeAlphaRuns)->Unit(benchmark::kMicrosecond);

// The same linear fade from 255 to 0 by hand: each sprite's start time and
// alpha, the fraction of the elapsed time, the alpha written back.
void BM_FadeAlphaLoop(benchmark::State& state) {
    TFadeScene scene;
    struct TStart {
        uint32_t time;
        uint32_t alpha;
    };
    std::vector<TStart> starts;
    orvel::Clock* clock = scene.layer->GetClock();
    for (orvel::Sprite* s : scene.sprites) starts.push_back({clock->Elapsed(), s->GetColor() >> 24});
    const float inverse = 1.0f / float(kDurationMs);
    for (auto _ : state) {
        TFadeScene::Step();
        const uint32_t now = clock->Elapsed();
        for (size_t i = 0; i < scene.sprites.size(); ++i) {
            orvel::Sprite* s = scene.sprites[i];
            float t = float(now - starts[i].time) * inverse;
            if (t > 1.0f) t = 1.0f;
            const int alpha = int(starts[i].alpha) + int((0.0f - float(starts[i].alpha)) * t);
            s->SetColor((s->GetColor() & 0x00FFFFFFu) | (uint32_t(alpha) << 24));
        }
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
    benchmark::DoNotOptimize(scene.sprites.front()->GetColor());
}
BENCHMARK(BM_FadeAlphaLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TRatioReporter reporter(false);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto runs = reporter.times.find("BM_FadeAlphaRuns");
    auto loop = reporter.times.find("BM_FadeAlphaLoop");
    if (runs != reporter.times.end() && loop != reporter.times.end() && loop->second > 0.0) {
        const double ratio = runs->second / loop->second;
        std::printf("BM_FadeAlphaRuns against BM_FadeAlphaLoop: %.2fx the time (goal at most 3x) %s\n", ratio,
                    ratio <= 3.0 ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}

// Every allocation of the program is counted. (GCC cannot see that new and delete here pair malloc and free.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
