#pragma once
// TPrefsStorage: the SQLite side of the preferences database. One file holds
// the "lastkey" row and, per install key, the global values and the numbered
// user records. Every value is kept as the cipher's raw output; the whole
// install row is held in memory, so reads never touch the file. Changes wait
// in memory too and Commit writes them in one short transaction, so the file
// is never locked between commits and other openers (a second instance, a
// tool) can read and save meanwhile.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/foundation/tstring.h"

struct sqlite3;
struct sqlite3_stmt;

namespace CV50 {

class TEncryption;

class TPrefsStorage {
public:
    // Record number of the global values; 0 and up are user records.
    static constexpr int kGlobals = -1;

    TPrefsStorage();
    ~TPrefsStorage();
    TPrefsStorage(const TPrefsStorage&) = delete;
    TPrefsStorage& operator=(const TPrefsStorage&) = delete;

    // Opens (creating when missing) the database at a real path, works out
    // the install key, records it as "lastkey" and loads this install's
    // values. A file that is not a database is moved aside, never
    // overwritten; an old storage file of the same records is imported once
    // and kept as ".old". When the file cannot be used at all the values live in
    // memory only; the result then is false. A file or folder that cannot be
    // written opens read-only: its values read, every commit refused (CanSave).
    // Damage SQLite meets at the load or at a commit moves the file aside as
    // ".bad" and writes a fresh file from the values in memory.
    bool Open(const TString& path, bool autocommit, TEncryption* cipher);
    // Ends the storage: commits first when autocommit is on, otherwise
    // uncommitted changes are dropped.
    void Close();
    // Makes every change so far durable in one transaction. One attempt,
    // waiting at most kCommitWaitMs for another opener's transaction (a
    // commit runs on the frame loop's thread); a full disk gets one
    // checkpoint that empties the WAL and one more attempt. When it cannot,
    // it keeps the changes and answers false: a later Commit (or the close)
    // writes them. The first failure logs one ERROR line; later ones stay
    // quiet until a commit succeeds.
    bool Commit();
    static constexpr int kCommitWaitMs = 100;
    // How long the open and each of the close's commit attempts wait for
    // another opener's transaction to end.
    void SetBusyTimeout(int milliseconds);

    bool IsOpen() const { return db_ != nullptr; }
    // False while commits cannot reach the file: it is open read-only, or
    // not open at all (values in memory only).
    bool CanSave() const { return db_ != nullptr && !readOnly_; }
    // Why saving fails, in words for the player ("the disk is full"): empty
    // while the last commit succeeded.
    const std::string& SaveFailure() const { return saveFailure_; }
    // The install key in use (the cipher's text form of the install text).
    const TString& InstallKey() const { return installKey_; }

    int GetUserCount() const { return static_cast<int>(users_.size()); }

    // Text of a value without its cipher: false when the record or key is missing.
    bool ReadText(int record, const TString& key, TString* text);
    // -1 when the record or key is missing; 0 when the value was copied into
    // the buffer; otherwise the value's length (no buffer, or size too small).
    int ReadBytes(int record, const TString& key, void* buffer, int size);
    // Writes a value (in memory until Commit); writing to a user record past
    // the end adds empty records up to it. False when the value was refused.
    bool Write(int record, const TString& key, const void* data, int length);
    // Removes a user record; later records move down by one.
    bool RemoveUser(int index);

    // The stored (cipher) bytes of a value; null when the record or key is missing.
    const std::vector<uint8_t>* FindStored(int record, const TString& key);
    // Stores bytes as they are, without the cipher (a raw copy of another value).
    bool WriteStored(int record, const TString& key, const std::vector<uint8_t>& stored);
    // True when the value exists but is not whole cipher output (see
    // TEncryption::IsWholeCipherText): reads then answer as for a missing value.
    bool IsDamaged(int record, const TString& key);

    // Work done by GetInstallKey, exposed for its callers' tests.
    TString GetInstallKey();

private:
    using TValueMap = std::unordered_map<std::string, std::vector<uint8_t>>;
    struct TRecord {
        int64_t id = 0;  // row id in the users table, 0 until the record reaches the file
        TValueMap values;
        std::unordered_set<std::string> changed;  // keys written since the last commit
    };

    bool OpenFile(const TString& path);
    // Opens an existing file that cannot be written, for reading only.
    bool OpenReadOnly(const std::string& why);
    bool CreateSchema();
    // Turns an old storage file at the path into a database, keeping the
    // old file beside it; false (with the reason) leaves the file as it was.
    bool ImportOldStorage(std::string* reason);
    // False with SQLite's error code and message of the failed read.
    bool LoadInstall(int* error, std::string* message);
    // The install key taken from the installkey setting (no install.txt, not
    // "unknown"); empty when the key comes from anywhere else.
    TString InstallKeyFromSetting();
    bool ReadInstall();
    // Renames the file (and its -journal, -wal and -shm) to a free ".bad"
    // name and logs one ERROR line naming both and what happens next.
    void MoveAside(const std::string& reason, const char* outcome);
    // The file was found damaged while open: it goes aside and a fresh file
    // takes every value held in memory at the next write. False when no
    // fresh file could be made (the values stay in memory only).
    bool ReplaceDamagedFile(const std::string& message);
    TRecord* FindRecord(int record);
    TRecord* EnsureUser(int record);
    bool HasChanges() const;
    // One attempt at writing every change; false leaves the file as it was.
    bool WriteChanges();
    // CommitAttempts with a wait per attempt; Commit makes one short attempt, the close more.
    bool CommitAttempts(int attempts, int waitMs);
    bool WriteValues(TRecord& record, bool isGlobal);
    // Whether a users row has this id; false when the query failed.
    bool UserRowExists(int64_t id, bool* exists);
    bool BeginImmediate(const char* what);
    bool Exec(const char* sql);
    sqlite3_stmt* Prepare(sqlite3_stmt*& slot, const char* sql);
    void FinalizeAll();
    void LogSqlError(const char* what);
    // Decrypts a value into scratch_; false when the record or key is missing.
    bool ReadPlain(int record, const TString& key);
    TString ReadLastKey();
    bool WriteLastKey();

    bool autocommit_ = false;
    TEncryption* cipher_ = nullptr;
    TString path_;
    sqlite3* db_ = nullptr;
    int busyTimeoutMs_ = 2000;
    TString installKey_;
    int64_t installId_ = 0;  // 0 until this install's row reaches the file
    std::string lastKey_;    // bytes of the "lastkey" row, NUL included
    bool lastKeyChanged_ = false;
    bool commitFailing_ = false;  // a commit failed and none has succeeded since
    bool readOnly_ = false;       // opened read-only: commits are refused
    std::string saveFailure_;
    TRecord globals_;
    std::vector<TRecord> users_;
    std::vector<int64_t> removedIds_;  // records removed since the last commit
    std::vector<uint8_t> scratch_;     // decrypted value of the last read

    sqlite3_stmt* putGlobal_ = nullptr;
    sqlite3_stmt* putUserValue_ = nullptr;
    sqlite3_stmt* addUser_ = nullptr;
    sqlite3_stmt* deleteUser_ = nullptr;
    sqlite3_stmt* deleteUserValues_ = nullptr;
};

}  // namespace CV50
