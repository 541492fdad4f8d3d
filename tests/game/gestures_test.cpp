// The bundled game's gestures end to end (the real hooks and assets on SDL's
// offscreen driver with a fixed step, input through SDL): holding still on
// the title's logo dims it to half; in the room a press on the curtain moved
// 100 pixels left and released swipes it away; after a jump onto the door
// knocker (which resets the recognisers) one click leaves it, a second click
// knocks and fades it out. With metrics on, the room's visit and the key's
// click go into the play session's line of "metrics.txt".

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <png.h>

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
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"
#include "tests/programfolder.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kGiveUpFrames = 1500;
// Where the pointer goes: the logo's middle, the curtain's right part, the
// knocker's plate, the key's shaft (layer units).
constexpr int kLogoX = 400, kLogoY = 150;
constexpr int kCurtainX = 240, kCurtainY = 140;
constexpr int kKnockerX = 487, kKnockerY = 168;
constexpr int kKeyX = 230, kKeyY = 300;
// The knocker's probe: on its plate above and right of the pointer, clear of
// the room's cursor, which is drawn from the mouse down and to the right, and
// of the firefly (8 units about the pointer), which shows once the knocker is gone.
constexpr int kKnockerProbeX = kKnockerX + 10, kKnockerProbeY = kKnockerY - 6;

using Pixels = std::vector<uint32_t>;  // 0xAARRGGBB, row by row

