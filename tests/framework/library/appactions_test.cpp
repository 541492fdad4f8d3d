// The hook, action-set, sequence and application actions over a started
// framework: the game entry's start-up on the null backend with the recording
// device, a main script that makes the OrvelWindow, and frames made of the
// update and draw hooks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/app/devicecallbacks.h"
#include "engine/app/frameloop.h"
#include "engine/app/urlopener.h"
#include "engine/foundation/config.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/actionsequence.h"
#include "framework/actions/actionset.h"
#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"
#include "framework/game/gameentry.h"
#include "framework/game/orvelwindow.h"
#include "framework/core/sysconfig.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/crashrecord.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/pointer.h"
#include "framework/state/screen.h"
#include "framework/scene/sprite.h"
#include "framework/scene/stringsprite.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/core/frameworkapp.h"
#include "tests/framework/core/xmltestutil.h"

namespace orvel::test {
namespace {

// WriteAssets appends this to the main script, so running that script is what makes the window, at
// the same 1024 by 768 that SetUp gives the display mode.
constexpr char kOrvelWindow[] = "DoWindow { typename = \"OrvelWindow\", name = \"orvel\", w = 1024, h = 768 }\n";

// A function-local static, because RecordUrl is handed over as a plain function and has no fixture
// to write to. The list outlives each test, so SetUp empties it.
std::vector<std::string>& OpenedUrls() {
    static std::vector<std::string> urls;
    return urls;
}

// Takes the place of the URL spawner: the address is copied into the list, no browser is started,
// and true reports the launch as done.
bool RecordUrl(const CV50::TString&, const CV50::TString& url) {
    OpenedUrls().emplace_back(url.View());
    return true;
}

// SetUp starts the whole framework and leaves an empty screen in layer_, which is the default
// context of Run and the owner of what Declare, DeclareSet and NewString add. Actions run inside
// the Run call; anything deferred needs Frames, OrvelTick or a dispatch before it shows.
class AppActions : public FrameworkAppTest {
protected:
    AppActions() : FrameworkAppTest("hv_appactions_") {}

