// The bundled game's profiles and sample flag end to end: the real hooks and
// assets in this process with a fixed step. The system configuration's flag
// "sample_build" puts a corner ribbon on the title (the title's `if`), read
// back from a captured frame against its image; a fixture configuration
// without the flag leaves the backdrop there. The display mode the player
// chooses is kept in the preferences database: a fresh user folder opens
// full screen, Alt+Enter goes to a window and stores that, and the next start
// opens windowed. SDL's offscreen display is the game's own size, too small
// for a window with the game in it, so the display runs go to an Xvfb server
// with a larger screen (skipped without one).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/enginemain.h"
#include "engine/foundation/config.h"
#include "engine/render/renderer.h"
#include "engine/render/surfacetexture.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"
#include "tests/programfolder.h"
#include "tests/xvfb.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// Frames of the loaded title before the run looks at it (past its second-long
// fade in from black); the most frames of a run.
constexpr int kSettleFrames = 70;
constexpr int kGiveUpFrames = 1200;

struct TImage {
    std::vector<uint32_t> pixels;  // 0xAARRGGBB
    int width = 0, height = 0;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

TImage ReadAssetPng(const std::string& name) {
    TImage out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const std::string path = std::string(HV_SOURCE_DIR) + "/assets/" + name;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_BGRA;
    out.pixels.assign(size_t(image.width) * image.height, 0);
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return TImage();
    out.width = int(image.width);
    out.height = int(image.height);
    return out;
}

int Channel(uint32_t p, int shift) { return int((p >> shift) & 255); }
int Distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(Channel(a, shift) - Channel(b, shift)));
    return d;
}
uint32_t Over(uint32_t top, uint32_t below) {
    const int a = Channel(top, 24);
    uint32_t out = 0xFF000000u;
    for (int shift : {0, 8, 16})
        out |= uint32_t((Channel(top, shift) * a + Channel(below, shift) * (255 - a) + 127) / 255) << shift;
    return out;
}
// The 800 x 600 title fills the 1024 x 768 display: 1.28 pixels per unit.
int ToScreen(int layerUnits) { return int((float(layerUnits) + 0.5f) * 1.28f); }

orvel::Layer* LoadedTitle() {
    orvel::Layer* title = orvel::FindLayer("title");
    return title != nullptr && !title->IsLoading() ? title : nullptr;
}

// The game ends as its quit button ends it: a close of the window would ask first.
void PushQuit() { HvGame::EndGame(); }

void PushAltEnter() {
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_SCANCODE_RETURN;
        e.key.keysym.sym = SDLK_RETURN;
        e.key.keysym.mod = KMOD_LALT;
        SDL_PushEvent(&e);
    }
}

// One run of the game. With toggle, Alt+Enter once the title is up, then the
// run ends when the display has changed mode.
struct TRun {
    bool toggle = false;
    int frames = 0, titleFrames = 0;
    bool fullscreenAtTitle = false;
    bool toggled = false;
    bool fullscreenAfterToggle = true;
    bool ribbonShown = false;
    bool captureAsked = false;
    TTexturePtr capture;
    std::vector<uint32_t> frame;
    bool closed = false, gaveUp = false;
    gamerun::TGameWalk walk;  // the intro, before the title
};
TRun g_run;

bool WindowFullscreen() {
    TApplication* app = GetApplication();
    return app != nullptr && app->IsFullscreen();
}

bool Init(const char* commandLine) { return HvGame::OnAppInit(commandLine); }
bool Event(EngineEvent* event) { return HvGame::OnAppMessage(event); }
void Shutdown() { HvGame::OnAppShutdown(); }

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    ++g_run.frames;
    if (g_run.closed) return;
    if (g_run.frames >= kGiveUpFrames) {
        g_run.gaveUp = g_run.closed = true;
        PushQuit();
        return;
    }
    g_run.walk.ThroughIntro();
    orvel::Layer* title = LoadedTitle();
    if (title == nullptr || ++g_run.titleFrames < kSettleFrames) return;
    if (g_run.titleFrames == kSettleFrames) {
        g_run.fullscreenAtTitle = WindowFullscreen();
        orvel::Sprite* ribbon = title->FindSprite("ribbon");
        g_run.ribbonShown = ribbon != nullptr && ribbon->IsVisible();
        g_run.captureAsked = true;
        return;
    }
    if (g_run.frame.empty()) return;
    if (g_run.toggle && !g_run.toggled) {
        PushAltEnter();
        g_run.toggled = true;
        return;
    }
    if (g_run.toggle) {
        g_run.fullscreenAfterToggle = WindowFullscreen();
        // A few frames for the mode change to arrive before giving up on it.
        if (g_run.fullscreenAfterToggle && g_run.titleFrames < kSettleFrames + 60) return;
    }
    g_run.closed = true;
    PushQuit();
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
    if (!capturing || !g_run.capture || renderer->GetCaptureTexture()) {
        if (renderer != nullptr) renderer->SetCaptureTexture(nullptr);
        g_run.capture.reset();
        return;
    }
    std::vector<uint32_t> frame(size_t(kWidth) * kHeight);
    uint32_t* bits = nullptr;
    int pitch = 0;
    if (g_run.capture->Lock(&bits, &pitch, kLockReadOnly)) {
        for (int y = 0; y < kHeight; ++y) std::copy_n(bits + size_t(y) * pitch, kWidth, &frame[size_t(y) * kWidth]);
        g_run.capture->Unlock();
    }
    g_run.capture.reset();
    g_run.frame = std::move(frame);
}

