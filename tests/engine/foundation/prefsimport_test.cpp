// Preference files of the old storage format: imported once into the
// database, read through the same paths as before.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/prefs.h"
#include "engine/foundation/vpath.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// The key the fixtures were written with.
constexpr char kFixtureKey[] = "FixtureKey12";

// Gives an empty string for a file that cannot be opened, so tests that need a fixture check that
// it is not empty or has the expected size.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode and truncation make the file exactly these bytes, which the byte-for-byte
// comparisons of the kept files rely on.
void WriteWhole(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// HV_SOURCE_DIR comes from the build, so the fixtures are found whatever the working directory is.
std::string Fixture(const char* name) {
    return ReadWhole(fs::path(HV_SOURCE_DIR) / "tests/engine/foundation/fixtures/metakit" / name);
}

// Moves on by one character after each hit, so overlapping matches would count too.
int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

using TValues = std::map<std::string, std::string>;

// Byte i holds the value i. That covers NUL and every other byte value, and lets a test tell from
// a position what should be there.
std::string AllBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) {
        s.push_back(static_cast<char>(i));
    }
    return s;
}

const TValues& BasicGlobals() {
    // Five entries, "curuser" included; the "5 globals" in the expected log lines counts these.
    static const TValues v = {
        {"curuser", "1"}, {"musicvolume", "70"}, {"fullscreen", "0"}, {"blob", AllBytes()}, {"empty", ""},
    };
    return v;
}

const TValues kAlice = {{"name", "Alice"}, {"progress", "12"}};
// The name holds a two-byte UTF-8 character, so the import must pass text through without
// converting it.
const TValues kZoe = {{"name", "Zo\xc3\xab"},
                      {"progress", "3"},
                      {"profilexml", "<profile name=\"Zo\xc3\xab\"><flags a=\"1\"/></profile>"}};
// A user without any values is still a record, and it counts in the user totals.
const TValues kEmptyRecord = {};

// A user folder of its own with the fixtures' key, no install.txt and no installkey.
class OldPrefs : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/prefsimport_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        SetUserFolder(TString(root_.c_str()));
        // The path map remembers where this name was resolved, which would be the folder of an
        // earlier test.
        RemoveMappedPath("user:prefsdb.dat");
        savedKey_ = GetConfig(TString(configkey::kEncryptionKey));
        savedInstall_ = GetConfig(TString(configkey::kInstallKey));
        SetConfig(TString(configkey::kEncryptionKey), TString(kFixtureKey));
        SetConfig(TString(configkey::kInstallKey), TString());
    }

    void TearDown() override {
        // Logging stops first, since an assertion that left a test early may have left it on,
        // pointing into the folder about to be deleted.
        SetLogFolder(nullptr);
        RemoveMappedPath("install.txt");
        SetConfig(TString(configkey::kEncryptionKey), savedKey_);
        SetConfig(TString(configkey::kInstallKey), savedInstall_);
        SetUserFolder(TString());
        RemoveMappedPath("user:prefsdb.dat");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path DbPath() const { return root_ / "prefsdb.dat"; }

    void SetInstallText(const std::string& text) {
        const fs::path file = root_ / "install.txt";
        WriteWhole(file, text);
        SetMappedPath("install.txt", TString(file.c_str()), TPathKind::kDisk);
    }

    // No store in the folder yet; install.txt (when given) and the installkey setting as a start finds them.
    void StartWith(const std::optional<std::string>& installText, const char* installSetting) {
        // The ".old" file has to go as well: with that name taken, the next import would keep its
        // original under ".old2". Removing a file that does not exist is not an error.
        for (const char* name : {"prefsdb.dat", "prefsdb.dat.old"}) {
            fs::remove(root_ / name);
        }
        // Cleared in every case, so that a missing text really means no install.txt and not the
        // one from the previous case.
        RemoveMappedPath("install.txt");
        if (installText) {
            SetInstallText(*installText);
        }
        SetConfig(TString(configkey::kInstallKey), TString(installSetting));
    }

    // Opens the database once with the log on; the log's text comes back.
    std::string OpenOnce(const std::function<void(TPrefsDB&)>& check) {
        // Starts a new log, so that the counts made by the callers cover this one opening.
        fs::remove(root_ / "logs" / "logfile.txt");
        SetLogFolder((root_ / "logs").c_str());
        {
            // The inner scope ends the database before logging is switched off, so messages from
            // its closing commit are in the returned text too.
            TPrefsDB db(true);
            check(db);
        }
        SetLogFolder(nullptr);
        return ReadWhole(root_ / "logs" / "logfile.txt");
    }

    fs::path root_;
    TString savedKey_;
    TString savedInstall_;
};

