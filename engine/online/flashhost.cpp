#include "engine/online/flashhost.h"

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"

namespace CV50 {

namespace {

int gTestPolls = -1;
int gTestStops = 0;

}  // namespace

TFlashHost::~TFlashHost() { Stop(); }

bool TFlashHost::Start(bool loop, bool flashVars, bool exclusive) {
    if (gTestPolls >= 0) {
        started_ = true;
        polls_ = 0;
        return true;
    }
    // Nothing beyond this check is built: without the control no later step could run.
    if (!IsPlayerInstalled()) {
        DebugLog(FormatArgs("no Flash player on this platform; movie %s is unavailable", movie_));
        return false;
    }
    started_ = true;
    return true;
}

void TFlashHost::Stop() {
    // A host that never started noted no cursor and switched no mode: nothing to undo.
    if (!started_) return;
    started_ = false;
    ++gTestStops;
}

bool TFlashHost::IsPlaying() const {
    if (!started_ || gTestPolls < 0) return false;
    return polls_++ < gTestPolls;
}

void TFlashHost::SetTestPlayback(int polls) {
    gTestPolls = polls;
    gTestStops = 0;
}

int TFlashHost::GetTestStopCount() { return gTestStops; }

}  // namespace CV50
