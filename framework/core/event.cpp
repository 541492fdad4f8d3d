/*
 * Logs the subscription LiveTable refuses during a fire, sparing event.h the log include.
 */
#include "framework/core/event.h"

#include "engine/foundation/log.h"

namespace orvel {

void detail::LogRefusedSubscribe() {
    CV50::DebugLog(CV50::FormatArgs("Warning: an event handler subscribed while its event fires is not added"));
}

}  // namespace orvel
