// Action lists from hostile bytes: the input picks registered elements (two
// bytes, so every name is reachable), attribute names and values (from a
// vocabulary that reaches the fixture's sprites, sets, lists, clocks, card
// stacks, grid pieces, towers sets and text sprites, or raw text; the sprites
// clone, so copies bound under the name "x" form "a~x") and nests
// lists; the list is built, run for an empty context and for a sprite of a
// fixture screen, ticked a few frames and dropped with the screen. The screen
// holds, besides plain sprites, a card game (a second one beside it), a grid
// control with a rule, a Tower of London display and text sprites, loaded
// through the screen's element tables, with a fresh profile active in a
// temporary user folder, so the card, towers, assessment, grid and combo
// actions reach real objects. Left out: the screen loaders (add_screen,
// cache_screen, load_screen, set_screen), which read screens from files the
// fuzz scene has none of (add_screen would wait its ten seconds for each), and
// open_url, which hands a text to the desktop's browser. An input that is a
// screen file ("<?xml" first) runs its own lists instead. With HV_FUZZ_SHOW
// set each input's list is printed to stderr.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/treeloader.h"
#include "engine/foundation/config.h"
#include "engine/foundation/prefs.h"
#include "engine/foundation/vpath.h"
#include "framework/actions/actionlist.h"
#include "framework/core/clock.h"
#include "framework/core/event.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/layerloader.h"
#include "framework/core/nodehandler.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/cards/cardrules.h"
#include "framework/puzzles/cards/cardtokens.h"
#include "framework/puzzles/combo.h"
#include "framework/puzzles/towersproblem.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layerstack.h"
#include "framework/state/screen.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/assessment.h"
#include "framework/state/profile.h"
#include "framework/state/profilestore.h"
#include "framework/state/sections.h"

using namespace orvel;

namespace {

// As a layer file's sprite, on the layer's (the default) clock. It clones as
// the layer file's kinds do, so copy_sprite and attach_sprite make copies that
// a detach deletes at once, under the runs that work on them.
class FuzzSprite : public Sprite {
public:
    explicit FuzzSprite(const char* name) {
        SetName(name);
        SetClock(orvel::GetClock(CV50::TString()));
    }
    Sprite* Clone(Clock* clock) const override { return new FuzzSprite(*this, clock); }

private:
    FuzzSprite(const FuzzSprite& source, Clock* clock) : Sprite(source, clock) {}
};

uint32_t gNow = 1000;
uint32_t FuzzNow() { return gNow; }

const char* const kAttributes[] = {
    "sprite",
    "target",
    "layer",
    "duration",
    "angle",
    "alpha",
    "scale",
    "mode",
    "set",
    "sprite_set",
    "wait",
    "force",
    "block",
    "always",
    "gesture",
    "name",
    "cursor_mode",
    "count",
    "context",
    "pointer",
    "all",
    "lock",
    "attach_point",
    "cross_duration",
    "easing",
    "infinite",
    "move",
    "item",
    "progress_attribute",
    "start_actions",
    "end_actions",
    "clock",
    "amount",
    "attribute",
    "value",
    "color",
    "rate",
    "link",
    "sequence",
    "flipbook",
    "aspect",
    "size",
    "red",
    "modifier",
    "invert",
    "on",
    "toggle",
    "character",
    "force_int",
    "bind_to",
    "attach_to",
};
// Among them numbers no sprite can take: the readers refuse "nan", the
// infinities and 1e39 (past a float's range); 1e30 and 1e38 reach the sprites.
const char* const kValues[] = {
    "a",     "b",       "f",   "room:a", "(sprite)", "(layer)", "(cursor):a", "a~x",        "both",  "list",
    "room",  "nosuch",  "0",   "1",      "-1",       "0.05",    "-0.5",       "2",          "1e30",  "nan",
    "+90",   "*2",      "=-3", "/0",     "350",      "click",   "up|down",    "any",        "match", "none",
    "apply", "pen_*|x", "in",  "hp",     "",         "255",     "*1.1",       "4294967295", "x",     "-1e30",
    "1e38",  "-1e38",   "inf", "-inf",   "1e39",     "-1e39",
};
const char* const kLists[] = {"complete", "starting", "interrupted", "not_started", "true", "false"};
// Attribute bytes from 0xC0 and value bytes 0xC0 to 0xEF pick these: the
// mini-game actions' attributes and the names of the fixture's mini-games.
const char* const kMiniAttributes[] = {
    "game",   "from_stack", "to_stack", "stack",    "token",        "end_turn",      "card",    "grid",
    "piece",  "space",      "occupy",   "spaces",   "direction",    "bind_name",     "actions", "event",
    "string", "program",    "input",    "subject",  "input_string", "skip_deoccupy", "append",  "correct",
    "hand",   "question",   "site_id",  "comments", "action_list",  "age",           "sprite",  "count",
};
const char* const kMiniValues[] = {
    "table",    "table2",
    "ph1",      "ph2",
    "f1",       "f2",
    "g2",       "pdeck",
    "deck",     "gold",
    "iron",     "glass",
    "board",    "p1",
    "p2",       "loose",
    "s00",      "s11",
    "s21",      "up",
    "right",    "down",
    "play",     "play|pass",
    "hop",      "three",
    "demo",     "out",
    "in",       "w12",
    "answer_3", "seq",
    "+.+.",     "++++++++[&gt;++++++++&lt;-]&gt;+.+.",
    ",.,.,.",   "&lt;b&gt;\\",
    "count",    "w99999999999",
    "slide",    "s",
    "answer_1", "tc0",
    "nosuch",   "2",
    "0",        "1",
    "left",     "pass",
};

// Text safe inside a double-quoted attribute.
std::string Attribute(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != '"' && c != '<' && c != '>' && c != '&' && c != '\0') out += c;
    }
    return out;
}

