// The ending's "more games" button and thanks card, as the bundled game runs
// them (the real hooks and assets on SDL's offscreen driver with a fixed
// step, clicks injected through SDL), on a copy of the assets whose screen
// sequence starts at the ending: the ending's movie cannot play here, so its
// failed list fades the thanks card in; a click on "more" opens the
// cross-sell dialog, drawn alone (the scene under it is not drawn), whose
// second link reaches the URL opener; its close button brings the ending
// back within a frame, and "more" fades out.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/enginemain.h"
#include "engine/app/modalwindow.h"
#include "engine/app/urlopener.h"
#include "engine/app/windowmanager.h"
#include "engine/foundation/config.h"
#include "engine/render/renderer.h"
#include "engine/render/surfacetexture.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"
#include "game/gamehooks.h"
#include "tests/programfolder.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kGiveUpFrames = 1200;
// Frames after the ending loaded at which the thanks card has faded in (its movie fails at once, the fade takes 0.5 s).
constexpr int kThanksFrame = 60;

using Pixels = std::vector<uint32_t>;  // 0xAARRGGBB, row by row

int Red(uint32_t p) { return int((p >> 16) & 255); }
int Green(uint32_t p) { return int((p >> 8) & 255); }
int Blue(uint32_t p) { return int(p & 255); }

int ToScreen(int layerUnits) { return int((float(layerUnits) + 0.5f) * 1.28f); }

enum Step { kWaitEnding, kWaitThanks, kClickMore, kInDialog, kClickLink, kClickClose, kAfterClose, kQuitting };
enum class Shot { kNone, kStart, kThanks, kDialog, kAfterClose };

struct TRun {
    int frames = 0;
    Step step = kWaitEnding;
    int stepFrame = 0;
    Shot shot = Shot::kNone;
    TTexturePtr capture;
    Pixels start, thanks, dialog, afterClose;
    std::vector<bool> descriptionsShown;  // descrip1 to descrip8
    TRect link2, close;                   // screen rectangles of the dialog's second link and close button
    std::vector<std::string> opened;      // addresses handed to the URL opener
    int framesToRedraw = -1;              // frames from the close click's release until the dialog was gone
    uint32_t moreAlphaAtClose = 0, moreAlphaLater = 255;
    bool moreEnabledLater = true;
    bool gaveUp = false;
    Step stuckAt = kWaitEnding;
};
TRun g_run;

bool RecordUrl(const TString&, const TString& url) {
    g_run.opened.emplace_back(url.View());
    return true;
}

orvel::Layer* Loaded(const char* name) {
    orvel::Layer* layer = orvel::FindLayer(name);
    return layer != nullptr && !layer->IsLoading() ? layer : nullptr;
}

orvel::Sprite* EndingSprite(const char* name) {
    orvel::Layer* ending = Loaded("ending");
    return ending != nullptr ? ending->FindSprite(name) : nullptr;
}

TModalWindow* TopModal() {
    TWindowManager* manager = GetApplication()->GetWindowManager();
    return manager != nullptr ? manager->GetTopModal() : nullptr;
}

// The cross-sell dialog's window of that name while the dialog is the top modal window.
TWindow* DialogWindow(const char* name) {
    TModalWindow* top = TopModal();
    if (top == nullptr || top->FindByName(TString("xsell")) == nullptr) return nullptr;
    return top->FindByName(TString(name));
}

// Screen pixels: the dialog's windows are laid out on the 1024 x 768 screen.
void PushScreenMotion(int x, int y) {
    if (TPlatform* platform = GetApplication()->GetPlatform()) platform->Backend()->WarpCursor(x, y);
}

