// The bundled game end to end with one asset file changed, one run per case:
// the game aspect framed by black bars with the pointer mapped through the
// same game area (16:9, 5:4), a definition file that does not parse or holds
// an element no handler knows, a string key or colour the data lacks, each
// said by one warning, and a lost-focus colour named from the game data,
// which dims as the same colour given by its channels does.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "framework/game/orvelwindow.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

namespace fs = std::filesystem;

constexpr int kGiveUpFrames = 900;
// Frames the intro is given before a run that does not click through it ends.
constexpr int kIntroFrames = 90;
// The lost-focus probe, left of the intro's text.
constexpr int kDimX = 100, kDimY = 384;

enum Step { kWaitIntro, kWaitContinue, kClickContinue, kWaitTitle, kLingerIntro, kFocusLost, kQuitting };
enum class Shot { kNone, kIntro, kContinue, kFocused, kUnfocused };

struct TRun : TStepRun<Step> {
    TShots<Shot> shots;
    bool clickThrough = false;  // the case clicks Continue and waits for the title
    bool dimCheck = false;      // the case loses the focus before it ends
    int clickX = -1, clickY = -1;
    orvel::DisplayRect display;
    // Continue's box in display pixels, mapped through the game area, and the
    // extent of the pixels its showing changed (right and bottom exclusive).
    orvel::IntRect box, shown;
    bool titleShown = false;
};
TRun gRun;

orvel::Sprite* Continue() {
    orvel::Layer* intro = LoadedScreen("intro");
    return intro != nullptr ? intro->FindSprite("continue") : nullptr;
}

