/*
 * Checks display sizing, mode changes and the single-instance lock. The sizing functions are pure
 * and run over tables of cases. Mode changes go through a TPlatform and a TFramework that share
 * one null backend, so what the platform asks for can be read back from the backend's window
 * parameters, recorded calls and clip state. A window needs the framework: without it the platform
 * just keeps the mode. The lock tests use real files, locks and signals inside this one process.
 */
#include "engine/app/display.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/devicecallbacks.h"
#include "engine/app/frameloop.h"
#include "engine/app/platformdata.h"
#include "engine/app/singleinstance.h"
#include "engine/sys/nullbackend.h"

namespace CV50 {
namespace {

// A wider desktop keeps the game's height: 768 * 1920 / 1200 = 1228.8, cut to 1228. A narrower one
// keeps the width: 1024 * 1000 / 1280 = 800. Two rows stand on either side of the tolerance: a
// difference of 1.333 - 1.3 = 0.033 is ignored, one of 1.333 - 1.28 = 0.053 is not.
TEST(DisplayLetterbox, DisplaySizeFollowsTheDesktopAspect) {
    struct Case {
        int gw, gh, dw, dh;
        bool fullscreen, letterbox;
        int ew, eh;
    } cases[] = {
        {1024, 768, 1920, 1200, true, true, 1228, 768},   // 16:10 desktop widens a 4:3 game
        {1024, 768, 1600, 1200, true, true, 1024, 768},   // same aspect: unchanged
        {1024, 768, 1300, 1000, true, true, 1024, 768},   // 1.3 vs 1.333: inside the tolerance
        {1024, 768, 1280, 1000, true, true, 1024, 800},   // 1.28 vs 1.333: just outside
        {1280, 720, 1600, 1200, true, true, 1280, 960},   // 16:9 game on 4:3: taller
        {1024, 768, 1920, 1200, false, true, 1024, 768},  // windowed never letterboxes
        {1024, 768, 1920, 1200, true, false, 1024, 768},  // nor full screen without the flag
        {1024, 768, 0, 0, true, true, 1024, 768},         // unknown desktop
    };
    for (const Case& c : cases) {
        const TDisplaySize s = LetterboxDisplaySize(c.gw, c.gh, c.dw, c.dh, c.fullscreen, c.letterbox);
        EXPECT_EQ(s.width, c.ew) << c.gw << "x" << c.gh << " on " << c.dw << "x" << c.dh;
        EXPECT_EQ(s.height, c.eh) << c.gw << "x" << c.gh << " on " << c.dw << "x" << c.dh;
    }
    // Half of the spare width on each side: (1228 - 1024) / 2 = 102.
    const TDisplaySize offset = LetterboxOffset(1024, 768, 1228, 768);
    EXPECT_EQ(offset.width, 102);
    EXPECT_EQ(offset.height, 0);
    // Plain halving would give (800 - 1024) / 2 = -112 here.
    EXPECT_EQ(LetterboxOffset(1024, 768, 800, 600).width, 0);  // never negative
}

// The smaller of the two ratios is the scale. On 1920x1080 they are 1.875 and 1.40625, so the
// picture is 1024 * 1.40625 = 1440 wide and starts at (1920 - 1440) / 2 = 240. With either size
// unknown the scale is 1 and the offset 0.
TEST(DisplayLetterbox, ThePictureTakesTheLargestScaleThatFits) {
    struct Case {
        int gw, gh, dw, dh;
        int x, y, w, h;
        float scale;
    } cases[] = {
        {1024, 768, 1024, 768, 0, 0, 1024, 768, 1.0f},          // a window of the game's size
        {1024, 768, 1228, 768, 102, 0, 1024, 768, 1.0f},        // letterboxed to the desktop's aspect
        {1024, 768, 1920, 1080, 240, 0, 1440, 1080, 1.40625f},  // a 16:9 desktop: bars left and right
        {1024, 768, 1280, 1024, 0, 32, 1280, 960, 1.25f},       // a 5:4 desktop: bars above and below
        {1024, 768, 2048, 1536, 0, 0, 2048, 1536, 2.0f},        // twice the pixels, no bars
        {1024, 768, 800, 600, 0, 0, 800, 600, 0.78125f},        // a smaller display shows it all
        {1024, 768, 0, 0, 0, 0, 1024, 768, 1.0f},               // no display yet
        {0, 0, 1920, 1080, 0, 0, 0, 0, 1.0f},                   // no game size yet
    };
    for (const Case& c : cases) {
        const TPicturePlacement p = PlacePicture(c.gw, c.gh, c.dw, c.dh);
        const std::string what = std::to_string(c.gw) + "x" + std::to_string(c.gh) + " in " + std::to_string(c.dw) +
                                 "x" + std::to_string(c.dh);
        EXPECT_EQ(p.x, c.x) << what;
        EXPECT_EQ(p.y, c.y) << what;
        EXPECT_EQ(p.width, c.w) << what;
        EXPECT_EQ(p.height, c.h) << what;
        EXPECT_FLOAT_EQ(p.scale, c.scale) << what;
    }
}

// The 0.3 row shows the loss from whole pixels: 384 * 0.3 = 115.2, and 115 / 0.3 = 383.3, which
// fits the expected 383. At 1.5 both products are whole, so nothing is lost. Zero and negative
// scales must not reach a division.
TEST(DisplayCursor, CentreTreatsBadScaleAsOne) {
    struct Case {
        float scale;
        int ex, ey;
    } cases[] = {
        {1.0f, 512, 384}, {0.0f, 512, 384}, {-2.0f, 512, 384}, {1.5f, 512, 384}, {0.3f, 509, 383},
    };
    for (const Case& c : cases) {
        const TDisplaySize centre = CursorCentre(1024, 768, c.scale);
        EXPECT_EQ(centre.width, c.ex) << c.scale;
        EXPECT_EQ(centre.height, c.ey) << c.scale;
    }
    EXPECT_EQ(GameToWindowPoint(10, 20, 0.0f).width, 10);
    EXPECT_EQ(GameToWindowPoint(10, 20, 2.0f).height, 40);
}

// The platform's display services over the framework on the null backend.
class DisplayServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend_.SetDesktop(1920, 1200);
        platform_.Display().desktopWidth = 1920;  // the platform reads the desktop when it is made
        platform_.Display().desktopHeight = 1200;
        // The work area is 40 lines shorter than the desktop, so a 1920x1200 window cannot fit
        // while a 1024x768 one can.
        backend_.SetWorkArea(sys::WorkArea{1920, 1160, 4, 4, 24});
        framework_.SetCallbacks(EngineFrameworkCallbacks());
    }
    // The device goes while the platform and the backend, which the framework points to, still
    // exist.
    void TearDown() override { framework_.DestroyDevice(); }

