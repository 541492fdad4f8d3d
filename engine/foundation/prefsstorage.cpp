/*
 * Keeps one installation's preferences in memory as encrypted values and carries the changes to an
 * SQLite file. Open readies the file, importing an old Metakit file or moving a damaged one aside
 * if need be, works out the install key and loads that install's rows into globals_ and users_.
 * Reads and writes then touch memory alone; each write marks its key as changed. Commit writes the
 * marked keys, new records and removals in one transaction and clears the marks only after it
 * succeeded, so a failed commit loses nothing. Without a usable file the same calls work in
 * memory.
 */
#include "engine/foundation/prefsstorage.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/foundation/config.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/file.h"
#include "engine/foundation/log.h"
#include "engine/foundation/metakit.h"

namespace CV50 {

namespace {

constexpr char kLastKeyRow[] = "lastkey";
constexpr char kInstallFile[] = "install.txt";
constexpr char kUnknownInstall[] = "unknown";
constexpr char kSqliteHeader[] = "SQLite format 3";  // 16 bytes with its NUL
// Kept in the file as its user_version. CreateSchema writes the number as a literal in its SQL, so
// the two must be changed together.
constexpr int kSchemaVersion = 1;
// An old storage file larger than this is not a preferences file.
constexpr size_t kMaxOldFileSize = size_t{64} << 20;
// Attempts of the close's commit while another opener holds the file; each waits the busy time-out.
constexpr int kCloseAttempts = 3;
// The WAL is folded into the file every 16 pages (64 KB) and cut back to
// 128 KB after that: a nearly full disk never has to hold megabytes of WAL
// that could no longer be checkpointed.
constexpr char kWalLimits[] = "PRAGMA wal_autocheckpoint=16; PRAGMA journal_size_limit=131072;";

// Records are numbered by their place among this install's users rows, which
// is their id order: ids only grow (AUTOINCREMENT), so a new record is last.
constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS metaglobals("
    " key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS install("
    " id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS globals("
    " install INTEGER NOT NULL, key TEXT NOT NULL, value BLOB NOT NULL,"
    " PRIMARY KEY(install, key));"
    "CREATE TABLE IF NOT EXISTS users("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, install INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS users_by_install ON users(install, id);"
    "CREATE TABLE IF NOT EXISTS uservalues("
    " user INTEGER NOT NULL, key TEXT NOT NULL, value BLOB NOT NULL,"
    " PRIMARY KEY(user, key));";

// Bound statement that resets itself when it goes out of scope.
class TStatement {
public:
    // A failed prepare leaves a null statement; callers test Ok() before they trust a step.
    TStatement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    // Borrows a statement that Prepare keeps for reuse. The destructor then only resets it and
    // clears its bindings, because finalizing it would leave a dangling pointer in the slot.
    explicit TStatement(sqlite3_stmt* cached) : stmt_(cached), cached_(true) {}
    ~TStatement() {
        if (cached_) {
            if (stmt_ != nullptr) {
                sqlite3_reset(stmt_);
                sqlite3_clear_bindings(stmt_);
            }
        } else {
            sqlite3_finalize(stmt_);
        }
    }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    bool Ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* Get() const { return stmt_; }
    void Bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the view may refer to something that
    // is gone before the step. The explicit length means no NUL is needed.
    void Bind(int i, std::string_view text) {
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void BindBlob(int i, const void* data, int length) {
        // A zero-length blob must still be a blob, not NULL.
        if (length == 0) {
            sqlite3_bind_zeroblob(stmt_, i, 0);
        } else {
            sqlite3_bind_blob(stmt_, i, data, length, SQLITE_TRANSIENT);
        }
    }
    int Step() { return sqlite3_step(stmt_); }
    // The text is fetched before its length, the order SQLite asks for, as fetching may convert
    // the value. The view is good only until the next step or reset, so callers copy what they
    // keep.
    std::string_view Text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p == nullptr ? std::string_view() : std::string_view(p, sqlite3_column_bytes(stmt_, col));
    }
    std::vector<uint8_t> Blob(int col) const {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
        const int n = sqlite3_column_bytes(stmt_, col);
        // SQLite returns a null pointer for an empty blob as well as for NULL; both become an
        // empty vector.
        return p == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(p, p + n);
    }
    int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool cached_ = false;
};

// Reads the first bytes of an existing, non-empty file: true when they are an
// SQLite header. A missing or empty file counts as usable (SQLite creates it).
bool LooksLikeDatabase(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0 || st.st_size == 0) {
        return true;
    }
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        return true;  // unreadable: let SQLite report it
    }
    char header[sizeof(kSqliteHeader)] = {};
    const size_t n = std::fread(header, 1, sizeof(header), f);
    std::fclose(f);
    // All 16 bytes must be there and match, including the NUL, so a file shorter than that does
    // not count as a database.
    return n == sizeof(header) && std::memcmp(header, kSqliteHeader, sizeof(header)) == 0;
}

bool FileExistsAt(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The first name of base, base2, base3 ... that no file has.
std::string FreeName(const std::string& base) {
    std::string name = base;
    // The search ends with base999, which is returned even when it is taken. WriteNewFile refuses
    // to open an existing file, so the import then fails and overwrites nothing.
    for (int n = 2; FileExistsAt(name) && n < 1000; ++n) {
        name = base + std::to_string(n);
    }
    return name;
}

bool CanWrite(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "save/p.dat" gives "save", "/p.dat" gives "/" and "p.dat" gives ".".
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A file name as an SQLite URI path: '%', '?' and '#' would be read as URI syntax.
std::string UriPath(const std::string& path) {
    std::string out;
    for (const char c : path) {
        // "a?50%.dat" becomes "a%3F50%25.dat", which SQLite decodes back to the real name. The '%'
        // has to be escaped too, or a name that already contains "%25" would change its meaning.
        if (c == '%' || c == '?' || c == '#') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

// What stops a save, in words a player can act on.
std::string SaveFailureText(int error, const char* sqliteMessage) {
    switch (error) {
        case SQLITE_FULL: return "the disk is full";
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return "another program holds the save file";
        case SQLITE_READONLY:
        case SQLITE_PERM: return "the save file is read-only";
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return "the save file is damaged";
        default: return sqliteMessage;
    }
}

void RemoveDatabaseFiles(const std::string& path) {
    // The side files go too: a WAL or journal left beside a new database of the same name would be
    // taken as part of it.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::remove((path + suffix).c_str());
    }
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    bytes->clear();
    char buffer[16384];
    size_t n = 0;
    bool ok = true;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) {
        // Tested before the bytes are added, so the string never grows beyond the limit.
        if (bytes->size() + n > kMaxOldFileSize) {
            ok = false;
            break;
        }
        bytes->append(buffer, n);
    }
    // fread returns 0 at the end of the file and on an error alike; ferror tells a complete read
    // from one that broke off.
    ok = ok && std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// A copy that never replaces an existing file and is on disk when this returns.
bool WriteNewFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wbx");
    if (f == nullptr) {
        return false;
    }
    // fflush hands the buffered bytes to the system and fsync then forces them to the disk, so the
    // order cannot be turned round. The x in the open mode is what refuses an existing file.
    bool ok =
        std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    // fclose stands first in the expression so that the file is closed even after a failed write,
    // and an error found on closing still counts.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(path.c_str());
    }
    return ok;
}

using TOldValues = std::vector<std::pair<std::string, std::string>>;

// One install row of the old file. The position in users is the record number, so records without
// values must be kept too.
struct TOldInstall {
    std::string key;
    TOldValues globals;
    std::vector<TOldValues> users;
};

// The key/value rows of a blocked key/value view, in order.
bool CollectValues(const TMetakitView& blocked, TOldValues* out) {
    TMetakitView flat;
    if (!blocked.Unblock(&flat)) {
        return false;
    }
    // Accepted before the columns are looked up, so a view without rows need not describe them.
    if (flat.Rows() == 0) {
        return true;
    }
    const int key = flat.Find("key", 'S');
    const int value = flat.Find("value", 'B');
    if (key < 0 || value < 0) {
        return false;
    }
    for (int r = 0; r < flat.Rows(); ++r) {
        out->emplace_back(flat.Bytes(key, r), flat.Bytes(value, r));
    }
    return true;
}

// Everything the old layout keeps; false when the file has another layout.
bool CollectOldLayout(const TMetakitView& root, std::optional<std::string>* lastKey,
                      std::vector<TOldInstall>* installs) {
    const int metaglobals = root.Find("metaglobals", 'V');
    const int install = root.Find("install", 'V');
    // The layout is recognised by its single root row and these two subviews; anything else is
    // reported as another layout and the caller moves the file aside.
    if (root.Rows() != 1 || metaglobals < 0 || install < 0) {
        return false;
    }
    const TMetakitView& meta = root.Sub(metaglobals, 0);
    const int metaKey = meta.Find("key", 'S');
    const int metaValue = meta.Find("value", 'B');
    if (metaKey < 0 || metaValue < 0) {
        return false;
    }
    for (int r = 0; r < meta.Rows(); ++r) {
        // The first matching row decides, as with duplicate keys in the rest of the import.
        if (meta.Bytes(metaKey, r) == kLastKeyRow) {
            *lastKey = std::string(meta.Bytes(metaValue, r));
            break;
        }
    }
    const TMetakitView& rows = root.Sub(install, 0);
    const int key = rows.Find("key", 'S');
    const int globals = rows.Find("globals", 'V');
    const int users = rows.Find("users", 'V');
    if (key < 0 || globals < 0 || users < 0) {
        return false;
    }
    for (int r = 0; r < rows.Rows(); ++r) {
        TOldInstall entry;
        entry.key = std::string(rows.Bytes(key, r));
        if (!CollectValues(rows.Sub(globals, r), &entry.globals)) {
            return false;
        }
        const TMetakitView& records = rows.Sub(users, r);
        const int user = records.Find("user", 'V');
        if (user < 0) {
            return false;
        }
        for (int u = 0; u < records.Rows(); ++u) {
            // The record is added before its values are read, so that an empty one still takes its
            // number and the records after it do not move down.
            entry.users.emplace_back();
            if (!CollectValues(records.Sub(user, u), &entry.users.back())) {
                return false;
            }
        }
        installs->push_back(std::move(entry));
    }
    return true;
}

}  // namespace

TPrefsStorage::TPrefsStorage() = default;

TPrefsStorage::~TPrefsStorage() { Close(); }

bool TPrefsStorage::Open(const TString& path, bool autocommit, TEncryption* cipher) {
    // Ends any earlier session first, which can commit its changes, before the members below are
    // cleared for the new one.
    Close();
    autocommit_ = autocommit;
    cipher_ = cipher;
    path_ = path;
    globals_ = TRecord();
    users_.clear();
    removedIds_.clear();
    lastKey_.clear();
    lastKeyChanged_ = false;
    installId_ = 0;
    saveFailure_.clear();

    bool ok = OpenFile(path);
    if (ok) {
        // Read before GetInstallKey, which falls back on this value when install.txt is empty. The
        // NUL is put back so that lastKey_ has the same form as after WriteLastKey.
        lastKey_ = std::string(ReadLastKey().View());
        if (!lastKey_.empty()) {
            lastKey_.push_back('\0');
        }
    }
    installKey_ = GetInstallKey();
    if (ok) {
        // Makes the next commit record which install key the file was last opened with, even if no
        // preference changes.
        lastKeyChanged_ = true;
        int error = SQLITE_OK;
        std::string message;
        ok = LoadInstall(&error, &message);
        // Rows that were read before the damage was met are still in memory, and
        // ReplaceDamagedFile marks them for the fresh file. Other errors are only logged and the
        // values stay in memory.
        if (!ok && (error == SQLITE_CORRUPT || error == SQLITE_NOTADB) && !readOnly_) {
            ok = ReplaceDamagedFile(message);
        } else if (!ok) {
            DebugLog(
                FormatArgs("ERROR: SQLite failed loading the preferences (%s): %s", path_.CStr(), message.c_str()));
        }
    }
    if (ok && autocommit_) {
        // Puts the last key, and a new install's row, into the file at once instead of at the
        // first change.
        Commit();
    }
    return ok;
}

bool TPrefsStorage::OpenFile(const TString& path) {
    if (path.IsEmpty()) {
        DebugLog(FormatArgs("ERROR: No path for the preferences database; values are not saved."));
        return false;
    }
    const std::string file(path.CStr());
    // A WAL database needs its -wal and -shm beside it, so the folder must
    // take new files as well as the file itself taking writes.
    if (FileExistsAt(file) && !CanWrite(file)) {
        return OpenReadOnly("the file is read-only");
    }
    const std::string folder = FolderOf(file);
    if (FileExistsAt(folder) && !CanWrite(folder)) {
        if (FileExistsAt(file)) {
            return OpenReadOnly("its folder is read-only");
        }
        DebugLog(
            FormatArgs("ERROR: %s cannot be created (its folder is read-only); values are not saved.", file.c_str()));
        // Kept as text for the player, apart from the technical line in the log.
        saveFailure_ = "the save folder is read-only";
        return false;
    }
    // A file without the SQLite header is either an old storage file or something foreign. After
    // the import, or after moving it aside, the loop below opens whatever now stands at the path,
    // creating it if nothing does.
    if (!LooksLikeDatabase(path.CStr())) {
        std::string reason;
        if (!ImportOldStorage(&reason)) {
            MoveAside(reason, "starting empty");
        }
    }
    // The second round exists for one case: the first found the file damaged and moved it aside,
    // so the next open starts a new one. All other outcomes leave the loop in the first round.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int rc = sqlite3_open_v2(path.CStr(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) {
            // A failed open usually still hands out a handle; the message is taken from it before
            // it is closed, and it must be closed all the same.
            LogSqlError("opening the preferences database");
            sqlite3_close(db_);
            db_ = nullptr;
            saveFailure_ = SaveFailureText(rc, sqlite3_errstr(rc));
            return false;
        }
        sqlite3_busy_timeout(db_, busyTimeoutMs_);
        if (CreateSchema()) {
            return true;
        }
        // The code and a copy of the message are taken before the handle is closed, since the text
        // belongs to the handle.
        const int err = sqlite3_errcode(db_);
        const std::string message = sqlite3_errmsg(db_);
        FinalizeAll();
        sqlite3_close(db_);
        db_ = nullptr;
        // The permission checks above can pass and SQLite still find that it cannot write or make
        // its side files; reading alone may yet work.
        if (err == SQLITE_READONLY || err == SQLITE_CANTOPEN) {
            return OpenReadOnly(message);
        }
        if (attempt == 0 && (err == SQLITE_NOTADB || err == SQLITE_CORRUPT)) {
            MoveAside("it is damaged: " + message, "starting empty");
            continue;
        }
        DebugLog(FormatArgs("ERROR: SQLite failed reading the preferences database (%s): %s", file.c_str(),
                            message.c_str()));
        saveFailure_ = SaveFailureText(err, message.c_str());
        break;
    }
    return false;
}

