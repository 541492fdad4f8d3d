#pragma once
// The window manager lives in windowmanager.h; what remains here are the
// least font cache and vector-font rasteriser hooks until rich text exists.

#include <cstddef>

#include "engine/app/windowmanager.h"

namespace CV50 {

// The platform's cache of loaded fonts; holds none until fonts exist.
class TFontCache {
public:
    size_t GetCount() const { return 0; }
    void Clear() {}
};

// The shared vector-font rasteriser: text calibration after a device reset,
// freeing its scratch buffers and deleting it at shutdown. Nothing to do yet.
void CalibrateTextRasteriser();
void FreeRasteriserScratch();
void DeleteTextRasteriser();

}  // namespace CV50