// Checks the listed keys and no others; a caller that cares about extra values has to look for
// them itself.
void ExpectValues(TPrefsDB& db, int user, const TValues& values) {
    for (const auto& [key, value] : values) {
        SCOPED_TRACE(key);
        // One byte more than the value needs, so that even an empty value gets a real buffer.
        std::vector<char> buffer(value.size() + 1);
        EXPECT_EQ(db.GetBytes(TString(key.c_str()), buffer.data(), static_cast<int>(buffer.size()), user), 0);
        // The copy above succeeds with room to spare, so the exact length is checked separately
        // through the null-buffer call.
        EXPECT_EQ(db.GetBytes(TString(key.c_str()), nullptr, 0, user), static_cast<int>(value.size()));
        EXPECT_EQ(std::string(buffer.data(), value.size()), value);
        // A value with a NUL inside cannot be compared as text, because c_str() would end at that
        // byte.
        if (value.find('\0') == std::string::npos) {
            EXPECT_EQ(db.GetString(TString(key.c_str()), TString("absent"), user), TString(value.c_str()));
        }
    }
}

TEST_F(OldPrefs, EachFixtureReadsBackAsItsReadmeLists) {
    TValues manyGlobals = BasicGlobals();
    // 3000 more keys on top of the five basic ones give the 3005 in the expected log line. For
    // example, k00010 holds "70".
    for (int i = 0; i < 3000; ++i) {
        char key[16];
        std::snprintf(key, sizeof(key), "k%05d", i);
        manyGlobals[key] = std::to_string(i * 7);
    }
    TValues secondGlobals = BasicGlobals();
    // The fixture was saved twice, and the values of the later commit have to win.
    secondGlobals["musicvolume"] = "40";
    struct Case {
        const char* file;
        std::optional<std::string> installText;
        const char* installSetting;
        TValues globals;
        std::vector<TValues> users;
        int currentUser;
        const char* counts;  // of the import's log line
    };
    const std::vector<TValues> basicUsers = {kAlice, kZoe, kEmptyRecord};
    const std::optional<std::string> noFile;
    const TValues otherGlobals = {{"musicvolume", "5"}};
    const std::vector<TValues> otherUsers = {{{"name", "Other"}}};
    const char* basicCounts = "1 installs, 5 globals, 3 users";
    // The counts cover the whole old file, not just what the opener sees. With two installs they
    // are 5 + 1 globals and 3 + 1 users, whichever install key is in use. The installkey fixture
    // opened without a matching key reports its full counts too, yet shows no values and no users.
    const Case cases[] = {
        {"prefs-basic.dat", noFile, "", BasicGlobals(), basicUsers, 1, basicCounts},
        {"prefs-two-installs.dat", noFile, "", BasicGlobals(), basicUsers, 1, "2 installs, 6 globals, 4 users"},
        // Every install row is imported: the other installation finds its own.
        {"prefs-two-installs.dat", noFile, "Another Install", otherGlobals, otherUsers, -1,
         "2 installs, 6 globals, 4 users"},
        {"prefs-many-globals.dat", noFile, "", manyGlobals, basicUsers, 1, "1 installs, 3005 globals, 3 users"},
        {"prefs-two-commits.dat", noFile, "", secondGlobals, {kZoe, kEmptyRecord}, 1, "1 installs, 5 globals, 2 users"},
        {"prefs-installkey.dat", std::string("Shelf-7"), "", BasicGlobals(), basicUsers, 1, basicCounts},
        {"prefs-installkey.dat", noFile, "shelf-7", BasicGlobals(), basicUsers, 1, basicCounts},
        {"prefs-installkey.dat", noFile, "", {}, {}, -1, basicCounts},
        // An empty install.txt keeps the key the old file was last opened with.
        {"prefs-installkey.dat", std::string(), "", BasicGlobals(), basicUsers, 1, basicCounts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.installText.value_or("-") + " " + c.installSetting);
        fs::remove_all(root_ / "logs");
        StartWith(c.installText, c.installSetting);
        const std::string original = Fixture(c.file);
        // Stops on a missing fixture, which would otherwise be written as an empty database file
        // and fail in confusing ways.
        ASSERT_FALSE(original.empty());
        WriteWhole(DbPath(), original);

        const std::string log = OpenOnce([&](TPrefsDB& db) {
            EXPECT_EQ(db.GetUserCount(), static_cast<int>(c.users.size()));
            EXPECT_EQ(db.GetCurrentUser(), c.currentUser);
            ExpectValues(db, -1, c.globals);
            for (size_t u = 0; u < c.users.size(); ++u) {
                SCOPED_TRACE("user " + std::to_string(u));
                ExpectValues(db, static_cast<int>(u), c.users[u]);
                // Keys the record does not have must be reported as missing, so that a value
                // shifted over from a neighbouring record is noticed.
                for (const char* key : {"name", "progress", "profilexml"}) {
                    if (c.users[u].count(key) == 0) {
                        EXPECT_EQ(db.GetBytes(TString(key), nullptr, 0, static_cast<int>(u)), -1) << key;
                    }
                }
            }
            if (c.globals.empty()) {
                // Not this installation's data: none of it shows.
                EXPECT_EQ(db.GetString("musicvolume", "none", -1), TString("none"));
            }
            // Another installation's values never show.
            EXPECT_EQ(db.GetString("name", "none", static_cast<int>(c.users.size())), TString("none"));
        });
        // The full log is printed on failure, since it tells why an import was refused or
        // repeated.
        EXPECT_EQ(CountOf(log, "Imported the old preferences file"), 1) << log;
        EXPECT_NE(log.find(c.counts), std::string::npos) << log;
        // The import must leave the old file intact under its new name, byte for byte.
        EXPECT_EQ(ReadWhole(root_ / "prefsdb.dat.old"), original);
        // Neither the import's intermediate file nor a ".bad" copy may remain after success.
        EXPECT_FALSE(fs::exists(root_ / "prefsdb.dat.import"));
        EXPECT_FALSE(fs::exists(root_ / "prefsdb.dat.bad"));
    }
}

