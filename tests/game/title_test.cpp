// The bundled game end to end: the real hooks and assets run in this process
// on SDL's offscreen driver with a fixed step. The main script puts up the
// framework's window; the game data's start actions play the screen sequence
// "main", so the loading screen shows while the title loads, then the title.
// The intro comes first: its continue button, once shown, is clicked.
// Frames are captured through the renderer and probed against the images the
// screens name (the title's name, a string sprite, by where its text lies and
// its colour); the title fades in from black over its first second, and its
// music loop is followed on its sound output as it fades in; the faded-in
// title is saved as "title.png" beside this program (the README's picture),
// and a close, answered with "yes" on the close question, ends the program
// with exit code 0.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/sound/sound.h"
#include "engine/sound/soundinstancedata.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/state/screen.h"
#include "framework/sound/audio.h"
#include "game/gamehooks.h"
#include "tests/game/buttonlabel.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

// Title frames captured after it has loaded: the second of its fade in at 60
// frames a second, then half a second more, long enough for the flag (10
// pages a second) to turn several pages.
constexpr int kFadeFrames = 60;
constexpr int kTitleFrames = kFadeFrames + 30;
// A point of the backdrop where no sprite lies, probed through the fade.
constexpr int kFadeProbeX = 40, kFadeProbeY = 40;
constexpr int kGiveUpFrames = 1200;

// A probe: a point of an image drawn at a layer position, looked up on the
// display (1.28 pixels per unit: the 800 x 600 layers fill the 1024 x 768 display).
struct TProbe {
    int layerX = 0, layerY = 0;
    uint32_t want = 0;
};

struct TLoadingFrame {
    uint32_t page = 0;
    int spinnerMatches = 0, spinnerProbes = 0;
};

struct TTitleFrame {
    uint32_t flagPage = 0;
    int flagMatches = 0, flagProbes = 0;
    uint32_t fadeProbe = 0;  // the shown pixel at the fade probe
};

struct TRun {
    int frames = 0;
    bool captureAsked = false;
    // Filled from the frames as they are drawn.
    std::vector<TLoadingFrame> loading;
    uint32_t loadingBackground = 0;
    int framesBeforeLoading = 0;
    bool titleBeforeLoading = false;
    std::vector<TTitleFrame> title;
    Pixels lastTitle;
    orvel::IntRect logo, play, flag, spinner, text;
    bool logoHit = false, logoCornerHit = false;
    std::string windowTitle;  // the window's title bar
    Pixels confirm;           // the close question
    // The title music's output level (hundredths of a decibel) at each update
    // from the one its start list ran in; whether it was the current loop throughout.
    std::vector<int32_t> musicLevels;
    bool musicIsTheLoop = true;
    bool closed = false;
    int closedAt = 0;
    bool answered = false;
    bool gaveUp = false;
    TGameWalk walk;  // the intro, before the title
};
TRun gRun;

struct TAssetImages {
    TImage loadingBack, spinner, titleBack, logo, playUp, flag;
};
const TAssetImages* gImages = nullptr;

