/*
 * Backs engine textures with device textures and converts between the engine's 32-bit pixels and
 * the device's 16, 24 and 32-bit formats. Pixels reach a texture through UploadPixels, through
 * Lock and Unlock, or through a direct load, where a decoder writes the locked level between
 * BeginDirectLoad and EndDirectLoad. Lock hands out either device memory or a staging buffer that
 * Unlock converts back, so a successful Lock needs its Unlock. Methods hold the loader's renderer
 * mutex around device calls and take it again when nested, so it has to be recursive. On a lost
 * device Create records only the sizes, and Restore makes the texture later.
 */
#include "engine/render/dxtexturedata.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "engine/foundation/format.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/foundation/thread.h"
#include "engine/render/rendererimpl.h"
#include "engine/render/surfacetexture.h"

namespace CV50 {

namespace {

// Device work inside a load gives up while the loader is flushed for a reset,
// so that the reset never waits for the loader.
bool RefusedForFlush() {
    TLoader* loader = TLoader::Instance();
    // Without a loader no flush can be running, so the work goes ahead.
    return loader != nullptr && loader->IsFlushing();
}

// Every error from here is logged under the same source name, so only the line passed in tells the
// call sites apart.
void LogDxError(int32_t result, int line) { LogDeviceError(result, ".\\dxtexturedata", line); }

// Smallest power of two that is not below side, and at least 2: 0 and 1 give 2, 5 gives 8, 256
// stays 256. The loop stops at 0x80000000 because one more shift would make size 0 and the loop
// would never end.
unsigned NextPow2(unsigned side) {
    unsigned size = 2;
    while (size < side && size < 0x80000000u) size <<= 1;
    return size;
}

// The renderer implementation answers while it lives; before it exists (tools,
// tests of the texture layer alone) the device's capabilities do, the device
// is taken as usable when it reports no loss, and texture memory is counted here.
std::atomic<int64_t> gMemoryWithoutRenderer{0};

bool IsDeviceUsable() {
    if (TRendererImpl* impl = GetRendererImpl()) return impl->IsDeviceOk();
    gfx::TDevice* device = gfx::GetDevice();
    // No device counts as not usable, so Create then records the sizes and makes no texture.
    return device != nullptr && device->TestCooperativeLevel() == kDevOk;
}

bool NeedsPow2Textures() {
    if (TRendererImpl* impl = GetRendererImpl()) return impl->NeedsPow2Textures();
    gfx::TDevice* device = gfx::GetDevice();
    // Without a device there is no restriction to obey, and Create keeps the sizes it was asked
    // for.
    return device != nullptr && device->GetCaps().pow2Textures;
}

bool NeedsSquareTextures() {
    if (TRendererImpl* impl = GetRendererImpl()) return impl->NeedsSquareTextures();
    gfx::TDevice* device = gfx::GetDevice();
    return device != nullptr && device->GetCaps().squareTextures;
}

void AddTextureMemory(int64_t bytes) {
    if (TRendererImpl* impl = GetRendererImpl()) {
        impl->AddTextureMemory(bytes);
        return;
    }
    int64_t total = gMemoryWithoutRenderer.load();
    int64_t next;
    // A failed exchange reloads total, so next is worked out again from the current value and no
    // concurrent update is lost. The count stops at zero: 100 bytes less 400 gives 0, not -300.
    do {
        next = total + bytes < 0 ? 0 : total + bytes;
    } while (!gMemoryWithoutRenderer.compare_exchange_weak(total, next));
}

void ReportFailure(const TString& what) {
    if (TRendererImpl* impl = GetRendererImpl()) {
        impl->SetParameter(TString("failure"), what);
    } else {
        DebugLog(FormatArgs(TString("Renderer failure: %s"), what));
    }
}

}  // namespace

int64_t GetTextureMemory() {
    // Picks the counter the same way as AddTextureMemory does; the two are not summed here.
    if (TRendererImpl* impl = GetRendererImpl()) return impl->GetTextureMemory();
    return gMemoryWithoutRenderer.load();
}

TTextureFormats GetTextureFormats() {
    TTextureFormats formats;
    // Formats not chosen yet (no device reset so far) keep the defaults.
    if (uint32_t f = GetAlphaTextureFormat()) formats.alpha = f;
    if (uint32_t f = GetAlphaRenderTargetFormat()) formats.renderTarget = f;
    if (uint32_t f = GetOpaqueTextureFormat()) formats.opaque = f;
    return formats;
}

unsigned DeviceMaxTextureSize() {
    TMutexLock lock(TLoader::GetRendererMutex());
    gfx::TDevice* device = gfx::GetDevice();
    // Zero means there is no device to ask, not a real limit.
    if (device == nullptr) return 0;
    const gfx::TGfxCaps& caps = device->GetCaps();
    // The smaller limit holds for both sides: 4096 by 2048 gives 2048, so a square texture of that
    // side fits.
    return caps.maxTextureWidth < caps.maxTextureHeight ? caps.maxTextureWidth : caps.maxTextureHeight;
}

// Nothing here keeps the pointer, so the caller owns the new object.
TTextureData* CreateDeviceTextureData() { return new TDxTextureData(); }

bool TTextureData::LoadPvr(const TString& fileName, const TString& maskName) {
    DebugLog(FormatArgs(TString("PVR textures can not be loaded on devices other than iPhone. Color = %s\tAlpha = %s"),
                        fileName, maskName));
    return false;
}

// Texture data without a device of its own cannot take rows directly.
TTextureData::TDirectLoad TTextureData::BeginDirectLoad(unsigned, unsigned, unsigned char** rows, size_t*) {
    *rows = nullptr;
    // The row size is left unset, so a caller may read it only when it was given rows.
    return kDirectNone;
}

void TTextureData::DirectRowDone(unsigned) {}

void TTextureData::EndDirectLoad(bool) {}

// ---------------------------------------------------------------------------
// Pixel converters
// ---------------------------------------------------------------------------

namespace {

int CountBits(uint32_t v) { return __builtin_popcount(v); }
// The builtin is undefined for 0, and formats without alpha pass a zero mask, hence the test.
int LowestBit(uint32_t v) { return v == 0 ? 0 : __builtin_ctz(v); }

}  // namespace

// Returns the bits per texel and sets the four channel masks. An unknown format gives 0 bits and
// zero masks. The masks apply to the texel read as one little-endian number, so the first byte of
// an A8R8G8B8 texel in memory is blue.
int GetFormatMasks(uint32_t format, uint32_t* red, uint32_t* green, uint32_t* blue, uint32_t* alpha) {
    struct Entry {
        uint32_t format;
        int bits;
        uint32_t r, g, b, a;
    };
    // The numbers are Direct3D's D3DFORMAT values, so the format in a surface description can be
    // looked up as it is. An X format has unused top bits and therefore an alpha mask of 0, which
    // the converters take as having no alpha channel.
    static const Entry kFormats[] = {
        {20, 24, 0xff0000, 0x00ff00, 0x0000ff, 0},                 // R8G8B8
        {21, 32, 0xff0000, 0x00ff00, 0x0000ff, 0xff000000},        // A8R8G8B8
        {22, 32, 0xff0000, 0x00ff00, 0x0000ff, 0},                 // X8R8G8B8
        {23, 16, 0xf800, 0x07e0, 0x001f, 0},                       // R5G6B5
        {24, 16, 0x7c00, 0x03e0, 0x001f, 0},                       // X1R5G5B5
        {25, 16, 0x7c00, 0x03e0, 0x001f, 0x8000},                  // A1R5G5B5
        {26, 16, 0x0f00, 0x00f0, 0x000f, 0xf000},                  // A4R4G4B4
        {30, 16, 0x0f00, 0x00f0, 0x000f, 0},                       // X4R4G4B4
        {31, 32, 0x000003ff, 0x000ffc00, 0x3ff00000, 0xc0000000},  // A2B10G10R10
        {32, 32, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000},  // A8B8G8R8
        {33, 32, 0x000000ff, 0x0000ff00, 0x00ff0000, 0},           // X8B8G8R8
        {35, 32, 0x3ff00000, 0x000ffc00, 0x000003ff, 0xc0000000},  // A2R10G10B10
    };
    for (const Entry& e : kFormats) {
        if (e.format != format) continue;
        *red = e.r;
        *green = e.g;
        *blue = e.b;
        *alpha = e.a;
        return e.bits;
    }
    *red = *green = *blue = *alpha = 0;
    return 0;
}

// Writes width by height tightly packed engine pixels into a level of levelWidth by levelHeight,
// and repeats the last column and row once where the level is larger. A 200x100 image in a 256x128
// level also fills column 200 and row 100; texels further out are not touched. Nothing is clipped,
// so the image must fit the level.
static bool ConvertPixelsInto(uint8_t* bits, int pitch, uint32_t format, unsigned levelWidth, unsigned levelHeight,
                              unsigned width, unsigned height, bool alpha, const uint32_t* pixels) {
    uint32_t masks[4];  // blue, green, red, alpha: the order of the engine pixel's bytes
    const int bpp = GetFormatMasks(format, &masks[2], &masks[1], &masks[0], &masks[3]);
    if (bpp != 16 && bpp != 24 && bpp != 32) return true;
    if (bits == nullptr || pixels == nullptr) return false;
    int shiftDown[4];
    uint32_t unit[4];
    // Prepares each channel's shift from 8 bits to its own width, and the value of its lowest bit.
    // Green in R5G6B5 has mask 0x07e0 and 6 bits, so shiftDown is 2 and unit is 0x20: byte 255
    // becomes 63, and 63 * 0x20 is 0x07e0.
    for (int c = 0; c < 4; ++c) {
        const int n = CountBits(masks[c]);
        shiftDown[c] = 8 - n;
        unit[c] = masks[c] == 0 ? 0 : (uint32_t{1} << LowestBit(masks[c]));
    }
    // An image without alpha gets every alpha bit of the format set, so it is opaque whatever the
    // top byte of its pixels holds.
    const uint32_t alphaFill = alpha ? 0 : masks[3];
    const size_t bytesPerTexel = static_cast<size_t>(bpp / 8);
    if (bpp == 32 && masks[0] == 0xffu && masks[1] == 0xff00u && masks[2] == 0xff0000u) {
        // The engine's own layout (A8R8G8B8, X8R8G8B8): whole texels at once.
        const uint32_t keep = alpha ? 0xffffffffu & (0x00ffffffu | masks[3]) : 0x00ffffffu;
        // With alpha, an A8R8G8B8 texel passes unchanged. Without it, 0x12345678 becomes
        // 0xff345678. In X8R8G8B8 the unused byte is written as zero, giving 0x00345678.
        auto copyRow = [&](uint32_t* row, const uint32_t* source) {
            for (unsigned x = 0; x < width; ++x) row[x] = (source[x] & keep) | alphaFill;
            if (width > 0 && width < levelWidth) row[width] = row[width - 1];
        };
        for (unsigned y = 0; y < height; ++y) {
            copyRow(reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(y) * static_cast<size_t>(pitch)),
                    pixels + static_cast<size_t>(y) * width);
        }
        // Running the last source row through copyRow again also fills the corner texel, right of
        // and below the image.
        if (height > 0 && height < levelHeight) {
            copyRow(reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(height) * static_cast<size_t>(pitch)),
                    pixels + static_cast<size_t>(height - 1) * width);
        }
        return true;
    }
    auto pack = [&](uint32_t pixel) {
        uint32_t texel = alphaFill;
        for (int c = 0; c < 4; ++c) {
            // Absent channels have nothing to store, and when alpha is off its bits are already in
            // the texel from alphaFill.
            if (masks[c] == 0 || (c == 3 && !alpha)) continue;
            const uint32_t byte = (pixel >> (8 * c)) & 0xff;
            // A channel wider than 8 bits has a negative shiftDown and is shifted up instead: with
            // 10 bits, 0xff becomes 0x3fc.
            const uint32_t value = shiftDown[c] >= 0 ? byte >> shiftDown[c] : byte << -shiftDown[c];
            texel |= (value * unit[c]) & masks[c];
        }
        return texel;
    };
    // Writes the low byte first, one byte at a time, so 2, 3 and 4 byte texels share one path and
    // 24-bit rows need no alignment.
    auto put = [&](uint8_t* at, uint32_t texel) {
        for (size_t b = 0; b < bytesPerTexel; ++b) at[b] = static_cast<uint8_t>(texel >> (8 * b));
    };
    auto convertRow = [&](uint8_t* row, const uint32_t* source) {
        for (unsigned x = 0; x < width; ++x) put(row + x * bytesPerTexel, pack(source[x]));
        // The texel right of the image repeats the last one, so filtering at the
        // edge of a padded texture never reads unset texels.
        if (width > 0 && width < levelWidth) put(row + width * bytesPerTexel, pack(source[width - 1]));
    };
    for (unsigned y = 0; y < height; ++y) {
        convertRow(bits + static_cast<size_t>(y) * static_cast<size_t>(pitch), pixels + static_cast<size_t>(y) * width);
    }
    if (height > 0 && height < levelHeight) {
        convertRow(bits + static_cast<size_t>(height) * static_cast<size_t>(pitch),
                   pixels + static_cast<size_t>(height - 1) * width);
    }
    return true;
}

