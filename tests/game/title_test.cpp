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
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/enginemain.h"
#include "engine/foundation/config.h"
#include "engine/render/renderer.h"
#include "engine/render/surfacetexture.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundinstancedata.h"
#include "framework/scene/background.h"
#include "framework/scene/button.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/screen.h"
#include "framework/sound/audio.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"
#include "tests/programfolder.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// Title frames captured after it has loaded: the second of its fade in at 60
// frames a second, then half a second more, long enough for the flag (10
// pages a second) to turn several pages.
constexpr int kFadeFrames = 60;
constexpr int kTitleFrames = kFadeFrames + 30;
// A point of the backdrop where no sprite lies, probed through the fade.
constexpr int kFadeProbeX = 40, kFadeProbeY = 40;
constexpr int kGiveUpFrames = 1200;

using Pixels = std::vector<uint32_t>;  // 0xAARRGGBB, row by row

struct TImage {
    Pixels pixels;
    int width = 0, height = 0;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Decodes a PNG of the bundled assets as 0xAARRGGBB pixels.
TImage ReadAssetPng(const std::string& name) {
    TImage out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const std::string path = std::string(HV_SOURCE_DIR) + "/assets/" + name;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_BGRA;  // little-endian words read as 0xAARRGGBB
    out.pixels.assign(size_t(image.width) * image.height, 0);
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return TImage();
    out.width = int(image.width);
    out.height = int(image.height);
    return out;
}

bool WritePng(const fs::path& path, const Pixels& pixels, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

int Channel(uint32_t p, int shift) { return int((p >> shift) & 255); }
// The largest difference of the colour channels.
int Distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(Channel(a, shift) - Channel(b, shift)));
    return d;
}

// A probe: a point of an image drawn at a layer position, looked up on the
// display (1.28 pixels per unit: the 800 x 600 layers fill the 1024 x 768 display).
struct TProbe {
    int layerX = 0, layerY = 0;
    uint32_t want = 0;
};

int ToScreen(int layerUnits) { return int((float(layerUnits) + 0.5f) * 1.28f); }

uint32_t ScreenAt(const Pixels& frame, int layerX, int layerY) {
    return frame[size_t(ToScreen(layerY)) * kWidth + ToScreen(layerX)];
}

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
    TTexturePtr capture;
    // Filled from the frames as they are drawn.
    std::vector<TLoadingFrame> loading;
    uint32_t loadingBackground = 0;
    int framesBeforeLoading = 0;
    bool titleBeforeLoading = false;
    std::vector<TTitleFrame> title;
    Pixels lastTitle;
    orvel::IntRect logo, play, flag, spinner, text;
    bool logoHit = false, logoCornerHit = false;
    // The title music's output level (hundredths of a decibel) at each update
    // from the one its start list ran in; whether it was the current loop throughout.
    std::vector<int32_t> musicLevels;
    bool musicIsTheLoop = true;
    bool closed = false;
    int closedAt = 0;
    bool answered = false;
    bool gaveUp = false;
    gamerun::TGameWalk walk;  // the intro, before the title
};
TRun g_run;

struct TAssetImages {
    TImage loadingBack, spinner, titleBack, logo, playUp, flag;
};
const TAssetImages* g_images = nullptr;

orvel::Layer* LoadingScreen() {
    orvel::GameData* data = orvel::GameData::Existing();
    return data != nullptr ? data->GetLoadingScreen() : nullptr;
}

orvel::Layer* LoadedTitle() {
    orvel::Layer* title = orvel::FindLayer("title");
    return title != nullptr && !title->IsLoading() ? title : nullptr;
}

