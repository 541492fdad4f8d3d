// The title's buttons as a new player meets them, end to end (the real hooks
// and assets on SDL's offscreen driver, clicks through SDL): each shows its
// word centred on its face, drawn whole inside it and readable against it
// (4.5:1 at least), and leads where the word says. Play goes to the players
// screen and Puzzles to the arcade (each with its way back); Options opens the
// options popup over the title, as Escape does; Quit asks first, as a close of
// the window does, and No keeps the title.

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "framework/scene/layerstack.h"
#include "framework/scene/stringsprite.h"
#include "tests/game/arcaderun.h"
#include "tests/game/buttonlabel.h"

namespace CV50::arcade {
namespace {

struct TButtonCase {
    const char* button;
    const char* label;
    std::u16string word;
    const char* picture;  // the face it shows at rest
    const char* leadsTo;  // the screen the click brings up
    bool popup;           // over the title, rather than in its place
    const char* away;     // the button on that screen that leads back
};

const TButtonCase kButtons[] = {
    {"play", "play_label", u"Play", "title/play_up.png", "profiles", false, "back"},
    {"puzzles", "puzzles_label", u"Puzzles", "title/puzzles.png", "arcade", false, "back"},
    {"options", "options_label", u"Options", "title/options.png", "options", true, "back"},
    {"quit", "quit_label", u"Quit", "title/quit.png", "confirm", true, "no"},
};

struct TButtonSeen {
    std::u16string word;
    orvel::IntRect bounds;
    gamerun::TLabelInk ink;
    bool ledThere = false, titleBeneath = false, backOnTitle = false;
};

class GameTitleButtons : public ArcadeRunTest {
protected:
    GameTitleButtons() : ArcadeRunTest("hv_game_title_buttons_") {}
};

TEST_F(GameTitleButtons, EachShowsItsWordCentredAndLeadsWhereItSays) {
    std::vector<TButtonSeen> seen(std::size(kButtons));
    std::vector<gamerun::TImage> pictures;
    for (const TButtonCase& c : kButtons) {
        pictures.push_back(gamerun::ReadAssetPng(c.picture));
        ASSERT_GT(pictures.back().width, 0) << c.picture;
    }
    std::vector<TStep> steps;
    steps.push_back({"through the intro", [walk = gamerun::TGameWalk()](int) mutable { return walk.ThroughIntro(); }});
    steps.push_back(WaitFor("title", 70));
    // The pointer off the buttons, so that each shows its face at rest.
    steps.push_back({"pointer away", [](int since) {
                         if (since == 0) PushMotion(20, 20);
                         return since >= 5;
                     }});
    steps.push_back(Shoot("the title", [&](const Pixels& frame) {
        orvel::Layer* title = LoadedScreen("title");
        for (size_t i = 0; i < std::size(kButtons); ++i) {
            orvel::Sprite* button = title->FindSprite(kButtons[i].button);
            if (button == nullptr) continue;
            button->GetWorldBounds(seen[i].bounds);
            if (orvel::sprites::String* label = orvel::AsString(title->FindSprite(kButtons[i].label)))
                label->GetText(seen[i].word);
            seen[i].ink = gamerun::LabelInk(frame, seen[i].bounds, pictures[i]);
        }
    }));
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        const TButtonCase& c = kButtons[i];
        TButtonSeen& s = seen[i];
        steps.push_back(ClickSprite("title", c.button));
        steps.push_back(Until(
            std::string("what ") + c.button + " brings up",
            [&c] {
                return c.popup ? gamerun::Topmost(c.leadsTo) != nullptr
                               : LoadedScreen(c.leadsTo) != nullptr && orvel::FindLayer("title") == nullptr;
            },
            [&c, &s] {
                s.ledThere = c.popup ? gamerun::Topmost(c.leadsTo) != nullptr : LoadedScreen(c.leadsTo) != nullptr;
                s.titleBeneath = c.popup && LoadedScreen("title") != nullptr;
            }));
        steps.push_back(WaitFor(c.leadsTo));
        steps.push_back(ClickSprite(c.leadsTo, c.away));
        steps.push_back(Until(
            "back on the title", [] { return LoadedScreen("title") != nullptr && orvel::GetTopmostLayer() == nullptr; },
            [&s] { s.backOnTitle = gamerun::StackNames() == std::vector<std::string>{"title"}; }));
        steps.push_back(WaitFor("title", 70));
    }
    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();

    for (size_t i = 0; i < std::size(kButtons); ++i) {
        const TButtonCase& c = kButtons[i];
        const TButtonSeen& s = seen[i];
        SCOPED_TRACE(c.button);
        EXPECT_EQ(s.word, c.word);
        // The word drawn on the face, clear of its rim, its middle on the button's middle.
        EXPECT_GT(s.ink.count, 40 * int(c.word.size()));
        EXPECT_GT(s.ink.left, gamerun::ToScreen(s.bounds.left + 8)) << s.ink.left;
        EXPECT_LT(s.ink.right, gamerun::ToScreen(s.bounds.right - 8)) << s.ink.right;
        EXPECT_LE(std::abs(s.ink.offset), 4.0f) << s.ink.left << ".." << s.ink.right;
        // The word reads on its face: at least 4.5:1.
        EXPECT_GE(s.ink.contrast, 4.5);
        EXPECT_TRUE(s.ledThere) << c.leadsTo;
        EXPECT_EQ(s.titleBeneath, c.popup);
        EXPECT_TRUE(s.backOnTitle);
    }
}

}  // namespace
}  // namespace CV50::arcade
