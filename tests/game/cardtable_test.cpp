// The arcade's card table end to end: from the title's puzzles button to the
// arcade and its "cards" screen, whose card_game deals the game data's common
// and computer decks face down onto their stacks, and whose start deals a card
// into each hand. Read back from a drawn frame and from the game once the deal
// has settled: the decks (the player's own too) show a card's back at their places, the player's
// hand shows faces, each with its sun large in its middle, and the computer's
// backs, the field and the discard pile are empty and show their places, both
// score strings read "0" and the words over them say whose each is. Then the
// four actions, pressed with the mouse one after another: each button's face
// darkens while the button is held (its pressed face), as the game's other
// buttons do. The dealt table is the README's picture of the cards
// ("cards.png").

#include <string>
#include <vector>

#include "framework/puzzles/cards/cardgame.h"
#include "framework/scene/stringsprite.h"
#include "tests/game/arcaderun.h"

namespace CV50::arcade {
namespace {

constexpr uint32_t kBack = 0xFF2A3A8Au;  // the back's body (cards/card_back.png)
constexpr uint32_t kFace = 0xFFFAF6EAu;  // a card's face (cards/card.png)
constexpr uint32_t kSun = 0xFFFFD040u;   // the middle of the sun's disc (cards/sun_face.png)
// A place on a card, off the centre: below the attribute's picture on a face,
// between the stripes of a back however it is turned.
constexpr int kOffX = 6, kOffY = 36;

// What a stack holds once the start's deal has settled.
enum Holds { kDeck, kWholeDeck, kFaceDown, kFaceUp, kEmpty };
struct TStackPlace {
    const char* sprite;
    int x, y;
    Holds holds;
};
const TStackPlace kStacks[] = {
    {"computer_deck", 100, 110, kDeck},
    // The player's hand is dealt from the six cards the arcade gave them; the common deck keeps its six.
    {"common_deck", 100, 300, kWholeDeck},
    {"player_deck", 100, 490, kDeck},
    {"computer_hand_1", 300, 110, kFaceDown},
    {"computer_hand_2", 400, 110, kFaceDown},
    {"computer_hand_3", 500, 110, kFaceDown},
    {"field_1", 300, 300, kEmpty},
    {"field_2", 400, 300, kEmpty},
    {"field_3", 500, 300, kEmpty},
    {"common_discard", 700, 300, kEmpty},
    {"player_hand_1", 300, 490, kFaceUp},
    {"player_hand_2", 400, 490, kFaceUp},
    {"player_hand_3", 500, 490, kFaceUp},
};

// The action buttons, in the order pressed (Quit, which leaves the table, last),
// with the frames a press's action takes to settle.
struct TAction {
    const char* name;
    int settle;
};
constexpr TAction kActions[] = {{"play", 90}, {"mark", 10}, {"pass", 90}, {"quit", 0}};

// A button's face, clear of its word: its upper left, at (10, 7) of its image.
uint32_t ButtonFace(const Pixels& frame, const char* button) {
    orvel::Sprite* sprite = LoadedScreen("cards")->FindSprite(std::string(button) + "_button");
    orvel::IntRect r;
    sprite->GetWorldBounds(r);
    return ScreenAt(frame, r.left + 10, r.top + 7);
}

struct TScoreSeen {
    std::u16string score;
    TLineSeen label;
    orvel::IntRect scoreBox, labelBox;
};

struct TSeen {
    bool table = false;
    size_t cards[std::size(kStacks)] = {};
    uint32_t pixel[std::size(kStacks)] = {}, middle[std::size(kStacks)] = {};
    TScoreSeen scores[2];
    TInstructionSeen top;
    // The line beside the buttons that says what each does.
    TLineSeen buttonsHelp;
    orvel::IntRect buttonsHelpBox, quitBox;
    uint32_t before[std::size(kActions)] = {}, pressed[std::size(kActions)] = {};
    bool wasDown[std::size(kActions)] = {};
    bool backInArcade = false;
    // The words of the table's shown ways out ("Back" or "Quit").
    std::vector<std::u16string> exits;
};

orvel::IntRect Bounds(orvel::Layer* layer, const char* name) {
    orvel::IntRect r;
    if (orvel::Sprite* sprite = layer->FindSprite(name)) sprite->GetWorldBounds(r);
    return r;
}

class GameCardTable : public ArcadeRunTest {
protected:
    GameCardTable() : ArcadeRunTest("hv_game_cards_") {}
};

TEST_F(GameCardTable, DealtTableShowsDecksHandsAndEmptyPlaces) {
    TSeen seen;
    std::vector<TStep> steps = ToTheArcade();
    steps.push_back(ClickAt("click cards", 400, 380));
    steps.push_back(WaitFor("cards"));
    steps.push_back(ReadInstruction("cards", seen.top));
    // The start's deal: each hand's card travels from its deck for 0.3 s.
    steps.push_back({"the deal settles", [](int since) {
                         const orvel::Layer* layer = LoadedScreen("cards");
                         const orvel::cards::Game* game =
                             layer != nullptr ? orvel::cards::FindGame(layer->FindSprite("table")) : nullptr;
                         return since >= 300 ||
                                (game != nullptr && game->GetTurnState() == 2 && game->pendingDeals == 0);
                     }});
    steps.push_back(Shoot("the table", [&](const Pixels& frame) {
        orvel::Layer* layer = LoadedScreen("cards");
        seen.table = orvel::cards::FindGame(layer->FindSprite("table")) != nullptr;
        for (size_t i = 0; i < std::size(kStacks); ++i) {
            const orvel::cards::Stack* stack = orvel::cards::FindStack(layer->FindSprite(kStacks[i].sprite));
            seen.cards[i] = stack != nullptr ? stack->GetCards().size() : 99;
            // Off the middle (the face's picture is there), clear of the back's stripes.
            seen.pixel[i] = ScreenAt(frame, kStacks[i].x + kOffX, kStacks[i].y + kOffY);
            seen.middle[i] = ScreenAt(frame, kStacks[i].x, kStacks[i].y);
        }
        const char* scores[2] = {"computer_score", "player_score"};
        for (int i = 0; i < 2; ++i) {
            TScoreSeen& score = seen.scores[i];
            orvel::Sprite* sprite = layer->FindSprite(scores[i]);
            if (sprite != nullptr && sprite->GetTypeId() == orvel::sprites::String::TypeId())
                static_cast<orvel::sprites::String*>(sprite)->GetText(score.score);
            const std::string label = std::string(scores[i]) + "_label";
            score.label = SeeLine(frame, layer->FindSprite(label));
            score.scoreBox = Bounds(layer, scores[i]);
            score.labelBox = Bounds(layer, label.c_str());
        }
        seen.buttonsHelp = SeeLine(frame, layer->FindSprite("buttons_help"));
        seen.buttonsHelpBox = Bounds(layer, "buttons_help");
        seen.quitBox = Bounds(layer, "quit_button");
        for (orvel::Sprite* sprite : layer->GetSprites()) {
            if (!sprite->IsVisible() || sprite->GetTypeId() != orvel::sprites::String::TypeId()) continue;
            std::u16string text;
            static_cast<orvel::sprites::String*>(sprite)->GetText(text);
            if (text == u"Back" || text == u"Quit") seen.exits.push_back(text);
        }
        EXPECT_TRUE(gamerun::WritePng(gamerun::ProgramFolder() / "cards.png", frame));
    }));
    // Each action button: its face at rest (the pointer away on the empty table), held down, then let go.
    for (size_t i = 0; i < std::size(kActions); ++i) {
        const char* name = kActions[i].name;
        steps.push_back({std::string("point away from ") + name, [](int since) {
                             if (since == 0) PushMotion(560, 400);
                             return since >= 3;
                         }});
        steps.push_back(Shoot(std::string(name) + " at rest",
                              [&seen, i, name](const Pixels& frame) { seen.before[i] = ButtonFace(frame, name); }));
        steps.push_back({std::string("press ") + name, [name](int since) {
                             orvel::IntRect b = Bounds(LoadedScreen("cards"), (std::string(name) + "_button").c_str());
                             const int x = (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
                             if (since == 0) PushMotion(x, y);
                             if (since == 2) PushButton(true, x, y);
                             return since >= 4;
                         }});
        steps.push_back(Shoot(std::string(name) + " held", [&seen, i, name](const Pixels& frame) {
            seen.pressed[i] = ButtonFace(frame, name);
            seen.wasDown[i] = LoadedScreen("cards")->FindSprite(std::string(name) + "_button")->IsPressed();
        }));
        const int settle = kActions[i].settle;
        steps.push_back({std::string("let go of ") + name, [name, settle](int since) {
                             orvel::IntRect b = Bounds(LoadedScreen("cards"), (std::string(name) + "_button").c_str());
                             if (since == 0) PushButton(false, (b.left + b.right) / 2, (b.top + b.bottom) / 2);
                             return since >= settle;
                         }});
    }
    steps.push_back(WaitFor("arcade", 0));
    steps.push_back({"back in the arcade", [&seen](int) { return seen.backInArcade = true; }});
    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();

    // The screen says how to play and how to win.
    ExpectInstruction(seen.top, "cards", u"Cards", u"Drag a sun from your hand");
    // Beside the buttons, clear of them and on the screen, a drawn line names what Play, Mark and Pass do.
    EXPECT_EQ(seen.buttonsHelp.key, "cards_buttons_help");
    EXPECT_TRUE(seen.buttonsHelp.inTable);
    EXPECT_EQ(seen.buttonsHelp.text, seen.buttonsHelp.tableText);
    for (const char16_t* word : {u"Play", u"Mark", u"Pass"})
        EXPECT_NE(seen.buttonsHelp.text.find(word), std::u16string::npos);
    EXPECT_GT(seen.buttonsHelp.ink, int(seen.buttonsHelp.text.size()));
    EXPECT_GE(seen.buttonsHelpBox.left, seen.quitBox.right);
    EXPECT_LE(seen.buttonsHelpBox.right, 800);
    EXPECT_LE(seen.buttonsHelpBox.bottom, 600);

    EXPECT_TRUE(seen.table);
    for (size_t i = 0; i < std::size(kStacks); ++i) {
        SCOPED_TRACE(kStacks[i].sprite);
        switch (kStacks[i].holds) {
            case kDeck:
                // Six cards each, three of them dealt; the top one drawn face down: its back.
                EXPECT_EQ(seen.cards[i], 3u);
                EXPECT_LE(Distance(seen.pixel[i], kBack), 24) << std::hex << seen.pixel[i];
                break;
            case kWholeDeck:
                EXPECT_EQ(seen.cards[i], 6u);
                EXPECT_LE(Distance(seen.pixel[i], kBack), 24) << std::hex << seen.pixel[i];
                break;
            case kFaceDown:
            case kFaceUp:
                EXPECT_EQ(seen.cards[i], 1u);
                EXPECT_LE(Distance(seen.pixel[i], kStacks[i].holds == kFaceUp ? kFace : kBack), 24)
                    << std::hex << seen.pixel[i];
                // A face shows its attribute, the sun, large in its middle; a back shows none.
                if (kStacks[i].holds == kFaceUp) {
                    EXPECT_LE(Distance(seen.middle[i], kSun), 24) << std::hex << seen.middle[i];
                } else {
                    EXPECT_GT(Distance(seen.middle[i], kSun), 100) << std::hex << seen.middle[i];
                }
                break;
            case kEmpty:
                EXPECT_EQ(seen.cards[i], 0u);
                EXPECT_GT(Distance(seen.pixel[i], kBack), 48);
                EXPECT_GT(Distance(seen.pixel[i], kFace), 48);
                break;
        }
    }
    // The scores, each under the word of whose it is.
    const std::u16string whose[2] = {u"Computer", u"You"};
    for (int i = 0; i < 2; ++i) {
        const TScoreSeen& score = seen.scores[i];
        SCOPED_TRACE(score.label.key);
        EXPECT_EQ(score.score, u"0");
        EXPECT_EQ(score.label.text, whose[i]);
        EXPECT_TRUE(score.label.inTable);
        EXPECT_TRUE(score.label.fits);
        EXPECT_GT(score.label.ink, 2 * int(score.label.text.size()));
        EXPECT_EQ(score.labelBox.bottom, score.scoreBox.top);
        EXPECT_EQ(score.labelBox.left + score.labelBox.right, score.scoreBox.left + score.scoreBox.right);
    }

    // The actions are buttons: each face as drawn at rest, and darker while held.
    const gamerun::TImage up = gamerun::ReadAssetPng("cards/action_up.png");
    const gamerun::TImage down = gamerun::ReadAssetPng("cards/action_down.png");
    ASSERT_GT(up.width, 10);
    ASSERT_GT(down.width, 10);
    for (size_t i = 0; i < std::size(kActions); ++i) {
        SCOPED_TRACE(kActions[i].name);
        EXPECT_LE(Distance(seen.before[i], up.At(10, 7)), 24) << std::hex << seen.before[i];
        EXPECT_TRUE(seen.wasDown[i]);
        EXPECT_LE(Distance(seen.pressed[i], down.At(10, 7)), 24) << std::hex << seen.pressed[i];
        EXPECT_GT(Distance(seen.pressed[i], seen.before[i]), 48);
    }
    // One way out, named as in the other games; let go over its button, it left the table.
    EXPECT_EQ(seen.exits, std::vector<std::u16string>{u"Back"});
    EXPECT_TRUE(seen.backInArcade);
}

}  // namespace
}  // namespace CV50::arcade
