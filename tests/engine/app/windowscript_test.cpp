/*
 * Checks the Lua window script by running small chunks in it and reading back the globals they
 * set. A chunk that returns a function starts it as the script's coroutine, which runs up to its
 * first wait; a chunk given during a wait is injected into the waiting script as a command. The
 * tests then wake the coroutine with posted messages, mouse events or passes of Update, moving the
 * backend's time by hand where a time-out matters. Globals last for the whole test, so later steps
 * build on names set earlier. Only the asset list test sleeps in real time, since it has to wait
 * for the loader thread.
 */
#include "engine/app/windowscript.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/application.h"
#include "engine/app/assetlistloader.h"
#include "engine/app/button.h"
#include "engine/app/engineevent.h"
#include "engine/app/message.h"
#include "engine/app/modalwindow.h"
#include "engine/app/platformdata.h"
#include "engine/sound/out/nullsoundout.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundmanagerdata.h"
#include "engine/online/gamestate.h"
#include "engine/sys/nullbackend.h"
#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/file.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "tests/engine/app/nullapp.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// A null-backend application with a root modal window and its window script.
class TWindowScriptTest : public TNullScriptAppTest {
protected:
    TWindowScriptTest() : TNullScriptAppTest("hvwscript_test_") {}

    void SetUp() override {
        // A fatal failure inside a helper returns only from that helper. The macro makes SetUp
        // return too, before the script is used.
        ASSERT_NO_FATAL_FAILURE(StartWithRoot());
        // Dialog "files" are Lua here: ReadFile runs the global of that name.
        Lua("function ReadFile(f) _G[f]() end");
    }

    // Runs a chunk (while the coroutine waits, it is injected as a command).
    void Lua(const std::string& code) { EXPECT_EQ(script_->DoLuaString(code.c_str()), 0) << code; }
    // Starts the body as the script's coroutine; it runs up to its first wait.
    void Start(const std::string& body) { Lua("return function() " + body + " end"); }
    // Waits on time or on a closing dialog end during these passes, not at the moment the time is
    // advanced or the dialog is popped.
    void Pump(int turns = 3) {
        for (int i = 0; i < turns; ++i) manager_->Update(0);
    }
    // The message has no target and ends up at the script. A waiting coroutine has already run on
    // when this returns, so no Pump is needed before checking.
    void Post(int32_t type, const char* name) {
        manager_->PostMessage(new TMessage(type, TString(name)));
        manager_->ProcessMessages();
    }
    void Send(int32_t type, int32_t x, int32_t y) {
        EngineEvent event;
        event.type = type;
        event.x = x;
        event.y = y;
        manager_->HandleEvent(&event);
    }
    // The script is waiting when its current state is a coroutine, not the main state L_, and that
    // coroutine is suspended in a yield.
    bool IsWaiting() const {
        lua_State* L = script_->GetLuaState();
        return L != L_ && lua_status(L) == LUA_YIELD;
    }
};

TEST_F(TWindowScriptTest, DoModalAnswersTheValueGivenToCloseWindow) {
    Lua("function dialog() MakeDialog { Window { name = 'panel', w = 10, h = 10 } } end");
    // A number, a string and no value at all; tostring on the Lua side lets one text comparison
    // serve all three.
    struct Case {
        const char* close;
        const char* expected;  // as tostring shows it
    } cases[] = {{"CloseWindow(42)", "42"}, {"CloseWindow('yes')", "yes"}, {"CloseWindow()", "nil"}};
    for (const Case& c : cases) {
        // Reset in each round, or the true left by the round before would hide a DoModal that
        // never returned.
        Lua("done = false");
        Start("local r = DoModal('dialog'); result = tostring(r); done = true");
        ASSERT_TRUE(IsWaiting()) << c.close;
        TModalWindow* dialog = manager_->GetTopModal();
        ASSERT_NE(dialog, root_);
        EXPECT_EQ(dialog->GetName(), TString("dialog"));
        EXPECT_NE(dialog->FindByName(TString("panel")), nullptr);
        EXPECT_EQ(Num("gDialogWidth"), 10);

        Lua(c.close);  // injected: runs inside the waiting script
        Pump();
        EXPECT_TRUE(Bool("done")) << c.close;
        EXPECT_EQ(Str("result"), c.expected);
        EXPECT_EQ(manager_->GetTopModal(), root_);
        // The global is nil again after each dialog, so the last case, which passes no value,
        // cannot pick up the 'yes' of the round before.
        EXPECT_EQ(Type("gReturnValue"), LUA_TNIL);
    }
}

