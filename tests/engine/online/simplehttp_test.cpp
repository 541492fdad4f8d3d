// The HTTP client against servers of the test's own on 127.0.0.1: parameters
// on the URL and in the body, the encodings, output files replaced only by a
// whole reply, time-outs, an owner that lets go mid-transfer, and HTTPS that
// verifies the server's certificate.
#include "engine/online/simplehttp.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/app/enginemain.h"
#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "tests/engine/online/httpserver.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// A path that cannot be opened gives an empty string, not an error, so Log() can be called before
// anything has been logged.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives a test its own folder, which serves both as the place behind "user:" names and as the home
// of the log. The time-outs, the roots and the config value are process-wide, so TearDown puts
// them back for the next test.
class HttpFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart. Tests of one process
        // share the name, and a killed run may have left it behind, hence the removal before the
        // folder is made.
        folder_ = fs::temp_directory_path() / ("hv_http_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        SetUserFolder(TString((folder_.string() + "/").c_str()));
        SetLogFolder(folder_.string().c_str());
    }
    // The wait, at most 1500 times 10 ms or 15 s, comes before the resets and the removal of the
    // folder, because a job still alive could use the settings or write its reply there.
    void TearDown() override {
        // Jobs let go by their owners end within their time-outs.
        for (int i = 0; i < 1500 && TSimpleHttp::LiveJobs() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(TSimpleHttp::LiveJobs(), 0);
        TSimpleHttp::SetTimeouts(0, 0);
        TSimpleHttp::SetTrustedRoots(TString());
        SetConfig(TString("httpcafile"), TString());
        SetLogFolder(nullptr);
        ResetFileSystem();
        fs::remove_all(folder_);
    }
    // Polls (at most 20 s) until the request has ended.
    static int Finish(TSimpleHttp& http) {
        // If the 20 s run out, the result is still kRunning, so a test expecting kDone or kFailed
        // fails instead of hanging.
        for (int i = 0; i < 2000 && http.GetStatus() == TSimpleHttp::kRunning; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return http.GetStatus();
    }
    // Reads the file anew at each call, so a test that needs a fresh log can simply delete
    // logfile.txt between two requests.
    std::string Log() const { return ReadFile(folder_ / "logfile.txt"); }

    fs::path folder_;
};

using HttpTest = HttpFixture;
using HttpThreadsTest = HttpFixture;

TEST_F(HttpTest, EncodesTheReservedCharactersOnly) {
    const struct {
        char c;
        const char* code;
    } table[] = {{' ', "%20"},  {'"', "%22"}, {'#', "%23"}, {'$', "%24"}, {'%', "%25"}, {'&', "%26"},
                 {'=', "%3D"},  {'?', "%3F"}, {'+', "%2B"}, {',', "%2C"}, {'/', "%2F"}, {':', "%3A"},
                 {';', "%3B"},  {'<', "%3C"}, {'>', "%3E"}, {'|', "%7C"}, {'@', "%40"}, {'[', "%5B"},
                 {'\\', "%5C"}, {']', "%5D"}, {'^', "%5E"}, {'`', "%60"}, {'{', "%7B"}, {'}', "%7D"}};
    // Pins the number of rows, so that a character dropped from the table by mistake stops the
    // build instead of shrinking the test unnoticed.
    static_assert(sizeof table / sizeof table[0] == 24);
    for (const auto& row : table) {
        // The character stands between two letters, so a space must give "a%20b": this shows that
        // its neighbours are left alone and nothing is lost at either end.
        const char text[] = {'a', row.c, 'b', '\0'};
        EXPECT_EQ(TSimpleHttp::EncodeValue(TString(text)).View(), std::string("a") + row.code + "b") << row.c;
    }
    // Bytes outside the table pass unchanged, among them a tab, a control byte and the UTF-8
    // sequences of an accented letter and the euro sign. Non-ASCII text therefore goes out as raw
    // bytes, not as percent codes.
    const char* kept = "AZaz09-._~!*'()\t\x01\xC3\xA9\xE2\x82\xAC";
    EXPECT_EQ(TSimpleHttp::EncodeValue(TString(kept)).View(), kept);
}

// SetRequest alone begins nothing. kFailed thus stands both for "not started" and for "ended
// badly", which is why the other tests assert the result of Start before they look at the status.
TEST_F(HttpTest, StatusIsFailedWithoutAJob) {
    TSimpleHttp http;
    EXPECT_EQ(http.GetStatus(), TSimpleHttp::kFailed);
    http.SetRequest(TString("http://127.0.0.1:1/"), false, TString());
    EXPECT_EQ(http.GetStatus(), TSimpleHttp::kFailed);
}

TEST_F(HttpThreadsTest, GetPutsParametersOnTheUrlAndPostInTheBody) {
    TTestHttpServer server;
    {
        TSimpleHttp http;
        http.SetRequest(TString(server.Url("/q").c_str()), false, TString());
        // The value holds the characters that would break a query apart: unencoded, "x y&z=1"
        // would end at the space or read as a second parameter z.
        http.AddParam(TString("a.b"), TString("x y&z=1"));
        http.AddParam(TString("n"), TString("\xC3\xA9"));
        ASSERT_TRUE(http.Start(TSimpleHttp::kNoCacheWrite));
        EXPECT_EQ(Finish(http), TSimpleHttp::kDone);
    }
    {
        TSimpleHttp http;
        http.SetRequest(TString(server.Url("/p").c_str()), true, TString());
        // The name has a space on purpose: names are sent as given and just the values are
        // encoded, so the body expected below begins "a b=x%20y".
        http.AddParam(TString("a b"), TString("x y&z=1"));
        http.AddParam(TString("n"), TString("\xC3\xA9"));
        // For a POST the parameters stay off the URL, so GetUrl still gives the bare address after
        // AddParam.
        EXPECT_EQ(http.GetUrl().View(), server.Url("/p"));
        ASSERT_TRUE(http.Start(TSimpleHttp::kNoCacheWrite));
        EXPECT_EQ(Finish(http), TSimpleHttp::kDone);
    }
    // The first request has ended before the second starts, so index 0 is the GET and index 1 the
    // POST. The assertion also guards the indexing below against a list that is too short.
    ASSERT_TRUE(server.WaitForRequests(2));
    const auto requests = server.Requests();
    EXPECT_EQ(requests[0].head.substr(0, requests[0].head.find("\r\n")),
              "GET /q?a.b=x%20y%26z%3D1&n=\xC3\xA9 HTTP/1.1");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].head.substr(0, requests[1].head.find("\r\n")), "POST /p HTTP/1.1");
    EXPECT_NE(requests[1].head.find("\r\nContent-Type: application/x-www-form-urlencoded"), std::string::npos);
    EXPECT_NE(requests[1].head.find("\r\nUser-Agent: hvlib"), std::string::npos);
    EXPECT_EQ(requests[1].body, "a b=x%20y%26z%3D1&n=\xC3\xA9");
}