struct Reader {
    std::string_view rest;
    bool Empty() const { return rest.empty(); }
    uint8_t Byte() {
        if (rest.empty()) return 0;
        const uint8_t b = uint8_t(rest[0]);
        rest.remove_prefix(1);
        return b;
    }
    std::string_view Raw(size_t most) {
        const size_t n = std::min<size_t>(most, rest.size());
        const std::string_view out = rest.substr(0, n);
        rest.remove_prefix(n);
        return out;
    }
};

const std::vector<std::string>& ElementNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        const std::set<std::string, std::less<>> skipped = {"add_screen", "cache_screen", "load_screen", "open_url",
                                                            "set_screen"};
        for (const auto& entry : ActionFactoryTable()) {
            if (!skipped.count(entry.first)) out.push_back(entry.first);
        }
        return out;
    }();
    return names;
}

// Up to `budget` elements, children nested up to three deep.
void BuildElements(Reader& in, std::string& xml, int depth, int& budget) {
    const std::vector<std::string>& names = ElementNames();
    while (!in.Empty() && budget > 0) {
        const uint8_t op = in.Byte();
        if (op == 0xFF) return;  // closes the current level
        --budget;
        const bool named = (op & 0x80) != 0;
        // An element's index takes a second byte: there are more names than one byte's half.
        const std::string element =
            named ? kLists[op % std::size(kLists)] : names[(op | size_t(in.Byte()) << 7) % names.size()];
        xml += "<" + element;
        const uint8_t attributes = in.Byte() % 5;
        for (uint8_t i = 0; i < attributes; ++i) {
            const uint8_t a = in.Byte();
            const uint8_t v = in.Byte();
            xml += std::string(" ") +
                   (a < 0xC0 ? kAttributes[a % std::size(kAttributes)]
                             : kMiniAttributes[(a - 0xC0) % std::size(kMiniAttributes)]) +
                   "=\"";
            if (v < 0xC0) {
                xml += kValues[v % std::size(kValues)];
            } else if (v < 0xF0) {
                xml += kMiniValues[(v - 0xC0) % std::size(kMiniValues)];
            } else {
                xml += Attribute(in.Raw(v & 0x0F));
            }
            xml += "\"";
        }
        if (depth < 3 && (in.Byte() & 1)) {
            xml += ">";
            BuildElements(in, xml, depth + 1, budget);
            xml += "</" + element + ">";
        } else {
            xml += "/>";
        }
    }
}

