// Solve states from hostile bytes: the input is a screen's definition file,
// Solve states from hostile bytes: the input is a screen's definition file,
// walked through the screen's element tables (solve_state, solve_block,
// towers_display and every registered solve item among the rest); its
// towers_of_london elements and card resource items are read as the resource
// layer reads them. The screen, holding plain and marker sprites of the names
// the fixtures use, is evaluated three times with its sprites turned between
// the evaluations, each sprite is turned as a side-match piece and picked for
// the combo-match puzzles, every Tower of London set is selected and advanced
// with the display shown, every card game it built is started and played
// (plays between its stacks, a drag, computer turns, passes, activations, a
// reset and the end), every sprite is drawn once (a card_game's stacks,
// cards and tokens among them), its unsolved sprites are collected, and it is
// destroyed, lists of the games still waiting. A guest profile is active, so item lists reach their section.
// Its plane_set elements are read as the resource layer reads them, and any
// plane_manager, plane_ui and plane_info run for a few ticks with spawns,
// selections of every sprite, quadrants and updates.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/treeloader.h"
#include "engine/foundation/config.h"
#include "engine/foundation/vpath.h"
#include "framework/actions/actionlist.h"
#include "framework/core/events.h"
#include "framework/core/layerloader.h"
#include "framework/core/nodehandler.h"
#include "framework/core/xmlreader.h"
#include "framework/actions/context.h"
#include "framework/puzzles/airtraffic.h"
#include "framework/puzzles/cards/cardgame.h"
#include "framework/puzzles/towersproblem.h"
#include "framework/scene/marker.h"
#include "framework/scene/resourcelayer.h"
#include "framework/state/screen.h"
#include "framework/scene/static.h"
#include "framework/scene/stringsprite.h"
#include "framework/scene/sprite.h"
#include "framework/state/profile.h"
#include "framework/state/profilesection.h"

using namespace orvel;

namespace {

// The card resource items of the root, through the resource layer's table;
// every other element is left to the screen.
class CardItemLoader : public SteppedLoader {
public:
    explicit CardItemLoader(ResourceLayer* layer) : layer_(layer) {}
    ~CardItemLoader() override { Abandon(); }

private:
    bool OfferAlongChain(XmlNode* element) override {
        const std::string_view name = element->GetName();
        if (name.substr(0, 5) != "card_" || name == "card_game") return false;
        return OfferNode(element, NodeHandler<ResourceLayer>::Instance(), layer_);
    }

