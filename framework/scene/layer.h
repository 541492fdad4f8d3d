#pragma once
// A layer: one drawable plane of the scene with its own units, owning its
// sprites in drawing order. It reads its layer file ("%s/%s.orl") and edit file
// ("%s/%s.oed") over ticks before its kind's loader walks the definition file,
// updates its sprites every tick, draws them every frame and answers hit tests.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/tstring.h"
#include "framework/actions/actionlist.h"
#include "framework/core/clock.h"
#include "framework/core/filerequest.h"
#include "framework/core/nodehandler.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/xmlreader.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

class ActionSequence;
class ActionSet;
class Pointer;
class NavigationNetwork;
class ParticleField;
class Sprite;
class SpriteSet;
class SolveState;
struct PointerEvent;

class Layer : public Tracked {
public:
    Layer(std::string name, bool hasDataFile);
    // Deletes the sprites from the last drawn to the first, each taken out of
    // the lists first so that its own teardown finds no stale entry.
    ~Layer() override;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    virtual bool IsLoading() const = 0;
    // True while still loading.
    virtual bool LoadStep() = 0;
    virtual CV50::TString GetLayerFilePath() const;
    virtual CV50::TString GetDefinitionFilePath() const;
    virtual CV50::TString GetEditFilePath() const;
    virtual void ReadRootAttributes(XmlNode* root);
    virtual bool Draw();
    virtual void Update();
    // Stores in out the point (in the point layer's units; this layer's when
    // null) less the sprite's position in this layer's units, and answers the
    // duration to use for moving the sprite there: the value given, here.
    virtual int32_t OffsetFromSprite(const Sprite* sprite, FloatPoint point, const Layer* pointLayer, int32_t value,
                                     FloatPoint& out);

    // The screen's services; every other kind answers these defaults (solved,
    // nothing found, start found -1 so the solve check leaves it out of its sums).
    virtual SpriteSet* FindSpriteSet(std::string_view name) { return nullptr; }
    virtual SpriteSet* CreateSpriteSet(const std::string& name) { return nullptr; }
    virtual bool DestroySpriteSet(SpriteSet* set) { return false; }
    virtual SolveState* GetSolveState(std::string_view name) { return nullptr; }
    virtual NavigationNetwork* GetNavigationNetwork() { return nullptr; }
    virtual ParticleField* GetParticleField() { return nullptr; }
    virtual bool EvaluateSolveStates() { return true; }
    virtual int32_t GetSolveTotal() const { return 0; }
    virtual int32_t GetSolveFound() const { return 0; }
    virtual int32_t GetSolveStartFound() const { return -1; }
    virtual void CollectUnsolvedSprites(std::vector<Sprite*>& out) {}
    virtual int32_t GetSecondarySolveTotal() const { return 0; }
    virtual int32_t GetSecondarySolveFound() const { return 0; }
    virtual int32_t GetSecondaryStartFound() const { return -1; }
    virtual void SetSolveDisplay(Sprite* display, bool fromZero, std::string_view name);
    virtual void UpdateSolveDisplays() {}
    void SetPrimarySolveDisplay(Sprite* display, bool fromZero);
    // Null once the display sprite is gone.
    Sprite* GetPrimarySolveDisplay(bool* fromZero) const;
    Sprite* GetSecondarySolveDisplay(bool* fromZero) const;
    void SetSolveCheckHook(SharedPtr<ActionList> list) { solveCheckHook_ = std::move(list); }
    const SharedPtr<ActionList>& GetSolveCheckHook() const { return solveCheckHook_; }
    void SetShownList(SharedPtr<ActionList> list) { shownList_ = std::move(list); }
    void SetHiddenList(SharedPtr<ActionList> list) { hiddenList_ = std::move(list); }

    const std::string& GetName() const { return name_; }
    // The layer stack finds the layer by its own name, so it answers to the new one at once.
    void SetName(std::string name) { name_ = std::move(name); }
    bool HasDataFile() const { return hasDataFile_; }
    bool IsVisible() const { return visible_; }
    void GetSize(int32_t& width, int32_t& height) const {
        width = width_;
        height = height_;
    }
    uint32_t GetFileVersion() const { return fileVersion_; }
    void SetSize(int32_t width, int32_t height, Sprite* background);
    // The sprite that gave the layer its size; null when none did or it is gone.
    Sprite* GetBackgroundSprite() const { return background_.Get(); }

