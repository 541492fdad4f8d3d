/*
 * Loads screens from their definition files and decides when they are solved. Element handlers,
 * registered during static initialisation, fill a Screen step by step; its loading phase says
 * which elements are accepted and whether a solve state or one of its blocks is being read.
 * EvaluateSolveStates then drives the result: a state works through its blocks in order with a
 * cursor, and only after the last one does it count its own items and run its solve or unsolve
 * list when the outcome changes. Event handlers and free functions replace the current layers with
 * a new screen.
 */
#include "framework/state/screen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "engine/app/application.h"
#include "engine/foundation/log.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/scene/particlefield.h"
#include "framework/core/engineservices.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/navnetwork.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"
#include "framework/state/itemlist.h"
#include "framework/state/profile.h"
#include "framework/state/sections.h"
#include "framework/state/solveitem.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

// How long LoadTopmostScreen steps a screen before it leaves the rest to the ticks.
constexpr uint32_t kTopmostLoadLimitMs = 10000;
constexpr uint32_t kTopmostLoadSleepMs = 3;

// An element that works until its children (or its list) are done.
struct PendingState : ElementState {
    // Set by the callbacks given to WhenReady. LoadActions uses the same type only to mark its
    // element as begun and watches the phase instead.
    bool done = false;
};

PendingState& Pending(ElementStatePtr& state) {
    if (!state) state = std::make_unique<PendingState>();
    return static_cast<PendingState&>(*state);
}

// The two tests rely on the order of the phase values: waiting must stay below state, and block at
// or above it, so that the lists inside a block pass InState.
bool AtTop(XmlNode*, Screen* screen) { return screen->GetLoadingPhase() <= Screen::kPhaseWaiting; }
bool InState(XmlNode*, Screen* screen) { return screen->GetLoadingPhase() >= Screen::kPhaseState; }

// The load guards' wall clock: the application's time stands still between
// frames under a fixed step, and a load loop runs inside one frame.
uint32_t NowMs() {
    using namespace std::chrono;
    // The cut to 32 bits may wrap, which does no harm to a difference of two readings: from
    // 4294967290 to 5 the unsigned result is 11.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(uint32_t ms) {
    if (CV50::TApplication* app = CV50::GetApplication()) app->Sleep(ms);
}

void OnSetScreen(const EventSetScreenArgListType& args) { SetScreenIfExists(args.screen.CStr()); }
void OnSetTopmostScreen(const EventSetTopmostScreenArgListType& args) {
    LoadTopmostScreen(args.screen.CStr(), args.actionList.CStr());
}

// The playing sequence moves to its next step with a screen that exists; a
// step whose bypass flag the player has is passed over.
void OnSetNextScreen(const EventSetNextScreenArgListType&) {
    GameData* data = GameData::Existing();
    if (!data) return;
    // Entry 0 of a step is its bypass flag, empty for none, and the rest are screen names tried in
    // order until one has a file. For a step of flag, hall, cellar where only cellar exists,
    // cellar is shown. A step without an existing screen gives way to the next, until the sequence
    // has no more.
    while (const ScreenSequenceStep* step = data->NextScreenSequenceStep()) {
        if (!(*step)[0].empty() && HasActiveFlag((*step)[0])) continue;
        for (size_t i = 1; i < step->size(); ++i) {
            if (SetScreenIfExists((*step)[i])) return;
        }
    }
}

// The list a screen's solve state runs once every item of the active list is
// found: kept by the active profile's item list, which counts the finds.
bool ReadAllFoundActions(XmlNode* element, Screen* screen, LayerLoaderBase&, ElementStatePtr&) {
    if (profilesections::ItemList* list = GetItemListSection()) {
        list->SetAllFoundActions(ActionList::Create(element, true));
    } else {
        DebugLog(FormatArgs("Warning: all_found_actions in %s without a profile", screen->GetName().c_str()));
    }
    return false;
}

EventConnection gSetScreen(&OnSetScreen);
EventConnection gSetTopmostScreen(&OnSetTopmostScreen);
EventConnection gSetNextScreen(&OnSetNextScreen);

// The game data's loading_screen element's state: the screen it is loading.
struct LoadingScreenState : ElementState {
    Screen* screen = nullptr;
};

