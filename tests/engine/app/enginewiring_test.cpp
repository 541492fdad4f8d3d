// The engine started as the program starts it (EngineMain on SDL's offscreen
// driver): configuration writes and the Alt+F1 key reach the platform and the
// renderer, and the statistics overlay is seen in the pixels the renderer
// captures; the text calibration waits until after the first frame.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/enginemain.h"
#include "engine/app/platformdata.h"
#include "engine/app/singleinstance.h"
#include "engine/app/windowmanager.h"
#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/vpath.h"
#include "engine/app/minivecdevice.h"
#include "engine/render/renderer.h"
#include "engine/render/surfacetexture.h"
#include "tests/sdlevents.h"
#include "tests/programfolder.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 800, kHeight = 600;
// Where the statistics overlay draws its text.
constexpr int kOverlayRight = 320, kOverlayBottom = 64;
constexpr int kGiveUpFrames = 600;

struct TScaleSeen {
    float platform = 0.0f;
    float text = 0.0f;
    int cursorX = -1, cursorY = -1;
};

// What the hooks saw during the run.
struct TWiringRun {
    int frames = 0;
    TScaleSeen fromCommandLine;
    TScaleSeen fromSetConfig;
    // Captured frames: overlay off, on (after Alt+F1), off again (after Alt+F1).
    std::vector<std::vector<uint32_t>> shots;
    std::vector<bool> overlayAtShot;
    TTexturePtr capture;
    bool shotWanted = false;
    int togglesSent = 0;
    bool closing = false;
    // The renderer's viewport stack at the init hook's end and at the first frame.
    size_t depthAfterInit = 0;
    size_t depthAtFirstFrame = 0;
};
TWiringRun gRun;

TScaleSeen SeeScale() {
    TPlatform* platform = GetApplication()->GetPlatform();
    TScaleSeen seen;
    seen.platform = platform->Display().viewportScale;
    seen.text = TRendererMiniVecDevice().GetViewportScale();
    platform->SetCursorPos(100, 40);
    platform->Backend()->GetCursorPos(seen.cursorX, seen.cursorY);
    return seen;
}

bool OverlayOn() { return GetRenderer()->GetDrawState()->overlayOn; }

bool Init(const char*) {
    GetApplication()->SetDisplayMode(kWidth, kHeight, false, false, 0);
    gRun.depthAfterInit = GetRenderer()->GetViewportDepth();
    return true;
}
bool Event(EngineEvent* event) {
    if (event->type == kEventClose) GetApplication()->PostQuit(0);
    return true;
}

// The game's own update and draw: the window manager's.
void Update(float seconds) {
    GetApplication()->GetWindowManager()->Update(seconds);
    ++gRun.frames;
    if (gRun.closing) return;
    if (gRun.frames == 1) {
        gRun.depthAtFirstFrame = GetRenderer()->GetViewportDepth();
        gRun.fromCommandLine = SeeScale();
        SetConfig(TString("viewportscale"), TString("0.5"));
        gRun.fromSetConfig = SeeScale();
        // Back to one game pixel per window pixel for the pictures below.
        SetConfig(TString("viewportscale"), TString("1"));
    }
    const size_t shots = gRun.shots.size();
    const bool waiting = gRun.shotWanted || gRun.capture;
    if (!waiting && gRun.frames >= 3) {
        // Shot n is taken once n toggles have reached the renderer.
        if (shots == 3) {
            gRun.closing = true;
        } else if (gRun.togglesSent < int(shots)) {
            PushAltKey(SDL_SCANCODE_F1, SDLK_F1);
            ++gRun.togglesSent;
        } else if (OverlayOn() == (shots % 2 == 1)) {
            gRun.shotWanted = true;
        }
    }
    if (gRun.closing || gRun.frames >= kGiveUpFrames) {
        gRun.closing = true;
        GetApplication()->GetPlatform()->Backend()->PostMessage(sys::SysMessage{sys::kMsgClose});
    }
}

void Draw() {
    GetApplication()->GetWindowManager()->Draw();
    TRenderer* renderer = GetRenderer();
    // The renderer lets go of the capture texture once it holds a frame.
    if (gRun.capture && !renderer->GetCaptureTexture()) {
        std::vector<uint32_t> pixels;
        uint32_t* bits = nullptr;
        int pitch = 0;
        if (gRun.capture->Lock(&bits, &pitch, kLockReadOnly)) {
            pixels.resize(size_t(kWidth) * kHeight);
            for (int y = 0; y < kHeight; ++y)
                std::copy_n(bits + size_t(y) * pitch, kWidth, &pixels[size_t(y) * kWidth]);
            gRun.capture->Unlock();
        }
        gRun.shots.push_back(std::move(pixels));
        gRun.overlayAtShot.push_back(OverlayOn());
        gRun.capture.reset();
    }
    if (gRun.shotWanted && !gRun.capture) {
        gRun.shotWanted = false;
        gRun.capture = CreateSurfaceTexture(kWidth, kHeight, false, kTexturePlain, true, true);
        renderer->SetCaptureTexture(gRun.capture);
        if (!renderer->GetCaptureTexture()) gRun.capture.reset();
    }
}

void Shutdown() { gRun.capture.reset(); }

// Red text pixels inside the overlay's box.
int OverlayTextPixels(const std::vector<uint32_t>& pixels) {
    int count = 0;
    for (int y = 0; y < kOverlayBottom; ++y) {
        for (int x = 0; x < kOverlayRight; ++x) {
            const uint32_t p = pixels[size_t(y) * kWidth + x];
            if (((p >> 16) & 255) > 128 && ((p >> 8) & 255) < 96) ++count;
        }
    }
    return count;
}

