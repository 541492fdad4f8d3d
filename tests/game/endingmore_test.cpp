// The ending's "more games" button and thanks card, as the bundled game runs
// them (the real hooks and assets on SDL's offscreen driver with a fixed
// step, clicks injected through SDL), on a copy of the assets whose screen
// sequence starts at the ending: the ending's movie cannot play here, so its
// failed list fades the thanks card in; a click on "more" opens the
// cross-sell dialog, drawn alone over its own backdrop (the scene under it
// is not drawn), its three games spread over its panel, whose second link reaches the URL opener; its close button brings the ending
// back within a frame, and "more" fades out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/modalwindow.h"
#include "engine/app/urlopener.h"
#include "engine/app/windowmanager.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 1200;
// Frames after the ending loaded at which the thanks card has faded in (its movie fails at once, the fade takes 0.5 s).
constexpr int kThanksFrame = 60;
// A point of the thanks card's gold rim (layer units).
constexpr int kRimX = 220, kRimY = 481;

enum Step { kWaitEnding, kWaitThanks, kClickMore, kInDialog, kClickLink, kClickClose, kAfterClose, kQuitting };
enum class Shot { kNone, kStart, kThanks, kDialog, kAfterClose };

struct TRun : TStepRun<Step> {
    TShots<Shot> shots;
    std::vector<bool> descriptionsShown;  // descrip1 to descrip8
    TRect link2, close;                   // screen rectangles of the dialog's second link and close button
    std::vector<std::string> opened;      // addresses handed to the URL opener
    int framesToRedraw = -1;              // frames from the close click's release until the dialog was gone
    uint32_t moreAlphaAtClose = 0, moreAlphaLater = 255;
    bool moreEnabledLater = true;
};
TRun gRun;

bool RecordUrl(const TString&, const TString& url) {
    gRun.opened.emplace_back(url.View());
    return true;
}

