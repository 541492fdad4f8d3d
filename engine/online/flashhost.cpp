#include "engine/online/flashhost.h"

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"

namespace CV50 {

TFlashHost::~TFlashHost() { Stop(); }

bool TFlashHost::Start(bool loop, bool flashVars, bool exclusive) {
    // Nothing beyond this check is built: without the control no later step could run.
    if (!IsPlayerInstalled()) {
        DebugLog(FormatArgs("TFlashHost: no Flash player on this platform; movie %s is unavailable", movie_));
        return false;
    }
    started_ = true;
    return true;
}

void TFlashHost::Stop() {
    // A host that never started noted no cursor and switched no mode: nothing to undo.
    if (!started_) return;
    started_ = false;
}

}  // namespace CV50
