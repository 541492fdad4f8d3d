#pragma once
// Player profiles and the profile manager: the guest "Player" (slot -1, never
// stored) and the stored profiles (slots 0, 1, ...), the active profile whose
// sections the game reads and changes, and the selected one a profile menu
// points at. Changes to the set fire EventUpdateProfiles at once. Every
// changing operation refuses (false) while a load or a save runs. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class ProfileSection;
class Layer;
class XmlNode;
class XmlWriter;

class Profile {
public:
    Profile(int32_t slot, std::u16string name) : name_(std::move(name)), slot_(slot) {}
    // Deletes the sections in type order.
    ~Profile();
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    const std::u16string& GetName() const { return name_; }
    void SetName(std::u16string name) { name_ = std::move(name); }
    int32_t GetSlot() const { return slot_; }
    // Rewrites the stored slot, then the slot.
    void SetSlot(int32_t slot);
    bool IsGuest() const { return slot_ == -1; }
    bool IsTouched() const { return touched_; }
    void SetTouched(bool touched) { touched_ = touched; }

    ProfileSection* GetSection(int typeId) const;
    // One fresh section per registered type; false (nothing kept) when one cannot be made.
    bool CreateSections();

    void Activate();
    void Deactivate();
    // The active profile: deactivated, fresh sections, activated. Another
    // profile: fresh sections and default audio levels in its record.
    bool Reset(bool active);
    void BeforeSave();

    void WriteProfileSections(XmlWriter& writer) const;
    void LoadProfileSections(const XmlNode& root);

    void SolveBlockDeclared(const std::string& block, const XmlNode& element, Layer* owner);
    void SolveBlockRead(const std::string& block);
    void SolveBlockStarting(const std::string& block);
    void SolveBlockStarted(const std::string& block);

private:
    void DeleteSections();

    std::u16string name_;
    int32_t slot_;
    bool touched_ = false;
    std::vector<ProfileSection*> sections_;
};

// The profile an attribute names: -1 the active, -2 the selected, n >= 0 slot n.
struct ProfileSelector {
    static constexpr int32_t kActive = -1;
    static constexpr int32_t kSelected = -2;

    int32_t value = kActive;

    // "selected", "active", empty (active with the flag, selected without), or a
    // 1-based number ("0" and text without leading digits: the active profile).
    static ProfileSelector Parse(std::string_view text, bool emptyMeansActive);
    int32_t GetIndex() const;
};

bool InitProfiles();
bool LoadProfiles();
bool CreateProfile(int32_t slot, const std::u16string& name);
bool ActivateProfile(int32_t slot);
bool SelectProfile(int32_t slot);
bool DeleteProfile(int32_t slot, bool compress);
bool RenameProfile(int32_t slot, const std::u16string& name);
bool ResetProfile(int32_t slot);
bool CompressProfileSlots();
// True while the save is still pending: its commit did not land (another
// copy holds the file, the disk is full). ContinueSaveProfiles, once a frame,
// retries it for about 2 s and then ends the save with the failure left in
// ProgressSaveProblem; the frame loop keeps retrying the commit after that.
bool SaveProfiles();
bool ContinueSaveProfiles();
// Saves every touched stored profile (one log line says so), then lets the
// profiles go and closes the store: whatever ended the session, nothing done
// since the last save is lost.
void ShutdownProfiles();

Profile* GetActiveProfile();
Profile* GetProfileBySlot(int32_t slot);
// The section of the type in the profile the selector names, or null.
template <typename T>
T* GetSectionBySlot(const ProfileSelector& slot) {
    Profile* profile = GetProfileBySlot(slot.GetIndex());
    return profile ? static_cast<T*>(profile->GetSection(T::typeId)) : nullptr;
}
Profile* GetProfileByName(const std::u16string& name);
int32_t FirstFreeProfileSlot();
const std::vector<Profile*>& GetProfileList();
int32_t GetActiveProfileIndex();
int32_t GetSelectedProfileIndex();
// Set by the first LoadProfiles of a run.
bool AreProfilesLoaded();
bool IsProfileLoadInProgress();
bool IsProfileSaveInProgress();

// The active profile's section of a type, or null before InitProfiles.
ProfileSection* GetActiveSection(int typeId);

// The solve blocks' notifications, passed to the active profile's sections.
void NotifySolveBlockDeclared(const std::string& block, const XmlNode& element, Layer* owner);
void NotifySolveBlockRead(const std::string& block);
void NotifySolveBlockStarting(const std::string& block);
void NotifySolveBlockStarted(const std::string& block);

}  // namespace orvel
