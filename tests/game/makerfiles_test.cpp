// The bundled game end to end with a file a game maker can get wrong added
// or changed, one run per case: a pack entry without a name, pack entries
// named like the player's folder or a real path, a JPEG-2000 picture far past
// the texture limit, a vector font for another script without 'W' (with and
// without its line metrics in the header, with only ',' and '.' of ASCII), and
// a main script that loops for ever, ended by a termination signal or by the
// script's time limit. Each is said by one line and the game goes on (or
// shuts down as it does on the signal).

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/builtinfont.h"
#include "engine/render/minivecfont.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "game/gamehooks.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/game/gamerun.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its header is not installed with GCC).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, size_t),
                                                         void (*onRelease)(const volatile void*));
#endif

namespace CV50::gamerun {
namespace {

namespace fs = std::filesystem;

// --- the largest allocation of a run -------------------------------------------

std::atomic<size_t> gLargestAllocation{0};

#if defined(__SANITIZE_ADDRESS__)
void OnAllocation(const volatile void*, size_t size) {
    size_t seen = gLargestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {}
}
void OnRelease(const volatile void*) {}
#endif

// Starts counting anew; false where no allocator hook can be installed.
bool WatchAllocations() {
    gLargestAllocation = 0;
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnAllocation, &OnRelease) != 0;
    return installed;
#else
    return false;
#endif
}

// --- files ---------------------------------------------------------------------

void PutLittleEndian(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

// A pack holding each named entry's bytes.
std::string Pack(const std::vector<std::pair<std::string, std::string>>& entries) {
    size_t offset = 8;
    for (const auto& entry : entries) offset += 1 + entry.first.size() + 8;
    std::string pack = "HVPK";
    PutLittleEndian(pack, uint32_t(entries.size()), 4);
    std::string data;
    for (const auto& [name, bytes] : entries) {
        pack.push_back(char(name.size()));
        pack += name;
        PutLittleEndian(pack, uint32_t(offset + data.size()), 4);
        PutLittleEndian(pack, uint32_t(bytes.size()), 4);
        data += bytes;
    }
    return pack + data;
}

// A vector font of the built-in font's outlines under other codes (code:
// the built-in glyph drawn for it), with the line metrics in its header as
// given (0: as fonts written before the header carried them).
std::string RecodedFont(const std::map<uint32_t, char>& glyphs, int16_t ascent, int16_t descent) {
    size_t size = 0;
    const unsigned char* data = GetBuiltInFontData(&size);
    TMiniVecFont builtIn(data, size);
    std::string font = "MVC4";
    PutLittleEndian(font, uint32_t(glyphs.size()), 2);
    PutLittleEndian(font, 1, 2);
    PutLittleEndian(font, uint16_t(ascent), 2);
    PutLittleEndian(font, uint16_t(descent), 2);
    std::string outlines;
    const size_t tableEnd = kMvecHeaderSize + glyphs.size() * kMvecRecordSize;
    for (const auto& [code, drawn] : glyphs) {
        const int32_t index = builtIn.FindGlyph(uint32_t(drawn));
        EXPECT_GE(index, 0) << drawn;
        const unsigned char* record = data + kMvecHeaderSize + size_t(index) * kMvecRecordSize;
        TMiniVecOutlineReader reader(builtIn, index);
        TMiniVecOp op;
        while (reader.Next(&op)) {}
        PutLittleEndian(font, code, 4);
        font.append(reinterpret_cast<const char*>(record + 4), 10);  // bounds and advance
        PutLittleEndian(font, uint32_t(tableEnd + outlines.size()), 4);
        outlines.append(reinterpret_cast<const char*>(builtIn.GetOutline(index)), reader.Position());
    }
    return font + outlines;
}

// The letters U+0410..U+044F drawn with the built-in Latin ones, 'W' and 'w'
// left out; extra ASCII codes drawn as themselves.
std::map<uint32_t, char> CyrillicGlyphs(const std::string& ascii = "") {
    const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVXYZ", lower = "abcdefghijklmnopqrstuvxyz";
    std::map<uint32_t, char> glyphs;
    for (uint32_t i = 0; i < 32; ++i) {
        glyphs[0x410 + i] = upper[i % upper.size()];
        glyphs[0x430 + i] = lower[i % lower.size()];
    }
    for (char c : ascii) glyphs[uint32_t(c)] = c;
    return glyphs;
}

// The built-in font's line metrics in file units, as the font maker's tool writes them.
std::pair<int16_t, int16_t> BuiltInMetrics() {
    size_t size = 0;
    const unsigned char* data = GetBuiltInFontData(&size);
    TMiniVecFont builtIn(data, size);
    return {int16_t(builtIn.GetAscent() / kMvecUnit), int16_t(builtIn.GetDescent() / kMvecUnit)};
}

// --- the run -------------------------------------------------------------------

constexpr int kGiveUpFrames = 900;
// Frames on the intro: its text is typed out by then.
constexpr int kIntroFrames = 90;

enum Step { kWaitIntro, kLinger, kHideText, kQuitting };
enum class Shot { kNone, kText, kNoText };

struct TRun : TStepRun<Step> {
    TShots<Shot> shots;
};
TRun gRun;

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    orvel::Layer* intro = LoadedScreen("intro");
    switch (gRun.step) {
        case kWaitIntro:
            if (intro != nullptr) gRun.Next(kLinger);
            break;
        case kLinger:
            if (gRun.Since() == kIntroFrames) {
                gRun.shots.asked = Shot::kText;
                gRun.Next(kHideText);
            }
            break;
        case kHideText:
            // The same frame without the text: what differs is the text.
            if (gRun.Since() == 1 && intro != nullptr) {
                if (orvel::Sprite* text = intro->FindSprite("intro_text")) text->SetVisible(false);
            }
            if (gRun.Since() == 2) gRun.shots.asked = Shot::kNoText;
            if (gRun.Since() == 4) {
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { gRun.shots.Draw(); }

enum class Check { kNone, kText, kSmallAllocations, kDatabaseAtHome };

struct TCase {
    const char* label;
    std::map<std::string, std::string> written;       // asset: its whole bytes
    std::vector<std::array<std::string, 3>> changed;  // asset, text, its replacement
    const char* warning;                              // the one line said, or null for none
    const char* error;                                // the one ERROR line that follows, or null for none
    Check check;
};

class GameMakerFiles : public TGameRunOf<TRun, gRun> {
protected:
    GameMakerFiles() : TGameRunOf("hv_game_makerfiles_", TAssets::kEmpty) {}

    // A fresh assets folder and user data with the case's files.
    void Prepare(const TCase& c) {
        fs::remove_all(AssetsFolder());
        fs::create_directories(AssetsFolder());
        fs::remove_all(root_ / "data");
        fs::create_directories(root_ / "data");
        OwnAsset("");
        for (const auto& [name, bytes] : c.written) WriteText(OwnAsset(name), bytes);
        for (const auto& [name, from, to] : c.changed) {
            OwnAsset(name);
            ASSERT_TRUE(ReplaceInAsset(name, from, to)) << name;
        }
    }

    // Every file a run left in the program folder besides the assets.
    std::vector<std::string> StrayProgramFiles() const {
        std::vector<std::string> stray;
        for (const auto& entry : fs::directory_iterator(root_ / "program"))
            if (entry.path().filename() != "assets") stray.push_back(entry.path().filename().string());
        return stray;
    }

    // The player database wherever the run made it under the data folder.
    fs::path FindDatabase() const {
        for (const auto& entry : fs::recursive_directory_iterator(root_ / "data"))
            if (entry.path().filename() == "prefsdb.dat") return entry.path();
        return {};
    }
};

// The extent of the pixels the text's showing changed (right and bottom exclusive).
orvel::IntRect TextPixels(const Pixels& with, const Pixels& without, int* count) {
    orvel::IntRect r{kWidth, -1, kHeight, -1};
    *count = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const size_t at = size_t(y) * kWidth + x;
            if (Distance(with[at], without[at]) <= 24) continue;
            ++*count;
            r.left = std::min(r.left, x), r.right = std::max(r.right, x + 1);
            r.top = std::min(r.top, y), r.bottom = std::max(r.bottom, y + 1);
        }
    }
    return r;
}

TEST_F(GameMakerFiles, EachFileIsSaidOnceAndTheGameGoesOn) {
    const std::string russian =
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80";  // Привет мир
    const std::array<std::string, 3> fontForIntro = {"strTable.ost", "<entry key=\"intro_text\" size=\"28\"/>",
                                                     "<entry key=\"intro_text\" size=\"28\" font=\"ru\"/>"};
    const std::array<std::string, 3> russianIntro = {"strings.xml", "Tonight, someone looks for a lost key.", russian};
    const auto [ascent, descent] = BuiltInMetrics();
    const char* const guessed =
        "Warning: vector font fonts/ru.mvec has no 'W' and no ascent in its header; its tallest glyph sets the line "
        "height";
    // The entry without a name, byte for byte as a broken pack tool wrote it.
    const std::string unnamed("HVPK\001\000\000\000\000\000\000\000\000\012\000\000\000", 17);

    const TCase cases[] = {
        {"a pack entry without a name",
         {{"x.hvp", unnamed}},
         {},
         "Warning: pack ::assets/x.hvp: 1 entries refused (an empty name or a folder prefix)",
         nullptr,
         Check::kNone},
        {"a pack entry named as the player database",
         {{"a.hvp", Pack({{"user:prefsdb.dat", "not a database, but the game's"}})}},
         {},
         "Warning: pack ::assets/a.hvp: 1 entries refused (an empty name or a folder prefix)",
         nullptr,
         Check::kDatabaseAtHome},
        {"a pack entry named as a real path",
         {{"b.hvp", Pack({{"::x", "outside"}})}},
         {},
         "Warning: pack ::assets/b.hvp: 1 entries refused (an empty name or a folder prefix)",
         nullptr,
         Check::kDatabaseAtHome},
        {"a 6000 x 6000 JPEG-2000 backdrop",
         {{"intro/huge.jp2", ""}},
         {{"intro/intro.orl", "image=\"back.png\"", "image=\"huge.jp2\""}},
         "intro/huge.jp2 is larger than the largest texture (2048)",
         "ERROR: image not available: intro/huge.jp2",  // as for a PNG or JPEG refused for its size
         Check::kSmallAllocations},
        {"a Cyrillic font without line metrics",
         {{"fonts/ru.mvec", RecodedFont(CyrillicGlyphs(), 0, 0)}},
         {fontForIntro, russianIntro},
         guessed,
         nullptr,
         Check::kText},
        {"a Cyrillic font with its line metrics",
         {{"fonts/ru.mvec", RecodedFont(CyrillicGlyphs(), ascent, descent)}},
         {fontForIntro, russianIntro},
         nullptr,
         nullptr,
         Check::kText},
        {"a Cyrillic font with ',' and '.'",
         {{"fonts/ru.mvec", RecodedFont(CyrillicGlyphs(",."), 0, 0)}},
         {fontForIntro, russianIntro},
         guessed,
         nullptr,
         Check::kText},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        Prepare(c);
        if (c.check == Check::kSmallAllocations) {
            ASSERT_TRUE(testimages::WriteTiledGreyJp2(OwnAsset("intro/huge.jp2").string(), 6000, 6000, 512));
            EXPECT_LT(fs::file_size(OwnAsset("intro/huge.jp2")), 64u * 1024);
        }
        gRun = TRun();
        const bool counted = WatchAllocations();
        if (!PlayAgain(&Draw, &Update)) GTEST_SKIP() << "no video driver";
        const size_t largest = gLargestAllocation;
        EXPECT_FALSE(gRun.gaveUp) << gRun.StuckAt() << "\n" << log_;
        EXPECT_GE(gRun.frames, 60);
        EXPECT_EQ(exitCode_, 0) << log_;
        if (c.error != nullptr) {
            EXPECT_NE(log_.find(c.error), std::string::npos) << log_;
            EXPECT_EQ(log_.find("ERROR"), log_.rfind("ERROR")) << log_;
        } else {
            EXPECT_EQ(log_.find("ERROR"), std::string::npos) << log_;
        }
        if (c.warning != nullptr) {
            const size_t at = log_.find(c.warning);
            EXPECT_NE(at, std::string::npos) << log_;
            EXPECT_EQ(at, log_.rfind(c.warning)) << log_;
        } else {
            EXPECT_EQ(log_.find("Warning"), std::string::npos) << log_;
        }
        if (c.check == Check::kSmallAllocations && counted) {
            EXPECT_LT(largest, size_t(64) << 20);
        }
        if (c.check == Check::kDatabaseAtHome) {
            // In the user folder, and nothing made beside the program.
            const fs::path database = FindDatabase();
            EXPECT_EQ(database.parent_path().parent_path().parent_path(), root_ / "data") << database;
            EXPECT_EQ(StrayProgramFiles(), std::vector<std::string>());
        }
        if (c.check == Check::kText) {
            const Pixels& with = gRun.shots[Shot::kText];
            const Pixels& without = gRun.shots[Shot::kNoText];
            ASSERT_EQ(with.size(), size_t(kWidth) * kHeight);
            ASSERT_EQ(without.size(), with.size());
            int count = 0;
            const orvel::IntRect shown = TextPixels(with, without, &count);
            EXPECT_GT(count, 200);
            // Inside the string's box (layer 100..700 x 200..320), one line of about its size.
            EXPECT_GE(shown.left, ToDisplay(100) - 1);
            EXPECT_LE(shown.right, ToDisplay(700) + 1);
            EXPECT_GE(shown.top, ToDisplay(200) - 1);
            EXPECT_LE(shown.bottom, ToDisplay(320) + 1);
            EXPECT_GE(shown.bottom - shown.top, 12);
            EXPECT_LE(shown.bottom - shown.top, ToDisplay(28 * 2));
        }
    }
}

// --- a script that never yields --------------------------------------------------

struct TLoopRun {
    int frames = 0;
};
TLoopRun gLoop;

void LoopUpdate(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (++gLoop.frames == 60) hvgame::EndGame();
}

void LoopDraw() { hvgame::OnAppDraw(); }

class GameScriptLoop : public TGameRunOf<TLoopRun, gLoop> {
protected:
    GameScriptLoop() : TGameRunOf("hv_game_scriptloop_", TAssets::kEmpty) {}
};

TEST_F(GameScriptLoop, EndsOnASignalOrAfterFiveSeconds) {
    struct TLoopCase {
        const char* label;
        bool signal;  // SIGTERM once the loop runs
    };
    const TLoopCase cases[] = {{"ended by SIGTERM", true}, {"stopped after 5 s", false}};
    const std::string looping = "the main script loops now";
    for (const TLoopCase& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(AssetsFolder());
        fs::create_directories(AssetsFolder());
        fs::remove_all(root_ / "data");
        fs::create_directories(root_ / "data");
        OwnAsset("");
        OwnAsset("scripts/mainloop.lua");
        ASSERT_TRUE(ReplaceInAsset("scripts/mainloop.lua", "DoFitToChildren()\n",
                                   "DoFitToChildren()\n_ALERT(\"" + looping + "\")\nwhile true do end\n"));
        gLoop = TLoopRun();

        // The timer thread waits for the loop's line in the log, then signals.
        std::atomic<bool> runOver{false};
        std::chrono::steady_clock::time_point signalled{};
        std::thread timer;
        if (c.signal) {
            timer = std::thread([&] {
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
                while (!runOver && std::chrono::steady_clock::now() < giveUp) {
                    if (LogText().find(looping) != std::string::npos) {
                        signalled = std::chrono::steady_clock::now();
                        kill(getpid(), SIGTERM);
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
        }
        const bool played = PlayAgain(&LoopDraw, &LoopUpdate);
        const auto ended = std::chrono::steady_clock::now();
        runOver = true;
        if (timer.joinable()) timer.join();
        if (!played) GTEST_SKIP() << "no video driver";

        ASSERT_NE(log_.find(looping), std::string::npos) << log_;
        const std::string overrun = "ran 5 s without yielding";
        if (c.signal) {
            ASSERT_NE(signalled, std::chrono::steady_clock::time_point{});
            EXPECT_LT(ended - signalled, std::chrono::seconds(1));
            EXPECT_EQ(log_.find(overrun), std::string::npos) << log_;
            EXPECT_EQ(exitCode_, 0) << log_;
            // Shut down as on any SIGTERM: the player database closed cleanly.
            bool walLeft = false;
            for (const auto& entry : fs::recursive_directory_iterator(root_ / "data"))
                walLeft = walLeft || entry.path().filename() == "prefsdb.dat-wal";
            EXPECT_FALSE(walLeft);
        } else {
            // One ERROR line naming the script; the game goes on to its 60th frame.
            const size_t at = log_.find("ERROR: Lua script scripts/mainloop.lua:");
            ASSERT_NE(at, std::string::npos) << log_;
            EXPECT_NE(log_.find(overrun, at), std::string::npos) << log_;
            EXPECT_EQ(log_.find("ERROR"), log_.rfind("ERROR")) << log_;
            EXPECT_GE(gLoop.frames, 60);
        }
    }
}

}  // namespace
}  // namespace CV50::gamerun
