/*
 * Drives the framework's device changes and message loop on a null backend, so that frames,
 * messages and time are deterministic. Tests queue backend messages or change device settings, run
 * MainLoop or RenderFrame, then compare the callbacks' trace, the backend's counters or the
 * recording device's calls with what is expected. The trace, the config values, the current gfx
 * device and the pacing counters are process-wide, so tests clear or restore them around use.
 * Other tests cover the timer rule, the multisample ladder, device acceptance, the system report
 * and frame pacing measured on the backend's clock.
 */
#include "engine/app/frameloop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/app/devicecallbacks.h"
#include "engine/app/display.h"
#include "engine/app/platformdata.h"
#include "engine/sys/nullbackend.h"
#include "engine/app/systemspecs.h"
#include "engine/foundation/config.h"
#include "engine/render/gfx/device.h"

namespace CV50 {
namespace {

// Every callback appends its name; message callbacks append the message kind.
std::vector<std::string> gTrace;

int RecordCreated(TPlatform*) {
    gTrace.push_back("created");
    return 0;
}
int RecordReset(TPlatform*) {
    gTrace.push_back("reset");
    return 0;
}
void RecordLost(TPlatform*) { gTrace.push_back("lost"); }
void RecordDestroyed(TPlatform*) { gTrace.push_back("destroyed"); }
void RecordMove(double, float, TPlatform*) { gTrace.push_back("frame"); }
// Adds nothing to the trace, so a rendered frame shows up as one "frame" entry, the one RecordMove
// makes.
void RecordRender(double, float, TPlatform*) {}
// Leaves the bool reference untouched. The quit message doesn't appear in the expected traces, so
// a run that ends by quitting adds no trailing "M".
int64_t RecordMessage(uint32_t message, uint64_t, int64_t, bool&, TPlatform*) {
    gTrace.push_back(message == sys::kMsgTimer ? "T" : "M");
    return 0;
}

TFrameworkCallbacks RecordingCallbacks() {
    TFrameworkCallbacks c;
    c.deviceCreated = &RecordCreated;
    c.deviceReset = &RecordReset;
    c.deviceLost = &RecordLost;
    c.deviceDestroyed = &RecordDestroyed;
    c.frameMove = &RecordMove;
    c.frameRender = &RecordRender;
    c.msgProc = &RecordMessage;
    return c;
}

// The separator goes in only once text is non-empty, so there is no leading space and an empty
// trace gives "", which tests use to say that nothing happened.
std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : " ") + p;
    return text;
}

class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The trace is a global shared by the tests of this fixture; without the clear, entries of
        // an earlier test would come first in this one's.
        gTrace.clear();
        framework_.SetCallbacks(RecordingCallbacks());
    }
    // Fields not set here keep the defaults of TDeviceSettings. The change itself adds entries
    // such as "created reset" to the trace, so callers interested only in later events clear it
    // afterwards.
    bool Change(int width, int height, bool windowed, int samples) {
        TDeviceSettings s;
        s.width = width;
        s.height = height;
        s.windowed = windowed;
        s.multisample = samples;
        return framework_.ChangeDevice(s, "test");
    }

    // Declared before framework_, which is given its address: members are destroyed in reverse
    // order, so the backend outlives the framework.
    sys::TNullBackend backend_;
    TFramework framework_{&backend_, nullptr};
};

// The output has one character per input character, "-" standing for a rendered frame. In "TTTMTT"
// the second T completes a pair, the third starts a new one, M drops that half pair, and the last
// two T make a fresh pair: 0 1 0 0 0 1.
TEST(FrameLoopTimerRule, FrameAfterEverySecondTimerMessageInARow) {
    struct Case {
        const char* messages;  // T timer, M other message, F frame rendered meanwhile
        const char* frames;    // where a frame follows: "1" after that message
    } cases[] = {
        {"TT", "01"},         {"TTTT", "0101"}, {"TMT", "000"},  // another message breaks the row
        {"TFT", "0-0"},                                          // so does a frame rendered in between
        {"TTTMTT", "010001"},
    };
    for (const Case& c : cases) {
        TTimerFrameRule rule;
        std::string got;
        for (const char* m = c.messages; *m; ++m) {
            if (*m == 'F') {
                rule.OnFrame();
                got += '-';
            } else {
                got += rule.OnMessage(*m == 'T') ? '1' : '0';
            }
        }
        EXPECT_EQ(got, c.frames) << c.messages;
    }
}

