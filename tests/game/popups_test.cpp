// The bundled game's popups and screen switches end to end, as the title and
// room tests run the game (the real hooks and assets on SDL's offscreen driver
// with a fixed step, keys and clicks injected through SDL): Escape on the
// title opens the options popup, locked over the title so that a click on
// the play button under it does nothing, and "back" takes it away; a close
// of the window opens the close question, whose "no" takes it away; play
// switches to the room through the loading screen, after which the stack
// holds the room alone (and its hero) and Escape opens the room's menu, whose
// Resume takes it away; the ending's web button
// hands its address to the URL opener; a close and "yes" end the program with
// exit code 0. The options popup is saved as "options.png" beside this
// program (the README's picture).

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/app/urlopener.h"
#include "engine/foundation/config.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/stringsprite.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 2400;
// Frames a click that should do nothing is given to show that it did nothing.
constexpr int kSettleFrames = 30;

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
    kResumeRoom,
    kClickKey,
    kClickWeb,
    kCloseOnEnding,
    kClickYes,
    kQuitting,
};

struct TRun : TStepRun<Step> {
    bool captureOptions = false;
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
    bool escapeInRoomOpensMenu = false;  // Escape in the room opened its menu, not the options
    bool confirmOnEnding = false;
    std::vector<std::string> opened;  // addresses handed to the URL opener
    TGameWalk walk;                   // the intro before the title, the profiles screen before the room
};
TRun g_run;

bool RecordUrl(const TString&, const TString& url) {
    g_run.opened.emplace_back(url.View());
    return true;
}

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    if (!g_run.Tick(kGiveUpFrames, kQuitting, &HvGame::EndGame)) return;
    const int since = g_run.Since();
    switch (g_run.step) {
        case kWaitTitle:
            // The title's start list sets the hooks when it has loaded.
            if (!g_run.walk.ThroughIntro()) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 10) {
                g_run.Next(kEscape);
            }
            break;
        case kEscape:
            PushEscape();
            g_run.Next(kWaitOptions);
            break;
        case kWaitOptions:
            if (orvel::Layer* options = Topmost("options")) {
                if (auto* version = dynamic_cast<orvel::sprites::String*>(options->FindSprite("version")))
                    version->GetText(g_run.versionText);
                g_run.configVersion = Utf8ToWide(GetConfig(ConfigKey::kVersion));
                g_run.optionsLocked = StackNames() == std::vector<std::string>{"title"};
                g_run.captureOptions = true;
                g_run.Next(kClickPlayUnderOptions);
            }
            break;
        case kClickPlayUnderOptions:
            Click(since - 1, 400, 400);
            if (since == kSettleFrames) {
                g_run.playIgnored = Topmost("options") != nullptr && LoadedScreen("title") != nullptr &&
                                    orvel::FindLayer("room") == nullptr && orvel::FindLayer("loading") == nullptr;
                g_run.Next(kClickBack);
            }
            break;
        case kClickBack:
            Click(since - 1, 400, 460);
            if (since > 5 && orvel::GetTopmostLayer() == nullptr && orvel::FindLayer("options") == nullptr) {
                g_run.optionsRemoved = StackNames() == std::vector<std::string>{"title"};
                g_run.Next(kCloseOnTitle);
            }
            break;
        case kCloseOnTitle:
            if (since == 1) PushClose();
            if (Topmost("confirm") != nullptr) {
                g_run.confirmOnTitle = true;
                g_run.Next(kClickNo);
            }
            break;
        case kClickNo:
            Click(since - 1, 490, 350);
            if (since > 5 && orvel::GetTopmostLayer() == nullptr && orvel::FindLayer("confirm") == nullptr) {
                g_run.confirmRemoved = StackNames() == std::vector<std::string>{"title"};
                g_run.Next(kClickPlay);
            }
            break;
        case kClickPlay:
            Click(since - 1, 400, 400);
            // The profiles screen comes between the title and the room.
            if (since > 5) g_run.walk.ThroughProfiles();
            if (orvel::Layer* top = orvel::GetTopmostLayer();
                top != nullptr && top->GetName() == "loading" && top->IsVisible())
                ++g_run.loadingFrames;
            if (LoadedScreen("room") != nullptr && orvel::GetTopmostLayer() == nullptr) {
                g_run.roomStack = StackNames();
                g_run.Next(kEscapeInRoom);
            }
            break;
        case kEscapeInRoom:
            // The title's escape hook went with the switch: the room's own opens its menu.
            if (since == 1) PushEscape();
            if (since >= kSettleFrames && Topmost("roommenu") != nullptr) {
                g_run.escapeInRoomOpensMenu = orvel::FindLayer("options") == nullptr;
                g_run.Next(kResumeRoom);
            }
            break;
        case kResumeRoom:
            // Resume takes the menu away and leaves the room as it was.
            Click(since - 1, 400, 250);
            if (since > 2 && orvel::GetTopmostLayer() == nullptr) g_run.Next(kClickKey);
            break;
        case kClickKey:
            // The key, then its slot (beside the keyhole), where the carried key goes.
            Click(since - 1, 230, 300);
            Click(since - 9, 632, 322);
            if (LoadedScreen("ending") != nullptr) g_run.Next(kClickWeb);
            break;
        case kClickWeb:
            if (since >= 5 && Click(since - 5, 400, 390) && !g_run.opened.empty()) g_run.Next(kCloseOnEnding);
            break;
        case kCloseOnEnding:
            // The close question was set to stay for the whole game.
            if (since == 1) PushClose();
            if (Topmost("confirm") != nullptr) {
                g_run.confirmOnEnding = true;
                g_run.Next(kClickYes);
            }
            break;
        case kClickYes:
            if (Click(since - 1, 310, 350)) g_run.Next(kQuitting);
            break;
        case kQuitting: break;
    }
}

