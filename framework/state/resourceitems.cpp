#include "framework/state/resourceitems.h"

#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/actions/standin_actions.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/resourcelayer.h"
#include "framework/scene/sprite.h"

namespace orvel {

namespace {

// A reference as an attribute gave it, parsed when an item resolves it.
// allowDefaultGlobal: a plain list or set name of the defaults element may
// mean the global one; an item's own attribute always means its layer's.
struct RefText {
    std::string text;
    bool allowDefaultGlobal = false;
};

// What an inventory_default element set; each such element replaces all of it.
struct InventoryDefaults {
    RefText group, enabled, disabled, load, unload, setDisplay, createDisplay, destroyDisplay, clearDisplay, ready,
        unready, actionSet, chargeType;
    bool alwaysShowCount = false;
    uint32_t price = 0;
    bool charged = false;
    uint32_t chargeCost = 0;
    uint32_t limit = resourceItems::InventoryItem::kNoLimit;
};

InventoryDefaults& Defaults() {
    static InventoryDefaults defaults;
    return defaults;
}

resourceItems::InventoryItemMap& Items() {
    static resourceItems::InventoryItemMap items;
    return items;
}

// A display may still hold an item that a later element of its name replaced.
std::vector<std::unique_ptr<resourceItems::InventoryItem>>& ReplacedItems() {
    static std::vector<std::unique_ptr<resourceItems::InventoryItem>> items;
    return items;
}

void DeleteItemsAtShutdown(const EventShutdownArgListType&) {
    Items().clear();
    ReplacedItems().clear();
    Defaults() = InventoryDefaults();
}

EventConnection gItemsGoAtShutdown(&DeleteItemsAtShutdown);

// Resolution against the loading layer, with the item's name as the sprite name.
std::string EvaluateText(const RefText& ref, ResourceLayer* layer) {
    if (ref.text.empty()) return std::string();
    const Context context(layer, nullptr);
    return std::string(EvaluateValueString(ref.text.c_str(), &context).View());
}

Sprite* ResolvePicture(const RefText& ref, ResourceLayer* layer) {
    if (ref.text.empty()) return nullptr;
    return ResolveSpriteReference(ref.text.c_str(), layer);
}

// "name" is the loading layer's list; ":name" (and a default's plain name) the
// first of that name along the layers and the resident ones.
SharedPtr<ActionList> ResolveList(const RefText& ref, ResourceLayer* layer) {
    std::string_view name = ref.text;
    if (name.empty()) return SharedPtr<ActionList>();
    if (name.front() == ':') return FindActionListInResidentLayers(name.substr(1), nullptr);
    SharedPtr<ActionList> list = layer->FindActionList(name);
    if (!list && ref.allowDefaultGlobal) list = FindActionListInResidentLayers(name, nullptr);
    return list;
}

SharedPtr<ActionSet> ResolveSet(const RefText& ref, ResourceLayer* layer) {
    std::string_view name = ref.text;
    if (name.empty()) return SharedPtr<ActionSet>();
    if (name.front() == ':') return FindActionSetInResidentLayers(name.substr(1), nullptr);
    SharedPtr<ActionSet> set = layer->FindActionSet(name);
    if (!set && ref.allowDefaultGlobal) set = FindActionSetInResidentLayers(name, nullptr);
    return set;
}

RefText ReadRef(const XmlNode& element, const char* name, bool allowDefaultGlobal) {
    return RefText{element.GetAttributeOr(name, ""), allowDefaultGlobal};
}

// The attribute's reference, else the default's.
RefText RefOr(const XmlNode& element, const char* name, const RefText& fallback) {
    const char* text = element.GetAttribute(name);
    return text != nullptr ? RefText{text, false} : fallback;
}

bool HandleInventoryDefault(XmlNode* e, ResourceLayer*, LayerLoaderBase&, ElementStatePtr&) {
    InventoryDefaults d;
    d.group = ReadRef(*e, "group", false);
    d.enabled = ReadRef(*e, "enabled", false);
    d.disabled = ReadRef(*e, "disabled", false);
    d.load = ReadRef(*e, "load", true);
    d.unload = ReadRef(*e, "unload", true);
    d.setDisplay = ReadRef(*e, "set_display", true);
    d.createDisplay = ReadRef(*e, "create_display", true);
    d.destroyDisplay = ReadRef(*e, "destroy_display", true);
    d.clearDisplay = ReadRef(*e, "clear_display", true);
    d.ready = ReadRef(*e, "ready", true);
    d.unready = ReadRef(*e, "unready", true);
    d.actionSet = ReadRef(*e, "action_set", true);
    d.chargeType = ReadRef(*e, "charge_type", false);
    e->ReadBool("always_show_count", d.alwaysShowCount, false);
    e->ReadUInt("price", d.price, 0);
    e->ReadBool("charged", d.charged, false);
    e->ReadUInt("charge_cost", d.chargeCost, 0);
    e->ReadUInt("limit", d.limit, resourceItems::InventoryItem::kNoLimit);
    Defaults() = std::move(d);
    return false;
}

}  // namespace

namespace resourceItems {

struct InventoryItemReader {
    static bool Handle(XmlNode* e, ResourceLayer* layer, LayerLoaderBase&, ElementStatePtr&) {
        const InventoryDefaults& d = Defaults();
        auto item = std::make_unique<InventoryItem>();
        const std::string name = e->GetAttributeOr("name", "");
        item->group_ = EvaluateText(RefOr(*e, "group", d.group), layer);
        item->enabled_ = ResolvePicture(RefOr(*e, "enabled", d.enabled), layer);
        item->disabled_ = ResolvePicture(RefOr(*e, "disabled", d.disabled), layer);
        item->load_ = ResolveList(RefOr(*e, "load", d.load), layer);
        item->unload_ = ResolveList(RefOr(*e, "unload", d.unload), layer);
        item->setDisplay_ = ResolveList(RefOr(*e, "set_display", d.setDisplay), layer);
        item->createDisplay_ = ResolveList(RefOr(*e, "create_display", d.createDisplay), layer);
        item->destroyDisplay_ = ResolveList(RefOr(*e, "destroy_display", d.destroyDisplay), layer);
        item->clearDisplay_ = ResolveList(RefOr(*e, "clear_display", d.clearDisplay), layer);
        item->ready_ = ResolveList(RefOr(*e, "ready", d.ready), layer);
        item->unready_ = ResolveList(RefOr(*e, "unready", d.unready), layer);
        item->actionSet_ = ResolveSet(RefOr(*e, "action_set", d.actionSet), layer);
        e->ReadBool("always_show_count", item->alwaysShowCount_, d.alwaysShowCount);
        e->ReadUInt("price", item->price_, d.price);
        e->ReadBool("charged", item->charged_, d.charged);
        item->chargeType_ = EvaluateText(RefOr(*e, "charge_type", d.chargeType), layer);
        e->ReadUInt("charge_cost", item->chargeCost_, d.chargeCost);
        e->ReadUInt("limit", item->limit_, d.limit);
        item->defaultLimit_ = item->limit_;
        std::unique_ptr<InventoryItem>& slot = Items()[name];
        if (slot) ReplacedItems().push_back(std::move(slot));
        slot = std::move(item);
        return false;
    }
};

InventoryItem::InventoryItem() = default;
InventoryItem::~InventoryItem() = default;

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

}  // namespace resourceItems

size_t ResourceItemTable(const char* name, ResourceItemHandler handler, bool wait) {
    return NodeHandler<ResourceLayer>::Instance().Register(name, std::move(handler), {}, wait);
}

void RegisterResourceItems() {
    static bool done = false;
    if (done) return;
    done = true;
    // Table order. card_attribute, card_condition, card_data, card_deck and
    // card_token go first; gesture_sequence (wait 1) before inventory_default.
    ResourceItemTable("inventory_default", &HandleInventoryDefault, true);
    ResourceItemTable("inventory_item", &resourceItems::InventoryItemReader::Handle, true);
    // level_data (0), plane_set (1), resource_layer (1) and towers_of_london (0) follow.
}

namespace {

const bool gResourceItems = (RegisterResourceItems(), true);

}  // namespace

bool SetInventoryItemLimit(std::string_view name, uint32_t limit) {
    resourceItems::InventoryItem* item = resourceItems::InventoryItem::Find(name);
    if (item == nullptr) return false;
    item->SetLimit(limit);
    return true;
}

bool RestoreInventoryItemLimit(std::string_view name) {
    resourceItems::InventoryItem* item = resourceItems::InventoryItem::Find(name);
    if (item == nullptr) return false;
    item->RestoreLimit();
    return true;
}

}  // namespace orvel
