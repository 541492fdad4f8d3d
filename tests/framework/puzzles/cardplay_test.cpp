// Card rules evaluated and card games played: conditions by kind, effects on
// scores, plays and attributes, triggers, and games dealt, played by hand, by
// drag and by the computer, reset, and torn down while lists wait, on screens
// loaded through the real loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/puzzles/cards/cardgame.h"
#include "framework/puzzles/cards/cardrules.h"
#include "framework/puzzles/cards/cardtokens.h"
#include "framework/scene/attachedobject.h"
#include "framework/state/assessment.h"
#include "tests/framework/core/xmltestutil.h"
#include "tests/framework/puzzles/puzzlefixture.h"

namespace orvel::test {
namespace {

using namespace cards;

// test_card_depth: records the deepest and shallowest stack address it ran at.
struct DepthRecord {
    // Starts at the top of the range, with high at zero, so the first run sets both through min
    // and max. Until a run has happened, high - low means nothing.
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    // Counts runs since SetUp cleared the record, so a case can tell how many rounds the
    // computer's turn took.
    int calls = 0;
};
// Global because the loader creates the action from the screen's text, which leaves the test no
// object to ask.
DepthRecord gDepth;

// Stands in a turn's action list. If each computer round called the next one from inside itself,
// the addresses recorded here would drift further apart with every round; a loop keeps them close
// together.
class TestCardDepth : public Action {
public:
    explicit TestCardDepth(XmlNode*) {}
    int Execute(const Context*, void**) override {
        // The frame address of this very call, a GCC and Clang builtin, serves as the measure of
        // how deep the call stack is.
        const auto at = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        gDepth.low = std::min(gDepth.low, at);
        gDepth.high = std::max(gDepth.high, at);
        ++gDepth.calls;
        // Ends in the same call, so a turn list holding this action never waits and the computer's
        // rounds can follow each other within one tick.
        return kActionDone;
    }
    void Stop(const Context*, void**) override {}
};

// The sprites every table screen shares: regions where a hit test matters.
constexpr const char* kSprites =
    R"(<plain name="table"/><region name="base" left="-20" right="20" top="-30" bottom="30"/>
    <plain name="back"/><plain name="deck"/><plain name="cdeck"/><plain name="pdeck"/>
    <region name="ph1" left="0" right="50" top="600" bottom="700"/>
    <region name="ph2" left="60" right="110" top="600" bottom="700"/>
    <region name="ph3" left="120" right="170" top="600" bottom="700"/>
    <region name="ch1" left="0" right="50" top="0" bottom="100"/>
    <region name="ch2" left="60" right="110" top="0" bottom="100"/>
    <region name="ch3" left="120" right="170" top="0" bottom="100"/>
    <region name="hand" left="200" right="250" top="0" bottom="100"/>
    <region name="f1" left="300" right="350" top="300" bottom="400"/>
    <region name="f2" left="400" right="450" top="300" bottom="400"/>
    <region name="f3" left="500" right="550" top="300" bottom="400"/>
    <region name="disc" left="400" right="450" top="300" bottom="400"/>
    <plain name="slot"/><plain name="table2"/><plain name="g2"/>
    <string name="pscore"/><string name="cscore"/>)";

// Trace lists the effects name.
constexpr const char* kLists = R"(<action_list name="p0"><test_trace id="p0"/></action_list>
    <action_list name="p2"><test_trace id="p2"/></action_list>
    <action_list name="p5f"><test_trace id="p5f"/></action_list>
    <action_list name="p5p"><test_trace id="p5p"/></action_list>
    <action_list name="act"><test_trace id="act"/></action_list>)";

// One screen to be written as an asset. The name is what Visit loads; the game text is joined to
// the shared sprites and trace lists, so it may refer to those by name.
struct TableScreen {
    const char* name;
    const char* game;
};

// Each screen holds one game on "table"; "common", "computer" and the
// profile's deck are filled by each case's rules.
const TableScreen kScreens[] = {
    {"rules", R"(<card_game table="table" base="base" common_deck="common" computer_deck="computer">
        <stacks><stack type="common_deck" sprite="deck"/><stack type="computer_deck" sprite="cdeck"/>
        <stack type="player_deck" sprite="pdeck"/>
        <stack sprite="f1"><token_slot sprite="slot"/><and/></stack><stack sprite="f2"><and/></stack></stacks>
        </card_game>
        <card_game table="table2" base="base"><stacks><stack sprite="g2"/></stacks></card_game>)"},
    {"start", R"(<card_game table="table" base="base" common_deck="common" computer_deck="computer">
        <stacks><stack type="common_deck" sprite="deck"/><stack type="computer_deck" sprite="cdeck"/>
        <stack type="player_deck" sprite="pdeck"/>
        <stack type="computer_hand" sprite="ch1"/><stack type="computer_hand" sprite="ch2"/>
        <stack type="common_hand" sprite="hand"/><stack type="player_hand" sprite="ph1"/>
        <stack sprite="f1" auto_deal="1"/><stack sprite="f2"/><stack sprite="f3" auto_deal="1"/></stacks>
        </card_game>)"},
    {"waits", R"(<action_list name="turn"><test_trace id="turn"/></action_list>
        <card_game table="table" base="base" player_turn_actions="turn">
        <stacks><stack type="player_deck" sprite="pdeck"/>
        <stack type="player_hand" sprite="ph1"><deal_actions><test_wait id="w" count="1"/></deal_actions></stack>
        <stack type="player_hand" sprite="ph2"><deal_actions><test_wait id="w" count="3"/></deal_actions></stack>
        </stacks></card_game>)"},
    {"play", R"(<action_list name="turn"><test_trace id="turn"/></action_list>
        <action_list name="back"><test_trace id="back"/></action_list>
        <card_game table="table" base="base" common_deck="common" computer_deck="computer"
            player_turn_actions="turn">
        <stacks><stack type="common_deck" sprite="deck"/><stack type="computer_deck" sprite="cdeck"/>
        <stack type="player_deck" sprite="pdeck"/>
        <stack type="computer_hand" sprite="ch1"/><stack type="computer_hand" sprite="ch2"/>
        <stack type="computer_hand" sprite="ch3"/>
        <stack type="player_hand" sprite="ph1" player_actions="back"/><stack type="player_hand" sprite="ph2"/>
        <stack sprite="f1"><and/></stack><stack sprite="f2"><and/></stack>
        <stack sprite="f3"><player_card/></stack>
        <stack type="player_discard" sprite="disc"/></stacks>
        </card_game>)"},
    {"slowplay", R"(<card_game table="table" base="base" common_deck="common">
        <stacks><stack type="common_deck" sprite="deck"/><stack type="player_deck" sprite="pdeck"/>
        <stack type="player_hand" sprite="ph1" auto_deal="0"/><stack type="player_hand" sprite="ph2" auto_deal="0"/>
        <stack sprite="f1"><and/><player_play_actions><test_wait count="2"/></player_play_actions></stack>
        <stack sprite="f2"><and/></stack></stacks>
        <triggers><trigger type="player" value="=1"><trip type="end"/></trigger></triggers>
        </card_game>)"},
    {"reclaim", R"(<card_game table="table" base="base" common_deck="common" reclaim_cards="1">
        <stacks><stack type="common_deck" sprite="deck"/><stack type="common_hand" sprite="hand" auto_deal="0"/>
        <stack sprite="f1"><and/></stack></stacks></card_game>)"},
    {"loop", R"(<action_list name="depth"><test_card_depth/></action_list>
        <card_game table="table" base="base" computer_deck="computer" computer_turn_actions="depth">
        <stacks><stack type="computer_deck" sprite="cdeck"/>
        <stack type="computer_hand" sprite="ch1"/><stack type="computer_hand" sprite="ch2"/>
        <stack type="computer_hand" sprite="ch3"/><stack sprite="f1"><player_card/></stack></stacks>
        </card_game>)"},
};

