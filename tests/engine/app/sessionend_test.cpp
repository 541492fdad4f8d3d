// How a session of the built game ends from outside, with hvgame run as a
// child process on SDL's offscreen driver: termination signals end it at once
// with a clean store (no close question), a second start of the same program
// says so on stderr and leaves the first running, a raise request can never
// end a start, and the instance lock goes with the platform, before the exit
// upload, so that a slow server does not keep the next start away. With a
// metrics server that never answers, a signal ends the exit at once and a quit
// waits for it only a few seconds, the player's last save on disk either way.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/singleinstance.h"
#include "engine/foundation/config.h"
#include "engine/foundation/prefs.h"
#include "game/gamehooks.h"
#include "tests/engine/app/programrun.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of its own holding a copy of the game (the program and its
// assets, the screen sequence starting on the title), the user data folder
// and the runtime folder that holds the instance lock.
class GameSession : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path built = GameProgram();
        if (built.empty() || !fs::exists(built)) GTEST_SKIP() << "program not built";
        root_ = fs::temp_directory_path() / ("hv_session_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "program");
        fs::create_directories(root_ / "run");
        program_ = root_ / "program" / "hvgame";
        std::error_code ec;
        fs::create_hard_link(built, program_, ec);
        if (ec) fs::copy_file(built, program_);
        fs::copy(fs::path(HV_SOURCE_DIR) / "assets", root_ / "program" / "assets", fs::copy_options::recursive);
        // The sequence starts on the title: the intro step goes.
        const fs::path gamedata = root_ / "program" / "assets" / "gamedata.ols";
        std::string text = ReadAll(gamedata);
        const size_t intro = text.find("<step bypass=\"seen_intro\">");
        ASSERT_NE(intro, std::string::npos);
        text.erase(intro, text.find("</step>", intro) + 7 - intro);
        std::ofstream(gamedata, std::ios::trunc) << text;
        ASSERT_FALSE(fs::exists(root_ / "program" / "assets" / "title" / "title.oed"));
        // An element no table knows marks the title's load in the log.
        const fs::path title = root_ / "program" / "assets" / "title" / "title.ols";
        text = ReadAll(title);
        const size_t screen = text.find("<screen>");
        ASSERT_NE(screen, std::string::npos);
        text.insert(screen + 8, "<title_marker/>");
        std::ofstream(title, std::ios::trunc) << text;
    }
    void TearDown() override {
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }

    // The environment of a start whose user data goes to data (a folder of root_).
    std::vector<std::string> Env(const std::string& data = "data") const {
        return {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0",
                "XDG_DATA_HOME=" + (root_ / data).string(), "XDG_RUNTIME_DIR=" + (root_ / "run").string()};
    }
    std::string LogText(const std::string& data = "data") const {
        std::string log;
        std::error_code ec;
        if (!fs::exists(root_ / data)) return log;
        for (const auto& entry : fs::recursive_directory_iterator(root_ / data, ec)) {
            if (entry.path().filename() == "logfile.txt") log += ReadAll(entry.path());
        }
        return log;
    }
    // Files beside the profile store whose names end so (the write-ahead log).
    std::vector<std::string> StoreFiles(const std::string& ending) const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(root_ / "data", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
                found.push_back(entry.path().string());
        }
        return found;
    }
    // Waits (at most timeoutMs) until the log holds text; false when the program ended first.
    bool WaitForLog(pid_t pid, const std::string& text, int timeoutMs, const std::string& data = "data") const {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            if (LogText(data).find(text) != std::string::npos) return true;
            if (!ProgramRunning(pid)) return false;
            usleep(50 * 1000);
        }
        return false;
    }
    // Waits until the lock file names pid.
    bool WaitForLockHolder(pid_t pid, int timeoutMs) const {
        // The program's runtime folder is root_/run.
        const fs::path lockPath = root_ / "run" / std::string(InstanceLockName(TString(program_.c_str())).View());
        const std::string want = std::to_string(pid) + "\n";
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            if (fs::exists(lockPath) && ReadAll(lockPath) == want) return true;
            if (!ProgramRunning(pid)) return false;
            usleep(20 * 1000);
        }
        return false;
    }

    fs::path root_;
    fs::path program_;
};

