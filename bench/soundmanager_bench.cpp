// Sound-thread pass: one TSoundManager::ServiceInstances over 32 live
// in-memory instances on the null output, against the same 32
// TSoundInstanceData::Refill calls in a bare loop; and the
// pass over 32 streamed instances, each with its own decoder. Every iteration
// first moves each buffer's play cursor on by half a buffer, so every refill
// fills a half. The manager's own thread runs meanwhile, as in the
// program; it may take an iteration's refill now and then.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/asset.h"
#include "engine/foundation/loader.h"
#include "engine/sound/out/nullsoundout.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundinstancedata.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundmanagerdata.h"
#include "tests/engine/sound/oggtone.h"

namespace {

using namespace CV50;

constexpr int kInstances = 32;
constexpr uint32_t kHalf = TSoundInstanceData::kHalfBytes;

// A short tone (decoded into memory) and a long one (streamed) in a temporary
// folder, an asset manager and a sound manager on the null output.
struct TBenchWorld {
    std::string folder;
    std::unique_ptr<TAssetManager> assets;
    std::unique_ptr<TSoundManager> manager;
    snd::TNullSoundDevice* device = nullptr;

    TBenchWorld() {
        char pattern[] = "/tmp/hvsoundmgrbench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) abort();
        folder = pattern;
        Write("short.ogg", soundtest::EncodeTone(soundtest::TTone{1.5, 44100, 2}));
        Write("long.ogg", soundtest::EncodeTone(soundtest::TTone{10.0, 44100, 2, 1, -1, 0.4f}));
        RegisterOggBuilder();
        SetSoundDeviceFactory(&snd::TNullSoundDevice::Create);
        assets = std::make_unique<TAssetManager>();
        SetAssetManager(assets.get());
        manager = std::make_unique<TSoundManager>();
        device = static_cast<snd::TNullSoundDevice*>(GetDirectSound());
    }
    ~TBenchWorld() {
        manager.reset();
        if (TLoader* loader = assets->GetLoader()) loader->Stop();
        SetAssetManager(nullptr);
        assets.reset();
        for (const char* name : {"short.ogg", "long.ogg"}) unlink((folder + "/" + name).c_str());
        rmdir(folder.c_str());
    }
    void Write(const char* name, const std::vector<uint8_t>& bytes) {
        FILE* out = std::fopen((folder + "/" + name).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    TString Spec(const std::string& text) const { return TString(("::" + folder + "/" + text).c_str()); }
    // Every playing buffer's cursor a quarter of the buffer in, so that whole
    // half steps cross into the other half each time.
    void Offset() {
        for (const auto& buffer : device->Buffers()) buffer->AdvanceBytes(kHalf / 2);
    }
    // Every playing buffer's cursor on by half a buffer.
    void AdvanceHalf() {
        for (const auto& buffer : device->Buffers()) buffer->AdvanceBytes(kHalf);
        device->ClearCalls();
    }
};

TBenchWorld& World() {
    static TBenchWorld world;
    return world;
}

void BM_Pass32InMemory(benchmark::State& state) {
    TBenchWorld& w = World();
    TSoundPtr sound = TSound::Get(w.Spec("short?inmemory"), true);
    std::vector<TSoundInstancePtr> instances;
    for (int i = 0; i < kInstances; ++i) instances.push_back(sound->Play(true, 0.0f));
    w.manager->ServiceInstances();
    w.Offset();
    for (auto _ : state) {
        w.AdvanceHalf();
        w.manager->ServiceInstances();
    }
    w.manager->StopGroup(-1);
}
BENCHMARK(BM_Pass32InMemory)->Unit(benchmark::kMillisecond);

void BM_Refill32BareLoop(benchmark::State& state) {
    TBenchWorld& w = World();
    TSoundPtr sound = TSound::Get(w.Spec("short?inmemory"), true);
    std::vector<std::unique_ptr<TSoundInstanceData>> outputs;
    for (int i = 0; i < kInstances; ++i) {
        TClockPtr clock = TClock::Create();
        auto data = std::make_unique<TSoundInstanceData>(clock, sound->GetSource(), nullptr, true);
        data->ApplyVolume(1.0f);
        data->Start(true, 0.0f);
        clock->Resume();
        data->Refill(false);
        outputs.push_back(std::move(data));
    }
    w.Offset();
    for (auto _ : state) {
        w.AdvanceHalf();
        for (auto& data : outputs) data->Refill(false);
    }
}
BENCHMARK(BM_Refill32BareLoop)->Unit(benchmark::kMillisecond);

void BM_Pass32Streamed(benchmark::State& state) {
    TBenchWorld& w = World();
    // One sound per group: 32 sounds of one file, each with its own decoder.
    std::vector<TSoundInstancePtr> instances;
    for (int i = 0; i < kInstances; ++i) {
        TSoundPtr sound = TSound::Get(w.Spec("long?group=" + std::to_string(100 + i)), true);
        instances.push_back(sound->Play(true, 0.0f));
    }
    w.manager->ServiceInstances();
    w.Offset();
    for (auto _ : state) {
        w.AdvanceHalf();
        w.manager->ServiceInstances();
    }
    w.manager->StopGroup(-1);
}
BENCHMARK(BM_Pass32Streamed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