TEST_F(FrameLoopTest, SteadyTimerStreamStillRendersFrames) {
    ASSERT_TRUE(Change(640, 480, true, 0));
    gTrace.clear();
    // Five timers make two pairs and leave one over. The key message breaks that half pair, so the
    // two timers after it are both needed for the third frame. Messages are waiting throughout, so
    // no idle frame gets mixed in.
    for (int i = 0; i < 5; ++i) backend_.Queue(sys::kMsgTimer, sys::kFrameTimerId);
    backend_.Queue(sys::kMsgKeyDown, 'A');
    backend_.Queue(sys::kMsgTimer, sys::kFrameTimerId);
    backend_.Queue(sys::kMsgTimer, sys::kFrameTimerId);
    backend_.Queue(sys::kMsgQuit, 0);
    EXPECT_EQ(framework_.MainLoop(), 0);
    EXPECT_EQ(Joined(gTrace), "T T frame T T frame T M T T frame");
    EXPECT_EQ(backend_.PresentCount(), 3);
}

// The window manager gives the window another size (a full screen placed on
// the desktop): the back buffer is reset to it once; a size message for the
// size it has already changes nothing.
TEST_F(FrameLoopTest, ANewClientSizeResetsTheBackBufferToIt) {
    ASSERT_TRUE(Change(1024, 768, true, 0));
    // Resizes the window behind the framework's back: its back buffer stays at 1024x768 until a
    // size message is handled. In the expected trace "lost reset" stands before the first "M", so
    // the reset is done before the message callback sees that message.
    backend_.SetWindowMode(1920, 1080, true);
    gTrace.clear();
    backend_.Queue(sys::kMsgSize, 0);
    backend_.Queue(sys::kMsgSize, 0);
    backend_.Queue(sys::kMsgQuit, 0);
    EXPECT_EQ(framework_.MainLoop(), 0);
    EXPECT_EQ(Joined(gTrace), "lost reset M M");
    EXPECT_EQ(framework_.BackBufferWidth(), 1920);
    EXPECT_EQ(framework_.BackBufferHeight(), 1080);
}

TEST_F(FrameLoopTest, IdleTurnsRenderAndQuitCodeIsTheExitCode) {
    ASSERT_TRUE(Change(640, 480, true, 0));
    gTrace.clear();
    backend_.PostQuit(3);
    // The queue holds only the quit message: no idle frame before it.
    EXPECT_EQ(framework_.MainLoop(), 3);
    EXPECT_EQ(Joined(gTrace), "");
}

// Change is deliberately not called: MainLoop itself has to create the device, and does so even
// though quit is already queued.
TEST_F(FrameLoopTest, WithoutDeviceTheLoopMakesTheDefaultOne) {
    backend_.Queue(sys::kMsgQuit, 0);
    EXPECT_EQ(framework_.MainLoop(), 0);
    EXPECT_TRUE(framework_.HasDevice());
    EXPECT_EQ(Joined(gTrace), "created reset");
}

TEST_F(FrameLoopTest, NoWindowMeansFailureWithoutFrames) {
    backend_.SetWindowCreationFails(true);
    EXPECT_NE(framework_.MainLoop(), 0);
    EXPECT_EQ(framework_.FrameCount(), 0u);
}

// The steps build on each other and their order matters: each expected trace depends on the
// settings left by the step before. The last one keeps the context because the sample count stays
// at 4 while size and mode change.
TEST_F(FrameLoopTest, DeviceEventsComeInTheirOrder) {
    struct Step {
        int width, height;
        bool windowed;
        int samples;
        const char* events;
    } steps[] = {
        {800, 600, true, 0, "created reset"},                   // first context
        {1024, 768, true, 0, "lost reset"},                     // new size: same context
        {1024, 768, false, 0, "lost reset"},                    // full screen: same context
        {1024, 768, false, 4, "lost destroyed created reset"},  // new sample count: new context
        {800, 600, true, 4, "lost reset"},
    };
    for (const Step& s : steps) {
        gTrace.clear();
        EXPECT_TRUE(Change(s.width, s.height, s.windowed, s.samples));
        EXPECT_EQ(Joined(gTrace), s.events) << s.width << "x" << s.height << " ms=" << s.samples;
        EXPECT_EQ(framework_.BackBufferWidth(), s.width);
    }
    gTrace.clear();
    // Destroying the device reports the loss first, then the destruction, and takes the window
    // down as well.
    framework_.DestroyDevice();
    EXPECT_EQ(Joined(gTrace), "lost destroyed");
    EXPECT_FALSE(backend_.HasWindow());
}

