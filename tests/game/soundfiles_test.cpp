// Sound files a game maker may write, played by the bundled game's title (the
// real hooks and assets on SDL's offscreen video and dummy audio, a fixed
// step), one run per file:
// - music looping from a stream a few samples long costs the program about
//   the CPU time of the same title without music over 300 frames (the sound
//   thread once re-read such a stream from its start for every sample);
// - music and a wave of 3, 5, 6 or 7 channels play;
// - a burst of 64 plays of the bundled click costs each play about its
//   decoded bytes, not a whole streaming buffer.

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of the heap's live bytes (its allocator replaces malloc's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "engine/sound/sound.h"
#include "engine/sound/sounddatasource.h"
#include "engine/sound/soundinstancedata.h"
#include "framework/sound/audio.h"
#include "game/gamehooks.h"
#include "tests/engine/sound/oggtone.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 1200;
// Frames the title is given to load its sounds before anything is measured.
constexpr int kSettleFrames = 30;
constexpr int kTimedFrames = 300;
// What a play may cost beside its wave's decoded bytes: the instance, its
// clock, its output and the device's bookkeeping.
constexpr size_t kPlayOverhead = 16384;

enum class Check { kTimed, kSurround, kBurst };

struct TRun {
    Check check = Check::kTimed;
    int frames = 0;
    int titleFrame = -1;
    bool gaveUp = false;
    double cpuStart = 0.0;
    double cpuSeconds = 0.0;
    bool musicPlays = false;
    bool wavePlays = false;
    int surroundFrame = -1;
    int musicChannels = 0;
    int waveChannels = 0;
    size_t plays = 0;
    size_t bytes = 0;
    uint64_t decoded = 0;
};
TRun gRun;

// The program's own time, every thread's, in seconds.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

size_t HeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The instance plays: started, not stopped, its output running.
bool PlaysNow(const orvel::SoundInstancePtr& instance) {
    if (!instance || instance->IsStopped() || instance->GetOutput() == nullptr) return false;
    TSoundInstanceData* output = instance->GetOutput();
    return output->GetBuffer() != nullptr && output->IsActive() && !output->IsDone();
}

int Channels(const orvel::SoundInstancePtr& instance) {
    if (!instance || !instance->GetSound() || !instance->GetSound()->GetSource()) return 0;
    return instance->GetSound()->GetSource()->GetChannels();
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    TRun& run = gRun;
    ++run.frames;
    if (run.titleFrame < 0) {
        if (LoadedScreen("title") != nullptr) run.titleFrame = run.frames;
        if (run.frames >= kGiveUpFrames) {
            run.gaveUp = true;
            hvgame::EndGame();
        }
        return;
    }
    const int since = run.frames - run.titleFrame;
    switch (run.check) {
        case Check::kTimed:
            if (since == kSettleFrames) run.cpuStart = ProcessCpuSeconds();
            if (since == kSettleFrames + kTimedFrames) {
                run.cpuSeconds = ProcessCpuSeconds() - run.cpuStart;
                run.musicPlays = PlaysNow(StreamInstance("title_music"));
                hvgame::EndGame();
            }
            break;
        case Check::kSurround:
            // Played once loaded: a play while the loader thread still decodes it is not heard.
            if (run.surroundFrame < 0 && since >= kSettleFrames - 10) {
                const orvel::Wave* wave = orvel::FindWave("surround");
                if (wave && wave->Sound() && wave->Sound()->GetState() != kAssetNotLoaded) {
                    orvel::PlayWave(TString("surround"));
                    run.surroundFrame = since;
                }
            }
            if (since == kGiveUpFrames) hvgame::EndGame();
            if (run.surroundFrame >= 0 && since - run.surroundFrame == 5) {
                const orvel::SoundInstancePtr music = StreamInstance("title_music");
                run.musicPlays = PlaysNow(music);
                run.musicChannels = Channels(music);
                if (const orvel::Wave* wave = orvel::FindWave("surround"); wave && !wave->Instances().empty()) {
                    run.wavePlays = PlaysNow(wave->Instances().back());
                    run.waveChannels = Channels(wave->Instances().back());
                }
                hvgame::EndGame();
            }
            break;
        case Check::kBurst:
            // One play loads the wave; the burst comes once it is in memory.
            if (since == 1) orvel::PlayWave(TString("burst"));
            if (since == kSettleFrames) {
                const orvel::Wave* wave = orvel::FindWave("burst");
                if (wave == nullptr || !wave->Sound() || !wave->Sound()->GetSource()) {
                    hvgame::EndGame();
                    break;
                }
                run.decoded = wave->Sound()->GetSource()->GetTotalBytes();
                const size_t playsBefore = orvel::WavePlaysNow();
                const size_t bytesBefore = HeapBytes();
                for (int i = 0; i < 64; ++i) orvel::PlayWave(TString("burst"));
                run.bytes = HeapBytes() - bytesBefore;
                run.plays = orvel::WavePlaysNow() - playsBefore;
                hvgame::EndGame();
            }
            break;
    }
}

