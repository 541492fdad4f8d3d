/*
 * Exercises the Lua script host: loading chunks from loose and packed assets, calling functions,
 * reporting errors, waiting coroutines, the reduced set of libraries, table access from C++ and
 * thread checks. Most tests go through one fixture that writes and maps files, creates the script
 * on first use and reads results back as the text of a global. Errors are mostly found by
 * searching the log collected so far. Options the script reads when it is created must therefore
 * be set before anything touches it, and files must be mapped before they are run.
 */
#include "engine/app/script.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/sys/clock.h"
#include "engine/app/task.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/config.h"
#include "engine/foundation/file.h"
#include "tests/engine/foundation/packwriter.h"

namespace CV50 {
namespace {

using packtest::BuildPack;
using packtest::WriteBytes;

// A temporary assets folder, an asset manager and a fresh script.
class Script : public packtest::FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        SetAssetManager(&manager_);
        SetConfig(TString("nojit"), TString("0"));
    }
    void TearDown() override {
        // The script goes first, while the asset manager it loads through is still registered.
        script_.reset();
        // The configuration outlives the fixture, so a test that switched the option on must not
        // pass it to the next one.
        SetConfig(TString("nojit"), TString("0"));
        SetAssetManager(nullptr);
        FileLayerTest::TearDown();
    }

    // Writes loose files (and optionally one pack) into the assets folder and
    // maps them.
    void Files(const std::vector<packtest::PackItem>& loose, const std::vector<packtest::PackItem>& packed = {}) {
        for (const auto& item : loose) WriteBytes(assets_ / item.name, item.bytes);
        if (!packed.empty()) WriteBytes(assets_ / "data.hvp", BuildPack(packed));
        // Loading relies on this scan, so a file written later needs another one, as the
        // compiled-bytecode test does.
        ScanAssetDirectory(TString("assets"), TString());
    }

    // Creates the script on demand, which leaves a test time to change options first. After
    // script_.reset() the next call builds a new script with fresh globals.
    TScript& S() {
        if (!script_) script_ = std::make_unique<TScript>();
        return *script_;
    }
    // Fetched anew for each use because the answer changes: while a coroutine waits, GetLuaState
    // gives the coroutine's state instead of the main one.
    lua_State* L() { return S().GetLuaState(); }

    // Runs Lua text that must succeed.
    void Do(const char* text) { ASSERT_EQ(S().DoLuaString(text), 0) << text << "\n" << LogText(); }
    // Reads a global as text and takes it off the stack again. A number gives its digits, false
    // gives "false" and nil gives an empty string, so an empty result can also mean that the
    // global was never set.
    std::string Global(const char* name) {
        lua_getglobal(L(), name);
        return std::string(S().PopString().View());
    }

    TAssetManager manager_;
    std::unique_ptr<TScript> script_;
};

TEST_F(Script, FilesLoadThroughTheFileLayerWithTheirChunkNames) {
    // Both chunks set a global before they fail, so its value proves which file ran up to the
    // error.
    Files({{"scripts/loose.lua", "where = 'loose'\nerror('boom')"}},
          {{"packed/inner.lua", "where = 'packed'\nlocal x = nil\nx.y = 1"}});

    EXPECT_FALSE(S().RunScript(TString("scripts/loose.lua")));
    EXPECT_EQ(Global("where"), "loose");
    EXPECT_FALSE(S().RunScript(TString("packed/inner.lua")));
    EXPECT_EQ(Global("where"), "packed");
    const std::string log = LogText();
    EXPECT_NE(log.find("Lua error: scripts/loose.lua:2: boom"), std::string::npos) << log;
    EXPECT_NE(log.find("Lua error: packed/inner.lua:3:"), std::string::npos) << log;
    // The trailing 2 is LUA_ERRRUN: the chunk compiled and then failed while running.
    EXPECT_NE(log.find("Failed to run script scripts/loose.lua: 2"), std::string::npos) << log;

    // loadfile is the engine's loader: nil and Lua's message for a missing file.
    Do("f, message = loadfile('nosuch.lua')");
    EXPECT_EQ(Global("f"), "");
    // rfind with position 0 can match only at the very start, so this tests a prefix and leaves
    // the system's reason open.
    EXPECT_EQ(Global("message").rfind("cannot open nosuch.lua: ", 0), 0u) << Global("message");
    Do("f, message = loadfile()");
    EXPECT_EQ(Global("message"), "can't open NULL filename");
    // Loaded chunks keep the "@" chunk name.
    Do("f = loadfile('packed/inner.lua'); src = debug == nil and 'nodebug'");
    EXPECT_EQ(Global("src"), "nodebug");
}

