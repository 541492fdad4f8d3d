// Nothing a player saved is lost by the profile store: records without a text,
// records that share a slot, damaged texts, records another opener removed
// and a commit while another opener holds the file, each on a real store in a
// temporary folder, with the file looked at through connections of its own.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/game/orvelwindow.h"
#include "framework/state/sections.h"
#include "profiletestutil.h"
#include "tests/framework/core/logcapture.h"

namespace orvel {
namespace {

// The cases are free functions taking a ProfileKeep&, so the using declarations make the inherited
// helpers callable from outside the class.
class ProfileKeep : public ProfileStoreTest {
public:
    using ProfileStoreTest::Db;
    using ProfileStoreTest::MakeSaved;
    using ProfileStoreTest::Restart;
    using ProfileStoreTest::StoredInt;

    std::string DbPath() const { return (root_ / "prefsdb.dat").string(); }

    // Runs SQL on a connection of its own; the first column of the first row, as bytes.
    std::string Sql(const std::string& sql) {
        // A separate connection sees only what has been committed to the file, not what the store
        // under test still holds in memory.
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        std::string out;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr), SQLITE_OK) << sql;
        // One step is enough: a DELETE runs to its end in it and yields no row, so the result is
        // empty.
        if (sqlite3_step(q) == SQLITE_ROW) {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(q, 0));
            // The length comes from SQLite because stored bytes may contain zeros; a NULL or empty
            // value gives a null pointer and becomes an empty string.
            out.assign(p == nullptr ? "" : p, size_t(sqlite3_column_bytes(q, 0)));
        }
        sqlite3_finalize(q);
        sqlite3_close(db);
        return out;
    }
    // The leading 0 turns an empty result into 0 where stoi would throw, and "12" becomes "012",
    // still 12 in base 10. It suits counts only, since "-5" would read as 0.
    int SqlInt(const std::string& sql) { return std::stoi("0" + Sql(sql)); }
    int UsersRows() { return SqlInt("SELECT count(*) FROM users;"); }
    // The stored (cipher) bytes of a value of the n-th users row.
    std::string StoredRaw(const char* key, int n = 0) {
        // Values are keyed by user id, not by position, so n is turned into an id first: n = 1 is
        // the row with the second lowest id.
        return Sql("SELECT value FROM uservalues WHERE key = '" + std::string(key) +
                   "' AND user = (SELECT id FROM users ORDER BY id LIMIT 1 OFFSET " + std::to_string(n) + ");");
    }
    // The update selects by key alone and changes that value in every record, so use it only with
    // a single record in the file.
    void SetStoredRaw(const char* key, const std::string& bytes) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE uservalues SET value = ?1 WHERE key = ?2;", -1, &q, nullptr),
                  SQLITE_OK);
        sqlite3_bind_blob(q, 1, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(q, 2, key, -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(q), SQLITE_DONE);
        sqlite3_finalize(q);
        sqlite3_close(db);
    }
    std::u16string NameAt(int32_t slot) {
        const Profile* p = GetProfileBySlot(slot);
        return p == nullptr ? u"(none)" : p->GetName();
    }
};

void UnsavedRecordStays(ProfileKeep& t) {
    CreateProfile(0, u"Ghost");  // its record holds the name and no text
    // The second run shows that the first load neither removed the record nor changed it into
    // something that warns later.
    for (int run = 0; run < 2; ++run) {
        LogCapture log;
        t.Restart();
        EXPECT_EQ(t.UsersRows(), 1);
        EXPECT_EQ(GetProfileBySlot(0), nullptr);
        EXPECT_EQ(log.Count("Warning: profile"), 0) << log.Text();
    }
    // A new profile in that slot gets a record of its own.
    t.MakeSaved(0, u"Real");
    // Ghost's record still counts beside Real's: reusing it for the new profile would have left
    // one row.
    EXPECT_EQ(t.UsersRows(), 2);
    t.Restart();
    EXPECT_EQ(t.NameAt(0), u"Real");
    EXPECT_EQ(t.UsersRows(), 2);
}

