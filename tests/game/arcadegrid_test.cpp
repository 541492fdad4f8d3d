// The arcade's grid as a player sees it, from the title's puzzles button: six
// tiles in three even columns and two even rows, all on the screen, each with
// its game's name drawn below it (glyph pixels in the names' colour in the
// label's box, and none between the tiles' columns there) and its tick's
// place on its own top right corner (the games' own tests show each tick
// there once the game is solved). A heading over the grid names the screen.
// The frame is the README's picture of the arcade. Escape leads back to the
// title, as the arcade's Back does.

#include <map>
#include <set>
#include <string>

#include "framework/scene/stringsprite.h"
#include "tests/game/arcaderun.h"

namespace CV50::arcade {
namespace {

const char* const kGames[] = {"pipes", "lights", "sides", "towers", "cards", "radar"};

struct TTile {
    orvel::IntRect tile, name, tick;
    std::u16string text;
    int ink = 0;
};

struct TGridSeen {
    std::map<std::string, TTile> tiles;
    uint32_t nameColor = 0;
    TLineSeen heading;
    orvel::IntRect headingBox;
    bool titleOnEscape = false;
};

orvel::IntRect Bounds(orvel::Sprite* sprite) {
    orvel::IntRect r;
    if (sprite != nullptr) sprite->GetWorldBounds(r);
    return r;
}

// The glyph pixels of a colour inside a layer rectangle.
int Ink(const Pixels& frame, const orvel::IntRect& r, uint32_t color) {
    int n = 0;
    for (int y = ToScreen(r.top); y < ToScreen(r.bottom); ++y)
        for (int x = ToScreen(r.left); x < ToScreen(r.right); ++x)
            if (Distance(frame[size_t(y) * kWidth + x], color) <= 24) ++n;
    return n;
}

class GameArcadeGrid : public ArcadeRunTest {
protected:
    GameArcadeGrid() : ArcadeRunTest("hv_game_arcadegrid_") {}
};

TEST_F(GameArcadeGrid, SixNamedTilesInARegularGridEachWithItsTickPlace) {
    TGridSeen seen;
    Pixels arcadeFrame;
    std::vector<TStep> steps = ToTheArcade();
    steps.push_back(Shoot("the arcade", [&](const Pixels& frame) {
        arcadeFrame = frame;
        orvel::Layer* arcade = LoadedScreen("arcade");
        if (const orvel::Sprite* name = arcade->FindSprite("pipes_name")) seen.nameColor = name->GetColor();
        seen.heading = SeeLine(frame, arcade->FindSprite("arcade_heading"));
        seen.headingBox = Bounds(arcade->FindSprite("arcade_heading"));
        for (const char* game : kGames) {
            TTile& t = seen.tiles[game];
            t.tile = Bounds(arcade->FindSprite(game));
            orvel::Sprite* name = arcade->FindSprite(std::string(game) + "_name");
            t.name = Bounds(name);
            t.tick = Bounds(arcade->FindSprite(std::string(game) + "_tick"));
            if (name != nullptr && name->GetTypeId() == orvel::sprites::String::TypeId())
                static_cast<orvel::sprites::String*>(name)->GetText(t.text);
            t.ink = Ink(frame, t.name, seen.nameColor);
        }
    }));
    steps.push_back({"Escape", [&seen](int since) {
                         if (since == 1) gamerun::PushEscape();
                         seen.titleOnEscape = LoadedScreen("title") != nullptr && orvel::FindLayer("arcade") == nullptr;
                         return seen.titleOnEscape || since > 300;
                     }});
    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();
    EXPECT_TRUE(gamerun::WritePng(gamerun::ProgramFolder() / "arcade.png", arcadeFrame));

    // The heading names the screen as the title's button does, drawn whole above the grid.
    EXPECT_EQ(seen.heading.text, u"Puzzles");
    EXPECT_EQ(seen.heading.key, "arcade_text");
    EXPECT_TRUE(seen.heading.fits);
    EXPECT_GT(seen.heading.ink, 100);
    for (const auto& [game, t] : seen.tiles) EXPECT_LE(seen.headingBox.bottom, t.tick.top) << game;
    // Escape: the title, as Back.
    EXPECT_TRUE(seen.titleOnEscape);

    // The grid: three columns and two rows, evenly spaced, every tile wholly on the screen.
    std::set<int> columns, rows;
    for (const auto& [game, t] : seen.tiles) {
        SCOPED_TRACE(game);
        EXPECT_EQ(t.tile.Width(), 160);
        EXPECT_EQ(t.tile.Height(), 120);
        EXPECT_GE(t.tile.left, 0);
        EXPECT_LE(t.tile.right, 800);
        columns.insert((t.tile.left + t.tile.right) / 2);
        rows.insert((t.tile.top + t.tile.bottom) / 2);
    }
    ASSERT_EQ(columns.size(), 3u);
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<int> cx(columns.begin(), columns.end());
    EXPECT_EQ(cx[1] - cx[0], cx[2] - cx[1]);
    EXPECT_GT(cx[1] - cx[0], 160);
    EXPECT_GT(*rows.rbegin() - *rows.begin(), 120);

    // Each tile's name: its text, below its own tile, drawn there.
    const std::map<std::string, std::u16string> names = {{"pipes", u"Pipes"}, {"lights", u"Lights"},
                                                         {"sides", u"Sides"}, {"towers", u"Towers"},
                                                         {"cards", u"Cards"}, {"radar", u"Radar"}};
    for (const auto& [game, t] : seen.tiles) {
        SCOPED_TRACE(game);
        EXPECT_EQ(t.text, names.at(game));
        EXPECT_GE(t.name.top, t.tile.bottom);
        EXPECT_LT(t.name.top - t.tile.bottom, 12);
        EXPECT_EQ((t.name.left + t.name.right) / 2, (t.tile.left + t.tile.right) / 2);
        EXPECT_GT(t.ink, 15) << "name pixels";
        // The tick sits on the tile's top right corner.
        EXPECT_GT(t.tick.right, t.tile.right - 40);
        EXPECT_LT(t.tick.top, t.tile.top + 20);
        EXPECT_LT(t.tick.left, t.tile.right);
        EXPECT_GT(t.tick.bottom, t.tile.top);
    }
    // No name colour between the columns at the names' rows: each name stays under its tile.
    for (const int row : rows) {
        const orvel::IntRect gap{cx[0] + 81, cx[1] - 81, row + 62, row + 92};
        EXPECT_EQ(Ink(arcadeFrame, gap, seen.nameColor), 0) << row;
    }
}

}  // namespace
}  // namespace CV50::arcade