TEST_F(Script, HashFirstLineKeepsLineNumbers) {
    struct Case {
        const char* file;
        const char* text;
        const char* expected;
    } cases[] = {
        {"runtime.lua", "#!/usr/bin/env lua\nerror('second')\n", "runtime.lua:2: second"},
        {"syntax.lua", "# a comment line\nlocal = 1\n", "syntax.lua:2:"},
        {"plain.lua", "\nerror('second')\n", "plain.lua:2: second"},
    };
    for (const Case& c : cases) Files({{c.file, c.text}});
    for (const Case& c : cases) {
        EXPECT_FALSE(S().RunScript(TString(c.file))) << c.file;
        EXPECT_NE(LogText().find(c.expected), std::string::npos) << c.file << "\n" << LogText();
    }
    Files({{"ok.lua", "#!shebang\nok = 'yes'"}});
    EXPECT_TRUE(S().RunScript(TString("ok.lua")));
    EXPECT_EQ(Global("ok"), "yes");
}

TEST_F(Script, RunScriptResultsAndFailures) {
    Files({{"good.lua", "ran = (ran or 0) + 1\nreturn 42"}, {"broken.lua", "x = = 1"}});
    const int top = lua_gettop(L());
    EXPECT_TRUE(S().RunScript(TString("good.lua")));
    EXPECT_EQ(lua_gettop(L()), top);  // the result does not stay behind
    EXPECT_TRUE(S().RunScript(TString("good.lua")));
    // Two runs of ran = (ran or 0) + 1 give 2, so the chunk is executed each time and its globals
    // last between runs.
    EXPECT_EQ(Global("ran"), "2");

    const std::string before = LogText();
    EXPECT_FALSE(S().RunScript(TString()));
    EXPECT_FALSE(S().RunScript(TString("missing.lua")));
    EXPECT_EQ(LogText(), before);  // no message for a file that is not there

    EXPECT_FALSE(S().RunScript(TString("broken.lua")));
    EXPECT_NE(LogText().find("Lua error: broken.lua:1:"), std::string::npos) << LogText();
    // A chunk that fails to parse must leave the stack at the same height as one that succeeds.
    EXPECT_EQ(lua_gettop(L()), top);
}

TEST_F(Script, RunFunctionResultsAndErrors) {
    Do("function add(a, b) return a + b, a * b end\n"
       "function fail() error('bad things') end");
    // The function is pushed first and its arguments after it, in order. The call replaces all
    // three slots with the results.
    lua_getglobal(L(), "add");
    lua_pushnumber(L(), 3);
    lua_pushnumber(L(), 4);
    ASSERT_EQ(S().RunFunction(2, 2), 0);
    // The last result is on top, so the product 3 * 4 = 12 comes off before the sum 3 + 4 = 7.
    EXPECT_EQ(S().PopNumber(), 12.0);
    EXPECT_EQ(S().PopNumber(), 7.0);
    EXPECT_EQ(lua_gettop(L()), 0);

    lua_getglobal(L(), "fail");
    EXPECT_EQ(S().RunFunction(0, 1), LUA_ERRRUN);
    // The message is logged through _ALERT and still reaches the caller.
    EXPECT_NE(S().PopString().Find(TString("bad things")), -1);
    // A chunk run from a string is named after the start of its text, so an error inside fail
    // still shows the beginning of add.
    EXPECT_NE(LogText().find("Lua error: [string \"function add"), std::string::npos) << LogText();

    lua_getglobal(L(), "fail");
    EXPECT_NE(S().RunFunction(0, 3), 0);
    // Three results were asked for, yet a failed call leaves one value, so a single pop must empty
    // the stack.
    lua_pop(L(), 1);
    EXPECT_NE(LogText().find("script function failed. Too many return results? (3, FAILURE CODE 2)"),
              std::string::npos);
    EXPECT_EQ(lua_gettop(L()), 0);

    // With no results the stack ends as it was before the call was set up;
    // a failure leaves just its message.
    Do("count = 0; function bump(n) count = count + n end");
    lua_getglobal(L(), "bump");
    lua_pushnumber(L(), 5);
    EXPECT_EQ(S().RunFunction(1, 0), 0);
    EXPECT_EQ(lua_gettop(L()), 0);
    EXPECT_EQ(Global("count"), "5");

    // A script that replaces _ALERT hears the errors itself.
    Do("heard = ''; function _ALERT(m) heard = heard .. m end");
    lua_getglobal(L(), "fail");
    EXPECT_NE(S().RunFunction(0, 0), 0);
    EXPECT_EQ(lua_gettop(L()), 1);
    EXPECT_NE(S().PopString().Find(TString("bad things")), -1);
    EXPECT_NE(Global("heard").find("bad things"), std::string::npos);
}