void TwoRecordsOfOneSlotBothLoad(ProfileKeep& t) {
    t.MakeSaved(0, u"First");
    GetFlagsSection()->Set("first");
    t.MakeSaved(1, u"Second");
    GetFlagsSection()->Set("second");
    SaveProfiles();
    ActivateProfile(0);
    SaveProfiles();
    // Record 1 now claims slot 0 as well, the same slot as record 0.
    t.Db().SetInt(CV50::TString("orvelslot"), 0, 1, true);
    {
        LogCapture log;
        t.Restart();
        EXPECT_EQ(log.Count("Warning: profile"), 1) << log.Text();
        EXPECT_EQ(log.Count("records 0 and 1"), 1) << log.Text();
    }
    EXPECT_EQ(t.UsersRows(), 2);
    EXPECT_EQ(t.NameAt(0), u"First");
    EXPECT_EQ(t.NameAt(1), u"Second");
    // A second restart without a warning shows that the new slot of record 1 was stored, not just
    // worked out in memory.
    LogCapture log;
    t.Restart();
    EXPECT_EQ(log.Count("Warning: profile"), 0) << log.Text();
    EXPECT_EQ(t.NameAt(1), u"Second");
    // The flags show that each record kept its own text when its slot changed, not only its name.
    ActivateProfile(1);
    EXPECT_TRUE(GetFlagsSection()->Has("second"));
    EXPECT_FALSE(GetFlagsSection()->Has("first"));
}

void ARecordWithoutSlotRepeatingASlotLoads(ProfileKeep& t) {
    t.MakeSaved(1, u"One");   // record 0, slot 1
    t.MakeSaved(0, u"Zero");  // record 1, slot 0
    t.Restart(false);
    // Record 1 without orvelslot reads its index, 1, as its slot.
    t.Sql("DELETE FROM uservalues WHERE key = 'orvelslot' AND user = (SELECT max(id) FROM users);");
    LogCapture log;
    t.Restart();
    // Both records claim slot 1 now. Record 0 stores it and keeps it, and record 1 moves to the
    // free slot 0, which is then written to its record.
    EXPECT_EQ(log.Count("Warning: profile"), 1) << log.Text();
    EXPECT_EQ(t.UsersRows(), 2);
    EXPECT_EQ(t.NameAt(1), u"One");
    EXPECT_EQ(t.NameAt(0), u"Zero");
    EXPECT_EQ(t.StoredInt("orvelslot", 1), 0);
}

// Counts fromEnd back from the last stored byte: 1 is the last byte itself, and for 16 bytes 8 is
// index 8. The size check keeps the index in range.
void DamagedText(ProfileKeep& t, int fromEnd) {
    t.MakeSaved(0, u"Ann");
    GetFlagsSection()->Set("kept");
    SaveProfiles();
    t.Restart(false);
    std::string damaged = t.StoredRaw("orvelxml");
    ASSERT_GE(damaged.size(), 16u);
    // XOR with a nonzero mask is sure to change the byte and leaves the length as it was.
    damaged[damaged.size() - size_t(fromEnd)] ^= 0x5A;
    t.SetStoredRaw("orvelxml", damaged);
    {
        LogCapture log;
        t.Restart();
        EXPECT_EQ(log.Count("Warning: profile"), 1) << log.Text();
    }
    EXPECT_EQ(t.UsersRows(), 1);
    EXPECT_EQ(t.NameAt(0), u"Ann");
    // The raw bytes are compared, so the copy must hold the value just as it was found in the
    // file.
    EXPECT_EQ(t.StoredRaw("orvelxml_bad"), damaged);
    ActivateProfile(0);
    GetFlagsSection()->Set("after");
    SaveProfiles();
    // After a new save and another load, the fresh text must be in use and the kept copy must not
    // have been overwritten.
    t.Restart();
    EXPECT_EQ(t.UsersRows(), 1);
    EXPECT_EQ(t.StoredRaw("orvelxml_bad"), damaged);
    ActivateProfile(0);
    EXPECT_TRUE(GetFlagsSection()->Has("after"));
}

