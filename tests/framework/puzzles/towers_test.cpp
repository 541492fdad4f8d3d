// Tower of London: cells, problem sets read through the resource layer's
// table, stepped by the actions, and shown by a towers_display on a
// screen loaded through the real loader.
#include <gtest/gtest.h>

#include <string>

#include "framework/actions/actionlist.h"
#include "framework/actions/actionset.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/layerloader.h"
#include "framework/core/nodehandler.h"
#include "framework/puzzles/towersdisplay.h"
#include "framework/puzzles/towersproblem.h"
#include "framework/scene/resourcelayer.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/core/xmltestutil.h"
#include "tests/framework/puzzles/puzzlefixture.h"

namespace orvel::test {
namespace {

TEST(TowersCells, ColumnUnderscoreRow) {
    struct Case {
        const char* text;
        uint32_t column, row;
    };
    for (const Case& c : {Case{"2_1", 2, 1}, Case{"2", 2, 0}, Case{"", 0, 0}, Case{"12_30", 12, 30}, Case{"_4", 0, 4},
                          Case{"x_y", 0, 0}}) {
        // Neither value is expected in any case, so a 0 below shows that the parser wrote both
        // outputs, even for empty or non-numeric text.
        uint32_t column = 99, row = 99;
        ParseTowersCell(c.text, column, row);
        EXPECT_EQ(column, c.column) << c.text;
        EXPECT_EQ(row, c.row) << c.text;
    }
}

// Start cells "sCR" at (100 C, 10 R), finish cells "fCR" at (1000 + 100 C, 10 R);
// columns of 3, 2 and 1 rows.
std::string Cells() {
    std::string sprites;
    for (const char side : {'s', 'f'}) {
        for (int c = 0; c < 3; ++c) {
            // Column 0 gets rows 0 to 2, column 1 rows 0 and 1, column 2 row 0 alone: six cells a
            // side. For example, s02 lies at (0, 20) and f11 at (1100, 10). The names use one
            // digit per index, so the scheme holds only below 10.
            for (int r = 0; r < 3 - c; ++r) {
                sprites += std::string("<marker name=\"") + side + char('0' + c) + char('0' + r) + "\" x=\"" +
                           std::to_string((side == 'f' ? 1000 : 0) + 100 * c) + "\" y=\"" + std::to_string(10 * r) +
                           "\"/>";
            }
        }
    }
    return sprites;
}

std::string ColumnSets() {
    std::string sets;
    for (const char side : {'s', 'f'}) {
        for (int c = 0; c < 3; ++c) {
            sets += std::string("<sprite_set name=\"") + side + "c" + char('0' + c) + "\">";
            // Sprites are listed by rising row, because a cell's row is its place in the column's
            // set: cell 0_2 is the third sprite of sc0.
            for (int r = 0; r < 3 - c; ++r)
                sets += std::string("<sprite name=\"") + side + char('0' + c) + char('0' + r) + "\"/>";
            sets += "</sprite_set>";
        }
    }
    return sets;
}

std::string Display(const char* incorrect) {
    // Column ids start at 1 while cells count from 0, so id 1 serves cells written "0_...". The
    // prefix joined to a problem's solution gives the button: "answer_" and 3 make answer_3. The
    // argument is a whole attribute or an empty string, which leaves the attribute out.
    return std::string(R"(<towers_display btn_prefix="answer_" correct_actions="right" )") + incorrect + R"(>
        <ball color="red" sprite="red"/><ball color="green" sprite="green"/><ball color="blue" sprite="blue"/>
        <ball color="x" sprite="red"/>
        <start_columns><c id="1" sprite_set="sc0"/><c id="2" sprite_set="sc1"/><c id="3" sprite_set="sc2"/></start_columns>
        <finish_columns><c id="1" sprite_set="fc0"/><c id="2" sprite_set="fc1"/><c id="3" sprite_set="fc2"/>
          <c id="4" sprite_set="fc0"/></finish_columns></towers_display>)";
}

class Towers : public PuzzleScreenTest {
protected:
    void WriteAssets() override {
        // The balls start at x 5, 6 and 7, where no cell lies, so a ball that was never placed can
        // be told from one standing on a cell.
        const std::string sprites = Cells() +
                                    R"(<marker name="red" x="5"/><marker name="green" x="6"/><marker name="blue" x="7"/>
            <plain name="answer_1"/><plain name="answer_2"/><plain name="answer_3"/><plain name="answer_4"/>)";
        // Both sets are empty; the tests only compare which of them a button holds.
        const std::string lists = ColumnSets() + R"(<action_set name="right"/><action_set name="wrong"/>)";
        WriteScreen("board", sprites, lists + Display(R"(incorrect_actions="wrong")"));
        WriteScreen("kept", sprites, lists + Display(""));
        WriteAsset("gamedata.ols", "<gamedata/>");
    }
    void SetUp() override {
        PuzzleScreenTest::SetUp();
        // The sets live until shutdown: each test reads its own names.
        prefix_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Covers the short forms of a cell: "2" is column 2, row 0, and an empty end is column 0,
        // row 0. The second problem lists red twice, so the entry that survives can be recognized
        // by its start in column 1.
        ReadResource(R"(<towers_of_london name=")" + prefix_ + R"(demo">
            <problem id="1" solution="3"><ball color="red" start="0_2" end="2"/><ball color="green" start="1_1" end=""/>
              <ball color="blue" start="0" end="1_1"/></problem>
            <problem id="2" solution="1"><ball color="red" start="2" end="0"/><ball color="red" start="1" end="0_1"/>
              <ball color="green" start="0_1" end="1"/><ball color="blue" start="0_2" end="0_2"/></problem>
            </towers_of_london>)");
        ReadResource(R"(<towers_of_london name=")" + prefix_ + R"(empty"/>)");
        // Both cells are off the board: the columns end at 2, and column 0 ends at row 2. The
        // child elements are named differently from those above but are read the same way.
        ReadResource(R"(<towers_of_london name=")" + prefix_ + R"(far"><p id="1" solution="2">
            <b color="red" start="3_0" end="0_7"/></p></towers_of_london>)");
    }
    static void ReadResource(const std::string& text) {
        XmlNode* element = ParseText(text);
        ASSERT_NE(element, nullptr);
        // The layer lives only for this call, while the sets it reads are looked up afterwards, so
        // they must not belong to it. Nor may they point into the XML, which is released at the
        // end.
        ResourceLayer layer("towers_test", false);
        LayerLoader<ResourceLayer> loader(&layer);
        ElementStatePtr state;
        EXPECT_FALSE(NodeHandler<ResourceLayer>::Instance().HandleElement(element, &layer, loader, state));
        ReleaseAllXmlDocuments();
    }
    // set_towers_of_london (when a set is named), then advance_towers_of_london
    // and the dispatch: the branch taken, "t" or "f".
    std::string Step(Screen* screen, const std::string& set = "") {
        std::string xml = "<l>";
        // The prefix is added here, so callers pass the short name; with no name the current
        // selection stays and is only advanced.
        if (!set.empty()) xml += "<set_towers_of_london name=\"" + prefix_ + set + "\"/>";
        xml += R"(<advance_towers_of_london><true><test_trace id="t"/></true><false><test_trace id="f"/></false>
            </advance_towers_of_london></l>)";
        ActionList::Run(TestList(xml), Context(screen, nullptr));
        // Trace and board are looked at only after the queue has run, so that effects posted as
        // events have taken place.
        Dispatcher::Instance().ProcessQueue();
        return TakeTestTrace();
    }
    // The position "x,y" of the sprite the path names.
    static std::string At(Screen* screen, const char* path) {
        Sprite* sprite = ObjectRef(path).Resolve(Context(screen, nullptr));
        // A distinct text keeps a path that resolves to nothing from passing for a ball at 0,0.
        if (sprite == nullptr) return "none";
        return std::to_string(int(sprite->GetPosition().x)) + "," + std::to_string(int(sprite->GetPosition().y));
    }
    static bool Shown(Screen* screen, const char* path) {
        Sprite* sprite = ObjectRef(path).Resolve(Context(screen, nullptr));
        // A sprite that cannot be resolved also gives false, so a false answer alone does not
        // prove that a hidden sprite exists.
        return sprite != nullptr && sprite->IsVisible();
    }
    static const ActionSet* SetOf(Screen* screen, const char* button) {
        // The button has to exist, as the lookup is not checked. The raw pointer is meant for
        // identity comparison, with null for a button that has no set.
        return screen->FindSprite(button)->GetActionSet().Get();
    }

    std::string prefix_;
};