// Continue's bounds through the game area the pointer maps through.
void KeepContinueBox() {
    orvel::Layer* intro = LoadedScreen("intro");
    orvel::IntRect bounds;
    Continue()->GetWorldBounds(bounds);
    const orvel::FloatPoint scale = intro->GetLayerPerDisplay();
    const orvel::DisplayRect& r = orvel::GetDisplayRect();
    gRun.box =
        orvel::IntRect{r.left + int(float(bounds.left) / scale.x), r.left + int(float(bounds.right) / scale.x + 0.5f),
                       r.top + int(float(bounds.top) / scale.y), r.top + int(float(bounds.bottom) / scale.y + 0.5f)};
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    const int since = gRun.Since();
    switch (gRun.step) {
        case kWaitIntro:
            if (LoadedScreen("intro") == nullptr) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 10) {
                gRun.display = orvel::GetDisplayRect();
                gRun.shots.asked = Shot::kIntro;
                gRun.Next(gRun.clickThrough ? kWaitContinue : kLingerIntro);
            }
            break;
        case kWaitContinue:
            if (Continue() == nullptr || !Continue()->IsVisible()) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 3) {
                KeepContinueBox();
                gRun.shots.asked = Shot::kContinue;
                gRun.Next(kClickContinue);
            }
            break;
        case kClickContinue:
            // The click goes where the frame showed Continue (the draw fills in the place).
            if (gRun.clickX >= 0 && ClickDisplay(gRun.Since() - 1, gRun.clickX, gRun.clickY)) gRun.Next(kWaitTitle);
            if (gRun.clickX < 0) gRun.stepFrame = gRun.frames;
            break;
        case kWaitTitle:
            if (LoadedScreen("title") != nullptr) {
                gRun.titleShown = true;
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kLingerIntro:
            if (since == kIntroFrames) {
                if (gRun.dimCheck) {
                    gRun.shots.asked = Shot::kFocused;
                    gRun.Next(kFocusLost);
                } else {
                    gRun.Next(kQuitting);
                    hvgame::EndGame();
                }
            }
            break;
        case kFocusLost:
            if (since == 2) PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
            if (since == 6) gRun.shots.asked = Shot::kUnfocused;
            if (since == 8) {
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

// The middle of the pixels Continue's showing changed below the intro's text:
// where a player sees it and clicks.
void FindContinuePixels() {
    const Pixels& before = gRun.shots[Shot::kIntro];
    const Pixels& after = gRun.shots[Shot::kContinue];
    int left = kWidth, right = -1, top = kHeight, bottom = -1;
    // Below the text's box (layer y 320) in any aspect.
    const int firstRow = gRun.display.top + (gRun.display.bottom - gRun.display.top) * 330 / 600;
    for (int y = firstRow; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const size_t at = size_t(y) * kWidth + x;
            if (Distance(before[at], after[at]) <= 24) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return;
    gRun.shown = orvel::IntRect{left, right + 1, top, bottom + 1};
    gRun.clickX = (left + right) / 2;
    gRun.clickY = (top + bottom) / 2;
}

void Draw() {
    if (gRun.shots.Draw() == Shot::kContinue) FindContinuePixels();
}

struct TCase {
    const char* label;
    const char* file;  // the changed asset, under assets
    const char* find;  // each occurrence replaced
    const char* replace;
    bool clickThrough;
    bool dimCheck;
    const char* warning;  // the one warning line, or null for none
};

class GameOneFileChanged : public TGameRunOf<TRun, gRun> {
protected:
    GameOneFileChanged() : TGameRunOf("hv_game_onefile_", TAssets::kEmpty) {}

    // The bundled assets as links, but for the path's folders (made) and the file (written changed).
    void ChangeAsset(const TCase& c) {
        fs::remove_all(AssetsFolder());
        fs::create_directories(AssetsFolder());
        fs::path source = fs::path(HV_SOURCE_DIR) / "assets";
        fs::path target = AssetsFolder();
        const fs::path changed(c.file);
        for (auto part = changed.begin(); part != changed.end(); ++part) {
            for (const auto& entry : fs::directory_iterator(source)) {
                if (entry.path().filename() == *part) continue;
                fs::create_symlink(entry.path(), target / entry.path().filename());
            }
            source /= *part;
            target /= *part;
            if (std::next(part) != changed.end()) fs::create_directories(target);
        }
        std::string text = ReadText(source);
        size_t replaced = 0;
        for (size_t at = text.find(c.find); at != std::string::npos; at = text.find(c.find, at + 1)) {
            text.replace(at, std::string(c.find).size(), c.replace);
            ++replaced;
        }
        ASSERT_GT(replaced, 0u) << c.file << ": " << c.find;
        WriteText(target, text);
    }
};

bool IsBlack(const Pixels& frame, int x, int y) { return Distance(frame[size_t(y) * kWidth + x], 0xFF000000u) <= 2; }

TEST_F(GameOneFileChanged, EachChangeShowsOrIsSaidOnce) {
    const TCase cases[] = {
        {"16:9", "sysconfig.ogc", "<aspect width=\"4\" height=\"3\"", "<aspect width=\"16\" height=\"9\"", true, false,
         nullptr},
        {"5:4", "sysconfig.ogc", "<aspect width=\"4\" height=\"3\"", "<aspect width=\"5\" height=\"4\"", true, false,
         nullptr},
        {"a stray word in intro.ols", "intro/intro.ols", "  <start_actions>", "  oops <start_actions>", false, false,
         "Warning: cannot parse intro/intro.ols (line 11, column 3)"},
        {"start_action in intro.ols", "intro/intro.ols", "start_actions>", "start_action>", false, false,
         "Warning: unknown element start_action in intro/intro.ols"},
        {"intro_text deleted", "strTable.ost", "<entry key=\"intro_text\" size=\"28\"/>", "", false, false,
         "Warning: unknown string key intro_text"},
        {"an unknown colour", "intro/intro.orl", "color=\"title_text\"", "color=\"nosuch\"", false, false,
         "Warning: unknown colour nosuch"},
        {"lost focus by name", "sysconfig.ogc", "<lost_focus alpha=\"96\" red=\"0\" green=\"0\" blue=\"0\"",
         "<lost_focus color=\"title_text\" alpha=\"96\"", false, true, nullptr},
        {"lost focus by channels", "sysconfig.ogc", "<lost_focus alpha=\"96\" red=\"0\" green=\"0\" blue=\"0\"",
         "<lost_focus alpha=\"96\" red=\"255\" green=\"233\" blue=\"160\"", false, true, nullptr},
    };
    std::map<std::string, std::pair<uint32_t, uint32_t>> dimmed;  // label: focused, unfocused probe
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        ChangeAsset(c);
        gRun = TRun();
        gRun.clickThrough = c.clickThrough;
        gRun.dimCheck = c.dimCheck;
        if (!PlayAgain(&Draw, &Update)) GTEST_SKIP() << "no video driver";
        EXPECT_FALSE(gRun.gaveUp) << gRun.StuckAt() << "\n" << log_;
        EXPECT_EQ(exitCode_, 0) << log_;
        EXPECT_EQ(log_.find("ERROR"), std::string::npos) << log_;
        EXPECT_EQ(log_.find("No file"), std::string::npos) << log_;
        if (c.warning != nullptr) {
            // Once, naming the file and place, the key or the colour.
            const std::string line = std::string(c.warning) + "\n";
            EXPECT_NE(log_.find(line), std::string::npos) << log_;
            EXPECT_EQ(log_.find("Warning"), log_.rfind("Warning")) << log_;
        } else {
            EXPECT_EQ(log_.find("Warning"), std::string::npos) << log_;
        }
        if (c.clickThrough) {
            const Pixels& frame = gRun.shots[Shot::kContinue];
            ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight);
            const orvel::DisplayRect& r = gRun.display;
            int bars = 0, notBlack = 0;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) continue;
                    ++bars;
                    if (!IsBlack(frame, x, y)) ++notBlack;
                }
            }
            EXPECT_EQ(notBlack, 0) << "of " << bars;
            if (std::string(c.label) == "16:9") {
                EXPECT_EQ(r.top, 96);
                EXPECT_EQ(r.bottom, 672);
                EXPECT_EQ(bars, kWidth * 192);
            } else {
                EXPECT_EQ(r.left, 32);
                EXPECT_EQ(r.right, 992);
                EXPECT_EQ(bars, kHeight * 64);
            }
            // Continue's pixels lie inside its box through the game area, and fill most of it.
            ASSERT_GE(gRun.clickX, 0);
            const orvel::IntRect& box = gRun.box;
            const orvel::IntRect& shown = gRun.shown;
            EXPECT_GE(shown.left, box.left - 1) << box.left << ".." << box.right;
            EXPECT_LE(shown.right, box.right + 1) << box.left << ".." << box.right;
            EXPECT_GE(shown.top, box.top - 1) << box.top << ".." << box.bottom;
            EXPECT_LE(shown.bottom, box.bottom + 1) << box.top << ".." << box.bottom;
            EXPECT_GE((shown.right - shown.left) * 10, (box.right - box.left) * 8);
            EXPECT_GE((shown.bottom - shown.top) * 10, (box.bottom - box.top) * 8);
            // A click at their middle goes on to the title.
            EXPECT_TRUE(gRun.titleShown);
        }
        if (c.dimCheck) {
            ASSERT_FALSE(gRun.shots[Shot::kFocused].empty());
            ASSERT_FALSE(gRun.shots[Shot::kUnfocused].empty());
            dimmed[c.label] = {gRun.shots[Shot::kFocused][size_t(kDimY) * kWidth + kDimX],
                               gRun.shots[Shot::kUnfocused][size_t(kDimY) * kWidth + kDimX]};
        }
    }
    // The named colour dims as its channels do.
    const auto& [focused, byName] = dimmed["lost focus by name"];
    const auto& [focusedToo, byChannels] = dimmed["lost focus by channels"];
    EXPECT_LE(Distance(focused, focusedToo), 2);
    EXPECT_GT(Distance(byChannels, focused), 24) << std::hex << byChannels << " " << focused;
    EXPECT_LE(Distance(byName, byChannels), 2) << std::hex << byName << " " << byChannels;
}

}  // namespace
}  // namespace CV50::gamerun
