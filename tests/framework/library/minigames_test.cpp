// The mini-game actions on screens loaded through the real loader, with an
// active profile: the card game driven from action lists, the towers set and
// the assessment record, pieces moved on a grid control, the combo tracker
// and the combo-match puzzle fed by lists, and the brainfuck interpreter.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/layerloader.h"
#include "framework/core/nodehandler.h"
#include "framework/core/stringtable.h"
#include "framework/library/actions/brainfuck.h"
#include "framework/puzzles/cards/cardgame.h"
#include "framework/puzzles/cards/cardrules.h"
#include "framework/puzzles/cards/cardtokens.h"
#include "framework/puzzles/combo.h"
#include "framework/puzzles/towersproblem.h"
#include "framework/scene/resourcelayer.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/assessment.h"
#include "framework/scene/gridcontrol.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/core/xmltestutil.h"
#include "tests/framework/puzzles/puzzlefixture.h"

namespace orvel::test {
namespace {

using cards::Game;
using cards::Stack;
using screenitems::GridControl;

const char* const kCardSprites =
    R"(<plain name="table"/><region name="base" left="-20" right="20" top="-30" bottom="30"/>
    <plain name="deck"/><plain name="pdeck"/><plain name="slot1"/><plain name="slot2"/><plain name="nocard"/>
    <region name="ph1" left="0" right="50" top="600" bottom="700"/>
    <region name="ph2" left="60" right="110" top="600" bottom="700"/>
    <region name="f1" left="300" right="350" top="300" bottom="400"/>
    <region name="f2" left="400" right="450" top="300" bottom="400"/>
    <plain name="table2"/><plain name="g2"/>)";

// f1's plays wait two frames; g2 is a stack of a second game.
const char* const kCardGame =
    R"(<card_game table="table" base="base" common_deck="common">
    <stacks><stack type="common_deck" sprite="deck"/><stack type="player_deck" sprite="pdeck"/>
    <stack type="player_hand" sprite="ph1" auto_deal="0"/><stack type="player_hand" sprite="ph2" auto_deal="0"/>
    <stack sprite="f1"><token_slot sprite="slot1" filter="g*"/><token_slot sprite="slot2"/><and/>
      <player_play_actions><test_wait count="2"/></player_play_actions></stack>
    <stack sprite="f2"><and/></stack></stacks></card_game>
    <card_game table="table2" base="base"><stacks><stack sprite="g2"><and/></stack></stacks></card_game>)";

const char* const kCardRules = R"(<r><card_attribute name="sun"/><card_data name="s"><a name="sun"/></card_data>
    <card_deck name="common"><c name="s"/></card_deck>
    <card_token name="gold"/><card_token name="iron"/><card_token name="glass"/></r>)";

// Three rows of three; pieces p1 (on s00 once placed) and p2; "loose" is no piece.
std::string GridSprites() {
    std::string sprites = R"(<plain name="board"/><marker name="p1"/><marker name="p2"/><marker name="loose"/>)";
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            sprites += "<marker name=\"s" + std::to_string(r) + std::to_string(c) + "\" x=\"" +
                       std::to_string(c * 100) + "\" y=\"" + std::to_string(r * 100) + "\"/>";
        }
    }
    return sprites;
}

std::string GridDefinition(const std::string& rules) {
    std::string grid = R"(<action_list name="slide"><test_trace id="slide"/><test_who/></action_list>
        <action_list name="hop"><test_trace id="hop"/><test_who/></action_list><grid_control sprite="board">)";
    for (int r = 0; r < 3; ++r) {
        grid += "<row>";
        for (int c = 0; c < 3; ++c) grid += "<space sprite=\"s" + std::to_string(r) + std::to_string(c) + "\"/>";
        grid += "</row>";
    }
    return grid + R"(<piece sprite="p1"/><piece sprite="p2"/>)" + rules + "</grid_control>";
}