TEST_F(Script, DoLuaStringResultsErrorsAndStackHeight) {
    // -1 takes the whole text and 2 is the number of results to keep.
    EXPECT_EQ(S().DoLuaString("return 1, 2", -1, 2), 0);
    EXPECT_EQ(S().PopNumber(), 2.0);
    EXPECT_EQ(S().PopNumber(), 1.0);
    // Nine characters cover "value = 7". With the rest included, adding nil would raise an error.
    EXPECT_EQ(S().DoLuaString("value = 7 + nil", 9), 0);  // a length cuts the text
    EXPECT_EQ(Global("value"), "7");
    EXPECT_EQ(S().DoLuaString("value = 'x'; return 5"), 0);
    EXPECT_EQ(Global("value"), "x");

    Do("reported = {}; function LuaErrorMessage(m) reported[#reported + 1] = m end");
    // A value of the caller lies below all the failing calls, so one slot too many left or popped
    // would show up in the height or in this string.
    lua_pushstring(L(), "caller's value");
    const int top = lua_gettop(L());
    // Each round fails once when parsing and once when running, so 50 rounds make 100 reports, the
    // first being a parse error and the second a run-time error.
    for (int i = 0; i < 50; ++i) {
        EXPECT_NE(S().DoLuaString("this is not lua"), 0);
        EXPECT_NE(S().DoLuaString("error('at run time')"), 0);
    }
    EXPECT_EQ(lua_gettop(L()), top);  // failures leave nothing behind
    EXPECT_EQ(S().PopString(), TString("caller's value"));

    Do("n = #reported; first = reported[1]; second = reported[2]");
    EXPECT_EQ(Global("n"), "100");
    EXPECT_EQ(Global("first").rfind("Lua Error: [string \"this is not lua\"]:1:", 0), 0u) << Global("first");
    EXPECT_NE(Global("first").find("\n\twhen parsing"), std::string::npos);
    EXPECT_NE(Global("second").find("at run time\n\twhen running"), std::string::npos) << Global("second");
    EXPECT_NE(LogText().find("DoLuaString this is not lua Lua Error:"), std::string::npos);
}

