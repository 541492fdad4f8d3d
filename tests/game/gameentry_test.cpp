// The game's identity and medal keys as the engine's configuration receives
// them, the medals through the hiscore service, and the exit survey of the
// shutdown hook over an application on the null backend.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/online/gamestate.h"
#include "engine/online/hiscores.h"
#include "engine/app/urlopener.h"
#include "engine/foundation/config.h"
#include "engine/foundation/stringtable.h"
#include "framework/core/frameworkstate.h"
#include "framework/game/gameentry.h"
#include "framework/game/orvelwindow.h"
#include "game/gamehooks.h"
#include "tests/framework/core/frameworkapp.h"

namespace hvgame {
namespace {

using namespace CV50;

// Filled by RecordWrite and emptied at the start of each KeysWrittenBy call, so one call's keys
// never mix with another's. The list keeps repeats: a key set twice appears twice.
std::vector<std::string> gWritten;
void RecordWrite(const TString& key, const TString&) { gWritten.emplace_back(key.View()); }

// The keys SetConfig receives while the call runs, in order.
template <typename F>
std::vector<std::string> KeysWrittenBy(F call) {
    // Emptied before the recorder goes in, and copied out on return, so the caller's list stays as
    // it was when a later call reuses the global.
    gWritten.clear();
    // The reaction that was in place comes back after the call. Without that, the recorder would
    // go on collecting writes made outside the measured call.
    ConfigReaction previous = SetConfigReaction(&RecordWrite);
    call();
    SetConfigReaction(previous);
    return gWritten;
}

TEST(GameIdentityKeys, SixKeysInOrder) {
    // The table starts empty because ApplyGameDefaults respects an encryption key that is already
    // set, so a value left by another test could change the outcome.
    TConfigTable::Instance().Clear();
    const std::vector<std::string> keys = KeysWrittenBy(&ApplyGameDefaults);
    // Comparing whole vectors pins the count and the order as well as the names: a seventh key, a
    // repeated one or two swapped ones fail here.
    EXPECT_EQ(keys, (std::vector<std::string>{"gamename", "publisher", "softwaretextureculling", "verbosedebug",
                                              "encryptionkey", "hvgamehandle"}));
    EXPECT_EQ(GetConfig("gamename").View(), "tarnwick-final");
    EXPECT_EQ(GetConfig("publisher").View(), "Halvane");
    EXPECT_EQ(GetConfig("hvgamehandle").View(), "tarnwick");
    TConfigTable::Instance().Clear();
}

TEST(GameIdentityKeys, ModeAndMedalKeys) {
    TConfigTable::Instance().Clear();
    // Registration runs alone, without ApplyGameDefaults before it, so the two keys expected below
    // are all that it writes by itself.
    const std::vector<std::string> keys = KeysWrittenBy(&RegisterModeAndMedal);
    EXPECT_EQ(keys, (std::vector<std::string>{"hvgamemodename1", "hvgamemedalname1"}));
    EXPECT_EQ(GetConfig("hvgamemodename1").View(), "tarnwick_story");
    EXPECT_EQ(GetConfig("hvgamemedalname1").View(), "tarnwick_award1");
    TConfigTable::Instance().Clear();
}

// The medal the hiscore service hears of is the one the game's ending awards.
TEST(GameIdentityKeys, TheMedalIsTheOneTheEndingAwards) {
    std::ifstream file(std::string(HV_SOURCE_DIR) + "/assets/ending/ending.ols");
    ASSERT_TRUE(file.is_open());
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A plain text search, not an XML parse: name has to be the first attribute, one space after
    // the tag name and in double quotes, or the medal counts as absent.
    EXPECT_NE(text.find(std::string("<add_award name=\"") + kMedalName + "\""), std::string::npos);
}

std::vector<std::string> gOpened;
// Takes the place of the real URL spawner, so no browser starts. Answering true reports the open
// as a success to the caller.
bool RecordOpen(const TString&, const TString& url) {
    gOpened.emplace_back(url.View());
    return true;
}

// Shutdown and framework tests on a running application with two small string tables of their own.
// SetUp swaps the URL spawner for the recorder; TearDown undoes the spawner, the prerelease flag
// and the framework's window, time and exit state before the base class takes the application
// down.
class GameShutdown : public orvel::test::FrameworkAppTest {
protected:
    GameShutdown() : FrameworkAppTest("hv_gameentry_") {}
    void WriteAssets() override {
        WriteAsset("strings.xml",
                   "<?xml version=\"1.0\"?><Workbook xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">"
                   "<Worksheet><Table>" +
                       Row("windowtitle", "The Tarnwick Files") + Row("survey_url", "https://example.org/survey") +
                       Row("empty_url", "") + "</Table></Worksheet></Workbook>");
        // A table without a windowtitle row, for the title's fallback case.
        WriteAsset("other.xml",
                   "<?xml version=\"1.0\"?><Workbook xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">"
                   "<Worksheet><Table>" +
                       Row("other", "text") + "</Table></Worksheet></Workbook>");
    }
    // One label and text pair as a spreadsheet row. Both go in unescaped, so neither may hold
    // XML's special characters such as & or <.
    static std::string Row(const char* label, const char* text) {
        return std::string("<Row><Cell><Data ss:Type=\"String\">") + label +
               "</Data></Cell><Cell><Data ss:Type=\"String\">" + text + "</Data></Cell></Row>";
    }
    void SetUp() override {
        FrameworkAppTest::SetUp();
        previousSpawner_ = SetUrlSpawner(&RecordOpen);
        gOpened.clear();
    }
    void TearDown() override {
        SetUrlSpawner(previousSpawner_);
        SetConfig("prerelease", "0");
        orvel::SetFrameworkExiting(false);
        orvel::SetFrameworkTimeSource(nullptr);
        orvel::ResetWindowState();
        orvel::SetFrameworkWindowCreated(false);
        FrameworkAppTest::TearDown();
    }
    TUrlSpawner previousSpawner_ = nullptr;
};

TEST_F(GameShutdown, TheExitSurveyOpensOnlyAGivenUrl) {
    struct Case {
        const char* prerelease;
        const char* surveyLabel;  // the label exit_survey_url stands for here
        size_t opened;
    };
    // The survey label is the engine's own "exit_survey_url": each case maps it through %label%.
    const Case cases[] = {
        {"1", nullptr, 0},  // missing: the engine's "#####"
        {"0", "survey_url", 0},
        {"1", "empty_url", 0},
        {"1", "survey_url", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prerelease) + " " + (c.surveyLabel ? c.surveyLabel : "(missing)"));
        gOpened.clear();
        SetConfig("prerelease", c.prerelease);
        if (c.surveyLabel != nullptr) {
            const std::string doc =
                "<?xml version=\"1.0\"?><Workbook xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">"
                "<Worksheet><Table>" +
                Row("exit_survey_url", (std::string("%") + c.surveyLabel + "%").c_str()) +
                "</Table></Worksheet></Workbook>";
            // Adds to the strings already loaded instead of replacing them, so that %survey_url%
            // still finds its row from strings.xml.
            app_->GetStringTable()->AddBytes(doc.data(), doc.size(), TString("survey"));
        }
        orvel::RunExitSurvey();
        EXPECT_EQ(gOpened.size(), c.opened);
        if (c.opened == 1) {
            EXPECT_EQ(gOpened[0], "https://example.org/survey");
        }
    }
}

TEST_F(GameShutdown, TheWindowTitleComesFromTheStringsOrIsTheGameName) {
    orvel::ApplyWindowTitle(kGameName);
    EXPECT_EQ(GetConfig("windowtitle").View(), "The Tarnwick Files");
    // Load replaces the earlier strings, so the title from strings.xml is gone and the second call
    // has to fall back to kGameName, overwriting the title set before.
    ASSERT_TRUE(app_->GetStringTable()->Load(TString("other.xml")));  // no windowtitle
    orvel::ApplyWindowTitle(kGameName);
    EXPECT_EQ(GetConfig("windowtitle").View(), kGameName);
}

TEST_F(GameShutdown, MedalsMatchByModeBinding) {
    orvel::StartFramework("scripts/none.lua");
    // The order matters: this medal is awarded before any mode is set and with false, so it is
    // kept without a mode. The next one is awarded with true once tarnwick_story is the mode, and
    // is bound to it.
    orvel::AwardMedal("tarnwick_award1", false);
    orvel::SetGameMode("tarnwick_story");
    orvel::AwardMedal("tarnwick_finale", true);
    EXPECT_EQ(orvel::GetGameMode(), TString("tarnwick_story"));
    struct Case {
        const char* name;
        const char* mode;
        bool has;
    };
    // An empty mode is no wildcard: it finds the unbound award1 but not the bound finale. Nor does
    // a named mode find an unbound medal, and tarnwick_speedrun, never awarded, is not found.
    const Case cases[] = {
        {"tarnwick_award1", "", true},
        {"tarnwick_award1", "tarnwick_story", false},
        {"tarnwick_finale", "", false},
        {"tarnwick_finale", "tarnwick_story", true},
        {"tarnwick_finale", "other_mode", false},
        {"tarnwick_speedrun", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(orvel::HasMedal(c.name, c.mode), c.has) << c.name << " " << c.mode;
    orvel::StopFramework();
}

}  // namespace
}  // namespace hvgame
