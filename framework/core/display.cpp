// The game area inside the window and the lost-focus colour.
#include "framework/core/display.h"

#include <cmath>

namespace orvel {

namespace {

uint32_t gLostFocusColor = 0;
DisplayRect gDisplayRect;

}  // namespace

void SetLostFocusColor(uint32_t argb) { gLostFocusColor = argb; }
uint32_t GetLostFocusColor() { return gLostFocusColor; }

DisplayRect FitDisplayRect(int32_t windowWidth, int32_t windowHeight, double aspectWidth, double aspectHeight) {
    if (windowWidth <= 0 || windowHeight <= 0) return DisplayRect{};
    // In double: a far-out aspect gives a width no int holds (and no float rounds right).
    const double w = std::floor(double(windowHeight) * aspectWidth / aspectHeight + 0.5);
    if (!(w >= 0.0)) return DisplayRect{};  // not a number: no area
    if (w == double(windowWidth)) return DisplayRect{0, windowWidth, 0, windowHeight};
    if (w > double(windowWidth)) {
        // Too narrow a window: bars above and below; h stays within the window's height.
        const int32_t h = int32_t(std::floor(double(windowWidth) * aspectHeight / aspectWidth + 0.5));
        const int32_t top = int32_t(uint32_t(windowHeight - h) >> 1);
        return DisplayRect{0, windowWidth, top, top + h};
    }
    const int32_t left = int32_t(uint32_t(windowWidth - int32_t(w)) >> 1);
    return DisplayRect{left, left + int32_t(w), 0, windowHeight};
}

void SetDisplayRect(const DisplayRect& rect) { gDisplayRect = rect; }

const DisplayRect& GetDisplayRect() { return gDisplayRect; }

void GetDisplaySize(int32_t* width, int32_t* height) {
    if (width) *width = gDisplayRect.right - gDisplayRect.left;
    if (height) *height = gDisplayRect.bottom - gDisplayRect.top;
}

void GetDisplayOrigin(int32_t* x, int32_t* y) {
    if (x) *x = gDisplayRect.left;
    if (y) *y = gDisplayRect.top;
}

}  // namespace orvel