class MiniGames : public PuzzleScreenTest {
protected:
    void WriteAssets() override {
        std::filesystem::create_directories(Assets() / "fonts");
        for (const char* face : {"serif", "bold"})
            std::filesystem::copy_file(std::filesystem::path(HV_SOURCE_DIR) / "assets/fonts/default.mvec",
                                       Assets() / (std::string("fonts/") + face + ".mvec"));
        WriteScreen("cards", kCardSprites, kCardGame);
        WriteScreen("grid", GridSprites(), GridDefinition(""));
        // The piece one row up may move, and a move runs "hop" on the piece of the target's left neighbour.
        WriteScreen("rules", GridSprites(),
                    GridDefinition(R"(<rules><valid_move><piece_actions column="-1" action_list="hop"/>)"
                                   R"(<row space="+1"/></valid_move></rules>)"));
        WriteScreen("text", R"(<string name="out" key="later"/><string name="in" key="later"/>
            <string name="count" key="later"/><plain name="w12"/><plain name="w5"/><plain name="w99999999999"/><plain name="answer_4"/><plain name="answer_7"/><plain name="answer_0"/>)",
                    R"(<sprite_set name="seq"><sprite name="answer_4"/><sprite name="w5"/><sprite name="answer_0"/>
            </sprite_set>)");
        WriteAsset("gamedata.ols", "<gamedata/>");
    }
    void SetUp() override {
        PuzzleScreenTest::SetUp();
        if (HasFatalFailure()) return;
        // The text sprites show their key's entry: the table is loaded.
        StringTable& table = StringTable::Instance();
        ASSERT_TRUE(table.RequestLanguage("en"));
        for (int i = 0; i < 5 && table.LoadStep(); ++i) {}
        ASSERT_FALSE(table.IsPending());
    }
    void TearDown() override {
        Combo::Instance().Reset();
        StringTable::Release();
        PuzzleScreenTest::TearDown();
        EventShutdown::Fire(EventShutdownArgListType());
        ReleaseAllXmlDocuments();
    }
    // Runs the list for the screen (and the sprite, when named); the trace.
    std::string Run(const std::string& body, const char* sprite = nullptr) {
        ActionList::Run(TestList("<l>" + body + "</l>"),
                        Context(screen_, sprite ? screen_->FindSprite(sprite) : nullptr));
        return TakeTestTrace();
    }
    // <true> traces "t", <false> "f".
    static std::string Branches(const std::string& element, const std::string& attributes) {
        return "<" + element + " " + attributes + R"(><true><test_trace id="t"/></true><false><test_trace id="f"/>)" +
               "</false></" + element + ">";
    }
    Sprite* S(const char* name) const { return screen_->FindSprite(name); }
    Stack* Of(const char* name) const { return cards::FindStack(S(name)); }
    sprites::String* Text(const char* name) const { return static_cast<sprites::String*>(S(name)); }
    std::u16string Shown(const char* name) const {
        std::u16string text;
        Text(name)->GetText(text);
        return text;
    }
    Game* Cards() {
        for (XmlNode* element : ParseText(kCardRules)->Children()) {
            const std::string_view name = element->GetName();
            if (name == "card_attribute") cards::ReadCardAttribute(element);
            if (name == "card_data") cards::ReadCardData(element);
            if (name == "card_deck") cards::ReadCardDeck(element);
            if (name == "card_token") cards::ReadCardToken(element);
        }
        GetCardDeckSection()->Cards() = {"s", "s", "s"};
        screen_ = Visit("cards");
        Game* game = cards::FindGame(S("table"));
        EXPECT_NE(game, nullptr);
        return game;
    }
    static void ReadTowers(const std::string& text) {
        ResourceLayer layer("minigames_test", false);
        LayerLoader<ResourceLayer> loader(&layer);
        ElementStatePtr state;
        NodeHandler<ResourceLayer>::Instance().HandleElement(ParseText(text), &layer, loader, state);
    }
    static profilesections::QOLVAProfile& Record() { return *GetQOLVAProfileSection(); }

    Screen* screen_ = nullptr;
};

// ---------------------------------------------------------------------------
// Card game

TEST_F(MiniGames, CardActionsDriveTheGame) {
    Game* game = Cards();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->GetTurnState(), 0);
    // Without a game attribute play_card uses the context sprite's game; start deals nothing here.
    Run(R"(<start_card_game game="nocard"/>)");
    EXPECT_EQ(game->GetTurnState(), 0);
    Run(R"(<start_card_game game="table"/>)");
    EXPECT_EQ(game->GetTurnState(), 2);
    for (int i = 0; i < 2; ++i) Of("ph1")->AddCard(Of("pdeck")->PopTop());
    Of("ph2")->AddCard(Of("pdeck")->PopTop());

    // Two games' stacks: nothing moves.
    Run(R"(<play_card from_stack="ph1" to_stack="g2" game="table"/>)");
    EXPECT_EQ(Of("ph1")->Size(), 2u);
    EXPECT_EQ(Of("g2")->Size(), 0u);
    EXPECT_EQ(Run(Branches("if_can_play_card", R"(from_stack="ph1" to_stack="g2" game="table")")), "");
    EXPECT_EQ(Run(Branches("if_can_play_card", R"(from_stack="ph1" to_stack="nosuch")")), "");
    EXPECT_EQ(Run(Branches("if_can_play_card", R"(from_stack="ph1" to_stack="f1")"), "table"), "t");

    // end_turn 0: the first play, still in flight, leaves room for a second.
    Run(R"(<play_card from_stack="ph1" to_stack="f1" end_turn="0"/>)", "table");
    EXPECT_EQ(Of("ph1")->Size(), 1u);
    EXPECT_TRUE(Of("f1")->playing);
    Run(R"(<play_card from_stack="ph2" to_stack="f2" game="table"/>)");
    EXPECT_EQ(Of("ph2")->Size(), 0u);
    EXPECT_EQ(Of("f2")->Size(), 1u);
    Run(R"(<start_card_game game="table"/><end_card_game game="table"/>)");
    EXPECT_EQ(game->GetTurnState(), 3);
    EXPECT_EQ(LogCount("Warning"), 0) << Log();
}

