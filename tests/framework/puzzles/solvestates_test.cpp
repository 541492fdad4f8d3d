// Solve states built from the registered solve-item elements on screens loaded
// through the real loader, the simple conditions each on its own, and the
// registration of the item elements.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "framework/core/engineservices.h"
#include "framework/core/easing.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/solveitems/conditions.h"
#include "framework/puzzles/solveitems/rotateblockpuzzle.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/pageplayer.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/framework/core/xmltestutil.h"
#include "tests/framework/puzzles/puzzlefixture.h"

namespace orvel::test {
namespace {

// The names in the factory table's order, each also a screen element,
// registered before main. Names of the test program's own items ("test_...")
// are left out.
TEST(SolveItemRegistration, SevenElementsInBothTables) {
    std::vector<std::string> names;
    for (const auto& [name, factory] : SolveItemFactoryTable()) {
        // Starting at position 0, rfind can match only at the beginning, so a name that merely
        // contains the prefix further on is still checked.
        if (name.rfind("test_", 0) == 0) continue;
        names.push_back(name);
        EXPECT_TRUE(factory) << name;
        XmlDocumentId id = 0;
        XmlNode* element = ParseText("<" + name + "/>", &id);
        // Starts as the opposite of the expected value, so the false checked below has to come
        // from BeginElement. The screen passed is null, so beginning one of these elements must
        // not depend on a screen.
        bool serial = true;
        EXPECT_TRUE(NodeHandler<Screen>::Instance().BeginElement(element, static_cast<Screen*>(nullptr), &serial));
        EXPECT_FALSE(serial) << name;
        ReleaseXmlDocument(id);
    }
    // Names and order are compared exactly, and the order is alphabetical: a newly registered
    // element has to be added at its sorted place.
    EXPECT_EQ(names, (std::vector<std::string>{"combo_match_puzzle", "flag_cleared", "flag_set", "flipbook_mode",
                                               "hidden", "item_list", "light_puzzle", "rotate_block_puzzle", "shown",
                                               "side_match_puzzle"}));
}

// Comes last in the solve state of the collect screen. The unsolved sprites expected there hold
// neither s0 nor s1, so this puzzle must add no sprite to them.
const char* const kPuzzle =
    R"(<rotate_block_puzzle source="S" destination="D" line="L" angle="A" set_solved_actions="x"
       set_unsolved_actions="x" solve_actions="x" unsolve_actions="x">
       <c><b name="s0" type="source"/><b name="s1" type="destination"/></c></rotate_block_puzzle>)";

class SolveStates : public PuzzleScreenTest {
protected:
    void WriteAssets() override {
        CV50::testimages::PngSpec png;
        png.width = 4;
        png.height = 4;
        png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        // Four rows of four pixels at four channel bytes each, 64 bytes in all; a change of size
        // or color type has to change this product too.
        png.rows.assign(4 * 4 * 4, 0xFF);
        std::filesystem::create_directories(Assets() / "fb");
        ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / "fb/a.png").string(), png));
        WriteAsset("fb/a.png.orv", std::string(2, '\xFF'));
        std::string frames;
        // Pages count from 0, so "one" names page 1 and "three" page 3. The flipbook_mode cases
        // rely on these numbers and names matching.
        for (const char* name : {"", "one", "", "three", ""})
            frames += std::string(R"(<frame image="a.png" right="3" bottom="3" name=")") + name + "\"/>";
        WriteAsset("fb/five.ofp", "<f>" + frames + "</f>");

        const std::string sprites =
            R"(<plain name="a"/><plain name="b"/><plain name="c"/><plain name="cup"/><plain name="pen"/>
               <plain name="s0"/><plain name="s1"/><flipbook name="fb" path="fb" object="five"/>)";
        const std::string sets = R"(<sprite_set name="pair"><sprite name="a"/><sprite name="b"/></sprite_set>
            <sprite_set name="empty"/>)";
        // Has no solve_state, because the tests that visit it build their items by hand and
        // evaluate them singly.
        WriteScreen("conds", sprites, sets);
        WriteScreen("side", R"(<plain name="z"/>)");
        WriteScreen("empty", "", R"(<solve_state><solve_actions><test_trace id="solved"/></solve_actions>
            </solve_state>)");
        WriteScreen("toggle", "", R"(<solve_state><flag_set flag="x"/>
            <solve_actions><test_trace id="solved"/></solve_actions>
            <unsolve_actions><test_trace id="unsolved"/></unsolve_actions></solve_state>)");
        // The false item stands first on purpose: an evaluation that stopped there would count 1
        // item instead of 3.
        WriteScreen("falses", sprites, R"(<solve_state><flag_set flag="missing"/><shown sprite="a"/>
            <hidden sprite="b"/></solve_state>)");
        WriteScreen("nested", "", R"(<solve_state><solve_block name="blk"><flag_set flag="x"/></solve_block>
            <flag_set flag="y"/><solve_state><flag_set flag="z"/></solve_state></solve_state>)");
        // The block is written ahead of the loose items and both its lists want the same cup. The
        // tests use this to check the order of collection and that a shared sprite is counted
        // once.
        WriteScreen("collect", sprites,
                    sets + R"(<action_set name="hunt"/>
            <action_list name="gotit"><test_trace id="gotit"/></action_list>
            <solve_state>
              <solve_block name="hunt" item_count="all">
                <item_list action_set="hunt" found="gotit"><i sprite="cup"/></item_list>
                <item_list action_set="hunt" found="gotit"><i sprite="cup"/></item_list>
              </solve_block>
              <shown sprite_set="pair"/><hidden sprite="c"/><flipbook_mode flipbook="fb" mode="first"/>
              <item_list action_set="hunt" found="gotit"><i sprite="pen"/></item_list>)" +
                        kPuzzle + "</solve_state>");
        WriteAsset("gamedata.ols", "<gamedata/>");
    }
    // A global flag left behind by one test could satisfy a flag condition in the next, so the
    // flags are emptied here along with the flipbook cache.
    void TearDown() override {
        SetGlobalFlags({});
        PurgeFlipbookCache(true);
        PuzzleScreenTest::TearDown();
    }
};

