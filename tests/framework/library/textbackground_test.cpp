// The text actions on string sprites and the background and flipbook actions
// that load files, over the program's engine services (null backend): typing
// timed on the sprite's clock, prefixes and suffixes, keys, letters and
// alignment; backgrounds loaded by set_background and played to a page; an
// uncached flipbook played from its object; the runs dropped with a String.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "framework/actions/actionlist.h"
#include "framework/core/clock.h"
#include "framework/core/filerequest.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/stringtable.h"
#include "framework/library/actions/textflipbook.h"
#include "framework/library/actions/timedlist.h"
#include "framework/library/actions/waits.h"
#include "framework/scene/background.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/pageplayer.h"
#include "framework/scene/stringsprite.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/core/frameworkapp.h"
#include "tests/framework/core/xmltestutil.h"

namespace orvel {
namespace {

// The fake time behind every tick: At writes it and Now hands it to the framework, so tests run on
// exact times and never sleep.
uint32_t gNow = 0;
uint32_t Now() { return gNow; }

// A layer with nothing of its own to load: it reports no loading and no further steps, so a test
// can use it as soon as it is pushed.
class PlainLayer : public Layer {
public:
    explicit PlainLayer(std::string name) : Layer(std::move(name), false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// The fixture gives each test one layer holding one String named "text", the name the action lists
// look it up by. layer_ and text_ are plain pointers; a test that deletes the String must also set
// text_ to null.
class TextBackgroundTest : public test::FrameworkAppTest {
protected:
    TextBackgroundTest() : FrameworkAppTest("orvellibtext") {}
    void WriteAssets() override {
        std::filesystem::create_directories(Assets() / "fonts");
        // The font is copied under the name serif because the language entry below asks for
        // font="serif".
        std::filesystem::copy_file(std::filesystem::path(HV_SOURCE_DIR) / "assets/fonts/default.mvec",
                                   Assets() / "fonts/serif.mvec", std::filesystem::copy_options::overwrite_existing);
        // The keys here must match the first column of strings.xml, whose second column holds the
        // texts: 25 letters for "long", 3 for "abc". The timing and letter tests depend on those
        // lengths.
        WriteAsset("strTable.ost", R"(<languages><language code="en" font="serif" size="24">
<entry key="long"/><entry key="abc"/></language></languages>)");
        WriteAsset("strings.xml", R"(<?xml version="1.0"?>
<Workbook xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet"><Worksheet><Table>
<Row><Cell><Data ss:Type="String">long</Data></Cell><Cell><Data ss:Type="String">abcdefghijklmnopqrstuvwxy</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">abc</Data></Cell><Cell><Data ss:Type="String">abc</Data></Cell></Row>
</Table></Worksheet></Workbook>)");
        WriteAsset("backgrounds/ten.obg", R"(<b frame_rate="10" frame_count="10"><p index="7" name="late"/></b>)");
        WriteAsset("backgrounds/one.obg", R"(<b frame_rate="10" frame_count="1"/>)");
        CV50::testimages::PngSpec png;
        png.width = 4;
        png.height = 4;
        png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        // Four pixels by four rows by four channels, every byte at its maximum.
        png.rows.assign(4 * 4 * 4, 0xFF);
        std::filesystem::create_directories(Assets() / "fb");
        ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / "fb/a.png").string(), png));
        WriteAsset("fb/a.png.orv", std::string(2, '\xFF'));
        std::string ten;
        // All ten frames share one image, so a test can tell them apart by page number but not by
        // picture.
        for (int i = 0; i < 10; ++i) ten += R"(<frame image="a.png" right="3" bottom="3"/>)";
        WriteAsset("fb/ten.ofp", "<f frame_rate=\"60\">" + ten + "</f>");
    }
    void SetUp() override {
        FrameworkAppTest::SetUp();
        // The fake source goes in before the frame time is reset, and At(0) then sets the starting
        // time, so the first delta is not measured against the real clock.
        SetFrameworkTimeSource(&Now);
        ResetFrameTime();
        At(0);
        StringTable& table = StringTable::Instance();
        ASSERT_TRUE(table.RequestLanguage("en"));
        // The step limit keeps a load that never finishes from hanging the test.
        for (int i = 0; i < 5 && table.LoadStep(); ++i) {}
        layer_ = new PlainLayer("l");
        PushLayer(layer_);
        text_ = new sprites::String(layer_, nullptr, GetClock(""));
        text_->SetName("text");
        layer_->AppendSprite(text_);
        // Drops any trace already recorded, so that a test reads what its own lists wrote.
        TakeTestTrace();
    }
    void TearDown() override {
        // The runs are stopped and stepped once before the scene goes, and the live counts are
        // checked after both, so a run left over by either path fails the test that leaked it. The
        // clocks are deleted later still, because the sprites were built with pointers to them.
        StopAllActionRuns();
        UpdateActionRuns();
        ClearScene();
        EXPECT_EQ(actions::SetString::LiveRuns(), 0u);
        EXPECT_EQ(actions::LiveBackgroundRuns(), 0u);
        EXPECT_EQ(actions::SpriteWait::LiveRuns(), 0u);
        EXPECT_EQ(actions::PlayFlipbook::Pool().LiveCount(), 0u);
        PurgeFlipbookCache(true);
        SetFrameworkTimeSource(nullptr);
        ResetFrameTime();
        DeleteAllClocks();
        StringTable::Release();
        ReleaseAllXmlDocuments();
        FrameworkAppTest::TearDown();
    }
    static void At(uint32_t t) {
        // Test time 0 is 1000 on the fake source, so the framework never sees a time of zero.
        gNow = 1000 + t;
        UpdateFrameDelta();
    }
    // The time moved to t, the layer's sprites updated, then the action runs stepped.
    void Tick(uint32_t t) {
        // A run stepped last sees what the sprites did in this same tick, so a wait can end on the
        // tick that finishes the typing instead of one later.
        At(t);
        for (Sprite* s : layer_->GetSprites()) s->Update();
        UpdateActionRuns();
    }
    // The result is true when the list finished within the call and false when an action in it is
    // still waiting.
    bool Run(const std::string& xml) { return ActionList::Run(TestList(xml), Context(layer_, nullptr)); }
    std::u16string Text() {
        std::u16string t;
        text_->GetText(t);
        return t;
    }
    // A background sprite for the layer, loaded with the named background.
    sprites::Background* Background(const std::string& name) {
        auto* b = new sprites::Background(layer_, nullptr, GetClock(""));
        layer_->AppendSprite(b);
        layer_->SetSize(800, 600, b);
        // An empty name leaves the sprite without a background, for tests that load one through an
        // action. Otherwise the load is stepped to its end here, at most 100 times, so the pages
        // are ready on return.
        if (!name.empty()) {
            layer_->SetBackgroundImage(name, kPageFirst, &EaseLinear, false);
            for (int i = 0; i < 100 && layer_->StepBackgroundLoad(); ++i) {}
        }
        return b;
    }

