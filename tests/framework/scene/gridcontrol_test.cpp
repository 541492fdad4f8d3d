// The grid control made by a screen's element: which targets its rules allow,
// the actions a move runs on another piece, stepping, the nearest valid space
// and a piece sprite that goes before the grid does.
#include "framework/scene/gridcontrol.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/scene/attachedobject.h"
#include "tests/framework/state/screenitemsfixture.h"

namespace orvel {
namespace {

using screenitems::GridControl;

const char* const kSpaces[] = {"s00", "s01", "s02", "s03", "s10", "s11", "s12", "s13", "s20", "s21", "s22"};

// Three rows of four columns, 100 units apart; row 2 has a gap in column 3.
std::string Sprites() {
    std::string sprites = test::Box("board", 0, 0, 400, 300);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c)
            sprites += test::Box("s" + std::to_string(r) + std::to_string(c), c * 100 + 50, r * 100 + 50, 10, 10);
    }
    for (const char* piece : {"p1", "p2", "p3", "p4"}) sprites += test::Box(piece, 0, 0, 10, 10);
    return sprites;
}

std::string Grid(const std::string& rules) {
    return R"(<action_list name="jumped"><set_attribute attribute="hit" value="+1"/></action_list>)"
           R"(<grid_control sprite="board" collision="1">)"
           R"(<row><space sprite="s00"/><space sprite="s01" piece="p1"/><space sprite="s02"/>)"
           R"(<space sprite="s03" block="1"/></row>)"
           R"(<row><space sprite="s10"/><space sprite="s11"/><space sprite="s12"/><space sprite="s13"/></row>)"
           R"(<row><space sprite="s20"/><space sprite="s21"/><space sprite="s22"/><space sprite="gone"/></row>)"
           R"(<piece sprite="p1" collision="1"/><piece sprite="p2"/><piece sprite="p3"/><piece sprite="p4"/>)" +
           (rules.empty() ? std::string() : "<rules>" + rules + "</rules>") + "</grid_control>";
}

class GridControlTest : public test::ScreenItemsTest {
protected:
    void WriteAssets() override {
        WriteScreen("free", Sprites(), Grid(""));
        WriteScreen("row", Sprites(), Grid(R"(<row space="+1"/>)"));
        WriteScreen("jump", Sprites(),
                    Grid(R"(<valid_move><piece_actions column="-1" action_list="jumped"/>)"
                         R"(<and><column space="+2"/><space column="-1" occupied="1"/></and></valid_move>)"
                         R"(<valid_move><piece_actions column="-9" action_list="jumped"/>)"
                         R"(<and><column space="+3"/><row space="+0"/></and></valid_move>)"));
        WriteScreen("broken", Sprites(),
                    Grid(R"(<and><row space="+1"/></and><or/><valid_move/><space row="+5" occupied="0"/>)"
                         R"(<space column="=3" row="=2"/><bogus/>)"));
    }
    void TearDown() override {
        test::ScreenItemsTest::TearDown();
        EXPECT_EQ(GridControl::LiveCount(), 0u);
    }
    GridControl* Load(const char* name) {
        screen_ = PushLoaded(name);
        GridControl* grid = GridControl::FromSprite(S("board"));
        EXPECT_NE(grid, nullptr) << name;
        return grid;
    }
    Sprite* S(const char* name) const { return screen_->FindSprite(name); }
    // The spaces the piece may move to, in board order.
    std::string Targets(const GridControl& grid, const char* piece) const {
        std::string out;
        for (const char* space : kSpaces) {
            if (grid.IsValidMove(S(piece), S(space))) out += std::string(out.empty() ? "" : " ") + space;
        }
        return out;
    }

    Screen* screen_ = nullptr;
};