// The reverse of ConvertPixelsInto: reads rows that are pitch bytes apart and writes tightly
// packed engine pixels. The output buffer must hold width times height values.
static bool ExtractPixelsFrom(const uint8_t* bits, int pitch, uint32_t format, unsigned width, unsigned height,
                              bool alpha, uint32_t* pixels) {
    uint32_t masks[4];
    const int bpp = GetFormatMasks(format, &masks[2], &masks[1], &masks[0], &masks[3]);
    if (bpp == 0) {
        DebugLog(FormatArgs(TString("ExtractSurface Encountered unknown format: %d"), static_cast<int>(format)));
        return false;
    }
    if (bpp != 16 && bpp != 24 && bpp != 32) return false;
    // The engine's own layout (A8R8G8B8, X8R8G8B8): whole texels at once, as a
    // read-back frame is copied rather than taken apart channel by channel.
    if (bpp == 32 && masks[2] == 0x00ff0000 && masks[1] == 0x0000ff00 && masks[0] == 0x000000ff) {
        // Alpha is forced to 255 when the caller wants none or the format has none; otherwise the
        // copied alpha stands and the extra loop is skipped.
        const uint32_t opaque = alpha && masks[3] != 0 ? 0 : 0xff000000;
        for (unsigned y = 0; y < height; ++y) {
            uint32_t* out = pixels + static_cast<size_t>(y) * width;
            // Copied row by row because the pitch may be larger than the row's own width * 4
            // bytes.
            std::memcpy(out, bits + static_cast<size_t>(y) * static_cast<size_t>(pitch), size_t{width} * 4);
            if (opaque != 0) {
                for (unsigned x = 0; x < width; ++x) out[x] |= opaque;
            }
        }
        return true;
    }
    int shift[4];
    // The shift that brings a channel's top bit to bit 7. Red in R5G6B5 gives 11 + 5 - 8 = 8, so
    // 0xf800 becomes 0xf8; blue gives 0 + 5 - 8 = -3, a shift up, so 0x1f also becomes 0xf8. The
    // low bits a narrow channel lacks stay zero.
    for (int c = 0; c < 4; ++c) shift[c] = LowestBit(masks[c]) + CountBits(masks[c]) - 8;
    const size_t bytesPerTexel = static_cast<size_t>(bpp / 8);
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t* row = bits + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        for (unsigned x = 0; x < width; ++x) {
            uint32_t texel = 0;
            for (size_t b = 0; b < bytesPerTexel; ++b) texel |= uint32_t{row[x * bytesPerTexel + b]} << (8 * b);
            uint32_t out = 0;
            for (int c = 0; c < 4; ++c) {
                uint32_t value;
                if (c == 3 && (!alpha || masks[3] == 0)) {
                    value = 255;
                } else {
                    const uint32_t v = texel & masks[c];
                    value = (shift[c] >= 0 ? v >> shift[c] : v << -shift[c]) & 0xff;
                }
                out |= value << (8 * c);
            }
            pixels[static_cast<size_t>(y) * width + x] = out;
        }
    }
    return true;
}