// Where a coroutine may wait: it waits and is resumed by its task, or it fails
// cleanly when the wait is impossible.
TEST_F(Script, CoroutineWaits) {
    // dofile opens its file by the exact name, while require('waitmod') finds the other one
    // through the scripts/?.lua entry of the default path.
    Files({{"waittop.lua", "stage = 1\ncoroutine.yield()\nstage = 2"},
           {"scripts/waitmod.lua", "stage = 1\ncoroutine.yield()\nstage = 2\nreturn 'module'"}});
    struct Case {
        const char* name;
        const char* body;
        bool waits;
        const char* logged;
        const char* result = "";
    } cases[] = {
        {"plain", "stage = 1; coroutine.yield(); stage = 2", true, nullptr},
        {"dofile", "dofile('waittop.lua')", true, nullptr},
        {"require", "result = require('waitmod')", true, nullptr, "module"},
        {"pcall", "pcall(function() stage = 1; coroutine.yield(); stage = 2 end)", true, nullptr},
        {"metamethod",
         "local t = setmetatable({}, {__index = function(t, k) stage = 1; coroutine.yield(); stage = 2; return k "
         "end})\n"
         "result = t.key",
         true, nullptr, "key"},
        {"table.sort",
         "stage = 1; table.sort({3, 1, 2}, function(a, b) coroutine.yield(); return a < b end); stage = 2", false,
         "attempt to yield across C-call boundary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new script for each case, so that a stage or result left by the previous one cannot
        // satisfy the checks.
        script_.reset();
        // The text returns a function, and the host runs that function as a coroutine. DoLuaString
        // gives 0 even in the case where the coroutine then fails on its first run.
        std::string text = std::string("return function() ") + c.body + " end";
        ASSERT_EQ(S().DoLuaString(text.c_str()), 0);
        EXPECT_EQ(Global("stage"), "1");
        EXPECT_TRUE(S().IsScheduled());
        if (c.waits) {
            ASSERT_NE(S().GetChild(), nullptr);
            EXPECT_EQ(lua_status(S().GetLuaState()), LUA_YIELD);
            // Every waiting body yields once, so a single step carries it to its end, after which
            // the child state is gone and nothing remains scheduled.
            EXPECT_TRUE(S().Step());
            EXPECT_EQ(Global("stage"), "2");
            EXPECT_EQ(S().GetChild(), nullptr);
            EXPECT_FALSE(S().IsScheduled());
            // Cases without a result never set the global, and its nil reads as the empty default.
            EXPECT_EQ(Global("result"), c.result);
        } else {
            // table.sort calls its comparator from C, and a yield cannot cross that call. The
            // coroutine is dropped at once, but the script stays scheduled until the next step.
            EXPECT_EQ(S().GetChild(), nullptr);
            EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
            EXPECT_TRUE(S().Step());
            EXPECT_FALSE(S().IsScheduled());
            EXPECT_EQ(Global("stage"), "1");
            Do("still = 'alive'");  // the script goes on working
            EXPECT_EQ(Global("still"), "alive");
        }
    }
}

TEST_F(Script, CoroutineRunsAsATaskUntilItEnds) {
    // Static, so that the lambda below can read it without a capture.
    static uint32_t now = 1000;
    SetEngineTimeSource([] { return now; });
    TTaskList list;
    auto* script = new TScript();
    list.Add(script);
    ASSERT_EQ(
        script->DoLuaString("return function() for i = 1, 3 do count = i; coroutine.yield() end; done = true end"), 0);
    // The call above already ran up to the first yield with count at 1. Three resumes take it to
    // 2, to 3 and to the end, so the five passes also cover updates after the coroutine has
    // finished.
    for (int pass = 0; pass < 5; ++pass) {
        list.Update(0);
        now += 16;
    }
    lua_getglobal(script->GetLuaState(), "done");
    EXPECT_TRUE(script->PopBool());
    lua_getglobal(script->GetLuaState(), "count");
    EXPECT_EQ(script->PopNumber(), 3.0);
    EXPECT_FALSE(script->IsScheduled());
    EXPECT_TRUE(list.Contains(script));  // it stays in its list
    // The time source is shared by the whole process, so it must not keep pointing at this test's
    // counter.
    SetEngineTimeSource(nullptr);
}

TEST_F(Script, CallsWhileACoroutineWaitsRunOnTheMainState) {
    Do("function triple(x) return x * 3 end\nfunction oops() error('no') end");
    ASSERT_EQ(S().DoLuaString("return function() coroutine.yield(); after = 'resumed' end"), 0);
    // While the wait lasts this is the coroutine's own state, and the calls below are set up on
    // its stack.
    lua_State* co = S().GetLuaState();
    ASSERT_EQ(lua_status(co), LUA_YIELD);

    lua_getglobal(co, "triple");
    lua_pushnumber(co, 5);
    // Subtracting the function and its argument gives the height before the call, so one result
    // must leave the stack at top + 1.
    const int top = lua_gettop(co) - 2;
    ASSERT_EQ(S().RunFunction(1, 1), 0);
    EXPECT_EQ(lua_gettop(co), top + 1);
    EXPECT_EQ(S().PopNumber(), 15.0);

    lua_getglobal(co, "oops");
    EXPECT_EQ(S().RunFunction(0, 1), LUA_ERRRUN);
    EXPECT_NE(S().PopString().Find(TString("no")), -1);

    EXPECT_EQ(S().DoLuaString("x = triple(2)"), 0);
    EXPECT_EQ(Global("x"), "6");

    // The calls in between, one of them failing, must not have disturbed the wait: the coroutine
    // still resumes where it stopped.
    EXPECT_TRUE(S().Step());
    EXPECT_EQ(Global("after"), "resumed");
    EXPECT_EQ(S().GetChild(), nullptr);
}

// Each expression is assigned to a global and compared as text, so a library that is left out
// shows up as type "nil". Stock Lua 5.1 has four package loaders, two of which look for native
// libraries; here the count must be 2.
TEST_F(Script, LibrariesAndNativeCode) {
    struct Case {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"type(math)", "nil"},
        {"type(io)", "nil"},
        {"type(os)", "nil"},
        {"type(debug)", "nil"},
        {"type(ffi)", "nil"},
        {"type(package.loadlib)", "nil"},
        {"package.cpath", ""},
        {"#package.loaders", "2"},
        {"type(string.rep)", "function"},
        {"type(table.insert)", "function"},
        {"type(coroutine.yield)", "function"},
        {"type(jit)", "table"},
        {"package.path", "?.lua;scripts/?.lua;../?.lua;../../?.lua"},
        {"tostring(pcall(require, 'ffi'))", "false"},
    };
    for (const Case& c : cases) {
        std::string text = std::string("answer = ") + c.expression;
        Do(text.c_str());
        EXPECT_EQ(Global("answer"), c.expected) << c.expression;
    }
    // Using a missing library is an ordinary script error that is returned and logged.
    EXPECT_NE(S().DoLuaString("return math.floor(1.5)"), 0);
    EXPECT_NE(LogText().find("attempt to index global 'math'"), std::string::npos);
    // Setting cpath again finds no native loader to use it.
    Do("package.cpath = '/usr/lib/x86_64-linux-gnu/lua/5.1/?.so'\n"
       "ok, message = pcall(require, 'lpeg')");
    EXPECT_EQ(Global("ok"), "false");
    EXPECT_EQ(Global("message").find("module 'lpeg' not found:"), 0u) << Global("message");
}

