/*
 * Runs the debug log against real files in a temporary folder and judges it by reading those files
 * back. The LogFolder tests point the process-wide log at a folder with SetLogFolder, write
 * through DebugLog, then cut the file into lines and messages so that the time of the run does not
 * matter. The log's target outlives a test, so the fixture clears it before the folder is deleted.
 * Other tests check the texts made for device error codes, and the threaded ones look for torn or
 * reordered lines, also while the folder changes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/log.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// Weekday, month, day, clock and year with their spaces: 3+1+3+1+2+1+8+1+4 = 24. A one-digit day
// is padded with a space, which keeps the length fixed.
constexpr size_t kTimeLength = 24;
// Time text, ": ", then the message.
const std::regex kLinePattern(
    R"(^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}: (.*)$)");

// A missing file and an empty one both give "", so an empty result does not prove that the file
// exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The newline that ends the text adds no empty last entry, and a last line without its newline
// looks the same as a whole one.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Message of one log line, or "<bad line>" when it is not whole.
std::string MessageOf(const std::string& line) {
    // Group 1 is the weekday and group 2 the message. The dot does not match a newline, so callers
    // must cut the line without it.
    std::smatch m;
    return std::regex_match(line, m, kLinePattern) ? m[2].str() : "<bad line>";
}

// Gives each test a temporary root of its own. folder_ is only a path at first, so that
// SetLogFolder has to create it.
class LogFolder : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and
        // pattern holds the real name afterwards.
        std::string pattern = (fs::temp_directory_path() / "hvlogXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ / "logs";
    }
    void TearDown() override {
        // Must come before the removal: the log's folder is shared by the whole process and would
        // otherwise still point into the deleted tree.
        SetLogFolder(nullptr);
        fs::remove_all(root_);
    }
    fs::path LogFile() const { return folder_ / "logfile.txt"; }

    fs::path root_;
    fs::path folder_;
};

TEST_F(LogFolder, CreatesFolderDeletesOldLogAndWritesTimedLines) {
    SetLogFolder(folder_.c_str());
    ASSERT_TRUE(fs::is_directory(folder_));
    {
        std::ofstream old(LogFile());
        old << "the previous run's log, long enough to show if it were kept\n";
    }
    // Naming the same folder again still starts a new log. The stream above was closed at the end
    // of its block, so the old text is on disk by now.
    SetLogFolder(folder_.c_str());
    EXPECT_EQ(ReadFile(LogFile()), "");

    DebugLog(FormatArgs("first"));
    // FormatArgs turns "%%" into "%". DebugLog has to write that result as it is, because
    // formatting it again would take "% s" for a conversion.
    DebugLog(FormatArgs("100%% second"));
    std::vector<std::string> lines = SplitLines(ReadFile(LogFile()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(MessageOf(lines[0]), "first");
    EXPECT_EQ(MessageOf(lines[1]), "100% second");
    EXPECT_EQ(lines[0].size(), kTimeLength + 2 + 5);
}

TEST_F(LogFolder, ASecondCopyWritesBesideTheFirstOnesLog) {
    fs::create_directories(folder_);
    {
        std::ofstream first(LogFile());
        first << "the running copy's line\n";
    }
    // The running copy holds its log locked, as SetLogFolder does.
    const int held = open(LogFile().c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file description, not to the process, so the log's own open
    // of this file conflicts with it even here. That lets one process play both copies. LOCK_NB
    // makes a failure show at once instead of blocking.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    SetLogFolder(folder_.c_str());
    DebugLog(FormatArgs("second copy"));
    EXPECT_EQ(ReadFile(LogFile()), "the running copy's line\n");
    std::vector<std::string> lines = SplitLines(ReadFile(folder_ / "logfile-2.txt"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(MessageOf(lines[0]), "second copy");
    // Once the first copy has gone, the next start takes "logfile.txt" again.
    SetLogFolder(nullptr);
    // Closing the only descriptor drops the lock. The single line found below shows that the old
    // log was deleted and not appended to.
    close(held);
    SetLogFolder(folder_.c_str());
    DebugLog(FormatArgs("third start"));
    lines = SplitLines(ReadFile(LogFile()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(MessageOf(lines[0]), "third start");
}

TEST_F(LogFolder, NoFolderMeansNoLogging) {
    SetLogFolder(folder_.c_str());
    DebugLog(FormatArgs("kept"));
    SetLogFolder(nullptr);
    DebugLog(FormatArgs("dropped"));
    // An empty path turns logging off just as null does, and lines logged meanwhile are dropped,
    // not kept for later.
    SetLogFolder("");
    DebugLog(FormatArgs("dropped too"));
    std::vector<std::string> lines = SplitLines(ReadFile(LogFile()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(MessageOf(lines[0]), "kept");
}

TEST_F(LogFolder, UnopenableFileDropsTheLineAndTheNextCallTriesAgain) {
    fs::path deep = root_ / "missing" / "logs";  // only one level is created
    SetLogFolder(deep.c_str());
    EXPECT_FALSE(fs::exists(deep));
    DebugLog(FormatArgs("lost"));
    fs::create_directories(deep);
    // No second SetLogFolder call is made: DebugLog itself opens the file once the folder is
    // there.
    DebugLog(FormatArgs("found"));
    std::vector<std::string> lines = SplitLines(ReadFile(deep / "logfile.txt"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(MessageOf(lines[0]), "found");
}

TEST_F(LogFolder, WrapsPastTheLimitBehindTheBanner) {
    SetLogFolder(folder_.c_str());
    // 100 lines of exactly 1024 bytes end at the limit.
    const size_t kLine = 1024;
    const size_t prefix = kTimeLength + 2;
    for (int i = 0; i < 100; ++i) {
        std::string message = "fill " + std::to_string(i) + " ";
        // The prefix is 24 + 2 = 26 bytes, so the message is padded to 997 and the newline makes
        // 1024.
        message.resize(kLine - prefix - 1, 'x');
        DebugLog(FormatArgs("%s", message.c_str()));
    }
    std::string before = ReadFile(LogFile());
    ASSERT_EQ(before.size(), static_cast<size_t>(kLogWrapLimit));

    DebugLog(FormatArgs("at the limit"));  // offset exactly 102400: still written there
    std::string atLimit = ReadFile(LogFile());
    // 102400 + 26 + 12 + 1 = 102439, where 12 is the length of the message and 1 its newline.
    ASSERT_EQ(atLimit.size(), kLogWrapLimit + prefix + 13);
    EXPECT_EQ(MessageOf(atLimit.substr(kLogWrapLimit, prefix + 12)), "at the limit");

    // The offset is now 102439, past the limit, so this call goes back to kLogWrapOffset and
    // writes the banner before its line. The bytes ahead of that offset stay as they were.
    DebugLog(FormatArgs("wrapped"));
    DebugLog(FormatArgs("after wrap"));
    std::string after = ReadFile(LogFile());
    // Never truncated: the size stays and the earlier pass remains behind the new lines.
    ASSERT_EQ(after.size(), atLimit.size());
    const std::string banner = "\n\n\n\n ****************** LOG WRAP AROUND ******************\n\n\n\n";
    EXPECT_EQ(after.compare(0, kLogWrapOffset, before, 0, kLogWrapOffset), 0);
    ASSERT_EQ(after.substr(kLogWrapOffset, banner.size()), banner);
    size_t at = kLogWrapOffset + banner.size();
    EXPECT_EQ(MessageOf(after.substr(at, prefix + 7)), "wrapped");
    // Steps over the prefix, the 7 letters of "wrapped" and the newline.
    at += prefix + 8;
    EXPECT_EQ(MessageOf(after.substr(at, prefix + 10)), "after wrap");
    at += prefix + 11;
    EXPECT_EQ(after.substr(at), atLimit.substr(at));

    // The next wrap happens only after the limit is passed again: lines follow on.
    DebugLog(FormatArgs("third"));
    EXPECT_EQ(MessageOf(ReadFile(LogFile()).substr(at, prefix + 5)), "third");
}

TEST(DxErrorText, NamesEveryCodeOnItsOwn) {
    const int32_t codes[] = {kDevOk,
                             kDevFalse,
                             kDevErrFail,
                             kDevErrOutOfMemory,
                             kDevErrInvalidArg,
                             kDevErrInvalidCall,
                             kDevErrOutOfVideoMemory,
                             kDevErrDeviceLost,
                             kDevErrDeviceNotReset,
                             kDevErrDeviceRemoved,
                             kDevErrNotAvailable,
                             kDevErrUnsupported,
                             kDevErrNotFound,
                             kDevErrDriverInternal,
                             kDevErrWasStillDrawing,
                             kDevErrInvalidData,
                             kDevErrFileNotFound,
                             kDevErrNoDriver,
                             kDevErrBufferLost};
    std::set<std::string> texts;
    for (int32_t code : codes) {
        std::string text = DxErrorText(code).CStr();
        EXPECT_NE(text.find(": "), std::string::npos) << text;
        // insert reports false for a text already in the set, so two codes sharing a text fail
        // here.
        EXPECT_TRUE(texts.insert(text).second) << text;
    }
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(std::string(DxErrorText(kDevErrOutOfVideoMemory).CStr()).rfind("DEVERR_OUTOFVIDEOMEMORY: ", 0), 0u);
    EXPECT_NE(std::string(DxErrorText(0x8A7EFFFF).CStr()), std::string(DxErrorText(0x7FFF).CStr()));
    EXPECT_TRUE(DevFailed(kDevErrDeviceLost));
    EXPECT_TRUE(DevSucceeded(kDevFalse));
}

TEST(DxErrorText, DeviceErrorLine) {
    TString text = DxErrorText(kDevErrDeviceLost);
    // The code is negative as an int32_t, yet %x prints its bit pattern, hence 0x88760868 below.
    TString line = FormatArgs("DX Error: %s (0x%x), File %s, Line %d", text.CStr(),
                              static_cast<int32_t>(kDevErrDeviceLost), ".\\rendererimpl", 412);
    EXPECT_EQ(std::string(line.CStr()),
              "DX Error: " + std::string(text.CStr()) + " (0x88760868), File .\\rendererimpl, Line 412");
}

using LogThreads = LogFolder;

TEST_F(LogThreads, ConcurrentWritersLeaveWholeLinesInOrder) {
    SetLogFolder(folder_.c_str());
    // 600 lines of at most 44 bytes make 26400, well under the wrap limit, so no banner gets among
    // them.
    const int kThreads = 4, kLines = 150;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int n = 0; n < kLines; ++n) DebugLog(FormatArgs("writer %d line %d", t, n));
        });
    }
    for (std::thread& w : writers) w.join();

    std::vector<std::string> lines = SplitLines(ReadFile(LogFile()));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines) {
        int t = -1, n = -1;
        ASSERT_EQ(std::sscanf(MessageOf(line).c_str(), "writer %d line %d", &t, &n), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        // Threads may interleave freely, but the numbers from any one thread must run 0, 1, 2 and
        // so on without a gap or repeat.
        EXPECT_EQ(n, next[t]++) << line;
    }
}

TEST_F(LogThreads, FolderChangesWhileOthersWrite) {
    fs::path other = root_ / "other";
    std::atomic<bool> stop{false};
    // The writers hold stop by reference, so they must be joined before it goes out of scope.
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&stop, t] {
            while (!stop.load()) DebugLog(FormatArgs("writer %d with a line of some length", t));
        });
    }
    for (int i = 0; i < 40; ++i) SetLogFolder((i % 2 ? other : folder_).c_str());
    stop = true;
    for (std::thread& w : writers) w.join();

    for (const fs::path& file : {LogFile(), other / "logfile.txt"}) {
        if (!fs::exists(file)) continue;
        std::string text = ReadFile(file);
        // A last byte other than a newline would mean that a line was cut short.
        EXPECT_TRUE(text.empty() || text.back() == '\n') << file;
        for (const std::string& line : SplitLines(text)) EXPECT_NE(MessageOf(line), "<bad line>") << line;
    }
}

}  // namespace
}  // namespace CV50
