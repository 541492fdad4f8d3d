// The bundled game end to end: the real hooks and assets run in this process
// on SDL's offscreen driver; the start screen is captured through the
// renderer, checked against the layout its script gives, saved as
// "startscreen.png" beside this program, and a click injected through SDL on
// the quit button ends the program with exit code 0.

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
#include "engine/app/modalwindow.h"
#include "engine/app/singleinstance.h"
#include "engine/app/windowmanager.h"
#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/vpath.h"
#include "engine/render/renderer.h"
#include "engine/render/surfacetexture.h"
#include "game/gamehooks.h"
#include "tests/programfolder.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// Where "scripts/startscreen.lua" places its windows, in screen pixels.
constexpr TRect kDialog{212, 144, 812, 624};
constexpr TRect kTitleBox{kDialog.left + 20, kDialog.top + 16, kDialog.left + 580, kDialog.top + 80};
constexpr int kPictureX = kDialog.left + 30, kPictureY = kDialog.top + 100;
// Frames drawn with the dialog up before the capture, and the most frames
// the run may take before the test gives up and closes the window itself.
constexpr int kSettleFrames = 5;
constexpr int kGiveUpFrames = 2000;

struct TRun {
    int frames = 0;
    int dialogFrames = 0;
    bool captureAsked = false;
    bool captured = false;
    TTexturePtr capture;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, row by row
    int width = 0, height = 0;
    TRect titleRect, pictureRect, quitRect;
    TString focusName;
    int clickFrame = -1;
    int shutdownFrame = -1;
    bool gaveUp = false;
};
TRun g_run;

TModalWindow* Dialog() {
    TApplication* app = GetApplication();
    TWindowManager* manager = app != nullptr ? app->GetWindowManager() : nullptr;
    TModalWindow* top = manager != nullptr ? manager->GetTopModal() : nullptr;
    return top != nullptr && top->FindByName(TString("quit")) != nullptr ? top : nullptr;
}

// A press or release of the left button, as SDL reports it. The platform
// takes the position from SDL's mouse state, which the warp set.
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

bool Init(const char* commandLine) { return HvGame::OnAppInit(commandLine); }
bool Event(EngineEvent* event) { return HvGame::OnAppMessage(event); }

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    ++g_run.frames;
    if (g_run.frames >= kGiveUpFrames && !g_run.gaveUp) {
        // Something is stuck: close as the player would, so the test ends.
        g_run.gaveUp = true;
        if (TPlatform* platform = GetApplication()->GetPlatform())
            platform->Backend()->PostMessage(sys::SysMessage{sys::kMsgClose});
        return;
    }
    TModalWindow* dialog = Dialog();
    if (dialog == nullptr) return;
    if (!g_run.captureAsked && ++g_run.dialogFrames >= kSettleFrames) {
        g_run.captureAsked = true;
        g_run.titleRect = dialog->FindByName(TString("title"))->GetScreenRect();
        g_run.pictureRect = dialog->FindByName(TString("picture"))->GetScreenRect();
        g_run.quitRect = dialog->FindByName(TString("quit"))->GetScreenRect();
        TWindow* focus = GetApplication()->GetWindowManager()->GetFocus();
        g_run.focusName = focus != nullptr ? focus->GetName() : TString("(none)");
    }
    if (g_run.captured && g_run.clickFrame < 0) {
        const int x = (g_run.quitRect.left + g_run.quitRect.right) / 2;
        const int y = (g_run.quitRect.top + g_run.quitRect.bottom) / 2;
        GetApplication()->GetPlatform()->Backend()->WarpCursor(x, y);
        PushButton(true, x, y);
        PushButton(false, x, y);
        g_run.clickFrame = g_run.frames;
    }
}

void Draw() {
    TRenderer* renderer = GetRenderer();
    const bool capturing = g_run.captureAsked && !g_run.captured && renderer != nullptr;
    if (capturing && !g_run.capture) {
        g_run.capture = CreateSurfaceTexture(1024, 768, false, kTexturePlain, true, true);
        renderer->SetCaptureTexture(g_run.capture);
        if (!renderer->GetCaptureTexture()) g_run.capture.reset();
    }
    HvGame::OnAppDraw();
    // The renderer lets go of the capture texture once it holds the frame.
    if (capturing && g_run.capture && !renderer->GetCaptureTexture()) {
        g_run.captured = true;
        uint32_t* bits = nullptr;
        int pitch = 0;
        g_run.width = int(g_run.capture->GetWidth());
        g_run.height = int(g_run.capture->GetHeight());
        if (g_run.capture->Lock(&bits, &pitch, kLockReadOnly)) {
            g_run.pixels.resize(size_t(g_run.width) * g_run.height);
            for (int y = 0; y < g_run.height; ++y)
                std::copy_n(bits + size_t(y) * pitch, g_run.width, &g_run.pixels[size_t(y) * g_run.width]);
            g_run.capture->Unlock();
        }
        g_run.capture.reset();
    }
}