bool LoadingScreenElement(XmlNode* e, GameData* data, LayerLoaderBase&, ElementStatePtr& state) {
    if (!state) {
        const char* text = e->GetAttribute("screen");
        if (!text) return false;
        const Context context(data, nullptr);
        const CV50::TString name = EvaluateValueString(text, &context);
        auto kept = std::make_unique<LoadingScreenState>();
        kept->screen = new Screen(name.CStr(), true);
        // The game data gets the screen here and the element state keeps a plain pointer, so later
        // calls compare it with the current loading screen before they use it.
        data->SetLoadingScreen(kept->screen);
        state = std::move(kept);
    }
    Screen* screen = static_cast<LoadingScreenState&>(*state).screen;
    // Gone only if replaced meanwhile, which the serial element rules out.
    return screen == data->GetLoadingScreen() && screen->LoadStep();
}

}  // namespace

// The screen's element table.
struct ScreenElements {
    // The first call opens the state and leaves the element pending while the loader reads its
    // children; the callback closes it. The last line reads done again, so a callback that runs
    // inside WhenReady ends the element at once.
    static bool SolveStateElement(bool secondary, XmlNode* e, Screen* screen, LayerLoaderBase& loader,
                                  ElementStatePtr& state) {
        if (state) return !static_cast<PendingState&>(*state).done;
        PendingState& p = Pending(state);
        screen->BeginSolveState(secondary, e);
        loader.WhenReady(e, [screen, &p] {
            screen->EndSolveState();
            p.done = true;
        });
        return !p.done;
    }

    // While the block is open, inBlock sends items and solve_actions to it, and kPhaseBlock makes
    // the guard of solve_block refuse a nested one. The callback restores both, so what follows
    // belongs to the state again.
    static bool SolveBlockElement(XmlNode* e, Screen* screen, LayerLoaderBase& loader, ElementStatePtr& state) {
        if (state) return !static_cast<PendingState&>(*state).done;
        PendingState& p = Pending(state);
        SolveState* solve = screen->reading_;
        auto* block = new SolveBlock(e, &loader, screen);
        solve->blocks.emplace_back(block);
        solve->inBlock = true;
        screen->phase_ = Screen::kPhaseBlock;
        loader.WhenReady(e, [screen, solve, block, &p] {
            screen->phase_ = Screen::kPhaseState;
            solve->inBlock = false;
            NotifySolveBlockRead(block->name);
            p.done = true;
        });
        return !p.done;
    }

    // Runs the list while the screen is still loading. With wait set, an unfinished list puts the
    // screen in kPhaseWaiting, and the element stays pending until the list's callback sets
    // kPhaseTop.
    static bool LoadActions(XmlNode* e, Screen* screen, ElementStatePtr& state) {
        if (state) return screen->phase_ == Screen::kPhaseWaiting;
        SharedPtr<ActionList> list = ActionList::Create(e, true);
        if (!e->GetBool("wait", false)) {
            ActionList::Run(list, Context(screen, nullptr));
            return false;
        }
        WeakHandle<Layer> self(screen);
        const bool finished =
            ActionList::Run(list, Context(screen, nullptr), [self](const SharedPtr<ActionList>&, Context, void*) {
                if (auto* s = static_cast<Screen*>(self.Get())) s->phase_ = Screen::kPhaseTop;
            });
        // Waiting is entered only for an unfinished list: setting it after the list has ended
        // would leave nothing to set it back.
        if (finished) return false;
        screen->phase_ = Screen::kPhaseWaiting;
        Pending(state);
        return true;
    }

    // Gives the last block whether open or already closed, so a start or bypass list written after
    // its block still goes to it. solve_actions checks inBlock instead, so after the block it
    // belongs to the state.
    static SolveBlock* LastBlock(Screen* screen) {
        SolveState* solve = screen->reading_;
        return solve && !solve->blocks.empty() ? solve->blocks.back().get() : nullptr;
    }

