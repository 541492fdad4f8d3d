// The conditions on flags, profiles and medals.
#include "framework/library/actions/profileconditions.h"

#include <string>

#include "engine/foundation/tstring.h"
#include "framework/actions/actionhelpers.h"
#include "framework/game/gameentry.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/profilestore.h"
#include "framework/state/sections.h"

namespace orvel::actions {

// These conditions ask about flags, profiles, unsaved progress and medals. Each constructor reads
// its attributes once, and Test looks at the profile or game state anew on each run. Test puts its
// answer in holds and returns true; the one false return, in the by-name profile test, ends the
// action with neither branch run. RegisterElements ties the element names to the classes during
// static initialisation.
IfFlag::IfFlag(XmlNode* element) : SceneCondition(element) { flag_.Parse(RequiredAttribute(element, "flag")); }

bool IfFlag::Test(const Context& context, bool& holds) {
    std::string scratch;
    holds = HasActiveFlag(flag_.View(context, scratch));
    return true;
}

IfHasProfile::IfHasProfile(XmlNode* element)
    : SceneCondition(element),
      string_(Attr(element, "string"), sprites::String::TypeId()),
      slot_(ProfileSelector::Parse(Attr(element, "slot"), true)),
      byName_(element && element->HasAttribute("string")),
      ignoreSelected_(element && element->GetBool("ignore_selected", false)) {}

bool IfHasProfile::Test(const Context& context, bool& holds) {
    if (!byName_) {
        // With exactly one profile in the list this is false, with two it is true. Only a slot
        // number asks about a particular profile.
        holds = slot_.value == ProfileSelector::kActive || slot_.value == ProfileSelector::kSelected
                    ? GetProfileList().size() > 1
                    : GetProfileBySlot(slot_.value) != nullptr;
        return true;
    }
    Sprite* sprite = string_.ResolveTyped(context);
    // The type id is checked because the static_cast below relies on it. Returning false here runs
    // no branch at all, which differs from the false branch that an unmatched name gets.
    if (!sprite || sprite->GetTypeId() != sprites::String::TypeId()) return false;
    std::u16string name;
    static_cast<sprites::String*>(sprite)->GetText(name);
    holds = false;
    for (const Profile* profile : GetProfileList()) {
        if (profile->GetName() != name) continue;
        // Skipping does not end the search: another slot may bear the same name, and that profile
        // still makes the condition hold.
        if (ignoreSelected_ && profile->GetSlot() == GetSelectedProfileIndex()) continue;
        holds = true;
        break;
    }
    return true;
}

IfProfileIndex::IfProfileIndex(XmlNode* element, bool selected) : SceneCondition(element), selected_(selected) {
    if (element) element->ReadUInt("slot", slot_, 0);
}

bool IfProfileIndex::Test(const Context&, bool& holds) {
    const int32_t index = selected_ ? GetSelectedProfileIndex() : GetActiveProfileIndex();
    // The index counts from 0 and slot_ from 1, so index 0 matches slot 1. An index of -1 gives 0,
    // the value slot_ has when the attribute is left out.
    holds = slot_ == static_cast<uint32_t>(index + 1);
    return true;
}

bool IfProgressUnsaved::Test(const Context&, bool& holds) {
    holds = !ProgressSaveProblem().empty();
    return true;
}

IfHasAward::IfHasAward(XmlNode* element) : SceneCondition(element) {
    award_.Parse(RequiredAttribute(element, "award"));
    mode_.Parse(Attr(element, "mode"));
}

bool IfHasAward::Test(const Context& context, bool& holds) {
    const std::string award = award_.Evaluate(context);
    const std::string mode = mode_.Evaluate(context);
    // The mode is evaluated on each test, so "(current)" may also come out of an evaluated value.
    // Any other text, the empty one included, is passed on as it is.
    holds = HasMedal(CV50::TString(award.c_str()), mode == "(current)" ? GetGameMode() : CV50::TString(mode.c_str()));
    return true;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("if_flag", &CreateActionOf<IfFlag>);
    RegisterAction("if_has_profile", &CreateActionOf<IfHasProfile>);
    RegisterAction("if_profile_active", &CreatePairedAction<IfProfileIndex, false>);
    RegisterAction("if_profile_selected", &CreatePairedAction<IfProfileIndex, true>);
    RegisterAction("if_progress_unsaved", &CreateActionOf<IfProgressUnsaved>);
    RegisterAction("if_has_award", &CreateActionOf<IfHasAward>);
}

// The comma expression calls RegisterElements and yields true; without this constant nothing would
// register the elements.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
