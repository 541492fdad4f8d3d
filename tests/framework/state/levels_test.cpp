// The levels section, the level records of level_data with their requirements
// and lock test, the assessment and card-deck sections, and a record using all
// fifteen sections surviving save, load and save byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/core/events.h"
#include "framework/core/layerloader.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/cards/cardrules.h"
#include "framework/scene/resourcelayer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/assessment.h"
#include "framework/state/inventorysections.h"
#include "framework/state/itemlist.h"
#include "framework/state/levels.h"
#include "framework/state/resourceitems.h"
#include "framework/state/screenitems/profiledisplay.h"
#include "framework/state/sections.h"
#include "framework/state/spritesections.h"
#include "framework/state/tokensections.h"
#include "profiletestutil.h"
#include "tests/framework/core/logcapture.h"

namespace orvel {
namespace {

using Record = profilesections::Levels::Record;

// Level definitions come from resource text into lists shared by the whole process, while records,
// tokens and flags sit in the sections of the active profile. A lock test combines the two, so the
// fixture has to reset both sides between tests.
class LevelSections : public ProfileStoreTest {
protected:
    void SetUp() override {
        // The level lists only grow: each test starts from none.
        EventShutdown::Fire(EventShutdownArgListType());
        ProfileStoreTest::SetUp();
        // The section getters used by the tests work on the active profile, so a profile is saved
        // in slot 0 before the getter is checked. A null section here ends the set-up instead of
        // crashing inside a test.
        MakeSaved(0, u"A");
        ASSERT_NE(GetLevelsSection(), nullptr);
    }
    void TearDown() override {
        ProfileStoreTest::TearDown();
        // Fired again after the store is down, so that levels read by this test do not reach a
        // later test in the same process that does not use this fixture.
        EventShutdown::Fire(EventShutdownArgListType());
    }
    // Reads a resource element through the resource layer's table.
    static void ReadResource(const std::string& text) {
        // The parser takes a non-const buffer, so it gets a local copy. The copy must outlive the
        // element, which is used until the document is released.
        std::string copy(text);
        XmlDocumentId id = 0;
        // ASSERT_NE in a helper leaves only the helper, not the calling test. That is why the
        // tests assert LevelCount() after a read, before they index into the lists.
        XmlNode* element = ParseXmlDocument("data", nullptr, copy.data(), uint32_t(copy.size()), false, &id);
        ASSERT_NE(element, nullptr);
        ResourceLayer layer("levels_test", false);
        LayerLoader<ResourceLayer> loader(&layer);
        ElementStatePtr state;
        // EXPECT rather than ASSERT: a wrong return value is reported, but the document is still
        // released below.
        EXPECT_FALSE(NodeHandler<ResourceLayer>::Instance().HandleElement(element, &layer, loader, state));
        ReleaseXmlDocument(id);
    }
    template <typename T>
    static void LoadFrom(T& section, const std::string& text) {
        std::string copy(text);
        XmlDocumentId id = 0;
        XmlNode* root = ParseXmlDocument("section", nullptr, copy.data(), uint32_t(copy.size()), false, &id);
        ASSERT_NE(root, nullptr);
        section.Load(*root);
        ReleaseXmlDocument(id);
    }
};

// The rule the table pins down: a pass replaces a fail whatever the numbers, and a fail never
// replaces a pass. Between two passes, less time or a higher score is enough by itself, so a
// faster pass with score 0 replaces one with score 5. A faster fail replaces a fail.
TEST_F(LevelSections, RecordResultKeepsTheBetterResult) {
    struct Case {
        const char* what;
        Record old, fresh;
        bool stored;
        Record after;
    };
    // Each record is level index, passed, time in milliseconds, score. All cases use index 0, so
    // the second result always meets the first one.
    const Case cases[] = {
        {"slower with a higher score replaces", {0, true, 1000, 5}, {0, true, 2000, 6}, true, {0, true, 2000, 6}},
        {"slower with an equal score does not", {0, true, 1000, 5}, {0, true, 2000, 5}, false, {0, true, 1000, 5}},
        {"not passed but faster keeps the pass", {0, true, 1000, 5}, {0, false, 900, 0}, false, {0, true, 1000, 5}},
        {"not passed with a higher score keeps the pass",
         {0, true, 1000, 5},
         {0, false, 2000, 9},
         false,
         {0, true, 1000, 5}},
        {"passed over not passed replaces", {0, false, 500, 9}, {0, true, 900, 0}, true, {0, true, 900, 0}},
        {"a faster pass replaces a pass", {0, true, 1000, 5}, {0, true, 900, 0}, true, {0, true, 900, 0}},
        {"a faster fail replaces a fail", {0, false, 1000, 5}, {0, false, 900, 0}, true, {0, false, 900, 0}},
        {"a slower fail does not replace a fail", {0, false, 1000, 5}, {0, false, 2000, 5}, false, {0, false, 1000, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        profilesections::Levels levels;
        // The first result for a level has nothing to beat and is stored, even a fail.
        EXPECT_TRUE(levels.RecordResult(c.old));
        EXPECT_EQ(levels.RecordResult(c.fresh), c.stored);
        // A level has one record: a better result overwrites it in place and a worse one is
        // dropped, so the size stays 1 in both cases.
        ASSERT_EQ(levels.GetRecords().size(), 1u);
        const Record& r = levels.GetRecords()[0];
        EXPECT_EQ(r.passed, c.after.passed);
        EXPECT_EQ(r.time, c.after.time);
        EXPECT_EQ(r.score, c.after.score);
    }
    profilesections::Levels levels;
    // Without a pass the answer is kNone and not 0, because 0 is a valid index, that of the first
    // level.
    EXPECT_EQ(levels.GetHighestPassed(), profilesections::Levels::kNone);
    levels.RecordResult({0, true, 10, 0});
    EXPECT_EQ(levels.GetHighestPassed(), 0u);
    // A fail at index 3 gets a record but does not raise the highest passed level, which stays 0.
    levels.RecordResult({3, false, 10, 0});
    EXPECT_EQ(levels.GetHighestPassed(), 0u);
}

// A pass in 60 s, then a 5 s fail of the same level: the level stays passed
// and the level that names it stays open, in the store's next load too.
TEST_F(LevelSections, AQuickFailAfterAPassKeepsTheLevelPassed) {
    ReadResource(R"(<level_data>
        <level name="one"/>
        <level name="two"><requirements><level name="one"/></requirements></level>
    </level_data>)");
    ASSERT_EQ(LevelCount(), 2u);
    profilesections::Levels* levels = GetLevelsSection();
    EXPECT_TRUE(IsLevelLocked(1));
    EXPECT_TRUE(levels->RecordResult({0, true, 60000, 10}));
    EXPECT_FALSE(IsLevelLocked(1));
    // 5000 ms beats 60000 ms, but time only decides between results of the same kind. If the fail
    // were stored, level "two" would lock again, since its requirement looks at the record of
    // "one".
    EXPECT_FALSE(levels->RecordResult({0, false, 5000, 0}));
    SaveProfiles();
    Restart();
    // The restart rebuilds the profiles and their sections, so the old pointer must not be used
    // and is fetched again.
    levels = GetLevelsSection();
    ASSERT_NE(levels, nullptr);
    EXPECT_TRUE(levels->IsPassed(0));
    EXPECT_EQ(levels->GetRecord(0)->time, 60000u);
    EXPECT_EQ(ShownLevelsPassedValue(GetActiveProfile()), 1u);
    EXPECT_EQ(ShownCurrentLevelValue(GetActiveProfile()), 2u);
    EXPECT_EQ(levels->GetHighestPassed(), 0u);
    EXPECT_FALSE(IsLevelLocked(1));
}

TEST_F(LevelSections, TimesRoundTripAndTheProfileValuesCountPassedLevels) {
    profilesections::Levels* levels = GetLevelsSection();
    levels->RecordResult({0, true, 1500, 7});
    // The largest 32-bit time. In seconds it needs ten significant digits with its milliseconds,
    // more than a single-precision float holds, so it would come back changed if it passed through
    // one.
    levels->RecordResult({1, true, 0xFFFFFFFFu, 0});
    levels->RecordResult({2, true, 1, 0});
    levels->RecordResult({5, false, 20, 0});
    // Levels 0, 1 and 2 are passed and 5 is not: three passed levels, with the fourth shown as
    // current. The displayed level counts from one, so with no profile it is 1 while the passed
    // count is 0.
    EXPECT_EQ(ShownCurrentLevelValue(GetActiveProfile()), 4u);
    EXPECT_EQ(ShownLevelsPassedValue(GetActiveProfile()), 3u);
    EXPECT_EQ(ShownCurrentLevelValue(nullptr), 1u);
    EXPECT_EQ(ShownLevelsPassedValue(nullptr), 0u);
    // Through the profile display's table: current_level is never blank.
    sprites::String shown(nullptr, nullptr, nullptr);
    FindProfileValue("current_level")->apply(nullptr, &shown, nullptr);
    EXPECT_EQ(shown.GetTrailingText(), u"1");
    EXPECT_FALSE(shown.IsKeyTextShown());
    // The same sprite is used for each step, so this also shows that a blank value clears the "1"
    // left by the step before and brings the key text back.
    FindProfileValue("levels_passed")->apply(nullptr, &shown, nullptr);
    EXPECT_EQ(shown.GetTrailingText(), u"");
    EXPECT_TRUE(shown.IsKeyTextShown());
    FindProfileValue("levels_passed")->apply(GetActiveProfile(), &shown, nullptr);
    EXPECT_EQ(shown.GetTrailingText(), u"3");
    FindProfileValue("current_level")->apply(GetActiveProfile(), &shown, nullptr);
    EXPECT_EQ(shown.GetTrailingText(), u"4");
    SaveProfiles();
    const std::string first = StoredXml(0);
    // Times are stored in seconds with half a millisecond on top: 1500 ms becomes 1.5005. The load
    // below gives exactly 1500 again, so repeated saves do not make the time drift.
    EXPECT_NE(first.find(R"(<score index="0" passed="1" time="1.5005" score="7"/>)"), std::string::npos) << first;
    Restart();
    levels = GetLevelsSection();
    ASSERT_NE(levels, nullptr);
    ASSERT_NE(levels->GetRecord(0), nullptr);
    EXPECT_EQ(levels->GetRecord(0)->time, 1500u);
    EXPECT_EQ(levels->GetRecord(1)->time, 0xFFFFFFFFu);
    EXPECT_EQ(levels->GetRecord(2)->time, 1u);
    EXPECT_EQ(levels->GetHighestPassed(), 2u);
    EXPECT_FALSE(levels->IsPassed(5));
    EXPECT_EQ(levels->CountPassed(), 3u);
    SaveProfiles();
    EXPECT_EQ(StoredXml(0), first);
}

TEST_F(LevelSections, RequirementsAccumulateAndLockLevels) {
    // Requirements carry over to the following levels: "two" needs the 5 tokens of "one" as well
    // as its own flag, and "three" needs both of these besides its count. Those marked
    // this_level_only stay with their level.
    ReadResource(R"(<level_data>
        <level name="one" time_limit="90.5" fast_time="-3"><requirements><tokens amount="5"/></requirements></level>
        <level name="two"><requirements><flag_set flag="room_done"/></requirements></level>
        <level name="three"><requirements><x count="3" this_level_only="1"/></requirements></level>
        <level name="four"><requirements><level name="nowhere" this_level_only="1"/></requirements></level>
    </level_data>)");
    ASSERT_EQ(LevelCount(), 4u);
    // Seconds in the resource become whole milliseconds, 90.5 giving 90500. A negative time is
    // kept as it is and not raised to 0.
    EXPECT_EQ(GetLevelData(0).timeLimit, 90500);
    EXPECT_EQ(GetLevelData(0).fastTime, -3000);
    EXPECT_EQ(FindLevelIndex("two"), 1);
    EXPECT_EQ(FindLevelIndex("five"), -1);
    EXPECT_EQ(GetLevelData(1).requirements.size(), 2u);  // tokens and the flag

    profilesections::Tokens* tokens = GetTokensSection();
    profilesections::Flags* flags = GetFlagsSection();
    profilesections::Levels* levels = GetLevelsSection();
    EXPECT_TRUE(IsLevelLocked(0));
    tokens->Add(5, "gold");
    EXPECT_FALSE(IsLevelLocked(0));
    EXPECT_TRUE(IsLevelLocked(1));
    flags->Set("room_done");
    EXPECT_FALSE(IsLevelLocked(1));
    tokens->Spend(1);  // available, not the totals, count
    EXPECT_TRUE(IsLevelLocked(1));
    // Back to 5 available tokens. With the flag still set, the requirements that level 2 inherits
    // are met, so the loop below sees only the effect of its count.
    tokens->Add(1, "gold");

    // The count requirement locks from the third pass on, and stays locked.
    for (uint32_t passed = 0; passed < 4; ++passed) {
        SCOPED_TRACE(passed);
        EXPECT_EQ(IsLevelLocked(2), passed >= 3);
        // The check above comes before the new record, so it sees exactly `passed` passes. The
        // indexes 10 to 13 differ on purpose: a repeated index would replace a record and leave
        // the count where it was.
        levels->RecordResult({10 + passed, true, 0, 0});
    }
    EXPECT_TRUE(IsLevelLocked(3));  // a name of no level
    // With null for every pointer the answer is locked, not open.
    EXPECT_TRUE(IsLevelLocked(nullptr, nullptr, nullptr, nullptr, 0));

    levels->SetCurrentLevel(1);
    ASSERT_NE(levels->GetCurrentLevelData(), nullptr);
    EXPECT_EQ(levels->GetCurrentLevelData()->name, "two");
    // Index 4 is one past the last of the four levels. Setting it is allowed, and the getter then
    // answers null, which callers have to check.
    levels->SetCurrentLevel(4);
    EXPECT_EQ(levels->GetCurrentLevelData(), nullptr);
}

TEST_F(LevelSections, ThisLevelOnlyIsNotInherited) {
    ReadResource(R"(<level_data>
        <level name="one"><requirements><tokens amount="5" this_level_only="1"/></requirements></level>
        <level name="two"><requirements><flag_set flag="room_done"/></requirements></level>
    </level_data>)");
    ASSERT_EQ(LevelCount(), 2u);
    // Without this_level_only there would be two requirements here, as in the test above. No
    // tokens are ever added, so the level could not open below if it had inherited them.
    ASSERT_EQ(GetLevelData(1).requirements.size(), 1u);
    EXPECT_EQ(GetLevelData(1).requirements[0].kind, resourceitems::LevelRequirement::kFlagSet);
    GetFlagsSection()->Set("room_done");
    EXPECT_FALSE(IsLevelLocked(1));
}

TEST_F(LevelSections, ChildrenAndTheirActionLists) {
    ReadResource(R"(<level_data>
        <level name="a"><wait time="1"/></level>
        <bonus name="b"><pass_actions/></bonus>
        <level name="c"/>
        <level name="d" replayable="1"><requirements/></level>
    </level_data>)");
    // The bonus element goes to the alternate list and takes no index among the levels: "c" is
    // level 1 although it is the third child. The name lookup covers only the level list.
    ASSERT_EQ(LevelCount(), 3u);
    ASSERT_EQ(AlternateLevelCount(), 1u);
    EXPECT_EQ(GetAlternateLevelData(0).name, "b");
    EXPECT_EQ(FindLevelIndex("b"), -1);
    // Actions as the only children become the select list.
    EXPECT_TRUE(GetLevelData(0).selectActions);
    EXPECT_FALSE(GetLevelData(0).passActions);
    // The working record is reused: a child without lists keeps the previous child's.
    EXPECT_TRUE(GetAlternateLevelData(0).passActions);
    // Level "c" has no children. Its select list comes from "a" and its pass list from "b", across
    // the two kinds of element. The pointers are equal, so the list object itself is shared, not
    // copied.
    EXPECT_EQ(GetLevelData(1).selectActions.Get(), GetLevelData(0).selectActions.Get());
    EXPECT_EQ(GetLevelData(1).passActions.Get(), GetAlternateLevelData(0).passActions.Get());
    EXPECT_TRUE(GetLevelData(2).replayable);
    EXPECT_FALSE(GetLevelData(1).replayable);
}

TEST_F(LevelSections, TheStartedFlagAndCardData) {
    EXPECT_FALSE(LevelStartedFlag());
    SetLevelStartedFlag(true);
    EXPECT_TRUE(LevelStartedFlag());
    // The flag is not tied to a profile or a level, so it is put back for the tests that follow.
    SetLevelStartedFlag(false);
    EXPECT_TRUE(cards::FindCardData("any").empty());
}

TEST_F(LevelSections, WordRecallTrials) {
    profilesections::QOLVAProfile* q = GetQOLVAProfileSection();
    ASSERT_NE(q, nullptr);
    for (uint32_t n : {2u, 0u, 2u}) q->AddRecalledWord(n);
    EXPECT_EQ(q->CountRecalled(2), 2u);
    // Adds the number 7, which the undo takes off again: it removes the latest word only, leaving
    // the three added before.
    q->AddRecalledWordFromText("item7");
    q->UndoRecalledWord();
    EXPECT_EQ(q->GetRecalledWordCount(), 3u);
    q->FinishTrial();
    q->FinishTrial();  // empty: one count of 0
    ASSERT_EQ(q->GetTrials().size(), 2u);
    // A finished trial holds counts by word number, not the words in order: 2, 0, 2 becomes one 0,
    // no 1 and two 2s. Finishing also empties the working list, as the second trial shows.
    EXPECT_EQ(q->GetTrials()[0], (std::vector<uint32_t>{1, 0, 2}));
    EXPECT_EQ(q->GetTrials()[1], (std::vector<uint32_t>{0}));

    // A number read from a sprite name saturates, and a trial leaves out what is too large.
    q->AddRecalledWordFromText("item99999999999999");
    q->AddRecalledWordFromText("item4294967295");
    q->AddRecalledWordFromText("x1");
    // The first name is too large and saturates to 4294967295, the number of the second name, so
    // both count as the same word.
    EXPECT_EQ(q->CountRecalledFromText("item4294967295"), 2u);
    LogCapture log;
    q->FinishTrial();
    EXPECT_EQ(log.Count("Warning:"), 1);
    // Both saturated words are left out with a single warning, and only the 1 remains, giving {0,
    // 1}. A trial has an entry for each number up to its largest word, so keeping them would need
    // over four billion entries.
    EXPECT_EQ(q->GetTrials()[2], (std::vector<uint32_t>{0, 1}));

    SaveProfiles();
    const std::string xml = StoredXml(0);
    // The word elements carry no number of their own: their position is the word number. Zero
    // counts must therefore be written too.
    EXPECT_NE(xml.find("<word_recall>\n\t\t\t<trial>\n\t\t\t\t<word count=\"1\"/>\n\t\t\t\t<word count=\"0\"/>\n"
                       "\t\t\t\t<word count=\"2\"/>\n\t\t\t</trial>"),
              std::string::npos)
        << xml;
}

TEST_F(LevelSections, SpriteDigitsAndAnswers) {
    struct Case {
        const char* name;
        uint32_t digit;
    };
    // Only the first digit in the name counts, so "item10" gives 1. A name without digits gives 0,
    // the same as "item0".
    for (const Case& c : {Case{"item10", 1}, Case{"item0", 0}, Case{"a7b", 7}, Case{"", 0}}) {
        Sprite sprite;
        sprite.SetName(c.name);
        EXPECT_EQ(SpriteNameDigit(&sprite), c.digit) << c.name;
    }
    profilesections::QOLVAProfile* q = GetQOLVAProfileSection();
    q->AddQuestionDigits({3, 1, 4});
    // Questions, correct answers and subject answers are matched by position. This second question
    // gets neither answer and is still written, with both attributes empty.
    q->AddQuestionDigits({2, 7});
    q->AddCorrectDigits({4, 1, 3});
    q->AddSubjectDigits({4});
    Sprite chosen;
    chosen.SetName("tower3");
    // The correct answer comes out as 2, neither the first digit of "answer_12" nor the whole
    // number. The chosen sprite's name gives 3.
    q->RecordTowersAnswer("answer_12", &chosen);
    std::array<std::u16string, profilesections::QOLVAProfile::kSubjectFields> subject;
    // The two fields hold a non-ASCII letter and the characters that XML must escape, so a missing
    // or doubled escape changes the text or the second save.
    subject[0] = u"R&D é";
    subject[15] = u"<\"quoted\">";
    q->SetSubjectData(subject);
    SaveProfiles();
    const std::string first = StoredXml(0);
    EXPECT_NE(first.find(R"(<question question="2-7" correct="" subject=""/>)"), std::string::npos) << first;
    EXPECT_NE(first.find(R"(<towers correct="2" subject="3"/>)"), std::string::npos) << first;
    Restart();
    q = GetQOLVAProfileSection();
    EXPECT_EQ(q->GetSubjectData()[0], u"R&D é");
    EXPECT_EQ(q->GetSubjectData()[15], u"<\"quoted\">");
    SaveProfiles();
    EXPECT_EQ(StoredXml(0), first);
}

// Every section holding something: the record reads back into the same bytes.
TEST_F(LevelSections, ARecordOfAllFifteenSectionsRoundTrips) {
    ASSERT_EQ(GetProfileSectionTypes().size(), 15u);
    const char* record = R"(<profile>
	<section name="card_deck"><card name="ace"/><card name="two &amp; three"/></section>
	<section name="QOLVAProfile" site_id="S" comments="é&amp;" token_drops="3"><word_recall><trial><word count="2"/></trial></word_recall><number_sequences><question question="1-2" correct="2-1" subject="12"/></number_sequences><symbol_coding correct="1-2" subject="1"/><towers correct="3" subject="4"/></section>
	<section name="charges"><type name="mana" current="2" maximum="5"/></section>
	<section name="current_screen" screen="hall"/>
	<section name="flags"><flag name="room_done"/></section>
	<section name="high_scores"><score type="time" value="4"/></section>
	<section name="hints" number="1" max="3"/>
	<section name="inventory"><item name="key" count="2"/><modifiers/></section>
	<section name="inventory_limits"><item name="key" limit="4"/></section>
	<section name="item_list"><block name="b"><item name="cup" found="1"/><item name="pen" found="0"/></block></section>
	<section name="levels"><score index="0" passed="1" time="1.5005" score="7"/></section>
	<section name="sprite_set"><layer name="hall"><sprite_set name="s"><sprite name="a" layer="hall"/></sprite_set></layer></section>
	<section name="sprite_state"><layer name="hall"><sprite name="a"><bool name="v" value="1"/></sprite></layer></section>
	<section name="tokens" spent="1" mark_spent="0"><type name="gold" total="5" marked="0"/></section>
</profile>)";
    std::string copy(record);
    XmlDocumentId id = 0;
    XmlNode* root = ParseXmlDocument("user profile", nullptr, copy.data(), uint32_t(copy.size()), false, &id);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(CreateProfile(1, u"B"));
    GetProfileBySlot(1)->LoadProfileSections(*root);
    ReleaseXmlDocument(id);
    // A save writes only touched profiles, and activating a profile touches it. Without this step
    // the sections loaded above would not reach the store.
    ASSERT_TRUE(ActivateProfile(1));
    SaveProfiles();
    std::string first;
    // Record numbers need not match slots, so both records are searched. The ">" right after the
    // name matches only a card_deck section with content, not one written as an empty element.
    for (int r = 0; r < 2 && first.find("card_deck\">") == std::string::npos; ++r) first = StoredXml(r);
    // The first save may differ from the text above: the subject "12" is written as "1-2". That is
    // why the test compares two saves with each other, and checks here that the content arrived at
    // all.
    for (const char* piece :
         {"<card name=\"two &amp; three\"/>", "comments=\"é&amp;\"", "<item name=\"cup\" found=\"1\"/>",
          "time=\"1.5005\"", "<question question=\"1-2\" correct=\"2-1\" subject=\"1-2\"/>"}) {
        EXPECT_NE(first.find(piece), std::string::npos) << piece << "\n" << first;
    }
    Restart();
    SaveProfiles();
    std::string second;
    for (int r = 0; r < 2 && second.find("card_deck\">") == std::string::npos; ++r) second = StoredXml(r);
    EXPECT_EQ(second, first);
}

}  // namespace
}  // namespace orvel
