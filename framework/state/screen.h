#pragma once
// The screen: the layer kind of a game screen. Beyond the layer it owns its
// named sprite sets, its solve states (ordered solve blocks, then its own solve
// items, with the lists run when it becomes solved or unsolved), an optional
// navigation network and particle field, and its own definition-file loader.
// Also the handlers that replace the scene by a new screen, the game data's
// loading screen and the walk through its screen sequences. Screens sit above
// the player's state: a solve block's bypass and a sequence step test the
// player's flags, and the profile's item lists follow the solve blocks as they
// are declared, read and started. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/core/layerloader.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/scene/layer.h"

namespace orvel {

class NavigationNetwork;
class ParticleField;
class Screen;
class SolveItem;
class SpriteSet;

// A solve state's progress through its blocks.
struct SolveCursor {
    bool started = false;
    size_t position = 0;
};

// One stage of a solve state, passed in order before the state's own items count.
class SolveBlock {
public:
    // owner: the screen the block belongs to.
    SolveBlock(XmlNode* element, LayerLoaderBase* loader, Layer* owner = nullptr);
    ~SolveBlock();
    SolveBlock(const SolveBlock&) = delete;
    SolveBlock& operator=(const SolveBlock&) = delete;

    // Starts (or bypasses) the block once, then whether all its items are solved.
    bool Step(Screen* screen, SolveCursor& cursor);

    std::vector<std::unique_ptr<SolveItem>> items;
    SharedPtr<ActionList> bypassList;
    SharedPtr<ActionList> solveList;
    SharedPtr<ActionList> startList;
    std::string bypassFlag;
    std::string name;
    WeakHandle<Layer> owner;

private:
    bool Bypass(Screen* screen);
    void Start(Screen* screen);
    bool EvaluateItems(Screen* screen);
};

class SolveState {
public:
    SolveState();
    ~SolveState();
    SolveState(const SolveState&) = delete;
    SolveState& operator=(const SolveState&) = delete;

    bool Evaluate(Screen* screen, SolveCursor& cursor);
    // False without a change while a block is not passed.
    bool EvaluateItems(Screen* screen, SolveCursor& cursor);
    // To the last block while one is being read, else to the state's own items.
    void AddItem(SolveItem* item);

    bool inBlock = false;
    std::vector<std::unique_ptr<SolveBlock>> blocks;
    std::vector<std::unique_ptr<SolveItem>> items;
    SharedPtr<ActionList> solveList;
    SharedPtr<ActionList> unsolveList;
    bool solved = false;
    int32_t total = 0;
    int32_t found = 0;
};

struct SecondarySolveState {
    std::string name;
    std::unique_ptr<SolveState> state;
    SolveCursor cursor;
    WeakHandle<Sprite> display;
    int32_t startFound = -1;
    bool fromZero = false;
};

class Screen : public Layer {
public:
    // Loading phases.
    enum : int32_t { kPhaseTop = 0, kPhaseWaiting = 1, kPhaseState = 2, kPhaseBlock = 3 };

    Screen(std::string name, bool hasDataFile);
    ~Screen() override;

    bool IsLoading() const override { return !loader_.IsDone(); }
    bool LoadStep() override { return loader_.Step(); }

    SpriteSet* FindSpriteSet(std::string_view name) override;
    SpriteSet* CreateSpriteSet(const std::string& name) override;
    bool DestroySpriteSet(SpriteSet* set) override;
    SolveState* GetSolveState(std::string_view name) override;
    NavigationNetwork* GetNavigationNetwork() override { return network_.get(); }
    ParticleField* GetParticleField() override { return particleField_.get(); }
    bool EvaluateSolveStates() override;
    int32_t GetSolveTotal() const override { return primary_.total; }
    int32_t GetSolveFound() const override { return primary_.found; }
    int32_t GetSolveStartFound() const override { return primaryStartFound_; }
    void CollectUnsolvedSprites(std::vector<Sprite*>& out) override;
    int32_t GetSecondarySolveTotal() const override;
    int32_t GetSecondarySolveFound() const override;
    int32_t GetSecondaryStartFound() const override;
    void SetSolveDisplay(Sprite* display, bool fromZero, std::string_view name) override;
    void UpdateSolveDisplays() override;

    int32_t GetLoadingPhase() const { return phase_; }
    // A waiting load_actions list holds the rest of the definition file back.
    bool IsWaitingForLoadList() const { return phase_ == kPhaseWaiting; }
    // The state whose elements are read; null until the first one.
    SolveState* GetSolveStateBeingRead() const { return reading_; }

private:
    friend struct ScreenElements;

    // Opens a solve state for reading: the primary one, or a new secondary one.
    void BeginSolveState(bool secondary, XmlNode* element);
    void EndSolveState();
    void StoreSpriteSet(std::unique_ptr<SpriteSet> set);

    SolveState primary_;
    SolveCursor primaryCursor_;
    int32_t primaryStartFound_ = -1;
    std::vector<std::unique_ptr<SecondarySolveState>> secondary_;
    SolveState* reading_ = nullptr;
    SolveCursor* readingCursor_ = nullptr;
    std::unique_ptr<NavigationNetwork> network_;
    LayerLoader<Screen> loader_{this};
    std::unique_ptr<ParticleField> particleField_;
    std::map<std::string, std::unique_ptr<SpriteSet>, std::less<>> spriteSets_;
    int32_t phase_ = kPhaseTop;
};

template <>
struct NodeHandlerChain<Screen> {
    using Next = Layer;
};

Screen* CreateScreen(const std::string& name, bool hasDataFile, bool push);
// Whether the screen's layer file "%s/%s.orl" exists.
bool LayerFileExists(const std::string& name);
// With a layer file: the stack is replaced by a new screen of that name (true).
bool SetScreenIfExists(const std::string& name);
// Replaces the scene by the screen in the topmost slot and loads it in this
// call as far as it goes without ticks, then runs the named list.
void LoadTopmostScreen(const std::string& screenName, const std::string& listName);

}  // namespace orvel