TEST_F(GridControlTest, RulesDecideTheValidTargets) {
    struct Case {
        const char* screen;
        const char* p1;
        const char* p2;
        const char* targets;
    };
    const Case cases[] = {
        // The row one up only; not even the piece's own space.
        {"row", "s01", nullptr, "s10 s11 s12 s13"},
        {"row", "s21", nullptr, ""},
        // Two columns right over an occupied space.
        {"jump", "s00", "s01", "s02"},
        {"jump", "s00", "s10", ""},
        // No rules: any free, unblocked space, and the piece's own.
        {"free", "s01", "s12", "s00 s01 s02 s10 s11 s13 s20 s21 s22"},
        // A one-child and, an empty or, a valid_move without a condition, a
        // space rule off the board and one on the gap: all false.
        {"broken", "s01", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " " + c.p1);
        GridControl* grid = Load(c.screen);
        ASSERT_NE(grid, nullptr);
        grid->Place(S(c.p1), S("p1"));
        if (c.p2) grid->Place(S(c.p2), S("p2"));
        EXPECT_EQ(Targets(*grid, "p1"), c.targets);
        // A sprite that is no piece may go to any free space.
        EXPECT_TRUE(grid->IsValidMove(S("s13"), S("s13")));
        EXPECT_FALSE(grid->IsValidMove(S("s13"), S(c.p1)));
        ClearScene();
    }
}

TEST_F(GridControlTest, TheBoardAsRead) {
    GridControl* grid = Load("free");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetRowCount(), 3);
    EXPECT_EQ(grid->GetColumnCount(), 4);
    // The space whose sprite is missing is not added; p1, declared twice, is one piece.
    EXPECT_EQ(grid->GetSpaceCount(), 11u);
    EXPECT_EQ(grid->GetPieceCount(), 4u);
    EXPECT_TRUE(grid->GetCollision());
    EXPECT_EQ(GridControl::FromSprite(S("s00")), nullptr);
    EXPECT_EQ(GridControl::FromSprite(nullptr), nullptr);
    EXPECT_EQ(S("board")->FindAttachedObject("grid_control")->GetData(), grid);
    const GridControl::Space* s12 = grid->SpaceAt(1, 2);
    ASSERT_NE(s12, nullptr);
    EXPECT_EQ(s12->sprite.Get(), S("s12"));
    EXPECT_EQ(grid->SpaceAt(2, 3), nullptr);
    EXPECT_EQ(grid->SpaceAt(-1, 0), nullptr);

    // Placing links both ways; either sprite finds both records.
    grid->Place(S("s12"), S("p1"));
    EXPECT_EQ(grid->FindPiece(S("s12")), grid->FindPiece(S("p1")));
    EXPECT_EQ(grid->FindSpace(S("p1")), s12);
    EXPECT_EQ(grid->SpaceSpriteOfPiece(S("p1")), S("s12"));
    // Moving on leaves the old space free.
    grid->Place(S("s13"), S("p1"));
    EXPECT_EQ(s12->piece, nullptr);
    EXPECT_EQ(grid->SpaceSpriteOfPiece(S("p1")), S("s13"));
    grid->LiftPiece(S("p1"));
    EXPECT_EQ(grid->SpaceSpriteOfPiece(S("p1")), nullptr);
    EXPECT_EQ(grid->SpaceAt(1, 3)->piece, nullptr);
    grid->Place(S("s13"), S("p2"));
    grid->ClearSpace(S("s13"));
    EXPECT_EQ(grid->FindPiece(S("s13")), nullptr);
    EXPECT_EQ(grid->FindSpace(S("p2")), nullptr);
    ClearScene();
}

