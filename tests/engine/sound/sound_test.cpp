/*
 * Checks sounds from the text spec that names them to the instances that play them, over a null
 * output that keeps a list of the calls made to it. The fixture writes small Ogg files, installs
 * an asset manager and then a sound manager; the tests fetch sounds through Get, play them and
 * look at the buffers behind the instances. Time stands still until a test adds to gNow, so
 * clocks, pauses and notice thresholds can be checked to the millisecond. Tests that need a refill
 * or a notice pass at a certain point call ServiceInstances, ProcessRequests or Update themselves.
 */
#include "engine/sound/sound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>

#include "engine/foundation/config.h"
#include "engine/foundation/loader.h"
#include "engine/sound/out/nullsoundout.h"
#include "engine/sound/soundinstancedata.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundmanagerdata.h"
#include "tests/engine/sound/soundtestutil.h"

namespace CV50 {
namespace {

using snd::TNullSoundBuffer;
using snd::TNullSoundDevice;
using soundtest::EncodeTone;
using soundtest::TTone;

// The engine time of these tests; the sound thread reads it too.
std::atomic<uint32_t> gNow{0};

// Sounds over a real asset manager and a sound manager on the null output.
// The sound thread runs as in the program; each test's assertions hold
// whether or not it has made a pass of its own meanwhile.
class TSoundTest : public soundtest::TSoundFolderTest {
protected:
    // The time source, the device factory and the asset manager have to be in place before the
    // sound manager is built, because building it makes the device that GetDirectSound then
    // returns.
    void SetUp() override {
        TSoundFolderTest::SetUp();
        gNow = 1000;
        SetEngineTimeSource([] { return gNow.load(); });
        SetSoundDeviceFactory(&TNullSoundDevice::Create);
        assets_ = std::make_unique<TAssetManager>();
        SetAssetManager(assets_.get());
        WriteFile("door.ogg", EncodeTone(TTone{1.0, 44100, 2}));
        WriteFile("long.ogg", EncodeTone(TTone{3.0, 22050, 1}));
        std::filesystem::create_directories(folder_ / "waves");
        WriteFile("waves/click.ogg", EncodeTone(TTone{0.1, 44100, 2}));
        // 300 bytes of 'x' are not Ogg data, so this file is found by its name but fails to load.
        WriteFile("bad.ogg", std::vector<uint8_t>(300, 'x'));
        manager_ = std::make_unique<TSoundManager>();
        // Borrowed, not owned: the device goes away with manager_, so a test that resets the
        // manager must not use device_ afterwards.
        device_ = static_cast<TNullSoundDevice*>(GetDirectSound());
    }
    // The manager goes first, while the asset manager, device factory and time source it was built
    // on are still installed. The loader is stopped before the asset manager it came from is
    // destroyed.
    void TearDown() override {
        manager_.reset();
        if (TLoader* loader = assets_->GetLoader()) loader->Stop();
        SetAssetManager(nullptr);
        assets_.reset();
        // Two of the tests switch this setting on; without the reset it would carry over into the
        // tests that run after them.
        SetConfig(TString("warnondeadsound"), TString(""));
        SetSoundDeviceFactory(nullptr);
        SetEngineTimeSource(nullptr);
        TSoundFolderTest::TearDown();
    }

    TSoundPtr Get(const std::string& spec, bool wait = true) { return TSound::Get(Name(spec), wait); }
    // The null buffer of an instance.
    static TNullSoundBuffer* Buffer(const TSoundInstancePtr& instance) {
        // The cast holds because the factory set in SetUp makes null devices. The result is a bare
        // pointer, so the instance has to stay alive while it is used.
        return static_cast<TNullSoundBuffer*>(instance->GetOutput()->GetBuffer().get());
    }

