// Flipbook files, the flipbook cache and the flipbook sprite over the program's
// engine services: rates from the three root attributes, attach points and
// frames, one shared data per key, pinning, pending data and modes, masks.
#include "framework/scene/flipbook.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/core/events.h"
#include "framework/core/filerequest.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/savedspritestate.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/framework/core/frameworkapp.h"

namespace orvel {
namespace {

// The fixture tests play flipbooks from small files on disk, under a clock that moves only when a
// test says so. Now serves gNow as the framework's time, and At sets it and refreshes the frame
// delta, so the page after an Update follows from the last At. Loaded fetches data by key and
// polls it to completion, while Make takes the longer way through a layer-file element and hands
// back a sprite that the test must delete. Cache entries last only while held or pinned, so the
// counts depend on when those sprites and references go.
uint32_t gNow = 0;
uint32_t Now() { return gNow; }

// The three frames carry two points, one point and none, so stepping through the pages changes
// which attach point indices are valid. Only the first and the last frame have names.
const char* const kFrames =
    R"(<frame image="a.png" right="3" bottom="3" name="one"><p x="1" y="2"/><p x="3" y="4"/></frame>
<frame image="b.png" right="3" bottom="3"><p x="5" y="6"/></frame>
<frame image="a.png" right="3" bottom="3" name="three"/>)";

class FlipbookTest : public test::FrameworkAppTest {
protected:
    FlipbookTest() : FrameworkAppTest("orvelflipbooks") {}
    void WriteAssets() override {
        CV50::testimages::PngSpec png;
        png.width = 4;
        png.height = 4;
        png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        png.rows.assign(4 * 4 * 4, 0xFF);
        std::filesystem::create_directories(Assets() / "fb");
        for (const char* name : {"fb/a.png", "fb/b.png"})
            ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / name).string(), png));
        WriteAsset("fb/a.png.orv", std::string(2, '\xFF'));
        WriteAsset("fb/b.png.orv", std::string(2, '\xFF'));
        const std::string frames(kFrames);
        // Several files set two rate attributes at once, to show which one wins.
        WriteAsset("fb/rate.ofp", "<f frame_rate=\"12\" frame_time=\"1\">" + frames + "</f>");
        WriteAsset("fb/time05.ofp", "<f frame_time=\"0.05\" speed=\"2\">" + frames + "</f>");
        WriteAsset("fb/time1.ofp", "<f frame_time=\"1\">" + frames + "</f>");
        WriteAsset("fb/speed3.ofp", "<f speed=\"3\">" + frames + "</f>");
        WriteAsset("fb/speed0.ofp", "<f speed=\"0\">" + frames + "</f>");
        WriteAsset("fb/none.ofp", "<f render_mode=\"additive\">" + frames + "</f>");
        WriteAsset("fb/points.ofp", "<f><attach_point name=\"hand\"/><attach_point name=\"foot\"/>" + frames + "</f>");
        // The second attach_point follows a frame, so it no longer counts as an attach point but
        // as a frame of its own: one point and two frames.
        WriteAsset("fb/late.ofp",
                   "<f><attach_point name=\"hand\"/><frame image=\"a.png\"/><attach_point name=\"foot\"/></f>");
        std::string ten;
        for (int i = 0; i < 10; ++i) ten += R"(<frame image="a.png" right="3" bottom="3"/>)";
        WriteAsset("fb/ten.ofp", "<f>" + ten + "</f>");
        // The byte order mark ahead of the root element is what keeps this file from parsing; the
        // frames after it are the usual ones.
        WriteAsset("fb/bad.ofp", "\xEF\xBB\xBF<f>" + frames + "</f>");
    }
    void SetUp() override {
        FrameworkAppTest::SetUp();
        // The fake clock must be in place before the frame time is reset, so that the reset and
        // the first delta both use gNow.
        SetFrameworkTimeSource(&Now);
        ResetFrameTime();
        At(0);
    }
    void TearDown() override {
        // The cache is emptied while the application is still up, and both counts must then be
        // zero. The real time source returns before the base teardown, so no later test runs on
        // gNow.
        PurgeFlipbookCache(true);
        EXPECT_EQ(FlipbookCacheCount(), 0u);
        EXPECT_EQ(PendingFileRequestCount(), 0u);
        SetFrameworkTimeSource(nullptr);
        ResetFrameTime();
        DeleteAllClocks();
        FrameworkAppTest::TearDown();
    }
    static void At(uint32_t t) {
        // Times are milliseconds from a base of 1000, so At(100) makes the clock read 1100.
        gNow = 1000 + t;
        UpdateFrameDelta();
    }
    static SharedPtr<FlipbookData> Loaded(const char* object) {
        SharedPtr<FlipbookData> data = GetFlipbook("fb", object, false);
        // The poll is bounded, so data that never finishes fails the check below instead of
        // hanging the run. The returned reference also keeps the cache entry alive for the caller.
        for (int i = 0; i < 100 && data->Load(); ++i) {}
        EXPECT_FALSE(data->Load()) << object;
        return data;
    }
    // A flipbook sprite from a layer-file element, loaded.
    sprites::Flipbook* Make(std::string element) {
        // The text is kept in a member because the parser is handed a pointer into it, not a
        // string of its own.
        element_ = std::move(element);
        XmlDocumentId id = 0;
        XmlNode* root = ParseXmlDocument("test", nullptr, element_.data(), element_.size(), false, &id);
        EXPECT_TRUE(root);
        if (!root) return nullptr;
        Sprite* sprite = CreateSprite(nullptr, root, "fb");
        // The document goes before the first load step, so a sprite must have taken everything it
        // needs from its element while being created.
        ReleaseXmlDocument(id);
        auto* flipbook = dynamic_cast<sprites::Flipbook*>(sprite);
        EXPECT_TRUE(flipbook);
        for (int i = 0; flipbook && i < 100 && flipbook->LoadStep(); ++i) {}
        return flipbook;
    }
    std::string element_;
};

