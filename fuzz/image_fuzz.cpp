// The image decoders over hostile bytes: the input is entered as a memory file
// and handed to the PNG (expanded and with palette indices kept), JPEG and
// JPEG-2000 readers in turn. Each reader picks out its own kind of file and
// refuses the rest; none may read outside the input or its own buffers, and a
// decoded image must fill the whole buffer it reports.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/pack.h"
#include "engine/render/imagefile.h"

using namespace CV50;

namespace {

// Touches the first and last byte the sizes promise, so an undersized buffer shows.
void CheckImage(const unsigned char* pixels, int width, int height, int bytesPerPixel) {
    if (pixels == nullptr || width <= 0 || height <= 0) __builtin_trap();
    const size_t last = static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel - 1;
    volatile unsigned char sink = pixels[0];
    sink = pixels[last];
    (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Keep single inputs quick: a header may claim any size.
    static const bool limited = (SetImagePixelLimit(int64_t{1} << 20), true);
    (void)limited;

    std::vector<unsigned char> file(data, data + size);
    file.push_back(0);  // a memory file needs an address even when empty
    const TString name("fuzz/image.bin");
    RegisterMemoryFile(name, file.data(), static_cast<unsigned>(size));

    unsigned char* pixels = nullptr;
    int width = 0, height = 0, alpha = 0, channels = 0;
    if (LoadPng(name, &pixels, &width, &height, &alpha)) {
        CheckImage(pixels, width, height, 4);
        FreePngPixels(pixels);
    }
    unsigned char* palette = nullptr;
    if (ReadPngFile(name, &pixels, &width, &height, &channels, &alpha, nullptr, &palette, true)) {
        CheckImage(pixels, width, height, palette != nullptr ? 1 : 4);
        if (palette != nullptr) CheckImage(palette, 256, 1, 4);
        FreePngPixels(pixels);
        FreePngPixels(palette);
    }
    if (LoadJpeg(name, &pixels, &width, &height)) {
        CheckImage(pixels, width, height, 4);
        FreeJpegPixels(pixels);
    }
    if (LoadJp2(name, &pixels, &width, &height, &alpha)) {
        CheckImage(pixels, width, height, 4);
        FreeJp2Pixels(pixels);
    }

    RegisterMemoryFile(name, nullptr, 0);
    return 0;
}