    void WriteAssets() override {
        WriteAsset("sysconfig.ogc", "<c/>");
        WriteAsset("scripts/orvel.lua", std::string("PushModal(\"Orvel\")\n") + kOrvelWindow);
        // 20 characters of prefix and 280 of filler make 300, more than the 255 that the open_url
        // test expects to be kept.
        WriteAsset("long.txt", "https://example.com/" + std::string(280, 'a'));
        WriteAsset("short.txt", "https://example.com/s");
        // The blank, tab and line end after the address are there to be trimmed by open_url.
        WriteAsset("crlf.txt", "https://example.com/line \t\r\n");
    }
    void SetUp() override {
        FrameworkAppTest::SetUp();
        // The frame loop's device over the null backend: the display-mode actions reach it.
        engine_ = std::make_unique<CV50::TFramework>(&backend_, platform_);
        engine_->SetCallbacks(CV50::EngineFrameworkCallbacks());
        app_->SetDisplayMode(1024, 768, false, false, 0);
        // A fatal failure in SetUp makes gtest skip the test body, but TearDown still runs, so
        // TearDown has to cope with a start-up that stopped here.
        ASSERT_TRUE(engine_->HasDevice());
        exits_ = 0;
        // Connected before the framework starts, so an exit event during start-up would be counted
        // too. The handler captures this, which is why TearDown disconnects it.
        exitCounter_ = EventConnection::Connect<EventExitArgListType>([this](const auto&) { ++exits_; });
        StartFramework("scripts/orvel.lua");
        layer_ = CreateScreen("hooks", false, true);
        // Drops whatever start-up and the new screen have traced, so each test compares only its
        // own output.
        TakeTestTrace();
        OpenedUrls().clear();
        // The spawner is process-wide; the previous one is kept so TearDown can put it back.
        previousSpawner_ = CV50::SetUrlSpawner(&RecordUrl);
    }
    // Undoes SetUp with the framework stopped before its global flags, time source and window
    // state are reset. The engine was built on backend_ and platform_, so it is destroyed before
    // the base fixture tears down.
    void TearDown() override {
        CV50::SetUrlSpawner(previousSpawner_);
        ClearAirTrafficCrash();
        StopFramework();
        SetFrameworkExiting(false);
        SetFrameworkTimeSource(nullptr);
        ResetWindowState();
        SetFrameworkWindowCreated(false);
        exitCounter_.Disconnect();
        engine_.reset();
        FrameworkAppTest::TearDown();
    }
    // One frame is an update of a sixtieth of a second followed by a draw, so the work of both
    // hooks is covered.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            UpdateApp(1.0f / 60.0f);
            DrawApp();
        }
    }
    // The wrapping root lets a test pass several sibling actions in one string. The result tells
    // whether the list finished within this call.
    bool Run(const std::string& xml, Context context) {
        return ActionList::Run(TestList("<l>" + xml + "</l>"), context);
    }
    // The context has a layer but no sprite, so actions here have to name the sprite they work on.
    bool Run(const std::string& xml) { return Run(xml, Context(layer_, nullptr)); }
    void Declare(const std::string& name, const std::string& xml) { layer_->SetActionList(name, TestList(xml)); }
    // The set is built before the XML documents are released, since root belongs to one of them.
    // The layer is given the same object that is returned, so tests can compare pointers.
    SharedPtr<ActionSet> DeclareSet(const std::string& name, const std::string& xml) {
        XmlNode* root = ParseText(xml);
        SharedPtr<ActionSet> set = ActionSet::Create(root, Context(layer_, nullptr));
        ReleaseAllXmlDocuments();
        layer_->DeclareActionSet(name, set);
        return set;
    }
    // Named before it joins the layer, because the actions find it as "text". The tests never
    // delete it once it has been appended.
    sprites::String* NewString() {
        auto* text = new sprites::String(layer_, nullptr, nullptr);
        text->SetName("text");
        layer_->AppendSprite(text);
        return text;
    }
    // Matches the start of each recorded call, so the arguments do not matter. The record also
    // holds earlier calls, so callers compare two readings instead of expecting a fixed number.
    int WindowModeCalls() {
        int n = 0;
        for (const std::string& call : backend_.Calls()) n += call.starts_with("SetWindowMode") ? 1 : 0;
        return n;
    }

    std::unique_ptr<CV50::TFramework> engine_;
    Screen* layer_ = nullptr;
    int exits_ = 0;
    EventConnection exitCounter_;
    CV50::TUrlSpawner previousSpawner_ = nullptr;
};

// ---- hooks, sets and sequences ------------------------------------------------------------------

TEST_F(AppActions, AHookWithoutKeepGoesAtTheNextTransitionAndOneWithKeepStays) {
    // The hook runs once before the transition in both rounds, which shows that it was stored;
    // only the run after the transition depends on keep. The second round leaves its hook in
    // place, and that is what the empty setter below has to clear.
    Declare("esc", R"(<l><test_trace id="escape"/></l>)");
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        Run(std::string(R"(<set_escape_actions action_list="esc" keep=")") + (keep ? "1" : "0") + "\"/>");
        RunEscapeActions();
        EXPECT_EQ(TakeTestTrace(), "escape");
        FireLayerTransition();
        RunEscapeActions();
        EXPECT_EQ(TakeTestTrace(), keep ? "escape" : "");
    }
    // An empty attribute clears the slot; a list that does not resolve stores none.
    Run("<set_escape_actions/>");
    EXPECT_FALSE(GetHookActions(HookKind::kEscape));
    const struct {
        const char* element;
        HookKind kind;
    } setters[] = {{"set_gain_focus_actions", HookKind::kGainFocus},
                   {"set_lost_focus_actions", HookKind::kLostFocus},
                   {"set_exit_request_actions", HookKind::kExitRequest},
                   {"set_escape_actions", HookKind::kEscape},
                   {"set_enter_actions", HookKind::kEnter},
                   {"set_missed_key_actions", HookKind::kMissedKey}};
    // Each slot is filled before the unresolvable name is set, so the null afterwards shows that
    // the old list was replaced and not merely that none was there.
    for (const auto& setter : setters) {
        Run(std::string("<") + setter.element + R"( action_list="esc" keep="1"/>)");
        EXPECT_EQ(GetHookActions(setter.kind).Get(), layer_->FindActionList("esc").Get()) << setter.element;
        Run(std::string("<") + setter.element + R"( action_list="nowhere" keep="1"/>)");
        EXPECT_FALSE(GetHookActions(setter.kind)) << setter.element;
    }
}