TEST_F(FlipbookTest, FrameRateFromTheRootAttributes) {
    struct Case {
        const char* object;
        uint32_t rate;
    };
    // frame_rate wins over frame_time, and frame_time over speed. Both frame_time cases give one
    // less than 1 / frame_time: 0.05 gives 19 and 1 gives 0. speed divides 60, so 3 gives 20,
    // while speed 0 gives rate 0, and no rate attribute at all leaves 60.
    for (const Case& c : {Case{"rate", 12}, Case{"time05", 19}, Case{"time1", 0}, Case{"speed3", 20}, Case{"speed0", 0},
                          Case{"none", 60}}) {
        SharedPtr<FlipbookData> data = Loaded(c.object);
        EXPECT_EQ(data->GetFrameRate(), c.rate) << c.object;
        EXPECT_EQ(data->GetFrameCount(), 3u) << c.object;
    }
    EXPECT_EQ(Loaded("none")->GetRenderMode(), kRenderAdditive);

    // Rate 0 stands still.
    sprites::Flipbook* still = Make(R"(<flipbook path="fb" object="time1"/>)");
    At(5000);
    still->Update();
    EXPECT_EQ(still->GetPage(), 0u);
    EXPECT_EQ(still->GetMode(), kPageLoop);  // no mode loops
    delete still;
}