// A case reads its rules, sets the player's deck and only then visits a screen, because the deck
// stacks already hold their cards when the screen has loaded. Cards are then moved with Move,
// which bypasses the rules, or through the game's own calls. Action lists that wait advance only
// when UpdateActionRuns is called, so each such call is one step of time.
class CardPlayTest : public PuzzleScreenTest {
protected:
    void WriteAssets() override {
        // All the screens are written for each case, whichever one it goes on to visit.
        for (const TableScreen& screen : kScreens) {
            WriteScreen(screen.name, kSprites, std::string(kLists) + screen.game);
        }
    }
    void SetUp() override {
        // A function-local static registers the action once per process, though SetUp runs for
        // each case.
        static const int registered = RegisterAction("test_card_depth", &CreateActionOf<TestCardDepth>);
        (void)registered;
        PuzzleScreenTest::SetUp();
        // A fatal failure in the base SetUp returns only from there, so it is checked before going
        // on.
        if (HasFatalFailure()) return;
        gDepth = DepthRecord();
    }
    void TearDown() override {
        PuzzleScreenTest::TearDown();
        // Fired after the screens are gone. The parsed documents are released last, since
        // conditions, effects and triggers are read from their elements throughout a case.
        EventShutdown::Fire(EventShutdownArgListType());
        ReleaseAllXmlDocuments();
    }
    // Rules read as the game data would: attributes, card data, decks, tokens.
    static void Rules(const std::string& xml) {
        // The rules are several elements side by side, so they are wrapped in one root to parse as
        // a document. They are read in the order written, and elements with other names are passed
        // over.
        for (XmlNode* element : ParseText("<r>" + xml + "</r>")->Children()) {
            const std::string_view name = element->GetName();
            if (name == "card_attribute") ReadCardAttribute(element);
            if (name == "card_data") ReadCardData(element);
            if (name == "card_deck") ReadCardDeck(element);
            if (name == "card_token") ReadCardToken(element);
        }
    }
    // Replaces the whole deck kept in the profile. The names are those of card_data elements, and
    // the player_deck stack of the next screen is filled from them.
    static void PlayerDeck(std::vector<std::string> cards) { GetCardDeckSection()->Cards() = std::move(cards); }
    // Makes the new screen the one that S and Move look into. A missing game is recorded as a
    // non-fatal failure and returned as null, so callers assert on the pointer before using it.
    Game* VisitGame(const char* name) {
        screen_ = Visit(name);
        Game* game = FindGame(screen_->FindSprite("table"));
        EXPECT_NE(game, nullptr) << name;
        return game;
    }
    // Looks in the current screen only; null when the sprite carries no stack, as after its game
    // has gone.
    Stack* S(const char* sprite) { return FindStack(screen_->FindSprite(sprite)); }
    // Moves the top card of one stack onto another, running nothing of the play.
    Sprite* Move(const char* from, const char* to) {
        // The card leaves its old stack before joining the new one, so it is never in both. From
        // an empty stack nothing moves and null comes back.
        Sprite* card = S(from)->PopTop();
        if (card != nullptr) S(to)->AddCard(card);
        return card;
    }
    // The flags must be exactly 1, and a missing card counts as not draggable, so an empty stack
    // can be asked without a check.
    static bool Draggable(const Sprite* card) { return card != nullptr && card->GetDragSettings().flags == 1; }

    Screen* screen_ = nullptr;
};

// ---------------------------------------------------------------------------
// Conditions

