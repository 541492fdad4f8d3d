// The inventory actions.
#include "framework/library/actions/inventoryactions.h"

#include <algorithm>
#include <string>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/tstring.h"
#include "framework/actions/actionhelpers.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/state/inventorysections.h"
#include "framework/state/itemlist.h"
#include "framework/state/resourceitems.h"
#include "framework/state/tokensections.h"

namespace orvel::actions {

namespace {

using resourceitems::InventoryItem;

// Looks for an entry with exactly this name. This is not the same as asking for a count, which
// cannot tell an absent item from a listed one with a count of 0.
bool Holds(const profilesections::Inventory& inventory, const std::string& name) {
    const auto& items = inventory.GetItems();
    return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.name == name; });
}

// Spends cost when that many tokens are available; false (nothing spent) otherwise.
bool Pay(uint64_t cost) {
    profilesections::Tokens* tokens = GetTokensSection();
    // Without a tokens section 0 tokens are available, so a cost of 0 still succeeds and a higher
    // one fails.
    const uint64_t available = tokens ? tokens->Available() : 0;
    // The comparison has to come before the cast below. With 100 tokens a cost of 4294967297 is
    // refused here, while cut to 32 bits it would be 1 and pass.
    if (available < cost) return false;
    if (tokens && cost != 0) tokens->Spend(static_cast<uint32_t>(cost));
    return true;
}

}  // namespace

AddInventoryItem::AddInventoryItem(XmlNode* element)
    : amount_(UInt(element, "amount", 1)), pay_(Flag(element, "pay", false)) {
    item_.Parse(RequiredAttribute(element, "item"));
}

int AddInventoryItem::Execute(const Context* context, void**) {
    profilesections::Inventory* inventory = GetInventorySection();
    const std::string item = item_.Evaluate(Of(context));
    // The tests that can turn the item down stand before the payment, because tokens once spent
    // are not given back here. An empty name is refused as well.
    if (!inventory || item.empty() || !inventory->CanAdd(item, 1)) return kActionDone;
    // In 64 bits: price times amount may pass four billion.
    if (pay_ && !Pay(uint64_t(inventory->GetPrice(item, true)) * amount_)) return kActionDone;
    // Reached only when no payment was asked for or it went through, so a purchase that cannot be
    // afforded adds nothing, not a smaller amount.
    inventory->Add(item, amount_);
    return kActionDone;
}

RemoveInventoryItem::RemoveInventoryItem(XmlNode* element)
    : amount_(UInt(element, "amount", 1)),
      compress_(Flag(element, "compress", true)),
      all_(Flag(element, "all", false)) {
    item_.Parse(RequiredAttribute(element, "item"));
}

int RemoveInventoryItem::Execute(const Context* context, void**) {
    profilesections::Inventory* inventory = GetInventorySection();
    if (!inventory) return kActionDone;
    const std::string item = item_.Evaluate(Of(context));
    const uint32_t held = inventory->GetCount(item, false);
    // With all, the amount attribute is ignored and the whole count goes.
    const uint32_t amount = all_ ? held : amount_;
    // It is the full amount or nothing: with 3 held, an amount of 5 removes none, while all
    // removes 3. An amount of 0 passes the count test for any item, so Holds is what stops a name
    // that is not in the inventory.
    if (!Holds(*inventory, item) || held < amount || (all_ && held == 0)) return kActionDone;
    inventory->Remove(item, amount, compress_);
    return kActionDone;
}

ReplaceInventoryItem::ReplaceInventoryItem(XmlNode* element)
    : groupReplace_(Flag(element, "group_replace", false)),
      pay_(Flag(element, "pay", false)),
      addIfNew_(Flag(element, "add_if_new", false)) {
    // current may be left out: group_replace works it out from the new item, and add_if_new
    // accepts an empty one.
    current_.Parse(Attr(element, "current"));
    new_.Parse(Attr(element, "new"));
}