// The level must already be locked by the caller, who also unlocks it when this returns false.
// During a flush nothing is written.
bool ConvertPixels(const gfx::TLockedRect& locked, const gfx::TSurfaceDesc& desc, unsigned width, unsigned height,
                   bool alpha, const uint32_t* pixels) {
    TMutexLock lock(TLoader::GetRendererMutex());
    if (RefusedForFlush()) return false;
    return ConvertPixelsInto(static_cast<uint8_t*>(locked.bits), locked.pitch, desc.format, desc.width, desc.height,
                             width, height, alpha, pixels);
}

// Takes no mutex and does not look at the flush, unlike ConvertPixels; Lock calls it with the
// mutex already held.
bool ExtractSurface(const gfx::TSurfaceDesc& desc, unsigned width, unsigned height, bool alpha, uint32_t* pixels,
                    const gfx::TLockedRect& locked) {
    return ExtractPixelsFrom(static_cast<const uint8_t*>(locked.bits), locked.pitch, desc.format, width, height, alpha,
                             pixels);
}

// ---------------------------------------------------------------------------
// Device textures
// ---------------------------------------------------------------------------

gfx::TTexturePtr CreateDeviceTexture(unsigned width, unsigned height, uint32_t format, bool mipmap, bool alpha,
                                     bool slow, bool dynamic, bool renderTarget) {
    TMutexLock lock(TLoader::GetRendererMutex());
    gfx::TDevice* device = gfx::GetDevice();
    if (device == nullptr) return gfx::TTexturePtr();
    uint32_t usage = mipmap ? static_cast<uint32_t>(gfx::kUsageAutoGenMipMap) : 0u;
    // A render target is never also made dynamic, even when both flags are passed.
    if (renderTarget) {
        usage |= gfx::kUsageRenderTarget;
    } else if (dynamic) {
        usage |= gfx::kUsageDynamic;
    }
    // Managed textures survive a device reset, while those in the default pool must be released
    // before one. Render targets and dynamic textures cannot be managed in Direct3D 9. Scratch
    // textures cannot be drawn with, but are free of the device's size rules, which is why Create
    // does not round sizes for slow textures.
    uint32_t pool = gfx::kPoolManaged;
    if (slow) {
        pool = gfx::kPoolScratch;
    } else if (dynamic || renderTarget) {
        pool = gfx::kPoolDefault;
    }
    gfx::TTexturePtr texture;
    // A level count of 0 asks for the whole mipmap chain, 1 for the top level alone.
    const TDeviceResult result = device->CreateTexture(width, height, mipmap ? 0 : 1, usage, format, pool, texture);
    if (DevFailed(result) || !texture) {
        LogDxError(result, __LINE__);
        return gfx::TTexturePtr();
    }
    return texture;
}

