/*
 * Keeps the carried items as a list searched by name, with price modifiers in a separate map, and
 * ties the profile's carrying limits to the shared item definitions. Changes to the items end in
 * Changed, which sends the update event. Limits travel both ways: OnActivate puts them onto the
 * InventoryItem objects, CanAdd reads them there, and StoreDifferingLimits collects them again
 * before a save or a deactivation. Sums of counts are formed in 64 bits so that they do not wrap.
 */
#include "framework/state/inventorysections.h"

#include <algorithm>
#include <charconv>

#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/core/xmlwriter.h"
#include "framework/state/profile.h"
#include "framework/state/resourceitems.h"

namespace orvel {

namespace {

using resourceitems::InventoryItem;

// The operator and the shortest number that reads back as the same float, so a
// loaded modifier saves as the same text.
std::string ModifierText(const ValueModifier<float>& modifier) {
    if (modifier.IsNone()) return std::string();
    char number[32];
    // The shortest form of a float needs well under 32 characters, so the error code can go
    // unread. to_chars writes no terminating zero, which is why the text ends at result.ptr.
    const auto result = std::to_chars(number, number + sizeof(number), modifier.GetValue());
    return std::string(ModifierOperatorText(modifier.GetOperation())) + std::string(number, result.ptr);
}

// Saturates where a plain cast would wrap: 4294967297 gives 4294967295, not 1.
uint32_t Clamp32(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, 0xFFFFFFFFu)); }

bool InGroup(const std::string& name, std::string_view group) { return InventoryItem::GroupOf(name) == group; }

}  // namespace

