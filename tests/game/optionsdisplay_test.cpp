// The options' display choice is kept and shown as it is, end to end on a
// 1920 x 1080 desktop (an Xvfb server, skipped without one), the real hooks
// and assets with clicks through SDL, three starts in one user folder. A fresh
// start is full screen: the options ring "Full screen" and the picture stands
// between black bars. "Window" chosen in the options, the game quits; the next
// start is a window of the game's size (no bars) and the ring is on "Window".
// "Full screen" chosen there, the third start is full screen again, with its
// ring and its bars. Rings and bars are read from the window's back buffer.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/frameloop.h"
#include "engine/app/platformdata.h"
#include "tests/game/arcaderun.h"
#include "tests/xvfb.h"

namespace CV50::arcade {
namespace {

constexpr int kDesktopWidth = 1920;
constexpr int kDesktopHeight = 1080;
constexpr uint32_t kGold = 0xFFF0C850u;  // the selected face's ring (options/selected.png)

using ReadPixelsFn = void (*)(int, int, int, int, unsigned, unsigned, void*);

// The window's back buffer as the game's draw hook left it, top row first.
Pixels ReadBackBuffer(int width, int height) {
    auto read = reinterpret_cast<ReadPixelsFn>(SDL_GL_GetProcAddress("glReadPixels"));
    if (read == nullptr || width <= 0 || height <= 0) return {};
    Pixels rows(size_t(width) * height, 0);
    read(0, 0, width, height, 0x80E1 /* BGRA */, 0x1401 /* unsigned byte */, rows.data());
    Pixels frame(rows.size());
    for (int y = 0; y < height; ++y)
        std::copy_n(&rows[size_t(height - 1 - y) * width], width, &frame[size_t(y) * width]);
    return frame;
}

// The back buffer's size when the last frame was read.
int gBackWidth = 0, gBackHeight = 0;

void DrawAndRead() {
    hvgame::OnAppDraw();
    TScript& s = Script();
    if (!s.wantShot) return;
    TFramework* framework = GetFramework();
    gBackWidth = framework->BackBufferWidth();
    gBackHeight = framework->BackBufferHeight();
    s.shot = ReadBackBuffer(gBackWidth, gBackHeight);
    s.wantShot = false;
    s.shotTaken = !s.shot.empty();
}

// What one opening of the options showed.
struct TOpening {
    bool fullscreen = false;
    int backWidth = 0, backHeight = 0;
    bool fullscreenRinged = false, windowedRinged = false;  // the ring's gold on the face's edge
    int barRows = 0, blackBarRows = 0;                      // rows probed left of the picture, and black there
};

// The back-buffer pixel at a layer point of the options, through the display's placing of the game.
uint32_t BackBufferAt(const Pixels& frame, float layerX, float layerY) {
    int x = 0, y = 0;
    GetApplication()->GetPlatform()->GameToClient(gamerun::ToDisplay(layerX), gamerun::ToDisplay(layerY), x, y);
    if (x < 0 || y < 0 || x >= gBackWidth || y >= gBackHeight) return 0;
    return frame[size_t(y) * gBackWidth + x];
}

bool Ringed(const Pixels& frame, const char* button) {
    orvel::Sprite* sprite = LoadedScreen("options")->FindSprite(button);
    if (sprite == nullptr) return false;
    orvel::IntRect r;
    sprite->GetWorldBounds(r);
    return Distance(BackBufferAt(frame, float(r.left + 2), float(r.top + r.bottom) / 2), kGold) <= 40;
}

TStep SeeOpening(TOpening& seen) {
    return Shoot("the options", [&seen](const Pixels& frame) {
        seen.fullscreen = GetApplication()->IsFullscreen();
        seen.backWidth = gBackWidth;
        seen.backHeight = gBackHeight;
        seen.fullscreenRinged = Ringed(frame, "fullscreen");
        seen.windowedRinged = Ringed(frame, "windowed");
        // Left of the game's picture: its own left edge in the back buffer.
        int left = 0, top = 0;
        GetApplication()->GetPlatform()->GameToClient(0, 0, left, top);
        for (int y = 0; y < gBackHeight; y += 20) {
            for (int x = 0; x < left; x += 16) {
                ++seen.barRows;
                if (Distance(frame[size_t(y) * gBackWidth + x], 0xFF000000u) <= 2) ++seen.blackBarRows;
            }
        }
    });
}

TStep OpenOptions() {
    return {"open the options", [](int since) {
                if (since == 1) gamerun::PushEscape();
                return gamerun::Topmost("options") != nullptr && since >= 10;
            }};
}

// Clicks the choice where the display shows it (scaled between bars in full
// screen), then waits for the display to be in that mode.
TStep Choose(const char* button, bool fullscreen) {
    return {std::string("choose ") + button, [button, fullscreen, x = -1, y = -1, start = 0](int since) mutable {
                if (x < 0) {
                    orvel::Sprite* sprite = LoadedScreen("options")->FindSprite(button);
                    orvel::IntRect r;
                    sprite->GetWorldBounds(r);
                    GetApplication()->GetPlatform()->GameToClient(gamerun::ToDisplay(float(r.left + r.right) / 2),
                                                                  gamerun::ToDisplay(float(r.top + r.bottom) / 2), x,
                                                                  y);
                    start = since;
                }
                return gamerun::ClickDisplay(since - start, x, y) && GetApplication()->IsFullscreen() == fullscreen;
            }};
}

// One start: the title, the options opened and looked at, then the choice (if any).
std::vector<TStep> Start(TOpening& seen, const char* choose, bool chooseFullscreen) {
    std::vector<TStep> steps;
    steps.push_back(WaitFor("title", 70));
    steps.push_back(OpenOptions());
    steps.push_back(SeeOpening(seen));
    if (choose != nullptr) {
        steps.push_back(Choose(choose, chooseFullscreen));
        steps.push_back(WaitFor("options", 10));
    }
    return steps;
}

class GameOptionsDisplay : public ArcadeRunTest {
protected:
    GameOptionsDisplay() : ArcadeRunTest("hv_game_options_display_", TAssets::kEmpty) {}
    void SetUp() override {
        ArcadeRunTest::SetUp();
        // The bundled assets, their sequence starting at the title.
        std::string data = LinkAssetsBut("gamedata.ols");
        const size_t intro = data.find("<step bypass=\"seen_intro\"><screen name=\"intro\"/></step>");
        ASSERT_NE(intro, std::string::npos);
        data.erase(intro, data.find("</step>", intro) + 7 - intro);
        gamerun::WriteText(AssetsFolder() / "gamedata.ols", data);
        if (!xvfb_.Start()) GTEST_SKIP() << "Xvfb cannot start";
        x11_.Use(xvfb_.Name());
    }
    void TearDown() override {
        x11_.Restore();
        xvfb_.Stop();
        ArcadeRunTest::TearDown();
    }
    // One start of the game in this folder through the steps.
    bool Run(std::vector<TStep> steps, bool first) {
        Script() = TScript();
        Script().steps = std::move(steps);
        // A start takes a few hundred frames; a stuck one gives up well before a time-out.
        Script().giveUpFrames = 1500;
        return first ? TGameRunTest::Play(&DrawAndRead, &Update) : TGameRunTest::PlayAgain(&DrawAndRead, &Update);
    }
    // Full screen: the back buffer is the desktop, black bars left of the picture, "Full screen" ringed.
    static void ExpectFullScreen(const TOpening& seen) {
        EXPECT_TRUE(seen.fullscreen);
        EXPECT_EQ(seen.backWidth, kDesktopWidth);
        EXPECT_EQ(seen.backHeight, kDesktopHeight);
        EXPECT_GT(seen.barRows, 100);
        EXPECT_EQ(seen.blackBarRows, seen.barRows);
        EXPECT_TRUE(seen.fullscreenRinged);
        EXPECT_FALSE(seen.windowedRinged);
    }

