// The sound thread against the main thread and the loader thread: run under
// ThreadSanitizer (the suite's name holds "Threads"). The main thread plays,
// pauses, stops, changes volumes and drops instances of eight sounds, streamed
// and in memory, while the sound thread services them and the loader loads
// more; then the manager goes with instances still playing.

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "engine/foundation/config.h"
#include "engine/foundation/loader.h"
#include "engine/sound/out/nullsoundout.h"
#include "engine/sound/sound.h"
#include "engine/sound/sounddatasource.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundinstancedata.h"
#include "engine/sound/soundmanagerdata.h"
#include "tests/engine/sound/soundtestutil.h"

namespace CV50 {
namespace {

using snd::TNullSoundDevice;
using soundtest::EncodeTone;
using soundtest::TTone;

std::atomic<uint32_t> gNow{0};

class TCountingListener : public TSoundListener {
public:
    void OnNextSourceStarted(const TSoundInstancePtr&) override { ++calls; }
    void OnSoundFinished(const TSoundInstancePtr&) override { ++calls; }
    int calls = 0;
};

// The null output on a driven engine clock, assets through a loader.
class TSoundThreadsFixture : public soundtest::TSoundFolderTest {
protected:
    void SetUp() override {
        TSoundFolderTest::SetUp();
        gNow = 1000;
        SetEngineTimeSource([] { return gNow.load(); });
        SetSoundDeviceFactory(&TNullSoundDevice::Create);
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

// With the null output, and without any (instances then keep only clocks).
class TSoundManagerThreads : public TSoundThreadsFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        TSoundThreadsFixture::SetUp();
        TNullSoundDevice::SetFailCreate(!GetParam());
    }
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
        gNow += 10;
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

// Records what a listener hears and the instance's sound at that moment.
class TRecordingListener : public TSoundListener {
public:
    void OnNextSourceStarted(const TSoundInstancePtr& instance) override {
        heard.push_back("next-source-started");
        sounds.push_back(instance->GetSound());
    }
    void OnSoundFinished(const TSoundInstancePtr& instance) override {
        heard.push_back("sound-finished");
        sounds.push_back(instance->GetSound());
    }
    std::vector<std::string> heard;
    std::vector<TSoundPtr> sounds;
};

// A playlist of two sounds played by the sound thread on the null output: the
// instance takes the second sound where the first ends, and a listener hears
// of the move, then of the end; without a listener nothing is queued.
class TSoundPlaylistThreads : public TSoundThreadsFixture, public ::testing::WithParamInterface<bool> {};
using TSoundHandOverThreads = TSoundThreadsFixture;

TEST_P(TSoundPlaylistThreads, TheSecondEntrysSoundFollowsTheFirst) {
    const bool withListener = GetParam();
    // 2 s then 1 s: the first output half (1.49 s) holds the first sound only,
    // the second half its end and most of the second sound, the third the rest.
    WriteFile("first.ogg", EncodeTone(TTone{2.0, 44100, 2, 1}));
    WriteFile("second.ogg", EncodeTone(TTone{1.0, 44100, 2, 2}));
    auto* manager = new TSoundManager();
    auto* device = dynamic_cast<TNullSoundDevice*>(GetDirectSound());
    ASSERT_NE(device, nullptr);
    TSoundPtr first = TSound::Get(Name("first"), true);
    TSoundPtr second = TSound::Get(Name("second"), true);
    ASSERT_TRUE(first && second);
    TRecordingListener listener;
    TSoundInstancePtr instance = first->Play(false, 0.0f);
    ASSERT_NE(instance, nullptr);
    if (withListener) instance->GetOutput()->SetListener(&listener);
    instance->GetOutput()->AddEntry(second, second->GetSource());
    EXPECT_EQ(instance->GetSound(), first);

    const uint32_t start = gNow;
    bool queued = false;
    for (int step = 0; step < 120 && listener.heard.size() < 2; ++step) {
        // Each step lets the sound thread see the cursors moved.
        const uint32_t passes = manager->GetPassCount();
        gNow += 50;
        device->Advance(50);
        for (int i = 0; i < 400 && manager->GetPassCount() < passes + 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (manager->GetQueuedCount() > 0) queued = true;
        // Where the first sound ends the instance plays the second.
        if (gNow - start == 2000) {
            EXPECT_EQ(instance->GetSound(), second);
        }
        manager->Update();
    }
    EXPECT_EQ(instance->GetSound(), second);
    EXPECT_EQ(queued, withListener);
    if (withListener) {
        EXPECT_EQ(listener.heard, (std::vector<std::string>{"next-source-started", "sound-finished"}));
        EXPECT_EQ(listener.sounds, (std::vector<TSoundPtr>{second, second}));
    }
    // Nothing more follows.
    for (int step = 0; step < 10; ++step) {
        gNow += 50;
        device->Advance(50);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        manager->Update();
    }
    EXPECT_EQ(listener.heard.size(), withListener ? 2u : 0u);
    EXPECT_EQ(manager->GetQueuedCount(), 0u);
    delete manager;
}

INSTANTIATE_TEST_SUITE_P(Listener, TSoundPlaylistThreads, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Listening") : std::string("Unheard");
                         });

// A fill the output could not take is taken back whole: the instance keeps
// its sound and no notice is queued; the same fill again hands over.
TEST_F(TSoundHandOverThreads, AnUndoneFillHandsNothingOver) {
    WriteFile("first.ogg", EncodeTone(TTone{0.5, 22050, 1, 1}));
    WriteFile("second.ogg", EncodeTone(TTone{0.5, 22050, 1, 2}));
    TNullSoundDevice::SetFailCreate(true);  // the sound thread fills nothing
    auto* manager = new TSoundManager();
    TSoundPtr first = TSound::Get(Name("first"), true);
    TSoundPtr second = TSound::Get(Name("second"), true);
    ASSERT_TRUE(first && second);
    // Not registered with the manager: only this thread fills its playlist.
    auto instance = boost::make_shared<TSoundInstance>(first, false);
    instance->BindOutput();
    TRecordingListener listener;
    TSoundInstanceData* output = instance->GetOutput();
    output->SetListener(&listener);
    output->AddEntry(second, second->GetSource());

    // 0.75 s: the whole first sound and half of the second.
    std::vector<uint8_t> block(22050 * 2 * 3 / 4);
    EXPECT_TRUE(output->Fill(static_cast<uint32_t>(block.size()), block.data(), false));
    output->UndoFill();
    output->CommitFill();
    EXPECT_EQ(instance->GetSound(), first);
    EXPECT_EQ(manager->GetQueuedCount(), 0u);
    EXPECT_EQ(output->GetPosition(), 0u);

    EXPECT_TRUE(output->Fill(static_cast<uint32_t>(block.size()), block.data(), false));
    output->CommitFill();
    EXPECT_EQ(instance->GetSound(), second);
    EXPECT_EQ(manager->GetQueuedCount(), 1u);
    manager->ProcessRequests();
    EXPECT_EQ(listener.heard, std::vector<std::string>{"next-source-started"});
    delete manager;
}

// A stream whose first read blocks until the test lets it go (or a generous
// time-out passes): the decode the sound thread sits in.
class TGatedSource : public TSoundDataSource {
public:
    static constexpr uint32_t kTotalBytes = 4 * 44100 * 4;  // 4 s of stereo

