// The metrics recorder on a driven engine clock: records written byte for
// byte (the time stamp aside), timers, elapsed blocks against the carried-over
// play time, the grammar's edge cases, "time.dat" and the specification records.
#include "engine/online/metrics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "engine/sys/clock.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// The engine takes its clock as a plain function, so the time in milliseconds is a global that the
// tests move by hand.
uint32_t gNow = 0;
uint32_t Now() { return gNow; }

class MetricsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("hv_metrics_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        gNow = 1000;
        // Set before a handler is made, as play time counts from its creation. With the start at
        // 1000, the play time is gNow less 1000.
        SetEngineTimeSource(&Now);
    }
    void TearDown() override {
        // Deleting the handler writes "time.dat", so it comes while the clock and the folder are
        // still in place.
        delete handler_;
        SetEngineTimeSource(nullptr);
        SetConfig(TString("specs"), TString());
        fs::remove_all(folder_);
    }
    void Make(bool withFolder = true) {
        // A second call ends the earlier handler and so stands for the next run of the game.
        delete handler_;
        handler_ = new TGlimmetHandler();
        // The handler learns its folder from this key, so a "time.dat" to be carried over has to
        // be written before Make().
        if (withFolder) Set("userdatadir", folder_.string().c_str());
    }
    // The result tells whether the handler consumed the key.
    bool Set(const char* key, const char* value) { return handler_->OnSetState(TString(key), TString(value)); }
    // "v" plays the stored value: getting it back means that the handler left the key alone.
    std::string Get(const char* key) { return std::string(handler_->OnGetState(TString(key), TString("v")).View()); }
    // The file's records with each time stamp's date and time replaced by "T".
    std::vector<std::string> Records() const {
        // If no file was written, the list is empty.
        std::ifstream in(folder_ / "metrics.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        std::vector<std::string> out;
        // Keeps the record's name up to the first comma and replaces the two stamp fields after
        // it, so "s,date,time,3" becomes "s,T,3".
        const std::regex stamp("^([^,]*),\\d\\d\\.\\d\\d\\.\\d{4},\\d\\d:\\d\\d:\\d\\d,");
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find("\r\n", at);
            if (end == std::string::npos) {
                // A record without its line end gets a prefix, so that it cannot equal an expected
                // one.
                out.push_back("unterminated:" + text.substr(at));
                break;
            }
            out.push_back(std::regex_replace(text.substr(at, end - at), stamp, "$1,T,"));
            at = end + 2;
        }
        return out;
    }
    void WriteTimeDat(uint32_t ms) {
        // Four bytes with the lowest first, whatever the byte order of the machine: 5000 is 0x1388
        // and is stored as 88 13 00 00.
        const unsigned char b[4] = {uint8_t(ms), uint8_t(ms >> 8), uint8_t(ms >> 16), uint8_t(ms >> 24)};
        // The stream is a temporary, so the file is closed at the end of the statement and
        // complete when a handler reads it.
        std::ofstream(folder_ / "time.dat", std::ios::binary).write(reinterpret_cast<const char*>(b), 4);
    }

    fs::path folder_;
    TGlimmetHandler* handler_ = nullptr;
};

TEST_F(MetricsTest, StatusBlockWritesOneQuotedRecord) {
    Make();
    // 3500 ms after the start, written as 3 because records hold whole seconds.
    gNow = 4500;
    EXPECT_TRUE(Set("begin-status", "s"));
    EXPECT_TRUE(Set("add-value", "5"));
    EXPECT_TRUE(Set("add-value", "a,b"));
    EXPECT_TRUE(Set("add-value", "say \"hi\""));
    EXPECT_TRUE(Set("add-value", "7\"x"));
    EXPECT_TRUE(Set("add-value", "8\r\nnext"));
    EXPECT_TRUE(Set("add-value", ""));
    EXPECT_TRUE(Set("end-status", ""));
    // A number stands bare and other text goes in quotes, with quotes inside it doubled. CR and LF
    // each become a blank, hence the two in "8  next", and an empty value still takes its place as
    // "".
    EXPECT_EQ(Records(), (std::vector<std::string>{"s,T,3,5,\"a,b\",\"say \"\"hi\"\"\",\"7\"\"x\",\"8  next\",\"\""}));
}