TEST_F(TWindowScriptTest, WaitForMessageTakesQueuedMessagesNewestFirst) {
    // Nobody waits: both are queued.
    Post(kUserMessageBase, "first");
    // The script starts with first and second in the queue. Its first wait takes second, the next
    // takes first, and the third finds the queue empty and suspends until "third" is posted.
    Post(kUserMessageBase + 1, "second");
    Start("a = WaitForMessage().name; b = WaitForMessage().name; c = WaitForMessage().name");
    EXPECT_EQ(Str("a"), "second");
    EXPECT_EQ(Str("b"), "first");
    ASSERT_TRUE(IsWaiting());
    Post(kUserMessageBase, "third");
    EXPECT_EQ(Str("c"), "third");
    EXPECT_FALSE(IsWaiting());
}

TEST_F(TWindowScriptTest, MessageDeliveredWithACommandIsDropped) {
    Start("m = WaitForMessage(); name = m.name");
    ASSERT_TRUE(IsWaiting());
    // luaL_dostring leaves the returned function on the stack of L_, and the TLuaFunction created
    // next takes it from there.
    ASSERT_EQ(luaL_dostring(L_, "return function() ran = (ran or 0) + 1 end"), 0);
    auto* command = new TLuaFunction(L_);
    // WaitForMessage runs a command and goes on waiting. The message that came along is not
    // returned, so m ends up as "next" and never as "with-command".
    manager_->OnScriptMessage(new TMessage(kUserMessageBase, TString("with-command")), command);
    EXPECT_EQ(Num("ran"), 1);
    EXPECT_TRUE(IsWaiting());  // the message went with the command
    Post(kUserMessageBase, "next");
    EXPECT_EQ(Str("name"), "next");

    // A command alone arrives with a kCommandOnly message of no name.
    Start("local m, c = HandleGetMessage(); onlyType = m.type; onlyName = m.name; c()");
    ASSERT_EQ(luaL_dostring(L_, "return function() ran = ran + 1 end"), 0);
    // Even with no message given, the script receives a message object, so it can read m.type
    // without testing for nil.
    manager_->OnScriptMessage(nullptr, new TLuaFunction(L_));
    EXPECT_EQ(Num("onlyType"), kCommandOnly);
    EXPECT_EQ(Str("onlyName"), "");
    EXPECT_EQ(Num("ran"), 2);
}

TEST_F(TWindowScriptTest, PauseEndsOnAnyKeyAndKeepsOtherMessages) {
    // The second argument lets a key or click end the pause before its 100 are up.
    Start("Pause(100, true); paused = true; kept = WaitForMessage().name");
    ASSERT_TRUE(IsWaiting());
    // This message does not end the pause, but it must not be lost either: it is set aside and
    // answers the WaitForMessage that follows.
    Post(kUserMessageBase, "keep");
    EXPECT_FALSE(Bool("paused"));
    Send(kEventLeftUp, 10, 10);  // unhandled release: kPressAnyKey "mouse:up"
    EXPECT_TRUE(Bool("paused"));
    EXPECT_EQ(Str("kept"), "keep");

    // Without a key the pause runs its time.
    Start("Pause(100, true); paused2 = true");
    ASSERT_TRUE(IsWaiting());
    // Two steps of 60 against a pause of 100: at 60 it still runs, at 120 it is over.
    backend_.AdvanceTime(60);
    Pump();
    EXPECT_FALSE(Bool("paused2"));
    backend_.AdvanceTime(60);
    Pump();
    EXPECT_TRUE(Bool("paused2"));
}

