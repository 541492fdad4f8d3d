// The card game's data and model: rule elements read from a resource layer
// and from text, tokens on the slots of stacks, and card games built by the
// card_game element of a screen loaded through the real loader, with decks
// made, shuffled, moved between stacks and torn down with their layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/randomstream.h"
#include "framework/puzzles/cards/cardgame.h"
#include "framework/puzzles/cards/cardrules.h"
#include "framework/puzzles/cards/cardtokens.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/resourcelayer.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/assessment.h"
#include "framework/state/levels.h"
#include "tests/framework/core/xmltestutil.h"
#include "tests/framework/puzzles/puzzlefixture.h"

namespace orvel::test {
namespace {

using namespace cards;

// Rule elements read straight from text; the tables are emptied after each case.
class CardRules : public ::testing::Test {
protected:
    // Firing the shutdown event clears the name tables along with the list of replaced rules, so a
    // later case can define names such as c, a or t afresh. Without it the first definition would
    // leak into the next case, because a repeated effect or trigger name hands back the object
    // read earlier.
    void TearDown() override {
        EventShutdown::Fire(EventShutdownArgListType());
        ReleaseAllXmlDocuments();
    }
    static XmlNode* Parse(const std::string& text) { return ParseText(text); }
};

TEST_F(CardRules, EffectsConditionsTriggersAndMatchModes) {
    // The first effect of a name defines it; a later one reuses it whole.
    CardEffect* first = ReadCardEffect(Parse(R"(<effect name="e" type="score" value="1" effect="p"/>)"));
    // The second text differs in type and value and has a condition child, yet nothing of it may
    // reach the shared effect: the checks below still find score, "1" and no condition.
    CardEffect* second = ReadCardEffect(Parse(R"(<effect name="e" type="swap" value="2"><and/></effect>)"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->type, kEffectScore);
    EXPECT_EQ(first->value, "1");
    EXPECT_EQ(first->target, kTargetPlayer);
    EXPECT_EQ(first->condition, nullptr);
    EXPECT_EQ(FindCardEffect("e"), first);

    struct TargetCase {
        const char* text;
        int32_t target;
    };
    // The attribute counts for score, match, modify, cards, transfer and even the unknown type
    // odd. For swap, nothing and a missing type it is ignored and the target stays both. An
    // unknown target such as x also falls back to both, and the capital in Opponent does no harm.
    for (const TargetCase& c :
         {TargetCase{R"(type="score" effect="mine")", kTargetMine},
          TargetCase{R"(type="match" effect="Both")", kTargetBoth},
          TargetCase{R"(type="modify" effect="x")", kTargetBoth},
          TargetCase{R"(type="cards" effect="Opponent")", kTargetOpponent},
          TargetCase{R"(type="transfer" effect="computer")", kTargetComputer},
          TargetCase{R"(type="odd" effect="mine")", kTargetMine},
          TargetCase{R"(type="swap" effect="mine")", kTargetBoth},
          TargetCase{R"(type="nothing" effect="mine")", kTargetBoth}, TargetCase{R"(effect="mine")", kTargetBoth}}) {
        // These texts carry no name, so each parse makes an effect of its own. With a shared name
        // the first row's effect would come back for the whole table and hide the other rows.
        CardEffect* effect = ReadCardEffect(Parse(std::string("<effect ") + c.text + "/>"));
        EXPECT_EQ(effect->target, c.target) << c.text;
    }
    // An unknown type ends as nothing, but it isn't the same as writing type="nothing": the table
    // above shows that odd still reads its target while nothing does not.
    EXPECT_EQ(ReadCardEffect(Parse(R"(<effect type="odd"/>)"))->type, kEffectNothing);

    // A condition element refers by name: nothing for a name not defined.
    EXPECT_EQ(ReadCardCondition(Parse(R"(<condition name="undefined"/>)")), nullptr);
    // card_condition c: its first child registers as c unless it has a name of its own.
    ReadCardConditionItem(
        Parse(R"(<card_condition name="c"><and><card value="x"/><not/></and><or/></card_condition>)"));
    // The and element has no name, so it takes c from its parent. Its sibling or is left out, and
    // the two conditions inside and become its children in document order.
    CardCondition* c = FindCardCondition("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, kConditionAnd);
    ASSERT_EQ(c->children.size(), 2u);
    EXPECT_EQ(c->children[0]->kind, kConditionCard);
    EXPECT_EQ(c->children[0]->value, "x");
    EXPECT_EQ(c->children[1]->kind, kConditionNot);
    ReadCardConditionItem(Parse(R"(<card_condition name="d"><or name="own"/></card_condition>)"));
    // Since the child brought the name own, the parent's name d is not registered as a second way
    // to reach it.
    EXPECT_EQ(FindCardCondition("d"), nullptr);
    ASSERT_NE(FindCardCondition("own"), nullptr);
    EXPECT_EQ(FindCardCondition("own")->kind, kConditionOr);
    ReadCardConditionItem(Parse(R"(<card_condition name="empty"/>)"));
    // With no child there is no condition to register, so the name stays undefined rather than
    // pointing at an empty condition.
    EXPECT_EQ(FindCardCondition("empty"), nullptr);
    // An effect's child is its condition; without one the attribute names it.
    EXPECT_EQ(ReadCardEffect(Parse(R"(<effect condition="c"/>)"))->condition, c);
    // Both sources are given here and both resolve, so the result shows which one wins: the
    // child's own, not the attribute's c.
    EXPECT_EQ(ReadCardEffect(Parse(R"(<effect condition="c"><condition name="own"/></effect>)"))->condition,
              FindCardCondition("own"));
    // An undefined condition name doesn't stop the effect from being made; it simply ends up
    // without a condition.
    EXPECT_EQ(ReadCardEffect(Parse(R"(<effect condition="nope"/>)"))->condition, nullptr);
    EXPECT_EQ(ReadCardCondition(Parse(R"(<playing/>)"))->kind, kConditionPlaying);
    // Unlike a reference to an undefined name, which gives null, an element of unknown kind still
    // gives an object, with kind none. Callers have to tell the two apart.
    EXPECT_EQ(ReadCardCondition(Parse(R"(<whatever/>)"))->kind, kConditionNone);

    // Empty text and unknown text part ways: a missing mode means always, while a word that isn't
    // recognised, here x, means all.
    for (const auto& [text, mode] : std::vector<std::pair<const char*, int32_t>>{
             {"", kMatchAlways}, {"always", kMatchAlways}, {"any", kMatchAny}, {"x", kMatchAll}}) {
        EXPECT_EQ(ReadMatchMode(text), mode) << text;
    }

    // A trigger's trip_actions child replaces the attribute's list.
    CardTrigger* trigger =
        ReadCardTrigger(Parse(R"(<trigger name="t" type="player" value="3" trip_actions="missing"><trip type="end"/>
            <trip_actions><test_trace id="tripped"/></trip_actions></trigger>)"),
                        kEmptyContext);
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->side, kSidePlayer);
    EXPECT_EQ(trigger->value, "3");
    // The trip child is read as an effect of its own, separate from the list of actions held in
    // tripActions.
    ASSERT_NE(trigger->trip, nullptr);
    EXPECT_EQ(trigger->trip->type, kEffectEnd);
    EXPECT_TRUE(bool(trigger->tripActions));
    // As with effects, a trigger name already taken returns the first object, so the side stays
    // player although this text says computer.
    EXPECT_EQ(ReadCardTrigger(Parse(R"(<trigger name="t" type="computer"/>)"), kEmptyContext), trigger);
    // The element is called other, not trigger, and so gets a fresh object although the name t is
    // taken. It has neither a trip_actions attribute nor such a child, which is why its list tests
    // false below.
    CardTrigger* other = ReadCardTrigger(Parse(R"(<other name="t" type="computer"/>)"), kEmptyContext);
    EXPECT_NE(other, trigger);
    EXPECT_EQ(other->side, kSideComputer);
    EXPECT_FALSE(bool(other->tripActions));
}

TEST_F(CardRules, AttributesDataAndDecks) {
    // Phase 2 is written before phase 1 on purpose, so that the order of the text can't be
    // mistaken for the order of the numbers. No place element is given, which must leave that
    // effect null.
    ReadCardAttribute(Parse(R"(<card_attribute name="sun" display="sun_display">
        <activate type="score"/><phase number="2" type="swap"/><phase number="1" type="end"/><other type="cards"/>
        </card_attribute>)"));
    CardAttribute* sun = FindCardAttribute("sun");
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->display, "sun_display");
    ASSERT_NE(sun->activate, nullptr);
    EXPECT_EQ(sun->activate->type, kEffectScore);
    EXPECT_EQ(sun->place, nullptr);
    ASSERT_EQ(sun->phases.size(), 2u);
    // Phases are keyed by their number attribute and walked in rising order, so 1 comes first
    // although it was read second.
    EXPECT_EQ(sun->phases.begin()->first, 1u);
    EXPECT_EQ(sun->phases.at(1)->type, kEffectEnd);
    EXPECT_EQ(sun->phases.at(2)->type, kEffectSwap);
    ASSERT_NE(sun->final, nullptr);
    // The element called other is the one that lands in final.
    EXPECT_EQ(sun->final->type, kEffectCards);

    ReadCardData(Parse(R"(<card_data name="s1"><a name="sun"/></card_data>)"));
    ReadCardData(Parse(R"(<card_data name="s1"><a name="moon"/><a/></card_data>)"));
    // Card data works the other way round from effects: the later definition replaces the earlier
    // one whole, so sun is gone. Names are kept as written, without a check that moon exists, and
    // an a element without a name adds an empty string.
    EXPECT_EQ(cards::FindCardData("s1"), (std::vector<std::string>{"moon", ""}));
    EXPECT_TRUE(cards::FindCardData("none").empty());
    ReadCardDeck(Parse(R"(<card_deck name="d"><c name="s1"/><c name="s2"/></card_deck>)"));
    ASSERT_NE(FindCardDeck("d"), nullptr);
    EXPECT_EQ(*FindCardDeck("d"), (std::vector<std::string>{"s1", "s2"}));
    // An unknown deck gives null, while unknown card data gives an empty list, so only the deck
    // lookup needs a null check before use.
    EXPECT_EQ(FindCardDeck("none"), nullptr);

    // Attachments: several of one attribute on a card, each freed when detached.
    const size_t before = AttachedObject::LiveCount();
    {
        // The card lives in a block of its own so that its destructor runs before the last count.
        // That destructor has to free the attachment still on it.
        Sprite card;
        EXPECT_FALSE(HasCardAttribute(&card, sun));
        sun->AttachTo(&card);
        sun->AttachTo(&card);
        EXPECT_TRUE(HasCardAttribute(&card, sun));
        // Either argument may be null and the answer is then false, even though this card does
        // carry attributes.
        EXPECT_FALSE(HasCardAttribute(&card, nullptr));
        EXPECT_FALSE(HasCardAttribute(nullptr, sun));
        EXPECT_EQ(card.GetAttachedObjectCount(), 2u);
        EXPECT_TRUE(card.Detach(card.GetAttachedObject(0)));
        // Two attachments were made and one detached, so exactly one more than before is alive:
        // detaching frees the object instead of just unlinking it.
        EXPECT_EQ(AttachedObject::LiveCount(), before + 1);
    }
    EXPECT_EQ(AttachedObject::LiveCount(), before);
}

TEST_F(CardRules, ARedefinedNameLeavesTheEarlierObjectAliveForItsUsers) {
    ReadCardConditionItem(Parse(R"(<card_condition name="c"><card value="old"/></card_condition>)"));
    // The effect keeps a plain pointer to the condition it found by name. That pointer is why a
    // redefinition must not free the old object.
    CardEffect* effect = ReadCardEffect(Parse(R"(<effect condition="c"/>)"));
    CardCondition* old = FindCardCondition("c");
    ASSERT_EQ(effect->condition, old);
    ReadCardConditionItem(Parse(R"(<card_condition name="c"><stack value="new"/></card_condition>)"));
    EXPECT_NE(FindCardCondition("c"), old);
    // New lookups see the new definition at once, whereas the effect read earlier goes on using
    // the old one.
    EXPECT_EQ(FindCardCondition("c")->kind, kConditionStack);
    // Read through the effect: freed at once, AddressSanitizer would stop here.
    EXPECT_EQ(effect->condition->value, "old");
    ReadCardAttribute(Parse(R"(<card_attribute name="a"/>)"));
    CardAttribute* first = FindCardAttribute("a");
    ReadCardAttribute(Parse(R"(<card_attribute name="a" display="x"/>)"));
    // The new definition is a separate object. Had it been written into the old one, first would
    // now show the display x.
    EXPECT_EQ(first->display, "");
    // One replaced condition and one replaced attribute make two. They stay on the retired list
    // until the shutdown event.
    EXPECT_EQ(RetiredRuleCount(), 2u);
    // After this event the pointers old and first must not be read any more, since the retired
    // objects are gone along with the tables.
    EventShutdown::Fire(EventShutdownArgListType());
    EXPECT_EQ(RetiredRuleCount(), 0u);
    EXPECT_EQ(FindCardCondition("c"), nullptr);
}

TEST(CardScoreDisplay, PagesOfAFlipbookAndGroupedDigits) {
    struct Case {
        uint32_t value, maxValue, pages, page;
    };
    // The pages follow value * pages / maxValue, rounded down and capped at the last page: 2 * 5 /
    // 10 gives 1, 9 * 5 / 10 gives 4, and 10 would give 5 but is held at 4. A maxValue or page
    // count of 0 gives page 0 instead of a division by zero, and the huge values must not wrap
    // round to a lower page.
    for (const Case& c : {Case{0, 10, 5, 0}, Case{1, 10, 5, 0}, Case{2, 10, 5, 1}, Case{9, 10, 5, 4},
                          Case{10, 10, 5, 4}, Case{25, 10, 5, 4}, Case{4000000000u, 1, 5, 4}, Case{7, 0, 5, 0},
                          Case{7, 3, 0, 0}, Case{4294967295u, 1, 1, 0}}) {
        EXPECT_EQ(ScoreDisplay::PageFor(c.value, c.maxValue, c.pages), c.page) << c.value << "/" << c.maxValue;
    }
}

// The game data's rules and a screen "table" holding one card game.
class CardGameTest : public PuzzleScreenTest {
protected:
    // Counts expected further down come from this text: common makes three cards and computer two.
    // The data m1 names an attribute missing that is defined nowhere, so building a card has to
    // get past a name it can't resolve. The tokens gold_bar and silver have no display.
    static constexpr const char* kRules = R"xml(<resources>
        <card_condition name="c"><card value="x"/></card_condition>
        <card_attribute name="sun" display="sun_display"><place type="score" effect="player" value="+2"/></card_attribute>
        <card_attribute name="moon" display="moon_display"><place type="score" effect="computer"/></card_attribute>
        <card_data name="s1"><a name="sun"/></card_data>
        <card_data name="m1"><a name="moon"/><a name="missing"/><a name="sun"/></card_data>
        <card_deck name="common"><c name="s1"/><c name="s1"/><c name="s1"/></card_deck>
        <card_deck name="computer"><c name="m1"/><c name="m1"/></card_deck>
        <card_token name="gold_coin" display="coin_display"/>
        <card_token name="gold_bar"/>
        <card_token name="silver"/>
        <card_token name="crown" singleton="1"/>
    </resources>)xml";

    // Besides the full table there are two broken screens. In notable one game names a table that
    // isn't there and the other names none; nobase leaves out the base and has a stack without a
    // sprite.
    void WriteAssets() override {
        WriteAsset("rules/rules.orl", "<layer/>");
        WriteAsset("rules/rules.ols", kRules);
        std::string sprites = R"(<plain name="table"/><static name="base"/><static name="back"/>
            <static name="sun_display" x="20" y="30"/><plain name="moon_display"/><plain name="coin_display"/>
            <string name="cscore"/><string name="pscore"/>)";
        // These fifteen and the eight sprites above make the 23 that the draw list check counts
        // on, so a name added here changes that sum too.
        for (const char* name :
             {"deck1", "deck2", "cdeck", "pdeck", "a", "b", "f", "s", "t", "a1", "a2", "b1", "s1", "t1", "t2"}) {
            sprites += std::string("<plain name=\"") + name + "\"/>";
        }
        WriteAsset("table/table.orl", "<layer>" + sprites + "</layer>");
        WriteAsset("table/table.ols", std::string("<screen>") + kGame + "</screen>");
        WriteAsset("notable/notable.orl", R"(<layer><plain name="other"/><static name="base"/></layer>)");
        WriteAsset("notable/notable.ols", R"(<screen><card_game table="missing" base="base"/>
            <card_game base="base"/></screen>)");
        WriteAsset("nobase/nobase.orl", R"(<layer><plain name="table"/><plain name="deck"/><plain name="n"/></layer>)");
        WriteAsset("nobase/nobase.ols", R"(<screen><card_game table="table" common_deck="common">
            <stacks><stack type="common_deck" sprite="deck"/><stack/></stacks></card_game></screen>)");
    }
    // The order of the stacks matters: deck2 follows deck1 and so becomes the game's common deck.
    // One score display is named through string and the other through sprite, so both spellings
    // are covered. The type bogus, the condition nope and the two conditions inside stack b are
    // there for the fallback rules.
    static constexpr const char* kGame = R"xml(<card_game table="table" base="base" back="back"
            common_deck="common" computer_deck="computer" scale="1">
        <computer_display string="cscore"/><player_display sprite="pscore"/>
        <stacks>
            <stack type="common_deck" sprite="deck1"/>
            <stack type="common_deck" sprite="deck2"/>
            <stack type="computer_deck" sprite="cdeck"/>
            <stack type="player_deck" sprite="pdeck"/>
            <stack sprite="a"><token_slot sprite="a1" filter="gold*"/><token_slot sprite="a2" filter="!gold*"/></stack>
            <stack type="bogus" sprite="b" condition="c" auto_deal="1"><token_slot sprite="b1"/><and/><or/></stack>
            <stack type="player_hand" sprite="f" condition="nope"/>
            <stack type="computer_discard" sprite="s"><token_slot sprite="s1"/></stack>
            <stack sprite="t"><token_slot sprite="t1"/><token_slot sprite="t2"/></stack>
        </stacks>
    </card_game>)xml";