// A plain key has a timer of its own: a value starts it, "0" stops it, and "restart" sets it back
// to zero and lets it run.
TEST_F(MetricsTest, PlainKeysTimeTheirChanges) {
    Make();
    EXPECT_FALSE(Set("level", "1"));
    gNow = 3000;
    Set("level", "2");  // a running timer goes on
    gNow = 5000;
    Set("level", "0");
    gNow = 9000;
    // Started at 1000 and stopped at 5000, so it stays at 4000 although the clock says 9000. The
    // number is set to the right in 12 characters.
    EXPECT_EQ(Get("elapsed-time level"), "        4000");
    Set("level", "restart");
    gNow = 9500;
    EXPECT_EQ(Get("elapsed-time level"), "         500");
    Set("begin-status", "t");
    Set("add-timer", "level");
    // A timer that was never started counts as 0, and a state never set as empty text.
    Set("add-timer", "never");
    Set("add-state", "level");
    Set("add-state", "unknown");
    // The bare "end-" closes the block too, whatever its kind.
    Set("end-", "");
    // 8500 ms of play give 8. The 500 ms of the "level" timer give 0, as timers are cut to whole
    // seconds as well.
    EXPECT_EQ(Records(), (std::vector<std::string>{"t,T,8,0,0,\"restart\",\"\""}));
    EXPECT_EQ(Get("other"), "v");  // other keys keep their value
}

TEST_F(MetricsTest, ATimerStartedAtTimeZeroRuns) {
    // A start time of 0 is a valid one and must not be taken for a timer that stands still.
    gNow = 0;  // the engine's clock at the init hook
    Make();
    Set("ScreenPlayTime", "1");
    gNow = 2500;
    EXPECT_EQ(Get("elapsed-time ScreenPlayTime"), "        2500");
}

TEST_F(MetricsTest, ElapsedTimeKeysSetTimers) {
    Make();
    // The value is in milliseconds. The key sets the timer but is not consumed.
    EXPECT_FALSE(Set("elapsed-time x", "1500"));
    EXPECT_EQ(Get("elapsed-time x"), "        1500");
    // Shorter than the name's offset: the empty timer name, never past the key.
    EXPECT_FALSE(Set("elapsed-time", "20"));
    EXPECT_EQ(Get("elapsed-time"), "          20");
    // With and without the blank at the end, the key means the same timer, the one with the empty
    // name.
    EXPECT_EQ(Get("elapsed-time "), "          20");
}

TEST_F(MetricsTest, GrammarEdgeCases) {
    // 45 minutes are 2,700,000 ms, which is the 2700 in the error records below.
    WriteTimeDat(45 * 60000);
    Make();
    // One handler runs through the whole table, so a step depends on those before it and its place
    // in the order matters.
    const struct {
        const char* key;
        const char* value;
        bool consumed;
        int state;  // after the key
    } steps[] = {
        // Idle "add-" and "end-" keys are plain keys.
        {"add-value", "x", false, TMetricsGameStateHandler::kIdle},
        {"end-status", "", false, TMetricsGameStateHandler::kIdle},
        // Carried over 45 minutes: a 30-minute block is skipped with its keys.
        {"begin-elapsed 30", "half", true, TMetricsGameStateHandler::kElapsedSkipped},
        {"add-value", "lost", true, TMetricsGameStateHandler::kElapsedSkipped},
        {"level", "3", true, TMetricsGameStateHandler::kElapsedSkipped},
        {"end-elapsed", "", true, TMetricsGameStateHandler::kIdle},
        // A bad count: its error record; the "add-" keys touch no block.
        {"begin-elapsed 0", "zero", true, TMetricsGameStateHandler::kElapsedOpen},
        {"add-value", "nowhere", true, TMetricsGameStateHandler::kElapsedOpen},
        {"end-elapsed", "", true, TMetricsGameStateHandler::kIdle},
        {"begin-elapsed", "nonumber", true, TMetricsGameStateHandler::kElapsedOpen},
        {"end-elapsed", "", true, TMetricsGameStateHandler::kIdle},
        // A block due at 46 minutes; keys inside it are swallowed.
        {"begin-elapsed 46", "later", true, TMetricsGameStateHandler::kElapsedOpen},
        {"add-value", "v46", true, TMetricsGameStateHandler::kElapsedOpen},
        {"level", "4", true, TMetricsGameStateHandler::kElapsedOpen},
        {"end-elapsed", "", true, TMetricsGameStateHandler::kIdle},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(Set(s.key, s.value), s.consumed) << s.key;
        EXPECT_EQ(handler_->GetBlockState(), s.state) << s.key;
    }
    EXPECT_EQ(Get("level"), "v");
    // This value comes from the first step, where no block was open. The later "add-value" keys
    // belonged to blocks and did not replace it.
    EXPECT_EQ(handler_->GetStoredValue(TString("add-value")).View(), "x");
    EXPECT_EQ(handler_->GetStoredValue(TString("level")).View(), "");  // swallowed, never stored
    // The error records are written at once, while the block "later" still waits for its time.
    EXPECT_EQ(Records(), (std::vector<std::string>{"TGlimmetHandlerError,T,2700,\"Incorrect time value in: "
                                                   "begin-elapsed 0\"",
                                                   "TGlimmetHandlerError,T,2700,\"Incorrect time value in: "
                                                   "begin-elapsed\""}));
    // The block is due at 46 minutes, of which 45 are carried over, so one minute of play is
    // needed. This is one millisecond short of it.
    gNow = 1000 + 60000 - 1;  // 45:59.999 of play
    // There is no timer behind the blocks: a due one is written when the handler is next called,
    // here by a query.
    handler_->QueryMuteGame();
    EXPECT_EQ(Records().size(), 2u);
    gNow = 1000 + 60000;
    handler_->QueryMuteGame();
    ASSERT_EQ(Records().size(), 3u);
    EXPECT_EQ(Records()[2], "later,T,2760,\"v46\"");
}

