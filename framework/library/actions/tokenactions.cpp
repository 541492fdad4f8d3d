// The token and charge actions.
#include "framework/library/actions/tokenactions.h"

#include <algorithm>
#include <string>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "framework/actions/actionhelpers.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/assessment.h"
#include "framework/state/inventorysections.h"
#include "framework/state/resourceitems.h"
#include "framework/state/tokensections.h"

namespace orvel::actions {

namespace {

// A signed count as shown: 0 below 0.
uint32_t Shown(int64_t value) { return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 0xFFFFFFFFll)); }

// Gives null both when the slot has no profile and when that profile lacks the section, so callers
// need a single test. The cast relies on GetSection returning an object of the class whose typeId
// was asked for.
template <typename Section>
const Section* SectionOfSlot(const ProfileSelector& slot) {
    const Profile* profile = GetProfileBySlot(slot.GetIndex());
    return profile ? static_cast<const Section*>(profile->GetSection(Section::typeId)) : nullptr;
}

}  // namespace

// Groups digits in threes, so 1234567 reads 1,234,567. The append setting is written on each call,
// so a call without it also switches off what an earlier call on the same sprite switched on.
void ShowNumber(sprites::String* sprite, uint32_t value, bool append) {
    sprite->SetNumber(value, u",", 3, 1);
    sprite->SetShowKeyText(append);
}

// --- tokens ---

AddTokens::AddTokens(XmlNode* element, bool add) : amount_(UInt(element, "amount", 0)), add_(add) {
    // The type is only parsed here; it is evaluated against the context on each run. The amount is
    // read once and stays fixed, with 0 when the attribute is absent.
    type_.Parse(Attr(element, "type"));
}

// Without a token section the action finishes with nothing changed, so a list that contains it
// carries on.
int AddTokens::Execute(const Context* context, void**) {
    profilesections::Tokens* tokens = GetTokensSection();
    if (!tokens) return kActionDone;
    const std::string type = type_.Evaluate(Of(context));
    // The direction was fixed by the element name at registration, so one class serves both
    // add_tokens and remove_tokens.
    if (add_) {
        tokens->Add(amount_, type);
    } else {
        tokens->Subtract(amount_, type);
    }
    return kActionDone;
}

int MarkTokens::Execute(const Context*, void**) {
    // The arguments have the same form as those ResetTokensToMark passes when it has no type:
    // false and an empty string.
    if (profilesections::Tokens* tokens = GetTokensSection()) tokens->Mark(false, std::string());
    return kActionDone;
}

// Records whether the attribute is present, not whether it has text. An empty type attribute
// therefore resets the count of the empty type, while leaving the attribute out resets every type.
ResetTokensToMark::ResetTokensToMark(XmlNode* element) : hasType_(element && element->HasAttribute("type")) {
    type_.Parse(Attr(element, "type"));
}

int ResetTokensToMark::Execute(const Context* context, void**) {
    // The type is evaluated only if one was given; otherwise the empty string merely fills the
    // argument and false tells the section that no type was named.
    if (profilesections::Tokens* tokens = GetTokensSection())
        tokens->ResetToMark(hasType_, hasType_ ? type_.Evaluate(Of(context)) : std::string());
    return kActionDone;
}

SpendTokens::SpendTokens(XmlNode* element) : amount_(UInt(element, "amount", 0)) {}

int SpendTokens::Execute(const Context*, void**) {
    if (profilesections::Tokens* tokens = GetTokensSection()) tokens->Spend(amount_);
    return kActionDone;
}

// The yes-or-no attributes are folded into one flag word, while the price and type stay as
// expressions to be evaluated on each run.
SetNumberTokens::SetNumberTokens(XmlNode* element)
    : string_(RequiredAttribute(element, "string"), sprites::String::TypeId()),
      slot_(ProfileSelector::Parse(Attr(element, "slot"), true)) {
    itemPrice_.Parse(Attr(element, "item_price"));
    type_.Parse(Attr(element, "type"));
    // Clears the kModified default from the class declaration first; otherwise modified="false"
    // could not leave that bit out.
    flags_ = 0;
    // Presence decides here too, so an empty type attribute selects the count of the empty type
    // and not the sum of all.
    if (element && element->HasAttribute("type")) flags_ |= kType;
    if (Flag(element, "append", false)) flags_ |= kAppend;
    if (Flag(element, "total", false)) flags_ |= kTotal;
    if (Flag(element, "lifetime", false)) flags_ |= kLifetime;
    // The one flag that is on unless the element turns it off. An element with only append="true"
    // ends with 2 + 16 = 18.
    if (Flag(element, "modified", true)) flags_ |= kModified;
}