    // Declared first because the other two take its address. Members are destroyed in reverse
    // order, so it also goes last.
    sys::TNullBackend backend_;
    TPlatform platform_{&backend_, TString(""), 1, true};
    TFramework framework_{&backend_, &platform_};
};

TEST_F(DisplayServicesTest, LetterboxedFullScreenUsesTheDesktopAspect) {
    platform_.SetDisplayMode(1024, 768, true, true, 0);
    int w = 0, h = 0;
    bool fullscreen = false, letterbox = false;
    platform_.GetDisplayMode(&w, &h, &fullscreen, &letterbox, nullptr);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_TRUE(fullscreen);
    EXPECT_TRUE(letterbox);
    // The game's own size stays 1024x768 above. Only the display, and with it the window, takes
    // the desktop's aspect.
    EXPECT_EQ(platform_.Display().displayWidth, 1228);
    EXPECT_EQ(platform_.Display().displayHeight, 768);
    EXPECT_EQ(backend_.LastWindowParams().width, 1228);
    int ox = 0, oy = 0;
    platform_.GetLetterboxOffset(ox, oy);
    EXPECT_EQ(ox, 102);
    EXPECT_EQ(oy, 0);
}

TEST_F(DisplayServicesTest, WindowedModeThatDoesNotFitBecomesFullScreen) {
    platform_.SetDisplayMode(1920, 1200, false, false, 0);
    EXPECT_TRUE(platform_.IsFullscreen());
    // The result tells whether the asked mode is now in force, not whether something changed:
    // asking for the mode already set gives true in the next test.
    EXPECT_FALSE(platform_.SetFullscreen(false));  // still does not fit: nothing changes
    EXPECT_TRUE(platform_.IsFullscreen());
}