void Shutdown() {
    g_run.shutdownFrame = g_run.frames;
    HvGame::OnAppShutdown();
}

// Decodes a PNG as 0xAARRGGBB pixels.
bool ReadPng(const fs::path& path, std::vector<uint32_t>& pixels, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;  // little-endian words read as 0xAARRGGBB
    pixels.assign(size_t(image.width) * image.height, 0);
    width = int(image.width);
    height = int(image.height);
    return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

bool WritePng(const fs::path& path, const std::vector<uint32_t>& pixels, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

int Red(uint32_t p) { return int((p >> 16) & 255); }
int Green(uint32_t p) { return int((p >> 8) & 255); }
int Blue(uint32_t p) { return int(p & 255); }

class GameStartScreen : public TProgramFolderTest {
protected:
    GameStartScreen() : TProgramFolderTest("hv_game_e2e_", TAssets::kBundled) {}
    void SetUp() override {
        TProgramFolderTest::SetUp();
        HvGame::ApplyGameDefaults();
    }
};

TEST_F(GameStartScreen, ShowsTheDialogAndQuitsOnTheQuitButton) {
    g_run = TRun();
    const int exitCode = EngineMain(nullptr, nullptr, "--multiple", 1, &Init, &Event, &Draw, &Update, &Shutdown, false);
    const std::string log = LogText();
    if (exitCode != 0 && log.find("Main window could not be created") != std::string::npos)
        GTEST_SKIP() << "no video driver";

    // The click on the quit button ended the program, soon after it was made.
    EXPECT_EQ(exitCode, 0) << log;
    EXPECT_FALSE(g_run.gaveUp) << log;
    ASSERT_TRUE(g_run.captured) << log;
    ASSERT_GE(g_run.clickFrame, 0);
    EXPECT_LE(g_run.shutdownFrame - g_run.clickFrame, 3);
    EXPECT_EQ(log.find("#####"), std::string::npos) << "a label is missing from strings.xml\n" << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;

    // The name entry takes the keys from the start.
    EXPECT_EQ(g_run.focusName, TString("playername"));
    // The windows stand where the script puts them.
    EXPECT_EQ(g_run.titleRect, kTitleBox);
    EXPECT_EQ(g_run.pictureRect, TRect(kPictureX, kPictureY, kPictureX + 240, kPictureY + 180));
    ASSERT_EQ(g_run.width, 1024);
    ASSERT_EQ(g_run.height, 768);
    ASSERT_EQ(g_run.pixels.size(), size_t(1024 * 768));
    // Kept beside this program: the picture of the start screen the README shows.
    for (uint32_t& p : g_run.pixels) p |= 0xFF000000u;
    EXPECT_TRUE(
        WritePng(fs::read_symlink("/proc/self/exe").parent_path() / "startscreen.png", g_run.pixels, 1024, 768));
    auto at = [](int x, int y) { return g_run.pixels[size_t(y) * g_run.width + x]; };

    // The title's light text lies inside its box: the panel around it is dark blue.
    int inside = 0;
    int outside = 0;
    for (int y = kDialog.top + 4; y < kDialog.top + 96; ++y) {
        for (int x = kDialog.left + 4; x < kDialog.right - 4; ++x) {
            if (Red(at(x, y)) <= 150) continue;
            const bool inBox = x >= kTitleBox.left && x < kTitleBox.right && y >= kTitleBox.top && y < kTitleBox.bottom;
            (inBox ? inside : outside) += 1;
        }
    }
    EXPECT_GT(inside, 300) << "no title text drawn";
    EXPECT_EQ(outside, 0) << "title text outside its box";

    // The picture, pixel for pixel where the script placed it, and the dark panel right around it.
    std::vector<uint32_t> picture;
    int pw = 0, ph = 0;
    ASSERT_TRUE(ReadPng(fs::path(HV_SOURCE_DIR) / "assets/images/picture.png", picture, pw, ph));
    ASSERT_EQ(pw, 240);
    ASSERT_EQ(ph, 180);
    int matching = 0;
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
            const uint32_t want = picture[size_t(y) * pw + x], got = at(kPictureX + x, kPictureY + y);
            if (std::abs(Red(want) - Red(got)) <= 8 && std::abs(Green(want) - Green(got)) <= 8 &&
                std::abs(Blue(want) - Blue(got)) <= 8)
                ++matching;
        }
    }
    EXPECT_GE(matching, pw * ph * 98 / 100);
    for (int x = kPictureX - 2; x < kPictureX + pw + 2; ++x) {
        EXPECT_LT(Red(at(x, kPictureY - 2)), 120) << x;
        EXPECT_LT(Red(at(x, kPictureY + ph + 1)), 120) << x;
    }
}

}  // namespace
}  // namespace CV50