    // Once, during static initialisation (README: Conventions, registration).
    static void RegisterElements() {
        auto& table = NodeHandler<Screen>::Instance();
        using Handle = NodeHandler<Screen>::Handle;
        table.Register(
            "solve_state",
            [](XmlNode* e, Screen* s, LayerLoaderBase& l, ElementStatePtr& st) {
                return SolveStateElement(false, e, s, l, st);
            },
            &AtTop, true);
        table.Register(
            "secondary_solve_state",
            [](XmlNode* e, Screen* s, LayerLoaderBase& l, ElementStatePtr& st) {
                return SolveStateElement(true, e, s, l, st);
            },
            &AtTop, true);
        table.Register(
            "sprite_set",
            [](XmlNode* e, Screen* s, LayerLoaderBase&, ElementStatePtr&) {
                s->StoreSpriteSet(std::make_unique<SpriteSet>(s, e));
                return false;
            },
            &AtTop, true);
        table.Register(
            "load_actions",
            [](XmlNode* e, Screen* s, LayerLoaderBase&, ElementStatePtr& st) { return LoadActions(e, s, st); }, &AtTop,
            true);
        table.Register(
            "shown_actions",
            [](XmlNode* e, Screen* s, LayerLoaderBase&, ElementStatePtr&) {
                s->SetShownList(ActionList::Create(e, true));
                return false;
            },
            &AtTop);
        table.Register(
            "hidden_actions",
            [](XmlNode* e, Screen* s, LayerLoaderBase&, ElementStatePtr&) {
                s->SetHiddenList(ActionList::Create(e, true));
                return false;
            },
            &AtTop);
        table.Register(
            "navigation_network",
            [](XmlNode* e, Screen* s, LayerLoaderBase&, ElementStatePtr&) {
                s->network_ = std::make_unique<NavigationNetwork>(s, e);
                return false;
            },
            &AtTop);
        table.Register(
            "particle_field",
            [](XmlNode* e, Screen* s, LayerLoaderBase&, ElementStatePtr&) {
                s->particleField_ = std::make_unique<ParticleField>(e);
                return false;
            },
            &AtTop);
        // Serial: the loader reads a frame's siblings before the children of
        // any of them, so a block must hold its later siblings back, or they
        // would be read as part of it (or refused as nested blocks).
        table.Register(
            "solve_block", Handle(&SolveBlockElement),
            [](XmlNode*, Screen* s) { return s->GetLoadingPhase() == Screen::kPhaseState; }, true);
        table.Register(
            "bypass_actions",
            [](XmlNode* e, Screen* s, LayerLoaderBase&, ElementStatePtr&) {
                if (SolveBlock* block = LastBlock(s)) {
                    block->bypassList = ActionList::Create(e, true);
                } else {
                    DebugLog(FormatArgs("Warning: bypass_actions without a solve block in %s", s->GetName().c_str()));
                }
                return false;
            },
            &InState);
        table.Register(
            "start_actions",
            [](XmlNode* e, Screen* s, LayerLoaderBase&, ElementStatePtr&) {
                if (SolveBlock* block = LastBlock(s)) {
                    block->startList = ActionList::Create(e, true);
                } else {
                    DebugLog(FormatArgs("Warning: start_actions without a solve block in %s", s->GetName().c_str()));
                }
                return false;
            },
            &InState);
        table.Register(
            "solve_actions",
            [](XmlNode* e, Screen* s, LayerLoaderBase&, ElementStatePtr&) {
                SolveState* solve = s->reading_;
                if (solve->inBlock && !solve->blocks.empty()) {
                    solve->blocks.back()->solveList = ActionList::Create(e, true);
                } else {
                    solve->solveList = ActionList::Create(e, true);
                }
                return false;
            },
            &InState);
        table.Register(
            "unsolve_actions",
            [](XmlNode* e, Screen* s, LayerLoaderBase&, ElementStatePtr&) {
                // This goes to the state even inside a block: a block is passed once and has no
                // way back to unsolved.
                s->reading_->unsolveList = ActionList::Create(e, true);
                return false;
            },
            &InState);
        table.Register("all_found_actions", &ReadAllFoundActions, &InState);
        NodeHandler<GameData>::Instance().Register("loading_screen", &LoadingScreenElement, {}, true);
    }
};

namespace {
const bool gRegistered = (ScreenElements::RegisterElements(), true);
}  // namespace

// The item element's state: the item it made, while it wants its children.
struct SolveItemElementState : ElementState {
    SolveItem* item = nullptr;
};

namespace {
SolveItemFactoryMap& FactoryTable() {
    static SolveItemFactoryMap table;
    return table;
}
}  // namespace

const SolveItemFactoryMap& SolveItemFactoryTable() { return FactoryTable(); }

