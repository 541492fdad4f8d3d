#include "engine/online/simplehttp.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <strings.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "engine/foundation/config.h"
#include "engine/foundation/file.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"

namespace CV50 {

namespace {

constexpr uint32_t kDefaultConnectMs = 10000;
constexpr uint32_t kDefaultTotalMs = 30000;

std::atomic<uint32_t> gConnectMs{kDefaultConnectMs};
std::atomic<uint32_t> gTotalMs{kDefaultTotalMs};
// Bumped by CancelTransfers: a job begun under an older number stops.
std::atomic<unsigned> gCancelRound{0};

// The trusted roots the tests set; empty for the system's. Never taken from the
// configuration, which settings.xml and the command line can write.
std::mutex gCaFileMutex;
std::string gCaFile;

// Counts of live and transferring jobs, for the teardown's wait, under a leaf
// lock. Never destroyed: a job thread may still signal while the process exits.
struct TJobCounts {
    std::mutex mutex;
    std::condition_variable changed;
    int live = 0;
    int transferring = 0;
};
TJobCounts& Jobs() {
    static TJobCounts* counts = new TJobCounts();
    return *counts;
}

// libcurl, with the TLS, Kerberos and LDAP libraries it brings, loads on the
// first request rather than with the program: a run that never goes online
// never maps them, and every library mapped at start-up slows each later
// symbol lookup (the GL driver's among them).
struct TCurl {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    bool loaded = false;
};
TCurl gCurl;
std::once_flag gCurlInit;

template <typename F>
bool Bind(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// Once, on the first Start; the result stands for the rest of the run.
void LoadCurl() {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        DebugLog(FormatArgs("cannot load libcurl: %s", dlerror()));
        return;
    }
    TCurl& c = gCurl;
    if (!Bind(library, "curl_global_init", c.globalInit) || !Bind(library, "curl_easy_init", c.easyInit) ||
        !Bind(library, "curl_easy_setopt", c.easySetopt) || !Bind(library, "curl_easy_perform", c.easyPerform) ||
        !Bind(library, "curl_easy_cleanup", c.easyCleanup) || !Bind(library, "curl_easy_getinfo", c.easyGetinfo) ||
        !Bind(library, "curl_slist_append", c.slistAppend) || !Bind(library, "curl_slist_free_all", c.slistFreeAll)) {
        DebugLog(FormatArgs("libcurl lacks %s", dlerror()));
        return;
    }
    c.globalInit(CURL_GLOBAL_DEFAULT);
    c.loaded = true;
}

}  // namespace

// Owned by its thread; the owner touches only `abandoned` (and reads `status`).
struct THttpJob {
    std::string url;
    std::string outputFile;  // virtual name; empty for none
    std::string partFile;    // written first, renamed over outputFile
    std::string body;
    std::string caFile;
    bool post = false;
    bool https = false;   // begun on "https:" as written: the failure line's wording
    bool secure = false;  // begun on https, the scheme in any case: redirects stay on https
    int flags = 0;
    uint32_t connectMs = kDefaultConnectMs;
    uint32_t totalMs = kDefaultTotalMs;
    unsigned cancelRound = 0;

    TFile* file = nullptr;
    bool fileFailed = false;
    bool tooLong = false;
    int64_t received = 0;

    std::atomic<int> status{TSimpleHttp::kRunning};
    std::atomic<bool> abandoned{false};
    std::mutex abandonMutex;  // leaf: guards only the wait below
    std::condition_variable abandonSignal;
};

namespace {

bool OpenOutput(THttpJob* job) {
    if (job->file != nullptr || job->fileFailed) return job->file != nullptr;
    job->file = OpenFileByText(job->partFile.c_str(), kFileWrite);
    if (job->file == nullptr) job->fileFailed = true;
    return job->file != nullptr;
}

size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* job = static_cast<THttpJob*>(user);
    const size_t n = size * count;
    if (job->received + static_cast<int64_t>(n) > TSimpleHttp::kMaxReply) {
        job->tooLong = true;
        return 0;  // aborts the transfer
    }
    job->received += static_cast<int64_t>(n);
    if (job->outputFile.empty()) return n;  // read to its end and dropped
    if (!OpenOutput(job)) return 0;
    return FileWrite(job->file, data, static_cast<unsigned>(n)) == n ? n : 0;
}

// libcurl's progress call, at least about once a second even while no byte moves.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* job = static_cast<const THttpJob*>(user);
    return job->cancelRound != gCancelRound.load() ? 1 : 0;  // non-zero aborts the transfer
}

void CloseOutput(THttpJob* job) {
    if (job->file != nullptr) FileClose(job->file);
    job->file = nullptr;
}