namespace profilesections {

int Inventory::typeId = -1;
int InventoryLimits::typeId = -1;

// Items are appended in file order without a look for repeats, and FindItem later stops at the
// first of a name. Modifiers are stored by name, so the last entry for a name wins.
void Inventory::Load(const XmlNode& section) {
    std::string name;
    for (XmlNode* child : section.Children()) {
        const std::string_view element = child->GetName();
        if (element == "item") {
            if (!ReadSavedText(*child, "name", name)) continue;
            Item item{name, 0};
            // An item without a count stays on the list with 0: GetItemCount includes it,
            // FindItemInGroup passes over it.
            child->ReadUInt("count", item.count, 0);
            items_.push_back(std::move(item));
        } else if (element == "modifiers") {
            for (XmlNode* entry : child->Children()) {
                if (!ReadSavedText(*entry, "name", name)) continue;
                modifiers_[name] = ValueModifier<float>(entry->GetAttribute("price_modifier"));
            }
        }
    }
}

void Inventory::Save(XmlWriter& writer) {
    for (const Item& item : items_) {
        writer.BeginElement("item");
        writer.WriteTextAttribute("name", item.name.c_str());
        writer.WriteUIntAttribute("count", item.count);
        writer.EndElement();
    }
    // The modifiers are also written as item elements, so they need a parent of their own;
    // directly in the section, Load would take them for carried items.
    writer.BeginElement("modifiers");
    for (const auto& [name, modifier] : modifiers_) {
        writer.BeginElement("item");
        writer.WriteTextAttribute("name", name.c_str());
        writer.WriteTextAttribute("price_modifier", ModifierText(modifier).c_str());
        writer.EndElement();
    }
    writer.EndElement();
}

// Called once items_ is settled, so a listener that reads the inventory back sees the new state.
void Inventory::Changed() { EventUpdateInventory::Fire(EventUpdateInventoryArgListType(0)); }

// The pointer leads into items_ and must not be kept across a call that adds or erases an item.
const Inventory::Item* Inventory::FindItem(std::string_view name) const {
    auto it = std::find_if(items_.begin(), items_.end(), [name](const Item& item) { return item.name == name; });
    return it != items_.end() ? &*it : nullptr;
}

bool Inventory::CanAdd(std::string_view name, uint32_t amount) const {
    const InventoryItem* resource = InventoryItem::Find(name);
    if (resource == nullptr || resource->GetLimit() == 0) return false;
    // kNoLimit is a marker, so it is dealt with before the limit is used as a number.
    if (resource->GetLimit() == InventoryItem::kNoLimit) return true;
    const Item* carried = FindItem(name);
    if (carried == nullptr) return true;
    // In 64 bits: a large amount must not wrap below the limit.
    return uint64_t(resource->GetLimit()) >= uint64_t(carried->count) + amount;
}

bool Inventory::Add(std::string_view name, uint32_t amount) {
    if (!CanAdd(name, 1)) return false;
    if (Item* carried = FindItem(name)) {
        carried->count = Clamp32(uint64_t(carried->count) + amount);
    } else {
        items_.push_back(Item{std::string(name), amount});
    }
    Changed();
    return true;
}

// Changes the first item of that name. At 0 the item is erased or, without eraseAtZero, stays in
// its place with count 0. The subtraction is unsigned, so amount may be at most the count.
void Inventory::Remove(std::string_view name, uint32_t amount, bool eraseAtZero) {
    auto it = std::find_if(items_.begin(), items_.end(), [name](const Item& item) { return item.name == name; });
    if (it == items_.end()) return;
    it->count -= amount;
    if (it->count == 0 && eraseAtZero) items_.erase(it);
    Changed();
}

// Renames the item where it stands, so it keeps its position, and also its count unless resetCount
// sets that to 1. No limit is consulted.
void Inventory::Replace(std::string_view oldName, std::string_view newName, bool addWhenEmpty, bool resetCount) {
    // An empty old name here means that there is nothing to replace, so the new item is appended
    // with count 1.
    if (addWhenEmpty && oldName.empty()) {
        items_.push_back(Item{std::string(newName), 1});
        Changed();
        return;
    }
    Item* item = FindItem(oldName);
    if (item == nullptr) return;
    item->name = std::string(newName);
    if (resetCount) item->count = 1;
    Changed();
}

uint32_t Inventory::GetCount(std::string_view nameOrGroup, bool byGroup) const {
    if (!byGroup) {
        const Item* item = FindItem(nameOrGroup);
        return item != nullptr ? item->count : 0;
    }
    uint64_t sum = 0;
    for (const Item& item : items_) {
        if (InGroup(item.name, nameOrGroup)) sum += item.count;
    }
    return Clamp32(sum);
}

// Counts list entries, not pieces: 5 of one item and 0 of another make 2.
uint32_t Inventory::GetItemCount(std::string_view group, bool byGroup) const {
    if (!byGroup) return static_cast<uint32_t>(items_.size());
    return static_cast<uint32_t>(
        std::count_if(items_.begin(), items_.end(), [group](const Item& item) { return InGroup(item.name, group); }));
}

std::string Inventory::FindItemInGroup(std::string_view group) const {
    for (const Item& item : items_) {
        if (item.count > 0 && InGroup(item.name, group)) return item.name;
    }
    return std::string();
}

// One item has to reach the minimum by itself. With counts 2 and 3 in the group a minimum of 5
// fails, although GetCount by group gives 5. A minimum of 0 is met by an item with count 0.
bool Inventory::HasItemInGroup(std::string_view group, uint32_t minimum) const {
    return std::any_of(items_.begin(), items_.end(),
                       [&](const Item& item) { return item.count >= minimum && InGroup(item.name, group); });
}

// A name without an entry gets a default modifier, so GetPrice can apply the result without a
// test.
ValueModifier<float> Inventory::GetPriceModifier(std::string_view name) const {
    auto it = modifiers_.find(name);
    return it != modifiers_.end() ? it->second : ValueModifier<float>();
}

// Replaces an earlier modifier of that name. Unlike the item changes, this sends no update event.
void Inventory::SetPriceModifier(const std::string& name, const ValueModifier<float>& modifier) {
    modifiers_[name] = modifier;
}

uint32_t Inventory::GetPrice(std::string_view name, bool applyModifier) const {
    const InventoryItem* resource = InventoryItem::Find(name);
    if (resource == nullptr) return 0;
    if (!applyModifier) return resource->GetPrice();
    // Clamped in double: a float at 4294967295 is 2^32, which does not convert to 32 bits.
    const double price = GetPriceModifier(name).Apply(static_cast<float>(resource->GetPrice()));
    if (!(price > 0.0)) return 0;  // NaN too
    if (price >= 4294967295.0) return 0xFFFFFFFFu;
    // The fraction is cut off, so 7.9 becomes 7 and 0.5 becomes 0. The two checks above are needed
    // because converting a value outside the 32-bit range is undefined.
    return static_cast<uint32_t>(price);
}

void InventoryLimits::Load(const XmlNode& section) {
    std::string name;
    for (XmlNode* child : section.Children()) {
        if (!ReadSavedText(*child, "name", name)) continue;
        // An entry without a limit counts as 0, which makes CanAdd refuse the item.
        uint32_t limit = 0;
        child->ReadUInt("limit", limit, 0);
        limits_[name] = limit;
    }
}

void InventoryLimits::Save(XmlWriter& writer) {
    for (const auto& [name, limit] : limits_) {
        writer.BeginElement("item");
        writer.WriteTextAttribute("name", name.c_str());
        writer.WriteUIntAttribute("limit", limit);
        writer.EndElement();
    }
}

// Walks the items, not the stored limits, because an item without an entry must get its default
// back. Otherwise a limit set under the previously active profile would stay on it.
void InventoryLimits::OnActivate() {
    for (const auto& [name, item] : resourceitems::GetInventoryItems()) {
        auto it = limits_.find(name);
        item->SetLimit(it != limits_.end() ? it->second : item->GetDefaultLimit());
    }
}

// Rebuilds the map from the items. With a default of 10, a limit of 20 is stored, while one set
// back to 10 leaves no entry and so follows the default again. The items are shared between
// profiles, so this must run while they still carry this profile's limits.
void InventoryLimits::StoreDifferingLimits() {
    limits_.clear();
    for (const auto& [name, item] : resourceitems::GetInventoryItems()) {
        if (item->GetLimit() != item->GetDefaultLimit()) limits_[name] = item->GetLimit();
    }
}

void InventoryLimits::OnBeforeSave() { StoreDifferingLimits(); }

void InventoryLimits::OnDeactivate() { StoreDifferingLimits(); }

}  // namespace profilesections

// The cast is unchecked and relies on typeId belonging to this class.
profilesections::Inventory* GetInventorySection() {
    return static_cast<profilesections::Inventory*>(GetActiveSection(profilesections::Inventory::typeId));
}

profilesections::InventoryLimits* GetInventoryLimitsSection() {
    return static_cast<profilesections::InventoryLimits*>(GetActiveSection(profilesections::InventoryLimits::typeId));
}

}  // namespace orvel
