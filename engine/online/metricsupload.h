#pragma once
// The settings question and the metrics upload. PostSettings decides whether
// metrics may be sent (the configuration flag postmetrics, then the service's
// "user:postsettings.xml" reply, fetched when asked); PostMetrics posts the
// first 64 KiB of "user:metrics.txt". Both block the calling thread until their
// request has ended (bounded by the HTTP client's time-outs). Without a site
// key no request is made. Main thread.

#include <cstdint>

#include "engine/foundation/tstring.h"

namespace CV50 {

// Whether "user:postsettings.xml" switches sending off: its root's
// "disablepostmetrics" element's "until" is negative (for good) or a yyyymmdd
// date after today. False for a missing or unreadable file.
bool IsPostMetricsDisabled();
// The same rule over a document's text and today's date as yyyymmdd.
bool IsPostMetricsDisabledBy(const char* documentText, int today);
// True when metrics may be sent; with fetch, asks the service first.
bool PostSettings(bool fetch);
// Sends the metrics file; false when nothing was sent.
bool PostMetrics();
// What the exit sends (PostSettings with its fetch, then PostMetrics), the
// whole within maxMs: stop, polled every 50 ms (a termination signal),
// ends it at once. Whatever is still transferring then is cancelled.
void PostMetricsAtExit(uint32_t maxMs, bool (*stop)());

}  // namespace CV50
