/*
 * Checks the program's start on three levels: command line parsing and library lookup as plain
 * functions, EngineMain run inside the test over a null backend, and the built program run as a
 * process of its own. The runs inside the test share globals: the fixture prepares a backend, the
 * factory hands it to the engine, and the hooks note their order and what they saw. Such a run
 * ends when the update hook queues a close on its third frame. The built program is judged by its
 * exit code, its log and the files in a temporary user folder.
 */
#include "engine/app/enginemain.h"
#include "engine/online/gamestate.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/frameloop.h"
#include "engine/app/singleinstance.h"
#include "engine/sys/nullbackend.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "tests/skip.h"
#include "engine/foundation/sharedlib.h"
#include "engine/foundation/vpath.h"
#include "engine/render/gfx/device.h"
#include "tests/xvfb.h"

namespace CV50 {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Turns the engine's strings into standard ones, so that a result compares directly with the
// table's literals.
Pairs AsStd(const std::vector<std::pair<TString, TString>>& pairs) {
    Pairs out;
    for (const auto& [k, v] : pairs) out.emplace_back(std::string(k.View()), std::string(v.View()));
    return out;
}

// A key runs to the next "=", a value to the next "&" or space. In "a=1&&b=2" the second key
// therefore starts at the second "&" and becomes "&b". In the url row only the first "=" splits,
// so the value keeps its own. A piece without "=" ends the parsing, and the pairs before it stay.
TEST(EngineCommandLine, OptionPairs) {
    struct Case {
        const char* commandLine;
        Pairs pairs;
    } cases[] = {
        {"options=a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"-x options=a=1 b=2 -y", {{"a", "1"}, {"b", "2"}}},  // a space ends a pair, parsing goes on
        {"options= a=1", {}},                                 // a space right after the switch
        {"options=", {}},
        {"options=abc&def", {}},  // no "=" at all
        {"options=k=", {{"k", ""}}},
        {"options=k=&j=2", {{"k", ""}, {"j", "2"}}},
        {"options=a=1&b", {{"a", "1"}}},                  // b has no "=": stop
        {"options=a=1&&b=2", {{"a", "1"}, {"&b", "2"}}},  // the key runs to the next "="
        {"options=url=http://x/?q=1", {{"url", "http://x/?q=1"}}},
        {"Options=a=1", {}},  // case-sensitive
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(AsStd(ParseOptionPairs(c.commandLine)), c.pairs) << c.commandLine;
}

TEST(EngineCommandLine, OptionPairsBecomeConfiguration) {
    // The second pair has an empty value and still sets its key, so the fallback "absent" is not
    // returned. The word "tail" has no "=" and adds nothing.
    ApplyOptionPairs("-x options=hvtest_opt_a=1&hvtest_opt_b= tail");
    EXPECT_EQ(GetConfig("hvtest_opt_a").View(), "1");
    EXPECT_EQ(GetConfig("hvtest_opt_b", "absent").View(), "");
}

// The code starts one character after the switch and ends at a space or the end of the text. In
// "--cheatcode" the "c" is skipped and "ode" remains. In "--cheat= x" the code ends where it
// starts, so it is empty but still found.
TEST(EngineCommandLine, CheatCode) {
    struct Case {
        const char* commandLine;
        bool found;
        const char* code;
    } cases[] = {
        {"--cheat=abc x", true, "abc"},  {"--cheat abc", true, "abc"},
        {"-a --cheat=abc", true, "abc"}, {"x --cheat", true, ""},  // at the very end: nothing past it is read
        {"x --cheat=", true, ""},        {"--cheat= x", true, ""},
        {"--cheatcode", true, "ode"},  // the character after the switch is skipped, whatever it is
        {"--chea", false, ""},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a call that never writes it fails.
        bool found = !c.found;
        EXPECT_EQ(ReadCheatCode(c.commandLine, &found).View(), c.code) << c.commandLine;
        EXPECT_EQ(found, c.found) << c.commandLine;
    }
}

// Switches are found anywhere in the text, even inside another argument. More than one instance is
// allowed when the caller says so, when "--multiple" is given or when there is a host window; a
// cheat alone does not allow it.
TEST(EngineCommandLine, StartSwitches) {
    struct Case {
        const char* commandLine;
        bool callerAllows;
        bool hostWindow, cheat, multiple, allowMultiple;
    } cases[] = {
        {"", false, false, false, false, false},
        {"", true, false, false, false, true},
        {"--multiple", false, false, false, true, true},
        {"-foo=bar--multiple", false, false, false, true, true},  // inside another argument
        {"-wnd=1a2b", false, true, false, false, true},
        {"x--cheat=1", false, false, true, false, false},
        {"--Multiple -WND=1", false, false, false, false, false},  // case-sensitive
    };
    for (const Case& c : cases) {
        const TStartSwitches s = ReadStartSwitches(c.commandLine, c.callerAllows);
        EXPECT_EQ(s.hostWindow, c.hostWindow) << c.commandLine;
        EXPECT_EQ(s.cheat, c.cheat) << c.commandLine;
        EXPECT_EQ(s.multiple, c.multiple) << c.commandLine;
        EXPECT_EQ(s.allowMultiple, c.allowMultiple) << c.commandLine;
    }
}

// The product is cut to 32 bits before the remainder is taken. For 1000 it fits: 8627000 % 104729
// = 39222. For 0xFFFFFFFF it wraps to 2^32 - 8627 = 4294958669, and a 64-bit product would leave
// another remainder.
TEST(EngineCommandLine, RandomSeedWrapsIn32Bits) {
    EXPECT_EQ(StartupRandomSeed(0), 0u);
    EXPECT_EQ(StartupRandomSeed(1000), 8627000u % 104729u);
    EXPECT_EQ(StartupRandomSeed(0xFFFFFFFFu), static_cast<uint32_t>(0xFFFFFFFFu * 8627u) % 104729u);
}

// --- libraries -------------------------------------------------------------------

std::string ZlibPath() {
    // The test needs a real library file to copy, and zlib is one this program links to. dladdr
    // gives the file that holds the function's address, or 0 on failure.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&zlibVersion), &info) == 0 || info.dli_fname == nullptr) return "";
    return std::filesystem::canonical(info.dli_fname).string();
}

TEST(EngineLibraries, OpenedByAbsolutePathFromTheFolderOnly) {
    const std::string zlib = ZlibPath();
    if (zlib.empty()) GTEST_SKIP() << test::kCannotRunHere << "zlib is linked statically";
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("hv_libs_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "sub");
    // The copy has a name of its own and the ".so" ending, so it can only be found through this
    // folder.
    std::filesystem::copy_file(zlib, dir / "hvHarness.so", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directory(dir / "folder.dll");
    const TString folder(dir.c_str());

    void* loaded = OpenLibraryInFolder(folder, "hvHarness.dll", true);  // ".dll" name, then ".so"
    EXPECT_NE(loaded, nullptr);
    if (loaded != nullptr) dlclose(loaded);
    // Same name as above: with the last argument false the ".so" file is not tried in place of
    // ".dll".
    EXPECT_EQ(OpenLibraryInFolder(folder, "hvHarness.dll", false), nullptr);
    EXPECT_EQ(OpenLibraryInFolder(folder, "../hvHarness.so", false), nullptr);
    // This path would lead to the copy that does exist, so a null result means that the ".." is
    // refused, not that the file is missing.
    EXPECT_EQ(OpenLibraryInFolder(folder, "sub/../hvHarness.so", false), nullptr);
    EXPECT_EQ(OpenLibraryInFolder(folder, "folder.dll", true), nullptr);  // not a file
    EXPECT_EQ(OpenLibraryInFolder("relative/dir", "hvHarness.so", false), nullptr);
    // dlopen finds this one by its bare name, so null shows that the name was not handed on as it
    // stands.
    EXPECT_EQ(OpenLibraryInFolder(folder, "libm.so.6", false), nullptr);  // never the library path

    // A harness without "TestHook" leaves the command line alone.
    EXPECT_EQ(RunTestHarness(folder, "--multiple x").View(), "--multiple x");
    std::filesystem::remove_all(dir);
}

TEST(EngineLibraries, PluginNamesAndPaths) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("hv_assets_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "assets");
    const std::filesystem::path outside = dir / "outside.hvmod";
    std::ofstream(dir / "assets" / "good.hvmod") << "x";
    std::ofstream(outside) << "x";
    const std::string assets = (dir / "assets").string() + "/";
    // The mapped paths outlive the test, so their names are kept here and taken out again at the
    // end.
    const char* keys[] = {"good.hvmod", "glimmet.hvmod", "readme.txt", "outside.hvmod", "user:mine.hvmod", "mem.hvmod"};
    SetMappedPath("good.hvmod", TString((assets + "good.hvmod").c_str()), TPathKind::kDisk);
    SetMappedPath("glimmet.hvmod", TString((assets + "glimmet.hvmod").c_str()), TPathKind::kDisk);
    SetMappedPath("readme.txt", TString((assets + "readme.txt").c_str()), TPathKind::kDisk);
    SetMappedPath("outside.hvmod", TString(outside.c_str()), TPathKind::kDisk);
    // Points at the same file as the entry above, so that the two differ in their names alone.
    SetMappedPath("user:mine.hvmod", TString(outside.c_str()), TPathKind::kDisk);
    SetMappedPath("mem.hvmod", TString("&1234,5"), TPathKind::kMemory);
    std::vector<std::string> names;
    for (const TString& n : ListPluginNames()) names.emplace_back(n.View());
    // Listing goes by name: readme.txt lacks the ending, and glimmet.hvmod is left out although it
    // has it. Entries outside the assets folder or in memory are still listed; it is
    // PluginDiskPath below that turns them down, with an empty path.
    EXPECT_EQ(names, (std::vector<std::string>{"good.hvmod", "mem.hvmod", "outside.hvmod", "user:mine.hvmod"}));

    EXPECT_EQ(PluginDiskPath("good.hvmod", assets.c_str()).View(), assets + "good.hvmod");
    EXPECT_EQ(PluginDiskPath("outside.hvmod", assets.c_str()).View(), "");    // outside the assets folder
    EXPECT_EQ(PluginDiskPath("user:mine.hvmod", assets.c_str()).View(), "");  // the user folder never
    EXPECT_EQ(PluginDiskPath("mem.hvmod", assets.c_str()).View(), "");        // nor memory files
    // The path passes the folder check, but the file holds only an "x", so loading it fails.
    EXPECT_EQ(OpenPluginLibrary("good.hvmod", assets.c_str()), nullptr);      // not a library: refused by dlopen
    for (const char* k : keys) RemoveMappedPath(TString(k));
    std::filesystem::remove_all(dir);
}

TEST(EngineLibraries, APluginThatIsNotALibraryIsRefusedWithALogLine) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("hv_plugsay_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    SetLogFolder(dir.c_str());
    {
        // The inner block ends the handler before the log is read.
        TDllGameState handler;
        EXPECT_FALSE(handler.Load(TString("one.hvmod")));
    }
    std::ifstream in(dir / "logfile.txt");
    std::stringstream s;
    s << in.rdbuf();
    const std::string log = s.str();
    // Logging is turned away from the folder before the folder is deleted.
    SetLogFolder(nullptr);
    std::filesystem::remove_all(dir);
    EXPECT_NE(log.find("Plug-in one.hvmod: not a library in the assets folder"), std::string::npos) << log;
}

// --- EngineMain on the null backend ------------------------------------------------------

std::unique_ptr<sys::TNullBackend> gNextBackend;
// Lets the hooks reach the backend after the engine has taken it over. It does not own it and must
// not be used once the run is over.
sys::TNullBackend* gBackend = nullptr;
// The hooks in the order they ran, with repeats of draw or update in a row kept as one entry.
std::vector<std::string> gHooks;
// What TestInit returns. With false it also sets no display mode, so no window is asked for.
bool gInitAnswer = true;
std::string gSeenActiveX, gSeenCheat, gSeenOption;
int gFrames = 0;
// Frames drawn while the main window had its device.
int gFramesWithDevice = 0;

// Gives the prepared backend away once. After that gNextBackend is null, so a test that starts the
// engine again has to put a new one there.
std::unique_ptr<sys::TSysBackend> TakeNextBackend() {
    gBackend = gNextBackend.get();
    return std::move(gNextBackend);
}

bool TestInit(const char*) {
    gHooks.push_back("init");
    // Copied during the run, so that the tests can check them after the engine has shut down.
    gSeenActiveX = std::string(GetConfig(configkey::kActiveX).View());
    gSeenCheat = std::string(GetConfig(configkey::kCheatCode).View());
    gSeenOption = std::string(GetConfig("hvtest_opt").View());
    if (gInitAnswer) GetApplication()->SetDisplayMode(800, 600, false, false, 0);
    return gInitAnswer;
}
bool TestEvent(EngineEvent* event) {
    gHooks.push_back("event " + std::to_string(event->type));
    // Without this the close would be noted but the loop would go on.
    if (event->type == kEventClose) GetApplication()->PostQuit(0);
    return true;
}
void TestDraw() {
    if (gHooks.empty() || gHooks.back() != "draw") gHooks.push_back("draw");
    // Counts each draw, also those that add no entry to gHooks.
    if (gfx::GetDevice() != nullptr) ++gFramesWithDevice;
}
void TestUpdate(float) {
    if (gHooks.empty() || gHooks.back() != "update") gHooks.push_back("update");
    // The player closes the window on the third frame.
    if (++gFrames == 3) gBackend->Queue(sys::kMsgClose);
}
void TestShutdown() { gHooks.push_back("shutdown"); }

class EngineMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataHome_ = std::filesystem::temp_directory_path() / ("hv_data_" + std::to_string(getpid()));
        std::filesystem::create_directories(dataHome_);
        // Sends the user folder, and with it the log that LogText reads, to a place the test may
        // delete.
        setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
        gNextBackend = std::make_unique<sys::TNullBackend>();
        gHooks.clear();
        gInitAnswer = true;
        gFrames = 0;
        gFramesWithDevice = 0;
        // The factory in place before is kept and put back in TearDown, so that other tests do not
        // get this one's backend.
        previousFactory_ = SetBackendFactory(&TakeNextBackend);
        ReleaseSingleInstance();
    }
    void TearDown() override {
        SetBackendFactory(previousFactory_);
        ReleaseSingleInstance();
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(dataHome_);
    }
    int Run(const char* commandLine) {
        return EngineMain(nullptr, nullptr, commandLine, 1, &TestInit, &TestEvent, &TestDraw, &TestUpdate,
                          &TestShutdown, false);
    }
    std::string LogText() const {
        std::string text;
        // Searches the whole tree, so the test need not know which subfolder the engine chose.
        // Several logs are joined into one text.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dataHome_)) {
            if (entry.path().filename() == "logfile.txt") {
                std::ifstream in(entry.path());
                std::stringstream s;
                s << in.rdbuf();
                text += s.str();
            }
        }
        return text;
    }

    std::filesystem::path dataHome_;
    TBackendFactory previousFactory_ = nullptr;
};

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : " ") + p;
    return text;
}

