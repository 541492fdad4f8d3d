// The bundled game's popups and screen switches end to end, as the title and
// room tests run the game (the real hooks and assets on SDL's offscreen driver
// with a fixed step, keys and clicks injected through SDL): Escape on the
// title opens the options popup, locked over the title so that a click on
// the play button under it does nothing, and "back" takes it away; a close
// of the window opens the close question, whose "no" takes it away; play
// switches to the room through the loading screen, after which the stack
// holds the room alone (and its hero) and Escape opens nothing; the ending's web button
// hands its address to the URL opener; a close and "yes" end the program with
// exit code 0. The options popup is saved as "options.png" beside this
// program (the README's picture).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/enginemain.h"
#include "engine/app/urlopener.h"
#include "engine/app/platformdata.h"
#include "engine/foundation/config.h"
#include "engine/foundation/vpath.h"
#include "engine/render/renderer.h"
#include "engine/render/surfacetexture.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/stringsprite.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"
#include "tests/programfolder.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kGiveUpFrames = 2400;
// Frames a click that should do nothing is given to show that it did nothing.
constexpr int kSettleFrames = 30;

using Pixels = std::vector<uint32_t>;  // 0xAARRGGBB, row by row

int ToScreen(int layerUnits) { return int((float(layerUnits) + 0.5f) * 1.28f); }

enum Step {
    kWaitTitle,
    kEscape,
    kWaitOptions,
    kClickPlayUnderOptions,
    kClickBack,
    kCloseOnTitle,
    kClickNo,
    kClickPlay,
    kEscapeInRoom,
    kClickKey,
    kClickWeb,
    kCloseOnEnding,
    kClickYes,
    kQuitting,
};

struct TRun {
    int frames = 0;
    Step step = kWaitTitle;
    int stepFrame = 0;
    bool captureOptions = false;
    TTexturePtr capture;
    Pixels options;
    // What the steps saw.
    std::u16string versionText, configVersion;
    bool optionsLocked = false;          // the popup in the topmost slot, the title on the stack
    bool playIgnored = false;            // a click on play under the popup left the title up
    bool optionsRemoved = false;         // "back" emptied the slot and the stack holds the title alone
    bool confirmOnTitle = false;         // a close opened the question
    bool confirmRemoved = false;         // "no" took it away
    int loadingFrames = 0;               // frames with the loading screen shown after play
    std::vector<std::string> roomStack;  // the stack's names once the room is up
    bool escapeInRoomIgnored = false;
    bool confirmOnEnding = false;
    std::vector<std::string> opened;  // addresses handed to the URL opener
    bool gaveUp = false;
    Step stuckAt = kWaitTitle;
    gamerun::TGameWalk walk;  // the intro before the title, the profiles screen before the room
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

// The layer in the topmost slot when it has that name and has loaded.
orvel::Layer* Topmost(const char* name) {
    orvel::Layer* top = orvel::GetTopmostLayer();
    return top != nullptr && top->GetName() == name && !top->IsLoading() ? top : nullptr;
}

std::vector<std::string> StackNames() {
    std::vector<std::string> names;
    for (const orvel::Layer* layer : orvel::GetLayerStack()) names.emplace_back(layer->GetName());
    return names;
}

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

// A click over several frames from a step's first one (since 1): move
// there, press, release; true once released.
bool Click(int since, int layerX, int layerY) {
    if (since == 1) PushMotion(layerX, layerY);
    if (since == 3) PushButton(true, layerX, layerY);
    if (since == 5) PushButton(false, layerX, layerY);
    return since >= 5;
}

// Escape as the platform layer hears it from the keyboard: the key's control character.
void PushEscape() {
    if (TPlatform* platform = GetApplication()->GetPlatform())
        platform->Backend()->PostMessage(sys::SysMessage{sys::kMsgChar, 27, 0});
}

void PushQuit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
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
        HvGame::EndGame();
        return;
    }
    switch (g_run.step) {
        case kWaitTitle:
            // The title's start list sets the hooks when it has loaded.
            if (!g_run.walk.ThroughIntro()) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 10) {
                Next(kEscape);
            }
            break;
        case kEscape:
            PushEscape();
            Next(kWaitOptions);
            break;
        case kWaitOptions:
            if (orvel::Layer* options = Topmost("options")) {
                if (auto* version = dynamic_cast<orvel::sprites::String*>(options->FindSprite("version")))
                    version->GetText(g_run.versionText);
                g_run.configVersion = Utf8ToWide(GetConfig(ConfigKey::kVersion));
                g_run.optionsLocked = StackNames() == std::vector<std::string>{"title"};
                g_run.captureOptions = true;
                Next(kClickPlayUnderOptions);
            }
            break;
        case kClickPlayUnderOptions:
            Click(since, 400, 400);
            if (since == kSettleFrames) {
                g_run.playIgnored = Topmost("options") != nullptr && Loaded("title") != nullptr &&
                                    orvel::FindLayer("room") == nullptr && orvel::FindLayer("loading") == nullptr;
                Next(kClickBack);
            }
            break;
        case kClickBack:
            Click(since, 400, 460);
            if (since > 5 && orvel::GetTopmostLayer() == nullptr && orvel::FindLayer("options") == nullptr) {
                g_run.optionsRemoved = StackNames() == std::vector<std::string>{"title"};
                Next(kCloseOnTitle);
            }
            break;
        case kCloseOnTitle:
            if (since == 1) PushQuit();
            if (Topmost("confirm") != nullptr) {
                g_run.confirmOnTitle = true;
                Next(kClickNo);
            }
            break;
        case kClickNo:
            Click(since, 490, 350);
            if (since > 5 && orvel::GetTopmostLayer() == nullptr && orvel::FindLayer("confirm") == nullptr) {
                g_run.confirmRemoved = StackNames() == std::vector<std::string>{"title"};
                Next(kClickPlay);
            }
            break;
        case kClickPlay:
            Click(since, 400, 400);
            // The profiles screen comes between the title and the room.
            if (since > 5) g_run.walk.ThroughProfiles();
            if (orvel::Layer* top = orvel::GetTopmostLayer();
                top != nullptr && top->GetName() == "loading" && top->IsVisible())
                ++g_run.loadingFrames;
            if (Loaded("room") != nullptr && orvel::GetTopmostLayer() == nullptr) {
                g_run.roomStack = StackNames();
                Next(kEscapeInRoom);
            }
            break;
        case kEscapeInRoom:
            // The escape hook was the title's alone: the switch cleared it.
            if (since == 1) PushEscape();
            if (since == kSettleFrames) {
                g_run.escapeInRoomIgnored =
                    orvel::GetTopmostLayer() == nullptr && orvel::FindLayer("options") == nullptr;
                Next(kClickKey);
            }
            break;
        case kClickKey:
            // The key, then its slot (beside the keyhole), where the carried key goes.
            Click(since, 230, 300);
            Click(since - 8, 632, 322);
            if (Loaded("ending") != nullptr) Next(kClickWeb);
            break;
        case kClickWeb:
            if (since >= 5 && Click(since - 4, 400, 390) && !g_run.opened.empty()) Next(kCloseOnEnding);
            break;
        case kCloseOnEnding:
            // The close question was set to stay for the whole game.
            if (since == 1) PushQuit();
            if (Topmost("confirm") != nullptr) {
                g_run.confirmOnEnding = true;
                Next(kClickYes);
            }
            break;
        case kClickYes:
            if (Click(since, 310, 350)) Next(kQuitting);
            break;
        case kQuitting: break;
    }
}

