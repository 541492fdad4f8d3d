// The online bridge actions on the program's game-state store with the
// metrics recorder (glimmet on), and the play-time metrics start.
#include "framework/online/bridgeactions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../actions/refscene.h"
#include "../actions/testactions.h"
#include "../core/frameworkapp.h"
#include "engine/foundation/config.h"
#include "engine/online/flashhost.h"
#include "engine/online/gamestate.h"
#include "framework/actions/actionlist.h"
#include "framework/core/frameworkstate.h"
#include "framework/game/gameentry.h"
#include "framework/game/metrictables.h"
#include "framework/game/orvelwindow.h"
#include "framework/scene/pointer.h"

namespace orvel {
namespace {

using CV50::TString;

// Fixture that plays XML action lists against the live store and checks what they leave in three
// places: store keys, the trace of the test actions, and metrics.txt in the test's folder. Derived
// fixtures vary glimmet_ and crossSell_ to change the set-up.
class BridgeTest : public test::FrameworkAppTest {
protected:
    BridgeTest() : FrameworkAppTest("hv_bridge_") {}
    // Reads glimmet_ and crossSell_, so a derived fixture has to assign both before it calls this.
    // The cross-sell layout is written only on request, because its presence is what
    // if_has_cross_sell branches on.
    void WriteAssets() override {
        CV50::SetConfig(TString("glimmet"), TString(glimmet_));
        if (crossSell_) WriteAsset("xsell/xsell.lua", "-- layout\n");
        WriteAsset("scripts/empty.lua", "-- no window\n");
    }
    void SetUp() override {
        FrameworkAppTest::SetUp();
        // Runs and trace text are global to the process, so leftovers from another test would show
        // up in this one's first trace.
        StopAllActionRuns();
        TestTrace().clear();
        store_ = CV50::TGameState::GetInstance();
        ASSERT_NE(store_, nullptr);
        // The same folder that MetricsFile() reads, so recorded events can be checked there and go
        // with the test's other files.
        store_->SetState(TString("userdatadir"), TString(folder_.string().c_str()));
    }
    // Stops the runs before clearing the trace, since a stopped wait writes "stop:" text of its
    // own. The metric tables, the movie playback and the two config values outlive the
    // application, so each is put back here; otherwise the next test would inherit them.
    void TearDown() override {
        StopAllActionRuns();
        TestTrace().clear();
        EXPECT_EQ(LiveActionRunCount(), 0u);
        corvane::SetMetricTablesForTest({});
        CV50::TFlashHost::SetTestPlayback(-1);
        FrameworkAppTest::TearDown();
        CV50::SetConfig(TString("glimmet"), TString(""));
        CV50::SetConfig(TString("version"), TString(""));
    }
    // Copies the text out, so the result does not depend on later changes to the store. An absent
    // key reads as "", which a test cannot tell from a key set to "".
    std::string Get(const char* key) { return std::string(store_->GetState(TString(key)).View()); }
    void Set(const char* key, const char* value) { store_->SetState(TString(key), TString(value)); }
    // The trace of a Run, then of each of `updates` updates, joined with " | ".
    static std::string Play(const std::string& xml, int updates = 0, Context context = Context()) {
        ActionList::Run(TestList(xml), context);
        std::string trace = TakeTestTrace();
        for (int i = 0; i < updates; ++i) {
            UpdateActionRuns();
            // The separator is added even when an update traces nothing, so the position of a word
            // tells its update: "c |  |  | done | " is c in the Run, two silent updates, done in
            // the third and a silent fourth.
            trace += " | " + TakeTestTrace();
        }
        return trace;
    }
    std::string MetricsFile() const {
        // Binary mode keeps "\r\n" as it was written, which the event test checks. A file that
        // does not exist gives "", so an empty result also stands for nothing recorded.
        std::ifstream in(folder_ / "metrics.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    const char* glimmet_ = "1";
    bool crossSell_ = false;
    CV50::TGameState* store_ = nullptr;
};

TEST_F(BridgeTest, IncrementCountsFromAnAbsentKey) {
    Play(R"(<l><increment_glimmet_value name="RoomVisits"/></l>)");
    EXPECT_EQ(Get("RoomVisits"), "1");
    // This is a newly parsed list, so the 2 below can come only from the count kept in the store,
    // not from the first action object.
    Play(R"(<l><increment_glimmet_value name="RoomVisits"/></l>)");
    EXPECT_EQ(Get("RoomVisits"), "2");
}

// One list serves every layer it runs for: the key is the run's layer's.
TEST_F(BridgeTest, LayerKeysResolvePerRun) {
    const SharedPtr<ActionList> list = TestList(R"(<l><increment_glimmet_value name="(layer)_visits"/></l>)");
    RefLayer* room = BuildLayer("room");
    RefLayer* hall = BuildLayer("hall");
    // Room runs on both sides of hall, so a key remembered from an earlier run would give wrong
    // counts; the right ones are 2 for room and 1 for hall.
    for (Layer* layer : {static_cast<Layer*>(room), static_cast<Layer*>(hall), static_cast<Layer*>(room)})
        ActionList::Run(list, Context(layer, nullptr));
    EXPECT_EQ(Get("room_visits"), "2");
    EXPECT_EQ(Get("hall_visits"), "1");
    EXPECT_EQ(Get("(layer)_visits"), "");
    // The layers belong to the test and are deleted only after the last run that has one in its
    // context.
    delete room;
    delete hall;
}

TEST_F(BridgeTest, EnumerationsStoreOnlyWhatTheTableMaps) {
    Play(R"(<l><set_glimmet_enum name="Mode" value="easy"/></l>)");
    EXPECT_EQ(Get("Mode"), "");
    corvane::MetricTables tables;
    // The first "easy" is the value a play-time start sets; the pairs map a list's value to the
    // text stored, so "hard" is stored as "Expert".
    tables.enumerations["Mode"] = {"easy", {{"easy", "Casual"}, {"hard", "Expert"}}};
    corvane::SetMetricTablesForTest(tables);
    Play(R"(<l><set_glimmet_enum name="Mode" value="hard"/></l>)");
    EXPECT_EQ(Get("Mode"), "Expert");
    Play(R"(<l><set_glimmet_enum name="Mode" value="nightmare"/></l>)");  // an unmapped value keeps the text
    EXPECT_EQ(Get("Mode"), "Expert");
    Play(R"(<l><set_glimmet_enum name="Level" value="one"/></l>)");  // no such enumeration
    EXPECT_EQ(Get("Level"), "");
    EXPECT_EQ(LogCount("set_glimmet_enum"), 0);
}

TEST_F(BridgeTest, EventsRecordThePointerAndSendTheirBlock) {
    // This run's context has no pointer, so neither coordinate key is written.
    Play(R"(<l><record_glimmet_event name="key_taken"/></l>)");
    EXPECT_EQ(Get("XCoordinate"), "");
    EXPECT_EQ(Get("YCoordinate"), "");

    Pointer pointer;
    pointer.OnMouseMove(300, 200);
    const Context context(nullptr, nullptr, &pointer);
    // The coordinates are stored even when no table describes the event; only the line in the
    // metrics file needs the table entry.
    Play(R"(<l><record_glimmet_event name="key_taken"/></l>)", 0, context);  // no such event
    EXPECT_EQ(Get("XCoordinate"), "300");
    EXPECT_EQ(Get("YCoordinate"), "200");
    EXPECT_EQ(MetricsFile(), "");
    // Nothing fills the tables here: an event without one is no mistake of the game's and logs nothing.
    EXPECT_EQ(LogCount("record_glimmet_event"), 0);

    corvane::MetricTables tables;
    // The block has a literal column and one read from the store when the event is recorded. With
    // RoomVisits at 4 the line ends in "found" in quotes, then a bare 4.
    tables.events["key_taken"] = {"status", {{"value", "found"}, {"state", "RoomVisits"}}};
    corvane::SetMetricTablesForTest(tables);
    Set("RoomVisits", "4");
    Play(R"(<l><record_glimmet_event name="key_taken"/></l>)", 0, context);
    const std::string file = MetricsFile();
    ASSERT_EQ(file.find("key_taken,"), 0u) << file;
    EXPECT_NE(file.find(",\"found\",4\r\n"), std::string::npos) << file;
    // The first line end sits in the file's last two characters, so there is exactly one line: the
    // two earlier recordings without a table left nothing behind.
    EXPECT_EQ(file.find("\r\n"), file.size() - 2) << "one line: " << file;
}

TEST_F(BridgeTest, PlayTimeMetricsStartTheScreenTimer) {
    CV50::SetConfig(TString("version"), TString("1.2.3"));
    Set("ScreenName", "title");
    corvane::StartPlayTimeMetrics();
    EXPECT_EQ(Get("ScreenName"), "");
    EXPECT_EQ(Get("LastScreen"), "");
    EXPECT_EQ(Get("ScreenPlayTime"), "1");
    EXPECT_EQ(Get("VersionNumber"), "1.2.3");
    // Taken as a base, so the test does not rely on the timer reading 0 here. The "elapsed-time "
    // prefix reads the running timer in milliseconds: advancing the clock by 2500 adds exactly
    // 2500.
    const int before = std::stoi(Get("elapsed-time ScreenPlayTime"));
    backend_.AdvanceTime(2500);
    EXPECT_EQ(std::stoi(Get("elapsed-time ScreenPlayTime")), before + 2500);

    CV50::SetConfig(TString("version"), TString(""));
    corvane::MetricTables tables;
    tables.counters = {"Hints"};
    tables.enumerations["Mode"] = {"easy", {{"easy", "Casual"}}};
    corvane::SetMetricTablesForTest(tables);
    // A leftover count shows that the start resets a listed counter to 0 instead of only creating
    // missing ones. Likewise Mode gets the mapped text of its default, and the now empty version
    // replaces the earlier "1.2.3".
    Set("Hints", "7");
    corvane::StartPlayTimeMetrics();
    EXPECT_EQ(Get("Hints"), "0");
    EXPECT_EQ(Get("Mode"), "Casual");
    EXPECT_EQ(Get("VersionNumber"), "");
}

// Notes the hiscore service in use each time the play-time start sets its
// timer going. The store owns it until the test's store goes.
class HiscoresAtPlayTimeStart : public CV50::TGameStateHandler {
public:
    // Counts only the change to "1", so the test can set the key to "" between start-ups without
    // adding an entry. Returning false lets the value be stored all the same, as the later reads
    // of ScreenPlayTime show.
    bool OnSetState(const TString& key, const TString& value) override {
        if (key == TString("ScreenPlayTime") && value == TString("1")) seen.push_back(GetHiscores());
        return false;
    }
    // Kept for comparing addresses only; a service noted here may be gone by the time the test
    // looks, so do not dereference the entries.
    std::vector<CV50::THvHiscores*> seen;
};

// The start-up runs the play-time start before it makes the hiscore service:
// the service in use after the start-up is not the one the start saw (that is
// null, or an earlier start-up's).
TEST_F(BridgeTest, ThePlayTimeStartRunsBeforeTheHiscoreServiceIsMade) {
    auto* watch = new HiscoresAtPlayTimeStart;
    CV50::TGameState::AddHandler(watch);
    CV50::THvHiscores* before = GetHiscores();
    StartFramework("scripts/empty.lua");
    ASSERT_EQ(watch->seen.size(), 1u);
    EXPECT_EQ(watch->seen[0], before);
    ASSERT_NE(GetHiscores(), nullptr);
    EXPECT_NE(GetHiscores(), watch->seen[0]);
    EXPECT_EQ(Get("ScreenPlayTime"), "1");

    // A second start-up starts the metrics again, before its own service too.
    StopFramework();
    // Read after the stop, so it is exactly what the second start-up finds in place. Emptying
    // ScreenPlayTime next makes sure that the "1" read afterwards comes from that second start.
    CV50::THvHiscores* first = GetHiscores();
    Set("ScreenPlayTime", "");
    StartFramework("scripts/empty.lua");
    EXPECT_EQ(Get("ScreenPlayTime"), "1");
    ASSERT_EQ(watch->seen.size(), 2u);
    EXPECT_EQ(watch->seen[1], first);
    EXPECT_NE(GetHiscores(), first);
    StopFramework();
    // The exit flag, time source and window state are globals set back by hand, so that later
    // tests do not begin with what these start-ups left.
    SetFrameworkExiting(false);
    SetFrameworkTimeSource(nullptr);
    ResetWindowState();
    SetFrameworkWindowCreated(false);
}

struct BranchCase {
    const char* name;
    const char* glimmet;
    bool crossSell;
    const char* xml;
    int updates;
    const char* trace;
};
// GoogleTest finds this by argument type and prints the case's name in its messages instead of the
// struct's raw bytes.
void PrintTo(const BranchCase& c, std::ostream* os) { *os << c.name; }

// The traces have the form Play() returns. A wait with count 2 is polled in the Run and in two
// updates, and the list goes on within that second update: "w | w | w c | ", the third update
// being silent.
const BranchCase kBranchCases[] = {
    {"glimmet on: plain children", "1", false,
     R"(<l><if_glimmet><test_trace id="t"/></if_glimmet><test_trace id="c"/></l>)", 0, "t c"},
    {"glimmet off: plain children skipped", "0", false,
     R"(<l><if_glimmet><test_trace id="t"/></if_glimmet><test_trace id="c"/></l>)", 0, "c"},
    {"glimmet off: the false branch", "0", false,
     R"(<l><if_glimmet><true><test_trace id="t"/></true><false><test_trace id="f"/></false></if_glimmet></l>)", 0, "f"},
    {"glimmet on: a waiting branch waits", "1", false,
     R"(<l><if_glimmet><test_wait id="w" count="2"/></if_glimmet><test_trace id="c"/></l>)", 3, "w | w | w c | "},
    {"cross-sell script: the true branch", "0", true,
     R"(<l><if_has_cross_sell><test_trace id="t"/></if_has_cross_sell><test_trace id="c"/></l>)", 0, "t c"},
    {"no cross-sell script: the false branch", "0", false,
     R"(<l><if_has_cross_sell><true><test_trace id="t"/></true><false><test_trace id="f"/></false></if_has_cross_sell></l>)",
     0, "f"},
};

class BranchCases : public BridgeTest, public ::testing::WithParamInterface<BranchCase> {
protected:
    void WriteAssets() override {
        // Assigned before the base call, which turns both fields into the config value and the
        // asset file.
        glimmet_ = GetParam().glimmet;
        crossSell_ = GetParam().crossSell;
        BridgeTest::WriteAssets();
    }
};

TEST_P(BranchCases, RunTheRightBranch) { EXPECT_EQ(Play(GetParam().xml, GetParam().updates), GetParam().trace); }

INSTANTIATE_TEST_SUITE_P(Bridge, BranchCases, ::testing::ValuesIn(kBranchCases));

TEST_F(BridgeTest, StoppingAConditionalStopsItsBranch) {
    // A count of -1 keeps the wait going, so the branch is still running when everything is
    // stopped. The "stop:w" below shows that the stop reaches an action nested inside the
    // conditional.
    EXPECT_EQ(Play(R"(<l><if_glimmet><test_wait id="w" count="-1"/></if_glimmet></l>)", 1), "w | w");
    StopAllActionRuns();
    EXPECT_EQ(TakeTestTrace(), "stop:w");
}

TEST(BridgeRegistration, SevenElements) {
    for (const char* name : {"increment_glimmet_value", "set_glimmet_enum", "record_glimmet_event", "if_glimmet",
                             "if_has_cross_sell", "show_cross_sell", "play_swf"}) {
        EXPECT_EQ(ActionFactoryTable().count(name), 1u) << name;
    }
}

TEST_F(BridgeTest, ConditionalsAreConditionals) {
    for (const char* xml : {"<if_glimmet/>", "<if_has_cross_sell/>"}) {
        // The caller owns the action and deletes it. An element without children still has to
        // build one.
        Action* action = MakeTestAction(xml);
        EXPECT_NE(dynamic_cast<actions::Conditional*>(action), nullptr) << xml;
        delete action;
    }
}

struct MovieCase {
    const char* name;
    int polls;  // the test playback; -1: the platform's failing start
    const char* xml;
    int updates;
    const char* trace;
};
void PrintTo(const MovieCase& c, std::ostream* os) { *os << c.name; }

// With a playback of n polls the complete list runs in update n + 1: 2 polls end in the third
// update, 0 polls in the first, never in the Run itself. A failed start runs its failed list
// within the Run. Waiting only decides whether "c" comes before or after that end.
const MovieCase kMovieCases[] = {
    {"a failed start runs failed and goes on", -1,
     R"(<l><play_swf name="ending.swf" wait="1"><complete><test_trace id="done"/></complete>)"
     R"(<failed><test_trace id="failed"/></failed></play_swf><test_trace id="c"/></l>)",
     1, "failed c | "},
    {"no wait: detached, the list goes on", 2,
     R"(<l><play_swf name="m.swf"><complete><test_trace id="done"/></complete></play_swf><test_trace id="c"/></l>)", 4,
     "c |  |  | done | "},
    {"wait 1: waits until the last poll", 2,
     R"(<l><play_swf name="m.swf" wait="1"><complete><test_trace id="done"/></complete></play_swf>)"
     R"(<test_trace id="c"/></l>)",
     4, " |  |  | done c | "},
    {"wait 0: detached", 0,
     R"(<l><play_swf name="m.swf" wait="0"><test_trace id="done"/></play_swf><test_trace id="c"/></l>)", 2,
     "c | done | "},
    {"unnamed children are the complete list", 0,
     R"(<l><play_swf name="m.swf" wait="1"><test_trace id="a"/><test_trace id="b"/></play_swf></l>)", 1, " | a b"},
    {"beside a failed child unnamed children are no list", 0,
     R"(<l><play_swf name="m.swf" wait="1"><test_trace id="a"/><failed><test_trace id="f"/></failed></play_swf>)"
     R"(<test_trace id="c"/></l>)",
     1, " | c"},
};

class MovieCases : public BridgeTest, public ::testing::WithParamInterface<MovieCase> {};

TEST_P(MovieCases, RunTheirLists) {
    // Has to come before Play(), because running the list is what starts the movie. TearDown()
    // returns it to the failing start.
    CV50::TFlashHost::SetTestPlayback(GetParam().polls);
    EXPECT_EQ(Play(GetParam().xml, GetParam().updates), GetParam().trace);
    EXPECT_EQ(LiveActionRunCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Bridge, MovieCases, ::testing::ValuesIn(kMovieCases));

TEST_F(BridgeTest, PlatformMoviesFailWithOneLine) {
    // No playback is set, so the start fails. Play() makes no updates here, which shows that the
    // failed list runs at once even for a movie nobody waits for.
    EXPECT_EQ(Play(R"(<l><play_swf name="ending.swf"><failed><test_trace id="f"/></failed></play_swf></l>)"), "f");
    EXPECT_EQ(LogCount("movie ending.swf is unavailable"), 1);
}

TEST_F(BridgeTest, AStoppedMovieStopsOnceAndRunsNoList) {
    for (const char* wait : {"0", "1"}) {
        // Far more polls than the two updates below, so the movie is still playing when it is
        // stopped. The stop count is expected to be 0 again in the second round.
        CV50::TFlashHost::SetTestPlayback(100);
        const std::string xml = std::string(R"(<l><play_swf name="m.swf" wait=")") + wait +
                                R"("><complete><test_trace id="done"/></complete></play_swf></l>)";
        Play(xml, 2);
        EXPECT_EQ(CV50::TFlashHost::GetTestStopCount(), 0) << wait;
        StopAllActionRuns();
        // One more update after the stop would bring out a second stop or a late complete list.
        UpdateActionRuns();
        EXPECT_EQ(CV50::TFlashHost::GetTestStopCount(), 1) << wait;
        EXPECT_EQ(TakeTestTrace(), "") << wait;
    }
}

// Without an application there is no store: the actions and the start log and do nothing.
TEST(BridgeNoStore, ActionsDoNothing) {
    // The test means nothing if a store is left over from an earlier test, so it ends here in that
    // case.
    ASSERT_EQ(CV50::TGameState::GetInstance(), nullptr);
    Pointer pointer;
    const Context context(nullptr, nullptr, &pointer);
    // The context has a pointer, so the event action has coordinates to write and lacks only the
    // store. Run returns true when the list finishes without waiting.
    const bool ran = ActionList::Run(TestList(R"(<l><increment_glimmet_value name="a"/><set_glimmet_enum name="b"/>)"
                                              R"(<record_glimmet_event name="c"/><show_cross_sell/></l>)"),
                                     context);
    EXPECT_TRUE(ran);  // show_cross_sell without a window manager blocks nothing
    EXPECT_FALSE(IsInputBlocked());
    corvane::StartPlayTimeMetrics();
    // Neither the actions nor the metrics start may create a store as a side effect.
    EXPECT_EQ(CV50::TGameState::GetInstance(), nullptr);
}

}  // namespace
}  // namespace orvel