orvel::Layer* LoadingScreen() {
    orvel::GameData* data = orvel::GameData::Existing();
    return data != nullptr ? data->GetLoadingScreen() : nullptr;
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    ++gRun.frames;
    if (gRun.closed) {
        // The close asks first: "yes" on the question ends the game.
        if (!gRun.answered && Topmost("confirm") != nullptr) {
            if (gRun.closedAt == 0) gRun.closedAt = gRun.frames;
            // The question as drawn, before its answer.
            if (gRun.frames - gRun.closedAt == 1) gRun.captureAsked = true;
            // The close question's "yes".
            ClickDisplay(gRun.frames - gRun.closedAt, ToScreen(310), ToScreen(350));
        } else if (!gRun.answered && gRun.frames >= kGiveUpFrames) {
            gRun.gaveUp = gRun.answered = true;
            hvgame::EndGame();
        }
        return;
    }
    const int32_t level = StreamLevel("title_music");
    if (level != 1 || !gRun.musicLevels.empty()) {
        gRun.musicLevels.push_back(level);
        const orvel::Stream* loop = orvel::GetCurrentLoop();
        if (loop == nullptr || loop != orvel::FindStream("title_music")) gRun.musicIsTheLoop = false;
    }
    if (gRun.frames >= kGiveUpFrames) {
        // Ended as the quit button ends it: a close would only ask.
        gRun.gaveUp = gRun.closed = gRun.answered = true;
        hvgame::EndGame();
        return;
    }
    if (int(gRun.title.size()) < kTitleFrames) {
        gRun.walk.ThroughIntro();
        // Every frame from the first one with the framework up is captured.
        gRun.captureAsked = LoadingScreen() != nullptr || orvel::FindLayer("title") != nullptr;
        if (!gRun.captureAsked) ++gRun.framesBeforeLoading;
        return;
    }
    if (SDL_Window* window = SDL_GL_GetCurrentWindow()) gRun.windowTitle = SDL_GetWindowTitle(window);
    // The title's logo is hit by its opaque pixels only.
    orvel::Layer* title = LoadedScreen("title");
    if (title != nullptr) {
        orvel::Sprite* logo = title->FindSprite("logo");
        auto hit = [&](int layerX, int layerY) {
            orvel::Layer* layer = nullptr;
            orvel::Sprite* sprite = nullptr;
            orvel::GetSpriteAt("", orvel::FloatPoint(float(ToScreen(layerX)), float(ToScreen(layerY))), layer, sprite);
            return sprite != nullptr && sprite == logo;
        };
        gRun.logoHit = hit((gRun.logo.left + gRun.logo.right) / 2, (gRun.logo.top + gRun.logo.bottom) / 2);
        gRun.logoCornerHit = hit(gRun.logo.left + 2, gRun.logo.top + 2);
    }
    gRun.closed = true;
    PushClose();
}

void RecordLoadingFrame(const Pixels& frame, orvel::Layer* loading) {
    auto* spinner = dynamic_cast<orvel::sprites::Flipbook*>(loading->FindSprite("spinner"));
    if (spinner == nullptr) {
        ADD_FAILURE() << "no spinner";
        return;
    }
    spinner->GetWorldBounds(gRun.spinner);
    // The spinner's dots, inside their edges, against the frame of the page it
    // shows laid over the backdrop.
    TLoadingFrame shown;
    shown.page = spinner->GetPage();
    const TImage& strip = gImages->spinner;
    const TImage& back = gImages->loadingBack;
    auto alpha = [&](int fx, int fy) { return Channel(strip.At(int(shown.page) * 64 + fx, fy), 24); };
    for (int fy = 2; fy < 62; ++fy) {
        for (int fx = 2; fx < 62; ++fx) {
            const int a = alpha(fx, fy);
            if (a == 0 || alpha(fx - 2, fy) != a || alpha(fx + 2, fy) != a || alpha(fx, fy - 2) != a ||
                alpha(fx, fy + 2) != a)
                continue;
            const int x = gRun.spinner.left + fx, y = gRun.spinner.top + fy;
            const uint32_t want = Over(strip.At(int(shown.page) * 64 + fx, fy), back.At(x, y));
            ++shown.spinnerProbes;
            if (Distance(ScreenAt(frame, x, y), want) <= 12) ++shown.spinnerMatches;
        }
    }
    gRun.loading.push_back(shown);
    // The backdrop's sky, away from the spinner.
    gRun.loadingBackground = ScreenAt(frame, 100, 100);
}

void RecordTitleFrame(const Pixels& frame, orvel::Layer* title) {
    auto* flag = dynamic_cast<orvel::sprites::Flipbook*>(title->FindSprite("flag"));
    orvel::Sprite* logo = title->FindSprite("logo");
    orvel::Sprite* play = title->FindSprite("play");
    orvel::Sprite* text = title->FindSprite("title_text");
    if (flag == nullptr || logo == nullptr || play == nullptr || text == nullptr) {
        ADD_FAILURE() << "the title lacks its sprites";
        return;
    }
    if (gRun.title.empty()) {
        logo->GetWorldBounds(gRun.logo);
        play->GetWorldBounds(gRun.play);
        text->GetWorldBounds(gRun.text);
    }
    flag->GetWorldBounds(gRun.flag);
    TTitleFrame shown;
    shown.fadeProbe = ScreenAt(frame, kFadeProbeX, kFadeProbeY);
    shown.flagPage = flag->GetPage();
    const int index = int(gRun.title.size());
    if (index + 1 == kTitleFrames) gRun.lastTitle = frame;
    // The flag's cloth, against the frame of the page it shows, once the fade is over.
    const TImage& strip = gImages->flag;
    for (int fy = 10; fy < 36 && index >= kFadeFrames; fy += 4) {
        for (int fx = 20; fx < 84; fx += 8) {
            const uint32_t want = strip.At(int(shown.flagPage) * 96 + fx, fy);
            if (Channel(want, 24) < 255) continue;
            ++shown.flagProbes;
            if (Distance(ScreenAt(frame, gRun.flag.left + fx, gRun.flag.top + fy), want) <= 24) ++shown.flagMatches;
        }
    }
    gRun.title.push_back(shown);
}

