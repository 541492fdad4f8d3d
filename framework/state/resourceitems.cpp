/*
 * Reads the data elements of a resource layer's definition file and keeps the inventory items they
 * declare. The loader calls a handler for each registered element; true asks for another call,
 * false means the element is finished. An inventory_default replaces one shared set of defaults,
 * and an inventory_item merges its attributes with that set, resolves the references against its
 * layer and enters the map under its name. Lookups and limit changes go through that map, so they
 * reach the newest item of a name. The shutdown event empties all of this state together.
 */
#include "framework/state/resourceitems.h"

#include <vector>

#include "engine/foundation/log.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/actions/actionset.h"
#include "framework/actions/referencestring.h"
#include "framework/behaviours/gesture.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/resourcelayer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/layerstack.h"

namespace orvel {

namespace {

// The references stay unresolved here: each item resolves them against its own layer and name, so
// one default can give different pictures or lists to different items.
struct InventoryDefaults {
    ValueString group, chargeType;
    ObjectRef enabled, disabled;
    ActionListRef load, unload, setDisplay, createDisplay, destroyDisplay, clearDisplay, ready, unready;
    ActionSetRef actionSet;
    bool alwaysShowCount = false;
    uint32_t price = 0;
    bool charged = false;
    uint32_t chargeCost = 0;
    uint32_t limit = resourceitems::InventoryItem::kNoLimit;
};

InventoryDefaults& Defaults() {
    static InventoryDefaults defaults;
    return defaults;
}

resourceitems::InventoryItemMap& Items() {
    static resourceitems::InventoryItemMap items;
    return items;
}

// A display may still hold an item that a later element of its name replaced.
std::vector<std::unique_ptr<resourceitems::InventoryItem>>& ReplacedItems() {
    static std::vector<std::unique_ptr<resourceitems::InventoryItem>> items;
    return items;
}

// Replaced items are freed here too, so a pointer from InventoryItem::Find must not be used after
// this event. The defaults are reset because they hold references of their own.
void DeleteItemsAtShutdown(const EventShutdownArgListType&) {
    Items().clear();
    ReplacedItems().clear();
    Defaults() = InventoryDefaults();
}

EventConnection gItemsGoAtShutdown(&DeleteItemsAtShutdown);

// The attribute's reference, else the default's: an item's own plain list or
// set name always means its layer's, a default's may mean the global one.
ValueString TextOr(const XmlNode& e, const char* name, const ValueString& fallback) {
    // The test is for a null text, not an empty one: an attribute written as "" overrides the
    // default, and only a missing one falls back to it. The three helpers below follow the same
    // rule.
    const char* text = e.GetAttribute(name);
    return text != nullptr ? ValueString(text) : fallback;
}
ObjectRef PictureOr(const XmlNode& e, const char* name, const ObjectRef& fallback) {
    const char* text = e.GetAttribute(name);
    return text != nullptr ? ObjectRef(text) : fallback;
}
ActionListRef ListOr(const XmlNode& e, const char* name, const ActionListRef& fallback) {
    const char* text = e.GetAttribute(name);
    return text != nullptr ? ActionListRef(text, false) : fallback;
}
ActionSetRef SetOr(const XmlNode& e, const char* name, const ActionSetRef& fallback) {
    const char* text = e.GetAttribute(name);
    return text != nullptr ? ActionSetRef(text, false) : fallback;
}

// Builds a whole new set, so nothing carries over between two inventory_default elements: after
// one with price 50, a second that gives only a group leaves the default price at 0. Items already
// read keep the values they took.
bool HandleInventoryDefault(XmlNode* e, ResourceLayer*, LayerLoaderBase&, ElementStatePtr&) {
    InventoryDefaults d;
    d.group.Parse(e->GetAttributeOr("group", ""));
    d.enabled.Parse(e->GetAttributeOr("enabled", ""));
    d.disabled.Parse(e->GetAttributeOr("disabled", ""));
    d.load.Parse(e->GetAttributeOr("load", ""), true);
    d.unload.Parse(e->GetAttributeOr("unload", ""), true);
    d.setDisplay.Parse(e->GetAttributeOr("set_display", ""), true);
    d.createDisplay.Parse(e->GetAttributeOr("create_display", ""), true);
    d.destroyDisplay.Parse(e->GetAttributeOr("destroy_display", ""), true);
    d.clearDisplay.Parse(e->GetAttributeOr("clear_display", ""), true);
    d.ready.Parse(e->GetAttributeOr("ready", ""), true);
    d.unready.Parse(e->GetAttributeOr("unready", ""), true);
    d.actionSet.Parse(e->GetAttributeOr("action_set", ""), true);
    d.chargeType.Parse(e->GetAttributeOr("charge_type", ""));
    e->ReadBool("always_show_count", d.alwaysShowCount, false);
    e->ReadUInt("price", d.price, 0);
    e->ReadBool("charged", d.charged, false);
    e->ReadUInt("charge_cost", d.chargeCost, 0);
    e->ReadUInt("limit", d.limit, resourceitems::InventoryItem::kNoLimit);
    Defaults() = std::move(d);
    return false;
}

}  // namespace

namespace resourceitems {

struct InventoryItemReader {
    static bool Handle(XmlNode* e, ResourceLayer* layer, LayerLoaderBase&, ElementStatePtr&) {
        const InventoryDefaults& d = Defaults();
        auto item = std::make_unique<InventoryItem>();
        const std::string name = e->GetAttributeOr("name", "");
        // The text View returns is copied into a string of the item before scratch is used again,
        // so group and charge type can share the one buffer.
        std::string scratch;
        // Each reference is resolved once, against the loading layer with the
        // item's name standing for the sprite.
        item->group_ = TextOr(*e, "group", d.group).View(layer, name, scratch);
        item->enabled_ = PictureOr(*e, "enabled", d.enabled).Resolve(layer, name, nullptr);
        item->disabled_ = PictureOr(*e, "disabled", d.disabled).Resolve(layer, name, nullptr);
        item->load_ = ListOr(*e, "load", d.load).Resolve(layer, name, nullptr);
        item->unload_ = ListOr(*e, "unload", d.unload).Resolve(layer, name, nullptr);
        item->setDisplay_ = ListOr(*e, "set_display", d.setDisplay).Resolve(layer, name, nullptr);
        item->createDisplay_ = ListOr(*e, "create_display", d.createDisplay).Resolve(layer, name, nullptr);
        item->destroyDisplay_ = ListOr(*e, "destroy_display", d.destroyDisplay).Resolve(layer, name, nullptr);
        item->clearDisplay_ = ListOr(*e, "clear_display", d.clearDisplay).Resolve(layer, name, nullptr);
        item->ready_ = ListOr(*e, "ready", d.ready).Resolve(layer, name, nullptr);
        item->unready_ = ListOr(*e, "unready", d.unready).Resolve(layer, name, nullptr);
        item->actionSet_ = SetOr(*e, "action_set", d.actionSet).Resolve(layer, name, nullptr);
        // The plain values fall back in the same way: with a default price of 50, an item without
        // the attribute costs 50 and one with price 20 costs 20.
        e->ReadBool("always_show_count", item->alwaysShowCount_, d.alwaysShowCount);
        e->ReadUInt("price", item->price_, d.price);
        e->ReadBool("charged", item->charged_, d.charged);
        item->chargeType_ = TextOr(*e, "charge_type", d.chargeType).View(layer, name, scratch);
        e->ReadUInt("charge_cost", item->chargeCost_, d.chargeCost);
        e->ReadUInt("limit", item->limit_, d.limit);
        // Taken after the limit is read, since SetLimit changes only limit_: an item read with
        // limit 5 and later set to 9 returns to 5 with RestoreLimit.
        item->defaultLimit_ = item->limit_;
        std::unique_ptr<InventoryItem>& slot = Items()[name];
        // The old item is moved aside instead of freed, so pointers to it stay valid until
        // shutdown. The new one starts from its declared limit; a limit set at run time on the old
        // item is not carried over.
        if (slot) ReplacedItems().push_back(std::move(slot));
        slot = std::move(item);
        return false;
    }
};

InventoryItem::InventoryItem() = default;
InventoryItem::~InventoryItem() = default;

// The map's std::less<> lets the text be looked up without building a std::string. A caller that
// keeps the pointer goes on seeing the old item after a replacement.
InventoryItem* InventoryItem::Find(std::string_view name) {
    auto it = Items().find(name);
    return it != Items().end() ? it->second.get() : nullptr;
}

const std::string& InventoryItem::GroupOf(std::string_view name) {
    static const std::string empty;
    const InventoryItem* item = Find(name);
    return item != nullptr ? item->group_ : empty;
}

const InventoryItemMap& GetInventoryItems() { return Items(); }

size_t GetReplacedInventoryItemCount() { return ReplacedItems().size(); }

}  // namespace resourceitems

namespace {

// The resource_layer element: a nested resource layer, found by name, loaded one
// step per call.
struct ResourceLayerState : ElementState {
    // Weak, so a layer destroyed between two load steps reads as null and not as a dangling
    // pointer.
    WeakHandle<Layer> layer;
};

// The first call makes the layer and keeps it in state; later calls go straight to the next load
// step. A layer that is gone ends the element, so the parent's loading does not wait for it.
bool HandleResourceLayer(XmlNode* element, ResourceLayer* parent, LayerLoaderBase&, ElementStatePtr& state) {
    if (!state) {
        auto made = std::make_unique<ResourceLayerState>();
        std::string scratch;
        const std::string name(ValueString(element->GetAttributeOr("resource", "")).View(parent, "", scratch));
        if (name.empty()) {
            CV50::DebugLog(CV50::FormatArgs("Warning: resource_layer without a resource in %s",
                                            parent != nullptr ? parent->GetName().c_str() : ""));
            return false;
        }
        auto* layer = new ResourceLayer(name, true);
        AddResidentLayer(layer);
        made->layer = layer;
        state = std::move(made);
    }
    Layer* layer = static_cast<ResourceLayerState&>(*state).layer.Get();
    return layer != nullptr && layer->LoadStep();
}

}  // namespace

size_t ResourceItemTable(const char* name, ResourceItemHandler handler, bool wait, const char* file) {
    return NodeHandler<ResourceLayer>::Instance().Register(name, std::move(handler), {}, wait, file);
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    // Table order. The levels (level_data) and the puzzles (plane_set,
    // towers_of_london and the card items) register theirs beside their code.
    ResourceItemTable(
        "gesture_sequence",
        [](XmlNode* element, ResourceLayer*, LayerLoaderBase&, ElementStatePtr&) {
            ReadGestureSequence(element);
            return false;
        },
        true);
    // Both inventory elements are registered with wait: an item copies the defaults at the moment
    // it is read, so a default must be complete before the items after it.
    ResourceItemTable("inventory_default", &HandleInventoryDefault, true);
    ResourceItemTable("inventory_item", &resourceitems::InventoryItemReader::Handle, true);
    ResourceItemTable("resource_layer", &HandleResourceLayer, true);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

bool SetInventoryItemLimit(std::string_view name, uint32_t limit) {
    // The change reaches the item now in the map; one it replaced keeps its own limit.
    resourceitems::InventoryItem* item = resourceitems::InventoryItem::Find(name);
    if (item == nullptr) return false;
    item->SetLimit(limit);
    return true;
}

bool RestoreInventoryItemLimit(std::string_view name) {
    resourceitems::InventoryItem* item = resourceitems::InventoryItem::Find(name);
    if (item == nullptr) return false;
    item->RestoreLimit();
    return true;
}

}  // namespace orvel
