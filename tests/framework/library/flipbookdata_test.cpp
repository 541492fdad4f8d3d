// The attach and flipbook loading actions over real flipbook files: the
// attribute bar's pages, cache_object's wait and lock, and set_flipbook's
// wait ended by its flipbook's layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../core/frameworkapp.h"
#include "framework/library/actions/attach.h"
#include "framework/library/actions/flipbookload.h"
#include "framework/core/events.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/flipbook.h"
#include "tests/engine/render/imagefixtures.h"
#include "timedfixture.h"

namespace orvel {
namespace {

// "objects/ten", "other" and "kept": flipbooks of ten pages; layer l's sprites
// are flipbooks on the default clock (a loaded sprite always has a clock).
class FlipbookDataApp : public test::FrameworkAppTest {
protected:
    FlipbookDataApp() : FrameworkAppTest("orvelflipbookdata") {}
    void WriteAssets() override {
        CV50::testimages::PngSpec png;
        png.width = 4;
        png.height = 4;
        png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        png.rows.assign(4 * 4 * 4, 0xFF);
        std::filesystem::create_directories(Assets() / "objects");
        ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / "objects/a.png").string(), png));
        WriteAsset("objects/a.png.orv", std::string(2, '\xFF'));
        std::string ten;
        for (int i = 0; i < 10; ++i) ten += R"(<frame image="a.png" right="3" bottom="3"/>)";
        for (const char* name : {"ten", "other", "kept"})
            WriteAsset(std::string("objects/") + name + ".ofp", "<f>" + ten + "</f>");
    }
    void SetUp() override {
        FrameworkAppTest::SetUp();
        StopAllActionRuns();
        TestTrace().clear();
        gTimedNow = 1000;
        SetFrameworkTimeSource(&TimedNow);
        UpdateFrameDelta();
        layer_ = BuildLayer("l", R"(<d><flipbook name="host"/><flipbook name="f"/></d>)");
        PushLayer(layer_);
        other_ = BuildLayer("other", R"(<d><sprite name="x"/></d>)");
        PushLayer(other_);
    }
    void TearDown() override {
        ClearScene();
        StopAllActionRuns();
        EXPECT_EQ(LiveActionRunCount(), 0u);
        PurgeFlipbookCache(true);
        SetFrameworkTimeSource(nullptr);
        ResetFrameTime();
        ReleaseAllXmlDocuments();
        DeleteAllClocks();
        FrameworkAppTest::TearDown();
    }
    static SharedPtr<FlipbookData> Loaded(const char* object) {
        SharedPtr<FlipbookData> data = GetFlipbook("objects", object, false);
        for (int i = 0; i < 100 && data->Load(); ++i) {}
        EXPECT_FALSE(data->Load()) << object;
        return data;
    }
    static SharedPtr<ActionList> List(const std::string& xml) { return TestList(xml); }

    RefLayer* layer_ = nullptr;
    RefLayer* other_ = nullptr;
};

// Min 0, max 100 over ten pages; min equal to max pages below it 0, else the last.
TEST_F(FlipbookDataApp, AttributeBarPagesByTheHostsAttribute) {
    SharedPtr<FlipbookData> data = Loaded("ten");
    Sprite* host = layer_->FindSprite("host");
    ActionList::Run(List(R"(<l><attach_attribute_bar attribute="hp" object="ten" name="ranged"/>)"
                         R"(<attach_attribute_bar attribute="hp" object="ten" name="flat" min="50" max="50"/></l>)"),
                    Context(layer_, host));
    auto* ranged = static_cast<sprites::Flipbook*>(AttachedObject::GetSprite(host->FindAttachedObject("ranged")));
    auto* flat = static_cast<sprites::Flipbook*>(AttachedObject::GetSprite(host->FindAttachedObject("flat")));
    ASSERT_NE(ranged, nullptr);
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(ranged->GetPageCount(), 10u);
    struct Case {
        float value;
        uint32_t ranged, flat;
    };
    for (const Case& c : {Case{5.0f, 0, 0}, Case{50.0f, 4, 9}, Case{100.0f, 9, 9}, Case{150.0f, 9, 9},
                          Case{-20.0f, 0, 0}, Case{49.0f, 4, 0}}) {
        host->SetAttribute("hp", c.value);
        host->Update();
        EXPECT_EQ(ranged->GetPage(), c.ranged) << c.value;
        EXPECT_EQ(flat->GetPage(), c.flat) << c.value;
    }
}

// Loaded data: done at once; new data: the run waits ticks until it has loaded.
TEST_F(FlipbookDataApp, CacheObjectWaitsForNewData) {
    SharedPtr<FlipbookData> ten = Loaded("ten");
    EXPECT_TRUE(ActionList::Run(List(R"(<l><cache_object object="ten"/></l>)"), Context(layer_, nullptr)));
    EXPECT_FALSE(ActionList::Run(List(R"(<l><cache_object object="other"/><test_trace id="e"/></l>)"),
                                 Context(layer_, nullptr)));
    EXPECT_EQ(TakeTestTrace(), "");
    int ticks = 0;
    while (TakeTestTrace().empty() && ticks < 100) {
        UpdateActionRuns();
        ++ticks;
    }
    EXPECT_GE(ticks, 1);
    EXPECT_LT(ticks, 100);
    SharedPtr<FlipbookData> other = GetFlipbook("objects", "other", true);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->Load());
}

// Locked, then pinned again without a lock: it stays past the transition; pinned only, it goes.
TEST_F(FlipbookDataApp, CacheObjectLockThenNoLockStaysLocked) {
    ActionList::Run(List(R"(<l><cache_object object="kept" lock="1"/><cache_object object="kept"/>)"
                         R"(<cache_object object="other"/></l>)"),
                    Context(layer_, nullptr));
    for (int i = 0; i < 100 && ActiveActionRunCount() + PendingActionRunCount() > 0; ++i) UpdateActionRuns();
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
    EXPECT_TRUE(GetFlipbook("objects", "other", true));
    EventLayerTransition::Fire(EventLayerTransitionArgListType(0));
    EXPECT_TRUE(GetFlipbook("objects", "kept", true));
    EXPECT_FALSE(GetFlipbook("objects", "other", true));
}

// set_flipbook waits for new data of a sprite on layer l, the list runs for
// another layer; l is removed: the run ends, no use of the freed flipbook.
TEST_F(FlipbookDataApp, SetFlipbookRunEndsWithItsFlipbooksLayer) {
    EXPECT_FALSE(ActionList::Run(List(R"(<l><set_flipbook flipbook="l:f" object="ten"/><test_trace id="e"/></l>)"),
                                 Context(other_, nullptr)));
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 1u);
    RemoveLayer(layer_);
    Dispatcher::Instance().ProcessQueue();
    layer_ = nullptr;
    for (int i = 0; i < 5; ++i) UpdateActionRuns();
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
    EXPECT_EQ(TakeTestTrace(), "");
    // A later set_flipbook on a surviving flipbook still gets its turn.
    RefLayer* again = BuildLayer("again", R"(<d><flipbook name="g"/></d>)");
    PushLayer(again);
    SharedPtr<FlipbookData> ten = Loaded("ten");
    EXPECT_TRUE(ActionList::Run(List(R"(<l><set_flipbook flipbook="g" object="ten"/></l>)"), Context(again, nullptr)));
    EXPECT_EQ(static_cast<sprites::Flipbook*>(again->FindSprite("g"))->GetData().Get(), ten.Get());
}

}  // namespace
}  // namespace orvel
