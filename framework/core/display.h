#pragma once
// The game area inside the engine window: the rectangle of the game's aspect
// centred in the window (bars above and below, or left and right), which the
// layers, the pointer and the particle fields measure against, and the colour
// that dims the area while the application has no focus. The framework window
// draws with both; the system configuration sets them (sysconfig.h fits the
// area to the window). Main thread only.

#include <cstdint>

namespace orvel {

void SetLostFocusColor(uint32_t argb);
uint32_t GetLostFocusColor();

// The game area inside the window.
struct DisplayRect {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
};
// The game area of that aspect centred in a window of that size: the whole
// window, or bars above and below, or left and right. All 0 for a window
// without area.
DisplayRect FitDisplayRect(int32_t windowWidth, int32_t windowHeight, double aspectWidth, double aspectHeight);
// The system configuration's fit (ComputeDisplayRect).
void SetDisplayRect(const DisplayRect& rect);
const DisplayRect& GetDisplayRect();
void GetDisplaySize(int32_t* width, int32_t* height);
void GetDisplayOrigin(int32_t* x, int32_t* y);

}  // namespace orvel