// The same limit without carried-over time, and with a read of some other key as the call that
// finds the block due.
TEST_F(MetricsTest, OneMinuteBlockIsWrittenAfterSixtySeconds) {
    Make();
    Set("begin-elapsed 1", "one");
    Set("add-value", "x");
    Set("end-elapsed", "");
    gNow = 1000 + 59999;
    Get("a");
    EXPECT_TRUE(Records().empty());
    gNow = 1000 + 60000;
    Get("a");
    EXPECT_EQ(Records(), (std::vector<std::string>{"one,T,60,\"x\""}));
}

// Records made before the folder is known are dropped and not kept for later, so "early" and the
// error of "begin-elapsed 0" are missing from the file.
TEST_F(MetricsTest, NothingIsWrittenBeforeTheDataFolder) {
    Make(false);
    Set("begin-status", "early");
    Set("end-status", "");
    Set("begin-elapsed 0", "bad");
    Set("end-elapsed", "");
    EXPECT_FALSE(fs::exists(folder_ / "metrics.txt"));
    Set("userdatadir", folder_.string().c_str());
    Set("begin-status", "late");
    Set("end-status", "");
    EXPECT_EQ(Records(), (std::vector<std::string>{"late,T,0"}));
}

TEST_F(MetricsTest, SessionsAtShutdownTimeCarriedAndSpecs) {
    // The 5000 ms from here and the 10000 ms played up to Shutdown() make the 15 seconds in the
    // records.
    WriteTimeDat(5000);
    Make();
    EXPECT_EQ(handler_->GetCarriedOver(), 5000u);
    Set("begin-session", "b");
    Set("add-value", "1");
    Set("end-session", "");
    Set("begin-session", "a");
    Set("add-value", "2");
    Set("end-session", "");
    Set("begin-session", "b");
    Set("add-value", "3");  // sessions of one name accumulate
    Set("end-session", "");
    // A closed session is held back until Shutdown(), because a later one of the same name may
    // still add to it.
    EXPECT_TRUE(Records().empty());
    // Set after the handler was made: the specification is read when the records are written.
    SetConfig(TString("specs"), TString("<specs><CPU>x86, 4 cores</CPU><RAM>8192</RAM></specs>"));
    gNow = 11000;
    handler_->Shutdown();
    delete handler_;
    handler_ = nullptr;
    // Sessions come in the order of their names, so "a" is ahead of "b" although "b" was opened
    // first. The field names follow in one record and their values in the next, quoted by the same
    // rules as other values.
    EXPECT_EQ(Records(), (std::vector<std::string>{"a,T,15,2", "b,T,15,1,3", "ComputerSpecFields,T,15,\"CPU\",\"RAM\"",
                                                   "ComputerSpecs,T,15,\"x86, 4 cores\",8192"}));
    std::ifstream in(folder_ / "time.dat", std::ios::binary);
    unsigned char b[5] = {};
    // Asks for one byte more than expected, so that the count of 4 shows the file to be no longer
    // than that.
    in.read(reinterpret_cast<char*>(b), 5);
    EXPECT_EQ(in.gcount(), 4);
    EXPECT_EQ(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24, 15000u);
    // No partly written file may stay beside the finished one.
    EXPECT_FALSE(fs::exists(folder_ / "time.dat.part"));
    Make();  // the next run goes on from there
    // The clock has not moved since the new handler was made, so the total equals the carried-over
    // time.
    EXPECT_EQ(handler_->GetCarriedOver(), 15000u);
    EXPECT_EQ(handler_->GetTotalPlayTime(), 15000u);
}