// The reply written so far goes; the old output file stays.
void RemovePart(THttpJob* job) {
    if (!job->outputFile.empty()) std::remove(DiskPath(ResolvePath(TString(job->partFile.c_str()), false)).CStr());
}

// The request and its reply; the status to end with.
int Transfer(THttpJob* job) {
    const TCurl& c = gCurl;
    if (!c.loaded) return TSimpleHttp::kFailed;  // logged once, at the load
    CURL* curl = c.easyInit();
    if (curl == nullptr) {
        DebugLog(FormatArgs("no transfer handle for the request"));
        return TSimpleHttp::kFailed;
    }
    curl_slist* headers = nullptr;
    // Every option matters (a redirect rule dropped would send a POST on); a
    // refused one fails the request.
    CURLcode refused = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (refused != CURLE_OK) return;
        refused = c.easySetopt(curl, option, value);
        if (refused != CURLE_OK)
            DebugLog(FormatArgs("libcurl refused option %d (%d)", static_cast<int>(option), static_cast<int>(refused)));
    };
    set(CURLOPT_URL, job->url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // A POST is never sent again elsewhere, and https never falls back to http.
    set(CURLOPT_REDIR_PROTOCOLS_STR, job->secure ? "https" : "http,https");
    set(CURLOPT_FOLLOWLOCATION, job->post ? 0L : 1L);
    set(CURLOPT_MAXREDIRS, 5L);
    set(CURLOPT_USERAGENT, "hvlib");
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(job->connectMs));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(job->totalMs));
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(TSimpleHttp::kMaxReply));
    set(CURLOPT_WRITEFUNCTION, &OnData);
    set(CURLOPT_WRITEDATA, job);
    set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
    set(CURLOPT_XFERINFODATA, job);
    set(CURLOPT_NOPROGRESS, 0L);
    if (!job->caFile.empty()) set(CURLOPT_CAINFO, job->caFile.c_str());
    // HTTPS URLs and POSTs take the connection path, which asks caches along
    // the way not to answer for the server.
    if (job->https || job->post) headers = c.slistAppend(headers, "Pragma: no-cache");
    if (job->post) {
        headers = c.slistAppend(headers, "Content-Type: application/x-www-form-urlencoded");
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job->body.size()));
        set(CURLOPT_POSTFIELDS, job->body.c_str());
    }
    if (headers != nullptr) set(CURLOPT_HTTPHEADER, headers);

    CURLcode result = refused;
    long code = 0;
    if (result == CURLE_OK) {
        result = c.easyPerform(curl);
        if (result == CURLE_OK && c.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) code = 0;
    }
    c.easyCleanup(curl);
    c.slistFreeAll(headers);
    if (refused != CURLE_OK) {
        CloseOutput(job);
        RemovePart(job);
        return TSimpleHttp::kFailed;
    }
    // A redirect not followed (a POST follows none) is not the reply asked for.
    if (result == CURLE_OK && code >= 300 && code < 400) {
        DebugLog(FormatArgs("HTTP redirect %d not followed", static_cast<int>(code)));
        CloseOutput(job);
        RemovePart(job);
        return TSimpleHttp::kFailed;
    }

    if (result == CURLE_OK && !job->outputFile.empty()) OpenOutput(job);  // an empty reply
    CloseOutput(job);
    if (job->fileFailed) {
        DebugLog(FormatArgs("cannot write the reply into %s", job->outputFile.c_str()));
        RemovePart(job);
        return TSimpleHttp::kFileFailed;
    }
    if (result != CURLE_OK) {
        const char* line = job->https  ? "Error creating connection (HTTPS) %d"
                           : job->post ? "Error creating connection (POST) %d"
                                       : "Error creating connection (InternetOpenUrl) %d";
        DebugLog(FormatArgs(line, static_cast<int>(result)));
        if (job->tooLong) DebugLog(FormatArgs("reply longer than %d bytes", int(TSimpleHttp::kMaxReply)));
        RemovePart(job);
        return TSimpleHttp::kFailed;
    }
    if (!job->outputFile.empty()) {
        const TString from = DiskPath(ResolvePath(TString(job->partFile.c_str()), false));
        const TString to = DiskPath(ResolvePath(TString(job->outputFile.c_str()), false));
        if (std::rename(from.CStr(), to.CStr()) != 0) {
            DebugLog(FormatArgs("cannot replace %s with the reply", job->outputFile.c_str()));
            std::remove(from.CStr());
            return TSimpleHttp::kFailed;
        }
    }
    return TSimpleHttp::kDone;
}