void Draw() {
    const bool capture = g_run.captureOptions;
    g_run.captureOptions = false;
    if (Pixels frame; DrawFrame(capture, frame)) g_run.options = std::move(frame);
}

class GamePopups : public TGameRunOf<TRun, g_run> {
protected:
    GamePopups() : TGameRunOf("hv_game_popups_") {}
    void SetUp() override {
        TGameRunOf::SetUp();
        previousSpawner_ = SetUrlSpawner(&RecordUrl);
    }
    void TearDown() override {
        SetUrlSpawner(previousSpawner_);
        TGameRunOf::TearDown();
    }

    TUrlSpawner previousSpawner_ = nullptr;
};

TEST_F(GamePopups, OptionsCloseQuestionScreenSwitchesAndTheWebButton) {
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";

    ExpectCleanRun(g_run);

    // Escape: the options popup, locked over the title, showing the build's version.
    EXPECT_TRUE(g_run.optionsLocked);
    EXPECT_FALSE(g_run.versionText.empty());
    EXPECT_EQ(g_run.versionText, g_run.configVersion);
    ASSERT_FALSE(g_run.options.empty());
    EXPECT_TRUE(WritePng(ProgramFolder() / "options.png", g_run.options));
    EXPECT_TRUE(g_run.playIgnored);
    EXPECT_TRUE(g_run.optionsRemoved);

    // A close asks; "no" goes back to the title.
    EXPECT_TRUE(g_run.confirmOnTitle);
    EXPECT_TRUE(g_run.confirmRemoved);

    // Play: the loading screen for a frame or more, then the room alone (with its hero, a character layer).
    EXPECT_GE(g_run.loadingFrames, 1);
    EXPECT_EQ(g_run.roomStack, (std::vector<std::string>{"room", "hero"}));
    EXPECT_TRUE(g_run.escapeInRoomOpensMenu);

    // The ending's web button reached the URL opener with its address.
    EXPECT_EQ(g_run.opened, std::vector<std::string>{"https://example.com/an-evening-in-the-hills"});
    EXPECT_TRUE(g_run.confirmOnEnding);
}

}  // namespace
}  // namespace CV50::gamerun