void PushQuit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// The close question's "yes", once the popup is up: a warp of the cursor
// there, then the left button down and up.
void ClickYes(int since) {
    const int x = ToScreen(310), y = ToScreen(350);
    if (since == 0) {
        if (CV50::TPlatform* platform = CV50::GetApplication()->GetPlatform()) platform->Backend()->WarpCursor(x, y);
    }
    if (since != 2 && since != 4) return;
    SDL_Event e{};
    e.type = since == 2 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = since == 2 ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

orvel::Layer* ShownConfirm() {
    orvel::Layer* top = orvel::GetTopmostLayer();
    return top != nullptr && top->GetName() == "confirm" && !top->IsLoading() ? top : nullptr;
}

bool Init(const char* commandLine) { return HvGame::OnAppInit(commandLine); }
bool Event(EngineEvent* event) { return HvGame::OnAppMessage(event); }
void Shutdown() { HvGame::OnAppShutdown(); }

// The output level of the title music's sound; 1 (no level) while it has none.
int32_t TitleMusicLevel() {
    const orvel::Stream* music = orvel::FindStream("title_music");
    if (music == nullptr || !music->Instance() || music->Instance()->IsStopped()) return 1;
    const TSoundInstanceData* output = music->Instance()->GetOutput();
    int32_t level = 1;
    if (output == nullptr || !output->GetBuffer() || output->GetBuffer()->GetVolume(&level) != 0) return 1;
    return level;
}

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    ++g_run.frames;
    if (g_run.closed) {
        // The close asks first: "yes" on the question ends the game.
        if (!g_run.answered && ShownConfirm() != nullptr) {
            if (g_run.closedAt == 0) g_run.closedAt = g_run.frames;
            ClickYes(g_run.frames - g_run.closedAt);
        } else if (!g_run.answered && g_run.frames >= kGiveUpFrames) {
            g_run.gaveUp = g_run.answered = true;
            HvGame::EndGame();
        }
        return;
    }
    const int32_t level = TitleMusicLevel();
    if (level != 1 || !g_run.musicLevels.empty()) {
        g_run.musicLevels.push_back(level);
        const orvel::Stream* loop = orvel::GetCurrentLoop();
        if (loop == nullptr || loop != orvel::FindStream("title_music")) g_run.musicIsTheLoop = false;
    }
    if (g_run.frames >= kGiveUpFrames) {
        // Ended as the quit button ends it: a close would only ask.
        g_run.gaveUp = g_run.closed = g_run.answered = true;
        HvGame::EndGame();
        return;
    }
    if (int(g_run.title.size()) < kTitleFrames) {
        g_run.walk.ThroughIntro();
        // Every frame from the first one with the framework up is captured.
        g_run.captureAsked = LoadingScreen() != nullptr || orvel::FindLayer("title") != nullptr;
        if (!g_run.captureAsked) ++g_run.framesBeforeLoading;
        return;
    }
    // The title's logo is hit by its opaque pixels only.
    orvel::Layer* title = LoadedTitle();
    if (title != nullptr) {
        orvel::Sprite* logo = title->FindSprite("logo");
        auto hit = [&](int layerX, int layerY) {
            orvel::Layer* layer = nullptr;
            orvel::Sprite* sprite = nullptr;
            orvel::GetSpriteAt("", orvel::FloatPoint(float(ToScreen(layerX)), float(ToScreen(layerY))), layer, sprite);
            return sprite != nullptr && sprite == logo;
        };
        g_run.logoHit = hit((g_run.logo.left + g_run.logo.right) / 2, (g_run.logo.top + g_run.logo.bottom) / 2);
        g_run.logoCornerHit = hit(g_run.logo.left + 2, g_run.logo.top + 2);
    }
    g_run.closed = true;
    PushQuit();
}

// Straight-alpha "over" of one image pixel on another, as the scene blends.
uint32_t Over(uint32_t top, uint32_t below) {
    const int a = Channel(top, 24);
    uint32_t out = 0xFF000000u;
    for (int shift : {0, 8, 16})
        out |= uint32_t((Channel(top, shift) * a + Channel(below, shift) * (255 - a) + 127) / 255) << shift;
    return out;
}

