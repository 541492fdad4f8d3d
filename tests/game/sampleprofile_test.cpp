// The bundled game's profiles and sample flag end to end: the real hooks and
// assets in this process with a fixed step. The system configuration's flag
// "sample_build" puts a corner ribbon on the title (the title's `if`), read
// back from a captured frame against its image; a fixture configuration
// without the flag leaves the backdrop there. The display mode the player
// chooses is kept in the preferences database: a fresh user folder opens
// full screen, Alt+Enter goes to a window and stores that, and the next start
// opens windowed. SDL's offscreen display is the game's own size, too small
// for a window with the game in it, so the display runs go to an Xvfb server
// with a larger screen (skipped without one).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/application.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"
#include "tests/xvfb.h"

namespace CV50::gamerun {
namespace {

// Frames of the loaded title before the run looks at it (past its second-long
// fade in from black); the most frames of a run.
constexpr int kSettleFrames = 70;
constexpr int kGiveUpFrames = 1200;

// One run of the game. With toggle, Alt+Enter once the title is up, then the
// run ends when the display has changed mode.
struct TRun {
    bool toggle = false;
    int frames = 0, titleFrames = 0;
    bool fullscreenAtTitle = false;
    bool toggled = false;
    bool fullscreenAfterToggle = true;
    bool ribbonShown = false;
    bool captureAsked = false;
    Pixels frame;
    bool closed = false, gaveUp = false;
    TGameWalk walk;  // the intro, before the title
};
TRun gRun;

bool WindowFullscreen() {
    TApplication* app = GetApplication();
    return app != nullptr && app->IsFullscreen();
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    ++gRun.frames;
    if (gRun.closed) return;
    if (gRun.frames >= kGiveUpFrames) {
        gRun.gaveUp = gRun.closed = true;
        hvgame::EndGame();
        return;
    }
    gRun.walk.ThroughIntro();
    orvel::Layer* title = LoadedScreen("title");
    if (title == nullptr || ++gRun.titleFrames < kSettleFrames) return;
    if (gRun.titleFrames == kSettleFrames) {
        gRun.fullscreenAtTitle = WindowFullscreen();
        orvel::Sprite* ribbon = title->FindSprite("ribbon");
        gRun.ribbonShown = ribbon != nullptr && ribbon->IsVisible();
        gRun.captureAsked = true;
        return;
    }
    if (gRun.frame.empty()) return;
    if (gRun.toggle && !gRun.toggled) {
        PushAltEnter();
        gRun.toggled = true;
        return;
    }
    if (gRun.toggle) {
        gRun.fullscreenAfterToggle = WindowFullscreen();
        // A few frames for the mode change to arrive before giving up on it.
        if (gRun.fullscreenAfterToggle && gRun.titleFrames < kSettleFrames + 60) return;
    }
    gRun.closed = true;
    hvgame::EndGame();
}

void Draw() {
    const bool capture = gRun.captureAsked;
    gRun.captureAsked = false;
    if (Pixels frame; DrawFrame(capture, frame)) gRun.frame = std::move(frame);
}

class GameSample : public TGameRunTest {
protected:
    explicit GameSample(TAssets assets = TAssets::kBundled) : TGameRunTest("hv_game_sample_", assets) {}
    void SetUp() override {
        TGameRunTest::SetUp();
        back_ = ReadAssetPng("title/back.png");
        ribbon_ = ReadAssetPng("title/ribbon.png");
        ASSERT_EQ(back_.width, 800);
        ASSERT_EQ(ribbon_.width, 160);
        ASSERT_EQ(ribbon_.height, 160);
    }
    // One start of the game in this folder; false when there is no video driver.
    bool Start(bool toggle) {
        gRun = TRun();
        gRun.toggle = toggle;
        return PlayAgain(&Draw, &Update);
    }
    void ExpectCleanRun() const { TGameRunTest::ExpectCleanRun(gRun.gaveUp, "the title"); }

