// The profile manager and the profile store against a real preferences
// database in a temporary folder: the manager's operations, the store's
// values, and the faults of stale records, renumbering, resets and names.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "framework/core/events.h"
#include "framework/core/xmlwriter.h"
#include "framework/state/profilesection.h"
#include "framework/state/sections.h"
#include "profiletestutil.h"
#include "tests/framework/core/logcapture.h"

namespace orvel {
namespace {

// The slots in the order of the profile list. The guest is part of that list and appears as -1.
std::vector<int32_t> Slots() {
    std::vector<int32_t> slots;
    for (const Profile* p : GetProfileList()) slots.push_back(p->GetSlot());
    return slots;
}

TEST(ProfileSelectorParse, TextsNameTheirProfiles) {
    struct Case {
        const char* text;
        bool emptyMeansActive;
        int32_t value;
    };
    // Texts count profiles from one and values from zero, so "2" gives 1. The value -1 means the
    // active profile and -2 the selected one. Leading digits are enough ("3rd" gives 2), and a
    // word without a number gives -1, except "selected".
    const Case cases[] = {
        {"2", false, 1},        {"0", false, -1},      {"x", false, -1},      {"", true, -1},    {"", false, -2},
        {"selected", true, -2}, {"active", false, -1}, {"Active", false, -1}, {"3rd", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ProfileSelector::Parse(c.text, c.emptyMeansActive).value, c.value);
    }
}

using ProfileManager = ProfileStoreTest;

TEST_F(ProfileManager, AnEmptyStoreHoldsOnlyTheGuest) {
    // False means that no stored profile was found. The guest is still created, so the list is not
    // empty afterwards.
    EXPECT_FALSE(LoadProfiles());
    ASSERT_EQ(GetProfileList().size(), 1u);
    EXPECT_EQ(GetProfileList()[0]->GetName(), u"Player");
    EXPECT_EQ(GetActiveProfileIndex(), -1);
    EXPECT_EQ(GetSelectedProfileIndex(), -1);
    // The default levels 191/255 apply.
    EXPECT_EQ(GetWaveVolumeByte(), 191);
    EXPECT_EQ(GetLoopedVolumeByte(), 191);
}

TEST_F(ProfileManager, FreeSlotsDeletionAndSelectionFollowTheirProfiles) {
    CreateProfile(0, u"A");
    CreateProfile(2, u"B");
    EXPECT_EQ(FirstFreeProfileSlot(), 1);
    CreateProfile(1, u"C");
    EXPECT_EQ(FirstFreeProfileSlot(), 3);
    // With false the other profiles keep their slots and a gap stays at 1. The slots are then 0, 2
    // and 3, which makes 2 the smallest one left once 0 is deleted.
    ASSERT_TRUE(DeleteProfile(1, false));
    CreateProfile(3, u"D");
    ActivateProfile(0);
    SelectProfile(0);
    // Deleting the active: the smallest remaining stored slot, the selection with it.
    ASSERT_TRUE(DeleteProfile(0, false));
    EXPECT_EQ(GetActiveProfileIndex(), 2);
    EXPECT_EQ(GetSelectedProfileIndex(), 2);
    // The guest in slot -1 cannot be deleted, and a slot without a profile is refused as well.
    EXPECT_FALSE(DeleteProfile(-1, false));
    EXPECT_FALSE(DeleteProfile(7, false));
    DeleteProfile(2, false);
    DeleteProfile(3, false);
    EXPECT_EQ(GetActiveProfileIndex(), -1);
    EXPECT_EQ(Slots(), std::vector<int32_t>{-1});
}

TEST_F(ProfileManager, CompressRenumbersInSlotOrderAndTheStoreFollows) {
    CreateProfile(4, u"Four");
    CreateProfile(1, u"One");
    CreateProfile(7, u"Seven");
    ActivateProfile(7);
    SelectProfile(4);
    // The order of the slots decides, not that of creation: 1, 4, 7 become 0, 1, 2, although
    // "Four" was made first. The active and selected indexes move with their profiles, 7 to 2 and
    // 4 to 1.
    ASSERT_TRUE(CompressProfileSlots());
    EXPECT_EQ(GetProfileByName(u"One")->GetSlot(), 0);
    EXPECT_EQ(GetProfileByName(u"Four")->GetSlot(), 1);
    EXPECT_EQ(GetProfileByName(u"Seven")->GetSlot(), 2);
    EXPECT_EQ(GetActiveProfileIndex(), 2);
    EXPECT_EQ(GetSelectedProfileIndex(), 1);
    // Renumbered in place: no second record.
    EXPECT_EQ(Db().GetUserCount(), 3);
}

// Every changing operation refuses while a save runs: a section's Save tries them all.
struct MeddlingSection : ProfileSection {
    static int typeId;
    // Static because the registered factory creates the section and the test holds no pointer to
    // it.
    static std::vector<bool> results;
    void Load(const XmlNode&) override {}
    void Save(XmlWriter&) override {
        // A braced list is evaluated from left to right, so the calls run in this order. The last
        // one is a save within the save: if it were not refused, it would enter this method again
        // without end.
        results = {LoadProfiles(),   CreateProfile(5, u"x"), ActivateProfile(-1),
                   SelectProfile(0), DeleteProfile(0, 1),    RenameProfile(0, u"y"),
                   ResetProfile(0),  CompressProfileSlots(), SaveProfiles()};
    }
    int GetTypeId() const override { return typeId; }
};
int MeddlingSection::typeId = -1;
std::vector<bool> MeddlingSection::results;

TEST_F(ProfileManager, EveryChangingOperationRefusesDuringASave) {
    // The type is registered while the store is down, so that the profiles created by the next
    // start have the section.
    ShutdownProfiles();
    MeddlingSection::typeId =
        RegisterProfileSection("meddling", []() -> ProfileSection* { return new MeddlingSection; });
    ASSERT_TRUE(InitProfiles());
    MakeSaved(0, u"A");
    // The comparison also proves that Save ran: without it the vector would be empty, not nine
    // times false.
    EXPECT_EQ(MeddlingSection::results, std::vector<bool>(9, false));
    EXPECT_EQ(Slots(), (std::vector<int32_t>{-1, 0}));
    EXPECT_EQ(GetProfileBySlot(0)->GetName(), u"A");
    ShutdownProfiles();
    // Takes off the type registered last, so later tests see the usual set of sections.
    PopProfileSectionType();
    ASSERT_TRUE(InitProfiles());
}

TEST_F(ProfileManager, ASaveWritesTouchedProfilesAndKeepsOnlyTheActiveTouched) {
    CreateProfile(0, u"A");
    CreateProfile(1, u"B");
    ActivateProfile(0);
    // Slot 0 stays touched after losing its active place, so its changes are still written by the
    // next save. Slot 2 was never touched and gets no stored text.
    ActivateProfile(1);
    CreateProfile(2, u"never activated");
    SaveProfiles();
    EXPECT_FALSE(GetProfileBySlot(0)->IsTouched());
    EXPECT_TRUE(GetProfileBySlot(1)->IsTouched());
    EXPECT_FALSE(StoredXml(0).empty());
    EXPECT_FALSE(StoredXml(1).empty());
    EXPECT_TRUE(StoredXml(2).empty());
}

using ProfileStore = ProfileStoreTest;

TEST_F(ProfileStore, AudioLevelsSurviveRepeatedStarts) {
    struct Case {
        int byte;
        int stored;
        int back;
    };
    // A byte is stored in thousandths, cut to a whole number: 100 * 1000 / 255 gives 392. Reading
    // rounds to the nearest, 392 * 255 / 1000 = 99.96 giving 100. Cutting there too would lose one
    // step at each start.
    const Case cases[] = {{191, 749, 191}, {100, 392, 100}, {255, 1000, 255}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        Restart();
        MakeSaved(0, u"A");
        SetWaveVolumeByte(c.byte, false);
        SetLoopedVolumeByte(c.byte, false);
        // Each shutdown stores the levels of the active profile, each start reads them.
        for (int start = 0; start < 3; ++start) {
            Restart();
            EXPECT_EQ(StoredInt("soundlevel", 0), c.stored);
            EXPECT_EQ(GetWaveVolumeByte(), c.back);
            // The stream level is not set in this test, yet it comes back with the same value as
            // the other two.
            EXPECT_EQ(GetStreamVolumeByte(), c.back);
            EXPECT_EQ(GetLoopedVolumeByte(), c.back);
        }
        DeleteProfile(0, false);
    }
    for (int byte = 0; byte <= 255; ++byte) EXPECT_EQ(AudioLevelToByte(AudioByteToLevel(byte)), byte) << byte;
    // The stored default 750 gives 191; levels from a hand-edited file stay in range.
    EXPECT_EQ(AudioLevelToByte(750), 191);
    EXPECT_EQ(AudioLevelToByte(-5), 0);
    // 2000000000 * 255 does not fit in 32 bits, so the range has to be enforced without relying on
    // that product in an int.
    EXPECT_EQ(AudioLevelToByte(2000000000), 255);
}

TEST_F(ProfileStore, AnActiveValueWithoutAProfileLeavesTheGuestActive) {
    MakeSaved(0, u"A");
    Db().SetInt(CV50::TString("orvelactive"), 5, -1, true);
    Restart();
    EXPECT_EQ(GetActiveProfileIndex(), -1);
    // The selection takes over the stored active number 5 as it is, although no profile has that
    // slot. Once a selected value is stored, that one is used.
    EXPECT_EQ(GetSelectedProfileIndex(), 5);
    Db().SetInt(CV50::TString("orvelselected"), 0, -1, true);
    Restart();
    EXPECT_EQ(GetSelectedProfileIndex(), 0);
}

TEST_F(ProfileStore, DeletingARecordShiftsTheLaterOnesAndLookupsGoThroughTheSlot) {
    MakeSaved(0, u"A");
    MakeSaved(1, u"B");
    MakeSaved(2, u"C");
    DeleteProfile(0, false);
    EXPECT_EQ(Db().GetUserCount(), 2);
    // Records move up when one is deleted: record 0 now holds slot 1 and record 1 holds slot 2. A
    // rename that used the slot as the record number would miss "C".
    EXPECT_EQ(StoredInt("orvelslot", 0), 1);
    RenameProfile(2, u"Cee");
    SaveProfiles();
    Restart();
    EXPECT_EQ(GetProfileBySlot(2)->GetName(), u"Cee");
    EXPECT_EQ(GetProfileBySlot(1)->GetName(), u"B");
}

}  // namespace
}  // namespace orvel
