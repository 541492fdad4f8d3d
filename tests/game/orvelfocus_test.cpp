// The game's hooks end to end on SDL's offscreen driver with a fixed step:
// a main script that pushes the modal window "Orvel" holding the
// OrvelWindow, a focus loss injected through SDL, the frame captured through
// the renderer, the sound's master volume while the focus is away (the
// configuration's lost-focus volume) and back, and a close that ends the
// program with exit code 0.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/modalwindow.h"
#include "engine/app/singleinstance.h"
#include "engine/app/windowmanager.h"
#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/vpath.h"
#include "engine/sound/soundmanager.h"
#include "framework/game/orvelwindow.h"
#include "framework/sound/audio.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

namespace fs = std::filesystem;

// The fixture's lost-focus colour, opaque.
constexpr int kDimRed = 40, kDimGreen = 160, kDimBlue = 90;
constexpr int kGiveUpFrames = 600;
// The fixture's lost-focus volume, of 255.
constexpr int kLostFocusVolume = 64;

struct TRun {
    int frames = 0;
    bool orvelMade = false;
    // Step of the scenario: 0 focused, 1 focus lost, 2 capture asked (lost), 3 focus back, 4 capture asked, 5 closing.
    int step = 0;
    int stepFrame = 0;
    bool captureAsked = false;
    uint32_t lostCentre = 0, backCentre = 0;
    // The master volume while the focus is lost and once it is back; whether the audio had started.
    float lostMaster = -1.0f, backMaster = -1.0f;
    bool audioStarted = false;
    bool gaveUp = false;
};
TRun gRun;

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    ++gRun.frames;
    if (gRun.frames >= kGiveUpFrames && !gRun.gaveUp) {
        gRun.gaveUp = true;
        hvgame::EndGame();
        return;
    }
    TWindowManager* manager = GetApplication()->GetWindowManager();
    TModalWindow* top = manager->GetTopModal();
    if (top != nullptr && top->GetName() == TString("Orvel")) {
        TWindow* w = top->FindByName(TString("orvel"));
        gRun.orvelMade = gRun.orvelMade || (w != nullptr && w->IsKindOf(orvel::OrvelWindow::GetFactory()));
    }
    const int since = gRun.frames - gRun.stepFrame;
    switch (gRun.step) {
        case 0:
            gRun.audioStarted = orvel::IsAudioInitialised();
            if (gRun.frames >= 5) {
                PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
                gRun.step = 1, gRun.stepFrame = gRun.frames;
            }
            break;
        case 1:
            if (TSoundManager* sound = TSoundManager::Instance()) gRun.lostMaster = sound->GetVolume(-1);
            if (since >= 3) gRun.captureAsked = true, gRun.step = 2, gRun.stepFrame = gRun.frames;
            break;
        case 3:
            if (TSoundManager* sound = TSoundManager::Instance()) gRun.backMaster = sound->GetVolume(-1);
            if (since >= 3) gRun.captureAsked = true, gRun.step = 4, gRun.stepFrame = gRun.frames;
            break;
        case 5:
            if (since == 1) hvgame::EndGame();
            break;
        default: break;
    }
}

void Draw() {
    Pixels frame;
    if (!DrawFrame(gRun.captureAsked, frame)) return;
    const uint32_t centre = frame[size_t(384) * kWidth + 512];
    gRun.captureAsked = false;
    if (gRun.step == 2) {
        gRun.lostCentre = centre;
        PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
        gRun.step = 3;
    } else {
        gRun.backCentre = centre;
        gRun.step = 5;
    }
    gRun.stepFrame = gRun.frames;
}

bool Near(uint32_t p, int r, int g, int b) {
    return std::abs(Channel(p, 16) - r) <= 2 && std::abs(Channel(p, 8) - g) <= 2 && std::abs(Channel(p, 0) - b) <= 2;
}

class GameFramework : public TGameRunTest {
protected:
    GameFramework() : TGameRunTest("hv_game_orvel_", TAssets::kEmpty) {}
    void SetUp() override {
        TGameRunTest::SetUp();
        fs::create_directories(root_ / "program" / "assets" / "scripts");
        Write("strings.xml",
              "<?xml version=\"1.0\"?><Workbook xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet>"
              "<Table><Row><Cell><Data ss:Type=\"String\">windowtitle</Data></Cell><Cell><Data "
              "ss:Type=\"String\">Orvel</Data></Cell></Row></Table></Worksheet></Workbook>");
        Write("strTable.ost", "<languages><language code=\"en\" font=\"default\" size=\"24\"/></languages>");
        Write("sysconfig.ogc", "<sysconfig><lost_focus alpha=\"255\" red=\"" + std::to_string(kDimRed) + "\" green=\"" +
                                   std::to_string(kDimGreen) + "\" blue=\"" + std::to_string(kDimBlue) +
                                   "\" volume=\"" + std::to_string(kLostFocusVolume) + "\"/></sysconfig>");
        gRun = TRun();
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(root_ / "program" / "assets" / name, std::ios::binary) << text;
    }
};

TEST_F(GameFramework, TheGameDimsWithoutFocusAndClosesWithZero) {
    Write("scripts/mainloop.lua",
          "PushModal(\"Orvel\")\n"
          "DoWindow { typename = \"OrvelWindow\", name = \"orvel\", w = 1024, h = 768 }\n"
          "DoFitToChildren()\n");
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    EXPECT_EQ(exitCode_, 0) << log_;
    EXPECT_FALSE(gRun.gaveUp) << log_;
    EXPECT_TRUE(gRun.orvelMade);
    ASSERT_EQ(gRun.step, 5) << log_;
    EXPECT_TRUE(Near(gRun.lostCentre, kDimRed, kDimGreen, kDimBlue)) << std::hex << gRun.lostCentre;
    EXPECT_FALSE(Near(gRun.backCentre, kDimRed, kDimGreen, kDimBlue)) << std::hex << gRun.backCentre;
    // The framework's start-up, focus events and shutdown reach the audio module.
    EXPECT_TRUE(gRun.audioStarted);
    EXPECT_FLOAT_EQ(gRun.lostMaster, kLostFocusVolume / 255.0f);
    EXPECT_FLOAT_EQ(gRun.backMaster, 1.0f);
    EXPECT_FALSE(orvel::IsAudioInitialised());
    EXPECT_EQ(log_.find("ERROR"), std::string::npos) << log_;
    EXPECT_EQ(log_.find("Warning:"), std::string::npos) << log_;
}

TEST_F(GameFramework, AFailingMainScriptIsLoggedAndACloseStillEndsWithZero) {
    Write("scripts/mainloop.lua", "error(\"the game script fails\")\n");
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    EXPECT_EQ(exitCode_, 0) << log_;
    EXPECT_FALSE(gRun.gaveUp) << log_;
    EXPECT_FALSE(gRun.orvelMade);
    EXPECT_NE(log_.find("Failed to run script scripts/mainloop.lua: "), std::string::npos) << log_;
}

}  // namespace
}  // namespace CV50::gamerun
