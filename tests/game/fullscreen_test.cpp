// The bundled game in full screen on a wide desktop: an Xvfb server at
// 1920 x 1080 (skipped without one), the real hooks and assets in this process
// with a fixed step, input through SDL. A fresh user folder opens full screen;
// the server keeps its own mode (xdpyinfo's dimensions before, during and
// after), the back buffer takes the desktop's size and the game's 4:3 picture
// fills its height, scaled, between black bars. The frame is read back from
// the window's back buffer after the game's draw hook: probes in the bars and
// on the title's backdrop where the picture lies. A click on the title's play
// button, at its place in the scaled picture, lands on it (the profiles
// screen comes). Alt+Enter then goes back to a window of the game's size,
// drawn unscaled, and shrunk to 800 x 600 and 300 x 200 the back buffer
// follows without a refused draw call.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/frameloop.h"
#include "engine/app/platformdata.h"
#include "framework/scene/layer.h"
#include "framework/scene/pointer.h"
#include "framework/scene/sprite.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"
#include "tests/xvfb.h"

namespace CV50::gamerun {
namespace {

constexpr int kDesktopWidth = 1920;
constexpr int kDesktopHeight = 1080;
// The 1024 x 768 game at the desktop's height: 1440 pixels wide, 240 of bar each side.
constexpr double kPictureScale = double(kDesktopHeight) / kHeight;
constexpr int kBar = (kDesktopWidth - 1440) / 2;

// Past the title's second-long fade in from black; the most frames of a run.
constexpr int kSettleFrames = 70;
constexpr int kGiveUpFrames = 1500;

// A game pixel's place in the full-screen back buffer.
int ToBackBuffer(double gamePixel) { return int(gamePixel * kPictureScale); }
int BackBufferX(double gameX) { return kBar + ToBackBuffer(gameX); }

// The server's screen as xdpyinfo gives it ("1920x1080"); empty without the tool.
std::string ServerDimensions(const std::string& display) {
    const std::string command = "xdpyinfo -display " + display + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    const size_t at = out.find("dimensions:");
    if (at == std::string::npos) return "";
    const size_t begin = out.find_first_not_of(' ', at + 11);
    return out.substr(begin, out.find(' ', begin) - begin);
}

enum Step { kTitle, kReadBack, kClick, kProfiles, kWindowed, kShrink, kDone };

// The sizes the window is shrunk to after the toggle, as a player drags its corner.
constexpr int kShrunk[][2] = {{800, 600}, {300, 200}};

struct TRun : TStepRun<Step> {
    std::string display;
    std::string dimensionsInFullScreen;
    int titleFrames = 0;
    bool fullscreenAtTitle = false;
    int backWidth = 0, backHeight = 0;
    bool readAsked = false;
    Pixels frame;  // the back buffer, 0xAARRGGBB, top row first
    int clickX = 0, clickY = 0;
    orvel::IntPoint seen{-1, -1};  // the pointer's game pixel under the click
    bool profilesShown = false;
    bool windowedAfterToggle = false;
    int windowedWidth = 0, windowedHeight = 0;
    float windowedScale = 0.0f;
    int shrinks = 0;  // sizes of kShrunk asked so far
    std::vector<std::pair<int, int>> shrunkBackBuffers;
};
TRun gRun;

using ReadPixelsFn = void (*)(int, int, int, int, unsigned, unsigned, void*);
constexpr unsigned kGlBgra = 0x80E1;
constexpr unsigned kGlUnsignedByte = 0x1401;

// The window's back buffer as the game's draw hook left it.
Pixels ReadBackBuffer(int width, int height) {
    auto read = reinterpret_cast<ReadPixelsFn>(SDL_GL_GetProcAddress("glReadPixels"));
    if (read == nullptr || width <= 0 || height <= 0) return {};
    Pixels rows(size_t(width) * height, 0);
    read(0, 0, width, height, kGlBgra, kGlUnsignedByte, rows.data());
    // GL's rows run bottom up.
    Pixels frame(rows.size());
    for (int y = 0; y < height; ++y)
        std::copy_n(&rows[size_t(height - 1 - y) * width], width, &frame[size_t(y) * width]);
    return frame;
}

TFramework* Framework() { return GetFramework(); }
bool Fullscreen() { return GetApplication() != nullptr && GetApplication()->IsFullscreen(); }

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kDone, &hvgame::EndGame)) return;
    switch (gRun.step) {
        case kTitle: {
            if (LoadedScreen("title") == nullptr || ++gRun.titleFrames < kSettleFrames) return;
            gRun.fullscreenAtTitle = Fullscreen();
            gRun.backWidth = Framework()->BackBufferWidth();
            gRun.backHeight = Framework()->BackBufferHeight();
            gRun.dimensionsInFullScreen = ServerDimensions(gRun.display);
            gRun.readAsked = true;
            gRun.Next(kReadBack);
            return;
        }
        case kReadBack: {
            if (gRun.frame.empty()) return;
            // The play button's middle, in game pixels, then where the scaled picture shows it.
            orvel::Layer* title = LoadedScreen("title");
            orvel::Sprite* play = title != nullptr ? title->FindSprite("play") : nullptr;
            if (play == nullptr) {
                gRun.Next(kDone);
                hvgame::EndGame();
                return;
            }
            orvel::IntRect bounds;
            play->GetWorldBounds(bounds);
            const double scale = 1.0 / title->GetLayerPerDisplay().x;
            gRun.clickX = BackBufferX((bounds.left + bounds.right) / 2.0 * scale);
            gRun.clickY = ToBackBuffer((bounds.top + bounds.bottom) / 2.0 * scale);
            gRun.Next(kClick);
            return;
        }
        case kClick:
            // Where the framework's pointer has the cursor, once the warp has arrived.
            if (gRun.Since() == 3) {
                if (orvel::Pointer* pointer = orvel::FindPointer("*")) pointer->GetCursor()->CopyPosition(gRun.seen);
            }
            if (ClickDisplay(gRun.Since() - 1, gRun.clickX, gRun.clickY)) gRun.Next(kProfiles);
            return;
        case kProfiles:
            if (LoadedScreen("profiles") == nullptr) return;
            gRun.profilesShown = true;
            PushAltEnter();
            gRun.Next(kWindowed);
            return;
        case kWindowed:
            // A few frames for the mode change to arrive.
            if (Fullscreen() && gRun.Since() < 60) return;
            gRun.windowedAfterToggle = !Fullscreen();
            gRun.windowedWidth = Framework()->BackBufferWidth();
            gRun.windowedHeight = Framework()->BackBufferHeight();
            gRun.windowedScale = GetApplication()->GetPlatform()->GetPictureScale();
            gRun.Next(kShrink);
            return;
        case kShrink: {
            // Each size asked once the last one has arrived (or a second has passed).
            const int askedWidth = gRun.shrinks > 0 ? kShrunk[gRun.shrinks - 1][0] : 0;
            if (gRun.shrinks > 0 && Framework()->BackBufferWidth() != askedWidth && gRun.Since() < 60) return;
            if (gRun.shrinks > 0)
                gRun.shrunkBackBuffers.emplace_back(Framework()->BackBufferWidth(), Framework()->BackBufferHeight());
            if (gRun.shrinks == int(std::size(kShrunk))) {
                gRun.Next(kDone);
                hvgame::EndGame();
                return;
            }
            SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), kShrunk[gRun.shrinks][0], kShrunk[gRun.shrinks][1]);
            ++gRun.shrinks;
            gRun.stepFrame = gRun.frames;
            return;
        }
        case kDone: return;
    }
}

