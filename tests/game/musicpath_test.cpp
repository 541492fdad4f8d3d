// The bundled game's music and sounds along its whole path (the real hooks
// and assets on SDL's offscreen driver, clicks through SDL), from the intro
// through the title, the profiles screen and the room to the ending.
// With a fixed step, on the output's buffer levels (hundredths of a
// decibel): the title's loop rises from silence to the music volume over its
// half-second fade frame by frame; the slot's click adds the chime's buffer at the stream volume
// and leaves the room's music as it was; a focus loss puts every sounding
// buffer at the lost-focus volume (64 of 255) times its level and the focus's
// return brings them back; the ending's empty play_stream fades the room's
// music out over a second, stopping it 60 frames in. Paced in real time on
// SDL's disk driver, the file the driver writes holds the title's chord while
// the title shows, then the room's chord once its cross-fade is over.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/sound/sounddatasource.h"
#include "engine/sound/soundinstancedata.h"
#include "framework/sound/audio.h"
#include "game/gamehooks.h"
#include "tests/game/endingwalk.h"

namespace CV50::gamerun {
namespace {

namespace fs = std::filesystem;

constexpr int kGiveUpFrames = 3000;
// The title's fade in and the ending's fade out, in frames of the fixed step.
constexpr int kTitleFadeFrames = 30;
constexpr int kEndingFadeFrames = 60;
// The game's start loads the stored players; with none in the fresh user
// folder the music and stream volumes take their defaults, 191 of 255, under
// which every loop and stream sounds.
constexpr float kMusicVolume = 191.0f / 255.0f;
constexpr float kStreamVolume = 191.0f / 255.0f;
// The room's loop plays at 200 of 255 of the music volume; the lost-focus volume is 64 of 255.
constexpr float kRoomVolume = kMusicVolume * 200.0f / 255.0f;
constexpr float kLostFocusVolume = 64.0f / 255.0f;

int32_t Law(float volume) { return TSoundInstanceData::VolumeToHundredths(volume); }

// Every sounding buffer of the declared items, by item name.
std::vector<std::pair<std::string, int32_t>> SoundingLevels() {
    std::vector<std::pair<std::string, int32_t>> levels;
    for (const char* name : {"room_music", "chime"})
        if (const int32_t level = Level(StreamInstance(name)); level != kNoLevel) levels.emplace_back(name, level);
    for (const char* name : {"pickup", "click", "ding"}) {
        const orvel::Wave* wave = orvel::FindWave(name);
        if (wave == nullptr) continue;
        for (const orvel::SoundInstancePtr& instance : wave->Instances())
            if (const int32_t level = Level(instance); level != kNoLevel) levels.emplace_back(name, level);
    }
    return levels;
}

void PushWindowEvent(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    SDL_PushEvent(&e);
}

// --- the fixed-step run ---

struct TLevelRun {
    int frames = 0;
    TEndingWalk walk;
    // The title's loop at each update from the first one it sounded in.
    std::vector<int32_t> titleLevels;
    // The room's steady level before the slot's click; the room's and the chime's in the update the click ran
    // (the chime: whether it sounded before).
    int32_t roomBefore = kNoLevel, roomAtChime = kNoLevel, chimeAtChime = kNoLevel;
    bool chimeBefore = false, roomLoopAtChime = false;
    orvel::SoundInstancePtr room;
    // Every sounding buffer before the focus loss, without focus, and after its return.
    std::vector<std::pair<std::string, int32_t>> focused, unfocused, refocused;
    // Updates from the ending's start list: the room's level half-way, the last update it sounded.
    int endingStart = -1;
    int32_t roomHalfway = kNoLevel;
    int roomLastHeard = -1;
    bool quit = false, gaveUp = false;
    TEndingWalk::Phase stuckAt = TEndingWalk::kToTitle;
};
TLevelRun gLevels;

void LevelUpdate(float seconds) {
    hvgame::OnAppUpdate(seconds);
    TLevelRun& run = gLevels;
    ++run.frames;
    if (run.quit) return;
    if (run.frames >= kGiveUpFrames) {
        run.gaveUp = run.quit = true;
        run.stuckAt = run.walk.GetPhase();
        hvgame::EndGame();
        return;
    }
    const TEndingWalk::Phase phase = run.walk.GetPhase();
    const int since = run.walk.Since();
    bool goOn = since >= 5;
    switch (phase) {
        case TEndingWalk::kToTitle:
        case TEndingWalk::kOnTitle: {
            const int32_t level = Level(StreamInstance("title_music"));
            if (level != kNoLevel || !run.titleLevels.empty()) run.titleLevels.push_back(level);
            goOn = run.titleLevels.size() >= size_t(kTitleFadeFrames + 10);
            break;
        }
        case TEndingWalk::kInRoom:
            // The key is taken once the room's cross-fade is over.
            goOn = since >= 5 && !orvel::IsCrossFading() && orvel::GetCurrentLoop() == orvel::FindStream("room_music");
            if (goOn && !run.room) {
                run.room = StreamInstance("room_music");
                run.roomBefore = Level(run.room);
                run.chimeBefore = Level(StreamInstance("chime")) != kNoLevel;
            }
            break;
        case TEndingWalk::kKeyTaken: goOn = true; break;
        case TEndingWalk::kToEnding:
            if (since == 2) run.focused = SoundingLevels();
            if (since == 3) PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
            if (since == 6) run.unfocused = SoundingLevels();
            if (since == 7) PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
            if (since == 10) run.refocused = SoundingLevels();
            break;
        default: break;
    }
    run.walk.Step(goOn);
    // The slot's click ran in this update: the walk has just seen the slot disabled.
    if (phase == TEndingWalk::kKeyTaken && run.walk.GetPhase() == TEndingWalk::kToEnding) {
        run.roomAtChime = Level(run.room);
        run.chimeAtChime = Level(StreamInstance("chime"));
        run.roomLoopAtChime = orvel::GetCurrentLoop() == orvel::FindStream("room_music");
    }
    // The ending's start list empties the loop and fades the room's out.
    if (run.walk.GetPhase() < TEndingWalk::kToEnding) return;
    if (run.endingStart < 0 && orvel::GetCurrentLoop() == nullptr && orvel::GetPreviousLoop() != nullptr)
        run.endingStart = run.frames;
    if (run.endingStart < 0) return;
    const int into = run.frames - run.endingStart;
    if (Level(run.room) != kNoLevel) run.roomLastHeard = into;
    if (into == kEndingFadeFrames / 2) run.roomHalfway = Level(run.room);
    if (into == kEndingFadeFrames + 5) {
        run.quit = true;
        hvgame::EndGame();
    }
}

// --- the real-time run on the disk driver ---

// 44100 Hz, 16-bit stereo: the driver's bytes per second.
constexpr uintmax_t kBytesPerSecond = 44100 * 4;
// What each screen is heard for before the run goes on, and what is left
// off the front of that stretch for the driver's buffering.
constexpr uintmax_t kHeardBytes = kBytesPerSecond / 2;
constexpr uintmax_t kSettleBytes = kBytesPerSecond / 10;
constexpr int kGiveUpSeconds = 90;

struct TDiskRun {
    fs::path file;
    std::chrono::steady_clock::time_point start;
    TEndingWalk walk;
    // The driver's file size when the title's loop reached its full level and when the run went on;
    // the same for the room's once its cross-fade was over.
    uintmax_t titleFrom = 0, titleTo = 0, roomFrom = 0, roomTo = 0;
    bool quit = false, gaveUp = false;
    TEndingWalk::Phase stuckAt = TEndingWalk::kToTitle;
};
TDiskRun gDisk;

uintmax_t DiskBytes() {
    std::error_code error;
    const uintmax_t size = fs::file_size(gDisk.file, error);
    return error ? 0 : size;
}

void DiskUpdate(float seconds) {
    hvgame::OnAppUpdate(seconds);
    TDiskRun& run = gDisk;
    if (run.quit) return;
    if (std::chrono::steady_clock::now() - run.start > std::chrono::seconds(kGiveUpSeconds)) {
        run.gaveUp = run.quit = true;
        run.stuckAt = run.walk.GetPhase();
        hvgame::EndGame();
        return;
    }
    bool goOn = false;
    switch (run.walk.GetPhase()) {
        case TEndingWalk::kOnTitle:
            if (run.titleFrom == 0 && Level(StreamInstance("title_music")) == Law(kMusicVolume))
                run.titleFrom = DiskBytes();
            if (run.titleFrom != 0 && DiskBytes() >= run.titleFrom + kHeardBytes) {
                if (run.titleTo == 0) run.titleTo = DiskBytes();
                goOn = true;
            }
            break;
        case TEndingWalk::kInRoom:
            if (run.roomFrom == 0 && !orvel::IsCrossFading() &&
                orvel::GetCurrentLoop() == orvel::FindStream("room_music") &&
                Level(StreamInstance("room_music")) != kNoLevel)
                run.roomFrom = DiskBytes();
            if (run.roomFrom != 0 && DiskBytes() >= run.roomFrom + kHeardBytes) {
                run.roomTo = DiskBytes();
                run.quit = true;
                hvgame::EndGame();
                return;
            }
            break;
        default: break;
    }
    run.walk.Step(goOn);
}

// The power of one frequency in a stretch of the left channel (Goertzel, Hann window), per sample.
double Power(const std::vector<int16_t>& samples, size_t firstFrame, size_t frames, double hertz) {
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hertz / 44100.0);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(frames - 1));
        const double s = window * samples[2 * (firstFrame + i)] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / double(frames);
}

