#pragma once
// The system report of the collectspecs key: what this machine is (name,
// operating system, language, processor, memory) written as "dxdiag.xml" in
// the layout CollectSystemSpecs reads back for the specs key.

#include "engine/foundation/tstring.h"

namespace CV50 {

inline constexpr char kSystemReportName[] = "dxdiag.xml";

// Writes kSystemReportName into folder (a disk folder; "/" added when
// missing). False, with a log line, when the file cannot be written.
bool WriteSystemReport(const TString& folder);

}  // namespace CV50
