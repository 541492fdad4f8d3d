/*
 * Checks one playing instance at the level of its output buffer: which half is written when, how
 * volume and fades reach the buffer, and when the instance counts as done. The buffer is a ring of
 * two halves, and Refill writes a half once the cursors have left it. Two times run separately
 * here: device_->Advance moves the play cursor, while gNow drives the clock behind fades and the
 * end of a sound. The tests call Refill and ApplyVolume themselves, in the place of a sound
 * thread's passes, and read the result from the null device's call list and the buffer's bytes.
 */
#include "engine/sound/soundinstancedata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "engine/sound/out/nullsoundout.h"
#include "engine/sound/soundmanagerdata.h"
#include "tests/engine/sound/soundtestutil.h"

namespace CV50 {
namespace {

using snd::TNullSoundBuffer;
using snd::TNullSoundDevice;
using soundtest::DecodeAll;
using soundtest::EncodeTone;
using soundtest::TTone;

// 262,144 bytes, about 1.49 s of 44.1 kHz 16-bit stereo at 176,400 bytes a second. The expected
// positions below are multiples of it.
constexpr uint32_t H = TSoundInstanceData::kHalfBytes;
// Milliseconds. It moves only when a test adds to it.
uint32_t gNow = 0;

class TSoundInstanceDataTest : public soundtest::TSoundFolderTest {
protected:
    // The factory has to be set before the manager is built, since building it creates the device
    // fetched on the last line.
    void SetUp() override {
        TSoundFolderTest::SetUp();
        gNow = 1000;
        SetEngineTimeSource([] { return gNow; });
        SetSoundDeviceFactory(&TNullSoundDevice::Create);
        manager_ = std::make_unique<TSoundManagerData>();
        device_ = static_cast<TNullSoundDevice*>(GetDirectSound());
    }
    void TearDown() override {
        manager_.reset();
        // The switch is static and would outlive the test that set it, leaving the following tests
        // without a device.
        TNullSoundDevice::SetFailCreate(false);
        SetSoundDeviceFactory(nullptr);
        SetEngineTimeSource(nullptr);
        TSoundFolderTest::TearDown();
    }

    // A started output for a tone of the given seconds (44.1 kHz stereo).
    std::unique_ptr<TSoundInstanceData> Play(double seconds, bool loop, std::vector<uint8_t>* pcm = nullptr) {
        const std::vector<uint8_t> ogg = EncodeTone(TTone{seconds, 44100, 2});
        if (pcm != nullptr) *pcm = DecodeAll(ogg);
        TSoundDataSourcePtr source = BuildSoundSource(WriteFile("tone.ogg", ogg), false);
        // A second call replaces the clock kept here; the earlier instance goes on with the one it
        // was given.
        clock_ = TClock::Create();
        auto data = std::make_unique<TSoundInstanceData>(clock_, source, nullptr, loop);
        // Sets the level before the start, so the first sound already comes out at full group
        // volume. The clock is resumed last and counts from there.
        data->ApplyVolume(1.0f);
        data->Start(true, 0.0f);
        clock_->Resume();
        return data;
    }
    // The newest buffer on the device. It goes through device_, so it can't be used once a test
    // has reset the manager.
    std::shared_ptr<TNullSoundBuffer> Buffer() { return device_->LastBuffer(); }
    // One half of the buffer's bytes.
    std::vector<uint8_t> Half(int half) {
        std::vector<uint8_t> data = Buffer()->Data();
        // Halves are counted from 1: half 1 is bytes 0 to H, half 2 is H to 2 * H.
        return std::vector<uint8_t>(data.begin() + (half - 1) * H, data.begin() + half * H);
    }
    // The expected bytes of a half: the sound from position on, then silence.
    static std::vector<uint8_t> Expected(const std::vector<uint8_t>& pcm, size_t position) {
        // Starts out as silence, so a sound that ends inside the half leaves zeros behind it, and
        // a position past the end gives a half of zeros.
        std::vector<uint8_t> half(H, 0);
        if (position < pcm.size()) {
            std::copy(pcm.begin() + position, pcm.begin() + std::min(pcm.size(), position + H), half.begin());
        }
        return half;
    }
    int Count(const std::string& call) {
        int n = 0;
        // Adds 1 for each call that matches in full, so counting "Play" does not count "PlayOnce".
        for (const std::string& c : device_->Calls()) n += c == call;
        return n;
    }