    std::unique_ptr<TAssetManager> assets_;
    std::unique_ptr<TSoundManager> manager_;
    TNullSoundDevice* device_ = nullptr;
};

TEST_F(TSoundTest, SpecsGiveGroupAndMemoryChoice) {
    struct Case {
        const char* spec;
        int32_t group;
        bool inMemory;
        const char* file;
    };
    // The options may come in either order: the third spec has inmemory before group, the fourth
    // has it after. The file name is expected without the options.
    const Case cases[] = {
        // First: the specs after it also register the short name "door".
        {"door", 0, false, "door.ogg"},
        {"door?group=3", 3, false, "door.ogg"},
        {"door?inmemory,group=12", 12, true, "door.ogg"},
        {"waves/click?group=1,inmemory", 1, true, "waves/click.ogg"},
    };
    for (const Case& c : cases) {
        TSoundPtr sound = Get(c.spec);
        ASSERT_NE(sound, nullptr) << c.spec;
        EXPECT_EQ(sound->GetGroup(), c.group) << c.spec;
        EXPECT_EQ(sound->IsInMemory(), c.inMemory) << c.spec;
        EXPECT_EQ(sound->GetFileName(), Name(c.file)) << c.spec;
        EXPECT_EQ(sound->GetState(), kAssetLoaded) << c.spec;
    }
}

// The whole spec, options included, identifies a sound. Two groups of one file are therefore two
// objects that share a file name, while repeating a spec gives back the same pointer.
TEST_F(TSoundTest, OneSpecOneObjectTwoGroupsTwoSounds) {
    TSoundPtr a = Get("door?group=1");
    EXPECT_EQ(Get("door?group=1"), a);
    TSoundPtr b = Get("door?group=2");
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->GetFileName(), b->GetFileName());
    // Queued loads give the same object too, loaded by the loader thread.
    TSoundPtr queued = Get("long?inmemory", false);
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(Get("long?inmemory", false), queued);
    // The load may still be queued here, so asking for the duration has to wait for it or carry it
    // out rather than answer 0.
    EXPECT_NEAR(queued->GetDuration(), 3.0f, 0.01f);
}

// Holds for waiting and queued requests alike. The registry count is compared before and after,
// since a leftover entry for a missing file would make a later request find a sound that can't
// play.
TEST_F(TSoundTest, MissingFileGivesEmptyAndRegistersNothing) {
    const size_t before = assets_->RegistryCount();
    EXPECT_EQ(Get("nosuch"), nullptr);
    EXPECT_EQ(Get("nosuch?group=2", false), nullptr);
    EXPECT_EQ(TSound::Get(TString(), true), nullptr);
    EXPECT_EQ(assets_->RegistryCount(), before);
}

TEST_F(TSoundTest, FailedLoadPlaysNothing) {
    // The file exists, so a queued request gives an object before anyone knows that the data is
    // bad. The failure shows afterwards as a zero duration, an empty Play and the failed state,
    // with no instance counted and no buffer made.
    TSoundPtr bad = Get("bad", false);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->GetDuration(), 0.0f);
    EXPECT_EQ(bad->Play(false, 0.0f), nullptr);
    EXPECT_EQ(bad->GetState(), kAssetFailed);
    EXPECT_EQ(manager_->GetLiveCount(), 0u);
    EXPECT_TRUE(device_->Buffers().empty());
    EXPECT_NE(LogText().find("No valid sound file found: " + std::string(Name("bad.ogg").CStr())), std::string::npos)
        << LogText();
}

TEST_F(TSoundTest, DurationLoadsAnUnloadedSound) {
    // Built directly rather than through Get, so nothing has loaded it or asked the loader to.
    // GetDuration has to do the load itself, as the two state checks around it show.
    TSoundPtr sound(new TSound(Name("long.ogg"), 0, false));
    EXPECT_EQ(sound->GetState(), kAssetNotLoaded);
    EXPECT_NEAR(sound->GetDuration(), 3.0f, 0.01f);
    EXPECT_EQ(sound->GetState(), kAssetLoaded);
}

