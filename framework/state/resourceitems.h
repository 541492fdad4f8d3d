#pragma once
// Resource items: the elements of a resource layer's definition file that
// declare data rather than sprites. Their names are registered at start-up in
// the resource layer's element table, which the game data's table chains to. Here also the
// inventory items: one per inventory_item element, kept by name in one map
// that owns them until EventShutdown, and the defaults an inventory_default
// element sets for the items after it. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "framework/core/nodehandler.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"

namespace orvel {

class ActionList;
class ActionSet;
class LayerLoaderBase;
class ResourceLayer;
class Sprite;

using ResourceItemHandler =
    std::function<bool(XmlNode* element, ResourceLayer* layer, LayerLoaderBase& loader, ElementStatePtr& state)>;

// Inserts the name into the resource layer's element table (wait: the loader
// holds the element back until the earlier ones have finished); the number of
// names now in that table.
size_t ResourceItemTable(const char* name, ResourceItemHandler handler, bool wait, const char* file = __builtin_FILE());

namespace resourceitems {

class InventoryItem {
public:
    static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

    InventoryItem();
    // Both out of line: the shared lists and set are complete only there.
    ~InventoryItem();
    InventoryItem(const InventoryItem&) = delete;
    InventoryItem& operator=(const InventoryItem&) = delete;

    // The item of that name, or null.
    static InventoryItem* Find(std::string_view name);
    // The item's group, or a shared empty text.
    static const std::string& GroupOf(std::string_view name);

    const std::string& GetGroup() const { return group_; }
    // Null once the picture's layer is gone.
    Sprite* GetEnabled() const { return enabled_.Get(); }
    Sprite* GetDisabled() const { return disabled_.Get(); }
    const SharedPtr<ActionList>& GetLoad() const { return load_; }
    const SharedPtr<ActionList>& GetUnload() const { return unload_; }
    const SharedPtr<ActionList>& GetSetDisplay() const { return setDisplay_; }
    const SharedPtr<ActionList>& GetCreateDisplay() const { return createDisplay_; }
    const SharedPtr<ActionList>& GetDestroyDisplay() const { return destroyDisplay_; }
    const SharedPtr<ActionList>& GetClearDisplay() const { return clearDisplay_; }
    const SharedPtr<ActionList>& GetReady() const { return ready_; }
    const SharedPtr<ActionList>& GetUnready() const { return unready_; }
    const SharedPtr<ActionSet>& GetActionSet() const { return actionSet_; }
    bool GetAlwaysShowCount() const { return alwaysShowCount_; }
    uint32_t GetPrice() const { return price_; }
    bool IsCharged() const { return charged_; }
    const std::string& GetChargeType() const { return chargeType_; }
    uint32_t GetChargeCost() const { return chargeCost_; }
    // kNoLimit for none; 0 refuses every addition.
    uint32_t GetLimit() const { return limit_; }
    uint32_t GetDefaultLimit() const { return defaultLimit_; }
    void SetLimit(uint32_t limit) { limit_ = limit; }
    void RestoreLimit() { limit_ = defaultLimit_; }

private:
    friend struct InventoryItemReader;

    std::string group_;
    WeakHandle<Sprite> enabled_;
    WeakHandle<Sprite> disabled_;
    SharedPtr<ActionList> load_;
    SharedPtr<ActionList> unload_;
    SharedPtr<ActionList> setDisplay_;
    SharedPtr<ActionList> createDisplay_;
    SharedPtr<ActionList> destroyDisplay_;
    SharedPtr<ActionList> clearDisplay_;
    SharedPtr<ActionList> ready_;
    SharedPtr<ActionList> unready_;
    SharedPtr<ActionSet> actionSet_;
    bool alwaysShowCount_ = false;
    uint32_t price_ = 0;
    bool charged_ = false;
    std::string chargeType_;
    uint32_t chargeCost_ = 0;
    uint32_t limit_ = kNoLimit;
    uint32_t defaultLimit_ = kNoLimit;
};

using InventoryItemMap = std::map<std::string, std::unique_ptr<InventoryItem>, std::less<>>;
// The items by name (the map owns them).
const InventoryItemMap& GetInventoryItems();
// Items replaced in the map by a later one of the same name, kept until shutdown.
size_t GetReplacedInventoryItemCount();

}  // namespace resourceitems

// The named item's limit, or its default limit back; false for a name without an item.
bool SetInventoryItemLimit(std::string_view name, uint32_t limit);
bool RestoreInventoryItemLimit(std::string_view name);

}  // namespace orvel