    std::unique_ptr<TSoundManagerData> manager_;
    TNullSoundDevice* device_ = nullptr;
    TClockPtr clock_;
};

TEST_F(TSoundInstanceDataTest, TheDeviceIsMadeAtThePrimaryFormat) {
    ASSERT_NE(device_, nullptr);
    // Recorded while SetUp built the manager, so it has to be read before the first ClearCalls.
    EXPECT_EQ(device_->Calls().front(), "SetPrimaryFormat 2 44100 16");
    // A one-shot sound no longer than a half gets a buffer of its own size.
    struct Case {
        double seconds;
        bool loop;
        const char* made;
    } cases[] = {
        {0.5, false, "CreateSoundBuffer 2 44100 88200"},
        {0.5, true, "CreateSoundBuffer 2 44100 524288"},
        {5.0, false, "CreateSoundBuffer 2 44100 524288"},
    };
    // 0.5 s are 22,050 frames of 4 bytes, 88,200 in all. A loop of the same tone gets the full
    // ring of 2 * 262,144 = 524,288 bytes, as does a sound longer than a half.
    for (const Case& c : cases) {
        device_->ClearCalls();
        auto data = Play(c.seconds, c.loop);
        EXPECT_EQ(device_->Calls().front(), c.made) << c.seconds << (c.loop ? " s looping" : " s");
    }
}

TEST_F(TSoundInstanceDataTest, TwoPassesFillBothHalvesThenEachHalfOnceTheCursorsLeaveIt) {
    std::vector<uint8_t> pcm;
    auto data = Play(5.0, false, &pcm);
    device_->ClearCalls();

    EXPECT_TRUE(data->Refill(false));
    // Playing starts as soon as the first half is written; the second pass fills the other half
    // and must not start the buffer again.
    EXPECT_EQ(device_->Calls(), (std::vector<std::string>{"Lock 0 262144", "Unlock", "Play"}));
    EXPECT_TRUE(Half(1) == Expected(pcm, 0));
    EXPECT_TRUE(Buffer()->IsPlaying());

    device_->ClearCalls();
    EXPECT_TRUE(data->Refill(false));
    EXPECT_EQ(device_->Calls(), (std::vector<std::string>{"Lock 262144 262144", "Unlock"}));
    EXPECT_TRUE(Half(2) == Expected(pcm, H));

    // While half 1 plays there is nothing to do.
    device_->ClearCalls();
    // 1000 ms are 176,400 bytes, still inside half 1. The 600 ms added below bring the cursor to
    // 282,240, past the border at 262,144.
    device_->Advance(1000);
    EXPECT_TRUE(data->Refill(false));
    EXPECT_EQ(Count("Lock 0 262144") + Count("Lock 262144 262144"), 0);

    // The cursors have left half 1: it gets the third half of the sound.
    device_->Advance(600);
    EXPECT_TRUE(data->Refill(false));
    EXPECT_EQ(Count("Lock 0 262144"), 1);
    EXPECT_TRUE(Half(1) == Expected(pcm, 2 * H));
    EXPECT_FALSE(data->IsDone());
}

TEST_F(TSoundInstanceDataTest, HalfTwoWaitsWhileItsEndStillPlaysBehindAWrappedWriteCursor) {
    std::vector<uint8_t> pcm;
    auto data = Play(10.0, false, &pcm);
    // The write cursor runs 8192 bytes ahead of the play cursor, so for a short while the two lie
    // in different halves.
    Buffer()->SetWriteLead(8192);
    data->Refill(false);
    data->Refill(false);
    Buffer()->AdvanceBytes(H + 4);
    data->Refill(false);  // half 1 again
    const std::vector<uint8_t> half2 = Half(2);
    // The play cursor stands at 520,292, which leaves 3,996 bytes of half 2 to play. The write
    // cursor, 8192 further on, has wrapped to 4,196. Going by the write cursor alone would
    // overwrite sound that is still to be heard.
    Buffer()->AdvanceBytes(H - 4000);  // the play cursor near the end, the write cursor in half 1
    device_->ClearCalls();
    EXPECT_TRUE(data->Refill(false));
    EXPECT_EQ(Count("Lock 262144 262144"), 0);
    EXPECT_TRUE(Half(2) == half2);
    Buffer()->AdvanceBytes(4000);  // both in half 1
    EXPECT_TRUE(data->Refill(false));
    EXPECT_EQ(Count("Lock 262144 262144"), 1);
    // Halves 0 to 2 of the sound have been written by now, so half 2 of the buffer takes over from
    // 3 * H = 786,432.
    EXPECT_TRUE(Half(2) == Expected(pcm, 3 * H));
}

// A one-shot sound no longer than a half is written whole in the first pass
// into a buffer of its own size, played once through, and done once the
// output has stopped at its end.
TEST_F(TSoundInstanceDataTest, AShortSoundIsWrittenWholeAndDoneOnceItHasPlayedThrough) {
    std::vector<uint8_t> pcm;
    auto data = Play(1.0, false, &pcm);
    ASSERT_LT(pcm.size(), H);
    EXPECT_TRUE(data->Refill(false));
    EXPECT_EQ(Buffer()->GetBytes(), pcm.size());
    EXPECT_TRUE(Buffer()->Data() == pcm);
    EXPECT_EQ(Count("PlayOnce"), 1);
    EXPECT_EQ(Count("Play"), 0);

    device_->Advance(900);
    EXPECT_TRUE(data->Refill(false));
    EXPECT_FALSE(data->IsDone());
    // The list has not been cleared since the start. The 176,400 bytes were written as two pieces
    // of 88,200 in the first pass, so a total of 2 means the later pass wrote nothing.
    EXPECT_EQ(Count("Lock 0 88200") + Count("Lock 88200 88200"), 2) << "written again";
    device_->Advance(200);  // past its end: the output stops there
    EXPECT_FALSE(Buffer()->IsPlaying());
    // Done once its clock has passed a full half's time (1.49 s) too.
    gNow += 1400;
    EXPECT_TRUE(data->Refill(false));
    EXPECT_FALSE(data->IsDone());
    gNow += 200;
    EXPECT_FALSE(data->Refill(false));
    EXPECT_TRUE(data->IsDone());
    EXPECT_FALSE(data->IsActive());
}

TEST_F(TSoundInstanceDataTest, ALoopNeverEnds) {
    std::vector<uint8_t> pcm;
    auto data = Play(1.0, true, &pcm);
    ASSERT_TRUE(data->Refill(false));
    // Half 1 holds the sound wrapped inside it.
    std::vector<uint8_t> first(H);
    // The tone has 176,400 bytes, so half 1 holds it once and then its first 85,744 bytes again,
    // with no gap between.
    for (size_t i = 0; i < H; ++i) first[i] = pcm[i % pcm.size()];
    EXPECT_TRUE(Half(1) == first);
    for (int pass = 0; pass < 24; ++pass) {
        EXPECT_TRUE(data->Refill(false));
        // 700 ms are 123,480 bytes, less than a half, so no half is passed without a refill in
        // between. The 24 passes cover 16.8 s of a one-second tone.
        device_->Advance(700);
    }
    EXPECT_FALSE(data->IsDone());
    EXPECT_TRUE(Buffer()->IsPlaying());
}

TEST_F(TSoundInstanceDataTest, VolumesAreClampedAndFollowTheDecibelLaw) {
    auto data = Play(1.0, false);
    struct Stored {
        float set;
        float stored;
    };
    // NaN fails every comparison, so a plain limit check would let it through; it has to end up as
    // 0.
    for (const Stored& c : {Stored{1.5f, 1.0f}, Stored{-1.0f, 0.0f}, Stored{NAN, 0.0f}, Stored{0.25f, 0.25f}}) {
        SCOPED_TRACE(c.set);
        data->SetVolume(c.set);
        EXPECT_EQ(data->GetOwnVolume(), c.stored);
    }
    // With its own volume back at 1, the level below depends on the group volume alone.
    data->SetVolume(1.0f);
    struct Law {
        float volume;
        int32_t hundredths;
    };
    // The group volume (master times group) is not clamped by its callers: a
    // master volume above 1 still gives 0 dB, never a positive level.
    const Law cases[] = {{0.0f, -10000}, {0.0001f, -4999}, {0.5f, -2500}, {0.9f, -500},
                         {1.0f, 0},      {1.5f, 0},        {NAN, -10000}, {-0.5f, -10000}};
    for (const Law& c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(TSoundInstanceData::VolumeToHundredths(c.volume), c.hundredths);
        Buffer()->SetVolume(-1);  // a value the law never gives
        data->ApplyVolume(c.volume);
        EXPECT_EQ(Buffer()->Volume(), c.hundredths);
    }
}

TEST_F(TSoundInstanceDataTest, AStopWithAFadeLowersTheVolumeAlongItThenStops) {
    auto data = Play(5.0, false);
    data->Refill(false);
    data->Stop(2.0f);
    // A quarter of the two-second fade passes between steps, so the volume goes 1, 0.75, 0.5, 0.25
    // and the level falls by 1250 each time.
    const int32_t expected[] = {0, -1250, -2500, -3750};
    for (int32_t hundredths : expected) {
        data->ApplyVolume(1.0f);
        EXPECT_EQ(Buffer()->Volume(), hundredths) << "at " << gNow;
        EXPECT_FALSE(data->IsDone());
        EXPECT_TRUE(Buffer()->IsPlaying());
        gNow += 500;
    }
    gNow += 100;  // past the 2 s
    // ApplyVolume is also what completes the stop: it finds the fade over and stops the buffer,
    // after which Refill has nothing more to do.
    data->ApplyVolume(1.0f);
    EXPECT_TRUE(data->IsDone());
    EXPECT_FALSE(Buffer()->IsPlaying());
    EXPECT_FALSE(data->Refill(false));
}

TEST_F(TSoundInstanceDataTest, APausedFadeIsNotDoneAndResumesWhereItStood) {
    auto data = Play(5.0, false);
    data->Refill(false);
    data->Refill(false);
    // Moves the cursor away from 0, so that a resume which started over from the beginning would
    // be noticed.
    device_->Advance(300);
    data->SetPaused(true, 1.0f);
    gNow += 500;
    data->ApplyVolume(1.0f);
    EXPECT_EQ(Buffer()->Volume(), -2500);
    // 500 + 600 = 1100 ms, past the one-second fade. The buffer stops, but a paused instance must
    // not count as done, or it would be let go before it could be resumed.
    gNow += 600;
    data->ApplyVolume(1.0f);
    EXPECT_FALSE(Buffer()->IsPlaying());
    EXPECT_FALSE(data->IsActive());
    EXPECT_FALSE(data->IsDone());
    const uint32_t stood = Buffer()->PlayCursor();
    device_->Advance(5000);  // paused: the cursor stays
    EXPECT_FALSE(data->Refill(false));
    data->SetPaused(false, 0.0f);
    EXPECT_TRUE(Buffer()->IsPlaying());
    EXPECT_EQ(Buffer()->PlayCursor(), stood);
    data->ApplyVolume(1.0f);
    EXPECT_EQ(Buffer()->Volume(), 0);
    EXPECT_TRUE(data->Refill(false));
    EXPECT_FALSE(data->IsDone());
}

TEST_F(TSoundInstanceDataTest, ALostBufferIsRestoredBeforeItsVolumeOnTheSamePass) {
    auto data = Play(1.0, false);
    Buffer()->SetLost(true);
    device_->ClearCalls();
    data->ApplyVolume(0.5f);
    // The order matters: the buffer is restored first and given its volume afterwards, within the
    // same call. A lost buffer is an expected state, so nothing is logged as an error.
    EXPECT_EQ(device_->Calls(), (std::vector<std::string>{"GetStatus", "Restore", "SetVolume -2500"}));
    EXPECT_EQ(Buffer()->Volume(), -2500);
    EXPECT_EQ(LogText().find("DX Error"), std::string::npos);
}

TEST_F(TSoundInstanceDataTest, AFailedLockSkipsOnePassAndIsLogged) {
    std::vector<uint8_t> pcm;
    auto data = Play(5.0, false, &pcm);
    // Fails the next lock alone. The instance must not move its read position on, or the sound
    // would lose a whole half; nor may it start a buffer that has not been filled.
    Buffer()->FailLocks(1);
    EXPECT_FALSE(data->Refill(false));
    EXPECT_FALSE(Buffer()->IsPlaying());
    const std::string log = LogText();
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(DX Error: DEVERR_INVALIDCALL: [^\n]* \(0x8876086c\), File soundinstancedata, Line \d+)")))
        << log;
    // The next pass writes the same half with the same data.
    EXPECT_TRUE(data->Refill(false));
    EXPECT_TRUE(Buffer()->IsPlaying());
    EXPECT_TRUE(Half(1) == Expected(pcm, 0));
    EXPECT_TRUE(data->Refill(false));
    EXPECT_TRUE(Half(2) == Expected(pcm, H));
}

TEST_F(TSoundInstanceDataTest, WithoutADeviceInstancesWarnAndEndByTheirClock) {
    // SetUp has already built a manager with a device. It has to go first, and the switch has to
    // be set before the new one is built.
    manager_.reset();
    TNullSoundDevice::SetFailCreate(true);
    manager_ = std::make_unique<TSoundManagerData>();
    EXPECT_EQ(GetDirectSound(), nullptr);
    EXPECT_TRUE(std::regex_search(LogText(), std::regex(R"(DX Error: DEVERR_NODRIVER: [^\n]* \(0x88780078\), )"
                                                        R"(File soundmanagerdata, Line \d+)")));

    auto once = Play(1.0, false);
    auto looping = Play(1.0, true);
    const std::string warning = "Warning: No DirectSound handle found. No sound device on system?";
    const std::string log = LogText();
    size_t warnings = 0;
    // Counts the occurrences by searching again from one character after the last match. One
    // warning is due for each of the two instances.
    for (size_t at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1)) ++warnings;
    EXPECT_EQ(warnings, 2u);
    EXPECT_EQ(once->GetBuffer(), nullptr);