TEST_F(TWindowScriptTest, HandleGetMessageTimesOutWithNothing) {
    // select('#') counts results, so the test can tell a time-out that returns nothing (0) from
    // one that returns nil (1).
    Start("count = select('#', HandleGetMessage(50)); timedout = true");
    ASSERT_TRUE(IsWaiting());
    Pump();
    EXPECT_FALSE(Bool("timedout"));
    // Exactly 50 is enough: the wait ends on reaching its time, not only after passing it.
    backend_.AdvanceTime(50);
    Pump();
    EXPECT_TRUE(Bool("timedout"));
    EXPECT_EQ(Num("count"), 0);

    // Without a time-out (nil included) it waits for the engine.
    Start("HandleGetMessage(nil); woke = true");
    // This is far beyond the 50 of the wait before, so a time-out carried over from it would wake
    // the script here.
    backend_.AdvanceTime(5000);
    Pump();
    EXPECT_FALSE(Bool("woke"));
    Post(kUserMessageBase, "wake");
    EXPECT_TRUE(Bool("woke"));
}

TEST_F(TWindowScriptTest, ScriptRunsOnEveryPassOnceAWaitEnds) {
    // However the wait ends, the yields that follow resume on the next pass.
    struct Case {
        const char* wait;
        bool answered;  // a message ends the wait, else its time-out
    } cases[] = {{"WaitForMessage()", true}, {"WaitForMessage(4000)", true}, {"WaitForMessage(50)", false}};
    for (const Case& c : cases) {
        Lua("n = 0");
        Start(std::string(c.wait) + "; while true do n = n + 1; Yield() end");
        ASSERT_TRUE(IsWaiting()) << c.wait;
        // 463 is past the time-out of 50 but well short of 4000. In the second case the message
        // therefore ends the wait with time left on it, and that remainder must not hold back the
        // yields that follow.
        backend_.AdvanceTime(463);
        if (c.answered) Post(kUserMessageBase, "wake");
        Pump(1);
        // Only a lower bound: a posted message already runs the loop once before the pass, while a
        // time-out is noticed in the pass itself. The exact count is taken from here on.
        EXPECT_GE(Num("n"), 1) << c.wait;
        const double before = Num("n");
        Pump(3);
        // One Yield lasts exactly one pass, so three passes add 3.
        EXPECT_EQ(Num("n"), before + 3) << c.wait;
    }
}

TEST_F(TWindowScriptTest, PushModalAnswersTheIdAndDeepensTheTree) {
    // No coroutine is involved: PushModal returns at once with the id, and the depth grows from 1
    // to 2 to 3 within one chunk.
    Lua("d0 = GetWindowDepth(); id = PushModal('box'); d1 = GetWindowDepth(); id2 = PushModal('inner'); d2 = "
        "GetWindowDepth()");
    EXPECT_EQ(Num("d0"), 1);
    EXPECT_EQ(Num("d1"), 2);
    EXPECT_EQ(Num("d2"), 3);
    EXPECT_EQ(Str("id2").size(), 8u);
    // The id given to Lua is the window's own id text, the same text by which CloseModal finds a
    // window.
    EXPECT_EQ(Str("id2"), manager_->GetTopModal()->GetIdText().CStr());
    EXPECT_EQ(script_->GetCurrentWindow(), manager_->GetTopModal());

    Lua("DoPopModal(id)");  // closes 'box' and everything above it
    EXPECT_EQ(manager_->GetTopModal(), root_);
}