bool TPrefsStorage::OpenReadOnly(const std::string& why) {
    const std::string file(path_.CStr());
    // Without a -wal nothing waits to be checkpointed, and an immutable open
    // needs no -shm, which a read-only folder would refuse.
    const bool immutable = !FileExistsAt(file + "-wal");
    // "/save/p.dat" without a WAL gives "file:/save/p.dat?immutable=1". With a WAL, mode=ro is
    // used, because an immutable open would ignore the commits that are still in it.
    const std::string uri = "file:" + UriPath(file) + (immutable ? "?immutable=1" : "?mode=ro");
    int rc = sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    int version = 0;
    if (rc == SQLITE_OK) {
        // Reading the version also proves that the file can be read, since the open itself touches
        // little. The block finalizes the query before the handle may be closed below;
        // sqlite3_close refuses while statements are open.
        TStatement q(db_, "PRAGMA user_version;");
        rc = !q.Ok() ? sqlite3_errcode(db_) : q.Step() == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(db_);
        version = rc == SQLITE_OK ? static_cast<int>(q.Int(0)) : 0;
    }
    // The version must match exactly: tables cannot be created here, so an empty or a differently
    // laid out file is of no use.
    if (rc != SQLITE_OK || version != kSchemaVersion) {
        DebugLog(FormatArgs("ERROR: %s cannot be written (%s) nor read (%s); values are not saved.", file.c_str(),
                            why.c_str(), rc != SQLITE_OK ? sqlite3_errmsg(db_) : "no preferences tables"));
        sqlite3_close(db_);
        db_ = nullptr;
        saveFailure_ = "the save file is read-only";
        return false;
    }
    // From here on Commit and Close leave the file alone, while changes are still held in memory
    // for this run.
    readOnly_ = true;
    saveFailure_ = "the save file is read-only";
    DebugLog(FormatArgs("ERROR: %s cannot be written (%s): the players are read from it and progress is not saved.",
                        file.c_str(), why.c_str()));
    return true;
}

