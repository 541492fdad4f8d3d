#pragma once
// The inventory display screen item: the player's inventory in a fixed row of
// slot sprites, one item per slot, page by page. It picks the entries to show
// (group, charged or regular, empty ones, order), keeps the slots in step as
// items come and go, animates one arrival or departure at a time through the
// items' own lists, shows counts and swaps an item's picture between usable and
// unusable. A slot sprite remembers the item it shows by its name. The lists
// it waits for run with a tag naming the display (and, for a take-out, the
// slot) that is never reused, so a completion after the display or the slot
// went does nothing. Deleted with its screen.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/actions/context.h"
#include "framework/core/event.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"

namespace orvel {

class ActionList;
class Layer;
class LayerLoaderBase;
class Sprite;
class XmlNode;
struct EventDestroyingLayerArgListType;
struct EventInventoryPageArgListType;
struct EventLayerTransitionArgListType;
struct EventQueueInventoryActionListArgListType;
struct EventSaveRestoreInventoryPageArgListType;
struct EventUpdateChargesArgListType;
struct EventUpdateInventoryArgListType;

namespace screenitems {

class InventoryDisplay {
public:
    InventoryDisplay(XmlNode* element, Layer* screen);
    ~InventoryDisplay();
    InventoryDisplay(const InventoryDisplay&) = delete;
    InventoryDisplay& operator=(const InventoryDisplay&) = delete;

    bool Accepts(const std::string& name) const;
    void CollectItems();
    void Refresh(bool animate);
    void PutInSlot(bool animate, int32_t slot, const std::string& name);
    void TakeFromSlot(bool animate, int32_t slot, const std::string& name);
    int32_t SlotOf(size_t position) const;

    const std::string& GetName() const { return name_; }
    // The paging sprites the element names (kept for the screen's own use; the
    // display does not act on them). Null when unnamed, unresolved or gone.
    Sprite* GetNextSprite() const { return next_.Get(); }
    Sprite* GetPreviousSprite() const { return previous_.Get(); }
    static size_t LiveCount();

private:
    struct Slot {
        WeakHandle<Sprite> sprite;
        WeakHandle<Sprite> count;
    };
    // A list run this display waits for: slot -1 for an arrival.
    struct Pending {
        InventoryDisplay* display;
        int32_t slot;
    };
    static std::vector<std::pair<uintptr_t, Pending>>& PendingRuns();
    void* NewTag(int32_t slot);
    static void DropTag(void* tag);
    static void RunDone(const SharedPtr<ActionList>& list, Context context, void* tag);
    void ForgetPending();
    void OnListDone(int32_t slot);
    void EmptySlot(Sprite* sprite);
    bool SlotShown(int32_t slot) const;
    void UpdateCounts();

    void OnUpdateCharges(const EventUpdateChargesArgListType& args);
    void OnUpdateInventory(const EventUpdateInventoryArgListType& args);
    void OnPage(const EventInventoryPageArgListType& args);
    void OnSaveRestore(const EventSaveRestoreInventoryPageArgListType& args);
    void OnQueueList(const EventQueueInventoryActionListArgListType& args);
    void OnLayerTransition(const EventLayerTransitionArgListType& args);
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);

    std::string name_;
    Layer* screen_;
    std::vector<std::string> list_;
    std::vector<std::string> shown_;
    bool busy_ = false;
    std::vector<Slot> slots_;
    WeakHandle<Sprite> next_;
    WeakHandle<Sprite> previous_;
    uint32_t first_ = 0;
    uint32_t savedFirst_ = 0;
    bool hide_ = false;
    bool showCharged_ = false;
    bool showRegular_ = true;
    std::string group_;
    bool hasGroup_ = false;
    bool reverse_ = false;
    bool showEmpty_ = false;
    EventConnection chargesConnection_;
    EventConnection inventoryConnection_;
    EventConnection pageConnection_;
    EventConnection saveRestoreConnection_;
    EventConnection queueConnection_;
    EventConnection transitionConnection_;
    EventConnection layerConnection_;
};

bool CreateInventoryDisplay(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);

}  // namespace screenitems
}  // namespace orvel