TEST_F(EngineMainTest, RunsFramesUntilCloseThenShutsDownInOrder) {
    EXPECT_EQ(Run("--multiple --cheat=abc options=hvtest_opt=7"), 0);
    // The close is queued in the third update, but that frame is still drawn before the event
    // arrives, so "draw" stands before "event 0". Quitting then ends the loop without a fourth
    // update, and the shutdown hook runs last.
    EXPECT_EQ(Joined(gHooks), "init update draw update draw update draw event 0 shutdown");
    // Every frame drew with the main window's device, which went at shutdown.
    EXPECT_EQ(gFramesWithDevice, 3);
    EXPECT_EQ(gfx::GetDevice(), nullptr);
    EXPECT_EQ(gSeenCheat, "abc");
    EXPECT_EQ(gSeenOption, "7");
    EXPECT_EQ(GetApplication(), nullptr);
}

TEST_F(EngineMainTest, FailedInitStillRunsTheShutdownHook) {
    gInitAnswer = false;
    // A failed init is not an error exit: the code is 0 and no frame runs. The shutdown hook still
    // runs, so it has to cope with a start that was only half done.
    EXPECT_EQ(Run("--multiple"), 0);
    EXPECT_EQ(Joined(gHooks), "init shutdown");
    EXPECT_NE(LogText().find(kInitFailedMessage), std::string::npos) << LogText();
}