TEST_F(HttpThreadsTest, OutputFileIsReplacedByAWholeReplyOnly) {
    TTestHttpServer server;
    const fs::path target = folder_ / "reply.xml";
    // The temporary stream is closed at the end of this statement, so "old" is on disk before the
    // request starts.
    std::ofstream(target) << "old";
    server.SetReply("new reply");
    {
        TSimpleHttp http;
        http.SetRequest(TString(server.Url().c_str()), false, TString("user:reply.xml"));
        ASSERT_TRUE(http.Start(1));
        EXPECT_EQ(Finish(http), TSimpleHttp::kDone);
        EXPECT_EQ(ReadFile(target), "new reply");  // on disk once the status says so
    }
    // Second half: the server breaks off its reply. The file from the first half must survive, and
    // the partial file beside it, named with ".part", must be gone.
    server.SetMode(TTestHttpServer::Mode::kCutShort);
    server.SetReply("cut");
    {
        TSimpleHttp http;
        http.SetRequest(TString(server.Url().c_str()), false, TString("user:reply.xml"));
        ASSERT_TRUE(http.Start(1));
        EXPECT_EQ(Finish(http), TSimpleHttp::kFailed);
    }
    EXPECT_EQ(ReadFile(target), "new reply");
    EXPECT_FALSE(fs::exists(folder_ / "reply.xml.part"));
    // The words in brackets tell which path the request took: InternetOpenUrl for this plain GET,
    // POST for a POST and HTTPS for a URL with a lower-case https scheme.
    EXPECT_NE(Log().find("Error creating connection (InternetOpenUrl) "), std::string::npos);
}

