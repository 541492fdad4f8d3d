/*
 * Drives TPrefsDB against real SQLite files, each test in a temporary user folder of its own with
 * a known encryption key. A typical test opens a database, writes values, destroys the object so
 * that its destructor commits, then opens the file again and compares. The last index argument
 * chooses the target: 0 and up is a user record, -1 the global values, -2 the current user. Some
 * tests look at the file from outside, through a plain SQLite connection or a forked child
 * process, to prove what reached the disk and how a second opener fares. The config settings and
 * path mappings are process-wide, so the fixture saves or clears them around each test.
 */
#include "engine/foundation/prefs.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// The fixture configures this key and the expected cipher texts are computed with it, so both must
// use the same constant or the byte comparisons fail.
constexpr char kTestKey[] = "Pr3fsTestKey";

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The stream closes on return, so the bytes are in place before a test
// opens the database on them.
void WriteWhole(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The cipher text form an install key takes in the file.
TString InstallKeyFor(const char* text) {
    // The text is encrypted exactly as given. Callers pass it lower-cased, because the database
    // lower-cases an install text before encrypting it.
    TEncryption cipher;
    cipher.SetKey(TString(kTestKey));
    return cipher.EncryptString(TString(text));
}

// One value's raw bytes as the file holds them (empty when absent).
std::optional<std::string> RawValue(const fs::path& db, const char* sql, const char* key) {
    sqlite3* h = nullptr;
    std::optional<std::string> result;
    // Opened read-only, so a wrong path fails here and does not leave a new empty database behind.
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h, sql, -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, key, -1, SQLITE_TRANSIENT);
            if (sqlite3_step(s) == SQLITE_ROW) {
                // The length comes from the column and not from a terminator, so embedded and
                // trailing NUL bytes stay part of the result.
                result = std::string(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                                     static_cast<size_t>(sqlite3_column_bytes(s, 0)));
            }
        }
        // If the prepare failed, s is still null, which sqlite3_finalize accepts as a no-op.
        sqlite3_finalize(s);
    }
    // SQLite hands out a handle even when opening fails, so it is closed on both paths.
    sqlite3_close(h);
    return result;
}

// A user folder of its own, the test key, no install.txt and no installkey.
class PrefsDB : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, which is why this is a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/prefs_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        SetUserFolder(TString(root_.c_str()));
        // Must run before the first open: a name resolved by an earlier test would still lead to
        // that test's folder.
        ForgetResolvedDatabase();
        // Both settings are saved before they are overwritten, so that TearDown can put the
        // process-wide values back.
        savedKey_ = GetConfig(TString(configkey::kEncryptionKey));
        savedInstall_ = GetConfig(TString(configkey::kInstallKey));
        SetConfig(TString(configkey::kEncryptionKey), TString(kTestKey));
        SetConfig(TString(configkey::kInstallKey), TString());
    }

    // Undoes SetUp for the next test. The install.txt mapping goes before the folder it points
    // into is deleted, and remove_all takes an error code so that a failed cleanup does not throw.
    void TearDown() override {
        SetInstallText(std::nullopt);
        SetConfig(TString(configkey::kEncryptionKey), savedKey_);
        SetConfig(TString(configkey::kInstallKey), savedInstall_);
        SetUserFolder(TString());
        ForgetResolvedDatabase();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // The path map remembers resolved names; each test has its own folder.
    static void ForgetResolvedDatabase() { RemoveMappedPath("user:prefsdb.dat"); }

    fs::path DbPath() const { return root_ / "prefsdb.dat"; }

    // Puts "install.txt" into the assets map with this text, or takes it out.
    void SetInstallText(const std::optional<std::string>& text) {
        // No value and an empty text are different cases: no value removes the mapping, while an
        // empty text maps an existing file of zero length, which makes the database reuse the last
        // install key.
        if (!text) {
            RemoveMappedPath("install.txt");
            return;
        }
        const fs::path file = root_ / "install.txt";
        WriteWhole(file, *text);
        SetMappedPath("install.txt", TString(file.c_str()), TPathKind::kDisk);
    }

    // Returned by pointer so that a test can end the database's life with reset(), which runs the
    // committing destructor before the file is inspected or reopened.
    std::unique_ptr<TPrefsDB> Open(bool autocommit = true) { return std::make_unique<TPrefsDB>(autocommit); }

    fs::path root_;
    TString savedKey_;
    TString savedInstall_;
};

