#include "framework/state/profilestore.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/application.h"
#include "engine/foundation/config.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/prefs.h"
#include "engine/foundation/vpath.h"
#include "framework/sound/audio.h"
#include "framework/core/sysconfig.h"
#include "framework/core/xmlreader.h"
#include "framework/core/xmlwriter.h"
#include "framework/state/profile.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;
using CV50::TPrefsDB;
using CV50::TString;

namespace {

constexpr int kDisplayWidth = 1024;
constexpr int kDisplayHeight = 768;
constexpr int kDefaultAudioByte = 191;
constexpr int kDefaultAudioLevel = 750;

std::unique_ptr<TPrefsDB> gPrefs;
std::unique_ptr<XmlWriter> gWriter;
// Each profile's text as this run last loaded or saved it: the save at exit
// writes only what changed since, so it never overwrites what another copy of
// the game stored meanwhile with a text it merely read.
std::map<const Profile*, std::string> gStoredTexts;
bool gLoading = false;
// Per user record, in record order: true for a record holding a profile this run
// loaded or created. Only those are ever matched to a profile: a record skipped at
// load may be one another copy of the game is about to save into.
std::vector<bool> gOwned;
// The last commit failed (another opener held the file): the frame loop tries
// again about once a second after it.
bool gCommitFailed = false;
std::chrono::steady_clock::time_point gLastCommit;

const TString kSlotKey("orvelslot");
const TString kNameKey("orvelname");
const TString kXmlKey("orvelxml");
const TString kBadXmlKey("orvelxml_bad");
const TString kActiveKey("orvelactive");
const TString kSelectedKey("orvelselected");
const TString kSoundKey("soundlevel");
const TString kMusicKey("musiclevel");
const TString kMuteKey("soundoff");

bool HaveStore(const char* operation) {
    if (gPrefs) return true;
    DebugLog(FormatArgs("ERROR: no profile store for %s", operation));
    return false;
}

// Loads deactivate and re-activate the stored profile: values already stored are
// not written again, so their commits find nothing to write.
void SetIntIfChanged(const TString& key, int value, int record) {
    const TString text = FormatArgs("%d", value);
    if (record >= gPrefs->GetUserCount() || gPrefs->GetString(key, TString(), record) != text)
        gPrefs->SetString(key, text, record, false);
}

void WriteAudioLevels(int record, int sound, int music, bool muted) {
    SetIntIfChanged(kSoundKey, sound, record);
    SetIntIfChanged(kMusicKey, music, record);
    SetIntIfChanged(kMuteKey, muted ? 1 : 0, record);
}

// The per-unit form spells a surrogate as a 3-byte character: it stays one unit.
void AppendUnits(std::u16string& out, uint32_t cp) {
    if (cp > 0x10FFFF) cp = 0xFFFD;
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

}  // namespace

void OpenUserPrefs() {
    gPrefs = std::make_unique<TPrefsDB>(true);
    gOwned.assign(static_cast<size_t>(gPrefs->GetUserCount()), false);
    const bool fullscreen = gPrefs->GetInt(TString("fullscreen"), 1, TPrefsDB::kGlobalValues) != 0 ||
                            CV50::GetConfigFlag(TString("fullscreen"));
    // The picture keeps its shape between bars in full screen: a first start says so.
    const bool letterbox = gPrefs->GetInt(TString("letterbox"), 1, TPrefsDB::kGlobalValues) != 0;
    CV50::TApplication* app = CV50::GetApplication();
    if (app == nullptr) {
        DebugLog(FormatArgs("Warning: no application: the display is not opened"));
        return;
    }
    app->SetDisplayMode(kDisplayWidth, kDisplayHeight, fullscreen, letterbox, 0);
    SetFullScreenIfChanged(fullscreen);
}

void CloseUserPrefs() {
    gWriter.reset();
    gPrefs.reset();
    gOwned.clear();
    gStoredTexts.clear();
    gCommitFailed = false;
}

TPrefsDB* GetUserPrefs() { return gPrefs.get(); }

void StoreDisplayPreferences() {
    CV50::TApplication* app = CV50::GetApplication();
    if (app == nullptr || !HaveStore("the display choices")) return;
    // The display's own state, not the choice asked for: a refused change stores nothing new.
    gPrefs->SetInt(TString("fullscreen"), app->IsFullscreen() ? 1 : 0, TPrefsDB::kGlobalValues, false);
    gPrefs->SetInt(TString("letterbox"), app->IsLetterbox() ? 1 : 0, TPrefsDB::kGlobalValues, true);
}

int FindProfileSlot(const Profile& profile) {
    const int count = gPrefs->GetUserCount();
    gOwned.resize(static_cast<size_t>(count), false);
    for (int i = 0; i < count; ++i) {
        if (gOwned[static_cast<size_t>(i)] && gPrefs->GetInt(kSlotKey, i, i) == profile.GetSlot()) return i;
    }
    gPrefs->SetInt(kSlotKey, profile.GetSlot(), count, false);
    gPrefs->SetString(kNameKey, EncodeProfileName(profile.GetName()), count, false);
    gPrefs->SetBytes(kXmlKey, nullptr, 0, count, false);
    gOwned.push_back(true);
    return count;
}

bool RemoveProfileRecord(const Profile& profile) {
    if (!HaveStore("removing a profile")) return false;
    const int record = FindProfileSlot(profile);
    gPrefs->RemoveUser(record);
    gOwned.erase(gOwned.begin() + record);
    return true;
}

void StoreProfileSlot(const Profile& profile, int32_t slot) {
    if (!HaveStore("renumbering a profile")) return;
    gPrefs->SetInt(kSlotKey, slot, FindProfileSlot(profile), false);
}

void SaveAudioPrefs(const Profile& profile) {
    if (!HaveStore("the audio levels")) return;
    const int record = FindProfileSlot(profile);
    WriteAudioLevels(record, AudioByteToLevel(GetWaveVolumeByte()), AudioByteToLevel(GetLoopedVolumeByte()),
                     IsAudioMuted());
    CommitUserPrefs();
}

void StoreDefaultAudioPrefs(const Profile& profile) {
    if (!HaveStore("the audio levels")) return;
    const int level = AudioByteToLevel(kDefaultAudioByte);
    WriteAudioLevels(FindProfileSlot(profile), level, level, false);
}

void ResetAudioPrefs() {
    SetWaveVolumeByte(kDefaultAudioByte, true);
    SetStreamVolumeByte(kDefaultAudioByte, true);
    SetLoopedVolumeByte(kDefaultAudioByte, true);
    SetAudioMuted(false);
}

void ActivateProfileSlot(const Profile& profile) {
    if (profile.IsGuest() || !HaveStore("activating a profile")) return;
    // A load re-activates the stored choice: unchanged values are not rewritten, so
    // the commit (which still carries any pending change) has nothing to write.
    const int record = FindProfileSlot(profile);
    if (gPrefs->GetCurrentUser() != record) gPrefs->SetCurrentUser(record);
    SetIntIfChanged(kActiveKey, profile.GetSlot(), TPrefsDB::kGlobalValues);
    CommitUserPrefs();
    const int sound = gPrefs->GetInt(kSoundKey, kDefaultAudioLevel, TPrefsDB::kCurrentUser);
    const int music = gPrefs->GetInt(kMusicKey, kDefaultAudioLevel, TPrefsDB::kCurrentUser);
    const int muted = gPrefs->GetInt(kMuteKey, 0, TPrefsDB::kCurrentUser);
    SetWaveVolumeByte(AudioLevelToByte(sound), true);
    SetStreamVolumeByte(AudioLevelToByte(sound), true);
    SetLoopedVolumeByte(AudioLevelToByte(music), true);
    SetAudioMuted(muted != 0);
}

void StoreActiveSlot(int32_t slot) {
    if (!HaveStore("the active profile")) return;
    gPrefs->SetInt(kActiveKey, slot, TPrefsDB::kGlobalValues, false);
}

bool CommitUserPrefs() {
    if (!gPrefs) return false;
    gLastCommit = std::chrono::steady_clock::now();
    gCommitFailed = !gPrefs->Storage().Commit();
    return !gCommitFailed;
}

bool CanCommitUserPrefs() { return gPrefs && gPrefs->Storage().CanSave(); }

std::string ProgressSaveProblem() {
    if (!gPrefs) return "the save file is not open";
    const CV50::TPrefsStorage& storage = gPrefs->Storage();
    if (!storage.CanSave() || gCommitFailed) {
        return storage.SaveFailure().empty() ? std::string("the save file cannot be opened") : storage.SaveFailure();
    }
    return std::string();
}

void RetryUserPrefsCommit() {
    if (!gPrefs || !gCommitFailed) return;
    if (std::chrono::steady_clock::now() - gLastCommit < std::chrono::seconds(1)) return;
    CommitUserPrefs();
}

bool IsLoadingProfilesFromPrefs() { return gLoading; }

XmlWriter* BeginProfileSave(const Profile&) {
    gWriter = std::make_unique<XmlWriter>("\t", "\n", "", nullptr);
    gWriter->BeginElement("profile");
    return gWriter.get();
}

std::string ProfileText(const Profile& profile) {
    XmlWriter* writer = BeginProfileSave(profile);
    profile.WriteProfileSections(*writer);
    writer->EndElement();
    const ChunkedBuffer* buffer = writer->GetBuffer();
    std::string text(buffer->Size(), '\0');
    buffer->CopyTo(text.data());
    gWriter.reset();
    return text;
}

bool IsProfileChangedSinceStored(const Profile& profile) {
    auto it = gStoredTexts.find(&profile);
    return it == gStoredTexts.end() || it->second != ProfileText(profile);
}

bool SaveProfileToPrefs(const Profile& profile) {
    if (!gWriter) {
        DebugLog(FormatArgs("ERROR: no profile save in progress"));
        return false;
    }
    gWriter->EndElement();
    const ChunkedBuffer* buffer = gWriter->GetBuffer();
    std::string text(buffer->Size(), '\0');
    buffer->CopyTo(text.data());
    if (HaveStore("saving a profile")) {
        const int record = FindProfileSlot(profile);
        gPrefs->SetBytes(kXmlKey, text.data(), static_cast<int>(text.size()), record, false);
        // The name goes with the text, so a rename or a reused slot is stored too.
        gPrefs->SetString(kNameKey, EncodeProfileName(profile.GetName()), record, false);
    }
    gStoredTexts[&profile] = std::move(text);
    gWriter.reset();
    return false;
}

namespace {

// The lowest slot that no record and no profile uses.
int32_t FreeSlot(const std::vector<int32_t>& recordSlots) {
    for (int32_t slot = 0;; ++slot) {
        if (std::find(recordSlots.begin(), recordSlots.end(), slot) == recordSlots.end() &&
            GetProfileBySlot(slot) == nullptr)
            return slot;
    }
}

// Loads record i as a profile: its text parsed into the sections, or, when the
// text is damaged or does not parse, fresh sections with the stored bytes kept
// as they are in orvelxml_bad.
void LoadRecord(int i, int32_t slot, const std::vector<uint8_t>& stored, bool damaged) {
    const std::u16string name = DecodeProfileName(gPrefs->GetString(kNameKey, TString(), i));
    const int size = damaged ? 0 : std::max(gPrefs->GetBytes(kXmlKey, nullptr, 0, i), 0);
    std::vector<char> bytes(static_cast<size_t>(size) + 1, '\0');
    if (size > 0) gPrefs->GetBytes(kXmlKey, bytes.data(), size, i);
    gOwned[static_cast<size_t>(i)] = true;
    if (!CreateProfile(slot, name)) return;
    Profile* profile = GetProfileList().back();
    XmlDocumentId id = 0;
    XmlNode* root =
        damaged ? nullptr
                : ParseXmlDocument("user profile", nullptr, bytes.data(), static_cast<size_t>(size), false, &id);
    if (root != nullptr) {
        profile->LoadProfileSections(*root);
        ReleaseXmlDocument(id);
        gStoredTexts[profile].assign(bytes.data(), static_cast<size_t>(size));
        return;
    }
    gPrefs->Storage().WriteStored(i, kBadXmlKey, stored);
    CommitUserPrefs();
    DebugLog(FormatArgs("Warning: profile record %d (slot %d) is %s: fresh sections, its text kept as orvelxml_bad", i,
                        slot, damaged ? "damaged" : "not readable XML"));
}

}  // namespace

bool LoadProfilesFromPrefs() {
    if (!HaveStore("loading the profiles")) return false;
    gStoredTexts.clear();
    gLoading = true;
    const int count = gPrefs->GetUserCount();
    gOwned.assign(static_cast<size_t>(count), false);
    if (count == 0) {
        ResetAudioPrefs();
    } else {
        // A record without orvelslot reads its index as its slot. Loads remove no
        // record: one without a text stays (it may be another copy's new profile).
        std::vector<int32_t> recordSlots;
        for (int i = 0; i < count; ++i) recordSlots.push_back(gPrefs->GetInt(kSlotKey, i, i));
        for (int i = 0; i < count; ++i) {
            const std::vector<uint8_t>* found = gPrefs->Storage().FindStored(i, kXmlKey);
            const bool damaged = gPrefs->Storage().IsDamaged(i, kXmlKey);
            if (found == nullptr || found->empty() || (!damaged && gPrefs->GetBytes(kXmlKey, nullptr, 0, i) <= 0))
                continue;
            const std::vector<uint8_t> stored = *found;
            int32_t slot = recordSlots[static_cast<size_t>(i)];
            if (const Profile* holder = GetProfileBySlot(slot); holder != nullptr) {
                // Two copies of the game saved players in one slot: the later moves.
                int first = 0;
                while (first < i &&
                       !(gOwned[static_cast<size_t>(first)] && recordSlots[static_cast<size_t>(first)] == slot))
                    ++first;
                const int32_t moved = FreeSlot(recordSlots);
                DebugLog(FormatArgs("Warning: profile records %d and %d both hold slot %d: record %d loads as slot %d",
                                    first, i, slot, i, moved));
                gPrefs->SetInt(kSlotKey, moved, i, false);
                CommitUserPrefs();
                recordSlots[static_cast<size_t>(i)] = moved;
                slot = moved;
            }
            LoadRecord(i, slot, stored, damaged);
        }
        const int32_t active = gPrefs->GetInt(kActiveKey, -1, TPrefsDB::kGlobalValues);
        ActivateProfile(active);
        if (GetActiveProfileIndex() != active) {
            // The slot's record was never saved (or is gone): a profile given the slot later must not become active.
            StoreActiveSlot(-1);
            CommitUserPrefs();
        }
        SelectProfile(gPrefs->GetInt(kSelectedKey, active, TPrefsDB::kGlobalValues));
    }
    gLoading = false;
    return false;
}

TString EncodeProfileName(const std::u16string& name) { return CV50::WideToUtf8(name); }

std::u16string DecodeProfileName(const TString& text) {
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.CStr());
    const auto* end = p + text.ByteLength();
    while (p < end) {
        const unsigned lead = *p++;
        if (lead < 0x80) {
            out.push_back(static_cast<char16_t>(lead));
            continue;
        }
        int follow = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        if (follow < 0 || lead >= 0xF8) {
            out.push_back(u'\uFFFD');
            continue;
        }
        uint32_t cp = lead & (0x3Fu >> follow);
        int got = 0;
        for (; got < follow && p < end && (*p & 0xC0) == 0x80; ++got) cp = (cp << 6) | (*p++ & 0x3Fu);
        AppendUnits(out, got == follow ? cp : 0xFFFD);
    }
    return out;
}

}  // namespace orvel