void ARecordAnotherOpenerRemovedComesBack(ProfileKeep& t) {
    t.MakeSaved(0, u"Ann");
    SetWaveVolumeByte(100, false);
    SaveAudioPrefs(*GetProfileBySlot(0));
    // Another copy deletes the profile: its users row and values go.
    t.Sql("DELETE FROM uservalues;");
    t.Sql("DELETE FROM users;");
    // The store is still open and is not told that its rows are gone; this change gives it
    // something to save.
    GetFlagsSection()->Set("after");
    SaveProfiles();
    EXPECT_EQ(t.UsersRows(), 1);
    // Values written under an id without a users row would belong to no record, so the users row
    // has to return with them.
    EXPECT_EQ(t.SqlInt("SELECT count(*) FROM uservalues WHERE user NOT IN (SELECT id FROM users);"), 0);
    t.Restart();
    EXPECT_EQ(t.NameAt(0), u"Ann");
    // The sound level was saved before the rows were deleted, so it has to come back along with
    // the newly changed text.
    EXPECT_EQ(t.StoredInt("soundlevel", 0), AudioByteToLevel(100));
    EXPECT_EQ(t.StoredInt("orvelslot", 0), 0);
    ActivateProfile(0);
    EXPECT_TRUE(GetFlagsSection()->Has("after"));
}

bool StoredTextHas(const std::string& path, const char* needle) {
    // A third connection, through the real storage, that writes nothing.
    CV50::TPrefsDB reader(false, CV50::TString(path.c_str()));
    // The first call, with no buffer, asks for the size; the second fills a string of that size.
    const int n = reader.GetBytes(CV50::TString("orvelxml"), nullptr, 0, 0);
    if (n <= 0) return false;
    std::string text(size_t(n), '\0');
    reader.GetBytes(CV50::TString("orvelxml"), text.data(), n, 0);
    return text.find(needle) != std::string::npos;
}

void ASaveWhileAnotherOpenerWrites(ProfileKeep& t) {
    t.MakeSaved(0, u"Ann");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(t.DbPath().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    GetFlagsSection()->Set("late");
    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    SaveProfiles();
    // The save runs on the thread that draws the frames, so it must give up on the lock quickly
    // instead of waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The frame loop goes on while the other opener holds the file.
    for (int frame = 0; frame < 90; ++frame) {
        OrvelTick();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    // Only the first failure is logged; an error for each retry would raise the count above 1.
    EXPECT_EQ(log.Count("ERROR"), 1) << log.Text();
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    bool stored = false;
    // SaveProfiles is not called again: the ticks alone must land the pending change within three
    // seconds of the lock's release.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
         !stored && std::chrono::steady_clock::now() < until;) {
        OrvelTick();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        stored = StoredTextHas(t.DbPath(), "late");
    }
    EXPECT_TRUE(stored);
    EXPECT_EQ(log.Count("ERROR"), 1) << log.Text();
}

struct KeepRow {
    std::string name;
    std::function<void(ProfileKeep&)> run;
};
// GoogleTest finds this by name and prints the row's name in place of the bytes of the struct.
void PrintTo(const KeepRow& row, std::ostream* out) { *out << row.name; }

std::vector<KeepRow> KeepRows() {
    std::vector<KeepRow> rows = {
        {"UnsavedRecordStays", UnsavedRecordStays},
        {"TwoRecordsOfOneSlotBothLoad", TwoRecordsOfOneSlotBothLoad},
        {"ARecordWithoutSlotRepeatingASlotLoads", ARecordWithoutSlotRepeatingASlotLoads},
        {"ARecordAnotherOpenerRemovedComesBack", ARecordAnotherOpenerRemovedComesBack},
        {"ASaveWhileAnotherOpenerWrites", ASaveWhileAnotherOpenerWrites},
    };
    for (int fromEnd = 1; fromEnd <= 8; ++fromEnd) {
        // The name carries the offset because parameter names must be unique within a suite, and
        // the lambda copies fromEnd because it runs long after the loop has ended.
        rows.push_back({"DamagedTextByte" + std::to_string(fromEnd) + "FromEnd",
                        [fromEnd](ProfileKeep& t) { DamagedText(t, fromEnd); }});
    }
    return rows;
}

// The cases run as rows of one parameterized test, so each gets a fixture of its own and none sees
// another's records.
class ProfileKeepTable : public ProfileKeep, public ::testing::WithParamInterface<KeepRow> {};

TEST_P(ProfileKeepTable, NothingSavedIsLost) { GetParam().run(*this); }

// The row's name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ProfileKeepTable, ::testing::ValuesIn(KeepRows()),
                         [](const ::testing::TestParamInfo<KeepRow>& info) { return info.param.name; });

}  // namespace
}  // namespace orvel
