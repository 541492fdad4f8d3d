// JPEG-2000 reading through the engine's file layer (OpenJPEG 2). Both the
// JP2 file format and bare code streams ("jpc") are read; the codec is chosen
// by the file's first bytes.

#include <openjpeg.h>

#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "engine/foundation/file.h"
#include "engine/render/imagefile.h"

namespace CV50 {

namespace {

constexpr unsigned char kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr unsigned char kJ2kSignature[4] = {0xFF, 0x4F, 0xFF, 0x51};

// The codec's messages are not reported.
void QuietHandler(const char*, void*) {}

OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* file = static_cast<TFile*>(user);
    unsigned wanted = count > UINT_MAX ? UINT_MAX : static_cast<unsigned>(count);
    unsigned got = FileRead(file, buffer, wanted);
    return got == 0 ? static_cast<OPJ_SIZE_T>(-1) : got;
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T count, void* user) {
    auto* file = static_cast<TFile*>(user);
    const int64_t target = static_cast<int64_t>(FileTell(file)) + count;
    if (target < 0 || target > file->Length()) return -1;
    FileSeek(file, static_cast<int>(target), kSeekStart);
    return count;
}

OPJ_BOOL StreamSeek(OPJ_OFF_T position, void* user) {
    auto* file = static_cast<TFile*>(user);
    if (position < 0 || position > file->Length()) return OPJ_FALSE;
    FileSeek(file, static_cast<int>(position), kSeekStart);
    return OPJ_TRUE;
}

// One component as seen from the image grid. A subsampled component is read at
// its own size (each sample covers dx x dy image pixels) and samples of any
// precision are brought to 8 bits.
struct ComponentView {
    const OPJ_INT32* data = nullptr;
    int64_t width = 0, height = 0, dx = 1, dy = 1, x0 = 0, y0 = 0;
    int precision = 8;
    bool isSigned = false;

    bool Open(const opj_image_comp_t& c) {
        if (c.data == nullptr || c.w == 0 || c.h == 0 || c.dx == 0 || c.dy == 0 || c.prec == 0 || c.prec > 31)
            return false;
        data = c.data;
        width = c.w;
        height = c.h;
        dx = c.dx;
        dy = c.dy;
        x0 = c.x0;
        y0 = c.y0;
        precision = static_cast<int>(c.prec);
        isSigned = c.sgnd != 0;
        return true;
    }

    // The 8-bit value at the image grid point (x, y).
    unsigned char At(int64_t x, int64_t y) const {
        int64_t cx = x / dx - x0;
        int64_t cy = y / dy - y0;
        cx = cx < 0 ? 0 : (cx >= width ? width - 1 : cx);
        cy = cy < 0 ? 0 : (cy >= height ? height - 1 : cy);
        int64_t v = data[cy * width + cx];
        if (isSigned) v += int64_t{1} << (precision - 1);
        v = precision <= 8 ? v << (8 - precision) : v >> (precision - 8);
        return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
};

// Fills one byte (0 blue, 1 green, 2 red, 3 alpha) of every pixel.
void FillByte(unsigned char* image, const opj_image_t* img, const ComponentView& view, int byte) {
    const int64_t width = img->x1 - img->x0;
    const int64_t height = img->y1 - img->y0;
    unsigned char* p = image + byte;
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x, p += 4) *p = view.At(img->x0 + x, img->y0 + y);
}

void FillConstant(unsigned char* image, int64_t pixels, int byte, unsigned char value) {
    for (int64_t i = 0; i < pixels; ++i) image[i * 4 + byte] = value;
}

struct Jp2Job {
    TFile* file = nullptr;
    opj_stream_t* stream = nullptr;
    opj_codec_t* codec = nullptr;
    opj_image_t* image = nullptr;
};

void ReleaseJob(Jp2Job& job) {
    if (job.image != nullptr) opj_image_destroy(job.image);
    if (job.codec != nullptr) opj_destroy_codec(job.codec);
    if (job.stream != nullptr) opj_stream_destroy(job.stream);
    FileClose(job.file);
}

// Opens the file and reads its header into job.image (no pixels yet); false
// (job released) for a file that is not JPEG-2000 or whose header is bad.
bool ReadJp2Header(const TString& name, Jp2Job& job) {
    job.file = OpenFile(name, kFileRead);
    if (job.file == nullptr) return false;

    unsigned char magic[12] = {};
    const unsigned got = FileRead(job.file, magic, sizeof magic);
    OPJ_CODEC_FORMAT format = OPJ_CODEC_UNKNOWN;
    if (got == sizeof magic && std::memcmp(magic, kJp2Signature, sizeof kJp2Signature) == 0)
        format = OPJ_CODEC_JP2;
    else if (got >= sizeof kJ2kSignature && std::memcmp(magic, kJ2kSignature, sizeof kJ2kSignature) == 0)
        format = OPJ_CODEC_J2K;
    if (format == OPJ_CODEC_UNKNOWN) {
        ReleaseJob(job);
        return false;
    }
    FileSeek(job.file, 0, kSeekStart);

    job.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    job.codec = opj_create_decompress(format);
    if (job.stream == nullptr || job.codec == nullptr) {
        ReleaseJob(job);
        return false;
    }
    opj_stream_set_user_data(job.stream, job.file, nullptr);
    opj_stream_set_user_data_length(job.stream, static_cast<OPJ_UINT64>(job.file->Length()));
    opj_stream_set_read_function(job.stream, StreamRead);
    opj_stream_set_skip_function(job.stream, StreamSkip);
    opj_stream_set_seek_function(job.stream, StreamSeek);
    opj_set_info_handler(job.codec, QuietHandler, nullptr);
    opj_set_warning_handler(job.codec, QuietHandler, nullptr);
    opj_set_error_handler(job.codec, QuietHandler, nullptr);

    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(job.codec, &parameters) || !opj_read_header(job.stream, job.codec, &job.image) ||
        job.image == nullptr) {
        ReleaseJob(job);
        return false;
    }
    return true;
}

}  // namespace

