/*
 * Gives typed access to encrypted preferences and decides which record a call means. Each call
 * turns its user index into a storage record through TargetRecord, apart from GetBytes, which does
 * it itself, and TPrefsStorage then encrypts, holds and saves the bytes. The current user's number
 * is itself a global value, read on first need and remembered in currentUser_. Text lookups of
 * that user go through cache_, which therefore has to be cleared or corrected whenever the user,
 * the records or a value change.
 */
#include "engine/foundation/prefs.h"

#include "engine/foundation/config.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"

namespace CV50 {

namespace {

constexpr char kDatabaseName[] = "user:prefsdb.dat";
constexpr char kDatabaseFile[] = "prefsdb.dat";  // the same, in the user folder
constexpr char kCurrentUserKey[] = "curuser";

// The database's disk path: only ever a file in the user folder, whatever a
// game's files map the name to. Empty without a user folder.
TString UserDatabasePath() {
    const TString folder = UserFolder();
    if (folder.IsEmpty()) return TString();
    TString inFolder = folder;
    // The slash keeps a sibling folder from passing the prefix test: with "/home/u" alone,
    // "/home/u2/prefsdb.dat" would count as inside.
    inFolder.AppendChar('/');
    TPathKind kind = TPathKind::kNone;
    // The resolved path is taken only if it is a disk file, begins with the user folder and has no
    // parent segment, since a ".." could lead out again after a matching prefix.
    const TString resolved = ResolvePath(TString(kDatabaseName), false, &kind);
    if (kind == TPathKind::kDisk && resolved.View().substr(0, inFolder.View().size()) == inFolder.View() &&
        !HasParentSegment(resolved.View()))
        return resolved;
    DebugLog(FormatArgs("Warning: %s resolved outside the user folder (%s); using the user folder", kDatabaseName,
                        resolved.CStr()));
    inFolder += TString(kDatabaseFile);
    return inFolder;
}

}  // namespace

TPrefsDB::TPrefsDB(bool autocommit) { Init(autocommit, UserDatabasePath()); }

TPrefsDB::TPrefsDB(bool autocommit, const TString& path) { Init(autocommit, path); }

void TPrefsDB::Init(bool autocommit, const TString& path) {
    keyText_ = GetConfig(TString(configkey::kEncryptionKey));
    // The key must be set before the storage is opened: Open is given this object as its cipher
    // and encrypts the install key with it to find the rows.
    SetKey(keyText_);
    if (keyText_.IsEmpty()) {
        DebugLog(FormatArgs(TString("ERROR: No encryption key set before TPrefsDB construction!")));
    }
    autocommit_ = autocommit;
    storage_ = std::make_unique<TPrefsStorage>();
    // The result is not needed here. When the file cannot be opened, the storage still takes and
    // returns values for this run.
    storage_->Open(path, autocommit, this);
    currentUserKey_ = TString(kCurrentUserKey);
    // In this member -2 means "not read yet"; GetCurrentUser then looks it up.
    currentUser_ = kCurrentUser;
}

// The storage holds a pointer to this object as its cipher, and Close() makes it let go.
TPrefsDB::~TPrefsDB() { storage_->Close(); }

// Only indices below -2 are refused. There is no upper limit: reading past the last record finds
// nothing, and writing there creates the records up to it.
bool TPrefsDB::IsValidIndex(int user, const char* operation) const {
    if (user >= kCurrentUser) {
        return true;
    }
    DebugLog(FormatArgs("ERROR: TPrefsDB::%s refused user index %d", operation, user));
    return false;
}

int TPrefsDB::TargetRecord(int user, bool* isCurrent) {
    *isCurrent = false;
    if (user == kGlobalValues) {
        return TPrefsStorage::kGlobals;
    }
    // With 3 as the current user, both -2 and 3 lead to record 3 and count as current, so they
    // share the cache; 1 leads to record 1 without it.
    const int current = GetCurrentUser();
    if (user == kCurrentUser || user == current) {
        if (current < 0) {
            return TPrefsStorage::kGlobals;  // -2 with no current user
        }
        *isCurrent = true;
        return current;
    }
    return user;
}

TString TPrefsDB::GetString(const TString& key, const TString& defaultValue, int user) {
    if (!IsValidIndex(user, "GetString")) {
        return defaultValue;
    }
    bool isCurrent = false;
    const int record = TargetRecord(user, &isCurrent);
    TString text;
    if (!isCurrent) {
        return storage_->ReadText(record, key, &text) ? text : defaultValue;
    }
    // The key that names the current user is kept out of the cache, as the cache itself depends on
    // that value.
    const bool cacheable = !(key == currentUserKey_);
    if (cacheable) {
        auto it = cache_.find(key.View());
        if (it != cache_.end()) {
            return it->second.present ? it->second.text : defaultValue;
        }
    }
    const bool present = storage_->ReadText(record, key, &text);
    if (cacheable) {
        // The presence is stored, not the default, so two callers with different defaults each get
        // their own for a missing key.
        cache_[std::string(key.View())] = TCacheEntry{present, text};
    }
    return present ? text : defaultValue;
}

void TPrefsDB::SetString(const TString& key, const TString& value, int user, bool commit) {
    if (!IsValidIndex(user, "SetString")) {
        return;
    }
    bool isCurrent = false;
    const int record = TargetRecord(user, &isCurrent);
    if (record == TPrefsStorage::kGlobals) {
        // A global write may be "curuser" itself: read it again on next use.
        currentUser_ = kCurrentUser;
    }
    storage_->Write(record, key, value.CStr(), value.ByteLength());
    if (isCurrent) {
        // The cache is updated in place, so the next read sees the new text without decrypting it
        // from the storage.
        cache_[std::string(key.View())] = TCacheEntry{true, value};
    }
    CommitIfAsked(commit);
}

int TPrefsDB::GetInt(const TString& key, int defaultValue, int user) {
    // The default travels as text through GetString, so a missing key gives it back unchanged,
    // while a stored text without a number gives 0.
    return GetString(key, FormatArgs("%d", defaultValue), user).ToInt();
}

void TPrefsDB::SetInt(const TString& key, int value, int user, bool commit) {
    SetString(key, FormatArgs("%d", value), user, commit);
}

int TPrefsDB::GetBytes(const TString& key, void* buffer, int size, int user) {
    if (!IsValidIndex(user, "GetBytes")) {
        return -1;
    }
    // Without a current user this answers -1 and does not turn to the global values as GetString
    // does through TargetRecord.
    if (user == kCurrentUser) {
        const int current = GetCurrentUser();
        return current < 0 ? -1 : storage_->ReadBytes(current, key, buffer, size);
    }
    return storage_->ReadBytes(user == kGlobalValues ? TPrefsStorage::kGlobals : user, key, buffer, size);
}

void TPrefsDB::SetBytes(const TString& key, const void* data, int length, int user, bool commit) {
    if (!IsValidIndex(user, "SetBytes")) {
        return;
    }
    if (length < 0 || (data == nullptr && length > 0)) {
        DebugLog(FormatArgs("ERROR: TPrefsDB::SetBytes refused %d bytes", length));
        return;
    }
    bool isCurrent = false;
    const int record = TargetRecord(user, &isCurrent);
    if (record == TPrefsStorage::kGlobals) {
        currentUser_ = kCurrentUser;
    }
    storage_->Write(record, key, data, length);
    if (isCurrent) {
        // The cached text of this key is stale now.
        cache_.erase(std::string(key.View()));
    }
    CommitIfAsked(commit);
}

int TPrefsDB::GetUserCount() const { return storage_->GetUserCount(); }

void TPrefsDB::RemoveUser(int index) {
    if (index < 0 || index >= GetUserCount()) {
        return;
    }
    // Read before the removal, so that it is compared in the old numbering. With 3 as the current
    // user, removing 1 stores 2, removing 3 stores -1 and removing 5 leaves it alone.
    const int current = GetCurrentUser();
    storage_->RemoveUser(index);
    // The current user must keep naming the same player, or none.
    if (current == index) {
        StoreCurrentUser(-1);
    } else if (current > index) {
        StoreCurrentUser(current - 1);
    }
    // Needed for the case where neither branch ran and StoreCurrentUser did not clear the cache.
    cache_.clear();
    if (autocommit_) {
        storage_->Commit();
    }
}

int TPrefsDB::GetCurrentUser() {
    if (currentUser_ == kCurrentUser) {
        const int stored = GetInt(currentUserKey_, -1, kGlobalValues);
        // A stored number below -1 becomes -1, so that the "not read yet" mark can never be taken
        // for an answer and read again on each call.
        currentUser_ = stored < -1 ? -1 : stored;
        // The entries belong to whoever was current before, and the number just read may name
        // another record.
        cache_.clear();
    }
    return currentUser_;
}

void TPrefsDB::SetCurrentUser(int index) {
    if (!IsValidIndex(index, "SetCurrentUser")) {
        return;
    }
    // Making -2 the current user would name itself, so it is stored as no user.
    StoreCurrentUser(index == kCurrentUser ? -1 : index);
}

void TPrefsDB::StoreCurrentUser(int index) {
    const TString text = FormatArgs("%d", index);
    // Written straight to the storage: SetString would treat it as a global write and forget
    // currentUser_. Nothing is committed here; the value waits for the next commit.
    storage_->Write(TPrefsStorage::kGlobals, currentUserKey_, text.CStr(), text.ByteLength());
    currentUser_ = index;
    cache_.clear();
}

void TPrefsDB::CommitIfAsked(bool commit) {
    // The caller's wish alone is not enough: with autocommit off the change stays in memory.
    if (commit && autocommit_) {
        storage_->Commit();
    }
}

}  // namespace CV50
