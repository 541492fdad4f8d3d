// The settings question and the metrics upload against a local server: the
// postmetrics flag, the "until" rule, the fetched reply replacing the settings
// file, the posted fields in order and the 64 KiB cut.
#include "engine/online/metricsupload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/online/metrics.h"
#include "engine/online/simplehttp.h"
#include "tests/engine/app/nullapp.h"
#include "tests/engine/online/httpserver.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// Gives the local calendar day that lies the given number of days from now as one yyyymmdd number,
// so that later days compare as larger. 7 March 2024 becomes 2024 * 10000 + 3 * 100 + 7 =
// 20240307. tm_year counts from 1900 and tm_mon from 0, hence the two additions.
int DateOffset(int days) {
    std::time_t t = std::time(nullptr) + days * 86400;
    std::tm local{};
    localtime_r(&t, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// Binary mode keeps the bytes as written. A missing file yields an empty string, so a comparison
// fails with a readable message instead of an exception.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own folder and its own server. The server is a member, so it already has its
// port when SetUp writes the site setting.
class UploadThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart. The folder is emptied
        // first, since an earlier run with the same id may have left files.
        folder_ = fs::temp_directory_path() / ("hv_upload_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        SetUserFolder(TString((folder_.string() + "/").c_str()));
        SetLogFolder(folder_.string().c_str());
        SetConfig(TString("postmetrics"), TString("1"));
        SetConfig(TString("site"), TString(("127.0.0.1:" + std::to_string(server_.Port())).c_str()));
    }
    // Settings, log folder and file system are process-wide, so they are reset here or they would
    // leak into the next test. The folder goes last, once nothing points to it.
    void TearDown() override {
        TConfigTable::Instance().Clear();
        SetLogFolder(nullptr);
        ResetFileSystem();
        fs::remove_all(folder_);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it.
    void WriteSettings(const std::string& text) { std::ofstream(folder_ / "postsettings.xml") << text; }
    std::string Log() const { return ReadFile(folder_ / "logfile.txt"); }

    TTestHttpServer server_;
    fs::path folder_;
};

// Only -1 and a day after today switch sending off. Today's own date no longer does, and neither
// does 0, text that is no number or a missing attribute.
TEST_F(UploadThreadsTest, UntilDatesDecide) {
    const struct {
        std::string doc;
        bool disabled;
    } cases[] = {
        {"<s><disablepostmetrics until=\"-1\"/></s>", true},
        {"<any><disablepostmetrics until=\"" + std::to_string(DateOffset(1)) + "\"/></any>", true},
        {"<s><disablepostmetrics until=\"" + std::to_string(DateOffset(-1)) + "\"/></s>", false},
        {"<s><disablepostmetrics until=\"" + std::to_string(DateOffset(0)) + "\"/></s>", false},
        {"<s><disablepostmetrics until=\"0\"/></s>", false},
        {"<s><disablepostmetrics until=\"abc\"/></s>", false},
        {"<s><disablepostmetrics/></s>", false},
        {"<s><other until=\"-1\"/></s>", false},
        {"<s><x><disablepostmetrics until=\"-1\"/></x></s>", false},  // only directly inside the root
        {"<s><disablepostmetrics until=\"-1\"", false},               // unreadable
    };
    for (const auto& c : cases) {
        WriteSettings(c.doc);
        EXPECT_EQ(IsPostMetricsDisabled(), c.disabled) << c.doc;
        // With postmetrics at "1", the answer is exactly the opposite of the disabled flag. The
        // argument false means that only the stored file is consulted.
        EXPECT_EQ(PostSettings(false), !c.disabled) << c.doc;
    }
    fs::remove(folder_ / "postsettings.xml");
    EXPECT_FALSE(IsPostMetricsDisabled());
    EXPECT_TRUE(PostSettings(false));
    EXPECT_TRUE(server_.Requests().empty());  // no fetch asked
}

// The exit's stop test is a plain function: it looks at the running test's server.
TTestHttpServer* gStalledServer = nullptr;
// The server's record is not emptied between cases, so this stays true once a request has come in.
// Only the first case uses it.
bool StalledRequestArrived() { return !gStalledServer->Requests().empty(); }

TEST_F(UploadThreadsTest, TheExitUploadEndsAtItsLimitOrAtOnceOnASignal) {
    // A server that takes each request and never answers.
    server_.SetMode(TTestHttpServer::Mode::kStall);
    // The metrics file has content, so a missing upload shows that the exit was cut and not that
    // there was nothing to send.
    std::ofstream(folder_ / "metrics.txt") << "data";
    gStalledServer = &server_;
    const struct {
        const char* name;
        uint32_t limitMs;
        bool (*stop)();
        const char* line;
    } cases[] = {
        // A termination signal once the settings request is at the server.
        {"signal", 600000, &StalledRequestArrived, "the exit upload was cut short by the end signal"},
        {"time limit", 300, nullptr, "the exit upload was cut short at its time limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The record still holds the earlier case's request, so only the growth from here counts.
        const size_t before = server_.Requests().size();
        const auto start = std::chrono::steady_clock::now();
        // The signal case has a limit of 600000 ms, so only its stop function can end it in time.
        // The other has no stop function and must end by its 300 ms.
        PostMetricsAtExit(c.limitMs, c.stop);
        // Nothing was sent after the cut (the metrics never went), and the
        // transfer left behind stops: the exit does not sit out the HTTP
        // client's 30 s time-out (half of it is margin for a slow machine).
        EXPECT_LE(server_.Requests().size(), before + 1);
        EXPECT_TRUE(TSimpleHttp::WaitForTransfers(10000));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        // The log grows over both cases, but the two texts differ, so neither case can pass on the
        // other's line.
        EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
    }
    gStalledServer = nullptr;
}

TEST_F(UploadThreadsTest, PostMetricsOffSendsNothing) {
    SetConfig(TString("postmetrics"), TString("0"));
    std::ofstream(folder_ / "metrics.txt") << "data";
    // Even an explicit wish to fetch gives way to the flag, and no request reaches the server.
    EXPECT_FALSE(PostSettings(true));
    EXPECT_FALSE(PostSettings(false));
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(UploadThreadsTest, FetchedSettingsReplaceTheFile) {
    SetConfig(TString("gamename"), TString("My Game"));
    server_.SetReply("<r><disablepostmetrics until=\"-1\"/></r>");
    EXPECT_FALSE(PostSettings(true));
    ASSERT_EQ(server_.Requests().size(), 1u);
    const std::string head = server_.Requests()[0].head;
    // Everything up to the first CRLF is the request line. The space in the game name must arrive
    // as %20.
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /servlet/postSettings?game=My%20Game HTTP/1.1");
    EXPECT_EQ(ReadFile(folder_ / "postsettings.xml"), "<r><disablepostmetrics until=\"-1\"/></r>");
    // Off for good: no more requests.
    EXPECT_FALSE(PostSettings(true));
    EXPECT_EQ(server_.Requests().size(), 1u);

    SetConfig(TString("postsettingsparam"), TString("?id=7"));
    // The stored file still says -1, which would stop the next call before it fetches, so it is
    // overwritten with one that disables nothing.
    WriteSettings("<r/>");
    server_.SetReply("<r><disablepostmetrics until=\"0\"/></r>");
    EXPECT_TRUE(PostSettings(true));
    ASSERT_EQ(server_.Requests().size(), 2u);
    // The configured parameter replaces the whole "?game=" query. The 35 characters reach just
    // past "HTTP", so anything added after "id=7" would show.
    EXPECT_EQ(server_.Requests()[1].head.substr(0, 35), "GET /servlet/postSettings?id=7 HTTP");
}

TEST_F(UploadThreadsTest, NoSiteNoRequest) {
    SetConfig(TString("site"), TString());
    EXPECT_TRUE(PostSettings(true));  // the request fails at once; no file switches sending off
    WriteSettings("<s><disablepostmetrics until=\"-1\"/></s>");
    EXPECT_FALSE(PostSettings(true));
    std::ofstream(folder_ / "metrics.txt") << "data";
    EXPECT_FALSE(PostMetrics());
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_NE(Log().find("no metrics site configured; nothing is sent"), std::string::npos);
}

TEST_F(UploadThreadsTest, PostsTheFirst64KiBWithTheFieldsInOrder) {
    EXPECT_FALSE(PostMetrics());  // missing
    std::ofstream(folder_ / "metrics.txt").close();
    EXPECT_FALSE(PostMetrics());  // empty
    EXPECT_TRUE(server_.Requests().empty());

    // The cut falls exactly where the letters change: 65536 times 'a', then 34464 times 'b'. A
    // single 'b' in the body would mean a cut too late.
    std::ofstream(folder_ / "metrics.txt") << std::string(65536, 'a') << std::string(100000 - 65536, 'b');
    SetConfig(TString("hvgamehandle"), TString("hv&1"));
    SetConfig(TString("version"), TString("1.2"));
    SetConfig(TString("portalname"), TString("portal x"));
    SetConfig(TString("computerid"), TString("ABCDEF0123456789"));
    EXPECT_TRUE(PostMetrics());
    ASSERT_TRUE(server_.WaitForRequests(1));
    const auto request = server_.Requests()[0];
    EXPECT_EQ(request.head.substr(0, request.head.find("\r\n")), "POST /servlet/exitStats HTTP/1.1");
    // Values are escaped one by one, so the '&' in the handle becomes %26 and cannot start a new
    // field. The log line below shows the same values unescaped.
    EXPECT_EQ(request.body,
              "game=hv%261&game_version=1.2&game_variant=windows&portalname=portal%20x"
              "&guid=ABCDEF0123456789&game_data=" +
                  std::string(65536, 'a'));
    EXPECT_NE(Log().find("PostMetrics{ game = 'hv&1', game_version = '1.2', game_variant = 'windows', "
                         "portalname = 'portal x', guid = 'ABCDEF0123456789' }"),
              std::string::npos);
    EXPECT_EQ(fs::file_size(folder_ / "metrics.txt"), 100000u);  // left as it was

    // Once set, this id takes the place of the computer id in the guid field.
    SetConfig(TString("postmetricsid"), TString("mine"));
    EXPECT_TRUE(PostMetrics());
    ASSERT_TRUE(server_.WaitForRequests(2));
    EXPECT_NE(server_.Requests()[1].body.find("&guid=mine&"), std::string::npos);
}

class UploadAppTest : public TNullAppTest {
protected:
    UploadAppTest() : TNullAppTest("hv_uploadapp_") {}
    // Each cast adds 1 when the handler is a metrics recorder and 0 otherwise, so a recorder
    // installed twice would show as 2.
    int MetricsHandlers() {
        int n = 0;
        for (TGameStateHandler* h : TGameState::GetHandlers()) n += dynamic_cast<TGlimmetHandler*>(h) != nullptr;
        return n;
    }
};

TEST_F(UploadAppTest, TheRecorderNeedsPostMetricsOrGlimmet) {
    const struct {
        const char* postmetrics;
        const char* glimmet;
        int handlers;
    } cases[] = {{"0", "0", 0}, {"1", "0", 1}, {"0", "1", 1}};
    for (const auto& c : cases) {
        // Both switches are set before the start, because the handlers are counted right after it.
        SetConfig(TString("postmetrics"), TString(c.postmetrics));
        SetConfig(TString("glimmet"), TString(c.glimmet));
        StartApplication();
        EXPECT_EQ(MetricsHandlers(), c.handlers) << c.postmetrics << c.glimmet;
        // Every case needs a fresh application, so the teardown is called by hand. The pointer is
        // then cleared, because the framework calls TearDown once more after the test.
        TearDown();
        app_ = nullptr;
    }
}

TEST_F(UploadAppTest, ShutdownWaitsForTransfersLetGo) {
    TTestHttpServer server;
    server.SetMode(TTestHttpServer::Mode::kStall);
    // The server never answers, so the short time-outs are what ends the transfer.
    TSimpleHttp::SetTimeouts(300, 300);
    StartApplication();
    {
        TSimpleHttp http;
        http.SetRequest(TString(server.Url().c_str()), false, TString("user:late.txt"));
        ASSERT_TRUE(http.Start(TSimpleHttp::kNoCacheWrite));
        ASSERT_TRUE(server.WaitForRequests(1));
    }  // let go while the server stalls
    // A wait of 0 ms only asks for the state: the transfer still runs although its object is gone.
    // The same question after the delete must say that it has ended.
    EXPECT_FALSE(TSimpleHttp::WaitForTransfers(0));
    delete app_;  // the file layer goes after the transfer ended
    app_ = nullptr;
    EXPECT_TRUE(TSimpleHttp::WaitForTransfers(0));
    TSimpleHttp::SetTimeouts(0, 0);
}

}  // namespace
}  // namespace CV50