// A file that cannot be opened does not hold the request back: the server still sees it once. The
// outcome has its own status, kFileFailed, apart from the kFailed of a broken transfer.
TEST_F(HttpThreadsTest, UnopenableOutputFileGivesThreeAfterTheRequest) {
    TTestHttpServer server;
    // A folder where the reply's file would be written.
    fs::create_directories(folder_ / "blocked.xml.part");
    TSimpleHttp http;
    http.SetRequest(TString(server.Url().c_str()), false, TString("user:blocked.xml"));
    ASSERT_TRUE(http.Start(1));
    EXPECT_EQ(Finish(http), TSimpleHttp::kFileFailed);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpThreadsTest, ReplyOverTheLimitFails) {
    TTestHttpServer server;
    // One byte more than the limit, the smallest reply that must be refused. Nothing of it may be
    // left under the final name, not even the part that would have fitted.
    server.SetReply(std::string(TSimpleHttp::kMaxReply + 1, 'x'));
    TSimpleHttp http;
    http.SetRequest(TString(server.Url().c_str()), true, TString("user:big.bin"));
    ASSERT_TRUE(http.Start(1));
    EXPECT_EQ(Finish(http), TSimpleHttp::kFailed);
    EXPECT_FALSE(fs::exists(folder_ / "big.bin"));
    EXPECT_NE(Log().find("Error creating connection (POST) "), std::string::npos);
}

TEST_F(HttpThreadsTest, StalledServerTimesOut) {
    TTestHttpServer server;
    server.SetMode(TTestHttpServer::Mode::kStall);
    // Short limits in milliseconds make the stalled transfer end well within the 20 s that Finish
    // allows. They hold for the whole process until TearDown resets them.
    TSimpleHttp::SetTimeouts(300, 300);
    TSimpleHttp http;
    http.SetRequest(TString(server.Url().c_str()), true, TString());
    http.AddParam(TString("a"), TString("1"));
    ASSERT_TRUE(http.Start(1));
    EXPECT_EQ(Finish(http), TSimpleHttp::kFailed);
    EXPECT_NE(Log().find("Error creating connection (POST) 28"), std::string::npos);  // CURLE_OPERATION_TIMEDOUT
}

