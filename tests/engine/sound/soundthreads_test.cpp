// The sound thread against the main thread and the loader thread: run under
// ThreadSanitizer (the suite's name holds "Threads"). The main thread plays,
// pauses, stops, changes volumes and drops instances of eight sounds, streamed
// and in memory, while the sound thread services them and the loader loads
// more; then the manager goes with instances still playing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>

#include "engine/foundation/config.h"
#include "engine/foundation/loader.h"
#include "engine/sound/out/nullsoundout.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundmanagerdata.h"
#include "tests/engine/sound/soundtestutil.h"

namespace CV50 {
namespace {

using snd::TNullSoundDevice;
using soundtest::EncodeTone;
using soundtest::TTone;

std::atomic<uint32_t> g_now{0};

class TCountingListener : public TSoundListener {
public:
    void OnNextSourceStarted(const TSoundInstancePtr&) override { ++calls; }
    void OnSoundFinished(const TSoundInstancePtr&) override { ++calls; }
    int calls = 0;
};

// With the null output, and without any (instances then keep only clocks).
class TSoundManagerThreads : public soundtest::TSoundFolderTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        TSoundFolderTest::SetUp();
        g_now = 1000;
        SetEngineTimeSource([] { return g_now.load(); });
        SetSoundDeviceFactory(&TNullSoundDevice::Create);
        TNullSoundDevice::SetFailCreate(!GetParam());
        SetConfig(TString("warnondeadsound"), TString("1"));
        assets_ = std::make_unique<TAssetManager>();
        SetAssetManager(assets_.get());
    }
    void TearDown() override {
        if (TLoader* loader = assets_->GetLoader()) loader->Stop();
        SetAssetManager(nullptr);
        assets_.reset();
        SetConfig(TString("warnondeadsound"), TString(""));
        TNullSoundDevice::SetFailCreate(false);
        SetSoundDeviceFactory(nullptr);
        SetEngineTimeSource(nullptr);
        TSoundFolderTest::TearDown();
    }

    std::unique_ptr<TAssetManager> assets_;
};

TEST_P(TSoundManagerThreads, MainSoundAndLoaderThreadsShareTheInstances) {
    const char* specs[] = {"tone0",         "tone1?inmemory", "tone2?group=1", "tone3?inmemory,group=2",
                           "tone4?group=3", "tone5?inmemory", "tone6",         "tone7?inmemory,group=1"};
    for (int i = 0; i < 8; ++i) {
        WriteFile("tone" + std::to_string(i) + ".ogg",
                  EncodeTone(TTone{0.2 + 0.25 * i, i % 2 ? 22050 : 44100, i % 3 ? 2 : 1, i + 1}));
    }
    auto* manager = new TSoundManager();
    auto* device = dynamic_cast<TNullSoundDevice*>(GetDirectSound());
    EXPECT_EQ(device != nullptr, GetParam());

    // One streamed sound three times at once.
    std::deque<TSoundInstancePtr> held;
    TSoundPtr streamed = TSound::Get(Name("tone0"), true);
    ASSERT_NE(streamed, nullptr);
    for (int i = 0; i < 3; ++i) held.push_back(streamed->Play(true, 0.0f));
    std::deque<TSoundPtr> sounds;
    TCountingListener listener;

    for (int turn = 0; turn < 600; ++turn) {
        const std::string spec = specs[turn % 8];
        // Some of every turn's sounds are new names: the loader thread loads them.
        const std::string name = turn % 4 == 0 ? spec + (spec.find('?') == std::string::npos ? "?" : ",") +
                                                     "group=" + std::to_string(10 + turn % 7)
                                               : spec;
        TSoundPtr sound = TSound::Get(Name(name), false);
        ASSERT_NE(sound, nullptr) << name;
        if (turn % 3 == 0) {
            if (TSoundInstancePtr instance = sound->Play(turn % 2 == 0, turn % 5 == 0 ? 0.05f : 0.0f))
                held.push_back(instance);
        }
        sounds.push_back(sound);
        if (sounds.size() > 5) sounds.pop_front();  // drops owners of looping sounds
        if (held.size() > 10) held.pop_front();
        if (!held.empty()) {
            TSoundInstancePtr& some = held[turn % held.size()];
            switch (turn % 6) {
                case 0: some->Stop(turn % 4 == 0 ? 0.03f : 0.0f); break;
                case 1: some->SetPaused(true); break;
                case 2: some->SetPaused(false); break;
                case 3: some->SetVolume(0.1f * (turn % 10)); break;
                default: break;
            }
            if (turn % 13 == 0) manager->QueueRequest(TSoundNotice{some, &listener, turn % 2 ? 0 : 50});
        }
        if (turn % 7 == 0) manager->SetPaused(turn % 14 == 0);
        if (turn % 5 == 0) manager->SetMasterVolume(0.1f * (turn % 11));
        if (turn % 17 == 0) manager->StopGroup(turn % 2 ? 1 : -1);
        manager->Update();
        assets_->ServiceLoader();
        g_now += 10;
        if (device != nullptr) device->Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    manager->SetPaused(false);
    for (int i = 0; i < 3; ++i) held.push_back(streamed->Play(true, 0.0f));
    for (int i = 0; i < 1000 && manager->GetPassCount() < 20; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(manager->GetPassCount(), 20u);
    EXPECT_GT(manager->GetLiveCount(), 0u);

    // The manager goes with instances playing; the held ones outlive it.
    delete manager;
    EXPECT_EQ(TSoundManager::Instance(), nullptr);
    for (const TSoundInstancePtr& instance : held) EXPECT_TRUE(instance->IsStopped());
    held.clear();
}

INSTANTIATE_TEST_SUITE_P(Output, TSoundManagerThreads, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("NullDevice") : std::string("NoDevice");
                         });

}  // namespace
}  // namespace CV50
