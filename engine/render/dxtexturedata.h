#pragma once
// Device texture data: the pixels and device texture behind one surface
// texture. TTextureData is the device-independent interface; TDxTextureData
// implements it over the graphics device (engine/render/gfx).
//
// Engine pixel everywhere in memory: 32 bits stored as the bytes blue, green,
// red, alpha.

#include <cstddef>
#include <cstdint>

#include "engine/foundation/mathtypes.h"
#include "engine/foundation/tstring.h"
#include "engine/render/gfx/device.h"
#include "engine/render/texture.h"

namespace CV50 {

class TTextureData {
public:
    TTextureData() = default;
    virtual ~TTextureData() = default;
    TTextureData(const TTextureData&) = delete;
    TTextureData& operator=(const TTextureData&) = delete;

    // Drops the device objects (device lost); sizes, names and kept pixels stay.
    virtual void Release() = 0;
    // Recreates and refills what it can after a device reset.
    virtual void Restore() = 0;
    virtual bool Upload(unsigned width, unsigned height, const uint32_t* pixels) = 0;
    // Sets the image size and makes the device texture (none while the device
    // is lost, which still succeeds).
    virtual bool Create(unsigned width, unsigned height, bool clear) = 0;
    virtual void CopyTo(int x, int y, const TRect* rect, const TTexturePtr& dest) = 0;
    virtual void Clear() = 0;
    virtual bool Lock(uint32_t** pixels, int* pitch, int mode) = 0;
    virtual void Unlock() = 0;
    virtual void PreLoad() {}
    // PVR images are refused: logged, false.
    virtual bool LoadPvr(const TString& fileName, const TString& maskName);

    // True when a device texture exists.
    virtual bool HasDeviceTexture() const = 0;

    // A file load that decodes straight into the device texture, without a
    // decoded copy in between. BeginDirectLoad is asked once the image size is
    // known and answers one of TDirectLoad; every answer but kDirectNone has
    // made the device texture for a width x height image (as Create without
    // clearing). With kDirectRows the device level is locked and the decoder
    // writes rows of engine pixels from *rows, *rowBytes apart, reporting
    // each finished row to DirectRowDone. EndDirectLoad (ok) finishes the
    // texture (the padding column and row, the unlock); EndDirectLoad (false)
    // also puts back the device texture and the sizes BeginDirectLoad found.
    enum TDirectLoad {
        kDirectNone,       // nothing done: decode into a buffer, then Create and Upload
        kDirectRows,       // decode into *rows
        kDirectCreated,    // decode into a buffer, then Upload
        kDirectNoTexture,  // the device texture could not be made (logged): decode into a buffer only
    };
    virtual TDirectLoad BeginDirectLoad(unsigned width, unsigned height, unsigned char** rows, size_t* rowBytes);
    virtual void DirectRowDone(unsigned row);
    virtual void EndDirectLoad(bool ok);

    TString name;
    TString maskName;
    unsigned width = 0;
    unsigned height = 0;
    unsigned deviceWidth = 0;
    unsigned deviceHeight = 0;
    // Decoded pixels kept for restoring; released by the owning texture
    // through the decoder that made them.
    unsigned char* keptPixels = nullptr;
    // The file whose decoder made the kept pixels (it releases them).
    TString keptPixelsFile;
    float uvRect[4] = {0, 0, 1, 1};

    bool padded = false;
    bool renderTarget = false;
    bool alpha = false;
    bool alphaFromFile = false;
    bool mipmap = false;
    bool slow = false;
    bool dynamic = false;
    bool keepPixels = false;
    bool locked = false;
    bool noRotate = false;
};

// The texture data over the graphics device (gfx::GetDevice()).
class TDxTextureData : public TTextureData {
public:
    TDxTextureData() = default;
    ~TDxTextureData() override;

