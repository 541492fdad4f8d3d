// The settings reply reader over hostile bytes: whatever the service sends
// back as "user:postsettings.xml" is read for its "disablepostmetrics" rule.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/online/metricsupload.h"

using namespace CV50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The same document read on two dates: switched off for good stays off.
    const bool early = IsPostMetricsDisabledBy(text.c_str(), 19700101);
    const bool late = IsPostMetricsDisabledBy(text.c_str(), 99991231);
    if (late && !early) __builtin_trap();
    return 0;
}