    PlainLayer* layer_ = nullptr;
    sprites::String* text_ = nullptr;
};

// Ten letters a second over 25 letters: the list waits for about 2.5 s of the sprite's clock.
TEST_F(TextBackgroundTest, TypingWithWaitTakesTheTextsTime) {
    EXPECT_FALSE(Run(R"(<l><set_string string="text" key="long" type_speed="10" type_duration="1" wait="1"/>
        <test_trace id="typed"/></l>)"));
    EXPECT_TRUE(text_->IsRevealing());
    uint32_t t = 0;
    while (t < 5000 && TakeTestTrace().empty()) Tick(t += 100);
    // 25 letters at 10 a second take 2500 ms, and the upper bound allows one more 100 ms tick. Had
    // type_duration been used, the loop would have ended near 1000.
    EXPECT_GE(t, 2500u);
    EXPECT_LE(t, 2600u) << "type_speed wins over type_duration";
    EXPECT_FALSE(text_->IsRevealing());
    // A negative duration is none: the text shows at once.
    EXPECT_TRUE(Run(R"(<l><set_string string="text" key="abc" type_duration="-3" wait="1"/></l>)"));
    EXPECT_EQ(Text(), u"abc");
}

TEST_F(TextBackgroundTest, PrefixSuffixAndTheSameKey) {
    Run(R"(<l><set_string string="text" key="abc"/></l>)");
    // The base text stands before the keyed text and the set text after it. The next run keeps
    // both through its two flags; the run after that has no flags and drops them.
    text_->SetBaseText(u">");
    text_->SetText(u"!");
    Run(R"(<l><set_string string="text" key="long" keep_prefix="1" keep_suffix="1"/></l>)");
    EXPECT_EQ(Text(), u">abcdefghijklmnopqrstuvwxy!");
    Run(R"(<l><set_string string="text" key="abc"/></l>)");
    EXPECT_EQ(Text(), u"abc");

    // The same key with a rate starts typing over; without one the text stays as it is.
    Run(R"(<l><set_string string="text" key="abc" type_speed="1"/></l>)");
    // At one letter a second, 1500 ms reveals one whole letter; the half letter does not count.
    Tick(1500);
    EXPECT_EQ(text_->GetRevealCount(), 1);
    Run(R"(<l><set_string string="text" key="abc" type_speed="1"/></l>)");
    EXPECT_EQ(text_->GetRevealCount(), 0);
    Run(R"(<l><set_string string="text" key="abc"/></l>)");
    EXPECT_FALSE(text_->IsRevealing());
    EXPECT_EQ(Text(), u"abc");
}

TEST_F(TextBackgroundTest, LettersAndAlignment) {
    Run(R"(<l><set_string string="text" key="abc"/></l>)");
    struct Case {
        // The cases run in order, each from the letter the last one left. Plain indices count from
        // 1 and wrap over the 3 letters: "4" gives (4 - 1) % 3 = 0, the a. Signed ones step from
        // the current letter: "+2" from b gives (1 + 2) % 3 = 0, again a.
        const char* index;
        char16_t letter;
    } cases[] = {{"3", u'c'}, {"4", u'a'}, {"+1", u'b'}, {"2", u'b'}, {"+2", u'a'}};
    for (const Case& c : cases) {
        Run(std::string(R"(<l><set_string_letter string="text" index=")") + c.index + "\"/></l>");
        EXPECT_EQ(text_->CurrentLetter(), c.letter) << c.index;
    }
    // Index 0 selects no letter, stored as -1, and the whole text shows.
    Run(R"(<l><set_string_letter string="text" index="0"/></l>)");
    EXPECT_EQ(text_->GetLetterIndex(), -1);
    Run(R"(<l><set_string_letter string="text" index="+1"/></l>)");
    EXPECT_EQ(text_->GetLetterIndex(), -1) << "no step while the whole text shows";
    Run(R"(<l><set_string_letter string="text" index="99999999999999"/></l>)");
    // The huge index is clamped to INT32_MAX before the wrap, giving 2147483646 % 3 = 0. Without
    // the clamp the result would be 2.
    EXPECT_EQ(text_->GetLetterIndex(), (INT32_MAX - 1) % 3);

    // A capitalised word and a single letter are both accepted as alignment names.
    Run(R"(<l><set_string_alignment string="text" horizontal="Right" vertical="b"/></l>)");
    EXPECT_EQ(text_->GetHAlign(), 2);
    EXPECT_EQ(text_->GetVAlign(), 2);
    Run(R"(<l><set_string_alignment string="text" vertical="top"/></l>)");
    // The attribute left out keeps its earlier value.
    EXPECT_EQ(text_->GetHAlign(), 2);
    EXPECT_EQ(text_->GetVAlign(), 0);
}

TEST_F(TextBackgroundTest, WaitDoneTypingAndTheStringDestroyed) {
    EXPECT_TRUE(Run(R"(<l><wait_done_typing string="text"/></l>)")) << "not typing: at once";
    // At one letter a second this typing would last 25 s, so both lists are still waiting when the
    // String is deleted.
    EXPECT_FALSE(Run(R"(<l><set_string string="text" key="long" type_speed="1" wait="1"/></l>)"));
    EXPECT_FALSE(Run(R"(<l><wait_done_typing string="text"/><test_trace id="done"/></l>)"));
    Tick(100);
    EXPECT_EQ(actions::SetString::LiveRuns(), 1u);
    EXPECT_EQ(actions::SpriteWait::LiveRuns(), 1u);
    layer_->RemoveSprite(text_);
    delete text_;
    text_ = nullptr;
    // The counts are read before any tick, so it is the deletion itself that must drop the runs.
    EXPECT_EQ(actions::SetString::LiveRuns(), 0u);
    EXPECT_EQ(actions::SpriteWait::LiveRuns(), 0u);
    Tick(200);
    // The waiting list is dropped, not resumed: its "done" trace must never appear.
    EXPECT_EQ(TakeTestTrace(), "");
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
}

// set_background waits until its file has loaded, then plays in its mode.
TEST_F(TextBackgroundTest, SetBackgroundWaitsForItsFile) {
    // An empty background sprite, so the layer has somewhere to show what the action loads.
    Background("");
    EXPECT_FALSE(Run(R"(<l><set_background name="ten" mode="loop"/><test_trace id="loaded"/></l>)"));
    EXPECT_EQ(TakeTestTrace(), "");
    for (uint32_t t = 10; t < 500 && layer_->IsBackgroundLoading(); t += 10) Tick(t);
    // One more tick after loading ends lets the waiting list move on to its trace.
    Tick(600);
    EXPECT_EQ(TakeTestTrace(), "loaded");
    EXPECT_EQ(layer_->GetBackgroundPageCount(), 10u);
    EXPECT_EQ(layer_->GetBackgroundMode(), kPageLoop);
    EXPECT_EQ(PendingFileRequestCount(), 0u);
}

TEST_F(TextBackgroundTest, BackgroundPages) {
    sprites::Background* b = Background("ten");
    ASSERT_EQ(layer_->GetBackgroundPageCount(), 10u);
    Run(R"(<l><play_background_to_page percent="=50"/></l>)");
    // Half of 10 pages is page 5. A full 100 percent would give 10, past the end, so it is held to
    // the last page, 9, as is the step of +30 below.
    EXPECT_EQ(b->GetPlayer().GetTarget(), 5u);
    Run(R"(<l><play_background_to_page percent="=100"/></l>)");
    EXPECT_EQ(b->GetPlayer().GetTarget(), 9u);
    Run(R"(<l><play_background_to_page page="+30"/></l>)");
    EXPECT_EQ(b->GetPlayer().GetTarget(), 9u);
    Run(R"(<l><set_background_page name="late"/></l>)");
    // The name resolves to index 7 through the page entry in ten.obg.
    EXPECT_EQ(layer_->GetBackgroundPage(), 7u);
    Run(R"(<l><set_background_page percent="=50"/></l>)");
    EXPECT_EQ(layer_->GetBackgroundPage(), 5u);

    // One page: nothing to page through.
    layer_->SetBackgroundImage("one", kPageFirst, &EaseLinear, false);
    for (int i = 0; i < 100 && layer_->StepBackgroundLoad(); ++i) {}
    ASSERT_EQ(layer_->GetBackgroundPageCount(), 1u);
    // The mode is compared with itself before and after, so the check holds whatever mode the load
    // left.
    const int32_t mode = layer_->GetBackgroundMode();
    Run(R"(<l><set_background_page page="=0"/><play_background_to_page page="=0"/></l>)");
    EXPECT_EQ(layer_->GetBackgroundMode(), mode);
}

// The flipbook data of an uncached object still loads when the play begins:
// the play is not over until the pending mode has been applied and played.
TEST_F(TextBackgroundTest, PlayFlipbookOfAnUncachedObjectShowsEveryFrame) {
    auto* f = new sprites::Flipbook(GetClock(""));
    f->SetName("f");
    // The constructor takes just the clock, so the layer is set separately before the sprite is
    // appended.
    f->SetLayer(layer_);
    layer_->AppendSprite(f);
    EXPECT_FALSE(Run(R"(<l><play_flipbook flipbook="f" path="fb" object="ten" wait="1"/><test_trace id="end"/></l>)"));
    std::set<uint32_t> shown;
    std::string trace;
    // At 60 frames a second a page lasts about 16.7 ms, so 10 ms ticks land on each page at least
    // once; ticks longer than a page could skip some and make the count below fail.
    for (uint32_t t = 10; t < 2000 && trace.empty(); t += 10) {
        Tick(t);
        // Pages count only once the data is there, so a page number read during loading cannot
        // pass for a shown frame.
        if (f->GetData()) shown.insert(f->GetPage());
        trace = TakeTestTrace();
    }
    EXPECT_EQ(trace, "end");
    EXPECT_EQ(shown.size(), 10u);
    EXPECT_EQ(f->GetPage(), 9u);
    EXPECT_EQ(f->GetMode(), kPageLast);
}

}  // namespace
}  // namespace orvel
