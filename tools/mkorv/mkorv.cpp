// mkorv: makes an image's ".orv" hit mask from its PNG alpha channel.
//
//   mkorv image.png out.orv [--scale s] [--threshold t]
//
// The mask has no header: for an image of w x h pixels at scale s it is
// W = ceil(w / 2^s) by H = ceil(h / 2^s) bits, bit i = x + y * W in byte i / 8
// at bit i % 8 (least significant first), rows not padded. A bit is set when
// any pixel of its 2^s x 2^s block has an alpha of at least t (128 unless
// given). Exits 0 on success, 1 with a message on stderr otherwise.

#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: mkorv image.png out.orv [--scale s] [--threshold t]\n");
    return 1;
}

bool ReadNumber(const char* text, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoul(text, &end, 10);
    return errno == 0 && end != text && *end == 0 && text[0] != '-' && out <= max;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> files;
    unsigned long scale = 0, threshold = 128;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            if (!ReadNumber(argv[++i], 31, scale)) return Usage();
        } else if (std::strcmp(argv[i], "--threshold") == 0 && i + 1 < argc) {
            if (!ReadNumber(argv[++i], 255, threshold)) return Usage();
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return Usage();
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2) return Usage();

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, files[0])) {
        std::fprintf(stderr, "mkorv: cannot read %s: %s\n", files[0], image.message);
        return 1;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "mkorv: cannot decode %s: %s\n", files[0], image.message);
        png_image_free(&image);
        return 1;
    }
    const uint64_t w = image.width, h = image.height;
    const uint64_t maskWidth = (w + (uint64_t(1) << scale) - 1) >> scale;
    const uint64_t maskHeight = (h + (uint64_t(1) << scale) - 1) >> scale;
    std::vector<uint8_t> mask(size_t((maskWidth * maskHeight + 7) / 8), 0);
    for (uint64_t y = 0; y < h; ++y) {
        for (uint64_t x = 0; x < w; ++x) {
            if (pixels[size_t((y * w + x) * 4 + 3)] < threshold) continue;
            const uint64_t bit = (x >> scale) + (y >> scale) * maskWidth;
            mask[size_t(bit / 8)] |= uint8_t(1u << (bit % 8));
        }
    }
    FILE* out = std::fopen(files[1], "wb");
    if (!out) {
        std::fprintf(stderr, "mkorv: cannot write %s\n", files[1]);
        return 1;
    }
    const bool ok = std::fwrite(mask.data(), 1, mask.size(), out) == mask.size();
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "mkorv: cannot write %s\n", files[1]);
        return 1;
    }
    return 0;
}