TEST_F(FlipbookTest, AttachPointsLeadTheFramesAndFollowTheCurrentPage) {
    SharedPtr<FlipbookData> points = Loaded("points");
    EXPECT_EQ(points->GetAttachPointCount(), 2u);
    EXPECT_EQ(points->GetFrameCount(), 3u);
    EXPECT_EQ(points->FindAttachPoint("foot"), 1);
    // An unknown name gives -3, which stays distinct from -1, an index that GetAttachPoint accepts
    // on a loaded sprite.
    EXPECT_EQ(points->FindAttachPoint("knee"), -3);
    SharedPtr<FlipbookData> late = Loaded("late");
    EXPECT_EQ(late->GetAttachPointCount(), 1u);
    EXPECT_EQ(late->GetFrameCount(), 2u);

    sprites::Flipbook empty(GetClock(""));
    FloatPoint p;
    EXPECT_FALSE(empty.GetAttachPoint(-1, p));
    EXPECT_EQ(empty.FindAttachPoint("hand"), -3);

    sprites::Flipbook* sprite = Make(R"(<flipbook path="fb" object="points" mode="first"/>)");
    // Index -1 succeeds on a loaded flipbook and yields the origin, while the empty sprite above
    // refuses it.
    EXPECT_TRUE(sprite->GetAttachPoint(-1, p));
    EXPECT_EQ(p.x, 0.0f);
    // Indices follow the order of the p elements in the current frame, so index 1 on page 0 is the
    // point (3, 4).
    ASSERT_TRUE(sprite->GetAttachPoint(1, p));
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_EQ(p.y, 4.0f);
    EXPECT_FALSE(sprite->GetAttachPoint(2, p));
    sprite->SetPage(1);  // one point for two names
    EXPECT_TRUE(sprite->GetAttachPoint(0, p));
    EXPECT_FALSE(sprite->GetAttachPoint(1, p));
    sprite->SetPage(2);  // none
    EXPECT_FALSE(sprite->GetAttachPoint(0, p));
    sprite->SetPage(7);  // past the frames: nothing read, nothing drawn
    EXPECT_FALSE(sprite->GetAttachPoint(0, p));
    SpriteDrawData d;
    EXPECT_EQ(sprite->PrepareDraw(d, p), 0);
    EXPECT_EQ(sprite->GetPageIndex("three"), 2u);
    delete sprite;
}

TEST_F(FlipbookTest, TheCacheSharesOneDataPerKeyWhileSomethingHoldsIt) {
    {
        // Both sprites name the same path and object, so the second finds the first one's data.
        // The entry outlives a because b still holds it, and goes with b.
        sprites::Flipbook* a = Make(R"(<flipbook path="fb" object="rate"/>)");
        EXPECT_EQ(PendingFileRequestCount(), 0u);
        sprites::Flipbook* b = Make(R"(<flipbook path="fb" object="rate"/>)");
        EXPECT_EQ(a->GetData().Get(), b->GetData().Get());
        EXPECT_EQ(FlipbookCacheCount(), 1u);
        delete a;
        EXPECT_EQ(FlipbookCacheCount(), 1u);
        delete b;
        EXPECT_EQ(FlipbookCacheCount(), 0u);
    }
    // With false as the last argument a miss creates the data and requests its file, though
    // nothing has polled it yet.
    SharedPtr<FlipbookData> again = GetFlipbook("fb", "rate", false);
    EXPECT_TRUE(again->IsRequested());
    EXPECT_EQ(PendingFileRequestCount(), 1u);
    again.Reset();
    EXPECT_EQ(PendingFileRequestCount(), 0u);  // the request goes with the data

    // With true the call only looks the key up: a miss gives null and leaves neither a request nor
    // a cache entry behind.
    EXPECT_FALSE(GetFlipbook("fb", "rate", true));
    EXPECT_EQ(PendingFileRequestCount(), 0u);
    EXPECT_EQ(FlipbookCacheCount(), 0u);
}

TEST_F(FlipbookTest, PinnedDataLivesUntilTheTransitionOrWithLockUntilShutdown) {
    PinFlipbook("fb", "rate", false);
    PinFlipbook("fb", "points", true);
    PinFlipbook("fb", "points", false);  // a locked one stays locked
    EXPECT_EQ(FlipbookCacheCount(), 2u);
    EventLayerTransition::Fire(EventLayerTransitionArgListType(0));
    // Looking up with true matters here, since a creating lookup would bring the dropped entry
    // back and hide that it went.
    EXPECT_FALSE(GetFlipbook("fb", "rate", true));
    EXPECT_TRUE(GetFlipbook("fb", "points", true));
    // Shutdown drops the locked entry that the layer transition left alone.
    EventShutdown::Fire(EventShutdownArgListType());
    EXPECT_EQ(FlipbookCacheCount(), 0u);
}

