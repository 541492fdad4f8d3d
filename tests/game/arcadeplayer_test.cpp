// The arcade played by a player of the profiles screen, end to end: run 1
// makes the player "Ann" there (a typed name and New); run 2, in the same
// user folder, starts with Ann and goes from the title's puzzles button to
// the arcade.
// Cards: the first visit gives Ann six cards of her own, kept in her profile;
// her hand is dealt from them. Play puts the first hand's card on the first
// field and the computer answers there; a second Play in a row shows
// "Combo!", Pass takes it away; Mark puts the gold token on the first field
// and shows its badge; Quit goes back to the arcade, and a second visit gives
// no more cards.
// Towers: a wrong and then the right answer on each problem; past the last
// the answers are saved with the profile and the arcade returns: the stored
// towers record holds, per click, the solution's digit and the button's. The
// tile takes the player to the towers again, from the first problem, and the
// answers of that visit are added to the record.

#include <string>

#include "framework/puzzles/cards/cardgame.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/assessment.h"
#include "framework/state/profile.h"
#include "framework/state/profilestore.h"
#include "framework/state/sections.h"
#include "engine/foundation/prefs.h"
#include "tests/game/arcaderun.h"

namespace CV50::arcade {
namespace {

using orvel::Sprite;
using orvel::cards::Game;
using orvel::cards::Stack;

constexpr uint32_t kBack = 0xFF2A3A8Au;  // the back's body (cards/card_back.png)
constexpr uint32_t kFace = 0xFFFAF6EAu;  // a card's face (cards/card.png)
constexpr uint32_t kSun = 0xFFFFD040u;   // the sun mark's middle (cards/sun.png): the gold badge

const char* const kHands[6] = {"player_hand_1",   "player_hand_2",   "player_hand_3",
                               "computer_hand_1", "computer_hand_2", "computer_hand_3"};

// Run 1: the title's play, a typed name and New on the profiles screen.
std::vector<TStep> MakeAnn() {
    TStep intro{"through the intro", [walk = gamerun::TGameWalk()](int) mutable { return walk.ThroughIntro(); }};
    std::vector<TStep> steps;
    steps.push_back(std::move(intro));
    steps.push_back(WaitFor("title", 70));
    steps.push_back(ClickSprite("title", "play"));
    steps.push_back(WaitFor("profiles", 5));
    steps.push_back({"type the name", [](int since) {
                         if (since == 1) gamerun::PushText("Ann");
                         return since >= 3;
                     }});
    steps.push_back(ClickSprite("profiles", "new", 5));
    return steps;
}

bool AnnActive() {
    const orvel::Profile* active = orvel::GetActiveProfile();
    return active != nullptr && !active->IsGuest() && active->GetName() == u"Ann";
}

orvel::Layer* Cards() { return LoadedScreen("cards"); }

Game* Table() {
    orvel::Layer* layer = Cards();
    return layer != nullptr ? orvel::cards::FindGame(layer->FindSprite("table")) : nullptr;
}

Stack* StackOf(const char* sprite) {
    orvel::Layer* layer = Cards();
    return layer != nullptr ? orvel::cards::FindStack(layer->FindSprite(sprite)) : nullptr;
}

Sprite* TopOf(const char* sprite) {
    Stack* stack = StackOf(sprite);
    return stack != nullptr ? stack->TopCard() : nullptr;
}

bool Shown(orvel::Layer* layer, const char* name) {
    Sprite* sprite = layer != nullptr ? layer->FindSprite(name) : nullptr;
    return sprite != nullptr && sprite->IsVisible();
}

std::u16string TextOf(orvel::Layer* layer, const char* name) {
    std::u16string text;
    auto* string = layer != nullptr ? dynamic_cast<orvel::sprites::String*>(layer->FindSprite(name)) : nullptr;
    if (string != nullptr) string->GetText(text);
    return text;
}

std::vector<std::string> DeckCards() {
    orvel::profilesections::CardDeck* deck = orvel::GetCardDeckSection();
    return deck != nullptr ? deck->Cards() : std::vector<std::string>{};
}

// The player's turn, nothing moving, every hand holding a card.
bool Settled() {
    const Game* game = Table();
    if (game == nullptr || game->GetTurnState() != 2 || game->pendingDeals != 0 || game->playsInFlight != 0)
        return false;
    for (const auto& stack : game->GetStacks()) {
        if (stack->dealing || stack->playing) return false;
    }
    for (const char* hand : kHands) {
        if (TopOf(hand) == nullptr) return false;
    }
    return true;
}

// The active profile's stored record text.
std::string StoredRecord() {
    TPrefsDB* db = orvel::GetUserPrefs();
    const orvel::Profile* active = orvel::GetActiveProfile();
    if (db == nullptr || active == nullptr) return std::string();
    const int index = orvel::FindProfileSlot(*active);
    const int n = db->GetBytes(TString("orvelxml"), nullptr, 0, index);
    if (n <= 0) return std::string();
    std::string bytes(size_t(n), '\0');
    db->GetBytes(TString("orvelxml"), bytes.data(), n, index);
    return bytes;
}

// The value of an attribute of the first element of that name in a record.
std::string AttributeOf(const std::string& record, const std::string& element, const std::string& attribute) {
    const size_t open = record.find("<" + element + " ");
    if (open == std::string::npos) return "(no " + element + ")";
    const size_t close = record.find('>', open);
    const std::string tag = record.substr(open, close - open);
    const size_t at = tag.find(" " + attribute + "=\"");
    if (at == std::string::npos) return "(no " + attribute + ")";
    const size_t begin = at + attribute.size() + 3;
    return tag.substr(begin, tag.find('"', begin) - begin);
}

class GameArcadePlayer : public ArcadeRunTest {
protected:
    GameArcadePlayer() : ArcadeRunTest("hv_game_arcadeplayer_") {}

