/*
 * Sends the recorded metrics file to the configured site, after asking the site's settings whether
 * posting is allowed. PostSettingsWithin checks the configuration and the settings file on disk,
 * may fetch a fresh copy and then judges that file again; PostMetricsWithin posts the records.
 * Both wait by polling under a TWaitLimit, which is endless for the plain calls and shared between
 * the two requests at exit, so the whole upload has one time budget.
 */
#include "engine/online/metricsupload.h"

#include <tinyxml.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "engine/foundation/config.h"
#include "engine/foundation/file.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/xmldoc.h"
#include "engine/online/gamestate.h"
#include "engine/online/simplehttp.h"

namespace CV50 {

namespace {

constexpr char kSettingsFile[] = "user:postsettings.xml";
constexpr char kMetricsFile[] = "user:metrics.txt";
// The most that is read and sent of the metrics file; a longer file is cut at this many bytes.
constexpr unsigned kMaxMetrics = 65536;

// The local day as year, month and day digits in one number, so that comparing two such numbers
// compares the days.
int Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// A negative "until" disables posting for good, 0 does not disable it, and a positive one disables
// it up to but not including that day. Without the element or the attribute, posting stays
// allowed.
bool DisabledBy(const TiXmlDocument& doc, int today) {
    const TiXmlElement* root = doc.RootElement();
    const TiXmlElement* element = root != nullptr ? root->FirstChildElement("disablepostmetrics") : nullptr;
    const char* until = element != nullptr ? element->Attribute("until") : nullptr;
    if (until == nullptr) return false;
    const int value = GameStateInt(TString(until));
    if (value < 0) return true;
    return value > 0 && today < value;
}

// 50 ms: the requests pause with it between polls.
void ShortPause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// How long a request may be waited for: the exit's wait has an end and can be
// cut short; any other wait lasts as long as the HTTP client's time-outs.
struct TWaitLimit {
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    bool (*stop)() = nullptr;  // may answer true only once: the answer is kept
    mutable bool over = false;
    mutable bool stopped = false;  // over because stop answered true