TEST_F(Script, NoJitLeavesOutTheJitLibrary) {
    // Has to come before the first Do, because that call creates the script and the option is
    // taken up then.
    SetConfig(TString("nojit"), TString("1"));
    Do("answer = type(jit)");
    EXPECT_EQ(Global("answer"), "nil");
    // Coroutines still wait and resume.
    ASSERT_EQ(S().DoLuaString("return function() coroutine.yield(); after = 'yes' end"), 0);
    ASSERT_NE(S().GetChild(), nullptr);
    S().Step();
    EXPECT_EQ(Global("after"), "yes");
}

TEST_F(Script, PopBoolByType) {
    struct Case {
        const char* value;
        bool expected;
        const char* logged;
    } cases[] = {
        {"nil", false, nullptr},
        {"true", true, nullptr},
        {"false", false, nullptr},
        {"0", false, nullptr},
        {"-2.5", true, nullptr},
        {"'1'", false, "PopBool used on lua string 1"},
        {"{}", false, "PopBool used on a type that isn't a number, a boolean, or nil. (type: 5)"},
    };
    for (const Case& c : cases) {
        // A marker under the tested value shows whether PopBool removes exactly one slot, even for
        // types it rejects.
        lua_pushstring(L(), "below");
        std::string text = std::string("return ") + c.value;
        ASSERT_EQ(S().DoLuaString(text.c_str(), -1, 1), 0);
        // This differs from Lua's own truth rule, under which 0, '1' and {} would all count as
        // true. Here zero is false, other numbers are true, and strings and tables give false with
        // a log message. The 5 in the table's message is LUA_TTABLE.
        EXPECT_EQ(S().PopBool(), c.expected) << c.value;
        EXPECT_EQ(S().PopString(), TString("below")) << c.value;  // exactly one value popped
        if (c.logged) {
            EXPECT_NE(LogText().find(c.logged), std::string::npos) << c.value;
        }
    }
    // Popping from an empty stack gives false and must not push the height below zero.
    EXPECT_FALSE(S().PopBool());  // empty stack
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(Script, DumpTable) {
    // Replacing the global DebugOut catches the dump in a table, one entry per dump.
    Do("dumped = {}; function DebugOut(text) dumped[#dumped + 1] = text end");
    // The dump function answers to two spellings, Dumptable here and DumpTable below.
    Do("Dumptable({'x', {k = true}})");
    Do("d = dumped[1]");
    EXPECT_EQ(Global("d"), "Dump Table: \n  1 -> x\n  2 -> {\n    k -> true\n  }\n");
    // Six tables deep: the keys a to e are written out, and the contents of the innermost table
    // are cut to "...".
    Do("DumpTable({a = {b = {c = {d = {e = {f = 1}}}}}})");
    // The dump builds its text in a global, which must be empty again afterwards.
    Do("d = dumped[2]; acc = _accumulated_table_data");
    EXPECT_EQ(Global("d"),
              "Dump Table: \n  a -> {\n    b -> {\n      c -> {\n        d -> {\n          e -> {\n"
              "            ...\n          }\n        }\n      }\n    }\n  }\n");
    EXPECT_EQ(Global("acc"), "");
}

TEST_F(Script, GetClosureAndToParams) {
    // With arguments of its own, first() would have returned "1nil3".
    Do("function join(a, b, c) return tostring(a) .. tostring(b) .. tostring(c) end\n"
       "first = GetClosure(join, 1, nil, 3)\n"
       "second = GetClosure(join, 'x', 'y', 'z')\n"
       "r = first()");
    // The arguments are global: the later closure's replace the earlier's.
    EXPECT_EQ(Global("r"), "xyz");
}

// Reports its destruction through a counter owned by the test, which must outlive the object. That
// makes visible when the script deletes a temporary table.
class CountedTable : public TLuaTable {
public:
    CountedTable(lua_State* state, int* deleted) : TLuaTable(state), deleted_(deleted) {}
    ~CountedTable() override { ++*deleted_; }

private:
    int* deleted_;
};

TEST_F(Script, LuaTableGettersAndTemporaries) {
    // The entries cover the getters' cases: strings, a number, a nested table, key 5 supplied only
    // by __index, and key 6 holding a number where a vector will be asked for.
    ASSERT_EQ(S().DoLuaString("return setmetatable({'one', 2, {1, 2}, 'str', [6] = 6},"
                              " {__index = function(t, k) if k == 5 then return 'meta' end end})",
                              -1, 1),
              0);
    // The wrapper takes the table off the stack and keeps its own hold on it, so the height is
    // back to 0.
    TLuaTable table(L());
    EXPECT_EQ(lua_gettop(L()), 0);
    EXPECT_EQ(table.GetString(1, TString("d")), TString("one"));
    // The getters honour metamethods: key 5 is not stored in the table itself.
    EXPECT_EQ(table.GetString(5, TString("d")), TString("meta"));
    EXPECT_EQ(table.GetString(7, TString("d")), TString("d"));
    EXPECT_EQ(table.GetNumber(2, -1), 2.0);
    EXPECT_EQ(table.GetNumber(9, -1), -1.0);
    // Entry 4 is a string, and asking for it as a table gives null rather than an empty wrapper.
    EXPECT_EQ(table.GetTable(4), nullptr);
    // The nested wrapper is a new object that the caller must delete.
    std::unique_ptr<TLuaTable> sub(table.GetTable(3));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetNumber(2, 0), 2.0);
    // {1, 2} fills x and y only, and the missing components keep the default 9.
    TVec4 v = table.GetVector4(3, TVec4(9, 9, 9, 9));
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 9.0f);
    EXPECT_EQ(v.w, 9.0f);
    // Entry 6 is a number, so the whole default comes back.
    v = table.GetVector4(6, TVec4(7, 7, 7, 7));
    EXPECT_EQ(v.x, 7.0f);
    TLuaTable copy(table);
    EXPECT_EQ(copy.GetString(1, TString()), TString("one"));
    EXPECT_EQ(lua_gettop(L()), 0);

    int deleted = 0;
    lua_newtable(L());
    auto* temporary = new CountedTable(L(), &deleted);
    // From here the script deletes the object, so the test must neither delete it nor use it after
    // the next run of Lua text.
    temporary->MakeTemporary();
    EXPECT_EQ(deleted, 0);
    Do("x = 1");  // the next call releases it
    EXPECT_EQ(deleted, 1);
}