// Picks one number by precedence: item price, then one type's count, then total, then lifetime,
// then the count since the mark. A lookup that fails leaves the number at 0, and that 0 is still
// written to the sprite.
int SetNumberTokens::Execute(const Context* context, void**) {
    sprites::String* sprite = ResolveString(string_, Of(context));
    if (!sprite) return kActionDone;
    uint32_t number = 0;
    const std::string item = itemPrice_.Evaluate(Of(context));
    // Tests the evaluated text and not the attribute, so an item_price expression that comes out
    // empty falls through to the token counts.
    if (!item.empty()) {
        // The price is asked of the named slot's inventory, so it can differ between profiles; the
        // modified flag is passed on to that lookup.
        if (const auto* inventory = SectionOfSlot<profilesections::Inventory>(slot_))
            number = inventory->GetPrice(item, (flags_ & kModified) != 0);
    } else if (const auto* tokens = SectionOfSlot<profilesections::Tokens>(slot_)) {
        // A type takes precedence over total, which is then ignored; only lifetime still has an
        // effect within this branch.
        if (flags_ & kType) {
            const auto& types = tokens->GetTypes();
            // Uses find so that showing a type with no entry yet leaves the section unchanged and
            // the number at 0.
            auto it = types.find(type_.Evaluate(Of(context)));
            if (it != types.end()) {
                // The counts are read as signed 32-bit values and widened before subtracting, so
                // the difference cannot overflow: 2147483647 less a mark of -1 gives 2147483648.
                const int64_t total = static_cast<int32_t>(it->second.total);
                // With a total of 50 and a mark of 20 this shows 30, or 50 with lifetime. With a
                // total of 20 and a mark of 50 the difference is -30, which Shown turns into 0.
                number = Shown((flags_ & kLifetime) ? total : total - static_cast<int32_t>(it->second.marked));
            }
        } else if (flags_ & kTotal) {
            // Total is tested before lifetime, so an element that sets both shows the available
            // tokens.
            number = tokens->Available();
        } else if (flags_ & kLifetime) {
            number = Shown(tokens->Total());
        } else {
            // With 500 tokens in total and 350 marked, this shows 150.
            number = Shown(tokens->Total() - tokens->TotalMarked());
        }
    }
    // Reached from every branch once the sprite has resolved, so a failed lookup replaces an older
    // number with 0 instead of leaving it on screen.
    ShowNumber(sprite, number, (flags_ & kAppend) != 0);
    return kActionDone;
}

SetTokenDrops::SetTokenDrops(XmlNode* element) { drops_.Parse(RequiredAttribute(element, "drops")); }

int SetTokenDrops::Execute(const Context*, void**) {
    profilesections::QOLVAProfile* record = GetQOLVAProfileSection();
    // Unlike the other token actions here, this one logs a warning when its section is absent; it
    // still finishes normally.
    if (!record) {
        CV50::DebugLog(CV50::FormatArgs("Warning: set_token_drops: no active profile"));
        return kActionDone;
    }
    // The modifier is handed the stored value, so the new one can depend on the old. Reading and
    // writing must use the same record.
    record->SetTokenDrops(drops_.Apply(record->GetTokenDrops()));
    return kActionDone;
}

// --- charges ---

AddCharges::AddCharges(XmlNode* element, bool add)
    : Conditional(element, true), amount_(UInt(element, "amount", 0)), add_(add) {
    type_.Parse(Attr(element, "type"));
}

