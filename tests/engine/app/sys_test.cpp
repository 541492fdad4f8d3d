// The platform backends: SDL key and text translation, the null backend's
// scripted pump and clock, and a smoke run of the SDL backend without a display.
#include <gtest/gtest.h>

#include <SDL.h>

#include "engine/sys/keys.h"
#include "engine/sys/nullbackend.h"
#include "engine/sys/sdlkeys.h"
#include "engine/sys/sysbackend.h"

namespace CV50::sys {
namespace {

TEST(SysKeys, VirtualKeyFromSdl) {
    const struct {
        int scancode;
        int keycode;
        bool numLock;
        int vk;
    } cases[] = {
        {SDL_SCANCODE_A, SDLK_a, false, 'A'},
        {SDL_SCANCODE_Q, SDLK_a, false, 'A'},  // the layout's key, as Win32 reports it
        {SDL_SCANCODE_5, SDLK_5, false, '5'},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, false, virtualkeys::kReturn},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, false, virtualkeys::kReturn},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false, virtualkeys::kEscape},
        {SDL_SCANCODE_TAB, SDLK_TAB, false, virtualkeys::kTab},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, false, virtualkeys::kBack},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, false, virtualkeys::kSpace},
        {SDL_SCANCODE_INSERT, SDLK_INSERT, false, virtualkeys::kInsert},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, false, virtualkeys::kDelete},
        {SDL_SCANCODE_HOME, SDLK_HOME, false, virtualkeys::kHome},
        {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, false, virtualkeys::kNext},
        {SDL_SCANCODE_UP, SDLK_UP, false, virtualkeys::kUp},
        {SDL_SCANCODE_F1, SDLK_F1, false, virtualkeys::kF1},
        {SDL_SCANCODE_F12, SDLK_F12, false, virtualkeys::kF1 + 11},
        {SDL_SCANCODE_F13, SDLK_F13, false, virtualkeys::kF13},
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false, virtualkeys::kShift},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, false, virtualkeys::kControl},
        {SDL_SCANCODE_RALT, SDLK_RALT, false, virtualkeys::kMenu},
        {SDL_SCANCODE_KP_7, SDLK_KP_7, true, virtualkeys::kNumpad0 + 7},
        {SDL_SCANCODE_KP_7, SDLK_KP_7, false, virtualkeys::kHome},
        {SDL_SCANCODE_KP_0, SDLK_KP_0, false, virtualkeys::kInsert},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, true, virtualkeys::kDecimal},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, false, virtualkeys::kDelete},
        {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, false, virtualkeys::kDivide},
        {SDL_SCANCODE_EQUALS, SDLK_EQUALS, false, virtualkeys::kOemPlus},
        {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, false, virtualkeys::kOem3},
        {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, false, virtualkeys::kOem7},
        {SDL_SCANCODE_MUTE, SDLK_MUTE, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VirtualKeyFromSdl(c.scancode, c.keycode, c.numLock), c.vk)
            << SDL_GetScancodeName(static_cast<SDL_Scancode>(c.scancode));
    // Through the engine's own table: the keypad's Enter and the = key.
    EXPECT_EQ(TranslateVirtualKey(VirtualKeyFromSdl(SDL_SCANCODE_EQUALS, SDLK_EQUALS, false)), '+');
}

TEST(SysKeys, ExtendedKeys) {
    for (int sc : {SDL_SCANCODE_UP, SDL_SCANCODE_INSERT, SDL_SCANCODE_RCTRL, SDL_SCANCODE_RALT, SDL_SCANCODE_KP_ENTER,
                   SDL_SCANCODE_KP_DIVIDE})
        EXPECT_TRUE(IsExtendedScancode(sc)) << sc;
    for (int sc : {SDL_SCANCODE_A, SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_KP_8, SDL_SCANCODE_RETURN})
        EXPECT_FALSE(IsExtendedScancode(sc)) << sc;
}

