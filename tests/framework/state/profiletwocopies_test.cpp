// Two copies of the game on one user folder (started from two folders, or with
// --multiple): forked children, each running the real profile manager and
// store, stepped one command at a time through pipes. A third start must load
// every save either copy acknowledged, with its flag.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "framework/state/sections.h"
#include "profiletestutil.h"

namespace orvel {
namespace {

using ProfileTwoCopies = ProfileStoreTest;

// The commands a copy runs: "start", "make <slot> <name>" (created and made
// active), "flag <name>" (on the active profile), "save", "delete <slot>",
// "quit". Each is answered "ok" once done.
[[noreturn]] void RunCopy(int in, int out) {
    FILE* commands = fdopen(in, "r");
    char line[256];
    // The parent sends one line and waits for its answer, so the buffered read does not run ahead
    // of the steps. The loop ends when the parent closes its end of the pipe.
    while (fgets(line, sizeof(line), commands) != nullptr) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "start") {
            InitProfiles();
            LoadProfiles();
        } else if (command == "make") {
            int32_t slot = 0;
            std::string name;
            words >> slot >> name;
            // Each byte is widened to one char16_t, which is right for ASCII names only. The name
            // also ends at the first space, since it is read as one word.
            CreateProfile(slot, std::u16string(name.begin(), name.end()));
            ActivateProfile(slot);
        } else if (command == "flag") {
            std::string flag;
            words >> flag;
            GetFlagsSection()->Set(flag);
        } else if (command == "save") {
            SaveProfiles();
        } else if (command == "delete") {
            int32_t slot = 0;
            words >> slot;
            DeleteProfile(slot, true);
        } else if (command == "quit") {
            // The store is closed before the answer goes out, so once the parent reads this "ok"
            // the copy is finished with the user folder.
            ShutdownProfiles();
            if (write(out, "ok\n", 3) != 3) _exit(2);
            // _exit skips the exit handlers and stdio flushing that the forked child inherited
            // from the test process.
            _exit(0);
        }
        // The answer means that the command has run, not that it succeeded: the calls' results are
        // dropped, and the profiles loaded at the end are what is judged.
        if (write(out, "ok\n", 3) != 3) _exit(2);
    }
    _exit(1);
}

class TCopy {
public:
    // One pipe carries commands to the child and the other its answers. Both must exist before the
    // fork so that each process holds both.
    TCopy() {
        int toChild[2], fromChild[2];
        EXPECT_EQ(pipe(toChild), 0);
        EXPECT_EQ(pipe(fromChild), 0);
        pid_ = fork();
        if (pid_ == 0) {
            // The child gives up the parent's ends. If it kept the write end of its own command
            // pipe, it would never see the end of its input.
            close(toChild[1]);
            close(fromChild[0]);
            RunCopy(toChild[0], fromChild[1]);
        }
        // With the child's ends closed here, reading an answer returns null once the child is gone
        // instead of waiting forever.
        close(toChild[0]);
        close(fromChild[1]);
        to_ = toChild[1];
        from_ = fdopen(fromChild[0], "r");
    }
    ~TCopy() {
        // Closing the command pipe first ends a child that never got "quit"; waiting before that
        // would block on it.
        close(to_);
        fclose(from_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // Runs one command and waits for its answer.
    void Do(const std::string& command) {
        const std::string text = command + "\n";
        ASSERT_EQ(write(to_, text.data(), text.size()), ssize_t(text.size()));
        char answer[16] = {};
        // Null means that the child ended without answering. The assertion leaves only this
        // function, so the caller goes on with its next step.
        ASSERT_NE(fgets(answer, sizeof(answer), from_), nullptr) << command;
        EXPECT_STREQ(answer, "ok\n") << command;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    FILE* from_ = nullptr;
};

struct TwoCopiesRow {
    // Used as the test's name suffix, so it must be unique among the rows and made of characters
    // that gtest accepts.
    const char* name;
    // Steps: 'A' or 'B' and the command.
    std::vector<std::pair<char, std::string>> steps;
    std::map<std::u16string, std::string> saved;  // name -> flag, acknowledged
};

// gtest finds this by argument lookup and prints a failing row by its name.
void PrintTo(const TwoCopiesRow& row, std::ostream* out) { *out << row.name; }

class ProfileTwoCopiesTable : public ProfileStoreTest, public ::testing::WithParamInterface<TwoCopiesRow> {};

TEST_P(ProfileTwoCopiesTable, EveryAcknowledgedSaveLoads) {
    // SetUp opened the store in this process. It is closed before the forks so that neither child
    // inherits an open one; each opens its own with "start".
    ShutdownProfiles();
    {
        // The second copy is forked later and inherits the parent's write end to the first. Locals
        // are destroyed in reverse order, so the second child ends first, and the first can then
        // see the end of its input.
        TCopy a, b;
        for (const auto& [who, command] : GetParam().steps) {
            SCOPED_TRACE(std::string(1, who) + ": " + command);
            (who == 'A' ? a : b).Do(command);
        }
        a.Do("quit");
        b.Do("quit");
    }
    // The third start: both children have been waited for when the block ends, so the load sees
    // only what they left in the store.
    Restart();
    for (const auto& [name, flag] : GetParam().saved) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        const Profile* found = nullptr;
        // Looked up by name because the slot can't tell them apart: two of the rows make both Ann
        // and Bob in slot 0.
        for (const Profile* p : GetProfileList()) {
            if (p->GetName() == name) found = p;
        }
        ASSERT_NE(found, nullptr);
        // The flags section belongs to the active profile, so each profile is activated before its
        // flag is checked.
        ASSERT_TRUE(ActivateProfile(found->GetSlot()));
        EXPECT_TRUE(GetFlagsSection()->Has(flag));
    }
}

// In the first two rows both copies make a profile in slot 0, and neither save may replace the
// other. In the third, the second copy deletes Ann while the first still has her active, and the
// first's later save must bring her back with the flag.
INSTANTIATE_TEST_SUITE_P(Rows, ProfileTwoCopiesTable,
                         ::testing::Values(TwoCopiesRow{"AMakesAnnBMakesBobInSlot0AndSavesThenASaves",
                                                        {{'A', "start"},
                                                         {'A', "make 0 Ann"},
                                                         {'B', "start"},
                                                         {'B', "make 0 Bob"},
                                                         {'B', "flag bob"},
                                                         {'B', "save"},
                                                         {'A', "flag ann"},
                                                         {'A', "save"}},
                                                        {{u"Ann", "ann"}, {u"Bob", "bob"}}},
                                           TwoCopiesRow{"BothStartEmptyAndSaveAPlayerInSlot0",
                                                        {{'A', "start"},
                                                         {'B', "start"},
                                                         {'A', "make 0 Ann"},
                                                         {'B', "make 0 Bob"},
                                                         {'A', "flag ann"},
                                                         {'B', "flag bob"},
                                                         {'A', "save"},
                                                         {'B', "save"}},
                                                        {{u"Ann", "ann"}, {u"Bob", "bob"}}},
                                           TwoCopiesRow{"BDeletesTheProfileAPlaysThenASaves",
                                                        {{'A', "start"},
                                                         {'A', "make 0 Ann"},
                                                         {'A', "save"},
                                                         {'B', "start"},
                                                         {'B', "delete 0"},
                                                         {'A', "flag ann"},
                                                         {'A', "save"}},
                                                        {{u"Ann", "ann"}}}),
                         [](const ::testing::TestParamInfo<TwoCopiesRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace orvel