void RunJob(THttpJob* job) {
    const int status = Transfer(job);
    {
        std::lock_guard<std::mutex> lock(Jobs().mutex);
        --Jobs().transferring;
        // Published under the lock so that a waiter that sees no transfer sees the status.
        job->status.store(status, std::memory_order_release);
    }
    Jobs().changed.notify_all();
    {
        std::unique_lock<std::mutex> lock(job->abandonMutex);
        job->abandonSignal.wait(lock, [job] { return job->abandoned.load(std::memory_order_acquire); });
    }
    delete job;
    {
        std::lock_guard<std::mutex> lock(Jobs().mutex);
        --Jobs().live;
    }
    Jobs().changed.notify_all();
}

}  // namespace

TSimpleHttp::~TSimpleHttp() { Abandon(); }

void TSimpleHttp::Abandon() {
    THttpJob* job = job_;
    job_ = nullptr;
    if (job == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(job->abandonMutex);
        job->abandoned.store(true, std::memory_order_release);
        // Notified under the lock: the job may free itself as soon as it is released.
        job->abandonSignal.notify_all();
    }
}

void TSimpleHttp::SetRequest(const TString& url, bool post, const TString& outputFile) {
    Abandon();
    url_ = url;
    post_ = post;
    outputFile_ = outputFile;
    body_ = TString();
    firstParam_ = true;
}

void TSimpleHttp::AddParam(const TString& name, const TString& value) {
    TString piece = name + TString("=") + EncodeValue(value);
    if (post_) {
        if (!firstParam_) body_ += TString("&");
        body_ += piece;
    } else {
        url_ += TString(firstParam_ ? "?" : "&");
        url_ += piece;
    }
    firstParam_ = false;
}

bool TSimpleHttp::Start(int flags) {
    Abandon();
    std::call_once(gCurlInit, &LoadCurl);
    auto* job = new THttpJob();
    // libcurl refuses a URL with spaces, which names and settings texts may bring.
    for (const char c : url_.View()) {
        if (c == ' ')
            job->url += "%20";
        else
            job->url += c;
    }
    job->outputFile.assign(outputFile_.View());
    if (!job->outputFile.empty()) job->partFile = job->outputFile + ".part";
    job->body.assign(body_.View());
    {
        std::lock_guard<std::mutex> lock(gCaFileMutex);
        job->caFile = gCaFile;
    }
    job->post = post_;
    job->https = job->url.compare(0, 6, "https:") == 0;
    job->secure = job->url.size() >= 6 && strncasecmp(job->url.c_str(), "https:", 6) == 0;
    job->flags = flags;
    job->connectMs = gConnectMs.load();
    job->totalMs = gTotalMs.load();
    job->cancelRound = gCancelRound.load();
    {
        std::lock_guard<std::mutex> lock(Jobs().mutex);
        ++Jobs().live;
        ++Jobs().transferring;
    }
    try {
        std::thread(&RunJob, job).detach();
    } catch (const std::system_error& e) {
        DebugLog(FormatArgs("cannot start the request thread: %s", e.what()));
        {
            std::lock_guard<std::mutex> lock(Jobs().mutex);
            --Jobs().live;
            --Jobs().transferring;
        }
        delete job;
        return false;
    }
    job_ = job;
    return true;
}

int TSimpleHttp::GetStatus() const { return job_ != nullptr ? job_->status.load(std::memory_order_acquire) : kFailed; }

TString TSimpleHttp::EncodeValue(const TString& text) {
    static const char kReserved[] = " \"#$%&=?+,/:;<>|@[\\]^`{}";
    std::string out;
    const std::string_view in = text.View();
    out.reserve(in.size());
    for (const char c : in) {
        bool reserved = false;
        for (const char* r = kReserved; *r != '\0'; ++r)
            if (*r == c) reserved = true;
        if (reserved) {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return TString::FromBytes(out);
}

bool TSimpleHttp::WaitForTransfers(uint32_t maxMs) {
    std::unique_lock<std::mutex> lock(Jobs().mutex);
    return Jobs().changed.wait_for(lock, std::chrono::milliseconds(maxMs), [] { return Jobs().transferring == 0; });
}

void TSimpleHttp::CancelTransfers() { ++gCancelRound; }

int TSimpleHttp::LiveJobs() {
    std::lock_guard<std::mutex> lock(Jobs().mutex);
    return Jobs().live;
}

void TSimpleHttp::SetTimeouts(uint32_t connectMs, uint32_t totalMs) {
    gConnectMs.store(connectMs != 0 ? connectMs : kDefaultConnectMs);
    gTotalMs.store(totalMs != 0 ? totalMs : kDefaultTotalMs);
}

void TSimpleHttp::SetTrustedRoots(const TString& caFile) {
    std::lock_guard<std::mutex> lock(gCaFileMutex);
    gCaFile.assign(caFile.View());
}

}  // namespace CV50