TEST_F(FlipbookTest, AModeSetWhileLoadingAppliesAfterTheData) {
    sprites::Flipbook sprite(GetClock(""));
    sprite.SetFlipbook(GetFlipbook("fb", "rate", false), kClickPixel, 0);
    // Data handed to SetFlipbook is not visible through GetData until a load step has installed
    // it.
    EXPECT_FALSE(sprite.GetData());
    // The files here arrive at the first poll: the load step SetMode runs installs the data first.
    sprite.SetMode(kPageReverse, &EaseLinear, false);
    while (sprite.LoadStep()) {}
    ASSERT_TRUE(sprite.GetData());
    EXPECT_EQ(sprite.GetMode(), kPageReverse);
    EXPECT_EQ(sprite.GetPageCount(), 3u);
    // Reverse play starts from the last page, 2 of 0 to 2, which could not be known before the
    // frames were loaded.
    EXPECT_EQ(sprite.GetPage(), 2u);
    EXPECT_TRUE(sprite.GetPlayer().IsPlaying());
    EXPECT_EQ(sprite.GetClickMode(), kClickPixel);
    // Pixel clicking keeps one mask for each of the three frames, where click mode "first" keeps a
    // single one.
    EXPECT_EQ(sprite.GetMaskCount(), 3u);
}

TEST_F(FlipbookTest, ClickModeFirstHitsOnlyOnPageZero) {
    sprites::Flipbook* sprite = Make(R"(<flipbook path="fb" object="rate" click_mode="first" x="50" y="50"/>)");
    ASSERT_EQ(sprite->GetMaskCount(), 1u);
    EXPECT_EQ(sprite->GetPage(), 0u);
    // The sprite stands at (50, 50) and its picture is 4 pixels wide, so a hit at (0, 0) shows
    // that the point is taken relative to the sprite.
    EXPECT_TRUE(sprite->HitTest(FloatPoint(0.0f, 0.0f), kClickFirst));
    At(100);  // 12 a second: page 1
    sprite->Update();
    EXPECT_EQ(sprite->GetPage(), 1u);
    EXPECT_FALSE(sprite->HitTest(FloatPoint(0.0f, 0.0f), kClickFirst));
    // 250 ms at 12 frames a second is 3 frames, which wraps round the three pages to page 0.
    At(250);
    sprite->Update();
    EXPECT_EQ(sprite->GetPage(), 0u);
    EXPECT_TRUE(sprite->HitTest(FloatPoint(0.0f, 0.0f), kClickFirst));
    delete sprite;
}

TEST_F(FlipbookTest, AFileThatDoesNotParseHasNoFramesAndIsDone) {
    sprites::Flipbook* sprite = Make(R"(<flipbook path="fb" object="bad" click_mode="firstlast"/>)");
    // Loading has ended although parsing failed: the data is installed with zero frames, so a loop
    // on LoadStep stops.
    EXPECT_FALSE(sprite->LoadStep());
    ASSERT_TRUE(sprite->GetData());
    EXPECT_EQ(sprite->GetData()->GetFrameCount(), 0u);
    EXPECT_EQ(sprite->GetMaskCount(), 0u);
    SpriteDrawData d;
    FloatPoint offset;
    EXPECT_EQ(sprite->PrepareDraw(d, offset), 0);
    delete sprite;
    // A missing file likewise, and a path without an object requests nothing.
    sprite = Make(R"(<flipbook path="fb" object="missing"/>)");
    EXPECT_EQ(sprite->GetData()->GetFrameCount(), 0u);
    delete sprite;
    sprite = Make(R"(<flipbook path="fb"/>)");
    EXPECT_FALSE(sprite->GetData());
    EXPECT_EQ(FlipbookCacheCount(), 0u);
    delete sprite;
}

