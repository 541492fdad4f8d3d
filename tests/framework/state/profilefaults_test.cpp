// Faults of the profile store: what a reopen finds after renumbering, renames,
// resets of another profile, unreadable texts, names outside the basic plane
// and a commit that meets another writer. Unsaved and repeated records are in
// profilekeep_test.cpp.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "framework/state/sections.h"
#include "profiletestutil.h"
#include "tests/framework/core/logcapture.h"

namespace orvel {
namespace {

using ProfileFaults = ProfileStoreTest;

// The active profile is stored by slot, so each renumbering must be matched in the store or the
// reopen picks another profile.
TEST_F(ProfileFaults, AfterCompressAndReopenTheSameProfileIsActive) {
    MakeSaved(0, u"A");
    MakeSaved(3, u"B");
    DeleteProfile(0, true);  // B becomes slot 0
    ASSERT_EQ(GetActiveProfile()->GetName(), u"B");
    MakeSaved(1, u"C");
    // Slot 0 now means B, which was created in slot 3, and C in slot 1 must not be taken for it
    // after the restart.
    ActivateProfile(0);
    Restart();
    ASSERT_NE(GetActiveProfile(), nullptr);
    EXPECT_EQ(GetActiveProfile()->GetName(), u"B");
    // Renumbering the active profile itself rewrites the stored active slot too.
    CreateProfile(5, u"E");
    // Slots 0, 1 and 5 are in use here. Once C leaves slot 1, compressing moves E from 5 to 1, and
    // a stored active slot still at 5 would match no profile.
    ActivateProfile(5);
    SaveProfiles();
    DeleteProfile(1, false);
    CompressProfileSlots();
    Restart();
    EXPECT_EQ(GetActiveProfile()->GetName(), u"E");
}

TEST_F(ProfileFaults, ARenameSurvivesARestart) {
    MakeSaved(0, u"Old");
    ActivateProfile(-1);  // the renamed profile is not the active one
    ASSERT_TRUE(RenameProfile(0, u"New"));
    SaveProfiles();
    Restart();
    EXPECT_EQ(GetProfileBySlot(0)->GetName(), u"New");
}

TEST_F(ProfileFaults, ResettingAnotherProfileLeavesTheActiveOneAlone) {
    MakeSaved(0, u"Other");
    // The two profiles get different volumes, so a reset that applied profile 0's settings to the
    // running game would show.
    SetWaveVolumeByte(40, false);
    MakeSaved(1, u"Active");
    SetWaveVolumeByte(100, false);
    SetLoopedVolumeByte(60, false);
    GetFlagsSection()->Set("kept");
    // The sections reached through GetFlagsSection belong to the active profile, so "gone" lands
    // in profile 0; switching back afterwards makes the reset hit an inactive profile.
    ActivateProfile(0);
    GetFlagsSection()->Set("gone");
    ActivateProfile(1);
    const int currentBefore = Db().GetCurrentUser();
    const int waveBefore = GetWaveVolumeByte(), loopBefore = GetLoopedVolumeByte();
    ASSERT_NE(waveBefore, 191);

    ASSERT_TRUE(ResetProfile(0));
    EXPECT_EQ(GetActiveProfileIndex(), 1);
    EXPECT_EQ(StoredInt("orvelactive", -1), 1);
    EXPECT_EQ(Db().GetCurrentUser(), currentBefore);
    EXPECT_EQ(GetWaveVolumeByte(), waveBefore);
    EXPECT_EQ(GetLoopedVolumeByte(), loopBefore);
    EXPECT_TRUE(GetFlagsSection()->Has("kept"));
    // StoredInt takes a record index, which need not equal the slot, so the slot's profile is
    // looked up first.
    const int record = FindProfileSlot(*GetProfileBySlot(0));
    EXPECT_EQ(StoredInt("soundlevel", record), 749);
    EXPECT_EQ(StoredInt("musiclevel", record), 749);
    EXPECT_EQ(StoredInt("soundoff", record), 0);
    // The reopen makes the flag check read what the reset left on disk, not sections still in
    // memory.
    SaveProfiles();
    Restart();
    ActivateProfile(0);
    EXPECT_FALSE(GetFlagsSection()->Has("gone"));
}

TEST_F(ProfileFaults, AnUnreadableTextGivesFreshSectionsAndIsKept) {
    MakeSaved(0, u"A");
    // The text stops inside a start tag, so it cannot parse as XML, while the name has a key of
    // its own and survives.
    const std::string bad = "<profile><section name=\"flags\"";
    Db().SetBytes(CV50::TString("orvelxml"), bad.data(), int(bad.size()), 0, true);
    LogCapture log;
    Restart();
    EXPECT_EQ(log.Count("Warning: profile record"), 1);
    ASSERT_NE(GetProfileBySlot(0), nullptr);
    EXPECT_EQ(GetProfileBySlot(0)->GetName(), u"A");
    std::string kept(bad.size(), '\0');
    EXPECT_EQ(Db().GetBytes(CV50::TString("orvelxml_bad"), kept.data(), int(kept.size()), 0), 0);
    EXPECT_EQ(kept, bad);
}

TEST_F(ProfileFaults, NamesOutsideTheBasicPlane) {
    // U+1F600 is the pair D83D DE00 in UTF-16 but one four-byte character, F0 9F 98 80, in UTF-8.
    const std::u16string grin = u"Ann\U0001F600";
    MakeSaved(0, grin);
    const CV50::TString stored = Db().GetString(CV50::TString("orvelname"), CV50::TString(), 0);
    EXPECT_EQ(std::string(stored.View()), "Ann\xF0\x9F\x98\x80");
    Restart();
    EXPECT_EQ(GetProfileBySlot(0)->GetName(), grin);
    // The older form: each unit of the pair as its own 3-byte character.
    Db().SetString(CV50::TString("orvelname"), CV50::TString::FromBytes("Ann\xED\xA0\xBD\xED\xB8\x80"), 0, true);
    // ED A0 BD is D83D and ED B8 80 is DE00, so the load must join them into the same pair.
    Restart();
    EXPECT_EQ(GetProfileBySlot(0)->GetName(), grin);
}

TEST_F(ProfileFaults, ASaveThatMeetsAnotherWriterIsStoredAtTheClose) {
    MakeSaved(0, u"A");
    Db().Storage().SetBusyTimeout(10);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((root_ / "prefsdb.dat").c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without any write, so the save's commit finds
    // the file busy.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    GetFlagsSection()->Set("late");
    {
        LogCapture log;
        SaveProfiles();
        EXPECT_GE(log.Count("ERROR: The preferences were not saved"), 1);
    }
    // The lock has to go before the restart, because closing the store is the last chance to write
    // the pending flag.
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    Restart();
    ActivateProfile(0);
    EXPECT_TRUE(GetFlagsSection()->Has("late"));
}

}  // namespace
}  // namespace orvel