bool UploadPixels(const gfx::TTexturePtr& texture, unsigned width, unsigned height, bool alpha, bool dynamic,
                  const uint32_t* pixels) {
    if (!texture) return false;
    TMutexLock lock(TLoader::GetRendererMutex());
    if (RefusedForFlush()) return false;
    gfx::TLockedRect locked;
    // Discarding is valid only on a texture created as dynamic, so the flag passed here must match
    // the one used at creation.
    TDeviceResult result = texture->LockRect(0, locked, dynamic ? static_cast<uint32_t>(gfx::kLockDiscard) : 0u);
    if (DevFailed(result)) {
        LogDxError(result, __LINE__);
        return false;
    }
    gfx::TSurfaceDesc desc;
    result = texture->GetLevelDesc(0, desc);
    bool ok = false;
    if (DevFailed(result)) {
        LogDxError(result, __LINE__);
    } else {
        ok = ConvertPixels(locked, desc, width, height, alpha, pixels);
    }
    // Reached on success and on failure alike, since the level was locked above; leaving early
    // would keep it locked.
    texture->UnlockRect(0);
    return ok;
}

// ---------------------------------------------------------------------------
// TDxTextureData
// ---------------------------------------------------------------------------

TDxTextureData::~TDxTextureData() {
    delete[] stagingPixels_;
    stagingPixels_ = nullptr;
    TMutexLock lock(TLoader::GetRendererMutex());
    // A direct load that was never ended still holds its level locked, so it is unlocked before
    // the references go.
    if (direct_.locked) direct_.locked->UnlockRect(0);
    direct_ = TDirectState();
    systemSurface_.reset();
    texture_.reset();
}

