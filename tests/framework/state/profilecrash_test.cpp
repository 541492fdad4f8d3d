// Crash safety of the profile store: a child process changes profiles in a
// loop and is killed at a random moment; every reopen must find a store that
// loads, with parsing records that keep their names, unique slots and a
// stored active slot that names a loaded profile.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>

#include "framework/core/xmlreader.h"
#include "framework/state/sections.h"
#include "profiletestutil.h"

namespace orvel {
namespace {

using ProfileCrash = ProfileStoreTest;

[[noreturn]] void ChangeProfilesForever() {
    ShutdownProfiles();
    InitProfiles();
    LoadProfiles();
    for (uint32_t round = 0;; ++round) {
        const int32_t slot = FirstFreeProfileSlot();
        CreateProfile(slot, u"P" + std::u16string(1, char16_t(u'a' + round % 26)));
        ActivateProfile(slot);
        GetFlagsSection()->Set("round" + std::to_string(round));
        SaveProfiles();
        RenameProfile(slot, u"Renamed\U0001F600");
        SaveProfiles();
        if (GetProfileList().size() > 5) {
            // A profile other than the active one goes, and the slots close up.
            for (const Profile* p : GetProfileList()) {
                if (!p->IsGuest() && p->GetSlot() != GetActiveProfileIndex()) {
                    DeleteProfile(p->GetSlot(), true);
                    break;
                }
            }
        }
    }
}

TEST_F(ProfileCrash, EveryKilledRunLeavesALoadableStore) {
    std::mt19937 random(20);
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        ShutdownProfiles();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) ChangeProfilesForever();
        usleep(useconds_t(std::uniform_int_distribution<int>(2000, 60000)(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(InitProfiles());
        LoadProfiles();
        std::set<int> slots;
        for (int i = 0; i < Db().GetUserCount(); ++i) {
            std::string xml = StoredXml(i);
            ASSERT_FALSE(xml.empty());
            XmlDocumentId id = 0;
            EXPECT_NE(ParseXmlDocument("check", nullptr, xml.data(), xml.size(), false, &id), nullptr);
            if (id != 0) ReleaseXmlDocument(id);
            EXPECT_FALSE(Db().GetString(CV50::TString("orvelname"), CV50::TString(), i).IsEmpty());
            EXPECT_TRUE(slots.insert(StoredInt("orvelslot", i)).second);
        }
        const int active = StoredInt("orvelactive", -1, -1);
        EXPECT_TRUE(active == -1 || GetProfileBySlot(active) != nullptr) << active;
        EXPECT_NE(GetActiveProfile(), nullptr);
    }
}

}  // namespace
}  // namespace orvel
