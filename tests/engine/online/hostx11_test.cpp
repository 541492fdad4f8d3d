// Host messages over X11: a portal edition on the SDL backend under an Xvfb
// server the test starts, with an Xlib window of the test's own as the host.
// Skipped when Xvfb is missing or cannot start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/platformdata.h"
#include "engine/sound/soundmanager.h"
#include "engine/sys/sysbackend.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/online/gamestate.h"
#include "engine/app/portal.h"
#include "tests/xvfb.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// Two X clients take part: host_ is the test's own connection and plays the host, while the SDL
// backend opens another for the game. What one does may reach the server after a request of the
// other, hence the XSync() calls.
class HostX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb_.Start()) GTEST_SKIP() << "Xvfb cannot start";
        // The display takes clients.
        Display* probe = XOpenDisplay(xvfb_.Name().c_str());
        // A skip leaves SetUp() early but TearDown() still runs, which is why TearDown() tests the
        // display and the folder before it uses them.
        if (probe == nullptr) GTEST_SKIP() << "Xvfb takes no clients";
        XCloseDisplay(probe);
        const char* display = getenv("DISPLAY");
        const char* driver = getenv("SDL_VIDEODRIVER");
        oldDisplay_ = display != nullptr ? display : "";
        oldDriver_ = driver != nullptr ? driver : "";
        setenv("DISPLAY", xvfb_.Name().c_str(), 1);
        // SDL reads both variables when it starts its video part, so they have to be set before
        // the backend is created.
        setenv("SDL_VIDEODRIVER", "x11", 1);
        folder_ = fs::temp_directory_path() / ("hv_hostx11_" + std::to_string(getpid()));
        fs::create_directories(folder_);
        SetLogFolder(folder_.c_str());
        host_ = XOpenDisplay(xvfb_.Name().c_str());
        ASSERT_NE(host_, nullptr);
        // The window is never mapped. It is needed for its id alone, the address that the game's
        // messages go to.
        hostWindow_ = XCreateSimpleWindow(host_, DefaultRootWindow(host_), 0, 0, 64, 64, 0, 0, 0);
        // Without the sync the request could still sit in Xlib's buffer while the game, on its own
        // connection, already uses the window id.
        XSync(host_, False);
        backend_ = sys::CreateSdlBackend();
        if (!backend_) GTEST_SKIP() << "SDL cannot use the X server";
    }
    void TearDown() override {
        // The application goes first and the backend after it, because the platform made in the
        // test holds a plain pointer to the backend.
        delete app_;
        app_ = nullptr;
        TGameState::Destroy();
        backend_.reset();
        if (host_ != nullptr) XCloseDisplay(host_);
        // The command line, the log folder and the file system settings are shared by the whole
        // process and would reach later tests.
        SetCommandLine(TString(""));
        SetLogFolder(nullptr);
        ResetFileSystem();
        // After an early skip folder_ is still empty and there is nothing to remove.
        if (!folder_.empty()) fs::remove_all(folder_);
        if (!oldDisplay_.empty())
            setenv("DISPLAY", oldDisplay_.c_str(), 1);
        else
            unsetenv("DISPLAY");
        if (!oldDriver_.empty())
            setenv("SDL_VIDEODRIVER", oldDriver_.c_str(), 1);
        else
            unsetenv("SDL_VIDEODRIVER");
    }

    // The client messages of our type the host has received, as texts up to their NUL.
    std::vector<std::string> HostTexts(size_t count) {
        // False makes the server create the atom if it does not exist yet, so host and game get
        // the same one whichever asks first.
        const Atom type = XInternAtom(host_, "HV_HOST_MESSAGE", False);
        std::vector<std::string> texts;
        std::string current;
        // XNextEvent() blocks until there is an event, so a count higher than the number of texts
        // posted would hang the test.
        while (texts.size() < count) {
            XEvent event;
            XNextEvent(host_, &event);  // the game has synced its posts: they are here
            if (event.type != ClientMessage || event.xclient.message_type != type) continue;
            EXPECT_EQ(event.xclient.format, 32);
            // A message carries 8 characters, four in each of two words with the lowest byte
            // first. The "SessionReady" call below has 29 characters and its NUL, 30 bytes, so it
            // takes four messages.
            for (int part = 0; part < 2; ++part) {
                // Xlib hands 32-bit items over as long, which has 64 bits on 64-bit Linux. The
                // cast drops the upper half.
                const uint32_t word = static_cast<uint32_t>(event.xclient.data.l[part]);
                for (int i = 0; i < 4; ++i) current.push_back(static_cast<char>((word >> (8 * i)) & 0xff));
            }
            const size_t nul = current.find('\0');
            if (nul != std::string::npos) {
                texts.push_back(current.substr(0, nul));
                // Bytes after the NUL are only the filling of the last message. Each text starts
                // with a message of its own.
                current.clear();
            }
        }
        return texts;
    }

    test::TXvfb xvfb_{"640x480x24"};
    std::string oldDisplay_, oldDriver_;
    fs::path folder_;
    Display* host_ = nullptr;
    Window hostWindow_ = 0;
    // Owned by the fixture; the platform gets the bare pointer, so this has to outlive it.
    std::unique_ptr<sys::TSysBackend> backend_;
    TApplication* app_ = nullptr;
};

