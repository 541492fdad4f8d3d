/*
 * Tests the process-wide configuration table and the free functions around it. SetConfig stores a
 * value and then runs the installed reaction, while the table's own Set only stores. GetConfig
 * never adds a key, but GetOrInsertEmpty does. All tests share one table that is not cleared
 * between them, so their keys begin with "cfgtest." and a part of their own, and sizes are
 * compared with an earlier reading.
 */
#include "engine/foundation/config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace CV50 {
namespace {

std::string S(const TString& s) { return std::string(s.View()); }

// Entries of the process-wide table whose key starts with prefix, in table order.
std::vector<std::string> KeysWithPrefix(const std::string& prefix) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : TConfigTable::Instance().Snapshot()) {
        // With a start position of 0, rfind can match only at the beginning of the key.
        if (S(key).rfind(prefix, 0) == 0) keys.push_back(S(key));
    }
    return keys;
}

TEST(Config, AbsentKeyGivesTheDefaultAndIsNotInserted) {
    TConfigTable& table = TConfigTable::Instance();
    // Other tests may already have stored entries, so only the change in size means anything.
    const size_t before = table.Size();
    EXPECT_EQ(S(GetConfig("cfgtest.absent", "fallback")), "fallback");
    EXPECT_EQ(S(GetConfig("cfgtest.absent")), "");
    EXPECT_FALSE(GetConfigFlag("cfgtest.absent"));
    EXPECT_FALSE(table.Contains("cfgtest.absent"));
    EXPECT_EQ(table.Size(), before);

    // An empty stored value is a value: the default does not replace it.
    SetConfig("cfgtest.empty", "");
    EXPECT_EQ(S(GetConfig("cfgtest.empty", "fallback")), "");
}

TEST(Config, KeysAreCaseSensitiveAndOrderedByBytes) {
    SetConfig("cfgtest.order.b", "1");
    SetConfig("cfgtest.order.Width", "640");
    SetConfig("cfgtest.order.width", "800");
    SetConfig("cfgtest.order.a", "2");
    SetConfig("cfgtest.order._", "3");
    SetConfig("cfgtest.order.aa", "4");
    SetConfig("cfgtest.order.a", "5");  // replaces, keeps one entry

    EXPECT_EQ(S(GetConfig("cfgtest.order.Width")), "640");
    EXPECT_EQ(S(GetConfig("cfgtest.order.width")), "800");
    EXPECT_EQ(S(GetConfig("cfgtest.order.a")), "5");
    // Upper-case letters come before "_", which comes before lower-case letters, and "a" comes
    // before the longer "aa". "Width" and "width" are therefore far apart.
    const std::vector<std::string> expected = {
        "cfgtest.order.Width", "cfgtest.order._", "cfgtest.order.a",
        "cfgtest.order.aa",    "cfgtest.order.b", "cfgtest.order.width",
    };
    EXPECT_EQ(KeysWithPrefix("cfgtest.order."), expected);
}

TEST(Config, FlagReadsTheValueAsALeadingInteger) {
    // Leading blanks and a sign are accepted, and reading stops at the first character that is not
    // a digit. So "12abc" counts as 12, while "0x1" stops after the 0 and is false. A number too
    // large for an integer still counts as set.
    const std::pair<const char*, bool> cases[] = {
        {"1", true},
        {"2", true},
        {"-1", true},
        {" 7", true},
        {"+3", true},
        {"12abc", true},
        {"99999999999999999999", true},
        {"0", false},
        {"", false},
        {"yes", false},
        {"true", false},
        {"0x1", false},
        {"-0", false},
        {" ", false},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        SetConfig("cfgtest.flag", value);
        EXPECT_EQ(GetConfigFlag("cfgtest.flag"), expected);
    }
}

// The reaction hook: runs after the store, outside the lock, only for SetConfig.
std::vector<std::string> gSeen;

// Installed as a plain function pointer, so it has no state of its own and records into gSeen.
void RecordingReaction(const TString& key, const TString& value) {
    if (S(key).rfind("cfgtest.react.", 0) != 0) return;
    // The value is already stored, and the table may be written from here.
    gSeen.push_back(S(key) + "=" + S(value) + "/" + S(GetConfig(key)));
    // Uses the raw store on purpose: SetConfig would run this reaction again for a key with the
    // same prefix, and so on without end.
    TConfigTable::Instance().Set("cfgtest.react.derived", value);
}