// The files stay where start-up put them: a script or plug-in can neither move
// the folder nor name a file outside it, and no folder means no files.
TEST_F(MetricsTest, PathsStayInTheFirstFolder) {
    const fs::path logFolder = folder_ / "log";
    const fs::path data = folder_ / "data";
    const fs::path other = folder_ / "other";
    struct Case {
        const char* what;
        const char* folder;      // the first "userdatadir"; "-" for data
        const char* second;      // a later "userdatadir", or null
        const char* outputFile;  // "outputfile", or null
        const char* written;     // the record's file under data, "" for none
        const char* line;        // the one log line, "" for none
    };
    const Case cases[] = {
        {"empty folder", "", nullptr, nullptr, "", ""},
        {"second folder", "-", "other", nullptr, "metrics.txt", "metrics data folder stays "},
        {"../x", "-", nullptr, "../x", "metrics.txt", "metrics output file ../x refused, /metrics.txt kept"},
        {"a/../../x", "-", nullptr, "a/../../x", "metrics.txt",
         "metrics output file a/../../x refused, /metrics.txt kept"},
        {"m.txt", "-", nullptr, "m.txt", "m.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files left by the case before would otherwise show up in the list below.
        fs::remove_all(logFolder);
        fs::remove_all(data);
        fs::remove_all(other);
        fs::create_directories(logFolder);
        fs::create_directories(data);
        fs::create_directories(other);
        SetLogFolder(logFolder.string().c_str());
        Make(false);
        Set("userdatadir", std::string(c.folder) == "-" ? data.string().c_str() : c.folder);
        if (c.second != nullptr) Set("userdatadir", (folder_ / c.second).string().c_str());
        if (c.outputFile != nullptr) Set("outputfile", c.outputFile);
        Set("begin-status", "s");
        Set("end-status", "");
        // Deleted before the files are listed, since this is when "time.dat" is written.
        delete handler_;
        handler_ = nullptr;
        SetLogFolder(nullptr);

        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            // The log is a file of the test's own and not one of the handler's.
            if (entry.is_regular_file() && entry.path().parent_path() != logFolder)
                files.push_back(fs::relative(entry.path(), folder_).string());
        }
        // The directory iterator gives no fixed order. After sorting, both "metrics.txt" and
        // "m.txt" stand before "time.dat", as in the expected list.
        std::sort(files.begin(), files.end());
        std::vector<std::string> expected;
        if (*c.written != '\0') expected = {"data/" + std::string(c.written), "data/time.dat"};
        EXPECT_EQ(files, expected);
        // Where an empty folder name and "/time.dat" would lead if they were simply joined.
        EXPECT_FALSE(fs::exists("/time.dat"));
        // Both refused names would end here, one level above the data folder.
        EXPECT_FALSE(fs::exists(folder_ / "x"));

        std::ifstream in(logFolder / "logfile.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string log = text.str();
        const size_t at = *c.line != '\0' ? log.find(c.line) : std::string::npos;
        if (*c.line == '\0') {
            EXPECT_EQ(log.find("Metrics:"), std::string::npos) << log;
        } else {
            ASSERT_NE(at, std::string::npos) << log;
            // The search goes on behind the expected text, so a second metrics message would be
            // found.
            EXPECT_EQ(log.find("Metrics:", at + 1), std::string::npos) << log;
        }
    }
}

}  // namespace
}  // namespace CV50
