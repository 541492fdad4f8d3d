#pragma once
// The window manager lives in windowmanager.h and the font cache in
// fontcache.h; what remains here are the shared vector-font rasteriser's
// life-cycle steps that the platform and the application object take.

#include "engine/app/windowmanager.h"

namespace CV50 {

// Text calibration after a device reset (only when the rasteriser exists),
// freeing its scratch buffers and deleting it at shutdown.
void CalibrateTextRasteriser();
void FreeRasteriserScratch();
void DeleteTextRasteriser();

}  // namespace CV50