// The weakest partial of one chord against the strongest of the other, over a stretch of the file.
struct TChordPowers {
    double weakestOwn = 0.0, strongestOther = 0.0;
};
TChordPowers Chords(const std::vector<int16_t>& samples, uintmax_t fromByte, uintmax_t toByte,
                    const std::vector<double>& own, const std::vector<double>& other) {
    const size_t first = size_t(fromByte / 4), frames = size_t((toByte - fromByte) / 4);
    TChordPowers out;
    out.weakestOwn = 1e300;
    for (double f : own) out.weakestOwn = std::min(out.weakestOwn, Power(samples, first, frames, f));
    for (double f : other) out.strongestOther = std::max(out.strongestOther, Power(samples, first, frames, f));
    return out;
}

// The bundled music loops carry a tune, not a steady drone: over each loop,
// decoded from its file, the loudest semitone above the chord (440 to 1047 Hz)
// of each half second takes at least three values, and the level of 50 ms
// stretches rises and falls as notes are struck and die away.
TEST(GameMusic, TheLoopsPlayATune) {
    for (const char* loop : {"title_theme", "room_theme"}) {
        SCOPED_TRACE(loop);
        TOggDataSource source;
        ASSERT_TRUE(
            source.Open(TString("::") + TString(HV_SOURCE_DIR) + TString("/assets/streams/") + TString(loop), false));
        ASSERT_EQ(source.GetRate(), 44100u);
        ASSERT_EQ(source.GetChannels(), 2);
        std::vector<int16_t> samples(size_t(source.GetTotalBytes() / 2));
        uint32_t got = 0;
        while (got < samples.size() * 2) {
            const uint32_t n =
                source.Read(reinterpret_cast<char*>(samples.data()) + got, got, uint32_t(samples.size() * 2) - got);
            ASSERT_GT(n, 0u);
            got += n;
        }
        const size_t frames = samples.size() / 2, half = 22050;
        ASSERT_GE(frames, 4 * half);
        std::set<int> pitches;
        for (size_t first = 0; first + half <= frames; first += half) {
            int loudest = 0;
            double most = 0.0;
            for (int semitone = 0; semitone <= 15; ++semitone) {  // 440 Hz to 1047 Hz
                const double power = Power(samples, first, half, 440.0 * std::pow(2.0, semitone / 12.0));
                if (power > most) most = power, loudest = semitone;
            }
            pitches.insert(loudest);
        }
        EXPECT_GE(pitches.size(), 3u);
        double quietest = 1e300, loudest = 0.0;
        for (size_t first = 0; first + 2205 <= frames; first += 2205) {
            double sum = 0.0;
            for (size_t i = first; i < first + 2205; ++i) sum += double(samples[2 * i]) * samples[2 * i];
            quietest = std::min(quietest, sum);
            loudest = std::max(loudest, sum);
        }
        EXPECT_GT(loudest, 2.0 * quietest);
    }
}