TEST_F(EngineMainTest, HostWindowMustExist) {
    // "zz" is no hexadecimal number and 0 names no window. Both end the run before the init hook.
    EXPECT_EQ(Run("-wnd=zz"), -1);
    EXPECT_EQ(Run("-wnd=0"), -1);
    gNextBackend = std::make_unique<sys::TNullBackend>();
    EXPECT_EQ(Run("-wnd=1f"), -1);  // well formed but no such window
    EXPECT_TRUE(gHooks.empty());

    gNextBackend = std::make_unique<sys::TNullBackend>();
    // The handle is the same 1f as above, read as hexadecimal. What changes the outcome is that
    // the backend now knows the window.
    gNextBackend->AddHostWindow(0x1f);
    // Ends the run right after init, which is far enough to see that the window was accepted and
    // the setting made.
    gInitAnswer = false;
    EXPECT_EQ(Run("-wnd=1f"), 0);
    EXPECT_EQ(gSeenActiveX, "1");
}

TEST_F(EngineMainTest, SecondInstanceEndsAtOnceWithZero) {
    // The process id makes the path, and so the lock's name, unique to this run.
    const std::string exe = "/hvtest/" + std::to_string(getpid()) + "/hvgame";
    SetConfig(configkey::kExePath, exe.c_str());
    // EngineMain works out its lock from the same configured path, so both meet at one file.
    const std::string lockPath(InstanceLockPath(exe.c_str()).View());
    const int other = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    // The command line has no "--multiple", so the held lock counts. The run stops before init,
    // and since this is a normal outcome the code is 0 and not -1.
    EXPECT_EQ(Run(""), 0);
    EXPECT_TRUE(gHooks.empty());
    close(other);
    unlink(lockPath.c_str());
}

}  // namespace
}  // namespace CV50