// How long a start or an end may take before the test gives up: generous, since a
// sanitized program on a busy two-core machine can take many seconds to do either.
constexpr int kGenerousMs = 60000;

// The marker element's warning: the title is loading.
constexpr char kOnTheTitle[] = "Warning: unknown element title_marker in title/title.ols";

TEST_F(GameSession, ATerminationSignalEndsTheGameAtOnceWithACleanStore) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove_all(root_ / "data");
        const pid_t pid = StartProgram(program_, {"options=fixedstep=1"}, Env());
        ASSERT_GT(pid, 0);
        if (!WaitForLog(pid, kOnTheTitle, 60000)) {
            const int code = WaitForProgram(pid, 1000);
            if (code == 255) GTEST_SKIP() << "no video driver";
            FAIL() << "never reached the title: " << code << "\n" << LogText();
        }
        // The title up and its start list run (it sets the close question as the exit-request hook).
        usleep(1000 * 1000);
        ASSERT_TRUE(ProgramRunning(pid));
        kill(pid, signal);
        const int code = WaitForProgram(pid, kGenerousMs);
        const std::string log = LogText();
        EXPECT_EQ(code, 0) << log;
        EXPECT_EQ(log.find("confirm"), std::string::npos) << "the close question loaded:\n" << log;
        EXPECT_FALSE(StoreFiles("prefsdb.dat").empty()) << "the store was opened";
        EXPECT_TRUE(StoreFiles("prefsdb.dat-wal").empty()) << "the store was left open";
    }
}

TEST_F(GameSession, ASecondStartSaysAnotherCopyRunsAndLeavesIt) {
    const pid_t first = StartProgram(program_, {}, Env());
    ASSERT_GT(first, 0);
    if (!WaitForLockHolder(first, 60000)) {
        WaitForProgram(first, 1000);
        GTEST_SKIP() << "the first start did not run";
    }
    const fs::path said = root_ / "second.err";
    const pid_t second = StartProgram(program_, {}, Env("data2"), said);
    EXPECT_EQ(WaitForProgram(second, kGenerousMs), 0);
    const std::string text = ReadAll(said);
    EXPECT_NE(text.find("Another copy is already running (process " + std::to_string(first) +
                        "); it was asked to come forward.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_TRUE(ProgramRunning(first));
    kill(first, SIGTERM);
    EXPECT_EQ(WaitForProgram(first, kGenerousMs), 0);
}

// A listener on the loopback address that takes connections and never answers.
class SilentServer {
public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 4) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        for (int c : accepted_) close(c);
        if (fd_ >= 0) close(fd_);
    }
    int Port() const { return port_; }
    // Waits (at most timeoutMs) for a connection and keeps it open unanswered.
    bool Accept(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) return false;
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return false;
        accepted_.push_back(c);
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

TEST_F(GameSession, TheLockGoesWithThePlatformBeforeTheExitUpload) {
    SilentServer server;
    ASSERT_GT(server.Port(), 0);
    const std::string site = "127.0.0.1:" + std::to_string(server.Port());
    const pid_t first =
        StartProgram(program_, {"options=fixedstep=1&closeafterframes=60&postmetrics=1&site=" + site}, Env());
    ASSERT_GT(first, 0);
    // The upload's request arrives once the window and the platform are gone.
    if (!server.Accept(60000)) {
        const int code = WaitForProgram(first, 1000);
        if (code == 255) GTEST_SKIP() << "no video driver";
        FAIL() << "no upload: " << code << "\n" << LogText();
    }
    // Held where it is, inside its upload: the exit wait is capped at a few
    // seconds, and a loaded machine could take longer to start the second.
    ASSERT_EQ(kill(first, SIGSTOP), 0);
    const fs::path said = root_ / "second.err";
    const pid_t second = StartProgram(program_, {"options=fixedstep=1&closeafterframes=20"}, Env("data2"), said);
    const int code = WaitForProgram(second, kGenerousMs);
    EXPECT_EQ(code, 0) << ReadAll(said);
    EXPECT_EQ(ReadAll(said).find("Another copy"), std::string::npos) << ReadAll(said);
    EXPECT_NE(LogText("data2").find("Main window device "), std::string::npos) << "the second start ran frames";
    EXPECT_TRUE(ProgramRunning(first)) << "the first is still in its upload";
    kill(first, SIGKILL);
    WaitForProgram(first, 5000);
}

// The player's saves on the title: a new player saves kExitSaves times, one
// save a frame, then the options open (their marker element says so in the
// log) and, for a quit, the game quits.
constexpr int kExitSaves = 20;
constexpr char kOnTheOptions[] = "Warning: unknown element saves_marker in options/options.ols";

std::string SavesThenOptions(bool quit) {
    return R"(
  <action_list name="save_then_options">
    <label name="again"/>
    <if_has_tokens type="saves" amount=")" +
           std::to_string(kExitSaves) + R"(">
      <true>
        <run_action_list action_list="show_options"/>)" +
           (quit ? "<exit_game/>" : "") + R"(
        <goto label="end"/>
      </true>
    </if_has_tokens>
    <add_tokens type="saves" amount="1"/>
    <save_profile/>
    <delay/>
    <goto label="again"/>
  </action_list>
</screen>)";
}