TEST(SysKeys, ControlCharactersAfterKeyDown) {
    const struct {
        int vk;
        bool ctrl, alt;
        uint32_t ch;
    } cases[] = {
        {virtualkeys::kReturn, false, false, 13},
        {virtualkeys::kEscape, false, false, 27},
        {virtualkeys::kTab, false, false, 9},
        {virtualkeys::kBack, false, false, 8},
        {virtualkeys::kReturn, true, false, 13},
        {'A', true, false, 1},
        {'C', true, false, 3},
        {'Z', true, false, 26},
        {'A', false, false, 0},  // printable: comes as text input
        {'1', true, false, 0},   // Ctrl+digit makes no character
        {'A', true, true, 0},    // Alt makes none
        {virtualkeys::kReturn, false, true, 0},
        {virtualkeys::kF1, false, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlCharForKey(c.vk, c.ctrl, c.alt), c.ch) << c.vk << " ctrl " << c.ctrl << " alt " << c.alt;
}

TEST(SysKeys, TextBecomesUtf16Units) {
    using Units = std::vector<uint16_t>;
    const struct {
        const char* text;
        Units units;
    } cases[] = {
        {"a", {'a'}},
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},  // outside the BMP: a surrogate pair
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"a\tb\x7F", {'a', 'b'}},  // control characters are synthesised from keys instead
        {"\xFF"
         "a\xC3",
         {'a'}},               // stray and truncated bytes are skipped
        {"\xED\xA0\x80", {}},  // an encoded surrogate is no character
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf16UnitsForText(c.text), c.units) << c.text;
}

TEST(SysHostWindow, ParseHostWindowId) {
    const struct {
        const char* text;
        uint64_t id;
    } cases[] = {
        {"1a00007", 0x1a00007},
        {"0x1A00007", 0x1a00007},
        {"2c00003 -pq=1", 0x2c00003},
        {"0", 0},
        {"", 0},
        {"zz", 0},
        {"12g", 0},
        {"-5", 0},
        {"1fffffff", 0x1fffffff},
        {"20000000", 0},
        {"123456789", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseHostWindowId(c.text), c.id) << c.text;
    EXPECT_EQ(ParseHostWindowId(nullptr), 0u);
}

TEST(SysNullBackend, TimerMessagesComeWhenNothingElseWaits) {
    TNullBackend backend;
    backend.SetTimer(kFrameTimerId, kFrameTimerMs);
    SysMessage m;
    EXPECT_FALSE(backend.PeekMessage(m, true));
    backend.AdvanceTime(250);
    backend.QueueKey('A', true);
    ASSERT_TRUE(backend.PeekMessage(m, true));
    EXPECT_EQ(m.message, kMsgKeyDown);
    ASSERT_TRUE(backend.PeekMessage(m, false));  // a peek does not consume the timer
    EXPECT_EQ(m.message, kMsgTimer);
    ASSERT_TRUE(backend.PeekMessage(m, true));
    EXPECT_EQ(m.message, kMsgTimer);
    EXPECT_EQ(m.wParam, kFrameTimerId);
    EXPECT_FALSE(backend.PeekMessage(m, true));

    // Waiting runs the fake clock up to the next timer, never past the timeout.
    backend.WaitMessage(100);
    EXPECT_EQ(backend.GetTicks(), 350u);
    backend.WaitMessage(1000);
    EXPECT_EQ(backend.GetTicks(), 500u);
    EXPECT_TRUE(backend.PeekMessage(m, true));
    backend.KillTimer(kFrameTimerId);
    backend.AdvanceTime(1000);
    EXPECT_FALSE(backend.PeekMessage(m, true));
}

TEST(SysNullBackend, QuitMessageCarriesTheExitCode) {
    TNullBackend backend;
    backend.PostQuit(-1);
    SysMessage m;
    ASSERT_TRUE(backend.PeekMessage(m, true));
    EXPECT_EQ(m.message, kMsgQuit);
    EXPECT_EQ(backend.GetExitCode(), -1);
}

TEST(SysNullBackend, WindowCreationHonoursTheScript) {
    TNullBackend backend;
    backend.SetMaxMultisample(2);
    WindowParams p;
    p.width = 1024;
    p.height = 768;
    p.multisample = 4;
    EXPECT_FALSE(backend.CreateMainWindow(p));
    p.multisample = 2;
    EXPECT_TRUE(backend.CreateMainWindow(p));
    EXPECT_EQ(backend.GetMultisampleCount(), 2);
    p.hostWindow = 0x1234;
    EXPECT_FALSE(backend.CreateMainWindow(p));  // not a host window the script knows
    backend.AddHostWindow(0x1234);
    EXPECT_TRUE(backend.IsValidHostWindow(0x1234));
    EXPECT_TRUE(backend.CreateMainWindow(p));
}

// The SDL backend without a display server: SDL's dummy video driver. The
// earlier tests of the program leave SDL_VIDEODRIVER set to their own driver,
// which outranks a plain hint: the hint overrides it here and goes after.
class SysSdlSmoke : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
        backend_ = CreateSdlBackend();
        if (!backend_) GTEST_SKIP() << "no SDL video driver available";
    }
    void TearDown() override {
        backend_.reset();
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    }
    std::unique_ptr<TSysBackend> backend_;
};