TEST_F(MiniGames, ADefaultPlayUsesUpTheTurnAndAResetFollowsItsResolution) {
    Game* game = Cards();
    ASSERT_NE(game, nullptr);
    Run(R"(<start_card_game game="table"/>)");
    Of("ph1")->AddCard(Of("pdeck")->PopTop());
    Of("ph2")->AddCard(Of("pdeck")->PopTop());
    Run(R"(<play_card from_stack="ph1" to_stack="f1"/>)", "table");
    EXPECT_TRUE(Of("f1")->playing);
    // The play in flight holds the turn's only play: a second is refused.
    EXPECT_EQ(Run(Branches("if_can_play_card", R"(from_stack="ph2" to_stack="f2")"), "table"), "f");
    Run(R"(<play_card from_stack="ph2" to_stack="f2" game="table"/>)");
    EXPECT_EQ(Of("ph2")->Size(), 1u);
    EXPECT_EQ(Of("f2")->Size(), 0u);
    // reset_card_game: the reset follows the play's resolution, not the next update.
    Run(R"(<reset_card_game game="table"/>)");
    EXPECT_TRUE(game->IsResetRequested());
    UpdateActionRuns();
    EXPECT_TRUE(game->IsResetRequested());
    for (int i = 0; i < 4 && game->IsResetRequested(); ++i) UpdateActionRuns();
    EXPECT_FALSE(game->IsResetRequested());
    EXPECT_EQ(game->GetTurnState(), 0);
    EXPECT_EQ(Of("f1")->Size(), 0u);
    EXPECT_EQ(Of("pdeck")->Size(), 3u);
}

TEST_F(MiniGames, PassTurnAndADisabledStackRefusesADrop) {
    Game* game = Cards();
    ASSERT_NE(game, nullptr);
    Run(R"(<start_card_game game="table"/>)");
    Of("ph1")->AddCard(Of("pdeck")->PopTop());
    Run(R"(<pass_turn game="table"/>)");
    EXPECT_EQ(game->GetPlaysLeft(), 1u);

    Run(R"(<disable_card_stack stack="f2"/>)");
    EXPECT_FALSE(Of("f2")->IsEnabled());
    Sprite* card = Of("ph1")->TopCard();
    ASSERT_NE(card, nullptr);
    // Hits are taken where things were last drawn; regions draw nothing.
    S("f2")->SetDrawnTransform(S("f2")->GetPosition(), FloatPoint(0, -1), 1.0f);
    auto drop = [&] {
        game->OnCardPicked(card);
        card->SetPosition(S("f2")->GetPosition());
        game->OnCardDropped(card);
    };
    drop();
    EXPECT_EQ(Of("f2")->Size(), 0u);
    EXPECT_EQ(Of("ph1")->TopCard(), card);
    Run(R"(<enable_card_stack stack="f2"/>)");
    drop();
    EXPECT_EQ(Of("f2")->TopCard(), card);
}