TEST_F(SolveStates, ListsRunOncePerChange) {
    Screen* empty = Visit("empty");
    EXPECT_TRUE(empty->EvaluateSolveStates());
    // Taking the trace also empties it, so the empty string after the second evaluation means that
    // the list did not run again.
    EXPECT_EQ(TakeTestTrace(), "solved");
    EXPECT_TRUE(empty->EvaluateSolveStates());
    EXPECT_EQ(TakeTestTrace(), "");

    Screen* screen = Visit("toggle");
    struct Step {
        bool set;
        bool solved;
        const char* trace;
    };
    // The actions follow a change of result, not the result itself. The first step is unsolved but
    // leaves no trace, since the state was not solved before; the fourth goes from solved to
    // unsolved and traces "unsolved", and the fifth repeats that result silently.
    for (const Step& step : {Step{false, false, ""}, Step{true, true, "solved"}, Step{true, true, ""},
                             Step{false, false, "unsolved"}, Step{false, false, ""}, Step{true, true, "solved"}}) {
        if (step.set) {
            GetFlagsSection()->Set("x");
        } else {
            GetFlagsSection()->Clear("x");
        }
        EXPECT_EQ(screen->EvaluateSolveStates(), step.solved);
        EXPECT_EQ(TakeTestTrace(), step.trace);
    }
}

TEST_F(SolveStates, AFalseItemDoesNotStopTheCount) {
    Screen* screen = Visit("falses");
    // Makes the hidden condition true. With a still visible, two of the three items hold and only
    // the missing flag fails, which gives the 2 of 3 below.
    screen->FindSprite("b")->SetVisible(false);
    EXPECT_FALSE(screen->EvaluateSolveStates());
    EXPECT_EQ(screen->GetSolveTotal(), 3);
    EXPECT_EQ(screen->GetSolveFound(), 2);
}

TEST_F(SolveStates, BlockItemsAndNestedStates) {
    Screen* screen = Visit("nested");
    SolveState* state = screen->GetSolveState("");
    ASSERT_EQ(state->blocks.size(), 1u);
    EXPECT_EQ(state->blocks[0]->items.size(), 1u);
    // The nested state is not taken, nor its item.
    EXPECT_EQ(state->items.size(), 1u);
    // Only y stays unset. Had the block's x or the nested z been counted with the state's own
    // item, the total would exceed 1 and the found count would not be 0.
    GetFlagsSection()->Set("x");
    GetFlagsSection()->Set("z");
    EXPECT_FALSE(screen->EvaluateSolveStates());
    EXPECT_EQ(screen->GetSolveTotal(), 1);
    EXPECT_EQ(screen->GetSolveFound(), 0);
}