// Asked for 6 with a limit of 2, creation fails at 6 and 4 and succeeds at 2, which then becomes
// the current setting. An odd request such as 3 isn't rounded to a neighbour but goes straight to
// 0, even though the backend could do 8.
TEST_F(FrameLoopTest, MultisampleStepsDownUntilAContextIsMade) {
    struct Case {
        int maxSamples, asked, expected;
        std::vector<std::string> attempts;
    } cases[] = {
        {2, 6, 2, {"ms=6", "ms=4", "ms=2"}},
        {0, 6, 0, {"ms=6", "ms=4", "ms=2", "ms=0"}},
        {8, 4, 4, {"ms=4"}},
        {8, 3, 0, {"ms=0"}},  // counts other than 2, 4, 6 mean none
    };
    for (const Case& c : cases) {
        // A backend of its own for each case, since the attempts are read from its call log and
        // would otherwise pile up.
        sys::TNullBackend local;
        local.SetMaxMultisample(c.maxSamples);
        TFramework fw(&local, nullptr);
        TDeviceSettings s;
        s.multisample = c.asked;
        ASSERT_TRUE(fw.ChangeDevice(s, "t"));
        EXPECT_EQ(fw.CurrentSettings().multisample, c.expected);
        std::vector<std::string> attempts;
        for (const std::string& call : local.Calls()) {
            // Keeps the calls that start with CreateMainWindow and takes the text after their last
            // space, the "ms=N" part.
            if (call.rfind("CreateMainWindow", 0) == 0) attempts.push_back(call.substr(call.rfind(' ') + 1));
        }
        EXPECT_EQ(attempts, c.attempts) << "asked " << c.asked << " max " << c.maxSamples;
    }
}

TEST(FrameLoopLadder, FailureEvenWithoutSamplesIsReported) {
    std::vector<int> tried;
    // The creator refuses each count, so the ladder runs to its end; -1 tells this failure apart
    // from 0, which is a valid result without multisampling.
    const int got = CreateWithMultisampleLadder(6, [&](int n, int*) {
        tried.push_back(n);
        return false;
    });
    EXPECT_EQ(got, -1);
    EXPECT_EQ(tried, (std::vector<int>{6, 4, 2, 0}));
}

// Each variant differs from the accepted default caps in one field. Missing alpha test is forgiven
// when the config disables it, shader 1.1 is refused only when shaders are needed, and a back
// buffer with alpha is refused under the default config.
TEST(FrameLoopAcceptance, DeviceChecks) {
    struct Case {
        const char* needShaders;
        const char* disableAlphaTest;
        TDeviceCaps caps;
        bool accepted;
    };
    TDeviceCaps good;
    TDeviceCaps noAlphaTest = good;
    noAlphaTest.alphaTestGreaterEqual = false;
    TDeviceCaps shader11 = good;
    shader11.pixelShaderVersion = 0x0101;
    TDeviceCaps withAlpha = good;
    withAlpha.backBufferAlpha = true;
    const Case cases[] = {
        {"0", "0", good, true},      {"0", "0", noAlphaTest, false}, {"0", "1", noAlphaTest, true},
        {"1", "0", good, true},  // shader 2.0 on both
        {"1", "0", shader11, false}, {"0", "0", shader11, true},     {"0", "0", withAlpha, false},
    };
    for (const Case& c : cases) {
        SetConfig(configkey::kNeedShaders, c.needShaders);
        SetConfig(configkey::kDisableAlphaTest, c.disableAlphaTest);
        EXPECT_EQ(IsDxutDeviceAcceptable(c.caps, true), c.accepted);
    }
    // The config is process-wide, so both keys go back to "0" for tests that run later in the same
    // process.
    SetConfig(configkey::kNeedShaders, "0");
    SetConfig(configkey::kDisableAlphaTest, "0");
}

}  // namespace
}  // namespace CV50

