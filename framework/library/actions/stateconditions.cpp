// The conditions on the player's progress.
#include "framework/library/actions/stateconditions.h"

#include <string>

#include "framework/actions/actionhelpers.h"
#include "framework/core/events.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/xmlreader.h"
#include "framework/state/inventorysections.h"
#include "framework/state/itemlist.h"
#include "framework/state/levels.h"
#include "framework/state/tokensections.h"

namespace orvel::actions {

// Answers yes-or-no questions about the player's progress. The constructors read the attributes
// once; each Test evaluates its value strings or references in the current context, asks a profile
// section and writes the answer to holds, except that IfFoundAllInView puts the question to event
// listeners. Test returns true on every path here, even when a section is missing, so the answer
// travels in holds alone. Nothing is kept from one run to the next.
IfCanAddInventoryItem::IfCanAddInventoryItem(XmlNode* element) : SceneCondition(element) {
    item_.Parse(Attr(element, "item"));
}

bool IfCanAddInventoryItem::Test(const Context& context, bool& holds) {
    const profilesections::Inventory* inventory = GetInventorySection();
    // The null check comes first, so without an inventory the item is not even evaluated.
    holds = inventory != nullptr && inventory->CanAdd(item_.Evaluate(context), 1);
    return true;
}

IfHasInventoryItem::IfHasInventoryItem(XmlNode* element)
    : SceneCondition(element), amount_(UInt(element, "amount", 1)) {
    item_.Parse(Attr(element, "item"));
    group_.Parse(Attr(element, "group"));
}

bool IfHasInventoryItem::Test(const Context& context, bool& holds) {
    holds = false;
    const profilesections::Inventory* inventory = GetInventorySection();
    if (!inventory) return true;
    const std::string item = item_.Evaluate(context);
    // An item name wins over the group. With amount 3, a group holding two of one item and one of
    // another fails, because no single item reaches 3.
    holds = item.empty() ? inventory->HasItemInGroup(group_.Evaluate(context), amount_)
                         : inventory->GetCount(item, false) >= amount_;
    return true;
}

IfHasPriceModifier::IfHasPriceModifier(XmlNode* element) : SceneCondition(element) {
    item_.Parse(RequiredAttribute(element, "item"));
    // Only a missing attribute becomes "any"; one that is present but empty stays empty and is
    // compared as it is.
    operation_.Parse(element && element->HasAttribute("operation") ? Attr(element, "operation") : "any");
}

bool IfHasPriceModifier::Test(const Context& context, bool& holds) {
    holds = false;
    const profilesections::Inventory* inventory = GetInventorySection();
    if (!inventory) return true;
    const ValueModifier<float> modifier = inventory->GetPriceModifier(item_.Evaluate(context));
    // Must come before the operator test, or "any" would hold for an item that has no modifier at
    // all.
    if (modifier.IsNone()) return true;
    const std::string operation = operation_.Evaluate(context);
    // The whole operator text has to match: "*" does not match a modifier whose operator is "*-".
    holds = operation == "any" || operation == ModifierOperatorText(modifier.GetOperation());
    return true;
}

// hasType_ records that the attribute is present, not that it has text, so an empty type still
// asks for one type's total and not for all available tokens.
IfHasTokens::IfHasTokens(XmlNode* element)
    : SceneCondition(element),
      amount_(UInt(element, "amount", 0)),
      hasType_(element && element->HasAttribute("type")),
      modified_(element ? element->GetBool("modified", true) : true) {
    type_.Parse(Attr(element, "type"));
    item_.Parse(Attr(element, "inventory_item"));
}

bool IfHasTokens::Test(const Context& context, bool& holds) {
    holds = false;
    const profilesections::Tokens* tokens = GetTokensSection();
    if (!tokens) return true;
    // Signed: a type taken below 0 has fewer than any amount (and no entry is made).
    const int64_t available =
        hasType_ ? int64_t(tokens->FindTotal(type_.Evaluate(context))) : int64_t(tokens->Available());
    // Signed like the total above: -2 tokens against amount 0 gives false, where an unsigned
    // comparison would turn -2 into a huge number and hold.
    int64_t needed = amount_;
    const std::string item = item_.Evaluate(context);
    // The price replaces amount, it is not added to it. Without an inventory section the price
    // counts as 0.
    if (!item.empty()) {
        const profilesections::Inventory* inventory = GetInventorySection();
        needed = inventory ? inventory->GetPrice(item, modified_) : 0;
    }
    holds = available >= needed;
    return true;
}

IfHasCharges::IfHasCharges(XmlNode* element) : SceneCondition(element), amount_(UInt(element, "amount", 0)) {
    type_.Parse(Attr(element, "type"));
}

bool IfHasCharges::Test(const Context& context, bool& holds) {
    const profilesections::Charges* charges = GetChargesSection();
    // A missing section answers false before the type is evaluated.
    holds = charges != nullptr && charges->GetCurrent(type_.Evaluate(context)) >= amount_;
    return true;
}

IfLevelComplete::IfLevelComplete(XmlNode* element)
    : SceneCondition(element), index_(UInt(element, "index", 0)), hasName_(element && element->HasAttribute("name")) {
    name_.Parse(Attr(element, "name"));
}

bool IfLevelComplete::Test(const Context& context, bool& holds) {
    holds = false;
    const profilesections::Levels* levels = GetLevelsSection();
    if (!levels) return true;
    uint32_t index = index_;
    // A name attribute wins over index, even when both are given.
    if (hasName_) {
        const int32_t found = FindLevelIndex(name_.Evaluate(context));
        // Has to return before the cast: -1 would become level index 4294967295.
        if (found < 0) return true;
        index = static_cast<uint32_t>(found);
    }
    holds = levels->IsPassed(index);
    return true;
}

IfFoundItem::IfFoundItem(XmlNode* element) : SceneCondition(element), sprite_(Attr(element, "sprite")) {}

bool IfFoundItem::Test(const Context& context, bool& holds) {
    const profilesections::ItemList* list = GetItemListSection();
    holds = list != nullptr && list->IsFoundItem(sprite_.Resolve(context));
    return true;
}

bool IfFoundAllInView::Test(const Context&, bool& holds) {
    // Starts as true and stays so unless a listener writes false through the pointer. It is a
    // local, so listeners must answer before Fire returns and must not keep the pointer.
    bool answer = true;
    EventFoundAllInView::Fire(EventFoundAllInViewArgListType(&answer));
    holds = answer;
    return true;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("if_can_add_inventory_item", &CreateActionOf<IfCanAddInventoryItem>);
    RegisterAction("if_has_inventory_item", &CreateActionOf<IfHasInventoryItem>);
    RegisterAction("if_has_price_modifier", &CreateActionOf<IfHasPriceModifier>);
    RegisterAction("if_has_tokens", &CreateActionOf<IfHasTokens>);
    RegisterAction("if_has_charges", &CreateActionOf<IfHasCharges>);
    RegisterAction("if_level_complete", &CreateActionOf<IfLevelComplete>);
    RegisterAction("if_found_item", &CreateActionOf<IfFoundItem>);
    RegisterAction("if_found_all_in_view", &CreateActionOf<IfFoundAllInView>);
}

// Initialising this constant is what makes the registrations run.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
