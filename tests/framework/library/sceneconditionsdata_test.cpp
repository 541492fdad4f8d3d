// The scene conditions that read loaded things: a flipbook with named pages,
// a string sprite showing string-table text, and a wave declared through the
// real audio on the null output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/actions/actionlist.h"
#include "framework/core/stringtable.h"
#include "framework/library/actions/sceneconditions.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/stringsprite.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/framework/library/timedfixture.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/core/frameworkapp.h"
#include "tests/framework/sound/audiofixture.h"

namespace orvel {
namespace {

// <true> traces "t", <false> "f": the branch the condition took, "" for none.
std::string Branch(const std::string& condition, const Context& context) {
    // The condition has to end in exactly "/>", since the last two characters are cut off to
    // reopen the element for its branches.
    const std::string open = condition.substr(0, condition.size() - 2);
    // The closing tag takes its name from the condition itself: in <if_exists wave="w"/> the first
    // space is at position 10, so nine characters from position 1 give if_exists.
    XmlNode* root =
        ParseText("<l>" + open + R"(><true><test_trace id="t"/></true><false><test_trace id="f"/></false></)" +
                  condition.substr(1, condition.find_first_of(" />") - 1) + "></l>");
    // ASSERT_TRUE cannot be used here, because it returns without a value and this function
    // returns a string.
    EXPECT_TRUE(root) << condition;
    SharedPtr<ActionList> list = ActionList::Create(root, true);
    // The list is built before the documents go, as root belongs to them; running it afterwards
    // needs no XML.
    ReleaseAllXmlDocuments();
    ActionList::Run(list, context);
    return TakeTestTrace();
}

// No name is needed, as the loops stream the condition text into the failure message.
struct Case {
    const char* condition;
    const char* branch;
};

// "objects/named": pages "one", "two", "three"; "later" reads "Later text" in
// the font "serif", written from the bundled one.
class LoadedConditions : public test::FrameworkAppTest {
protected:
    LoadedConditions() : FrameworkAppTest("orvelloadedconditions") {}
    void WriteAssets() override {
        CV50::testimages::PngSpec png;
        png.width = 4;
        png.height = 4;
        png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        // Four rows of four pixels with four bytes each, 64 bytes in all, every one 0xFF: an
        // opaque white image.
        png.rows.assign(4 * 4 * 4, 0xFF);
        std::filesystem::create_directories(Assets() / "objects");
        ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / "objects/a.png").string(), png));
        WriteAsset("objects/a.png.orv", std::string(2, '\xFF'));
        // The three pages share one image and differ only in name; in the tests they count from 0,
        // so "two" is page 1.
        WriteAsset("objects/named.ofp", R"(<f><frame image="a.png" right="3" bottom="3" name="one"/>)"
                                        R"(<frame image="a.png" right="3" bottom="3" name="two"/>)"
                                        R"(<frame image="a.png" right="3" bottom="3" name="three"/></f>)");
        std::filesystem::create_directories(Assets() / "fonts");
        std::filesystem::copy_file(std::filesystem::path(HV_SOURCE_DIR) / "assets/fonts/default.mvec",
                                   Assets() / "fonts/serif.mvec");
    }
    // The base class goes first, then leftovers of earlier tests are cleared, since action runs
    // and the trace are global. The clock value is set before the time source that reads it, and
    // the frame delta is updated after both. The string table is loaded before the string sprite
    // gets its key.
    void SetUp() override {
        FrameworkAppTest::SetUp();
        StopAllActionRuns();
        TestTrace().clear();
        gTimedNow = 1000;
        SetFrameworkTimeSource(&TimedNow);
        UpdateFrameDelta();
        StringTable& table = StringTable::Instance();
        ASSERT_TRUE(table.RequestLanguage("en"));
        // Loading goes in steps and the loop is bounded, so a table that never finishes fails at
        // the check below instead of hanging the test.
        for (int i = 0; i < 5 && table.LoadStep(); ++i) {}
        ASSERT_FALSE(table.IsPending());
        layer_ = BuildLayer("l", R"(<d><flipbook name="f"/></d>)");
        PushLayer(layer_);
        flipbook_ = static_cast<sprites::Flipbook*>(layer_->FindSprite("f"));
        SharedPtr<FlipbookData> data = GetFlipbook("objects", "named", false);
        for (int i = 0; i < 100 && data->Load(); ++i) {}
        flipbook_->SetFlipbook(data, 0, 0);
        // Page names and numbers mean nothing unless the data really loaded, so SetUp stops here
        // if the three pages are not there.
        ASSERT_EQ(flipbook_->GetPageCount(), 3u);
        string_ = new sprites::String(layer_, nullptr, GetClock(CV50::TString()));
        string_->SetName("s");
        string_->SetLayer(layer_);
        string_->SetKey(CV50::TString("later"));
        layer_->AppendSprite(string_);
    }
    // Undoes the global state set up above, so the next test does not inherit the scene, the time
    // source, the string table or the clocks. The base class, set up first, is torn down last.
    void TearDown() override {
        ClearScene();
        StopAllActionRuns();
        PurgeFlipbookCache(true);
        SetFrameworkTimeSource(nullptr);
        ResetFrameTime();
        StringTable::Release();
        ReleaseAllXmlDocuments();
        DeleteAllClocks();
        FrameworkAppTest::TearDown();
    }

    // SetUp fills these three anew for each test. The fixture never deletes them; the flipbook is
    // looked up in the layer and the string sprite is appended to it.
    RefLayer* layer_ = nullptr;
    sprites::Flipbook* flipbook_ = nullptr;
    sprites::String* string_ = nullptr;
};