    void Release() override;
    void Restore() override;
    bool Upload(unsigned width, unsigned height, const uint32_t* pixels) override;
    bool Create(unsigned width, unsigned height, bool clear) override;
    void CopyTo(int x, int y, const TRect* rect, const TTexturePtr& dest) override;
    void Clear() override;
    bool Lock(uint32_t** pixels, int* pitch, int mode) override;
    void Unlock() override;
    void PreLoad() override;
    bool HasDeviceTexture() const override { return texture_ != nullptr; }
    TDirectLoad BeginDirectLoad(unsigned width, unsigned height, unsigned char** rows, size_t* rowBytes) override;
    void DirectRowDone(unsigned row) override;
    void EndDirectLoad(bool ok) override;

    // Level 0 of the device texture, or null (logged).
    gfx::TSurfacePtr GetSurface();
    const gfx::TTexturePtr& GetDeviceTexture() const { return texture_; }

private:
    gfx::TTexturePtr texture_;
    uint32_t levelCount_ = 0;
    // A copy in the engine's layout handed out by a lock when the device
    // format is not A8R8G8B8.
    uint32_t* stagingPixels_ = nullptr;
    bool readOnlyLock_ = false;
    // System-memory copy through which a render target is read.
    gfx::TSurfacePtr systemSurface_;

    // A direct load in progress (loader thread): what it found, to put back
    // on failure, and the level it writes while locked.
    struct TDirectState {
        bool active = false;
        gfx::TTexturePtr savedTexture;
        uint32_t savedLevelCount = 0;
        unsigned savedWidth = 0, savedHeight = 0, savedDeviceWidth = 0, savedDeviceHeight = 0;
        gfx::TTexturePtr locked;  // set while the decoder writes the level
        unsigned char* bits = nullptr;
        size_t pitch = 0;
        unsigned levelWidth = 0, levelHeight = 0;
        uint32_t keep = 0xffffffffu, fill = 0;  // each texel becomes (pixel & keep) | fill
    };
    TDirectState direct_;
};

// Made by the platform layer's texture-data factory.
TTextureData* CreateDeviceTextureData();

// The largest texture side the current device accepts (0 without a device).
unsigned DeviceMaxTextureSize();

// The texture memory counted so far, in bytes: the renderer implementation's
// total while it lives, else the texture layer's own count.
int64_t GetTextureMemory();

// Texture formats chosen for the device at each reset (ChooseTextureFormats);
// A8R8G8B8 and X8R8G8B8 until then.
struct TTextureFormats {
    uint32_t alpha = gfx::kFmtA8R8G8B8;
    uint32_t renderTarget = gfx::kFmtA8R8G8B8;
    uint32_t opaque = gfx::kFmtX8R8G8B8;
};
TTextureFormats GetTextureFormats();

// Bits per texel of a format and its channel masks (alpha 0 for formats
// without alpha); 0 bits for formats that are not converted.
int GetFormatMasks(uint32_t format, uint32_t* red, uint32_t* green, uint32_t* blue, uint32_t* alpha);

gfx::TTexturePtr CreateDeviceTexture(unsigned width, unsigned height, uint32_t format, bool mipmap, bool alpha,
                                     bool slow, bool dynamic, bool renderTarget);
bool UploadPixels(const gfx::TTexturePtr& texture, unsigned width, unsigned height, bool alpha, bool dynamic,
                  const uint32_t* pixels);
// Engine pixels into a locked device level of the described format and size.
// A padded level gets the column right of the image and the row below it
// repeated from the image's edge.
bool ConvertPixels(const gfx::TLockedRect& locked, const gfx::TSurfaceDesc& desc, unsigned width, unsigned height,
                   bool alpha, const uint32_t* pixels);
// A locked device level into engine pixels (width x height, packed).
bool ExtractSurface(const gfx::TSurfaceDesc& desc, unsigned width, unsigned height, bool alpha, uint32_t* pixels,
                    const gfx::TLockedRect& locked);

}  // namespace CV50
