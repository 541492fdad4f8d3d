/*
 * Works out sizes, offsets and scales for the display, and the order in which multisample counts
 * are tried. Results depend on the arguments alone, apart from the device attempt the caller
 * passes in. Where a side or a scale is a divisor, values of 0 or less are caught first and give a
 * neutral result.
 */
#include "engine/app/displaymath.h"

#include <algorithm>
#include <cmath>

namespace CV50 {

TDisplaySize LetterboxDisplaySize(int32_t gameWidth, int32_t gameHeight, int32_t desktopWidth, int32_t desktopHeight,
                                  bool fullscreen, bool letterbox) {
    TDisplaySize size{gameWidth, gameHeight};
    if (!fullscreen || !letterbox) return size;
    if (gameWidth <= 0 || gameHeight <= 0 || desktopWidth <= 0 || desktopHeight <= 0) return size;
    const float d = static_cast<float>(desktopWidth) / static_cast<float>(desktopHeight) -
                    static_cast<float>(gameWidth) / static_cast<float>(gameHeight);
    // 64-bit products: a large game on a large desktop must not wrap.
    if (d > kLetterboxAspectTolerance) {
        // An 800x600 game on a 1920x1080 desktop: the aspects differ by 1.778 - 1.333 = 0.444, so
        // the width becomes 600 * 1920 / 1080 = 1066 and the height stays 600.
        size.width = static_cast<int32_t>(int64_t{gameHeight} * desktopWidth / desktopHeight);
    } else if (d < -kLetterboxAspectTolerance) {
        size.height = static_cast<int32_t>(int64_t{gameWidth} * desktopHeight / desktopWidth);
    }
    return size;
}

TDisplaySize LetterboxOffset(int32_t gameWidth, int32_t gameHeight, int32_t displayWidth, int32_t displayHeight) {
    // For that 1066x600 display the bars are (1066 - 800) / 2 = 133 wide on the left and 0 at the
    // top.
    TDisplaySize offset{(displayWidth - gameWidth) / 2, (displayHeight - gameHeight) / 2};
    if (offset.width < 0) offset.width = 0;
    if (offset.height < 0) offset.height = 0;
    return offset;
}

TPicturePlacement PlacePicture(int32_t gameWidth, int32_t gameHeight, int32_t displayWidth, int32_t displayHeight) {
    TPicturePlacement place;
    place.width = gameWidth;
    place.height = gameHeight;
    if (gameWidth <= 0 || gameHeight <= 0 || displayWidth <= 0 || displayHeight <= 0) return place;
    const double sx = double(displayWidth) / gameWidth, sy = double(displayHeight) / gameHeight;
    // The smaller factor lets both sides fit: 800x600 in 1920x1080 gives 2.4 and 1.8, so the
    // picture is 1440x1080 at x = 240.
    const double scale = std::min(sx, sy);
    if (scale != 1.0) {
        place.scale = float(scale);
        // Capped at the display side, so rounding cannot make the offsets below negative.
        place.width = std::min(displayWidth, int32_t(std::lround(gameWidth * scale)));
        place.height = std::min(displayHeight, int32_t(std::lround(gameHeight * scale)));
    }
    place.x = (displayWidth - place.width) / 2;
    place.y = (displayHeight - place.height) / 2;
    return place;
}

int32_t MultisampleType(int32_t count) { return (count == 2 || count == 4 || count == 6) ? count : 0; }

int32_t CreateWithMultisampleLadder(int32_t asked, const TDeviceAttempt& attempt) {
    int32_t n = asked;
    for (;;) {
        const int32_t wanted = MultisampleType(n);
        // An attempt that succeeds without writing a count leaves -1, which MultisampleType reads
        // as no samples.
        int32_t actual = -1;
        const bool created = attempt(wanted, &actual);
        // If each attempt fails, asking for 4 tries 4, 2 and 0. Asking for 5 tries 0 at once,
        // since 5 is not a supported count.
        if (created && MultisampleType(actual) == wanted) return wanted;
        // Counts below zero (an odd or negative request) end at the attempt without samples.
        if (n <= 0) return created ? MultisampleType(actual) : -1;
        n -= 2;
        if (n < 0) n = 0;
    }
}

// A scale of 0 (or a negative one from a bad setting) would divide by zero.
static float SaneScale(float scale) { return scale > 0.0f ? scale : 1.0f; }

TDisplaySize CursorCentre(int32_t rootWidth, int32_t rootHeight, float viewportScale) {
    const float scale = SaneScale(viewportScale);
    auto centre = [scale](int32_t side) {
        // Both truncations matter: a side of 602 at scale 1.5 goes 301, 451.5, 451, 300.67 and
        // ends at 300, not 301. The pixel step truncates just as GameToWindowPoint does.
        const int32_t pixels = static_cast<int32_t>(static_cast<float>(side / 2) * scale);
        return static_cast<int32_t>(static_cast<float>(pixels) / scale);
    };
    return TDisplaySize{centre(rootWidth), centre(rootHeight)};
}

TDisplaySize GameToWindowPoint(int32_t x, int32_t y, float viewportScale) {
    const float scale = SaneScale(viewportScale);
    return TDisplaySize{static_cast<int32_t>(static_cast<float>(x) * scale),
                        static_cast<int32_t>(static_cast<float>(y) * scale)};
}

}  // namespace CV50