// Only the device objects go. Width and height stay, because Restore creates the texture again
// from them.
void TDxTextureData::Release() {
    TMutexLock lock(TLoader::GetRendererMutex());
    texture_.reset();
    systemSurface_.reset();
    // A direct load that fails now must not put a released texture back.
    direct_.savedTexture.reset();
}

// The size describes the pixel buffer rather than the texture: Unlock passes the whole level,
// padding included.
bool TDxTextureData::Upload(unsigned w, unsigned h, const uint32_t* pixels) {
    if (!texture_) return false;
    TMutexLock lock(TLoader::GetRendererMutex());
    return UploadPixels(texture_, w, h, alpha, dynamic, pixels);
}

bool TDxTextureData::Create(unsigned w, unsigned h, bool clear) {
    // The device queries below touch the device too.
    TMutexLock lock(TLoader::GetRendererMutex());
    // Takes the previous size off the count before the new one is added, so calling Create again
    // does not count a texture twice. The figure is 4 bytes per texel of the top level whatever
    // the format: 256x128 counts as 131072.
    if (deviceWidth != 0 || deviceHeight != 0) {
        AddTextureMemory(-static_cast<int64_t>(deviceWidth) * static_cast<int64_t>(deviceHeight) * 4);
    }
    width = w;
    height = h;
    unsigned dw = w, dh = h;
    if (!slow) {
        if (NeedsPow2Textures()) {
            dw = NextPow2(w);
            dh = NextPow2(h);
        }
        // Comes after the rounding, because the larger of two powers of two is still one: 300x100
        // becomes 512x128, then 512x512.
        if (dw != dh && NeedsSquareTextures()) dw = dh = dw > dh ? dw : dh;
    }
    deviceWidth = dw;
    deviceHeight = dh;
    AddTextureMemory(static_cast<int64_t>(dw) * static_cast<int64_t>(dh) * 4);
    // On an unusable device the sizes are kept and the call still succeeds, with texture_ left as
    // it was. Callers must therefore test texture_ and not rely on the result alone.
    if (IsDeviceUsable()) {
        const TTextureFormats formats = GetTextureFormats();
        const uint32_t format = renderTarget ? formats.renderTarget : (alpha ? formats.alpha : formats.opaque);
        gfx::TTexturePtr texture = CreateDeviceTexture(dw, dh, format, mipmap, alpha, slow, dynamic, renderTarget);
        // The new sizes and their bytes stay recorded after a failure. The next Create takes them
        // off again, and a direct load rolls them back in EndDirectLoad.
        if (!texture) return false;
        texture_ = texture;
        levelCount_ = texture_->GetLevelCount();
        // The device hands out new textures with zeroed pixels: in the 32-bit
        // format a clear would write the same zeros again.
        if (clear && !renderTarget && format != gfx::kFmtA8R8G8B8) Clear();
    }
    return true;
}

