// The framework's audio step: AudioUpdate over 200 declared waves (50 of them
// playing), 20 streams and a running cross-fade, against a bare loop making
// the same engine calls (IsDonePlaying for each live wave instance, SetVolume
// for the two loops), with the allocations per update of both (allocs/update:
// the bare loop shows what the engine calls allocate by themselves). Sounds are on the null output.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/sys/clock.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/vpath.h"
#include "engine/sound/out/nullsoundout.h"
#include "engine/sound/sound.h"
#include "engine/sound/sounddatasource.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundmanagerdata.h"
#include "framework/core/clock.h"
#include "framework/core/frameworkstate.h"
#include "framework/sound/audio.h"
#include "tests/engine/sound/oggtone.h"

namespace {

using namespace orvel;

std::atomic<long> g_allocations{0};

constexpr int kWaves = 200;
constexpr int kPlaying = 50;
constexpr int kStreams = 20;

uint32_t g_now = 1000;

struct World {
    std::filesystem::path folder;
    std::unique_ptr<CV50::TAssetManager> assets;
    std::unique_ptr<CV50::TSoundManager> manager;

    World() {
        namespace fs = std::filesystem;
        folder = fs::temp_directory_path() / ("hvaudiobench-" + std::to_string(::getpid()));
        fs::create_directories(folder / "assets" / "waves");
        fs::create_directories(folder / "assets" / "streams");
        const std::vector<uint8_t> tone = CV50::soundtest::EncodeTone(CV50::soundtest::TTone{5.0, 44100, 2});
        auto write = [&](const fs::path& path) {
            FILE* out = std::fopen(path.c_str(), "wb");
            std::fwrite(tone.data(), 1, tone.size(), out);
            std::fclose(out);
        };
        for (int i = 0; i < kWaves; ++i)
            write(folder / "assets" / "waves" / (std::string("w").append(std::to_string(i)) + ".ogg"));
        for (int i = 0; i < kStreams; ++i)
            write(folder / "assets" / "streams" / (std::string("s").append(std::to_string(i)) + ".ogg"));
        CV50::SetFileProgramFolder(CV50::TString(folder.string().c_str()));
        CV50::ResetFileSystem();
        CV50::InitFileSystem();
        CV50::RegisterOggBuilder();
        CV50::SetSoundDeviceFactory(&CV50::snd::TNullSoundDevice::Create);
        assets = std::make_unique<CV50::TAssetManager>();
        CV50::SetAssetManager(assets.get());
        manager = std::make_unique<CV50::TSoundManager>();
        SetFrameworkTimeSource([] { return g_now; });
        UpdateFrameDelta();
        AudioInit();
        for (int i = 0; i < kWaves; ++i) {
            const std::string name = std::string("w").append(std::to_string(i));
            DeclareWave(name, nullptr, name, i < kPlaying, 1.0f, 0);
            if (i < kPlaying) PlayWave(CV50::TString(name.c_str()));
        }
        for (int i = 0; i < kStreams; ++i) {
            const std::string name = std::string("s").append(std::to_string(i));
            DeclareStream(name, nullptr, name, i < 2, 1.0f);
        }
        PlayLoop("s0", 0, GetClock(""));
        // A cross-fade that runs for as long as the benchmark does.
        PlayLoop("s1", 0xFFFFFFF0u, GetClock(""));
    }
    ~World() {
        AudioShutdown();
        manager.reset();
        if (CV50::TLoader* loader = assets->GetLoader()) loader->Stop();
        CV50::SetAssetManager(nullptr);
        assets.reset();
        std::filesystem::remove_all(folder);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_AudioUpdate(benchmark::State& state) {
    TheWorld();
    long allocations = 0;
    for (auto _ : state) {
        g_now += 16;
        UpdateFrameDelta();
        const long before = g_allocations.load(std::memory_order_relaxed);
        AudioUpdate();
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    state.counters["allocs/update"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AudioUpdate);

void BM_AudioUpdateBareLoop(benchmark::State& state) {
    TheWorld();
    std::vector<SoundInstancePtr> live;
    for (int i = 0; i < kPlaying; ++i) {
        for (const SoundInstancePtr& instance : FindWave(std::string("w").append(std::to_string(i)))->Instances())
            live.push_back(instance);
    }
    Stream* current = GetCurrentLoop();
    Stream* previous = GetPreviousLoop();
    float level = 0.0f;
    long allocations = 0;
    for (auto _ : state) {
        level = level > 0.9f ? 0.0f : level + 0.001f;
        const long before = g_allocations.load(std::memory_order_relaxed);
        current->SetVolume(level);
        previous->SetVolume(1.0f - level);
        for (const SoundInstancePtr& instance : live) benchmark::DoNotOptimize(instance->IsDonePlaying());
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    // What the engine calls allocate by themselves, for comparison with the update's count.
    state.counters["allocs/update"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AudioUpdateBareLoop);

}  // namespace

// Every allocation of the program is counted. (GCC cannot see that new and delete here pair malloc and free.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