void Draw() {
    const bool capture = gRun.captureAsked;
    gRun.captureAsked = false;
    Pixels frame;
    if (!DrawFrame(capture, frame)) return;
    if (gRun.closed) {
        gRun.confirm = std::move(frame);
        return;
    }
    // What the scene drew this frame: the loading screen while the title loads, then the title.
    orvel::Layer* loading = LoadingScreen();
    if (loading != nullptr && loading->IsVisible()) {
        if (!gRun.title.empty()) gRun.titleBeforeLoading = true;
        RecordLoadingFrame(frame, loading);
    } else if (orvel::Layer* title = LoadedScreen("title")) {
        RecordTitleFrame(frame, title);
    }
}

class GameTitle : public TGameRunTest {
protected:
    GameTitle() : TGameRunTest("hv_game_title_") {}
    void SetUp() override {
        TGameRunTest::SetUp();
        images_.loadingBack = ReadAssetPng("loading/back.png");
        images_.spinner = ReadAssetPng("loading/spinner.png");
        images_.titleBack = ReadAssetPng("title/back.png");
        images_.logo = ReadAssetPng("title/logo.png");
        images_.playUp = ReadAssetPng("title/play_up.png");
        images_.flag = ReadAssetPng("title/flag.png");
        ASSERT_EQ(images_.titleBack.width, 800);
        ASSERT_EQ(images_.logo.width, 400);
        ASSERT_EQ(images_.playUp.width, 200);
        ASSERT_EQ(images_.flag.width, 6 * 96);
        gImages = &images_;
        gRun = TRun();
    }
    void TearDown() override {
        gImages = nullptr;
        TGameRunTest::TearDown();
    }

    TAssetImages images_;
};