namespace CV50 {
namespace {

TEST(FrameLoopRender, ClearsOnlyLetterboxedFullScreenFrames) {
    struct Case {
        bool fullscreen, letterbox;
        int clears;
    } cases[] = {{false, false, 0}, {false, true, 0}, {true, false, 0}, {true, true, 1}};
    for (const Case& c : cases) {
        sys::TNullBackend backend;
        TPlatform platform(&backend, TString(""), 1, true);
        TFramework framework(&backend, &platform);
        framework.SetCallbacks(EngineFrameworkCallbacks());
        // The mode is set through the platform, with no direct ChangeDevice call; afterwards the
        // framework has its device.
        platform.SetDisplayMode(640, 480, c.fullscreen, c.letterbox, 0);
        // The null backend's window draws into a recording device.
        auto* device = dynamic_cast<gfx::TRecordingDevice*>(framework.GetDevice());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(gfx::GetDevice(), device);
        // Drops the calls recorded while the device was being set up, so the count below belongs
        // to the single RenderFrame.
        device->ClearCalls();
        framework.RenderFrame();
        EXPECT_EQ(int(device->CountCalls("Clear")), c.clears) << c.fullscreen << c.letterbox;
        framework.DestroyDevice();
        EXPECT_EQ(gfx::GetDevice(), nullptr);
    }
}

}  // namespace
}  // namespace CV50

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/foundation/vpath.h"

namespace CV50 {
namespace {

TEST(FrameLoopSpecs, DeviceValuesAndTheSystemReport) {
    // The process id in the name keeps test processes running side by side from sharing the file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("hv_dxdiag_" + std::to_string(getpid()) + ".xml");
    // The stream is a temporary, destroyed at the end of this statement, so the report is flushed
    // and closed before it is read.
    std::ofstream(file) << "<DxDiag><SystemInformation><MachineName>box</MachineName></SystemInformation>"
                           "<DisplayDevices><DisplayDevice><CardName>card</CardName></DisplayDevice></DisplayDevices>"
                           "</DxDiag>";
    SetMappedPath("user:dxdiag.xml", TString(file.c_str()), TPathKind::kDisk);
    const std::string withReport(CollectSystemSpecs("").View());
    EXPECT_NE(withReport.find("<NoDX9>DirectX 9 lib not found or couldn&apos;t load</NoDX9>"), std::string::npos)
        << withReport;
    EXPECT_NE(withReport.find("<MachineName>box</MachineName>"), std::string::npos) << withReport;
    EXPECT_NE(withReport.find("<OperatingSystem>none</OperatingSystem>"), std::string::npos);
    EXPECT_NE(withReport.find("<CardName>card</CardName>"), std::string::npos);
    EXPECT_NE(withReport.find("<PrimaryBuffers>none</PrimaryBuffers>"), std::string::npos);
    // The mapping has to go before the second collection below, which expects MachineName to be
    // "none" when there is no report.
    RemoveMappedPath("user:dxdiag.xml");
    std::filesystem::remove(file);

    // The device's own values once there is a device.
    std::unique_ptr<gfx::TRecordingDevice> device = gfx::CreateRecordingDevice();
    gfx::TGfxCaps caps;
    caps.maxTextureWidth = 4096;
    caps.maxTextureHeight = 2048;
    caps.pixelShaderVersion = 0x0200;
    device->SetCaps(caps);
    gfx::SetDevice(device.get());
    const std::string noReport(CollectSystemSpecs("").View());
    // Unregistered right after use, so the global pointer doesn't outlast the device owned by this
    // function.
    gfx::SetDevice(nullptr);
    EXPECT_NE(noReport.find("<MaxTextureSize>4096x2048</MaxTextureSize>"), std::string::npos) << noReport;
    // The number is 0xFFFF0200: the shader version 0x0200 from the caps in the low half, with the
    // upper 16 bits set.
    EXPECT_NE(noReport.find("<PixelShaderMask>4294902272</PixelShaderMask>"), std::string::npos) << noReport;
    EXPECT_EQ(noReport.find("NoDX9"), std::string::npos);
    EXPECT_NE(noReport.find("<MachineName>none</MachineName>"), std::string::npos);
}

}  // namespace
}  // namespace CV50

