// PNG reading and writing through the engine's file layer (libpng 1.6).
//
// libpng reports errors by calling the error handler, which jumps back to the
// setjmp of the function doing the work. All state that must be released
// afterwards lives in a job record owned by the caller, so the jump leaves
// nothing behind.

#include <png.h>

#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/file.h"
#include "engine/render/imagefile.h"

namespace CV50 {

namespace {

// Decodes PNG files into rows of blue, green, red, alpha or of palette indices, and encodes such
// four-byte rows as RGBA files. A public call opens the file, creates the libpng structures and
// fills a job record; a body function then does the libpng work under setjmp, and the caller
// releases the job whether the body returned or was jumped out of. Reading settles palette and
// transparency first, then fixes the row layout, and only then obtains row memory from the row
// target or the heap.
struct PngErrorText {
    char text[200] = {};
};

// Must not return, since libpng cannot go on after an error. The text is copied before the jump
// and cut to 199 characters.
void PngErrorHandler(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngErrorText*>(png_get_error_ptr(png));
    if (error != nullptr) std::snprintf(error->text, sizeof error->text, "%s", message != nullptr ? message : "");
    png_longjmp(png, 1);
}

// Warnings are not failures; they are not reported.
void PngWarningHandler(png_structp, png_const_charp) {}

// libpng asks for exact byte counts, so a short read means a truncated file and fails the whole
// decode. FileRead takes an unsigned count; a longer request is refused rather than cut down.
void PngReadData(png_structp png, png_bytep data, size_t length) {
    auto* file = static_cast<TFile*>(png_get_io_ptr(png));
    if (length > UINT_MAX || FileRead(file, data, static_cast<unsigned>(length)) != length)
        png_error(png, "Read Error");
}

void PngWriteData(png_structp png, png_bytep data, size_t length) {
    auto* file = static_cast<TFile*>(png_get_io_ptr(png));
    if (length > UINT_MAX || FileWrite(file, data, static_cast<unsigned>(length)) != length)
        png_error(png, "Write Error");
}

// The engine file writes through at once; there is nothing more to flush.
void PngFlush(png_structp) {}

// Starts out all null, so clean-up can run after a failure at any step. Values kept here survive
// the jump, which changed locals of the body need not. The image and palette table pass to the
// caller on success; the palette file name and target are borrowed.
struct PngReadJob {
    TFile* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Points into the image or into the target's memory; only this table of pointers is freed.
    png_bytep* rows = nullptr;
    // Stays null when the target supplies the rows.
    unsigned char* image = nullptr;
    unsigned char* paletteTable = nullptr;
    const char* paletteFile = nullptr;
    TImageRowTarget* target = nullptr;
    // Asks for the colour table, while keepPalette asks for index bytes as pixels; either can be
    // set without the other.
    bool wantPalette = false;
    bool keepPalette = false;
    int width = 0;
    int height = 0;
    // Counted after the transforms: 4 for engine pixels, 1 for palette indices.
    int channels = 0;
    int hasAlpha = 0;
    PngErrorText error;
};

// Assembled byte by byte, so neither host byte order nor alignment matters: 08 04 00 00 gives
// 0x408, or 1032.
uint32_t ReadLe32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Replaces the colours of the image palette by those of a RIFF palette file.
// Entries past the image palette are ignored.
void ApplyPaletteFile(PngReadJob* job) {
    png_colorp colors = nullptr;
    int count = 0;
    // No failure in this function fails the decode by itself: without a usable palette file the
    // image keeps its own colours.
    if (png_get_PLTE(job->png, job->info, &colors, &count) == 0 || colors == nullptr || count <= 0) return;
    TFile* file = OpenFileByText(job->paletteFile, kFileRead);
    if (file == nullptr) return;
    unsigned char head[24];
    if (FileRead(file, head, sizeof head) == sizeof head && std::memcmp(head, "RIFF", 4) == 0) {
        // "RIFF", size, 8 bytes of form and chunk type, chunk size, 4 bytes of version and count.
        uint32_t chunkSize = ReadLe32(head + 16);
        // A chunk size of 1032 gives (1032 - 8) / 4 = 256 entries. Below 8 the unsigned
        // subtraction would wrap to a huge count.
        uint32_t entries = chunkSize >= 8 ? (chunkSize - 8) / 4 : 0;
        png_color replaced[PNG_MAX_PALETTE_LENGTH];
        // Starting from the image's own colours keeps those the file does not reach, for instance
        // when it ends early.
        std::memcpy(replaced, colors, sizeof(png_color) * static_cast<size_t>(count));
        for (uint32_t i = 0; i < entries; ++i) {
            unsigned char entry[4];
            if (FileRead(file, entry, sizeof entry) != sizeof entry) break;
            if (i >= static_cast<uint32_t>(count)) continue;
            replaced[i].red = entry[0];
            replaced[i].green = entry[1];
            replaced[i].blue = entry[2];
        }
        // libpng takes a copy, so the local array may go out of scope afterwards.
        png_set_PLTE(job->png, job->info, replaced, count);
    }
    FileClose(file);
}

// Runs libpng from the signature check to the last row; false after any
// libpng error. The caller releases what the job holds.
bool ReadPngBody(PngReadJob* job) {
    // The return after a jump reads no local, so values changed since setjmp do not matter.
    if (setjmp(png_jmpbuf(job->png))) return false;

    png_set_read_fn(job->png, job->file, PngReadData);
    // ReadPng has already consumed the eight signature bytes; libpng would otherwise look for them
    // in the first chunk.
    png_set_sig_bytes(job->png, 8);
    // Refuse oversized headers before libpng allocates anything for them.
    int64_t limit = ImagePixelLimit();
    // This caps each side, not the product. It refuses no image that would fit, because a side
    // longer than the limit already means too many pixels.
    uint32_t side = static_cast<uint32_t>(limit < 0x7fffffff ? limit : 0x7fffffff);
    png_set_user_limits(job->png, side, side);
    png_read_info(job->png, job->info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(job->png, job->info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // Under the default limit of 67,108,864, an image of 10000 x 10000 passes the side check and
    // is stopped here.
    if (static_cast<int64_t>(width) * height > limit) png_error(job->png, "image too large");

    const bool isPalette = colorType == PNG_COLOR_TYPE_PALETTE;
    // Comes before the table is built below, so a returned palette carries the replaced colours.
    if (isPalette && job->paletteFile != nullptr) ApplyPaletteFile(job);

    png_bytep trans = nullptr;
    int transCount = 0;
    png_color_16p transColor = nullptr;
    const bool hasTrns = png_get_tRNS(job->png, job->info, &trans, &transCount, &transColor) != 0;

    if (isPalette && job->wantPalette) {
        // Room for 256 entries of 4 bytes whatever the palette's length; unused entries become
        // opaque black.
        job->paletteTable = static_cast<unsigned char*>(std::malloc(1024));
        if (job->paletteTable == nullptr) png_error(job->png, "Visual PNG: out of memory");
        png_colorp colors = nullptr;
        int count = 0;
        png_get_PLTE(job->png, job->info, &colors, &count);
        for (int i = 0; i < 256; ++i) {
            unsigned char* e = job->paletteTable + i * 4;
            if (i < count && colors != nullptr) {
                e[0] = colors[i].blue;
                e[1] = colors[i].green;
                e[2] = colors[i].red;
            } else {
                e[0] = e[1] = e[2] = 0;
            }
            // The transparency chunk may be shorter than the palette: with 3 values for 16
            // colours, entries 0 to 2 take them and the rest get 255.
            e[3] = (hasTrns && trans != nullptr && i < transCount) ? trans[i] : 255;
        }
    }

    if (bitDepth == 16) png_set_strip_16(job->png);
    if (isPalette && !job->keepPalette) png_set_palette_to_rgb(job->png);
    // Both ways give one byte per sample. Packing keeps a 4-bit index 9 as 9, while expanding
    // scales grey, so a 4-bit 15 becomes 255.
    if (bitDepth < 8) {
        if (isPalette && job->keepPalette)
            png_set_packing(job->png);
        else
            png_set_expand(job->png);
    }
    if (hasTrns && !job->keepPalette) png_set_tRNS_to_alpha(job->png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(job->png);

    // A transparency chunk counts as alpha: palette-reduced sprites carry their
    // transparency there, and an image taken as opaque would show it. A
    // palette whose entries are all opaque adds none.
    job->hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 ? 1 : 0;
    if (hasTrns) {
        // Outside palettes the chunk names a single transparent colour, so its presence counts
        // whether or not a pixel uses it.
        if (!isPalette) job->hasAlpha = 1;
        for (int i = 0; isPalette && trans != nullptr && i < transCount; ++i)
            if (trans[i] < 255) job->hasAlpha = 1;
    }
    // Adds an opaque fourth byte only to rows without alpha. Without it, RGB rows would be 3 bytes
    // per pixel and fail the layout check below.
    if (!(isPalette && job->keepPalette)) png_set_filler(job->png, 255, PNG_FILLER_AFTER);
    png_set_bgr(job->png);
    double fileGamma = 0.0;
    // The common file value 0.45455 times 2.2 is about 1, which leaves the samples unchanged.
    if (png_get_gAMA(job->png, job->info, &fileGamma) != 0) png_set_gamma(job->png, 2.2, fileGamma);
    // Gives 7 passes for an interlaced file and 1 otherwise. Like the transforms above, it has to
    // be set before png_read_update_info.
    const int passes = png_set_interlace_handling(job->png);

    png_read_update_info(job->png, job->info);
    // Asked again because the header values now describe the transformed rows.
    png_get_IHDR(job->png, job->info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    const int64_t rowBytes = static_cast<int64_t>(width) * (job->keepPalette && isPalette ? 1 : 4);
    // The rows are allocated for the layout asked for; a file whose transformed
    // rows would be longer must not be read into them.
    if (static_cast<int64_t>(png_get_rowbytes(job->png, job->info)) != rowBytes)
        png_error(job->png, "unexpected row layout");
    job->width = static_cast<int>(width);
    job->height = static_cast<int>(height);
    job->channels = png_get_channels(job->png, job->info);

    unsigned char* first = nullptr;
    size_t stride = static_cast<size_t>(rowBytes);
    if (job->target != nullptr && !job->target->Begin(job->width, job->height, job->hasAlpha, &first, &stride)) {
        // Refusal takes the error path, so ReadPng cleans up as for a damaged file.
        png_error(job->png, "image refused");
    }
    if (first == nullptr) {
        // Begin may have changed the stride even though it supplied no rows, so the packed
        // distance is restored.
        stride = static_cast<size_t>(rowBytes);
        const size_t total = static_cast<size_t>(rowBytes) * height;
        job->image = static_cast<unsigned char*>(std::calloc(total > 0 ? total : 1, 1));
        if (job->image == nullptr) png_error(job->png, "Visual PNG: out of memory");
        first = job->image;
    }
    job->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (height > 0 ? height : 1)));
    if (job->rows == nullptr) png_error(job->png, "Visual PNG: out of memory");
    // A target's stride may exceed the row length: at 512 bytes, row 2 starts at byte 1024 and the
    // padding is left alone.
    for (png_uint_32 y = 0; y < height; ++y) job->rows[y] = first + stride * y;
    // What png_read_image does, row by row, so that a target hears of each
    // row after its last pass.
    for (int pass = 0; pass < passes; ++pass) {
        const bool last = pass == passes - 1;
        for (png_uint_32 y = 0; y < height; ++y) {
            // Each interlace pass adds its pixels to what earlier passes left, so the row memory
            // must keep its contents between passes.
            png_read_row(job->png, job->rows[y], nullptr);
            if (last && job->target != nullptr) job->target->RowDone(static_cast<int>(y));
        }
    }
    // Reads on to the end chunk, so a file cut off after its pixels still fails, even though the
    // target has heard of every row.
    png_read_end(job->png, nullptr);
    return true;
}

struct PngWriteJob {
    TFile* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
    const unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    PngErrorText error;
};

bool WritePngBody(PngWriteJob* job) {
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_set_write_fn(job->png, job->file, PngWriteData, PngFlush);
    png_set_IHDR(job->png, job->info, static_cast<png_uint_32>(job->width), static_cast<png_uint_32>(job->height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job->png, job->info);
    // The header declares RGBA, so libpng has to swap blue and red as it writes.
    png_set_bgr(job->png);
    job->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * static_cast<size_t>(job->height)));
    if (job->rows == nullptr) png_error(job->png, "Visualpng: Out of memory");
    // The const_cast only suits libpng's interface, which transforms a copy of each row. The
    // offset needs 64 bits: 65536 bytes times row 40000 exceeds an int.
    for (int y = 0; y < job->height; ++y)
        job->rows[y] = const_cast<png_bytep>(job->pixels + static_cast<int64_t>(job->rowBytes) * y);
    png_write_image(job->png, job->rows);
    png_write_end(job->png, job->info);
    return true;
}

}  // namespace

namespace {

bool ReadPng(const TString& name, TImageRowTarget* target, unsigned char** pixels, int* width, int* height,
             int* channels, int* hasAlpha, const char* paletteFile, unsigned char** palette, bool keepPalette) {
    // Outputs are cleared before any check, so a failed call leaves null pointers; the sizes are
    // written only on success.
    if (palette != nullptr) *palette = nullptr;
    if (pixels != nullptr) *pixels = nullptr;
    if (pixels == nullptr || name.IsEmpty()) return false;

    PngReadJob job;
    job.file = OpenFile(name, kFileRead);
    if (job.file == nullptr) return false;
    unsigned char signature[8];
    if (FileRead(job.file, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        FileClose(job.file);
        return false;
    }
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job.error, PngErrorHandler, PngWarningHandler);
    if (job.png != nullptr) job.info = png_create_info_struct(job.png);
    if (job.png == nullptr || job.info == nullptr) {
        png_destroy_read_struct(job.png != nullptr ? &job.png : nullptr, nullptr, nullptr);
        FileClose(job.file);
        return false;
    }
    job.paletteFile = paletteFile;
    job.wantPalette = palette != nullptr;
    job.keepPalette = keepPalette;
    job.target = target;

    const bool ok = ReadPngBody(&job);
    // The palette table was copied out of libpng's memory, so it outlives these structures.
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    std::free(job.rows);
    FileClose(job.file);
    if (!ok) {
        std::free(job.image);
        std::free(job.paletteTable);
        return false;
    }
    *pixels = job.image;
    if (width != nullptr) *width = job.width;
    if (height != nullptr) *height = job.height;
    if (channels != nullptr) *channels = job.channels;
    if (hasAlpha != nullptr) *hasAlpha = job.hasAlpha;
    // Stays null for an image without a palette, even when the caller asked for one.
    if (palette != nullptr)
        *palette = job.paletteTable;
    else
        std::free(job.paletteTable);
    return true;
}

}  // namespace

bool ReadPngFile(const TString& name, unsigned char** pixels, int* width, int* height, int* channels, int* hasAlpha,
                 const char* paletteFile, unsigned char** palette, bool keepPalette) {
    return ReadPng(name, nullptr, pixels, width, height, channels, hasAlpha, paletteFile, palette, keepPalette);
}

bool LoadPng(const TString& name, unsigned char** pixels, int* width, int* height, int* hasAlpha) {
    return LoadPngInto(name, nullptr, pixels, width, height, hasAlpha);
}

// Passes no palette options, so palette images arrive here as engine pixels too.
bool LoadPngInto(const TString& name, TImageRowTarget* target, unsigned char** pixels, int* width, int* height,
                 int* hasAlpha) {
    int channels = 0;
    return ReadPng(name, target, pixels, width, height, &channels, hasAlpha, nullptr, nullptr, false);
}

// Matches the malloc and calloc used for the palette table and image; the other decoders' buffers
// come from new[] and must not be passed here.
void FreePngPixels(unsigned char* pixels) { std::free(pixels); }

bool WritePngFile(const TString& name, const unsigned char* pixels, int width, int height, int rowBytes) {
    if (name.IsEmpty()) return false;
    // A buffer that cannot hold the rows described is refused rather than overread.
    if (pixels == nullptr || width <= 0 || height <= 0 || static_cast<int64_t>(rowBytes) < int64_t{width} * 4)
        return false;
    PngWriteJob job;
    // Opened only after the arguments pass, so a refused call does not touch the file.
    job.file = OpenFile(name, kFileWrite);
    if (job.file == nullptr) return false;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job.error, PngErrorHandler, PngWarningHandler);
    if (job.png != nullptr) job.info = png_create_info_struct(job.png);
    if (job.png == nullptr || job.info == nullptr) {
        png_destroy_write_struct(job.png != nullptr ? &job.png : nullptr, nullptr);
        FileClose(job.file);
        return false;
    }
    job.pixels = pixels;
    job.width = width;
    job.height = height;
    job.rowBytes = rowBytes;
    const bool ok = WritePngBody(&job);
    png_destroy_write_struct(&job.png, &job.info);
    std::free(job.rows);
    FileClose(job.file);
    return ok;
}

bool SavePng(const TString& name, float, int width, int height, int rowBytes, const unsigned char* pixels) {
    return WritePngFile(name, pixels, width, height, rowBytes);
}

}  // namespace CV50
