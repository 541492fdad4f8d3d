// The rotate-block puzzle: the openings of each block type, generated mazes
// over many seeds, and puzzles on screens loaded through the real loader,
// turned by setting their sprites' angles as a click's turn would.
#include <gtest/gtest.h>

#include <bit>
#include <queue>
#include <string>
#include <vector>

#include "engine/foundation/mathtypes.h"
#include "framework/core/randomstream.h"
#include "framework/puzzles/solveitems/rotateblockpuzzle.h"
#include "framework/puzzles/solveitems/rotategrid.h"
#include "tests/framework/puzzles/puzzlefixture.h"

namespace orvel::test {
namespace {

using namespace rotateblock;

constexpr float kQuarter = CV50::kPi / 2.0f;

TEST(RotateBlockOpenings, EveryTypeAtTheFourAngles) {
    struct Case {
        int32_t type;
        uint8_t sides[4];
    };
    const uint8_t all = kUp | kRight | kDown | kLeft;
    for (const Case& c : {
             Case{kSource, {kUp, kRight, kDown, kLeft}},
             Case{kDestination, {kDown, kLeft, kUp, kRight}},
             Case{kLine, {kUp | kDown, kLeft | kRight, kUp | kDown, kLeft | kRight}},
             Case{kAngle, {kDown | kRight, kDown | kLeft, kUp | kLeft, kUp | kRight}},
             Case{kJoint, {kLeft | kRight | kDown, kLeft | kUp | kDown, kLeft | kRight | kUp, kRight | kUp | kDown}},
             Case{kCross, {all, all, all, all}},
             Case{kNone, {0, 0, 0, 0}},
         }) {
        for (int q = 0; q < 4; ++q) {
            EXPECT_EQ(Openings(c.type, QuarterOf(float(q) * kQuarter)), c.sides[q]) << c.type << " at " << q;
        }
    }
    EXPECT_EQ(QuarterOf(4.0f * kQuarter), 0);
    EXPECT_EQ(QuarterOf(kQuarter + 0.0009f), 1);
    EXPECT_EQ(QuarterOf(kQuarter + 0.002f), -1);
    EXPECT_EQ(QuarterOf(0.5f), -1);
    EXPECT_EQ(ParseType("source"), kSource);
    EXPECT_EQ(ParseType("anything"), kDestination);
    EXPECT_EQ(ParseType("none"), kNone);
}

// A maze's rules checked apart from the generator: edges that meet, one
// source, types that agree with the edges, every block reached from the source.
void ExpectMaze(const Cells& cells, const std::vector<std::vector<int32_t>>& types, const GridRules& rules) {
    const size_t w = cells.size(), h = cells[0].size();
    int sources = 0, ends = 0;
    size_t withEdges = 0;
    size_t sx = 0, sy = 0;
    for (size_t x = 0; x < w; ++x) {
        for (size_t y = 0; y < h; ++y) {
            const uint8_t sides = cells[x][y];
            ASSERT_EQ(bool(sides & kUp), y > 0 && (cells[x][y - 1] & kDown));
            ASSERT_EQ(bool(sides & kDown), y + 1 < h && (cells[x][y + 1] & kUp));
            ASSERT_EQ(bool(sides & kLeft), x > 0 && (cells[x - 1][y] & kRight));
            ASSERT_EQ(bool(sides & kRight), x + 1 < w && (cells[x + 1][y] & kLeft));
            const int32_t type = types[x][y];
            const int edges = std::popcount(unsigned(sides));
            ASSERT_TRUE(edges != 0 || rules.none);
            ASSERT_TRUE(edges != 3 || rules.joint);
            ASSERT_TRUE(edges != 4 || rules.cross);
            if (type == kSource) ++sources, sx = x, sy = y;
            if (edges == 1) ++ends;
            if (edges > 0) ++withEdges;
            // Some quarter turn gives the block exactly its edges.
            bool fits = false;
            for (int q = 0; q < 4; ++q) fits = fits || Openings(type, q) == sides;
            ASSERT_TRUE(fits || (type == kNone && edges == 0)) << x << "," << y;
        }
    }
    ASSERT_EQ(sources, 1);
    ASSERT_GE(ends, 2);
    std::vector<std::vector<bool>> seen(w, std::vector<bool>(h, false));
    std::queue<std::pair<size_t, size_t>> open;
    open.emplace(sx, sy);
    seen[sx][sy] = true;
    size_t reached = 0;
    while (!open.empty()) {
        auto [x, y] = open.front();
        open.pop();
        ++reached;
        auto go = [&](bool edge, size_t nx, size_t ny) {
            if (!edge || seen[nx][ny]) return;
            seen[nx][ny] = true;
            open.emplace(nx, ny);
        };
        go(cells[x][y] & kUp, x, y - 1);
        go(cells[x][y] & kDown, x, y + 1);
        go(cells[x][y] & kLeft, x - 1, y);
        go(cells[x][y] & kRight, x + 1, y);
    }
    ASSERT_EQ(reached, withEdges);
}

TEST(RotateBlockGeneration, TwoHundredSeedsGiveValidMazes) {
    struct Shape {
        size_t w, h;
        float level;
        GridRules rules;
    };
    const Shape shapes[] = {{5, 4, 0.6f, {true, true, true}},
                            {4, 4, 0.5f, {false, true, false}},
                            {6, 3, 0.6f, {true, true, false}},
                            {3, 5, 0.6f, {true, true, true}}};
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        const Shape& s = shapes[seed % 4];
        SCOPED_TRACE(seed);
        RandomStream random(seed);
        std::vector<std::vector<int32_t>> types;
        Cells cells;
        ASSERT_TRUE(GenerateGrid(s.w, s.h, s.level, s.rules, random, solveitems::RotateBlockPuzzle::kGenerateAttempts,
                                 types, &cells));
        ASSERT_TRUE(IsValidGrid(cells, s.rules));
        ExpectMaze(cells, types, s.rules);
    }
}

TEST(RotateBlockGeneration, ValidityRefusals) {
    const GridRules open{true, true, true};
    // Two end points joined.
    EXPECT_TRUE(IsValidGrid({{kDown, kUp}}, GridRules{}));
    // A joint or a cross only with its text.
    const Cells joint{{kRight | kDown, kUp | kRight | kDown, kUp | kRight}, {kLeft, kLeft, kLeft}};
    EXPECT_TRUE(IsValidGrid(joint, open));
    EXPECT_FALSE(IsValidGrid(joint, GridRules{true, false, true}));
    // End points must spread over half the grid: here they sit in one column.
    const Cells bunched{{kRight, kRight, kRight}, {kLeft | kDown, kLeft | kUp | kDown, kLeft | kUp}, {0, 0, 0}};
    EXPECT_TRUE(IsValidGrid({{kRight, kRight, kRight}, {kLeft | kDown, kLeft | kUp | kDown, kLeft | kUp}}, open));
    EXPECT_FALSE(IsValidGrid(bunched, open));
    // Empty cells are refused without a none text.
    EXPECT_FALSE(IsValidGrid({{kRight, 0}, {kLeft, 0}}, GridRules{}));
    // Two pieces are not connected.
    EXPECT_FALSE(IsValidGrid({{kDown, kUp}, {kDown, kUp}}, open));
    // Level 0 never succeeds, and the types are left as they were.
    RandomStream random(3);
    std::vector<std::vector<int32_t>> types{{kLine}};
    EXPECT_FALSE(GenerateGrid(4, 4, 0.0f, open, random, 50, types));
    EXPECT_EQ(types, (std::vector<std::vector<int32_t>>{{kLine}}));
}

// ---------------------------------------------------------------------------

// Source (0,0) right, a middle block (1,0), destination (2,0) left; below the
// middle block a fourth one; (0,1) and (2,1) empty.
struct TurnCase {
    const char* what;
    std::vector<std::string> columns;
    bool solveAll;
    // Quarter turns per block, '0' to '3', or 'x' for 0.5 radians.
    std::vector<std::string> quarters;
    bool solved;
};

constexpr int kEndSeeds = 10;

const TurnCase kTurns[] = {
    {"the path", {"S.", "L.", "D."}, false, {"1", "1", "1"}, true},
    {"the path turned half", {"S.", "L.", "D."}, false, {"1", "3", "1"}, true},
    {"a line across", {"S.", "L.", "D."}, false, {"1", "0", "1"}, false},
    {"the source turned away", {"S.", "L.", "D."}, false, {"3", "1", "1"}, false},
    {"the source mid-turn", {"S.", "L.", "D."}, false, {"x", "1", "1"}, false},
    {"a destination turned away", {"S.", "L.", "D."}, false, {"1", "1", "3"}, false},
    {"a dead end off the path", {"S.", "JA", "DL"}, false, {"1", "03", "10"}, true},
    {"a dead end with solve_all_blocks", {"S.", "JA", "DL"}, true, {"1", "03", "10"}, false},
    {"a line off the grid with solve_all_blocks", {"S.", "JL", "D."}, true, {"1", "00", "1"}, true},
    {"a cross at any quarter", {"S.", "C.", "D."}, true, {"1", "2", "1"}, true},
    {"a cross mid-turn", {"S.", "C.", "D."}, false, {"1", "x", "1"}, false},
    {"a cross toward a block not opening back", {"S.", "CL", "D."}, false, {"1", "01", "1"}, true},
    {"the same with solve_all_blocks", {"S.", "CL", "D."}, true, {"1", "01", "1"}, false},
    {"a missing destination sprite acts as none", {"S.", "L.", "D?"}, true, {"1", "1", "1"}, true},
    {"a block without a name acts as none", {"S.", "L_", "D."}, true, {"1", "1", "1"}, true},
    // The short second column: the source's opening toward (1, 2) meets no block.
    {"columns of unequal length", {"DLS", "L"}, false, {"000", "0"}, true},
    {"toward a column's missing block", {"DLS", "L"}, false, {"001", "0"}, false},
};

void Turn(Screen* screen, const std::vector<std::string>& quarters) {
    for (size_t x = 0; x < quarters.size(); ++x) {
        for (size_t y = 0; y < quarters[x].size(); ++y) {
            Sprite* sprite = screen->FindSprite(BlockName(x, y));
            if (sprite == nullptr) continue;
            const char q = quarters[x][y];
            sprite->SetAngle(q == 'x' ? 0.5f : float(q - '0') * kQuarter);
        }
    }
}

class RotateBlocks : public PuzzleScreenTest {
protected:
    void WriteAssets() override {
        for (size_t i = 0; i < std::size(kTurns); ++i) {
            WritePuzzle("turn" + std::to_string(i),
                        RotatePuzzle(kTurns[i].columns, kTurns[i].solveAll ? R"(solve_all_blocks="1")" : ""));
        }
        // The ends' scramble: ten screens alike, each scrambled from its own seed.
        for (int i = 0; i < kEndSeeds; ++i)
            WritePuzzle("ends" + std::to_string(i), RotatePuzzle({"S.", "JA", "DL"}, ""));
        // Generated: no source in the data.
        WritePuzzle("golden", RotatePuzzle(std::vector<std::string>(5, "DDDD"), R"(level="0.6")"));
        WritePuzzle("lists", RotatePuzzle({"S", "L", "D"}, R"(complete_actions="done")"));
        const PuzzleFiles again = RotatePuzzle({"S", "L", "D"}, R"(complete_actions="check")");
        WriteScreen("again", again.sprites,
                    R"(<action_list name="check"><test_trace id="check"/><check_solve_state/></action_list>)" +
                        again.definition);
        WritePuzzle("level0", RotatePuzzle({"DD", "DD"}, R"(level="0")"));
        WritePuzzle("nodest", RotatePuzzle({"S", "L", "L"}, ""));
        WritePuzzle("uneven", RotatePuzzle({"DDD", "DD"}, R"(level="0.6")"));
        WritePuzzle("huge", RotatePuzzle(std::vector<std::string>(23, std::string(23, 'D')), R"(level="0.6")"));
        WriteScreen("empty", "",
                    std::string(kBlockLists) + "<solve_state><rotate_block_puzzle " + kBlockNames + " " +
                        kBlockListAttributes + "><c/></rotate_block_puzzle></solve_state>");
        WriteScreen("lacking", "<plain name=\"b00\"/><plain name=\"b10\"/>",
                    std::string(kBlockLists) + R"(<solve_state><rotate_block_puzzle source="S" destination="D"
                        angle="A" set_solved_actions="lit" set_unsolved_actions="dim" solve_actions="on">
                        <c><b name="b00" type="source"/></c><c><b type="destination"/></c>
                        </rotate_block_puzzle></solve_state>)");
        WriteAsset("gamedata.ols", "<gamedata/>");
    }
    static solveitems::RotateBlockPuzzle* PuzzleOf(Screen* screen) {
        SolveState* state = screen->GetSolveState("");
        return state->items.empty() ? nullptr
                                    : dynamic_cast<solveitems::RotateBlockPuzzle*>(state->items.front().get());
    }
    // The name texts of the blocks' sprites, column by column.
    static std::string Names(Screen* screen, size_t w, size_t h) {
        std::string text;
        for (size_t x = 0; x < w; ++x) {
            if (x > 0) text += ' ';
            for (size_t y = 0; y < h; ++y) text += screen->FindSprite(BlockName(x, y))->GetName();
        }
        return text;
    }
};

TEST_F(RotateBlocks, TurnedBlocksSolveOrNot) {
    for (size_t i = 0; i < std::size(kTurns); ++i) {
        const TurnCase& c = kTurns[i];
        SCOPED_TRACE(c.what);
        Screen* screen = Visit("turn" + std::to_string(i));
        ASSERT_NE(PuzzleOf(screen), nullptr);
        // The set-up scrambles the blocks until the puzzle is unsolved.
        EXPECT_FALSE(screen->EvaluateSolveStates());
        EXPECT_EQ(screen->GetSolveTotal(), 1);
        EXPECT_TRUE(PuzzleOf(screen)->IsSetUp());
        Turn(screen, c.quarters);
        EXPECT_EQ(screen->EvaluateSolveStates(), c.solved);
        EXPECT_EQ(screen->GetSolveFound(), c.solved ? 1 : 0);
        EXPECT_EQ(LogCount("Warning"), 0);
    }
}

// An end scrambled to point off the board looks as if it fed nothing there:
// the source (0, 0) may only face its one block, (1, 0); the destination
// (2, 0) either of its two, (1, 0) or (2, 1).
TEST_F(RotateBlocks, TheScrambleTurnsEveryEndTowardABlockOfTheBoard) {
    for (int i = 0; i < kEndSeeds; ++i) {
        SCOPED_TRACE(i);
        DefaultRandomStream()->Reseed(uint32_t(i + 1));
        Screen* screen = Visit("ends" + std::to_string(i));
        EXPECT_FALSE(screen->EvaluateSolveStates());
        EXPECT_EQ(QuarterOf(screen->FindSprite(BlockName(0, 0))->GetAngle()), 1);
        const int32_t destination = QuarterOf(screen->FindSprite(BlockName(2, 0))->GetAngle());
        EXPECT_TRUE(destination == 0 || destination == 1) << destination;
    }
}

// The blocks hold their sprites weakly: a destination whose sprite goes acts as none.
TEST_F(RotateBlocks, ASpriteGoneActsAsNone) {
    Screen* screen = Visit("turn0");
    screen->EvaluateSolveStates();
    Turn(screen, {"1", "0", "1"});
    EXPECT_FALSE(screen->EvaluateSolveStates());
    Sprite* destination = screen->FindSprite("b20");
    ASSERT_TRUE(screen->RemoveSprite(destination));
    delete destination;
    EXPECT_TRUE(screen->EvaluateSolveStates());
}

TEST_F(RotateBlocks, DataWithASourceKeepsItsTypes) {
    Screen* screen = Visit("turn6");
    screen->EvaluateSolveStates();
    EXPECT_EQ(Names(screen, 1, 1) + " " + screen->FindSprite("b10")->GetName() + screen->FindSprite("b11")->GetName() +
                  " " + screen->FindSprite("b20")->GetName() + screen->FindSprite("b21")->GetName(),
              "S JA DL");
    // Empty cells have no sprite here; the blocks are enabled.
    EXPECT_TRUE(screen->FindSprite("b11")->IsEnabled());
}

// Seed 7 on 5 x 4 at level 0.6: the generated grid, named by its types, is
// the generator's own and stays the same from build to build.
TEST_F(RotateBlocks, GoldenGeneratedGrid) {
    Screen* screen = Visit("golden");
    DefaultRandomStream()->Reseed(7);
    EXPECT_FALSE(screen->EvaluateSolveStates());
    const std::string names = Names(screen, 5, 4);
    EXPECT_EQ(names, "AJAD SACJ ALCJ JJAL AADA");

    RandomStream random(7);
    std::vector<std::vector<int32_t>> types;
    Cells cells;
    const GridRules rules{true, true, true};
    ASSERT_TRUE(
        GenerateGrid(5, 4, 0.6f, rules, random, solveitems::RotateBlockPuzzle::kGenerateAttempts, types, &cells));
    ExpectMaze(cells, types, rules);
    const char letters[] = "SDLAJCN";
    std::string expected;
    for (size_t x = 0; x < 5; ++x) {
        if (x > 0) expected += ' ';
        for (size_t y = 0; y < 4; ++y) expected += letters[types[x][y]];
    }
    EXPECT_EQ(names, expected);

    // Turned to the maze's own angles, the grid is solved.
    for (size_t x = 0; x < 5; ++x) {
        for (size_t y = 0; y < 4; ++y) {
            for (int q = 0; q < 4; ++q) {
                if (types[x][y] != kNone && Openings(types[x][y], q) == cells[x][y]) {
                    screen->FindSprite(BlockName(x, y))->SetAngle(float(q) * kQuarter);
                    break;
                }
            }
        }
    }
    EXPECT_TRUE(screen->EvaluateSolveStates());
    EXPECT_EQ(LogCount("Warning"), 0);
}

TEST_F(RotateBlocks, ListsRunOnEveryChangeAndCompleteOnce) {
    Screen* screen = Visit("lists");
    TakeTestTrace();
    screen->EvaluateSolveStates();
    // Set-up: the source is always lit; the others as the scramble left them.
    const std::string setUp = TakeTestTrace();
    EXPECT_EQ(setUp.rfind("lit ", 0), 0u) << setUp;
    EXPECT_NE(setUp.find("dim"), std::string::npos) << setUp;
    for (const char* name : {"b00", "b10", "b20"}) EXPECT_TRUE(screen->FindSprite(name)->IsEnabled());

    struct Step {
        const char* quarters[3];
        bool solved;
        const char* trace;
    };
    // Start from a known state: the line across, the source lit alone.
    Turn(screen, {"1", "0", "1"});
    screen->EvaluateSolveStates();
    TakeTestTrace();
    for (const Step& step : {
             Step{{"1", "1", "1"}, true, "on on done"},
             Step{{"1", "1", "1"}, true, ""},
             Step{{"1", "0", "1"}, false, "off off"},
             Step{{"1", "3", "1"}, true, "on on"},
             // The source is connected whichever way it points.
             Step{{"2", "3", "1"}, false, "off off"},
         }) {
        Turn(screen, {step.quarters[0], step.quarters[1], step.quarters[2]});
        EXPECT_EQ(screen->EvaluateSolveStates(), step.solved);
        EXPECT_EQ(TakeTestTrace(), step.trace);
        // Once solved the sprites stay disabled.
        for (const char* name : {"b00", "b10", "b20"}) EXPECT_FALSE(screen->FindSprite(name)->IsEnabled());
    }
}

TEST_F(RotateBlocks, CompleteListCheckingTheStateRunsOnce) {
    Screen* screen = Visit("again");
    screen->EvaluateSolveStates();
    TakeTestTrace();
    Turn(screen, {"1", "1", "1"});
    EXPECT_TRUE(screen->EvaluateSolveStates());
    EXPECT_EQ(TakeTestTrace(), "on on check");
}

TEST_F(RotateBlocks, DataThatCannotSucceedWarnsOnceAndReturns) {
    struct Case {
        const char* screen;
        const char* warning;
        bool item;
        int warnings;
    };
    for (const Case& c : {
             Case{"level0", "no valid grid in 10000 attempts", true, 1},
             Case{"nodest", "still solved after 1000 scrambles", true, 1},
             Case{"uneven", "columns of unequal length", true, 1},
             Case{"huge", "529 blocks are too many", true, 1},
             Case{"empty", "rotate_block_puzzle without blocks in empty", false, 1},
             // Read as empty: line, unsolve_actions and the second block's name; that
             // block acts as none, so nothing unsolves the puzzle either.
             Case{"lacking", "rotate_block_puzzle lacks line", true, 4},
         }) {
        SCOPED_TRACE(c.screen);
        const int before = LogCount("Warning");
        Screen* screen = Visit(c.screen);
        EXPECT_EQ(PuzzleOf(screen) != nullptr, c.item);
        if (c.item) {
            EXPECT_FALSE(screen->EvaluateSolveStates());
        }
        EXPECT_EQ(LogCount(c.warning), 1);
        EXPECT_EQ(LogCount("Warning") - before, c.warnings) << Log();
    }
    EXPECT_EQ(LogCount("lacks"), 3);
}

}  // namespace
}  // namespace orvel::test