TEST_F(SolveStates, UnsolvedSpritesInItemOrder) {
    Screen* screen = Visit("collect");
    EXPECT_EQ(LogCount("Warning: item_list outside a solve_block in collect"), 1);
    EXPECT_EQ(LogCount("Warning"), 1);
    screen->FindSprite("b")->SetVisible(false);
    // The first evaluation starts the block: its list becomes the current one.
    EXPECT_FALSE(screen->EvaluateSolveStates());
    std::vector<Sprite*> unsolved;
    screen->CollectUnsolvedSprites(unsolved);
    // The state's own items come first and the block's list last, although the block is written
    // first. From the pair only b is reported, because a is visible; c is visible but should be
    // hidden; the flipbook is not in the wanted mode; cup comes from the block's current list. The
    // pen belongs to the ignored list and is absent.
    EXPECT_EQ(unsolved, (std::vector<Sprite*>{screen->FindSprite("b"), screen->FindSprite("c"),
                                              screen->FindSprite("fb"), screen->FindSprite("cup")}));
    // The item list outside the block added nothing.
    EXPECT_EQ(GetItemListSection()->CountAll(), std::make_pair(1u, 0u));

    // The block's second item list feeds the same list: no counts, the same answer.
    std::vector<std::unique_ptr<SolveItem>>& items = screen->GetSolveState("")->blocks[0]->items;
    ASSERT_EQ(items.size(), 2u);
    // The items are evaluated directly, first with the cup still to be found and then after
    // FindItem, so both answers of each list are seen.
    for (bool found : {false, true}) {
        if (found) GetItemListSection()->FindItem(screen->FindSprite("cup"));
        const Context context(screen, nullptr);
        int32_t total = 0, solved = 0;
        EXPECT_EQ(items[0]->Evaluate(context, total, solved), found);
        EXPECT_EQ(total, 1);
        EXPECT_EQ(solved, found ? 1 : 0);
        // Without this reset the 1 left by the first item would hide whether the second adds
        // anything.
        total = solved = 0;
        EXPECT_EQ(items[1]->Evaluate(context, total, solved), found);
        EXPECT_EQ(total, 0);
        EXPECT_EQ(solved, 0);
    }
    // Both lists name the same found action, yet finding the cup once runs it once.
    EXPECT_EQ(TakeTestTrace(), "gotit");
}