TEST_F(MiniGames, CardTokensTakeTheirBranches) {
    ASSERT_NE(Cards(), nullptr);
    struct Case {
        const char* xml;
        const char* trace;
    };
    const Case cases[] = {
        // slot1 takes names matching g*, slot2 any.
        {R"(add_card_token stack="f1" token="gold")", "t"},
        {R"(if_card_has_token stack="f1" token="gold")", "t"},
        {R"(if_card_has_token stack="f1" token="iron")", "f"},
        {R"(add_card_token stack="f1" token="iron")", "t"},
        // Every slot taken.
        {R"(add_card_token stack="f1" token="glass")", "f"},
        {R"(remove_card_token stack="f1" token="glass")", "f"},
        {R"(remove_card_token stack="f1" token="nosuch")", "f"},
        {R"(remove_card_token stack="f1" token="gold")", "t"},
        {R"(if_card_has_token stack="f1" token="gold")", "f"},
        {R"(add_card_token stack="f1" token="glass")", "t"},
        // No stack on the sprite, or no sprite: no branch.
        {R"(add_card_token stack="nocard" token="gold")", ""},
        {R"(remove_card_token stack="nosuch" token="gold")", ""},
        {R"(if_card_has_token stack="nocard" token="gold")", ""},
    };
    for (const Case& c : cases) {
        const std::string xml = c.xml;
        const std::string name = xml.substr(0, xml.find(' '));
        EXPECT_EQ(Run(Branches(name, xml.substr(xml.find(' ') + 1))), c.trace) << c.xml;
    }
    EXPECT_TRUE(Of("f1")->HasToken("glass"));
    EXPECT_TRUE(Of("f1")->HasToken("iron"));
}

TEST_F(MiniGames, AddCardFillsTheProfileDeckAndMissingAttributesWarn) {
    GetCardDeckSection()->Cards().clear();
    screen_ = Visit("text");
    Run(R"(<add_card card="s1"/><add_card card="s2"/>)");
    EXPECT_EQ(GetCardDeckSection()->Cards(), (std::vector<std::string>{"s1", "s2"}));
    Run(R"(<start_card_game/><add_card_token/><set_combo_actions/><move_in_grid/>)");
    for (const char* line : {"Warning: start_card_game lacks game", "Warning: add_card_token lacks token",
                             "Warning: set_combo_actions lacks event", "Warning: move_in_grid lacks grid"}) {
        EXPECT_EQ(LogCount(line), 1) << line;
    }
}

// ---------------------------------------------------------------------------
// Towers and the assessment record

TEST_F(MiniGames, TowersSetsAdvanceAndRecordAnswers) {
    const std::string prefix = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ReadTowers(R"(<towers_of_london name=")" + prefix + R"(three"><p id="1" solution="1050"/>
        <p id="2" solution="10"/><p id="3" solution="x0"/></towers_of_london>)");
    screen_ = Visit("text");
    TowersProblemSet::Select("");
    // Without a set: the event is posted, the false branch runs, nothing is recorded.
    int posted = 0;
    EventConnection updated = EventConnection::Connect<EventTowersOfLondonUpdatedArgListType>(
        [&posted](const EventTowersOfLondonUpdatedArgListType&) { ++posted; });
    EXPECT_EQ(Run(Branches("advance_towers_of_london", "")), "f");
    Dispatcher::Instance().ProcessQueue();
    EXPECT_EQ(posted, 1);
    Run(R"(<record_towers_answer subject="answer_4"/>)");
    EXPECT_TRUE(Record().GetTowersSubject().empty());
    Run(R"(<set_towers_of_london_string string="out"/>)");
    EXPECT_TRUE(Text("out")->IsKeyTextShown());

    Run("<set_towers_of_london name=\"" + prefix + "three\"/>");
    Run(R"(<set_towers_of_london_string string="out"/>)");
    EXPECT_EQ(Text("out")->GetTrailingKey(), CV50::TString((prefix + "three").c_str()));
    EXPECT_FALSE(Text("out")->IsKeyTextShown());
    Run(R"(<set_towers_of_london_string string="out" append="1"/>)");
    EXPECT_TRUE(Text("out")->IsKeyTextShown());

    // Problems 1, 2, 3 on the true branch, then the false one staying on 3.
    std::string trace;
    for (int i = 0; i < 4; ++i) {
        trace += Run(Branches("advance_towers_of_london", ""));
        Run(R"(<record_towers_answer subject="answer_7"/><record_towers_answer subject="nosuch"/>)");
    }
    EXPECT_EQ(trace, "tttf");
    EXPECT_EQ(GetCurrentTowersProblemSet()->GetCurrentIndex(), 2u);
    // The last non-zero digit of the solution: 5, 1 (of ten), none.
    EXPECT_EQ(Record().GetTowersCorrect(), (profilesections::QOLVAProfile::Digits{5, 1, 0, 0}));
    EXPECT_EQ(Record().GetTowersSubject(), (profilesections::QOLVAProfile::Digits{7, 7, 7, 7}));
    // Selected again: its started mark stays, so the next advance moves on.
    Run("<set_towers_of_london name=\"" + prefix + "three\"/>");
    EXPECT_EQ(Run(Branches("advance_towers_of_london", "")), "t");
    EXPECT_EQ(GetCurrentTowersProblemSet()->GetCurrentIndex(), 1u);
    Run(R"(<set_towers_of_london name="nosuch"/>)");
    EXPECT_EQ(GetCurrentTowersProblemSet(), nullptr);

    Run(R"(<record_symbol_coding_answer correct="answer_4" subject="answer_0"/>
        <record_symbol_coding_answer correct="answer_4" subject="nosuch"/>)");
    EXPECT_EQ(Record().GetSymbolCorrect(), (profilesections::QOLVAProfile::Digits{4}));
    EXPECT_EQ(Record().GetSymbolSubject(), (profilesections::QOLVAProfile::Digits{0}));
    EXPECT_EQ(LogCount("Warning"), 0) << Log();
}