// The first run changes the count and picks a branch by the result; later runs only step the child
// that the branch left in state.
int AddCharges::Execute(const Context* context, void** state) {
    // Must come before the count is touched. Otherwise each further step of a branch that is still
    // running would add or remove the amount again.
    if (*state) return StepChildRun(state);
    profilesections::Charges* charges = GetChargesSection();
    // With no charge section neither branch runs, which differs from a false result.
    if (!charges) return kActionDone;
    const std::string type = type_.Evaluate(Of(context));
    // The section's answer, and not a separate reading of the count, decides the branch, so the
    // change and the test cannot disagree.
    const bool result = add_ ? charges->Add(amount_, type) : charges->Remove(amount_, type);
    return RunBranch(result, context, state);
}

// A missing max attribute gives a maximum of 0.
SetMaxCharges::SetMaxCharges(XmlNode* element) : max_(UInt(element, "max", 0)) { type_.Parse(Attr(element, "type")); }

int SetMaxCharges::Execute(const Context* context, void**) {
    if (profilesections::Charges* charges = GetChargesSection()) charges->SetMaximum(max_, type_.Evaluate(Of(context)));
    return kActionDone;
}

ClearCharges::ClearCharges(XmlNode* element) { type_.Parse(Attr(element, "type")); }

int ClearCharges::Execute(const Context* context, void**) {
    // Goes through SetCurrent for one evaluated type, so the other types keep their counts.
    if (profilesections::Charges* charges = GetChargesSection()) charges->SetCurrent(0, type_.Evaluate(Of(context)));
    return kActionDone;
}

int ClearAllCharges::Execute(const Context*, void**) {
    if (profilesections::Charges* charges = GetChargesSection()) charges->ClearAll();
    return kActionDone;
}

SetNumberCharges::SetNumberCharges(XmlNode* element)
    : string_(RequiredAttribute(element, "string"), sprites::String::TypeId()),
      slot_(ProfileSelector::Parse(Attr(element, "slot"), true)),
      append_(Flag(element, "append", false)) {
    itemCost_.Parse(Attr(element, "item_cost"));
    type_.Parse(Attr(element, "type"));
}

// An item cost takes precedence over a type's count, and the 0 from a failed lookup is still
// shown.
int SetNumberCharges::Execute(const Context* context, void**) {
    sprites::String* sprite = ResolveString(string_, Of(context));
    if (!sprite) return kActionDone;
    uint32_t number = 0;
    const std::string item = itemCost_.Evaluate(Of(context));
    if (!item.empty()) {
        // The cost comes from the item's definition and not from a profile, so the slot has no
        // influence on it, unlike the price in SetNumberTokens.
        if (const resourceitems::InventoryItem* resource = resourceitems::InventoryItem::Find(item))
            number = resource->GetChargeCost();
    } else if (const auto* charges = SectionOfSlot<profilesections::Charges>(slot_)) {
        number = charges->GetCurrent(type_.Evaluate(Of(context)));
    }
    ShowNumber(sprite, number, append_);
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    // The bool in the template argument reaches the constructor as its add parameter, which is how
    // two element names share one class.
    RegisterAction("add_tokens", &CreatePairedAction<AddTokens, true>);
    RegisterAction("remove_tokens", &CreatePairedAction<AddTokens, false>);
    RegisterAction("mark_tokens", &CreateActionOf<MarkTokens>);
    RegisterAction("reset_tokens_to_mark", &CreateActionOf<ResetTokensToMark>);
    RegisterAction("spend_tokens", &CreateActionOf<SpendTokens>);
    RegisterAction("set_number_tokens", &CreateActionOf<SetNumberTokens>);
    RegisterAction("set_token_drops", &CreateActionOf<SetTokenDrops>);
    RegisterAction("add_charges", &CreatePairedAction<AddCharges, true>);
    RegisterAction("remove_charages", &CreatePairedAction<AddCharges, false>);
    RegisterAction("set_max_charges", &CreateActionOf<SetMaxCharges>);
    RegisterAction("clear_charges", &CreateActionOf<ClearCharges>);
    RegisterAction("clear_all_charges", &CreateActionOf<ClearAllCharges>);
    RegisterAction("set_number_charges", &CreateActionOf<SetNumberCharges>);
}

// The variable exists for its initialiser: the comma expression runs the registration and then
// yields true. RegisterAction must therefore work during static initialisation, whatever the order
// of the source files.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
