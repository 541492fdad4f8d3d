// The bundled game played end to end, as the title test runs it (the real
// hooks and assets on SDL's offscreen driver with a fixed step), with clicks
// injected through SDL: the title's play button switches to the room
// through the loading screen; hovering the key enlarges it; a click takes it
// up and a click on its slot puts it there, fades it out and darkens the room
// (once the hero has walked out), and the ending shows; its quit button ends the
// program with exit code 0. The room is saved as "room.png" beside this
// program (the README's picture).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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

namespace CV50 {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kGiveUpFrames = 1500;
// Frames from the click on the slot to the probe at the slot: the key stays there a second.
constexpr int kMoveFrames = 40;
// The slot, beside its keyhole (the cursor drawn at the mouse leaves the keyhole's probe clear).
constexpr int kSlotX = 632, kSlotY = 322;
constexpr uint32_t kKeyGold = 0xFFE8B830u;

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

bool WritePng(const fs::path& path, Pixels pixels) {
    for (uint32_t& p : pixels) p |= 0xFF000000u;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

int Channel(uint32_t p, int shift) { return int((p >> shift) & 255); }
int Distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(Channel(a, shift) - Channel(b, shift)));
    return d;
}

// Layer units to display pixels: the 800 x 600 screens fill the 1024 x 768 display.
int ToScreen(int layerUnits) { return int((float(layerUnits) + 0.5f) * 1.28f); }
uint32_t ScreenAt(const Pixels& frame, int layerX, int layerY) {
    return frame[size_t(ToScreen(layerY)) * kWidth + ToScreen(layerX)];
}

enum Step {
    kWaitTitle,
    kClickPlay,
    kWaitRoom,
    kHoverKey,
    kClickKey,
    kClickSlot,
    kMoving,
    kWaitEnding,
    kClickQuit,
    kQuitting,
};

// What a captured frame is probed for.
enum class Shot { kNone, kRoom, kHover, kMoved, kDarkening, kEnding };

struct TRun {
    int frames = 0;
    Step step = kWaitTitle;
    int stepFrame = 0;
    Shot shot = Shot::kNone;
    TTexturePtr capture;
    Pixels room, hover, moved, ending;
    // Frames drawn while the room darkens, and of them those black all over.
    int darkening = 0, black = 0;
    bool gaveUp = false;
    Step stuckAt = kWaitTitle;
    gamerun::TGameWalk walk;  // the intro before the title, the profiles screen before the room
};
TRun g_run;

orvel::Layer* Loaded(const char* name) {
    orvel::Layer* layer = orvel::FindLayer(name);
    return layer != nullptr && !layer->IsLoading() ? layer : nullptr;
}

bool QuitShown() {
    orvel::Layer* ending = Loaded("ending");
    orvel::Sprite* quit = ending != nullptr ? ending->FindSprite("quit") : nullptr;
    return quit != nullptr && quit->IsVisible();
}

// The engine reads the mouse position from SDL's mouse state, as from the
// system's cursor: a warp moves it there and queues the motion event.
void PushMotion(int layerX, int layerY) {
    if (TPlatform* platform = GetApplication()->GetPlatform())
        platform->Backend()->WarpCursor(ToScreen(layerX), ToScreen(layerY));
}

void PushButton(bool down, int layerX, int layerY) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = ToScreen(layerX);
    e.button.y = ToScreen(layerY);
    SDL_PushEvent(&e);
}

// A click over several frames: move there, press, release; true once released.
bool Click(int since, int layerX, int layerY) {
    if (since == 0) PushMotion(layerX, layerY);
    if (since == 2) PushButton(true, layerX, layerY);
    if (since == 4) PushButton(false, layerX, layerY);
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
        // As the quit button ends the game: a close would ask first.
        HvGame::EndGame();
        return;
    }
    switch (g_run.step) {
        case kWaitTitle:
            if (g_run.walk.ThroughIntro()) Next(kClickPlay);
            break;
        case kClickPlay:
            // The play button's middle.
            if (since >= 10 && Click(since - 10, 400, 400)) Next(kWaitRoom);
            break;
        case kWaitRoom:
            if (!g_run.walk.ThroughProfiles()) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 5) {
                g_run.shot = Shot::kRoom;
                Next(kHoverKey);
            }
            break;
        case kHoverKey:
            // Over the key's shaft; the growth takes 0.15 s.
            if (since == 1) PushMotion(230, 300);
            if (since == 20) {
                g_run.shot = Shot::kHover;
                Next(kClickKey);
            }
            break;
        case kClickKey:
            if (since == 1) PushButton(true, 230, 300);
            if (since == 3) {
                PushButton(false, 230, 300);
                Next(kClickSlot);
            }
            break;
        case kClickSlot:
            // The key is carried as the cursor until the slot takes it.
            if (since >= 2 && Click(since - 2, kSlotX, kSlotY)) Next(kMoving);
            break;
        case kMoving:
            if (since == kMoveFrames) {
                g_run.shot = Shot::kMoved;
                Next(kWaitEnding);
            }
            break;
        case kWaitEnding:
            if (Loaded("ending") == nullptr) {
                g_run.stepFrame = g_run.frames;
                g_run.shot = Shot::kDarkening;
            } else if (!QuitShown()) {
                // The quit button shows once the sky has played to its last page.
                g_run.stepFrame = g_run.frames;
            } else if (since == 5) {
                g_run.shot = Shot::kEnding;
                Next(kClickQuit);
            }
            break;
        case kClickQuit:
            if (since >= 2 && Click(since - 2, 400, 300)) Next(kQuitting);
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
        case Shot::kRoom: g_run.room = frame; break;
        case Shot::kHover: g_run.hover = frame; break;
        case Shot::kMoved: g_run.moved = frame; break;
        case Shot::kEnding: g_run.ending = frame; break;
        case Shot::kDarkening: {
            ++g_run.darkening;
            bool black = true;
            for (int y = 20; y < 600; y += 97)
                for (int x = 20; x < 800; x += 89) black = black && Distance(ScreenAt(frame, x, y), 0) <= 12;
            if (black) ++g_run.black;
            break;
        }
        case Shot::kNone: break;
    }
}