// Any of the listed modes holds; in page mode a name, then a page, decides.
TEST_F(LoadedConditions, IfFlipbookMode) {
    const Context context(layer_, nullptr);
    const char* const either = R"(<if_flipbook_mode flipbook="f" mode="loop|pingpong"/>)";
    flipbook_->SetMode(kPageLoop, &EaseLinear, false);
    EXPECT_EQ(Branch(either, context), "t");
    flipbook_->SetMode(kPagePingpong, &EaseLinear, false);
    EXPECT_EQ(Branch(either, context), "t");
    flipbook_->SetMode(kPageFirst, &EaseLinear, false);
    EXPECT_EQ(Branch(either, context), "f");
    // Choosing a page also switches the flipbook to page mode, which the next line checks because
    // the cases depend on it. Page 1 is "two".
    flipbook_->SetPage(1);
    ASSERT_EQ(flipbook_->GetMode(), kPageIndex);
    // The last two rows show that page outranks name: "two" with page 0 is false although the name
    // fits, and "three" with page 1 is true although it does not.
    const Case cases[] = {
        {R"(<if_flipbook_mode flipbook="f" mode="page"/>)", "t"},
        {R"(<if_flipbook_mode flipbook="f" mode="loop"/>)", "f"},
        {R"(<if_flipbook_mode flipbook="f" mode="page" name="two"/>)", "t"},
        {R"(<if_flipbook_mode flipbook="f" mode="page" name="three"/>)", "f"},
        {R"(<if_flipbook_mode flipbook="f" mode="page" name="two" page="0"/>)", "f"},
        {R"(<if_flipbook_mode flipbook="f" mode="page" name="three" page="1"/>)", "t"},
    };
    for (const Case& c : cases) EXPECT_EQ(Branch(c.condition, context), c.branch) << c.condition;
}

// The sprite shows "Later text" at its fourth letter, 'e'.
TEST_F(LoadedConditions, IfStringLetter) {
    // The sprite counts letters from 0 and the condition's index attribute from 1, so index 3 here
    // is index="4" below.
    string_->SetLetterIndex(3);
    ASSERT_EQ(string_->CurrentLetter(), u'e');
    const Context context(layer_, nullptr);
    // "Later text" has ten letters, so index 10 is the last and still gives a plain false. Index
    // 11 is past the end: with a key no branch is taken, without one the answer is false.
    const Case cases[] = {
        {R"(<if_string_letter string="s" key="later" index="4"/>)", "t"},
        {R"(<if_string_letter string="s" key="later" index="1"/>)", "f"},
        {R"(<if_string_letter string="s" key="later" index="10"/>)", "f"},
        {R"(<if_string_letter string="s" key="later" index="11"/>)", ""},
        {R"(<if_string_letter string="s" index="4"/>)", "t"},
        {R"(<if_string_letter string="s" index="2"/>)", "f"},
        {R"(<if_string_letter string="s" index="11"/>)", "f"},
    };
    for (const Case& c : cases) EXPECT_EQ(Branch(c.condition, context), c.branch) << c.condition;
}

// A wave declared by a layer through the real audio: with a sprite named too,
// only the sprite decides.
class WaveConditions : public test::AudioFixture {
protected:
    // Runs are stopped while the audio still exists, and the trace is emptied so that nothing
    // reaches the next test.
    void TearDown() override {
        StopAllActionRuns();
        TestTrace().clear();
        AudioFixture::TearDown();
    }
};

TEST_F(WaveConditions, IfExistsWithSpriteAndWave) {
    test::AudioLayer* layer = NewLayer("l");
    Declare(layer, R"(<l><wave name="w" file="click"/></l>)");
    // Without this check a failed declaration would look like a wrong answer from the condition.
    ASSERT_TRUE(HasWave("w"));
    auto* sprite = new Sprite;
    sprite->SetName("s");
    sprite->SetLayer(layer);
    layer->AppendSprite(sprite);
    const Context context(layer, nullptr);
    // In the last two rows the wave alone would give the opposite answer: "w" exists but "nobody"
    // does not, and "s" exists but the wave "nothing" does not.
    const Case cases[] = {
        {R"(<if_exists wave="w"/>)", "t"},
        {R"(<if_exists wave="nothing"/>)", "f"},
        {R"(<if_exists sprite="nobody" wave="w"/>)", "f"},
        {R"(<if_exists sprite="s" wave="nothing"/>)", "t"},
    };
    for (const Case& c : cases) EXPECT_EQ(Branch(c.condition, context), c.branch) << c.condition;
}

}  // namespace
}  // namespace orvel
