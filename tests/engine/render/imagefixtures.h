/*
 * Encodes pixel data held in memory into PNG, JPEG and JPEG 2000 files through libpng, libjpeg and
 * OpenJPEG. PngSpec and Jp2Component describe the samples for the two general writers, while
 * WritePng and WriteRgbJp2 fill in such descriptions for plain RGB or RGBA rows and pass them on.
 * Each writer opens, encodes and releases within one call, so the calls share no state and can
 * come in any order. Buffer lengths are not checked against the dimensions; the caller must make
 * them agree.
 */
#pragma once
// Image fixtures written by the codec libraries themselves, so tests know the
// expected pixels exactly.

#include <jpeglib.h>
#include <openjpeg.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace CV50::testimages {

using Bytes = std::vector<unsigned char>;

// Tests fill this by position, so the order of the fields is part of its use: a new field belongs
// at the end.
struct PngSpec {
    int width = 1;
    int height = 1;
    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_RGB;
    int interlace = PNG_INTERLACE_NONE;
    Bytes rows;  // packed rows as the file stores them
    std::vector<png_color> palette;
    // Alpha values for the first palette entries; entries past the end of the list are opaque. If
    // this or the palette is empty, its chunk is not written.
    Bytes trans;
    double gamma = 0.0;  // 0: no gAMA chunk
};

inline bool WritePngFixture(const std::string& path, const PngSpec& s) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, whichever call below it came from.
    // The handles and the file were set before and do not change afterwards, so they can be
    // released here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType, s.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
    if (!s.trans.empty()) png_set_tRNS(png, info, s.trans.data(), static_cast<int>(s.trans.size()), nullptr);
    if (s.gamma > 0) png_set_gAMA(png, info, s.gamma);
    // Writes the chunks set so far, so the palette, transparency and gamma must be set before it.
    png_write_info(png, info);
    // PNG stores the high byte first, so bytes 0x34, 0x12 in the spec reach the file as 0x1234.
    // The swap affects only rows written after this call.
    if (s.bitDepth == 16) png_set_swap(png);  // rows below are little-endian 16-bit values
    // Deriving the row length from the data works for every bit depth: 18 bytes over 2 rows give
    // 9, and a 1-bit row of 4 pixels gives 1. The height must not be zero.
    const size_t rowBytes = s.rows.size() / static_cast<size_t>(s.height);
    std::vector<png_bytep> rows(static_cast<size_t>(s.height));
    for (int y = 0; y < s.height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(s.rows.data()) + rowBytes * y;
    // Takes the whole image at once because interlaced files need several passes over the rows,
    // which this call makes itself.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

// components: 1 grey or 3 RGB, rows packed. Progressive files are written
// with every component at full resolution (4:4:4).
inline bool WriteJpegFixture(const std::string& path, int width, int height, int components, const Bytes& rows,
                             int quality = 95, bool progressive = false) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // With the standard error manager a fatal libjpeg error ends the process, so false is returned
    // only when the file cannot be opened.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = width;
    c.image_height = height;
    c.input_components = components;
    // Must be set before jpeg_set_defaults, which chooses the colour space of the file from it.
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) {
        // The defaults store chroma at half size in both directions for RGB input. This has to
        // follow jpeg_set_defaults, which would overwrite it.
        for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
        jpeg_simple_progression(&c);
    }
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows.data()) + static_cast<size_t>(width) * components * c.next_scanline;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return true;
}

struct Jp2Component {
    // dx and dy tell how many image pixels one sample covers across and down; 1 means full
    // resolution.
    unsigned dx = 1, dy = 1, precision = 8;
    bool alpha = false;
    std::vector<int> samples;  // ceil(width / dx) x ceil(height / dy), rows packed
};

// Encoder settings of the fixtures: lossless, one layer, one resolution.
inline opj_cparameters_t LosslessJp2Parameters() {
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.numresolution = 1;
    params.tcp_numlayers = 1;
    // Rate 0 together with cp_disto_alloc sets no size target, so no data is dropped.
    params.tcp_rates[0] = 0;
    params.cp_disto_alloc = 1;
    return params;
}