void RecordLoadingFrame(const Pixels& frame, orvel::Layer* loading) {
    auto* spinner = dynamic_cast<orvel::sprites::Flipbook*>(loading->FindSprite("spinner"));
    if (spinner == nullptr) {
        ADD_FAILURE() << "no spinner";
        return;
    }
    spinner->GetWorldBounds(g_run.spinner);
    // The spinner's dots, inside their edges, against the frame of the page it
    // shows laid over the backdrop.
    TLoadingFrame shown;
    shown.page = spinner->GetPage();
    const TImage& strip = g_images->spinner;
    const TImage& back = g_images->loadingBack;
    auto alpha = [&](int fx, int fy) { return Channel(strip.At(int(shown.page) * 64 + fx, fy), 24); };
    for (int fy = 2; fy < 62; ++fy) {
        for (int fx = 2; fx < 62; ++fx) {
            const int a = alpha(fx, fy);
            if (a == 0 || alpha(fx - 2, fy) != a || alpha(fx + 2, fy) != a || alpha(fx, fy - 2) != a ||
                alpha(fx, fy + 2) != a)
                continue;
            const int x = g_run.spinner.left + fx, y = g_run.spinner.top + fy;
            const uint32_t want = Over(strip.At(int(shown.page) * 64 + fx, fy), back.At(x, y));
            ++shown.spinnerProbes;
            if (Distance(ScreenAt(frame, x, y), want) <= 12) ++shown.spinnerMatches;
        }
    }
    g_run.loading.push_back(shown);
    // The backdrop's sky, away from the spinner.
    g_run.loadingBackground = ScreenAt(frame, 100, 100);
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
    if (g_run.title.empty()) {
        logo->GetWorldBounds(g_run.logo);
        play->GetWorldBounds(g_run.play);
        text->GetWorldBounds(g_run.text);
    }
    flag->GetWorldBounds(g_run.flag);
    TTitleFrame shown;
    shown.fadeProbe = ScreenAt(frame, kFadeProbeX, kFadeProbeY);
    shown.flagPage = flag->GetPage();
    const int index = int(g_run.title.size());
    if (index + 1 == kTitleFrames) g_run.lastTitle = frame;
    // The flag's cloth, against the frame of the page it shows, once the fade is over.
    const TImage& strip = g_images->flag;
    for (int fy = 10; fy < 36 && index >= kFadeFrames; fy += 4) {
        for (int fx = 20; fx < 84; fx += 8) {
            const uint32_t want = strip.At(int(shown.flagPage) * 96 + fx, fy);
            if (Channel(want, 24) < 255) continue;
            ++shown.flagProbes;
            if (Distance(ScreenAt(frame, g_run.flag.left + fx, g_run.flag.top + fy), want) <= 24) ++shown.flagMatches;
        }
    }
    g_run.title.push_back(shown);
}

void Draw() {
    TRenderer* renderer = GetRenderer();
    const bool capturing = g_run.captureAsked && renderer != nullptr;
    if (capturing) {
        g_run.capture = CreateSurfaceTexture(kWidth, kHeight, false, kTexturePlain, true, true);
        renderer->SetCaptureTexture(g_run.capture);
    }
    HvGame::OnAppDraw();
    g_run.captureAsked = false;
    // The renderer lets go of the capture texture once it holds the frame.
    if (!capturing || !g_run.capture || renderer->GetCaptureTexture()) {
        if (renderer != nullptr) renderer->SetCaptureTexture(nullptr);
        g_run.capture.reset();
        return;
    }
    Pixels frame(size_t(kWidth) * kHeight);
    uint32_t* bits = nullptr;
    int pitch = 0;
    if (g_run.capture->Lock(&bits, &pitch, kLockReadOnly)) {
        for (int y = 0; y < kHeight; ++y) std::copy_n(bits + size_t(y) * pitch, kWidth, &frame[size_t(y) * kWidth]);
        g_run.capture->Unlock();
    }
    g_run.capture.reset();
    // What the scene drew this frame: the loading screen while the title loads, then the title.
    orvel::Layer* loading = LoadingScreen();
    if (loading != nullptr && loading->IsVisible()) {
        if (!g_run.title.empty()) g_run.titleBeforeLoading = true;
        RecordLoadingFrame(frame, loading);
    } else if (orvel::Layer* title = LoadedTitle()) {
        RecordTitleFrame(frame, title);
    }
}