    void SetUp() override {
        PuzzleScreenTest::SetUp();
        // A failed ASSERT in the base method only returns from that method, so without this check
        // the setup would go on with a scene that isn't ready.
        if (HasFatalFailure()) return;
        rules_ = new ResourceLayer("rules", true);
        AddResidentLayer(rules_);
        // The rules have to be loaded before a screen is visited, because a card game looks up its
        // decks, conditions and attributes by name while it is being built.
        LoadAll(rules_);
        ASSERT_FALSE(rules_->IsLoading());
        profilesections::CardDeck* deck = GetCardDeckSection();
        ASSERT_NE(deck, nullptr);
        // This fills the profile's deck before the table is visited. The name unknown has no card
        // data, yet it still counts as a card, one without attributes.
        deck->Cards() = {"s1", "m1", "unknown"};
    }
    void TearDown() override {
        // The scene goes first and the rule tables after it, the reverse of clearing the rules
        // while cards and slots that point at attributes and tokens may still be around.
        PuzzleScreenTest::TearDown();
        EventShutdown::Fire(EventShutdownArgListType());
    }
    // ASSERT can't be used in a function that returns a value, so a missing game is only reported
    // here and the callers check for null themselves. The visit also sets screen_, which StackOf
    // relies on.
    Game* VisitTable() {
        screen_ = Visit("table");
        Game* game = FindGame(screen_->FindSprite("table"));
        EXPECT_NE(game, nullptr);
        return game;
    }
    // Needs a VisitTable call first, since screen_ is null until then.
    Stack* StackOf(const char* sprite) { return FindStack(screen_->FindSprite(sprite)); }
    // Counts the visible cards. A stack shows just its top card, so the cases expect 1 however
    // many cards it holds.
    static int Shown(const Stack& stack) {
        return int(std::count_if(stack.GetCards().begin(), stack.GetCards().end(),
                                 [](const Sprite* card) { return card->IsVisible(); }));
    }