namespace CV50 {
namespace {

// The framework takes plain function pointers, which can't capture, so the callbacks reach the
// local backend and the frame count through these globals.
sys::TNullBackend* gPacedBackend = nullptr;
int gPacedFramesLeft = 0;
void QuitAfterFrames(double, float, TPlatform*) {
    // The test for exactly zero needs a positive count set before each MainLoop; starting from 0
    // it would step to -1 and not post the quit.
    if (--gPacedFramesLeft == 0) gPacedBackend->PostQuit(0);
}

// The loop holds frames to 60 a second on the backend's clock (the null
// backend's sleep advances it); with fixedstep the engine time advances
// 1000/60 ms a frame and the loop never sleeps.
TEST(FramePacing, SixtyFramesASecondOrAFixedStepWithoutSleeping) {
    sys::TNullBackend backend;
    gPacedBackend = &backend;
    TPlatform platform(&backend, TString(""), 1, true);
    TFramework framework(&backend, &platform);
    TFrameworkCallbacks callbacks;
    callbacks.frameMove = &QuitAfterFrames;
    framework.SetCallbacks(callbacks);
    ASSERT_TRUE(framework.ChangeDevice(TDeviceSettings{}, "test"));

    uint32_t start = backend.GetTicks();
    gPacedFramesLeft = 60;
    framework.MainLoop();
    const uint32_t paced = backend.GetTicks() - start;
    // 60 frames of 1000/60 ms make 1000 ms; the 20 ms either way allows for little more than one
    // frame.
    EXPECT_GE(paced, 980u);
    EXPECT_LE(paced, 1020u);

    platform.OnConfigChanged(TString(configkey::kFixedStep), TString("1"));
    ASSERT_TRUE(platform.IsFixedStep());
    start = backend.GetTicks();
    const uint32_t engineStart = platform.GetTime();
    gPacedFramesLeft = 60;
    framework.MainLoop();
    // Sleeping would move the null backend's clock, so an unchanged tick count shows that the loop
    // didn't sleep.
    EXPECT_EQ(backend.GetTicks(), start);
    // Exactly 1000 means the fraction of the step is carried over: 60 whole steps of 16 ms would
    // give 960, and of 17 ms 1020.
    EXPECT_EQ(platform.GetTime() - engineStart, 1000u);
    gPacedBackend = nullptr;
}

// A frame that ran long (the first one, which waits for the game's start, or
// a stall) is not followed by a wait: the next frame comes at once, and the
// ones after it every 1000/60 ms again.
std::vector<uint32_t> gFrameStarts;

void NoteFrameStart(double, float, TPlatform*) {
    gFrameStarts.push_back(gPacedBackend->GetTicks());
    // The time is noted before the clock jumps, so the 300 ms count as the length of the first
    // frame.
    if (gFrameStarts.size() == 1) gPacedBackend->AdvanceTime(300);
    if (gFrameStarts.size() == 4) gPacedBackend->PostQuit(0);
}

TEST(FramePacing, NoWaitAfterAFrameThatRanLong) {
    sys::TNullBackend backend;
    gPacedBackend = &backend;
    backend.SetTicks(5000);  // the engine's start took a while
    TPlatform platform(&backend, TString(""), 1, true);
    TFramework framework(&backend, &platform);
    TFrameworkCallbacks callbacks;
    callbacks.frameMove = &NoteFrameStart;
    framework.SetCallbacks(callbacks);
    ASSERT_TRUE(framework.ChangeDevice(TDeviceSettings{}, "test"));
    // Must be empty before the loop starts: the callback acts when the size is exactly 1 and 4,
    // and with leftovers from an earlier run the quit might not be posted.
    gFrameStarts.clear();
    framework.MainLoop();
    gPacedBackend = nullptr;
    ASSERT_EQ(gFrameStarts.size(), 4u);
    EXPECT_EQ(gFrameStarts[1] - gFrameStarts[0], 300u);
    // After 300 ms the loop is about 18 frames behind. Catching up would show as gaps near 0;
    // instead each gap is 16 or 17 ms, 16.67 in whole ticks.
    for (size_t i = 2; i < gFrameStarts.size(); ++i) {
        EXPECT_GE(gFrameStarts[i] - gFrameStarts[i - 1], 16u) << i;
        EXPECT_LE(gFrameStarts[i] - gFrameStarts[i - 1], 17u) << i;
    }
}

}  // namespace
}  // namespace CV50