void Draw() {
    hvgame::OnAppDraw();
    if (!gRun.readAsked) return;
    gRun.readAsked = false;
    gRun.frame = ReadBackBuffer(gRun.backWidth, gRun.backHeight);
}

class GameFullScreen : public TGameRunOf<TRun, gRun> {
protected:
    GameFullScreen() : TGameRunOf("hv_game_fullscreen_", TAssets::kEmpty) {}
    void SetUp() override {
        TGameRunOf::SetUp();
        // The bundled assets, their sequence starting at the title.
        std::string data = LinkAssetsBut("gamedata.ols");
        const size_t intro = data.find("<step bypass=\"seen_intro\"><screen name=\"intro\"/></step>");
        ASSERT_NE(intro, std::string::npos);
        data.erase(intro, data.find("</step>", intro) + 7 - intro);
        WriteText(AssetsFolder() / "gamedata.ols", data);
        back_ = ReadAssetPng("title/back.png");
        ASSERT_EQ(back_.width, 800);
        if (!xvfb_.Start()) GTEST_SKIP() << "Xvfb cannot start";
        if (access("/usr/bin/xdpyinfo", X_OK) != 0) GTEST_SKIP() << "no xdpyinfo (x11-utils) to read the server's mode";
        x11_.Use(xvfb_.Name());
        gRun.display = xvfb_.Name();
    }
    void TearDown() override {
        x11_.Restore();
        xvfb_.Stop();
        TGameRunOf::TearDown();
    }