// The request made while suspended is only remembered. Setting a new exit list lifts the
// suspension but runs nothing yet; the next tick replays the request, and it is the list set last
// that runs.
TEST_F(AppActions, ASuspendedExitIsReplayedAtTheTickEndWithTheNewList) {
    Declare("old", R"(<l><test_trace id="old"/></l>)");
    Declare("new", R"(<l><test_trace id="new"/></l>)");
    Run(R"(<set_exit_request_actions action_list="old" keep="1"/><suspend_exit_request/>)");
    RequestExit();  // a window close
    // Two whole frames pass so that a request merely delayed by a tick would show up in the trace.
    Frames(2);
    EXPECT_EQ(TakeTestTrace(), "");
    EXPECT_TRUE(IsExitDeferred());
    Run(R"(<set_exit_request_actions action_list="new" keep="1"/>)");
    EXPECT_FALSE(IsExitSuspended());
    EXPECT_EQ(TakeTestTrace(), "");
    OrvelTick();
    EXPECT_EQ(TakeTestTrace(), "new");
    EXPECT_FALSE(IsExitDeferred());
    // With a list in the slot the exit event is not sent, even after further frames.
    Frames(2);
    EXPECT_EQ(exits_, 0);
}

// One action with both flags reaches the global table and the context's pointer, while its layer
// and sprite attributes have no effect. The x delimiter is needed because the text (layer)
// followed by a quote would end a plain raw string.
TEST_F(AppActions, SetActionSetGlobalAndPointerIgnoreLayerAndSprite) {
    SharedPtr<ActionSet> set =
        DeclareSet("s", R"(<set><e gesture="circle" cursor_mode="any"><test_trace id="circle"/></e></set>)");
    ASSERT_FALSE(GetPointers().empty());
    Pointer* pointer = GetPointers().front();
    Sprite* sprite = NewString();
    Run(R"x(<set_action_set global="1" pointer="1" layer="(layer)" sprite="text" action_set="s"/>)x",
        Context(layer_, nullptr, pointer));
    EXPECT_EQ(pointer->GetActionSet().Get(), set.Get());
    const TriggerTable& global = GetGlobalTriggerTable();
    // A new entry may sit in either the pending or the listening part, so the sum is checked: 1
    // after setting, 0 after clearing.
    EXPECT_EQ(global.GetPending().size() + global.GetListeners().size(), 1u);
    EXPECT_FALSE(layer_->GetActionSet());
    EXPECT_FALSE(sprite->GetActionSet());
    // Without those flags the layer, else the sprite; no action_set clears.
    Run(R"x(<set_action_set layer="(layer)" action_set="s"/><set_action_set sprite="text" action_set="s"/>)x");
    EXPECT_EQ(layer_->GetActionSet().Get(), set.Get());
    EXPECT_EQ(sprite->GetActionSet().Get(), set.Get());
    Run(R"x(<set_action_set layer="(layer)"/><set_action_set sprite="text"/>)x");
    EXPECT_FALSE(layer_->GetActionSet());
    EXPECT_FALSE(sprite->GetActionSet());
    Run(R"(<set_action_set pointer="1"/><set_action_set global="1"/>)", Context(layer_, nullptr, pointer));
    EXPECT_FALSE(pointer->GetActionSet());
    EXPECT_EQ(global.GetPending().size() + global.GetListeners().size(), 0u);
}