class GameSample : public TProgramFolderTest {
protected:
    explicit GameSample(TAssets assets = TAssets::kBundled) : TProgramFolderTest("hv_game_sample_", assets) {}
    void SetUp() override {
        TProgramFolderTest::SetUp();
        back_ = ReadAssetPng("title/back.png");
        ribbon_ = ReadAssetPng("title/ribbon.png");
        ASSERT_EQ(back_.width, 800);
        ASSERT_EQ(ribbon_.width, 160);
        ASSERT_EQ(ribbon_.height, 160);
    }
    void TearDown() override {
        g_run.capture.reset();
        SetConfig(ConfigKey::kFixedStep, "0");
        TProgramFolderTest::TearDown();
    }

    // One start of the game in this folder; false when there is no video driver.
    bool Start(bool toggle) {
        g_run = TRun();
        g_run.toggle = toggle;
        // As a new process starts: its program folder as the configuration
        // loader gives it (the install key the preferences are kept under),
        // then the game's defaults.
        SetConfig(ConfigKey::kProgramDir, (root_ / "program").string().append("/").c_str());
        HvGame::ApplyGameDefaults();
        exitCode_ = EngineMain(nullptr, nullptr, "--multiple options=fixedstep=1", 1, &Init, &Event, &Draw, &Update,
                               &Shutdown, false);
        log_ = LogText();
        return !(exitCode_ != 0 && log_.find("Main window could not be created") != std::string::npos);
    }
    void ExpectCleanRun() {
        EXPECT_EQ(exitCode_, 0) << log_;
        EXPECT_FALSE(g_run.gaveUp) << log_;
        EXPECT_EQ(log_.find("ERROR"), std::string::npos) << log_;
        EXPECT_EQ(log_.find("Warning"), std::string::npos) << log_;
    }

    // Of the ribbon's opaque pixels away from its letters' and band's edges:
    // how many the frame shows as the ribbon, and how many as the bare backdrop.
    struct TRibbonSeen {
        int probes = 0, ribbon = 0, backdrop = 0;
    };
    TRibbonSeen SeeRibbon(const std::vector<uint32_t>& frame) const {
        TRibbonSeen seen;
        // The ribbon's image lies at (640, 0) of the title.
        for (int y = 2; y < 158; y += 2) {
            for (int x = 2; x < 158; x += 2) {
                const uint32_t want = ribbon_.At(x, y);
                if (Channel(want, 24) < 255 || ribbon_.At(x - 2, y) != want || ribbon_.At(x + 2, y) != want ||
                    ribbon_.At(x, y - 2) != want || ribbon_.At(x, y + 2) != want)
                    continue;
                const int lx = 640 + x, ly = y;
                const uint32_t shown = frame[size_t(ToScreen(ly)) * kWidth + ToScreen(lx)];
                const uint32_t back = back_.At(lx, ly);
                ++seen.probes;
                if (Distance(shown, Over(want, back)) <= 16) ++seen.ribbon;
                if (Distance(shown, back) <= 12) ++seen.backdrop;
            }
        }
        return seen;
    }

    TImage back_, ribbon_;
    int exitCode_ = 0;
    std::string log_;
};

