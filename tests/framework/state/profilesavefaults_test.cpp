// Saves that meet a fault of the disk or the file: a full disk, a damaged
// table page, a read-only folder or file, another program holding the write
// lock. Each case saves three players, brings the fault, plays saves through
// the profile manager and the real store, then takes the fault away. Every
// save that ended without a problem must be in the file (read by a separate
// connection); a save that did not land must say so (ProgressSaveProblem, what
// if_progress_unsaved tests) and land once the fault is gone where the store
// can still write; the players on disk are shown and none is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/scene/stringsprite.h"
#include "framework/state/sections.h"
#include "profiletestutil.h"
#include "tests/skip.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Narrow(const std::u16string& s) { return std::string(CV50::WideToUtf8(s).View()); }

// Runs save_profile as its action does, one step a frame; true when the save
// ended with the progress saved.
bool PlaySave() {
    if (SaveProfiles()) {
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        while (ContinueSaveProfiles()) {
            if (Clock::now() > giveUp) {
                ADD_FAILURE() << "save_profile never ended";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a frame
        }
    }
    return ProgressSaveProblem().empty();
}

// The frame loop's retries until the store's pending changes have landed.
bool WaitForPendingSave() {
    const auto giveUp = Clock::now() + std::chrono::seconds(30);
    while (!ProgressSaveProblem().empty() && Clock::now() < giveUp) {
        RetryUserPrefsCommit();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ProgressSaveProblem().empty();
}

// Everything a separate connection finds in the file: player name -> saved text.
std::map<std::string, std::string> ReadPlayers(const fs::path& file) {
    CV50::TPrefsDB reader(false, CV50::TString(file.c_str()));
    std::map<std::string, std::string> players;
    for (int i = 0; i < reader.GetUserCount(); ++i) {
        const std::string name(reader.GetString(CV50::TString("orvelname"), CV50::TString(), i).View());
        const int n = reader.GetBytes(CV50::TString("orvelxml"), nullptr, 0, i);
        std::string text(size_t(n > 0 ? n : 0), '\0');
        if (n > 0) reader.GetBytes(CV50::TString("orvelxml"), text.data(), n, i);
        players[name] = text;
    }
    return players;
}

// Zeroes the first byte (the b-tree page type) of a table's root page.
void DamageRootPage(const fs::path& file, const char* table) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master WHERE name = ?1;",
                       -1, &q, nullptr);
    sqlite3_bind_text(q, 1, table, -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    const long page = sqlite3_column_int64(q, 0);
    const long size = sqlite3_column_int64(q, 1);
    sqlite3_finalize(q);
    sqlite3_close(db);
    ASSERT_FALSE(fs::exists(file.string() + "-wal") && fs::file_size(file.string() + "-wal") > 0);
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((page - 1) * size);
    f.put('\0');
    ASSERT_TRUE(f.good());
}

// Fills the file system holding the folder to its last byte.
void FillDisk(const fs::path& filler) {
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(4096, 'x');
    for (size_t size = block.size(); size > 0; size /= 2) {
        while (write(fd, block.data(), size) == ssize_t(size)) {}
    }
    fsync(fd);
    close(fd);
}

// Holds the write lock of the file from a connection of its own for three seconds.
class LockHolder {
public:
    explicit LockHolder(const fs::path& file) {
        thread_ = std::thread([this, file] {
            sqlite3* db = nullptr;
            sqlite3_open(file.c_str(), &db);
            const bool locked = sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK;
            {
                std::lock_guard<std::mutex> hold(mutex_);
                locked_ = locked;
                started_ = true;
            }
            changed_.notify_all();
            std::this_thread::sleep_for(std::chrono::seconds(3));  // the fault's length, not a wait for anything
            sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        });
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return started_; });
    }
    ~LockHolder() { Release(); }
    bool Locked() const { return locked_; }
    void Release() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool locked_ = false;
};