    // The background actions reach the layer's background sprite through
    // these; without one they do nothing and answer 0 or false. Defined in
    // background.cpp, with the kind they drive.
    bool IsBackgroundLoading() const;
    bool StepBackgroundLoad();
    void SetBackgroundImage(const std::string& name, int32_t mode, EasingFunction easing, bool keep);
    void SetBackgroundFrame(const std::string& name, int32_t page);
    void SetBackgroundMode(int32_t mode, EasingFunction easing);
    void SetBackgroundPage(uint32_t index);
    void PlayBackgroundToPage(uint32_t index, EasingFunction easing);
    void PlayBackgroundToPage(std::string_view name, EasingFunction easing);
    uint32_t FindBackgroundPage(std::string_view name) const;
    int32_t GetBackgroundMode() const;
    uint32_t GetBackgroundPage() const;
    uint32_t GetBackgroundPageCount() const;
    void SetBackgroundRate(const ValueModifier<float>& modifier);
    float GetBackgroundRate() const;
    void SetBackgroundRateValue(float rate);
    uint32_t BackgroundRateTarget(const ValueModifier<float>& modifier, float& outRate) const;
    void UpdateScale();
    FloatPoint GetLayerPerDisplay() const { return layerPerDisplay_; }
    FloatPoint GetDisplayPerLayer() const { return displayPerLayer_; }

    void SetBackgroundColor(uint32_t argb) { backgroundColor_ = argb; }
    uint32_t GetBackgroundColor() const { return backgroundColor_; }
    void SetForegroundColor(uint32_t argb) { foregroundColor_ = argb; }
    uint32_t GetForegroundColor() const { return foregroundColor_; }
    void SetTintColor(uint32_t argb) { tintColor_ = argb; }
    uint32_t GetTintColor() const { return tintColor_; }
    bool GetBlockHitTest() const { return blockHitTest_; }
    void SetBlockHitTest(bool block) { blockHitTest_ = block; }

    Sprite* FindSprite(std::string_view name) const;
    void SetDefaultSprite(Sprite* sprite) { defaultSprite_ = sprite; }
    void AppendSprite(Sprite* sprite);
    void AddSprite(Sprite* sprite, Sprite* after);
    bool RemoveSprite(Sprite* sprite);
    void RenameSprite(Sprite* sprite, const std::string& newName);
    void SetAllSpritesVisible(bool visible);
    void SetAllSpritesEnabled(bool enabled);
    bool AnySpriteEnabled() const;
    // The layer's named flags (set_layer_flag, clear_layer_flag, if_layer_flag).
    void SetFlag(std::string_view flag);
    void ClearFlag(std::string_view flag);
    bool HasFlag(std::string_view flag) const;
    const std::vector<Sprite*>& GetSprites() const { return drawList_; }

    // Whether the flag changed; a change fires EventUpdateItemList.
    bool SetVisible(bool visible);

    // One preload action per call; true while the layer or edit file is still read.
    bool PreloadStep();
    bool LoadSprites();
    // Called once the kind's loader has finished, and again when a load list
    // that waited completes: the load list first, then the start list.
    virtual void OnLoaded();
    void SetLoadListName(std::string name) { loadListName_ = std::move(name); }
    void SetLoadList(SharedPtr<ActionList> list) { loadList_ = std::move(list); }
    void SetStartList(SharedPtr<ActionList> list) { startList_ = std::move(list); }

    // The layer's declared action lists by name (the lookup reads them).
    void SetActionList(const std::string& name, SharedPtr<ActionList> list);
    const SharedPtr<ActionList>* FindActionListEntry(std::string_view name) const;
    SharedPtr<ActionList> FindActionList(std::string_view name) const;
    // The declared action sets and sequences, likewise (a later one of a name replaces the earlier).
    void DeclareActionSet(const std::string& name, SharedPtr<ActionSet> set);
    const SharedPtr<ActionSet>* FindActionSetEntry(std::string_view name) const;
    SharedPtr<ActionSet> FindActionSet(std::string_view name) const;
    void DeclareActionSequence(const std::string& name, SharedPtr<ActionSequence> sequence);
    const SharedPtr<ActionSequence>* FindActionSequenceEntry(std::string_view name) const;
    SharedPtr<ActionSequence> FindActionSequence(std::string_view name) const;
    // The layer's own mouse action set, offered the pointer's events. Setting
    // it re-installs the listeners of the pointers pressing the layer.
    void SetActionSet(SharedPtr<ActionSet> set);
    const SharedPtr<ActionSet>& GetActionSet() const { return actionSet_; }
    // ActionSet::Trigger of the layer's set; false without one.
    bool TriggerActionSet(std::string_view cursorMode, const PointerEvent* event, const Context* context,
                          uint32_t elapsed, uint32_t count);
    // The set's gesture entries into the pointer's layer table; false without
    // a set. Defined in pointer.cpp, with the table it fills.
    bool InstantiateActionSet(Pointer* pointer);
    // The layer's clock (the layer file's `clock`; the default clock until read).
    Clock* GetClock() const { return clock_ ? clock_ : GetDefaultClock(); }
    // A kind whose definition names its clock (a character) sets it here.
    void SetClock(Clock* clock) { clock_ = clock; }

