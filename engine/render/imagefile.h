#pragma once
// Image files: PNG, JPEG and JPEG-2000 decoders and PNG and JPEG encoders,
// each reading or writing through the engine's file layer (TFile), so images
// can live in packs, memory blocks and user folders.
//
// Every decoder delivers, and every encoder takes, rows of engine pixels: 32
// bits stored as the bytes blue, green, red, alpha. Decoded rows are packed
// (width x 4 bytes), top row first. A decoded buffer is released by the
// release function of the decoder that made it.
//
// Image files are outside input: sizes are computed in 64 bits and an image
// with more pixels than ImagePixelLimit() is refused before anything is
// allocated for it.

#include <cstddef>
#include <cstdint>

#include "engine/foundation/tstring.h"

namespace CV50 {

// The default cap on decoded pixels (256 MiB of engine pixels).
constexpr int64_t kDefaultImagePixelLimit = int64_t{1} << 26;

// The largest decoded image, in pixels (width x height). Settable for tools
// and fuzzing; values below 1 restore the default.
int64_t ImagePixelLimit();
void SetImagePixelLimit(int64_t pixels);

// --- decoders --------------------------------------------------------------

// Where a decoder may write its rows instead of a buffer of its own, so that a
// texture load decodes straight into the device texture. Begin is asked once
// the decoded size is known, before any row is written: it answers the first
// row and the distance between rows in bytes, or leaves rows null to have the
// decoder allocate its usual packed buffer; false refuses the image (the
// decode fails). RowDone hears of each row once it holds its final pixels.
class TImageRowTarget {
public:
    virtual ~TImageRowTarget() = default;
    virtual bool Begin(int width, int height, int hasAlpha, unsigned char** rows, size_t* rowBytes) = 0;
    virtual void RowDone(int row) { (void)row; }
};

// hasAlpha: 1 when the file has an alpha channel (a palette's transparency
// chunk does not count), else 0.
bool LoadPng(const TString& name, unsigned char** pixels, int* width, int* height, int* hasAlpha);
bool LoadJpeg(const TString& name, unsigned char** pixels, int* width, int* height);
bool LoadJp2(const TString& name, unsigned char** pixels, int* width, int* height, int* hasAlpha);
// A JPEG-2000 file's size from its header alone, so a caller can refuse it
// before any plane is decoded; false for a file that does not read as one.
bool ReadJp2Size(const TString& name, int* width, int* height);

// LoadPng and LoadJpeg with a row target (null: as LoadPng and LoadJpeg).
// When the target supplies the rows, *pixels is null after a successful
// decode; after a failed one the target's rows may hold part of the image.
bool LoadPngInto(const TString& name, TImageRowTarget* target, unsigned char** pixels, int* width, int* height,
                 int* hasAlpha);
bool LoadJpegInto(const TString& name, TImageRowTarget* target, unsigned char** pixels, int* width, int* height);

// The PNG reader behind LoadPng. paletteFile (null for none) names a RIFF
// palette whose colours replace the image palette's. palette (null for none)
// receives a 1024-byte table of 256 entries blue, green, red, alpha, released
// with FreePngPixels. keepPalette delivers one palette index byte per pixel
// instead of engine pixels.
bool ReadPngFile(const TString& name, unsigned char** pixels, int* width, int* height, int* channels, int* hasAlpha,
                 const char* paletteFile, unsigned char** palette, bool keepPalette);

// Buffer release, one per decoder.
void FreePngPixels(unsigned char* pixels);
void FreeJpegPixels(unsigned char* pixels);
void FreeJp2Pixels(unsigned char* pixels);

// --- encoders --------------------------------------------------------------

// rowBytes: the distance between the starts of two rows of pixels.
// The PNG quality is not used. The JPEG quality is 0..1 (0.755 writes 75).
bool SavePng(const TString& name, float quality, int width, int height, int rowBytes, const unsigned char* pixels);
bool SaveJpeg(const TString& name, float quality, int width, int height, int rowBytes, const unsigned char* pixels);
// The PNG writer behind SavePng: an RGBA file, 8 bits per channel.
bool WritePngFile(const TString& name, const unsigned char* pixels, int width, int height, int rowBytes);

// --- start-up --------------------------------------------------------------

// The application registers the JPEG-2000 formats ("jp2" file format, "jpc"
// code stream) once at start-up and clears them at exit. The codec needs no
// global state, so these only record it; decoding works either way.
void RegisterJp2Formats();
void ClearJp2Formats();
bool Jp2FormatsRegistered();

}  // namespace CV50
