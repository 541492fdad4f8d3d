// The immediate property actions over a set against the setters they call:
// BM_SetColorSetRuns and BM_SetAlphaSetRuns run a one-action list of set_color
// or set_alpha over a 1,000-member sprite set; BM_SetColorLoop and
// BM_SetAlphaLoop call the same setters on the same sprites in a plain loop.
// Goal: each run within 2x of its loop, and no allocation per run (the
// "allocs_per_run" counter reads 0). The ratios are printed after the table.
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
#include "framework/core/xmlreader.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/screen.h"
#include "framework/scene/spriteset.h"
#include "framework/scene/static.h"

namespace {

std::atomic<long> g_allocations{0};

constexpr int kMembers = 1000;

// A pushed screen of kMembers statics, all in the set "all".
struct TSetScene {
    orvel::Screen* screen = nullptr;
    std::vector<orvel::Sprite*> sprites;

    TSetScene() {
        screen = new orvel::Screen("bench", false);
        orvel::SpriteSet* set = screen->CreateSpriteSet("all");
        for (int i = 0; i < kMembers; ++i) {
            auto* s = new orvel::sprites::Static(screen, nullptr, nullptr);
            s->SetName("s" + std::to_string(i));
            screen->AppendSprite(s);
            set->Add(screen, s);
            sprites.push_back(s);
        }
        orvel::PushLayer(screen);
    }
    ~TSetScene() {
        orvel::StopAllActionRuns();
        orvel::ClearScene();
    }
};

orvel::SharedPtr<orvel::ActionList> ListOf(const std::string& xml) {
    char* buffer = static_cast<char*>(std::malloc(xml.size() + 1));
    std::memcpy(buffer, xml.data(), xml.size());
    orvel::XmlDocumentId id = 0;
    orvel::XmlNode* root = orvel::ParseXmlDocument("bench", buffer, buffer, xml.size(), false, &id);
    orvel::SharedPtr<orvel::ActionList> list = orvel::ActionList::Create(root, true);
    orvel::ReleaseXmlDocument(id);
    return list;
}

void RunList(benchmark::State& state, const char* xml) {
    TSetScene scene;
    orvel::SharedPtr<orvel::ActionList> list = ListOf(xml);
    if (!list || list->Size() != 1) {
        state.SkipWithError("the list was not built");
        return;
    }
    const orvel::Context context(scene.screen, nullptr);
    orvel::ActionList::Run(list, context);
    const long before = g_allocations.load();
    for (auto _ : state) orvel::ActionList::Run(list, context);
    state.counters["allocs_per_run"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kMembers);
    benchmark::DoNotOptimize(scene.sprites.back()->GetColor());
}

void BM_SetColorSetRuns(benchmark::State& state) {
    RunList(state, R"(<l><set_color sprite_set="all" red="10" green="20" blue="30"/></l>)");
}
BENCHMARK(BM_SetColorSetRuns)->Unit(benchmark::kMicrosecond);

void BM_SetAlphaSetRuns(benchmark::State& state) {
    RunList(state, R"(<l><set_alpha sprite_set="all" alpha="128"/></l>)");
}
BENCHMARK(BM_SetAlphaSetRuns)->Unit(benchmark::kMicrosecond);

void BM_SetColorLoop(benchmark::State& state) {
    TSetScene scene;
    for (auto _ : state) {
        for (orvel::Sprite* s : scene.sprites) s->SetColor(0xFF0A141Eu);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
    benchmark::DoNotOptimize(scene.sprites.back()->GetColor());
}
BENCHMARK(BM_SetColorLoop)->Unit(benchmark::kMicrosecond);

void BM_SetAlphaLoop(benchmark::State& state) {
    TSetScene scene;
    for (auto _ : state) {
        for (orvel::Sprite* s : scene.sprites) s->SetColor((128u << 24) | (s->GetColor() & 0x00FFFFFFu));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
    benchmark::DoNotOptimize(scene.sprites.back()->GetColor());
}
BENCHMARK(BM_SetAlphaLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TRatioReporter reporter(false);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"SetColor", "SetAlpha"}) {
        auto runs = reporter.times.find(std::string("BM_") + name + "SetRuns");
        auto loop = reporter.times.find(std::string("BM_") + name + "Loop");
        if (runs == reporter.times.end() || loop == reporter.times.end() || loop->second <= 0.0) continue;
        const double ratio = runs->second / loop->second;
        std::printf("BM_%sSetRuns against BM_%sLoop: %.2fx the time (goal at most 2x) %s\n", name, name, ratio,
                    ratio <= 2.0 ? "met" : "MISSED");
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