    uint32_t Read(void* buffer, uint32_t position, uint32_t count) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!entered_) {
                entered_ = true;
                changed_.notify_all();
                timedOut_ = !changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
            }
        }
        if (position >= kTotalBytes) return 0;
        const uint32_t n = std::min(count, kTotalBytes - position);
        std::memset(buffer, 0, n);
        return n;
    }
    uint64_t GetTotalBytes() override { return kTotalBytes; }
    uint32_t GetRate() override { return 44100; }
    int32_t GetChannels() override { return 2; }
    double GetDuration() override { return 4.0; }

    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return entered_; });
    }
    // True while the first read still blocks.
    bool Blocking() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entered_ && !released_ && !timedOut_;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    bool TimedOut() {
        std::lock_guard<std::mutex> lock(mutex_);
        return timedOut_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
    bool timedOut_ = false;
};

class TGatedBuilder : public TSoundDataSourceBuilder {
public:
    TSoundDataSourcePtr Build(const TString&, bool) override { return source; }
    boost::shared_ptr<TGatedSource> source = boost::make_shared<TGatedSource>();
};

using TSoundDecodeThreads = TSoundThreadsFixture;

// While the sound thread decodes a slow stream, the main thread's plays and
// volume calls go on: none waits for the decode to end.
TEST_F(TSoundDecodeThreads, PlayAndVolumeCallsDoNotWaitOnADecode) {
    TGatedBuilder builder;
    RegisterSoundBuilder(TString("gate"), &builder);
    WriteFile("slow.gate", {0});
    auto* manager = new TSoundManager();
    TSoundPtr sound = TSound::Get(Name("slow.gate"), true);
    ASSERT_NE(sound, nullptr);
    TSoundInstancePtr first = sound->Play(true, 0.0f);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(builder.source->WaitEntered()) << "the sound thread never read the stream";

    std::vector<TSoundInstancePtr> started;
    for (int i = 0; i < 100; ++i) {
        started.push_back(sound->Play(false, 0.0f));
        first->SetVolume(float(i) / 100.0f);
        if (i % 10 == 0) manager->SetMasterVolume(float(i) / 100.0f);
        if (!builder.source->Blocking()) {
            ADD_FAILURE() << "call " << i << " waited for the decode to end";
            break;
        }
    }
    EXPECT_EQ(manager->GetLiveCount(), 101u);
    builder.source->Release();
    EXPECT_FALSE(builder.source->TimedOut());
    // The decode done, the instances play on.
    ASSERT_TRUE(soundtest::WaitForSoundPasses(*manager, 2));
    EXPECT_FALSE(first->IsStopped());
    delete manager;
    RegisterSoundBuilder(TString("gate"), nullptr);
}

}  // namespace
}  // namespace CV50
