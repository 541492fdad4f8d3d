// Movies without a player: the host refuses to start with one log line and
// leaves no trace, and the window script's movie functions answer as for no
// movie, so the splash screen shows its image instead.
#include "engine/online/flashhost.h"

#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>

#include "engine/app/modalwindow.h"
#include "engine/app/windowscript.h"
#include "tests/engine/app/nullapp.h"

namespace CV50 {
namespace {

// Tests the movie calls at two levels: directly on a host object, and through Lua code whose
// results are stored in globals and read back as text. Each test starts with a running script and
// a root window. Side effects are found by comparing the cursor state and the number of windows
// before and after, and by searching the log.
class MovieTest : public TNullScriptAppTest {
protected:
    MovieTest() : TNullScriptAppTest("hv_movie_") {}
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use the script
    // and windows without checking them.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartWithRoot()); }
    void Lua(const std::string& code) { EXPECT_EQ(script_->DoLuaString(code.c_str()), 0) << code; }
    // Booleans become "true" or "false", strings and numbers their text, and everything else
    // "nil". A function that returned nothing is thereby told apart from one that returned false.
    std::string Global(const char* name) {
        lua_getglobal(L_, name);
        std::string v = lua_isboolean(L_, -1)  ? (lua_toboolean(L_, -1) ? "true" : "false")
                        : lua_isstring(L_, -1) ? lua_tostring(L_, -1)
                                               : "nil";
        // The text was copied into v first, because Lua's pointer is only good while the value is
        // on the stack.
        lua_pop(L_, 1);
        return v;
    }
    size_t Windows() { return root_->GetChildren().size() + manager_->GetModalStack().size(); }
};

TEST_F(MovieTest, HostRefusesToStartAndLeavesNoTrace) {
    const bool cursor = backend_.CursorShown();
    {
        TFlashHost host(TString("intro.swf"));
        EXPECT_FALSE(host.Start(false, true, true));
        EXPECT_FALSE(host.IsPlaying());
        EXPECT_EQ(host.GetVariable(TString("v"), TString("dflt")).View(), "dflt");
        host.Stop();  // after a failed start: nothing to undo
    }                 // destruction stops again, harmlessly
    EXPECT_EQ(backend_.CursorShown(), cursor);
    const std::string log = LogText();
    const std::string line = "no Flash player on this platform; movie intro.swf is unavailable";
    ASSERT_NE(log.find(line), std::string::npos);
    // Searching again from one character past the first match finds any second copy of the line.
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);  // one line
}

TEST_F(MovieTest, MovieFunctionsAnswerAsForNoMovie) {
    const size_t windows = Windows();
    const bool cursor = backend_.CursorShown();
    Lua("started = _StartMovie('intro.swf', true, false)");
    Lua("empty = _StartMovie('', false, false)");
    Lua("playing = _IsMoviePlaying(); ready = IsMovieReady(); StopMovie()");
    Lua("var = _GetMovieVariable('score', 'none'); set = _SetMovieVariable('score', '3')");
    EXPECT_EQ(Global("started"), "false");
    EXPECT_EQ(Global("empty"), "false");
    EXPECT_EQ(Global("playing"), "false");
    EXPECT_EQ(Global("ready"), "false");
    EXPECT_EQ(Global("var"), "none");
    EXPECT_EQ(Global("set"), "false");
    EXPECT_EQ(script_->GetMovie(), nullptr);
    EXPECT_EQ(Windows(), windows);
    EXPECT_EQ(backend_.CursorShown(), cursor);
    script_->StopMovieOnClose();  // nothing to stop
}

TEST_F(MovieTest, SplashTakesItsImagePath) {
    // The chunk only returns a function, so DisplaySplash has not run when the chunk ends; the
    // updates below come before the checks for that reason.
    Lua("return function() DisplaySplash('intro.swf', 'images/splash.png', 100000) end");
    for (int i = 0; i < 10; ++i) manager_->Update(0.05f);
    TModalWindow* top = manager_->GetTopModal();
    ASSERT_NE(top, root_);
    EXPECT_NE(top->FindByName(TString("splashimage")), nullptr);
    EXPECT_NE(LogText().find("movie intro.swf is unavailable"), std::string::npos);
}

}  // namespace
}  // namespace CV50