// An asset of another kind registered under the sound's name (a texture's short
// name, say) is not taken for a sound.
TEST_F(TSoundTest, AnotherKindUnderTheSpecIsNotASound) {
    class TOther : public TAsset {
        HV_DECLARE_ASSET_CLASS(TOther, TAsset)
    };
    TAssetPtr other(new TOther());
    // Takes the very name that Get("door") looks up. Get must check the kind of what it finds and
    // still come back with a real sound instead of casting the stranger.
    assets_->RegisterAsset(Name("door"), other, false);
    TSoundPtr sound = Get("door");
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(sound->IsKindOf(TSound::ClassId()));
    EXPECT_FALSE(other->IsKindOf(TSound::ClassId()));
}

// The asset manager builds sounds for "ogg" and "spx" through TSound::Get.
TEST_F(TSoundTest, AssetManagerBuildsSounds) {
    RegisterSoundAssetBuilders(*assets_);
    // The builder is handed the name with its options, so "?group=4" must survive the way through
    // the asset manager. The last check shows that both routes end at the same registered object.
    TAssetPtr asset = assets_->LoadAsset(Name("door") + TString("?group=4"), false, false);
    TSoundPtr sound = AssetCast<TSound>(asset);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetGroup(), 4);
    EXPECT_EQ(Get("door?group=4"), sound);
}

TEST_F(TSoundTest, WithoutAManagerPlayIsEmptyAndInstancesDoNothing) {
    TSoundPtr sound = Get("door");
    // Started while the manager still exists, so that there is an instance left to outlive it.
    TSoundInstancePtr instance = sound->Play(true, 0.0f);
    ASSERT_NE(instance, nullptr);
    manager_.reset();
    EXPECT_EQ(sound->Play(false, 0.0f), nullptr);
    EXPECT_NE(LogText().find("sound " + std::string(Name("door.ogg").CStr()) + ": no sound manager"),
              std::string::npos);
    EXPECT_TRUE(instance->IsStopped());  // the manager stopped it on its way out
    instance->SetPaused(true);
    instance->SetVolume(0.5f);
    EXPECT_FALSE(instance->IsPaused());
    // The own volume is still 1 although 0.5 was just set: a stopped instance ignores the call, as
    // it ignored the pause before it.
    EXPECT_EQ(instance->GetOutput()->GetOwnVolume(), 1.0f);
}

// --- the manager -----------------------------------------------------------------

TEST_F(TSoundTest, PausingTwicePausesOnceAndResumeRestarts) {
    TSoundInstancePtr a = Get("door")->Play(true, 0.0f);
    TSoundInstancePtr b = Get("door?group=2")->Play(false, 0.0f);
    device_->ClearCalls();
    manager_->SetPaused(true);
    manager_->SetPaused(true);
    EXPECT_TRUE(a->IsPaused());
    EXPECT_TRUE(b->IsPaused());
    const std::vector<std::string> calls = device_->Calls();
    // One Stop for each of the two buffers. A second pause that acted again would leave four in
    // the list.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Stop"), 2);
    EXPECT_FALSE(Buffer(a)->IsPlaying());
    // The clock holds while paused.
    const int32_t held = a->GetClockTime();
    gNow += 500;
    EXPECT_EQ(a->GetClockTime(), held);
    manager_->SetPaused(false);
    EXPECT_FALSE(a->IsPaused());
    EXPECT_TRUE(Buffer(a)->IsPlaying());
    EXPECT_TRUE(Buffer(b)->IsPlaying());
    gNow += 100;
    // Only the last 100 ms count. The 500 ms that went by during the pause are not made up after
    // the resume.
    EXPECT_EQ(a->GetClockTime(), held + 100);
}

