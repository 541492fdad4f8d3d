#include "engine/app/standin_windowmanager.h"

namespace CV50 {

void CalibrateTextRasteriser() {}
void FreeRasteriserScratch() {}
void DeleteTextRasteriser() {}

}  // namespace CV50