TEST_F(HostX11Test, TheHostGetsCallsAndItsCodesArriveAsWindowMessages) {
    SetCommandLine(TString("-kest"));
    auto* platform = new TPlatform(backend_.get(), TString("-kest"), 1, true);
    platform->SetHostWindow(hostWindow_);
    platform->SetPortalEdition(true);
    InstallKestHandler();
    app_ = new TApplication(platform);
    new TSoundManager();
    sys::WindowParams params;
    params.title = "game";
    params.width = 160;
    params.height = 120;
    // The game's window has to exist before the host can send its code there.
    ASSERT_TRUE(backend_->CreateMainWindow(params));
    TGameState* store = TGameState::GetInstance();

    store->SetState(TString("sessionready"), TString(""));
    EXPECT_EQ(HostTexts(1), std::vector<std::string>{"SessionReady(\"<data></data>\")"});

    // The host answers with code 7 to the game's window.
    const Window game = static_cast<Window>(backend_->GetNativeWindow());
    ASSERT_NE(game, 0u);
    // The braces set the whole event to zero, so the data words after the code are 0.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = game;
    event.xclient.message_type = XInternAtom(host_, "HV_HOST_MESSAGE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 7;
    // With an empty event mask the server delivers the message to the client that created the
    // window, so the game need not select any events for it.
    ASSERT_NE(XSendEvent(host_, game, False, NoEventMask, &event), 0);
    XSync(host_, False);
    bool delivered = false;
    // The message takes its way through the server and may not be there at once. 200 turns of 20
    // ms limit the waiting to about 4 seconds.
    for (int turn = 0; turn < 200 && !delivered; ++turn) {
        sys::SysMessage message;
        while (backend_->PeekMessage(message, true)) {
            bool handled = false;
            platform->WindowProc(message.message, message.wParam, message.lParam, handled);
            // Other messages are passed to WindowProc() too, but only the user message decides
            // whether the code was taken.
            if (message.message == sys::kMsgUser) delivered = handled;
        }
        if (!delivered) backend_->WaitMessage(20);
    }
    ASSERT_TRUE(delivered);
    EXPECT_EQ(store->GetState(TString("windowmessage")).View(), "7");

    // A host window that has gone: the post fails, and the game goes on.
    XDestroyWindow(host_, hostWindow_);
    // Makes sure that the server has destroyed the window before the game posts to it over its own
    // connection.
    XSync(host_, False);
    // Xlib's default error handler ends the process on a bad window, so getting false back here
    // also shows that the error was caught.
    EXPECT_FALSE(backend_->PostHostMessage(hostWindow_, 1, 2));
    store->SetState(TString("breaknow"), TString(""));
    // The state set while the host is gone must not disturb what arrived earlier.
    EXPECT_EQ(store->GetState(TString("windowmessage")).View(), "7");
}

}  // namespace
}  // namespace CV50