// Puts the factory in two places: the table, for lookup by name, and the handler of the element of
// that name in the screens' table. A second registration of a name replaces the first factory in
// the table.
int32_t RegisterSolveItem(std::string_view name, SolveItemFactory factory, const char* file) {
    std::string element(name);
    FactoryTable()[element] = factory;
    NoteElementSource(&FactoryTable(), name, file);
    return NodeHandler<Screen>::Instance().Register(
        name,
        [factory = std::move(factory), element](XmlNode* e, Screen* screen, LayerLoaderBase&, ElementStatePtr& state) {
            if (state) {
                SolveItem* item = static_cast<SolveItemElementState&>(*state).item;
                return item->WantsChildren();
            }
            // EndSolveState leaves reading_ set, so the phase has to decide whether a solve state
            // is open at this point.
            SolveState* solve =
                screen->GetLoadingPhase() >= Screen::kPhaseState ? screen->GetSolveStateBeingRead() : nullptr;
            if (!solve) {
                DebugLog(FormatArgs("Warning: solve item %s outside a solve state in %s", element.c_str(),
                                    screen->GetName().c_str()));
                return false;
            }
            SolveItem* item = factory(e, screen);
            if (!item) return false;
            solve->AddItem(item);
            if (!item->WantsChildren()) return false;
            auto kept = std::make_unique<SolveItemElementState>();
            kept->item = item;
            state = std::move(kept);
            return true;
        },
        {}, false, file);
}

bool UnregisterSolveItem(const char* name) {
    // Both removals run before the results are joined; a single expression with || would skip the
    // second once the first succeeded.
    const bool factory = FactoryTable().erase(std::string(name)) > 0;
    const bool element = NodeHandler<Screen>::Instance().Unregister(name);
    return factory || element;
}

// ---------------------------------------------------------------------------

SolveBlock::SolveBlock(XmlNode* element, LayerLoaderBase* loader, Layer* owner)
    : bypassFlag(element->GetAttributeOr("bypass_flag", "")), name(element->GetAttributeOr("name", "")), owner(owner) {
    NotifySolveBlockDeclared(name, *element, owner);
}

SolveBlock::~SolveBlock() = default;

// Returns true once the block is passed, by its bypass flag or by its items. started is set before
// any list runs, so an evaluation reached from inside one of them does not begin the block twice.
bool SolveBlock::Step(Screen* screen, SolveCursor& cursor) {
    if (!cursor.started) {
        cursor.started = true;
        if (Bypass(screen)) return true;
        Start(screen);
    }
    return EvaluateItems(screen);
}

// The list is taken out first, whatever the flag says, so it is released here even when the block
// is not bypassed. A bypassed block runs neither its start list nor its solve list.
bool SolveBlock::Bypass(Screen* screen) {
    SharedPtr<ActionList> list = std::move(bypassList);
    bypassList.Reset();
    const Context context(screen, nullptr);
    const CV50::TString flag = EvaluateValueString(bypassFlag.c_str(), &context);
    if (flag.View().empty() || !HasActiveFlag(flag.View())) return false;
    ActionList::Run(list, context);
    return true;
}

void SolveBlock::Start(Screen* screen) {
    NotifySolveBlockStarting(name);
    // The list leaves the block before it runs, so it can run only once; Reset empties the member
    // whatever the move left in it.
    SharedPtr<ActionList> list = std::move(startList);
    startList.Reset();
    ActionList::Run(list, Context(screen, nullptr));
    NotifySolveBlockStarted(name);
}

bool SolveBlock::EvaluateItems(Screen* screen) {
    const Context context(screen, nullptr);
    // Block items are counted into local totals that are dropped, so they do not show in the
    // progress of the state.
    int32_t total = 0;
    int32_t found = 0;
    bool all = true;
    // Evaluate stands left of && so that each item is asked even after one has failed. A block
    // without items is solved at once.
    for (auto& item : items) all = item->Evaluate(context, total, found) && all;
    if (all && solveList) {
        SharedPtr<ActionList> list = std::move(solveList);
        solveList.Reset();
        ActionList::Run(list, context);
    }
    return all;
}

SolveState::SolveState() = default;
SolveState::~SolveState() = default;

// Several blocks can pass in one call: with block 0 solved, block 1 bypassed and block 2 open,
// position goes from 0 to 2 and the next call resumes at 2. started describes the block at
// position, so it is cleared at each advance.
bool SolveState::Evaluate(Screen* screen, SolveCursor& cursor) {
    while (cursor.position < blocks.size() && blocks[cursor.position]->Step(screen, cursor)) {
        ++cursor.position;
        cursor.started = false;
    }
    return EvaluateItems(screen, cursor);
}