TEST_F(TWindowScriptTest, PopWindowNeverEmptiesTheCurrentWindowStack) {
    // b is nested in a, so while b is made a is the current window. Afterwards the stack of
    // current windows is back to one entry.
    Lua("MakeDialog { Window { name = 'a', Window { name = 'b' } } }");
    ASSERT_NE(root_->FindByName(TString("b")), nullptr);
    EXPECT_EQ(root_->FindByName(TString("b"))->GetParent(), root_->FindByName(TString("a")));
    ASSERT_EQ(script_->GetCurrentWindows().size(), 1u);
    // Three pops against a single entry: the last entry has to stay, because a new window takes
    // its parent from the top of this stack.
    Lua("PopWindow(); PopWindow(); PopWindow()");
    ASSERT_EQ(script_->GetCurrentWindows().size(), 1u);
    EXPECT_EQ(script_->GetCurrentWindow(), root_);
    // New windows still find a parent.
    Lua("MakeDialog { Window { name = 'c' } }");
    EXPECT_EQ(root_->FindByName(TString("c"))->GetParent(), root_);
}

TEST_F(TWindowScriptTest, InjectedCommandRunsOnce) {
    // Nobody waits: the chunk just runs.
    Lua("count = (count or 0) + 1");
    EXPECT_EQ(Num("count"), 1);

    // A waiting script takes it and carries on waiting.
    Start("WaitForMessage()");
    ASSERT_TRUE(IsWaiting());
    Lua("count = count + 1");
    EXPECT_EQ(Num("count"), 2);
    EXPECT_TRUE(IsWaiting());
    // Ends the wait, so that the next Start begins with no script suspended.
    Post(kUserMessageBase, "end");

    // A script that finishes right after running the command.
    Start("local m, c = HandleGetMessage(); c()");
    ASSERT_TRUE(IsWaiting());
    // HandleGetMessage hands the command over as its second result, and the script calls it by
    // itself. It has nothing left to do after that, so the same call brings the coroutine to its
    // end.
    Lua("count = count + 1");
    EXPECT_EQ(Num("count"), 3);
    EXPECT_FALSE(IsWaiting());
    EXPECT_EQ(script_->GetWaitState(), TWindowScript::kWaitFinished);
}

TEST_F(TWindowScriptTest, LuaMessageComesBackAsTheSameValue) {
    // The message is only queued by PostMessage, so WaitForMessage suspends and ProcessMessages
    // below delivers it. rawequal asks for the very same userdata, not another one around the same
    // message.
    Start(
        "m = CreateNamedMessage(kUserMessageBase + 7, 'mine'); PostMessage(m); got = WaitForMessage();"
        "same = rawequal(got, m); t = got.type; n = got.name; target = got.target; other = got.other");
    manager_->ProcessMessages();
    EXPECT_TRUE(Bool("same"));
    EXPECT_EQ(Num("t"), kUserMessageBase + 7);
    EXPECT_EQ(Str("n"), "mine");
    EXPECT_EQ(Type("target"), LUA_TNIL);
    EXPECT_EQ(Type("other"), LUA_TNIL);
}