TEST_F(CardPlayTest, ConditionsByKind) {
    // The common and player cards carry the sun and the computer's card the moon, so a condition
    // on attributes and one on ownership can't be mistaken for each other.
    Rules(R"(<card_attribute name="sun"/><card_attribute name="moon"/>
        <card_data name="s"><a name="sun"/></card_data><card_data name="m"><a name="moon"/></card_data>
        <card_deck name="common"><c name="s"/></card_deck><card_deck name="computer"><c name="m"/></card_deck>
        <card_token name="gold"/>)");
    PlayerDeck({"s"});
    Game* game = VisitGame("rules");
    ASSERT_NE(game, nullptr);
    Stack* f1 = S("f1");
    Stack* f2 = S("f2");
    // The three cards are remembered before any is moved; the player's pointer stays good after
    // its card goes to f1.
    Sprite* common = S("deck")->TopCard();
    Sprite* computer = S("cdeck")->TopCard();
    Sprite* player = S("pdeck")->TopCard();
    ASSERT_TRUE(common && computer && player);
    Move("pdeck", "f1");  // f1 shows the player's sun card
    ASSERT_TRUE(f1->AddToken("gold"));
    // The two scores differ, so a condition that read the wrong side's score would give the wrong
    // answer.
    f1->Computer().score = 5;
    f1->Player().score = 7;
    // Turn states as these cases see them: 0 before the start, 1 the computer's turn, 2 the
    // player's, 3 ended.
    game->SetTurnState(2);

    // One condition with the card and stack it is asked about. Either may be null, which shows
    // what a kind answers when the thing it looks at is absent.
    struct Case {
        const char* xml;
        Sprite* card;
        Stack* stack;
        bool holds;
    };
    // An empty "and" holds and an empty "or" does not. An element of an unknown kind holds too.
    const Case cases[] = {
        {"<and><card value=\"sun\"/><stack value=\"sun\"/></and>", common, f1, true},
        {"<and><card value=\"sun\"/><card value=\"moon\"/></and>", common, f1, false},
        {"<and/>", nullptr, nullptr, true},
        {"<or><card value=\"moon\"/><card value=\"sun\"/></or>", common, f1, true},
        {"<or><card value=\"moon\"/></or>", common, f1, false},
        {"<or/>", common, f1, false},
        {"<not><card value=\"moon\"/></not>", common, f1, true},
        {"<not><card value=\"sun\"/></not>", common, f1, false},
        // Only the first child counts; without one it holds.
        {"<not><card value=\"moon\"/><card value=\"sun\"/></not>", common, f1, true},
        {"<not><card value=\"sun\"/><card value=\"moon\"/></not>", common, f1, false},
        {"<not/>", common, f1, true},
        {"<card value=\"sun\"/>", common, f1, true},
        {"<card value=\"sun\"/>", computer, f1, false},
        {"<card value=\"nosuch\"/>", common, f1, false},
        {"<stack value=\"sun\"/>", nullptr, f1, true},
        {"<stack value=\"sun\"/>", common, f2, false},
        {"<stack value=\"sun\"/>", common, nullptr, false},
        {"<empty/>", common, f2, true},
        {"<empty/>", common, f1, false},
        {"<empty/>", common, nullptr, false},
        {"<computer_card/>", computer, f1, true},
        {"<computer_card/>", player, f1, false},
        {"<player_card/>", player, f1, true},
        {"<player_card/>", common, f1, false},
        {"<common_card/>", common, f1, true},
        {"<common_card/>", computer, f1, false},
        {"<computer/>", nullptr, nullptr, false},
        {"<player/>", nullptr, nullptr, true},
        {"<token value=\"gold\"/>", common, f1, true},
        {"<token value=\"gold\"/>", common, f2, false},
        {"<sprite value=\"f2\"/>", common, f1, true},
        {"<sprite value=\"nosuch\"/>", common, f1, false},
        {"<computer_score value=\"5\"/>", common, f1, true},
        {"<computer_score value=\"6\"/>", common, f1, false},
        {"<player_score value=\"7\"/>", common, f1, true},
        {"<player_score value=\"8\"/>", common, f1, false},
        {"<playing/>", common, f1, true},
        {"<playing/>", player, f1, false},
        {"<anything_else/>", nullptr, nullptr, true},
        // A stack reference: the named stack of the same game, else the given stack.
        {"<empty stack=\"f2\"/>", common, f1, true},
        {"<empty stack=\"g2\"/>", common, f1, false},
        {"<empty stack=\"ph1\"/>", common, f1, false},
    };
    // Conditions are read afresh for each row while the game, scores and stacks stay as set above,
    // so the rows don't depend on their order.
    for (const Case& c : cases) {
        CardCondition* condition = ReadCardCondition(ParseText(c.xml));
        ASSERT_NE(condition, nullptr) << c.xml;
        // The reference to f2 moves the question from f1 to f2, which is empty, so it holds. g2
        // belongs to the other game and ph1 has no stack on this screen, so both fall back to f1,
        // which holds a card, and fail.
        EXPECT_EQ(condition->Test(game, c.card, c.stack), c.holds) << c.xml;
    }
    // g2 does have a stack and it is empty. The false answer above therefore came from falling
    // back to f1, not from looking into g2.
    ASSERT_NE(FindStack(screen_->FindSprite("g2")), nullptr);
    EXPECT_TRUE(FindStack(screen_->FindSprite("g2"))->TopCard() == nullptr);
    // With the turn passed to the computer the two turn conditions swap their answers.
    game->SetTurnState(1);
    EXPECT_TRUE(ReadCardCondition(ParseText("<computer/>"))->Test(game, nullptr, nullptr));
    EXPECT_FALSE(ReadCardCondition(ParseText("<player/>"))->Test(game, nullptr, nullptr));
    // Without a card the four card kinds are false.
    for (const char* xml : {"<card value=\"sun\"/>", "<computer_card/>", "<player_card/>", "<common_card/>"}) {
        EXPECT_FALSE(ReadCardCondition(ParseText(xml))->Test(game, nullptr, f1)) << xml;
    }
}

// ---------------------------------------------------------------------------
// Effects and triggers

TEST(CardScores, ChangesTransfersAndModifiers) {
    // The score before a play, the score the effects alone would give, the modifiers, and the
    // score that should result.
    struct Change {
        uint32_t old, raw;
        std::vector<const char*> modifiers;
        uint32_t result;
    };
    for (const Change& c : {Change{3, 0, {}, 0}, Change{3, 0, {"*2"}, 0}, Change{4, 6, {"+1"}, 7},
                            Change{0, 3000000000u, {"+1"}, 3000000001u}, Change{0, 4294967295u, {"*2"}, 4294967295u},
                            Change{5, 9, {"/0"}, 9}, Change{10, 4, {"*-1"}, 16}, Change{10, 4, {"=-10"}, 0},
                            Change{1, 4294967295u, {"*2147483647", "*2147483647", "+2147483647"}, 4294967295u}}) {
        // The modifiers work on the change, not on the score. From 4 to 6 the change is 2, "+1"
        // makes it 3, and the result is 7. From 10 to 4, "*-1" turns -6 into 6 and gives 16.
        // Results are held between 0 and 4294967295, and "/0" leaves the change as it was.
        std::vector<ValueModifier<int32_t>> modifiers;
        for (const char* text : c.modifiers) modifiers.emplace_back(text);
        EXPECT_EQ(ApplyScoreChange(c.old, c.raw, modifiers), c.result) << c.old << " -> " << c.raw;
    }
    // One side's score before and after, the other side's score, and what the other side should
    // end with.
    struct Transfer {
        uint32_t old, now, other, result;
    };
    for (const Transfer& t : {Transfer{5, 8, 2, 0}, Transfer{5, 2, 2, 5}, Transfer{5, 5, 2, 2}, Transfer{5, 6, 2, 1},
                              Transfer{5, 7, 2, 0}, Transfer{4294967295u, 0, 4294967295u, 4294967295u}}) {
        // The other side loses what this side gained and gains what it lost: from 5 to 2 gives
        // away 3, so 2 becomes 5. A gain of 3 against a score of 2 stops at 0, and the top of the
        // range holds in the same way.
        EXPECT_EQ(TransferScore(t.old, t.now, t.other), t.result) << t.old << " -> " << t.now;
    }
}