// Group -1 stands for no group and gives the master volume alone. For a group with an entry the
// two are multiplied: 0.5 * 0.5 = 0.25, which a float holds exactly, so comparing with EXPECT_EQ
// is sound.
TEST_F(TSoundTest, VolumesOfGroupsWithoutEntriesAreTheMaster) {
    EXPECT_EQ(manager_->GetVolume(-1), 1.0f);
    manager_->SetMasterVolume(0.5f);
    for (int32_t group : {-1, 0, 1, 7}) EXPECT_EQ(manager_->GetVolume(group), 0.5f) << group;
    manager_->SetGroupVolume(2, 0.5f);
    EXPECT_EQ(manager_->GetVolume(2), 0.25f);
    EXPECT_EQ(manager_->GetVolumeLocked(2), 0.25f);
}

TEST_F(TSoundTest, MasterVolumeZeroSilencesAtOnceAndLaterInstancesStartSilent) {
    TSoundInstancePtr a = Get("door")->Play(true, 0.0f);
    TSoundInstancePtr b = Get("long?group=3")->Play(true, 0.0f);
    EXPECT_EQ(Buffer(a)->Volume(), 0);
    manager_->SetMasterVolume(0.0f);
    // Read straight after the call, with no pass asked for in between: the new master volume has
    // to reach playing buffers from within SetMasterVolume.
    EXPECT_EQ(Buffer(a)->Volume(), snd::kVolumeMin);
    EXPECT_EQ(Buffer(b)->Volume(), snd::kVolumeMin);
    // The sound thread has started a and b (the cursors stand still after), so
    // the first start the calls show is c's.
    ASSERT_TRUE(soundtest::WaitForSoundPasses(*manager_, 2));
    ASSERT_TRUE(Buffer(a)->IsPlaying() && Buffer(b)->IsPlaying());
    device_->ClearCalls();
    TSoundInstancePtr c = Get("door?group=1")->Play(false, 0.0f);
    const std::vector<std::string> calls = device_->Calls();
    const auto play = std::find_if(calls.begin(), calls.end(),
                                   [](const std::string& call) { return call == "Play" || call == "PlayOnce"; });
    // Searches the calls before the first start; find returns play when there is no match. If no
    // start has been recorded yet, play is the end of the list and the whole list is searched.
    EXPECT_NE(std::find(calls.begin(), play, "SetVolume -10000"), play) << "played before it was silenced";
    // 0 is full level, so finding it would mean that the new instance was loud for a moment before
    // it was silenced.
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "SetVolume 0"), calls.end());
    manager_->SetMasterVolume(1.0f);
    EXPECT_EQ(Buffer(c)->Volume(), 0);
}

// The live count drops as soon as StopGroup returns, without another pass. Group 0 is an ordinary
// group here and survives StopGroup(1); -1 is the value that reaches all groups.
TEST_F(TSoundTest, StopGroupStopsItsGroupOrAll) {
    TSoundInstancePtr zero = Get("door")->Play(true, 0.0f);
    TSoundInstancePtr one = Get("door?group=1")->Play(true, 0.0f);
    manager_->ServiceInstances();  // the first refill starts the buffers
    manager_->StopGroup(1);
    EXPECT_TRUE(one->IsStopped());
    EXPECT_FALSE(Buffer(one)->IsPlaying());
    EXPECT_FALSE(zero->IsStopped());
    EXPECT_TRUE(Buffer(zero)->IsPlaying());
    EXPECT_EQ(manager_->GetLiveCount(), 1u);
    manager_->StopGroup(-1);
    EXPECT_TRUE(zero->IsStopped());
    EXPECT_EQ(manager_->GetLiveCount(), 0u);
}

TEST_F(TSoundTest, AFinishedInstanceNobodyHoldsGoesWithinOnePass) {
    // A weak pointer watches the instance without keeping it alive. Once the inner block ends the
    // test holds no strong reference, so after the next pass the manager must have let go of its
    // own.
    boost::weak_ptr<TSoundInstance> weak;
    {
        TSoundInstancePtr instance = Get("door")->Play(false, 0.0f);
        weak = instance;
        manager_->ServiceInstances();
        instance->Stop(0.0f);
    }
    manager_->ServiceInstances();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(manager_->GetLiveCount(), 0u);
}