bool TPrefsStorage::ImportOldStorage(std::string* reason) {
    const std::string original(path_.CStr());
    std::string bytes;
    if (!ReadWholeFile(original, &bytes)) {
        *reason = "it cannot be read whole";
        return false;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (!TMetakitReader::HasHeader(data, bytes.size())) {
        *reason = "it is not a preferences database";
        return false;
    }
    TMetakitReader reader;
    std::optional<std::string> lastKey;
    std::vector<TOldInstall> installs;
    // The whole file is decoded into plain lists before anything is written, so damage or another
    // layout is found while the disk is still untouched.
    if (!reader.Read(data, bytes.size())) {
        *reason = "it is an old preferences file that is damaged: " + reader.Error();
        return false;
    }
    if (!CollectOldLayout(reader.Root(), &lastKey, &installs)) {
        *reason = "it is an old storage file of another layout";
        return false;
    }

    // The new database is built beside the old file and only takes its
    // place whole, so a failure anywhere leaves nothing half imported.
    const std::string building = original + ".import";
    // Clears away what an interrupted import may have left, which would otherwise be opened and
    // added to.
    RemoveDatabaseFiles(building);
    int installCount = 0;
    int globalCount = 0;
    int userCount = 0;
    // db_ is borrowed for the file being built, so that CreateSchema and Exec work on it; it is
    // closed and null again before this method returns.
    bool ok = sqlite3_open_v2(building.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    ok = ok && CreateSchema() && BeginImmediate("importing the old preferences");
    if (ok && lastKey) {
        TStatement q(db_, "INSERT INTO metaglobals(key, value) VALUES(?1, ?2);");
        q.Bind(1, std::string_view(kLastKeyRow));
        q.BindBlob(2, lastKey->data(), static_cast<int>(lastKey->size()));
        ok = q.Ok() && q.Step() == SQLITE_DONE;
    }
    // Inserts the key/value rows of one owner, an install or a user id, with a single statement.
    // It answers false at the first failure, and the whole transaction is then given up.
    auto putValues = [&](const char* sql, int64_t owner, const TOldValues& values, int* count) {
        TStatement q(db_, sql);
        if (!q.Ok()) {
            return false;
        }
        for (const auto& [key, value] : values) {
            q.Bind(1, owner);
            q.Bind(2, std::string_view(key));
            q.BindBlob(3, value.data(), static_cast<int>(value.size()));
            if (q.Step() != SQLITE_DONE) {
                return false;
            }
            // A key met twice: the first row is the one the old file answered with.
            *count += sqlite3_changes(db_);
            // A statement that has been stepped takes no new bindings until it is reset, so each
            // round needs this.
            sqlite3_reset(q.Get());
        }
        return true;
    };
    for (const TOldInstall& install : installs) {
        if (!ok) {
            break;
        }
        TStatement add(db_, "INSERT INTO install(key) VALUES(?1) ON CONFLICT(key) DO NOTHING;");
        add.Bind(1, std::string_view(install.key));
        ok = add.Ok() && add.Step() == SQLITE_DONE;
        if (!ok || sqlite3_changes(db_) == 0) {
            continue;  // a second row of the same key was never found by the old code either
        }
        // Taken straight after the insert, because each later insert on this connection replaces
        // the number.
        const int64_t id = sqlite3_last_insert_rowid(db_);
        ++installCount;
        int ignored = 0;
        ok = putValues("INSERT INTO globals(install, key, value) VALUES(?1, ?2, ?3) ON CONFLICT DO NOTHING;", id,
                       install.globals, &globalCount);
        // Record order is id order: added in turn, ids only grow.
        for (const TOldValues& user : install.users) {
            TStatement u(db_, "INSERT INTO users(install) VALUES(?1);");
            u.Bind(1, id);
            // Added even when the user has no values, so that the record numbers of the old file
            // hold.
            ok = ok && u.Ok() && u.Step() == SQLITE_DONE;
            ok = ok && putValues("INSERT INTO uservalues(user, key, value) VALUES(?1, ?2, ?3) ON CONFLICT DO NOTHING;",
                                 sqlite3_last_insert_rowid(db_), user, &ignored);
            userCount += ok ? 1 : 0;
        }
    }
    // The game's install key is its program folder, which no earlier
    // installation's file holds: the rows of the key the old file was last
    // opened with take it, or no imported value would ever be read.
    std::string adopted;
    if (ok && lastKey) {
        // The stored key normally ends with a NUL, which is cut off for the comparison. Without
        // one, find gives npos and the whole string is used.
        const std::string last = lastKey->substr(0, lastKey->find('\0'));
        const TString setting = InstallKeyFromSetting();
        const std::string key(setting.View());
        bool keyMatches = false;
        bool lastMatches = false;
        for (const TOldInstall& install : installs) {
            keyMatches = keyMatches || install.key == key;
            lastMatches = lastMatches || install.key == last;
        }
        // With rows for A and B, A last used and the setting giving C, the rows of A become C's.
        // If C already had a row the update would break the unique key, and those rows are the
        // right ones anyway, so nothing changes.
        if (!key.empty() && !keyMatches && lastMatches) {
            TStatement q(db_, "UPDATE install SET key = ?1 WHERE key = ?2;");
            q.Bind(1, std::string_view(key));
            q.Bind(2, std::string_view(last));
            ok = q.Ok() && q.Step() == SQLITE_DONE;
            adopted = "; the last install key's rows take this installation's key";
        }
    }
    // The transaction has to be finished and the handle closed before the rename: closing the last
    // connection folds the WAL into the database, and the rename moves that one file only.
    ok = ok && Exec("COMMIT;");
    if (!ok) {
        *reason = std::string("it is an old preferences file that could not be imported: ") +
                  (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
    }
    FinalizeAll();
    sqlite3_close(db_);
    db_ = nullptr;
    const std::string kept = FreeName(original + ".old");
    // The untouched copy is safely on disk before the original is replaced, so there is no moment
    // without a complete old file.
    if (ok && !WriteNewFile(kept, bytes)) {
        ok = false;
        *reason = "it is an old preferences file that could not be kept as " + kept + ": " + std::strerror(errno);
    }
    // A rename within one folder replaces the target in a single step; other programs see either
    // the old file or the finished database.
    if (ok && std::rename(building.c_str(), original.c_str()) != 0) {
        ok = false;
        *reason = "it is an old preferences file that could not be replaced: " + std::string(std::strerror(errno));
        // The original is still in its place, so the extra copy is not needed.
        std::remove(kept.c_str());
    }
    if (!ok) {
        RemoveDatabaseFiles(building);
        return false;
    }
    DebugLog(FormatArgs("Imported the old preferences file %s: %d installs, %d globals, %d users; kept as %s%s",
                        original.c_str(), installCount, globalCount, userCount, kept.c_str(), adopted.c_str()));
    return true;
}

bool TPrefsStorage::CreateSchema() {
    // WAL with full sync: one sync per commit, and a killed process leaves
    // the last committed state whole.
    if (!Exec("PRAGMA journal_mode=WAL;") || !Exec("PRAGMA synchronous=FULL;") || !Exec(kWalLimits)) {
        return false;
    }
    // A file that has the layout already needs no write lock here.
    int version = 0;
    {
        // The block ends the query before the transaction starts, so that no open read stands in
        // its way.
        TStatement q(db_, "PRAGMA user_version;");
        if (!q.Ok() || q.Step() != SQLITE_ROW) {
            return false;
        }
        version = static_cast<int>(q.Int(0));
    }
    if (version == kSchemaVersion) {
        return true;
    }
    // The write lock is taken before the tables are made, so two programs starting together do it
    // one after the other.
    if (!BeginImmediate("creating the preferences tables")) {
        return false;
    }
    {
        // Read again under the lock, as another opener may have created the tables since the first
        // look. The statements below tolerate that, because each is IF NOT EXISTS.
        TStatement q(db_, "PRAGMA user_version;");
        if (q.Ok() && q.Step() == SQLITE_ROW) {
            version = static_cast<int>(q.Int(0));
        }
    }
    // A newer layout is left exactly as it is: the transaction has written nothing and is rolled
    // back.
    if (version > kSchemaVersion) {
        DebugLog(FormatArgs("ERROR: The preferences database has a newer layout (%d); values are not saved.", version));
        Exec("ROLLBACK;");
        return false;
    }
    // Tables and version number commit together, so a file with the number always has the tables.
    if (!Exec(kSchema) || !Exec("PRAGMA user_version=1;") || !Exec("COMMIT;")) {
        Exec("ROLLBACK;");
        return false;
    }
    return true;
}

void TPrefsStorage::MoveAside(const std::string& reason, const char* outcome) {
    const std::string original(path_.CStr());
    std::string aside = original + ".bad";
    // Earlier casualties are kept: "prefsdb.dat.bad" is tried first, then "prefsdb.dat.bad2" and
    // so on.
    for (int n = 2; FileExistsAt(aside) && n < 1000; ++n) {
        aside = original + ".bad" + std::to_string(n);
    }
    // When this fails the file stays where it is, and the caller meets the same trouble again at
    // its next open.
    if (std::rename(original.c_str(), aside.c_str()) != 0) {
        DebugLog(FormatArgs("ERROR: %s is unusable (%s) and could not be moved aside: %s", original.c_str(),
                            reason.c_str(), std::strerror(errno)));
        return;
    }
    // A journal beside the old file belongs to it, not to the new database.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string side = original + suffix;
        if (FileExistsAt(side)) {
            // The side files get the new base name with their own suffix, so the set still belongs
            // together and can be opened as one.
            std::rename(side.c_str(), (aside + suffix).c_str());
        }
    }
    DebugLog(FormatArgs("ERROR: %s is unusable (%s); moved to %s, %s", original.c_str(), reason.c_str(), aside.c_str(),
                        outcome));
}

// Puts a new database in the place of a damaged one and marks everything held in memory to be
// written. It commits nothing itself: Open and CommitAttempts do that after it returns true. On
// false db_ is null, and the storage is memory only.
bool TPrefsStorage::ReplaceDamagedFile(const std::string& message) {
    // The cached statements belong to the old handle, and sqlite3_close refuses to close it while
    // they exist.
    FinalizeAll();
    sqlite3_close(db_);
    db_ = nullptr;
    MoveAside("it is damaged: " + message, "a fresh file takes the values in memory");
    bool made = sqlite3_open_v2(path_.CStr(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    if (made) {
        sqlite3_busy_timeout(db_, busyTimeoutMs_);
        made = CreateSchema();
    }
    if (!made) {
        LogSqlError("making a fresh preferences database");
        saveFailure_ = SaveFailureText(sqlite3_errcode(db_), sqlite3_errmsg(db_));
        FinalizeAll();
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    // Everything held goes into the fresh file as new rows.
    installId_ = 0;
    globals_.id = 0;
    // Globals need their keys marked one by one. For users the id 0 is enough, because
    // WriteChanges marks all values of a record that is new to the file.
    for (const auto& [key, value] : globals_.values) {
        globals_.changed.insert(key);
    }
    for (TRecord& r : users_) {
        r.id = 0;
    }
    // These ids belonged to the file that was moved away and mean nothing in the new one.
    removedIds_.clear();
    lastKeyChanged_ = true;
    return true;
}

void TPrefsStorage::Close() {
    if (db_ != nullptr) {
        // With autocommit off, changes that were not committed are dropped here. The close waits
        // longer than an ordinary commit does, as there is no later one to save the values.
        if (autocommit_ && !readOnly_ && HasChanges()) {
            CommitAttempts(kCloseAttempts, busyTimeoutMs_);
        }
        FinalizeAll();
        sqlite3_close(db_);
        db_ = nullptr;
    }
    // The cipher is not owned and may be gone after this, so the pointer is not kept.
    cipher_ = nullptr;
    readOnly_ = false;
}

// Has to run before a handle that used Prepare is closed. Setting each slot to null makes Prepare
// build the statement anew for the next connection; finalizing a null statement does nothing.
void TPrefsStorage::FinalizeAll() {
    for (sqlite3_stmt** s : {&putGlobal_, &putUserValue_, &addUser_, &deleteUser_, &deleteUserValues_}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
}

void TPrefsStorage::SetBusyTimeout(int milliseconds) {
    // Remembered for handles opened later and for CommitAttempts, which changes the time-out for
    // its own waits and then puts this one back.
    busyTimeoutMs_ = milliseconds;
    if (db_ != nullptr) {
        sqlite3_busy_timeout(db_, busyTimeoutMs_);
    }
}

bool TPrefsStorage::HasChanges() const {
    // An install without an id counts as a change even when it has no values, since its row must
    // still be added; the same goes for a user record with id 0.
    if (lastKeyChanged_ || installId_ == 0 || !removedIds_.empty() || !globals_.changed.empty()) {
        return true;
    }
    for (const TRecord& r : users_) {
        if (r.id == 0 || !r.changed.empty()) {
            return true;
        }
    }
    return false;
}

bool TPrefsStorage::Commit() {
    if (db_ == nullptr) {
        return false;  // memory only; logged when the file could not be opened
    }
    if (readOnly_) {
        return !HasChanges();  // said once, at the open
    }
    if (!HasChanges()) {
        return true;
    }
    // A commit during play tries once and waits for the shorter of the two times, so a busy file
    // holds the caller up only briefly; what is not saved stays marked.
    return CommitAttempts(1, std::min(kCommitWaitMs, busyTimeoutMs_));
}

// Runs the whole save as one transaction, up to the given number of times. Only a busy file uses
// up attempts; a full disk and a damaged file each get one extra try after a remedy, and other
// errors end the loop. The marks are cleared after a successful COMMIT and not before, so every
// failure leaves the changes ready for the next call.
bool TPrefsStorage::CommitAttempts(int attempts, int waitMs) {
    if (db_ == nullptr) {
        return false;
    }
    sqlite3_busy_timeout(db_, waitMs);
    bool saved = false;
    bool checkpointed = false;
    bool replaced = false;
    int failedWith = SQLITE_OK;
    std::string failure;
    for (int left = attempts; left > 0 && !saved; --left) {
        // IMMEDIATE takes the write lock now, so that a rival writer is met here and not halfway
        // through the changes.
        if (!Exec("BEGIN IMMEDIATE;")) {
            failedWith = sqlite3_errcode(db_);
            failure = sqlite3_errmsg(db_);
            if (failedWith == SQLITE_BUSY) {
                continue;  // another opener is writing; its transactions are short
            }
            break;
        }
        // Ids handed out by a transaction that is rolled back must not stay behind.
        const int64_t installBefore = installId_;
        // WriteChanges fills in new ids as it goes, so the present ones are noted first to be put
        // back if the transaction fails.
        std::vector<std::pair<size_t, int64_t>> ids;
        for (size_t i = 0; i < users_.size(); ++i) {
            ids.emplace_back(i, users_[i].id);
        }
        if (WriteChanges() && Exec("COMMIT;")) {
            // The file now holds everything in memory, so nothing is marked any more.
            lastKeyChanged_ = false;
            removedIds_.clear();
            globals_.changed.clear();
            for (TRecord& r : users_) {
                r.changed.clear();
            }
            saved = true;
            break;
        }
        const int err = sqlite3_errcode(db_);
        failedWith = err;
        failure = sqlite3_errmsg(db_);
        // Some errors, a full disk among them, can make SQLite roll back by itself. A zero here
        // means the transaction is still open; it must be ended before a checkpoint or another
        // BEGIN can work.
        if (sqlite3_get_autocommit(db_) == 0) {
            Exec("ROLLBACK;");
        }
        installId_ = installBefore;
        globals_.id = installBefore;
        // With ids 4 and 0 before, a failed try may have set the second to 8; it becomes 0 again,
        // so the next try inserts the record instead of looking for a row that was rolled back.
        for (const auto& [i, id] : ids) {
            users_[i].id = id;
        }
        if (err == SQLITE_FULL && !checkpointed) {
            // The WAL's own pages may be what fills the disk: folding them
            // into the file and cutting the WAL to nothing can make room.
            checkpointed = true;
            Exec("PRAGMA wal_checkpoint(TRUNCATE);");
            // Makes up for the loop's own decrement, so the extra try works even when only one
            // attempt was given. The flag set above keeps it from repeating without end.
            ++left;
            continue;
        }
        if ((err == SQLITE_CORRUPT || err == SQLITE_NOTADB) && !replaced) {
            replaced = true;
            // Succeeding means a fresh file is open and everything is marked, so the next round
            // writes all values, not just the recent changes.
            if (!ReplaceDamagedFile(failure)) {
                commitFailing_ = true;
                return false;  // memory only from now on; the line is written
            }
            ++left;
            continue;
        }
        if (err != SQLITE_BUSY) {
            break;
        }
    }
    sqlite3_busy_timeout(db_, busyTimeoutMs_);
    if (saved) {
        if (commitFailing_) {
            DebugLog(FormatArgs("The preferences kept since a failed commit are saved (%s)", path_.CStr()));
        }
        commitFailing_ = false;
        saveFailure_.clear();
        return true;
    }
    saveFailure_ = SaveFailureText(failedWith, failure.c_str());
    // Only the first failure of a row of failures is logged; commitFailing_ stays set until a
    // commit succeeds, which logs the recovery once.
    if (!commitFailing_) {
        DebugLog(
            FormatArgs("ERROR: The preferences were not saved (%s: %s); they are kept and saved at the next commit",
                       path_.CStr(), failure.c_str()));
    }
    commitFailing_ = true;
    return false;
}

bool TPrefsStorage::BeginImmediate(const char* what) {
    if (Exec("BEGIN IMMEDIATE;")) {
        return true;
    }
    LogSqlError(what);
    return false;
}

// Writes all pending changes and must run inside a transaction opened by the caller, who commits
// or rolls back. The install row comes first because the globals and the new users carry its id.
// False means an SQLite error, which the caller reads from the handle.
bool TPrefsStorage::WriteChanges() {
    if (installId_ == 0) {
        // Another opener may have added this install's row since it was read.
        TStatement add(db_, "INSERT INTO install(key) VALUES(?1) ON CONFLICT(key) DO NOTHING;");
        if (!add.Ok()) {
            return false;
        }
        add.Bind(1, installKey_.View());
        if (add.Step() != SQLITE_DONE) {
            return false;
        }
        // The id is looked up because an insert that met an existing row adds nothing, and
        // sqlite3_last_insert_rowid would then give some older number.
        TStatement q(db_, "SELECT id FROM install WHERE key = ?1;");
        if (!q.Ok()) {
            return false;
        }
        q.Bind(1, installKey_.View());
        if (q.Step() != SQLITE_ROW) {
            return false;
        }
        installId_ = q.Int(0);
        globals_.id = installId_;
    }
    if (lastKeyChanged_ && !WriteLastKey()) {
        return false;
    }
    for (const int64_t id : removedIds_) {
        // The schema has no cascading delete, so the values of a removed user are deleted by their
        // own statement.
        sqlite3_stmt* values = Prepare(deleteUserValues_, "DELETE FROM uservalues WHERE user = ?1;");
        sqlite3_stmt* user = Prepare(deleteUser_, "DELETE FROM users WHERE id = ?1;");
        if (values == nullptr || user == nullptr) {
            return false;
        }
        TStatement v(values);
        v.Bind(1, id);
        TStatement u(user);
        u.Bind(1, id);
        if (v.Step() != SQLITE_DONE || u.Step() != SQLITE_DONE) {
            return false;
        }
    }
    if (!WriteValues(globals_, true)) {
        return false;
    }
    // Records are numbered in id order, and new ids only grow: adding them in
    // record order keeps that order.
    for (TRecord& r : users_) {
        // Stays true for records that are new or unchanged, so only an existing record with
        // something to write costs a query.
        bool present = true;
        if (r.id != 0 && !r.changed.empty() && !UserRowExists(r.id, &present)) {
            return false;
        }
        if (!present) {
            // Another opener removed this record (its profile was deleted there)
            // while this one still holds it: it goes back whole, under a new id.
            TStatement stale(db_, "DELETE FROM uservalues WHERE user = ?1;");
            stale.Bind(1, r.id);
            if (!stale.Ok() || stale.Step() != SQLITE_DONE) {
                return false;
            }
            DebugLog(FormatArgs("Warning: a preferences record removed by another opener is stored again (%s)",
                                path_.CStr()));
            // Id 0 sends the record through the insert below, as if it were new. It also moves
            // behind all existing ids in the file's order.
            r.id = 0;
        }
        if (r.id == 0) {
            sqlite3_stmt* s = Prepare(addUser_, "INSERT INTO users(install) VALUES(?1);");
            if (s == nullptr) {
                return false;
            }
            TStatement q(s);
            q.Bind(1, installId_);
            if (q.Step() != SQLITE_DONE) {
                return false;
            }
            // Read at once, before the inserts into uservalues change it. WriteValues needs it as
            // the owner of each value.
            r.id = sqlite3_last_insert_rowid(db_);
            // A record new to the file takes all its values along.
            for (const auto& [key, value] : r.values) {
                r.changed.insert(key);
            }
        }
        if (!WriteValues(r, false)) {
            return false;
        }
    }
    return true;
}

bool TPrefsStorage::UserRowExists(int64_t id, bool* exists) {
    TStatement q(db_, "SELECT 1 FROM users WHERE id = ?1;");
    if (!q.Ok()) {
        return false;
    }
    // The two answers are kept apart: the return value says whether the query worked, and *exists
    // whether it found a row.
    q.Bind(1, id);
    const int rc = q.Step();
    *exists = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// Both statements take the owner's id as ?1, the install's for globals and the user's otherwise,
// so one loop serves both. ON CONFLICT DO UPDATE lets the same statement add a key or replace its
// value. The marks are left alone, as the transaction may still fail.
bool TPrefsStorage::WriteValues(TRecord& record, bool isGlobal) {
    if (record.changed.empty()) {
        return true;
    }
    sqlite3_stmt* s = isGlobal ? Prepare(putGlobal_,
                                         "INSERT INTO globals(install, key, value) VALUES(?1, ?2, ?3)"
                                         " ON CONFLICT(install, key) DO UPDATE SET value = excluded.value;")
                               : Prepare(putUserValue_,
                                         "INSERT INTO uservalues(user, key, value) VALUES(?1, ?2, ?3)"
                                         " ON CONFLICT(user, key) DO UPDATE SET value = excluded.value;");
    if (s == nullptr) {
        return false;
    }
    for (const std::string& key : record.changed) {
        auto it = record.values.find(key);
        // A mark without a value has nothing to write and is passed over.
        if (it == record.values.end()) {
            continue;
        }
        // Wrapped anew for each key, so that the destructor resets the shared statement before the
        // next bindings.
        TStatement q(s);
        q.Bind(1, record.id);
        q.Bind(2, std::string_view(key));
        q.BindBlob(3, it->second.data(), static_cast<int>(it->second.size()));
        if (q.Step() != SQLITE_DONE) {
            return false;
        }
    }
    return true;
}

bool TPrefsStorage::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Builds the statement on first use and returns the one in the slot after that. The slot is taken
// by reference to be filled, and it stays null after a failure, so the next call tries again.
sqlite3_stmt* TPrefsStorage::Prepare(sqlite3_stmt*& slot, const char* sql) {
    if (slot == nullptr && db_ != nullptr) {
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) {
            LogSqlError("preparing a preferences statement");
            slot = nullptr;
        }
    }
    return slot;
}

void TPrefsStorage::LogSqlError(const char* what) {
    const char* message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    DebugLog(FormatArgs("ERROR: SQLite failed %s (%s): %s", what, path_.CStr(), message));
}

TString TPrefsStorage::ReadLastKey() {
    TStatement q(db_, "SELECT value FROM metaglobals WHERE key = ?1;");
    // A failed query is treated like a missing row: both give an empty text, and the key is then
    // found in another way.
    if (!q.Ok()) {
        return TString();
    }
    q.Bind(1, std::string_view(kLastKeyRow));
    if (q.Step() != SQLITE_ROW) {
        return TString();
    }
    const std::vector<uint8_t> value = q.Blob(0);
    // The text up to its NUL.
    size_t n = 0;
    // A stored "abc" plus NUL gives 3 bytes; a value without a NUL is taken whole.
    while (n < value.size() && value[n] != 0) {
        ++n;
    }
    return TString::FromBytes(reinterpret_cast<const char*>(value.data()), n);
}

bool TPrefsStorage::WriteLastKey() {
    // Unencrypted, with its NUL.
    std::string value(installKey_.View());
    value.push_back('\0');
    TStatement q(db_,
                 "INSERT INTO metaglobals(key, value) VALUES(?1, ?2)"
                 " ON CONFLICT(key) DO UPDATE SET value = excluded.value;");
    if (!q.Ok()) {
        return false;
    }
    q.Bind(1, std::string_view(kLastKeyRow));
    q.BindBlob(2, value.data(), static_cast<int>(value.size()));
    if (q.Step() != SQLITE_DONE) {
        return false;
    }
    // Updated before the transaction is committed. If that fails, lastKeyChanged_ is still set and
    // the row is written again.
    lastKey_ = value;
    return true;
}

TString TPrefsStorage::GetInstallKey() {
    TString key(kUnknownInstall);
    TFile file;
    // An install.txt takes precedence over the setting. Its text is lower-cased first and then
    // encrypted, so the same name in another case finds the same rows.
    if (file.Open(TString(kInstallFile), kFileRead)) {
        const int length = file.Length();
        if (length <= 0) {
            // An empty install.txt keeps the last installation's data in use.
            if (!lastKey_.empty()) {
                // Used as it is: the stored last key already has the form in which install keys
                // are compared.
                key = TString(lastKey_.c_str());
            }
        } else {
            std::string text(static_cast<size_t>(length), '\0');
            const unsigned got = file.Read(text.data(), static_cast<unsigned>(length));
            // A read can give fewer bytes than the length promised; the rest would otherwise
            // remain as NULs in the key.
            text.resize(got);
            TString plain = TString::FromBytes(text);
            plain.ToLower();
            key = cipher_ != nullptr ? cipher_->EncryptString(plain) : plain;
        }
        return key;
    }
    TString configured = GetConfig(TString(configkey::kInstallKey));
    configured.ToLower();
    if (configured.IsEmpty()) {
        configured = TString(kUnknownInstall);
    }
    return cipher_ != nullptr ? cipher_->EncryptString(configured) : configured;
}

TString TPrefsStorage::InstallKeyFromSetting() {
    TFile file;
    // With an install.txt the key does not come from the setting, and an empty answer tells
    // ImportOldStorage not to rename any rows.
    if (file.Open(TString(kInstallFile), kFileRead)) {
        return TString();
    }
    TString configured = GetConfig(TString(configkey::kInstallKey));
    configured.ToLower();
    if (configured.IsEmpty() || configured.View() == kUnknownInstall || cipher_ == nullptr) {
        return TString();
    }
    // Has to build the key just as the last lines of GetInstallKey do, or the imported rows would
    // be filed under a key that ReadInstall does not ask for.
    return cipher_->EncryptString(configured);
}

bool TPrefsStorage::LoadInstall(int* error, std::string* message) {
    if (db_ == nullptr) {
        return false;
    }
    // One read transaction, so that the rows come from one committed state;
    // in WAL mode it does not hold writers up.
    const bool ok = Exec("BEGIN;") && ReadInstall();
    if (!ok) {
        // Taken before the rollback, which resets them.
        *error = sqlite3_errcode(db_);
        *message = sqlite3_errmsg(db_);
    }
    Exec(ok ? "COMMIT;" : "ROLLBACK;");
    return ok;
}

// Fills globals_ and users_ by adding to them, so Open must have emptied both. On an error the
// rows read so far stay in memory, which is what ReplaceDamagedFile can still save.
bool TPrefsStorage::ReadInstall() {
    installId_ = 0;
    {
        TStatement q(db_, "SELECT id FROM install WHERE key = ?1;");
        if (!q.Ok()) {
            return false;
        }
        q.Bind(1, installKey_.View());
        const int rc = q.Step();
        if (rc == SQLITE_ROW) {
            installId_ = q.Int(0);
        } else if (rc != SQLITE_DONE) {
            return false;
        }
    }
    globals_.id = installId_;
    if (installId_ == 0) {
        return true;  // a new install: its row is added by the next commit
    }
    {
        TStatement q(db_, "SELECT key, value FROM globals WHERE install = ?1;");
        if (!q.Ok()) {
            return false;
        }
        q.Bind(1, installId_);
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW) {
            globals_.values[std::string(q.Text(0))] = q.Blob(1);
        }
        if (rc != SQLITE_DONE) {
            return false;
        }
    }
    {
        // The left join keeps users without values. User 4 with keys a and b and user 7 with none
        // give the rows (4, a), (4, b) and (7, NULL), which become records 0 and 1.
        TStatement q(db_,
                     "SELECT u.id, v.key, v.value FROM users u LEFT JOIN uservalues v ON v.user = u.id"
                     " WHERE u.install = ?1 ORDER BY u.id;");
        if (!q.Ok()) {
            return false;
        }
        q.Bind(1, installId_);
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW) {
            const int64_t id = q.Int(0);
            // The rows are sorted by user id, so a new id always starts a new record and comparing
            // with the last one is enough.
            if (users_.empty() || users_.back().id != id) {
                users_.push_back(TRecord{id, {}, {}});
            }
            // A NULL key marks the single row of a user without values; its record exists already
            // and gets nothing more.
            if (sqlite3_column_type(q.Get(), 1) != SQLITE_NULL) {
                users_.back().values[std::string(q.Text(1))] = q.Blob(2);
            }
        }
        if (rc != SQLITE_DONE) {
            return false;
        }
    }
    return true;
}

// Returns null for a record that does not exist and never creates one. The pointer is into users_,
// so adding or removing a user makes it invalid.
TPrefsStorage::TRecord* TPrefsStorage::FindRecord(int record) {
    if (record == kGlobals) {
        return &globals_;
    }
    if (record < 0 || record >= GetUserCount()) {
        return nullptr;
    }
    return &users_[static_cast<size_t>(record)];
}

TPrefsStorage::TRecord* TPrefsStorage::EnsureUser(int record) {
    // New records reach the file with the next commit.
    while (GetUserCount() <= record) {
        // With 2 records, writing to record 4 adds 2, 3 and 4. The ones in between are empty, but
        // they keep id 0 and are stored as well, so the numbers still agree after a reload.
        users_.emplace_back();
    }
    return &users_[static_cast<size_t>(record)];
}

const std::vector<uint8_t>* TPrefsStorage::FindStored(int record, const TString& key) {
    TRecord* r = FindRecord(record);
    if (r == nullptr) {
        return nullptr;
    }
    auto it = r->values.find(std::string(key.View()));
    // Null means that the record or the key is missing; an empty vector is a value of length zero.
    // The pointer should be used before the next write or removal.
    return it == r->values.end() ? nullptr : &it->second;
}

bool TPrefsStorage::IsDamaged(int record, const TString& key) {
    const std::vector<uint8_t>* found = FindStored(record, key);
    // Missing and empty values are not damaged, and without a cipher nothing can be judged.
    return found != nullptr && cipher_ != nullptr && !found->empty() &&
           !cipher_->IsWholeCipherText(found->data(), static_cast<int>(found->size()));
}

bool TPrefsStorage::ReadPlain(int record, const TString& key) {
    const std::vector<uint8_t>* found = FindStored(record, key);
    if (found == nullptr) {
        return false;
    }
    const std::vector<uint8_t>& stored = *found;
    // The result is left in the shared scratch_, which the next call overwrites, so ReadText
    // copies it at once.
    scratch_.clear();
    // An empty stored value is present but has no bytes, so the answer is true with scratch_
    // empty.
    if (cipher_ == nullptr || stored.empty()) {
        return true;
    }
    const int size = static_cast<int>(stored.size());
    if (!cipher_->IsWholeCipherText(stored.data(), size)) {
        DebugLog(FormatArgs("ERROR: The preference %s is damaged", key.CStr()));
        return false;  // the caller's default
    }
    // The plain bytes are never more than the stored ones: the stored size is room enough.
    scratch_.resize(stored.size());
    if (cipher_->Decrypt(stored.data(), size, scratch_.data(), size, false) != 0) {
        DebugLog(FormatArgs("ERROR: The preference %s could not be decrypted", key.CStr()));
        scratch_.clear();
        return false;  // the caller's default
    }
    // The plain text is normally shorter than the stored bytes. The length is that of the cipher's
    // last call, so no other use of the cipher may come in between.
    scratch_.resize(static_cast<size_t>(cipher_->GetLastLength()));
    return true;
}

bool TPrefsStorage::ReadText(int record, const TString& key, TString* text) {
    if (!ReadPlain(record, key)) {
        return false;
    }
    *text = TString::FromBytes(reinterpret_cast<const char*>(scratch_.data()), scratch_.size());
    return true;
}

int TPrefsStorage::ReadBytes(int record, const TString& key, void* buffer, int size) {
    const std::vector<uint8_t>* found = FindStored(record, key);
    if (found == nullptr) {
        return -1;
    }
    const std::vector<uint8_t>& stored = *found;
    // An empty value answers 0 even without a buffer, since there is nothing to copy.
    if (cipher_ == nullptr || stored.empty()) {
        return 0;
    }
    const int storedSize = static_cast<int>(stored.size());
    // A damaged value is not an empty one: it reads as missing, and its owner
    // finds it with IsDamaged.
    if (!cipher_->IsWholeCipherText(stored.data(), storedSize)) {
        DebugLog(FormatArgs("ERROR: The preference %s is damaged", key.CStr()));
        return -1;
    }
    // The length comes from the last block alone: asking for it (a null buffer
    // first, as callers size theirs) must not cost a whole decryption.
    const int length = cipher_->DecryptedLength(stored.data(), storedSize);
    if (length < 0) {
        DebugLog(FormatArgs("ERROR: The preference %s could not be decrypted", key.CStr()));
        return -1;
    }
    // For a value of 5 bytes, a null buffer or a size of 4 gives 5 and copies nothing; a size of 5
    // copies it and gives 0.
    if (buffer == nullptr || size < length) {
        return length;
    }
    if (length > 0 && cipher_->Decrypt(stored.data(), storedSize, buffer, size, false) != 0) {
        DebugLog(FormatArgs("ERROR: The preference %s could not be decrypted", key.CStr()));
        return -1;
    }
    return 0;
}

// Stores bytes that are in their encrypted form already: they are neither encrypted nor checked
// here, unlike in Write.
bool TPrefsStorage::WriteStored(int record, const TString& key, const std::vector<uint8_t>& stored) {
    if (record < kGlobals) {
        DebugLog(FormatArgs("ERROR: The preference %s was refused (record %d)", key.CStr(), record));
        return false;
    }
    TRecord* r = record == kGlobals ? &globals_ : EnsureUser(record);
    std::string name(key.View());
    // The mark is made first because the next statement moves the name away.
    r->changed.insert(name);
    r->values[std::move(name)] = stored;
    return true;
}

bool TPrefsStorage::Write(int record, const TString& key, const void* data, int length) {
    // Everything is checked before the records are touched, so a refused write neither changes a
    // value nor creates a record. A length of zero is allowed, even with a null pointer.
    if (length < 0 || (data == nullptr && length > 0) || record < kGlobals || cipher_ == nullptr) {
        DebugLog(FormatArgs("ERROR: The preference %s was refused (record %d, %d bytes)", key.CStr(), record, length));
        return false;
    }
    // The cipher's raw output: at most one block of padding more than the input.
    std::vector<uint8_t> stored(static_cast<size_t>(length) + 8);
    if (cipher_->Encrypt(data, length, stored.data(), static_cast<int>(stored.size()), false) != 0) {
        DebugLog(FormatArgs("ERROR: The preference %s could not be encrypted", key.CStr()));
        return false;
    }
    // Cuts the buffer to what the cipher really produced; spare bytes at the end would be stored
    // and make the value unreadable.
    stored.resize(static_cast<size_t>(cipher_->GetLastLength()));
    // Reached only after the encryption worked, so a failure does not leave new empty records
    // behind.
    TRecord* r = record == kGlobals ? &globals_ : EnsureUser(record);
    std::string name(key.View());
    r->changed.insert(name);
    r->values[std::move(name)] = std::move(stored);
    return true;
}

bool TPrefsStorage::RemoveUser(int index) {
    if (index < 0 || index >= GetUserCount()) {
        return false;
    }
    // A record that never reached the file has nothing to remove there.
    const int64_t id = users_[static_cast<size_t>(index)].id;
    if (id != 0) {
        // Remembered before the record is erased, and deleted from the file by the next commit.
        // Removing index 1 from the ids 4, 7 and 9 notes 7 and leaves 4 and 9 as records 0 and 1.
        removedIds_.push_back(id);
    }
    users_.erase(users_.begin() + index);
    return true;
}

}  // namespace CV50
