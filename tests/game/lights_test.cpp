// The arcade's lights end to end: a 5 x 4 light puzzle given in data. Two
// lamps, one colour each: the top one sends red right, the one below it blue
// down; three mirrors, each turned a quarter by a click, bring them to their
// rings, which turn gold as a beam reaches them. A beam a mirror sends off the
// board ends in the mirror. The test follows the beams on the
// drawn frames (red along the top row, stopped at the first mirror until its
// second turn), counts the "ding" waves the newly lit cells play, and solves
// the puzzle: both arrivals set "lights_done" and the arcade ticks lights off.
// A mirror reflects on its silvered side only: each of its four quarter turns
// is drawn its own way (the lit half of the cell is the one the silvered side
// faces), and the beam it meets does what the drawing says.

#include <array>
#include <set>

#include "framework/sound/audio.h"
#include "framework/state/sections.h"
#include "tests/game/arcaderun.h"

namespace CV50::arcade {
namespace {

constexpr uint32_t kRed = 0xFFF02828u;   // lights.ols's red beam over the white beam pictures
constexpr uint32_t kBlue = 0xFF285AF0u;  // and its blue one
constexpr uint32_t kTickGreen = 0xFF3AAA4Au;
constexpr uint32_t kRing = 0xFFD0D0E0u;         // lights/destination.png's ring
constexpr uint32_t kRingReached = 0xFFFFD246u;  // lights.ols's ring_reached tint
// Frames a mirror's quarter turn (0.2 s) and its check take, with room to spare.
constexpr int kTurnFrames = 20;

// Cell (x, y) is centred at (200 + 100x, 130 + 100y).
int CentreX(int x) { return 200 + 100 * x; }
int CentreY(int y) { return 130 + 100 * y; }
uint32_t CellColor(const Pixels& frame, int x, int y) { return ScreenAt(frame, CentreX(x), CentreY(y)); }
// The left of a ring, off the beams that come in from above and the left.
uint32_t RingColor(const Pixels& frame, int x, int y) { return ScreenAt(frame, CentreX(x) - 31, CentreY(y)); }
bool Near(uint32_t a, uint32_t b) { return Distance(a, b) <= 24; }

// Every "ding" instance seen while the lights screen runs (held, so none is
// mistaken for a later one at the same address).
struct TDings {
    std::vector<orvel::SoundInstancePtr> seen;
    void Watch() {
        orvel::Wave* ding = orvel::FindWave("ding");
        if (ding == nullptr) return;
        for (const orvel::SoundInstancePtr& instance : ding->Instances()) {
            if (std::find(seen.begin(), seen.end(), instance) == seen.end()) seen.push_back(instance);
        }
    }
    int Count() const { return int(seen.size()); }
};

// Every step watches the dings before it runs.
std::vector<TStep> Watched(std::vector<TStep> steps, TDings& dings) {
    for (TStep& step : steps) {
        step.run = [run = std::move(step.run), &dings](int since) {
            dings.Watch();
            return run(since);
        };
    }
    return steps;
}

TStep TurnMirror(int x, int y) {
    return {"turn mirror cell_" + std::to_string(x) + "_" + std::to_string(y),
            [x, y](int since) { return Click(since, CentreX(x), CentreY(y)) && since >= kTurnFrames; }};
}

struct TLightsSeen {
    bool wavesDeclared = false;
    // The first frame: red along the top row up to the first mirror, blue down
    // from its own lamp to the second, which sends it off the board.
    uint32_t redLeaving = 0, behindSource = 0, red1 = 0, red2 = 0, firstMirror = 0, belowFirstMirror = 0;
    uint32_t blue1 = 0, belowRedLamp = 0, rightOfBlueLamp = 0, leftOfSecondMirror = 0;
    uint32_t redRingBefore = 0, blueRingBefore = 0, redRingReached = 0, blueRingReached = 0;
    int dingsAtStart = -1;
    // One turn of the first mirror: still blocked, nothing newly lit.
    uint32_t oneTurnBelow = 0;
    int dingsOneTurn = -1;
    bool flagAfterOneTurn = true;
    // Two turns: red down to its destination.
    uint32_t twoTurnsBelow = 0, redDestination = 0;
    int dingsTwoTurns = -1;
    bool flagAfterRed = true;
    // The second mirror: blue right to the third.
    uint32_t blueAlongRow = 0, blueDestinationBefore = 0;
    int dingsSecondMirror = -1;
    // The third mirror: blue arrives, solved.
    uint32_t blueDestination = 0;
    int dingsSolved = -1;
    bool bannerShown = false, flagSet = false;
    bool tickBefore = true, tickAfter = false;
    uint32_t tickPixel = 0;
    TInstructionSeen top;
    TSolvedSeen solved;
};

class GameLights : public ArcadeRunTest {
protected:
    GameLights() : ArcadeRunTest("hv_game_lights_") {}
};

TEST_F(GameLights, MirrorsTurnedBringBothBeamsHomeRingingEachNewlyLitCellOnce) {
    TLightsSeen seen;
    TDings dings;
    std::vector<TStep> steps = ToTheArcade();
    IntoGame(steps, "lights", 400, 200, seen.tickBefore);
    steps.push_back(ReadInstruction("lights", seen.top));
    steps.push_back(Shoot("the first evaluation", [&](const Pixels& frame) {
        seen.wavesDeclared = orvel::HasWave("ding");
        seen.dingsAtStart = dings.Count();
        // The half picture leaving the source reaches its right edge, not its left.
        seen.redLeaving = ScreenAt(frame, CentreX(0) + 40, CentreY(0));
        seen.behindSource = ScreenAt(frame, CentreX(0) - 40, CentreY(0));
        seen.red1 = CellColor(frame, 1, 0);
        seen.red2 = CellColor(frame, 2, 0);
        seen.firstMirror = CellColor(frame, 3, 0);
        seen.belowFirstMirror = CellColor(frame, 3, 1);
        seen.blue1 = CellColor(frame, 0, 1);
        seen.belowRedLamp = ScreenAt(frame, CentreX(0), CentreY(0) + 35);
        seen.rightOfBlueLamp = ScreenAt(frame, CentreX(0) + 35, CentreY(1));
        seen.leftOfSecondMirror = ScreenAt(frame, CentreX(0) - 35, CentreY(2));
        seen.redRingBefore = RingColor(frame, 3, 2);
        seen.blueRingBefore = RingColor(frame, 2, 3);
    }));
    steps.push_back(TurnMirror(3, 0));
    steps.push_back(Shoot("one turn", [&](const Pixels& frame) {
        seen.oneTurnBelow = CellColor(frame, 3, 1);
        seen.dingsOneTurn = dings.Count();
        seen.flagAfterOneTurn = orvel::HasActiveFlag("lights_done");
    }));
    steps.push_back(TurnMirror(3, 0));
    steps.push_back(Shoot("two turns", [&](const Pixels& frame) {
        seen.twoTurnsBelow = CellColor(frame, 3, 1);
        seen.redDestination = CellColor(frame, 3, 2);
        seen.redRingReached = RingColor(frame, 3, 2);
        seen.dingsTwoTurns = dings.Count();
        seen.flagAfterRed = orvel::HasActiveFlag("lights_done");
    }));
    steps.push_back(TurnMirror(0, 2));
    steps.push_back(Shoot("the second mirror", [&](const Pixels& frame) {
        seen.blueAlongRow = CellColor(frame, 1, 2);
        seen.blueDestinationBefore = CellColor(frame, 2, 3);
        seen.dingsSecondMirror = dings.Count();
    }));
    steps.push_back(TurnMirror(2, 2));
    steps.push_back(Shoot("solved", [&](const Pixels& frame) {
        orvel::Sprite* banner = LoadedScreen("lights") ? LoadedScreen("lights")->FindSprite("banner") : nullptr;
        seen.bannerShown = banner != nullptr && banner->IsVisible();
        seen.flagSet = orvel::HasActiveFlag("lights_done");
        seen.dingsSolved = dings.Count();
        seen.blueDestination = CellColor(frame, 2, 3);
        seen.blueRingReached = RingColor(frame, 2, 3);
    }));
    SeeSolvedMoment(steps, "lights", seen.solved);
    steps.push_back(WaitFor("arcade"));
    steps.push_back(Shoot("the arcade after", [&](const Pixels& frame) {
        orvel::Sprite* tick = LoadedScreen("arcade")->FindSprite("lights_tick");
        seen.tickAfter = tick != nullptr && tick->IsVisible();
        seen.tickPixel = ScreenAt(frame, 457, 145);
    }));
    if (!Play(Watched(std::move(steps), dings))) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();

    // The screen says that a click turns a mirror and where the beams must go.
    ExpectInstruction(seen.top, "lights", u"Lights", u"Click a mirror to turn it");

    EXPECT_TRUE(seen.wavesDeclared);
    // Red runs along the top row from the source's right edge and stops at the first mirror.
    EXPECT_TRUE(Near(seen.redLeaving, kRed)) << std::hex << seen.redLeaving;
    EXPECT_FALSE(Near(seen.behindSource, kRed)) << std::hex << seen.behindSource;
    EXPECT_TRUE(Near(seen.red1, kRed)) << std::hex << seen.red1;
    EXPECT_TRUE(Near(seen.red2, kRed)) << std::hex << seen.red2;
    EXPECT_FALSE(Near(seen.firstMirror, kRed)) << std::hex << seen.firstMirror;
    EXPECT_FALSE(Near(seen.belowFirstMirror, kRed)) << std::hex << seen.belowFirstMirror;
    EXPECT_TRUE(Near(seen.blue1, kBlue)) << std::hex << seen.blue1;
    // Each lamp sends its one colour.
    EXPECT_FALSE(Near(seen.belowRedLamp, kBlue)) << std::hex << seen.belowRedLamp;
    EXPECT_FALSE(Near(seen.rightOfBlueLamp, kRed)) << std::hex << seen.rightOfBlueLamp;
    // The second mirror sends blue left, off the board: it ends in the mirror.
    EXPECT_FALSE(Near(seen.leftOfSecondMirror, kBlue)) << std::hex << seen.leftOfSecondMirror;
    // The rings not reached yet.
    EXPECT_TRUE(Near(seen.redRingBefore, kRing)) << std::hex << seen.redRingBefore;
    EXPECT_TRUE(Near(seen.blueRingBefore, kRing)) << std::hex << seen.blueRingBefore;
    // The first evaluation lit two ringing cells: red's spaces.
    EXPECT_EQ(seen.dingsAtStart, 2);
    // One turn leaves the mirror blocking red: nothing new lit, no ding.
    EXPECT_FALSE(Near(seen.oneTurnBelow, kRed)) << std::hex << seen.oneTurnBelow;
    EXPECT_EQ(seen.dingsOneTurn, 2);
    EXPECT_FALSE(seen.flagAfterOneTurn);
    // The second sends red down through a space into its destination: two dings.
    EXPECT_TRUE(Near(seen.twoTurnsBelow, kRed)) << std::hex << seen.twoTurnsBelow;
    EXPECT_TRUE(Near(seen.redDestination, kRed)) << std::hex << seen.redDestination;
    EXPECT_EQ(seen.dingsTwoTurns, 4);
    // The ring red reached has turned gold.
    EXPECT_TRUE(Near(seen.redRingReached, Tinted(kRing, kRingReached))) << std::hex << seen.redRingReached;
    EXPECT_FALSE(seen.flagAfterRed);
    // The second mirror turns blue right along the third row; the third mirror still blocks it.
    EXPECT_TRUE(Near(seen.blueAlongRow, kBlue)) << std::hex << seen.blueAlongRow;
    EXPECT_FALSE(Near(seen.blueDestinationBefore, kBlue)) << std::hex << seen.blueDestinationBefore;
    EXPECT_EQ(seen.dingsSecondMirror, 5);
    // The third brings blue home: one ding more, both arrived, solved.
    EXPECT_TRUE(Near(seen.blueDestination, kBlue)) << std::hex << seen.blueDestination;
    EXPECT_EQ(seen.dingsSolved, 6);
    EXPECT_TRUE(Near(seen.blueRingReached, Tinted(kRing, kRingReached))) << std::hex << seen.blueRingReached;
    EXPECT_TRUE(seen.bannerShown);
    EXPECT_TRUE(seen.flagSet);
    ExpectSolvedMoment(seen.solved);
    EXPECT_FALSE(seen.tickBefore);
    EXPECT_TRUE(seen.tickAfter);
    EXPECT_TRUE(Near(seen.tickPixel, kTickGreen)) << std::hex << seen.tickPixel;
}

// The mirror picture's parts (lights/mirror.png): the lit half the silvered
// side faces, the dark back and the silvered stroke between them.
enum class Part { kFace, kBack, kStroke };
constexpr uint32_t kFace = 0xFF6A84B0u, kBack = 0xFF2A3040u, kStroke = 0xFFE8F0FFu;

Part PartOf(uint32_t pixel) {
    const int face = Distance(pixel, kFace), back = Distance(pixel, kBack), stroke = Distance(pixel, kStroke);
    if (face <= back && face <= stroke) return Part::kFace;
    return back <= stroke ? Part::kBack : Part::kStroke;
}

// One look at the top right mirror (cell_3_0): its four corners, off the beams'
// paths (below right, below left, above left, above right), and where the red
// beam, coming in from the left, goes from there.
struct TMirrorSeen {
    std::array<Part, 4> corners{};
    bool redIn = false, redUp = false, redDown = false, redBelow = false;
};
constexpr int kCornerSigns[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};

TMirrorSeen SeeMirror(const Pixels& frame) {
    TMirrorSeen seen;
    const int x = CentreX(3), y = CentreY(0);
    for (int i = 0; i < 4; ++i)
        seen.corners[size_t(i)] = PartOf(ScreenAt(frame, x + 25 * kCornerSigns[i][0], y + 25 * kCornerSigns[i][1]));
    seen.redIn = Near(ScreenAt(frame, x - 35, y), kRed);
    seen.redUp = Near(ScreenAt(frame, x, y - 35), kRed);
    seen.redDown = Near(ScreenAt(frame, x, y + 35), kRed);
    seen.redBelow = Near(CellColor(frame, 3, 1), kRed);
    return seen;
}

TEST_F(GameLights, EachQuarterTurnOfAMirrorIsDrawnItsOwnWayAndActsAsDrawn) {
    std::array<TMirrorSeen, 4> turns;
    bool tickBefore = true;
    std::vector<TStep> steps = ToTheArcade();
    IntoGame(steps, "lights", 400, 200, tickBefore);
    for (size_t turn = 0; turn < turns.size(); ++turn) {
        if (turn > 0) steps.push_back(TurnMirror(3, 0));
        steps.push_back(Shoot("turn " + std::to_string(turn),
                              [&turns, turn](const Pixels& frame) { turns[turn] = SeeMirror(frame); }));
    }
    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();

    std::set<int> faces;
    for (size_t turn = 0; turn < turns.size(); ++turn) {
        SCOPED_TRACE("turn " + std::to_string(turn));
        const TMirrorSeen& seen = turns[turn];
        // One corner lit, the opposite one dark, the stroke across the other two.
        int face = -1;
        for (int i = 0; i < 4; ++i) {
            if (seen.corners[size_t(i)] == Part::kFace) {
                EXPECT_EQ(face, -1) << "a second lit corner " << i;
                face = i;
            }
        }
        ASSERT_GE(face, 0);
        faces.insert(face);
        EXPECT_EQ(seen.corners[size_t((face + 2) % 4)], Part::kBack);
        EXPECT_EQ(seen.corners[size_t((face + 1) % 4)], Part::kStroke);
        EXPECT_EQ(seen.corners[size_t((face + 3) % 4)], Part::kStroke);
        // Red comes in from the left: the silvered side turned to the left sends
        // it up or down, to the side it faces; turned away it stops red outside.
        // Up leads off the board, so red sent up ends in the mirror.
        const bool facesLeft = kCornerSigns[face][0] < 0;
        const bool facesDown = kCornerSigns[face][1] > 0;
        EXPECT_EQ(seen.redIn, facesLeft);
        EXPECT_EQ(seen.redDown, facesLeft && facesDown);
        EXPECT_EQ(seen.redBelow, facesLeft && facesDown);
        EXPECT_FALSE(seen.redUp);
    }
    // Four turns, four pictures.
    EXPECT_EQ(faces.size(), 4u);
}

}  // namespace
}  // namespace CV50::arcade