// Counts the two kinds of notice. In these tests a threshold of 0 arrives as OnNextSourceStarted
// and a threshold of 5000 as OnSoundFinished. With requeue set, the callback queues a new notice
// in the middle of ProcessRequests, so the manager has to accept QueueRequest from inside a
// callback.
class TTestListener : public TSoundListener {
public:
    void OnNextSourceStarted(const TSoundInstancePtr& instance) override {
        ++started;
        if (requeue != nullptr) requeue->QueueRequest(TSoundNotice{instance, this, 0});
    }
    void OnSoundFinished(const TSoundInstancePtr& instance) override { ++finished; }
    int started = 0;
    int finished = 0;
    TSoundManager* requeue = nullptr;
};

TEST_F(TSoundTest, NoticesWaitForTheirThresholdAndForTheNextPass) {
    TTestListener listener;
    TSoundInstancePtr instance = Get("long")->Play(true, 0.0f);
    // The instance's clock began at 0 when it was played and follows gNow, so it now reads 1200
    // and the notice for 5000 has to wait.
    gNow += 1200;
    ASSERT_EQ(instance->GetClockTime(), 1200);
    manager_->QueueRequest(TSoundNotice{instance, &listener, 5000});
    manager_->ProcessRequests();
    EXPECT_EQ(listener.finished, 0);
    EXPECT_EQ(manager_->GetQueuedCount(), 1u);
    // 1200 + 3799 = 4999, one millisecond short. The next step reaches exactly 5000, and that is
    // enough: the threshold itself counts as reached.
    gNow += 3799;
    manager_->ProcessRequests();
    EXPECT_EQ(listener.finished, 0);
    gNow += 1;
    manager_->ProcessRequests();
    EXPECT_EQ(listener.finished, 1);
    EXPECT_EQ(manager_->GetQueuedCount(), 0u);

    // A notice queued while a pass runs waits for the next pass.
    listener.requeue = manager_.get();
    manager_->QueueRequest(TSoundNotice{instance, &listener, 0});
    manager_->ProcessRequests();
    EXPECT_EQ(listener.started, 1);
    EXPECT_EQ(manager_->GetQueuedCount(), 1u);
    listener.requeue = nullptr;
    manager_->ProcessRequests();
    EXPECT_EQ(listener.started, 2);

    // A notice whose instance has no sound any more is dropped without a call.
    SetConfig(TString("warnondeadsound"), TString("1"));
    TSoundInstancePtr orphan;
    {
        // The inner block drops the test's reference to the sound while orphan keeps the instance.
        // ServiceLoader then releases the reference the loader holds, which would otherwise keep
        // the sound alive.
        TSoundPtr sound = Get("door?group=5");
        orphan = sound->Play(false, 0.0f);
    }
    assets_->ServiceLoader();
    manager_->QueueRequest(TSoundNotice{orphan, &listener, 0});
    manager_->ProcessRequests();
    EXPECT_EQ(listener.started, 2);
    EXPECT_EQ(manager_->GetQueuedCount(), 0u);
}

TEST_F(TSoundTest, UpdateProcessesOnEverySecondFrame) {
    TTestListener listener;
    TSoundInstancePtr instance = Get("door")->Play(true, 0.0f);
    std::vector<int> seen;
    for (int frame = 1; frame <= 4; ++frame) {
        manager_->QueueRequest(TSoundNotice{instance, &listener, 0});
        // Taken after queueing and before Update, so a change can come from this Update alone. The
        // notice queued in frame 1 waits and is delivered together with that of frame 2; frames 3
        // and 4 repeat this.
        const int before = listener.started;
        manager_->Update();
        if (listener.started != before) seen.push_back(frame);
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 4}));
}

