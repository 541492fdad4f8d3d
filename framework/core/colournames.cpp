// The installed colour-name table.
#include "framework/core/colournames.h"

#include "engine/foundation/log.h"

namespace orvel {

namespace {

ColourNames gNames;

}  // namespace

// Replaces both pointers together; a default ColourNames uninstalls the table.
void SetColourNames(const ColourNames& names) { gNames = names; }

uint32_t LookUpColourName(const char* text, const Context* context) {
    if (gNames.lookup) return gNames.lookup(text, context);
    CV50::DebugLog(CV50::FormatArgs("Warning: unknown colour %s", text));
    return 0;
}

// Without a ready function the answer is false, even when a lookup is installed.
bool ColourNamesReady() { return gNames.ready && gNames.ready(); }

}  // namespace orvel
