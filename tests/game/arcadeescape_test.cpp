// Escape in the arcade's games as a player tries it, from the title's puzzles
// button: in the towers, the cards and the radar, Escape leaves the game for
// the arcade as its Back button does, and the arcade's tile opens the game
// again afterwards.

#include <string>

#include "tests/game/arcaderun.h"

namespace CV50::arcade {
namespace {

struct TGame {
    const char* name;
    int x, y;  // its tile in the arcade
};
const TGame kGames[] = {{"towers", 160, 380}, {"cards", 400, 380}, {"radar", 640, 380}};

struct TEscapeSeen {
    bool left = false, inArcade = false, openedAgain = false;
};

class GameArcadeEscape : public ArcadeRunTest {
protected:
    GameArcadeEscape() : ArcadeRunTest("hv_game_arcadeescape_") {}
};

TEST_F(GameArcadeEscape, EscapeInAGameGoesBackToTheArcade) {
    TEscapeSeen seen[std::size(kGames)];
    std::vector<TStep> steps = ToTheArcade();
    for (size_t i = 0; i < std::size(kGames); ++i) {
        const TGame& game = kGames[i];
        TEscapeSeen& s = seen[i];
        steps.push_back(ClickAt(std::string("click ") + game.name, game.x, game.y));
        steps.push_back(WaitFor(game.name));
        steps.push_back({"press Escape", [](int) {
                             gamerun::PushEscape();
                             return true;
                         }});
        steps.push_back(Until(
            "back in the arcade", [&game] { return LoadedScreen("arcade") != nullptr && !LoadedScreen(game.name); },
            [&s, &game] {
                s.inArcade = LoadedScreen("arcade") != nullptr;
                s.left = LoadedScreen(game.name) == nullptr;
            },
            600));
        steps.push_back(WaitFor("arcade"));
        steps.push_back(ClickAt(std::string("click ") + game.name + " again", game.x, game.y));
        steps.push_back(Until(
            "open again", [&game] { return LoadedScreen(game.name) != nullptr; },
            [&s, &game] { s.openedAgain = LoadedScreen(game.name) != nullptr; }, 600));
        steps.push_back(WaitFor(game.name));
        steps.push_back({"press Escape again", [](int) {
                             gamerun::PushEscape();
                             return true;
                         }});
        steps.push_back(WaitFor("arcade"));
    }
    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();
    for (size_t i = 0; i < std::size(kGames); ++i) {
        SCOPED_TRACE(kGames[i].name);
        EXPECT_TRUE(seen[i].left);
        EXPECT_TRUE(seen[i].inArcade);
        EXPECT_TRUE(seen[i].openedAgain);
    }
}

}  // namespace
}  // namespace CV50::arcade