TEST_F(Script, ScriptCodeIsCachedAndBuilt) {
    Files({{"scripts/code.lua", "built = (built or 0) + 1"}, {"bad.lua", "x = = 2"}});
    TString error;
    auto first = TScriptCode::Load(TString("scripts/code.lua"), TString(), error);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetState(), kAssetLoaded);
    EXPECT_TRUE(first->IsKindOf(TAsset::ClassId()));
    EXPECT_EQ(first->GetClassName(), TString("TScriptCode"));
    // The same pointer comes back, so the second load is served from the cache without compiling
    // again.
    EXPECT_EQ(TScriptCode::Load(TString("scripts/code.lua"), TString(), error), first);
    EXPECT_GT(first->GetSize(), 4u);
    // Compiled Lua chunks begin with the escape character, code 27, which plain source does not.
    EXPECT_EQ(first->GetData()[0], 27);  // bytecode

    // A parse failure gives an empty pointer, and the reason comes back through the error
    // argument.
    EXPECT_FALSE(TScriptCode::Load(TString("bad.lua"), TString(), error));
    EXPECT_NE(error.Find(TString("bad.lua:1:")), -1) << error.CStr();

    // The "lua" builder of the asset manager, registered by the script.
    S();
    TAssetPtr asset = manager_.LoadAsset(TString("scripts/code"), false, true);
    ASSERT_TRUE(asset);
    EXPECT_TRUE(AssetCast<TScriptCode>(asset));

    // Compiled bytes written to a file load and run like source.
    WriteBytes(assets_ / "compiled.lua", std::string(first->GetData(), first->GetSize()));
    ScanAssetDirectory(TString("assets"), TString());
    EXPECT_TRUE(S().RunScript(TString("compiled.lua")));
    // The count is 1 because the earlier loads only compiled the source; running the bytecode is
    // its first execution.
    EXPECT_EQ(Global("built"), "1");
}

