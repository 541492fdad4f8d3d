// Reads arbitrary bytes as an ".mvec" vector font and rasterises some of its
// glyphs, plain, stroked, slanted and rotated, into a small pixel buffer: the
// outline interpreter and the scan conversion must stay inside the bytes and
// inside their own tables whatever the byte code says.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/minivecdraw.h"
#include "engine/render/minivecfont.h"

using namespace CV50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that any read past the end is caught.
    std::vector<unsigned char> bytes(data, data + size);
    TMiniVecFont font(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    static THvMiniVecDraw* draw = new THvMiniVecDraw(nullptr);
    draw->ClearCache();  // outlines of earlier inputs are gone
    auto target = std::make_shared<TMiniVecPixelBuffer>(48, 48);

    struct State {
        float scale, stroke0, stroke1, rotSin;
        bool italic;
    } states[] = {
        {0.2f, 0, 0, 0, false},
        {0.11f, 1.5f, 0, 0, true},
        {0.4f, 5.0f, 2.5f, 0.6f, false},
    };
    const int32_t n = font.GetGlyphCount() < 4 ? font.GetGlyphCount() : 4;
    draw->Begin(20.25f, 30.5f, target);
    for (const State& s : states) {
        draw->scaleX = s.scale;
        draw->scaleY = s.scale * font.GetFitScale(0);
        draw->strokeWidth[0] = s.stroke0;
        draw->strokeWidth[1] = s.stroke1;
        draw->rotSin = s.rotSin;
        draw->rotCos = s.rotSin != 0 ? 0.8f : 1.0f;
        draw->italic = s.italic;
        draw->SetLayerColor(1, TColor(1, 1, 1, 1), 1.0f);
        for (int32_t i = 0; i < n; ++i) draw->DrawGlyph(font, i, 4 * i - 10, 3 - i);
    }
    draw->End();
    return 0;
}