// The instance is made and counts as paused, but its buffer is not started and its clock stays at
// 0. The resume itself starts the buffer, and the 300 ms spent paused are not counted.
TEST_F(TSoundTest, StartedWhilePausedPlaysOnResume) {
    manager_->SetPaused(true);
    TSoundInstancePtr instance = Get("door")->Play(false, 2.0f);
    EXPECT_TRUE(instance->IsPaused());
    EXPECT_FALSE(Buffer(instance)->IsPlaying());
    gNow += 300;
    EXPECT_EQ(instance->GetClockTime(), 0);
    manager_->SetPaused(false);
    EXPECT_TRUE(Buffer(instance)->IsPlaying());
    gNow += 300;
    EXPECT_EQ(instance->GetClockTime(), 300);
}

TEST_F(TSoundTest, PausingAFadingStoppedInstanceStopsItAtOnce) {
    TSoundInstancePtr instance = Get("door")->Play(true, 0.0f);
    manager_->ServiceInstances();
    // With a fade of two seconds the instance counts as stopped while its buffer still plays. A
    // pause can't hold such an instance for later, so it cuts the fade short and the output is
    // done.
    instance->Stop(2.0f);
    EXPECT_TRUE(Buffer(instance)->IsPlaying());  // fading out
    instance->SetPaused(true);
    EXPECT_FALSE(Buffer(instance)->IsPlaying());
    EXPECT_TRUE(instance->GetOutput()->IsDone());
    instance->SetPaused(false);  // resuming a stopped instance does nothing
    EXPECT_FALSE(Buffer(instance)->IsPlaying());
}

// --- warnondeadsound --------------------------------------------------------------

TEST_F(TSoundTest, DeadOwnerStopsALoopButNotAGroupZeroOneShot) {
    SetConfig(TString("warnondeadsound"), TString("1"));
    TSoundPtr loopSound = Get("long");
    TSoundPtr shotSound = Get("door");
    // Weak pointers again, so that the manager's own references decide how long the two instances
    // live.
    boost::weak_ptr<TSoundInstance> loop = loopSound->Play(true, 0.0f);
    boost::weak_ptr<TSoundInstance> shot = shotSound->Play(false, 0.0f);
    manager_->ServiceInstances();
    EXPECT_EQ(manager_->GetLiveCount(), 2u);  // both sounds are held

    loopSound.reset();
    shotSound.reset();
    // Both the test's references and the loader's must be gone before the sounds have no owner.
    // The pass after this ends the loop, which would otherwise play forever, and lets the one-shot
    // run out.
    assets_->ServiceLoader();  // the loader's own references
    manager_->ServiceInstances();
    EXPECT_TRUE(loop.expired());
    ASSERT_FALSE(shot.expired());
    EXPECT_FALSE(shot.lock()->IsStopped());
    EXPECT_TRUE(Buffer(shot.lock())->IsPlaying());
    EXPECT_EQ(manager_->GetLiveCount(), 1u);
    // The hexadecimal part is matched by pattern, not by value, and [^\]]* skips whatever stands
    // before the file name. No such line may appear for door.ogg, whose instance goes on playing.
    const std::regex line(
        R"(TSoundInstance\[\[[0-9a-f]+\]:[^\]]*long\.ogg\]::IsDonePlaying\(\) notices no owner - calls Kill\.)");
    EXPECT_TRUE(std::regex_search(LogText(), line)) << LogText();
    EXPECT_EQ(LogText().find("door.ogg]::IsDonePlaying"), std::string::npos);
}

TEST_F(TSoundTest, DeletingTheManagerStopsPlayingInstances) {
    EXPECT_EQ(TSoundManager::Instance(), manager_.get());
    EXPECT_TRUE(manager_->IsReady());
    TSoundInstancePtr held = Get("door")->Play(true, 0.0f);
    // Nobody keeps this instance, so the manager is destroyed with one instance held outside and
    // one that is not.
    Get("long?group=2")->Play(true, 0.0f);
    manager_.reset();
    EXPECT_EQ(TSoundManager::Instance(), nullptr);
    EXPECT_TRUE(held->IsStopped());
    EXPECT_EQ(GetDirectSound(), nullptr);
}

}  // namespace
}  // namespace CV50
