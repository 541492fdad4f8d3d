// The arcade's towers end to end: the Tower of London board playing the game
// data's set "demo" of two problems. The balls stand on the first problem's
// cells; a wrong answer shows the cross, the right one (the fewest moves) the
// tick and then the second problem's balls, where the first problem's right
// answer is wrong now; the last right answer sets "towers_done" and returns to
// the arcade, which ticks towers off, and its tile opens the board again on the
// first problem. The first problem is the README's picture of the towers
// ("towers.png").
// The answer key: every towers_of_london problem of the game data holds as its
// solution the fewest moves from start to end, found by a breadth-first search
// under the board's column sizes, and the board has that answer's button.

#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "framework/core/xmlreader.h"
#include "framework/puzzles/towersproblem.h"
#include "framework/state/sections.h"
#include "tests/game/arcaderun.h"

namespace CV50::arcade {
namespace {

// ---- the answer key ----

orvel::XmlNode* ChildNamed(orvel::XmlNode* parent, std::string_view element, std::string_view name = {}) {
    if (parent == nullptr) return nullptr;
    for (orvel::XmlNode* child : parent->Children()) {
        if (child->GetName() == element && (name.empty() || name == child->GetAttributeOr("name", ""))) return child;
    }
    return nullptr;
}

// The balls of each column, bottom first, by colour.
using Position = std::vector<std::vector<std::string>>;

// The start or end of a problem as columns; false when a ball stands outside
// the board, on another or over a gap.
bool PositionOf(const orvel::TowersProblem& problem, bool end, const std::vector<size_t>& sizes, Position& out) {
    out.assign(sizes.size(), {});
    std::vector<std::vector<std::string>> cells(sizes.size());
    for (size_t c = 0; c < sizes.size(); ++c) cells[c].resize(sizes[c]);
    for (const auto& [color, ball] : problem.balls) {
        const uint32_t column = end ? ball.endColumn : ball.startColumn;
        const uint32_t row = end ? ball.endRow : ball.startRow;
        if (column >= sizes.size() || row >= sizes[column] || !cells[column][row].empty()) return false;
        cells[column][row] = color;
    }
    for (size_t c = 0; c < sizes.size(); ++c) {
        for (const std::string& color : cells[c]) {
            if (color.empty()) break;
            out[c].push_back(color);
        }
        for (size_t row = out[c].size(); row < sizes[c]; ++row)
            if (!cells[c][row].empty()) return false;
    }
    return true;
}

// The fewest moves of one top ball onto another column with room; -1 when the end cannot be reached.
int FewestMoves(const Position& from, const Position& to, const std::vector<size_t>& sizes) {
    std::map<Position, int> moves{{from, 0}};
    std::deque<Position> queue{from};
    while (!queue.empty()) {
        const Position at = queue.front();
        queue.pop_front();
        if (at == to) return moves[at];
        for (size_t a = 0; a < at.size(); ++a) {
            for (size_t b = 0; b < at.size(); ++b) {
                if (a == b || at[a].empty() || at[b].size() >= sizes[b]) continue;
                Position next = at;
                next[b].push_back(next[a].back());
                next[a].pop_back();
                if (moves.emplace(next, moves[at] + 1).second) queue.push_back(next);
            }
        }
    }
    return -1;
}

// The towers board's column sizes: the cells of its start columns' sprite sets.
std::vector<size_t> BoardColumns(orvel::XmlNode* screen) {
    std::vector<size_t> sizes;
    orvel::XmlNode* columns = ChildNamed(ChildNamed(screen, "towers_display"), "start_columns");
    if (columns == nullptr) return sizes;
    for (orvel::XmlNode* column : columns->Children()) {
        size_t cells = 0;
        if (orvel::XmlNode* set = ChildNamed(screen, "sprite_set", column->GetAttributeOr("sprite_set", ""))) {
            for ([[maybe_unused]] orvel::XmlNode* cell : set->Children()) ++cells;
        }
        sizes.push_back(cells);
    }
    return sizes;
}

TEST(GameTowersKey, EverySolutionIsTheFewestMovesUnderTheColumnSizes) {
    TAssetXml data("gamedata.ols");
    TAssetXml screen("towers/towers.ols");
    TAssetXml board("towers/towers.orl");
    ASSERT_NE(data.Root(), nullptr);
    ASSERT_NE(screen.Root(), nullptr);
    ASSERT_NE(board.Root(), nullptr);
    const std::vector<size_t> sizes = BoardColumns(screen.Root());
    ASSERT_EQ(sizes, (std::vector<size_t>{3, 2, 1}));
    const std::string prefix = ChildNamed(screen.Root(), "towers_display")->GetAttributeOr("btn_prefix", "");

    size_t problems = 0;
    for (orvel::XmlNode* element : data.Root()->Children()) {
        if (std::string_view(element->GetName()) != "towers_of_london") continue;
        orvel::TowersProblemSet set;
        set.Parse(element);
        set.MakeCurrent();
        for (bool more = set.Advance(); more; more = set.Advance()) {
            const orvel::TowersProblem& problem = *set.GetCurrentProblem();
            SCOPED_TRACE(set.GetName() + " problem " + problem.id);
            ++problems;
            Position start, end;
            ASSERT_TRUE(PositionOf(problem, false, sizes, start));
            ASSERT_TRUE(PositionOf(problem, true, sizes, end));
            const int fewest = FewestMoves(start, end, sizes);
            EXPECT_GT(fewest, 0);
            EXPECT_EQ(problem.solution, std::to_string(fewest));
            // The player can give it: the board has that answer's button.
            EXPECT_NE(ChildNamed(board.Root(), "static", prefix + problem.solution), nullptr);
        }
    }
    EXPECT_GT(problems, 0u);
}

// The search itself, on the sample's problems: the column sizes count (green
// moves twice with them, once without).
TEST(GameTowersKey, TheSearchCountsTheColumnSizes) {
    const Position start = {{"red", "green"}, {"blue"}, {}};
    const Position end = {{"green"}, {"red"}, {"blue"}};
    struct Case {
        std::vector<size_t> sizes;
        int moves;
    };
    const Case cases[] = {{{3, 2, 1}, 6}, {{3, 3, 3}, 4}};
    for (const Case& c : cases) EXPECT_EQ(FewestMoves(start, end, c.sizes), c.moves) << c.sizes[0];
    EXPECT_EQ(FewestMoves({{"green"}, {"blue"}, {"red"}}, {{"blue", "green", "red"}, {}, {}}, {3, 2, 1}), 7);
}

// ---- the board played ----

constexpr uint32_t kRed = 0xFFE84A3Au;  // the ball images' colours
constexpr uint32_t kGreen = 0xFF3AB84Au;
constexpr uint32_t kBlue = 0xFF3A6AE8u;
constexpr uint32_t kTickGreen = 0xFF3AAA4Au;
constexpr uint32_t kCrossRed = 0xFFC83A3Au;

// Cell (column, row) of the start side is centred at (130 + 100 column, 360 -
// 50 row); the finish side's are 340 further right.
struct Cell {
    int column, row;
};
int CellX(bool finish, const Cell& cell) { return (finish ? 470 : 130) + 100 * cell.column; }
int CellY(const Cell& cell) { return 360 - 50 * cell.row; }

struct Ball {
    uint32_t color;
    Cell start, end;
};
using Problem = std::array<Ball, 3>;
// gamedata.ols's "demo".
constexpr Problem kFirst = {{{kRed, {0, 0}, {1, 0}}, {kGreen, {0, 1}, {0, 0}}, {kBlue, {1, 0}, {2, 0}}}};
constexpr Problem kSecond = {{{kRed, {2, 0}, {0, 2}}, {kGreen, {0, 0}, {0, 1}}, {kBlue, {1, 0}, {0, 0}}}};

using Seen = std::array<uint32_t, 6>;  // each ball's start, then end
Seen BallsAt(const Pixels& frame, const Problem& problem) {
    Seen out{};
    for (size_t i = 0; i < 3; ++i) {
        out[2 * i] = ScreenAt(frame, CellX(false, problem[i].start), CellY(problem[i].start));
        out[2 * i + 1] = ScreenAt(frame, CellX(true, problem[i].end), CellY(problem[i].end));
    }
    return out;
}
void ExpectBalls(const Seen& seen, const Problem& problem, const char* what) {
    for (size_t i = 0; i < 6; ++i)
        EXPECT_LE(Distance(seen[i], problem[i / 2].color), 24)
            << what << " ball " << i / 2 << (i % 2 ? " end" : " start") << ": " << std::hex << seen[i];
}

// The answer buttons answer_1 .. answer_7, 96 apart.
TStep Answer(int n) { return ClickAt("answer " + std::to_string(n), 16 + 96 * n, 470, 2); }
// The fewest moves of the first and the second problem.
constexpr int kFirstAnswer = 6, kSecondAnswer = 7;

struct TMark {
    bool tick = false, cross = false;
    uint32_t pixel = 0;
};
TStep Mark(std::string what, TMark& mark) {
    return Shoot(std::move(what), [&mark](const Pixels& frame) {
        orvel::Layer* towers = LoadedScreen("towers");
        orvel::Sprite* tick = towers != nullptr ? towers->FindSprite("tick") : nullptr;
        orvel::Sprite* cross = towers != nullptr ? towers->FindSprite("cross") : nullptr;
        mark.tick = tick != nullptr && tick->IsVisible();
        mark.cross = cross != nullptr && cross->IsVisible();
        // The marks' upper middle, clear of their strokes.
        mark.pixel = ScreenAt(frame, 400, 100);
    });
}

struct TTowersSeen {
    Seen first{}, second{}, again{};
    TMark wrongFirst, rightFirst, formerRight, rightSecond;
    bool flagBeforeLast = true, flagSet = false, tickBefore = true, tickAfter = false, tileEnabled = false;
    uint32_t tickPixel = 0;
    TInstructionSeen top;
};

class GameTowers : public ArcadeRunTest {
protected:
    GameTowers() : ArcadeRunTest("hv_game_towers_") {}
};

TEST_F(GameTowers, RightAnswersTickAndMoveOnWrongOnesCrossTheLastReturnsToTheArcade) {
    TTowersSeen seen;
    std::vector<TStep> steps = ToTheArcade();
    IntoGame(steps, "towers", 160, 380, seen.tickBefore);
    steps.push_back(ReadInstruction("towers", seen.top));
    steps.push_back(Shoot("the first problem", [&](const Pixels& frame) {
        seen.first = BallsAt(frame, kFirst);
        EXPECT_TRUE(gamerun::WritePng(gamerun::ProgramFolder() / "towers.png", frame));
    }));
    steps.push_back(Answer(1));
    steps.push_back(Mark("a wrong answer", seen.wrongFirst));
    steps.push_back(Answer(kFirstAnswer));
    steps.push_back(Mark("the right answer", seen.rightFirst));
    // The tick stays 0.6 s; then the board moves on.
    steps.push_back({"let the board move on", [](int since) { return since >= 60; }});
    steps.push_back(Shoot("the second problem", [&](const Pixels& frame) {
        seen.second = BallsAt(frame, kSecond);
        seen.flagBeforeLast = orvel::HasActiveFlag("towers_done");
    }));
    steps.push_back(Answer(kFirstAnswer));
    steps.push_back(Mark("the first problem's answer now", seen.formerRight));
    steps.push_back(Answer(kSecondAnswer));
    steps.push_back(Mark("the last right answer", seen.rightSecond));
    steps.push_back(WaitFor("arcade"));
    steps.push_back(Shoot("the arcade after", [&](const Pixels& frame) {
        seen.flagSet = orvel::HasActiveFlag("towers_done");
        orvel::Sprite* tick = LoadedScreen("arcade")->FindSprite("towers_tick");
        seen.tickAfter = tick != nullptr && tick->IsVisible();
        seen.tickPixel = ScreenAt(frame, 217, 325);
        if (orvel::Sprite* tile = LoadedScreen("arcade")->FindSprite("towers")) seen.tileEnabled = tile->IsEnabled();
    }));
    // Taken again: the tile opens the board on the first problem.
    steps.push_back(ClickAt("click towers again", 160, 380));
    steps.push_back(WaitFor("towers"));
    steps.push_back(
        Shoot("the first problem again", [&](const Pixels& frame) { seen.again = BallsAt(frame, kFirst); }));
    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();

    // The screen says what the answer buttons ask.
    ExpectInstruction(seen.top, "towers", u"Towers", u"the fewest moves");
    ExpectBalls(seen.first, kFirst, "first problem");
    EXPECT_TRUE(seen.wrongFirst.cross);
    EXPECT_FALSE(seen.wrongFirst.tick);
    EXPECT_LE(Distance(seen.wrongFirst.pixel, kCrossRed), 24) << std::hex << seen.wrongFirst.pixel;
    EXPECT_TRUE(seen.rightFirst.tick);
    EXPECT_FALSE(seen.rightFirst.cross);
    EXPECT_LE(Distance(seen.rightFirst.pixel, kTickGreen), 24) << std::hex << seen.rightFirst.pixel;
    ExpectBalls(seen.second, kSecond, "second problem");
    EXPECT_FALSE(seen.flagBeforeLast);
    // Once the board has moved on, the former right answer is a wrong one.
    EXPECT_TRUE(seen.formerRight.cross);
    EXPECT_FALSE(seen.formerRight.tick);
    EXPECT_TRUE(seen.rightSecond.tick);
    EXPECT_FALSE(seen.rightSecond.cross);
    EXPECT_TRUE(seen.flagSet);
    EXPECT_FALSE(seen.tickBefore);
    EXPECT_TRUE(seen.tickAfter);
    EXPECT_LE(Distance(seen.tickPixel, kTickGreen), 24) << std::hex << seen.tickPixel;
    EXPECT_TRUE(seen.tileEnabled);
    ExpectBalls(seen.again, kFirst, "first problem again");
}

}  // namespace
}  // namespace CV50::arcade
