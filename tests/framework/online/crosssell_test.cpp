// show_cross_sell under the program's window manager and window script: the
// dialog from "xsell/xsell.lua" is open while the list waits, and the
// framework window takes no input and draws nothing until it closes.
#include <gtest/gtest.h>

#include <string>

#include "../actions/testactions.h"
#include "../scene/scenefixture.h"
#include "engine/app/modalwindow.h"
#include "framework/actions/actionlist.h"
#include "framework/core/events.h"
#include "framework/core/orvelwindow.h"
#include "framework/online/bridgeactions.h"

namespace orvel {
namespace {

class CrossSellTest : public test::SceneFixture {
protected:
    CrossSellTest() : SceneFixture("hv_crosssell_") {}
    void WriteAssets() override { WriteAsset("xsell/xsell.lua", layout_); }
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

    std::string layout_ = "MakeDialog { Window { name = 'xs', x = 100, y = 100, w = 200, h = 100 } }\n";
    std::string below_;
};

TEST_F(CrossSellTest, WaitsWhileTheDialogIsOpenWithTheInputBlocked) {
    ASSERT_TRUE(Open()) << Log();
    EXPECT_NE(TopName(), below_);
    EXPECT_TRUE(IsInputBlocked());
    Frames(3);
    EXPECT_EQ(TakeTestTrace(), "");
    EXPECT_TRUE(IsInputBlocked());
    Manager()->CloseModal(Manager()->GetTopModal()->GetName());
    Frames(1);
    EXPECT_EQ(TopName(), below_);
    EXPECT_EQ(TakeTestTrace(), "after");
    EXPECT_FALSE(IsInputBlocked());
}

TEST_F(CrossSellTest, ATransitionWhileOpenFreesTheInput) {
    ASSERT_TRUE(Open());
    EventLayerTransition::Fire(EventLayerTransitionArgListType());
    EXPECT_FALSE(IsInputBlocked());
    Frames(1);
    EXPECT_EQ(TakeTestTrace(), "");
}

}  // namespace
}  // namespace orvel