    // Once true, it stays true and stop is not asked again, so the polling loop and the later
    // checks at exit agree. stop is asked before the clock is read, so stopped is set even when
    // the deadline has passed too.
    bool Over() const {
        if (over) return true;
        stopped = stop != nullptr && stop();
        over = stopped || std::chrono::steady_clock::now() >= deadline;
        return over;
    }
};

// Polls the request every 50 ms until it has ended, or until the limit is
// over: the transfer is then cancelled and the request counts as failed.
int WaitForRequest(TSimpleHttp& http, const TWaitLimit& limit) {
    // The status is read before the first pause, so a request that has already ended costs no
    // wait. The limit is looked at once per round, which lets a wait overrun its deadline by about
    // one pause.
    int status = http.GetStatus();
    while (status == TSimpleHttp::kRunning) {
        if (limit.Over()) {
            TSimpleHttp::CancelTransfers();
            return TSimpleHttp::kFailed;
        }
        ShortPause();
        status = http.GetStatus();
    }
    return status;
}

bool HaveSite(const TString& site) {
    if (site.NotEmpty()) return true;
    DebugLog(FormatArgs("no metrics site configured; nothing is sent"));
    return false;
}

}  // namespace

bool IsPostMetricsDisabledBy(const char* documentText, int today) {
    // The nesting is checked before parsing because TinyXML descends recursively, and very deep
    // text could exhaust the stack. Text that is refused or does not parse disables nothing.
    if (!XmlNestingWithin(documentText)) return false;
    TiXmlDocument doc;
    doc.Parse(documentText);
    return !doc.Error() && DisabledBy(doc, today);
}

bool IsPostMetricsDisabled() {
    const TString name(kSettingsFile);
    if (!FileExists(name)) return false;
    TiXmlDocument doc;
    if (!LoadXmlDocument(doc, name)) return false;
    return DisabledBy(doc, Today());
}

namespace {

bool PostSettingsWithin(bool fetch, const TWaitLimit& limit) {
    if (!GetConfigFlag(TString(configkey::kPostMetrics))) return false;
    // A block already on disk is honoured without any request, so the settings are not fetched
    // again until it has run out.
    if (IsPostMetricsDisabled()) return false;
    if (!fetch) return true;
    const TString site = GetConfig(TString(configkey::kSite));
    // Without a host the request fails at once; the file kept from before decides.
    if (!HaveSite(site)) return !IsPostMetricsDisabled();
    const TString param =
        GetConfig(TString(configkey::kPostSettingsParam), TString("?game=") + GetConfig(TString(configkey::kGameName)));
    TSimpleHttp http;
    http.SetRequest(FormatArgs("http://%s/servlet/postSettings%s", site, param), false, TString(kSettingsFile));
    // The outcome of the request is not used: whether it succeeded, failed or was cancelled, the
    // settings file as it now stands gives the answer.
    if (http.Start(TSimpleHttp::kNoCacheWrite)) WaitForRequest(http, limit);
    return !IsPostMetricsDisabled();
}

// True means that the request was started, not that the site accepted it. The metrics file is left
// in place, so a later call sends its content again.
bool PostMetricsWithin(const TWaitLimit& limit) {
    const TString name(kMetricsFile);
    if (!FileExists(name)) return false;
    std::vector<char> bytes(kMaxMetrics);
    unsigned got = 0;
    {
        TFile file;
        if (file.Open(name, kFileRead)) got = file.Read(bytes.data(), kMaxMetrics);
    }
    if (got == 0) return false;
    const TString site = GetConfig(TString(configkey::kSite));
    if (!HaveSite(site)) return false;

    const TString game = GetConfig(TString(configkey::kHvGameHandle));
    const TString version = GetConfig(TString(configkey::kVersion));
    const TString variant("windows");
    const TString portal = GetConfig(TString(configkey::kPortalName));
    const TString guid = GetConfig(TString(configkey::kPostMetricsId), GetConfig(TString(configkey::kComputerId)));

    TSimpleHttp http;
    http.SetRequest(FormatArgs("http://%s/servlet/exitStats", site), true, TString());
    http.AddParam(TString("game"), game);
    http.AddParam(TString("game_version"), version);
    http.AddParam(TString("game_variant"), variant);
    http.AddParam(TString("portalname"), portal);
    http.AddParam(TString("guid"), guid);
    http.AddParam(TString("game_data"), TString::FromBytes(bytes.data(), got));
    // The log line names the identifying parameters and leaves out game_data, which may be up to
    // 64 KiB long.
    DebugLog(
        FormatArgs("PostMetrics{ game = '%s', game_version = '%s', game_variant = '%s', portalname = '%s', "
                   "guid = '%s' }",
                   game, version, variant, portal, guid));
    if (!http.Start(TSimpleHttp::kNoCacheWrite)) return false;
    WaitForRequest(http, limit);
    return true;
}

}  // namespace

bool PostSettings(bool fetch) { return PostSettingsWithin(fetch, TWaitLimit()); }

bool PostMetrics() { return PostMetricsWithin(TWaitLimit()); }

void PostMetricsAtExit(uint32_t maxMs, bool (*stop)()) {
    // One limit serves both requests: with maxMs at 3000 and 2000 ms spent on the settings, 1000
    // ms remain for the metrics. The steady clock keeps the deadline unaffected by changes to the
    // system time.
    TWaitLimit limit;
    limit.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    limit.stop = stop;
    // Over is asked between the two requests so that no second transfer begins once the time is
    // used up or the stop has come.
    if (PostSettingsWithin(true, limit) && !limit.Over()) PostMetricsWithin(limit);
    // The reason is logged: a signal must cut the wait, not the clock.
    if (limit.Over())
        DebugLog(FormatArgs(limit.stopped ? "the exit upload was cut short by the end signal"
                                          : "the exit upload was cut short at its time limit"));
}

}  // namespace CV50