int ReplaceInventoryItem::Execute(const Context* context, void**) {
    profilesections::Inventory* inventory = GetInventorySection();
    if (!inventory) return kActionDone;
    std::string current = current_.Evaluate(Of(context));
    const std::string replacement = new_.Evaluate(Of(context));
    if (groupReplace_) {
        // The group is that of the new item. If it has one, the result of the search replaces
        // whatever current said, and an empty result then counts as new for add_if_new. If it has
        // none, the attribute's value stands.
        const std::string& group = InventoryItem::GroupOf(replacement);
        if (!group.empty()) current = inventory->FindItemInGroup(group);
    }
    // Test first: a current that is not held must not take the tokens.
    const bool happens = (addIfNew_ && current.empty()) || Holds(*inventory, current);
    // add_if_new helps only when current is empty. A current that is named but not held ends the
    // action with or without it.
    if (!happens) return kActionDone;
    // The price is for a single item, as there is no amount here. Payment is the last thing that
    // can refuse, so once the tokens are taken the replacement follows.
    if (pay_ && !Pay(inventory->GetPrice(replacement, true))) return kActionDone;
    inventory->Replace(current, replacement, addIfNew_, true);
    return kActionDone;
}

UseInventoryItem::UseInventoryItem(XmlNode* element) : Conditional(element, true) {
    item_.Parse(RequiredAttribute(element, "item"));
}

int UseInventoryItem::Execute(const Context* context, void** state) {
    // Steps the branch chosen earlier. Without this return each further call would take the charge
    // again.
    if (*state) return StepChildRun(state);
    bool used = false;
    const InventoryItem* resource = InventoryItem::Find(item_.Evaluate(Of(context)));
    // The false branch covers an unknown item, one that is not charged, a missing charges section
    // and a removal that was refused.
    if (resource && resource->IsCharged()) {
        if (profilesections::Charges* charges = GetChargesSection())
            used = charges->Remove(resource->GetChargeCost(), resource->GetChargeType());
    }
    return RunBranch(used, context, state);
}

FindItem::FindItem(XmlNode* element) : item_(Attr(element, "item")) {}

int FindItem::Execute(const Context* context, void**) {
    profilesections::ItemList* list = GetItemListSection();
    // An empty reference names the context's sprite.
    Sprite* sprite = item_.Resolve(Of(context));
    if (list && sprite) list->FindItem(sprite);
    return kActionDone;
}

// The direction is fixed by the registered name and also picks the attribute to read:
// next_inventory_page looks at end, previous_inventory_page at start. The other one is ignored.
NextInventoryPage::NextInventoryPage(XmlNode* element, bool forward)
    : slots_(UInt(element, "slots", 0)), toEnd_(Flag(element, forward ? "end" : "start", false)), forward_(forward) {
    name_.Parse(Attr(element, "name"));
}

int NextInventoryPage::Execute(const Context* context, void**) {
    const std::string name = name_.Evaluate(Of(context));
    // -1: as far as the display goes.
    const int count = toEnd_ ? -1 : static_cast<int>(slots_);
    // The action moves no page itself; it posts the count, the name and the direction. With slots
    // at 4 the count is 4, and with end or start set it is -1 whatever slots says.
    EventInventoryPage::Post(EventInventoryPageArgListType(count, CV50::TString(name.c_str()), forward_));
    return kActionDone;
}

SaveInventoryPage::SaveInventoryPage(XmlNode* element, bool save) : save_(save) { name_.Parse(Attr(element, "name")); }

int SaveInventoryPage::Execute(const Context* context, void**) {
    const std::string name = name_.Evaluate(Of(context));
    // Saving and restoring share one event, and the first argument tells them apart.
    EventSaveRestoreInventoryPage::Post(EventSaveRestoreInventoryPageArgListType(save_, CV50::TString(name.c_str())));
    return kActionDone;
}

QueueInventoryActionList::QueueInventoryActionList(XmlNode* element)
    : Conditional(element, true), list_(Attr(element, "action_list"), false) {
    group_.Parse(Attr(element, "inventory_group"));
}

