// The side-match puzzle on screens loaded through the real loader: turns by
// the posted rotate event, linked pairs compared by type, and the data it
// skips (marks without a marker, a missing border or pieces list).
#include <gtest/gtest.h>

#include <string>

#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/puzzles/solveitems/sidematchpuzzle.h"
#include "framework/scene/marker.h"
#include "tests/framework/puzzles/puzzlefixture.h"

namespace orvel::test {
namespace {

// Markers on a row, 100 apart; sides and pieces plain sprites.
const char* const kSideSprites =
    R"(<marker name="bN" x="0" y="0"/><marker name="m1" x="100" y="0"/><marker name="m2" x="200" y="0"/>
       <marker name="m3" x="300" y="0"/><marker name="m4" x="400" y="0"/><marker name="m5" x="500" y="0"/>
       <marker name="m6" x="600" y="0"/><plain name="s0"/><plain name="s1"/><plain name="s2"/><plain name="s3"/>
       <plain name="s4"/><plain name="s5"/><plain name="s6"/><plain name="p1"/><plain name="p2"/>)";

// p1 turns two pieces (m1-m3 and m5-m6); p2 a piece of one mark. m1 is linked to the border.
std::string SidePuzzle(const char* borderType) {
    return std::string(R"(<solve_state><side_match_puzzle>
        <border><mark mark="bN" sprite="s0" type=")") +
           borderType + R"(" link="m2"/></border>
        <pieces>
          <piece sprite="p1"><mark mark="m1" sprite="s1" type="red" link="bN"/>
            <mark mark="m2" sprite="s2" type="blue"/><mark mark="m3" sprite="s3" type="green"/></piece>
          <piece sprite="p2"><mark mark="m4" sprite="s4" type="x"/></piece>
          <piece sprite="p1"><mark mark="m5" sprite="s5" type="a"/><mark mark="m6" sprite="s6" type="b"/></piece>
          <piece sprite="p1"><mark mark="ghost" sprite="s6" type="q"/></piece>
        </pieces></side_match_puzzle></solve_state>)";
}

class SideMatch : public PuzzleScreenTest {
protected:
    void WriteAssets() override {
        WriteScreen("sides", kSideSprites, SidePuzzle("red"));
        WriteScreen("lettercase", kSideSprites, SidePuzzle("Red"));
        WriteScreen("nolinks", kSideSprites, R"(<solve_state><side_match_puzzle><pieces>
            <piece sprite="p1"><mark mark="m1" sprite="s1" type="red"/><mark mark="m2" sprite="s2" type="blue"/>
            </piece></pieces></side_match_puzzle></solve_state>)");
        WriteScreen("bare", kSideSprites, R"(<solve_state><side_match_puzzle/></solve_state>)");
        WriteAsset("gamedata.ols", "<gamedata/>");
    }
    static float X(Screen* screen, const char* sprite) { return screen->FindSprite(sprite)->GetPosition().x; }
    static void Rotate(Screen* screen, const char* piece) {
        EventRotateSideMatch::Post(EventRotateSideMatchArgListType(screen->FindSprite(piece)));
        Dispatcher::Instance().ProcessQueue();
    }
};

TEST_F(SideMatch, ATurnMovesEverySideOfThePieceOneMarkOnAtTheNextDispatch) {
    Screen* screen = Visit("sides");
    EXPECT_TRUE(screen->EvaluateSolveStates());
    // Nothing counts: the state's result follows the puzzle alone.
    EXPECT_EQ(screen->GetSolveTotal(), 0);
    EXPECT_EQ(screen->GetSolveFound(), 0);
    // The border marker shows its side.
    EXPECT_EQ(static_cast<sprites::Marker*>(screen->FindSprite("bN"))->GetTarget(), screen->FindSprite("s0"));
    // The mark without a marker is skipped.
    EXPECT_EQ(LogCount("Warning"), 1);
    EXPECT_EQ(LogCount("no marker ghost"), 1);

    EventRotateSideMatch::Post(EventRotateSideMatchArgListType(screen->FindSprite("p1")));
    EXPECT_EQ(X(screen, "s1"), 0.0f);
    Dispatcher::Instance().ProcessQueue();
    EXPECT_EQ(X(screen, "s1"), 200.0f);
    EXPECT_EQ(X(screen, "s2"), 300.0f);
    EXPECT_EQ(X(screen, "s3"), 100.0f);
    // Both pieces of the sprite turned.
    EXPECT_EQ(X(screen, "s5"), 600.0f);
    EXPECT_EQ(X(screen, "s6"), 500.0f);
    // m1 now shows green beside the red border.
    EXPECT_FALSE(screen->EvaluateSolveStates());
    Rotate(screen, "p1");
    EXPECT_FALSE(screen->EvaluateSolveStates());
    Rotate(screen, "p1");
    EXPECT_EQ(X(screen, "s1"), 100.0f);
    EXPECT_TRUE(screen->EvaluateSolveStates());
    EXPECT_EQ(X(screen, "s4"), 0.0f);
}

TEST_F(SideMatch, APieceOfOneMarkKeepsItsSideOnItsMarker) {
    Screen* screen = Visit("sides");
    Rotate(screen, "p2");
    EXPECT_EQ(X(screen, "s4"), 400.0f);
    Rotate(screen, "p2");
    EXPECT_EQ(X(screen, "s4"), 400.0f);
    EXPECT_EQ(X(screen, "s1"), 0.0f);
}

TEST_F(SideMatch, TypesCompareWithTheirLetterCase) {
    Screen* screen = Visit("lettercase");
    EXPECT_FALSE(screen->EvaluateSolveStates());
}

TEST_F(SideMatch, WithoutLinksOrDataThePuzzleIsSolved) {
    for (const char* name : {"nolinks", "bare"}) {
        Screen* screen = Visit(name);
        EXPECT_TRUE(screen->EvaluateSolveStates()) << name;
        EXPECT_EQ(screen->GetSolveTotal(), 0) << name;
        Rotate(screen, "p1");
        EXPECT_TRUE(screen->EvaluateSolveStates()) << name;
    }
    EXPECT_EQ(LogCount("Warning"), 0);
}

TEST_F(SideMatch, APieceSpriteGoneBeforeTheDispatchTurnsNothing) {
    Screen* screen = Visit("sides");
    Sprite* piece = screen->FindSprite("p1");
    EventRotateSideMatch::Post(EventRotateSideMatchArgListType(piece));
    ASSERT_TRUE(screen->RemoveSprite(piece));
    delete piece;
    Dispatcher::Instance().ProcessQueue();
    EXPECT_EQ(X(screen, "s1"), 0.0f);
    EXPECT_EQ(X(screen, "s5"), 0.0f);
    EXPECT_TRUE(screen->EvaluateSolveStates());
}

}  // namespace
}  // namespace orvel::test
