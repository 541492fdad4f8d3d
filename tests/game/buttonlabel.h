#pragma once
// The word a string sprite lays over a button, as drawn: the display pixels
// inside the button that differ from the button's own picture under them (a
// pixel counts only when it lies outside the colours of the opaque picture
// pixels round its place, so the picture's scaled edges and its rim are not
// taken for glyphs). The runs read where
// the word stands on its button from it.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/scene/sprite.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {

// The glyph pixels of a button's word, and their columns' span (display pixels).
struct TLabelInk {
    int count = 0;
    int left = kWidth, right = -1;
    // The span's middle less the button's, in layer units.
    float offset = 0.0f;
    // The word's colour (its pixel farthest from the face under it) against the
    // face's mean colour under the word, as for text on the web (1 to 21).
    double contrast = 1.0;
};

// The relative luminance of an sRGB colour.
inline double Luminance(uint32_t p) {
    double sum = 0.0;
    const double weights[3] = {0.0722, 0.7152, 0.2126};  // blue, green, red
    for (int i = 0; i < 3; ++i) {
        const double c = Channel(p, i * 8) / 255.0;
        sum += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
}

// button: the button's bounds (layer units), picture the image it shows there.
inline TLabelInk LabelInk(const Pixels& frame, const orvel::IntRect& button, const TImage& picture) {
    TLabelInk ink;
    double faceSum = 0.0, glyphGap = -1.0, glyph = 0.0;
    for (int y = ToScreen(button.top + 3); y < ToScreen(button.bottom - 3); ++y) {
        for (int x = ToScreen(button.left + 3); x < ToScreen(button.right - 3); ++x) {
            const uint32_t shown = frame[size_t(y) * kWidth + x];
            const int px = int(float(x) / 1.28f) - button.left, py = int(float(y) / 1.28f) - button.top;
            // The scaled picture blends neighbouring pixels: a shown pixel within the
            // range of the picture's pixels round its place is the picture's.
            int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
            bool rim = false;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const uint32_t p = picture.At(std::clamp(px + dx, 0, picture.width - 1),
                                                  std::clamp(py + dy, 0, picture.height - 1));
                    // The see-through rim shows what lies under the button: no glyph there.
                    rim = rim || Channel(p, 24) < 250;
                    for (int i = 0; i < 3; ++i) {
                        low[i] = std::min(low[i], Channel(p, i * 8));
                        high[i] = std::max(high[i], Channel(p, i * 8));
                    }
                }
            }
            bool likePicture = true;
            for (int i = 0; i < 3; ++i)
                likePicture =
                    likePicture && Channel(shown, i * 8) >= low[i] - 40 && Channel(shown, i * 8) <= high[i] + 40;
            likePicture = likePicture || rim;
            if (likePicture) continue;
            ++ink.count;
            const uint32_t face =
                picture.At(std::clamp(px, 0, picture.width - 1), std::clamp(py, 0, picture.height - 1));
            faceSum += Luminance(face);
            if (std::abs(Luminance(shown) - Luminance(face)) > glyphGap) {
                glyphGap = std::abs(Luminance(shown) - Luminance(face));
                glyph = Luminance(shown);
            }
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
        }
    }
    if (ink.count > 0) {
        ink.offset = float(ink.left + ink.right) / 2.0f / 1.28f - float(button.left + button.right) / 2.0f;
        const double face = faceSum / ink.count;
        ink.contrast = (std::max(face, glyph) + 0.05) / (std::min(face, glyph) + 0.05);
    }
    return ink;
}

}  // namespace CV50::gamerun