class GameMusicPath : public TGameRunTest {
protected:
    GameMusicPath() : TGameRunTest("hv_game_musicpath_") {}
    void SetUp() override {
        TGameRunTest::SetUp();
        gLevels = TLevelRun();
        gDisk = TDiskRun();
    }
    void TearDown() override {
        gLevels = TLevelRun();
        gDisk = TDiskRun();
        TGameRunTest::TearDown();
    }
    // Runs the game with its update hook; false when there is no video driver.
    template <typename Run>
    bool Checked(void (*update)(float), const char* commandLine, const Run& run) {
        if (!Play(&hvgame::OnAppDraw, update, commandLine)) return false;
        ExpectCleanRun(run.gaveUp, "phase " + std::to_string(int(run.stuckAt)));
        return true;
    }
};

TEST_F(GameMusicPath, TitleFadeChimeFocusLossAndTheEndingsFadeOnTheBuffers) {
    const TLevelRun& run = gLevels;
    if (!Checked(&LevelUpdate, "--multiple options=fixedstep=1", run)) GTEST_SKIP() << "no video driver";

    // The title's loop follows its fade frame by frame: the level of i/30 of the way up at the i-th update
    // (within a frame's step: the start list may run before or after that frame's clock step), at the music
    // volume from the 30th.
    ASSERT_GE(run.titleLevels.size(), size_t(kTitleFadeFrames + 10)) << log_;
    for (size_t i = 0; i < run.titleLevels.size(); ++i) {
        const float at = float(i) / kTitleFadeFrames, step = 1.0f / kTitleFadeFrames;
        // The fade's share of the music volume stops at the whole of it.
        EXPECT_GE(run.titleLevels[i], Law(kMusicVolume * std::min(at - 1.05f * step, 1.0f))) << "update " << i;
        EXPECT_LE(run.titleLevels[i], Law(kMusicVolume * std::min(at + 1.05f * step, 1.0f))) << "update " << i;
    }
    EXPECT_EQ(run.titleLevels[kTitleFadeFrames + 1], Law(kMusicVolume));

    // The slot's click adds the chime at the stream volume; the room's music stays the loop at its level.
    ASSERT_TRUE(run.room);
    EXPECT_FALSE(run.chimeBefore);
    EXPECT_EQ(run.roomBefore, Law(kRoomVolume));
    EXPECT_EQ(run.chimeAtChime, Law(kStreamVolume));
    EXPECT_EQ(run.roomAtChime, run.roomBefore);
    EXPECT_TRUE(run.roomLoopAtChime);

    // Without focus every sounding buffer is at 64/255 of its level (the law of the product); back with it.
    ASSERT_GE(run.focused.size(), 2u);
    ASSERT_EQ(run.unfocused.size(), run.focused.size());
    ASSERT_EQ(run.refocused.size(), run.focused.size());
    for (size_t i = 0; i < run.focused.size(); ++i) {
        const auto& [name, level] = run.focused[i];
        EXPECT_EQ(run.unfocused[i].first, name);
        const float volume = 1.0f + float(level) / 5000.0f;
        EXPECT_NEAR(run.unfocused[i].second, Law(kLostFocusVolume * volume), 2) << name << " at " << level;
        EXPECT_EQ(run.refocused[i], run.focused[i]) << name;
    }
    EXPECT_EQ(run.focused[0], (std::pair<std::string, int32_t>("room_music", Law(kRoomVolume))));
    EXPECT_EQ(run.focused[1], (std::pair<std::string, int32_t>("chime", Law(kStreamVolume))));

    // The ending's start list fades the room's music out over a second: half-way after 30 updates,
    // stopped after 60 (within a frame's step).
    ASSERT_GE(run.endingStart, 0) << log_;
    const float half = 0.5f * kRoomVolume, step = kRoomVolume / kEndingFadeFrames;
    EXPECT_GE(run.roomHalfway, Law(half - 1.05f * step));
    EXPECT_LE(run.roomHalfway, Law(half + 1.05f * step));
    EXPECT_GE(run.roomLastHeard, kEndingFadeFrames - 2);
    EXPECT_LE(run.roomLastHeard, kEndingFadeFrames);
}