    // Run 1; false when the test is skipped.
    bool MakePlayer() {
        bool made = false;
        std::vector<TStep> steps = MakeAnn();
        steps.push_back(Until(
            "Ann is made", [] { return AnnActive(); }, [&] { made = AnnActive(); }, 30));
        if (!Play(std::move(steps))) return false;
        ExpectCleanRun();
        EXPECT_TRUE(made);
        // As a new process starts: the configuration (the install key the
        // preferences are kept under among it), then the game's identity.
        Script() = TScript();
        LoadConfig();
        SetConfig(configkey::kProgramDir, (root_ / "program").string().append("/").c_str());
        hvgame::ApplyGameDefaults();
        return true;
    }

    // Run 2's way to the arcade: the profiles stored by run 1 read back first
    // (as a test of the store does; the game's start does not read them yet).
    static std::vector<TStep> AnnToTheArcade() {
        std::vector<TStep> steps;
        steps.push_back({"read the profiles back", [asked = false](int) mutable {
                             if (!asked) {
                                 orvel::LoadProfiles();
                                 asked = true;
                             }
                             return !orvel::IsProfileLoadInProgress();
                         }});
        for (TStep& step : ToTheArcade()) steps.push_back(std::move(step));
        return steps;
    }
};

struct TCardVisit {
    std::vector<std::string> deckBefore, deckAfter;
    bool ann = false;
    // The deal.
    bool dealt = false, handsOwn = false, commonUntouched = false;
    size_t playerDeck = 0;
    uint32_t playerDeckPixel = 0, handFace = 0;
};

struct TCardPlay {
    const Sprite* card = nullptr;
    bool landed = false, answered = false, combo = false;
    std::u16string scores[2];
};

TEST_F(GameArcadePlayer, CardsGiveTheDeckOnceAndTheButtonsPlayMarkPassAndQuit) {
    if (!MakePlayer()) GTEST_SKIP() << "no video driver";

    TCardVisit visits[2];
    TCardPlay plays[2];
    bool comboAfterPass = true, passAnswered = false, badge = false, token = false, badgeBefore = true;
    uint32_t badgePixel = 0;
    std::u16string comboText;
    std::string saved;

    std::vector<TStep> steps = AnnToTheArcade();
    for (int v = 0; v < 2; ++v) {
        TCardVisit& visit = visits[v];
        steps.push_back(Until(
            "before the cards", [] { return true; },
            [&visit] {
                visit.ann = AnnActive();
                visit.deckBefore = DeckCards();
            }));
        steps.push_back(ClickAt("click cards", 400, 380, 0));
        steps.push_back(Until(
            "the deal settles", [] { return Settled(); },
            [&visit] {
                Game* game = Table();
                visit.deckAfter = DeckCards();
                visit.dealt = Settled();
                visit.handsOwn = game != nullptr;
                for (int i = 0; i < 3 && game != nullptr; ++i)
                    visit.handsOwn = visit.handsOwn && game->IsPlayerCard(TopOf(kHands[i]));
                Stack* common = StackOf("common_deck");
                visit.commonUntouched = common != nullptr && common->Size() == 6;
                Stack* own = StackOf("player_deck");
                visit.playerDeck = own != nullptr ? own->Size() : 99;
            },
            600));
        steps.push_back(Shoot("the dealt table", [&visit](const Pixels& frame) {
            visit.playerDeckPixel = ScreenAt(frame, 105, 490);
            // Below the sun that fills the face's middle.
            visit.handFace = ScreenAt(frame, 306, 526);
        }));
        if (v == 1) break;

        // Two Plays in a row: each card goes onto the first field, the computer answers there.
        for (TCardPlay& play : plays) {
            steps.push_back(Until(
                "pick", [] { return true; }, [&play] { play.card = TopOf("player_hand_1"); }));
            steps.push_back(ClickSprite("cards", "play_button", 0));
            steps.push_back(Until(
                "the card lands", [&play] { return play.card != nullptr && TopOf("field_1") == play.card; },
                [&play] { play.landed = play.card != nullptr && TopOf("field_1") == play.card; }, 60));
            steps.push_back(Until(
                "the computer answers", [] { return Settled(); },
                [&play] {
                    Game* game = Table();
                    play.answered = Settled() && game->IsComputerCard(TopOf("field_1"));
                    play.combo = Shown(Cards(), "combo_text");
                    play.scores[0] = TextOf(Cards(), "player_score");
                    play.scores[1] = TextOf(Cards(), "computer_score");
                }));
        }
        steps.push_back(Until(
            "combo", [] { return true; }, [&] { comboText = TextOf(Cards(), "combo_text"); }));
        // Mark: the gold token on the first field, and its badge.
        steps.push_back(Until(
            "before mark", [] { return true; }, [&] { badgeBefore = Shown(Cards(), "gold_badge"); }));
        steps.push_back(ClickSprite("cards", "mark_button"));
        steps.push_back(Shoot("the badge", [&](const Pixels& frame) {
            badge = Shown(Cards(), "gold_badge");
            Stack* field = StackOf("field_1");
            token = field != nullptr && field->HasToken("gold");
            badgePixel = ScreenAt(frame, 340, 205);
        }));
        // Pass: the run of plays is broken; the computer plays.
        steps.push_back(ClickSprite("cards", "pass_button", 0));
        steps.push_back(Until(
            "the computer plays after the pass",
            [] {
                const Game* game = Table();
                return game != nullptr && game->GetTurnState() == 1;
            },
            [] {}, 30));
        steps.push_back(Until(
            "the pass settles", [] { return Settled(); },
            [&] {
                passAnswered = Settled();
                comboAfterPass = Shown(Cards(), "combo_text");
            }));
        steps.push_back(ClickSprite("cards", "quit_button", 0));
        steps.push_back(WaitFor("arcade"));
    }
    steps.push_back(Until(
        "the stored deck", [] { return true; }, [&] { saved = StoredRecord(); }));

    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();

    const std::vector<std::string> six = {"s1", "s2", "s3", "s4", "s5", "s6"};
    for (int v = 0; v < 2; ++v) {
        SCOPED_TRACE(v == 0 ? "first visit" : "second visit");
        const TCardVisit& visit = visits[v];
        EXPECT_TRUE(visit.ann);
        EXPECT_EQ(visit.deckBefore, v == 0 ? std::vector<std::string>{} : six);
        EXPECT_EQ(visit.deckAfter, six);
        // The hand comes from Ann's own deck, face up; her deck is drawn face down.
        EXPECT_TRUE(visit.dealt);
        EXPECT_TRUE(visit.handsOwn);
        EXPECT_TRUE(visit.commonUntouched);
        EXPECT_EQ(visit.playerDeck, 3u);
        EXPECT_LE(Distance(visit.playerDeckPixel, kBack), 24) << std::hex << visit.playerDeckPixel;
        EXPECT_LE(Distance(visit.handFace, kFace), 24) << std::hex << visit.handFace;
    }
    for (const std::string& card : six) EXPECT_NE(saved.find("name=\"" + card + "\""), std::string::npos) << saved;

    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE("play " + std::to_string(k + 1));
        EXPECT_TRUE(plays[k].landed);
        EXPECT_TRUE(plays[k].answered);
        const std::u16string points = k == 0 ? u"2" : u"4";
        EXPECT_EQ(plays[k].scores[0], points);
        EXPECT_EQ(plays[k].scores[1], points);
    }
    EXPECT_FALSE(plays[0].combo);
    EXPECT_TRUE(plays[1].combo);
    EXPECT_EQ(comboText, u"Combo!");
    EXPECT_FALSE(badgeBefore);
    EXPECT_TRUE(badge);
    EXPECT_TRUE(token);
    EXPECT_LE(Distance(badgePixel, kSun), 24) << std::hex << badgePixel;
    EXPECT_TRUE(passAnswered);
    EXPECT_FALSE(comboAfterPass);
}

struct TTowersSeen {
    std::u16string setName;
    uint32_t balls[3] = {};
    bool backInArcade = false;
    bool tileEnabled = false, againInArcade = false;
    uint32_t tileAlpha = 0;
    std::vector<uint32_t> correct, subject;
    std::string saved, savedAgain;
};

// Answer n of the board (answer_1 .. answer_7); a right one moves on after the tick's 0.6 s.
TStep Answer(int n, int after) { return ClickAt("answer " + std::to_string(n), 16 + 96 * n, 470, after); }

TEST_F(GameArcadePlayer, TowersKeepEveryAnswerInTheSavedProfile) {
    if (!MakePlayer()) GTEST_SKIP() << "no video driver";

    TTowersSeen seen;
    std::vector<TStep> steps = AnnToTheArcade();
    steps.push_back(ClickAt("click towers", 160, 380));
    steps.push_back(WaitFor("towers"));
    steps.push_back(Shoot("the first problem", [&](const Pixels& frame) {
        seen.setName = TextOf(LoadedScreen("towers"), "set_name");
        // gamedata.ols's "demo", problem 1: red on column 0 row 0, green above it, blue on column 1.
        seen.balls[0] = ScreenAt(frame, 130, 360);
        seen.balls[1] = ScreenAt(frame, 130, 310);
        seen.balls[2] = ScreenAt(frame, 230, 360);
    }));
    // Problem 1 (solution 6): wrong, right; problem 2 (solution 7): wrong, right.
    steps.push_back(Answer(1, 2));
    steps.push_back(Answer(6, 70));
    steps.push_back(Answer(6, 2));
    steps.push_back(Answer(7, 2));
    steps.push_back(WaitFor("arcade"));
    steps.push_back(Until(
        "the saved record", [] { return true; },
        [&] {
            seen.backInArcade = LoadedScreen("arcade") != nullptr;
            if (const orvel::profilesections::QOLVAProfile* record = orvel::GetQOLVAProfileSection()) {
                seen.correct = record->GetTowersCorrect();
                seen.subject = record->GetTowersSubject();
            }
            seen.saved = StoredRecord();
            if (orvel::Sprite* tile = LoadedScreen("arcade")->FindSprite("towers")) {
                seen.tileEnabled = tile->IsEnabled();
                seen.tileAlpha = tile->GetColor() >> 24;
            }
        }));
    // Taken again: the first problem's right answer on its first click, then the second's.
    steps.push_back(ClickAt("click towers again", 160, 380));
    steps.push_back(WaitFor("towers"));
    steps.push_back(Answer(6, 70));
    steps.push_back(Answer(7, 2));
    steps.push_back(WaitFor("arcade"));
    steps.push_back(Until(
        "the record saved again", [] { return true; },
        [&] {
            seen.againInArcade = LoadedScreen("arcade") != nullptr;
            seen.savedAgain = StoredRecord();
        }));

    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();

    // The tile stays offered.
    EXPECT_TRUE(seen.tileEnabled);
    EXPECT_EQ(seen.tileAlpha, 255u);
    EXPECT_EQ(seen.setName, u"Set: Demo");
    const uint32_t colors[3] = {0xFFE84A3Au, 0xFF3AB84Au, 0xFF3A6AE8u};  // red, green, blue balls
    for (int i = 0; i < 3; ++i) EXPECT_LE(Distance(seen.balls[i], colors[i]), 24) << i << std::hex << seen.balls[i];
    EXPECT_TRUE(seen.backInArcade);
    // Per click: the current problem's solution, and the button clicked.
    EXPECT_EQ(seen.correct, (std::vector<uint32_t>{6, 6, 7, 7}));
    EXPECT_EQ(seen.subject, (std::vector<uint32_t>{1, 6, 6, 7}));
    EXPECT_EQ(AttributeOf(seen.saved, "towers", "correct"), "6-6-7-7") << seen.saved;
    EXPECT_EQ(AttributeOf(seen.saved, "towers", "subject"), "1-6-6-7") << seen.saved;
    // The second visit began on the first problem: both right at once, added to the first visit's.
    EXPECT_TRUE(seen.againInArcade);
    EXPECT_EQ(AttributeOf(seen.savedAgain, "towers", "correct"), "6-6-7-7-6-7") << seen.savedAgain;
    EXPECT_EQ(AttributeOf(seen.savedAgain, "towers", "subject"), "1-6-6-7-6-7") << seen.savedAgain;
}

}  // namespace
}  // namespace CV50::arcade
