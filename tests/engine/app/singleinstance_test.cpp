#include "engine/app/singleinstance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/foundation/log.h"
#include "tests/skip.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// A lock file in a folder of the test's own, held by another "process" (an open
// file description of its own) that wrote a pid into it.
class SingleInstanceTrust : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("hv_trust_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        lockPath_ = (dir_ / "game_MUTEX").string();
        ReleaseSingleInstance();
    }
    void TearDown() override {
        if (holder_ >= 0) close(holder_);
        ReleaseSingleInstance();
        SetLogFolder(nullptr);
        fs::remove_all(dir_);
    }

    // Makes the file with this mode (whatever the umask) and a forged pid, and holds its lock.
    void HoldLock(mode_t mode, pid_t pid) {
        holder_ = open(lockPath_.c_str(), O_RDWR | O_CREAT, mode);
        ASSERT_GE(holder_, 0);
        ASSERT_EQ(fchmod(holder_, mode), 0);
        ASSERT_EQ(flock(holder_, LOCK_EX | LOCK_NB), 0);
        const std::string text = std::to_string(pid) + "\n";
        ASSERT_EQ(write(holder_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    std::string LogText() const {
        std::ifstream in(dir_ / "log" / "logfile.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
    std::string lockPath_;
    int holder_ = -1;
};

TEST_F(SingleInstanceTrust, OnlyAnOwnFileWithMode0600NamesTheHolder) {
    struct Case {
        mode_t mode;
        TInstanceResult expected;
    };
    const Case cases[] = {
        {0600, TInstanceResult::kOther},
        {0644, TInstanceResult::kError},
        {0666, TInstanceResult::kError},
        {0640, TInstanceResult::kError},
    };
    const pid_t forged = 1;  // a process a second start must never signal
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SetLogFolder((dir_ / "log").c_str());
        HoldLock(c.mode, forged);
        pid_t other = 0;
        EXPECT_EQ(AcquireSingleInstance(lockPath_.c_str(), &other), c.expected);
        EXPECT_EQ(other, c.expected == TInstanceResult::kOther ? forged : 0);
        SetLogFolder(nullptr);
        const bool logged = LogText().find("is not this user's own with mode 0600") != std::string::npos;
        EXPECT_EQ(logged, c.expected == TInstanceResult::kError);
        close(holder_);
        holder_ = -1;
        ReleaseSingleInstance();
        fs::remove_all(dir_ / "log");
        fs::remove(lockPath_);
    }
}

// Another user's file, even with mode 0600 (only root can make one here).
TEST_F(SingleInstanceTrust, AnotherUsersFileIsNotTrusted) {
    if (geteuid() != 0) GTEST_SKIP() << test::kCannotRunHere << "needs root to give the file away";
    HoldLock(0600, 1);
    ASSERT_EQ(fchown(holder_, 65534, 65534), 0);
    pid_t other = 0;
    EXPECT_EQ(AcquireSingleInstance(lockPath_.c_str(), &other), TInstanceResult::kError);
    EXPECT_EQ(other, 0);
}

// A file this process makes itself is its lock, whatever the umask.
TEST_F(SingleInstanceTrust, ANewFileIsMadeWithMode0600) {
    const mode_t saved = umask(0277);
    EXPECT_EQ(AcquireSingleInstance(lockPath_.c_str()), TInstanceResult::kFirst);
    umask(saved);
    struct stat st {};
    ASSERT_EQ(stat(lockPath_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace CV50