    uint32_t At(int x, int y) const { return gRun.frame[size_t(y) * kDesktopWidth + x]; }

    test::TXvfb xvfb_{std::to_string(kDesktopWidth) + "x" + std::to_string(kDesktopHeight) + "x24"};
    test::TX11Environment x11_;
    TImage back_;
};

TEST_F(GameFullScreen, KeepsTheDesktopModeAndScalesThePictureBetweenBars) {
    const std::string before = ServerDimensions(xvfb_.Name());
    ASSERT_EQ(before, "1920x1080");
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "SDL cannot open a window on the X server";
    ExpectCleanRun(gRun);
    EXPECT_TRUE(gRun.fullscreenAtTitle) << log_;
    // The server's mode, while full screen and after.
    EXPECT_EQ(gRun.dimensionsInFullScreen, before);
    EXPECT_EQ(ServerDimensions(xvfb_.Name()), before);
    EXPECT_EQ(gRun.backWidth, kDesktopWidth);
    EXPECT_EQ(gRun.backHeight, kDesktopHeight);
    ASSERT_EQ(gRun.frame.size(), size_t(kDesktopWidth) * kDesktopHeight) << log_;

    // The bars: black from top to bottom on either side of the picture.
    int barProbes = 0, black = 0;
    for (int y = 0; y < kDesktopHeight; y += 27) {
        for (int x : {0, 60, 120, kBar - 1, kDesktopWidth - kBar, kDesktopWidth - 100, kDesktopWidth - 1}) {
            ++barProbes;
            if (Distance(At(x, y), 0xFF000000u) <= 2) ++black;
        }
    }
    EXPECT_EQ(black, barProbes);

    // The picture: the title's backdrop, scaled from its 800 x 600 layer
    // units, where it is even enough around the probe for the scaling not to
    // matter and nothing of the title's other pictures lies over it.
    int probes = 0, backdrop = 0;
    int left = kDesktopWidth, right = 0, top = kDesktopHeight, bottom = 0;
    for (int ly = 6; ly < 594; ly += 12) {
        for (int lx = 6; lx < 794; lx += 12) {
            const uint32_t want = back_.At(lx, ly);
            bool even = true;
            for (int d : {-4, 4}) {
                even = even && Distance(back_.At(lx + d, ly), want) <= 4 && Distance(back_.At(lx, ly + d), want) <= 4;
            }
            if (!even || Distance(want, 0xFF000000u) <= 24) continue;
            const double game = 1024.0 / 800.0;
            const int x = BackBufferX((lx + 0.5) * game), y = ToBackBuffer((ly + 0.5) * game);
            ++probes;
            if (Distance(At(x, y), want) <= 16) {
                ++backdrop;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    EXPECT_GT(probes, 500);
    EXPECT_GE(backdrop, probes * 8 / 10) << "of " << probes;
    // Seen from near one edge of the picture to the other, both ways.
    EXPECT_LT(left, kBar + 40);
    EXPECT_GT(right, kDesktopWidth - kBar - 40);
    EXPECT_LT(top, 40);
    EXPECT_GT(bottom, kDesktopHeight - 40);

    // The click at the play button's place in the scaled picture: the pointer
    // has the game pixel drawn there, and the button took the click.
    EXPECT_NEAR(gRun.seen.x, (gRun.clickX - kBar) / kPictureScale, 1.0);
    EXPECT_NEAR(gRun.seen.y, gRun.clickY / kPictureScale, 1.0);
    EXPECT_TRUE(gRun.profilesShown) << "clicked at " << gRun.clickX << ", " << gRun.clickY;

    // Alt+Enter: a window of the game's size, the picture unscaled.
    EXPECT_TRUE(gRun.windowedAfterToggle) << log_;
    EXPECT_EQ(gRun.windowedWidth, kWidth);
    EXPECT_EQ(gRun.windowedHeight, kHeight);
    EXPECT_EQ(gRun.windowedScale, 1.0f);

    // Shrunk: the back buffer follows, and no draw call is refused on the way.
    const std::vector<std::pair<int, int>> shrunk = {{800, 600}, {300, 200}};
    EXPECT_EQ(gRun.shrunkBackBuffers, shrunk);
    EXPECT_EQ(log_.find("DX Error"), std::string::npos) << log_;
}

}  // namespace
}  // namespace CV50::gamerun
