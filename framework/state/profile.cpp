/*
 * Owns the profiles and runs their life: creating, activating, renaming, deleting, loading and
 * saving. The guest, slot -1, is created first and sits at the front of the list; the active and
 * selected profiles are remembered by slot number, not by list position. A save may span frames:
 * SaveProfiles starts it and ContinueSaveProfiles carries it on until the writes and the commit
 * are through. While a load or save runs, calls that would change the list or a profile are
 * refused. Each profile owns one section per registered type, and solve block notices are passed
 * to the active profile's sections.
 */
#include "framework/state/profile.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "engine/foundation/log.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/core/xmlwriter.h"
#include "framework/state/profilesection.h"
#include "framework/state/profilestore.h"

namespace orvel {

namespace {

// Owns the profiles. Pointers handed out by the lookups die when a profile is deleted, the
// profiles are loaded again or the module shuts down.
std::vector<Profile*> gProfiles;
// Holds a slot despite the name: -1 is the guest, and a profile's place in gProfiles may differ
// from its slot.
int32_t gActiveIndex = -1;
int32_t gSelectedIndex = -1;
bool gLoadInProgress = false;
bool gSaveInProgress = false;
bool gProfilesLoaded = false;
bool gSaveAll = false;
// The list position the running save has reached. It outlives the call, so the next frame resumes
// there.
size_t gSaveCursor = 0;
// A save whose commit did not land waits for it, retrying each frame, this
// long at most; then it ends and the store's failure is what the game sees.
constexpr auto kCommitWait = std::chrono::seconds(2);
bool gWaitingForCommit = false;
std::chrono::steady_clock::time_point gCommitWaitStart;

const std::u16string kGuestName = u"Player";

// The gate for everything that changes profiles. A running save holds a position in gProfiles,
// which adding or erasing an entry would make wrong.
bool Busy() { return gLoadInProgress || gSaveInProgress; }

void FireProfileEvent() { EventUpdateProfiles::Fire(EventUpdateProfilesArgListType(0)); }

void DeleteAllProfiles() {
    for (Profile* profile : gProfiles) delete profile;
    gProfiles.clear();
}

// Stored slots before the guest's -1: the smallest slot compared unsigned.
void SelectFirstProfileSlot() {
    // This start value is also the guest's -1 read as unsigned. With slots -1, 3 and 1 the result
    // is 1; with the guest alone it stays -1.
    uint32_t best = 0xFFFFFFFFu;
    for (const Profile* profile : gProfiles) {
        if (static_cast<uint32_t>(profile->GetSlot()) < best) best = static_cast<uint32_t>(profile->GetSlot());
    }
    gActiveIndex = static_cast<int32_t>(best);
}

// Platform hooks: this platform's store writes at once.
bool PlatformBeginProfileSave(bool* saveAll) {
    *saveAll = false;
    return true;
}
// A constant false lets ContinueSaveProfiles step to the next profile without waiting a frame.
bool PlatformProfileWritePending(const Profile&) { return false; }
bool PlatformProfileSaveFinishing() { return false; }
bool PlatformProfileSaveDone() { return false; }

// Writes profiles from the cursor on until one needs waiting for, then commits once the list is
// through. The guest is never written, and untouched profiles are skipped unless the platform
// asked for all.
void SaveNextProfiles() {
    for (; gSaveCursor < gProfiles.size(); ++gSaveCursor) {
        Profile* profile = gProfiles[gSaveCursor];
        if (profile->IsGuest() || !(profile->IsTouched() || gSaveAll)) continue;
        XmlWriter* writer = BeginProfileSave(*profile);
        profile->WriteProfileSections(*writer);
        // The active profile stays marked because play goes on changing it; the others are clear
        // until something touches them again.
        profile->SetTouched(profile->GetSlot() == gActiveIndex);
        // Leaves the cursor on this profile, so that ContinueSaveProfiles can ask about its write
        // before stepping past it.
        if (SaveProfileToPrefs(*profile)) return;
    }
    // A save is done only once its commit has landed; a store that cannot
    // write at all (read-only, memory only) has nothing to wait for.
    if (!CommitUserPrefs() && CanCommitUserPrefs()) {
        // The save still counts as in progress, which keeps the other calls refused and makes
        // ContinueSaveProfiles go to the commit wait.
        gWaitingForCommit = true;
        gCommitWaitStart = std::chrono::steady_clock::now();
        return;
    }
    // The hook answers false here, so a save whose commit lands at once is already over when
    // SaveProfiles returns.
    gSaveInProgress = PlatformProfileSaveFinishing();
}

// One more try of the commit a save waits for; false once the save ends.
bool ContinueCommitWait() {
    // The commit is tried before the clock is checked, so one that succeeds after the limit still
    // counts. With a failing commit, a frame 1.9 seconds in waits on and one at 2 seconds gives
    // up.
    if (CommitUserPrefs()) {
        gWaitingForCommit = false;
    } else if (std::chrono::steady_clock::now() - gCommitWaitStart >= kCommitWait) {
        // The changes stay pending and the frame loop keeps retrying them.
        gWaitingForCommit = false;
        CV50::DebugLog(CV50::FormatArgs("ERROR: a profile save ends unsaved: %s", ProgressSaveProblem().c_str()));
    }
    if (gWaitingForCommit) return true;
    gSaveInProgress = PlatformProfileSaveFinishing();
    return gSaveInProgress;
}

}  // namespace

Profile::~Profile() { DeleteSections(); }

void Profile::DeleteSections() {
    for (ProfileSection* section : sections_) delete section;
    sections_.clear();
}

void Profile::SetSlot(int32_t slot) {
    // Called before slot_ changes, so the store sees the old slot in the profile and the new one
    // in the argument.
    StoreProfileSlot(*this, slot);
    slot_ = slot;
}

// A type id is the section's position, because CreateSections makes the sections in the order of
// the registered types.
ProfileSection* Profile::GetSection(int typeId) const {
    return typeId >= 0 && size_t(typeId) < sections_.size() ? sections_[size_t(typeId)] : nullptr;
}

// Builds the whole new set before touching the old one. If one type fails to create, the sections
// made so far are deleted and those the profile had stay in place.
bool Profile::CreateSections() {
    std::vector<ProfileSection*> fresh;
    const auto& types = GetProfileSectionTypes();
    fresh.reserve(types.size());
    for (const ProfileSectionType& type : types) {
        ProfileSection* section = type.create();
        if (section == nullptr) {
            for (ProfileSection* made : fresh) delete made;
            return false;
        }
        fresh.push_back(section);
    }
    DeleteSections();
    sections_ = std::move(fresh);
    return true;
}

// Marks the profile touched, so the next save writes it. Callers set the active slot first, so a
// section that looks up the active profile in OnActivate finds this one.
void Profile::Activate() {
    touched_ = true;
    ActivateProfileSlot(*this);
    for (ProfileSection* section : sections_) section->OnActivate();
}

// The guest's audio settings are not kept. For a stored profile they are saved before the sections
// are told.
void Profile::Deactivate() {
    if (!IsGuest()) SaveAudioPrefs(*this);
    for (ProfileSection* section : sections_) section->OnDeactivate();
}

// Gives the profile new, empty sections. The caller must say whether it is the active one, since
// only that one is taken through Deactivate and Activate.
bool Profile::Reset(bool active) {
    if (!active) {
        // Another profile's reset leaves the live audio and the stored active profile alone.
        if (!CreateSections()) return false;
        touched_ = true;
        if (!IsGuest()) {
            StoreDefaultAudioPrefs(*this);
            CommitUserPrefs();
        }
        return true;
    }
    // The old sections must hear OnDeactivate before they are deleted; the new ones get OnActivate
    // once all of them exist.
    Deactivate();
    DeleteSections();
    if (!CreateSections()) return false;
    Activate();
    return true;
}

void Profile::BeforeSave() {
    for (ProfileSection* section : sections_) section->OnBeforeSave();
}

void Profile::WriteProfileSections(XmlWriter& writer) const {
    const auto& types = GetProfileSectionTypes();
    for (size_t i = 0; i < sections_.size() && i < types.size(); ++i) {
        writer.BeginElement("section");
        // Loading finds sections by this name and not by position, so section types may be
        // reordered without losing stored data, but renaming one orphans what was saved under the
        // old name.
        writer.WriteTextAttribute("name", types[i].name.c_str());
        sections_[i]->Save(writer);
        writer.EndElement();
    }
}

void Profile::LoadProfileSections(const XmlNode& root) {
    const auto& types = GetProfileSectionTypes();
    for (size_t i = 0; i < sections_.size() && i < types.size(); ++i) {
        // A section absent from the stored data is left as it was created, which is how a newly
        // added section type copes with older saves.
        if (const XmlNode* element = root.FindChildByAttribute("name", types[i].name.c_str()))
            sections_[i]->Load(*element);
    }
}

// The four notices follow a solve block from its declaration to its start. Sections hear each one
// in the order of their types.
void Profile::SolveBlockDeclared(const std::string& block, const XmlNode& element, Layer* owner) {
    for (ProfileSection* section : sections_) section->OnSolveBlockDeclared(block, element, owner);
}
void Profile::SolveBlockRead(const std::string& block) {
    for (ProfileSection* section : sections_) section->OnSolveBlockRead(block);
}
void Profile::SolveBlockStarting(const std::string& block) {
    for (ProfileSection* section : sections_) section->OnSolveBlockStarting(block);
}
void Profile::SolveBlockStarted(const std::string& block) {
    for (ProfileSection* section : sections_) section->OnSolveBlockStarted(block);
}

ProfileSelector ProfileSelector::Parse(std::string_view text, bool emptyMeansActive) {
    if (text.empty()) return {emptyMeansActive ? kActive : kSelected};
    if (text == "selected") return {kSelected};
    if (text == "active") return {kActive};
    // strtoul needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    const unsigned long number = std::strtoul(copy.c_str(), nullptr, 10);
    // Text counts from 1, slots from 0: "1" gives slot 0. "0", or text that is no number, wraps to
    // 0xFFFFFFFF and so becomes -1, the guest.
    return {static_cast<int32_t>(static_cast<uint32_t>(number) - 1u)};
}

// Resolved at the time of the call, so a selector kept for later follows changes of the active or
// selected profile.
int32_t ProfileSelector::GetIndex() const {
    if (value == kActive) return gActiveIndex;
    if (value == kSelected) return gSelectedIndex;
    return value;
}

bool InitProfiles() {
    DeleteAllProfiles();
    // Must come before CreateProfile, which refuses to work while a load or save is marked as
    // running.
    gLoadInProgress = gSaveInProgress = gProfilesLoaded = gWaitingForCommit = false;
    OpenUserPrefs();
    CreateProfile(-1, kGuestName);
    gActiveIndex = gSelectedIndex = -1;
    FireProfileEvent();
    return true;
}

bool LoadProfiles() {
    if (Busy()) return false;
    gProfilesLoaded = true;
    // The old active profile is deactivated while it still exists, which saves its audio settings
    // before the list is deleted.
    if (Profile* active = GetActiveProfile()) active->Deactivate();
    DeleteAllProfiles();
    CreateProfile(-1, kGuestName);
    gActiveIndex = gSelectedIndex = -1;
    // Set from the result only after the guest has been made and the store has read its records:
    // had it been set earlier, CreateProfile would refuse.
    gLoadInProgress = LoadProfilesFromPrefs();
    return gLoadInProgress;
}

// The slot must be free; with a second profile in the same slot, lookups would find only the
// first. Fails while busy or when a section cannot be created, and then the list is unchanged.
bool CreateProfile(int32_t slot, const std::u16string& name) {
    if (Busy()) return false;
    auto* profile = new Profile(slot, name);
    if (!profile->CreateSections()) {
        delete profile;
        return false;
    }
    // Only a stored profile made during play gets reset audio settings. Doing this for one being
    // read from the store would overwrite the settings it was saved with.
    if (slot != -1 && !IsLoadingProfilesFromPrefs()) {
        ResetAudioPrefs();
        SaveAudioPrefs(*profile);
        CommitUserPrefs();
    }
    gProfiles.push_back(profile);
    FireProfileEvent();
    return true;
}

bool ActivateProfile(int32_t slot) {
    if (Busy()) return false;
    Profile* next = GetProfileBySlot(slot);
    // True means the request was not refused. Asking for the active slot again or for a slot
    // without a profile changes nothing.
    if (slot == gActiveIndex || next == nullptr) return true;
    if (Profile* active = GetActiveProfile()) active->Deactivate();
    // Switched between the two calls: the old profile is deactivated while still current, and the
    // new one is already current when its sections hear OnActivate.
    gActiveIndex = slot;
    next->Activate();
    FireProfileEvent();
    return true;
}

bool SelectProfile(int32_t slot) {
    if (Busy()) return false;
    // Taken as given, without checking that a profile has this slot.
    gSelectedIndex = slot;
    FireProfileEvent();
    return true;
}

bool DeleteProfile(int32_t slot, bool compress) {
    if (Busy() || slot == -1) return false;
    auto it = gProfiles.begin();
    while (it != gProfiles.end() && (*it)->GetSlot() != slot) ++it;
    if (it == gProfiles.end()) return false;
    RemoveProfileRecord(**it);
    delete *it;
    gProfiles.erase(it);
    // The active slot is settled first because the selection falls back to it. Deleting slot 1,
    // both active and selected, from 0, 1 and 2 makes both 0.
    if (slot == gActiveIndex) SelectFirstProfileSlot();
    if (slot == gSelectedIndex) gSelectedIndex = gActiveIndex;
    if (Profile* active = GetActiveProfile()) active->Activate();
    if (compress) {
        // Fires the profile event itself, hence the separate branch for the uncompressed case.
        CompressProfileSlots();
    } else {
        FireProfileEvent();
    }
    return true;
}

bool RenameProfile(int32_t slot, const std::u16string& name) {
    if (Busy()) return false;
    Profile* profile = GetProfileBySlot(slot);
    if (profile == nullptr) return false;
    profile->SetName(name);
    // The stored name is written with the record at the next save.
    profile->SetTouched(true);
    return true;
}

bool ResetProfile(int32_t slot) {
    if (Busy()) return false;
    Profile* profile = GetProfileBySlot(slot);
    if (profile == nullptr) return false;
    return profile->Reset(slot == gActiveIndex);
}

// Renumbers stored profiles to 0, 1, 2 and so on, keeping their order: slots 0, 2 and 5 become 0,
// 1 and 2, and an active slot 5 becomes 2.
bool CompressProfileSlots() {
    if (Busy()) return false;
    // Before the profiles load (or after shutdown) there is not even the guest to stop at.
    if (gProfiles.empty()) {
        CV50::DebugLog(CV50::FormatArgs("Warning: no profiles to compress"));
        return false;
    }
    uint32_t next = 0;
    for (;;) {
        // Relies on the guest being first. Its slot is the largest when read unsigned, so any
        // stored slot not yet handled beats it, and it remains the best only when none is left.
        Profile* best = gProfiles.front();
        for (size_t i = 1; i < gProfiles.size(); ++i) {
            const uint32_t s = static_cast<uint32_t>(gProfiles[i]->GetSlot());
            if (s >= next && s < static_cast<uint32_t>(best->GetSlot())) best = gProfiles[i];
        }
        if (best->IsGuest()) break;
        // Compared before SetSlot, while the profile still has its old slot. Going upwards, the
        // new slot is never above the old one and never one still in use.
        if (best->GetSlot() == gActiveIndex) gActiveIndex = static_cast<int32_t>(next);
        if (best->GetSlot() == gSelectedIndex) gSelectedIndex = static_cast<int32_t>(next);
        best->SetSlot(static_cast<int32_t>(next));
        ++next;
    }
    // The stored active slot follows its profile in the same transaction.
    StoreActiveSlot(gActiveIndex);
    CommitUserPrefs();
    FireProfileEvent();
    return true;
}

// Only the active profile's sections get OnBeforeSave. True means the save needs further
// ContinueSaveProfiles calls; false means it was refused or has already ended.
bool SaveProfiles() {
    if (Busy()) return false;
    if (Profile* active = GetActiveProfile()) active->BeforeSave();
    if (!PlatformBeginProfileSave(&gSaveAll)) return false;
    // Set before the first writes because SaveNextProfiles clears it when the save finishes within
    // this call.
    gSaveInProgress = true;
    gSaveCursor = 0;
    SaveNextProfiles();
    return gSaveInProgress;
}

// One step per call, true while the save goes on. The commit wait is checked first, since by then
// the cursor has already passed the last profile.
bool ContinueSaveProfiles() {
    if (gWaitingForCommit) return ContinueCommitWait();
    if (gSaveCursor < gProfiles.size()) {
        if (PlatformProfileWritePending(*gProfiles[gSaveCursor])) return true;
        ++gSaveCursor;
        SaveNextProfiles();
    } else {
        gSaveInProgress = PlatformProfileSaveDone();
    }
    return gSaveInProgress;
}

void ShutdownProfiles() {
    // Every way of quitting keeps what the player did since the last save:
    // solve lists set flags without saving, and a quit may come at any moment.
    if (!gProfiles.empty() && Busy()) {
        CV50::DebugLog(CV50::FormatArgs("Warning: profiles not saved at exit: a load or save was running"));
    } else if (!gProfiles.empty()) {
        if (Profile* active = GetActiveProfile()) active->BeforeSave();
        // Played, and changed since this run loaded or saved it: one merely read
        // is left as stored, which another copy of the game may have written since.
        // Comparing writes each section as a save does: the same refusals hold meanwhile.
        int touched = 0;
        gSaveInProgress = true;
        for (Profile* profile : gProfiles) {
            const bool changed = !profile->IsGuest() && profile->IsTouched() && IsProfileChangedSinceStored(*profile);
            // Clearing the mark on unchanged profiles is what makes SaveProfiles below pass over
            // them.
            profile->SetTouched(changed);
            touched += changed;
        }
        // Has to be cleared again, or SaveProfiles would refuse as busy.
        gSaveInProgress = false;
        if (touched > 0) {
            SaveProfiles();
            // The save's own commit is one short attempt; a second says whether it is on disk.
            if (CommitUserPrefs()) {
                CV50::DebugLog(CV50::FormatArgs("Profiles saved at exit (%d)", touched));
            } else {
                CV50::DebugLog(
                    CV50::FormatArgs("ERROR: the profiles saved at exit could not be committed (%d)", touched));
            }
        }
    }
    // No frame will follow to continue a commit wait, so it is dropped here.
    gWaitingForCommit = gSaveInProgress = false;
    // Deactivate may still save audio settings, so the profile, the active slot and the open store
    // must all last until it has run.
    if (Profile* active = GetActiveProfile()) active->Deactivate();
    DeleteAllProfiles();
    gActiveIndex = gSelectedIndex = -1;
    CloseUserPrefs();
}

Profile* GetActiveProfile() { return GetProfileBySlot(gActiveIndex); }

Profile* GetProfileBySlot(int32_t slot) {
    for (Profile* profile : gProfiles) {
        if (profile->GetSlot() == slot) return profile;
    }
    return nullptr;
}

Profile* GetProfileByName(const std::u16string& name) {
    for (Profile* profile : gProfiles) {
        if (profile->GetName() == name) return profile;
    }
    return nullptr;
}

// Fills gaps first: with slots 0, 1 and 3 taken it answers 2.
int32_t FirstFreeProfileSlot() {
    for (int32_t slot = 0;; ++slot) {
        if (GetProfileBySlot(slot) == nullptr) return slot;
    }
}

const std::vector<Profile*>& GetProfileList() { return gProfiles; }
int32_t GetActiveProfileIndex() { return gActiveIndex; }
int32_t GetSelectedProfileIndex() { return gSelectedIndex; }
bool AreProfilesLoaded() { return gProfilesLoaded; }
bool IsProfileLoadInProgress() { return gLoadInProgress; }
bool IsProfileSaveInProgress() { return gSaveInProgress; }

// Null when no profile has the active slot or the type is unknown. Resetting the profile replaces
// its sections, so fetch the pointer anew for each use.
ProfileSection* GetActiveSection(int typeId) {
    Profile* active = GetActiveProfile();
    return active != nullptr ? active->GetSection(typeId) : nullptr;
}

void NotifySolveBlockDeclared(const std::string& block, const XmlNode& element, Layer* owner) {
    if (Profile* active = GetActiveProfile()) active->SolveBlockDeclared(block, element, owner);
}
void NotifySolveBlockRead(const std::string& block) {
    if (Profile* active = GetActiveProfile()) active->SolveBlockRead(block);
}
void NotifySolveBlockStarting(const std::string& block) {
    if (Profile* active = GetActiveProfile()) active->SolveBlockStarting(block);
}
void NotifySolveBlockStarted(const std::string& block) {
    if (Profile* active = GetActiveProfile()) active->SolveBlockStarted(block);
}

}  // namespace orvel
