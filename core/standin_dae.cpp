// Stands in for the COLLADA reader: a ".dae" container is made and registered
// like any other, but its load fails (with a log line) rather than pretending
// to have read the file.
#include "core/daefile.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"

namespace CV50 {

bool TDaeFile::Load() {
    if (GetState() != kAssetNotLoaded) return GetState() == kAssetLoaded;
    if (fileName_.IsEmpty()) return false;
    SetItems(TItems());
    DebugLog(FormatArgs("ERROR: TDaeFile: COLLADA files cannot be read yet: %s", fileName_));
    return false;
}

}  // namespace CV50
