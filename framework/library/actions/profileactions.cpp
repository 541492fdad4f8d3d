// The flag and profile actions.
#include "framework/library/actions/profileactions.h"

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/tstring.h"
#include "framework/actions/actionhelpers.h"
#include "framework/game/gameentry.h"
#include "framework/core/stringtable.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/profilestore.h"
#include "framework/state/sections.h"

namespace orvel::actions {

namespace {

// Empty: the selected profile, as for every action here but select_profile.
ProfileSelector Slot(XmlNode* element, bool emptyMeansActive = false) {
    return ProfileSelector::Parse(Attr(element, "slot"), emptyMeansActive);
}

// A marker for the run state of load_profile and save_profile: it owns nothing.
char gRunMarker;

// Returns null after logging when no profile is active, so each caller tests the pointer and its
// run becomes a no-op. The element name serves only the log line.
profilesections::Flags* FlagsOrLog(const char* element) {
    profilesections::Flags* flags = GetFlagsSection();
    if (!flags) CV50::DebugLog(CV50::FormatArgs("Warning: %s: no active profile", element));
    return flags;
}

}  // namespace

// The key wins whenever it evaluates to text; the sprite is resolved only for an empty key. A
// resolved sprite with no text still returns true, with an empty name, so callers must not take
// true to mean a non-empty name.
bool BuildProfileName(const ValueString& key, const ObjectRef& string, const Context& context, std::u16string& out) {
    // Cleared before the sources are tried, so a false return leaves an empty name and not the
    // caller's old text. NewProfile relies on this when it ignores the result.
    out.clear();
    std::string scratch;
    const std::string_view keyText = key.View(context, scratch);
    if (!keyText.empty()) {
        // A string_view need not end in a null character, so it is copied into a std::string
        // before c_str() is taken.
        out = StringTable::Instance().Get(CV50::TString(std::string(keyText).c_str())).text;
    } else if (sprites::String* sprite = ResolveString(string, context)) {
        sprite->GetEnteredText(out);
    } else {
        return false;
    }
    const size_t last = out.find_last_not_of(u" \t");
    // For "Ann" followed by two spaces, last is 2 and everything from index 3 is erased. For
    // blanks only, last is npos; without the check, npos + 1 would wrap to 0 and erase the whole
    // name.
    if (last != std::u16string::npos) out.erase(last + 1);
    return true;
}

// --- flags ---

SetFlag::SetFlag(XmlNode* element, bool set) : set_(set) { flag_.Parse(RequiredAttribute(element, "flag")); }

int SetFlag::Execute(const Context* context, void**) {
    std::string scratch;
    // The view may point into scratch, so scratch has to live as long as name is used.
    const std::string_view name = flag_.View(Of(context), scratch);
    if (name.empty()) return kActionDone;  // the empty name is never set
    // One class serves both elements, so set_ picks the name for the log as well as the operation.
    if (profilesections::Flags* flags = FlagsOrLog(set_ ? "set_flag" : "clear_flag")) {
        if (set_) {
            flags->Set(std::string(name));
        } else {
            flags->Clear(name);
        }
    }
    return kActionDone;
}

QueueFlag::QueueFlag(XmlNode* element) { flag_.Parse(RequiredAttribute(element, "flag")); }

int QueueFlag::Execute(const Context* context, void**) {
    std::string name = flag_.Evaluate(Of(context));
    // Leaves before the profile lookup, so an empty flag name logs no warning about a missing
    // profile.
    if (name.empty()) return kActionDone;
    if (profilesections::Flags* flags = FlagsOrLog("queue_flag")) flags->Queue(name);
    return kActionDone;
}

CommitFlagQueue::CommitFlagQueue(XmlNode*, bool commit) : commit_(commit) {}

int CommitFlagQueue::Execute(const Context*, void**) {
    if (profilesections::Flags* flags = FlagsOrLog(commit_ ? "commit_flag_queue" : "clear_flag_queue")) {
        if (commit_) {
            flags->CommitQueue();
        } else {
            flags->DiscardQueue();
        }
    }
    return kActionDone;
}

// --- profiles ---

NewProfile::NewProfile(XmlNode* element)
    : string_(Attr(element, "string"), sprites::String::TypeId()),
      key_(Attr(element, "key")),
      slot_(Slot(element)),
      thenSelect_(Flag(element, "then_select", true)),
      firstAvailable_(Flag(element, "first_available", false)) {}

int NewProfile::Execute(const Context* context, void**) {
    // With first_available the slot attribute is not consulted. The slot is worked out once and
    // kept: after CreateProfile has filled it, a second search for a free slot could not return
    // it, and the activation below would miss the new profile.
    const int32_t slot = firstAvailable_ ? FirstFreeProfileSlot() : slot_.GetIndex();
    if (GetProfileBySlot(slot)) {
        // A second profile of a slot would share its stored record; the guest's is never stored.
        if (slot < 0) {
            CV50::DebugLog("Warning: new_profile: the guest already has a profile");
        } else {
            // Slots count from 0 in code and from 1 in the log: index 0 is reported as slot 1.
            CV50::DebugLog(CV50::FormatArgs("Warning: new_profile: slot %d already holds a profile", slot + 1));
        }
    } else {
        std::u16string name;
        BuildProfileName(key_, string_, Of(context), name);  // no text source: the empty name
        CreateProfile(slot, name);
    }
    // Inside this namespace the plain name means the action class, so orvel:: is needed to reach
    // the profile function. The same holds for the qualified calls in the actions below.
    if (thenSelect_) orvel::ActivateProfile(slot);
    return kActionDone;
}

RenameProfile::RenameProfile(XmlNode* element)
    : string_(Attr(element, "string"), sprites::String::TypeId()), key_(Attr(element, "key")), slot_(Slot(element)) {}

int RenameProfile::Execute(const Context* context, void**) {
    std::u16string name;
    // Only a missing source stops the rename; a string sprite whose text is empty passes this
    // check and its empty name is handed on.
    if (!BuildProfileName(key_, string_, Of(context), name)) {
        CV50::DebugLog(CV50::FormatArgs("Warning: rename_profile: no key and no string sprite; the name stays"));
        return kActionDone;
    }
    orvel::RenameProfile(slot_.GetIndex(), name);
    return kActionDone;
}

ResetProfile::ResetProfile(XmlNode* element) : slot_(Slot(element)) {}

int ResetProfile::Execute(const Context*, void**) {
    orvel::ResetProfile(slot_.GetIndex());
    return kActionDone;
}

// Empty means the active profile here, since defaulting to the selected one would select what is
// already selected.
SelectProfile::SelectProfile(XmlNode* element) : slot_(Slot(element, true)) {}

int SelectProfile::Execute(const Context*, void**) {
    orvel::SelectProfile(slot_.GetIndex());
    return kActionDone;
}

ActivateProfile::ActivateProfile(XmlNode* element) : slot_(Slot(element)) {}

int ActivateProfile::Execute(const Context*, void**) {
    orvel::ActivateProfile(slot_.GetIndex());
    return kActionDone;
}

DeleteProfile::DeleteProfile(XmlNode* element) : slot_(Slot(element)), compress_(Flag(element, "compress", false)) {}

int DeleteProfile::Execute(const Context*, void**) {
    orvel::DeleteProfile(slot_.GetIndex(), compress_);
    return kActionDone;
}

int CompressProfileSlots::Execute(const Context*, void**) {
    orvel::CompressProfileSlots();
    return kActionDone;
}

// A null state marks the first call, which starts the load; later calls only poll it. The state
// returns to null before the action finishes, so a following run starts a new load.
int LoadProfile::Execute(const Context*, void** state) {
    if (!*state) {
        // When no load starts, the action finishes at once and the state stays null.
        if (!LoadProfiles()) return kActionDone;
        *state = &gRunMarker;
        return kActionWait;
    }
    if (IsProfileLoadInProgress()) return kActionWait;
    *state = nullptr;
    return kActionDone;
}

// The first call starts the save and each later call carries it one step further. If SaveProfiles
// returns true and ContinueSaveProfiles then returns true and false, three calls give wait, wait,
// done. A false from SaveProfiles falls through to the reset and finishes within the first call.
// Either way the action ends without telling whether the save succeeded.
int SaveProfile::Execute(const Context*, void** state) {
    if (!*state) {
        *state = &gRunMarker;
        if (SaveProfiles()) return kActionWait;
    } else if (ContinueSaveProfiles()) {
        return kActionWait;
    }
    *state = nullptr;
    return kActionDone;
}

SetSaveProblemString::SetSaveProblemString(XmlNode* element)
    : string_(RequiredAttribute(element, "string"), sprites::String::TypeId()) {}

int SetSaveProblemString::Execute(const Context* context, void**) {
    sprites::String* sprite = ResolveString(string_, Of(context));
    if (!sprite) return kActionDone;
    const std::string problem = ProgressSaveProblem();
    // Widens byte by byte, one UTF-16 unit for each char, which is right only for plain ASCII
    // text.
    sprite->SetText(std::u16string(problem.begin(), problem.end()));
    sprite->SetShowKeyText(true);
    return kActionDone;
}

SetProfileName::SetProfileName(XmlNode* element)
    : string_(RequiredAttribute(element, "string"), sprites::String::TypeId()),
      slot_(Slot(element)),
      append_(Flag(element, "append", false)) {}

int SetProfileName::Execute(const Context* context, void**) {
    sprites::String* sprite = ResolveString(string_, Of(context));
    if (!sprite) return kActionDone;
    const Profile* profile = GetProfileBySlot(slot_.GetIndex());
    // An unused slot and a profile with an empty name give the same result from here on.
    const std::u16string name = profile ? profile->GetName() : std::u16string();
    // Typed text: the layout hands every text to the engine with "<" and "\"
    // escaped, so the name is shown as typed and never read as markup.
    sprite->SetText(name);
    // For the name "Ann", append shows the sprite's own text and then Ann, while without append
    // only Ann appears. An empty name brings the own text back whatever append says, so the sprite
    // does not go blank.
    sprite->SetShowKeyText(append_ || name.empty());
    return kActionDone;
}

AddAward::AddAward(XmlNode* element) : modeSpecific_(Flag(element, "mode_specific", false)) {
    name_.Parse(RequiredAttribute(element, "name"));
}

int AddAward::Execute(const Context* context, void**) {
    const std::string name = name_.Evaluate(Of(context));
    if (name.empty()) return kActionDone;
    AwardMedal(CV50::TString(name.c_str()), modeSpecific_);
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    // The bool template argument tells the paired elements apart; it has to agree with the names
    // that SetFlag and CommitFlagQueue log.
    RegisterAction("set_flag", &CreatePairedAction<SetFlag, true>);
    RegisterAction("clear_flag", &CreatePairedAction<SetFlag, false>);
    RegisterAction("queue_flag", &CreateActionOf<QueueFlag>);
    RegisterAction("commit_flag_queue", &CreatePairedAction<CommitFlagQueue, true>);
    RegisterAction("clear_flag_queue", &CreatePairedAction<CommitFlagQueue, false>);
    RegisterAction("new_profile", &CreateActionOf<NewProfile>);
    RegisterAction("rename_profile", &CreateActionOf<RenameProfile>);
    RegisterAction("reset_profile", &CreateActionOf<ResetProfile>);
    RegisterAction("select_profile", &CreateActionOf<SelectProfile>);
    RegisterAction("activate_profile", &CreateActionOf<ActivateProfile>);
    RegisterAction("delete_profile", &CreateActionOf<DeleteProfile>);
    RegisterAction("compress_profile_slots", &CreateActionOf<CompressProfileSlots>);
    RegisterAction("load_profile", &CreateActionOf<LoadProfile>);
    RegisterAction("save_profile", &CreateActionOf<SaveProfile>);
    RegisterAction("set_profile_name", &CreateActionOf<SetProfileName>);
    RegisterAction("add_award", &CreateActionOf<AddAward>);
    RegisterAction("set_save_problem_string", &CreateActionOf<SetSaveProblemString>);
}

// The comma expression runs the registration for its side effect, and true merely gives the
// constant a value.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
