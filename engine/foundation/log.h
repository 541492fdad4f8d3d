#pragma once
// The engine log: one plain-text file "logfile.txt" in the log folder. Every
// line carries the local time and is on disk when DebugLog returns. Past
// 102400 bytes writing wraps back to offset 51200 behind a banner.

#include <cstdint>

#include "engine/foundation/dxerror.h"
#include "engine/foundation/format.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

// Byte offsets of the wrap-around.
constexpr int32_t kLogWrapLimit = 102400;
constexpr int32_t kLogWrapOffset = 51200;

// Names the log folder (UTF-8), creating it (one level) when missing, and
// empties the previous run's log. The log stays locked for the run: a second
// copy of the game writing to the same folder takes "logfile-2.txt" (and so
// on) instead of wiping the first one's. Null (or empty) turns logging off.
void SetLogFolder(const char* folder);

// Writes "<time>: <message>\n" to the log; silently dropped while logging is
// off or when the file cannot be opened. Safe on any thread.
void DebugLog(const TString& message);

}  // namespace CV50