// The mini-game sprites, as a layer file's elements. Card stacks and hands
// are regions (hits land inside them); the grid's spaces stand 100 apart.
std::string MiniGameSprites() {
    std::string sprites = R"(<l><marker name="table"/><region name="base" left="-20" right="20" top="-30" bottom="30"/>
        <marker name="deck"/><marker name="pdeck"/><marker name="slot1"/><marker name="slot2"/>
        <region name="ph1" left="0" right="50" top="600" bottom="700"/>
        <region name="ph2" left="60" right="110" top="600" bottom="700"/>
        <region name="f1" left="300" right="350" top="300" bottom="400"/>
        <region name="f2" left="400" right="450" top="300" bottom="400"/>
        <marker name="table2"/><marker name="g2"/>
        <marker name="board"/><marker name="p1"/><marker name="p2"/><marker name="loose"/>
        <marker name="red" x="5"/><marker name="green" x="6"/><marker name="blue" x="7"/>
        <marker name="w12"/><marker name="w5"/><marker name="w99999999999"/>)";
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const std::string at = std::to_string(r) + std::to_string(c);
            sprites += "<marker name=\"s" + at + "\" x=\"" + std::to_string(c * 100) + "\" y=\"" +
                       std::to_string(r * 100) + "\"/>";
            // The towers' start (t) and finish (u) cells.
            sprites += "<marker name=\"t" + at + "\" x=\"" + std::to_string(c * 100) + "\" y=\"" +
                       std::to_string(r * 10) + "\"/>";
            sprites += "<marker name=\"u" + at + "\" x=\"" + std::to_string(1000 + c * 100) + "\" y=\"" +
                       std::to_string(r * 10) + "\"/>";
        }
    }
    for (int i = 0; i <= 4; ++i) sprites += "<marker name=\"answer_" + std::to_string(i) + "\"/>";
    return sprites + "</l>";
}

// The screen's definition: lists and sets, two card games (f1's plays wait
// a few frames), a grid control whose rule runs "hop" on a neighbour, and a
// towers display answering through the answer_ buttons.
std::string MiniGameDefinition() {
    std::string definition = R"(<screen>
        <action_list name="slide"><combo_event event="play"/></action_list>
        <action_list name="hop"><delay duration="0.02"/><break_combo/></action_list>
        <action_set name="right"/><action_set name="wrong"/>
        <sprite_set name="seq"><sprite name="answer_4"/><sprite name="w5"/><sprite name="answer_0"/></sprite_set>
        <card_game table="table" base="base" common_deck="common">
          <stacks><stack type="common_deck" sprite="deck"/><stack type="player_deck" sprite="pdeck"/>
          <stack type="player_hand" sprite="ph1" auto_deal="1"/><stack type="player_hand" sprite="ph2" auto_deal="0"/>
          <stack sprite="f1"><token_slot sprite="slot1" filter="g*"/><token_slot sprite="slot2"/><and/>
            <player_play_actions><delay duration="0.03"/><combo_event event="play"/></player_play_actions></stack>
          <stack sprite="f2"><and/></stack></stacks></card_game>
        <card_game table="table2" base="base"><stacks><stack sprite="g2"><and/></stack></stacks></card_game>
        <grid_control sprite="board">)";
    for (int r = 0; r < 3; ++r) {
        definition += "<row>";
        for (int c = 0; c < 3; ++c) definition += "<space sprite=\"s" + std::to_string(r) + std::to_string(c) + "\"/>";
        definition += "</row>";
    }
    definition += R"(<piece sprite="p1"/><piece sprite="p2"/><rules><valid_move>
        <piece_actions column="-1" action_list="hop"/><row space="+1"/></valid_move></rules></grid_control>)";
    for (const char side : {'t', 'u'}) {
        for (int c = 0; c < 3; ++c) {
            definition += std::string("<sprite_set name=\"") + side + "c" + char('0' + c) + "\">";
            for (int r = 0; r < 3; ++r)
                definition += std::string("<sprite name=\"") + side + char('0' + r) + char('0' + c) + "\"/>";
            definition += "</sprite_set>";
        }
    }
    definition += R"(<towers_display btn_prefix="answer_" correct_actions="right" incorrect_actions="wrong">
        <ball color="red" sprite="red"/><ball color="green" sprite="green"/><ball color="blue" sprite="blue"/>
        <start_columns><c id="1" sprite_set="tc0"/><c id="2" sprite_set="tc1"/><c id="3" sprite_set="tc2"/></start_columns>
        <finish_columns><c id="1" sprite_set="uc0"/><c id="2" sprite_set="uc1"/><c id="3" sprite_set="uc2"/>
        </finish_columns></towers_display>)";
    return definition + "</screen>";
}

