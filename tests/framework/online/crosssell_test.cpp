// show_cross_sell under the program's window manager and window script: the
// dialog from "xsell/xsell.lua" is open while the list waits, and the
// framework window takes no input and draws nothing until it closes. Each
// case runs under a main script that only pushes the framework window and
// under one that goes on waiting in its coroutine, as a game's main loop does:
// the dialog's wait needs a coroutine either way.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../actions/testactions.h"
#include "../scene/scenefixture.h"
#include "engine/app/devicecallbacks.h"
#include "engine/app/modalwindow.h"
#include "engine/app/textwindow.h"
#include "engine/app/urlopener.h"
#include "engine/app/xsellwindow.h"
#include "framework/actions/actionlist.h"
#include "framework/core/events.h"
#include "framework/game/orvelwindow.h"
#include "framework/online/bridgeactions.h"
#include "tests/sdlevents.h"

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
            CV50::PushLeftButton(down, x, y);
        }
        DeliverPlatformInput();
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

// The sample game's own dialog and contents, opened through the action under
// the plain main script.
std::vector<std::string> gOpened;
bool RecordSpawn(const CV50::TString&, const CV50::TString& url) {
    gOpened.emplace_back(url.View());
    return true;
}

class SampleCrossSellTest : public CrossSellTest {
protected:
    void WriteAssets() override {
        namespace fs = std::filesystem;
        const fs::path bundled = fs::path(HV_SOURCE_DIR) / "assets";
        for (const char* folder : {"xsell", "fonts", "waves"})
            fs::copy(bundled / folder, Assets() / folder, fs::copy_options::recursive);
        fs::copy(bundled / "strings.xml", Assets() / "strings.xml");
    }
    void SetUp() override {
        gOpened.clear();
        previous_ = CV50::SetUrlSpawner(&RecordSpawn);
        CrossSellTest::SetUp();
    }
    void TearDown() override {
        CrossSellTest::TearDown();
        CV50::SetUrlSpawner(previous_);
    }
    CV50::TWindow* Find(const std::string& name) const {
        return Manager()->GetTopModal()->FindByName(CV50::TString(name.c_str()));
    }
    std::string Text(const std::string& name) const {
        auto* text = CV50::WindowCast<CV50::TText>(Find(name));
        return text ? std::string(text->GetText().View()) : "(none)";
    }
    void ClickCentre(const std::string& name) {
        CV50::TWindow* window = Find(name);
        ASSERT_NE(window, nullptr) << name;
        const CV50::TRect r = window->GetScreenRect();
        Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    CV50::TUrlSpawner previous_ = nullptr;
};

TEST_P(SampleCrossSellTest, ThreeGamesTheirLinksAndTheCloseButton) {
    ASSERT_TRUE(Open()) << Log();
    ASSERT_NE(CV50::WindowCast<CV50::TXSellWindow>(Find("xsell")), nullptr) << Log();
    for (int i = 1; i <= 8; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(Find("descrip" + n)->IsVisible(), i <= 3) << i;
        EXPECT_EQ(Find("xsellbutton" + n)->IsVisible(), i <= 3) << i;
    }
    EXPECT_EQ(Text("descrip2").rfind("The Glass Orchard:", 0), 0u) << Text("descrip2");
    EXPECT_NE(Text("descrip2").find("<a id='xsellbutton2'>Play it</a>"), std::string::npos) << Text("descrip2");
    EXPECT_EQ(Text("centertext1"), "More games from the hills");
    EXPECT_TRUE(Find("gamesite")->IsVisible());
    // Laid out by its centre: the three games share the band of the eight slots (the panel at
    // (192, 84), the first description's top at 66, the eighth's bottom 7 x 45 + 42 below it),
    // the second link at its middle, beside its description.
    const CV50::TRect link = Find("xsellbutton2")->GetScreenRect();
    const CV50::TRect text = Find("descrip2")->GetScreenRect();
    const int bandTop = 84 + 66, bandBottom = bandTop + 7 * 45 + 42;
    EXPECT_EQ((link.left + link.right) / 2, 192 + 550);
    EXPECT_NEAR((link.top + link.bottom) / 2, (bandTop + bandBottom) / 2, 1);
    EXPECT_NEAR((text.top + text.bottom) / 2, (bandTop + bandBottom) / 2, 1);

    // The panel's own colour between the link buttons and its border.
    const std::vector<uint32_t> frame = Capture();
    ASSERT_FALSE(frame.empty());
    const uint32_t panel = frame[size_t(84 + 300) * kWidth + 192 + 620];
    EXPECT_GT(panel & 0xFF, (panel >> 16) & 0xFF) << std::hex << panel;  // blue over red
    EXPECT_GT((panel >> 16) & 0xFF, 0x20u) << std::hex << panel;

    ClickCentre("xsellbutton2");
    ClickCentre("gamesite");
    EXPECT_EQ(gOpened,
              (std::vector<std::string>{"https://games.corvane.example/orchard", "https://games.corvane.example/"}));
    EXPECT_TRUE(IsInputBlocked());
    ClickCentre("close");
    Frames(1);
    EXPECT_EQ(TopName(), below_);
    EXPECT_EQ(TakeTestTrace(), "after");
    EXPECT_FALSE(IsInputBlocked());
    EXPECT_FALSE(LuaFailed()) << Log();
    EXPECT_EQ(LogCount("TXSellWindow:"), 0) << Log();
}

std::string Name(const ::testing::TestParamInfo<MainScript>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(MainScripts, CrossSellTest, ::testing::ValuesIn(kMainScripts), Name);
INSTANTIATE_TEST_SUITE_P(MainScripts, CrossSellNothingTest, ::testing::ValuesIn(kMainScripts), Name);
INSTANTIATE_TEST_SUITE_P(MainScripts, SampleCrossSellTest, ::testing::ValuesIn(kMainScripts), Name);

}  // namespace
}  // namespace orvel