    ResourceLayer* rules_ = nullptr;
    Screen* screen_ = nullptr;
};

TEST_F(CardGameTest, TheGameDataRegistersEveryCardItem) {
    ASSERT_NE(FindCardAttribute("sun"), nullptr);
    EXPECT_EQ(FindCardAttribute("sun")->place->target, kTargetPlayer);
    EXPECT_EQ(cards::FindCardData("m1"), (std::vector<std::string>{"moon", "missing", "sun"}));
    ASSERT_NE(FindCardDeck("computer"), nullptr);
    EXPECT_EQ(FindCardDeck("computer")->size(), 2u);
    ASSERT_NE(FindCardCondition("c"), nullptr);
    ASSERT_NE(FindCardToken("crown"), nullptr);
    EXPECT_TRUE(FindCardToken("crown")->singleton);
    EXPECT_FALSE(FindCardToken("silver")->singleton);
    EXPECT_EQ(FindCardToken("gold_coin")->display, "coin_display");
}

TEST_F(CardGameTest, StacksDecksAndThePlayersDeck) {
    Game* game = VisitTable();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->GetStacks().size(), 9u);
    // Two common decks: the second is the deck, each has its own full set.
    EXPECT_EQ(game->GetCommonDeck(), StackOf("deck2"));
    EXPECT_EQ(StackOf("deck1")->Size(), 3u);
    EXPECT_EQ(StackOf("deck2")->Size(), 3u);
    EXPECT_EQ(game->GetCommonCards().size(), 6u);
    // Both decks are built from the same list of names, but each gets sprites of its own; a card
    // shared by two stacks would be moved or deleted twice.
    for (Sprite* card : StackOf("deck1")->GetCards()) EXPECT_FALSE(StackOf("deck2")->Holds(card));
    EXPECT_EQ(Shown(*StackOf("deck1")), 1);
    EXPECT_TRUE(StackOf("deck1")->TopCard()->IsVisible());
    EXPECT_EQ(game->GetComputerDeck(), StackOf("cdeck"));
    EXPECT_EQ(game->GetComputerCards().size(), 2u);
    // The player's deck is the profile's card_deck section.
    EXPECT_EQ(game->GetPlayerDeck(), StackOf("pdeck"));
    EXPECT_EQ(game->GetPlayerCards().size(), 3u);
    EXPECT_EQ(StackOf("pdeck")->Size(), 3u);
    // The profile lists s1, m1 and unknown. Sun is on s1 and m1, which makes 2, moon is on m1
    // alone, which makes 1, and the card for unknown has neither.
    int withSun = 0, withMoon = 0;
    for (Sprite* card : game->GetPlayerCards()) {
        withSun += HasCardAttribute(card, FindCardAttribute("sun"));
        withMoon += HasCardAttribute(card, FindCardAttribute("moon"));
        EXPECT_EQ(GameOfCard(card), game);
        EXPECT_TRUE(game->IsPlayerCard(card));
        EXPECT_FALSE(game->IsCommonCard(card));
    }
    EXPECT_EQ(withSun, 2);
    EXPECT_EQ(withMoon, 1);
    // Every card sits in the table's layer right after the table.
    const std::vector<Sprite*>& drawn = screen_->GetSprites();
    auto table = std::find(drawn.begin(), drawn.end(), screen_->FindSprite("table"));
    ASSERT_NE(table, drawn.end());
    // Shuffling decides which card comes directly after the table, so the check accepts a card of
    // any of the three decks.
    EXPECT_TRUE(game->IsCommonCard(*(table + 1)) || game->IsComputerCard(*(table + 1)) ||
                game->IsPlayerCard(*(table + 1)));
    // The 23 sprites of the layer are joined by 6 common, 2 computer and 3 player cards, which
    // makes 11. Hidden cards are in the draw list as well.
    EXPECT_EQ(drawn.size(), 23u + 11u);

    struct TypeCase {
        const char* sprite;
        StackType type;
        bool autoDeal;
    };
    // Auto deal is on by default for decks, hands and discards but off for a field. Stack b falls
    // back to field because its type is unknown, and is on only through its auto_deal attribute.
    for (const TypeCase& c :
         {TypeCase{"deck1", kCommonDeck, true}, TypeCase{"a", kField, false}, TypeCase{"b", kField, true},
          TypeCase{"f", kPlayerHand, true}, TypeCase{"s", kComputerDiscard, true}}) {
        ASSERT_NE(StackOf(c.sprite), nullptr) << c.sprite;
        EXPECT_EQ(StackOf(c.sprite)->GetType(), c.type) << c.sprite;
        EXPECT_EQ(StackOf(c.sprite)->IsAutoDeal(), c.autoDeal) << c.sprite;
    }
    EXPECT_EQ(ParseStackType("player_discard"), kPlayerDiscard);
    EXPECT_EQ(ParseStackType("Field"), kField);
    // Unknown children become the condition, the last one winning over the attribute.
    ASSERT_NE(StackOf("b")->GetCondition(), nullptr);
    // Three sources compete for stack b: the attribute's c, then the and child, then the or child,
    // which wins.
    EXPECT_EQ(StackOf("b")->GetCondition()->kind, kConditionOr);
    // Stack a has children too, but token slots are not taken for conditions.
    EXPECT_EQ(StackOf("a")->GetCondition(), nullptr);
    EXPECT_EQ(StackOf("f")->GetCondition(), nullptr);
    // The lookups don't overlap: a table's sprite is not a stack, and a stack's sprite does not
    // lead to its game.
    EXPECT_EQ(FindStack(screen_->FindSprite("table")), nullptr);
    EXPECT_EQ(FindGame(screen_->FindSprite("a")), nullptr);

    // The score displays: strings show grouped digits.
    game->Player().score = 1234567;
    // The score is a plain field, so a change to it reaches the strings through this call. The
    // computer's score was not touched and shows 0.
    game->RefreshDisplays();
    EXPECT_EQ(static_cast<sprites::String*>(screen_->FindSprite("pscore"))->GetTrailingText(), u"1,234,567");
    EXPECT_EQ(static_cast<sprites::String*>(screen_->FindSprite("cscore"))->GetTrailingText(), u"0");
}

