// The arcade's towers end to end: the Tower of London board playing the game
// data's set "demo" of two problems. The balls stand on the first problem's
// cells; a wrong answer shows the cross, the right one the tick and then the
// second problem's balls, where the first problem's right answer is wrong now;
// the last right answer sets "towers_done" and returns to the arcade, which
// ticks towers off. The first problem is the README's picture of the towers
// ("towers.png").

#include <array>

#include "framework/state/sections.h"
#include "tests/game/arcaderun.h"

namespace CV50::arcade {
namespace {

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
    uint32_t colour;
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
        EXPECT_LE(Distance(seen[i], problem[i / 2].colour), 24)
            << what << " ball " << i / 2 << (i % 2 ? " end" : " start") << ": " << std::hex << seen[i];
}

// The answer buttons answer_1 .. answer_4.
TStep Answer(int n) { return ClickAt("answer " + std::to_string(n), 150 + 100 * n, 470, 2); }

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
    Seen first{}, second{};
    TMark wrongFirst, rightFirst, formerRight, rightSecond;
    bool flagBeforeLast = true, flagSet = false, tickBefore = true, tickAfter = false;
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
    steps.push_back(Answer(3));
    steps.push_back(Mark("the right answer", seen.rightFirst));
    // The tick stays 0.6 s; then the board moves on.
    steps.push_back({"let the board move on", [](int since) { return since >= 60; }});
    steps.push_back(Shoot("the second problem", [&](const Pixels& frame) {
        seen.second = BallsAt(frame, kSecond);
        seen.flagBeforeLast = orvel::HasActiveFlag("towers_done");
    }));
    steps.push_back(Answer(3));
    steps.push_back(Mark("the first problem's answer now", seen.formerRight));
    steps.push_back(Answer(1));
    steps.push_back(Mark("the last right answer", seen.rightSecond));
    steps.push_back(WaitFor("arcade"));
    steps.push_back(Shoot("the arcade after", [&](const Pixels& frame) {
        seen.flagSet = orvel::HasActiveFlag("towers_done");
        orvel::Sprite* tick = LoadedScreen("arcade")->FindSprite("towers_tick");
        seen.tickAfter = tick != nullptr && tick->IsVisible();
        seen.tickPixel = ScreenAt(frame, 217, 325);
    }));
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
}

}  // namespace
}  // namespace CV50::arcade
