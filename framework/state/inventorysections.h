#pragma once
// The inventory and inventory-limit sections of a profile: the items the
// player carries, with counts and per-item price modifiers, and the carrying
// limits that differ from the data files' defaults, put onto the inventory
// items whenever the profile becomes active. Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/valuemodifier.h"
#include "framework/core/xmlreader.h"
#include "framework/state/profilesection.h"

namespace orvel::profilesections {

class Inventory : public ProfileSection {
public:
    static int typeId;
    static ProfileSection* Create() { return new Inventory(); }

    struct Item {
        std::string name;
        uint32_t count = 0;
    };

    void Load(const XmlNode& section) override;
    void Save(XmlWriter& writer) override;
    int GetTypeId() const override { return typeId; }
    // A player switch or reset shows another count: the displays follow it.
    void OnActivate() override { Changed(); }

    // False for an unknown item or a limit of 0; true without a limit or when
    // not carried; otherwise whether count + amount stays within the limit.
    bool CanAdd(std::string_view name, uint32_t amount) const;
    // False (no event) unless one more may be added; then the amount is added.
    bool Add(std::string_view name, uint32_t amount);
    // The callers check the count first: it is not floored. Nothing for an item not carried.
    void Remove(std::string_view name, uint32_t amount, bool eraseAtZero);
    void Replace(std::string_view oldName, std::string_view newName, bool addWhenEmpty, bool resetCount);

    // Null past the end.
    const Item* GetItemAt(size_t index) const { return index < items_.size() ? &items_[index] : nullptr; }
    const std::vector<Item>& GetItems() const { return items_; }
    // By group, the sum of the group's counts; otherwise the first item's count.
    uint32_t GetCount(std::string_view nameOrGroup, bool byGroup) const;
    // The number of items, or of items of the group.
    uint32_t GetItemCount(std::string_view group, bool byGroup) const;
    // The first item of the group with a count above 0; empty for none.
    std::string FindItemInGroup(std::string_view group) const;
    bool HasItemInGroup(std::string_view group, uint32_t minimum) const;

    ValueModifier<float> GetPriceModifier(std::string_view name) const;
    void SetPriceModifier(const std::string& name, const ValueModifier<float>& modifier);
    // 0 for an unknown item; the modified price clamped to 0..4294967295.
    uint32_t GetPrice(std::string_view name, bool applyModifier) const;

private:
    const Item* FindItem(std::string_view name) const;
    Item* FindItem(std::string_view name) {
        return const_cast<Item*>(static_cast<const Inventory*>(this)->FindItem(name));
    }
    void Changed();

    std::vector<Item> items_;
    std::map<std::string, ValueModifier<float>, std::less<>> modifiers_;
};

class InventoryLimits : public ProfileSection {
public:
    static int typeId;
    static ProfileSection* Create() { return new InventoryLimits(); }

    void Load(const XmlNode& section) override;
    void Save(XmlWriter& writer) override;
    int GetTypeId() const override { return typeId; }

    // Puts the stored limits, and the defaults for the others, onto the items.
    void OnActivate() override;
    // Both store the items' limits that differ from their defaults.
    void OnBeforeSave() override;
    void OnDeactivate() override;

    const std::map<std::string, uint32_t>& GetLimits() const { return limits_; }

private:
    void StoreDifferingLimits();

    std::map<std::string, uint32_t> limits_;
};

}  // namespace orvel::profilesections

namespace orvel {

// The active profile's sections.
profilesections::Inventory* GetInventorySection();
profilesections::InventoryLimits* GetInventoryLimitsSection();

}  // namespace orvel