TEST_F(CardGameTest, CardsMoveBetweenStacks) {
    Game* game = VisitTable();
    ASSERT_NE(game, nullptr);
    Stack* deck = StackOf("deck1");
    Stack* field = StackOf("a");
    Sprite* cards[3];
    // Moving the cards one by one turns their order round: the deck's top card goes to the bottom
    // of the field and cards[2] ends on top. The deck is empty afterwards, so one more pop gives
    // null.
    for (Sprite*& card : cards) {
        card = deck->PopTop();
        ASSERT_NE(card, nullptr);
        field->AddCard(card);
    }
    EXPECT_EQ(deck->PopTop(), nullptr);
    EXPECT_EQ(field->TopCard(), cards[2]);
    EXPECT_EQ(Shown(*field), 1);
    EXPECT_TRUE(cards[2]->IsVisible());
    EXPECT_EQ(game->FindStackOfCard(cards[1]), field);
    EXPECT_EQ(game->FindStackOfCard(nullptr), nullptr);
    // Popping also shows the card underneath, which was hidden until now. The popped card then
    // belongs to no stack.
    EXPECT_EQ(field->PopTop(), cards[2]);
    EXPECT_TRUE(cards[1]->IsVisible());
    EXPECT_EQ(game->FindStackOfCard(cards[2]), nullptr);
    // While a drag origin is set, a card found in no stack is reported as belonging to that stack,
    // so a card in the player's hand still has a place to go back to. It is cleared again so that
    // later lookups aren't affected.
    game->SetDragOrigin(field);
    EXPECT_EQ(game->FindStackOfCard(cards[2]), field);
    game->SetDragOrigin(nullptr);
    // Returned: shown on an empty stack, hidden under cards.
    deck->ReturnCard(cards[2]);
    EXPECT_TRUE(cards[2]->IsVisible());
    field->ReturnCard(deck->PopTop());
    // A returned card goes to the bottom, the front of the list, so the field now runs cards[2],
    // cards[0], cards[1] and its top card is unchanged.
    EXPECT_EQ(field->GetCards().front(), cards[2]);
    EXPECT_FALSE(cards[2]->IsVisible());
    EXPECT_EQ(field->TopCard(), cards[1]);
    // Reset empties the stack.
    field->Reset();
    EXPECT_EQ(field->Size(), 0u);
    EXPECT_TRUE(field->IsEnabled());
}