TEST_F(GridControlTest, StepsNeighboursAndAnyMove) {
    GridControl* grid = Load("free");
    ASSERT_NE(grid, nullptr);
    grid->Place(S("s00"), S("p1"));
    EXPECT_TRUE(grid->CanMove(S("p1"), GridControl::kRight, 2));
    EXPECT_TRUE(grid->CanMove(S("p1"), GridControl::kUp, 2));
    EXPECT_TRUE(grid->CanMove(S("p1"), GridControl::kDown, 0));
    // Row 0 going down and column 0 going left leave the board.
    EXPECT_FALSE(grid->CanMove(S("p1"), GridControl::kDown, 1));
    EXPECT_FALSE(grid->CanMove(S("p1"), GridControl::kLeft, 1));
    int32_t row = 7;
    int32_t column = 7;
    EXPECT_FALSE(grid->Neighbour(*grid->SpaceAt(0, 0), GridControl::kDown, row, column));
    EXPECT_TRUE(grid->Neighbour(*grid->SpaceAt(0, 0), GridControl::kUp, row, column));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 0);
    EXPECT_FALSE(grid->Neighbour(*grid->SpaceAt(0, 0), 1.0f, row, column));
    // Both spaces must be valid: an occupied second one stops the move.
    grid->Place(S("s02"), S("p2"));
    EXPECT_TRUE(grid->CanMove(S("p1"), GridControl::kRight, 1));
    EXPECT_FALSE(grid->CanMove(S("p1"), GridControl::kRight, 2));
    EXPECT_EQ(grid->NeighbourSprite(S("p1"), GridControl::kUp), S("s10"));
    // The gap at the end of row 2 has no sprite.
    EXPECT_EQ(grid->NeighbourSprite(S("s22"), GridControl::kRight), nullptr);
    // Without rules no move counts.
    EXPECT_FALSE(grid->HasAnyMove());
    ClearScene();

    grid = Load("row");
    ASSERT_NE(grid, nullptr);
    // p1 on the top row has nowhere to go; p2 has the free spaces of row 2.
    grid->Place(S("s21"), S("p1"));
    EXPECT_FALSE(grid->HasAnyMove());
    grid->Place(S("s11"), S("p2"));
    grid->Place(S("s20"), S("p3"));
    EXPECT_TRUE(grid->HasAnyMove());
    grid->Place(S("s22"), S("p4"));
    EXPECT_FALSE(grid->HasAnyMove());
    ClearScene();
}

TEST_F(GridControlTest, AJumpRunsThePieceActionsOnTheJumpedPiece) {
    GridControl* grid = Load("jump");
    ASSERT_NE(grid, nullptr);
    grid->Place(S("s00"), S("p1"));
    grid->Place(S("s01"), S("p2"));
    grid->RunPieceActions(S("p1"), S("s02"));
    EXPECT_EQ(S("p2")->GetAttribute("hit"), 1.0f);
    EXPECT_EQ(S("p1")->GetAttribute("hit"), 0.0f);
    // Not a valid move: nothing runs; a rule whose acted-on place is off the board runs nothing.
    grid->RunPieceActions(S("p1"), S("s11"));
    grid->RunPieceActions(S("p1"), S("s03"));
    EXPECT_EQ(S("p2")->GetAttribute("hit"), 1.0f);
    ClearScene();
}

TEST_F(GridControlTest, TheNearestValidSpace) {
    GridControl* grid = Load("free");
    ASSERT_NE(grid, nullptr);
    grid->Place(S("s00"), S("p1"));
    const FloatPoint d = screen_->GetDisplayPerLayer();
    auto nearest = [&](float x, float y, const char* piece) {
        Layer* out = nullptr;
        Sprite* s = grid->NearestValidSpace(FloatPoint(x * d.x, y * d.y), S(piece), &out);
        EXPECT_EQ(out, screen_);
        return s;
    };
    EXPECT_EQ(nearest(140, 260, "p1"), S("s21"));
    // Halfway between two spaces: the first in board order.
    EXPECT_EQ(nearest(200, 50, "p1"), S("s01"));
    // Its own space is valid.
    EXPECT_EQ(nearest(40, 40, "p1"), S("s00"));
    // The blocked space is passed over.
    EXPECT_EQ(nearest(350, 40, "p1"), S("s02"));
    ClearScene();

    grid = Load("broken");
    ASSERT_NE(grid, nullptr);
    grid->Place(S("s00"), S("p1"));
    EXPECT_EQ(nearest(140, 260, "p1"), S("p1"));
    ClearScene();
}

TEST_F(GridControlTest, APieceSpriteDestroyedIsPassedOver) {
    GridControl* grid = Load("jump");
    ASSERT_NE(grid, nullptr);
    grid->Place(S("s00"), S("p1"));
    grid->Place(S("s01"), S("p2"));
    Sprite* p2 = S("p2");
    screen_->RemoveSprite(p2);
    delete p2;
    // The jumped piece's record stays on its space; its actions have no sprite to run on.
    grid->RunPieceActions(S("p1"), S("s02"));
    EXPECT_TRUE(grid->IsValidMove(S("p1"), S("s02")));
    EXPECT_EQ(grid->FindPiece(nullptr), nullptr);
    EXPECT_TRUE(grid->HasAnyMove());
    EXPECT_EQ(grid->NearestValidSpace(FloatPoint(0, 0), S("p1"), nullptr), S("s02"));
    ClearScene();
}

}  // namespace
}  // namespace orvel