TEST_F(DisplayServicesTest, ModeChangesStartTheTimerAndToggle) {
    platform_.SetDisplayMode(1024, 768, false, false, 0);
    EXPECT_FALSE(platform_.IsFullscreen());
    // The backend records calls as text, the name followed by the arguments.
    EXPECT_TRUE(backend_.HasCall("SetTimer 1 250"));
    EXPECT_FALSE(backend_.Clipped());
    EXPECT_TRUE(platform_.SetFullscreen(true));
    EXPECT_TRUE(platform_.IsFullscreen());
    EXPECT_TRUE(backend_.Clipped());             // the cursor stays inside a full-screen window
    EXPECT_TRUE(platform_.SetFullscreen(true));  // already so
    EXPECT_TRUE(platform_.SetFullscreen(false));
    EXPECT_FALSE(platform_.IsFullscreen());
    EXPECT_FALSE(backend_.Clipped());
}

TEST_F(DisplayServicesTest, WindowCreationFailurePostsQuitMinusOne) {
    // SetDisplayMode itself reports nothing to the test, so the failure is seen as a quit request
    // whose code the backend keeps.
    backend_.SetWindowCreationFails(true);
    platform_.SetDisplayMode(1024, 768, false, false, 0);
    EXPECT_TRUE(backend_.HasCall("PostQuit -1"));
    EXPECT_EQ(backend_.GetExitCode(), -1);
}

TEST_F(DisplayServicesTest, ResetKeepsTheLastCursorHotspot) {
    platform_.SetDisplayMode(1024, 768, false, false, 0);
    platform_.Display().cursorImage.reset();
    platform_.SetCursor(TAssetPtr(), 7, 9);  // no image: the built-in arrow, hotspot (1, 1)
    EXPECT_EQ(platform_.Display().cursorHotX, 1);
    // Values the arrow does not have, so that the reset has something to overwrite. It sets the
    // cursor again from the kept image, which is null, and the arrow's hotspot comes back.
    platform_.Display().cursorHotX = 5;
    platform_.Display().cursorHotY = 6;
    framework_.ResetDevice();
    EXPECT_EQ(platform_.Display().cursorHotX, 1);  // a null image stays the built-in one
}

// Before the frame loop's framework exists no window can be made: the mode is
// kept for later and full screen is refused.
TEST(DisplayWithoutFramework, KeepsTheModeAndRefusesFullScreen) {
    // A framework left over from another test would let the platform make a window and void the
    // checks below.
    ASSERT_EQ(GetFramework(), nullptr);
    sys::TNullBackend backend;
    TPlatform platform(&backend, TString(""), 1, true);
    platform.SetDisplayMode(800, 600, false, true, 0);
    int w = 0, h = 0;
    bool letterbox = false;
    platform.GetDisplayMode(&w, &h, nullptr, &letterbox, nullptr);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_TRUE(letterbox);
    EXPECT_FALSE(backend.HasWindow());
    EXPECT_FALSE(platform.SetFullscreen(true));
    EXPECT_FALSE(platform.IsFullscreen());
}

// --- single instance ---------------------------------------------------------------