TEST_F(CardGameTest, TokensOnSlots) {
    ASSERT_NE(VisitTable(), nullptr);
    Stack* a = StackOf("a");
    Stack* b = StackOf("b");
    Stack* s = StackOf("s");
    Stack* t = StackOf("t");
    // Looks up the token lying on a slot by the slot's sprite name, or null for an empty slot.
    auto on = [this](const char* slot) { return TokenOnSprite(screen_->FindSprite(slot)); };
    // Filters gold* and !gold*.
    EXPECT_TRUE(a->AddToken("gold_coin"));
    EXPECT_EQ(on("a1"), FindCardToken("gold_coin"));
    EXPECT_TRUE(a->AddToken("silver"));
    EXPECT_EQ(on("a2"), FindCardToken("silver"));
    // Slot a1 would accept gold_bar but holds gold_coin, and a2 refuses gold names, so no slot is
    // left.
    EXPECT_FALSE(a->AddToken("gold_bar"));
    EXPECT_TRUE(a->HasToken("gold_coin"));
    EXPECT_FALSE(a->HasToken("gold_bar"));
    // Undeclared: false even with a free slot.
    EXPECT_FALSE(b->AddToken("platinum"));
    EXPECT_FALSE(b->HasToken("platinum"));
    EXPECT_FALSE(b->RemoveToken("platinum"));
    EXPECT_EQ(on("b1"), nullptr);
    // A singleton moves.
    EXPECT_TRUE(b->AddToken("crown"));
    // No removal is needed first: placing the crown on s takes it off b, which is why b then
    // reports neither having it nor being able to remove it.
    EXPECT_TRUE(s->AddToken("crown"));
    EXPECT_FALSE(b->HasToken("crown"));
    EXPECT_TRUE(s->HasToken("crown"));
    EXPECT_FALSE(b->RemoveToken("crown"));
    EXPECT_EQ(FindCardToken("crown")->holderStack, s);
    // One token on two slots of a stack is removed from the first only.
    EXPECT_TRUE(t->AddToken("silver"));
    EXPECT_TRUE(t->AddToken("silver"));
    EXPECT_FALSE(t->AddToken("silver"));
    EXPECT_TRUE(t->RemoveToken("silver"));
    EXPECT_EQ(on("t1"), nullptr);
    EXPECT_EQ(on("t2"), FindCardToken("silver"));
    // Reset takes one token off each slot.
    Sprite* t1 = screen_->FindSprite("t1");
    // PlaceToken addresses the sprite directly and doesn't ask whether the slot is free, so t1
    // ends up with gold_bar and silver on top of each other. AddToken could not bring this about.
    EXPECT_TRUE(PlaceToken(t1, t, "gold_bar"));
    EXPECT_TRUE(PlaceToken(t1, t, "silver"));
    EXPECT_FALSE(PlaceToken(t1, t, "platinum"));
    t->Reset();
    // Reset took gold_bar, the token placed first, and left silver behind. Slot t2 held a single
    // silver and is now empty.
    EXPECT_EQ(on("t1"), FindCardToken("silver"));
    EXPECT_EQ(on("t2"), nullptr);
    EXPECT_EQ(TokenOnSprite(nullptr), nullptr);
}