struct TImage {
    Pixels pixels;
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

// Straight-alpha "over" with the top pixel's alpha scaled by alpha / 255.
uint32_t Over(uint32_t top, uint32_t below, int alpha) {
    const int a = Channel(top, 24) * alpha / 255;
    uint32_t out = 0xFF000000u;
    for (int shift : {0, 8, 16})
        out |= uint32_t((Channel(top, shift) * a + Channel(below, shift) * (255 - a) + 127) / 255) << shift;
    return out;
}

// Layer units to display pixels: the 800 x 600 screens fill the 1024 x 768 display.
int ToScreen(int layerUnits) { return int((float(layerUnits) + 0.5f) * 1.28f); }
uint32_t ScreenAt(const Pixels& frame, int layerX, int layerY) {
    return frame[size_t(ToScreen(layerY)) * kWidth + ToScreen(layerX)];
}

enum Step {
    kWaitTitle,
    kHoldLogo,
    kClickPlay,
    kWaitRoom,
    kSwipeCurtain,
    kKnockOnce,
    kKnockTwice,
    kClickKey,
    kQuitting,
};

enum class Shot { kNone, kTitle, kHeld, kRoom, kSwiped, kKnockedOnce, kKnockedTwice };

struct TRun {
    int frames = 0;
    Step step = kWaitTitle;
    int stepFrame = 0;
    Shot shot = Shot::kNone;
    TTexturePtr capture;
    Pixels title, held, room, swiped, knockedOnce, knockedTwice;
    bool gaveUp = false;
    Step stuckAt = kWaitTitle;
    gamerun::TGameWalk walk;  // the intro before the title, the profiles screen before the room
};
TRun g_run;

orvel::Layer* Loaded(const char* name) {
    orvel::Layer* layer = orvel::FindLayer(name);
    return layer != nullptr && !layer->IsLoading() ? layer : nullptr;
}

// The engine reads the mouse position from SDL's mouse state: a warp moves it
// there and queues the motion event. In display pixels.
void WarpTo(int x, int y) {
    if (TPlatform* platform = GetApplication()->GetPlatform()) platform->Backend()->WarpCursor(x, y);
}
void PushMotion(int layerX, int layerY) { WarpTo(ToScreen(layerX), ToScreen(layerY)); }

void PushButton(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

// Ends the game as its quit button does: a window close now asks first.
void PushQuit() { HvGame::EndGame(); }

// A click over several frames: move there, press, release; true once released.
// A step's first Update sees since 1.
bool Click(int since, int layerX, int layerY, bool move = true) {
    if (since == 0 && move) PushMotion(layerX, layerY);
    if (since == 2) PushButton(true, ToScreen(layerX), ToScreen(layerY));
    if (since == 4) PushButton(false, ToScreen(layerX), ToScreen(layerY));
    return since >= 4;
}

void Next(Step step) {
    g_run.step = step;
    g_run.stepFrame = g_run.frames;
}

bool Init(const char* commandLine) { return HvGame::OnAppInit(commandLine); }
bool Event(EngineEvent* event) { return HvGame::OnAppMessage(event); }
void Shutdown() { HvGame::OnAppShutdown(); }

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    ++g_run.frames;
    const int since = g_run.frames - g_run.stepFrame;
    if (g_run.step == kQuitting) return;
    if (g_run.frames >= kGiveUpFrames) {
        g_run.gaveUp = true;
        g_run.stuckAt = g_run.step;
        Next(kQuitting);
        PushQuit();
        return;
    }
    switch (g_run.step) {
        case kWaitTitle:
            if (!g_run.walk.ThroughIntro()) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 65) {  // past the title's one-second fade in
                g_run.shot = Shot::kTitle;
                Next(kHoldLogo);
            }
            break;
        case kHoldLogo:
            // A still press: the hold comes after 0.4 s, its fade takes 0.2 s.
            if (since == 1) PushMotion(kLogoX, kLogoY);
            if (since == 3) PushButton(true, ToScreen(kLogoX), ToScreen(kLogoY));
            if (since == 3 + 42) g_run.shot = Shot::kHeld;
            if (since == 3 + 44) {
                PushButton(false, ToScreen(kLogoX), ToScreen(kLogoY));
                Next(kClickPlay);
            }
            break;
        case kClickPlay:
            if (since >= 5 && Click(since - 5, 400, 400)) Next(kWaitRoom);
            break;
        case kWaitRoom:
            if (!g_run.walk.ThroughProfiles()) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 5) {
                g_run.shot = Shot::kRoom;
                Next(kSwipeCurtain);
            }
            break;
        case kSwipeCurtain: {
            // Pressed on the curtain, 10 display pixels left per frame for 100, released.
            const int x = ToScreen(kCurtainX), y = ToScreen(kCurtainY);
            if (since == 1) WarpTo(x, y);
            if (since == 3) PushButton(true, x, y);
            if (since >= 4 && since <= 13) WarpTo(x - 10 * (since - 3), y);
            if (since == 15) PushButton(false, x - 100, y);
            // The move takes 0.5 s.
            if (since == 15 + 40) {
                g_run.shot = Shot::kSwiped;
                Next(kKnockOnce);
            }
            break;
        }
        case kKnockOnce:
            // The jump onto the knocker resets the recognisers: one click is no knock.
            if (since >= 2 && Click(since - 2, kKnockerX, kKnockerY) && since == 2 + 4 + 30) {
                g_run.shot = Shot::kKnockedOnce;
                Next(kKnockTwice);
            }
            break;
        case kKnockTwice:
            // The fade takes 0.3 s.
            if (Click(since, kKnockerX, kKnockerY, false) && since == 4 + 30) {
                g_run.shot = Shot::kKnockedTwice;
                Next(kClickKey);
            }
            break;
        case kClickKey:
            if (since >= 1 && Click(since - 1, kKeyX, kKeyY) && since == 1 + 4 + 5) {
                Next(kQuitting);
                PushQuit();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() {
    TRenderer* renderer = GetRenderer();
    const Shot shot = g_run.shot;
    const bool capturing = shot != Shot::kNone && renderer != nullptr;
    if (capturing) {
        g_run.capture = CreateSurfaceTexture(kWidth, kHeight, false, kTexturePlain, true, true);
        renderer->SetCaptureTexture(g_run.capture);
    }
    HvGame::OnAppDraw();
    g_run.shot = Shot::kNone;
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
    switch (shot) {
        case Shot::kTitle: g_run.title = frame; break;
        case Shot::kHeld: g_run.held = frame; break;
        case Shot::kRoom: g_run.room = frame; break;
        case Shot::kSwiped: g_run.swiped = frame; break;
        case Shot::kKnockedOnce: g_run.knockedOnce = frame; break;
        case Shot::kKnockedTwice: g_run.knockedTwice = frame; break;
        case Shot::kNone: break;
    }
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    for (std::string field; std::getline(s, field, ',');) fields.push_back(field);
    return fields;
}

class GameGestures : public TProgramFolderTest, public ::testing::WithParamInterface<bool> {
protected:
    GameGestures() : TProgramFolderTest("hv_game_gestures_", TAssets::kBundled) {}
    void SetUp() override {
        TProgramFolderTest::SetUp();
        HvGame::ApplyGameDefaults();
        g_run = TRun();
    }
    void TearDown() override {
        g_run.capture.reset();
        SetConfig(ConfigKey::kFixedStep, "0");
        SetConfig(TString("glimmet"), TString(""));
        TProgramFolderTest::TearDown();
    }
    // The "play" lines of every "metrics.txt" under the data folder.
    std::vector<std::string> PlayLines() const {
        std::vector<std::string> lines;
        for (const auto& entry : fs::recursive_directory_iterator(root_ / "data")) {
            if (entry.path().filename() != "metrics.txt") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.rfind("play,", 0) == 0) lines.push_back(line);
            }
        }
        return lines;
    }
};

