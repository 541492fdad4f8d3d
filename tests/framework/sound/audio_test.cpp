// Audio items, volumes, mute and focus, and the music loop's cross-fades, on
// the null sound output.
#include "framework/sound/audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "framework/core/events.h"
#include "engine/sound/soundinstancedata.h"
#include "framework/core/xmlwriter.h"
#include "tests/engine/sound/soundtestutil.h"
#include "tests/framework/sound/audiofixture.h"

namespace orvel::test {
namespace {

using AudioItems = AudioFixture;

TEST_F(AudioItems, DeclarationsAskForTheirSoundsAndShareOneObjectPerFileAndLoopFlag) {
    Layer* layer = NewLayer("l");
    // door and door2 name the same file without a loop flag and so share one wave, whereas
    // doorloop gets its own. ghost and nostream name files that do not exist.
    Declare(layer, R"(<l>
        <wave name="door" file="Door_Open" volume="128" limit="3"/>
        <wave name="door2" file="Door_Open"/>
        <wave name="doorloop" file="Door_Open" loop="1"/>
        <wave name="ghost" file="missing"/>
        <stream name="x" file="x"/>
        <stream name="nostream" file="missing" loop="1"/>
    </l>)");
    // The asset name keeps the options and is lower-cased; the item key keeps the file's case.
    EXPECT_TRUE(assets_->FindAsset(CV50::TString("waves/door_open?group=1,inmemory")));
    EXPECT_TRUE(assets_->FindAsset(CV50::TString("streams/x?group=1")));
    ASSERT_TRUE(HasWave("door"));
    EXPECT_EQ(FindWave("door"), FindWave("door2"));
    EXPECT_NE(FindWave("door"), FindWave("doorloop"));
    EXPECT_EQ(FindWave("door")->Sound()->GetGroup(), 1);
    EXPECT_TRUE(FindWave("door")->Sound()->IsInMemory());
    EXPECT_FALSE(FindStream("x")->Sound()->IsInMemory());
    // door2 is declared later without a limit and does not clear the one door set on the shared
    // wave.
    EXPECT_EQ(FindWave("door")->Limit(), 3u);
    // A missing file drops the declaration, with one warning naming the file;
    // a limit is kept without a word.
    EXPECT_FALSE(HasWave("ghost"));
    EXPECT_FALSE(HasStream("nostream"));
    // Two waves, the one-shot and the looping Door_Open, and one stream, x: the dropped
    // declarations leave no object behind.
    EXPECT_EQ(SharedWaveCount(), 2u);
    EXPECT_EQ(SharedStreamCount(), 1u);
    EXPECT_EQ(LogCount("Warning: wave ghost not declared: waves/missing cannot be read"), 1);
    EXPECT_EQ(LogCount("Warning: stream nostream not declared: streams/missing cannot be read"), 1);
    EXPECT_EQ(LogCount("limit"), 0);
    // The total proves that the two warnings above are the only ones.
    EXPECT_EQ(LogCount("Warning:"), 2);
}

// A wave's limit: past it the oldest plays stop, so at most limit sound at
// once; a looping wave counts plays without new sounds; no limit is no bound
// but the cap on waves at once, past which a play is dropped with one warning.
TEST_F(AudioItems, ALimitStopsTheOldestPlaysAndTheCapDropsPlaysPastIt) {
    // One row per rule. Five plays at limit 2 stop the first three; a looping wave played three
    // times has a single instance, so nothing is stopped; ten plays past the cap are dropped with
    // one warning between them.
    struct Case {
        const char* declare;
        int plays;
        size_t sounding;  // instances of the wave playing afterwards
        size_t stopped;   // of the first plays, stopped by the limit
        int warnings;
    } cases[] = {
        {R"(<wave name="w" file="click" limit="2"/>)", 5, 2, 3, 0},
        {R"(<wave name="w" file="click" limit="1"/>)", 3, 1, 2, 0},
        {R"(<wave name="w" file="click" loop="1" limit="1"/>)", 3, 1, 0, 0},
        {R"(<wave name="w" file="click"/>)", 10, 10, 0, 0},
        {R"(<wave name="w" file="click"/>)", int(kMaxWavePlays) + 10, kMaxWavePlays, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declare);
        Layer* layer = NewLayer("l");
        Declare(layer, std::string("<l>") + c.declare + "</l>");
        // The log runs on across the cases, so each case compares against its own starting count.
        const int warningsBefore = LogCount("Warning:");
        // Shared pointers keep the stopped instances alive after the wave has dropped them from
        // its list, so they can still be asked for their state below.
        std::vector<SoundInstancePtr> started;
        for (int i = 0; i < c.plays; ++i) {
            const bool played = PlayWave(CV50::TString("w"));
            // Only the last row goes past the cap. A play over a wave's own limit still succeeds,
            // since it makes room by stopping an older one.
            EXPECT_EQ(played, size_t(i) < kMaxWavePlays) << "play " << i;
            const auto& now = FindWave("w")->Instances();
            // A new instance shows up at the back of the list. A repeated play of a looping wave
            // and a dropped play leave the back as it was, and so add nothing to started.
            if (!now.empty() && (started.empty() || started.back() != now.back())) started.push_back(now.back());
        }
        const auto& instances = FindWave("w")->Instances();
        EXPECT_EQ(instances.size(), c.sounding);
        // This wave is the only one declared, so the count over all waves must equal its own.
        EXPECT_EQ(WavePlaysNow(), c.sounding);
        size_t stopped = 0;
        for (const SoundInstancePtr& instance : started) stopped += instance->IsStopped() ? 1 : 0;
        EXPECT_EQ(stopped, c.stopped);
        // The ones still listed are the latest and play.
        for (const SoundInstancePtr& instance : instances) EXPECT_FALSE(instance->IsStopped());
        EXPECT_EQ(LogCount("Warning:") - warningsBefore, c.warnings);
        if (c.warnings != 0) {
            EXPECT_EQ(LogCount("Warning: wave w not played: 64 waves already play at once"), 1);
        }
        // The name w is declared again by the next case, so this layer and its entry have to go
        // first.
        DestroyLayer(layer);
        // The next case's run starts with the cap unsaid.
        AudioShutdown();
        AudioInit();
    }
}

// A one-shot wave that fits the output's buffer gets a buffer of its own
// decoded size (a frame more at most), written whole before it starts; a
// looping one keeps the full buffer.
TEST_F(AudioItems, AShortWavesBufferIsItsOwnSize) {
    Layer* layer = NewLayer("l");
    // Both names use the same file, so only the loop flag can account for different buffer sizes.
    Declare(layer, R"(<l><wave name="tick" file="click"/><wave name="hum" file="click" loop="1"/></l>)");
    ASSERT_TRUE(PlayWave(CV50::TString("tick")));
    const SoundInstancePtr tick = FindWave("tick")->Instances().back();
    const uint64_t decoded = tick->GetSound()->GetSource()->GetTotalBytes();
    // A decoded size of 0 would make the size bounds and the comparison below pass without proving
    // anything.
    ASSERT_GT(decoded, 0u);
    const auto& buffer = tick->GetOutput()->GetBuffer();
    ASSERT_NE(buffer, nullptr);
    // At least the decoded size, or the wave could not be written whole before it starts.
    EXPECT_GE(buffer->GetBytes(), decoded);
    EXPECT_LE(buffer->GetBytes(), decoded + 4);
    ASSERT_TRUE(PlayWave(CV50::TString("hum")));
    EXPECT_EQ(FindWave("hum")->Instances().back()->GetOutput()->GetBuffer()->GetBytes(),
              CV50::TSoundInstanceData::kBufferBytes);
    // The sound thread writes the whole wave in its first pass and starts it.
    ASSERT_TRUE(CV50::soundtest::WaitForSoundPasses(*manager_, 2));
    // The cast succeeds only on the null output, whose buffer exposes the bytes written to it.
    auto* data = dynamic_cast<CV50::snd::TNullSoundBuffer*>(buffer.get());
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->IsPlaying());
    const std::vector<uint8_t> written = data->Data();
    std::vector<uint8_t> wave(decoded);
    // Decodes the same sound again from offset 0 to get the bytes the buffer is expected to hold.
    ASSERT_EQ(tick->GetSound()->GetSource()->Read(wave.data(), 0, uint32_t(decoded)), decoded);
    // Only the decoded length is compared, because the buffer may be up to a frame longer.
    EXPECT_TRUE(std::equal(wave.begin(), wave.end(), written.begin()));
}

TEST_F(AudioItems, DestroyingTheDeclaringLayerRemovesItsEntriesWhileSharedObjectsPlayOn) {
    Layer* first = NewLayer("first");
    Layer* second = NewLayer("second");
    // w1 and w2 come from different layers but name the same file, so both entries own one shared
    // wave.
    Declare(first, R"(<l><wave name="w1" file="click"/><stream name="music" file="a" loop="1"/>
        <wave_set name="set"><w name="w1"/></wave_set></l>)");
    Declare(second, R"(<l><wave name="w2" file="click"/></l>)");
    ASSERT_TRUE(PlayWave(CV50::TString("w1")));
    // This raw pointer stays valid after the first layer goes, because w2 still owns the wave.
    Wave* shared = FindWave("w1");
    ASSERT_EQ(shared->Instances().size(), 1u);
    // A copy of the shared pointer, needed to ask whether the sound was stopped once the wave
    // itself is gone.
    SoundInstancePtr clickInstance = shared->Instances()[0];
    ASSERT_TRUE(PlayLoop("music", 0, GetClock("")));
    Stream* music = GetCurrentLoop();
    DestroyLayer(first);
    EXPECT_FALSE(HasWave("w1"));
    EXPECT_FALSE(HasStream("music"));
    EXPECT_FALSE(HasWaveSet("set"));
    // The other layer's entry and the music slot still own their objects.
    EXPECT_EQ(FindWave("w2"), shared);
    EXPECT_FALSE(clickInstance->IsStopped());
    EXPECT_EQ(GetCurrentLoop(), music);
    EXPECT_TRUE(Sounding(music));
    // The last entry for the wave goes, which stops its sound and frees it. The stream remains,
    // because the music slot still holds it.
    DestroyLayer(second);
    EXPECT_TRUE(clickInstance->IsStopped());
    EXPECT_EQ(SharedWaveCount(), 0u);
    EXPECT_EQ(SharedStreamCount(), 1u);
}

TEST_F(AudioItems, ItemVolumesOfASharedWave) {
    Layer* layer = NewLayer("l");
    // Volume 51 of 255 is 0.2; without the attribute the item plays at full volume, which reads as
    // level 0.
    Declare(layer, R"(<l><wave name="loud" file="click"/><wave name="soft" file="click" volume="51"/></l>)");
    ASSERT_TRUE(PlayWave(CV50::TString("loud")));
    ASSERT_TRUE(PlayWave(CV50::TString("soft")));
    const auto& instances = FindWave("loud")->Instances();
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_EQ(Level(instances[0]), 0);
    EXPECT_EQ(Level(instances[1]), Law(0.2f));
    // The item volume of the first name goes to every live instance of the shared wave.
    SetWaveItemVolume(0.5f, "loud");
    EXPECT_EQ(Level(instances[0]), Law(0.5f));
    EXPECT_EQ(Level(instances[1]), Law(0.5f));
    // The second name keeps its own.
    ASSERT_TRUE(PlayWave(CV50::TString("soft")));
    EXPECT_EQ(Level(instances.back()), Law(0.2f));
    // Setting the volume of an unknown name does nothing, and playing one reports false.
    SetWaveItemVolume(0.5f, "nobody");
    EXPECT_FALSE(PlayWave(CV50::TString("nobody")));
}

TEST_F(AudioItems, LoopingWavesCountTheirPlaysAndOneShotsSoundEachTime) {
    Layer* layer = NewLayer("l");
    Declare(layer, R"(<l><wave name="hum" file="hum" loop="1"/><wave name="click" file="click"/></l>)");
    Wave* hum = FindWave("hum");
    // Three plays of a looping wave raise its count to 3 but start a single sound.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(PlayWave(CV50::TString("hum")));
    ASSERT_EQ(hum->Instances().size(), 1u);
    SoundInstancePtr sound = hum->Instances()[0];
    EXPECT_EQ(hum->PlayCount(), 3);
    // Two stops take the count from 3 to 1, so the sound goes on; the third brings it to 0 and
    // ends it.
    StopWave(CV50::TString("hum"));
    StopWave(CV50::TString("hum"));
    EXPECT_FALSE(sound->IsStopped());
    StopWave(CV50::TString("hum"));
    EXPECT_TRUE(sound->IsStopped());
    EXPECT_TRUE(hum->Instances().empty());
    // An extra stop must not push the count below 0, or the next play would start from a negative
    // count.
    StopWave(CV50::TString("hum"));  // nothing left to stop
    EXPECT_EQ(hum->PlayCount(), 0);
    // A forced stop silences at once.
    PlayWave(CV50::TString("hum"));
    PlayWave(CV50::TString("hum"));
    // The list was emptied above, so this is a new sound, not the one stopped before.
    sound = hum->Instances()[0];
    // Ends the wave whatever its count; one StopWave would have left it at 1 and still sounding.
    StopLoopingWaves();
    EXPECT_TRUE(sound->IsStopped());
    EXPECT_EQ(hum->PlayCount(), 0);

    // Two quick plays: two buffers; each leaves the list once done. The earlier
    // buffers are held so the sound thread's release of the stopped hum's
    // cannot change the count.
    const auto buffersBefore = device_->Buffers();
    PlayWave(CV50::TString("click"));
    PlayWave(CV50::TString("click"));
    Wave* click = FindWave("click");
    ASSERT_EQ(click->Instances().size(), 2u);
    EXPECT_EQ(device_->Buffers().size(), buffersBefore.size() + 2);
    SoundInstancePtr first = click->Instances()[0];
    // Stopping an instance does not take it off the wave's list by itself; the next Step does.
    first->Stop(0.0f);
    Step(10);
    ASSERT_EQ(click->Instances().size(), 1u);
    click->Instances()[0]->Stop(0.0f);
    Step(20);
    EXPECT_TRUE(click->Instances().empty());
}

TEST_F(AudioItems, VolumesApplyToPlayingWavesAndFireTheirSliderOnce) {
    Layer* layer = NewLayer("l");
    Declare(layer, R"(<l><wave name="click" file="click" volume="128"/></l>)");
    // Collects the source of each slider event, so that the order and number of events can be
    // compared.
    std::vector<int> fired;
    EventConnection slider = EventConnection::Connect<EventUpdateSliderArgListType>(
        [&](const EventUpdateSliderArgListType& args) { fired.push_back(args.sourceId); });
    // With false as the second argument the volume is set without a slider event; the later calls
    // pass true to ask for one.
    SetWaveVolume(0.5f, false);
    PlayWave(CV50::TString("click"));
    SoundInstancePtr sound = FindWave("click")->Instances()[0];
    // The wave volume and the item volume multiply: 0.5 x 128/255, about 0.25.
    EXPECT_EQ(Level(sound), Law(0.5f * 128 / 255.0f));
    // A change of 0.0005 is too small for an event, even though one was asked for. The step to 0.6
    // fires once and reaches the sound already playing.
    SetWaveVolume(0.5005f, true);
    EXPECT_TRUE(fired.empty());
    SetWaveVolume(0.6f, true);
    EXPECT_EQ(fired, (std::vector<int>{kWaveVolumeSource}));
    EXPECT_EQ(Level(sound), Law(0.6f * 128 / 255.0f));
    SetStreamVolume(0.2f, true);
    SetLoopedVolume(0.2f, true);
    // Each of the three volumes reports its own source, once and in call order.
    EXPECT_EQ(fired, (std::vector<int>{kWaveVolumeSource, kStreamVolumeSource, kLoopVolumeSource}));
}

TEST_F(AudioItems, VolumesAreClampedWhenSet) {
    // One input with the value it must be stored as and the byte it must read as. Not-a-number
    // needs its own row: comparisons with it are false, so a plain range check could let it
    // through.
    struct Case {
        float value;
        float stored;
        int byte;
    };
    const Case cases[] = {
        {1.5f, 1.0f, 255},
        {-0.25f, 0.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0},
        {0.75f, 0.75f, 191},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Starting from 0.3 ensures that an expected 0 or 1 was really set and is not left from
        // the row before.
        SetWaveVolume(0.3f, false);
        SetStreamVolume(0.3f, false);
        SetLoopedVolume(0.3f, false);
        SetWaveVolume(c.value, false);
        SetStreamVolume(c.value, false);
        SetLoopedVolume(c.value, false);
        SetLostFocusVolume(c.value);
        EXPECT_EQ(GetWaveVolume(), c.stored);
        EXPECT_EQ(GetStreamVolume(), c.stored);
        EXPECT_EQ(GetLoopedVolume(), c.stored);
        EXPECT_EQ(GetLostFocusVolume(), c.stored);
        EXPECT_EQ(GetWaveVolumeByte(), c.byte);
        EXPECT_EQ(GetStreamVolumeByte(), c.byte);
        EXPECT_EQ(GetLoopedVolumeByte(), c.byte);
    }
}

TEST_F(AudioItems, TheAudioElementIsWrittenAndReadBack) {
    // Bytes are cut, not rounded: 0.5 x 255 = 127.5 is written as 127, and 0.75 x 255 = 191.25 as
    // 191.
    SetWaveVolume(1.0f, false);
    SetStreamVolume(0.5f, false);
    SetLoopedVolume(0.75f, false);
    XmlWriter writer("", "", "");
    EventSaveConfig::Fire(EventSaveConfigArgListType(&writer));
    const std::string text = writer.GetBuffer()->ToString();
    EXPECT_NE(text.find(R"(<audio looped="191" stream="127" wave="255" muted="0"/>)"), std::string::npos) << text;
    SetAudioMuted(true);
    XmlWriter muted("", "", "");
    EventSaveConfig::Fire(EventSaveConfigArgListType(&muted));
    EXPECT_NE(muted.GetBuffer()->ToString().find(R"(muted="1")"), std::string::npos);
    // Unmuted again, so that the mute found after loading can only have come from the user
    // document.
    SetAudioMuted(false);

    // A user document's audio element without "looped" keeps the looped volume.
    XmlNode* sys = ParseText(R"(<sysconfig><lost_focus volume="64"/></sysconfig>)");
    XmlNode* user = ParseText(R"(<user><audio stream="51" wave="102" muted="1"/></user>)");
    ASSERT_TRUE(sys && user);
    EventLoadUserConfig::Fire(EventLoadUserConfigArgListType(sys, user));
    EXPECT_EQ(GetStreamVolumeByte(), 51);
    EXPECT_EQ(GetWaveVolumeByte(), 102);
    // Still the 0.75 set at the start of the test.
    EXPECT_EQ(GetLoopedVolumeByte(), 191);
    EXPECT_TRUE(IsAudioMuted());
    EXPECT_FLOAT_EQ(GetLostFocusVolume(), 64 / 255.0f);
    // The system document alone sets the lost-focus volume, 0 without the element.
    XmlNode* bare = ParseText("<sysconfig/>");
    // The user document may be null. Without the lost_focus element the volume drops to 0 and does
    // not keep the 64/255 loaded before.
    EventLoadUserConfig::Fire(EventLoadUserConfigArgListType(bare, nullptr));
    EXPECT_EQ(GetLostFocusVolume(), 0.0f);
}

TEST_F(AudioItems, WaveSetsPickByWeightNeverTheSameTwiceAndEndOnEmptyOrWeightlessSets) {
    WaveSet weighted;
    weighted.Add(3, "a");
    weighted.Add(1, "b");
    // The weights add up to 4, and a holds the first 3. A draw of 0.80 lands at 3.2, in b; 0.74
    // lands at 2.96, still in a.
    EXPECT_EQ(weighted.PickForDraw(0.80f), "b");
    EXPECT_EQ(weighted.PickForDraw(0.74f), "a");
    EXPECT_EQ(weighted.PickForDraw(1.0f), "b");  // a draw of exactly 1 stays inside the sum

    // The fixed seed keeps the run repeatable. The sets take a pointer to this stream, which is
    // declared before them and so outlives them.
    RandomStream random(12345);
    WaveSet two(&random);
    two.Add(5, "first");
    two.Add(5, "second");
    EXPECT_EQ(two.Pick(), "first");  // the last declared counts as the last pick
    std::string last = "first";
    // With two entries, no repeats means strict alternation, whatever the draws are.
    for (int i = 0; i < 50; ++i) {
        const std::string pick = two.Pick();
        EXPECT_NE(pick, last);
        last = pick;
    }

    // Each of these ends: all weights 0, others of weight 0, one entry, none.
    WaveSet zero(&random);
    zero.Add(0, "z1");
    zero.Add(0, "z2");
    // With no weight to draw on, the last entry is returned, although it already counts as the
    // last pick.
    EXPECT_EQ(zero.Pick(), "z2");
    WaveSet lopsided(&random);
    lopsided.Add(4, "only");
    lopsided.Add(0, "never");
    // The first pick can only be "only", the last declared being excluded. On the second the one
    // alternative weighs 0, so the pick repeats and must not search forever.
    lopsided.Pick();
    EXPECT_EQ(lopsided.Pick(), "only");
    WaveSet one(&random);
    one.Add(1, "one");
    EXPECT_EQ(one.Pick(), "one");
    EXPECT_EQ(one.Pick(), "one");
    WaveSet none(&random);
    // An empty set gives an empty name.
    EXPECT_EQ(none.Pick(), "");
    // The sum does not wrap at 32 bits.
    WaveSet heavy(&random);
    heavy.Add(0xFFFFFFFFu, "h1");
    heavy.Add(0xFFFFFFFFu, "h2");
    // A sum wrapped to 32 bits would be 4294967294, and 0.75 of that falls within h1. The full sum
    // puts the same draw in h2.
    EXPECT_EQ(heavy.WeightSum(), 2 * uint64_t(0xFFFFFFFFu));
    EXPECT_EQ(heavy.PickForDraw(0.75f), "h2");
    // A weight no float draw can reach still comes up once the other was picked.
    WaveSet unreachable(&random);
    unreachable.Add(0xFFFFFFFFu, "big");
    // The largest float below 1 is 1 - 2^-24; times a sum of 2^32 that is 256 short of the end,
    // still inside big. Only leaving out the last pick brings tiny up.
    unreachable.Add(1, "tiny");
    EXPECT_EQ(unreachable.Pick(), "big");
    EXPECT_EQ(unreachable.Pick(), "tiny");

    // Declared sets play their pick; a replaced set goes (LeakSanitizer would see it).
    Layer* layer = NewLayer("l");
    Declare(layer, R"(<l><wave name="w" file="click"/>
        <wave_set name="s"><entry name="w" weight="2"/></wave_set>
        <wave_set name="s"><entry name="w"/><other name="w" weight="0"/></wave_set>
        <wave_set name="empty"/></l>)");
    ASSERT_NE(FindWaveSet("s"), nullptr);
    // Two entries, not three: the second declaration of s replaces the first and does not add to
    // it.
    EXPECT_EQ(FindWaveSet("s")->Size(), 2u);
    // Both entries of s name the wave w, so one instance is expected whichever is picked.
    PlayWaveSet(CV50::TString("s"));
    EXPECT_EQ(FindWave("w")->Instances().size(), 1u);
    // Neither an empty set nor an unknown name plays anything, so the count stays at 1.
    PlayWaveSet(CV50::TString("empty"));
    PlayWaveSet(CV50::TString("undeclared"));
    EXPECT_EQ(FindWave("w")->Instances().size(), 1u);
}

TEST_F(AudioItems, MuteAndFocusSetTheMasterVolumeOfEveryBuffer) {
    Layer* layer = NewLayer("l");
    Declare(layer, R"(<l><wave name="c" file="click"/><stream name="a" file="a" loop="1"/></l>)");
    PlayWave(CV50::TString("c"));
    PlayLoop("a", 0, GetClock(""));
    // One wave and one stream, so each check below covers both kinds of sound.
    std::vector<SoundInstancePtr> live = {FindWave("c")->Instances()[0], GetCurrentLoop()->Instance()};
    // -10000 is silence and 0 is full volume; unmuting must bring back the earlier level.
    SetAudioMuted(true);
    for (const auto& sound : live) EXPECT_EQ(Level(sound), -10000);
    SetAudioMuted(false);
    for (const auto& sound : live) EXPECT_EQ(Level(sound), 0);
    // Setting this volume changes nothing while the application has focus. It applies from the
    // event with 0 and is lifted by the one with 1.
    SetLostFocusVolume(64 / 255.0f);
    EventAppFocus::Fire(EventAppFocusArgListType(0));
    for (const auto& sound : live) EXPECT_EQ(Level(sound), Law(64 / 255.0f));
    EventAppFocus::Fire(EventAppFocusArgListType(1));
    for (const auto& sound : live) EXPECT_EQ(Level(sound), 0);
    SetAudioMuted(true);
    // Mute outranks focus: gaining focus must not bring the sound back.
    EventAppFocus::Fire(EventAppFocusArgListType(1));
    for (const auto& sound : live) EXPECT_EQ(Level(sound), -10000);
    SetAudioMuted(false);
}

TEST_F(AudioItems, WithoutASoundManagerMuteIsKeptAndAppliedAtStart) {
    // The audio layer is shut down before its manager is destroyed, so it holds no sounds of a
    // manager that is gone.
    AudioShutdown();
    manager_.reset();
    // With no manager these calls have nothing to act on, but they must not fail, and the mute has
    // to be remembered.
    SetAudioMuted(true);
    SetLoopedVolume(0.4f, true);
    EventAppFocus::Fire(EventAppFocusArgListType(0));
    EXPECT_TRUE(IsAudioMuted());
    manager_ = std::make_unique<CV50::TSoundManager>();
    AudioInit();
    // The mute set earlier reaches the new manager through AudioInit, with no further call to
    // SetAudioMuted.
    EXPECT_EQ(manager_->GetVolume(-1), 0.0f);
    SetAudioMuted(false);
    EXPECT_EQ(manager_->GetVolume(-1), 1.0f);
}

TEST_F(AudioItems, ATransitionReleasesOneShotStreamsAndStopsLoopingWavesWhileTheMusicPlaysOn) {
    Layer* layer = NewLayer("l");
    Declare(layer, R"(<l><wave name="hum" file="hum" loop="1"/><stream name="voice" file="voice"/>
        <stream name="music" file="a" loop="1"/></l>)");
    // Played twice, so the transition has to drop the whole count; taking one off would leave the
    // wave sounding.
    PlayWave(CV50::TString("hum"));
    PlayWave(CV50::TString("hum"));
    SoundInstancePtr hum = FindWave("hum")->Instances()[0];
    // voice does not loop, so PlayLoop counts its plays and leaves the music slot free for the
    // stream started next.
    PlayLoop("voice", 0, GetClock(""));
    PlayLoop("voice", 0, GetClock(""));
    PlayLoop("music", 0, GetClock(""));
    Stream* voice = FindStream("voice");
    EXPECT_EQ(voice->PlayCount(), 2);
    // Clears one-shot streams and looping waves whatever their counts, but leaves the stream in
    // the music slot.
    EventLayerTransition::Fire(EventLayerTransitionArgListType());
    EXPECT_TRUE(hum->IsStopped());
    EXPECT_EQ(voice->PlayCount(), 0);
    EXPECT_FALSE(Sounding(voice));
    EXPECT_TRUE(Sounding(GetCurrentLoop()));
    EXPECT_EQ(GetCurrentLoop(), FindStream("music"));
}

// --- the music loop ---

class MusicLoop : public AudioFixture {
protected:
    // A failed ASSERT in the base SetUp returns only from that function, so without this check the
    // declarations would run on a half-built fixture.
    void SetUp() override {
        AudioFixture::SetUp();
        if (HasFatalFailure()) return;
        // Volume 102 of 255 makes soft an item of 0.4. The two voices have no loop flag and are
        // therefore counted one-shots.
        Declare(NewLayer("music"), R"(<l><stream name="A" file="a" loop="1"/><stream name="B" file="b" loop="1"/>
            <stream name="C" file="c" loop="1"/><stream name="soft" file="x" loop="1" volume="102"/>
            <stream name="voice_1" file="voice"/><stream name="voice_2" file="x"/></l>)");
        A = FindStream("A");
        B = FindStream("B");
        C = FindStream("C");
    }
    // Borrowed pointers, good only while the streams exist; AudioShutdown removes the
    // declarations, so they must not be used after it.
    Stream* A = nullptr;
    Stream* B = nullptr;
    Stream* C = nullptr;
};

TEST_F(MusicLoop, ACrossFadeFollowsTheClockAndEndsWithThePreviousLoopStopped) {
    Clock* clock = GetClock("");
    EXPECT_TRUE(PlayLoop("A", 0, clock));
    EXPECT_EQ(StreamLevel(A), 0);
    // The incoming loop starts at silence and the outgoing one at its full level. Nothing moves
    // until the first Step.
    EXPECT_TRUE(PlayLoop("B", 1000, clock));
    EXPECT_EQ(StreamLevel(B), -10000);
    // Step takes a point in time, not an interval. A quarter into the fade A has gain 0.75 and B
    // 0.25; the level is -5000 x (1 - gain), giving -1250 and -3750, with -10000 for a gain of 0.
    Step(250);
    EXPECT_EQ(StreamLevel(A), -1250);
    EXPECT_EQ(StreamLevel(B), -3750);
    // B again changes nothing.
    PlayLoop("B", 1000, clock);
    Step(500);
    EXPECT_EQ(StreamLevel(A), -2500);
    EXPECT_EQ(StreamLevel(B), -2500);
    // At the end of the fade the outgoing loop is stopped, its play count cleared and the previous
    // slot emptied.
    Step(1000);
    EXPECT_EQ(StreamLevel(B), 0);
    EXPECT_FALSE(Sounding(A));
    EXPECT_EQ(A->PlayCount(), 0);
    EXPECT_EQ(GetPreviousLoop(), nullptr);
    EXPECT_FALSE(IsCrossFading());
}

TEST_F(MusicLoop, ANewLoopMidFadeStopsTheOldestAndFadesTheOtherFromItsLevel) {
    Clock* clock = GetClock("");
    PlayLoop("A", 0, clock);
    PlayLoop("B", 1000, clock);
    Step(250);
    // Only two slots exist, so A, the outgoing loop, is cut off, B moves to the previous slot and
    // C enters silent.
    PlayLoop("C", 1000, clock);
    EXPECT_FALSE(Sounding(A));
    EXPECT_EQ(GetPreviousLoop(), B);
    EXPECT_EQ(StreamLevel(C), -10000);
    // B returns to its level at the next step, which starts C's fade.
    Step(250);
    EXPECT_EQ(StreamLevel(B), 0);
    // C's fade began at 250, so 750 is its halfway point.
    Step(750);
    EXPECT_EQ(StreamLevel(B), -2500);
    EXPECT_EQ(StreamLevel(C), -2500);
    // The looped volume set mid-fade is applied by the next step.
    SetLoopedVolume(0.5f, false);
    EXPECT_EQ(StreamLevel(C), -2500);
    // 750 of 1000 ms have passed: C has 0.75 and B 0.25, each multiplied by the looped volume of
    // 0.5.
    Step(1000);
    EXPECT_EQ(StreamLevel(C), Law(0.5f * 0.75f));
    EXPECT_EQ(StreamLevel(B), Law(0.5f * 0.25f));
    // The fade is complete at 250 + 1000.
    Step(1250);
    EXPECT_EQ(StreamLevel(C), Law(0.5f));
    EXPECT_FALSE(Sounding(B));
    // Steady: the looped volume applies at once; the item volume counts.
    SetLoopedVolume(1.0f, false);
    EXPECT_EQ(StreamLevel(C), 0);
    PlayLoop("soft", 0, clock);
    EXPECT_EQ(StreamLevel(FindStream("soft")), Law(0.4f));
}

TEST_F(MusicLoop, FadeTimeZeroSwitchesWithNoStepOfBothOrNeither) {
    Clock* clock = GetClock("");
    PlayLoop("A", 0, clock);
    Step(100);
    // With no fade time A is stopped and B is at full level before the next Step; that step must
    // not disturb either.
    PlayLoop("B", 0, clock);
    EXPECT_FALSE(Sounding(A));
    EXPECT_EQ(StreamLevel(B), 0);
    Step(116);
    EXPECT_FALSE(Sounding(A));
    EXPECT_EQ(StreamLevel(B), 0);
    // An empty name fades the loop out.
    EXPECT_FALSE(PlayLoop("", 0, clock));
    EXPECT_FALSE(Sounding(B));
    EXPECT_EQ(GetCurrentLoop(), nullptr);
}

TEST_F(MusicLoop, APausedClockHoldsTheFade) {
    // The fade runs on the clock passed to PlayLoop, so pausing that clock freezes both levels.
    Clock* clock = GetClock("music");
    PlayLoop("A", 0, clock);
    PlayLoop("B", 1000, clock);
    Step(250);
    clock->Pause();
    Step(900);
    EXPECT_EQ(StreamLevel(A), -1250);
    EXPECT_EQ(StreamLevel(B), -3750);
    clock->Resume();
    // The clock stood still from 250 to 900, so 1150 adds 250 ms to the 250 already faded:
    // halfway, -2500.
    Step(1150);
    EXPECT_EQ(StreamLevel(A), -2500);
}

TEST_F(MusicLoop, StopStreamsTakesOneCountOffMatchingOneShots) {
    Clock* clock = GetClock("");
    PlayLoop("A", 0, clock);
    // One-shot streams sound beside the loop and do not replace it, so A stays current.
    PlayLoop("voice_1", 0, clock);
    PlayLoop("voice_1", 0, clock);
    PlayLoop("voice_2", 0, clock);
    EXPECT_EQ(GetCurrentLoop(), A);
    Stream* v1 = FindStream("voice_1");
    Stream* v2 = FindStream("voice_2");
    // One call takes one play off each matching stream: voice_1 goes from 2 to 1 and sounds on,
    // voice_2 from 1 to 0 and stops.
    EXPECT_TRUE(StopStreams("voice_*"));
    EXPECT_EQ(v1->PlayCount(), 1);
    EXPECT_TRUE(Sounding(v1));
    EXPECT_EQ(v2->PlayCount(), 0);
    EXPECT_FALSE(Sounding(v2));
    EXPECT_TRUE(Sounding(A));
    // The music loop is not a one-shot, so even its exact name stops nothing and the call returns
    // false, as it does for a pattern without matches.
    EXPECT_FALSE(StopStreams("A"));
    EXPECT_FALSE(StopStreams("nothing*"));
    // Clears the remaining counts of the one-shots but spares the music.
    StopAllStreams();
    EXPECT_EQ(v1->PlayCount(), 0);
    EXPECT_TRUE(Sounding(A));
}

TEST_F(MusicLoop, ShutdownStopsBothSlotsAndPlayLoopIsEmptyOutsideInitAndShutdown) {
    Clock* clock = GetClock("");
    PlayLoop("A", 0, clock);
    PlayLoop("B", 1000, clock);
    // Taken before the shutdown, because the streams themselves may not be reached through A and B
    // afterwards. The fade is still running, so both slots are in use.
    SoundInstancePtr a = A->Instance();
    SoundInstancePtr b = B->Instance();
    AudioShutdown();
    EXPECT_TRUE(a->IsStopped());
    EXPECT_TRUE(b->IsStopped());
    EXPECT_EQ(GetCurrentLoop(), nullptr);
    EXPECT_FALSE(HasStream("A"));
    // A stream can be declared while audio is shut down, but PlayLoop refuses it until AudioInit
    // has run.
    Declare(NewLayer("again"), R"(<l><stream name="A" file="a" loop="1"/></l>)");
    EXPECT_FALSE(PlayLoop("A", 0, clock));
    EXPECT_EQ(GetCurrentLoop(), nullptr);
    AudioInit();
    // The declaration made between shutdown and start is kept and plays now.
    EXPECT_TRUE(PlayLoop("A", 0, clock));
}

}  // namespace
}  // namespace orvel::test