TEST_F(MiniGames, WordRecallSubjectDataAndSequences) {
    screen_ = Visit("text");
    EXPECT_EQ(Run(Branches("if_has_word_recall", "")), "f");
    Run(R"(<undo_word_recall/>)");
    EXPECT_EQ(Run(Branches("set_word_recall_count", R"(sprite="w12" string="count")")), "f");
    EXPECT_EQ(Shown("count"), u"0");
    Run(R"(<add_word_recall sprite="w12"/>)");
    EXPECT_EQ(Run(Branches("if_has_word_recall", "")), "t");
    Run(R"(<add_word_recall sprite="w12"/><add_word_recall sprite="w5"/><add_word_recall sprite="answer_0"/>)");
    EXPECT_EQ(Run(Branches("set_word_recall_count", R"(sprite="w12" string="count")")), "t");
    EXPECT_EQ(Shown("count"), u"2");
    EXPECT_EQ(Run(Branches("set_word_recall_count", R"(sprite="w12" string="nosuch")")), "");
    Run(R"(<undo_word_recall/>)");
    EXPECT_EQ(Record().GetCurrentTrial(), (std::vector<uint32_t>{12, 12, 5}));

    // A word number past the cap is left out of the trial with one warning.
    Run(R"(<add_word_recall sprite="w99999999999"/><complete_word_recall_trial/>)");
    ASSERT_EQ(Record().GetTrials().size(), 1u);
    EXPECT_EQ(Record().GetTrials()[0].size(), 13u);
    EXPECT_EQ(Record().GetTrials()[0][12], 2u);
    EXPECT_EQ(LogCount("Warning:"), 1) << Log();
    EXPECT_TRUE(Record().GetCurrentTrial().empty());
    EXPECT_EQ(Run(Branches("if_has_word_recall", "")), "t");

    // Subject data: displayed texts; a field without a sprite is empty.
    Text("in")->SetShowKeyText(false);
    Text("out")->SetShowKeyText(false);
    Text("in")->SetBaseText(u"Site 9");
    Text("out")->SetBaseText(u"note");
    Run(R"(<set_subject_data site_id="in" comments="out" age="nosuch"/>)");
    EXPECT_EQ(Record().GetSubjectData()[0], u"Site 9");
    EXPECT_EQ(Record().GetSubjectData()[9], u"");
    EXPECT_EQ(Record().GetSubjectData()[15], u"note");

    Run(R"(<add_number_sequence sprite_set="seq" correct="1"/><add_number_sequence sprite_set="seq" subject="1"/>
        <add_number_sequence sprite_set="seq"/><add_number_sequence question="no key 3 and 4"/>)");
    EXPECT_EQ(Record().GetCorrectAnswers(), (std::vector<profilesections::QOLVAProfile::Digits>{{4, 5}}));
    EXPECT_EQ(Record().GetSubjectAnswers(), (std::vector<profilesections::QOLVAProfile::Digits>{{4, 5}}));
    ASSERT_EQ(Record().GetQuestions().size(), 1u);
}

// ---------------------------------------------------------------------------
// Grid control