TEST_F(HttpThreadsTest, JobOutlivesItsOwnerThenFreesItself) {
    TTestHttpServer server;
    server.SetMode(TTestHttpServer::Mode::kStall);
    TSimpleHttp::SetTimeouts(300, 300);
    {
        TSimpleHttp http;
        http.SetRequest(TString(server.Url().c_str()), false, TString("user:late.txt"));
        ASSERT_TRUE(http.Start(1));
        // Waits until the server has the request, so that the owner below goes away in the middle
        // of a transfer and not before it has begun.
        ASSERT_TRUE(server.WaitForRequests(1));
        EXPECT_EQ(http.GetStatus(), TSimpleHttp::kRunning);
    }
    // Has to be checked at once, while the 300 ms time-out is still running: the owner is
    // destroyed, yet its job is still counted.
    EXPECT_EQ(TSimpleHttp::LiveJobs(), 1);
    EXPECT_TRUE(TSimpleHttp::WaitForTransfers(5000));
    // The end of the transfers does not mean that the jobs are already freed, so the count gets up
    // to 5 s more to reach zero.
    for (int i = 0; i < 500 && TSimpleHttp::LiveJobs() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(TSimpleHttp::LiveJobs(), 0);
}

// The choice of path depends on the case of the scheme. Capital HTTPS is logged as InternetOpenUrl
// and not as HTTPS, although the connection is still made in TLS, which the plain server cannot
// answer.
TEST_F(HttpThreadsTest, CapitalHttpsTakesTheOpenUrlPath) {
    TTestHttpServer server;
    TSimpleHttp::SetTimeouts(500, 500);
    TSimpleHttp http;
    http.SetRequest(TString(("HTTPS://127.0.0.1:" + std::to_string(server.Port()) + "/").c_str()), false, TString());
    ASSERT_TRUE(http.Start(1));
    EXPECT_EQ(Finish(http), TSimpleHttp::kFailed);  // a TLS hello to a plain server
    const std::string log = Log();
    EXPECT_NE(log.find("Error creating connection (InternetOpenUrl) "), std::string::npos);
    EXPECT_EQ(log.find("(HTTPS)"), std::string::npos);
}

// python3's http.server in TLS with a certificate openssl makes for the test;
// "/to/<url>" redirects (302) to the url.
class TTlsServer {
public:
    // Reports failure through the port alone: if openssl, the pipe, the fork or python3 fails,
    // port_ stays 0, and the tests assert that Port() is above 0 before going on.
    explicit TTlsServer(const fs::path& folder) {
        cert_ = folder / "cert.pem";
        const fs::path key = folder / "key.pem";
        // The certificate signs itself, so it verifies only when named as a root. Its
        // subjectAltName matches the address used in the URLs, so that the host check passes once
        // it is. With -nodes the key has no passphrase for python to ask for.
        const std::string make =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key.string() + "' -out '" + cert_.string() + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return;
        const fs::path script = folder / "tls.py";
        std::ofstream(script) << "import http.server, ssl, sys, signal\n"
                                 "signal.alarm(60)\n"
                                 "class H(http.server.BaseHTTPRequestHandler):\n"
                                 "    def do_GET(self):\n"
                                 "        if self.path.startswith('/to/'):\n"
                                 "            self.send_response(302)\n"
                                 "            self.send_header('Location', self.path[4:])\n"
                                 "            self.send_header('Content-Length', '0')\n"
                                 "            self.end_headers()\n"
                                 "            return\n"
                                 "        b = b'secure'\n"
                                 "        self.send_response(200)\n"
                                 "        self.send_header('Content-Length', str(len(b)))\n"
                                 "        self.end_headers()\n"
                                 "        self.wfile.write(b)\n"
                                 "    def log_message(self, *a): pass\n"
                                 "s = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
                                 "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                                 "c.load_cert_chain(sys.argv[1], sys.argv[2])\n"
                                 "s.socket = c.wrap_socket(s.socket, server_side=True)\n"
                                 "sys.stdout.write('%d\\n' % s.server_address[1])\n"
                                 "sys.stdout.flush()\n"
                                 "s.serve_forever()\n";
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The child's standard output becomes the pipe, through which the port number reaches
            // the parent.
            dup2(fds[1], 1);
            close(fds[0]);
            execlp("python3", "python3", script.c_str(), cert_.c_str(), key.c_str(), static_cast<char*>(nullptr));
            // Reached only if python3 could not be run. _exit skips the exit handlers and the
            // buffered output copied from the test program, which exit would run and write a
            // second time.
            _exit(127);
        }
        // The parent must drop its own write end, or read would not see the end of the pipe when
        // the child dies early, and the loop would wait out its full time.
        close(fds[1]);
        // The whole line, newline included: closing early would end the server with a broken pipe.
        std::string line;
        // Up to 100 waits of 100 ms, about 10 s for python to start. The line may arrive in
        // pieces, so they are appended until the newline is there.
        for (int i = 0; i < 100 && line.find('\n') == std::string::npos; ++i) {
            pollfd p{fds[0], POLLIN, 0};
            char buf[32];
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        // Without the newline the digits may be incomplete: "54" of "54321" would pass for a port,
        // so a partial line is not used.
        if (line.find('\n') != std::string::npos) port_ = std::atoi(line.c_str());
        close(fds[0]);
    }
    ~TTlsServer() {
        // The test for a real child matters: kill with -1, the value before or after a failed
        // fork, would signal all processes the user may signal. waitpid then reaps the child so
        // that no zombie is left.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int Port() const { return port_; }
    const fs::path& Cert() const { return cert_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    fs::path cert_;
};

TEST_F(HttpThreadsTest, HttpsVerifiesTheServerCertificate) {
    TTlsServer server(folder_);
    ASSERT_GT(server.Port(), 0) << "openssl and python3 make the test's TLS server";
    const TString url(("https://127.0.0.1:" + std::to_string(server.Port()) + "/s").c_str());
    {
        TSimpleHttp http;
        http.SetRequest(url, false, TString("user:secure.txt"));
        ASSERT_TRUE(http.Start(1));
        EXPECT_EQ(Finish(http), TSimpleHttp::kFailed);
        EXPECT_NE(Log().find("Error creating connection (HTTPS) 60"),
                  std::string::npos);  // CURLE_PEER_FAILED_VERIFICATION
        EXPECT_FALSE(fs::exists(folder_ / "secure.txt"));
    }
    // Server and URL stay the same as in the failed request above, so the added root is the one
    // thing that can make this one succeed.
    TSimpleHttp::SetTrustedRoots(TString(server.Cert().c_str()));
    TSimpleHttp http;
    http.SetRequest(url, false, TString("user:secure.txt"));
    ASSERT_TRUE(http.Start(1));
    EXPECT_EQ(Finish(http), TSimpleHttp::kDone);
    EXPECT_EQ(ReadFile(folder_ / "secure.txt"), "secure");
}

// Whatever settings.xml or the command line say, HTTPS trusts the system's roots.
TEST_F(HttpThreadsTest, SettingsAndOptionsCannotNameTrustedRoots) {
    TTlsServer server(folder_);
    ASSERT_GT(server.Port(), 0) << "openssl and python3 make the test's TLS server";
    const TString url(("https://127.0.0.1:" + std::to_string(server.Port()) + "/s").c_str());
    const fs::path settings = folder_ / "settings.xml";
    std::ofstream(settings) << "<settings><httpcafile>" << server.Cert().string() << "</httpcafile></settings>";
    for (const bool fromSettings : {true, false}) {
        SCOPED_TRACE(fromSettings ? "settings.xml" : "options=");
        // Each pass starts without a log and with the option cleared, so that neither the error
        // line nor the value found below can stem from the pass before.
        fs::remove(folder_ / "logfile.txt");
        SetConfig(TString("httpcafile"), TString());
        if (fromSettings) {
            ASSERT_TRUE(LoadConfigFile(TString(("::" + settings.string()).c_str())));
        } else {
            ApplyOptionPairs(TString(("options=httpcafile=" + server.Cert().string()).c_str()));
        }
        // Shows that the value did arrive in the config. The failure below then means that it is
        // not used for HTTPS, not that it was never set.
        ASSERT_EQ(GetConfig(TString("httpcafile")), TString(server.Cert().c_str()));
        TSimpleHttp http;
        http.SetRequest(url, false, TString("user:secure.txt"));
        ASSERT_TRUE(http.Start(1));
        EXPECT_EQ(Finish(http), TSimpleHttp::kFailed);
        EXPECT_NE(Log().find("Error creating connection (HTTPS) 60"), std::string::npos) << Log();
        EXPECT_FALSE(fs::exists(folder_ / "secure.txt"));
    }
}

// A POST with the player's data is never sent on to another host, whatever
// code the server redirects with.
TEST_F(HttpThreadsTest, APostFollowsNoRedirect) {
    // Clients commonly turn a POST into a GET on 302, while 307 and 308 ask for the same method
    // and body again, so both kinds are tried.
    for (const int code : {302, 307, 308}) {
        SCOPED_TRACE(code);
        fs::remove(folder_ / "logfile.txt");
        // New servers in each pass, so that the request counts below start from zero.
        TTestHttpServer target;
        TTestHttpServer server;
        server.SetRedirect(code, target.Url("/elsewhere"));
        TSimpleHttp http;
        http.SetRequest(TString(server.Url("/post").c_str()), true, TString("user:reply.txt"));
        http.AddParam(TString("guid"), TString("g"));
        ASSERT_TRUE(http.Start(1));
        EXPECT_EQ(Finish(http), TSimpleHttp::kFailed);
        EXPECT_EQ(server.Requests().size(), 1u);
        EXPECT_TRUE(target.Requests().empty());
        EXPECT_FALSE(fs::exists(folder_ / "reply.txt"));
        EXPECT_FALSE(fs::exists(folder_ / "reply.txt.part"));
        const std::string log = Log();
        const std::string line = "HTTP redirect " + std::to_string(code) + " not followed";
        ASSERT_NE(log.find(line), std::string::npos) << log;
        // The log was deleted at the start of the pass, so one newline means that the refused
        // redirect is the single thing logged, with no connection error after it.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
}

// A GET begun on https stays on https; one on http follows to http.
TEST_F(HttpThreadsTest, AGetFollowsRedirectsThatKeepItsSecurity) {
    // Shared by both parts: the count of one request reached in the first must still stand after
    // the second.
    TTestHttpServer target;
    target.SetReply("landed");
    {
        SCOPED_TRACE("http to http");
        TTestHttpServer server;
        server.SetRedirect(302, target.Url("/landing"));
        TSimpleHttp http;
        http.SetRequest(TString(server.Url("/start").c_str()), false, TString("user:plain.txt"));
        ASSERT_TRUE(http.Start(1));
        EXPECT_EQ(Finish(http), TSimpleHttp::kDone) << Log();
        EXPECT_EQ(ReadFile(folder_ / "plain.txt"), "landed");
        ASSERT_EQ(target.Requests().size(), 1u);
        // rfind with position 0 looks at the start of the text only, so this checks that the
        // request begins with "GET /landing ".
        EXPECT_EQ(target.Requests()[0].head.rfind("GET /landing ", 0), 0u);
    }
    {
        SCOPED_TRACE("https to http");
        TTlsServer server(folder_);
        ASSERT_GT(server.Port(), 0) << "openssl and python3 make the test's TLS server";
        // With the certificate accepted the handshake succeeds, so the failure expected below
        // comes from the redirect to http.
        TSimpleHttp::SetTrustedRoots(TString(server.Cert().c_str()));
        // Both spellings, because they take different paths in the client, and the rule must hold
        // on either.
        for (const char* scheme : {"https", "HTTPS"}) {
            SCOPED_TRACE(scheme);
            const std::string url =
                std::string(scheme) + "://127.0.0.1:" + std::to_string(server.Port()) + "/to/" + target.Url("/down");
            TSimpleHttp http;
            http.SetRequest(TString(url.c_str()), false, TString("user:secure.txt"));
            ASSERT_TRUE(http.Start(1));
            EXPECT_EQ(Finish(http), TSimpleHttp::kFailed);
            EXPECT_EQ(target.Requests().size(), 1u);  // the http case's only
            EXPECT_FALSE(fs::exists(folder_ / "secure.txt"));
        }
    }
}

}  // namespace
}  // namespace CV50