// With kDirectRows the caller decodes straight into the returned rows; with kDirectCreated the
// sizes are set but the pixels must go through an upload; with kDirectNoTexture creation failed.
// All three leave the load active, so EndDirectLoad must follow to finish it or roll it back. With
// kDirectNone nothing was started.
TTextureData::TDirectLoad TDxTextureData::BeginDirectLoad(unsigned w, unsigned h, unsigned char** rows,
                                                          size_t* rowBytes) {
    *rows = nullptr;
    TMutexLock lock(TLoader::GetRendererMutex());
    if (direct_.active || renderTarget) return kDirectNone;
    direct_ = TDirectState();
    direct_.active = true;
    // Saved before Create overwrites these members. The extra reference keeps the old texture
    // alive for a rollback, and also shows below whether Create really made a new one.
    direct_.savedTexture = texture_;
    direct_.savedLevelCount = levelCount_;
    direct_.savedWidth = width;
    direct_.savedHeight = height;
    direct_.savedDeviceWidth = deviceWidth;
    direct_.savedDeviceHeight = deviceHeight;
    if (!Create(w, h, false)) return kDirectNoTexture;
    // Without a texture (device lost), during a flush, or in a format of its
    // own, the texture is filled from a decoded buffer by the converter.
    if (!texture_ || texture_ == direct_.savedTexture || RefusedForFlush()) return kDirectCreated;
    gfx::TSurfaceDesc desc;
    if (DevFailed(texture_->GetLevelDesc(0, desc)) || desc.width < w || desc.height < h) return kDirectCreated;
    uint32_t masks[4];  // blue, green, red, alpha
    // The decoder writes engine pixels, so the blue, green and red bytes must lie exactly as the
    // engine has them. A8R8G8B8 and X8R8G8B8 pass; A8B8G8R8 is also 32-bit but has red and blue
    // swapped.
    if (GetFormatMasks(desc.format, &masks[2], &masks[1], &masks[0], &masks[3]) != 32 || masks[0] != 0xffu ||
        masks[1] != 0xff00u || masks[2] != 0xff0000u) {
        return kDirectCreated;
    }
    gfx::TLockedRect locked;
    if (DevFailed(texture_->LockRect(0, locked, dynamic ? static_cast<uint32_t>(gfx::kLockDiscard) : 0u)) ||
        locked.bits == nullptr) {
        return kDirectCreated;  // the upload tries again and reports it
    }
    // The level stays locked while the decoder writes it, without the renderer
    // mutex: a locked level is the locker's alone, and frames must not wait
    // for a decode.
    direct_.locked = texture_;
    direct_.bits = static_cast<unsigned char*>(locked.bits);
    direct_.pitch = static_cast<size_t>(locked.pitch);
    direct_.levelWidth = desc.width;
    direct_.levelHeight = desc.height;
    // What the converter makes of each engine pixel in this format.
    direct_.keep = alpha ? (0x00ffffffu | masks[3]) : 0x00ffffffu;
    direct_.fill = alpha ? 0u : masks[3];
    *rows = direct_.bits;
    *rowBytes = direct_.pitch;
    return kDirectRows;
}

// Called once a row is fully decoded, to apply the alpha rule the converter would have applied.
// Without alpha in A8R8G8B8, 0x80123456 becomes 0xff123456. A second call on the same row changes
// nothing.
void TDxTextureData::DirectRowDone(unsigned row) {
    if (direct_.bits == nullptr || row >= height) return;
    const uint32_t keep = direct_.keep, fill = direct_.fill;
    // A8R8G8B8 with alpha takes the decoder's texels as they are.
    if (keep == 0xffffffffu && fill == 0) return;
    // Locals only, so the loop vectorises (the texels could alias members).
    uint32_t* texels = reinterpret_cast<uint32_t*>(direct_.bits + static_cast<size_t>(row) * direct_.pitch);
    const unsigned count = width;
    for (unsigned x = 0; x < count; ++x) texels[x] = (texels[x] & keep) | fill;
}

void TDxTextureData::EndDirectLoad(bool ok) {
    TMutexLock lock(TLoader::GetRendererMutex());
    if (!direct_.active) return;
    if (direct_.locked) {
        if (ok && width > 0 && height > 0) {
            // The texel right of the image and the row below it repeat the
            // image's edge, as the converter writes them.
            auto row = [&](unsigned y) {
                return reinterpret_cast<uint32_t*>(direct_.bits + static_cast<size_t>(y) * direct_.pitch);
            };
            // The column goes first, so the row copied below already carries its padding texel and
            // the corner is filled too. A 200 pixel wide image in a 256 wide level copies 201
            // texels, 804 bytes.
            if (width < direct_.levelWidth) {
                for (unsigned y = 0; y < height; ++y) row(y)[width] = row(y)[width - 1];
            }
            if (height < direct_.levelHeight) {
                const unsigned texels = width < direct_.levelWidth ? width + 1 : width;
                std::memcpy(row(height), row(height - 1), static_cast<size_t>(texels) * 4);
            }
        }
        direct_.locked->UnlockRect(0);
    }
    if (!ok) {
        // Back to what the load found: the device texture and its sizes.
        const int64_t before = static_cast<int64_t>(direct_.savedDeviceWidth) * direct_.savedDeviceHeight * 4;
        const int64_t now = static_cast<int64_t>(deviceWidth) * deviceHeight * 4;
        // Moves the count by the difference only: going back from 256x256 to 128x128 adds 65536 -
        // 262144 = -196608 bytes.
        if (before != now) AddTextureMemory(before - now);
        texture_ = direct_.savedTexture;
        levelCount_ = direct_.savedLevelCount;
        width = direct_.savedWidth;
        height = direct_.savedHeight;
        deviceWidth = direct_.savedDeviceWidth;
        deviceHeight = direct_.savedDeviceHeight;
    }
    // After a successful load this drops the reference to the replaced texture, and in either case
    // it lets the next direct load begin.
    direct_ = TDirectState();
}

