// Crash safety of the profile store: a child process saves and deletes
// profiles in a loop and is killed at a random moment after one of its first
// acknowledged saves (a random count of them, so that a loaded machine gives
// the same test). It tells the parent through a pipe of each save it finished
// with the progress saved (the profile's name and the round flag it saved) and
// of each deletion before it begins. After every kill the
// file, read before any load, must hold every acknowledged profile not being
// deleted, with its last acknowledged flag (or a later one); the load that
// follows removes no record.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "framework/state/sections.h"
#include "framework/scene/stringsprite.h"
#include "profiletestutil.h"

namespace orvel {
namespace {

using ProfileCrash = ProfileStoreTest;

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

void Tell(int fd, const std::string& line) {
    const std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) != ssize_t(text.size())) _exit(2);
}

// Lines "S ..." among the child's lines so far.
size_t SavesTold(const std::string& told) {
    size_t count = 0;
    for (size_t at = told.find("S "); at != std::string::npos; at = told.find("S ", at + 2)) {
        if (at == 0 || told[at - 1] == '\n') ++count;
    }
    return count;
}

[[noreturn]] void ChangeProfilesForever(int run, int fd) {
    ShutdownProfiles();
    InitProfiles();
    LoadProfiles();
    for (int round = 0;; ++round) {
        if (round % 3 == 0 || GetProfileList().size() < 2) {
            const int32_t slot = FirstFreeProfileSlot();
            CreateProfile(slot, Wide("R" + std::to_string(run) + "P" + std::to_string(round)));
            ActivateProfile(slot);
        } else {
            // Another stored profile takes its turn.
            const auto& list = GetProfileList();
            const Profile* next = list[size_t(round) % list.size()];
            if (!next->IsGuest()) ActivateProfile(next->GetSlot());
        }
        Profile* active = GetActiveProfile();
        if (active == nullptr || active->IsGuest()) continue;
        const std::string flag = "round" + std::to_string(run) + "_" + std::to_string(round);
        GetFlagsSection()->Set(flag);
        if (SaveProfiles()) {
            while (ContinueSaveProfiles()) usleep(10000);  // a frame
        }
        if (ProgressSaveProblem().empty()) Tell(fd, "S " + Narrow(active->GetName()) + " " + flag);
        if (GetProfileList().size() > 5) {
            // A profile other than the active one goes, and the slots close up.
            for (const Profile* p : GetProfileList()) {
                if (!p->IsGuest() && p->GetSlot() != GetActiveProfileIndex()) {
                    Tell(fd, "D " + Narrow(p->GetName()));
                    DeleteProfile(p->GetSlot(), true);
                    break;
                }
            }
        }
    }
}

TEST_F(ProfileCrash, EveryAcknowledgedSaveSurvivesAKill) {
    std::mt19937 random(20);
    std::map<std::string, std::string> expected;  // name -> last acknowledged flag
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        ShutdownProfiles();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            ChangeProfilesForever(run, fds[1]);
        }
        close(fds[1]);
        // The kill comes right after the child's Nth acknowledged save, while
        // it goes on with the next operation; a run whose child never gets
        // there in a minute fails below (nothing acknowledged).
        const int saves = std::uniform_int_distribution<int>(1, 12)(random);
        std::string told;
        char buffer[4096];
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (SavesTold(told) < size_t(saves) && std::chrono::steady_clock::now() < giveUp) {
            pollfd ready{fds[0], POLLIN, 0};
            if (poll(&ready, 1, 1000) <= 0) continue;
            const ssize_t n = read(fds[0], buffer, sizeof(buffer));
            if (n <= 0) break;  // the child died
            told.append(buffer, size_t(n));
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) told.append(buffer, size_t(n));
        close(fds[0]);
        EXPECT_NE(told.find("S "), std::string::npos) << "no save was acknowledged";
        std::istringstream lines(told);
        for (std::string kind, name; lines >> kind >> name;) {
            if (kind == "S") {
                lines >> expected[name];
            } else {
                expected.erase(name);  // being deleted: it may be there or not
            }
        }

        // The file as the kill left it, before any load.
        ASSERT_TRUE(InitProfiles());
        std::map<std::string, std::string> stored;  // name -> saved text
        const int records = Db().GetUserCount();
        for (int i = 0; i < records; ++i) {
            const std::string name = std::string(Db().GetString(CV50::TString("orvelname"), CV50::TString(), i).View());
            stored[name] = StoredXml(i);
        }
        for (const auto& [name, flag] : expected) {
            SCOPED_TRACE(name);
            auto it = stored.find(name);
            ASSERT_NE(it, stored.end());
            EXPECT_NE(it->second.find("\"" + flag + "\""), std::string::npos) << it->second;
        }
        LoadProfiles();
        EXPECT_EQ(Db().GetUserCount(), records);
        for (const auto& [name, flag] : expected) {
            bool loaded = false;
            for (const Profile* p : GetProfileList()) loaded = loaded || Narrow(p->GetName()) == name;
            EXPECT_TRUE(loaded) << name;
        }
    }
    EXPECT_GT(expected.size(), 0u);
}

}  // namespace
}  // namespace orvel