inline bool WriteJp2Fixture(const std::string& path, OPJ_CODEC_FORMAT format, unsigned width, unsigned height,
                            OPJ_COLOR_SPACE colorSpace, const std::vector<Jp2Component>& comps) {
    std::vector<opj_image_cmptparm_t> parms(comps.size());
    bool subsampled = false;
    for (size_t i = 0; i < comps.size(); ++i) {
        opj_image_cmptparm_t& p = parms[i];
        // Zeroing also leaves the signed flag and the offsets at 0, so samples are unsigned and
        // start at the image origin.
        std::memset(&p, 0, sizeof p);
        p.dx = comps[i].dx;
        p.dy = comps[i].dy;
        // Rounds up so that a partly covered edge still gets a sample: width 3 with dx 2 gives 2.
        p.w = (width + p.dx - 1) / p.dx;
        p.h = (height + p.dy - 1) / p.dy;
        p.prec = comps[i].precision;
        subsampled = subsampled || p.dx != 1 || p.dy != 1;
    }
    opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(comps.size()), parms.data(), colorSpace);
    if (image == nullptr) return false;
    image->x0 = image->y0 = 0;
    image->x1 = width;
    image->y1 = height;
    for (size_t i = 0; i < comps.size(); ++i) {
        image->comps[i].alpha = comps[i].alpha ? 1 : 0;
        // The library allocated room for p.w x p.h samples, so the list must not be longer than
        // that.
        for (size_t k = 0; k < comps[i].samples.size(); ++k) image->comps[i].data[k] = comps[i].samples[k];
    }
    opj_cparameters_t params = LosslessJp2Parameters();
    // The colour transform mixes the first three components sample by sample, so they must exist
    // and have the same size.
    params.tcp_mct = (comps.size() >= 3 && !subsampled) ? 1 : 0;
    opj_codec_t* codec = opj_create_compress(format);
    bool ok = opj_setup_encoder(codec, &params, image) != 0;
    opj_stream_t* stream = ok ? opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE) : nullptr;
    // The chain stops at the first step that fails, and the cleanup below runs either way.
    ok = stream != nullptr && opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
         opj_end_compress(codec, stream);
    if (stream != nullptr) opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok;
}

// An 8-bit grey JP2 file of one value, width x height, written tile by tile
// (square tiles of tileSide): a picture far larger than memory would hold
// unpacked makes a small file without ever being whole.
inline bool WriteTiledGreyJp2(const std::string& path, unsigned width, unsigned height, unsigned tileSide) {
    opj_image_cmptparm_t parm;
    std::memset(&parm, 0, sizeof parm);
    parm.dx = parm.dy = 1;
    parm.w = width;
    parm.h = height;
    parm.prec = 8;
    // Unlike opj_image_create, this allocates no sample memory, which is what keeps a huge picture
    // cheap.
    opj_image_t* image = opj_image_tile_create(1, &parm, OPJ_CLRSPC_GRAY);
    if (image == nullptr) return false;
    image->x0 = image->y0 = 0;
    image->x1 = width;
    image->y1 = height;
    opj_cparameters_t params = LosslessJp2Parameters();
    params.tile_size_on = OPJ_TRUE;
    params.cp_tdx = static_cast<int>(tileSide);
    params.cp_tdy = static_cast<int>(tileSide);
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    bool ok = opj_setup_encoder(codec, &params, image) != 0;
    opj_stream_t* stream = ok ? opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE) : nullptr;
    ok = stream != nullptr && opj_start_compress(codec, image, stream);
    // Rounded up, so a width of 100 with tiles of 64 needs 2 across.
    const unsigned across = (width + tileSide - 1) / tileSide, down = (height + tileSide - 1) / tileSide;
    for (unsigned t = 0; ok && t < across * down; ++t) {
        // Tiles are numbered row by row, and those at the right and bottom edges are cut to the
        // picture: in the same example tile 1 is 100 - 64 = 36 wide.
        const unsigned w = std::min(tileSide, width - (t % across) * tileSide);
        const unsigned h = std::min(tileSide, height - (t / across) * tileSide);
        std::vector<OPJ_BYTE> tile(size_t(w) * h, 128);
        ok = opj_write_tile(codec, t, tile.data(), static_cast<OPJ_UINT32>(tile.size()), stream) != 0;
    }
    ok = ok && opj_end_compress(codec, stream);
    if (stream != nullptr) opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok;
}

// 8-bit RGB (channels 3) or RGBA (channels 4) rows, packed.
inline bool WritePng(const std::string& path, int width, int height, int channels, const Bytes& rows) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    // A channel count other than 4 is written as RGB.
    spec.colorType = channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    spec.rows = rows;
    return WritePngFixture(path, spec);
}

// A lossless 8-bit RGB JPEG-2000 file from packed RGB rows.
inline bool WriteRgbJp2(const std::string& path, unsigned width, unsigned height, const Bytes& rgb) {
    std::vector<Jp2Component> comps(3);
    for (unsigned c = 0; c < 3; ++c) {
        comps[c].samples.resize(static_cast<size_t>(width) * height);
        // Splits the interleaved rows into one plane per colour: green of pixel 2 is byte 2 x 3 +
        // 1 = 7.
        for (size_t k = 0; k < comps[c].samples.size(); ++k) comps[c].samples[k] = rgb[k * 3 + c];
    }
    return WriteJp2Fixture(path, OPJ_CODEC_JP2, width, height, OPJ_CLRSPC_SRGB, comps);
}

}  // namespace CV50::testimages