TEST_F(GameTitle, TheLoadingScreenGivesWayToTheTitle) {
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";

    ExpectCleanRun(gRun.gaveUp, "the title");

    // The loading screen first, while the title loads: its backdrop, and the
    // spinner's frame of the page it is on. (The title loads within a few
    // frames, too soon for the spinner to turn; the layer tests turn it.)
    ASSERT_FALSE(gRun.loading.empty()) << log_;
    EXPECT_FALSE(gRun.titleBeforeLoading);
    EXPECT_LE(Distance(gRun.loadingBackground, images_.loadingBack.At(100, 100)), 12)
        << std::hex << gRun.loadingBackground;
    EXPECT_EQ(gRun.spinner.Width(), 64);
    EXPECT_EQ(gRun.spinner.Height(), 64);
    for (const TLoadingFrame& shown : gRun.loading) {
        EXPECT_GT(shown.spinnerProbes, 100);
        EXPECT_GE(shown.spinnerMatches, shown.spinnerProbes * 9 / 10) << "page " << shown.page;
    }

    // Then the title, for the rest of the run.
    ASSERT_EQ(int(gRun.title.size()), kTitleFrames) << log_;
    ASSERT_EQ(gRun.lastTitle.size(), size_t(kWidth) * kHeight);

    // The fade, at one point of the backdrop: opaque black when the title is
    // first drawn, the half-way blend of black and the backdrop half a second
    // later, the backdrop itself after the second.
    const uint32_t final = gRun.title.back().fadeProbe;
    EXPECT_LE(Distance(final, images_.titleBack.At(kFadeProbeX, kFadeProbeY)), 12) << std::hex << final;
    EXPECT_LE(Distance(gRun.title[0].fadeProbe, 0xFF000000u), 3) << std::hex << gRun.title[0].fadeProbe;
    uint32_t half = 0xFF000000u;
    for (int shift : {0, 8, 16}) half |= uint32_t((Channel(final, shift) * 128 + 127) / 255) << shift;
    EXPECT_LE(Distance(gRun.title[kFadeFrames / 2].fadeProbe, half), 3)
        << std::hex << gRun.title[kFadeFrames / 2].fadeProbe << " against " << half;
    EXPECT_EQ(gRun.title[kFadeFrames].fadeProbe, final) << std::hex << gRun.title[kFadeFrames].fadeProbe;

    EXPECT_TRUE(WritePng(ProgramFolder() / "title.png", gRun.lastTitle));
    const Pixels& frame = gRun.lastTitle;

    // The backdrop where no sprite lies: sky and hills.
    // (The sample build's ribbon covers the top right corner.)
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{40, 40}, {760, 200}, {60, 560}, {300, 540}})
        EXPECT_LE(Distance(ScreenAt(frame, x, y), images_.titleBack.At(x, y)), 12) << x << "," << y;

    // The logo where the script puts it, 400 x 120, and the play button's up image.
    EXPECT_EQ(gRun.logo.Width(), 400);
    EXPECT_EQ(gRun.logo.Height(), 120);
    EXPECT_EQ(gRun.play.Width(), 200);
    EXPECT_EQ(gRun.play.Height(), 64);
    auto matches = [&](const TImage& image, const orvel::IntRect& at, int x, int y) {
        return Distance(ScreenAt(frame, at.left + x, at.top + y), image.At(x, y)) <= 16;
    };
    // The plate, the middle gem, and the plate's far end.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{30, 60}, {200, 60}, {370, 60}, {200, 20}})
        EXPECT_TRUE(matches(images_.logo, gRun.logo, x, y)) << "logo " << x << "," << y;
    // The logo's transparent corner shows the backdrop.
    EXPECT_EQ(Channel(images_.logo.At(1, 1), 24), 0);
    EXPECT_TRUE(matches(images_.titleBack, orvel::IntRect{}, gRun.logo.left + 1, gRun.logo.top + 1));
    // The button's green face either side and its white mark on the left (its word is over the middle).
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{12, 32}, {186, 32}, {34, 32}})
        EXPECT_TRUE(matches(images_.playUp, gRun.play, x, y)) << "play " << x << "," << y;

    // The game's name, in its named colour, centred inside its box and
    // nowhere around it (a band of sky between the logo and the button).
    EXPECT_EQ(gRun.text.left, 100);
    EXPECT_EQ(gRun.text.right, 700);
    EXPECT_EQ(gRun.text.top, 232);
    EXPECT_EQ(gRun.text.bottom, 296);
    const uint32_t textColor = 0xFFFFE9A0u;
    int inked = 0, inkedOutside = 0, lettered = 0;
    int inkLeft = kWidth, inkRight = -1, inkTop = kHeight, inkBottom = -1;
    orvel::IntRect letters{
        .left = kWidth, .right = -1, .top = kHeight, .bottom = -1};  // the letters, in display pixels
    const int boxLeft = ToScreen(gRun.text.left), boxRight = ToScreen(gRun.text.right);
    const int boxTop = ToScreen(gRun.text.top), boxBottom = ToScreen(gRun.text.bottom);
    for (int y = ToScreen(gRun.text.top - 16); y < ToScreen(gRun.text.bottom + 16); ++y) {
        for (int x = ToScreen(gRun.text.left - 40); x < ToScreen(gRun.text.right + 40); ++x) {
            const uint32_t shown = frame[size_t(y) * kWidth + x];
            const uint32_t back = images_.titleBack.At(int(float(x) / 1.28f), int(float(y) / 1.28f));
            const bool inside = x >= boxLeft && x < boxRight && y >= boxTop && y < boxBottom;
            if (Distance(shown, back) <= 24) continue;
            if (!inside) {
                ++inkedOutside;
                continue;
            }
            ++inked;
            if (Distance(shown, textColor) <= 24) {
                ++lettered;
                letters.left = std::min(letters.left, x);
                letters.right = std::max(letters.right, x);
                letters.top = std::min(letters.top, y);
                letters.bottom = std::max(letters.bottom, y);
            }
            inkLeft = std::min(inkLeft, x);
            inkRight = std::max(inkRight, x);
            inkTop = std::min(inkTop, y);
            inkBottom = std::max(inkBottom, y);
        }
    }
    EXPECT_EQ(inkedOutside, 0);
    EXPECT_GT(inked, 2000);
    EXPECT_GT(lettered, 300);
    // Several hundred pixels of a 40-unit line, centred both ways.
    EXPECT_GT(inkRight - inkLeft, 300);
    EXPECT_LE(std::abs((inkLeft + inkRight) - (boxLeft + boxRight)), 24) << inkLeft << ".." << inkRight;
    EXPECT_LE(std::abs((inkTop + inkBottom) - (boxTop + boxBottom)), 24) << inkTop << ".." << inkBottom;

    // The name reads against what lies behind it: its letters' colour against
    // each drawn pixel a few rows above and below the line has a contrast of
    // at least 4.5:1 (the relative luminance of sRGB, as for text on the web).
    auto contrast = [](uint32_t a, uint32_t b) {
        const double la = Luminance(a), lb = Luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    double lowest = 100.0;
    uint32_t lowestAt = 0;
    ASSERT_GT(letters.right - letters.left, 300);
    for (int x = letters.left; x <= letters.right; ++x) {
        for (int y : {letters.top - 4, letters.bottom + 4}) {
            const double ratio = contrast(textColor, frame[size_t(y) * kWidth + x]);
            if (ratio < lowest) lowest = ratio, lowestAt = frame[size_t(y) * kWidth + x];
        }
    }
    EXPECT_GE(lowest, 4.5) << "against " << std::hex << lowestAt;

    // The flag waves: several pages, each drawn as its own frame.
    std::set<uint32_t> flagPages;
    for (int i = kFadeFrames; i < kTitleFrames; ++i) {
        const TTitleFrame& shown = gRun.title[size_t(i)];
        flagPages.insert(shown.flagPage);
        EXPECT_GT(shown.flagProbes, 20);
        EXPECT_GE(shown.flagMatches, shown.flagProbes * 9 / 10) << "page " << shown.flagPage;
    }
    EXPECT_GE(flagPages.size(), 4u);

    // The title's start list plays its music loop, faded in over half a
    // second (30 frames) from silence to its full level, and on. The game's
    // start loads the stored players; with none in this fresh user folder the
    // music volume takes its default, 191 of 255, which the full level is.
    const float music = 191.0f / 255.0f;
    const int32_t full = TSoundInstanceData::VolumeToHundredths(music);
    ASSERT_GE(gRun.musicLevels.size(), 40u) << log_;
    EXPECT_TRUE(gRun.musicIsTheLoop);
    // Silent, or one step up when the start list ran before that frame's clock step (as after the intro).
    EXPECT_LE(gRun.musicLevels.front(), TSoundInstanceData::VolumeToHundredths(music * 1.1f / 30.0f));
    for (size_t i = 1; i < gRun.musicLevels.size(); ++i)
        EXPECT_GE(gRun.musicLevels[i], gRun.musicLevels[i - 1]) << "frame " << i;
    EXPECT_LT(gRun.musicLevels[28], full);
    for (size_t i = 31; i < gRun.musicLevels.size(); ++i) EXPECT_NEAR(gRun.musicLevels[i], full, 1) << "frame " << i;

    // The close question's answers look apart: yes (the game ends) red, no blue, each its own picture.
    ASSERT_EQ(gRun.confirm.size(), size_t(kWidth) * kHeight);
    const uint32_t yes = ScreenAt(gRun.confirm, 255, 350), no = ScreenAt(gRun.confirm, 435, 350);
    EXPECT_GT(Red(yes), Blue(yes) + 60) << std::hex << yes;
    EXPECT_GT(Blue(no), Red(no) + 60) << std::hex << no;

    // The window's title bar names the game.
    EXPECT_EQ(gRun.windowTitle, "An Evening in the Hills");

    // The logo is hit on its plate and not in its transparent corner.
    EXPECT_TRUE(gRun.logoHit);
    EXPECT_FALSE(gRun.logoCornerHit);
}

}  // namespace
}  // namespace CV50::gamerun