void Draw() {
    TRenderer* renderer = GetRenderer();
    const bool capturing = g_run.captureOptions && renderer != nullptr;
    if (capturing) {
        g_run.capture = CreateSurfaceTexture(kWidth, kHeight, false, kTexturePlain, true, true);
        renderer->SetCaptureTexture(g_run.capture);
    }
    HvGame::OnAppDraw();
    g_run.captureOptions = false;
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
    g_run.options = std::move(frame);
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

class GamePopups : public TProgramFolderTest {
protected:
    GamePopups() : TProgramFolderTest("hv_game_popups_", TAssets::kBundled) {}
    void SetUp() override {
        TProgramFolderTest::SetUp();
        HvGame::ApplyGameDefaults();
        g_run = TRun();
        previousSpawner_ = SetUrlSpawner(&RecordUrl);
    }
    void TearDown() override {
        SetUrlSpawner(previousSpawner_);
        g_run.capture.reset();
        SetConfig(ConfigKey::kFixedStep, "0");
        TProgramFolderTest::TearDown();
    }

    TUrlSpawner previousSpawner_ = nullptr;
};

TEST_F(GamePopups, OptionsCloseQuestionScreenSwitchesAndTheWebButton) {
    const int exitCode = EngineMain(nullptr, nullptr, "--multiple options=fixedstep=1", 1, &Init, &Event, &Draw,
                                    &Update, &Shutdown, false);
    const std::string log = LogText();
    if (exitCode != 0 && log.find("Main window could not be created") != std::string::npos)
        GTEST_SKIP() << "no video driver";

    EXPECT_FALSE(g_run.gaveUp) << "stuck at step " << g_run.stuckAt << "\n" << log;
    EXPECT_EQ(exitCode, 0) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;

    // Escape: the options popup, locked over the title, showing the build's version.
    EXPECT_TRUE(g_run.optionsLocked);
    EXPECT_FALSE(g_run.versionText.empty());
    EXPECT_EQ(g_run.versionText, g_run.configVersion);
    ASSERT_FALSE(g_run.options.empty());
    EXPECT_TRUE(WritePng(fs::read_symlink("/proc/self/exe").parent_path() / "options.png", g_run.options));
    EXPECT_TRUE(g_run.playIgnored);
    EXPECT_TRUE(g_run.optionsRemoved);

    // A close asks; "no" goes back to the title.
    EXPECT_TRUE(g_run.confirmOnTitle);
    EXPECT_TRUE(g_run.confirmRemoved);

    // Play: the loading screen for a frame or more, then the room alone (with its hero, a character layer).
    EXPECT_GE(g_run.loadingFrames, 1);
    EXPECT_EQ(g_run.roomStack, (std::vector<std::string>{"room", "hero"}));
    EXPECT_TRUE(g_run.escapeInRoomIgnored);

    // The ending's web button reached the URL opener with its address.
    EXPECT_EQ(g_run.opened, std::vector<std::string>{"https://example.com/an-evening-in-the-hills"});
    EXPECT_TRUE(g_run.confirmOnEnding);
}

}  // namespace
}  // namespace CV50
