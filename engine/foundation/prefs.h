#pragma once
// TPrefsDB: per-user state kept between runs (player profiles, audio levels,
// the full-screen choice) in "user:prefsdb.dat". Values are encrypted bytes
// under text keys, either global or in numbered user records, and belong to
// the install key, so two installations sharing a user folder stay apart.
//
// User indices: -1 the global values, -2 the current user, 0 and up a record.
// Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/foundation/encryption.h"
#include "engine/foundation/prefsstorage.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

class TPrefsDB : public TEncryption {
public:
    static constexpr int kGlobalValues = -1;
    static constexpr int kCurrentUser = -2;

    // Keys the cipher from the setting encryptionkey and opens "user:prefsdb.dat".
    explicit TPrefsDB(bool autocommit);
    // The same on a database at a real path (tools and tests).
    TPrefsDB(bool autocommit, const TString& path);
    // Closes the storage, committing first when autocommit is on.
    ~TPrefsDB();
    TPrefsDB(const TPrefsDB&) = delete;
    TPrefsDB& operator=(const TPrefsDB&) = delete;

    TString GetString(const TString& key, const TString& defaultValue, int user);
    void SetString(const TString& key, const TString& value, int user, bool commit);
    // The text's leading decimal integer (0 when there is none).
    int GetInt(const TString& key, int defaultValue, int user);
    void SetInt(const TString& key, int value, int user, bool commit);
    // -1 when the key or record does not exist; 0 when the value was copied
    // into the buffer; otherwise the value's length (no buffer, or too small).
    int GetBytes(const TString& key, void* buffer, int size, int user);
    void SetBytes(const TString& key, const void* data, int length, int user, bool commit);

    int GetUserCount() const;
    // Removes a record (nothing for an index outside 0 to count - 1); later
    // records move down by one, and so does the current user.
    void RemoveUser(int index);
    int GetCurrentUser();
    void SetCurrentUser(int index);

    // The storage underneath (tests, diagnostics).
    TPrefsStorage& Storage() { return *storage_; }

private:
    void Init(bool autocommit, const TString& path);
    bool IsValidIndex(int user, const char* operation) const;
    // Where a value for user goes: a record number, or TPrefsStorage::kGlobals.
    int TargetRecord(int user, bool* isCurrent);
    void StoreCurrentUser(int index);
    void CommitIfAsked(bool commit);

    struct TKeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
    };
    // A cached lookup of the current user's record; a missing key is cached
    // as absent so that each caller still gets its own default.
    struct TCacheEntry {
        bool present = false;
        TString text;
    };

    TString keyText_;
    bool autocommit_ = false;
    std::unique_ptr<TPrefsStorage> storage_;
    TString currentUserKey_;
    int currentUser_ = -2;
    std::unordered_map<std::string, TCacheEntry, TKeyHash, std::equal_to<>> cache_;
};

}  // namespace CV50