// The saved text of each player the store holds for the program in its folder,
// read by a connection of its own with the game's key.
std::vector<std::string> StoredPlayers(const fs::path& file, const std::string& programFolder) {
    const TString savedKey = GetConfig(TString(configkey::kEncryptionKey));
    const TString savedInstall = GetConfig(TString(configkey::kInstallKey));
    SetConfig(TString(configkey::kEncryptionKey), TString(hvgame::kDefaultEncryptionKey));
    SetConfig(TString(configkey::kInstallKey), TString(programFolder.c_str()));
    std::vector<std::string> players;
    {
        TPrefsDB reader(false, TString(file.c_str()));
        for (int i = 0; i < reader.GetUserCount(); ++i) {
            const int n = reader.GetBytes(TString("orvelxml"), nullptr, 0, i);
            std::string text(size_t(n > 0 ? n : 0), '\0');
            if (n > 0) reader.GetBytes(TString("orvelxml"), text.data(), n, i);
            players.push_back(text);
        }
    }
    SetConfig(TString(configkey::kEncryptionKey), savedKey);
    SetConfig(TString(configkey::kInstallKey), savedInstall);
    return players;
}

// How each exit meets the silent server: a signal while playing (the upload is
// then never waited for), a signal while the exit waits for the server, or a
// quit that waits for it as long as the exit's cap allows.
struct ExitCase {
    const char* name;
    bool quits;           // the game quits by itself after its saves
    bool signalInUpload;  // SIGTERM once the server has the upload's connection
    bool signalAtMark;    // SIGTERM once the saves are done
};

// A suite of its own: ctest runs each suite as one process, and these three
// exits would make GameSession's run long on a busy machine.
class GameExitUpload : public GameSession {};