void WriteOgg(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class GameSoundFiles : public TGameRunOf<TRun, gRun> {
protected:
    GameSoundFiles() : TGameRunOf("hv_game_soundfiles_", TAssets::kEmpty) {}

    // The bundled assets starting at the title, which also declares the waves
    // "burst" (the bundled click) and "surround" (the file given, if any).
    void PrepareTitle(bool music, const std::vector<uint8_t>& theme, const std::vector<uint8_t>& surround) {
        std::filesystem::remove_all(AssetsFolder());
        std::filesystem::create_directories(AssetsFolder());
        CopyAssetsStartingAt("title");
        const std::string play = R"(<play_stream stream="title_music" fade_time="0.5"/>)";
        if (!music) {
            ASSERT_TRUE(ReplaceInAsset("title/title.ols", play, ""));
        }
        if (!theme.empty()) WriteOgg(AssetsFolder() / "streams" / "title_theme.ogg", theme);
        const std::string declare = R"(<stream name="title_music" file="title_theme" loop="1"/>)";
        ASSERT_TRUE(
            ReplaceInAsset("title/title.ols", declare,
                           declare + R"(<wave name="burst" file="click"/><wave name="surround" file="surround"/>)"));
        if (!surround.empty()) WriteOgg(AssetsFolder() / "waves" / "surround.ogg", surround);
    }
    // One run of the prepared title for the check; false without a video driver.
    bool RunTitle(Check check) {
        gRun = TRun();
        gRun.check = check;
        if (!Play(&hvgame::OnAppDraw, &Update)) return false;
        EXPECT_FALSE(gRun.gaveUp) << "the title never loaded\n" << log_;
        EXPECT_EQ(exitCode_, 0) << log_;
        return true;
    }
};

TEST_F(GameSoundFiles, MusicLoopingAFewSamplesCostsAboutWhatNoMusicDoes) {
    PrepareTitle(false, {}, {});
    if (!RunTitle(Check::kTimed)) GTEST_SKIP() << "no video driver";
    const double quiet = gRun.cpuSeconds;
    ASSERT_GT(quiet, 0.0);
    for (const int samples : {1, 4}) {
        SCOPED_TRACE(std::to_string(samples) + " samples");
        const std::vector<uint8_t> theme = soundtest::EncodeTone(soundtest::TTone{samples / 44100.0, 44100, 2, 7});
        ASSERT_FALSE(theme.empty());
        PrepareTitle(true, theme, {});
        ASSERT_TRUE(RunTitle(Check::kTimed));
        EXPECT_TRUE(gRun.musicPlays) << log_;
        EXPECT_LE(gRun.cpuSeconds, 2.0 * quiet) << gRun.cpuSeconds << " s, without music " << quiet << " s";
        EXPECT_EQ(log_.find("could not be opened"), std::string::npos) << log_;
    }
}

TEST_F(GameSoundFiles, MusicAndAWaveOfThreeToSevenChannelsPlay) {
    for (const int channels : {3, 5, 6, 7}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const std::vector<uint8_t> theme = soundtest::EncodeTone(soundtest::TTone{8.0, 44100, channels, 3});
        // Long enough to play on however slowly the frames go.
        const std::vector<uint8_t> wave = soundtest::EncodeTone(soundtest::TTone{8.0, 44100, channels, 5});
        ASSERT_FALSE(theme.empty() || wave.empty()) << "the encoder refused the format";
        PrepareTitle(true, theme, wave);
        if (!RunTitle(Check::kSurround)) GTEST_SKIP() << "no video driver";
        EXPECT_TRUE(gRun.musicPlays) << log_;
        EXPECT_EQ(gRun.musicChannels, channels);
        EXPECT_TRUE(gRun.wavePlays) << log_;
        EXPECT_EQ(gRun.waveChannels, channels);
        EXPECT_EQ(log_.find("could not be opened"), std::string::npos) << log_;
        EXPECT_EQ(log_.find("No valid sound file"), std::string::npos) << log_;
    }
}

TEST_F(GameSoundFiles, EachPlayOfABurstCostsAboutItsWavesBytes) {
    PrepareTitle(true, {}, {});
    if (!RunTitle(Check::kBurst)) GTEST_SKIP() << "no video driver";
    ASSERT_GT(gRun.decoded, 0u) << log_;
    // The plays the cap let through (the first play may still sound).
    ASSERT_GE(gRun.plays, 60u) << log_;
    EXPECT_LE(gRun.bytes / gRun.plays, gRun.decoded + kPlayOverhead)
        << gRun.bytes << " bytes for " << gRun.plays << " plays of a wave of " << gRun.decoded << " bytes";
}

}  // namespace
}  // namespace CV50::gamerun