TEST(Config, SetConfigRunsTheInstalledReactionAfterStoring) {
    gSeen.clear();
    // The earlier reaction is kept so that it can be put back below.
    const ConfigReaction previous = SetConfigReaction(&RecordingReaction);
    SetConfig("cfgtest.react.key", "v1");
    TConfigTable::Instance().Set("cfgtest.react.raw", "v2");  // the raw store has no reaction
    // Putting the old one back returns the one being replaced, which confirms that ours was
    // installed until now.
    EXPECT_EQ(SetConfigReaction(previous), &RecordingReaction);
    SetConfig("cfgtest.react.key", "v3");  // after removal: none

    // One entry only. Its two halves are the value passed in and the value read back, and their
    // match shows that the store came first.
    EXPECT_EQ(gSeen, std::vector<std::string>{"cfgtest.react.key=v1/v1"});
    EXPECT_EQ(S(GetConfig("cfgtest.react.derived")), "v1");
    EXPECT_EQ(S(GetConfig("cfgtest.react.key")), "v3");
}

TEST(Config, GetOrInsertEmptyInsertsOnlyWhenAbsent) {
    TConfigTable& table = TConfigTable::Instance();
    // The returned value is empty either way, so the Contains check is what shows the insertion.
    EXPECT_EQ(S(table.GetOrInsertEmpty("cfgtest.insert.new")), "");
    EXPECT_TRUE(table.Contains("cfgtest.insert.new"));
    SetConfig("cfgtest.insert.old", "kept");
    EXPECT_EQ(S(table.GetOrInsertEmpty("cfgtest.insert.old")), "kept");
}

// Readers on several threads while writers insert and replace: every value read
// is one that was written, and each writer's own key only moves forward.
TEST(ConfigThreads, ConcurrentReadsAndWritesSeeWholeValues) {
    constexpr int kWriters = 2;
    constexpr int kReaders = 3;
    constexpr int kRounds = 1000;
    // Stored before the threads start, because the readers accept only "0" or "1" and would count
    // an absent key's empty text as a failure.
    SetConfig("cfgtest.mt.shared", "0");
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};

    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([w] {
            const TString own = TString::Format("cfgtest.mt.writer%d", w);
            for (int i = 1; i <= kRounds; ++i) {
                SetConfig(own, TString::Format("%d", i));
                // The writers race on this key, so a reader can rely only on seeing one of the two
                // whole values.
                SetConfig("cfgtest.mt.shared", TString::Format("%d", i % 2));
                // A new key now and then, so the map's shape changes under the readers.
                if (i % 100 == 0) SetConfig(TString::Format("cfgtest.mt.new%d.%d", w, i), "1");
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        // Captures by reference are valid because the threads are joined before these locals go
        // out of scope.
        threads.emplace_back([&] {
            int last[kWriters] = {};
            while (!done.load()) {
                for (int w = 0; w < kWriters; ++w) {
                    // The default "0" covers reads made before the writer's first store and agrees
                    // with the zeros in last.
                    const int v = GetConfig(TString::Format("cfgtest.mt.writer%d", w), "0").ToInt();
                    if (v < last[w] || v > kRounds) failures.fetch_add(1);
                    last[w] = v;
                }
                const std::string shared = S(GetConfig("cfgtest.mt.shared"));
                if (shared != "0" && shared != "1") failures.fetch_add(1);
                (void)GetConfigFlag("cfgtest.mt.shared");
                // Walks the whole table while writers add keys; an empty key would point to a
                // damaged entry.
                for (const auto& [key, value] : TConfigTable::Instance().Snapshot()) {
                    if (key.IsEmpty()) failures.fetch_add(1);
                }
            }
        });
    }
    // The writers were added first, so they hold the lowest indexes. They must be joined before
    // done is set, because the readers run until then; joining a reader first would wait forever.
    for (int w = 0; w < kWriters; ++w) threads[static_cast<size_t>(w)].join();
    done.store(true);
    for (size_t i = kWriters; i < threads.size(); ++i) threads[i].join();

    EXPECT_EQ(failures.load(), 0);
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_EQ(GetConfig(TString::Format("cfgtest.mt.writer%d", w)).ToInt(), kRounds);
    }
    // Each writer adds a key every 100 rounds, so 2 * 1000 / 100 gives 20, and none may be lost.
    EXPECT_EQ(KeysWithPrefix("cfgtest.mt.new").size(), static_cast<size_t>(kWriters * kRounds / 100));
}

}  // namespace
}  // namespace CV50