TEST_F(Towers, ReadingKeepsProblemsAndTheLaterBallOfAColor) {
    TowersProblemSet* set = TowersProblemSet::Find(prefix_ + "demo");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetProblemCount(), 2u);
    EXPECT_EQ(set->GetCurrentProblem()->solution, "3");
    EXPECT_EQ(set->GetCurrentProblem()->balls.at("red").startRow, 2u);
    set->Advance();
    // The first Advance only starts the set and stays on problem 1; the second moves to problem 2.
    // This is why a freshly selected set shows its first problem after one advance.
    set->Advance();
    const TowersBall red = set->GetCurrentProblem()->balls.at("red");
    EXPECT_EQ(red.startColumn, 1u);
    EXPECT_EQ(red.endRow, 1u);
    EXPECT_EQ(TowersProblemSet::Find("nothing"), nullptr);
}

TEST_F(Towers, AdvancesShowTheProblemsAndMoveTheCorrectSet) {
    Screen* screen = Visit("board");
    // The fourth ball and the fourth column are ignored.
    EXPECT_EQ(LogCount("Warning"), 2);
    EXPECT_EQ(LogCount("a fourth ball"), 1);
    EXPECT_EQ(LogCount("a fourth column"), 1);
    const ActionSet* right = screen->FindActionSet("right").Get();
    const ActionSet* wrong = screen->FindActionSet("wrong").Get();
    // Were this null, a button without a set would pass as holding the correct one.
    ASSERT_NE(right, nullptr);

    EXPECT_EQ(Step(screen, "demo"), "t");
    EXPECT_EQ(At(screen, "red~start"), "0,20");
    // The finish cell "2" means column 2, row 0, which lies at 1000 + 100 * 2 = 1200.
    EXPECT_EQ(At(screen, "red~finish"), "1200,0");
    EXPECT_EQ(At(screen, "green~start"), "100,10");
    EXPECT_EQ(At(screen, "green~finish"), "1000,0");
    EXPECT_EQ(At(screen, "blue~start"), "0,0");
    EXPECT_EQ(At(screen, "blue~finish"), "1100,10");
    EXPECT_TRUE(Shown(screen, "red~start"));
    EXPECT_EQ(SetOf(screen, "answer_3"), right);
    // The incorrect set is not handed out to all other buttons: answer_1 has none yet. Only a
    // button that held the correct set earlier gets it, as answer_3 does after the next step.
    EXPECT_EQ(SetOf(screen, "answer_1"), nullptr);

    EXPECT_EQ(Step(screen), "t");
    EXPECT_EQ(At(screen, "red~start"), "100,0");
    EXPECT_EQ(At(screen, "red~finish"), "1000,10");
    EXPECT_EQ(SetOf(screen, "answer_1"), right);
    EXPECT_EQ(SetOf(screen, "answer_3"), wrong);

    // Past the last: the false branch, the last problem shown again.
    ObjectRef("red~start").Resolve(Context(screen, nullptr))->SetPosition(FloatPoint{-5, -5});
    // The ball was pushed to -5,-5 just before, so finding it at its cell again shows that the
    // display placed it anew even though the advance failed.
    EXPECT_EQ(Step(screen), "f");
    EXPECT_EQ(At(screen, "red~start"), "100,0");
    EXPECT_EQ(SetOf(screen, "answer_1"), right);

    // Selected again, a started set skips its first problem.
    EXPECT_EQ(Step(screen, "demo"), "t");
    // This is red's start in problem 2; problem 1 would give 0,20. Since the branch was "t",
    // selecting also took the set back from its end.
    EXPECT_EQ(At(screen, "red~start"), "100,0");
    EXPECT_EQ(LogCount("Warning"), 2);
}