struct FaultCase {
    const char* name;
    bool tmpfs;            // the user folder is a 1 MB tmpfs of its own
    bool atOpen;           // the fault is there when the store opens (else it comes while open)
    bool mustFail;         // no save can land while the fault lasts
    bool landsAfterwards;  // a save that did not land lands once the fault is gone
    bool playersShown;     // the three players load
};

// What each case does to the folder; `release` takes the fault away.
struct FaultRun {
    fs::path folder;
    fs::path file;
    std::function<void()> release = [] {};
    std::unique_ptr<LockHolder> lock;
};

const FaultCase kCases[] = {
    {"FullDisk", true, false, false, true, true},         {"DamagedValuesPage", false, true, false, true, false},
    {"DamagedUsersPage", false, true, false, true, true}, {"ReadOnlyFolder", true, true, true, false, true},
    {"ReadOnlyFile", false, true, true, false, true},     {"WriteLockHeld", false, false, false, true, true},
};

class ProfileSaveFaults : public ProfileStoreTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    void TearDown() override {
        ShutdownProfiles();
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
        ProfileStoreTest::TearDown();
    }
    // A mount, undone by TearDown; false (with errno) where mounting is not allowed.
    bool Mount(const char* source, const fs::path& at, const char* type, unsigned long flags, const char* data) {
        if (geteuid() != 0) {
            errno = EPERM;
            return false;
        }
        if (mount(source, at.c_str(), type, flags, data) != 0) return false;
        if ((flags & MS_REMOUNT) == 0) mounts_.push_back(at);
        return true;
    }
    // Brings the case's fault; false (with errno) where it needs a mount that is not allowed.
    bool Bring(const FaultCase& c, FaultRun& run) {
        const std::string name = c.name;
        if (name == "FullDisk") {
            const fs::path filler = run.folder / "filler";
            FillDisk(filler);
            run.release = [filler] { fs::remove(filler); };
        } else if (name == "DamagedValuesPage") {
            DamageRootPage(run.file, "uservalues");
        } else if (name == "DamagedUsersPage") {
            DamageRootPage(run.file, "users");
        } else if (name == "ReadOnlyFolder") {
            if (!Mount(nullptr, run.folder, nullptr, MS_REMOUNT | MS_RDONLY, nullptr)) return false;
            run.release = [this, folder = run.folder] { Mount(nullptr, folder, nullptr, MS_REMOUNT, "size=1m"); };
        } else if (name == "ReadOnlyFile") {
            if (!Mount(run.file.c_str(), run.file, nullptr, MS_BIND, nullptr) ||
                !Mount(nullptr, run.file, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr))
                return false;
        } else if (name == "WriteLockHeld") {
            run.lock = std::make_unique<LockHolder>(run.file);
            EXPECT_TRUE(run.lock->Locked());
            run.release = [&run] { run.lock->Release(); };
        }
        return true;
    }

    std::vector<fs::path> mounts_;
};