TEST_F(CardPlayTest, EffectsOnScoresPlaysAndAttributes) {
    Rules(R"(<card_attribute name="sun"/><card_attribute name="moon"/>
        <card_data name="s"><a name="sun"/></card_data><card_data name="m"><a name="moon"/></card_data>
        <card_deck name="common"><c name="s"/></card_deck><card_deck name="computer"><c name="m"/></card_deck>)");
    PlayerDeck({"s"});
    Game* game = VisitGame("rules");
    ASSERT_NE(game, nullptr);
    Stack* f1 = S("f1");
    // The card decides whose effect it is: "mine" is the side that owns the card and "opponent"
    // the other, so the table uses one card from each deck.
    Sprite* computer = S("cdeck")->TopCard();
    Sprite* player = S("pdeck")->TopCard();
    auto effect = [](const std::string& xml) { return ReadCardEffect(ParseText(xml)); };

    // Both sides' scores on f1 before the effect, an optional modifier on the player's side, and
    // both scores after it.
    struct Case {
        const char* xml;
        Sprite* card;
        uint32_t player, computer;
        const char* playerModifier;
        uint32_t expectPlayer, expectComputer;
    };
    // With "+2" on 4 and a "+1" modifier the change grows from 2 to 3, giving 7. Without an effect
    // side both scores change. "match" copies the other side's score to the named one, so the
    // computer's card lifts 4 to 9 and the player's card lowers 9 to 4. The last row's condition
    // fails, so nothing changes.
    const Case cases[] = {
        {R"(<e type="score" effect="player" value="-5"/>)", player, 3, 0, nullptr, 0, 0},
        {R"(<e type="score" effect="player" value="-5"/>)", player, 3, 0, "*2", 0, 0},
        {R"(<e type="score" effect="player" value="+2"/>)", player, 4, 0, "+1", 7, 0},
        {R"(<e type="score" effect="player" value="+3000000000"/>)", player, 0, 0, "+1", 3000000001u, 0},
        {R"(<e type="score" value="+1"/>)", player, 1, 2, nullptr, 2, 3},
        {R"(<e type="score" effect="mine" value="+1"/>)", computer, 1, 2, nullptr, 1, 3},
        {R"(<e type="score" effect="opponent" value="+1"/>)", computer, 1, 2, nullptr, 2, 2},
        {R"(<e type="transfer" effect="player" value="+3"/>)", player, 5, 2, nullptr, 8, 0},
        {R"(<e type="transfer" effect="player" value="-3"/>)", player, 5, 2, nullptr, 2, 5},
        {R"(<e type="transfer" effect="computer" value="+1"/>)", player, 5, 2, nullptr, 4, 3},
        {R"(<e type="match" effect="mine"/>)", computer, 9, 4, nullptr, 9, 9},
        {R"(<e type="match" effect="mine"/>)", player, 9, 4, nullptr, 4, 4},
        {R"(<e type="swap"/>)", player, 9, 4, nullptr, 4, 9},
        {R"(<e type="score" effect="player" value="+1"><computer_card/></e>)", player, 1, 1, nullptr, 1, 1},
    };
    for (const Case& c : cases) {
        // All rows share f1, so scores and modifiers are set again each time; a modifier left from
        // the row before would change the next result.
        f1->Player().score = c.player;
        f1->Computer().score = c.computer;
        f1->Player().modifiers.clear();
        if (c.playerModifier != nullptr) f1->Player().modifiers.emplace_back(c.playerModifier);
        // The second argument is the attachment that carries the effect's attribute. Only
        // "replace" needs one below, so the rest pass null.
        effect(c.xml)->Apply(game, nullptr, c.card, f1);
        EXPECT_EQ(f1->Player().score, c.expectPlayer) << c.xml << " " << (c.playerModifier ? c.playerModifier : "");
        EXPECT_EQ(f1->Computer().score, c.expectComputer) << c.xml;
    }
    // The game's scores with the score flag; without a stack the stack's are absent.
    f1->Player().score = 0;
    // The flag sends the points to the game's own score, and the stack's score has to stay at 0.
    effect(R"(<e type="score" score="1" effect="player" value="+4"/>)")->Apply(game, nullptr, player, f1);
    EXPECT_EQ(game->Player().score, 4u);
    EXPECT_EQ(f1->Player().score, 0u);
    // Without the flag the points belong to a stack, and there is none, so they go nowhere: the
    // game's score stays at 4.
    effect(R"(<e type="score" effect="player" value="+4"/>)")->Apply(game, nullptr, player, nullptr);
    EXPECT_EQ(game->Player().score, 4u);
    // modify: a copy goes into each affected side's list.
    f1->Player().modifiers.clear();
    effect(R"(<e type="modify" effect="mine" value="*3"/>)")->Apply(game, nullptr, player, f1);
    ASSERT_EQ(f1->Player().modifiers.size(), 1u);
    // The stored modifier is tried on 2, and 2 * 3 shows that its text was copied whole.
    EXPECT_EQ(f1->Player().modifiers[0].Apply(2), 6);
    EXPECT_TRUE(f1->Computer().modifiers.empty());
    // cards: never below one play.
    game->SetPlaysLeft(3);
    // "=0" would leave no plays, so the count is held at 1; "+2" then starts from that 1 and
    // reaches 3.
    effect(R"(<e type="cards" value="=0"/>)")->Apply(game, nullptr, player, f1);
    EXPECT_EQ(game->GetPlaysLeft(), 1u);
    effect(R"(<e type="cards" value="+2"/>)")->Apply(game, nullptr, player, f1);
    EXPECT_EQ(game->GetPlaysLeft(), 3u);
    effect(R"(<e type="end"/>)")->Apply(game, nullptr, player, f1);
    EXPECT_EQ(game->GetTurnState(), 3);
    // replace: the attachment takes the new attribute; without one, nothing.
    const AttachedObject* attachment = player->GetAttachedObject(0);
    // Confirms that the card's first attachment is the attribute one before it is handed to
    // "replace" as such.
    ASSERT_EQ(attachment->GetType(), AttributeAttachmentType());
    // Three tries in turn: with no attachment the sun stays, with the attachment it becomes the
    // moon, and a name that no attribute has leaves the moon in place.
    effect(R"(<e type="replace" value="moon"/>)")->Apply(game, nullptr, player, f1);
    EXPECT_TRUE(HasCardAttribute(player, FindCardAttribute("sun")));
    effect(R"(<e type="replace" value="moon"/>)")->Apply(game, const_cast<AttachedObject*>(attachment), player, f1);
    EXPECT_TRUE(HasCardAttribute(player, FindCardAttribute("moon")));
    EXPECT_FALSE(HasCardAttribute(player, FindCardAttribute("sun")));
    effect(R"(<e type="replace" value="nosuch"/>)")->Apply(game, const_cast<AttachedObject*>(attachment), player, f1);
    EXPECT_TRUE(HasCardAttribute(player, FindCardAttribute("moon")));
    // The card's and the stack's lists run once each.
    TakeTestTrace();
    effect(R"(<e card_actions="act" stack_actions="act"/>)")->Apply(game, nullptr, player, f1);
    // TakeTestTrace returns the ids traced since the last call, in order with spaces between, and
    // empties the trace. The two entries are the card's list and the stack's.
    EXPECT_EQ(TakeTestTrace(), "act act");
}

