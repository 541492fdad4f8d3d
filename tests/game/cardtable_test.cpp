// The arcade's card table end to end: from the title's puzzles button to the
// arcade and its "cards" screen, whose card_game deals the game data's common
// and computer decks face down onto their stacks, and whose start deals a card
// into each hand. Read back from a drawn frame and from the game once the deal
// has settled: the decks (the player's own too) show a card's back at their places, the player's
// hand shows faces and the computer's backs, the field and the discard pile
// are empty and show their places, and both score strings read "0".

#include <string>

#include "framework/puzzles/cards/cardgame.h"
#include "framework/scene/stringsprite.h"
#include "tests/game/arcaderun.h"

namespace CV50::arcade {
namespace {

constexpr uint32_t kBack = 0xFF2A3A8Au;  // the back's body (cards/card_back.png)
constexpr uint32_t kFace = 0xFFFAF6EAu;  // a card's face (cards/card.png)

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

struct TSeen {
    bool table = false;
    size_t cards[std::size(kStacks)] = {};
    uint32_t pixel[std::size(kStacks)] = {};
    std::u16string scores[2];
    TInstructionSeen top;
};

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
            // Off the middle, clear of the back's stripes.
            seen.pixel[i] = ScreenAt(frame, kStacks[i].x + 5, kStacks[i].y);
        }
        const char* scores[2] = {"computer_score", "player_score"};
        for (int i = 0; i < 2; ++i) {
            orvel::Sprite* sprite = layer->FindSprite(scores[i]);
            if (sprite != nullptr && sprite->GetTypeId() == orvel::sprites::String::TypeId())
                static_cast<orvel::sprites::String*>(sprite)->GetText(seen.scores[i]);
        }
    }));
    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();

    // The screen says how to play and how to win.
    ExpectInstruction(seen.top, "cards", u"Cards", u"Drag a sun from your hand");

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
                break;
            case kEmpty:
                EXPECT_EQ(seen.cards[i], 0u);
                EXPECT_GT(Distance(seen.pixel[i], kBack), 48);
                EXPECT_GT(Distance(seen.pixel[i], kFace), 48);
                break;
        }
    }
    EXPECT_EQ(seen.scores[0], u"0");
    EXPECT_EQ(seen.scores[1], u"0");
}

}  // namespace
}  // namespace CV50::arcade