// Card attributes, data, the common deck and the tokens, and the towers sets.
const char* const kResources = R"(<r><card_attribute name="sun"/><card_data name="s"><a name="sun"/></card_data>
    <card_deck name="common"><c name="s"/><c name="s"/></card_deck>
    <card_token name="gold"/><card_token name="iron"/><card_token name="glass"/>
    <towers_of_london name="three"><p id="1" solution="1050"/><p id="2" solution="10"/><p id="3" solution="x0"/>
    </towers_of_london>
    <towers_of_london name="demo">
      <problem id="1" solution="3"><ball color="red" start="0_2" end="2"/><ball color="green" start="1_1" end=""/>
        <ball color="blue" start="0" end="1_1"/></problem>
      <problem id="2" solution="1"><ball color="red" start="2" end="0"/><ball color="green" start="0_1" end="1"/>
        <ball color="blue" start="0_2" end="0_2"/></problem></towers_of_london></r>)";

// A parsed copy of a text; the document goes with the holder.
struct Document {
    explicit Document(const std::string& text) {
        char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
        std::memcpy(buffer, text.data(), text.size());
        root = ParseXmlDocument("fuzz fixture", buffer, buffer, text.size(), false, &id);
        if (root == nullptr) __builtin_trap();
    }
    ~Document() { ReleaseXmlDocument(id); }
    XmlDocumentId id = 0;
    XmlNode* root = nullptr;
};

// The card rules live for the process, as the game's resource layer keeps them.
void ReadCardRules() {
    static Document* rules = [] {
        auto* document = new Document(kResources);
        for (XmlNode* element : document->root->Children()) {
            const std::string_view name = element->GetName();
            if (name == "card_attribute") cards::ReadCardAttribute(element);
            if (name == "card_data") cards::ReadCardData(element);
            if (name == "card_deck") cards::ReadCardDeck(element);
            if (name == "card_token") cards::ReadCardToken(element);
        }
        return document;
    }();
    (void)rules;
}

// A fresh profile for each input, in a user folder of the process's own:
// what one input saved is gone before the next.
void OpenProfile() {
    static const bool once = [] {
        char pattern[] = "/tmp/orvelactions_fuzz_XXXXXX";
        if (mkdtemp(pattern) == nullptr) __builtin_trap();
        CV50::SetUserFolder(CV50::TString(pattern));
        CV50::SetConfig(CV50::TString(CV50::configkey::kEncryptionKey), CV50::TString("FuzzKey"));
        return true;
    }();
    (void)once;
    if (!InitProfiles()) __builtin_trap();
    CV50::TPrefsDB* db = GetUserPrefs();
    while (db->GetUserCount() > 0) db->RemoveUser(0);
    if (!CreateProfile(0, u"F") || !ActivateProfile(0)) __builtin_trap();
    // The player's deck start_card_game deals from.
    GetCardDeckSection()->Cards() = {"s", "s", "s"};
}

struct FixtureScreen {
    FixtureScreen() : sprites(MiniGameSprites()), definition(MiniGameDefinition()) {
        screen = new Screen("room", false);
        for (const char* name : {"a", "b", "c"}) {
            auto* sprite = new FuzzSprite(name);
            sprite->SetLayer(screen);
            screen->AppendSprite(sprite);
        }
        auto* flipbook = new sprites::Flipbook(GetClock(CV50::TString()));
        flipbook->SetName("f");
        flipbook->SetLayer(screen);
        screen->AppendSprite(flipbook);
        std::vector<Sprite*> made;
        for (XmlNode* element : sprites.root->Children()) {
            if (Sprite* sprite = CreateSprite(screen, element, element->GetAttributeOr("name", ""))) {
                screen->AppendSprite(sprite);
                made.push_back(sprite);
            }
        }
        // Text sprites without a font: brainfuck's output, its input, a count.
        for (const char* name : {"out", "in", "count"}) {
            auto* text = new sprites::String(screen, nullptr, nullptr);
            text->SetName(name);
            text->SetLayer(screen);
            screen->AppendSprite(text);
        }
        static_cast<sprites::String*>(screen->FindSprite("in"))->SetBaseText(u"<b>\\");
        for (Sprite* sprite : made) {
            for (int i = 0; i < 8 && sprite->LoadStep(); ++i) {}
            sprite->RebuildHitShapeFiltered();
        }
        screen->SetSize(800, 600, nullptr);
        SpriteSet* set = screen->CreateSpriteSet("both");
        set->Add(screen, screen->FindSprite("a"));
        set->Add(screen, screen->FindSprite("b"));
        {
            TreeLoader loader(screen);
            if (!loader.Load(definition.root, 64)) __builtin_trap();
        }
        PushLayer(screen);
    }
    ~FixtureScreen() { ClearScene(); }
    Document sprites;
    Document definition;
    Screen* screen;
};