void TDxTextureData::Restore() {
    // A named texture without kept pixels is not rebuilt here.
    if (name.NotEmpty() && !keepPixels) return;
    if (!texture_) {
        if (!Create(width, height, true)) {
            // The message names the image size and the device texture size it
            // asked for.
            DebugLog(FormatArgs(TString("Failed to restore %dx%d texture (%d,%d)"), static_cast<int>(width),
                                static_cast<int>(height), static_cast<int>(deviceWidth),
                                static_cast<int>(deviceHeight)));
            ReportFailure(TString("texture:create"));
            return;
        }
    }
    // Tested again because Create also succeeds without making a texture when the device is
    // unusable. The kept pixels must be width times height engine pixels.
    if (keepPixels && keptPixels != nullptr && texture_) {
        UploadPixels(texture_, width, height, alpha, dynamic, reinterpret_cast<const uint32_t*>(keptPixels));
    }
}

gfx::TSurfacePtr TDxTextureData::GetSurface() {
    if (!texture_) return gfx::TSurfacePtr();
    TMutexLock lock(TLoader::GetRendererMutex());
    gfx::TSurfacePtr surface;
    const TDeviceResult result = texture_->GetSurfaceLevel(0, surface);
    if (DevFailed(result)) {
        LogDxError(result, __LINE__);
        return gfx::TSurfacePtr();
    }
    return surface;
}

// Gives access to the whole top level, not just the image, with the pitch counted in pixels rather
// than bytes. A8R8G8B8 memory is handed out directly and stays locked until Unlock; other formats
// go through a staging buffer owned by this object.
bool TDxTextureData::Lock(uint32_t** pixels, int* pitch, int mode) {
    if (!texture_) return false;
    TMutexLock lock(TLoader::GetRendererMutex());
    gfx::TSurfaceDesc desc;
    TDeviceResult result = texture_->GetLevelDesc(0, desc);
    if (DevFailed(result)) {
        LogDxError(result, __LINE__);
        return false;
    }
    readOnlyLock_ = false;
    const size_t levelPixels = static_cast<size_t>(desc.width) * static_cast<size_t>(desc.height);
    if (!renderTarget) {
        uint32_t flags = 0;
        switch (mode) {
            case kLockReadWrite: flags = 0; break;
            case kLockReadOnly:
                flags = gfx::kLockReadOnly;
                readOnlyLock_ = true;
                break;
            // A texture that is not dynamic gets a plain lock instead, since the discard flag is
            // not valid for it.
            case kLockDiscard: flags = dynamic ? static_cast<uint32_t>(gfx::kLockDiscard) : 0u; break;
            default: return false;
        }
        gfx::TLockedRect locked;
        result = texture_->LockRect(0, locked, flags);
        if (DevFailed(result)) {
            LogDxError(result, __LINE__);
            return false;
        }
        if (desc.format == gfx::kFmtA8R8G8B8) {
            *pixels = static_cast<uint32_t*>(locked.bits);
            *pitch = locked.pitch / 4;
            return true;
        }
        *pitch = static_cast<int>(desc.width);
        delete[] stagingPixels_;
        // The buffer starts zeroed, so after a discard lock the texels the caller does not write
        // are stored as zeros rather than as random memory.
        stagingPixels_ = new uint32_t[levelPixels]();
        if (mode != kLockDiscard && !ExtractSurface(desc, desc.width, desc.height, alpha, stagingPixels_, locked)) {
            texture_->UnlockRect(0);
            delete[] stagingPixels_;
            stagingPixels_ = nullptr;
            return false;
        }
        *pixels = stagingPixels_;
        // The level is released at once because the caller works on the copy; Unlock uploads it
        // later and has to lock the level again.
        texture_->UnlockRect(0);
        return true;
    }

    // A render target is read back through a system-memory copy and never
    // written back.
    gfx::TDevice* device = gfx::GetDevice();
    if (device == nullptr) return false;
    // The copy needs a system-memory surface with the target's size and format. It is kept after
    // the first read-back and used again by later ones.
    if (!systemSurface_) {
        gfx::TSurfacePtr surface;
        result =
            device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::kPoolSystemMem, surface);
        if (DevFailed(result) || !surface) {
            LogDxError(result, __LINE__);
            return false;
        }
        gfx::TLockedRect locked;
        if (DevSucceeded(surface->LockRect(locked, 0))) {
            for (uint32_t y = 0; y < desc.height; ++y) {
                std::memset(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch, 0,
                            static_cast<size_t>(locked.pitch));
            }
            surface->UnlockRect();
        }
        systemSurface_ = surface;
    }
    gfx::TSurfacePtr level = GetSurface();
    if (!level) return false;
    result = device->GetRenderTargetData(level, systemSurface_);
    level.reset();
    // The copy is refused off the device thread (and fails on a lost device):
    // the system surface then holds nothing of the target.
    if (DevFailed(result)) {
        LogDxError(result, __LINE__);
        return false;
    }
    if (RefusedForFlush()) return false;
    gfx::TLockedRect locked;
    result = systemSurface_->LockRect(locked, gfx::kLockReadOnly);
    if (DevFailed(result)) {
        LogDxError(result, __LINE__);
        return false;
    }
    // Makes Unlock throw the staging buffer away instead of uploading it into the target.
    readOnlyLock_ = true;
    if (desc.format == gfx::kFmtA8R8G8B8) {
        *pixels = static_cast<uint32_t*>(locked.bits);
        *pitch = locked.pitch / 4;
        return true;
    }
    *pitch = static_cast<int>(desc.width);
    delete[] stagingPixels_;
    stagingPixels_ = new uint32_t[levelPixels]();
    const bool ok = ExtractSurface(desc, desc.width, desc.height, alpha, stagingPixels_, locked);
    systemSurface_->UnlockRect();
    if (!ok) {
        delete[] stagingPixels_;
        stagingPixels_ = nullptr;
        return false;
    }
    *pixels = stagingPixels_;
    return true;
}

