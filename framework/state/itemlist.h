#pragma once
// The item_list section of a profile: the hidden-object lists of solve blocks.
// While a block is declared its items arrive as candidates; when the block has
// been read, the entries the player must find are chosen (again from the saved
// choice when the block is saved) and kept as the block's active list; the
// block that starts makes its list the current one, which the find, count and
// hint queries read. Sprites, layers and the block's owner are held weakly: an
// item whose sprite is gone is skipped, a list whose owner is gone does not run.
// Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/actions/referencestring.h"
#include "framework/core/event.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/state/profilesection.h"

namespace orvel {

class ActionList;
class ActionSet;
class Layer;
class Sprite;
struct EventLayerTransitionArgListType;

namespace profilesections {

class ItemList : public ProfileSection {
public:
    static constexpr uint32_t kAll = 0xFFFFFFFFu;
    // AddCandidate's answers.
    enum : int { kAdded = 0, kSavedFound = 1, kSavedNotFound = 2, kNotSaved = 3, kDuplicate = 4 };

    struct Item {
        std::string name;
        ObjectRef sprite;
        // The layer the reference is resolved in.
        WeakHandle<Layer> layer;
        SharedPtr<ActionSet> actionSet;
        SharedPtr<ActionList> foundActions;
        SharedPtr<ActionList> notFoundActions;
        std::string group;
        std::string display[2];
        WeakHandle<Sprite> resolved;
        bool found = false;
    };
    using Entry = std::vector<Item>;

    struct EntryInfo {
        std::string text;
        uint32_t items = 0;
        uint32_t found = 0;
        uint32_t visibleOnLayer = 0;
        uint32_t foundVisibleOnLayer = 0;
        Sprite* firstPending = nullptr;
        std::string display;
    };

    struct SavedItem {
        std::string name;
        bool found = false;
    };
    using SavedBlocks = std::map<std::string, std::vector<SavedItem>>;

    static int typeId;
    static ProfileSection* Create() { return new ItemList(); }
    ItemList();
    ~ItemList() override;

    void Load(const XmlNode& section) override;
    void Save(XmlWriter& writer) override;
    int GetTypeId() const override { return typeId; }

    void OnSolveBlockDeclared(const std::string& block, const XmlNode& element, Layer* owner) override;
    void OnSolveBlockRead(const std::string& block) override;
    void OnSolveBlockStarting(const std::string& block) override;
    void OnSolveBlockStarted(const std::string& block) override;

    // While a block is declared; one of the answers above.
    int AddCandidate(Item item, bool preferred);
    // Whether the block being declared has a candidate yet.
    bool HasCandidates() const { return !firstPool_.empty() || !preferredPool_.empty(); }
    // The list the block being declared runs once all its items are found.
    void SetAllFoundActions(SharedPtr<ActionList> list);

    void FindItem(Sprite* sprite);
    // True without a current list or when every chosen item is found; with
    // run, the all-found list then runs once.
    bool AllFound(bool run);

    uint32_t GetEntryCount() const;
    bool GetEntryInfo(size_t index, const Layer* layer, EntryInfo& out) const;
    // (items, found items).
    std::pair<uint32_t, uint32_t> CountOnLayer(const Layer* layer) const;
    std::pair<uint32_t, uint32_t> CountAll() const;
    uint32_t CountFoundEntries() const;
    uint32_t CountPendingOnLayer(const Layer* layer) const;
    Sprite* GetPendingOnLayer(const Layer* layer, uint32_t n) const;
    bool IsFoundItem(const Sprite* sprite) const;
    void GetPendingSprites(std::vector<Sprite*>& out) const;
    void RearmEntry(size_t index);
    void DisarmEntry(size_t index);

    bool HasCurrentList() const { return hasCurrent_; }
    const SavedBlocks& GetSavedBlocks() const { return saved_; }
    bool HasActiveList(const std::string& block) const;

private:
    struct List {
        WeakHandle<Layer> owner;
        std::vector<Entry> entries;
        SharedPtr<ActionList> allFound;
        bool save = false;
    };

    void ClearCurrent();
    void OnLayerTransition(const EventLayerTransitionArgListType&) { ClearCurrent(); }
    static void Changed();

    SavedBlocks saved_;
    // The block being declared.
    uint32_t count_ = 0;
    bool save_ = true;
    WeakHandle<Layer> owner_;
    SharedPtr<ActionList> allFound_;
    std::vector<SavedItem>* savedVector_ = nullptr;
    std::vector<Entry> firstPool_;
    std::vector<Entry> preferredPool_;

    std::map<std::string, List> active_;
    List current_;
    bool hasCurrent_ = false;
    std::string currentBlock_;
    EventConnection transition_;
};

}  // namespace profilesections

// The active profile's section, or null.
profilesections::ItemList* GetItemListSection();

}  // namespace orvel