// The parameter: metrics on (options=glimmet=1, as settings.xml would set it).
TEST_P(GameGestures, HoldSwipeAndKnockThroughTheTitleAndTheRoom) {
    const bool metrics = GetParam();
    const TImage titleBack = ReadAssetPng("title/back.png");
    const TImage logo = ReadAssetPng("title/logo.png");
    const TImage roomBack = ReadAssetPng("room/back.png");
    const TImage curtain = ReadAssetPng("room/curtain.png");
    const TImage knocker = ReadAssetPng("room/knocker.png");
    ASSERT_EQ(logo.width, 400);
    ASSERT_EQ(curtain.width, 120);
    ASSERT_EQ(knocker.width, 60);

    if (metrics) SetConfig(TString("glimmet"), TString("1"));
    const int exitCode = EngineMain(nullptr, nullptr, "--multiple options=fixedstep=1", 1, &Init, &Event, &Draw,
                                    &Update, &Shutdown, false);
    const std::string log = LogText();
    if (exitCode != 0 && log.find("Main window could not be created") != std::string::npos)
        GTEST_SKIP() << "no video driver";
    EXPECT_FALSE(g_run.gaveUp) << "stuck at step " << g_run.stuckAt << "\n" << log;
    EXPECT_EQ(exitCode, 0) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;

    // The logo (400 x 120 about (400, 150)) in full, then at half after the hold.
    ASSERT_FALSE(g_run.title.empty());
    ASSERT_FALSE(g_run.held.empty());
    const uint32_t logoPixel = logo.At(200, 60);
    EXPECT_LE(Distance(ScreenAt(g_run.title, kLogoX, kLogoY), Over(logoPixel, titleBack.At(kLogoX, kLogoY), 255)), 12);
    EXPECT_LE(Distance(ScreenAt(g_run.held, kLogoX, kLogoY), Over(logoPixel, titleBack.At(kLogoX, kLogoY), 128)), 12);

    // The curtain (120 x 160 about (200, 140)) hangs in the room, and after the
    // swipe its place shows the room's wall.
    ASSERT_FALSE(g_run.room.empty());
    EXPECT_LE(Distance(ScreenAt(g_run.room, 200, 140), Over(curtain.At(60, 80), roomBack.At(200, 140), 255)), 12);
    ASSERT_FALSE(g_run.swiped.empty());
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{200, 140}, {150, 100}, {250, 200}})
        EXPECT_LE(Distance(ScreenAt(g_run.swiped, x, y), roomBack.At(x, y)), 12) << x << "," << y;

    // The knocker (60 x 80 about (495, 200)): still there after one click, gone after two.
    constexpr int px = kKnockerProbeX, py = kKnockerProbeY;
    const uint32_t plate = Over(knocker.At(px - 465, py - 160), roomBack.At(px, py), 255);
    EXPECT_GT(Distance(plate, roomBack.At(px, py)), 40);
    EXPECT_LE(Distance(ScreenAt(g_run.room, px, py), plate), 12);
    ASSERT_FALSE(g_run.knockedOnce.empty());
    EXPECT_LE(Distance(ScreenAt(g_run.knockedOnce, px, py), plate), 12);
    ASSERT_FALSE(g_run.knockedTwice.empty());
    EXPECT_LE(Distance(ScreenAt(g_run.knockedTwice, px, py), roomBack.At(px, py)), 12);

    // The play session's line: the room visited once, the pointer where the key was clicked.
    const std::vector<std::string> play = PlayLines();
    if (!metrics) {
        EXPECT_TRUE(play.empty());
        return;
    }
    ASSERT_EQ(play.size(), 1u) << log;
    const std::vector<std::string> fields = Fields(play.front());
    ASSERT_EQ(fields.size(), 8u) << play.front();
    EXPECT_NEAR(std::stoi(fields[4]), g_run.frames / 60, 1) << play.front();
    EXPECT_EQ(fields[5], "1") << play.front();
    EXPECT_EQ(fields[6], std::to_string(ToScreen(kKeyX))) << play.front();
    EXPECT_EQ(fields[7], std::to_string(ToScreen(kKeyY))) << play.front();
}

INSTANTIATE_TEST_SUITE_P(Game, GameGestures, ::testing::Bool());

}  // namespace
}  // namespace CV50
