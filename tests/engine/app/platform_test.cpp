// The platform's window procedure: messages in, engine events out; its
// neighbours are the application's own (window manager, game state, sound,
// framework, renderer).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/devicecallbacks.h"
#include "engine/app/frameloop.h"
#include "engine/app/platformdata.h"
#include "engine/sound/out/nullsoundout.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundmanager.h"
#include "engine/online/gamestate.h"
#include "engine/sys/nullbackend.h"
#include "engine/app/systemreport.h"
#include "engine/app/windowmanager.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/render/renderer.h"

namespace CV50 {
namespace {

using namespace sys;

// A plain copy of the event fields the tests compare. In the tables below, the flag bits add up: 1
// for Shift, 2 for Ctrl, 4 for Alt and 8 for an extended key, so 13 is Shift, Alt and extended
// together.
struct Seen {
    int32_t type, param, x, y, flags;
    // A field added to Seen has to be added here too, or the tables stop checking it without any
    // failure.
    bool operator==(const Seen& o) const {
        return type == o.type && param == o.param && x == o.x && y == o.y && flags == o.flags;
    }
};

// Lets GoogleTest print the fields of a mismatched event instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{type " << s.type << ", param " << s.param << ", at " << s.x << "," << s.y << ", flags " << s.flags
              << "}";
}

// Global because the hook is a plain function and gets nothing but the event. SetUp clears the
// list and resets the answer, so nothing carries over between tests.
std::vector<Seen> gSeen;
// What the hook returns. A false answer to an event delivered at once makes the platform quit; for
// a queued event it has no effect.
bool gAnswer = true;

bool RecordEvent(EngineEvent* e) {
    gSeen.push_back({e->type, e->param, e->x, e->y, e->flags});
    return gAnswer;
}

// A platform on the null backend under a real application object, in a
// scratch program folder that also holds the log.
class PlatformFixture : public ::testing::Test {
protected:
    // Only the pointer is kept, so the text must live until SetUp has read it. The tests pass
    // string literals.
    explicit PlatformFixture(const char* commandLine = "") : commandLine_(commandLine) {}

    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("hvplatform_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        // The program folder and the log are set up before the platform and the application are
        // built, so that both already find them.
        SetConfig(TString("programdir"), TString((folder_.string() + "/").c_str()));
        SetLogFolder(folder_.string().c_str());
        platform_ = new TPlatform(&backend_, TString(commandLine_), 1, true);
        app_ = new TApplication(platform_);
        // Clears the record once the application is built and before the hook is attached, so that
        // gSeen holds only what the test itself causes.
        gSeen.clear();
        gAnswer = true;
        platform_->SetHooks(nullptr, nullptr, RecordEvent, nullptr);
        // Events without a position of their own, such as keys, take the cursor's. This is why the
        // tables below expect 30, 40 nearly everywhere.
        backend_.SetCursor(30, 40);
    }
    // The application goes first because it still uses the other objects. backend_ is a member and
    // is destroyed only after this function, so it outlives the platform that points to it.
    void TearDown() override {
        delete app_;  // also the platform
        ReleaseRenderer();
        TGameState::Destroy();
        SetLogFolder(nullptr);
        ResetFileSystem();
        std::filesystem::remove_all(folder_);
    }
    // The game's size and the back buffer's.
    TPlatformDisplayState& SetSizes(int gameWidth, int gameHeight, int displayWidth, int displayHeight) {
        TPlatformDisplayState& d = platform_->Display();
        d.gameWidth = gameWidth;
        d.gameHeight = gameHeight;
        d.displayWidth = displayWidth;
        d.displayHeight = displayHeight;
        return d;
    }
    std::string LogText() const {
        std::ifstream in(folder_ / "logfile.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Feeds every queued backend message through the window procedure.
    void Pump() {
        // Runs until the queue is empty, so messages that a handler posts on the way are processed
        // too.
        SysMessage m;
        while (backend_.PeekMessage(m, true)) {
            // A refused event posts a quit. The tests look for that call in the backend's list, so
            // the message itself is dropped here.
            if (m.message == kMsgQuit) continue;
            bool handled = false;
            platform_->WindowProc(m.message, m.wParam, m.lParam, handled);
        }
    }

    // Takes the events out of the platform's queue without going through the hook: gSeen stays as
    // it was, and a second call returns nothing new.
    std::vector<Seen> Queued() {
        std::vector<Seen> out;
        EngineEvent e;
        while (platform_->EventQueue().Pop(e)) out.push_back({e.type, e.param, e.x, e.y, e.flags});
        return out;
    }

    const char* commandLine_;
    std::filesystem::path folder_;
    TNullBackend backend_;
    TPlatform* platform_ = nullptr;
    TApplication* app_ = nullptr;
};

TEST(TPlatformKeys, TranslateVirtualKey) {
    // Navigation, modifier and function keys map to negative codes, which keeps them apart from
    // characters. Function keys run on from -100, so F12 is -100 + 11 = -89, and F13 and F24 give
    // 0 for no key. Numeric pad and punctuation keys become the character they type.
    const struct {
        int vk;
        int code;
    } cases[] = {
        {virtualkeys::kUp, -128},
        {virtualkeys::kDown, -127},
        {virtualkeys::kLeft, -126},
        {virtualkeys::kRight, -125},
        {virtualkeys::kInsert, -124},
        {virtualkeys::kPrior, -123},
        {virtualkeys::kNext, -122},
        {virtualkeys::kShift, -121},
        {virtualkeys::kControl, -120},
        {virtualkeys::kMenu, -119},
        {virtualkeys::kDelete, -1},
        {virtualkeys::kF1, -100},
        {virtualkeys::kF1 + 11, -89},
        {virtualkeys::kF13, 0},
        {virtualkeys::kF24, 0},
        {virtualkeys::kNumpad0, '0'},
        {virtualkeys::kNumpad0 + 9, '9'},
        {virtualkeys::kMultiply, '*'},
        {virtualkeys::kAdd, '+'},
        {virtualkeys::kSubtract, '-'},
        {virtualkeys::kDecimal, '.'},
        {virtualkeys::kDivide, '/'},
        {virtualkeys::kSeparator, 10},
        {virtualkeys::kOem1, ';'},
        {virtualkeys::kOemPlus, '+'},
        {virtualkeys::kOemComma, ','},
        {virtualkeys::kOemMinus, '-'},
        {virtualkeys::kOemPeriod, '.'},
        {virtualkeys::kOem2, '/'},
        {virtualkeys::kOem3, '`'},
        {virtualkeys::kOem4, '['},
        {virtualkeys::kOem5, '\\'},
        {virtualkeys::kOem6, ']'},
        {virtualkeys::kOem7, '\''},
        // Printable and unlisted keys keep their own value.
        {'A', 'A'},
        {'Z', 'Z'},
        {'0', '0'},
        {virtualkeys::kSpace, 32},
        {virtualkeys::kReturn, 13},
        {virtualkeys::kEscape, 27},
        {virtualkeys::kTab, 9},
        {virtualkeys::kBack, 8},
        {virtualkeys::kHome, 36},
        {virtualkeys::kEnd, 35},
        {virtualkeys::kPause, virtualkeys::kPause},
    };
    for (const auto& c : cases) EXPECT_EQ(TranslateVirtualKey(c.vk), c.code) << "virtual key " << c.vk;
}

// Keyboard state, a message stream, and the events handed over at once.
TEST_F(PlatformFixture, KeyAndCharacterTable) {
    struct Msg {
        uint32_t message;
        uint64_t wParam;
        int64_t lParam;
    };
    // Alt and the extended mark travel in the message's lParam, while Shift and Ctrl are read from
    // the keyboard state. The Alt rows therefore need no held key.
    const int64_t ext = kKeyExtendedBit, alt = kKeyAltBit;
    struct Case {
        const char* name;
        std::vector<int> held;
        std::vector<Msg> messages;
        std::vector<Seen> events;
    };
    // Function keys count from -100, so kF1 + 4 gives -96. A surrogate pair is joined into one
    // character: 0xD83D and 0xDE00 give 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. In the last row
    // the 'b' discards the waiting first half, so the second half that follows is alone and is
    // dropped as well.
    const Case cases[] = {
        {"letter", {}, {{kMsgKeyDown, 'A', 1}}, {{7, 'A', 30, 40, 0}}},
        {"shift letter", {virtualkeys::kShift}, {{kMsgKeyDown, 'A', 1}}, {{7, 'A', 30, 40, 1}}},
        {"ctrl shift letter up",
         {virtualkeys::kShift, virtualkeys::kControl},
         {{kMsgKeyUp, 'B', 1}},
         {{8, 'B', 30, 40, 3}}},
        {"extended arrow", {}, {{kMsgKeyDown, virtualkeys::kUp, ext}}, {{7, -128, 30, 40, 8}}},
        {"function key", {}, {{kMsgKeyDown, virtualkeys::kF1 + 4, 1}}, {{7, -96, 30, 40, 0}}},
        {"Insert alone is no key", {}, {{kMsgKeyDown, virtualkeys::kInsert, 1}}, {}},
        {"Ctrl+Insert is no key", {virtualkeys::kControl}, {{kMsgKeyDown, virtualkeys::kInsert, 1}}, {}},
        {"Ctrl+Shift+Insert is no key",
         {virtualkeys::kControl, virtualkeys::kShift},
         {{kMsgKeyDown, virtualkeys::kInsert, 1}},
         {}},
        {"Shift+Insert pastes",
         {virtualkeys::kShift},
         {{kMsgKeyDown, virtualkeys::kInsert, 1}},
         {{7, kKeyPaste, 30, 40, 1}}},
        {"Insert up always reported", {}, {{kMsgKeyUp, virtualkeys::kInsert, 1}}, {{8, kKeyPaste, 30, 40, 0}}},
        {"Alt+key", {}, {{kMsgSysKeyDown, 'X', alt}}, {{7, 'X', 30, 40, 4}}},
        {"Alt+Shift+extended key",
         {virtualkeys::kShift},
         {{kMsgSysKeyDown, virtualkeys::kLeft, alt | ext}},
         {{7, -126, 30, 40, 13}}},
        {"Alt+key up", {}, {{kMsgSysKeyUp, 'X', alt}}, {{8, 'X', 30, 40, 4}}},
        {"Alt+Enter makes no key event",
         {},
         {{kMsgSysKeyDown, virtualkeys::kReturn, alt}, {kMsgSysKeyUp, virtualkeys::kReturn, alt}},
         {}},
        {"Alt+F1 makes no key event",
         {},
         {{kMsgSysKeyDown, virtualkeys::kF1, alt}, {kMsgSysKeyUp, virtualkeys::kF1, alt}},
         {}},
        {"system key without Alt (F10)", {}, {{kMsgSysKeyDown, virtualkeys::kF1 + 9, 1}}, {{7, -91, 30, 40, 0}}},
        {"character", {}, {{kMsgChar, 'a', 1}}, {{9, 'a', 30, 40, 0}}},
        {"control character with Ctrl", {virtualkeys::kControl}, {{kMsgChar, 1, 1}}, {{9, 1, 30, 40, 2}}},
        {"surrogate pair", {}, {{kMsgChar, 0xD83D, 1}, {kMsgChar, 0xDE00, 1}}, {{9, 0x1F600, 30, 40, 0}}},
        {"highest plane", {}, {{kMsgChar, 0xDBFF, 1}, {kMsgChar, 0xDFFF, 1}}, {{9, 0x10FFFF, 30, 40, 0}}},
        {"lone low surrogate dropped", {}, {{kMsgChar, 0xDC00, 1}}, {}},
        {"broken pair keeps the plain character only",
         {},
         {{kMsgChar, 0xD83D, 1}, {kMsgChar, 'b', 1}, {kMsgChar, 0xDE00, 1}},
         {{9, 'b', 30, 40, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gSeen.clear();
        // Held keys are released only after Pump, because the modifiers are read while the
        // messages are processed. Releasing them also gives the next case a clean keyboard.
        for (int vk : c.held) backend_.SetKeyDown(vk, true);
        for (const Msg& m : c.messages) backend_.Queue(m.message, m.wParam, m.lParam);
        Pump();
        for (int vk : c.held) backend_.SetKeyDown(vk, false);
        EXPECT_EQ(gSeen, c.events);
    }
}

TEST_F(PlatformFixture, MouseTable) {
    struct Case {
        const char* name;
        uint32_t message;
        uint64_t wParam;
        std::vector<Seen> events;
    };
    // The left button has event types of its own, 1 for down and 3 for up. The other buttons and
    // the wheel share type 2 and differ in param: right 1 and 0, middle 3 and 2, the X buttons 4
    // and 5, the wheel 6 and 7. The X buttons report only the press. Shift and Ctrl come from the
    // wParam bits here, since no key is held.
    const Case cases[] = {
        {"left down", kMsgLButtonDown, 0, {{1, 0, 30, 40, 0}}},
        {"left double click", kMsgLButtonDblClk, kMkShift, {{1, 0, 30, 40, 1}}},
        {"left up", kMsgLButtonUp, kMkControl, {{3, 0, 30, 40, 2}}},
        {"right down", kMsgRButtonDown, 0, {{2, 1, 30, 40, 0}}},
        {"right double click", kMsgRButtonDblClk, 0, {{2, 1, 30, 40, 0}}},
        {"right up", kMsgRButtonUp, 0, {{2, 0, 30, 40, 0}}},
        {"middle down", kMsgMButtonDown, 0, {{2, 3, 30, 40, 0}}},
        {"middle double click", kMsgMButtonDblClk, 0, {{2, 3, 30, 40, 0}}},
        {"middle up", kMsgMButtonUp, 0, {{2, 2, 30, 40, 0}}},
        {"wheel forward", kMsgMouseWheel, MakeWide(0, 120), {{2, 6, 30, 40, 0}}},
        {"wheel towards the user", kMsgMouseWheel, MakeWide(0, -120), {{2, 7, 30, 40, 0}}},
        {"X button 1", kMsgXButtonDown, MakeWide(0, 1), {{2, 4, 30, 40, 0}}},
        {"X button 2", kMsgXButtonDown, MakeWide(0, 2), {{2, 5, 30, 40, 0}}},
        {"X button up", kMsgXButtonUp, MakeWide(0, 1), {}},
        {"X button double click", kMsgXButtonDblClk, MakeWide(0, 1), {}},
        {"hover", kMsgMouseHover, 0, {{6, 0, 30, 40, 0}}},
        {"leave", kMsgMouseLeave, 0, {{5, 0, 30, 40, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gSeen.clear();
        backend_.Queue(c.message, c.wParam, MakePointParam(30, 40));
        Pump();
        EXPECT_EQ(gSeen, c.events);
    }
}

TEST_F(PlatformFixture, DoubleClickGivesTwoPressesAndCapturesTheMouse) {
    // A double click arrives as down, up, double click, up. Its third message must produce the
    // same event as the first, so the game sees two ordinary presses.
    const uint32_t sequences[3][4] = {
        {kMsgLButtonDown, kMsgLButtonUp, kMsgLButtonDblClk, kMsgLButtonUp},
        {kMsgRButtonDown, kMsgRButtonUp, kMsgRButtonDblClk, kMsgRButtonUp},
        {kMsgMButtonDown, kMsgMButtonUp, kMsgMButtonDblClk, kMsgMButtonUp},
    };
    for (const auto& seq : sequences) {
        gSeen.clear();
        for (uint32_t m : seq) backend_.Queue(m, 0, 0);
        Pump();
        ASSERT_EQ(gSeen.size(), 4u);
        EXPECT_TRUE(gSeen[0] == gSeen[2]);
        EXPECT_TRUE(gSeen[1] == gSeen[3]);
        EXPECT_FALSE(gSeen[0] == gSeen[1]);
    }
    // The capture lasts from press to release, so a drag that leaves the window still ends with
    // its button up.
    backend_.QueueMouse(kMsgLButtonDown, 0, 0);
    Pump();
    EXPECT_TRUE(backend_.Captured());
    backend_.QueueMouse(kMsgLButtonUp, 0, 0);
    Pump();
    EXPECT_FALSE(backend_.Captured());
}

TEST_F(PlatformFixture, InputLockSwallowsButtonsAndWheelOnly) {
    // The lock works before any side effect: no event is delivered and the mouse is not captured.
    // Movement and keys still pass, which makes the two events counted at the end.
    app_->GetWindowManager()->SetMouseInputLock(true);
    for (uint32_t m : {kMsgLButtonDown, kMsgLButtonUp, kMsgRButtonDown, kMsgMButtonUp, kMsgMouseWheel, kMsgXButtonDown})
        backend_.Queue(m, MakeWide(0, 120), 0);
    Pump();
    EXPECT_TRUE(gSeen.empty());
    EXPECT_FALSE(backend_.HasCall("SetCapture"));
    backend_.QueueMouse(kMsgMouseMove, 1, 2);
    backend_.QueueKey('K', true);
    Pump();
    EXPECT_EQ(gSeen.size(), 2u);
}

TEST_F(PlatformFixture, PositionsAreGameCoordinatesInsideTheLetterbox) {
    // The heights match, so the picture keeps its size and only the sides have bars, (1228 - 1024)
    // / 2 = 102 wide.
    TPlatformDisplayState& d = platform_->Display();
    d.gameWidth = 1024;
    d.gameHeight = 768;
    d.displayWidth = 1228;
    d.displayHeight = 768;
    backend_.SetCursor(150, 60);
    backend_.QueueMouse(kMsgLButtonDown, 150, 60);
    Pump();
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].x, 48);  // 150 - (1228 - 1024) / 2
    EXPECT_EQ(gSeen[0].y, 60);
}

TEST_F(PlatformFixture, MouseMoveArmsHoverAndLeaveOnce) {
    // The first move asks for both notices; the second finds the requests still pending and does
    // not ask again.
    backend_.QueueMouse(kMsgMouseMove, 1, 1);
    backend_.QueueMouse(kMsgMouseMove, 2, 2);
    Pump();
    EXPECT_EQ(std::count(backend_.Calls().begin(), backend_.Calls().end(), "TrackMouse hover"), 1);
    EXPECT_EQ(std::count(backend_.Calls().begin(), backend_.Calls().end(), "TrackMouse leave"), 1);
    // A leave notice clears both requests; the next move asks again.
    backend_.Queue(kMsgMouseLeave);
    backend_.QueueMouse(kMsgMouseMove, 3, 3);
    Pump();
    EXPECT_EQ(std::count(backend_.Calls().begin(), backend_.Calls().end(), "TrackMouse leave"), 2);
}

TEST_F(PlatformFixture, RelativeModePostsDeltasAndParksTheCursor) {
    TPlatformDisplayState& d = platform_->Display();
    d.gameWidth = d.displayWidth = 800;
    d.gameHeight = d.displayHeight = 600;
    // In this mode a move reports its distance from the window centre, not a position.
    d.mouseMode = 1;
    platform_->CenterCursor(1);
    EXPECT_EQ(backend_.CursorX(), 400);
    EXPECT_EQ(backend_.CursorY(), 300);

    // 405 - 400 = 5 and 290 - 300 = -10. The cursor is put back afterwards, so each move is
    // measured from the centre again and the pointer cannot run out of the window.
    backend_.SetCursor(405, 290);
    backend_.QueueMouse(kMsgMouseMove, 405, 290);
    Pump();
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0], (Seen{4, 0, 5, -10, 0}));
    EXPECT_EQ(backend_.CursorX(), 400);
    EXPECT_EQ(backend_.CursorY(), 300);

    // The warp's own move has no delta: no event.
    backend_.QueueMouse(kMsgMouseMove, 400, 300);
    Pump();
    EXPECT_EQ(gSeen.size(), 1u);

    // Leaving in relative mode parks the cursor and queues the leave at (0, 0).
    backend_.SetCursor(799, 10);
    backend_.Queue(kMsgMouseLeave);
    Pump();
    // The count is unchanged because this leave waits in the queue, unlike the one in the mouse
    // table, which is delivered at once.
    EXPECT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(backend_.CursorX(), 400);
    EXPECT_EQ(Queued(), (std::vector<Seen>{{5, 0, 0, 0, 0}}));
}

TEST_F(PlatformFixture, CenterCursorSurvivesAZeroOrNegativeScale) {
    TPlatformDisplayState& d = platform_->Display();
    d.gameWidth = d.displayWidth = 640;
    d.gameHeight = d.displayHeight = 480;
    // A scale of zero or below gives the same centre as 1.0, so it is never used as a divisor or a
    // factor. The 0.3 row fixes the whole-pixel result, 239 instead of 240 in y.
    const struct {
        float scale;
        int x, y;
    } cases[] = {{1.0f, 320, 240}, {0.0f, 320, 240}, {-2.0f, 320, 240}, {0.3f, 320, 239}};
    for (const auto& c : cases) {
        d.viewportScale = c.scale;
        platform_->CenterCursor(1);
        EXPECT_EQ(d.centerX, c.x) << "scale " << c.scale;
        EXPECT_EQ(d.centerY, c.y) << "scale " << c.scale;
    }
    // The recorded calls are cleared so that the check sees only what mode 0 does, which is
    // nothing.
    backend_.Calls().clear();
    platform_->CenterCursor(0);
    EXPECT_TRUE(backend_.Calls().empty());
}

TEST_F(PlatformFixture, RefusedImmediateEventQuits) {
    // A key event is delivered at once, and the hook's refusal turns into a quit with code 0.
    gAnswer = false;
    backend_.QueueKey('Q', true);
    Pump();
    EXPECT_TRUE(backend_.HasCall("PostQuit 0"));
}

TEST_F(PlatformFixture, MissingHookOrNeighboursRefuseEvents) {
    TWindowManager* manager = platform_->GetWindowManager();
    // No hook at all counts as a refusal, with the same quit.
    platform_->SetHooks(nullptr, nullptr, nullptr, nullptr);
    backend_.QueueKey('Q', true);
    Pump();
    EXPECT_TRUE(backend_.HasCall("PostQuit 0"));

    backend_.Calls().clear();
    platform_->SetHooks(nullptr, nullptr, RecordEvent, nullptr);
    // Without a window manager the event does not even reach the hook, though one is set. The
    // manager is put back at the end so that teardown finds the usual wiring.
    platform_->SetWindowManager(nullptr);
    backend_.QueueKey('Q', true);
    Pump();
    EXPECT_TRUE(gSeen.empty());
    EXPECT_TRUE(backend_.HasCall("PostQuit 0"));
    platform_->SetWindowManager(manager);
}

TEST_F(PlatformFixture, NothingIsHandledWithoutTheApplicationObject) {
    platform_->SetApplication(nullptr);
    for (uint32_t m : {kMsgKeyDown, kMsgChar, kMsgLButtonDown, kMsgClose, kMsgEraseBackground}) {
        // Starts as true to prove that WindowProc writes the answer instead of leaving it alone.
        bool handled = true;
        platform_->WindowProc(m, 'A', 0, handled);
        EXPECT_FALSE(handled);
    }
    EXPECT_TRUE(gSeen.empty());
    EXPECT_TRUE(platform_->EventQueue().Empty());
    // Restored before teardown, which deletes the application and the platform with it.
    platform_->SetApplication(app_);
}

TEST_F(PlatformFixture, CloseAndActivationAreQueuedAndDispatchedInOrder) {
    // The platform is never handed this object, yet it pauses it: creating a sound manager is
    // enough to make it the one in use.
    TSoundManager sound;
    bool handled = false;
    platform_->WindowProc(kMsgClose, 0, 0, handled);
    EXPECT_TRUE(handled);
    platform_->WindowProc(kMsgActivate, kWaInactive, 0, handled);
    EXPECT_TRUE(sound.IsPaused());
    // Only a change of state counts, so the second deactivation adds no event and three come out
    // below.
    platform_->WindowProc(kMsgActivate, kWaInactive, 0, handled);  // no change: nothing
    platform_->WindowProc(kMsgActivate, kWaClickActive, 0, handled);
    EXPECT_FALSE(sound.IsPaused());
    EXPECT_TRUE(gSeen.empty());

    // The sound has already reacted, but the events wait until here. They arrive in the order they
    // were made: type 0 for the close, then type 12 with param 0 for inactive and 1 for active.
    platform_->DispatchEvents();
    EXPECT_EQ(gSeen, (std::vector<Seen>{{0, 0, 30, 40, 0}, {12, 0, 30, 40, 0}, {12, 1, 30, 40, 0}}));
    EXPECT_TRUE(platform_->EventQueue().Empty());

    // The dialog state also sends the sound to the background.
    platform_->SetDialogState(true);
    EXPECT_TRUE(sound.IsPaused());
    platform_->SetDialogState(false);
    EXPECT_FALSE(sound.IsPaused());
}

// Focus goes through the platform to the sound manager, which pauses and
// resumes every live instance.
TEST_F(PlatformFixture, FocusLossPausesLiveSoundsAndFocusResumesThem) {
    // Has to exist before the sounds are played, since it is what passes the pause on to them.
    TSoundManager sound;
    const TString click("::" HV_SOURCE_DIR "/assets/waves/click");
    // One sound plays once and the other loops in a different group, so the pause is shown to
    // depend on neither. The pointers are held so that both can be asked about their state
    // afterwards.
    TSoundInstancePtr once = TSound::Get(click, true)->Play(false, 0.0f);
    TSoundInstancePtr loop = TSound::Get(click + TString("?group=2"), true)->Play(true, 0.0f);
    ASSERT_NE(once, nullptr);
    ASSERT_NE(loop, nullptr);
    bool handled = false;
    platform_->WindowProc(kMsgActivate, kWaInactive, 0, handled);
    EXPECT_TRUE(once->IsPaused());
    EXPECT_TRUE(loop->IsPaused());
    platform_->WindowProc(kMsgActivate, kWaClickActive, 0, handled);
    EXPECT_FALSE(once->IsPaused());
    EXPECT_FALSE(loop->IsPaused());
}

// The sound thread waits on its own: the null backend's sleep would move
// the fake clock (and the thread would spin).
TEST_F(PlatformFixture, TheSoundThreadLeavesTheFakeClockAlone) {
    const uint32_t before = app_->GetTime();
    TSoundManager sound;
    // Waits in real time for three passes of the sound thread, at most 2000 * 5 ms = 10 s, so a
    // thread that never runs fails the test instead of hanging it.
    for (int i = 0; i < 2000 && sound.GetPassCount() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(sound.GetPassCount(), 3u);
    // The backend's clock moves only when told to, so any difference would come from the sound
    // thread.
    EXPECT_EQ(app_->GetTime(), before);
}

TEST_F(PlatformFixture, QueuedAnswersAreIgnored) {
    // The same refusal that makes a key event quit. The close event comes through the queue, where
    // the hook's answer is not looked at.
    gAnswer = false;
    bool handled = false;
    platform_->WindowProc(kMsgClose, 0, 0, handled);
    platform_->DispatchEvents();
    EXPECT_EQ(gSeen.size(), 1u);
    EXPECT_FALSE(backend_.HasCall("PostQuit 0"));
}

TEST_F(PlatformFixture, ReactivationUnderDialogBoxModeRendersTwoFrames) {
    TFramework framework(&backend_, platform_);
    // The platform starts out active, so this call changes nothing.
    platform_->SetActive(true);  // no change, no event
    platform_->SetActive(false);
    platform_->DispatchEvents();
    platform_->SetActive(true);
    platform_->DispatchEvents();
    // Activation events alone draw nothing; the extra frames belong to dialog-box mode.
    EXPECT_EQ(framework.FrameCount(), 0u);  // not in dialog-box mode

    // Set on the platform but read back from the framework below, so the two must agree on the
    // mode.
    platform_->SetDialogBoxMode(true);
    platform_->SetActive(false);
    platform_->DispatchEvents();
    EXPECT_EQ(framework.FrameCount(), 0u);
    platform_->SetActive(true);
    platform_->DispatchEvents();
    // Both frames come from dispatching the activation event. The deactivation before it added
    // none.
    EXPECT_EQ(framework.FrameCount(), 2u);
    EXPECT_TRUE(framework.IsDialogBoxMode());
}

TEST_F(PlatformFixture, OtherWindowMessages) {
    struct Case {
        const char* name;
        uint32_t message;
        int64_t lParam;
        int hitAnswer;
        bool handled;
        int64_t result;
    };
    // The resizing parts of the frame are answered with kHtNowhere, so the user cannot drag or
    // maximise the window by them. The caption is reported as not handled, but its hit code is
    // still returned.
    const Case cases[] = {
        {"erase background", kMsgEraseBackground, 0, 1, true, 1},
        {"set cursor over client", kMsgSetCursor, kHtClient, 1, true, 1},
        {"set cursor over caption", kMsgSetCursor, kHtCaption, 1, false, 0},
        {"hit test size grip", kMsgNcHitTest, 0, kHtGrowBox, true, kHtNowhere},
        {"hit test maximise", kMsgNcHitTest, 0, kHtMaxButton, true, kHtNowhere},
        {"hit test border", kMsgNcHitTest, 0, kHtBottomRight, true, kHtNowhere},
        {"hit test caption", kMsgNcHitTest, 0, kHtCaption, false, kHtCaption},
        {"unknown", 0x7777, 0, 1, false, 0},
    };
    for (const Case& c : cases) {
        backend_.SetHitTestAnswer(c.hitAnswer);
        // Starts as the opposite of the expected value, so a case fails if WindowProc leaves it
        // untouched.
        bool handled = !c.handled;
        const int64_t result = platform_->WindowProc(c.message, 0, c.lParam, handled);
        EXPECT_EQ(handled, c.handled) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
}

TEST_F(PlatformFixture, HostMessagesNeedEmbeddingOrAPortalEdition) {
    TGameState* state = TGameState::GetInstance();
    ASSERT_NE(state, nullptr);
    const struct {
        bool embedded, portal, accepted;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    // Each case sends a number of its own, 41, 42 and 43, so a value stored by an earlier case
    // cannot pass for the current one.
    int value = 40;
    for (const auto& c : cases) {
        ++value;
        platform_->SetEmbedded(c.embedded);
        platform_->SetPortalEdition(c.portal);
        // The first user message and two higher ones: acceptance depends on how the platform is
        // hosted, not on the message's number.
        for (uint32_t m : {uint32_t(kMsgUser), uint32_t(kMsgUser + 2), uint32_t(kMsgUser + 100)}) {
            bool handled = false;
            platform_->WindowProc(m, value, 0, handled);
            EXPECT_EQ(handled, c.accepted) << "message " << m;
        }
        const TString stored = state->GetState(TString("windowmessage"));
        if (c.accepted)
            EXPECT_EQ(stored, TString::Format("%d", value));
        else
            EXPECT_NE(stored, TString::Format("%d", value));
    }
}

// The frame loop's framework over the null backend, with a windowed 640x480 mode set.
class PlatformDisplayFixture : public PlatformFixture {
protected:
    using PlatformFixture::PlatformFixture;
    // The callbacks are in place before the display mode is set, because setting the mode is what
    // creates the device.
    void SetUp() override {
        PlatformFixture::SetUp();
        framework_ = std::make_unique<TFramework>(&backend_, platform_);
        framework_->SetCallbacks(EngineFrameworkCallbacks());
        app_->SetDisplayMode(640, 480, false, false, 0);
        ASSERT_TRUE(framework_->HasDevice());
    }
    // The framework points at the platform, which the base class deletes along with the
    // application, so it has to go first.
    void TearDown() override {
        framework_.reset();
        PlatformFixture::TearDown();
    }
    std::unique_ptr<TFramework> framework_;
};

TEST_F(PlatformDisplayFixture, AltEnterTogglesAndQueuesTheNewState) {
    EXPECT_FALSE(platform_->IsFullscreen());
    // The last argument marks Alt as held. The new state comes back as an event of type 13, with
    // param 1 for full screen and 0 for windowed, and it waits in the queue instead of reaching
    // the hook.
    backend_.QueueKey(virtualkeys::kReturn, true, false, true);
    Pump();
    EXPECT_TRUE(platform_->IsFullscreen());
    EXPECT_EQ(Queued(), (std::vector<Seen>{{13, 1, 30, 40, 0}}));
    backend_.QueueKey(virtualkeys::kReturn, true, false, true);
    Pump();
    EXPECT_FALSE(platform_->IsFullscreen());
    EXPECT_EQ(Queued(), (std::vector<Seen>{{13, 0, 30, 40, 0}}));
    EXPECT_TRUE(gSeen.empty());

    // Embedded without "-pq=": the host owns the display.
    platform_->SetEmbedded(true);
    backend_.QueueKey(virtualkeys::kReturn, true, false, true);
    Pump();
    EXPECT_FALSE(platform_->IsFullscreen());
    EXPECT_TRUE(Queued().empty());
}

class PlatformPqFixture : public PlatformDisplayFixture {
protected:
    // The command line goes through the constructors because the platform receives it when SetUp
    // creates it; setting it later would come too late.
    PlatformPqFixture() : PlatformDisplayFixture("-wnd=1234 -pq=abc") {}
};

TEST_F(PlatformPqFixture, HostWithPqKeepsAltEnterButReportsWindowed) {
    platform_->SetEmbedded(true);
    backend_.QueueKey(virtualkeys::kReturn, true, false, true);
    Pump();
    EXPECT_TRUE(backend_.IsFullscreen());     // the window went full screen
    EXPECT_FALSE(platform_->IsFullscreen());  // but the host owns the display
    // The change is still announced, although the platform reports itself as windowed.
    EXPECT_EQ(Queued().size(), 1u);
}

TEST_F(PlatformFixture, AltF1TogglesTheRenderersStatistics) {
    TRenderer* renderer = GetRenderer();
    ASSERT_FALSE(renderer->GetDrawState()->overlayOn);
    backend_.QueueKey(virtualkeys::kF1, true, false, true);
    // The release is sent as well to show that only the press toggles. If both did, the overlay
    // would be off again at the check below.
    backend_.QueueKey(virtualkeys::kF1, false, false, true);
    Pump();
    EXPECT_TRUE(renderer->GetDrawState()->overlayOn);
    backend_.QueueKey(virtualkeys::kF1, true, false, true);
    Pump();
    EXPECT_FALSE(renderer->GetDrawState()->overlayOn);
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(PlatformFixture, TimeCountsFromStartAndDropsPortalPauses) {
    backend_.AdvanceTime(1500);
    EXPECT_EQ(platform_->GetTime(), 1500u);
    // The suspended time is added to the running count: 1500 + 100 = 1600.
    platform_->AddSuspendedTime(100);
    EXPECT_EQ(platform_->GetTime(), 1600u);
    platform_->SetPortalEdition(true);  // no portal clock yet: nothing paused
    EXPECT_EQ(platform_->GetTime(), 1600u);
    // Sleeping on the null backend moves its own clock forward without really waiting.
    platform_->Sleep(20);
    EXPECT_EQ(platform_->GetTime(), 1620u);
}

TEST(TPlatformTime, WrapsAroundTheTickCounter) {
    TNullBackend backend;
    // The counter starts 0x100 ticks before it wraps, so after 0x200 ticks it reads 0x100. The
    // unsigned difference 0x100 - 0xFFFFFF00 is still 0x200.
    backend.SetTicks(0xFFFFFF00u);
    TPlatform platform(&backend, TString(""), 1, true);
    backend.AdvanceTime(0x200);
    EXPECT_EQ(platform.GetTime(), 0x200u);
}

TEST_F(PlatformFixture, DisplayQueries) {
    TPlatformDisplayState& d = SetSizes(1024, 768, 1024, 900);
    // Both start at -1, so a result of 0 has to be written by the call. The widths match, which
    // leaves the spare height to be split: (900 - 768) / 2 = 66.
    int x = -1, y = -1;
    platform_->GetLetterboxOffset(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 66);
    d.displayHeight = 700;  // never negative
    platform_->GetLetterboxOffset(x, y);
    EXPECT_EQ(y, 0);

    // Borders and caption come off the work area: 1920 - 2 * 4 = 1912 across and 1040 - 2 * 4 - 24
    // = 1008 down. The game must be smaller than that, so an exact match does not fit.
    backend_.SetWorkArea({1920, 1040, 4, 4, 24});
    EXPECT_TRUE(platform_->WindowFits(1024, 768));
    EXPECT_FALSE(platform_->WindowFits(1912, 768));   // 1920 - 8
    EXPECT_FALSE(platform_->WindowFits(1024, 1008));  // 1040 - 8 - 24

    platform_->ShowCursor(false);
    // Hiding a hidden cursor makes no second call to the backend.
    platform_->ShowCursor(false);
    EXPECT_EQ(std::count(backend_.Calls().begin(), backend_.Calls().end(), "ShowCursor 0"), 1);
    bool handled = false;
    // The cursor message over the client area must not bring a hidden cursor back.
    platform_->WindowProc(kMsgSetCursor, 0, kHtClient, handled);
    EXPECT_FALSE(backend_.CursorShown());
}

// A full screen of a 1920 x 1080 desktop: the 1024 x 768 game's picture fills
// its height, 1440 wide between bars of 240. The pointer maps through it both
// ways, and the renderer is told the same place.
TEST_F(PlatformFixture, AWideFullScreenScalesThePictureBetweenBars) {
    // The smaller ratio decides the scale: 1920 / 1024 = 1.875, but 1080 / 768 = 1.40625. The
    // picture is 1024 * 1.40625 = 1440 wide, which leaves (1920 - 1440) / 2 = 240 on each side.
    SetSizes(1024, 768, 1920, 1080);
    int ox = -1, oy = -1;
    platform_->GetLetterboxOffset(ox, oy);
    EXPECT_EQ(ox, 240);
    EXPECT_EQ(oy, 0);
    EXPECT_FLOAT_EQ(platform_->GetPictureScale(), 1.40625f);
    platform_->HandDisplayToRenderer();
    EXPECT_EQ(TRenderer::GetDisplay().letterboxX, 240);
    EXPECT_FLOAT_EQ(TRenderer::GetDisplay().pictureScale, 1.40625f);

    // Client to game subtracts the bar, divides by the scale and rounds down. For 1679 that is
    // 1439 / 1.40625 = 1023.3, so 1023. Rounding down matters left of the picture: 239 gives -0.71
    // and must become -1, since cutting off the fraction would give 0 and put the pointer on the
    // first column.
    struct Case {
        int clientX, clientY, gameX, gameY;
    } cases[] = {
        {240, 0, 0, 0},           // the picture's first pixel
        {1679, 1079, 1023, 767},  // and its last
        {960, 540, 512, 384},     // the middle
        {239, 540, -1, 384},      // just left of the picture: off the game, not on its edge
        {100, 540, -100, 384},    // in the left bar
        {1700, 540, 1038, 384},   // in the right bar
    };
    for (const Case& c : cases) {
        gSeen.clear();
        backend_.SetCursor(c.clientX, c.clientY);
        backend_.Queue(kMsgLButtonDown, 0, MakePointParam(c.clientX, c.clientY));
        Pump();
        ASSERT_EQ(gSeen.size(), 1u) << c.clientX;
        EXPECT_EQ(gSeen[0].x, c.gameX) << c.clientX << "," << c.clientY;
        EXPECT_EQ(gSeen[0].y, c.gameY) << c.clientX << "," << c.clientY;
    }
    // A game point put under the cursor lands where the picture shows it.
    platform_->SetCursorPos(512, 384);
    EXPECT_EQ(backend_.CursorX(), 960);
    EXPECT_EQ(backend_.CursorY(), 540);
    // The way back multiplies and drops the fraction: 100 * 1.40625 = 140.6 gives 140 plus the bar
    // of 240, and 700 * 1.40625 = 984.4 gives 984.
    platform_->SetCursorPos(100, 700);
    EXPECT_EQ(backend_.CursorX(), 240 + 140);
    EXPECT_EQ(backend_.CursorY(), 984);
}

TEST_F(PlatformFixture, ClipboardRoundTripsUtf8) {
    // The text mixes plain letters with two-byte and four-byte characters, so a conversion that
    // handles only short sequences would not return it unchanged.
    EXPECT_TRUE(platform_->SetClipboardText(TString("gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80")));
    EXPECT_EQ(platform_->GetClipboardText(), TString("gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"));
    // With the clipboard unavailable, reading gives empty text and writing reports failure.
    backend_.SetClipboardAvailable(false);
    EXPECT_TRUE(platform_->GetClipboardText().IsEmpty());
    EXPECT_FALSE(platform_->SetClipboardText(TString("x")));
}

TEST_F(PlatformFixture, ConfigurationWritesReachThePlatform) {
    SetConfig(TString("viewportscale"), TString("2.5"));
    EXPECT_FLOAT_EQ(platform_->Display().viewportScale, 2.5f);
    // Shows that the new scale is in use and not merely stored: 10 * 2.5 = 25 and 4 * 2.5 = 10.
    platform_->SetCursorPos(10, 4);
    EXPECT_EQ(backend_.CursorX(), 25);
    EXPECT_EQ(backend_.CursorY(), 10);

    // getspecs: the specs key holds the collected document.
    SetConfig(TString("getspecs"), TString(""));
    EXPECT_NE(GetConfig(TString("specs")).Find(TString("<specs>")), -1) << GetConfig(TString("specs")).CStr();

    // collectspecs: the system report in the named folder.
    const std::filesystem::path report = folder_ / kSystemReportName;
    SetConfig(TString("collectspecs"), TString(folder_.c_str()));
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("<DxDiag>"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("<OperatingSystem>"), std::string::npos) << text.str();

    // The renderer's resource statistics: this device keeps none, and says so.
    SetConfig(TString("collectdxspecs"), TString("1"));
    SetConfig(TString("dumpdxspecs"), TString("1"));
    SetConfig(TString("stopdxspecs"), TString("1"));
    EXPECT_NE(LogText().find("Error creating D3DQUERYTYPE_RESOURCEMANAGER query"), std::string::npos) << LogText();

    // Other keys change nothing.
    SetConfig(TString("somethingelse"), TString("3"));
    EXPECT_FLOAT_EQ(platform_->Display().viewportScale, 2.5f);
}

TEST(TPlatformConfig, WritesBeforeTheApplicationHoldsThePlatformCauseNoReaction) {
    TNullBackend backend;
    // No application is created here, so nothing passes the write on and the scale keeps its
    // starting value of 1.
    TPlatform platform(&backend, TString(""), 1, true);
    SetConfig(TString("viewportscale"), TString("3"));
    EXPECT_FLOAT_EQ(platform.Display().viewportScale, 1.0f);
    // The configuration is shared by the whole process and outlives this test, so the value is set
    // back.
    SetConfig(TString("viewportscale"), TString("1"));
}

}  // namespace
}  // namespace CV50