TEST_F(OldPrefs, ASecondStartReadsTheDatabaseAndKeepsTheOldFile) {
    const std::string original = Fixture("prefs-basic.dat");
    WriteWhole(DbPath(), original);
    std::string log = OpenOnce([](TPrefsDB& db) {
        EXPECT_EQ(db.GetString("name", "", 0), TString("Alice"));
        // Changes the imported 70 to 55. A second import at the next start would bring 70 back, so
        // reading 55 there proves that the database was used.
        db.SetString("musicvolume", "55", -1, true);
    });
    EXPECT_EQ(CountOf(log, "Imported"), 1);
    log = OpenOnce([](TPrefsDB& db) {
        EXPECT_EQ(db.GetInt("musicvolume", 0, -1), 55);
        EXPECT_EQ(db.GetUserCount(), 3);
        EXPECT_EQ(db.GetString("name", "", 1), TString("Zo\xc3\xab"));
    });
    EXPECT_EQ(CountOf(log, "Imported"), 0) << log;
    EXPECT_EQ(CountOf(log, "ERROR"), 0) << log;
    EXPECT_EQ(ReadWhole(root_ / "prefsdb.dat.old"), original);
    // A second kept copy would mean that the database itself had been taken for an old file and
    // moved.
    EXPECT_FALSE(fs::exists(root_ / "prefsdb.dat.old2"));
}

TEST_F(OldPrefs, AnEarlierKeptFileIsNeverOverwritten) {
    // Takes the usual name for the kept file, so the import has to choose ".old2" and leave this
    // one as it is.
    WriteWhole(root_ / "prefsdb.dat.old", "kept from before");
    const std::string original = Fixture("prefs-two-commits.dat");
    WriteWhole(DbPath(), original);
    OpenOnce([](TPrefsDB& db) { EXPECT_EQ(db.GetUserCount(), 2); });
    EXPECT_EQ(ReadWhole(root_ / "prefsdb.dat.old"), "kept from before");
    EXPECT_EQ(ReadWhole(root_ / "prefsdb.dat.old2"), original);
}