TEST_F(CardPlayTest, TriggersTripOnce) {
    Game* game = VisitGame("rules");
    ASSERT_NE(game, nullptr);
    // Triggers are built straight from text and kept in a list of the case's own, so the game's
    // live triggers play no part.
    auto trigger = [](const std::string& xml) { return ReadCardTrigger(ParseText(xml), kEmptyContext); };
    std::vector<CardTrigger*> live = {
        trigger(R"(<trigger type="computer"><trip_actions><test_trace id="c"/></trip_actions></trigger>)"),
        trigger(R"(<trigger type="player" value="+2"><trip_actions><test_trace id="p"/></trip_actions></trigger>)"),
        trigger(R"(<trigger type="player" value="=10"><trip type="end"/></trigger>)")};
    // The first trigger has no value and trips at once with both numbers at 0. A tripped trigger
    // is taken out of the list, which is why two remain.
    CheckTriggerList(live, 0, 0, game, nullptr, nullptr, kEmptyContext);
    EXPECT_EQ(TakeTestTrace(), "c");
    ASSERT_EQ(live.size(), 2u);
    // The same numbers again bring no trace, since the trigger that answered them has gone.
    CheckTriggerList(live, 0, 0, game, nullptr, nullptr, kEmptyContext);
    EXPECT_EQ(TakeTestTrace(), "");
    // The second number is held against the value worked out from the first: 3 + 2 is 5, so "+2"
    // trips, while 5 falls short of "=10".
    CheckTriggerList(live, 3, 5, game, nullptr, nullptr, kEmptyContext);
    EXPECT_EQ(TakeTestTrace(), "p");
    EXPECT_EQ(game->GetTurnState(), 0);
    // "=10" ignores the 30 and asks for ten, which the second number reaches. Its trip is an
    // effect rather than a list, and it ends the game.
    CheckTriggerList(live, 30, 10, game, nullptr, nullptr, kEmptyContext);
    EXPECT_EQ(game->GetTurnState(), 3);
    EXPECT_TRUE(live.empty());
}

TEST_F(CardPlayTest, TheMatchModesJudgeEveryAttribute) {
    // The card named "both" has one attribute whose conditions hold and one whose conditions all
    // fail. The card "h" has a single attribute whose activate condition holds and whose place
    // condition fails. No card carries "no", so any condition asking for it fails.
    Rules(R"(<card_attribute name="pass"><place><card value="pass"/></place></card_attribute>
        <card_attribute name="fail"><activate><card value="no"/></activate><place><card value="no"/></place></card_attribute>
        <card_attribute name="half"><activate><card value="half"/></activate><place><card value="no"/></place></card_attribute>
        <card_data name="both"><a name="pass"/><a name="fail"/></card_data>
        <card_data name="h"><a name="half"/></card_data>
        <card_deck name="common"><c name="both"/><c name="h"/></card_deck>)");
    Game* game = VisitGame("rules");
    ASSERT_NE(game, nullptr);
    Sprite* both = nullptr;
    Sprite* half = nullptr;
    for (Sprite* card : S("deck")->GetCards()) {
        (HasCardAttribute(card, FindCardAttribute("half")) ? half : both) = card;
    }
    ASSERT_TRUE(both && half);
    // The action mode judges the conditions inside one attribute, the attribute mode the
    // attributes of one card. "any" asks for one that holds, "always" takes the card regardless,
    // and the "x" rows need all of them to hold.
    struct Case {
        const char* action;
        const char* attribute;
        Sprite* card;
        bool takes;
    };
    for (const Case& c : {Case{"any", "x", both, false}, Case{"any", "any", both, true}, Case{"x", "any", both, true},
                          Case{"x", "x", both, false}, Case{"always", "x", both, true}, Case{"x", "always", both, true},
                          Case{"any", "x", half, true}, Case{"x", "x", half, false}}) {
        // The stack's own condition is an empty "and", which holds, so the answer rests on the two
        // modes alone.
        XmlNode* element = ParseText(std::string(R"(<stack sprite="f3" action_condition=")") + c.action +
                                     R"(" attribute_condition=")" + c.attribute + R"("><and/></stack>)");
        // Made by hand on f3, which has no stack on this screen, and destroyed at the end of each
        // pass so that the next pass finds the sprite free.
        Stack stack(game, element, Context(screen_, nullptr));
        EXPECT_EQ(stack.CanPlay(game, c.card), c.takes) << c.action << "/" << c.attribute;
        // A disabled stack refuses the card whatever the modes say, even with "always".
        stack.SetEnabled(false);
        EXPECT_FALSE(stack.CanPlay(game, c.card));
    }
    // A stack without a condition takes nothing.
    EXPECT_FALSE(S("deck")->CanPlay(game, half));
}

// ---------------------------------------------------------------------------
// Play

constexpr const char* kPlayRules =
    R"(<card_attribute name="sun"><place type="score" score="1" effect="player" value="+2"/>
    </card_attribute>
    <card_attribute name="moon"><activate card_actions="act"/></card_attribute>
    <card_data name="s"><a name="sun"/></card_data><card_data name="m"><a name="moon"/></card_data>)";

TEST_F(CardPlayTest, StartDealsIntoEveryEmptyAutoDealStack) {
    // Each deck is sized to run short or to have a card over: the common deck has two cards for
    // three auto-deal stacks, the computer's has one for two, and the player's has two for one.
    Rules(std::string(kPlayRules) + R"(<card_deck name="common"><c name="s"/><c name="s"/></card_deck>
        <card_deck name="computer"><c name="m"/></card_deck>)");
    PlayerDeck({"s", "s"});
    Game* game = VisitGame("start");
    ASSERT_NE(game, nullptr);
    game->Start();
    // How many cards each stack should hold once the deals are done.
    struct Case {
        const char* stack;
        size_t cards;
    };
    // The common deck runs out after the hand and f1; the computer's has one card.
    for (const Case& c : {Case{"ch1", 1}, Case{"ch2", 0}, Case{"hand", 1}, Case{"ph1", 1}, Case{"f1", 1}, Case{"f2", 0},
                          Case{"f3", 0}, Case{"deck", 0}, Case{"pdeck", 1}}) {
        EXPECT_EQ(S(c.stack)->Size(), c.cards) << c.stack;
    }
    // With no deal actions that wait, all the deals end inside Start and the player's turn has
    // already begun when it returns.
    EXPECT_EQ(game->GetTurnState(), 2);
    EXPECT_EQ(game->GetPlaysLeft(), 1u);
    EXPECT_EQ(game->pendingDeals, 0u);
    // Of the stacks just dealt, only the player's hand may be dragged; the field's and the
    // computer's cards stay put.
    EXPECT_TRUE(Draggable(S("ph1")->TopCard()));
    EXPECT_FALSE(Draggable(S("f1")->TopCard()));
    EXPECT_FALSE(Draggable(S("ch1")->TopCard()));
    // The drag stays inside the table's layer.
    int32_t width = 0, height = 0;
    screen_->GetSize(width, height);
    EXPECT_EQ(S("ph1")->TopCard()->GetDragSettings().limits.bounds.right, width);
    EXPECT_EQ(S("ph1")->TopCard()->GetDragSettings().limits.bounds.bottom, height);

    // start_card_game finds the game on its sprite; a sprite without one is passed over quietly.
    screen_ = Visit("start");
    // The second visit brings a new game that has not been started, so the state below comes from
    // the action alone.
    game = FindGame(screen_->FindSprite("table"));
    ASSERT_NE(game, nullptr);
    // f1 carries a stack but no game, so the first action finds nothing, and the second must still
    // run.
    ActionList::Run(TestList(R"(<l><start_card_game game="f1"/><start_card_game game="table"/></l>)"),
                    Context(screen_, nullptr));
    EXPECT_EQ(game->GetTurnState(), 2);
    EXPECT_EQ(S("ph1")->Size(), 1u);
    EXPECT_EQ(LogCount("start_card_game"), 0) << Log();
}