TEST_F(TWindowScriptTest, StripKeyFromLabelCases) {
    // Only the first & is a marker: "a&b&c" becomes "ab&c" with the key "@b", and in "&&x" the
    // second & is itself the key. A marker at the end, or before a character outside ASCII, is
    // removed but gives no key.
    struct Case {
        const char* label;
        const char* stripped;
        const char* key;
    } cases[] = {
        {"&Quit", "Quit", "@Q"},
        {"Save", "Save", ""},
        {"Sa&ve", "Save", "@v"},
        {"Quit&", "Quit", ""},
        {"&", "", ""},
        {"a&b&c", "ab&c", "@b"},
        {"&&x", "&x", "@&"},
        {"&\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        lua_getglobal(L_, "StripKeyFromLabel");
        lua_pushstring(L_, c.label);
        // Two results are asked for: the label lies at -2 and the key above it at -1.
        ASSERT_EQ(lua_pcall(L_, 1, 2, 0), 0);
        EXPECT_STREQ(lua_tostring(L_, -2), c.stripped) << c.label;
        EXPECT_STREQ(lua_tostring(L_, -1), c.key) << c.label;
        lua_pop(L_, 2);
    }
}

TEST_F(TWindowScriptTest, TagHotKeyCases) {
    // The key's last character is looked up without regard to case, and only its first match is
    // tagged: "@t" on "Tattoo" marks the capital T and leaves the rest alone. The label keeps its
    // own case, and a two-byte character is tagged as a whole. Without a key or a match the label
    // comes back unchanged.
    struct Case {
        const char* key;
        const char* label;
        const char* expected;
    } cases[] = {
        {"@Q", "Quit", "<u>Q</u>uit"},
        {"@q", "Quit", "<u>Q</u>uit"},
        {"@z", "Quit", "Quit"},
        {"", "Quit", "Quit"},
        {"@t", "Tattoo", "<u>T</u>attoo"},
        {"ctrl-I", "Quit", "Qu<u>i</u>t"},
        {"@\xC3\xA9", "caf\xC3\xA9", "caf<u>\xC3\xA9</u>"},
        {"@Q", "", ""},
    };
    for (const Case& c : cases) {
        lua_getglobal(L_, "TagHotKey");
        lua_pushstring(L_, c.key);
        lua_pushstring(L_, c.label);
        ASSERT_EQ(lua_pcall(L_, 2, 1, 0), 0);
        EXPECT_STREQ(lua_tostring(L_, -1), c.expected) << c.key << " " << c.label;
        lua_pop(L_, 1);
    }
}

TEST_F(TWindowScriptTest, RandRangeIsSigned) {
    // Both bounds start at 0 and widen as values arrive. Five of the eleven values are negative,
    // so 300 draws without one are practically impossible. If a negative bound were read as
    // unsigned, high would leave the range. Equal bounds must give that one value.
    Lua("low, high = 0, 0 for i = 1, 300 do local v = RandRange(-5, 5)"
        " if v < low then low = v end if v > high then high = v end end neg = RandRange(-7, -7)");
    EXPECT_EQ(Num("neg"), -7);
    EXPECT_GE(Num("low"), -5);
    EXPECT_LT(Num("low"), 0);
    EXPECT_LE(Num("high"), 5);
}

TEST_F(TWindowScriptTest, LookupsAnswerTheirFixedTexts) {
    // GetLabel answers a telling text where there is no label, so callers need not test for nil. A
    // string that starts with # stands for itself: the sign is dropped, and a %s in it stays as it
    // is.
    Lua("missing = GetLabel('x'); plain = GetLabel('root'); hashed = _GetString('#Hello %s');"
        "via = GetString('#abc', 1, nil)");
    EXPECT_EQ(Str("missing"), "x_is_not_found");
    EXPECT_EQ(Str("plain"), "root_is_not_a_TText_window_or_TButton");
    EXPECT_EQ(Str("hashed"), "Hello %s");
    EXPECT_EQ(Str("via"), "abc");
}

TEST_F(TWindowScriptTest, ScreenLibraryHelpers) {
    // One chunk runs the helpers that need no waiting, and each leaves its result in a global as
    // text. The style whose parent is itself tests that GetTag gives up on a cycle instead of
    // looping for ever. The loads at the end prepare the flush checks below: three lists are
    // started and two of them marked for a delayed unload.
    Lua("gDialogWidth = 400\n"
        "local c = Color(255, 0, 0); color = table.concat(c, ',')\n"
        "local f = FColor(1, 0, 0, 0.5); fcolor = table.concat(f, ',')\n"
        "dist = table.concat(DistributeX(3), ',')\n"
        "local s = {}; s.parent = s; gCurrentDefaultStyle = s; cyclic = GetTag({}, 'nothere')\n"
        "gCurrentDefaultStyle = { parent = { font = 'big' } }; inherited = GetTag({}, 'font')\n"
        "own = GetTag({ font = 'small' }, 'font')\n"
        "gCurrentDefaultStyle = {}\n"
        "local id = function(a, b) return tostring(a) .. tostring(b) end\n"
        "local c1 = GetClosure(id, 1, 'x'); local c2 = GetClosure(id, 2, 'y'); closures = c1() .. c2()\n"
        "Load('a', 'l1'); Load('b'); Load('c')\n"
        "DelayedUnload('a', 'l1'); DelayedUnload('b');\n"
        "thisAnim = { stack = {} }; Returnsub()\n"
        "msgtypes = kGeneric .. ',' .. kCommandOnly .. ',' .. kLowMemoryWarning .. ',' .. kUserMessageBase");
    // Color scales 0 to 255 down to 0 to 1 and adds an alpha of 1 when none is given; FColor takes
    // its values as they are.
    EXPECT_EQ(Str("color"), "1,0,0,1");
    EXPECT_EQ(Str("fcolor"), "1,0,0,0.5");
    // Three items split the dialog's width of 400 into four gaps of 100.
    EXPECT_EQ(Str("dist"), "100,200,300");
    EXPECT_EQ(Type("cyclic"), LUA_TNIL);
    EXPECT_EQ(Str("inherited"), "big");
    EXPECT_EQ(Str("own"), "small");
    // Each closure keeps its own arguments, so making the second must not change what the first
    // one passes.
    EXPECT_EQ(Str("closures"), "1x2y");
    EXPECT_EQ(Str("msgtypes"), "0,8,13,1000");
    // The lists stay loaded until the flush, which drops both named lists and
    // leaves the third; a second flush has nothing left to drop.
    EXPECT_EQ(script_->GetStartedLoaders().size(), 3u);
    // Taken before the flush, so that the check below compares identity: the third loader itself
    // has to survive, not one made anew.
    const TAssetLoader* third = script_->GetStartedLoaders().back();
    Lua("Flush(); Flush()");
    EXPECT_EQ(script_->GetStartedLoaders(), (std::vector<TAssetLoader*>{const_cast<TAssetLoader*>(third)}));
    // LoaderReset forgets what was started without dropping it; Unload still can.
    Lua("LoaderReset(); Load('c')");
    // Load('c') started nothing: the list still counts as loaded although the reset has forgotten
    // its loader. Only after an Unload does the same Load start it again.
    EXPECT_TRUE(script_->GetStartedLoaders().empty());
    Lua("Unload('c'); Load('c')");
    EXPECT_EQ(script_->GetStartedLoaders().size(), 1u);
}

// Load runs an asset list and keeps what it loaded until Unload drops the list.
TEST_F(TWindowScriptTest, AListHoldsItsAssetsUntilItIsUnloaded) {
    std::filesystem::create_directories(folder_ / "lists" / "sounds");
    for (const char* name : {"one.ogg", "two.ogg"}) std::ofstream(folder_ / "lists" / "sounds" / name) << "x";
    std::ofstream(folder_ / "lists" / "music.lua") << "gSounds = { \"user:sounds/*\" }\n";
    // The scan comes after the files are written, since it has to find them for the wildcard in
    // the list to match. Two files match, hence the two assets below.
    ScanAssetDirectory(TString((folder_ / "lists").string().c_str()), TString("user:"));
    Lua("Load('user:music.lua', 'gSounds')");
    ASSERT_EQ(script_->GetStartedLoaders().size(), 1u);
    const std::vector<TAssetPtr>& loaded = script_->GetStartedLoaders().front()->GetLoadedAssets();
    ASSERT_EQ(loaded.size(), 2u);
    // Weak pointers watch the sounds without keeping them alive. They are copied now because
    // loaded refers into the loader, which the Unload below drops.
    std::vector<boost::weak_ptr<TAsset>> held(loaded.begin(), loaded.end());
    // Loaded or not, the list keeps them.
    for (int i = 0; i < 20; ++i) {
        // Twenty turns of 10 ms give the loader thread about 200 ms to finish, so the check also
        // covers the time after the loading.
        app_->GetAssetManager()->ServiceLoader();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const auto& asset : held) EXPECT_FALSE(asset.expired());
    Lua("Unload('user:music.lua', 'gSounds')");
    EXPECT_TRUE(script_->GetStartedLoaders().empty());
    // The loader thread lets go of each sound once its load has ended.
    const auto released = [&held] {
        return std::all_of(held.begin(), held.end(), [](const auto& asset) { return asset.expired(); });
    };
    // The thread may still hold a sound when the list is dropped, so this polls for up to about 5
    // seconds and stops as soon as both are released.
    for (int i = 0; i < 500 && !released(); ++i) {
        app_->GetAssetManager()->ServiceLoader();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(released());
}

TEST_F(TWindowScriptTest, WidgetFunctionsReachTheWidgetClasses) {
    auto* sound = new TSoundManager();  // the application deletes it, as in the program
    const std::string click = "::" HV_SOURCE_DIR "/assets/waves/click";
    // The window 'w' is neither a button nor a text, so it shows what the widget functions answer
    // for a wrong class: false and a fixed text, not a Lua error. The bitmap is given no image, so
    // ImageLoaded is false.
    Lua("MakeDialog { Button { name = 'b', type = 1 }, Bitmap { name = 'img' }, Window { name = 'w' } }\n"
        "SetButtonToggleState('b', true); on = GetButtonToggleState('b'); plainOn = GetButtonToggleState('w')\n"
        "loaded = ImageLoaded('img'); label = GetLabel('w'); PlaySound('" +
        click + "'); PlaySound('nosuchsound')");
    EXPECT_NE(WindowCast<TButton>(root_->FindByName(TString("b"))), nullptr);
    EXPECT_TRUE(Bool("on"));
    EXPECT_FALSE(Bool("plainOn"));
    EXPECT_FALSE(Bool("loaded"));
    EXPECT_EQ(Str("label"), "w_is_not_a_TText_window_or_TButton");
    // The bundled click plays (the manager holds it while it plays); a missing one is logged.
    EXPECT_EQ(sound->GetLiveCount(), 1u);
    auto* device = dynamic_cast<snd::TNullSoundDevice*>(GetDirectSound());  // the null platform's output
    ASSERT_NE(device, nullptr);
    // A buffer on the null device shows that the click got as far as the output and was not merely
    // accepted by PlaySound.
    ASSERT_NE(device->LastBuffer(), nullptr);
    EXPECT_NE(LogText().find("no sound file for nosuchsound"), std::string::npos);
}

TEST_F(TWindowScriptTest, ClosedDialogIsRememberedForALaterWait) {
    Lua("function quick() end");
    Lua("other = PushModal('other')");
    // The global pending is still nil when the coroutine starts. It is read only when the second
    // wait is reached, after the first has ended, and by then it holds the id.
    Start("WaitForCloseMessage(other); first = true; WaitForCloseMessage(pending); second = true");
    ASSERT_TRUE(IsWaiting());
    // 'pending' closes while the script still waits for 'other'.
    Lua("pending = PushModal('pending')");
    Lua("DoPopModal(pending)");
    Pump();
    EXPECT_FALSE(Bool("first"));
    // Closing 'other' ends both waits: the first directly, the second because the earlier closing
    // of 'pending' was remembered. Without that memory the second would wait for a dialog that is
    // already gone.
    Lua("DoPopModal(other)");
    Pump();
    EXPECT_TRUE(Bool("first"));
    EXPECT_TRUE(Bool("second"));
}

}  // namespace
}  // namespace CV50