bool SolveState::EvaluateItems(Screen* screen, SolveCursor& cursor) {
    // While a block is open the state's own items are not asked, and total, found and solved keep
    // their last values.
    if (cursor.position < blocks.size()) return false;
    total = 0;
    found = 0;
    const Context context(screen, nullptr);
    bool all = true;
    // The items share the two counters, so the loop must not stop at the first unsolved one: that
    // would cut the counts short.
    for (auto& item : items) all = item->Evaluate(context, total, found) && all;
    // Only a change runs a list, and solved is stored before it runs, so an evaluation reached
    // from the list does not see the same change again. A solved state can fall back, which runs
    // unsolveList.
    if (all != solved) {
        solved = all;
        // The lists stay: they run again at every later change.
        ActionList::Run(solved ? solveList : unsolveList, context);
    }
    return solved;
}

// Inside an open block the item counts for that block, else for the state, which asks it only
// after its last block is passed.
void SolveState::AddItem(SolveItem* item) {
    if (inBlock && !blocks.empty()) {
        blocks.back()->items.emplace_back(item);
    } else {
        items.emplace_back(item);
    }
}

// ---------------------------------------------------------------------------

Screen::Screen(std::string name, bool hasDataFile) : Layer(std::move(name), hasDataFile) {}

// The members go in reverse order: the sprite sets, the particle field, the
// loader (its element states may point into the solve states), then the states.
Screen::~Screen() = default;

// A second solve_state element adds to the same primary state, while each secondary_solve_state
// makes an entry of its own.
void Screen::BeginSolveState(bool secondary, XmlNode* element) {
    phase_ = kPhaseState;
    if (secondary) {
        auto entry = std::make_unique<SecondarySolveState>();
        entry->name = element->GetAttributeOr("name", "");
        entry->state = std::make_unique<SolveState>();
        // Both reading pointers lead into objects on the heap, so they stay valid when the entry
        // is moved into secondary_ and when that list grows.
        reading_ = entry->state.get();
        readingCursor_ = &entry->cursor;
        secondary_.push_back(std::move(entry));
    } else {
        reading_ = &primary_;
        readingCursor_ = &primaryCursor_;
    }
}

void Screen::EndSolveState() {
    phase_ = kPhaseTop;
    // A fresh cursor makes the next evaluation begin at the first block, with its bypass test.
    if (readingCursor_) *readingCursor_ = SolveCursor();
}

void Screen::StoreSpriteSet(std::unique_ptr<SpriteSet> set) {
    const std::string name = set->GetName();
    // The old set goes first: its destroying event names it, not the new one.
    if (auto it = spriteSets_.find(name); it != spriteSets_.end()) {
        SpriteSet::Dispose(std::move(it->second));
        spriteSets_.erase(it);
    }
    spriteSets_.emplace(name, std::move(set));
}

SpriteSet* Screen::FindSpriteSet(std::string_view name) {
    auto it = spriteSets_.find(name);
    return it != spriteSets_.end() ? it->second.get() : nullptr;
}

SpriteSet* Screen::CreateSpriteSet(const std::string& name) {
    if (spriteSets_.count(name) != 0) return nullptr;
    return spriteSets_.emplace(name, std::make_unique<SpriteSet>(name)).first->second.get();
}

// Searches by address, so a pointer that is not in the map gives false without being followed.
bool Screen::DestroySpriteSet(SpriteSet* set) {
    auto it =
        std::find_if(spriteSets_.begin(), spriteSets_.end(), [&](const auto& e) { return e.second.get() == set; });
    if (it == spriteSets_.end()) return false;
    // Out of the map at once; a set being walked lives until the walk ends.
    std::unique_ptr<SpriteSet> taken = std::move(it->second);
    spriteSets_.erase(it);
    SpriteSet::Dispose(std::move(taken));
    return true;
}

// The first match wins where several secondary states share a name; SetSolveDisplay reaches them
// all.
SolveState* Screen::GetSolveState(std::string_view name) {
    if (name.empty()) return &primary_;
    for (auto& s : secondary_) {
        if (s->name == name) return s->state.get();
    }
    return nullptr;
}

