/*
 * Checks SDL sound output by having the disk driver capture what is played and comparing that with
 * the samples put in. Other tests cover a driver that cannot start, a buffer that outlives its
 * device, the mixing arithmetic, and several threads working on one sound. The driver is chosen
 * through environment variables, so each test sets them before it creates a device or a sound
 * manager.
 */
#include "engine/sound/out/sdlsoundout.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine/sound/soundinstancedata.h"
#include "engine/sound/soundmanagerdata.h"
#include "tests/engine/sound/soundtestutil.h"

namespace CV50 {
namespace {

using snd::TPcmFormat;
using snd::TSoundBufferPtr;
using snd::TSoundDevicePtr;

// SDL's audio output through a chosen driver; the "disk" driver writes what
// the device plays to a file.
class TSdlSoundOutTest : public soundtest::TSoundFolderTest {
protected:
    // The variables belong to the whole process and replace earlier values, so TearDown has to put
    // them back.
    void UseDriver(const char* driver) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILE", (folder_ / "out.raw").c_str(), 1);
    }
    void TearDown() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
        TSoundFolderTest::TearDown();
    }
    // Plays pcm (at format) once from a fresh buffer at the volume and returns
    // the device's whole output, as 16-bit stereo samples at 44.1 kHz.
    std::vector<int16_t> PlayToDisk(const std::vector<int16_t>& pcm, const TPcmFormat& format, int32_t volume) {
        UseDriver("disk");
        std::vector<int16_t> out;
        {
            // The inner scope lets go of the buffer and then the device before out.raw is read, so
            // the file is not read while this function still holds them.
            TSoundDevicePtr device;
            EXPECT_EQ(snd::CreateSdlSoundDevice(&device), kDevOk);
            if (!device) return out;
            TSoundBufferPtr buffer;
            EXPECT_EQ(device->CreateSoundBuffer(format, 524288, &buffer), kDevOk);
            void* region = nullptr;
            EXPECT_EQ(buffer->Lock(0, 524288, &region), kDevOk);
            // The zeros make everything after the sound play as silence. The copy that follows has
            // no bounds check: pcm must fit in 524288 bytes, about 2.97 s of 44.1 kHz stereo.
            std::memset(region, 0, 524288);
            std::memcpy(region, pcm.data(), pcm.size() * 2);
            EXPECT_EQ(buffer->Unlock(region, 524288), kDevOk);
            EXPECT_EQ(buffer->SetVolume(volume), kDevOk);
            EXPECT_EQ(buffer->Play(), kDevOk);
            // Until the sound and a stretch of silence have played.
            const uint32_t until = static_cast<uint32_t>(pcm.size() * 2) + format.bytesPerSecond / 5;
            // For 0.3 s of 44.1 kHz stereo, until is 52920 + 35280 = 88200 bytes, or half a
            // second. The loop gives up after 500 waits of 10 ms, and the check after it then
            // reports the stall.
            uint32_t play = 0;
            for (int i = 0; i < 500 && play < until; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                buffer->GetCurrentPosition(&play, nullptr);
            }
            EXPECT_GE(play, until);
            buffer->Stop();
        }
        std::ifstream in(folder_ / "out.raw", std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        out.resize(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }
    // Returns an index in samples, not frames, and size() when nothing is louder, which makes the
    // callers' ASSERT_LT fail.
    static size_t FirstAbove(const std::vector<int16_t>& s, int threshold) {
        for (size_t i = 0; i < s.size(); ++i) {
            if (std::abs(s[i]) > threshold) return i;
        }
        return s.size();
    }
    static size_t LastAbove(const std::vector<int16_t>& s, int threshold) {
        // Testing before the decrement lets the unsigned index reach 0 without wrapping. Silent
        // output gives 0 here but size() from FirstAbove, so first < last fails as it should.
        for (size_t i = s.size(); i-- > 0;) {
            if (std::abs(s[i]) > threshold) return i;
        }
        return 0;
    }
};

TEST_F(TSdlSoundOutTest, AtFullVolumeTheSoundComesOutSampleForSampleThenSilence) {
    const std::vector<int16_t> pcm = soundtest::MakePcm(13230, 2, 44100);  // 0.3 s
    const std::vector<int16_t> out = PlayToDisk(pcm, snd::PrimaryFormat(), 0);
    // A threshold of 0 finds the exact start, because the tone's first sample is 12500 and only
    // silence comes before it.
    const size_t start = FirstAbove(out, 0);
    // Asks for more than 4410 samples, or 50 ms of stereo, after the sound, so the silence check
    // has something to look at.
    ASSERT_LT(start + pcm.size() + 4410, out.size());
    // An even index means the sound starts on a whole stereo frame, with the channels not swapped.
    ASSERT_EQ(start % 2, 0u);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), out.begin() + static_cast<long>(start)));
    EXPECT_TRUE(
        std::all_of(out.begin() + static_cast<long>(start + pcm.size()), out.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(TSdlSoundOutTest, HalfVolumeScalesSamplesByTheDecibelGain) {
    const std::vector<int16_t> pcm = soundtest::MakePcm(13230, 2, 44100);
    const std::vector<int16_t> out = PlayToDisk(pcm, snd::PrimaryFormat(), -2500);
    // Volume is in hundredths of a decibel: -2500 is -25 dB, and 10^(-25/20) = 10^-1.25, about
    // 0.0562. A sample of 12500 comes out near 703; the allowed difference of 1 covers rounding.
    const double gain = std::pow(10.0, -1.25);
    const size_t start = FirstAbove(out, 0);
    ASSERT_LT(start + pcm.size(), out.size());
    int worst = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        worst = std::max(worst, std::abs(out[start + i] - static_cast<int>(std::lround(pcm[i] * gain))));
    }
    EXPECT_LE(worst, 1);
}

TEST_F(TSdlSoundOutTest, AMonoSoundAtHalfTheRateKeepsItsDuration) {
    const std::vector<int16_t> pcm = soundtest::MakePcm(6615, 1, 22050);  // 0.3 s
    const std::vector<int16_t> out = PlayToDisk(pcm, TPcmFormat::Pcm16(1, 22050), 0);
    // The threshold of 200 ignores faint edges left by the rate conversion. 6615 mono frames
    // should become about 13230 stereo frames, or 26460 samples, hence the division by 2 and by
    // 44100; the 10 ms tolerance is 441 frames.
    const size_t first = FirstAbove(out, 200);
    const size_t last = LastAbove(out, 200);
    ASSERT_LT(first, last);
    const double seconds = static_cast<double>(last - first) / 2 / 44100;
    EXPECT_NEAR(seconds, 0.3, 0.010);
    // Both channels carry the mono sound.
    EXPECT_NEAR(out[first + 2000], out[first + 2001], 2);
}

TEST_F(TSdlSoundOutTest, ADeviceThatCannotStartIsNoDevice) {
    UseDriver("no-such-driver");
    TSoundDevicePtr device;
    EXPECT_EQ(snd::CreateSdlSoundDevice(&device), kDevErrNoDriver);
    EXPECT_EQ(device, nullptr);
    // The manager can still be constructed without a device: the global device stays null and the
    // failure shows up in the log.
    TSoundManagerData manager;
    EXPECT_EQ(GetDirectSound(), nullptr);
    EXPECT_NE(LogText().find("File soundmanagerdata"), std::string::npos);
}

TEST_F(TSdlSoundOutTest, ABufferReleasedAfterItsDeviceIsSafe) {
    UseDriver("dummy");
    // Declared outside the block so that it outlives the manager, whose end also clears the global
    // device.
    TSoundBufferPtr buffer;
    {
        TSoundManagerData manager;
        ASSERT_NE(GetDirectSound(), nullptr);
        ASSERT_EQ(GetDirectSound()->CreateSoundBuffer(snd::PrimaryFormat(), 524288, &buffer), kDevOk);
        buffer->Play();
    }
    EXPECT_EQ(GetDirectSound(), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the mixer still runs it
    uint32_t play = 0;
    EXPECT_EQ(buffer->GetCurrentPosition(&play, nullptr), kDevOk);
    // Drops the test's reference explicitly, so releasing the buffer with no global device left is
    // part of what is tested.
    buffer.reset();
}

TEST(TSoundMixTest, MixingAddsGainedSourcesAndSaturates) {
    const int16_t a[] = {1000, -1000, 30000, -30000, 7};
    const int16_t b[] = {500, 500, 30000, -30000, 0};
    // The second source counts half: 1000 + 250 = 1250 and -1000 + 250 = -750. The third and
    // fourth sums reach 45000 and -45000, so they clamp to the 16-bit limits instead of wrapping.
    const snd::TMixSource sources[] = {{a, 1.0f}, {b, 0.5f}};
    int16_t out[5];
    float accum[5];
    snd::MixSources(out, accum, 5, sources, 2);
    EXPECT_EQ(out[0], 1250);
    EXPECT_EQ(out[1], -750);
    EXPECT_EQ(out[2], 32767);
    EXPECT_EQ(out[3], -32768);
    EXPECT_EQ(out[4], 7);
    // With no sources the output must be overwritten with silence; out[2] still holds 32767 from
    // the first mix.
    snd::MixSources(out, accum, 5, sources, 0);
    EXPECT_EQ(out[2], 0);
}

// The sound thread refills while SDL's audio thread mixes and the main thread
// changes volume, pause and stop.
TEST(TSoundThreadsTest, RefillsMixesAndControlsRunTogether) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    RegisterOggBuilder();
    const std::vector<int16_t> pcm = soundtest::MakePcm(44100 * 4, 2, 44100);
    // Serves the samples by byte position. Reads at or past the end return 0, and that early
    // return also keeps size - position from wrapping. The vector is only borrowed, so it is
    // declared first and outlives the source.
    struct TPcmSource : TSoundDataSource {
        const std::vector<int16_t>* pcm;
        uint32_t Read(void* buffer, uint32_t position, uint32_t count) override {
            const uint32_t size = static_cast<uint32_t>(pcm->size() * 2);
            if (position >= size) return 0;
            const uint32_t n = std::min(count, size - position);
            std::memcpy(buffer, reinterpret_cast<const uint8_t*>(pcm->data()) + position, n);
            return n;
        }
        uint64_t GetTotalBytes() override { return pcm->size() * 2; }
        uint32_t GetRate() override { return 44100; }
        int32_t GetChannels() override { return 2; }
        double GetDuration() override { return pcm->size() / 2 / 44100.0; }
    };
    auto* raw = new TPcmSource();
    raw->pcm = &pcm;
    TSoundDataSourcePtr source(raw);
    // Declared before data, so the sound instance is destroyed while the manager still exists.
    TSoundManagerData manager;
    ASSERT_NE(GetDirectSound(), nullptr);
    TClockPtr clock = TClock::Create();
    TSoundInstanceData data(clock, source, nullptr, true);
    data.ApplyVolume(1.0f);
    data.Start(true, 0.2f);
    std::atomic<bool> stop{false};
    // The lambda uses data and stop by reference, so the thread has to be joined before either
    // goes out of scope.
    std::thread refiller([&] {
        while (!stop.load()) {
            data.ApplyVolume(0.8f);
            data.Refill(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int i = 0; i < 50; ++i) {
        data.SetVolume(static_cast<float>(i % 10) / 10.0f);
        // Pauses at i = 3, 10, 17 and so on, and resumes two rounds later. Odd rounds pass 0.05
        // and even ones 0. The last pause, at 45, is lifted at 47, so the sound is not left paused
        // when Stop is called.
        if (i % 7 == 3) data.SetPaused(true, i % 2 ? 0.05f : 0.0f);
        if (i % 7 == 5) data.SetPaused(false, 0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    data.Stop(0.05f);
    // The refilling thread ends the fade; a loaded machine may take a while.
    for (int i = 0; i < 400 && !data.IsDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Set only after the wait of up to about 2 s, because the fade needs the thread's Refill calls
    // to finish.
    stop.store(true);
    refiller.join();
    EXPECT_TRUE(data.IsDone());
}

}  // namespace
}  // namespace CV50