TEST_F(MiniGames, MoveInGridAndItsCondition) {
    screen_ = Visit("grid");
    GridControl* grid = GridControl::FromSprite(S("board"));
    ASSERT_NE(grid, nullptr);
    // Pieces start off the board: nothing moves, no branch is true.
    struct Case {
        const char* xml;
        const char* trace;
    };
    const Case offBoard[] = {
        {R"(sprite="p1" grid="board")", "f"},
        {R"(sprite="loose" grid="board" direction="right")", "f"},
        {R"(sprite="p1" grid="board" spaces="0")", "t"},
        {R"(grid="board")", "f"},
        {R"(sprite="p1" grid="nosuch")", ""},
        {R"(sprite="nosuch" grid="board")", ""},
    };
    for (const Case& c : offBoard) EXPECT_EQ(Run(Branches("if_grid_has_move", c.xml)), c.trace) << c.xml;
    Run(R"(<move_in_grid sprite="p1" grid="board"/><move_in_grid sprite="loose" grid="board"/>)");
    EXPECT_EQ(grid->SpaceSpriteOfPiece(S("p1")), nullptr);

    Run(R"(<occupy_space grid="board" space="s00" piece="p1"/><occupy_space grid="board" space="s01" piece="p2"/>)");
    EXPECT_EQ(grid->SpaceSpriteOfPiece(S("p1")), S("s00"));
    const Case onBoard[] = {
        {R"(sprite="p1" grid="board" direction="up" spaces="2")", "t"},
        {R"(sprite="p1" grid="board" direction="up" spaces="3")", "f"},
        {R"(sprite="p1" grid="board" direction="right")", "f"},  // p2 stands there
        {R"(sprite="p1" grid="board" direction="down")", "f"},   // the border
        {R"(grid="board")", "f"},                                // no rules: nothing holds
    };
    for (const Case& c : onBoard) EXPECT_EQ(Run(Branches("if_grid_has_move", c.xml)), c.trace) << c.xml;

    // Refused moves change nothing and run nothing.
    EXPECT_EQ(Run(R"(<move_in_grid sprite="p1" grid="board" direction="right" actions="slide"/>)"), "");
    EXPECT_EQ(grid->SpaceSpriteOfPiece(S("p1")), S("s00"));
    // Without a list the piece jumps to the space; with one the list animates it.
    Run(R"(<move_in_grid sprite="p1" grid="board" direction="up" bind_name="at"/>)");
    EXPECT_EQ(grid->SpaceSpriteOfPiece(S("p1")), S("s10"));
    EXPECT_EQ(S("p1")->GetPosition().y, 100.0f);
    EXPECT_EQ(ObjectRef("p1~at").Resolve(Context(screen_, nullptr)), S("s10"));
    EXPECT_EQ(Run(R"(<move_in_grid sprite="p1" grid="board" actions="slide" bind_name="at"/>)"), "slide p1");
    EXPECT_EQ(grid->SpaceSpriteOfPiece(S("p1")), S("s20"));
    EXPECT_EQ(S("p1")->GetPosition().y, 100.0f);
    EXPECT_EQ(ObjectRef("p1~at").Resolve(Context(screen_, nullptr)), S("s20"));
    EXPECT_EQ(grid->FindSpace(S("s00"))->piece, nullptr);

    // occupy 0: the given piece leaves its space; without a piece the space is cleared.
    Run(R"(<occupy_space grid="board" piece="p1" occupy="0"/>)");
    EXPECT_EQ(grid->SpaceSpriteOfPiece(S("p1")), nullptr);
    EXPECT_EQ(grid->FindSpace(S("s20"))->piece, nullptr);
    Run(R"(<occupy_space grid="board" space="s01" occupy="0"/>)");
    EXPECT_EQ(grid->SpaceSpriteOfPiece(S("p2")), nullptr);
    EXPECT_EQ(LogCount("Warning"), 0) << Log();
}

TEST_F(MiniGames, OccupySpaceRunsTheRulesUnlessSkipped) {
    screen_ = Visit("rules");
    GridControl* grid = GridControl::FromSprite(S("board"));
    ASSERT_NE(grid, nullptr);
    Run(R"(<occupy_space grid="board" space="s00" piece="p1" skip_deoccupy="1"/>)");
    Run(R"(<occupy_space grid="board" space="s10" piece="p2" skip_deoccupy="1"/>)");
    EXPECT_EQ(TakeTestTrace(), "");
    // p1 onto s11: the rule (one row up) holds, its list runs on the piece left of s11 (p2).
    EXPECT_EQ(Run(R"(<occupy_space grid="board" space="s11" piece="p1"/>)"), "hop p2");
    EXPECT_EQ(grid->SpaceSpriteOfPiece(S("p1")), S("s11"));
    EXPECT_EQ(grid->FindSpace(S("s00"))->piece, nullptr);
    // Any piece with a free space one row up: a move is left.
    EXPECT_EQ(Run(Branches("if_grid_has_move", R"(grid="board")")), "t");
    Run(R"(<occupy_space grid="board" space="s21" piece="p1" skip_deoccupy="1"/>)");
    EXPECT_EQ(TakeTestTrace(), "");
    EXPECT_EQ(grid->SpaceSpriteOfPiece(S("p1")), S("s21"));
}