TEST_F(CardPlayTest, DealsThatWaitHoldTheTurnUntilTheLast) {
    Rules(kPlayRules);
    PlayerDeck({"s", "s"});
    Game* game = VisitGame("waits");
    ASSERT_NE(game, nullptr);
    // Both deals begin together and wait in their own lists, one tick for ph1 and three for ph2.
    // Each card arrives only when its list ends.
    game->Start();
    EXPECT_EQ(game->pendingDeals, 2u);
    EXPECT_EQ(S("ph1")->Size(), 0u);
    EXPECT_TRUE(S("ph1")->dealing);
    UpdateActionRuns();
    // ph1's deal ended: its card is draggable while ph2's deal still waits.
    ASSERT_EQ(S("ph1")->Size(), 1u);
    EXPECT_FALSE(S("ph1")->dealing);
    EXPECT_TRUE(Draggable(S("ph1")->TopCard()));
    // Both waits traced once at the start and once in this tick, which makes four.
    EXPECT_EQ(TakeTestTrace(), "w w w w");
    UpdateActionRuns();
    EXPECT_EQ(S("ph2")->Size(), 0u);
    EXPECT_EQ(TakeTestTrace(), "w");
    UpdateActionRuns();
    ASSERT_EQ(S("ph2")->Size(), 1u);
    EXPECT_TRUE(Draggable(S("ph2")->TopCard()));
    // The turn list starts only when pendingDeals has come down to 0, so "turn" follows the last
    // wait and had not appeared when ph1 was ready.
    EXPECT_EQ(TakeTestTrace(), "w turn");
    EXPECT_EQ(game->pendingDeals, 0u);
}

TEST_F(CardPlayTest, PlaysFromStackToStack) {
    Rules(std::string(kPlayRules) + R"(<card_deck name="common"><c name="s"/><c name="s"/></card_deck>
        <card_deck name="computer"><c name="m"/><c name="m"/><c name="m"/></card_deck>)");
    // Two cards go to the hands at the start and one stays in the deck, enough for a single refill
    // later on.
    PlayerDeck({"s", "s", "s"});

    // A play that does not count leaves the one play left.
    Game* game = VisitGame("play");
    ASSERT_NE(game, nullptr);
    game->Start();
    // Drops what the deal and the turn's start traced, so that the next check sees the play alone.
    TakeTestTrace();
    Sprite* card = S("ph1")->TopCard();
    // The last argument says whether the play counts against the turn. Here it does not, so the
    // turn goes on and its action list runs again, which is the "turn" below.
    game->PlayCardFrom(S("ph1"), S("f1"), false);
    EXPECT_EQ(S("f1")->TopCard(), card);
    EXPECT_EQ(game->GetPlaysLeft(), 1u);
    EXPECT_EQ(game->GetTurnState(), 2);
    // The sun's place effect carries the score flag, so its 2 points go to the game and not to f1.
    EXPECT_EQ(game->Player().score, 2u);
    EXPECT_EQ(game->playsInFlight, 0u);
    EXPECT_EQ(TakeTestTrace(), "turn");

    // A refused card goes back on its source, whose card actions run again.
    card = S("ph2")->TopCard();
    // The discard pile has no condition, so it refuses a card played in this way; only a drop puts
    // a card on it.
    EXPECT_FALSE(game->CanPlayFrom(S("ph2"), S("disc")));
    game->PlayCardFrom(S("ph2"), S("disc"), true);
    EXPECT_EQ(S("ph2")->TopCard(), card);
    EXPECT_EQ(S("disc")->Size(), 0u);
    EXPECT_EQ(game->playsInFlight, 0u);
    EXPECT_EQ(S("ph1")->Size(), 0u);              // not dealt during the player's own turn
    // This play counts and was the only one left, so before the call returns the turn passes to
    // the computer and back.
    game->PlayCardFrom(S("ph2"), S("f3"), true);  // f3 takes player cards only
    EXPECT_EQ(S("f3")->Size(), 1u);
    // The play was the turn's last: the computer answered on the first field that takes its card.
    EXPECT_EQ(game->GetTurnState(), 2);
    ASSERT_NE(S("f1")->TopCard(), nullptr);
    EXPECT_TRUE(game->IsComputerCard(S("f1")->TopCard()));
    // The refill goes to the hands in order: the deck's last card fills ph1 and nothing is left
    // for ph2.
    EXPECT_EQ(S("ph1")->Size(), 1u);
    EXPECT_EQ(S("ph2")->Size(), 0u);  // the player's deck ran out

    // pass_turn does nothing before the start or after the end.
    game = VisitGame("play");
    ASSERT_NE(game, nullptr);
    // 0 is a game not yet started and 3 one that has ended. In both PassTurn must leave the state,
    // the hands and the plays as they are.
    for (int32_t state : {0, 3}) {
        game->SetTurnState(state);
        game->PassTurn();
        EXPECT_EQ(game->GetTurnState(), state);
        EXPECT_EQ(S("ph1")->Size(), 0u);
        EXPECT_EQ(game->GetPlaysLeft(), 1u);
    }
}

TEST_F(CardPlayTest, PlaysInFlightAndAResetAfterTheResolution) {
    Rules(std::string(kPlayRules) + R"(<card_deck name="common"><c name="s"/><c name="s"/></card_deck>)");
    PlayerDeck({"s", "s", "s"});
    Game* game = VisitGame("slowplay");
    ASSERT_NE(game, nullptr);
    game->Start();
    // The hands on this screen are not dealt by themselves, so they are filled by hand.
    Move("pdeck", "ph1");
    Move("pdeck", "ph2");
    // f1's play actions wait two ticks, so the card has left the hand but has not yet arrived on
    // f1.
    game->PlayCardFrom(S("ph1"), S("f1"), true);
    EXPECT_TRUE(S("f1")->playing);
    EXPECT_EQ(game->playsInFlight, 1u);
    // Every play left is in flight.
    EXPECT_FALSE(game->CanPlayFrom(S("ph2"), S("f2")));
    // One play left minus one in flight leaves none, so the second card is put back and f2 stays
    // empty.
    game->PlayCardFrom(S("ph2"), S("f2"), true);
    EXPECT_EQ(S("ph2")->Size(), 1u);
    EXPECT_EQ(S("f2")->Size(), 0u);

    // A reset asked for during a play only leaves a request. Carrying it out at once would pull
    // the stacks from under the card in flight.
    game->RequestReset();
    // Even when told to allow dragging, the game keeps its cards still while the reset is pending.
    game->UpdateDragging(true);
    EXPECT_FALSE(Draggable(S("ph2")->TopCard()));
    // The first of the two waiting ticks: nothing has landed and the turn is unchanged.
    UpdateActionRuns();
    EXPECT_EQ(S("f1")->Size(), 0u);
    EXPECT_EQ(game->GetTurnState(), 2);
    UpdateActionRuns();
    // Resolved (the trigger tripped and ended the game), then reset.
    EXPECT_FALSE(game->IsResetRequested());
    // The sun gives the player 2 points, past the trigger's 1, which ends the game in state 3. The
    // reset then brings it back to 0, clears the score and makes the tripped trigger live again.
    EXPECT_EQ(game->GetTurnState(), 0);
    EXPECT_EQ(game->Player().score, 0u);
    EXPECT_EQ(game->LiveTriggers().size(), 1u);
    EXPECT_EQ(game->playsInFlight, 0u);
    struct Case {
        const char* stack;
        size_t cards;
    };
    // All the cards return to the decks they came from, the player's three included, though one
    // had been played and one was still in a hand.
    for (const Case& c : {Case{"deck", 2}, Case{"pdeck", 3}, Case{"ph1", 0}, Case{"ph2", 0}, Case{"f1", 0}}) {
        EXPECT_EQ(S(c.stack)->Size(), c.cards) << c.stack;
    }
}

