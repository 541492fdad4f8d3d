#pragma once
// The inventory actions: add, remove and replace items (paying tokens when
// asked), use an item's charges, mark a found item, page an inventory display
// or save and restore its page, run a list on the displayed items of a group,
// and change an item's limit or price. The inventory is the active profile's;
// the displays are reached through events only.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/library/actions/conditional.h"
#include "framework/actions/referencestring.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/xmlreader.h"
#include "framework/state/profile.h"

namespace orvel {

class XmlNode;

namespace actions {

// Nothing when one more does not fit the limit, or, with pay, when the price
// of amount (in 64 bits) is more than the tokens available.
class AddInventoryItem : public Action {
public:
    explicit AddInventoryItem(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString item_;
    uint32_t amount_ = 1;
    bool pay_ = false;
};

// Only when the item is held at least amount times (all: its whole count).
class RemoveInventoryItem : public Action {
public:
    explicit RemoveInventoryItem(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString item_;
    uint32_t amount_ = 1;
    bool compress_ = true;
    bool all_ = false;
};

// Pays (with pay) only once a replacement is sure to happen: the tokens event
// comes before the inventory event.
class ReplaceInventoryItem : public Action {
public:
    explicit ReplaceInventoryItem(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString current_;
    ValueString new_;
    bool groupReplace_ = false;
    bool pay_ = false;
    bool addIfNew_ = false;
};

// True when the charged item's charge_cost could be taken from its charge
// type; an unknown or uncharged item is false. The item's count stays.
class UseInventoryItem : public Conditional {
public:
    explicit UseInventoryItem(XmlNode* element);
    int Execute(const Context* context, void** state) override;

private:
    ValueString item_;
};

class FindItem : public Action {
public:
    explicit FindItem(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef item_;
};

// next_inventory_page (forward) and previous_inventory_page: posted to the
// displays of that name (every display for none).
class NextInventoryPage : public Action {
public:
    NextInventoryPage(XmlNode* element, bool forward);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
    bool IsForward() const { return forward_; }

private:
    ValueString name_;
    uint32_t slots_ = 0;
    bool toEnd_ = false;
    bool forward_;
};

// save_inventory_page (save) and restore_inventory_page.
class SaveInventoryPage : public Action {
public:
    SaveInventoryPage(XmlNode* element, bool save);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
    bool IsSaving() const { return save_; }

private:
    ValueString name_;
    bool save_;
};

// True when some display started the list for a shown item of the group.
class QueueInventoryActionList : public Conditional {
public:
    explicit QueueInventoryActionList(XmlNode* element);
    int Execute(const Context* context, void** state) override;

private:
    ActionListRef list_;
    ValueString group_;
};

class SetItemLimit : public Action {
public:
    explicit SetItemLimit(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString item_;
    uint32_t limit_ = 1;
};

class RestoreItemLimit : public Action {
public:
    explicit RestoreItemLimit(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString item_;
};

// The modifier (or, without one, the price attribute) replaces the item's
// price modifier in the slot's profile; nothing, logged, for an empty slot.
class ModifyInventoryItemPrice : public Action {
public:
    explicit ModifyInventoryItemPrice(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString item_;
    ValueModifier<float> modifier_;
    ProfileSelector slot_;
};

}  // namespace actions
}  // namespace orvel
