// Which program opens a web page, and starting it without a shell.
#include "engine/app/urlopener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace CV50 {
namespace {

// The scheme may be in upper case, but it must be the first thing in the text and something must
// follow it. A space or line break refuses the address wherever it stands.
TEST(UrlOpener, OnlyWebAddressesAreOpenable) {
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {
        {"http://example.com/", true},
        {"HTTPS://example.com/a?b=c&d=e", true},
        {"https://", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"-https://x", false},
        {"https://a.com/ b", false},
        {"https://a.com/\nb", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsOpenableUrl(c.url), c.ok) << c.url;
}

// The value runs from "-host=" to the next space, so the "x" is left out. Without the option the
// result is empty, and a name of 300 characters is cut to 259.
TEST(UrlOpener, HostProgramFromCommandLine) {
    EXPECT_EQ(HostProgramFromCommandLine("-wnd=12 -host=/opt/host/open x").View(), "/opt/host/open");
    EXPECT_EQ(HostProgramFromCommandLine("-wnd=12").View(), "");
    const std::string longName(300, 'a');
    EXPECT_EQ(HostProgramFromCommandLine(TString(("-host=" + longName).c_str())).ByteLength(), 259);
}

// RecordSpawn is handed over as a plain function and has no object to write to, so its results go
// into globals.
std::string gSpawnedProgram, gSpawnedUrl;
// Stands in for the real spawner: it notes its arguments and reports success without starting
// anything.
bool RecordSpawn(const TString& program, const TString& url) {
    gSpawnedProgram = std::string(program.View());
    gSpawnedUrl = std::string(url.View());
    return true;
}

TEST(UrlOpener, OpenerChoice) {
    struct Case {
        bool embedded;
        const char* commandLine;
        const char* url;
        bool opened;
        const char* program;
    } cases[] = {
        {false, "", "https://example.com/", true, "xdg-open"},
        {false, "-host=/opt/h", "https://example.com/", true, "xdg-open"},  // only when embedded
        {true, "-wnd=1 -host=/opt/h", "https://example.com/", true, "/opt/h"},
        {true, "-wnd=1", "https://example.com/", true, "xdg-open"},
        {false, "", "file:///etc/passwd", false, ""},
        {true, "-host=/opt/h", "https://x.com/;rm -rf ~", false, ""},
    };
    // The spawner is global, so the old one is kept here and put back after the loop.
    TUrlSpawner previous = SetUrlSpawner(&RecordSpawn);
    for (const Case& c : cases) {
        // Cleared for each case, so a refused address shows up as an empty program name: the
        // spawner was not called.
        gSpawnedProgram.clear();
        gSpawnedUrl.clear();
        EXPECT_EQ(OpenUrlInHost(c.url, c.embedded, c.commandLine), c.opened) << c.url;
        EXPECT_EQ(gSpawnedProgram, c.program) << c.url;
        if (c.opened) {
            // The address has to arrive unchanged, with no quoting added.
            EXPECT_EQ(gSpawnedUrl, c.url);
        }
    }
    SetUrlSpawner(previous);
}

TEST(UrlOpener, SpawnPassesTheUrlAsOneArgumentWithoutAShell) {
    // The process id keeps test programs that run at the same time out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("hv_spawn_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // A shell would split this at ";" and run the second command.
    const std::string target = (dir / "a;touch b").string();
    // The touch command creates the file its argument names, so the file's name shows exactly what
    // was passed on.
    ASSERT_TRUE(SpawnUrlOpener("touch", target.c_str()));
    // The started program runs on its own and may finish later than this call, so the test waits
    // for the file up to 200 x 10 ms, two seconds.
    for (int i = 0; i < 200 && !std::filesystem::exists(target); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(dir / "b"));
    // The second command of a split line would create "b" in the current directory, so that place
    // is checked as well.
    EXPECT_FALSE(std::filesystem::exists("b"));
    // A program that cannot be started must be reported to the caller as false.
    EXPECT_FALSE(SpawnUrlOpener("/nonexistent/opener", "https://x.com/"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace CV50