// The wait with count -1 keeps every started instance running, so the counts are not disturbed by
// one finishing. Starting "x" twice gives 1 instance, and "y" makes it 2.
TEST_F(AppActions, OneSequenceNameStartsOneInstance) {
    XmlNode* root = ParseText(R"(<action_sequence name="q"><s><test_wait id="w" count="-1"/></s></action_sequence>)");
    SharedPtr<ActionSequence> sequence = ActionSequence::Create(root, layer_);
    ReleaseAllXmlDocuments();
    layer_->DeclareActionSequence("q", sequence);
    Run(R"(<start_action_sequence sequence="q" name="x"/><start_action_sequence sequence="q" name="x"/>)");
    EXPECT_EQ(sequence->GetInstanceCount(), 1u);
    Run(R"(<start_action_sequence sequence="q" name="y"/>)");
    EXPECT_EQ(sequence->GetInstanceCount(), 2u);
    // The second stop names an unknown sequence, so "y" must keep running although its instance
    // name matches.
    Run(R"(<stop_action_sequence sequence="q" name="x"/><stop_action_sequence sequence="nowhere" name="y"/>)");
    EXPECT_FALSE(sequence->IsRunning("x"));
    EXPECT_TRUE(sequence->IsRunning("y"));
}

// ---- the application ----------------------------------------------------------------------------

TEST_F(AppActions, DisplayModeActionsSwitchOnlyWhenTheStateDiffers) {
    // Brings the window to a known state first; only the repeated call below is measured against
    // the record.
    Run("<set_windowed/>");
    ASSERT_FALSE(IsFullScreen());
    int calls = WindowModeCalls();
    Run("<set_windowed/>");
    EXPECT_EQ(WindowModeCalls(), calls);
    Run("<set_fullscreen/>");
    ASSERT_TRUE(IsFullScreen());
    EXPECT_GT(WindowModeCalls(), calls);
    calls = WindowModeCalls();
    Run("<set_fullscreen/>");
    EXPECT_EQ(WindowModeCalls(), calls);
    // A window that would not fit the desktop is refused: still full screen.
    backend_.SetWorkArea(CV50::sys::WorkArea{800, 600, 0, 0, 0});
    // The window needs 1024 by 768 and the work area now offers 800 by 600.
    Run("<set_windowed/>");
    EXPECT_TRUE(IsFullScreen());
    Run("<set_letterbox/>");
    EXPECT_TRUE(IsLetterbox());
    Run("<stretch_display/>");
    EXPECT_FALSE(IsLetterbox());
}

TEST_F(AppActions, SetGameModeReachesTheHiscoreObject) {
    ASSERT_NE(GetHiscores(), nullptr);
    Run(R"(<set_game_mode mode="expert"/>)");
    EXPECT_EQ(GetGameMode().View(), "expert");
    // The true argument ties the medal to the current mode, so it is found under "expert" and not
    // under the empty mode.
    AwardMedal(CV50::TString("gold"), true);
    EXPECT_TRUE(HasMedal(CV50::TString("gold"), CV50::TString("expert")));
    EXPECT_FALSE(HasMedal(CV50::TString("gold"), CV50::TString("")));
}

// add_award reports the medal; if_has_award tests it with or without a game mode.
TEST_F(AppActions, AwardsAndTheirMode) {
    ASSERT_NE(GetHiscores(), nullptr);
    Run(R"(<set_game_mode mode="expert"/><add_award name="bound" mode_specific="1"/><add_award name="plain"/>)");
    struct Case {
        const char* condition;
        const char* branch;
    };
    // A medal bound to a mode is found only when that mode is asked for, and "(current)" resolves
    // to "expert" as set above. A plain medal is found only when no mode is given.
    const Case cases[] = {
        {R"(<if_has_award award="bound" mode="expert">)", "t"},
        {R"x(<if_has_award award="bound" mode="(current)">)x", "t"},
        {R"(<if_has_award award="bound">)", "f"},
        {R"(<if_has_award award="bound" mode="easy">)", "f"},
        {R"(<if_has_award award="plain">)", "t"},
        {R"(<if_has_award award="plain" mode="expert">)", "f"},
        {R"(<if_has_award award="never">)", "f"},
    };
    for (const Case& c : cases) {
        // Each condition is just an opening tag; the two branches and the closing tag are added
        // here.
        Run(std::string(c.condition) +
            R"(<true><test_trace id="t"/></true><false><test_trace id="f"/></false></if_has_award>)");
        EXPECT_EQ(TakeTestTrace(), c.branch) << c.condition;
    }
}