class GameRoom : public TProgramFolderTest {
protected:
    GameRoom() : TProgramFolderTest("hv_game_room_", TAssets::kBundled) {}
    void SetUp() override {
        TProgramFolderTest::SetUp();
        HvGame::ApplyGameDefaults();
        g_run = TRun();
    }
    void TearDown() override {
        g_run.capture.reset();
        SetConfig(ConfigKey::kFixedStep, "0");
        TProgramFolderTest::TearDown();
    }
};

TEST_F(GameRoom, FromTheTitleThroughTheRoomToTheEnding) {
    const TImage roomBack = ReadAssetPng("room/back.png");
    const TImage endingBack = ReadAssetPng("ending/back.png");
    const TImage quit = ReadAssetPng("ending/quit.png");
    ASSERT_EQ(roomBack.width, 800);
    ASSERT_EQ(endingBack.width, 800);
    ASSERT_EQ(quit.width, 200);

    const int exitCode = EngineMain(nullptr, nullptr, "--multiple options=fixedstep=1", 1, &Init, &Event, &Draw,
                                    &Update, &Shutdown, false);
    const std::string log = LogText();
    if (exitCode != 0 && log.find("Main window could not be created") != std::string::npos)
        GTEST_SKIP() << "no video driver";

    // The quit button ended the program, cleanly.
    EXPECT_FALSE(g_run.gaveUp) << "stuck at step " << g_run.stuckAt << "\n" << log;
    EXPECT_EQ(exitCode, 0) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;

    // The room over the title: its wall where the title's logo is, the key, the slot's keyhole.
    ASSERT_FALSE(g_run.room.empty());
    EXPECT_TRUE(WritePng(fs::read_symlink("/proc/self/exe").parent_path() / "room.png", g_run.room));
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{400, 150}, {40, 40}, {600, 300}, {720, 520}})
        EXPECT_LE(Distance(ScreenAt(g_run.room, x, y), roomBack.At(x, y)), 12) << x << "," << y;
    EXPECT_LE(Distance(ScreenAt(g_run.room, 230, 300), kKeyGold), 24);
    // Just outside the key's right edge (x 260): the wall, until the pointer is over the key.
    EXPECT_LE(Distance(ScreenAt(g_run.room, 263, 300), roomBack.At(263, 300)), 12);
    ASSERT_FALSE(g_run.hover.empty());
    EXPECT_LE(Distance(ScreenAt(g_run.hover, 263, 300), kKeyGold), 24);

    // After the click on the slot the key sits there, and its old place shows the wall.
    ASSERT_FALSE(g_run.moved.empty());
    EXPECT_LE(Distance(ScreenAt(g_run.moved, 600, 300), kKeyGold), 24);
    EXPECT_LE(Distance(ScreenAt(g_run.moved, 200, 300), roomBack.At(200, 300)), 12);

    // The room went dark before the ending showed.
    EXPECT_GT(g_run.darkening, 30);
    EXPECT_GE(g_run.black, 1);

    // The ending: its night sky and the quit button.
    ASSERT_FALSE(g_run.ending.empty());
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{40, 40}, {760, 200}, {60, 560}})
        EXPECT_LE(Distance(ScreenAt(g_run.ending, x, y), endingBack.At(x, y)), 12) << x << "," << y;
    EXPECT_LE(Distance(ScreenAt(g_run.ending, 330, 300), quit.At(30, 32)), 16);
}

}  // namespace
}  // namespace CV50