// Where the text rasteriser's calibration rounds fall in a run: counted after
// the init hook's display mode, at the first and second frames' updates, and
// right after a later display-mode change.
struct TCalibrationRun {
    std::function<std::string()> logText;
    std::vector<size_t> rounds;
    int frames = 0;
};
TCalibrationRun gCalibration;

void NoteCalibrationRounds() {
    const std::string log = gCalibration.logText();
    size_t n = 0;
    for (size_t at = log.find("TEXT CALIBRATION pass 1"); at != std::string::npos;
         at = log.find("TEXT CALIBRATION pass 1", at + 1))
        ++n;
    gCalibration.rounds.push_back(n);
}

bool InitAndNoteCalibration(const char*) {
    GetApplication()->SetDisplayMode(kWidth, kHeight, false, false, 0);
    NoteCalibrationRounds();
    return true;
}

void UpdateAndNoteCalibration(float seconds) {
    GetApplication()->GetWindowManager()->Update(seconds);
    ++gCalibration.frames;
    if (gCalibration.frames <= 2) NoteCalibrationRounds();
    if (gCalibration.frames == 2) {
        GetApplication()->SetDisplayMode(kWidth / 2, kHeight / 2, false, false, 0);
        NoteCalibrationRounds();
    }
    if (gCalibration.frames == 3 || gCalibration.frames >= kGiveUpFrames)
        GetApplication()->GetPlatform()->Backend()->PostMessage(sys::SysMessage{sys::kMsgClose});
}

void DrawWindows() { GetApplication()->GetWindowManager()->Draw(); }

class EngineWiring : public TProgramFolderTest {
protected:
    EngineWiring() : TProgramFolderTest("hv_wiring_", TAssets::kEmpty) {}
    void SetUp() override {
        TProgramFolderTest::SetUp();
        gRun = TWiringRun();
    }
};

// "--axtest" embeds the program (text then follows the viewport scale);
// "-pq=" keeps the log and the data folders of an embedded program.
TEST_F(EngineWiring, ViewportScaleAndAltF1ReachThePlatformAndTheRenderer) {
    const int exitCode = EngineMain(nullptr, nullptr, "--multiple --axtest -pq=1 options=viewportscale=2", 1, &Init,
                                    &Event, &Draw, &Update, &Shutdown, false);
    const std::string log = LogText();
    if (exitCode != 0 && log.find("Main window could not be created") != std::string::npos)
        GTEST_SKIP() << "no video driver";
    EXPECT_EQ(exitCode, 0) << log;
    EXPECT_LT(gRun.frames, kGiveUpFrames) << log;
    // Start-up pushes the viewport it found between the init hook and the frame loop.
    EXPECT_EQ(gRun.depthAtFirstFrame, gRun.depthAfterInit + 1) << log;

    // "options=viewportscale=2": cursor and text scale by 2.
    EXPECT_FLOAT_EQ(gRun.fromCommandLine.platform, 2.0f);
    EXPECT_FLOAT_EQ(gRun.fromCommandLine.text, 2.0f);
    EXPECT_EQ(gRun.fromCommandLine.cursorX, 200);
    EXPECT_EQ(gRun.fromCommandLine.cursorY, 80);
    // SetConfig("viewportscale", "0.5") while running.
    EXPECT_FLOAT_EQ(gRun.fromSetConfig.platform, 0.5f);
    EXPECT_FLOAT_EQ(gRun.fromSetConfig.text, 0.5f);
    EXPECT_EQ(gRun.fromSetConfig.cursorX, 50);
    EXPECT_EQ(gRun.fromSetConfig.cursorY, 20);

    // Alt+F1 turns the overlay on, and again off: its text shows only in between.
    ASSERT_EQ(gRun.shots.size(), 3u) << log;
    EXPECT_EQ(gRun.overlayAtShot, (std::vector<bool>{false, true, false}));
    for (const auto& shot : gRun.shots) ASSERT_EQ(shot.size(), size_t(kWidth) * kHeight);
    EXPECT_EQ(OverlayTextPixels(gRun.shots[0]), 0);
    EXPECT_GT(OverlayTextPixels(gRun.shots[1]), 500);
    EXPECT_EQ(OverlayTextPixels(gRun.shots[2]), 0);
}

// The first frame waits for no text calibration: the rasteriser is made, and
// calibrates, after the first present and before the second frame; a later
// display-mode change calibrates it again at once.
TEST_F(EngineWiring, TextCalibrationFallsBetweenTheFirstAndSecondFrames) {
    gCalibration = TCalibrationRun();
    gCalibration.logText = [this] { return LogText(); };
    const int exitCode =
        EngineMain(nullptr, nullptr, "--multiple options=debugtextcalibration=1", 1, &InitAndNoteCalibration, &Event,
                   &DrawWindows, &UpdateAndNoteCalibration, &Shutdown, false);
    SetConfig(TString("debugtextcalibration"), TString());
    const std::string log = LogText();
    if (exitCode != 0 && log.find("Main window could not be created") != std::string::npos)
        GTEST_SKIP() << "no video driver";
    EXPECT_EQ(exitCode, 0) << log;
    // After init, at frame 1, at frame 2, after the new display mode.
    EXPECT_EQ(gCalibration.rounds, (std::vector<size_t>{0, 0, 1, 2})) << log;
}

}  // namespace
}  // namespace CV50