TEST_F(GameMusicPath, TheDiskDriversFileHoldsTheTitleChordThenTheRoomChord) {
    // The disk driver writes what the device plays into a file, at the pace of real time.
    gDisk.file = root_ / "audio.raw";
    UseDiskAudio(gDisk.file);
    gDisk.start = std::chrono::steady_clock::now();
    const TDiskRun& run = gDisk;
    if (!Checked(&DiskUpdate, "--multiple", run)) GTEST_SKIP() << "no video driver";

    ASSERT_GT(run.titleFrom, 0u);
    ASSERT_GE(run.titleTo, run.titleFrom + kHeardBytes);
    ASSERT_GT(run.roomFrom, run.titleTo);
    ASSERT_GE(run.roomTo, run.roomFrom + kHeardBytes);
    std::ifstream in(run.file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), run.roomTo);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);

    // The chords of the two loops: C major for the title, G major below it for the room.
    const std::vector<double> title{262.0, 330.0, 392.0}, room{196.0, 247.0, 294.0};
    const TChordPowers onTitle = Chords(samples, run.titleFrom + kSettleBytes, run.titleTo, title, room);
    const TChordPowers inRoom = Chords(samples, run.roomFrom + kSettleBytes, run.roomTo, room, title);
    EXPECT_GT(onTitle.weakestOwn, 100.0 * onTitle.strongestOther)
        << onTitle.weakestOwn << " against " << onTitle.strongestOther;
    EXPECT_GT(inRoom.weakestOwn, 100.0 * inRoom.strongestOther)
        << inRoom.weakestOwn << " against " << inRoom.strongestOther;
    // Each loop sounds at its level: the room's (at 200 of 255) well below the title's.
    EXPECT_GT(onTitle.weakestOwn, inRoom.weakestOwn);
}

}  // namespace
}  // namespace CV50::gamerun