// A staging buffer means Lock has already released the device memory, so that case comes first.
// Otherwise the system surface or the texture level is still locked and is released here.
void TDxTextureData::Unlock() {
    TMutexLock lock(TLoader::GetRendererMutex());
    if (stagingPixels_ != nullptr) {
        if (!readOnlyLock_ && texture_) {
            gfx::TSurfaceDesc desc;
            // The buffer covers the whole level, so the upload has no edge to pad. If a flush
            // refuses the upload, the changes are dropped along with the buffer.
            if (DevSucceeded(texture_->GetLevelDesc(0, desc))) Upload(desc.width, desc.height, stagingPixels_);
        }
        delete[] stagingPixels_;
        stagingPixels_ = nullptr;
    } else if (renderTarget && systemSurface_) {
        systemSurface_->UnlockRect();
    } else if (texture_) {
        texture_->UnlockRect(0);
    }
}

// Copies the rectangle, or the whole image when rect is null, to position (x, y) in dest. Nothing
// is clipped: the rectangle must lie inside this texture and also fit into dest at that position.
void TDxTextureData::CopyTo(int x, int y, const TRect* rect, const TTexturePtr& dest) {
    if (!dest) return;
    TMutexLock lock(TLoader::GetRendererMutex());
    if (RefusedForFlush()) return;
    uint32_t* source = nullptr;
    int sourcePitch = 0;
    if (!Lock(&source, &sourcePitch, kLockReadOnly)) return;
    uint32_t* target = nullptr;
    int targetPitch = 0;
    // Locked for reading and writing, not discarding, so the pixels of dest around the copied area
    // survive.
    if (dest->Lock(&target, &targetPitch, kLockReadWrite)) {
        const TRect r =
            rect != nullptr ? *rect : TRect(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height));
        for (int i = r.top; i < r.bottom; ++i) {
            // Both pitches count pixels, as Lock returns them. For a rectangle from (10, 20) to
            // (30, 40) copied to (5, 7), source row 20 from column 10 lands in row 7 at column 5,
            // 20 pixels or 80 bytes.
            uint32_t* to = target + static_cast<ptrdiff_t>(y + i - r.top) * targetPitch + x;
            const uint32_t* from = source + static_cast<ptrdiff_t>(i) * sourcePitch + r.left;
            if (r.right > r.left) std::memcpy(to, from, static_cast<size_t>(r.right - r.left) * 4);
        }
        dest->Unlock();
    }
    // Also runs when dest could not be locked, as this texture's own lock is still held.
    Unlock();
}

void TDxTextureData::Clear() {
    if (!texture_ || renderTarget) return;
    TMutexLock lock(TLoader::GetRendererMutex());
    if (RefusedForFlush()) return;
    uint32_t* pixels = nullptr;
    int pitch = 0;
    if (!Lock(&pixels, &pitch, kLockDiscard)) {
        DebugLog(FormatArgs(TString("texture clear failed to lock")));
        return;
    }
    // The pitch is in pixels and the pointer steps in pixels, so only the length given to memset
    // is multiplied by 4.
    for (unsigned y = 0; y < height; ++y) std::memset(pixels + static_cast<size_t>(y) * pitch, 0, width * 4);
    Unlock();
}

void TDxTextureData::PreLoad() {
    if (!texture_) return;
    TMutexLock lock(TLoader::GetRendererMutex());
    // In Direct3D this brings a managed texture into video memory ahead of its first draw, which
    // would otherwise pay for the transfer.
    texture_->PreLoad();
}

}  // namespace CV50