TEST_F(Towers, WithoutIncorrectActionsTheEarlierButtonGetsItsOwnSetBack) {
    Screen* screen = Visit("kept");
    SharedPtr<ActionSet> own = screen->FindActionSet("wrong");
    screen->FindSprite("answer_3")->SetActionSet(own);
    // Problem 1 is solved by 3, so answer_3 trades its own set for the correct one. Problem 2 is
    // solved by 1, which releases answer_3, and the display must have remembered the set it
    // replaced.
    Step(screen, "demo");
    EXPECT_EQ(SetOf(screen, "answer_3"), screen->FindActionSet("right").Get());
    Step(screen);
    EXPECT_EQ(SetOf(screen, "answer_3"), own.Get());
}

TEST_F(Towers, AnEmptySetShowsNothingAndCellsOffTheBoardHideTheirBalls) {
    Screen* screen = Visit("board");
    EXPECT_EQ(Step(screen, "empty"), "f");
    // Still the position from the screen's markup: with no problem to show, the display leaves
    // balls and buttons alone.
    EXPECT_EQ(At(screen, "red~start"), "5,0");
    EXPECT_EQ(SetOf(screen, "answer_2"), nullptr);
    // An unknown set name selects none.
    EXPECT_EQ(Step(screen, "nothing"), "f");
    // The empty set selected before must not remain current after a failed lookup.
    EXPECT_EQ(GetCurrentTowersProblemSet(), nullptr);

    EXPECT_EQ(Step(screen, "far"), "t");
    EXPECT_FALSE(Shown(screen, "red~start"));
    EXPECT_FALSE(Shown(screen, "red~finish"));
    // Colors the problem lacks stand at column 0, row 0.
    EXPECT_EQ(At(screen, "green~start"), "0,0");
    EXPECT_TRUE(Shown(screen, "green~finish"));
    EXPECT_EQ(SetOf(screen, "answer_2"), screen->FindActionSet("right").Get());
    // Two warnings come from loading the display with its extra ball and column, two from the
    // cells that red cannot find.
    EXPECT_EQ(LogCount("Warning"), 2 + 2);
    EXPECT_EQ(LogCount("no cell 3_0 for red"), 1);
    EXPECT_EQ(LogCount("no cell 0_7 for red"), 1);
}

TEST_F(Towers, TheDisplayGoesWithItsLayerAndTheSetsAtShutdown) {
    // Taken as a baseline, so displays that may already be alive do not disturb the comparison.
    const size_t before = screenitems::TowersDisplay::LiveCount();
    Visit("board");
    EXPECT_EQ(screenitems::TowersDisplay::LiveCount(), before + 1);
    ClearScene();
    EXPECT_EQ(screenitems::TowersDisplay::LiveCount(), before);
    // Selecting still works with the scene cleared, which shows that the sets do not depend on a
    // screen.
    TowersProblemSet::Select(prefix_ + "demo");
    ASSERT_NE(GetCurrentTowersProblemSet(), nullptr);
    // Fired rather than posted, so the handlers have run by the next line without processing the
    // queue. The count of 0 covers the sets of all names, not just the selected one.
    EventShutdown::Fire(EventShutdownArgListType(0));
    EXPECT_EQ(GetCurrentTowersProblemSet(), nullptr);
    EXPECT_EQ(TowersProblemSet::Count(), 0u);
}

}  // namespace
}  // namespace orvel::test