    // Of the ribbon's opaque pixels away from its letters' and band's edges:
    // how many the frame shows as the ribbon, and how many as the bare backdrop.
    struct TRibbonSeen {
        int probes = 0, ribbon = 0, backdrop = 0;
    };
    TRibbonSeen SeeRibbon(const Pixels& frame) const {
        TRibbonSeen seen;
        // The ribbon's image lies at (640, 0) of the title.
        for (int y = 2; y < 158; y += 2) {
            for (int x = 2; x < 158; x += 2) {
                const uint32_t want = ribbon_.At(x, y);
                if (Channel(want, 24) < 255 || ribbon_.At(x - 2, y) != want || ribbon_.At(x + 2, y) != want ||
                    ribbon_.At(x, y - 2) != want || ribbon_.At(x, y + 2) != want)
                    continue;
                const int lx = 640 + x, ly = y;
                const uint32_t shown = ScreenAt(frame, lx, ly);
                const uint32_t back = back_.At(lx, ly);
                ++seen.probes;
                if (Distance(shown, Over(want, back)) <= 16) ++seen.ribbon;
                if (Distance(shown, back) <= 12) ++seen.backdrop;
            }
        }
        return seen;
    }

    TImage back_, ribbon_;
};

TEST_F(GameSample, TheSampleBuildShowsItsRibbon) {
    if (!Start(false)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();
    EXPECT_TRUE(gRun.ribbonShown) << log_;
    ASSERT_EQ(gRun.frame.size(), size_t(kWidth) * kHeight) << log_;
    const TRibbonSeen seen = SeeRibbon(gRun.frame);
    EXPECT_GT(seen.probes, 200);
    EXPECT_GE(seen.ribbon, seen.probes * 9 / 10) << "of " << seen.probes;
}

// The bundled assets but for a system configuration without the flag.
class GameWithoutSampleFlag : public GameSample {
protected:
    GameWithoutSampleFlag() : GameSample(TAssets::kEmpty) {}
    void SetUp() override {
        GameSample::SetUp();
        std::string config = LinkAssetsBut("sysconfig.ogc");
        const size_t begin = config.find("<flags>");
        const size_t end = config.find("</flags>");
        ASSERT_NE(begin, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        config.erase(begin, end + 8 - begin);
        ASSERT_EQ(config.find("name=\"sample_build\""), std::string::npos);
        WriteText(AssetsFolder() / "sysconfig.ogc", config);
    }
};

TEST_F(GameWithoutSampleFlag, TheTitleHasNoRibbon) {
    if (!Start(false)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();
    EXPECT_FALSE(gRun.ribbonShown);
    ASSERT_EQ(gRun.frame.size(), size_t(kWidth) * kHeight) << log_;
    const TRibbonSeen seen = SeeRibbon(gRun.frame);
    EXPECT_GT(seen.probes, 200);
    EXPECT_GE(seen.backdrop, seen.probes * 95 / 100) << "of " << seen.probes;
}

// The display runs on an X server whose screen leaves room for a window. The
// run starts at the title (the bundled assets, their sequence without the
// intro): what is checked is the display mode and the title it shows.
class GameDisplayMode : public GameSample {
protected:
    GameDisplayMode() : GameSample(TAssets::kEmpty) {}
    void SetUp() override {
        GameSample::SetUp();
        std::string data = LinkAssetsBut("gamedata.ols");
        const size_t intro = data.find("<step bypass=\"seen_intro\"><screen name=\"intro\"/></step>");
        ASSERT_NE(intro, std::string::npos);
        data.erase(intro, data.find("</step>", intro) + 7 - intro);
        WriteText(AssetsFolder() / "gamedata.ols", data);
        if (!xvfb_.Start()) GTEST_SKIP() << "Xvfb cannot start";
        x11_.Use(xvfb_.Name());
    }
    void TearDown() override {
        x11_.Restore();
        xvfb_.Stop();
        GameSample::TearDown();
    }

    // A screen larger than the game, so a window fits.
    test::TXvfb xvfb_{"1280x1024x24"};
    test::TX11Environment x11_;
};

TEST_F(GameDisplayMode, AltEnterLeavesTheFirstFullScreenStartForGood) {
    // A fresh user folder: full screen.
    if (!Start(true)) GTEST_SKIP() << "SDL cannot open a window on the X server";
    ExpectCleanRun();
    EXPECT_TRUE(gRun.fullscreenAtTitle);
    // Alt+Enter: a window.
    EXPECT_TRUE(gRun.toggled);
    EXPECT_FALSE(gRun.fullscreenAfterToggle) << log_;

    // The next start keeps the window; the title is the same.
    ASSERT_TRUE(Start(false));
    ExpectCleanRun();
    EXPECT_FALSE(gRun.fullscreenAtTitle);
    ASSERT_EQ(gRun.frame.size(), size_t(kWidth) * kHeight) << log_;
    const TRibbonSeen seen = SeeRibbon(gRun.frame);
    EXPECT_GE(seen.ribbon, seen.probes * 9 / 10) << "of " << seen.probes;
}

}  // namespace
}  // namespace CV50::gamerun