TEST_F(CardPlayTest, PhasesRunInOrderOverTheFieldCards) {
    Rules(R"(<card_attribute name="field25"><phase number="2" card_actions="p2"/><phase number="5" card_actions="p5f"/>
        </card_attribute>
        <card_attribute name="play05"><phase number="0" card_actions="p0"/><phase number="5" card_actions="p5p"/>
        </card_attribute>
        <card_attribute name="a1"><phase number="1" type="replace" value="a2"/>
            <phase number="3" type="score" effect="player" value="+100"/></card_attribute>
        <card_attribute name="a2"><phase number="2" type="score" effect="player" value="+1"/>
            <phase number="3" type="score" effect="player" value="+10"/></card_attribute>
        <card_attribute name="boost"><place type="modify" effect="player" value="+1"/>
            <other type="score" effect="player" value="+2"/></card_attribute>
        <card_data name="F"><a name="field25"/></card_data><card_data name="P"><a name="play05"/></card_data>
        <card_data name="R"><a name="a1"/></card_data><card_data name="B"><a name="boost"/></card_data>
        <card_deck name="common"><c name="F"/><c name="P"/><c name="R"/><c name="B"/></card_deck>)");
    Game* game = VisitGame("rules");
    ASSERT_NE(game, nullptr);
    // Finds a card by an attribute it carries, since the order of the deck is not known to the
    // case.
    auto take = [&](const char* attribute) {
        for (Sprite* card : S("deck")->GetCards()) {
            if (HasCardAttribute(card, FindCardAttribute(attribute))) return card;
        }
        // The cast gives both returns the type Sprite*; a bare nullptr would not agree with the
        // other one when the lambda's return type is deduced.
        return static_cast<Sprite*>(nullptr);
    };
    Sprite* field = take("field25");
    Sprite* played = take("play05");
    Sprite* replaced = take("a1");
    Sprite* boost = take("boost");
    ASSERT_TRUE(field && played && replaced && boost);
    // ForgetCard takes a given card out wherever it lies in the deck, which popping the top could
    // not do.
    S("deck")->ForgetCard(field);
    S("f1")->AddCard(field);
    S("deck")->ForgetCard(played);
    TakeTestTrace();
    game->PlayCard(played, S("f2"));
    // The phases run in rising order over the field's cards and the played one together. In phase
    // 5 both have an effect, and the card already on the field goes first.
    EXPECT_EQ(TakeTestTrace(), "p0 p2 p5f p5p");
    EXPECT_EQ(S("f2")->TopCard(), played);

    // A replace in phase 1 changes which attribute answers phases 2 and 3.
    S("f1")->Reset();
    S("f2")->Reset();
    S("deck")->ForgetCard(replaced);
    game->PlayCard(replaced, S("f2"));
    // Phase 1 turns a1 into a2, so phase 2 adds a2's 1 and phase 3 adds a2's 10. Had the
    // attributes been gathered before the phases began, a1's 100 would show here.
    EXPECT_EQ(S("f2")->Player().score, 11u);
    EXPECT_TRUE(HasCardAttribute(replaced, FindCardAttribute("a2")));

    // A modifier collected in the play changes its score, then goes.
    S("f1")->Player().score = 4;
    S("deck")->ForgetCard(boost);
    game->PlayCard(boost, S("f1"));
    // From 4 the "other" effect adds 2, and the modifier collected in the same play raises that
    // change to 3, giving 7. The modifier list is emptied afterwards, so a later play starts
    // without it.
    EXPECT_EQ(S("f1")->Player().score, 7u);
    EXPECT_TRUE(S("f1")->Player().modifiers.empty());
}

TEST_F(CardPlayTest, ReclaimedCardsGoUnderTheirDeck) {
    // No card_data is called "x", yet the deck still makes its three cards; this case needs only
    // their number and order.
    Rules(R"(<card_deck name="common"><c name="x"/><c name="x"/><c name="x"/></card_deck>)");
    Game* game = VisitGame("reclaim");
    ASSERT_NE(game, nullptr);
    Sprite* old = Move("deck", "f1");
    Sprite* card = Move("deck", "hand");
    ASSERT_TRUE(old && card);
    game->PlayCardFrom(S("hand"), S("f1"), true);
    EXPECT_EQ(S("f1")->TopCard(), card);
    EXPECT_EQ(S("f1")->Size(), 1u);
    // Two of the three cards were moved out, leaving one; the card that lay on f1 comes back to
    // make two.
    EXPECT_EQ(S("deck")->Size(), 2u);
    // The front of the list is the bottom of the stack, so the reclaimed card will be the last one
    // drawn.
    EXPECT_EQ(S("deck")->GetCards().front(), old);
}

TEST_F(CardPlayTest, DraggedCardsPlayOrGoBack) {
    Rules(std::string(kPlayRules) + R"(<card_deck name="common"><c name="s"/></card_deck>
        <card_deck name="computer"><c name="m"/><c name="m"/><c name="m"/></card_deck>)");
    PlayerDeck({"s", "s", "s"});
    Game* game = VisitGame("play");
    ASSERT_NE(game, nullptr);
    game->Start();
    // Kept so that the card can be put back in its place between the two drags.
    const FloatPoint home = S("ph1")->TopCard()->GetPosition();

    // Dropped where no stack takes it: back to where it was picked up.
    Sprite* card = S("ph1")->TopCard();
    card->OnPress(screen_);
    // A press lifts the card off its stack. While it is held, the game remembers where it came
    // from, and FindStackOfCard still answers with that stack.
    EXPECT_EQ(S("ph1")->Size(), 0u);
    EXPECT_EQ(game->GetDragOrigin(), S("ph1"));
    EXPECT_EQ(game->FindStackOfCard(card), S("ph1"));
    card->SetPosition(FloatPoint(900, 700));
    card->OnRelease();
    EXPECT_EQ(S("ph1")->TopCard(), card);
    EXPECT_EQ(game->GetDragOrigin(), nullptr);
    // A failed drop costs nothing: it is still the player's turn.
    EXPECT_EQ(game->GetTurnState(), 2);
    card->SetPosition(home);

    // Dropped over f2 where the discard pile lies: it goes to the pile.
    card->OnPress(screen_);
    // f2 and the pile have the same bounds, and f2 would take any card, so a card going to the
    // pile shows that the pile is preferred.
    card->SetPosition(S("disc")->GetSprite()->GetPosition());
    // Hits are taken where things were last drawn; regions draw nothing.
    for (const char* name : {"f2", "disc"}) {
        Sprite* sprite = screen_->FindSprite(name);
        sprite->SetDrawnTransform(sprite->GetPosition(), FloatPoint(0, -1), 1.0f);
    }
    card->OnRelease();
    EXPECT_EQ(S("disc")->TopCard(), card);
    EXPECT_EQ(S("f2")->Size(), 0u);
    EXPECT_FALSE(Draggable(card));
    // The computer answered; the player's hand is dealt again and draggable.
    EXPECT_EQ(game->GetTurnState(), 2);
    // The discard used up the turn's only play, so the computer has had its turn and put a card on
    // f1, the first field that takes it.
    ASSERT_NE(S("f1")->TopCard(), nullptr);
    EXPECT_TRUE(game->IsComputerCard(S("f1")->TopCard()));
    // The third card of the player's deck, dealt when the turn came back.
    EXPECT_EQ(S("ph1")->Size(), 1u);
    EXPECT_TRUE(Draggable(S("ph1")->TopCard()));
    EXPECT_EQ(game->playsInFlight, 0u);
}