TEST_F(FlipbookTest, SavedStateNamesTheFileAndThePage) {
    sprites::Flipbook* sprite = Make(R"(<flipbook path="fb" object="rate"/>)");
    sprite->SetPage(2);
    SavedSpriteState record;
    sprite->SaveState(record);
    EXPECT_EQ(record.strings["page_obj"], "rate");
    sprites::Flipbook restored(GetClock(""));
    // The record brings the path, object and page. The page must survive the loading that follows,
    // and the data is shared because the first sprite still holds it.
    restored.RestoreState(record);
    while (restored.LoadStep()) {}
    EXPECT_EQ(restored.GetPage(), 2u);
    EXPECT_EQ(restored.GetData().Get(), sprite->GetData().Get());
    delete sprite;
}

TEST(FlipbookProgress, AttributeBarPages) {
    struct Case {
        uint32_t pages;
        float value, minimum, maximum;
        uint32_t page;
    };
    // The page is the value's share of the range times the page count, cut down and held to the
    // last page: 55 of 100 over 10 pages gives 5, and 100 gives 10, held to 9. When minimum equals
    // maximum, a value below it gives page 0 and any other the last page. Zero pages give 0.
    const Case cases[] = {
        {10, -5.0f, 0.0f, 100.0f, 0},  {10, 0.0f, 0.0f, 100.0f, 0},   {10, 55.0f, 0.0f, 100.0f, 5},
        {10, 100.0f, 0.0f, 100.0f, 9}, {10, 250.0f, 0.0f, 100.0f, 9}, {10, 4.0f, 5.0f, 5.0f, 0},
        {10, 5.0f, 5.0f, 5.0f, 9},     {10, 6.0f, 5.0f, 5.0f, 9},     {0, 6.0f, 0.0f, 10.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AttributeBarPage(c.pages, c.value, c.minimum, c.maximum), c.page)
            << c.pages << " " << c.value << " in " << c.minimum << ".." << c.maximum;
}

TEST_F(FlipbookTest, ProgressDisplaysPlayTheirFlipbook) {
    sprites::Flipbook* bar = Make(R"(<flipbook path="fb" object="ten" mode="first"/>)");
    ASSERT_EQ(bar->GetPageCount(), 10u);

    // A count bar, count 4 with 3 left, heads for page 2; met, for the last page.
    SendProgressBar(*bar, CountBarFraction(4, 3));
    // One of four is done, a fraction of 0.25, and 0.25 of 10 pages cut down is page 2.
    EXPECT_EQ(bar->GetPlayer().GetTarget(), 2u);
    EXPECT_EQ(bar->GetMode(), kPagePlayToPage);
    SendProgressBar(*bar, CountBarFraction(4, 0));
    EXPECT_EQ(bar->GetPlayer().GetTarget(), 9u);

    // Moving off page 0 first makes the reset below visible.
    bar->SetPage(5);
    UpdateProgressFlipbook(bar, 10, 3, -1);  // never evaluated
    EXPECT_EQ(bar->GetPage(), 0u);
    UpdateProgressFlipbook(bar, 10, 10, 2);  // all found
    EXPECT_EQ(bar->GetPlayer().GetTarget(), 9u);
    // The progress counts from the start value: (6 - 2) / (10 - 2) is 0.5, and half of 10 pages is
    // page 5.
    UpdateProgressFlipbook(bar, 10, 6, 2);  // half the way from the start
    EXPECT_EQ(bar->GetPlayer().GetTarget(), 5u);

    // The value is above the maximum of 50, so it is held to the last page. Unlike the progress
    // calls, this sets the page at once instead of playing towards it.
    UpdateAttributeBar(*bar, 100.0f, 0.0f, 50.0f);
    EXPECT_EQ(bar->GetPage(), 9u);

    // Fewer than 2 pages: left alone; other kinds are no progress displays.
    sprites::Flipbook* one = Make(R"(<flipbook path="fb" object="late" mode="first"/>)");
    one->SetPage(1);
    UpdateProgressFlipbook(one, 10, 10, 0);
    // SetPage leaves the mode at kPageIndex, so finding it unchanged shows that the update started
    // no playing.
    EXPECT_EQ(one->GetMode(), kPageIndex);
    EXPECT_EQ(one->GetPage(), 1u);
    sprites::Flipbook empty(GetClock(""));
    UpdateAttributeBar(empty, 5.0f, 0.0f, 10.0f);
    EXPECT_EQ(empty.GetMode(), 0);
    Sprite plain;
    EXPECT_EQ(AsProgressFlipbook(&plain), nullptr);
    UpdateProgressFlipbook(&plain, 10, 10, 0);
    delete one;
    delete bar;
}

// An attribute bar pages its flipbook by the host's attribute at every update,
// follows the host, is drawn after it and goes with its detach or its host.
TEST_F(FlipbookTest, AnAttributeBarPagesByTheHostsAttribute) {
    // Live counts are compared with this starting value, so attached objects from elsewhere do not
    // matter.
    const size_t live = AttachedObject::LiveCount();
    auto host = std::make_unique<Sprite>();
    host->SetPosition(FloatPoint(30.0f, 40.0f));
    // Each call makes a flipbook over the loaded ten-page data and attaches it to the host, which
    // then owns it; the raw pointer is only for looking at it.
    auto bar = [&](float minimum, float maximum, const char* name) {
        auto* flipbook = new sprites::Flipbook(GetClock(""));
        flipbook->SetFlipbook(Loaded("ten"), 0, 0);
        EXPECT_NE(host->AttachAttributeBar(flipbook, "health", minimum, maximum, name), nullptr);
        return flipbook;
    };
    sprites::Flipbook* ranged = bar(0.0f, 100.0f, "ranged");
    sprites::Flipbook* empty = bar(5.0f, 5.0f, "empty");  // minimum equal to maximum
    EXPECT_EQ(AttachedObject::GetSprite(host->FindAttachedObject("ranged")), ranged);
    struct Case {
        float value;
        uint32_t ranged, empty;
    };
    // At 5 the two bars part: the ranged one is at 0.5 of a page, cut down to 0, while the one
    // with equal bounds has reached its minimum and shows page 9.
    for (const Case& c : {Case{-5.0f, 0, 0}, Case{4.0f, 0, 0}, Case{5.0f, 0, 9}, Case{55.0f, 5, 9}, Case{100.0f, 9, 9},
                          Case{250.0f, 9, 9}}) {
        host->SetAttribute("health", c.value);
        // The page is checked only after the host's update, because that is where the bars read
        // the attribute.
        host->Update();
        EXPECT_EQ(ranged->GetPage(), c.ranged) << c.value;
        EXPECT_EQ(empty->GetPage(), c.empty) << c.value;
    }
    // Only the host was ever given a position, so these values reached the bar through the
    // attachment.
    EXPECT_EQ(ranged->GetPosition().x, 30.0f);
    EXPECT_EQ(ranged->GetPosition().y, 40.0f);
    host->Draw();  // the host draws nothing of its own; the bar is drawn after it
    EXPECT_EQ(ranged->GetDrawnPosition().x, 30.0f);
    EXPECT_NE(ranged->GetDrawnAspect(), 0.0f);

    // Attaching null returns null and makes no record, so the live count below rises by two, not
    // three.
    EXPECT_EQ(host->AttachAttributeBar(nullptr, "health", 0.0f, 1.0f, "none"), nullptr);
    EXPECT_EQ(AttachedObject::LiveCount(), live + 2);
    // After this call ranged points to a deleted sprite and must not be used again.
    EXPECT_TRUE(host->DetachByName("ranged"));  // deletes the flipbook and the bar's record
    EXPECT_EQ(AttachedObject::LiveCount(), live + 1);
    host.reset();  // and the host takes the other with it
    EXPECT_EQ(AttachedObject::LiveCount(), live);
}

}  // namespace
}  // namespace orvel