// Damage that the structure shows: every one must leave nothing imported.
std::string Damaged(const std::string& bytes, size_t at, const std::string& with) {
    std::string s = bytes;
    // Overwrites as many bytes as it puts in, so the file keeps its length and all other offsets
    // stay valid. The offset must lie within the string, or replace throws.
    s.replace(at, with.size(), with);
    return s;
}

TEST_F(OldPrefs, ADamagedFileIsMovedAsideAndNothingIsImported) {
    const std::string basic = Fixture("prefs-basic.dat");
    // The offsets in the cases below were picked for this exact file; if the fixture changes size,
    // they no longer hit the intended places. Offset 774, for instance, starts the last eight
    // bytes, since 774 + 8 = 782.
    ASSERT_EQ(basic.size(), 782u);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // One case is a fixture, one keeps just the first eight bytes, and the others change one or
    // eight bytes of a good file. Each is meant to be rejected as a whole, not imported in part.
    const Case cases[] = {
        {"prefs-truncated.dat", Fixture("prefs-truncated.dat")},
        {"only the header", basic.substr(0, 8)},
        {"commit tail points past the file", Damaged(basic, 774, std::string("\x80\x00\x10\x6b\x00\x00\x02\x93", 8))},
        {"skip tail misses the header", Damaged(basic, 766, std::string("\x80\x00\x00\x00\x00\x00\x02\xfa", 8))},
        {"description cut short", Damaged(basic, 660, "\xe2")},
        {"a column beyond the end", Damaged(basic, 0x2fc, "\x7f")},
        {"value sizes that do not add up", Damaged(basic, 0x1ab, "\x09")},
        {"a text without its terminator", Damaged(basic, 0x5d, "X")},
        {"a subview column longer than its rows", Damaged(basic, 0x1c8, "\x81")},
        {"another layout", Damaged(basic, 0x2b0, "X")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Frees the ".bad" name, so that each case finds its own bytes there and not those of the
        // one before.
        for (const char* name : {"prefsdb.dat", "prefsdb.dat.bad", "prefsdb.dat.old"}) {
            fs::remove(root_ / name);
        }
        WriteWhole(DbPath(), c.bytes);
        const std::string log = OpenOnce([](TPrefsDB& db) {
            EXPECT_EQ(db.GetUserCount(), 0);
            EXPECT_EQ(db.GetString("musicvolume", "none", -1), TString("none"));
            // Gives the fresh store something to save, which the second opening below looks for.
            db.SetString("name", "New", 0, true);
        });
        EXPECT_NE(log.find("ERROR: "), std::string::npos) << log;
        EXPECT_NE(log.find("moved to"), std::string::npos) << log;
        EXPECT_EQ(CountOf(log, "Imported"), 0) << log;
        EXPECT_EQ(ReadWhole(root_ / "prefsdb.dat.bad"), c.bytes);
        // The ".old" name is for files that were imported; a rejected file goes to ".bad" instead.
        EXPECT_FALSE(fs::exists(root_ / "prefsdb.dat.old"));
        EXPECT_FALSE(fs::exists(root_ / "prefsdb.dat.import"));
        // A fresh store took its place.
        OpenOnce([](TPrefsDB& db) { EXPECT_EQ(db.GetString("name", "", 0), TString("New")); });
    }
}

// prefs-flipped's four bytes (file offsets 300..303) lie inside the cipher
// text of "blob", which starts at offset 155: the structure is whole, so it
// imports, and only the one cipher block they fall in (plain bytes 144..151)
// reads differently.
TEST_F(OldPrefs, DamageInsideOneValueChangesOnlyThatValue) {
    const std::string flipped = Fixture("prefs-flipped.dat");
    WriteWhole(DbPath(), flipped);
    const std::string log = OpenOnce([](TPrefsDB& db) {
        ExpectValues(db, -1, {{"musicvolume", "70"}, {"curuser", "1"}, {"empty", ""}});
        ExpectValues(db, 1, kZoe);
        // Exactly the value's size, 256, which is enough for GetBytes to copy and return 0.
        std::string blob(256, '\0');
        ASSERT_EQ(db.GetBytes("blob", blob.data(), 256, -1), 0);
        const std::string all = AllBytes();
        // Offsets 300 to 303 less the start at 155 give cipher bytes 145 to 148. With blocks of 8,
        // all four lie in block 18, which covers bytes 144 to 151, so the text before and after it
        // must be unchanged.
        EXPECT_EQ(blob.substr(0, 144), all.substr(0, 144));
        EXPECT_NE(blob.substr(144, 8), all.substr(144, 8));
        EXPECT_EQ(blob.substr(152), all.substr(152));
    });
    EXPECT_EQ(CountOf(log, "Imported"), 1) << log;
    EXPECT_EQ(ReadWhole(root_ / "prefsdb.dat.old"), flipped);
}

// The game's install key is its program folder, which no old file holds: on
// the run that imports, the rows of the old file's last key take it. Every
// other way of choosing the key keeps the rows as they were.
TEST_F(OldPrefs, TheProgramFoldersKeyAdoptsTheLastKeysRows) {
    struct Case {
        const char* file;
        std::optional<std::string> installText;
        const char* installSetting;
        bool adopted;
    };
    const std::optional<std::string> noFile;
    // Adoption needs a key that comes from the setting, is not "unknown" and matches no imported
    // row. "shelf-7" fails because the old file already has rows under it, and "Elsewhere" because
    // it comes from install.txt.
    const Case cases[] = {
        {"prefs-basic.dat", noFile, "/opt/Tarnwick Final/", true},
        // The last key is "unknown"; the other install's row stays its own.
        {"prefs-two-installs.dat", noFile, "/opt/Tarnwick Final/", true},
        {"prefs-installkey.dat", noFile, "/opt/Tarnwick Final/", true},
        // A key some imported row has, "unknown", and a key from install.txt adopt nothing.
        {"prefs-installkey.dat", noFile, "shelf-7", false},
        {"prefs-basic.dat", noFile, "unknown", false},
        {"prefs-basic.dat", std::string("Elsewhere"), "/opt/Tarnwick Final/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.installText.value_or("-") + " " + c.installSetting);
        StartWith(c.installText, c.installSetting);
        WriteWhole(DbPath(), Fixture(c.file));
        // Here the setting equals the key the basic fixture's rows already have, so the values
        // appear without any adoption.
        const bool basicKey = std::string(c.installSetting) == "unknown";
        std::string log = OpenOnce([&](TPrefsDB& db) {
            if (c.adopted || basicKey) {
                ExpectValues(db, -1, BasicGlobals());
                EXPECT_EQ(db.GetUserCount(), 3);
                ExpectValues(db, 1, kZoe);
            } else if (std::string(c.installSetting) != "shelf-7") {
                // The install.txt case: its key has no rows and adopts none, so the opener sees no
                // users. The values behind "shelf-7" are not checked in this test.
                EXPECT_EQ(db.GetUserCount(), 0);
            }
        });
        EXPECT_EQ(CountOf(log, "take this installation's key"), c.adopted ? 1 : 0) << log;
        // The next start finds the same rows through the key it was written with.
        log = OpenOnce([&](TPrefsDB& db) {
            // The rows must have been stored under the new key, because no import runs this time
            // that could adopt them again.
            if (c.adopted) {
                EXPECT_EQ(db.GetUserCount(), 3);
                EXPECT_EQ(db.GetString("fullscreen", "?", -1), TString("0"));
            }
        });
        EXPECT_EQ(CountOf(log, "Imported"), 0) << log;
    }
    // With the old rows adopted, an empty install.txt added later keeps them in use.
    for (const char* name : {"prefsdb.dat", "prefsdb.dat.old"}) {
        // Begins again with no store, so that the basic fixture is imported and adopted afresh.
        fs::remove(root_ / name);
    }
    RemoveMappedPath("install.txt");
    SetConfig(TString(configkey::kInstallKey), TString("/opt/Tarnwick Final/"));
    WriteWhole(DbPath(), Fixture("prefs-basic.dat"));
    OpenOnce([](TPrefsDB& db) { EXPECT_EQ(db.GetUserCount(), 3); });
    // An empty install.txt selects the key of the last opener. That is now the program folder's
    // key, the same one the adopted rows carry, so the three users must still be found.
    SetInstallText("");
    OpenOnce([](TPrefsDB& db) { EXPECT_EQ(db.GetUserCount(), 3); });
}

}  // namespace
}  // namespace CV50