void Tick() {
    gNow += 17;
    UpdateFrameDelta();
    Dispatcher::Instance().ProcessQueue();
    UpdateActionRuns();
}

// A screen file (the scenarios' own under tests/scenarios/actions are seeds) is
// taken as it stands, but for the screen loaders and open_url, made no_op.
bool IsScreenFile(std::string_view input) {
    const size_t first = input.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && input.substr(first, 5) == "<?xml";
}

std::string ScreenScript(std::string_view text) {
    std::string xml(text);
    for (const char* skipped : {"add_screen", "cache_screen", "load_screen", "open_url", "set_screen"}) {
        const std::string from = std::string("<") + skipped;
        for (size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at))
            xml.replace(at, from.size(), "<no_op");
    }
    return xml;
}

// The lists of a parsed screen file: each start_actions, action_list and
// action_sequence step, in document order.
void GatherLists(XmlNode* element, std::vector<XmlNode*>& lists) {
    for (XmlNode* child : element->Children()) {
        const std::string_view name = child->GetName();
        if (name == "start_actions" || name == "action_list") {
            lists.push_back(child);
        } else if (name == "action_sequence") {
            for (XmlNode* step : child->Children()) lists.push_back(step);
        } else {
            GatherLists(child, lists);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = (SetFrameworkTimeSource(&FuzzNow), true);
    (void)once;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool screenFile = IsScreenFile(input);
    Reader in{input};
    std::string xml;
    if (screenFile) {
        xml = ScreenScript(input);
    } else {
        xml = "<l>";
        int budget = 24;
        BuildElements(in, xml, 0, budget);
        xml += "</l>";
    }
    static const bool show = std::getenv("HV_FUZZ_SHOW") != nullptr;
    if (show) std::fprintf(stderr, "%s\n", xml.c_str());

    char* buffer = static_cast<char*>(std::malloc(xml.size() + 1));
    std::memcpy(buffer, xml.data(), xml.size());
    XmlDocumentId id = 0;
    XmlNode* root = ParseXmlDocument("fuzz", buffer, buffer, xml.size(), false, &id);
    if (!root) {
        if (id != 0) ReleaseXmlDocument(id);
        return 0;
    }
    ReadCardRules();
    OpenProfile();
    {
        Document towers(kResources);
        for (XmlNode* element : towers.root->Children()) {
            if (std::strcmp(element->GetName(), "towers_of_london") == 0) TowersProblemSet::Read(element);
        }
    }
    {
        FixtureScreen fixture;
        std::vector<SharedPtr<ActionList>> lists;
        if (screenFile) {
            std::vector<XmlNode*> elements;
            GatherLists(root, elements);
            for (XmlNode* element : elements) {
                lists.push_back(ActionList::Create(element, true));
                // Named lists are found by name, as a screen's own are.
                if (std::strcmp(element->GetName(), "action_list") == 0)
                    fixture.screen->SetActionList(element->GetAttributeOr("name", ""), lists.back());
            }
        } else {
            lists.push_back(ActionList::Create(root, true));
            fixture.screen->SetActionList("list", lists.back());
        }
        ReleaseXmlDocument(id);
        for (const SharedPtr<ActionList>& list : lists) {
            ActionList::Run(list, kEmptyContext);
            ActionList::Run(list, Context(fixture.screen, fixture.screen->FindSprite("a")));
        }
        // Scenario lists wait in quarter seconds: give them time to reach their ends.
        for (int i = 0; i < (screenFile ? 64 : 8); ++i) Tick();
    }
    StopAllActionRuns();
    UpdateActionRuns();
    Dispatcher::Instance().DropAll();
    // The tracker's lists and the towers sets go before the next input.
    Combo::Instance().Reset();
    TowersProblemSet::Clear();
    // What profile actions made goes as at the game's shutdown.
    ShutdownProfiles();
    return 0;
}