void PushScreenButton(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

// A click over several frames from a step's first one (since 1); true once released.
bool ClickScreen(int since, int x, int y) {
    if (since == 1) PushScreenMotion(x, y);
    if (since == 3) PushScreenButton(true, x, y);
    if (since == 5) PushScreenButton(false, x, y);
    return since >= 5;
}
bool ClickLayer(int since, int x, int y) { return ClickScreen(since, ToScreen(x), ToScreen(y)); }
bool ClickCentre(int since, const TRect& r) {
    return ClickScreen(since, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void Next(Step step) {
    g_run.step = step;
    g_run.stepFrame = g_run.frames;
}

uint32_t Alpha(const orvel::Sprite* sprite) { return sprite != nullptr ? sprite->GetColor() >> 24 : 0; }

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
        HvGame::EndGame();
        return;
    }
    switch (g_run.step) {
        case kWaitEnding:
            if (Loaded("ending") != nullptr) {
                g_run.shot = Shot::kStart;
                Next(kWaitThanks);
            }
            break;
        case kWaitThanks:
            if (since == kThanksFrame) {
                g_run.shot = Shot::kThanks;
                Next(kClickMore);
            }
            break;
        case kClickMore:
            ClickLayer(since, 400, 460);
            if (since > 5 && DialogWindow("xsell") != nullptr) {
                for (int i = 1; i <= 8; ++i) {
                    TWindow* text = DialogWindow(("descrip" + std::to_string(i)).c_str());
                    g_run.descriptionsShown.push_back(text != nullptr && text->IsVisible());
                }
                if (TWindow* link = DialogWindow("xsellbutton2")) g_run.link2 = link->GetScreenRect();
                if (TWindow* close = DialogWindow("close")) g_run.close = close->GetScreenRect();
                Next(kInDialog);
            }
            break;
        case kInDialog:
            // A few frames for the dialog to be drawn.
            if (since == 5) {
                g_run.shot = Shot::kDialog;
                Next(kClickLink);
            }
            break;
        case kClickLink:
            if (ClickCentre(since, g_run.link2) && since >= 10) Next(kClickClose);
            break;
        case kClickClose:
            if (ClickCentre(since, g_run.close) && since == 5) {
                g_run.moreAlphaAtClose = Alpha(EndingSprite("more"));
                Next(kAfterClose);
            }
            break;
        case kAfterClose:
            // The release is handled in the next frame; the first frame without the dialog is captured.
            if (g_run.framesToRedraw < 0 && DialogWindow("xsell") == nullptr) {
                g_run.framesToRedraw = since;
                g_run.shot = Shot::kAfterClose;
            }
            if (since == 40) {
                const orvel::Sprite* more = EndingSprite("more");
                g_run.moreAlphaLater = Alpha(more);
                g_run.moreEnabledLater = more != nullptr && more->IsEnabled();
                Next(kQuitting);
                HvGame::EndGame();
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
    if (!capturing || !g_run.capture || renderer->GetCaptureTexture()) {
        if (renderer != nullptr) renderer->SetCaptureTexture(nullptr);
        g_run.capture.reset();
        return;
    }
    g_run.shot = Shot::kNone;
    Pixels frame(size_t(kWidth) * kHeight);
    uint32_t* bits = nullptr;
    int pitch = 0;
    if (g_run.capture->Lock(&bits, &pitch, kLockReadOnly)) {
        for (int y = 0; y < kHeight; ++y) std::copy_n(bits + size_t(y) * pitch, kWidth, &frame[size_t(y) * kWidth]);
        g_run.capture->Unlock();
    }
    g_run.capture.reset();
    switch (shot) {
        case Shot::kStart: g_run.start = std::move(frame); break;
        case Shot::kThanks: g_run.thanks = std::move(frame); break;
        case Shot::kDialog: g_run.dialog = std::move(frame); break;
        case Shot::kAfterClose: g_run.afterClose = std::move(frame); break;
        case Shot::kNone: break;
    }
}

uint32_t ScreenAt(const Pixels& frame, int layerX, int layerY) {
    return frame[size_t(ToScreen(layerY)) * kWidth + ToScreen(layerX)];
}

int Distance(uint32_t a, uint32_t b) {
    return std::max({std::abs(Red(a) - Red(b)), std::abs(Green(a) - Green(b)), std::abs(Blue(a) - Blue(b))});
}

class GameEndingMore : public TProgramFolderTest {
protected:
    GameEndingMore() : TProgramFolderTest("hv_game_more_", TAssets::kEmpty) {}
    void SetUp() override {
        TProgramFolderTest::SetUp();
        HvGame::ApplyGameDefaults();
        g_run = TRun();
        previousSpawner_ = SetUrlSpawner(&RecordUrl);
        // The bundled assets, their screen sequence starting at the ending.
        const fs::path assets = root_ / "program" / "assets";
        fs::copy(fs::path(HV_SOURCE_DIR) / "assets", assets, fs::copy_options::recursive);
        std::ifstream in(assets / "gamedata.ols");
        std::stringstream text;
        text << in.rdbuf();
        std::string data = text.str();
        // The sequence's first step (the intro, before the title) becomes the ending.
        const size_t at = data.find("<screen name=\"intro\"/>");
        ASSERT_NE(at, std::string::npos);
        data.replace(at, 22, "<screen name=\"ending\"/>");
        std::ofstream(assets / "gamedata.ols", std::ios::trunc) << data;
    }
    void TearDown() override {
        SetUrlSpawner(previousSpawner_);
        g_run.capture.reset();
        SetConfig(ConfigKey::kFixedStep, "0");
        TProgramFolderTest::TearDown();
    }

    TUrlSpawner previousSpawner_ = nullptr;
};

TEST_F(GameEndingMore, ThanksCardCrossSellDialogAndItsClose) {
    const int exitCode = EngineMain(nullptr, nullptr, "--multiple options=fixedstep=1", 1, &Init, &Event, &Draw,
                                    &Update, &Shutdown, false);
    const std::string log = LogText();
    if (exitCode != 0 && log.find("Main window could not be created") != std::string::npos)
        GTEST_SKIP() << "no video driver";

    EXPECT_FALSE(g_run.gaveUp) << "stuck at step " << g_run.stuckAt << "\n" << log;
    EXPECT_EQ(exitCode, 0) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    // The movie did not play: the engine said so once.
    EXPECT_NE(log.find("movie ending.swf is unavailable"), std::string::npos) << log;

    // The thanks card's gold rim (layer 400, 81): absent when the ending starts, shown once its fade is over.
    ASSERT_FALSE(g_run.start.empty());
    ASSERT_FALSE(g_run.thanks.empty());
    const uint32_t gold = 0xE8B830;
    EXPECT_GT(Distance(ScreenAt(g_run.start, 400, 81), gold), 60) << std::hex << ScreenAt(g_run.start, 400, 81);
    EXPECT_LE(Distance(ScreenAt(g_run.thanks, 400, 81), gold), 40) << std::hex << ScreenAt(g_run.thanks, 400, 81);

    // The dialog: three games of the data's eight slots, drawn alone: the ending's sky beside the panel
    // (screen 120, layer y 390) is not drawn.
    EXPECT_EQ(g_run.descriptionsShown, (std::vector<bool>{true, true, true, false, false, false, false, false}));
    ASSERT_FALSE(g_run.dialog.empty());
    const uint32_t beside = g_run.dialog[size_t(ToScreen(390)) * kWidth + 120];
    EXPECT_LE(Distance(beside, 0xFF000000u), 8) << std::hex << beside;
    EXPECT_GT(Distance(g_run.thanks[size_t(ToScreen(390)) * kWidth + 120], 0xFF000000u), 8);
    // The panel's blue plate between the links and its border.
    const uint32_t panel = g_run.dialog[size_t(84 + 300) * kWidth + 192 + 620];
    EXPECT_GT(Blue(panel), Red(panel)) << std::hex << panel;

    // The second game's link reached the URL opener; nothing else was opened.
    EXPECT_EQ(g_run.opened, std::vector<std::string>{"https://games.corvane.example/orchard"});

    // The close: the ending is drawn again in the next frame, and "more" fades out and takes no more clicks.
    ASSERT_FALSE(g_run.afterClose.empty());
    EXPECT_GE(g_run.framesToRedraw, 1);
    EXPECT_LE(g_run.framesToRedraw, 2);
    EXPECT_EQ(g_run.moreAlphaAtClose, 255u);
    EXPECT_LE(Distance(ScreenAt(g_run.afterClose, 400, 81), gold), 40)
        << std::hex << ScreenAt(g_run.afterClose, 400, 81);
    EXPECT_EQ(g_run.moreAlphaLater, 0u);
    EXPECT_FALSE(g_run.moreEnabledLater);
}

}  // namespace
}  // namespace CV50
