// Atlas building: 2,000 images of random sizes from 8 to 256 texels packed into
// pages (sizing, packing, pixel copies on the recording device, proxies).
// Reported: build time and the page fill ratio (image area / page area).
// Goals: pages at least 85% filled; a build under half a second of CPU time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/asset.h"
#include "engine/foundation/loader.h"
#include "engine/render/atlas.h"
#include "engine/render/dxtexturedata.h"
#include "engine/render/gfx/device.h"
#include "engine/render/rendererimpl.h"
#include "engine/render/surfacetexture.h"

namespace {

using namespace CV50;

struct Sizes {
    std::vector<std::pair<int, int>> list;
    uint64_t area = 0;
};

Sizes RandomSizes(int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> side(8, 256);
    Sizes s;
    for (int i = 0; i < count; ++i) {
        const int w = side(random);
        const int h = side(random);
        s.list.emplace_back(w, h);
        s.area += static_cast<uint64_t>(w) * h;
    }
    return s;
}

void BM_AtlasBuild2000(benchmark::State& state) {
    auto device = gfx::CreateRecordingDevice();
    gfx::SetDevice(device.get());
    ChooseTextureFormats(device.get());
    auto manager = std::make_unique<TAssetManager>();
    SetAssetManager(manager.get());
    manager->ServiceLoader();  // the build runs while a loader is alive

    TTexturePtr source = CreateSurfaceTexture(256, 256, true, kTexturePlain, true, true);
    const Sizes sizes = RandomSizes(2000, 12345);
    std::vector<TString> names;
    for (size_t i = 0; i < sizes.list.size(); ++i)
        names.push_back(TString(("img" + std::to_string(i) + ".png").c_str()));

    uint64_t pageArea = 0;
    size_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TTextureAtlasPtr atlas = CreateAtlas(TString());
        for (size_t i = 0; i < sizes.list.size(); ++i) {
            atlas->AddEntry(source, TRect(0, 0, sizes.list[i].first, sizes.list[i].second), names[i]);
        }
        state.ResumeTiming();
        if (!atlas->Process()) state.SkipWithError("build aborted");
        state.PauseTiming();
        pageArea = 0;
        pages = atlas->GetData().pages.size();
        for (const TTexturePtr& page : atlas->GetData().pages) {
            pageArea += static_cast<uint64_t>(page->GetWidth()) * page->GetHeight();
        }
        atlas.reset();
        state.ResumeTiming();
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["fill"] = pageArea != 0 ? static_cast<double>(sizes.area) / static_cast<double>(pageArea) : 0.0;

    source.reset();
    manager.reset();
    SetAssetManager(nullptr);
    gfx::SetDevice(nullptr);
}
// A few builds per figure: one build is short enough for page-fault noise to sway it.
BENCHMARK(BM_AtlasBuild2000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2.0);

// Packing alone: the page-sizing loop's core, one pass over 2,000 records.
void BM_PackPage2000(benchmark::State& state) {
    const Sizes sizes = RandomSizes(2000, 12345);
    std::vector<TTextureImageInfo> records(sizes.list.size());
    for (auto _ : state) {
        std::vector<TTextureImageInfo*> list;
        for (size_t i = 0; i < records.size(); ++i) {
            records[i].left = records[i].top = 0;
            records[i].right = sizes.list[i].first;
            records[i].bottom = sizes.list[i].second;
            records[i].rotated = 0;
            list.push_back(&records[i]);
        }
        benchmark::DoNotOptimize(PackPage(TRect(0, 0, 2048, 2048), list));
    }
}
BENCHMARK(BM_PackPage2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
