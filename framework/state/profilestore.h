#pragma once
// The profile store: profiles kept between runs in the preferences database
// ("user:prefsdb.dat"), one user record per stored profile (orvelslot,
// orvelname, orvelxml and the audio levels) and the global values orvelactive,
// orvelselected, fullscreen and letterbox. Each operation writes its values in
// one transaction: every write but the operation's end waits for its commit.
// A commit that fails keeps its changes for the next commit, the frame loop's
// retry and the close. Loads remove no record: another copy of the game may
// share the folder (see LoadProfilesFromPrefs). Main thread only.

#include <cstdint>
#include <string>

#include "engine/foundation/tstring.h"

namespace CV50 {
class TPrefsDB;
}

namespace orvel {

class Profile;
class XmlWriter;

// Opens the database and the display (1024 x 768, the stored full-screen and
// letterbox choices). A store that does not open leaves the player a guest.
void OpenUserPrefs();
// Commits and closes the database.
void CloseUserPrefs();
// The open database, or null.
CV50::TPrefsDB* GetUserPrefs();
// Writes the global fullscreen and letterbox values as the display stands:
// the one place the display choices are stored, however they changed
// (Alt+Enter, the options' actions).
void StoreDisplayPreferences();

// The index of the record holding the profile: among the records holding a
// profile this run loaded or created, the one of its slot; created (slot, name,
// empty text) when there is none.
int FindProfileSlot(const Profile& profile);
bool RemoveProfileRecord(const Profile& profile);
// Rewrites orvelslot of the record found under the profile's slot.
void StoreProfileSlot(const Profile& profile, int32_t slot);
void SaveAudioPrefs(const Profile& profile);
// The default levels (191) into the profile's record; the live levels stay.
void StoreDefaultAudioPrefs(const Profile& profile);
void ResetAudioPrefs();
// Records the profile as the stored active one and applies its audio levels.
void ActivateProfileSlot(const Profile& profile);
// The global orvelactive value.
void StoreActiveSlot(int32_t slot);
// Writes the changes waiting since the last commit (one short attempt: see
// TPrefsStorage::Commit).
bool CommitUserPrefs();
// False when no commit can ever land this run: the file is read-only or
// could not be opened.
bool CanCommitUserPrefs();
// Why the player's progress cannot be saved now, in words for the player
// ("the disk is full"): the file cannot be written, or the last commit failed
// and its changes still wait. Empty while saves land.
std::string ProgressSaveProblem();
// Called by the frame loop: tries again, about once a second, to commit the
// changes a failed commit kept.
void RetryUserPrefsCommit();
bool IsLoadingProfilesFromPrefs();

XmlWriter* BeginProfileSave(const Profile& profile);
// Stores the record text and the name; false: the write is complete.
bool SaveProfileToPrefs(const Profile& profile);
// The profile's record text as a save would write it.
std::string ProfileText(const Profile& profile);
// Whether the profile differs from the text this run last loaded or saved for
// it (true for one never loaded or saved).
bool IsProfileChangedSinceStored(const Profile& profile);
// Loads every record holding a text. A record without one is skipped and left;
// of two records of one slot the later loads under the lowest slot no record or
// profile uses (its orvelslot rewritten); a damaged or unparsable text loads
// fresh sections and keeps its stored bytes as orvelxml_bad.
bool LoadProfilesFromPrefs();

// orvelname: UTF-8, a surrogate pair as one 4-byte character; reads that and
// the form with each 16-bit unit encoded on its own.
CV50::TString EncodeProfileName(const std::u16string& name);
std::u16string DecodeProfileName(const CV50::TString& text);

// Audio levels: bytes 0..255 against the stored per mille. A byte is stored
// truncated; a level is read back to the nearest byte, so a byte survives any number
// of store and load cycles (truncating both ways lost a step per start: 191, 749, 190).
// A level outside 0..1000 from a hand-edited file reads as the nearest end.
inline int AudioByteToLevel(int byte) { return byte * 1000 / 255; }
inline int AudioLevelToByte(int level) { return ((level < 0 ? 0 : level > 1000 ? 1000 : level) * 255 + 500) / 1000; }

}  // namespace orvel
