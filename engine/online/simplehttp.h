#pragma once
// The engine's HTTP and HTTPS client over libcurl. One object prepares one
// request at a time (URL, GET or form POST, parameters, optional output file),
// starts it on a thread of its own and lets its owner poll a status number.
// A started job outlives its owner: destroying the owner only flags the job,
// which finishes its transfer (bounded by the connect and total time-outs),
// then frees itself. An output file is written beside its target and renamed
// over it once the whole reply has arrived, so a failed request leaves the old
// file whole. HTTPS verifies the server's certificate against the system's
// trusted roots (tests name a file of their own). A GET follows up to five
// redirects, on https only when begun on https; a POST follows none: a
// redirect reply fails it. Owner side: main thread.

#include <atomic>
#include <cstdint>

#include "engine/foundation/tstring.h"

namespace CV50 {

struct THttpJob;

class TSimpleHttp {
public:
    // Job status numbers.
    enum : int {
        kRunning = 0,
        kDone = 1,        // the whole reply arrived (and, with an output file, replaced it)
        kFailed = 2,      // the request failed, or none was started
        kFileFailed = 3,  // the output file could not be opened for writing
    };
    // Start flag: the reply must not be kept in a cache.
    enum : int { kNoCacheWrite = 1 };

    TSimpleHttp() = default;
    virtual ~TSimpleHttp();
    TSimpleHttp(const TSimpleHttp&) = delete;
    TSimpleHttp& operator=(const TSimpleHttp&) = delete;

    // Abandons the current job, stores the request and empties the form body.
    void SetRequest(const TString& url, bool post, const TString& outputFile);
    // POST: appended to the body ("&" between parameters); GET: to the URL
    // ("?" before the first, "&" after). The name goes as given, the value
    // through EncodeValue.
    void AddParam(const TString& name, const TString& value);
    // Abandons the current job and starts a new one; false (status 2, a log
    // line) when no thread could be started.
    bool Start(int flags);
    // The current job's status, kFailed without one.
    int GetStatus() const;

    const TString& GetUrl() const { return url_; }

    // Percent-encodes the 24 reserved characters; everything else (UTF-8
    // bytes included) is copied.
    static TString EncodeValue(const TString& text);

    // Waits until no job is transferring, at most maxMs milliseconds; true
    // when none is. The engine's teardown calls it before the file layer goes.
    static bool WaitForTransfers(uint32_t maxMs);
    // Makes every job transferring now fail within about a second (libcurl's
    // progress call); jobs started later run as usual. The exit's network
    // wait uses it when its time is up or a termination signal comes.
    static void CancelTransfers();
    // Jobs alive (transferring, or finished and waiting for their owner).
    static int LiveJobs();
    // Time-outs in milliseconds for jobs started from now on; 0 restores the
    // defaults (connect 10 s, total 30 s). For tests.
    static void SetTimeouts(uint32_t connectMs, uint32_t totalMs);
    // The certificates HTTPS trusts for jobs started from now on, a PEM file;
    // empty restores the system's roots. For tests.
    static void SetTrustedRoots(const TString& caFile);

    // Largest reply accepted; a longer one fails the request.
    static constexpr int64_t kMaxReply = 16 << 20;

private:
    void Abandon();

    TString url_;
    TString body_;
    TString outputFile_;
    bool firstParam_ = true;
    bool post_ = false;
    THttpJob* job_ = nullptr;
};

}  // namespace CV50