    ResourceLayer* layer_;
};

// A profile of its own for each input: nothing carries over to the next.
void OpenProfile() {
    static bool once = [] {
        char pattern[] = "/tmp/puzzles_fuzz_XXXXXX";
        if (mkdtemp(pattern) == nullptr) __builtin_trap();
        CV50::SetUserFolder(CV50::TString(pattern));
        CV50::SetConfig(CV50::TString(CV50::configkey::kEncryptionKey), CV50::TString("FuzzKey"));
        return true;
    }();
    (void)once;
    if (!InitProfiles()) __builtin_trap();
    CreateProfile(0, u"F");
    ActivateProfile(0);
}

std::vector<std::string> SpriteNames() {
    std::vector<std::string> names{"a", "b", "c", "cup", "pen", "s0", "s1", "fb", "table", "deck", "hand", "slot"};
    for (int x = 0; x < 5; ++x) {
        for (int y = 0; y < 5; ++y) names.push_back("b" + std::to_string(x) + std::to_string(y));
    }
    return names;
}

// Markers: the cells, marks, spots and columns of the newer puzzles.
std::vector<std::string> MarkerNames() {
    std::vector<std::string> names;
    for (int x = 0; x < 5; ++x) {
        for (int y = 0; y < 5; ++y) names.push_back("c" + std::to_string(x) + std::to_string(y));
    }
    for (int i = 0; i < 8; ++i) names.push_back("m" + std::to_string(i));
    return names;
}

// The game's stack at an index, or null once the game or the stack is gone.
cards::Stack* StackAt(const WeakHandle<cards::Game>& game, size_t index) {
    cards::Game* g = game.Get();
    return g != nullptr && index < g->GetStacks().size() ? g->GetStacks()[index].get() : nullptr;
}

// Plays every card game the input built. Any list of the input may take a
// game away (its table's layer, say): each step asks for it again.
void PlayCardGames(Screen* screen) {
    std::vector<WeakHandle<cards::Game>> games;
    for (Sprite* sprite : screen->GetSprites()) {
        if (cards::Game* game = cards::FindGame(sprite)) games.emplace_back(game);
    }
    for (const WeakHandle<cards::Game>& game : games) {
        if (cards::Game* g = game.Get()) g->Start();
        UpdateActionRuns();
        for (int round = 0; round < 3; ++round) {
            // Plays between every pair of the first stacks, some not counting.
            for (size_t i = 0; i < 6; ++i) {
                for (size_t j = 0; j < 6; ++j) {
                    cards::Stack* from = StackAt(game, i);
                    cards::Stack* to = StackAt(game, j);
                    if (from == nullptr || to == nullptr) continue;
                    (void)game.Get()->CanPlayFrom(from, to);
                    game.Get()->PlayCardFrom(from, to, ((i + j + size_t(round)) & 1) == 0);
                    UpdateActionRuns();
                }
            }
            // A drag: the first top card picked up and dropped where it lies.
            Sprite* picked = nullptr;
            for (size_t i = 0; picked == nullptr && StackAt(game, i) != nullptr; ++i)
                picked = StackAt(game, i)->TopCard();
            if (picked != nullptr) {
                const WeakHandle<Sprite> card(picked);
                game.Get()->OnCardPicked(picked);
                if (game.Get() != nullptr && card.Get() != nullptr) game.Get()->OnCardDropped(card.Get());
            }
            UpdateActionRuns();
            // The computer's turn, then the player's hand cards activated and the turn passed.
            if (cards::Game* g = game.Get()) {
                g->SetTurnState(1);
                g->ComputerPlay(true);
            }
            UpdateActionRuns();
            for (size_t i = 0; StackAt(game, i) != nullptr; ++i) {
                if (Sprite* top = StackAt(game, i)->TopCard()) game.Get()->ActivateCard(top);
            }
            if (cards::Game* g = game.Get()) g->PassTurn();
            UpdateActionRuns();
            // A reset asked for mid-game happens at the next play's end.
            if (round == 1 && game.Get() != nullptr) {
                game.Get()->RequestReset();
                if (StackAt(game, 1) != nullptr) game.Get()->PlayCardFrom(StackAt(game, 0), StackAt(game, 1), true);
                if (game.Get() != nullptr && game.Get()->IsResetRequested()) game.Get()->Reset();
                UpdateActionRuns();
            }
        }
        if (cards::Game* g = game.Get()) g->End();
        UpdateActionRuns();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OpenProfile();
    char* buffer = static_cast<char*>(std::malloc(size + 1));
    if (size) std::memcpy(buffer, data, size);
    XmlDocumentId id = 0;
    XmlNode* root = ParseXmlDocument("fuzz", buffer, buffer, size, false, &id);
    if (root == nullptr) {
        if (id != 0) ReleaseXmlDocument(id);
        ShutdownProfiles();
        return 0;
    }
    auto* screen = new Screen("fz", false);
    std::vector<Sprite*> sprites;
    for (const std::string& name : SpriteNames()) {
        auto* sprite = new Sprite();
        sprite->SetName(name);
        screen->AppendSprite(sprite);
        sprites.push_back(sprite);
    }
    for (const std::string& name : MarkerNames()) {
        auto* marker = new sprites::Marker(screen, nullptr, nullptr);
        marker->SetName(name);
        screen->AppendSprite(marker);
        sprites.push_back(marker);
    }
    for (XmlNode* element : root->Children()) {
        if (std::strcmp(element->GetName(), "towers_of_london") == 0) TowersProblemSet::Read(element);
        // The set goes with the screen.
        if (std::strcmp(element->GetName(), "plane_set") == 0) new resourceitems::PlaneSet(element, screen);
    }
    // The air-traffic items' templates and read-outs: statics copy, strings show.
    for (const char* name : {"plane", "selected", "slash", "runway", "trail", "needle", "compass", "wall"}) {
        auto* sprite = new sprites::Static(screen, nullptr, nullptr);
        sprite->SetName(name);
        screen->AppendSprite(sprite);
    }
    for (const char* name : {"status", "hd", "alt", "spd", "cs", "landed", "best", "req"}) {
        auto* text = new sprites::String(screen, nullptr, nullptr);
        text->SetName(name);
        screen->AppendSprite(text);
    }
    screen->SetSize(800, 600, nullptr);
    // Card prototypes must copy: statics without images (they draw nothing).
    for (const char* name : {"base", "back", "sun"}) {
        auto* sprite = new sprites::Static(screen, nullptr, nullptr);
        sprite->SetName(name);
        screen->AppendSprite(sprite);
    }
    {
        ResourceLayer items("fzr", false);
        CardItemLoader loader(&items);
        loader.Load(root, 64);
    }
    {
        TreeLoader loader(screen);
        loader.Load(root, 64);
    }

    // Turns and hides the sprites a little differently before each evaluation.
    uint32_t mix = uint32_t(size) * 2654435761u;
    for (int round = 0; round < 3; ++round) {
        for (Sprite* sprite : sprites) {
            mix = mix * 1103515245u + 12345u;
            sprite->SetAngle(float((mix >> 16) & 3) * CV50::kHalfPi);
            sprite->SetVisible(((mix >> 20) & 7) != 0);
        }
        screen->EvaluateSolveStates();
        UpdateActionRuns();
    }
    for (Sprite* sprite : sprites) {
        EventRotateSideMatch::Post(EventRotateSideMatchArgListType(sprite));
        int matched = 0;
        EventAddComboMatch::Fire(
            EventAddComboMatchArgListType(&matched, SharedPtr<Context>(new Context(screen, sprite))));
    }
    Dispatcher::Instance().ProcessQueue();
    EventAdvanceComboMatchPuzzle::Fire(EventAdvanceComboMatchPuzzleArgListType(screen));
    screen->EvaluateSolveStates();
    for (XmlNode* element : root->Children()) {
        if (std::strcmp(element->GetName(), "towers_of_london") != 0) continue;
        TowersProblemSet::Select(element->GetAttributeOr("name", ""));
        for (int step = 0; step < 4; ++step) {
            if (TowersProblemSet* set = GetCurrentTowersProblemSet()) set->Advance();
            EventTowersOfLondonUpdated::Post(EventTowersOfLondonUpdatedArgListType(0));
            Dispatcher::Instance().ProcessQueue();
        }
    }
    // The radar: spawns, every sprite selected in turn, quadrants, updates and steps.
    for (int tick = 0; tick < 6; ++tick) {
        EventSpawnPlane::Post(EventSpawnPlaneArgListType(WeakHandle<Sprite>(), tick % 2 ? -1.0f : float(tick * 60)));
        EventSetTotalPlanes::Post(EventSetTotalPlanesArgListType(uint32_t(tick)));
        Dispatcher::Instance().ProcessQueue();
        const std::vector<Sprite*> shown = screen->GetSprites();
        for (Sprite* sprite : shown) {
            EventPlaneSpriteSelected::Fire(EventPlaneSpriteSelectedArgListType(sprite));
            EventSetPlaneQuadrant::Fire(EventSetPlaneQuadrantArgListType(tick % 5 - 1));
            EventUpdatePlane::Fire(EventUpdatePlaneArgListType(screen));
        }
        EventPlaneSpriteSelected::Fire(EventPlaneSpriteSelectedArgListType(nullptr));
        screen->Update();
        UpdateActionRuns();
    }
    UpdateActionRuns();
    PlayCardGames(screen);
    ReleaseXmlDocument(id);
    // Draws every sprite once: stacks draw their top cards, cards their
    // attributes and backs, slots their tokens.
    const std::vector<Sprite*> drawn = screen->GetSprites();
    for (Sprite* sprite : drawn) sprite->Draw();
    std::vector<Sprite*> unsolved;
    screen->CollectUnsolvedSprites(unsolved);
    for (Sprite* sprite : unsolved) {
        if (sprite == nullptr) __builtin_trap();
    }
    EventDestroyingLayer::Fire(EventDestroyingLayerArgListType(screen));
    delete screen;
    StopAllActionRuns();
    UpdateActionRuns();
    Dispatcher::Instance().DropAll();
    TowersProblemSet::Clear();
    ShutdownProfiles();
    return 0;
}