int QueueInventoryActionList::Execute(const Context* context, void** state) {
    if (*state) return StepChildRun(state);
    // The handlers report back through a pointer to this variable. It stays 0 when the list does
    // not resolve or no handler writes to it, and the false branch runs.
    int started = 0;
    if (SharedPtr<ActionList> list = list_.IsEmpty() ? SharedPtr<ActionList>() : list_.Resolve(Of(context))) {
        const std::string group = group_.Evaluate(Of(context));
        // This must be Fire, not the Post of the page actions: the event carries the address of a
        // local, so handlers have to be done before the function returns, and the result is read
        // right after.
        EventQueueInventoryActionList::Fire(
            EventQueueInventoryActionListArgListType(CV50::TString(group.c_str()), list, &started));
    }
    return RunBranch(started != 0, context, state);
}

// An element without a limit attribute sets a limit of 1, not an unlimited count.
SetItemLimit::SetItemLimit(XmlNode* element) : limit_(UInt(element, "limit", 1)) {
    item_.Parse(RequiredAttribute(element, "item"));
}

int SetItemLimit::Execute(const Context* context, void**) {
    SetInventoryItemLimit(item_.Evaluate(Of(context)), limit_);
    return kActionDone;
}

RestoreItemLimit::RestoreItemLimit(XmlNode* element) { item_.Parse(RequiredAttribute(element, "item")); }

int RestoreItemLimit::Execute(const Context* context, void**) {
    RestoreInventoryItemLimit(item_.Evaluate(Of(context)));
    return kActionDone;
}

// The price text comes from modifier when that attribute is present, even if it is empty, and from
// price otherwise.
ModifyInventoryItemPrice::ModifyInventoryItemPrice(XmlNode* element)
    : slot_(ProfileSelector::Parse(Attr(element, "slot"), true)) {
    item_.Parse(RequiredAttribute(element, "item"));
    // reset is read by the data but changes nothing: a new modifier replaces the old one anyway.
    modifier_.Parse(element && element->HasAttribute("modifier") ? Attr(element, "modifier") : Attr(element, "price"));
}

int ModifyInventoryItemPrice::Execute(const Context* context, void**) {
    const std::string item = item_.Evaluate(Of(context));
    if (item.empty()) return kActionDone;
    Profile* profile = GetProfileBySlot(slot_.GetIndex());
    // The section is taken from the chosen slot's profile, not through GetInventorySection as in
    // the other actions. The static_cast has no check at run time; it holds because the section is
    // asked for by the type id of Inventory itself.
    auto* inventory =
        profile ? static_cast<profilesections::Inventory*>(profile->GetSection(profilesections::Inventory::typeId))
                : nullptr;
    // A slot without a profile and a profile without an inventory section both end here, with the
    // same warning.
    if (!inventory) {
        // The index counts from 0 and the message from 1, so index 0 is reported as slot 1.
        CV50::DebugLog(
            CV50::FormatArgs("Warning: modify_inventory_item_price: no profile in slot %d", slot_.GetIndex() + 1));
        return kActionDone;
    }
    // The modifier is handed over as parsed and is not evaluated here, unlike the item name, which
    // is fixed for this run.
    inventory->SetPriceModifier(item, modifier_);
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("add_inventory_item", &CreateActionOf<AddInventoryItem>);
    RegisterAction("remove_inventory_item", &CreateActionOf<RemoveInventoryItem>);
    RegisterAction("replace_inventory_item", &CreateActionOf<ReplaceInventoryItem>);
    RegisterAction("use_inventory_item", &CreateActionOf<UseInventoryItem>);
    RegisterAction("find_item", &CreateActionOf<FindItem>);
    // The template argument becomes the constructor's flag: forward for the page pair, save for
    // the pair after it.
    RegisterAction("next_inventory_page", &CreatePairedAction<NextInventoryPage, true>);
    RegisterAction("previous_inventory_page", &CreatePairedAction<NextInventoryPage, false>);
    RegisterAction("save_inventory_page", &CreatePairedAction<SaveInventoryPage, true>);
    RegisterAction("restore_inventory_page", &CreatePairedAction<SaveInventoryPage, false>);
    RegisterAction("queue_inventory_action_list", &CreateActionOf<QueueInventoryActionList>);
    RegisterAction("set_item_limit", &CreateActionOf<SetItemLimit>);
    RegisterAction("restore_item_limit", &CreateActionOf<RestoreItemLimit>);
    RegisterAction("modify_inventory_item_price", &CreateActionOf<ModifyInventoryItemPrice>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
