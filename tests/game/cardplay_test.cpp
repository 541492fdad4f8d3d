// The arcade's card table played end to end: the start deals the six hands at
// once, each card travelling from its deck; the player drags suns from their
// hand onto the field with the mouse (press, moves, release); after each drop
// the field shows the sun, the player's score gains 2, the computer answers
// with a moon on the field and the hands are dealt again. The fifth sun makes
// 10: "you win" shows, nothing can be dragged any more, the Play button
// scores no more, and the arcade ticks the cards off. Read back from the game and from drawn frames.

#include <algorithm>
#include <string>

#include "framework/puzzles/cards/cardgame.h"
#include "framework/puzzles/cards/cardrules.h"
#include "framework/scene/stringsprite.h"
#include "tests/game/arcaderun.h"

namespace CV50::arcade {
namespace {

using orvel::Sprite;
using orvel::cards::Game;
using orvel::cards::Stack;

constexpr uint32_t kBack = 0xFF2A3A8Au;  // the back's body (cards/card_back.png)
constexpr uint32_t kFace = 0xFFFAF6EAu;  // a card's face (cards/card.png)
constexpr uint32_t kSun = 0xFFFFD040u;   // the middle of the sun's disc (cards/sun_face.png)
constexpr uint32_t kMoon = 0xFF6A7AC8u;  // the moon's crescent (cards/moon_face.png)

struct TPlace {
    const char* sprite;
    int x, y;
};
// The hands: the player's then the computer's.
constexpr TPlace kHands[6] = {{"player_hand_1", 300, 490},   {"player_hand_2", 400, 490},
                              {"player_hand_3", 500, 490},   {"computer_hand_1", 300, 110},
                              {"computer_hand_2", 400, 110}, {"computer_hand_3", 500, 110}};
constexpr TPlace kFields[3] = {{"field_1", 300, 300}, {"field_2", 400, 300}, {"field_3", 500, 300}};
constexpr int kDrags = 5;
// The computer plays on the first field; the player on the other two, in turn.
constexpr int kDragField[kDrags] = {1, 2, 1, 2, 1};

// Places on a card drawn at a stack. The attributes' pictures fill the middle
// of a face (cards.orl's marks, at the layer's centre): the face is probed below
// them (a place between the stripes of a back too), the sun at its middle, the
// moon in its crescent's thick part, left of the middle.
uint32_t FaceAt(const Pixels& frame, const TPlace& p) { return ScreenAt(frame, p.x + 6, p.y + 36); }
uint32_t SunAt(const Pixels& frame, const TPlace& p) { return ScreenAt(frame, p.x, p.y); }
uint32_t MoonAt(const Pixels& frame, const TPlace& p) { return ScreenAt(frame, p.x - 18, p.y + 4); }

Game* Table() {
    orvel::Layer* layer = LoadedScreen("cards");
    return layer != nullptr ? orvel::cards::FindGame(layer->FindSprite("table")) : nullptr;
}

Stack* StackOf(const char* sprite) {
    orvel::Layer* layer = LoadedScreen("cards");
    return layer != nullptr ? orvel::cards::FindStack(layer->FindSprite(sprite)) : nullptr;
}

Sprite* TopOf(const char* sprite) {
    Stack* stack = StackOf(sprite);
    return stack != nullptr ? stack->TopCard() : nullptr;
}

std::u16string TextOf(const char* name) {
    std::u16string text;
    orvel::Layer* layer = LoadedScreen("cards");
    Sprite* sprite = layer != nullptr ? layer->FindSprite(name) : nullptr;
    if (sprite != nullptr && sprite->GetTypeId() == orvel::sprites::String::TypeId())
        static_cast<orvel::sprites::String*>(sprite)->GetText(text);
    return text;
}

bool Shown(const char* name) {
    orvel::Layer* layer = LoadedScreen("cards");
    Sprite* sprite = layer != nullptr ? layer->FindSprite(name) : nullptr;
    return sprite != nullptr && sprite->IsVisible();
}

std::u16string Number(int n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

bool Draggable(const Sprite* card) { return card != nullptr && card->GetDragSettings().flags != 0; }

// Something of the game still moving: a deal or a play whose list waits.
bool Busy(const Game& game) {
    if (game.pendingDeals != 0 || game.playsInFlight != 0) return true;
    for (const auto& stack : game.GetStacks()) {
        if (stack->dealing || stack->playing) return true;
    }
    return false;
}

size_t HandsHolding() {
    size_t n = 0;
    for (const TPlace& hand : kHands) n += TopOf(hand.sprite) != nullptr ? 1 : 0;
    return n;
}

// Cards of the game that no stack holds: on their way somewhere.
size_t CardsInFlight(const Game& game) {
    size_t n = 0;
    for (const auto* list : {&game.GetCommonCards(), &game.GetComputerCards(), &game.GetPlayerCards()}) {
        for (const Sprite* card : *list) {
            n += game.FindStackOfCard(card) == nullptr ? 1 : 0;
        }
    }
    return n;
}

bool IsSun(const Sprite* card) { return orvel::cards::HasCardAttribute(card, orvel::cards::FindCardAttribute("sun")); }

// A drag with the mouse over several frames: onto the card, press, eight
// moves to the target, release.
TStep DragStep(std::string what, TPlace from, TPlace to) {
    return {std::move(what), [from, to](int since) {
                if (since == 0) PushMotion(from.x, from.y);
                if (since == 2) PushButton(true, from.x, from.y);
                if (since >= 3 && since <= 10) {
                    const int i = since - 2;
                    PushMotion(from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8);
                }
                if (since == 12) PushButton(false, to.x, to.y);
                return since >= 13;
            }};
}

struct TDeal {
    bool started = false;
    int startFrame = 0;
    bool dealing[6] = {};
    size_t handCards = 99, inFlight = 0, decks[2] = {};
    int arrived[6] = {-1, -1, -1, -1, -1, -1};
    bool draggableOnArrival[3] = {};
    uint32_t face[6] = {};
    std::u16string scores[2];
};

struct TPlay {
    const Sprite* card = nullptr;
    bool sun = false, own = false;
    // Right after the drop.
    bool landed = false;
    std::u16string playerAfterDrop;
    uint32_t fieldFace = 0, fieldMark = 0;
    // Once the computer has answered and the hands are dealt.
    bool settled = false, computerOnField = false;
    int turn = -1;
    size_t hands = 0;
    bool handsDraggable = false, anyDraggable = true;
    std::u16string scores[2];
    uint32_t answerMark = 0;
    uint32_t handFace[3] = {};
};

class GameCardPlay : public ArcadeRunTest {
protected:
    GameCardPlay() : ArcadeRunTest("hv_game_cardplay_") {}
};

TEST_F(GameCardPlay, DealsThenFiveDraggedSunsWinAgainstTheComputer) {
    TDeal deal;
    TPlay plays[kDrags];
    bool winShown = false, loseShown = true, stillAfterWin = false, ticked = false;
    std::u16string winText;

    std::vector<TStep> steps = ToTheArcade();
    steps.push_back(ClickAt("click cards", 400, 380, 0));
    steps.push_back(Until(
        "the deal starts",
        [] {
            const Game* game = Table();
            return game != nullptr && game->GetTurnState() != 0;
        },
        [&] {
            Game* game = Table();
            deal.started = game != nullptr;
            if (game == nullptr) return;
            deal.startFrame = Script().frames;
            deal.handCards = HandsHolding();
            for (int i = 0; i < 6; ++i) deal.dealing[i] = StackOf(kHands[i].sprite)->dealing;
            deal.inFlight = CardsInFlight(*game);
            // The arcade gave the player six cards of their own: their hand is dealt from those.
            deal.decks[0] = StackOf("player_deck")->Size();
            deal.decks[1] = StackOf("computer_deck")->Size();
        },
        600));
    steps.push_back(Until(
        "the hands fill",
        [&] {
            for (int i = 0; i < 6; ++i) {
                Sprite* top = TopOf(kHands[i].sprite);
                if (deal.arrived[i] >= 0 || top == nullptr) continue;
                deal.arrived[i] = Script().frames - deal.startFrame;
                if (i < 3) deal.draggableOnArrival[i] = Draggable(top);
            }
            const Game* game = Table();
            return game != nullptr && HandsHolding() == 6 && !Busy(*game);
        },
        [] {}, 120));
    steps.push_back(Shoot("the dealt hands", [&](const Pixels& frame) {
        for (int i = 0; i < 6; ++i) deal.face[i] = FaceAt(frame, kHands[i]);
        deal.scores[0] = TextOf("player_score");
        deal.scores[1] = TextOf("computer_score");
    }));

    for (int k = 0; k < kDrags; ++k) {
        TPlay& play = plays[k];
        const TPlace hand = kHands[k % 3];
        const TPlace field = kFields[kDragField[k]];
        const std::string n = std::to_string(k + 1);
        steps.push_back(Until(
            "pick sun " + n, [] { return true; },
            [&play, hand] {
                Game* game = Table();
                play.card = TopOf(hand.sprite);
                play.sun = IsSun(play.card);
                play.own = game != nullptr && game->IsPlayerCard(play.card);
            }));
        steps.push_back(DragStep("drag sun " + n, hand, field));
        steps.push_back(Until(
            "sun " + n + " lands", [&play, field] { return TopOf(field.sprite) == play.card; },
            [&play, field] {
                play.landed = TopOf(field.sprite) == play.card;
                play.playerAfterDrop = TextOf("player_score");
            },
            30));
        steps.push_back(Shoot("sun " + n + " on the field", [&play, field](const Pixels& frame) {
            play.fieldFace = FaceAt(frame, field);
            play.fieldMark = SunAt(frame, field);
        }));
        const bool last = k == kDrags - 1;
        steps.push_back(Until(
            "the answer to sun " + n,
            [last] {
                const Game* game = Table();
                if (game == nullptr || Busy(*game)) return false;
                return last ? game->GetTurnState() == 3 : game->GetTurnState() == 2 && HandsHolding() == 6;
            },
            [&play] {
                Game* game = Table();
                if (game == nullptr) return;
                play.settled = !Busy(*game);
                play.turn = game->GetTurnState();
                play.computerOnField = game->IsComputerCard(TopOf(kFields[0].sprite));
                play.hands = HandsHolding();
                play.handsDraggable = true;
                play.anyDraggable = false;
                for (int i = 0; i < 3; ++i) {
                    Sprite* top = TopOf(kHands[i].sprite);
                    play.handsDraggable = play.handsDraggable && Draggable(top);
                    play.anyDraggable = play.anyDraggable || Draggable(top);
                }
                play.scores[0] = TextOf("player_score");
                play.scores[1] = TextOf("computer_score");
            }));
        steps.push_back(Shoot("the answer to sun " + n, [&play](const Pixels& frame) {
            play.answerMark = MoonAt(frame, kFields[0]);
            for (int i = 0; i < 3; ++i) play.handFace[i] = FaceAt(frame, kHands[i]);
        }));
    }

    // Won: the outcome shows, and a drag of a card left in the hand moves nothing.
    const Sprite* leftInHand = nullptr;
    const Sprite* onField = nullptr;
    steps.push_back(Until(
        "the outcome", [] { return true; },
        [&] {
            winShown = Shown("win_text");
            loseShown = Shown("lose_text");
            winText = TextOf("win_text");
            leftInHand = TopOf(kHands[2].sprite);
            onField = TopOf(kFields[0].sprite);
        }));
    steps.push_back(DragStep("drag after the win", kHands[2], kFields[0]));
    steps.push_back(Until(
        "nothing moved", [] { return false; },
        [&] {
            stillAfterWin =
                leftInHand != nullptr && TopOf(kHands[2].sprite) == leftInHand && TopOf(kFields[0].sprite) == onField;
        },
        30));
    // Play pressed after the result leaves both scores as they were.
    std::u16string scoresAfterPlay[2];
    steps.push_back(ClickSprite("cards", "play_button", 30));
    steps.push_back(Until(
        "the scores after play", [] { return true; },
        [&] {
            scoresAfterPlay[0] = TextOf("player_score");
            scoresAfterPlay[1] = TextOf("computer_score");
        }));
    steps.push_back(ClickSprite("cards", "quit_button", 0));
    steps.push_back(WaitFor("arcade"));
    steps.push_back(Until(
        "the arcade's tick", [] { return true; },
        [&] {
            orvel::Layer* arcade = LoadedScreen("arcade");
            Sprite* tick = arcade != nullptr ? arcade->FindSprite("cards_tick") : nullptr;
            ticked = tick != nullptr && tick->IsVisible();
        }));

    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();

    // The start: six cards out together, one per empty hand, the decks down to three each.
    ASSERT_TRUE(deal.started);
    EXPECT_EQ(deal.handCards, 0u);
    EXPECT_EQ(deal.inFlight, 6u);
    EXPECT_EQ(deal.decks[0], 3u);
    EXPECT_EQ(deal.decks[1], 3u);
    const int first = *std::min_element(std::begin(deal.arrived), std::end(deal.arrived));
    const int latest = *std::max_element(std::begin(deal.arrived), std::end(deal.arrived));
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(kHands[i].sprite);
        EXPECT_TRUE(deal.dealing[i]);
        // Each card arrives as its move ends (0.3 s, 18 frames), not at once.
        EXPECT_GE(deal.arrived[i], 15);
        if (i < 3) {
            EXPECT_TRUE(deal.draggableOnArrival[i]);
            EXPECT_LE(Distance(deal.face[i], kFace), 24) << std::hex << deal.face[i];
        } else {
            EXPECT_LE(Distance(deal.face[i], kBack), 24) << std::hex << deal.face[i];
        }
    }
    EXPECT_LE(latest - first, 2);
    EXPECT_EQ(deal.scores[0], u"0");
    EXPECT_EQ(deal.scores[1], u"0");

    for (int k = 0; k < kDrags; ++k) {
        SCOPED_TRACE("sun " + std::to_string(k + 1));
        const TPlay& play = plays[k];
        const bool last = k == kDrags - 1;
        EXPECT_TRUE(play.sun);
        EXPECT_TRUE(play.own);
        EXPECT_TRUE(play.landed);
        EXPECT_EQ(play.playerAfterDrop, Number(2 * (k + 1)));
        EXPECT_LE(Distance(play.fieldFace, kFace), 24) << std::hex << play.fieldFace;
        EXPECT_LE(Distance(play.fieldMark, kSun), 24) << std::hex << play.fieldMark;
        EXPECT_TRUE(play.settled);
        if (!last) {
            // The computer answered on the first field, face up, and every hand is full again.
            EXPECT_EQ(play.turn, 2);
            EXPECT_TRUE(play.computerOnField);
            EXPECT_LE(Distance(play.answerMark, kMoon), 24) << std::hex << play.answerMark;
            EXPECT_EQ(play.hands, 6u);
            EXPECT_TRUE(play.handsDraggable);
            for (uint32_t face : play.handFace) EXPECT_LE(Distance(face, kFace), 24) << std::hex << face;
            EXPECT_EQ(play.scores[0], Number(2 * (k + 1)));
            EXPECT_EQ(play.scores[1], Number(2 * (k + 1)));
        } else {
            // The tenth point ends the game before the computer's turn.
            EXPECT_EQ(play.turn, 3);
            EXPECT_FALSE(play.anyDraggable);
            EXPECT_EQ(play.scores[0], u"10");
            EXPECT_EQ(play.scores[1], u"8");
        }
    }
    EXPECT_TRUE(winShown);
    EXPECT_EQ(winText, u"you win");
    EXPECT_FALSE(loseShown);
    EXPECT_TRUE(stillAfterWin);
    EXPECT_EQ(scoresAfterPlay[0], u"10");
    EXPECT_EQ(scoresAfterPlay[1], u"8");
    EXPECT_TRUE(ticked);
}

}  // namespace
}  // namespace CV50::arcade
