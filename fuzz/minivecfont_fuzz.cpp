// Reads arbitrary bytes as an ".mvec" vector font: every lookup, record and
// outline walk must stay inside the bytes, whatever the header, table and
// byte code say.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/render/minivecfont.h"

using namespace CV50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that any read past the end is caught.
    std::vector<unsigned char> bytes(data, data + size);
    TMiniVecFont font(bytes.empty() ? nullptr : bytes.data(), bytes.size());

    volatile float sink = font.GetAscent() + font.GetDescent() + font.GetLinePadding(true) + font.GetLinePadding(false);
    const int32_t n = font.GetGlyphCount();
    for (int32_t i = -1; i <= n; ++i) {
        sink = sink + font.GetAdvance(i) + font.GetLeft(i) + font.GetRight(i) + font.GetTop(i) + font.GetBottom(i) +
               font.GetFitScale(i);
        if (i >= 0 && i < n && font.FindGlyph(font.GetCode(i)) != i) abort();

        const unsigned char* outline = font.GetOutline(i);
        const size_t limit = font.GetOutlineLimit(i);
        if (outline != nullptr && (outline < bytes.data() || outline + limit != bytes.data() + bytes.size())) abort();
        TMiniVecOutlineReader reader(font, i);
        TMiniVecOp op;
        while (reader.Next(&op)) sink = sink + op.a[0] + op.a[1] + op.a[2] + op.a[3];
        if (reader.Position() > limit) abort();
    }
    (void)sink;
    return 0;
}
