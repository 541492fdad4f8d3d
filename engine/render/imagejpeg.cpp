// JPEG reading and writing through the engine's file layer (libjpeg 6b API).
//
// libjpeg's own error manager ends the process on an error; both directions
// install one that jumps back instead. The work runs in a function of its
// own that calls setjmp, with every resource in a job record owned by the
// caller, so the jump leaves nothing behind.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "engine/foundation/file.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/render/imagefile.h"

namespace CV50 {

namespace {

constexpr size_t kJpegBufferSize = 4096;
// The decompressor's working memory beside whole-image buffers.
constexpr int64_t kJpegWorkingMemory = 0x1000000;

// The decompressor's memory limit. libjpeg-turbo enforces it and has no backing
// store to spill to, while a progressive or multi-scan image keeps all of its
// coefficients in memory (2 bytes per component and pixel, up to 4
// components): so the limit follows the pixel limit that already bounds the
// input rather than a fixed size.
long JpegMemoryLimit() {
    const int64_t pixels = std::min<int64_t>(ImagePixelLimit(), std::numeric_limits<int64_t>::max() / 16);
    const int64_t coefficients = pixels * 4 * static_cast<int64_t>(sizeof(JCOEF));
    return static_cast<long>(std::min<int64_t>(coefficients + kJpegWorkingMemory, std::numeric_limits<long>::max()));
}

struct JpegError {
    jpeg_error_mgr standard;
    jmp_buf jump;
};

void JpegOutputMessage(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    DebugLog(FormatArgs("%s", text));
}

void JpegErrorExit(j_common_ptr info) {
    (*info->err->output_message)(info);
    jpeg_destroy(info);
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// --- source manager ----------------------------------------------------------

struct JpegSource {
    jpeg_source_mgr pub;
    TFile* file;
    JOCTET buffer[kJpegBufferSize];
    bool startOfFile;
};

void SourceInit(j_decompress_ptr info) { reinterpret_cast<JpegSource*>(info->src)->startOfFile = true; }

boolean SourceFill(j_decompress_ptr info) {
    auto* source = reinterpret_cast<JpegSource*>(info->src);
    size_t count = FileRead(source->file, source->buffer, kJpegBufferSize);
    if (count == 0) {
        if (source->startOfFile) ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        // An end-of-image marker lets the decoder finish what it has.
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        count = 2;
    }
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = count;
    source->startOfFile = false;
    return TRUE;
}

void SourceSkip(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    auto* source = reinterpret_cast<JpegSource*>(info->src);
    while (count > static_cast<long>(source->pub.bytes_in_buffer)) {
        count -= static_cast<long>(source->pub.bytes_in_buffer);
        SourceFill(info);
    }
    source->pub.next_input_byte += count;
    source->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void SourceTerm(j_decompress_ptr) {}

// --- destination manager -----------------------------------------------------

struct JpegDestination {
    jpeg_destination_mgr pub;
    TFile* file;
    JOCTET buffer[kJpegBufferSize];
};

void DestinationInit(j_compress_ptr info) {
    auto* dest = reinterpret_cast<JpegDestination*>(info->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kJpegBufferSize;
}

boolean DestinationEmpty(j_compress_ptr info) {
    auto* dest = reinterpret_cast<JpegDestination*>(info->dest);
    // A failed write (full disk, read-only entry) must not pass as a saved file.
    if (FileWrite(dest->file, dest->buffer, kJpegBufferSize) != kJpegBufferSize) ERREXIT(info, JERR_FILE_WRITE);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kJpegBufferSize;
    return TRUE;
}

void DestinationTerm(j_compress_ptr info) {
    auto* dest = reinterpret_cast<JpegDestination*>(info->dest);
    size_t count = kJpegBufferSize - dest->pub.free_in_buffer;
    if (count > 0 && FileWrite(dest->file, dest->buffer, static_cast<unsigned>(count)) != count)
        ERREXIT(info, JERR_FILE_WRITE);
}

// --- jobs ----------------------------------------------------------------------

struct JpegReadJob {
    jpeg_decompress_struct info;
    JpegError error;
    JpegSource source;
    TImageRowTarget* target = nullptr;
    unsigned char* image = nullptr;
    int width = 0;
    int height = 0;
};

bool ReadJpegBody(JpegReadJob* job) {
    j_decompress_ptr info = &job->info;
    info->err = jpeg_std_error(&job->error.standard);
    job->error.standard.error_exit = JpegErrorExit;
    job->error.standard.output_message = JpegOutputMessage;
    // The error exit destroys the decompressor before it jumps.
    if (setjmp(job->error.jump)) return false;
    jpeg_create_decompress(info);
    info->mem->max_memory_to_use = JpegMemoryLimit();

    job->source.pub.init_source = SourceInit;
    job->source.pub.fill_input_buffer = SourceFill;
    job->source.pub.skip_input_data = SourceSkip;
    job->source.pub.resync_to_restart = jpeg_resync_to_restart;
    job->source.pub.term_source = SourceTerm;
    job->source.pub.bytes_in_buffer = 0;
    job->source.pub.next_input_byte = nullptr;
    job->source.startOfFile = true;
    info->src = &job->source.pub;

    jpeg_read_header(info, TRUE);
    info->out_color_space = JCS_EXT_BGRA;
    jpeg_calc_output_dimensions(info);
    const int64_t pixels = static_cast<int64_t>(info->output_width) * info->output_height;
    if (info->output_width == 0 || info->output_height == 0 || pixels > ImagePixelLimit()) {
        jpeg_destroy_decompress(info);
        return false;
    }
    job->width = static_cast<int>(info->output_width);
    job->height = static_cast<int>(info->output_height);
    unsigned char* first = nullptr;
    size_t rowBytes = static_cast<size_t>(job->width) * 4;
    if (job->target != nullptr && !job->target->Begin(job->width, job->height, 0, &first, &rowBytes)) {
        jpeg_destroy_decompress(info);
        return false;
    }
    if (first == nullptr) {
        rowBytes = static_cast<size_t>(job->width) * 4;
        job->image = new (std::nothrow) unsigned char[static_cast<size_t>(pixels) * 4];
        if (job->image == nullptr) {
            jpeg_destroy_decompress(info);
            return false;
        }
        first = job->image;
    }

    jpeg_start_decompress(info);
    while (info->output_scanline < info->output_height) {
        const JDIMENSION line = info->output_scanline;
        JSAMPROW row = first + rowBytes * line;
        if (jpeg_read_scanlines(info, &row, 1) != 1) break;
        if (job->target != nullptr) job->target->RowDone(static_cast<int>(line));
    }
    jpeg_finish_decompress(info);
    jpeg_destroy_decompress(info);
    return true;
}

struct JpegWriteJob {
    jpeg_compress_struct info;
    JpegError error;
    JpegDestination destination;
    const unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    int quality = 0;
};

bool WriteJpegBody(JpegWriteJob* job) {
    j_compress_ptr info = &job->info;
    info->err = jpeg_std_error(&job->error.standard);
    job->error.standard.error_exit = JpegErrorExit;
    job->error.standard.output_message = JpegOutputMessage;
    if (setjmp(job->error.jump)) return false;
    jpeg_create_compress(info);

    job->destination.pub.init_destination = DestinationInit;
    job->destination.pub.empty_output_buffer = DestinationEmpty;
    job->destination.pub.term_destination = DestinationTerm;
    info->dest = &job->destination.pub;

    info->image_width = static_cast<JDIMENSION>(job->width);
    info->image_height = static_cast<JDIMENSION>(job->height);
    // Engine pixels go in as they are; the file holds three colour components.
    info->input_components = 4;
    info->in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, job->quality, TRUE);

    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(job->pixels + static_cast<int64_t>(job->rowBytes) * info->next_scanline);
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    jpeg_destroy_compress(info);
    return true;
}

}  // namespace

bool LoadJpeg(const TString& name, unsigned char** pixels, int* width, int* height) {
    return LoadJpegInto(name, nullptr, pixels, width, height);
}

bool LoadJpegInto(const TString& name, TImageRowTarget* target, unsigned char** pixels, int* width, int* height) {
    if (pixels != nullptr) *pixels = nullptr;
    if (pixels == nullptr) return false;
    auto* job = new JpegReadJob();
    job->target = target;
    job->source.file = OpenFile(name, kFileRead);
    if (job->source.file == nullptr) {
        delete job;
        return false;
    }
    const bool ok = ReadJpegBody(job);
    FileClose(job->source.file);
    if (!ok) {
        delete[] job->image;
        delete job;
        return false;
    }
    *pixels = job->image;
    if (width != nullptr) *width = job->width;
    if (height != nullptr) *height = job->height;
    delete job;
    return true;
}

void FreeJpegPixels(unsigned char* pixels) { delete[] pixels; }

bool SaveJpeg(const TString& name, float quality, int width, int height, int rowBytes, const unsigned char* pixels) {
    // A buffer that cannot hold the rows described is refused rather than overread.
    if (pixels == nullptr || width <= 0 || height <= 0 || static_cast<int64_t>(rowBytes) < int64_t{width} * 4)
        return false;
    auto* job = new JpegWriteJob();
    job->destination.file = OpenFile(name, kFileWrite);
    if (job->destination.file == nullptr) {
        delete job;
        return false;
    }
    job->pixels = pixels;
    job->width = width;
    job->height = height;
    job->rowBytes = rowBytes;
    // Toward zero, as float arithmetic gives it (0.755 writes 75); out-of-range and NaN clamp.
    if (!(quality >= 0.0f)) quality = 0.0f;
    if (quality > 1.0f) quality = 1.0f;
    job->quality = static_cast<int>(quality * 100.0f);
    const bool ok = WriteJpegBody(job);
    FileClose(job->destination.file);
    delete job;
    return ok;
}

}  // namespace CV50