TEST_F(GameExitUpload, AnExitWithASilentMetricsServerEndsInTimeWithTheLastSaveOnDisk) {
    const ExitCase cases[] = {
        {"SignalWhilePlaying", false, false, true},
        {"SignalDuringUpload", true, true, false},
        {"QuitWithoutSignal", true, false, false},
    };
    const fs::path options = root_ / "program" / "assets" / "options" / "options.ols";
    std::string text = ReadAll(options);
    const size_t screen = text.find("<screen>");
    ASSERT_NE(screen, std::string::npos);
    text.insert(screen + 8, "<saves_marker/>");
    std::ofstream(options, std::ios::trunc) << text;
    const fs::path title = root_ / "program" / "assets" / "title" / "title.ols";
    const std::string titleText = ReadAll(title);
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_ / "data");
        text = titleText;
        const size_t start = text.find("<start_actions>");
        const size_t end = text.rfind("</screen>");
        ASSERT_NE(start, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        text.replace(end, 9, SavesThenOptions(c.quits));
        text.insert(start + 15,
                    "<new_profile key=\"title_text\" first_available=\"1\"/>"
                    "<queue_action_list action_list=\"save_then_options\"/>");
        std::ofstream(title, std::ios::trunc) << text;

        SilentServer server;
        ASSERT_GT(server.Port(), 0);
        const std::string site = "127.0.0.1:" + std::to_string(server.Port());
        const pid_t pid = StartProgram(program_, {"options=fixedstep=1&postmetrics=1&glimmet=1&site=" + site}, Env());
        ASSERT_GT(pid, 0);
        if (!WaitForLog(pid, kOnTheOptions, kGenerousMs)) {
            const int code = WaitForProgram(pid, 1000);
            if (code == 255) GTEST_SKIP() << "no video driver";
            FAIL() << "the saves never ended: " << code << "\n" << LogText();
        }
        if (c.signalAtMark) kill(pid, SIGTERM);
        if (c.quits) {
            // The exit's first request reaches the server once the game has shut down.
            ASSERT_TRUE(server.Accept(kGenerousMs)) << LogText();
            if (c.signalInUpload) kill(pid, SIGTERM);
        }
        const int code = WaitForProgram(pid, kGenerousMs);
        const std::string log = LogText();
        EXPECT_EQ(code, 0) << log;
        // What ended the wait for the silent server, rather than how long the exit
        // took (which a busy machine decides): a signal cuts it at its next poll,
        // a quit waits out its cap.
        const bool signalled = c.signalAtMark || c.signalInUpload;
        EXPECT_NE(log.find(signalled ? "the exit upload was cut short by the end signal"
                                     : "the exit upload was cut short at its time limit"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        const std::vector<std::string> stores = StoreFiles("prefsdb.dat");
        ASSERT_EQ(stores.size(), 1u) << log;
        const std::vector<std::string> players = StoredPlayers(stores[0], (root_ / "program").string() + "/");
        ASSERT_EQ(players.size(), 1u) << log;
        const std::string last = "name=\"saves\" total=\"" + std::to_string(kExitSaves) + "\"";
        EXPECT_NE(players[0].find(last), std::string::npos) << "the last save is not on disk:\n" << players[0];
    }
}

// Starts of one program path, each holding the lock a moment, while a watcher
// sends the raise request the moment the start's pid shows in the lock file:
// the request never ends a start.
TEST(InstanceLockStarts, ARaiseRequestTheMomentThePidShowsNeverEndsAStart) {
    const std::string lockPath =
        (fs::temp_directory_path() / ("hv_lockwatch_" + std::to_string(getpid()) + "_MUTEX")).string();
    ReleaseSingleInstance();
    for (int start = 0; start < 50; ++start) {
        SCOPED_TRACE(start);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool first = AcquireSingleInstance(TString(lockPath.c_str())) == TInstanceResult::kFirst;
            usleep(20 * 1000);
            _exit(first ? 0 : 3);
        }
        const std::string want = std::to_string(child) + "\n";
        bool sent = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        char text[32];
        while (!sent && std::chrono::steady_clock::now() < until) {
            const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            const ssize_t n = pread(fd, text, sizeof text - 1, 0);
            close(fd);
            if (n > 0 && want == std::string(text, size_t(n))) sent = kill(child, SIGUSR1) == 0;
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(sent);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exit " + std::to_string(WEXITSTATUS(status)));
    }
    unlink(lockPath.c_str());
}

}  // namespace
}  // namespace CV50
