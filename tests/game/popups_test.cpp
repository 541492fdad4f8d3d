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
TRun gRun;

bool RecordUrl(const TString&, const TString& url) {
    gRun.opened.emplace_back(url.View());
    return true;
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    const int since = gRun.Since();
    switch (gRun.step) {
        case kWaitTitle:
            // The title's start list sets the hooks when it has loaded.
            if (!gRun.walk.ThroughIntro()) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 10) {
                gRun.Next(kEscape);
            }
            break;
        case kEscape:
            PushEscape();
            gRun.Next(kWaitOptions);
            break;
        case kWaitOptions:
            if (orvel::Layer* options = Topmost("options")) {
                if (auto* version = dynamic_cast<orvel::sprites::String*>(options->FindSprite("version")))
                    version->GetText(gRun.versionText);
                gRun.configVersion = Utf8ToWide(GetConfig(configkey::kVersion));
                gRun.optionsLocked = StackNames() == std::vector<std::string>{"title"};
                gRun.captureOptions = true;
                gRun.Next(kClickPlayUnderOptions);
            }
            break;
        case kClickPlayUnderOptions:
            // A point of the play button where the popup has no button.
            Click(since - 1, 305, 375);
            if (since == kSettleFrames) {
                gRun.playIgnored = Topmost("options") != nullptr && LoadedScreen("title") != nullptr &&
                                   orvel::FindLayer("room") == nullptr && orvel::FindLayer("loading") == nullptr;
                gRun.Next(kClickBack);
            }
            break;
        case kClickBack:
            Click(since - 1, 400, 410);
            if (since > 5 && orvel::GetTopmostLayer() == nullptr && orvel::FindLayer("options") == nullptr) {
                gRun.optionsRemoved = StackNames() == std::vector<std::string>{"title"};
                gRun.Next(kCloseOnTitle);
            }
            break;
        case kCloseOnTitle:
            if (since == 1) PushClose();
            if (Topmost("confirm") != nullptr) {
                gRun.confirmOnTitle = true;
                gRun.Next(kClickNo);
            }
            break;
        case kClickNo:
            Click(since - 1, 490, 350);
            if (since > 5 && orvel::GetTopmostLayer() == nullptr && orvel::FindLayer("confirm") == nullptr) {
                gRun.confirmRemoved = StackNames() == std::vector<std::string>{"title"};
                gRun.Next(kClickPlay);
            }
            break;
        case kClickPlay:
            Click(since - 1, 400, 400);
            // The profiles screen comes between the title and the room.
            if (since > 5) gRun.walk.ThroughProfiles();
            if (orvel::Layer* top = orvel::GetTopmostLayer();
                top != nullptr && top->GetName() == "loading" && top->IsVisible())
                ++gRun.loadingFrames;
            if (LoadedScreen("room") != nullptr && orvel::GetTopmostLayer() == nullptr) {
                gRun.roomStack = StackNames();
                gRun.Next(kEscapeInRoom);
            }
            break;
        case kEscapeInRoom:
            // The title's escape hook went with the switch: the room's own opens its menu.
            if (since == 1) PushEscape();
            if (since >= kSettleFrames && Topmost("roommenu") != nullptr) {
                gRun.escapeInRoomOpensMenu = orvel::FindLayer("options") == nullptr;
                gRun.Next(kResumeRoom);
            }
            break;
        case kResumeRoom:
            // Resume takes the menu away and leaves the room as it was.
            Click(since - 1, 400, 250);
            if (since > 2 && orvel::GetTopmostLayer() == nullptr) gRun.Next(kClickKey);
            break;
        case kClickKey:
            // The key, then its slot (beside the keyhole), where the carried key goes.
            Click(since - 1, 230, 300);
            Click(since - 9, 632, 322);
            if (LoadedScreen("ending") != nullptr) gRun.Next(kClickWeb);
            break;
        case kClickWeb:
            if (since >= 5 && Click(since - 5, 400, 390) && !gRun.opened.empty()) gRun.Next(kCloseOnEnding);
            break;
        case kCloseOnEnding:
            // The close question was set to stay for the whole game.
            if (since == 1) PushClose();
            if (Topmost("confirm") != nullptr) {
                gRun.confirmOnEnding = true;
                gRun.Next(kClickYes);
            }
            break;
        case kClickYes:
            if (Click(since - 1, 310, 350)) gRun.Next(kQuitting);
            break;
        case kQuitting: break;
    }
}

void Draw() {
    const bool capture = gRun.captureOptions;
    gRun.captureOptions = false;
    if (Pixels frame; DrawFrame(capture, frame)) gRun.options = std::move(frame);
}

class GamePopups : public TGameRunOf<TRun, gRun> {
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

    ExpectCleanRun(gRun);

    // Escape: the options popup, locked over the title, showing the build's version.
    EXPECT_TRUE(gRun.optionsLocked);
    EXPECT_FALSE(gRun.versionText.empty());
    EXPECT_EQ(gRun.versionText, gRun.configVersion);
    ASSERT_FALSE(gRun.options.empty());
    EXPECT_TRUE(WritePng(ProgramFolder() / "options.png", gRun.options));
    EXPECT_TRUE(gRun.playIgnored);
    EXPECT_TRUE(gRun.optionsRemoved);

    // A close asks; "no" goes back to the title.
    EXPECT_TRUE(gRun.confirmOnTitle);
    EXPECT_TRUE(gRun.confirmRemoved);

    // Play: the loading screen for a frame or more, then the room alone (with its hero, a character layer).
    EXPECT_GE(gRun.loadingFrames, 1);
    EXPECT_EQ(gRun.roomStack, (std::vector<std::string>{"room", "hero"}));
    EXPECT_TRUE(gRun.escapeInRoomOpensMenu);

    // The ending's web button reached the URL opener with its address.
    EXPECT_EQ(gRun.opened, std::vector<std::string>{"https://example.com/an-evening-in-the-hills"});
    EXPECT_TRUE(gRun.confirmOnEnding);
}

}  // namespace
}  // namespace CV50::gamerun