class SingleInstanceTest : public ::testing::Test {
protected:
    // The lock is held by the process, not by a test, so one taken earlier would still count here.
    void SetUp() override { ReleaseSingleInstance(); }
    void TearDown() override {
        ReleaseSingleInstance();
        // Releasing the lock does not remove a file the test created by its own path, so that is
        // done here.
        if (!lockPath_.empty()) unlink(lockPath_.c_str());
    }
    std::string lockPath_;
};

// The name is the path in lower case without its slashes, plus a suffix. A file name may have at
// most 255 bytes on common Linux file systems, so a 400-character path is shortened, yet two long
// paths that differ in their last character must still get different names.
TEST_F(SingleInstanceTest, LockNameAndFolder) {
    EXPECT_EQ(InstanceLockName("/Opt/Games/HvGame").View(), "optgameshvgame_MUTEX");
    const std::string longPath = "/" + std::string(400, 'x');
    EXPECT_LT(InstanceLockName(longPath.c_str()).ByteLength(), 255);
    EXPECT_NE(InstanceLockName(longPath.c_str()).View(), InstanceLockName((longPath + "y").c_str()).View());

    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied at once, because a later setenv may invalidate the pointer that getenv returned.
    const std::string savedText = saved ? saved : "";
    const std::filesystem::path runtime =
        std::filesystem::temp_directory_path() / ("hv_rt_" + std::to_string(getpid()));
    std::filesystem::create_directories(runtime);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(InstanceLockPath("/a/b").View(), (runtime / "ab_MUTEX").string());
    unsetenv("XDG_RUNTIME_DIR");
    // Without a runtime folder the name carries the user id, so that two users do not meet at one
    // file.
    const std::string inTemp(InstanceLockPath("/a/b").View());
    EXPECT_NE(inTemp.find(std::to_string(getuid()) + "_ab_MUTEX"), std::string::npos) << inTemp;
    if (saved) setenv("XDG_RUNTIME_DIR", savedText.c_str(), 1);
    std::filesystem::remove_all(runtime);
}

TEST_F(SingleInstanceTest, SecondHolderIsFoundAndAskedToRaise) {
    lockPath_ = (std::filesystem::temp_directory_path() / ("hv_lock_" + std::to_string(getpid()))).string();
    // Another "process": its own open file description holding the lock.
    const int other = open(lockPath_.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    // A flock lock belongs to the open file description, so a second open conflicts even within
    // one process. LOCK_NB makes a lock that is already taken fail the test instead of hanging it.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    const std::string pidText = std::to_string(getpid()) + "\n";
    // The holder's id is read back from this text.
    ASSERT_EQ(write(other, pidText.data(), pidText.size()), static_cast<ssize_t>(pidText.size()));
    pid_t holder = 0;
    EXPECT_EQ(AcquireSingleInstance(lockPath_.c_str(), &holder), TInstanceResult::kOther);
    EXPECT_EQ(holder, getpid());
    EXPECT_FALSE(AskOtherInstanceToRaise(getpid()));  // never signals itself
    // Closing the only descriptor drops the lock, so the next attempt finds it free.
    close(other);

    ReleaseSingleInstance();
    EXPECT_EQ(AcquireSingleInstance(lockPath_.c_str()), TInstanceResult::kFirst);
    EXPECT_EQ(AcquireSingleInstance(lockPath_.c_str()), TInstanceResult::kFirst);  // once per process
    EXPECT_FALSE(TakeRaiseRequest());
    // The lock has to be taken before this: by default SIGUSR1 ends the process, so the handler
    // must already be in place.
    kill(getpid(), SIGUSR1);  // what a second start sends
    EXPECT_TRUE(TakeRaiseRequest());
    // Taking the request clears it, so one signal raises the window once.
    EXPECT_FALSE(TakeRaiseRequest());
}

}  // namespace
}  // namespace CV50