bool ReadJp2Size(const TString& name, int* width, int* height) {
    Jp2Job job;
    if (!ReadJp2Header(name, job)) return false;
    const opj_image_t* img = job.image;
    const int64_t w = img->x1 > img->x0 ? int64_t{img->x1} - img->x0 : 0;
    const int64_t h = img->y1 > img->y0 ? int64_t{img->y1} - img->y0 : 0;
    ReleaseJob(job);
    if (w == 0 || h == 0 || w > INT_MAX || h > INT_MAX) return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

bool LoadJp2(const TString& name, unsigned char** pixels, int* width, int* height, int* hasAlpha) {
    if (pixels != nullptr) *pixels = nullptr;
    if (pixels == nullptr) return false;
    Jp2Job job;
    if (!ReadJp2Header(name, job)) return false;
    // Refuse oversized images before the codec allocates its planes.
    const opj_image_t* img = job.image;
    const int64_t w = img->x1 > img->x0 ? int64_t{img->x1} - img->x0 : 0;
    const int64_t h = img->y1 > img->y0 ? int64_t{img->y1} - img->y0 : 0;
    const int64_t limit = ImagePixelLimit();
    if (w == 0 || h == 0 || img->numcomps == 0 || w * h > limit || int64_t{img->numcomps} * w * h > 4 * limit) {
        ReleaseJob(job);
        return false;
    }
    if (!opj_decode(job.codec, job.stream, job.image) || !opj_end_decompress(job.codec, job.stream)) {
        ReleaseJob(job);
        return false;
    }

    const int64_t count = w * h;
    unsigned char* out = new (std::nothrow) unsigned char[static_cast<size_t>(count) * 4];
    if (out == nullptr) {
        ReleaseJob(job);
        return false;
    }
    int alpha = 0;
    ComponentView view;
    const bool grey =
        img->color_space == OPJ_CLRSPC_GRAY ||
        ((img->color_space == OPJ_CLRSPC_UNKNOWN || img->color_space == OPJ_CLRSPC_UNSPECIFIED) && img->numcomps < 3);
    // The alpha component is the one the file's channel definitions mark as
    // opacity (the codec gives the definition's type: 1 opacity, 2
    // premultiplied opacity, 65535 unspecified); without a mark, the second of
    // a grey image or the fourth of a colour one. The colour components are
    // the others, in order.
    int alphaIndex = -1;
    for (unsigned c = 0; c < img->numcomps && alphaIndex < 0; ++c) {
        if (img->comps[c].alpha == 1 || img->comps[c].alpha == 2) alphaIndex = static_cast<int>(c);
    }
    std::vector<unsigned> color;
    for (unsigned c = 0; c < img->numcomps; ++c) {
        if (static_cast<int>(c) != alphaIndex) color.push_back(c);
    }
    if (alphaIndex < 0) {
        const unsigned fallback = grey ? 1 : 3;
        if (fallback < img->numcomps) alphaIndex = static_cast<int>(fallback);
    }
    ComponentView alphaView;
    const bool alphaReads = alphaIndex >= 0 && alphaView.Open(img->comps[alphaIndex]);
    if (alphaReads) {
        alpha = 1;
        FillByte(out, img, alphaView, 3);
    } else {
        FillConstant(out, count, 3, 255);
    }
    if (grey) {
        if (!color.empty() && view.Open(img->comps[color[0]])) {
            FillByte(out, img, view, 0);
            for (int64_t i = 0; i < count; ++i) out[i * 4 + 1] = out[i * 4 + 2] = out[i * 4];
        } else {
            // A grey plane that cannot be read leaves the image black and clear.
            std::memset(out, 0, static_cast<size_t>(count) * 4);
            if (alphaReads) FillByte(out, img, alphaView, 3);
        }
    } else {
        // Blue, green, red from the third, second and first colour components.
        for (int byte = 0; byte < 3; ++byte) {
            const size_t k = static_cast<size_t>(2 - byte);
            if (k < color.size() && view.Open(img->comps[color[k]])) {
                FillByte(out, img, view, byte);
            } else {
                FillConstant(out, count, byte, 0);
            }
        }
    }
    ReleaseJob(job);
    *pixels = out;
    if (width != nullptr) *width = static_cast<int>(w);
    if (height != nullptr) *height = static_cast<int>(h);
    if (hasAlpha != nullptr) *hasAlpha = alpha;
    return true;
}

void FreeJp2Pixels(unsigned char* pixels) { delete[] pixels; }

}  // namespace CV50
