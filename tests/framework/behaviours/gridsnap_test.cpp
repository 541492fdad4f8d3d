// follow_sprite over a grid control's board: the piece follows the pointer,
// snaps to the nearest space it may move to while the pointer is over the
// drawn board, runs the snap list once per change of space, and follows
// freely off the board.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/behaviours/filter.h"
#include "framework/scene/gridcontrol.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/state/screenitemsfixture.h"

namespace orvel {
namespace {

class GridSnap : public test::ScreenItemsTest {
protected:
    void WriteAssets() override {
        // The board draws an opaque 400 x 300 image centred at (200, 150): its drawn
        // transform is what places the pointer on it.
        CV50::testimages::PngSpec png;
        png.width = 400;
        png.height = 300;
        png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        png.rows.assign(size_t(png.width * png.height * 4), 0xFF);
        std::filesystem::create_directories(Assets() / "board");
        ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / "board" / "board.png").string(), png));
        // Two rows of three spaces, 100 units apart; the middle of the top row is blocked.
        std::string sprites = R"(<static name="board" image="board.png" right="399" bottom="299" x="200" y="150"/>)";
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                sprites += test::Box("s" + std::to_string(r) + std::to_string(c), c * 100 + 100, r * 100 + 100, 10, 10);
        sprites += test::Box("piece", 0, 0, 10, 10);
        WriteScreen("board", sprites,
                    R"(<action_list name="snapped"><set_attribute attribute="snaps" value="+1"/></action_list>)"
                    R"(<action_list name="snap_once"><set_attribute attribute="snaps" value="+1"/>)"
                    R"(<detach_object sprite="piece" name="f"/></action_list>)"
                    R"(<grid_control sprite="board">)"
                    R"(<row><space sprite="s00"/><space sprite="s01" block="1"/><space sprite="s02"/></row>)"
                    R"(<row><space sprite="s10"/><space sprite="s11"/><space sprite="s12"/></row>)"
                    R"(<piece sprite="piece"/></grid_control>)");
    }
    Sprite* S(const char* name) const { return screen_->FindSprite(name); }
    // The pointer to a point, the board drawn, then one tick.
    void PointTo(float x, float y) {
        Move(screen_, x, y);
        S("board")->Draw();
        Tick();
    }
    float Snaps(const char* space) const { return S(space)->GetAttribute("snaps"); }

    Screen* screen_ = nullptr;
};

TEST_F(GridSnap, OverTheBoardThePieceSnapsAndTheListRunsOncePerSpace) {
    screen_ = PushLoaded("board");
    ASSERT_NE(screenitems::GridControl::FromSprite(S("board")), nullptr);
    ActionList::Run(TestList(R"(<l><attach_filter sprite="piece" filter="follow_sprite" name="f" follow_pointer="*" )"
                             R"(snap_to_grid="board" snap_actions="snapped"/></l>)"),
                    Context(screen_, S("piece")));
    struct Step {
        float x, y;
        const char* space;  // where the piece stands; null: at the pointer
        float s00, s02, s11;
    } steps[] = {
        // Near s00, twice: one snap.
        {105.0f, 110.0f, "s00", 1, 0, 0},
        {120.0f, 95.0f, "s00", 1, 0, 0},
        // Nearest the blocked s01: the nearest free space instead.
        {200.0f, 140.0f, "s11", 1, 0, 1},
        {290.0f, 104.0f, "s02", 1, 1, 1},
        // Off the board: the pointer, and no snap.
        {500.0f, 400.0f, nullptr, 1, 1, 1},
        // Back on the space snapped last: the list runs again, once.
        {300.0f, 100.0f, "s02", 1, 1, 1},
        {95.0f, 100.0f, "s00", 2, 1, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.x) + "," + std::to_string(step.y));
        PointTo(step.x, step.y);
        const FloatPoint at = S("piece")->GetPosition();
        const FloatPoint want = step.space ? S(step.space)->GetPosition() : FloatPoint(step.x, step.y);
        EXPECT_NEAR(at.x, want.x, 1.0f);
        EXPECT_NEAR(at.y, want.y, 1.0f);
        EXPECT_EQ(Snaps("s00"), step.s00);
        EXPECT_EQ(Snaps("s02"), step.s02);
        EXPECT_EQ(Snaps("s11"), step.s11);
    }
}

// A snap list that detaches its own filter: the piece takes that space and
// then stays; the filter is gone without a use after free (ASan).
TEST_F(GridSnap, ASnapListMayDetachItsOwnFilter) {
    screen_ = PushLoaded("board");
    ActionList::Run(TestList(R"(<l><attach_filter sprite="piece" filter="follow_sprite" name="f" follow_pointer="*" )"
                             R"(snap_to_grid="board" snap_actions="snap_once"/></l>)"),
                    Context(screen_, S("piece")));
    PointTo(105.0f, 110.0f);
    EXPECT_EQ(Snaps("s00"), 1);
    const FloatPoint at = S("piece")->GetPosition();
    EXPECT_NEAR(at.x, S("s00")->GetPosition().x, 1.0f);
    EXPECT_NEAR(at.y, S("s00")->GetPosition().y, 1.0f);
    PointTo(290.0f, 104.0f);
    PointTo(500.0f, 400.0f);
    EXPECT_EQ(Snaps("s02"), 0);
    EXPECT_NEAR(S("piece")->GetPosition().x, at.x, 1.0f);
    EXPECT_NEAR(S("piece")->GetPosition().y, at.y, 1.0f);
}

}  // namespace
}  // namespace orvel