// Only the primary state decides the result. The first evaluation also fixes the found count that
// progress starts from; -1 marks a state not evaluated yet.
bool Screen::EvaluateSolveStates() {
    const bool result = primary_.Evaluate(this, primaryCursor_);
    if (primaryStartFound_ == -1) primaryStartFound_ = primary_.found;
    for (auto& s : secondary_) {
        s->state->Evaluate(this, s->cursor);
        if (s->startFound == -1) s->startFound = s->state->found;
    }
    return result;
}

void Screen::CollectUnsolvedSprites(std::vector<Sprite*>& out) {
    const Context context(this, nullptr);
    // Items of blocks and of secondary states are not asked.
    for (auto& item : primary_.items) item->CollectUnsolved(context, out);
}

// A state not evaluated yet adds 0 to this sum and the two below: with one state at 2 of 4 found
// and another not yet evaluated, the total is 4 and the found count 2.
int32_t Screen::GetSecondarySolveTotal() const {
    int32_t sum = 0;
    for (const auto& s : secondary_) sum += s->startFound != -1 ? s->state->total : 0;
    return sum;
}

int32_t Screen::GetSecondarySolveFound() const {
    int32_t sum = 0;
    for (const auto& s : secondary_) sum += s->startFound != -1 ? s->state->found : 0;
    return sum;
}

int32_t Screen::GetSecondaryStartFound() const {
    int32_t sum = 0;
    for (const auto& s : secondary_) sum += s->startFound != -1 ? s->startFound : 0;
    return sum;
}

void Screen::SetSolveDisplay(Sprite* display, bool fromZero, std::string_view name) {
    if (name.empty()) {
        Layer::SetSolveDisplay(display, fromZero, name);
        return;
    }
    for (auto& s : secondary_) {
        if (s->name != name) continue;
        s->display = display;
        s->fromZero = fromZero;
    }
}

void Screen::UpdateSolveDisplays() {
    for (auto& s : secondary_) {
        if (Sprite* display = s->display.Get()) {
            // The last value is where the progress starts: with total 10, found 6 and startFound
            // 4, the call gets 10, 6, 4, or 10, 6, 0 with fromZero.
            UpdateProgressFlipbook(display, s->state->total, s->state->found, s->fromZero ? 0 : s->startFound);
        }
    }
}

// ---------------------------------------------------------------------------

Screen* CreateScreen(const std::string& name, bool hasDataFile, bool push) {
    auto* screen = new Screen(name, hasDataFile);
    if (push) PushLayer(screen);
    return screen;
}

bool LayerFileExists(const std::string& name) {
    char path[256];
    const int n = std::snprintf(path, sizeof(path), "%s/%s.orl", name.c_str(), name.c_str());
    // The name goes in twice with 5 further characters, so 125 bytes make a path of 255 and fit;
    // 126 would need 257 and are refused, so a cut path is not looked up.
    if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) {
        DebugLog(FormatArgs("ERROR: screen name too long: %s", name.c_str()));
        return false;
    }
    return FrameworkFileExists(CV50::TString(path));
}

bool SetScreenIfExists(const std::string& name) {
    // Checked before anything is removed, so an unknown name leaves the present layers in place.
    if (!LayerFileExists(name)) return false;
    RemoveAllLayers();
    CreateScreen(name, true, true);
    return true;
}

// Unlike SetScreenIfExists, this does not ask for the file first: the old layers are gone before
// loading begins.
void LoadTopmostScreen(const std::string& screenName, const std::string& listName) {
    RemoveAllLayers();
    // The slot only stores: an old topmost layer would be dropped unfreed.
    if (GetTopmostLayer()) DestroyTopmostLayer();
    auto* screen = new Screen(screenName, true);
    SetTopmostLayer(screen);
    const uint32_t start = NowMs();
    // Steps that need ticks (a waiting load list, the loader thread past the
    // time limit) are left to the topmost layer's updates.
    while (screen->LoadStep()) {
        if (screen->IsWaitingForLoadList()) break;
        if (NowMs() - start >= kTopmostLoadLimitMs) {
            DebugLog(FormatArgs("Warning: screen %s still loading", screenName.c_str()));
            break;
        }
        ServiceAssetLoader();
        SleepMs(kTopmostLoadSleepMs);
    }
    if (listName.empty()) return;
    // The list name is resolved against the new screen, so this has to follow the load loop; the
    // list itself then runs with the empty context.
    SharedPtr<ActionList> list = ActionListRef(listName, false).Resolve(Context(screen, nullptr));
    if (list) ActionList::Run(list, kEmptyContext);
}

}  // namespace orvel
