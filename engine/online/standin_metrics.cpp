/*
 * Both requests answer false at once; asking for the settings logs a line only when a fetch was
 * wanted.
 */
#include "engine/online/standin_metrics.h"

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"

namespace CV50 {

bool PostSettings(bool fetch) {
    if (fetch) DebugLog(FormatArgs("Metrics: no HTTP client; settings are not fetched"));
    return false;
}

bool PostMetrics() {
    DebugLog(FormatArgs("Metrics: no HTTP client; metrics are not posted"));
    return false;
}

}  // namespace CV50
