// show_cross_sell under the program's window manager and window script: the
// dialog from "xsell/xsell.lua" is open while the list waits, and the
// framework window takes no input and draws nothing until it closes. Each
// case runs under a main script that only pushes the framework window and
// under one that goes on waiting in its coroutine, as a game's main loop does:
// the dialog's wait needs a coroutine either way.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "../actions/testactions.h"
#include "../scene/scenefixture.h"
#include "engine/app/devicecallbacks.h"
#include "engine/app/modalwindow.h"
#include "framework/actions/actionlist.h"
#include "framework/core/events.h"
#include "framework/core/orvelwindow.h"
#include "framework/online/bridgeactions.h"

namespace orvel {
namespace {

struct MainScript {
    const char* name;
    const char* text;
};

const MainScript kMainScripts[] = {
    {"Plain",
     "PushModal(\"Orvel\")\n"
     "DoWindow { typename = \"OrvelWindow\", name = \"orvel\", w = 1024, h = 768 }\n"
     "DoFitToChildren()\n"},
    {"WaitingMainLoop",
     "return function()\n"
     "  PushModal(\"Orvel\")\n"
     "  DoWindow { typename = \"OrvelWindow\", name = \"orvel\", w = 1024, h = 768 }\n"
     "  DoFitToChildren()\n"
     "  while true do WaitForMessage() end\n"
     "end\n"},
};

// A dialog at (100, 100) whose button closes it through its Lua command.
const char kLayout[] =
    "MakeDialog { Window { name = 'xs', x = 100, y = 100, w = 200, h = 100,\n"
    "  Button { name = 'close', x = 20, y = 20, w = 80, h = 40, command = function() CloseWindow() end } } }\n";

class CrossSellTest : public test::SceneFixture, public ::testing::WithParamInterface<MainScript> {
protected:
    CrossSellTest() : SceneFixture("hv_crosssell_") {}
    void WriteAssets() override {
        WriteAsset("scripts/mainloop.lua", GetParam().text);
        WriteAsset("xsell/xsell.lua", layout_);
    }
    void TearDown() override {
        StopAllActionRuns();
        TestTrace().clear();
        SceneFixture::TearDown();
    }
    CV50::TWindowManager* Manager() const { return app_->GetWindowManager(); }
    std::string TopName() const {
        CV50::TModalWindow* top = Manager()->GetTopModal();
        return top ? std::string(top->GetName().View()) : "(none)";
    }
    // Starts the list; true when it waits.
    bool Open() {
        below_ = TopName();
        return !ActionList::Run(TestList(R"(<l><show_cross_sell/><test_trace id="after"/></l>)"), Context());
    }
    // A left click as SDL reports it, handed through the platform as the
    // engine's loop does.
    void Click(int x, int y) {
        backend_->WarpCursor(x, y);
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = x;
            e.button.y = y;
            SDL_PushEvent(&e);
        }
        const CV50::TFrameworkCallbacks callbacks = CV50::EngineFrameworkCallbacks();
        CV50::sys::SysMessage message;
        while (backend_->PeekMessage(message, true)) {
            bool handled = false;
            callbacks.msgProc(message.message, message.wParam, message.lParam, handled, platform_);
        }
        platform_->DispatchEvents();
    }
    void ClickClose() {
        CV50::TWindow* close = Manager()->GetTopModal()->FindByName(CV50::TString("close"));
        ASSERT_NE(close, nullptr) << TopName();
        const CV50::TRect r = close->GetScreenRect();
        Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    bool LuaFailed() const {
        return LogCount("Lua error") + LogCount("Lua Error") + LogCount("must run inside a coroutine") > 0;
    }

    std::string layout_ = kLayout;
    std::string below_;
};

TEST_P(CrossSellTest, WaitsUntilTheDialogsOwnButtonClosesIt) {
    // Twice: the dialog's coroutine is gone after the first close.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Open()) << Log();
        EXPECT_EQ(TopName(), "xsell/xsell.lua");
        EXPECT_FALSE(LuaFailed()) << Log();
        EXPECT_TRUE(IsInputBlocked());
        Frames(3);
        EXPECT_EQ(TakeTestTrace(), "");
        EXPECT_TRUE(IsInputBlocked());
        ClickClose();
        Frames(1);
        EXPECT_EQ(TopName(), below_);
        EXPECT_EQ(TakeTestTrace(), "after");
        EXPECT_FALSE(IsInputBlocked());
    }
    EXPECT_FALSE(LuaFailed()) << Log();
}

TEST_P(CrossSellTest, ATransitionWhileOpenFreesTheInput) {
    ASSERT_TRUE(Open());
    EventLayerTransition::Fire(EventLayerTransitionArgListType());
    EXPECT_FALSE(IsInputBlocked());
    Frames(1);
    EXPECT_EQ(TakeTestTrace(), "");
}

// A layout script that decides there is nothing to show closes its dialog at
// once: the list ends in the next tick and frees the input.
class CrossSellNothingTest : public CrossSellTest {
protected:
    CrossSellNothingTest() { layout_ = "PopModal('xsell/xsell.lua')\n"; }
};

TEST_P(CrossSellNothingTest, AScriptThatOpensNothingEndsTheNextTick) {
    ASSERT_TRUE(Open());
    EXPECT_EQ(TopName(), below_);
    Frames(1);
    EXPECT_EQ(TakeTestTrace(), "after");
    EXPECT_FALSE(IsInputBlocked());
    EXPECT_FALSE(LuaFailed()) << Log();
}

std::string Name(const ::testing::TestParamInfo<MainScript>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(MainScripts, CrossSellTest, ::testing::ValuesIn(kMainScripts), Name);
INSTANTIATE_TEST_SUITE_P(MainScripts, CrossSellNothingTest, ::testing::ValuesIn(kMainScripts), Name);

}  // namespace
}  // namespace orvel