TEST_F(CardGameTest, TheShuffleFollowsTheDefaultStream) {
    Game* game = VisitTable();
    ASSERT_NE(game, nullptr);
    // The vector is sized once and doesn't grow, so the pointers collected below stay valid and
    // can be turned back into indices.
    std::vector<Sprite> sprites(6);
    std::vector<Sprite*> cards;
    for (Sprite& sprite : sprites) cards.push_back(&sprite);
    // Reseeding comes after the visit, so whatever building the table drew from the default stream
    // has no effect on the order.
    DefaultRandomStream()->Reseed(12345);
    game->ShuffleIntoStack(nullptr, cards);
    std::vector<size_t> order;
    for (Sprite* card : cards) order.push_back(size_t(card - sprites.data()));
    // This order is fixed for the seed 12345 and six cards. A change in the generator, in the
    // number of draws or in the direction of the shuffle shows up here.
    EXPECT_EQ(order, (std::vector<size_t>{3, 2, 4, 1, 5, 0}));
}

TEST_F(CardGameTest, RemovingTheTablesLayerDeletesTheGame) {
    const size_t attachedBefore = AttachedObject::LiveCount();
    Game* game = VisitTable();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(LiveGameCount(), 1u);
    // The users are counted per game, not per attribute: two attributes have a display, yet one
    // game makes 1.
    EXPECT_EQ(AttributeDisplayUsers(), 1);
    EXPECT_EQ(TokenDisplayUsers(), 1);
    EXPECT_EQ(FindCardAttribute("sun")->displaySprite.Get(), screen_->FindSprite("sun_display"));
    EXPECT_NE(FindCardToken("gold_coin")->displaySprite.Get(), nullptr);
    EXPECT_EQ(FindCardToken("gold_bar")->displaySprite.Get(), nullptr);
    // The crown is left on a slot of this game so that the end of the scene has a singleton holder
    // to clean up.
    ASSERT_TRUE(StackOf("s")->AddToken("crown"));
    // A card whose sprite goes first leaves its game's lists and its stack.
    Sprite* card = StackOf("deck1")->TopCard();
    // Removing a sprite from the screen doesn't delete it, so the test deletes it itself. The
    // card's own destruction must then take it out of the game's list, from 6 to 5, and out of the
    // stack, from 3 to 2, and show the next card.
    ASSERT_TRUE(screen_->RemoveSprite(card));
    delete card;
    EXPECT_EQ(game->GetCommonCards().size(), 5u);
    EXPECT_EQ(StackOf("deck1")->Size(), 2u);
    EXPECT_TRUE(StackOf("deck1")->TopCard()->IsVisible());
    // A display sprite that dies while the game lives reads null.
    Sprite* moon = screen_->FindSprite("moon_display");
    ASSERT_TRUE(screen_->RemoveSprite(moon));
    delete moon;
    EXPECT_EQ(FindCardAttribute("moon")->displaySprite.Get(), nullptr);

    // From here on game and screen_ point at deleted objects. The remaining checks go through the
    // rule tables, which survive because the shutdown event has not fired yet.
    ClearScene();
    EXPECT_EQ(LiveGameCount(), 0u);
    EXPECT_EQ(AttachedObject::LiveCount(), attachedBefore);
    EXPECT_EQ(AttributeDisplayUsers(), 0);
    EXPECT_EQ(TokenDisplayUsers(), 0);
    EXPECT_EQ(FindCardAttribute("sun")->displaySprite.Get(), nullptr);
    EXPECT_EQ(FindCardToken("gold_coin")->displaySprite.Get(), nullptr);
    // The singleton forgot its place on the dead game's slot and goes elsewhere.
    EXPECT_EQ(FindCardToken("crown")->holderStack, nullptr);
    EXPECT_EQ(FindCardToken("crown")->holderSprite.Get(), nullptr);
    Sprite slot;
    // A token can lie on a bare sprite without a stack. This works only if the crown no longer
    // tries to leave its old, deleted slot.
    EXPECT_TRUE(PlaceToken(&slot, nullptr, "crown"));
    EXPECT_EQ(TokenOnSprite(&slot), FindCardToken("crown"));
    EXPECT_TRUE(DetachTokenFromSprite(&slot, FindCardToken("crown")));
}