TEST_P(ProfileSaveFaults, AcknowledgedSavesLandAndFailuresShow) {
    const FaultCase& c = GetParam();
    ShutdownProfiles();
    FaultRun run;
    run.folder = root_ / "user";
    run.file = run.folder / "prefsdb.dat";
    fs::create_directory(run.folder);
    if (c.tmpfs && !Mount("tmpfs", run.folder, "tmpfs", 0, "size=1m"))
        GTEST_SKIP() << CV50::test::kCannotRunHere << "a tmpfs cannot be mounted: " << std::strerror(errno);
    CV50::SetUserFolder(CV50::TString(run.folder.c_str()));
    CV50::RemoveMappedPath("user:prefsdb.dat");  // the first open's answer is remembered
    ASSERT_TRUE(InitProfiles());
    LoadProfiles();

    // name -> flags its saves stored; a flag whose save did not land waits in pending.
    std::map<std::string, std::set<std::string>> expected;
    std::map<std::string, std::set<std::string>> pending;
    for (int slot = 0; slot < 3; ++slot) {
        const std::string name = "P" + std::to_string(slot);
        ASSERT_TRUE(CreateProfile(slot, Wide(name)));
        ASSERT_TRUE(ActivateProfile(slot));
        GetFlagsSection()->Set("start" + name);
        ASSERT_TRUE(PlaySave()) << ProgressSaveProblem();
        expected[name].insert("start" + name);
    }

    if (c.atOpen) ShutdownProfiles();
    if (!Bring(c, run))
        GTEST_SKIP() << CV50::test::kCannotRunHere << "the fault needs a mount: " << std::strerror(errno);
    if (c.atOpen) {
        ASSERT_TRUE(InitProfiles());
        LoadProfiles();
    }
    std::vector<std::string> shown;
    for (const Profile* p : GetProfileList())
        if (!p->IsGuest()) shown.push_back(Narrow(p->GetName()));
    if (c.playersShown) {
        EXPECT_EQ(shown, (std::vector<std::string>{"P0", "P1", "P2"}));
    } else {
        // The damaged file is kept whole beside the fresh one, its players with it.
        EXPECT_TRUE(fs::exists(run.file.string() + ".bad"));
        expected.clear();
    }
    if (GetProfileList().size() < 2) {
        ASSERT_TRUE(CreateProfile(0, u"New"));
        ASSERT_TRUE(ActivateProfile(0));
    }

    bool failed = false;
    for (int round = 0; round < 60 && !failed; ++round) {
        const auto& list = GetProfileList();
        const Profile* player = list[1 + size_t(round) % (list.size() - 1)];
        ASSERT_TRUE(ActivateProfile(player->GetSlot()));
        const std::string name = Narrow(player->GetName());
        const std::string flag = "round" + std::to_string(round);
        GetFlagsSection()->Set(flag);
        // Enough text that the saves outgrow what the WAL already holds.
        for (int i = 0; i < 40; ++i) GetFlagsSection()->Set(flag + "_padding_" + std::to_string(i));
        if (PlaySave()) {
            EXPECT_TRUE(c.landsAfterwards || !c.mustFail) << "a save was reported done";
            // Done means on disk now: a kill at this moment must not lose it.
            EXPECT_NE(ReadPlayers(run.file)[name].find("\"" + flag + "\""), std::string::npos)
                << flag << " was reported saved before it reached the disk";
            expected[name].insert(flag);
        } else {
            failed = true;
            EXPECT_NE(ProgressSaveProblem(), "");
            pending[name].insert(flag);
        }
        if (c.mustFail || std::string(c.name) == "WriteLockHeld") break;
    }
    if (c.mustFail) {
        EXPECT_TRUE(failed) << "a save that cannot reach the disk was reported done";
    }
    if (std::string(c.name) == "FullDisk") {
        EXPECT_TRUE(failed) << "the disk never filled";
    }

    run.release();
    if (c.landsAfterwards) {
        EXPECT_TRUE(WaitForPendingSave()) << ProgressSaveProblem();
        for (const auto& [name, flags] : pending) expected[name].insert(flags.begin(), flags.end());
    }
    const std::map<std::string, std::string> stored = ReadPlayers(run.file);
    for (const auto& [name, flags] : expected) {
        SCOPED_TRACE(name);
        auto it = stored.find(name);
        ASSERT_NE(it, stored.end()) << "a player is lost";
        for (const std::string& flag : flags)
            EXPECT_NE(it->second.find("\"" + flag + "\""), std::string::npos) << flag << " is not on disk";
    }
    // The WAL stays small, so a nearly full disk can always fold it into the file.
    const fs::path wal = run.file.string() + "-wal";
    if (fs::exists(wal)) {
        EXPECT_LT(fs::file_size(wal), 256u * 1024u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileSaveFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orvel