// --- the built program ---------------------------------------------------------------

#include "tests/engine/app/programrun.h"

namespace CV50 {
namespace {

// One run of the program: its exit code, the log and the files its user folder holds.
struct TProgramRun {
    int code = 0;
    std::string log;
    std::filesystem::path data;  // XDG_DATA_HOME
    // Set when no window could be made, so that a test skips instead of failing. An exit code of
    // -1 reaches the parent as 255, because only eight bits are passed on.
    bool noVideo = false;
    // The text of the first file of that name under the data folder; "" when none.
    std::string File(const std::string& name) const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
            if (entry.path().filename() != name) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            return s.str();
        }
        return "";
    }
    // Tells an empty file from a missing one, which File cannot do, as it gives "" for both.
    bool Has(const std::string& name) const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
            if (entry.path().filename() == name) return true;
        return false;
    }
};

// Runs the program on SDL's offscreen driver (or the extra environment's) with
// a fresh user folder.
TProgramRun RunGame(const std::filesystem::path& program, const std::vector<std::string>& args,
                    std::vector<std::string> env = {}) {
    TProgramRun run;
    run.data = std::filesystem::temp_directory_path() / ("hv_e2e_" + std::to_string(getpid()));
    // The name is the same for each run in this process, so the last run's files have to go, or
    // Has would find them. The folder is left in place afterwards for the caller to look into and
    // delete.
    std::filesystem::remove_all(run.data);
    std::filesystem::create_directories(run.data);
    // These follow the caller's own entries, so a given SDL_VIDEODRIVER=x11 stands ahead of
    // "offscreen" in the list.
    for (const char* e : {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"})
        env.emplace_back(e);
    env.push_back("XDG_DATA_HOME=" + run.data.string());
    // The instance lock goes by this folder, so a run does not meet the lock of a game the user
    // has open.
    env.push_back("XDG_RUNTIME_DIR=" + run.data.string());
    run.code = RunProgram(program, args, env, 60000);
    run.log = run.File("logfile.txt");
    // Without a usable video driver the program ends before it has a log, or
    // with a log that says the window could not be made.
    run.noVideo =
        run.code == 255 && (run.log.empty() || run.log.find("Main window could not be created") != std::string::npos);
    return run;
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

constexpr char kNoCursorsLine[] = "This display has no cursor images: the pointer is not drawn.";

TEST(EngineProgram, StartsRunsFramesAndClosesCleanly) {
    const std::filesystem::path program = GameProgram();
    if (program.empty() || !std::filesystem::exists(program)) GTEST_SKIP() << "program not built";
    // The option makes the program close by itself after 20 frames, so the exit code is that of a
    // normal end.
    const TProgramRun run = RunGame(program, {"--multiple", "options=closeafterframes=20"});
    if (run.noVideo) GTEST_SKIP() << "no video driver";
    const std::string& log = run.log;
    EXPECT_EQ(run.code, 0) << log;
    // The version text is four numbers from the build, as metrics and hiscores read it.
    EXPECT_TRUE(std::regex_search(log, std::regex("tarnwick-final, version [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\\.")))
        << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("DX Error"), std::string::npos) << log;
    // The offscreen driver has no cursors: said once, not as a device error.
    EXPECT_EQ(Count(log, kNoCursorsLine), 1u) << log;
    // The frames went through the real device and renderer.
    EXPECT_NE(log.find("Main window device "), std::string::npos) << log;
    std::filesystem::remove_all(run.data);
}

// On a display with cursors the game's cursor is taken without a word.
TEST(EngineProgram, AnXDisplayTakesTheCursor) {
    const std::filesystem::path program = GameProgram();
    if (program.empty() || !std::filesystem::exists(program)) GTEST_SKIP() << "program not built";
    // Has to live until the program has ended, as its display is the one the program draws on.
    test::TXvfb xvfb("1024x768x24");
    if (!xvfb.Start()) GTEST_SKIP() << "no Xvfb";
    const TProgramRun run = RunGame(program, {"--multiple", "options=closeafterframes=20"},
                                    {"SDL_VIDEODRIVER=x11", "DISPLAY=" + xvfb.Name()});
    if (run.noVideo) GTEST_SKIP() << "no GL on Xvfb";
    EXPECT_EQ(run.code, 0) << run.log;
    EXPECT_EQ(run.log.find("DX Error"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find(kNoCursorsLine), std::string::npos) << run.log;
    std::filesystem::remove_all(run.data);
}

// Metrics are on when settings.xml says so or "options=" does: the README's
// way (options=glimmet=1) writes the play time and the main script's "play"
// line as settings.xml's does, and both together write each line once.
TEST(EngineProgram, GlimmetFromTheCommandLineOrSettingsWritesTheMetrics) {
    namespace fs = std::filesystem;
    const fs::path built = GameProgram();
    if (built.empty() || !fs::exists(built)) GTEST_SKIP() << "program not built";
    // A program folder of its own: the program, and the bundled assets but for settings.xml.
    const fs::path folder = fs::temp_directory_path() / ("hv_glimmet_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "assets");
    const fs::path program = folder / "hvgame";
    std::error_code ec;
    // A hard link saves copying the program but cannot cross file systems. The error code keeps
    // that from throwing, and a copy is made instead.
    fs::create_hard_link(built, program, ec);
    if (ec) fs::copy_file(built, program);
    for (const auto& entry : fs::directory_iterator(fs::path(HV_SOURCE_DIR) / "assets")) {
        // Left out because the test writes this file itself: through a link it would overwrite the
        // one in the source tree.
        if (entry.path().filename() != "settings.xml")
            fs::create_symlink(entry.path(), folder / "assets" / entry.path().filename());
    }
    struct Case {
        bool option;
        bool settings;
    };
    for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(std::string(c.option ? "options=glimmet=1" : "no option") +
                     (c.settings ? ", settings.xml" : ", no setting"));
        // Replaces the file of the case before. The unnamed stream is closed at the end of the
        // statement, so the program finds the text complete.
        std::ofstream(folder / "assets" / "settings.xml", std::ios::trunc)
            << "<?xml version=\"1.0\" ?>\n<settings>\n  <verbosedebug>1</verbosedebug>\n"
            << (c.settings ? "  <glimmet>1</glimmet>\n" : "") << "</settings>\n";
        const std::string options = std::string("options=") + (c.option ? "glimmet=1&" : "") + "closeafterframes=120";
        const TProgramRun run = RunGame(program, {"--multiple", options});
        if (run.noVideo) GTEST_SKIP() << "no video driver";
        EXPECT_EQ(run.code, 0) << run.log;
        const bool on = c.option || c.settings;
        // Checked for both outcomes: the last case, with neither source, must leave no such file
        // behind.
        EXPECT_EQ(run.Has("time.dat"), on);
        EXPECT_EQ(run.Has("metrics.txt"), on);
        if (!on) continue;
        const std::string metrics = run.File("metrics.txt");
        std::vector<std::string> lines;
        std::stringstream in(metrics);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // Counts the lines that begin with "play,". The search with the line break misses one at
        // the very start of the text, so that place is checked on its own.
        EXPECT_EQ(Count(metrics, "\nplay,") + (metrics.rfind("play,", 0) == 0 ? 1 : 0), 1u) << metrics;
        // Each line once: one handler writes them.
        std::vector<std::string> sorted = lines;
        // Sorting puts equal lines side by side, and adjacent_find then meets a repeat wherever
        // the two stood.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << metrics;
    }
    fs::remove_all(folder);
    // One removal is enough for the four cases, as RunGame clears and reuses the same folder.
    fs::remove_all(fs::temp_directory_path() / ("hv_e2e_" + std::to_string(getpid())));
}

}  // namespace
}  // namespace CV50