class GameTitle : public TProgramFolderTest {
protected:
    GameTitle() : TProgramFolderTest("hv_game_title_", TAssets::kBundled) {}
    void SetUp() override {
        TProgramFolderTest::SetUp();
        HvGame::ApplyGameDefaults();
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
        g_images = &images_;
        g_run = TRun();
    }
    void TearDown() override {
        g_images = nullptr;
        g_run.capture.reset();
        SetConfig(ConfigKey::kFixedStep, "0");
        TProgramFolderTest::TearDown();
    }

    TAssetImages images_;
};

TEST_F(GameTitle, TheLoadingScreenGivesWayToTheTitle) {
    const int exitCode = EngineMain(nullptr, nullptr, "--multiple options=fixedstep=1", 1, &Init, &Event, &Draw,
                                    &Update, &Shutdown, false);
    const std::string log = LogText();
    if (exitCode != 0 && log.find("Main window could not be created") != std::string::npos)
        GTEST_SKIP() << "no video driver";

    EXPECT_EQ(exitCode, 0) << log;
    EXPECT_FALSE(g_run.gaveUp) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;

    // The loading screen first, while the title loads: its backdrop, and the
    // spinner's frame of the page it is on. (The title loads within a few
    // frames, too soon for the spinner to turn; the layer tests turn it.)
    ASSERT_FALSE(g_run.loading.empty()) << log;
    EXPECT_FALSE(g_run.titleBeforeLoading);
    EXPECT_LE(Distance(g_run.loadingBackground, images_.loadingBack.At(100, 100)), 12)
        << std::hex << g_run.loadingBackground;
    EXPECT_EQ(g_run.spinner.Width(), 64);
    EXPECT_EQ(g_run.spinner.Height(), 64);
    for (const TLoadingFrame& shown : g_run.loading) {
        EXPECT_GT(shown.spinnerProbes, 100);
        EXPECT_GE(shown.spinnerMatches, shown.spinnerProbes * 9 / 10) << "page " << shown.page;
    }

    // Then the title, for the rest of the run.
    ASSERT_EQ(int(g_run.title.size()), kTitleFrames) << log;
    ASSERT_EQ(g_run.lastTitle.size(), size_t(kWidth) * kHeight);

    // The fade, at one point of the backdrop: opaque black when the title is
    // first drawn, the half-way blend of black and the backdrop half a second
    // later, the backdrop itself after the second.
    const uint32_t final = g_run.title.back().fadeProbe;
    EXPECT_LE(Distance(final, images_.titleBack.At(kFadeProbeX, kFadeProbeY)), 12) << std::hex << final;
    EXPECT_LE(Distance(g_run.title[0].fadeProbe, 0xFF000000u), 3) << std::hex << g_run.title[0].fadeProbe;
    uint32_t half = 0xFF000000u;
    for (int shift : {0, 8, 16}) half |= uint32_t((Channel(final, shift) * 128 + 127) / 255) << shift;
    EXPECT_LE(Distance(g_run.title[kFadeFrames / 2].fadeProbe, half), 3)
        << std::hex << g_run.title[kFadeFrames / 2].fadeProbe << " against " << half;
    EXPECT_EQ(g_run.title[kFadeFrames].fadeProbe, final) << std::hex << g_run.title[kFadeFrames].fadeProbe;

    Pixels saved = g_run.lastTitle;
    for (uint32_t& p : saved) p |= 0xFF000000u;
    EXPECT_TRUE(WritePng(fs::read_symlink("/proc/self/exe").parent_path() / "title.png", saved, kWidth, kHeight));
    const Pixels& frame = g_run.lastTitle;

    // The backdrop where no sprite lies: sky and hills.
    // (The sample build's ribbon covers the top right corner.)
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{40, 40}, {760, 200}, {60, 560}, {300, 540}})
        EXPECT_LE(Distance(ScreenAt(frame, x, y), images_.titleBack.At(x, y)), 12) << x << "," << y;

    // The logo where the script puts it, 400 x 120, and the play button's up image.
    EXPECT_EQ(g_run.logo.Width(), 400);
    EXPECT_EQ(g_run.logo.Height(), 120);
    EXPECT_EQ(g_run.play.Width(), 200);
    EXPECT_EQ(g_run.play.Height(), 64);
    auto matches = [&](const TImage& image, const orvel::IntRect& at, int x, int y) {
        return Distance(ScreenAt(frame, at.left + x, at.top + y), image.At(x, y)) <= 16;
    };
    // The plate, the middle gem, and the plate's far end.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{30, 60}, {200, 60}, {370, 60}, {200, 20}})
        EXPECT_TRUE(matches(images_.logo, g_run.logo, x, y)) << "logo " << x << "," << y;
    // The logo's transparent corner shows the backdrop.
    EXPECT_EQ(Channel(images_.logo.At(1, 1), 24), 0);
    EXPECT_TRUE(matches(images_.titleBack, orvel::IntRect{}, g_run.logo.left + 1, g_run.logo.top + 1));
    // The button's green face and its white mark.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{30, 32}, {170, 32}, {100, 32}})
        EXPECT_TRUE(matches(images_.playUp, g_run.play, x, y)) << "play " << x << "," << y;

    // The game's name, in its named colour, centred inside its box and
    // nowhere around it (a band of sky between the logo and the button).
    EXPECT_EQ(g_run.text.left, 100);
    EXPECT_EQ(g_run.text.right, 700);
    EXPECT_EQ(g_run.text.top, 232);
    EXPECT_EQ(g_run.text.bottom, 296);
    const uint32_t textColour = 0xFFFFE9A0u;
    int inked = 0, inkedOutside = 0, lettered = 0;
    int inkLeft = kWidth, inkRight = -1, inkTop = kHeight, inkBottom = -1;
    const int boxLeft = ToScreen(g_run.text.left), boxRight = ToScreen(g_run.text.right);
    const int boxTop = ToScreen(g_run.text.top), boxBottom = ToScreen(g_run.text.bottom);
    for (int y = ToScreen(g_run.text.top - 16); y < ToScreen(g_run.text.bottom + 16); ++y) {
        for (int x = ToScreen(g_run.text.left - 40); x < ToScreen(g_run.text.right + 40); ++x) {
            const uint32_t shown = frame[size_t(y) * kWidth + x];
            const uint32_t back = images_.titleBack.At(int(float(x) / 1.28f), int(float(y) / 1.28f));
            const bool inside = x >= boxLeft && x < boxRight && y >= boxTop && y < boxBottom;
            if (Distance(shown, back) <= 24) continue;
            if (!inside) {
                ++inkedOutside;
                continue;
            }
            ++inked;
            if (Distance(shown, textColour) <= 24) ++lettered;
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

    // The flag waves: several pages, each drawn as its own frame.
    std::set<uint32_t> flagPages;
    for (int i = kFadeFrames; i < kTitleFrames; ++i) {
        const TTitleFrame& shown = g_run.title[size_t(i)];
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
    ASSERT_GE(g_run.musicLevels.size(), 40u) << log;
    EXPECT_TRUE(g_run.musicIsTheLoop);
    // Silent, or one step up when the start list ran before that frame's clock step (as after the intro).
    EXPECT_LE(g_run.musicLevels.front(), TSoundInstanceData::VolumeToHundredths(music * 1.1f / 30.0f));
    for (size_t i = 1; i < g_run.musicLevels.size(); ++i)
        EXPECT_GE(g_run.musicLevels[i], g_run.musicLevels[i - 1]) << "frame " << i;
    EXPECT_LT(g_run.musicLevels[28], full);
    for (size_t i = 31; i < g_run.musicLevels.size(); ++i) EXPECT_NEAR(g_run.musicLevels[i], full, 1) << "frame " << i;

    // The logo is hit on its plate and not in its transparent corner.
    EXPECT_TRUE(g_run.logoHit);
    EXPECT_FALSE(g_run.logoCornerHit);
}

}  // namespace
}  // namespace CV50