TEST_F(GameSample, TheSampleBuildShowsItsRibbon) {
    if (!Start(false)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();
    EXPECT_TRUE(g_run.ribbonShown) << log_;
    ASSERT_EQ(g_run.frame.size(), size_t(kWidth) * kHeight) << log_;
    const TRibbonSeen seen = SeeRibbon(g_run.frame);
    EXPECT_GT(seen.probes, 200);
    EXPECT_GE(seen.ribbon, seen.probes * 9 / 10) << "of " << seen.probes;
}

// The bundled assets but for a system configuration without the flag.
class GameWithoutSampleFlag : public GameSample {
protected:
    GameWithoutSampleFlag() : GameSample(TAssets::kEmpty) {}
    void SetUp() override {
        GameSample::SetUp();
        const fs::path source = fs::path(HV_SOURCE_DIR) / "assets";
        const fs::path assets = root_ / "program" / "assets";
        for (const auto& entry : fs::directory_iterator(source)) {
            if (entry.path().filename() == "sysconfig.ogc") continue;
            fs::create_symlink(entry.path(), assets / entry.path().filename());
        }
        std::ifstream in(source / "sysconfig.ogc");
        std::stringstream text;
        text << in.rdbuf();
        std::string config = text.str();
        const size_t begin = config.find("<flags>");
        const size_t end = config.find("</flags>");
        ASSERT_NE(begin, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        config.erase(begin, end + 8 - begin);
        ASSERT_EQ(config.find("name=\"sample_build\""), std::string::npos);
        std::ofstream(assets / "sysconfig.ogc") << config;
    }
};

TEST_F(GameWithoutSampleFlag, TheTitleHasNoRibbon) {
    if (!Start(false)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();
    EXPECT_FALSE(g_run.ribbonShown);
    ASSERT_EQ(g_run.frame.size(), size_t(kWidth) * kHeight) << log_;
    const TRibbonSeen seen = SeeRibbon(g_run.frame);
    EXPECT_GT(seen.probes, 200);
    EXPECT_GE(seen.backdrop, seen.probes * 95 / 100) << "of " << seen.probes;
}

// The display runs on an X server whose screen leaves room for a window. The
// run starts at the title (the bundled assets, their sequence without the
// intro): what is checked is the display mode and the title it shows.
class GameDisplayMode : public GameSample {
protected:
    GameDisplayMode() : GameSample(TAssets::kEmpty) {}
    void SetUp() override {
        GameSample::SetUp();
        const fs::path source = fs::path(HV_SOURCE_DIR) / "assets";
        const fs::path assets = root_ / "program" / "assets";
        for (const auto& entry : fs::directory_iterator(source)) {
            if (entry.path().filename() == "gamedata.ols") continue;
            fs::create_symlink(entry.path(), assets / entry.path().filename());
        }
        std::ifstream in(source / "gamedata.ols");
        std::stringstream text;
        text << in.rdbuf();
        std::string data = text.str();
        const size_t intro = data.find("<step bypass=\"seen_intro\"><screen name=\"intro\"/></step>");
        ASSERT_NE(intro, std::string::npos);
        data.erase(intro, data.find("</step>", intro) + 7 - intro);
        std::ofstream(assets / "gamedata.ols") << data;
        if (!xvfb_.Start()) GTEST_SKIP() << "Xvfb cannot start";
        for (auto& [name, saved] : saved_) {
            const char* value = getenv(name);
            saved = value != nullptr ? value : "";
        }
        setenv("DISPLAY", xvfb_.Name().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    void TearDown() override {
        for (const auto& [name, saved] : saved_) {
            if (saved.empty())
                unsetenv(name);
            else
                setenv(name, saved.c_str(), 1);
        }
        xvfb_.Stop();
        GameSample::TearDown();
    }

    // A screen larger than the game, so a window fits.
    test::TXvfb xvfb_{"1280x1024x24"};
    std::vector<std::pair<const char*, std::string>> saved_{{"DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};
};

TEST_F(GameDisplayMode, AltEnterLeavesTheFirstFullScreenStartForGood) {
    // A fresh user folder: full screen.
    if (!Start(true)) GTEST_SKIP() << "SDL cannot open a window on the X server";
    ExpectCleanRun();
    EXPECT_TRUE(g_run.fullscreenAtTitle);
    // Alt+Enter: a window.
    EXPECT_TRUE(g_run.toggled);
    EXPECT_FALSE(g_run.fullscreenAfterToggle) << log_;

    // The next start keeps the window; the title is the same.
    ASSERT_TRUE(Start(false));
    ExpectCleanRun();
    EXPECT_FALSE(g_run.fullscreenAtTitle);
    ASSERT_EQ(g_run.frame.size(), size_t(kWidth) * kHeight) << log_;
    const TRibbonSeen seen = SeeRibbon(g_run.frame);
    EXPECT_GE(seen.ribbon, seen.probes * 9 / 10) << "of " << seen.probes;
}

}  // namespace
}  // namespace CV50
