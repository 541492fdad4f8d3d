#pragma once
// The metrics recorder and the settings and metrics uploads until the HTTP
// client and the metrics file exist: the handler takes no keys, and both
// requests answer false with a log line.

#include "engine/online/gamestate.h"

namespace CV50 {

// The pre-release metrics handler; consumes nothing yet.
class TGlimmetHandler : public TGameStateHandler {
public:
    bool OnSetState(const TString& key, const TString& value) override { return false; }
};

// Whether metrics are enabled (fetching the settings when asked); false here.
bool PostSettings(bool fetch);
// Posts the metrics file; false here.
bool PostMetrics();

}  // namespace CV50
