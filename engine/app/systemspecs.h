#pragma once
// The system specs: the text of the configuration key specs, from the main
// window's device and the system report the collectspecs command writes.

#include "engine/foundation/tstring.h"

namespace CV50 {

// An XML document "specs" with the device's values ("NoDX9" without a
// device), then the system report of "user:dxdiag.xml" (each listed element
// copied, "none" when missing). Runs no outside program.
TString CollectSystemSpecs(const TString& argument);
inline constexpr char kNoDeviceSpecsText[] = "DirectX 9 lib not found or couldn't load";
inline constexpr char kSystemReportFile[] = "user:dxdiag.xml";

}  // namespace CV50
