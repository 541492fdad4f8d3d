// The arcade's sides end to end: a side-match puzzle of two pieces, each with
// a coloured side on its four marks, inside eight border marks. A click turns a
// piece (its sides one mark on, clockwise); the turn is posted, so it shows on
// the frame after the click. One turn of the first piece and two of the second
// match every border mark: the banner and its "Solved!" line show for a
// moment, "sides_done" is set and the arcade ticks sides off.

#include <array>

#include "framework/state/sections.h"
#include "tests/game/arcaderun.h"

namespace CV50::arcade {
namespace {

constexpr uint32_t kRed = 0xFFE84A3Au;  // the side images' colours
constexpr uint32_t kBlue = 0xFF3A6AE8u;
constexpr uint32_t kYellow = 0xFFE8D03Au;
constexpr uint32_t kGreen = 0xFF3AB84Au;
constexpr uint32_t kTickGreen = 0xFF3AAA4Au;

// Piece p (1, 2) is centred at (250 or 550, 300); its marks lie 50 from the
// centre, the border's 110, in the order top, right, bottom, left.
constexpr int kDx[4] = {0, 1, 0, -1};
constexpr int kDy[4] = {-1, 0, 1, 0};
int PieceX(int piece) { return piece == 1 ? 250 : 550; }

using Colors = std::array<uint32_t, 4>;
Colors Marks(const Pixels& frame, int piece, int reach) {
    Colors out{};
    for (int i = 0; i < 4; ++i) out[i] = ScreenAt(frame, PieceX(piece) + reach * kDx[i], 300 + reach * kDy[i]);
    return out;
}
void ExpectColors(const Colors& seen, const Colors& expected, const char* what) {
    for (int i = 0; i < 4; ++i)
        EXPECT_LE(Distance(seen[i], expected[i]), 24) << what << " mark " << i << ": " << std::hex << seen[i];
}

struct TSidesSeen {
    Colors first{}, second{}, border1{}, border2{};
    Colors firstTurned{}, secondOnce{};
    bool flagAfterFirst = true, flagAfterSecondOnce = true;
    bool bannerShown = false, flagSet = false, tickBefore = true, tickAfter = false;
    uint32_t tickPixel = 0;
    TInstructionSeen top;
    TSolvedSeen solved;
};

TStep TurnPiece(int piece) {
    // The click, then one frame: the posted turn has been dispatched by the next one drawn.
    return ClickAt("turn piece_" + std::to_string(piece), PieceX(piece), 300, 1);
}

class GameSides : public ArcadeRunTest {
protected:
    GameSides() : ArcadeRunTest("hv_game_sides_") {}
};

TEST_F(GameSides, EachClickMovesAPiecesSidesOneMarkAndTheDesignedClicksSolveIt) {
    TSidesSeen seen;
    std::vector<TStep> steps = ToTheArcade();
    IntoGame(steps, "sides", 640, 200, seen.tickBefore);
    steps.push_back(ReadInstruction("sides", seen.top));
    steps.push_back(Shoot("the dealt pieces", [&](const Pixels& frame) {
        seen.first = Marks(frame, 1, 50);
        seen.second = Marks(frame, 2, 50);
        seen.border1 = Marks(frame, 1, 110);
        seen.border2 = Marks(frame, 2, 110);
    }));
    steps.push_back(TurnPiece(1));
    steps.push_back(Shoot("the first piece turned", [&](const Pixels& frame) {
        seen.firstTurned = Marks(frame, 1, 50);
        seen.flagAfterFirst = orvel::HasActiveFlag("sides_done");
    }));
    steps.push_back(TurnPiece(2));
    steps.push_back(Shoot("the second piece turned once", [&](const Pixels& frame) {
        seen.secondOnce = Marks(frame, 2, 50);
        seen.flagAfterSecondOnce = orvel::HasActiveFlag("sides_done");
    }));
    steps.push_back(TurnPiece(2));
    steps.push_back({"let the check run", [](int since) { return since >= 10; }});
    steps.push_back(Shoot("solved", [&](const Pixels&) {
        orvel::Sprite* banner = LoadedScreen("sides") ? LoadedScreen("sides")->FindSprite("banner") : nullptr;
        seen.bannerShown = banner != nullptr && banner->IsVisible();
        seen.flagSet = orvel::HasActiveFlag("sides_done");
    }));
    SeeSolvedMoment(steps, "sides", seen.solved);
    steps.push_back(WaitFor("arcade"));
    steps.push_back(Shoot("the arcade after", [&](const Pixels& frame) {
        orvel::Sprite* tick = LoadedScreen("arcade")->FindSprite("sides_tick");
        seen.tickAfter = tick != nullptr && tick->IsVisible();
        seen.tickPixel = ScreenAt(frame, 697, 145);
    }));
    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();

    // The screen says that a click turns a piece and when it is done.
    ExpectInstruction(seen.top, "sides", u"Sides", u"matches the border");

    // As dealt: the pieces' own sides, and the border's copies of the side pictures.
    ExpectColors(seen.first, {kGreen, kRed, kBlue, kYellow}, "first piece");
    ExpectColors(seen.second, {kRed, kBlue, kYellow, kGreen}, "second piece");
    ExpectColors(seen.border1, {kYellow, kGreen, kRed, kBlue}, "first border");
    ExpectColors(seen.border2, {kYellow, kGreen, kRed, kBlue}, "second border");
    // A frame after a click each side has moved one mark on; one turn matches
    // the first piece, the second still needs two.
    ExpectColors(seen.firstTurned, {kYellow, kGreen, kRed, kBlue}, "first piece turned");
    EXPECT_FALSE(seen.flagAfterFirst);
    ExpectColors(seen.secondOnce, {kGreen, kRed, kBlue, kYellow}, "second piece turned once");
    EXPECT_FALSE(seen.flagAfterSecondOnce);
    EXPECT_TRUE(seen.bannerShown);
    EXPECT_TRUE(seen.flagSet);
    ExpectSolvedMoment(seen.solved);
    EXPECT_FALSE(seen.tickBefore);
    EXPECT_TRUE(seen.tickAfter);
    EXPECT_LE(Distance(seen.tickPixel, kTickGreen), 24) << std::hex << seen.tickPixel;
}

}  // namespace
}  // namespace CV50::arcade