    test::TXvfb xvfb_{std::to_string(kDesktopWidth) + "x" + std::to_string(kDesktopHeight) + "x24"};
    test::TX11Environment x11_;
};

TEST_F(GameOptionsDisplay, TheChoiceIsKeptForTheNextStartAndItsRingMatchesThePicture) {
    TOpening first, second, third;
    if (!Run(Start(first, "windowed", false), true)) GTEST_SKIP() << "SDL cannot open a window on the X server";
    ExpectCleanRun();
    {
        SCOPED_TRACE("a fresh start");
        ExpectFullScreen(first);
    }

    ASSERT_TRUE(Run(Start(second, "fullscreen", true), false));
    ExpectCleanRun();
    {
        SCOPED_TRACE("after Window was chosen");
        // A window of the game's size: nothing left of the picture, "Window" ringed.
        EXPECT_FALSE(second.fullscreen);
        EXPECT_EQ(second.backWidth, gamerun::kWidth);
        EXPECT_EQ(second.backHeight, gamerun::kHeight);
        EXPECT_EQ(second.barRows, 0);
        EXPECT_FALSE(second.fullscreenRinged);
        EXPECT_TRUE(second.windowedRinged);
    }

    ASSERT_TRUE(Run(Start(third, nullptr, false), false));
    ExpectCleanRun();
    {
        SCOPED_TRACE("after Full screen was chosen");
        ExpectFullScreen(third);
    }
}

}  // namespace
}  // namespace CV50::arcade
