#include "engine/app/standin_windowmanager.h"

#include "engine/app/application.h"
#include "engine/render/minivecdraw.h"

namespace CV50 {

// Only while the application object lives: its destructor deletes the rasteriser.
void CalibrateTextRasteriser() {
    if (GetApplication() != nullptr) GetMiniVecDraw()->Calibrate();
}

// The rasteriser keeps its scratch buffers until it is deleted.
void FreeRasteriserScratch() {}

void DeleteTextRasteriser() { DestroyMiniVecDraw(); }

}  // namespace CV50