    once->SetVolume(0.5f);
    once->SetPaused(true, 0.0f);
    once->SetPaused(false, 0.0f);
    // With no buffer the clock alone tells when the one-second sound is over: 900 ms is not
    // enough, 1100 ms is. Pausing and resuming at the same instant above costs no time.
    gNow += 900;
    EXPECT_TRUE(once->Refill(false));
    EXPECT_FALSE(once->IsDone());
    gNow += 200;  // the clock has passed the sound's duration
    EXPECT_FALSE(once->Refill(false));
    EXPECT_TRUE(once->IsDone());
    EXPECT_FALSE(looping->Refill(false));
    EXPECT_FALSE(looping->IsDone());
    // A loop has no end of its own, so it lasts until it is stopped. Without an output there is
    // nothing to fade, and the one-second fade is skipped.
    looping->Stop(1.0f);
    EXPECT_TRUE(looping->IsDone());
}

TEST_F(TSoundInstanceDataTest, ABufferOutlivesItsDevice) {
    auto data = Play(1.0, false);
    data->Refill(false);
    // The device goes while the instance still holds its buffer. Refill, SetVolume and finally the
    // destruction of the instance must all work without it, in that order.
    manager_.reset();
    EXPECT_EQ(GetDirectSound(), nullptr);
    EXPECT_TRUE(data->Refill(false));
    data->SetVolume(0.3f);
    data.reset();
}

}  // namespace
}  // namespace CV50
