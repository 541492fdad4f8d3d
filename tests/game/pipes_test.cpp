// The arcade's pipes end to end: from the title's puzzles button to the
// arcade and its pipes, a 4 x 4 rotate-block puzzle given in data. The angles
// the puzzle scrambled (the same every run) are read back from the blocks'
// sprites; the test turns the blocks to their designed angles with clicks, the
// first destination's path first, and follows the blocks' colours on the
// drawn frames: the source lit, a destination dim until its path is whole.
// Solved, the banner and its "Solved!" line show for a moment, "pipes_done" is
// set and the arcade ticks pipes off.
// Then quitting: the solve (which saves nothing) ended by each way of quitting,
// and the room's key taken before SIGTERM, are there at the next start.

#include <signal.h>

#include <array>
#include <numbers>

#include "framework/puzzles/solveitems/rotategrid.h"
#include "framework/state/inventorysections.h"
#include "framework/state/profile.h"
#include "framework/state/sections.h"
#include "framework/state/tokensections.h"
#include "tests/game/arcaderun.h"

namespace CV50::arcade {
namespace {

using namespace orvel::rotateblock;

constexpr uint32_t kPipe = 0xFFF4F4F4u;
constexpr uint32_t kLit = 0xFFFFC83Cu;  // pipes.ols's light_block
constexpr uint32_t kDim = 0xFF6E788Cu;  // and dim_block
// Frames a click's quarter turn (0.2 s) and its check take, with room to spare.
constexpr int kTurnFrames = 20;

// The grid as pipes.ols gives it, and the designed angles (quarters) that
// solve it. Block (x, y) is the sprite pipe_x_y, centred at (250 + 100x, 150 + 100y).
constexpr int kSize = 4;
constexpr int32_t N = kNone;
constexpr std::array<std::array<int32_t, kSize>, kSize> kTypes = {{
    {kAngle, kSource, N, kLine},
    {kLine, kLine, kAngle, N},
    {kAngle, kJoint, kLine, kAngle},
    {kDestination, kLine, N, kDestination},
}};
struct Cell {
    int x, y, quarter;
};
// Source to the first destination (3, 0), then on from the joint to the second (3, 3).
constexpr Cell kFirstPath[] = {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {2, 0, 0}, {3, 0, 1}};
constexpr Cell kSecondPath[] = {{2, 2, 0}, {2, 3, 3}, {3, 3, 1}};

int CentreX(int x) { return 250 + 100 * x; }
int CentreY(int y) { return 150 + 100 * y; }

orvel::Sprite* Block(int x, int y) {
    orvel::Layer* pipes = LoadedScreen("pipes");
    if (pipes == nullptr) return nullptr;
    // The puzzle renames its sprites after their types: find them by place.
    for (orvel::Sprite* sprite : pipes->GetSprites()) {
        const auto at = sprite->GetPosition();
        if (int(at.x) == CentreX(x) && int(at.y) == CentreY(y)) return sprite;
    }
    return nullptr;
}

int QuarterAt(int x, int y) {
    orvel::Sprite* sprite = Block(x, y);
    return sprite != nullptr ? QuarterOf(sprite->GetAngle()) : -1;
}

// Clicks a block needs to reach its designed angle (a line looks the same half a turn on).
int TurnsFor(const Cell& cell) {
    const int now = QuarterAt(cell.x, cell.y);
    const int turns = (cell.quarter - now + 4) & 3;
    return kTypes[cell.x][cell.y] == kLine ? turns & 1 : turns;
}

// The puzzle's own rule, on the angles read back: which blocks the source reaches.
std::array<std::array<bool, kSize>, kSize> Reached() {
    std::array<std::array<bool, kSize>, kSize> reached{};
    auto opens = [](int x1, int y1, int x2, int y2) {
        if (x2 < 0 || y2 < 0 || x2 >= kSize || y2 >= kSize) return false;
        if (kTypes[x1][y1] == kNone || kTypes[x2][y2] == kNone) return false;
        const uint8_t side = y2 < y1 ? kUp : y2 > y1 ? kDown : x2 > x1 ? kRight : kLeft;
        const int q = QuarterAt(x1, y1);
        return q >= 0 && (Openings(kTypes[x1][y1], q) & side) != 0;
    };
    std::vector<std::pair<int, int>> open{{0, 1}};
    while (!open.empty()) {
        const auto [x, y] = open.back();
        open.pop_back();
        if (reached[x][y]) continue;
        reached[x][y] = true;
        for (const auto& [nx, ny] : {std::pair{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}})
            if (opens(x, y, nx, ny) && opens(nx, ny, x, y) && !reached[nx][ny]) open.emplace_back(nx, ny);
    }
    return reached;
}

// Clicks on one block, each followed by its turn.
TStep Turn(int x, int y, std::function<int()> count) {
    int turns = -1, done = 0, start = 0;
    return {"turn pipe_" + std::to_string(x) + "_" + std::to_string(y), [=](int since) mutable {
                if (turns < 0) turns = count(), done = 0, start = since;
                if (done == turns) {
                    turns = -1;
                    return true;
                }
                if (since - start < kTurnFrames) {
                    Click(since - start, CentreX(x), CentreY(y));
                    return false;
                }
                ++done;
                start = since;
                return false;
            }};
}

void TurnPath(std::vector<TStep>& steps, const Cell* begin, const Cell* end) {
    for (const Cell* c = begin; c != end; ++c) {
        const Cell cell = *c;
        steps.push_back(Turn(cell.x, cell.y, [cell] { return TurnsFor(cell); }));
    }
}

// The ends (the pump and the cups) whose one opening faces a block of the board.
int EndsFacingTheBoard() {
    int facing = 0;
    for (int x = 0; x < kSize; ++x) {
        for (int y = 0; y < kSize; ++y) {
            if (kTypes[x][y] != kSource && kTypes[x][y] != kDestination) continue;
            const uint8_t side = Openings(kTypes[x][y], QuarterAt(x, y));
            const int nx = x + (side == kRight) - (side == kLeft), ny = y + (side == kDown) - (side == kUp);
            if (nx >= 0 && ny >= 0 && nx < kSize && ny < kSize && kTypes[nx][ny] != kNone) ++facing;
        }
    }
    return facing;
}

uint32_t BlockColor(const Pixels& frame, int x, int y) { return ScreenAt(frame, CentreX(x), CentreY(y)); }

struct TPipesSeen {
    bool scrambledUnsolved = false;
    int endsFacingTheBoard = 0;
    int secondPathTurns = 0;
    uint32_t source = 0, firstDestination = 0, secondDestination = 0;
    uint32_t firstLit = 0, secondWhileFirstLit = 0, turnedAway = 0, turnedBack = 0;
    uint32_t firstSolved = 0, secondSolved = 0;
    bool tickBefore = true, bannerShown = false, flagSet = false, tickAfter = false;
    uint32_t banner = 0, tickPixel = 0, arcadeTickPlace = 0;
    TInstructionSeen top;
    TSolvedSeen solved;
};

class GamePipes : public ArcadeRunTest {
protected:
    GamePipes() : ArcadeRunTest("hv_game_pipes_") {}
};

TEST_F(GamePipes, TurnedToTheDesignedAnglesLightsBothDestinationsAndTicksTheArcade) {
    TPipesSeen seen;
    std::vector<TStep> steps = ToTheArcade();
    steps.push_back(Shoot("the arcade before", [&](const Pixels& frame) {
        orvel::Sprite* tick = LoadedScreen("arcade")->FindSprite("pipes_tick");
        seen.tickBefore = tick == nullptr || tick->IsVisible();
        seen.arcadeTickPlace = ScreenAt(frame, 217, 145);
    }));
    steps.push_back(ClickAt("click pipes", 160, 200));
    steps.push_back(WaitFor("pipes"));
    steps.push_back(ReadInstruction("pipes", seen.top));
    steps.push_back(Shoot("the scrambled puzzle", [&](const Pixels& frame) {
        const auto reached = Reached();
        seen.scrambledUnsolved = !(reached[3][0] && reached[3][3]);
        seen.endsFacingTheBoard = EndsFacingTheBoard();
        // Beside the pump's grey middle.
        seen.source = ScreenAt(frame, CentreX(0) + 18, CentreY(1));
        seen.firstDestination = BlockColor(frame, 3, 0);
        seen.secondDestination = BlockColor(frame, 3, 3);
    }));
    TurnPath(steps, std::begin(kFirstPath), std::end(kFirstPath));
    steps.push_back(Shoot("the first path whole", [&](const Pixels& frame) {
        seen.firstLit = BlockColor(frame, 3, 0);
        seen.secondWhileFirstLit = BlockColor(frame, 3, 3);
        for (const Cell& cell : kSecondPath) seen.secondPathTurns += TurnsFor(cell);
    }));
    // One more turn of the angle block on that path breaks it; three more mend it.
    steps.push_back(Turn(2, 0, [] { return 1; }));
    steps.push_back(Shoot("turned away", [&](const Pixels& frame) { seen.turnedAway = BlockColor(frame, 3, 0); }));
    steps.push_back(Turn(2, 0, [] { return 3; }));
    steps.push_back(Shoot("turned back", [&](const Pixels& frame) { seen.turnedBack = BlockColor(frame, 3, 0); }));
    TurnPath(steps, std::begin(kSecondPath), std::end(kSecondPath));
    steps.push_back(Shoot("solved", [&](const Pixels& frame) {
        orvel::Sprite* banner = LoadedScreen("pipes") ? LoadedScreen("pipes")->FindSprite("banner") : nullptr;
        seen.bannerShown = banner != nullptr && banner->IsVisible();
        // The star at the banner's left end.
        seen.banner = ScreenAt(frame, 256, 300);
        seen.flagSet = orvel::HasActiveFlag("pipes_done");
        seen.firstSolved = BlockColor(frame, 3, 0);
        seen.secondSolved = BlockColor(frame, 3, 3);
    }));
    SeeSolvedMoment(steps, "pipes", seen.solved);
    steps.push_back(WaitFor("arcade"));
    steps.push_back(Shoot("the arcade after", [&](const Pixels& frame) {
        orvel::Sprite* tick = LoadedScreen("arcade")->FindSprite("pipes_tick");
        seen.tickAfter = tick != nullptr && tick->IsVisible();
        seen.tickPixel = ScreenAt(frame, 217, 145);
    }));
    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();

    // The screen says that a click turns a pipe and what to join.
    ExpectInstruction(seen.top, "pipes", u"Pipes", u"join the pump on the left to both cups");

    // The scramble left the puzzle unsolved; the source is lit, the destinations dim.
    EXPECT_TRUE(seen.scrambledUnsolved);
    // The scramble turns no end off the board: the pump and both cups face a pipe.
    EXPECT_EQ(seen.endsFacingTheBoard, 3);
    EXPECT_LE(Distance(seen.source, Tinted(kPipe, kLit)), 24);
    EXPECT_LE(Distance(seen.firstDestination, Tinted(kPipe, kDim)), 24);
    EXPECT_LE(Distance(seen.secondDestination, Tinted(kPipe, kDim)), 24);
    // The first path whole lights its destination; the second still needed
    // turns then (else the puzzle would have been solved there).
    EXPECT_LE(Distance(seen.firstLit, Tinted(kPipe, kLit)), 24);
    EXPECT_LE(Distance(seen.secondWhileFirstLit, Tinted(kPipe, kDim)), 24);
    EXPECT_GT(seen.secondPathTurns, 0);
    EXPECT_LE(Distance(seen.turnedAway, Tinted(kPipe, kDim)), 24);
    EXPECT_LE(Distance(seen.turnedBack, Tinted(kPipe, kLit)), 24);
    // Solved: both destinations lit, the banner over the grid, the flag set.
    EXPECT_LE(Distance(seen.firstSolved, Tinted(kPipe, kLit)), 24);
    EXPECT_LE(Distance(seen.secondSolved, Tinted(kPipe, kLit)), 24);
    EXPECT_TRUE(seen.bannerShown);
    EXPECT_LE(Distance(seen.banner, 0xFFFFF8E0u), 24);
    EXPECT_TRUE(seen.flagSet);
    ExpectSolvedMoment(seen.solved);
    // The arcade's tick: absent on the first visit, shown once pipes is done.
    EXPECT_FALSE(seen.tickBefore);
    EXPECT_GT(Distance(seen.arcadeTickPlace, 0xFF3AAA4Au), 40);
    EXPECT_TRUE(seen.tickAfter);
    EXPECT_LE(Distance(seen.tickPixel, 0xFF3AAA4Au), 24);
}

// ---- quitting keeps what was done ----

// The stored player "Ann", made and saved once the stored players are read
// back (before the first screen), as the profiles screen's New and Play make her.
TStep MakeAnn() {
    return {"make Ann", [](int) {
                if (LoadedScreen("intro") == nullptr && LoadedScreen("title") == nullptr) return false;
                orvel::CreateProfile(0, u"Ann");
                orvel::SelectProfile(0);
                orvel::ActivateProfile(0);
                orvel::SaveProfiles();
                return true;
            }};
}

// The ways a player ends a session, each with the line its log names it by.
struct TQuitWay {
    const char* name;
    int signal;  // 0: the window's close, answered yes
    const char* logLine;
};

const TQuitWay kQuitWays[] = {
    {"CloseAnsweredYes", 0, "Window closed"},
    {"Sigterm", SIGTERM, "Quit requested by SIGTERM"},
    {"Sigint", SIGINT, "Quit requested by SIGINT"},
    {"Sighup", SIGHUP, "Quit requested by SIGHUP"},
};

// Ends the session that way; the steps after it never run (the run ends).
void QuitBy(std::vector<TStep>& steps, const TQuitWay& way) {
    if (way.signal == 0) {
        // The question comes over the topmost slot; its "yes" stands at (310, 350).
        steps.push_back({"close the window", [](int since) {
                             if (since == 0) gamerun::PushClose();
                             return gamerun::Topmost("confirm") != nullptr;
                         }});
        steps.push_back(ClickAt("click yes", 310, 350));
    } else {
        steps.push_back({"raise the signal", [signal = way.signal](int) { return raise(signal) == 0; }});
    }
    steps.push_back({"wait for the end", [](int) { return false; }});
}

class GameQuitKeeps : public ArcadeRunTest, public ::testing::WithParamInterface<TQuitWay> {
protected:
    GameQuitKeeps() : ArcadeRunTest("hv_game_quitkeeps_") {}
    // A second start in the same folders through the steps.
    bool PlayAgain(std::vector<TStep> steps) {
        Script() = TScript();
        Script().steps = std::move(steps);
        return TGameRunTest::PlayAgain(&Draw, &Update);
    }
};

// Pipes solved through clicks, its tick shown, then the session ends with no
// save after the solve: the next start's arcade shows the tick.
TEST_P(GameQuitKeeps, ASolvedPuzzleIsTickedAtTheNextStart) {
    const TQuitWay& way = GetParam();
    bool tickBeforeQuit = false, tickNextStart = false;
    std::vector<TStep> steps = {MakeAnn()};
    for (TStep& step : ToTheArcade()) steps.push_back(std::move(step));
    steps.push_back(ClickAt("click pipes", 160, 200));
    steps.push_back(WaitFor("pipes"));
    TurnPath(steps, std::begin(kFirstPath), std::end(kFirstPath));
    TurnPath(steps, std::begin(kSecondPath), std::end(kSecondPath));
    steps.push_back(WaitFor("arcade"));
    steps.push_back(Until(
        "the tick shown", [] { return LoadedScreen("arcade")->FindSprite("pipes_tick")->IsVisible(); },
        [&] { tickBeforeQuit = LoadedScreen("arcade")->FindSprite("pipes_tick")->IsVisible(); }));
    QuitBy(steps, way);
    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";
    EXPECT_FALSE(Script().gaveUp) << "stuck at " << Script().StuckAt() << "\n" << log_;
    EXPECT_EQ(exitCode_, 0) << log_;
    EXPECT_TRUE(tickBeforeQuit);
    // One line names the way it ended, and no other way.
    EXPECT_NE(log_.find(way.logLine), std::string::npos) << log_;
    EXPECT_EQ(log_.find("Quit button"), std::string::npos) << log_;
    EXPECT_NE(log_.find("Profiles saved at exit"), std::string::npos) << log_;
    EXPECT_EQ(log_.find("ERROR"), std::string::npos) << log_;

    std::vector<TStep> again = ToTheArcade();
    again.push_back(Shoot("the arcade", [&](const Pixels&) {
        tickNextStart = LoadedScreen("arcade")->FindSprite("pipes_tick")->IsVisible();
    }));
    ASSERT_TRUE(PlayAgain(std::move(again)));
    ExpectCleanRun();
    EXPECT_TRUE(tickNextStart);
    // The game's own end, as the ending's quit button gives it.
    EXPECT_NE(log_.find("Quit button"), std::string::npos) << log_;
}

INSTANTIATE_TEST_SUITE_P(Ways, GameQuitKeeps, ::testing::ValuesIn(kQuitWays),
                         [](const ::testing::TestParamInfo<TQuitWay>& info) { return std::string(info.param.name); });

// The room's key taken, then SIGTERM: the next start goes on in the room,
// with the key and its ten tokens in Ann's keeping.
TEST_F(GameQuitKeeps, TheRoomsKeyTakenIsKeptOverSigterm) {
    std::u16string savedScreen;
    uint32_t keys = 0, tokens = 0;
    std::vector<TStep> steps = {MakeAnn()};
    steps.push_back({"through the intro", [walk = gamerun::TGameWalk()](int) mutable { return walk.ThroughIntro(); }});
    steps.push_back(WaitFor("title", 70));
    steps.push_back(ClickSprite("title", "play"));
    steps.push_back(WaitFor("profiles"));
    steps.push_back(ClickSprite("profiles", "play"));
    steps.push_back(WaitFor("room", 30));
    steps.push_back(ClickSprite("room", "key"));
    // The pickup's list has run once the key is in the inventory.
    bool keyTaken = false;
    steps.push_back(Until(
        "the key taken",
        [] {
            orvel::profilesections::Inventory* inventory = orvel::GetInventorySection();
            return inventory != nullptr && inventory->GetCount("key", false) == 1;
        },
        [&] { keyTaken = orvel::GetInventorySection()->GetCount("key", false) == 1; }));
    QuitBy(steps, kQuitWays[1]);
    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";
    EXPECT_FALSE(Script().gaveUp) << "stuck at " << Script().StuckAt() << "\n" << log_;
    EXPECT_TRUE(keyTaken);
    EXPECT_NE(log_.find("Quit requested by SIGTERM"), std::string::npos) << log_;

    std::vector<TStep> again;
    again.push_back({"through the intro", [walk = gamerun::TGameWalk()](int) mutable { return walk.ThroughIntro(); }});
    again.push_back(WaitFor("title", 70));
    again.push_back(ClickSprite("title", "play"));
    again.push_back(WaitFor("profiles"));
    again.push_back(Shoot("the profiles screen", [&](const Pixels&) {
        if (auto* text = orvel::AsString(LoadedScreen("profiles")->FindSprite("saved_screen")))
            text->GetText(savedScreen);
        if (orvel::profilesections::Inventory* inventory = orvel::GetInventorySection())
            keys = inventory->GetCount("key", false);
        if (orvel::profilesections::Tokens* purse = orvel::GetTokensSection()) tokens = purse->Available();
    }));
    ASSERT_TRUE(PlayAgain(std::move(again)));
    ExpectCleanRun();
    EXPECT_EQ(keys, 1u);
    EXPECT_EQ(tokens, 10u);
    EXPECT_EQ(savedScreen, u"Play leads to: The study") << CV50::WideToUtf8(savedScreen).CStr();
}

}  // namespace
}  // namespace CV50::arcade