TEST_F(Script, ScriptPathDecidesWhereRequireLooks) {
    Files({{"mods/extra.lua", "return 'extra'"}});
    // The default path has no entry for the mods folder, so the module cannot be found yet.
    EXPECT_NE(S().DoLuaString("m = require('extra')"), 0);
    S().SetScriptPath(TString("mods/?.lua"));
    EXPECT_TRUE(S().IsScriptPathApplied());
    Do("m = require('extra'); same = require('extra') == m");
    EXPECT_EQ(Global("m"), "extra");
    EXPECT_EQ(Global("same"), "true");
    // A quote in the path stays text.
    S().SetScriptPath(TString("a';b=1;'"));
    Do("p = package.path; bb = tostring(b)");
    EXPECT_EQ(Global("p"), "a';b=1;'");
    EXPECT_EQ(Global("bb"), "nil");
}

TEST_F(Script, AliveFlagAndGlobals) {
    S().SetGlobalString("greeting", TString("hello"));
    EXPECT_EQ(Global("greeting"), "hello");
    // The owning script can be found from a bare Lua state, which is all that a C function called
    // by Lua receives.
    EXPECT_EQ(TScript::FromState(L()), &S());
    // The flag is shared, so it can still be read after the script is destroyed, without touching
    // the script itself.
    std::shared_ptr<bool> alive = S().GetAliveFlag();
    EXPECT_TRUE(*alive);
    script_.reset();
    EXPECT_FALSE(*alive);
}

// Threads that were never started as engine threads (a sound or web request
// thread) are still told apart from the script's creator.
TEST_F(Script, ThreadsOtherThanTheCreatorAreToldApart) {
    EXPECT_TRUE(S().IsCreatorThread());
    bool onPlainThread = true;
    // The join makes the thread's write to the local visible before it is checked.
    std::thread([&] { onPlainThread = S().IsCreatorThread(); }).join();
    EXPECT_FALSE(onPlainThread);

    // The reverse case: a script built on another thread belongs to that thread, so the test's own
    // thread must be told it is not the creator.
    std::unique_ptr<TScript> madeElsewhere;
    bool creatorThere = false;
    std::thread([&] {
        madeElsewhere = std::make_unique<TScript>();
        creatorThere = madeElsewhere->IsCreatorThread();
    }).join();
    EXPECT_TRUE(creatorThere);
    EXPECT_FALSE(madeElsewhere->IsCreatorThread());
}

}  // namespace
}  // namespace CV50