TEST_F(CardGameTest, ASecondGameSharesTheDisplaysUntilTheLastGoes) {
    ASSERT_NE(VisitTable(), nullptr);
    // Loads the same screen a second time beside the first, so two games with equal sprite names
    // are alive together.
    Screen* second = CreateScreen("table", true, true);
    LoadAll(second);
    EXPECT_EQ(LiveGameCount(), 2u);
    EXPECT_EQ(AttributeDisplayUsers(), 2);
    // Resolved against the first game's screen.
    EXPECT_EQ(FindCardAttribute("sun")->displaySprite.Get(), screen_->FindSprite("sun_display"));
    // The user count drops from 2 to 1, so the displays must stay resolved for the game that
    // remains. Clearing them with whichever game goes first would leave that game without
    // displays.
    RemoveLayer(second);
    EXPECT_EQ(LiveGameCount(), 1u);
    EXPECT_EQ(AttributeDisplayUsers(), 1);
    EXPECT_NE(FindCardAttribute("sun")->displaySprite.Get(), nullptr);
}

TEST_F(CardGameTest, MissingTableOrBaseMakesNoGameOrNoCards) {
    Screen* screen = Visit("notable");
    // Neither of the two elements makes a game: one names a table that isn't found, the other has
    // no table attribute.
    EXPECT_EQ(LiveGameCount(), 0u);
    EXPECT_EQ(FindGame(screen->FindSprite("other")), nullptr);
    EXPECT_NE(Log().find("Warning: card_game lacks table"), std::string::npos) << Log();
    screen = Visit("nobase");
    Game* game = FindGame(screen->FindSprite("table"));
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->GetBase(), nullptr);
    // The common deck is named and defined, but without a base no cards are made. The game and its
    // stacks still exist.
    EXPECT_EQ(game->GetCommonCards().size(), 0u);
    ASSERT_EQ(game->GetStacks().size(), 2u);
    // A stack without a sprite keeps its place in the list, so code that walks the stacks must
    // expect a null sprite. A hit test on it answers false.
    EXPECT_EQ(game->GetStacks()[1]->GetSprite(), nullptr);
    EXPECT_FALSE(game->GetStacks()[1]->HitTest(FloatPoint()));
    EXPECT_NE(Log().find("Warning: card_game lacks base"), std::string::npos);
    EXPECT_NE(Log().find("Warning: stack lacks sprite"), std::string::npos);
}

}  // namespace
}  // namespace orvel::test