TEST_F(AppActions, TheVersionTextFollowsThePrefix) {
    sprites::String* text = NewString();
    text->SetBaseText(u"Version ");
    CV50::SetConfig(CV50::TString("version"), CV50::TString(""));
    Run(R"(<set_version_string string="text"/>)");
    EXPECT_EQ(text->GetTrailingText(), u"");
    EXPECT_FALSE(text->IsKeyTextShown());
    CV50::SetConfig(CV50::TString("version"), CV50::TString("1.2.3"));
    Run(R"(<set_version_string string="text"/>)");
    EXPECT_EQ(text->GetTrailingText(), u"1.2.3");
    // The setting outlives the fixture, so it is emptied again for the tests that follow.
    CV50::SetConfig(CV50::TString("version"), CV50::TString(""));
}

// Before a crash the text reports normal operation. The wall's name as second party gives the
// sentence about the wall, and the second collision leaves the recorded one unchanged. TearDown
// clears the record.
TEST_F(AppActions, TheCrashStatusNamesBothPlanesOrTheWall) {
    sprites::String* text = NewString();
    text->SetBaseText(u"Status: ");
    Run(R"(<set_crash_status string="text"/>)");
    EXPECT_EQ(text->GetTrailingText(), u"All Systems Nominal");
    EXPECT_FALSE(text->IsKeyTextShown());
    RecordAirTrafficCrash("AB12", kCrashWallName);
    RecordAirTrafficCrash("CD34", "EF56");  // only the first collision counts
    Run(R"(<set_crash_status string="text"/>)");
    EXPECT_EQ(text->GetTrailingText(), u"AB12 has collided with the wall");
}

TEST_F(AppActions, OpenUrlTakesTheUrlOrTheFileText) {
    Run(R"(<open_url url="https://example.com/u" filename="short.txt"/>)");
    Run(R"(<open_url filename="long.txt"/>)");
    Run(R"(<open_url filename="short.txt"/>)");
    Run(R"(<open_url filename="crlf.txt"/>)");
    Run(R"(<open_url url="file:///etc/passwd"/><open_url url="javascript:x"/>)");
    // Six requests reach only four spawns: the file and javascript addresses are refused before
    // the spawner. The first shows that url wins over filename. The assertion also keeps the
    // indexing below within range.
    ASSERT_EQ(OpenedUrls().size(), 4u);
    EXPECT_EQ(OpenedUrls()[0], "https://example.com/u");
    // 255 characters remain, that is the 20 of the prefix and 235 of the filler.
    EXPECT_EQ(OpenedUrls()[1], ("https://example.com/" + std::string(280, 'a')).substr(0, 255));
    EXPECT_EQ(OpenedUrls()[2], "https://example.com/s");
    EXPECT_EQ(OpenedUrls()[3], "https://example.com/line");
    EXPECT_EQ(LogCount("OpenUrl refused (not an http or https address): file:///etc/passwd"), 1);
    EXPECT_EQ(LogCount("OpenUrl refused (not an http or https address): javascript:x"), 1);
}

// The last argument of PinFlipbook is the lock, the only difference between the two objects before
// the purge.
TEST_F(AppActions, PurgeObjectCacheKeepsLockedObjects) {
    PinFlipbook("flipbooks", "locked", true);
    PinFlipbook("flipbooks", "loose", false);
    Run("<purge_object_cache/>");
    EXPECT_TRUE(GetFlipbook("flipbooks", "locked", true));
    EXPECT_FALSE(GetFlipbook("flipbooks", "loose", true));
}

TEST_F(AppActions, SetWindowSizeOnlyPosts) {
    int posted = 0;
    // Counts only events carrying exactly 640 by 480, so a final 1 proves both a single delivery
    // and the right values.
    EventConnection seen = EventConnection::Connect<EventSetWindowedSizeArgListType>(
        [&](const EventSetWindowedSizeArgListType& a) { posted += a.width == 640 && a.height == 480 ? 1 : 0; });
    Run(R"(<set_window_size width="640" height="480"/>)");
    EXPECT_EQ(posted, 0);
    Dispatcher::Instance().ProcessQueue();
    EXPECT_EQ(posted, 1);
}

}  // namespace
}  // namespace orvel::test