// Order of precedence for the install key: install.txt, then the setting, then the word "unknown".
// With both "Retail-DE" in the file and "ShopEdition" in the setting, the key is the cipher text
// of "retail-de".
TEST_F(PrefsDB, InstallKeyComesFromInstallTextThenSettingThenUnknown) {
    struct Case {
        const char* name;
        std::optional<std::string> installText;
        const char* setting;
        const char* expectedPlain;
    };
    const Case cases[] = {
        {"nothing", std::nullopt, "", "unknown"},
        {"setting", std::nullopt, "ShopEdition", "shopedition"},
        {"install.txt wins", std::string("Retail-DE"), "ShopEdition", "retail-de"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetInstallText(c.installText);
        SetConfig(TString(configkey::kInstallKey), TString(c.setting));
        auto db = Open();
        EXPECT_EQ(db->Storage().InstallKey(), InstallKeyFor(c.expectedPlain));
        // Closes the database first, so that the raw read below sees what the finished opener left
        // in the file. All cases share one file, so "lastkey" must be replaced each time.
        db.reset();
        // The last opener's key sits unencrypted, with its NUL, in "lastkey".
        const std::string expected = std::string(InstallKeyFor(c.expectedPlain).View()) + '\0';
        EXPECT_EQ(RawValue(DbPath(), "SELECT value FROM metaglobals WHERE key = ?1", "lastkey"), expected);
    }
}

// Rows belong to the install key they were written under. The same global name "volume" holds "80"
// for one installation and "20" for the other in a single file, and user counts are separate too.
TEST_F(PrefsDB, TwoInstallsInOneFileStayApartAndEmptyInstallTextReusesTheLast) {
    SetInstallText(std::string("first"));
    {
        auto db = Open();
        db->SetString("volume", "80", -1, true);
        db->SetString("name", "Ann", 0, true);
    }
    SetInstallText(std::string("second"));
    {
        auto db = Open();
        // Ann is already in the file, but under the first install's key, so this installation
        // starts with no users and gets defaults.
        EXPECT_EQ(db->GetUserCount(), 0);
        EXPECT_EQ(db->GetString("volume", "none", -1), TString("none"));
        db->SetString("volume", "20", -1, true);
        db->SetString("name", "Bob", 0, true);
        db->SetString("name", "Cy", 1, true);
    }
    // An empty install.txt keeps the installation that opened the file last.
    SetInstallText(std::string());
    {
        auto db = Open();
        // The key is taken from the previous opener, "second", so its two users Bob and Cy appear
        // and not Ann.
        EXPECT_EQ(db->Storage().InstallKey(), InstallKeyFor("second"));
        EXPECT_EQ(db->GetUserCount(), 2);
        EXPECT_EQ(db->GetString("name", "", 0), TString("Bob"));
    }
    SetInstallText(std::string("FIRST"));  // install texts are lower-cased
    {
        auto db = Open();
        EXPECT_EQ(db->GetUserCount(), 1);
        EXPECT_EQ(db->GetString("volume", "", -1), TString("80"));
        EXPECT_EQ(db->GetString("name", "", 0), TString("Ann"));
    }
}

TEST_F(PrefsDB, ValuesSurviveReopeningAsTheCiphersBytes) {
    // Starts with a zero and has another inside, so any handling of the value as a C string would
    // cut it short.
    const unsigned char blob[] = {0, 1, 2, 250, 0, 7};
    {
        auto db = Open();
        // Writing to index 2 in an empty database also creates records 0 and 1, which is why the
        // count after reopening is 3.
        db->SetInt("soundlevel", 500, 2, true);
        db->SetString("fullscreen", "1", -1, true);
        db->SetBytes("profile", blob, sizeof(blob), 0, false);  // committed by the destructor
        db->SetString("empty", "", -1, true);
        db->SetCurrentUser(2);
    }
    {
        auto db = Open();
        EXPECT_EQ(db->GetUserCount(), 3);
        EXPECT_EQ(db->GetCurrentUser(), 2);
        // Index -2 resolves to the current user, 2, whose stored 500 wins over the default 750.
        EXPECT_EQ(db->GetInt("soundlevel", 750, -2), 500);
        // Written as the text "1" and read as a number: integers and strings share one stored
        // form.
        EXPECT_EQ(db->GetInt("fullscreen", 0, -1), 1);
        // A stored empty string is a value, so the default must not replace it.
        EXPECT_EQ(db->GetString("empty", "default", -1), TString(""));
        unsigned char back[sizeof(blob)] = {};
        // Zero means the value was copied; the buffer has exactly the value's size.
        EXPECT_EQ(db->GetBytes("profile", back, sizeof(back), 0), 0);
        EXPECT_EQ(std::string(back, back + sizeof(back)), std::string(blob, blob + sizeof(blob)));
    }
    // Stored values are the cipher's raw output for the value's bytes, no NUL.
    TEncryption cipher;
    cipher.SetKey(TString(kTestKey));
    unsigned char expected[16] = {};
    ASSERT_EQ(cipher.Encrypt("1", 1, expected, sizeof(expected), false), 0);
    // The buffer is larger than the output, so the cipher's reported length decides how many bytes
    // are compared.
    const std::string cipherText(reinterpret_cast<char*>(expected), static_cast<size_t>(cipher.GetLastLength()));
    EXPECT_EQ(RawValue(DbPath(), "SELECT value FROM globals WHERE key = ?1", "fullscreen"), cipherText);
}

// The commit flag passed to SetInt does not override a database opened without autocommit. The
// value reads back from memory while the object lives, and a new object sees only the default,
// 750.
TEST_F(PrefsDB, WithoutAutocommitNothingReachesTheFile) {
    {
        auto db = Open(false);
        db->SetInt("soundlevel", 500, -1, true);
        EXPECT_EQ(db->GetInt("soundlevel", 750, -1), 500);
    }
    auto db = Open();
    EXPECT_EQ(db->GetInt("soundlevel", 750, -1), 750);
}

// GetBytes has three kinds of result: 0 when the value was copied, the value's length when the
// buffer is null or too small, and -1 when there is no such value.
TEST_F(PrefsDB, GetBytesReportsMissingValuesAndShortBuffers) {
    auto db = Open();
    const char value[] = "abcdefghij";  // 10 bytes, stored without the NUL
    // Writing to record 1 also creates record 0, which has no "blob" and serves the case of a
    // record that lacks the key.
    db->SetBytes("blob", value, 10, 1, true);
    db->SetBytes("zero", value, 0, -1, true);
    char buffer[16] = {};
    struct Case {
        const char* name;
        const char* key;
        int user;
        bool withBuffer;
        int size;
        int expected;
    };
    // For the 10-byte "blob", size 9 returns 10 and size 10 returns 0. For "zero" the length and
    // the success code are both 0, so a null buffer does not matter there.
    const Case cases[] = {
        {"no buffer gives the length", "blob", 1, false, 16, 10},
        {"one byte short gives the length", "blob", 1, true, 9, 10},
        {"negative size gives the length", "blob", 1, true, -1, 10},
        {"exact fit copies", "blob", 1, true, 10, 0},
        {"empty value fits anything", "zero", -1, false, 0, 0},
        {"missing key", "nothing", 1, true, 16, -1},
        {"missing record", "blob", 5, true, 16, -1},
        {"earlier record lacks the key", "blob", 0, true, 16, -1},
        {"current user when there is none", "blob", -2, true, 16, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(db->GetBytes(c.key, c.withBuffer ? buffer : nullptr, c.size, c.user), c.expected);
    }
    // The exact-fit case filled the buffer; the failing lookups that ran after it must have left
    // those ten bytes alone.
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
    EXPECT_EQ(db->GetUserCount(), 2);  // reading never adds records
}

TEST_F(PrefsDB, WritingPastTheLastRecordCreatesTheRecordsBetween) {
    auto db = Open();
    db->SetString("name", "Ann", 0, true);
    // Reading far past the end returns the default and must not create records, unlike writing.
    EXPECT_EQ(db->GetString("name", "?", 7), TString("?"));
    EXPECT_EQ(db->GetUserCount(), 1);

    // One record exists, so a write to index 3 adds 1, 2 and 3, giving a count of 4. Records 1 and
    // 2 exist but hold no name.
    db->SetString("name", "Dan", 3, true);
    EXPECT_EQ(db->GetUserCount(), 4);
    EXPECT_EQ(db->GetString("name", "?", 0), TString("Ann"));
    EXPECT_EQ(db->GetString("name", "?", 1), TString("?"));
    EXPECT_EQ(db->GetString("name", "?", 2), TString("?"));
    EXPECT_EQ(db->GetString("name", "?", 3), TString("Dan"));
    EXPECT_EQ(db->GetInt("soundlevel", 750, 3), 750);
    db->SetInt("soundlevel", 500, 3, true);
    EXPECT_EQ(db->GetInt("soundlevel", 750, 3), 500);

    // The records in between must be stored as well: if the empty ones were dropped, Dan would
    // come back at a lower index.
    db.reset();
    db = Open();
    EXPECT_EQ(db->GetUserCount(), 4);
    EXPECT_EQ(db->GetString("name", "?", 3), TString("Dan"));
}

// Removing a record moves the later ones down, and the current user with
// them, so that it keeps naming the same player (or none).
TEST_F(PrefsDB, RemoveUserShiftsRecordsAndTheCurrentUser) {
    struct Case {
        int current;
        int removed;
        int expectedCurrent;
        const char* expectedName;  // the current user's name afterwards
    };
    // Starting from Ann, Bob, Cy with current user 1 (Bob), removing 0 puts Bob at index 0, so the
    // current index becomes 0. Removing 1 takes Bob himself away and leaves -1, for which the name
    // falls back to the default.
    const Case cases[] = {
        {1, 0, 0, "Bob"},                   // a lower record goes: the index moves down
        {1, 1, -1, "?"},                    // the current record itself goes
        {1, 2, 1, "Bob"},                   // a higher record goes: nothing moves
        {-1, 0, -1, "?"}, {2, 5, 2, "Cy"},  // outside the records: nothing happens
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "current " << c.current << ", removing " << c.removed);
        std::error_code ec;
        // Each case needs exactly the three records below, so the file of the previous case goes
        // first; its database object was destroyed at the end of that pass.
        fs::remove(DbPath(), ec);
        auto db = Open();
        const char* names[] = {"Ann", "Bob", "Cy"};
        for (int i = 0; i < 3; ++i) {
            db->SetString("name", names[i], i, true);
        }
        db->SetCurrentUser(c.current);
        // Reading through -2 before the removal loads the current user's value, so a stale one
        // would be caught by the same read afterwards.
        EXPECT_EQ(db->GetString("name", "?", -2), TString(c.current >= 0 ? names[c.current] : "?"));  // cached

        db->RemoveUser(c.removed);
        const bool removed = c.removed < 3;
        EXPECT_EQ(db->GetUserCount(), removed ? 2 : 3);
        EXPECT_EQ(db->GetCurrentUser(), c.expectedCurrent);
        EXPECT_EQ(db->GetString("name", "?", -2), TString(c.expectedName));
        // Checks that the records themselves moved down, not just the current index.
        if (c.removed == 0) {
            EXPECT_EQ(db->GetString("name", "?", 0), TString("Bob"));
            EXPECT_EQ(db->GetString("name", "?", 1), TString("Cy"));
        }
        // The shifted index and records must also have reached the file, not only the memory of
        // this object.
        db.reset();
        db = Open();
        EXPECT_EQ(db->GetCurrentUser(), c.expectedCurrent);
        EXPECT_EQ(db->GetString("name", "?", -2), TString(c.expectedName));
    }
}

// -1 and -2 have meanings of their own; anything lower is an invalid index. Writes to it are
// dropped, and reads give the default or -1.
TEST_F(PrefsDB, IndicesBelowMinusTwoAreRefused) {
    auto db = Open();
    db->SetString("name", "Ann", 0, true);
    db->SetCurrentUser(0);
    for (int bad : {-3, -100, INT_MIN}) {
        SCOPED_TRACE(bad);
        db->SetString("name", "Eve", bad, true);
        db->SetInt("level", 9, bad, true);
        db->SetBytes("name", "Eve", 3, bad, true);
        db->SetCurrentUser(bad);
        EXPECT_EQ(db->GetString("name", "?", bad), TString("?"));
        EXPECT_EQ(db->GetInt("level", 4, bad), 4);
        // A null buffer would return the length if a value existed, so -1 shows that the refused
        // write stored nothing.
        EXPECT_EQ(db->GetBytes("name", nullptr, 0, bad), -1);
    }
    EXPECT_EQ(db->GetCurrentUser(), 0);
    EXPECT_EQ(db->GetUserCount(), 1);
    EXPECT_EQ(db->GetString("name", "?", 0), TString("Ann"));
    // The refused writes must not have ended up among the global values either.
    EXPECT_EQ(db->GetString("name", "?", -1), TString("?"));
    EXPECT_EQ(db->GetInt("level", 4, -1), 4);
}

// Values read through -2 may be served from a cache, so each way of changing them, by -2, by
// index, as bytes or by switching user, has to be visible in the next read.
TEST_F(PrefsDB, CurrentUserCacheNeverServesStaleOrForeignValues) {
    auto db = Open();
    db->SetCurrentUser(0);
    // A missing key gives each caller its own default.
    EXPECT_EQ(db->GetInt("soundlevel", 750, -2), 750);
    // Had the first default, 750, been remembered as the value, this call would return it instead
    // of 600.
    EXPECT_EQ(db->GetInt("soundlevel", 600, -2), 600);
    db->SetInt("soundlevel", 500, 0, true);  // by index, still the current user
    EXPECT_EQ(db->GetInt("soundlevel", 750, -2), 500);

    // SetBytes replaces a cached text.
    db->SetString("name", "old", -2, true);
    EXPECT_EQ(db->GetString("name", "?", -2), TString("old"));
    db->SetBytes("name", "new", 3, -2, true);
    EXPECT_EQ(db->GetString("name", "?", -2), TString("new"));
    // The same record addressed by its index, 0, and not by -2; both ways of reading must then
    // agree.
    db->SetBytes("name", "newer", 5, 0, true);
    EXPECT_EQ(db->GetString("name", "?", 0), TString("newer"));
    EXPECT_EQ(db->GetString("name", "?", -2), TString("newer"));

    // Another record's write is not the current user's value.
    db->SetString("name", "other", 1, true);
    EXPECT_EQ(db->GetString("name", "?", -2), TString("newer"));
    // Switching users must drop what was cached for record 0, or "newer" would be returned for
    // record 1.
    db->SetCurrentUser(1);
    EXPECT_EQ(db->GetString("name", "?", -2), TString("other"));
}

TEST_F(PrefsDB, CurrentUserIsReadFromTheGlobalCuruser) {
    auto db = Open();
    EXPECT_EQ(db->GetCurrentUser(), -1);
    db->SetString("name", "Ann", 0, true);
    db->SetString("name", "Bob", 1, true);
    db->SetCurrentUser(0);
    EXPECT_EQ(db->GetString("name", "?", -2), TString("Ann"));
    // Writing "curuser" as a global makes the next request read it again.
    db->SetInt("curuser", 1, -1, true);
    EXPECT_EQ(db->GetCurrentUser(), 1);
    EXPECT_EQ(db->GetString("name", "?", -2), TString("Bob"));
    // Stored values below -1 are read as "no current user", so -2 cannot point back to itself.
    for (int stored : {-2, -7}) {
        db->SetInt("curuser", stored, -1, true);
        EXPECT_EQ(db->GetCurrentUser(), -1);
    }
    db->SetCurrentUser(-2);  // taken as "no current user"
    EXPECT_EQ(db->GetCurrentUser(), -1);
    // The stored global itself is -1, not the -2 that was passed, and not missing, which would
    // give 99.
    EXPECT_EQ(db->GetInt("curuser", 99, -1), -1);
    // With no current user, -2 reads and writes the global values.
    db->SetString("volume", "70", -2, true);
    EXPECT_EQ(db->GetString("volume", "?", -1), TString("70"));
}

TEST_F(PrefsDB, AFileThatIsNotADatabaseIsMovedAsideWhole) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The explicit lengths keep the NUL bytes inside the literals. The second case carries the
    // genuine 16-byte SQLite header, so looking at the header alone would not reveal that the
    // remaining 2000 bytes are junk.
    const Case cases[] = {
        {"another storage format", std::string("JL\x1a\0old storage bytes", 21)},
        {"a database header over junk", std::string("SQLite format 3\0", 16) + std::string(2000, '\x5a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // The names for files moved aside must be free again, otherwise the second case would land
        // under a different suffix than the one checked.
        for (const char* name : {"prefsdb.dat", "prefsdb.dat.bad", "prefsdb.dat.bad2", "logfile.txt"}) {
            fs::remove(root_ / name, ec);
        }
        WriteWhole(DbPath(), c.bytes);
        SetLogFolder(root_.c_str());
        {
            auto db = Open();
            db->SetInt("soundlevel", 500, -1, true);
        }
        SetLogFolder(nullptr);
        // The foreign bytes must survive unchanged under the new name, while a fresh database
        // takes over the old one.
        EXPECT_EQ(ReadWhole(root_ / "prefsdb.dat.bad"), c.bytes);
        EXPECT_NE(ReadWhole(root_ / "logfile.txt").find("ERROR:"), std::string::npos);
        auto db = Open();
        EXPECT_EQ(db->GetInt("soundlevel", 750, -1), 500);
        // A second foreign file does not replace the first one kept aside.
        db.reset();
        // Since ".bad" is taken now, this file has to go to ".bad2".
        WriteWhole(DbPath(), "second");
        db = Open();
        EXPECT_EQ(ReadWhole(root_ / "prefsdb.dat.bad"), c.bytes);
        EXPECT_EQ(ReadWhole(root_ / "prefsdb.dat.bad2"), "second");
    }
}

// Neither "missing" nor its subfolder exists, so no database file can be opened. Reads and writes
// must go on working in memory, including the creation of record 0 by a write to index 1.
TEST_F(PrefsDB, AnUnusableFolderKeepsValuesInMemoryOnly) {
    SetUserFolder(TString((root_ / "missing" / "folder").c_str()));
    auto db = Open();
    EXPECT_FALSE(db->Storage().IsOpen());
    db->SetString("name", "Ann", 1, true);
    EXPECT_EQ(db->GetUserCount(), 2);
    EXPECT_EQ(db->GetString("name", "?", 1), TString("Ann"));
}

TEST_F(PrefsDB, MissingEncryptionKeyIsLoggedAndTheDatabaseStillWorks) {
    SetConfig(TString(configkey::kEncryptionKey), TString());
    // Logging has to be on before Open(), because the message comes from the constructor.
    SetLogFolder(root_.c_str());
    {
        auto db = Open();
        db->SetString("name", "Ann", 0, true);
    }
    SetLogFolder(nullptr);
    EXPECT_NE(ReadWhole(root_ / "logfile.txt").find("ERROR: No encryption key set before TPrefsDB construction!"),
              std::string::npos);
    auto db = Open();
    EXPECT_EQ(db->GetString("name", "?", 0), TString("Ann"));
}

// Runs SQL on the database file through a connection of its own (another opener).
class TOtherOpener {
public:
    // Opens without the create flag, so the database file must already exist; the tests make it
    // with an Open() first.
    explicit TOtherOpener(const fs::path& db) {
        EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    }
    ~TOtherOpener() { sqlite3_close(h_); }
    // The object owns the connection, and a copy would close the same handle twice.
    TOtherOpener(const TOtherOpener&) = delete;
    TOtherOpener& operator=(const TOtherOpener&) = delete;
    // A failed assertion here returns from Exec only; the test is marked as failed but carries on.
    void Exec(const char* sql) { ASSERT_EQ(sqlite3_exec(h_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

private:
    sqlite3* h_ = nullptr;
};

// A second instance opens the file while the first has an uncommitted change
// (selecting a player commits nothing): the second's save must reach the file.
TEST_F(PrefsDB, AnUncommittedChangeDoesNotLockOutASecondOpener) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    // Forks before either process has a database open, because an SQLite connection must not be
    // carried across a fork.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Without closing its own copy of the write end, the child would wait forever if the
        // parent ended without sending the byte; this way the read returns 0 and the child exits
        // with 2.
        close(go[1]);
        char c = 0;
        if (read(go[0], &c, 1) != 1) {
            _exit(2);
        }
        TPrefsDB db(true);
        db.SetInt("soundlevel", 321, -1, true);
        // Committed explicitly, because _exit below skips the destructor, and the exit status has
        // to tell the parent whether the save worked.
        const bool saved = db.Storage().IsOpen() && db.Storage().Commit();
        _exit(saved ? 0 : 1);
    }
    close(go[0]);
    {
        auto first = Open();
        first->SetString("name", "Ann", 0, true);
        first->SetCurrentUser(0);  // not committed
        // Releases the child only now, when the first opener holds its uncommitted change.
        ASSERT_EQ(write(go[1], "x", 1), 1);
        int status = 0;
        // Waits while the first database is still open and uncommitted; that overlap is what the
        // test is about.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second opener could not save";
        close(go[1]);
        // The first one commits only its own change and keeps the second's value.
        EXPECT_TRUE(first->Storage().Commit());
    }
    auto db = Open();
    EXPECT_EQ(db->GetInt("soundlevel", 750, -1), 321);
    EXPECT_EQ(db->GetCurrentUser(), 0);
    EXPECT_EQ(db->GetString("name", "?", -2), TString("Ann"));
}

// A record whose insert fails is not lost: the next commit adds it with its values.
TEST_F(PrefsDB, AFailedRecordInsertIsWrittenByTheNextCommit) {
    { Open()->SetString("name", "Ann", 0, true); }
    TOtherOpener other(DbPath());
    // Makes every insert into the users table fail with the text "refused", while other statements
    // still work.
    other.Exec("CREATE TRIGGER refuse BEFORE INSERT ON users BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    SetLogFolder(root_.c_str());
    auto db = Open();
    db->SetString("name", "Bob", 1, true);
    // Still false, since the trigger refuses the retried insert as well; the value nevertheless
    // stays readable from memory.
    EXPECT_FALSE(db->Storage().Commit());
    EXPECT_EQ(db->GetString("name", "?", 1), TString("Bob"));
    SetLogFolder(nullptr);
    EXPECT_NE(ReadWhole(root_ / "logfile.txt").find("refused"), std::string::npos);

    other.Exec("DROP TRIGGER refuse;");
    // Any later change to the record brings a new commit, which must write the pending record
    // together with its earlier name.
    db->SetString("level", "3", 1, true);
    db.reset();
    db = Open();
    // Exactly two: the retries must not have left a duplicate of the record.
    ASSERT_EQ(db->GetUserCount(), 2);
    EXPECT_EQ(db->GetString("name", "?", 0), TString("Ann"));
    EXPECT_EQ(db->GetString("name", "?", 1), TString("Bob"));
    EXPECT_EQ(db->GetString("level", "?", 1), TString("3"));
}

// While another opener holds the write lock a commit tries a few times, says
// so in the log and keeps the changes for the next commit.
TEST_F(PrefsDB, ABusyFileKeepsTheChangesForTheNextCommit) {
    { Open()->SetInt("soundlevel", 100, -1, true); }
    auto db = Open();
    // A short wait keeps the commits that are bound to fail below from slowing the test.
    db->Storage().SetBusyTimeout(10);
    {
        TOtherOpener other(DbPath());
        // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write.
        other.Exec("BEGIN IMMEDIATE;");
        SetLogFolder(root_.c_str());
        db->SetInt("soundlevel", 200, -1, true);
        db->SetString("name", "Ann", 0, true);
        SetLogFolder(nullptr);
        // A locked file is a passing condition, so the database must stay open and not fall back
        // to memory only.
        EXPECT_TRUE(db->Storage().IsOpen());
        EXPECT_EQ(db->GetInt("soundlevel", 750, -1), 200);
        const std::string log = ReadWhole(root_ / "logfile.txt");
        EXPECT_NE(log.find("database is locked"), std::string::npos);
        EXPECT_NE(log.find("saved at the next commit"), std::string::npos);
        other.Exec("ROLLBACK;");
    }
    // The lock is gone, so this one commit has to save both changes that failed before.
    EXPECT_TRUE(db->Storage().Commit());
    db.reset();
    db = Open();
    EXPECT_EQ(db->GetInt("soundlevel", 750, -1), 200);
    EXPECT_EQ(db->GetString("name", "?", 0), TString("Ann"));
}

// A child commits one value after another and reports each commit through a
// pipe; killed at a random point, the file must still hold every reported value.
TEST_F(PrefsDB, KilledWriterLeavesEveryCommittedValue) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        TPrefsDB db(true);
        for (int i = 0; i < 100000; ++i) {
            // The value can be checked from the index alone: k10 must hold 70.
            db.SetInt(TString::Format("k%d", i), i * 7, 0, true);
            db.SetInt("last", i, -1, true);
            // Reported only after both commits returned, so each number in the pipe stands for
            // data that must be in the file. So small a pipe write is atomic, and the parent
            // cannot read half a number.
            if (write(fds[1], &i, sizeof(i)) != static_cast<ssize_t>(sizeof(i))) {
                break;
            }
        }
        _exit(0);
    }
    // With this copy left open, the draining loop below would never see the end of the pipe.
    close(fds[1]);
    std::vector<int> reported;
    pollfd p{fds[0], POLLIN, 0};
    // Collects 60 reports before the kill; the 20-second limit on each wait keeps a stuck child
    // from hanging the test.
    while (reported.size() < 60 && poll(&p, 1, 20000) > 0) {
        int i = 0;
        if (read(fds[0], &i, sizeof(i)) != static_cast<ssize_t>(sizeof(i))) {
            break;
        }
        reported.push_back(i);
    }
    // SIGKILL cannot be caught, so the child gets no chance to run a destructor or finish a
    // commit.
    kill(child, SIGKILL);
    int status = 0;
    // Once the child is reaped nothing more can be written, so the rest of the pipe is a complete
    // list of its reports.
    waitpid(child, &status, 0);
    // Commits reported before the kill landed are in the pipe still.
    int i = 0;
    while (read(fds[0], &i, sizeof(i)) == static_cast<ssize_t>(sizeof(i))) {
        reported.push_back(i);
    }
    close(fds[0]);
    // Also guarantees that reported is not empty before back() is used.
    ASSERT_GE(reported.size(), 60u);

    auto db = Open();
    // May be higher than the last report: the child can be killed after committing 76 but before
    // reporting it, with 75 as the last number in the pipe.
    EXPECT_GE(db->GetInt("last", -1, -1), reported.back());
    for (int r : reported) {
        ASSERT_EQ(db->GetInt(TString::Format("k%d", r), -1, 0), r * 7) << "committed value " << r << " lost";
    }
}

}  // namespace
}  // namespace CV50