TEST_F(SolveStates, ConditionsCountAndAnswer) {
    Screen* screen = Visit("conds");
    Screen* side = CreateScreen("side", true, true);
    // Steps the second screen until it has nothing left to load; it is then hidden, so that the
    // layer conditions have a loaded but invisible layer to look at.
    while (side->LoadStep()) {}
    side->SetVisible(false);
    screen->FindSprite("b")->SetVisible(false);
    GetFlagsSection()->Set("set");
    // Shares its name with the screen, so the row whose flag is written "(layer)" finds a set flag
    // once that text is replaced.
    GetFlagsSection()->Set("conds");
    // Left in the queue and never dispatched here: the rows expect a queued flag to count as set
    // already, and flag_cleared to fail for it.
    GetFlagsSection()->Queue("queued");
    SetGlobalFlags({"global"});
    auto* fb = dynamic_cast<sprites::Flipbook*>(screen->FindSprite("fb"));
    ASSERT_NE(fb, nullptr);
    // Its frames' images come from the loader thread.
    for (int i = 0; i < 500 && fb->LoadStep(); ++i) {
        ServiceAssetLoader();
        // The wait is bounded: 500 rounds of 2 ms come to about a second of sleep, after which the
        // page count below fails the test instead of letting it hang.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(fb->GetPageCount(), 5u);

    // Total and found are what a single item adds to counters starting at 0. The last two fields
    // have defaults, so rows that do not concern the flipbook leave them out.
    struct Case {
        const char* element;
        int32_t total;
        int32_t found;
        bool result;
        // The flipbook's mode and page before the evaluation.
        int32_t mode = kPageLoop;
        uint32_t page = 0;
    };
    // A target that does not exist counts nothing and answers true. Where several are given, layer
    // wins over sprite and sprite over sprite_set: b is hidden, yet shown with layer "conds" is
    // true. Modes must match as a whole, so play plus loop is not loop. With page 3 showing,
    // page="3" name="one" is still false, so a matching number is not enough when the name points
    // elsewhere.
    const Case cases[] = {
        {R"(<shown layer="nowhere"/>)", 0, 0, true},
        {R"(<shown layer="side"/>)", 1, 0, false},
        {R"(<shown sprite_set="empty"/>)", 0, 0, true},
        {R"(<shown layer="conds" sprite="b"/>)", 1, 1, true},
        {R"(<shown sprite="b" sprite_set="pair"/>)", 1, 0, false},
        {R"(<shown sprite_set="pair"/>)", 2, 1, false},
        {R"(<shown sprite="nothing"/>)", 0, 0, true},
        {R"(<hidden layer="nowhere"/>)", 0, 0, true},
        {R"(<hidden layer="side"/>)", 1, 1, true},
        {R"(<hidden sprite_set="empty"/>)", 0, 0, true},
        {R"(<hidden layer="conds" sprite="b"/>)", 1, 0, false},
        {R"(<hidden sprite="b" sprite_set="pair"/>)", 1, 1, true},
        {R"(<hidden sprite_set="pair"/>)", 2, 1, false},
        {R"(<hidden sprite="nothing"/>)", 0, 0, true},
        {R"(<flag_set flag="set"/>)", 1, 1, true},
        {R"(<flag_set flag="queued"/>)", 1, 1, true},
        {R"(<flag_set flag="global"/>)", 1, 1, true},
        {R"(<flag_set flag="unset"/>)", 1, 0, false},
        {R"(<flag_cleared flag="unset"/>)", 1, 1, true},
        {R"(<flag_cleared flag="queued"/>)", 1, 0, false},
        // The screen's name, set below.
        {"<flag_set flag=\"(layer)\"/>", 1, 1, true},
        {R"(<flipbook_mode flipbook="fb" mode="loop"/>)", 1, 1, true},
        {R"(<flipbook_mode flipbook="fb" mode="loop"/>)", 1, 0, false, kPagePlay | kPageLoop},
        {R"(<flipbook_mode flipbook="a" mode="loop"/>)", 0, 0, true},
        {R"(<flipbook_mode flipbook="fb" mode="page" page="3" name="three"/>)", 1, 1, true, kPageIndex, 3},
        {R"(<flipbook_mode flipbook="fb" mode="page" page="3" name="one"/>)", 1, 0, false, kPageIndex, 3},
        {R"(<flipbook_mode flipbook="fb" mode="page" page="3"/>)", 1, 0, false, kPageIndex, 2},
        {R"(<flipbook_mode flipbook="fb" mode="page" name="one"/>)", 1, 1, true, kPageIndex, 1},
        {R"(<flipbook_mode flipbook="fb" mode="page" page="3"/>)", 1, 0, false, kPagePlay, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        // A page set is the page mode; another mode starts from its own page.
        fb->SetPage(c.page);
        // Has to follow SetPage, which itself switches to page mode; the other way round, the loop
        // and play rows would be evaluated in the wrong mode.
        if (c.mode != kPageIndex) fb->SetMode(c.mode, &EaseLinear, false);
        XmlDocumentId id = 0;
        XmlNode* element = ParseText(c.element, &id);
        std::unique_ptr<SolveItem> item(SolveItemFactoryTable().at(element->GetName())(element, screen));
        // The document goes before the item is evaluated, so a factory must take what it needs
        // from the element and keep no pointer into it.
        ReleaseXmlDocument(id);
        ASSERT_NE(item, nullptr);
        int32_t total = 0, found = 0;
        EXPECT_EQ(item->Evaluate(Context(screen, nullptr), total, found), c.result);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(found, c.found);
    }
    // Unknown layers and sprites, and a plain sprite named as a flipbook, are passed over without
    // a warning.
    EXPECT_EQ(LogCount("Warning"), 0);
}

TEST_F(SolveStates, MissingRequiredAttributesReadAsEmpty) {
    Screen* screen = Visit("conds");
    for (const char* text : {"<flag_set/>", "<flipbook_mode/>"}) {
        XmlDocumentId id = 0;
        XmlNode* element = ParseText(text, &id);
        std::unique_ptr<SolveItem> item(SolveItemFactoryTable().at(element->GetName())(element, screen));
        ReleaseXmlDocument(id);
        int32_t total = 0, found = 0;
        // Result and counts are deliberately unchecked: the item only has to survive evaluation
        // with empty attributes, and the warnings are verified after the loop.
        item->Evaluate(Context(screen, nullptr), total, found);
    }
    EXPECT_EQ(LogCount("Warning: flag_set lacks flag"), 1);
    EXPECT_EQ(LogCount("Warning: flipbook_mode lacks flipbook"), 1);
    EXPECT_EQ(LogCount("Warning: flipbook_mode lacks mode"), 1);
}

}  // namespace
}  // namespace orvel::test