// ---------------------------------------------------------------------------
// Combo tracker and combo-match events

TEST_F(MiniGames, ComboListsCountBreakAndReplaceThemselves) {
    screen_ = Visit("text");
    SharedPtr<ActionList> combo = TestList(R"(<l><test_trace id="combo"/></l>)");
    // Lists that reset the tracker or replace their own entry while they run.
    Combo::Instance().AddSet("reset", 1, TestList(R"(<l><test_trace id="reset"/><combo_event/></l>)"));
    Combo::Instance().AddSet("again", 2,
                             TestList(R"(<l><test_trace id="again"/><set_combo_actions event="again" count="2"/>
                                         <test_trace id="after"/></l>)"));
    Combo::Instance().SetBrokeActions(TestList(R"(<l><test_trace id="broke"/></l>)"));
    EXPECT_EQ(Run(R"(<combo_event event="reset"/>)"), "reset");
    EXPECT_TRUE(Combo::Instance().GetEntries().empty());
    EXPECT_EQ(Combo::Instance().GetBrokeActions().Get(), nullptr);
    EXPECT_EQ(Combo::Instance().GetCount(), 0);

    Combo::Instance().AddSet("again", 2,
                             TestList(R"(<l><test_trace id="again"/><set_combo_actions event="again" count="2"/>
                                         <test_trace id="after"/></l>)"));
    EXPECT_EQ(Run(R"(<combo_event event="again"/><combo_event event="again"/>)"), "again after");
    ASSERT_EQ(Combo::Instance().GetEntries().size(), 1u);
    EXPECT_EQ(Combo::Instance().GetEntries()[0]->actions.Get(), nullptr);

    // Three in a row count 3; another event breaks the run once.
    Combo::Instance().Reset();
    Combo::Instance().AddSet("play", 2, combo);
    Run(R"(<set_combo_broke_actions/>)");
    EXPECT_EQ(Run(R"(<combo_event event="play"/><combo_event event="play"/><combo_event event="play"/>)"), "combo");
    EXPECT_EQ(Combo::Instance().GetCount(), 3);
    Combo::Instance().SetBrokeActions(TestList(R"(<l><test_trace id="broke"/></l>)"));
    EXPECT_EQ(Run(R"(<combo_event event="pass"/>)"), "broke");
    EXPECT_EQ(Combo::Instance().GetCount(), 1);
    EXPECT_EQ(Run(R"(<break_combo/><break_combo/>)"), "broke");
    EXPECT_EQ(Combo::Instance().GetCount(), 0);
    // set_combo_actions naming both events of an older entry's count drops it.
    Run(R"(<set_combo_actions event="play|pass" count="2"/>)");
    ASSERT_EQ(Combo::Instance().GetEntries().size(), 1u);
    EXPECT_EQ(Combo::Instance().GetEntries()[0]->events.size(), 2u);
    Run(R"(<set_combo_actions event="any" count="2"/><set_combo_broke_actions/>)");
    ASSERT_EQ(Combo::Instance().GetEntries().size(), 1u);
    EXPECT_EQ(Combo::Instance().GetEntries()[0]->events.count("any"), 1u);
    EXPECT_EQ(Combo::Instance().GetBrokeActions().Get(), nullptr);
}

TEST_F(MiniGames, AddComboMatchBranchesOnTheHandlersAnswer) {
    screen_ = Visit("text");
    // No handler: the count stays 0.
    EXPECT_EQ(Run(Branches("add_combo_match", "")), "f");
    // Plain children form the true list.
    const Sprite* seen = nullptr;
    int advances = 0;
    EventConnection match =
        EventConnection::Connect<EventAddComboMatchArgListType>([&seen](const EventAddComboMatchArgListType& args) {
            seen = args.context->GetSprite();
            *args.count += 1;
        });
    EventConnection advance = EventConnection::Connect<EventAdvanceComboMatchPuzzleArgListType>(
        [&advances, this](const EventAdvanceComboMatchPuzzleArgListType& args) {
            advances += args.layer == screen_ ? 1 : 0;
        });
    EXPECT_EQ(Run(R"(<add_combo_match><test_trace id="hit"/></add_combo_match><advance_combo_match_puzzle/>)", "w5"),
              "hit");
    EXPECT_EQ(seen, S("w5"));
    EXPECT_EQ(advances, 1);
}

// ---------------------------------------------------------------------------
// brainfuck

TEST_F(MiniGames, BrainfuckRunsToTheCapAndShowsItsOutput) {
    screen_ = Visit("text");
    struct Case {
        const char* program;  // as an attribute value
        const char* input;
        std::u16string output;
    };
    const Case cases[] = {
        {"++++++++[&gt;++++++++&lt;-]&gt;+.+.", "", u"AB"},
        // Cells wrap; values above 127 are Latin-1 units.
        {"-.", "", u"\u00ff"},
        // '<' stays at the first cell.
        {"&lt;&lt;+.", "", u"\u0001"},
        // ',' after the input keeps the cell.
        {",.,.", "A", u"AA"},
        // An unmatched '[' at a 0 cell ends the program; an unmatched ']' goes on at the second unit.
        {".[.+.", "", std::u16string(1, u'\0')},
    };
    for (const Case& c : cases) {
        Run(std::string(R"(<brainfuck string="out" input=")") + c.input + "\" program=\"" + c.program + "\"/>");
        EXPECT_EQ(Text("out")->GetPrefixText(), c.output) << c.program;
        EXPECT_FALSE(Text("out")->IsKeyTextShown());
    }
    // An unmatched ']' with a non-zero cell: back to the second unit, so "+.]" prints until the cap.
    Run(R"(<brainfuck string="out" program="+.]"/>)");
    EXPECT_EQ(LogCount("Warning: brainfuck stopped after 10000000 steps"), 1) << Log();
    EXPECT_EQ(Text("out")->GetPrefixText().size(), 10000000u / 2);
    // "+[]" never ends: stopped once, the output so far shown.
    for (const char* program : {"+[]", "+.[]"}) {
        Text("out")->SetBaseText(u"old");
        Run(std::string(R"(<brainfuck string="out" program=")") + program + "\"/>");
        EXPECT_EQ(Text("out")->GetPrefixText(), program[1] == '.' ? u"\u0001" : u"") << program;
    }
    EXPECT_EQ(LogCount("Warning: brainfuck stopped after 10000000 steps"), 3) << Log();

    // Echo of a typed text: shown as typed, markup characters and all.
    Text("in")->SetBaseText(u"<b>\\");
    Text("in")->SetShowKeyText(false);
    Run(R"(<brainfuck string="out" input_string="in" program=",.,.,.,.,."/>)");
    EXPECT_EQ(Shown("out"), u"<b>\\\\");
    // ",[.,]" keeps the last byte once the input is used up: it echoes it until the cap.
    Run(R"(<brainfuck string="out" input_string="in" program=",[.,]"/>)");
    EXPECT_EQ(Text("out")->GetPrefixText().substr(0, 5), u"<b>\\\\");
    EXPECT_EQ(LogCount("Warning: brainfuck stopped after 10000000 steps"), 4) << Log();
    // An input sprite that does not resolve leaves the output alone; so does a missing output sprite.
    Run(R"(<brainfuck string="out" input_string="in" program=",.,.,.,."/>)");
    Run(R"(<brainfuck string="out" input_string="nosuch" program="+."/><brainfuck string="w12" program="+."/>)");
    EXPECT_EQ(Shown("out"), u"<b>\\");
    EXPECT_EQ(LogCount("Warning"), 4) << Log();
}

TEST(BrainfuckJumps, BracketsJumpPastTheirPartners) {
    struct Case {
        std::u16string program;
        std::vector<uint32_t> jumps;
    };
    const Case cases[] = {
        {u"[]", {2, 1}}, {u"[[]]", {4, 3, 2, 1}}, {u"[", {1}},         {u"]", {1}},
        {u"a]", {0, 1}}, {u"][", {1, 2}},         {u"[[]", {3, 3, 2}}, {u"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(BrainfuckJumps(c.program), c.jumps);
    // The tape's last cell stays the last.
    std::u16string program(kBrainfuckTapeSize + 5, u'>');
    program += u"+.";
    const BrainfuckRun run = RunBrainfuck(program, BrainfuckJumps(program), "", 1u << 20);
    EXPECT_EQ(run.output, u"\u0001");
    EXPECT_FALSE(run.stopped);
    const BrainfuckRun capped = RunBrainfuck(u"+[]", BrainfuckJumps(u"+[]"), "", 100);
    EXPECT_TRUE(capped.stopped);
    EXPECT_EQ(capped.steps, 100u);
}

}  // namespace
}  // namespace orvel::test