orvel::Sprite* EndingSprite(const char* name) {
    orvel::Layer* ending = LoadedScreen("ending");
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

// A click on a rectangle's middle from a step's first update (since 1).
bool ClickCentre(int since, const TRect& r) {
    return ClickDisplay(since - 1, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

uint32_t Alpha(const orvel::Sprite* sprite) { return sprite != nullptr ? sprite->GetColor() >> 24 : 0; }

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    const int since = gRun.Since();
    switch (gRun.step) {
        case kWaitEnding:
            if (LoadedScreen("ending") != nullptr) {
                gRun.shots.asked = Shot::kStart;
                gRun.Next(kWaitThanks);
            }
            break;
        case kWaitThanks:
            if (since == kThanksFrame) {
                gRun.shots.asked = Shot::kThanks;
                gRun.Next(kClickMore);
            }
            break;
        case kClickMore:
            Click(since - 1, 400, 460);
            if (since > 5 && DialogWindow("xsell") != nullptr) {
                for (int i = 1; i <= 8; ++i) {
                    TWindow* text = DialogWindow(("descrip" + std::to_string(i)).c_str());
                    gRun.descriptionsShown.push_back(text != nullptr && text->IsVisible());
                }
                if (TWindow* link = DialogWindow("xsellbutton2")) gRun.link2 = link->GetScreenRect();
                if (TWindow* close = DialogWindow("close")) gRun.close = close->GetScreenRect();
                gRun.Next(kInDialog);
            }
            break;
        case kInDialog:
            // A few frames for the dialog to be drawn.
            if (since == 5) {
                gRun.shots.asked = Shot::kDialog;
                gRun.Next(kClickLink);
            }
            break;
        case kClickLink:
            if (ClickCentre(since, gRun.link2) && since >= 10) gRun.Next(kClickClose);
            break;
        case kClickClose:
            if (ClickCentre(since, gRun.close) && since == 5) {
                gRun.moreAlphaAtClose = Alpha(EndingSprite("more"));
                gRun.Next(kAfterClose);
            }
            break;
        case kAfterClose:
            // The release is handled in the next frame; the first frame without the dialog is captured.
            if (gRun.framesToRedraw < 0 && DialogWindow("xsell") == nullptr) {
                gRun.framesToRedraw = since;
                gRun.shots.asked = Shot::kAfterClose;
            }
            if (since == 40) {
                const orvel::Sprite* more = EndingSprite("more");
                gRun.moreAlphaLater = Alpha(more);
                gRun.moreEnabledLater = more != nullptr && more->IsEnabled();
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { gRun.shots.Draw(true); }

class GameEndingMore : public TGameRunOf<TRun, gRun> {
protected:
    GameEndingMore() : TGameRunOf("hv_game_more_", TAssets::kEmpty) {}
    void SetUp() override {
        TGameRunOf::SetUp();
        previousSpawner_ = SetUrlSpawner(&RecordUrl);
        // The bundled assets, their screen sequence starting at the ending.
        CopyAssetsStartingAt("ending");
    }
    void TearDown() override {
        SetUrlSpawner(previousSpawner_);
        TGameRunOf::TearDown();
    }

    TUrlSpawner previousSpawner_ = nullptr;
};

TEST_F(GameEndingMore, ThanksCardCrossSellDialogAndItsClose) {
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";

    ExpectCleanRun(gRun);
    // The movie did not play: the engine said so once.
    EXPECT_NE(log_.find("movie ending.swf is unavailable"), std::string::npos) << log_;

    // The thanks card's gold rim (ending.orl's card is 360 x 100 about (220, 545): its top rim at y 496):
    // absent when the ending starts, shown once its fade is over.
    ASSERT_FALSE(gRun.shots[Shot::kStart].empty());
    ASSERT_FALSE(gRun.shots[Shot::kThanks].empty());
    const uint32_t gold = 0xE8B830;
    EXPECT_GT(Distance(ScreenAt(gRun.shots[Shot::kStart], kRimX, kRimY), gold), 60)
        << std::hex << ScreenAt(gRun.shots[Shot::kStart], kRimX, kRimY);
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kThanks], kRimX, kRimY), gold), 40)
        << std::hex << ScreenAt(gRun.shots[Shot::kThanks], kRimX, kRimY);

    // The dialog: three games of the data's eight slots, drawn alone over its own backdrop: beside the
    // panel (screen 120, layer y 390) the backdrop's picture, not the ending's sky, nor black.
    EXPECT_EQ(gRun.descriptionsShown, (std::vector<bool>{true, true, true, false, false, false, false, false}));
    const Pixels& dialog = gRun.shots[Shot::kDialog];
    ASSERT_FALSE(dialog.empty());
    const TImage backdrop = ReadAssetPng("xsell/back.png");
    ASSERT_EQ(backdrop.width, kWidth);
    const uint32_t beside = dialog[size_t(ToScreen(390)) * kWidth + 120];
    EXPECT_LE(Distance(beside, backdrop.At(120, ToScreen(390))), 8) << std::hex << beside;
    EXPECT_GT(Distance(beside, 0xFF000000u), 40) << std::hex << beside;
    EXPECT_GT(Distance(gRun.shots[Shot::kThanks][size_t(ToScreen(390)) * kWidth + 120], beside), 8);
    // The three games share the panel's band of slots (its rows 66 to 426): description text in its
    // upper part and in its middle third (rows 200 to 400 of 600) alike.
    auto lettered = [&dialog](int top, int bottom) {
        int n = 0;
        for (int y = 84 + top; y < 84 + bottom; ++y)
            for (int x = 192 + 32; x < 192 + 482; ++x)
                if (Distance(dialog[size_t(y) * kWidth + x], 0xFFE2E8FAu) <= 40) ++n;
        return n;
    };
    EXPECT_GT(lettered(66, 200), 200);
    EXPECT_GT(lettered(200, 400), 200);
    // The panel's blue plate between the links and its border.
    const uint32_t panel = gRun.shots[Shot::kDialog][size_t(84 + 300) * kWidth + 192 + 620];
    EXPECT_GT(Blue(panel), Red(panel)) << std::hex << panel;

    // The second game's link reached the URL opener; nothing else was opened.
    EXPECT_EQ(gRun.opened, std::vector<std::string>{"https://games.corvane.example/orchard"});

    // The close: the ending is drawn again in the next frame, and "more" fades out and takes no more clicks.
    ASSERT_FALSE(gRun.shots[Shot::kAfterClose].empty());
    EXPECT_GE(gRun.framesToRedraw, 1);
    EXPECT_LE(gRun.framesToRedraw, 2);
    EXPECT_EQ(gRun.moreAlphaAtClose, 255u);
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kAfterClose], kRimX, kRimY), gold), 40)
        << std::hex << ScreenAt(gRun.shots[Shot::kAfterClose], kRimX, kRimY);
    EXPECT_EQ(gRun.moreAlphaLater, 0u);
    EXPECT_FALSE(gRun.moreEnabledLater);
}

}  // namespace
}  // namespace CV50::gamerun