TEST_F(CardPlayTest, AComputerWithoutAPlayActivatesItsHandOnce) {
    Rules(std::string(kPlayRules) +
          R"(<card_deck name="computer"><c name="m"/><c name="m"/><c name="m"/></card_deck>)");
    Game* game = VisitGame("loop");
    ASSERT_NE(game, nullptr);
    game->Start();
    TakeTestTrace();
    // The screen's one field takes only player cards, so the computer can place nothing. It
    // activates each of its three cards once, which makes three "act", and the turn returns to the
    // player.
    game->PassTurn();
    EXPECT_EQ(TakeTestTrace(), "act act act");
    EXPECT_EQ(game->GetTurnState(), 2);
    EXPECT_EQ(game->GetPlaysLeft(), 1u);
    // The computer's turn list ran a single time, so the activations did not start a second round.
    EXPECT_EQ(gDepth.calls, 1);
}

TEST_F(CardPlayTest, AComputerThatNeverRunsOutOfPlaysGoesOnAtTheNextTick) {
    // Each activation adds a play, so the count of plays left never runs out and the computer's
    // turn has no natural end.
    Rules(R"(<card_attribute name="more"><activate type="cards" value="+1"/></card_attribute>
        <card_data name="m"><a name="more"/></card_data>
        <card_deck name="computer"><c name="m"/><c name="m"/><c name="m"/></card_deck>)");
    Game* game = VisitGame("loop");
    ASSERT_NE(game, nullptr);
    game->Start();
    game->PassTurn();
    // Two plays per round (activate, then the play that ends): 500 rounds
    // after the turn actions that began the turn.
    EXPECT_EQ(gDepth.calls, 501);
    // 500 rounds within 16384 bytes would leave about 32 bytes a round, too little for nested
    // calls, so the rounds have to run in a loop.
    EXPECT_LT(gDepth.high - gDepth.low, 16384u);
    EXPECT_EQ(LogCount("Warning: card game computer"), 1) << Log();
    // The limit stops the work of one tick, not the turn: it is still the computer's, and the next
    // tick goes on from here.
    EXPECT_EQ(game->GetTurnState(), 1);
    UpdateActionRuns();
    // The next tick runs another 500 rounds, 501 + 500, and the warning is not logged again.
    EXPECT_EQ(gDepth.calls, 1001);
    EXPECT_LT(gDepth.high - gDepth.low, 16384u);
    EXPECT_EQ(LogCount("Warning: card game computer"), 1);
    // Ended: the play under way ends and nothing follows.
    game->End();
    UpdateActionRuns();
    // The ticks after the end let the play under way finish. The count is taken only then, and one
    // more tick must leave it unchanged.
    UpdateActionRuns();
    const int calls = gDepth.calls;
    UpdateActionRuns();
    EXPECT_EQ(gDepth.calls, calls);
}

TEST_F(CardPlayTest, TheGameGoesWhileListsWaitOrACardIsDragged) {
    Rules(std::string(kPlayRules) + R"(<card_deck name="common"><c name="s"/></card_deck>
        <card_deck name="computer"><c name="m"/><c name="m"/><c name="m"/></card_deck>)");
    PlayerDeck({"s", "s", "s"});
    // Removes and deletes the table sprite, which takes the game with it. An assertion that fails
    // in here leaves only the lambda, not the case.
    auto dropTable = [this] {
        Sprite* table = screen_->FindSprite("table");
        ASSERT_TRUE(screen_->RemoveSprite(table));
        delete table;
        EXPECT_EQ(LiveGameCount(), 0u);
    };
    // The table goes while deals wait: their completions do nothing.
    Game* game = VisitGame("waits");
    ASSERT_NE(game, nullptr);
    game->Start();
    dropTable();
    // Four ticks outlast the longest wait of three, so any completion that still reached for the
    // deleted game would have run by now.
    for (int i = 0; i < 4; ++i) UpdateActionRuns();
    // The sprites stay on the screen, but their stacks have gone with the game.
    EXPECT_EQ(FindStack(screen_->FindSprite("ph1")), nullptr);
    // The whole layer goes while they wait.
    game = VisitGame("waits");
    ASSERT_NE(game, nullptr);
    game->Start();
    // This time the layer goes too, with the sprites the waiting lists were started on.
    ClearScene();
    for (int i = 0; i < 4; ++i) UpdateActionRuns();
    // A play's list waits while the table goes.
    game = VisitGame("slowplay");
    ASSERT_NE(game, nullptr);
    game->Start();
    Move("pdeck", "ph1");
    // f1's play actions wait two ticks, so the card belongs to a play in flight when the table is
    // deleted.
    game->PlayCardFrom(S("ph1"), S("f1"), true);
    dropTable();
    for (int i = 0; i < 4; ++i) UpdateActionRuns();

    // A dragged card dropped after its game went.
    game = VisitGame("play");
    ASSERT_NE(game, nullptr);
    game->Start();
    Sprite* card = S("ph1")->TopCard();
    // The press leaves the card held by the drag and in no stack. The card is used again after the
    // table is deleted, so it must outlive the game.
    card->OnPress(screen_);
    dropTable();
    // A point inside both f2 and the discard pile, where a live game would have taken the card.
    card->SetPosition(FloatPoint(425, 350));
    card->OnRelease();
    // The layer goes while a card is dragged.
    game = VisitGame("play");
    ASSERT_NE(game, nullptr);
    game->Start();
    S("ph1")->TopCard()->OnPress(screen_);
    ClearScene();
    // Clearing the scene with a drag still open must leave no game behind.
    EXPECT_EQ(LiveGameCount(), 0u);
}

}  // namespace
}  // namespace orvel::test
