// The screen-loading flow actions over screens read from an assets folder:
// add_screen returns with its screen on top and loaded (or, for a waiting load
// list, unloaded for the ticks to finish), cache_screen waits over ticks and
// completes at once for a screen cached already, and exit_game's quit message
// reaches the window manager at the next dispatch, not before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "engine/app/message.h"
#include "engine/app/windowmanager.h"
#include "engine/foundation/config.h"
#include "framework/library/actions/screenflow.h"
#include "tests/framework/core/xmltestutil.h"
#include "tests/framework/scene/screenfixture.h"

namespace orvel::test {
namespace {

const char* const kSprites = R"(<plain name="a"/><plain name="b"/>)";

class ScreenFlow : public ScreenTest {
protected:
    void WriteAssets() override {
        WriteScreen("plain", kSprites, R"(<start_actions><test_trace id="started"/></start_actions>)");
        // Its one sprite never finishes loading.
        WriteScreen("endless", R"(<forever name="f"/>)");
        WriteScreen("slowwait", kSprites, R"(
            <load_actions wait="1"><test_wait id="w" count="2"/><test_trace id="first"/></load_actions>
            <load_actions><test_trace id="second"/></load_actions>)");
        WriteAsset("gamedata.ols", R"(<gamedata/>)");
    }
    static SharedPtr<ActionList> List(const std::string& xml) {
        XmlNode* root = ParseText(xml);
        EXPECT_TRUE(root) << xml;
        SharedPtr<ActionList> list = ActionList::Create(root, true);
        ReleaseAllXmlDocuments();
        return list;
    }
    static void Tick() {
        UpdateActionRuns();
        UpdateAllLayers();
    }
    static bool IsCached(const std::string& name) {
        const std::vector<Layer*>& cached = GetCachedLayers();
        return std::any_of(cached.begin(), cached.end(), [&](Layer* l) { return l->GetName() == name; });
    }
};

TEST_F(ScreenFlow, AddScreenReturnsWithTheScreenOnTopAndLoaded) {
    EXPECT_TRUE(ActionList::Run(List(R"(<l><add_screen screen="plain"/><test_trace id="after"/></l>)"), Context()));
    Layer* top = GetTopLayer();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetName(), "plain");
    EXPECT_FALSE(top->IsLoading());
    // Its start list ran within the call, before the list went on.
    EXPECT_EQ(TakeTestTrace(), "started after");
    EXPECT_EQ(LogCount("still loading"), 0);
}

TEST_F(ScreenFlow, AddScreenOfAWaitingLoadListReturnsUnloadedAndTicksFinishIt) {
    EXPECT_TRUE(ActionList::Run(List(R"(<l><add_screen screen="slowwait"/><test_trace id="after"/></l>)"), Context()));
    Layer* top = GetTopLayer();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetName(), "slowwait");
    EXPECT_TRUE(top->IsLoading());
    for (int i = 0; i < 10 && top->IsLoading(); ++i) Tick();
    EXPECT_FALSE(top->IsLoading());
    EXPECT_EQ(TakeTestTrace(), "w after w w first second");
    EXPECT_EQ(LogCount("still loading"), 0);
}

// Under a fixed step the application's time moves only with frames, and the
// load loop runs inside one: the guard goes by the wall clock.
TEST_F(ScreenFlow, AddScreenOfAScreenThatNeverLoadsEndsAfterTenSecondsUnderAFixedStep) {
    CV50::SetConfig(CV50::configkey::kFixedStep, "1");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ActionList::Run(List(R"(<l><add_screen screen="endless"/><test_trace id="after"/></l>)"), Context()));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CV50::SetConfig(CV50::configkey::kFixedStep, "0");
    EXPECT_GE(seconds, 9.9);  // the guard counts whole milliseconds
    EXPECT_LT(seconds, 60.0);
    EXPECT_EQ(TakeTestTrace(), "after");
    EXPECT_EQ(LogCount("Warning: add_screen endless still loading"), 1);
}

TEST_F(ScreenFlow, AddScreenWithoutFilesStillReturns) {
    EXPECT_TRUE(ActionList::Run(List(R"(<l><add_screen screen="nowhere"/><test_trace id="after"/></l>)"), Context()));
    EXPECT_EQ(TakeTestTrace(), "after");
    EXPECT_EQ(LogCount("still loading"), 0);
}

TEST_F(ScreenFlow, CacheScreenWaitsOverTicksThenCompletesAtOnceWhenCached) {
    const SharedPtr<ActionList> list = List(R"(<l><cache_screen screen="plain"/><test_trace id="cached"/></l>)");
    EXPECT_FALSE(ActionList::Run(list, Context()));
    EXPECT_TRUE(IsCached("plain"));
    EXPECT_EQ(TakeTestTrace(), "");
    int ticks = 0;
    for (; ticks < 200 && TakeTestTrace() != "cached"; ++ticks) Tick();
    EXPECT_LT(ticks, 200);
    // Cached, not shown: nothing was pushed.
    EXPECT_EQ(GetTopLayer(), nullptr);
    EXPECT_TRUE(ActionList::Run(list, Context()));
    EXPECT_EQ(TakeTestTrace(), "cached");
    EXPECT_EQ(std::count_if(GetCachedLayers().begin(), GetCachedLayers().end(),
                            [](Layer* l) { return l->GetName() == "plain"; }),
              1);
}

TEST_F(ScreenFlow, ExitGamePostsTheQuitMessageAtTheNextDispatch) {
    CV50::TWindowManager* manager = CV50::GetWindowManager();
    ASSERT_NE(manager, nullptr);
    auto quits = [&] {
        const auto& queued = manager->GetQueuedMessages();
        return std::count_if(queued.begin(), queued.end(),
                             [](const CV50::TMessage* m) { return m->GetType() == CV50::kQuitNow; });
    };
    EXPECT_TRUE(ActionList::Run(List(R"(<l><exit_game/><test_trace id="after"/></l>)"), Context()));
    EXPECT_EQ(TakeTestTrace(), "after");
    EXPECT_EQ(quits(), 0);
    Dispatcher::Instance().ProcessQueue();
    EXPECT_EQ(quits(), 1);
}

}  // namespace
}  // namespace orvel::test