TEST_F(SysSdlSmoke, StartsAndPumps) {
    EXPECT_STREQ(backend_->Name(), "sdl");
    int w = 0, h = 0;
    backend_->GetDesktopSize(w, h);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    // Not an X11 display: nothing can be embedded, and a bad id never reaches Xlib.
    EXPECT_FALSE(backend_->IsValidHostWindow(0x1234567));
    EXPECT_FALSE(backend_->IsValidHostWindow(0));

    const uint32_t t0 = backend_->GetTicks();
    backend_->SetTimer(kFrameTimerId, 20);
    SysMessage m;
    bool sawTimer = false;
    for (int i = 0; i < 100 && !sawTimer; ++i) {
        backend_->WaitMessage(50);
        while (backend_->PeekMessage(m, true)) sawTimer = sawTimer || m.message == kMsgTimer;
    }
    EXPECT_TRUE(sawTimer);
    EXPECT_GE(backend_->GetTicks() - t0, 20u);

    backend_->PostQuit(3);
    bool sawQuit = false;
    while (backend_->PeekMessage(m, true)) sawQuit = sawQuit || m.message == kMsgQuit;
    EXPECT_TRUE(sawQuit);
    EXPECT_EQ(backend_->GetExitCode(), 3);

    WindowParams p;
    p.title = "smoke";
    p.width = 320;
    p.height = 200;
    // The dummy driver has no OpenGL: the window is refused and nothing is left
    // half made (a GL window is made in the offscreen and Xvfb tests).
    EXPECT_FALSE(backend_->CreateMainWindow(p));
    EXPECT_FALSE(backend_->HasWindow());
    backend_->DestroyMainWindow();
    EXPECT_FALSE(backend_->HasWindow());
}

// SDL is pumped once a frame: the moves that came before the frame's first
// look are drained one by one, and a move that comes during the drain waits
// for the next frame (the look after the one that found nothing).
TEST_F(SysSdlSmoke, PumpsOnceAFrameThenDrains) {
    SysMessage m;
    while (backend_->PeekMessage(m, true)) {}  // whatever start-up queued
    const auto pushMotion = [](int x) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = 10;
        SDL_PushEvent(&e);
    };
    for (int x : {1, 2, 3}) pushMotion(x);
    for (int x : {1, 2}) {
        ASSERT_TRUE(backend_->PeekMessage(m, true));
        EXPECT_EQ(m.message, kMsgMouseMove);
        EXPECT_EQ(PointX(m.lParam), x);
    }
    pushMotion(4);  // during the drain
    ASSERT_TRUE(backend_->PeekMessage(m, true));
    EXPECT_EQ(PointX(m.lParam), 3);
    EXPECT_FALSE(backend_->PeekMessage(m, true));  // the frame is drawn now
    ASSERT_TRUE(backend_->PeekMessage(m, true));
    EXPECT_EQ(m.message, kMsgMouseMove);
    EXPECT_EQ(PointX(m.lParam), 4);
    EXPECT_FALSE(backend_->PeekMessage(m, true));
}

}  // namespace
}  // namespace CV50::sys