    // Hit test of a point in layer units: true when something here ends the search.
    bool GetSpriteAt(std::string_view cursorMode, FloatPoint point, Sprite*& outSprite);
    // The redirected sprites this layer draws under (over = false) or over its own.
    void DrawRedirectedSprites(bool over);
    bool HitRedirectedSprites(std::string_view cursorMode, FloatPoint point, bool over, Sprite*& outSprite);

protected:
    // Preload states.
    enum : int32_t { kPreloadLayerFile = 0, kPreloadParse = 1, kPreloadEdit = 2, kPreloadDone = 3 };
    int32_t preloadState_ = kPreloadLayerFile;

private:
    bool ParseLayerFile();
    bool ApplyEditFile();
    // Reads the delivered document of the pending request; null (with the
    // request ended) when it failed or does not parse.
    XmlNode* TakeDocument(const CV50::TString& path, XmlDocumentId* document);

    std::string name_;
    bool hasDataFile_;
    uint32_t fileVersion_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    WeakHandle<Sprite> background_;
    FloatPoint layerPerDisplay_{1.0f, 1.0f};
    FloatPoint displayPerLayer_{1.0f, 1.0f};
    bool visible_ = true;
    bool blockHitTest_ = false;
    bool parsed_ = false;
    bool warnedNoSize_ = false;  // the missing-background warning is given once
    std::vector<Sprite*> drawList_;
    std::map<std::string, Sprite*, std::less<>> byName_;
    Sprite* defaultSprite_ = nullptr;
    uint32_t tintColor_ = 0xFFFFFFFFu;
    uint32_t backgroundColor_ = 0;
    uint32_t foregroundColor_ = 0;
    FileRequestId request_ = 0;
    int displaySizeConnection_ = 0;
    std::string loadListName_;
    SharedPtr<ActionList> loadList_;
    SharedPtr<ActionList> startList_;
    std::map<std::string, SharedPtr<ActionList>, std::less<>> actionLists_;
    std::map<std::string, SharedPtr<ActionSet>, std::less<>> actionSets_;
    std::map<std::string, SharedPtr<ActionSequence>, std::less<>> actionSequences_;
    SharedPtr<ActionSet> actionSet_;
    Clock* clock_ = nullptr;
    SharedPtr<ActionList> shownList_;
    SharedPtr<ActionList> hiddenList_;
    SharedPtr<ActionList> solveCheckHook_;
    std::set<std::string, std::less<>> flags_;
    WeakHandle<Sprite> primaryDisplay_;
    bool primaryFromZero_ = false;
    WeakHandle<Sprite> secondaryDisplay_;
    bool secondaryFromZero_ = false;
};

// Action lists by name across layers: the start layer (or the topmost), the
// stack below it, then the resident layers, most recent first.
SharedPtr<ActionList> FindActionListInLayers(std::string_view name, Layer* start, Layer** outLayer);
SharedPtr<ActionList> FindActionListInResidentLayers(std::string_view name, Layer** outLayer);
SharedPtr<ActionSet> FindActionSetInLayers(std::string_view name, Layer* start, Layer** outLayer);
SharedPtr<ActionSet> FindActionSetInResidentLayers(std::string_view name, Layer** outLayer);
SharedPtr<ActionSequence> FindActionSequenceInLayers(std::string_view name, Layer* start, Layer** outLayer);
SharedPtr<ActionSequence> FindActionSequenceInResidentLayers(std::string_view name, Layer** outLayer);

// Coordinate conversions between display pixels and layer units.
FloatPoint ToLayerUnits(FloatPoint point, const Layer& layer);
FloatPoint ScaleBetweenLayers(const Layer& from, const Layer& to);

}  // namespace orvel
