#pragma once
// The texture base: every image the engine can draw (file and blank surface
// textures, the null texture, atlas entries, animated textures) is a TTexture
// asset drawn through a TDrawSpec. Textures are found and made by name through
// the asset manager; names may carry load options after "?".

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "engine/foundation/asset.h"
#include "engine/foundation/mathtypes.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

class TTexture;
using TTexturePtr = boost::shared_ptr<TTexture>;

// Flag bits of TDrawSpec.
enum : uint32_t {
    kDrawMirrorX = 0x01,
    kDrawMirrorY = 0x02,
    kDrawSourceRect = 0x04,
    kDrawUseOrigin = 0x08,
    kDrawMirrorInPlace = 0x10,
    kDrawSourceRotated = 0x20,
};

// How to draw one textured quad: source rectangle, transform, colour and flags.
struct TDrawSpec {
    TMat3 transform = TMat3::Identity();
    // Texel of the drawn rectangle that lands on the transform's origin (flag 8).
    TVec2 origin{0, 0};
    TColor tint{1, 1, 1, 1};
    float alpha = 1.0f;
    // Source rectangle in texels, right and bottom exclusive (flag 4).
    int32_t sourceLeft = 0;
    int32_t sourceTop = 0;
    int32_t sourceRight = 0;
    int32_t sourceBottom = 0;
    uint32_t flags = 0;
    // -1 keeps the current effect's blend mode.
    int32_t blendMode = -1;

    TDrawSpec() = default;
    TDrawSpec(const TVec2& position, float alpha, float scale, uint32_t flags);
};

// Texture kinds of CreateBlankTexture / CreateSurfaceTexture.
enum : int {
    kTexturePlain = 0,
    kTextureRenderTarget = 1,
    kTextureDynamic = 2,
    kTextureSlow = 3,
    kTextureKeepPixels = 4,
    kTextureKeepPixelsDynamic = 5,
};

// Lock modes.
enum : int {
    kLockReadWrite = 0,
    kLockReadOnly = 1,
    kLockDiscard = 2,
};

class TTexture : public TAsset {
    HV_DECLARE_ASSET_CLASS(TTexture, TAsset)

public:
    TTexture() = default;
    ~TTexture() override = default;

    void Release() override {}
    void Restore() override {}

    virtual void Draw(const TDrawSpec& spec) = 0;
    // Draws the whole texture centred on (x, y), scaled and turned by angle
    // (radians); nothing outside 2D drawing.
    virtual void DrawSprite(float x, float y, float alpha, float scale, float angle, uint32_t flags);
    // Copies a rectangle of this texture (all of it when null) into dest at (x, y).
    virtual void CopyTo(int x, int y, const TRect* source, const TTexturePtr& dest) = 0;
    // Access to the texels as engine pixels; pitch counts pixels. Modes: 0 read
    // and write, 1 read only, 2 write all (discard).
    virtual bool Lock(uint32_t** pixels, int* pitch, int mode) = 0;
    virtual void Unlock() = 0;
    virtual bool IsLocked() { return false; }
    virtual unsigned GetWidth() = 0;
    virtual unsigned GetHeight() = 0;
    virtual TString GetName() = 0;
    // Pixels only, never drawn.
    virtual bool IsSlow() = 0;
    virtual bool IsRenderTarget() = 0;
    virtual bool HasAlpha() = 0;
    // Every texel becomes 0.
    virtual void Clear() = 0;
    virtual bool Save(const TString& fileName, float quality) = 0;
    // Four corners (screen space, after the transform) and, when uv is not
    // null, the two texture coordinates (top-left, bottom-right) relative to
    // the image.
    virtual void BuildQuad(const TDrawSpec& spec, TVec2 corners[4], TVec2* uv);
    virtual bool IsRotated() { return false; }
    virtual bool IsNoRotate() { return false; }
    // True when the image occupies only part of its device texture; the
    // rectangle is then that part in texture coordinates.
    virtual bool GetUvRect(float* u, float* v, float* width, float* height, bool* rotated) = 0;
};

// The largest texture side created from files and for atlas pages.
unsigned GetMaxTextureSize();

// Set once at start-up from the configuration key noflipcenter: mirror flags
// always exchange corners in place.
void SetNoFlipCenter(bool on);
bool GetNoFlipCenter();

// Textures by name.
// The texture registered under exactly the name; none when the asset there is
// of another kind.
TTexturePtr FindTexture(const TString& name);
// Finds, or creates and queues the load (unless the option noqueue is given).
TTexturePtr GetTexture(const TString& name);
TTexturePtr GetMaskedTexture(const TString& name, const TString& maskName);
// Empty when the size is 0, exceeds the device's largest texture, or the
// device texture cannot be created.
TTexturePtr CreateBlankTexture(unsigned width, unsigned height, bool alpha, int kind);

// Releases decoded pixels through the decoder the file name selects: ".png"
// names by the PNG decoder, ".jpg" names by the JPEG decoder, others by the
// JPEG-2000 decoder.
void ReleaseImagePixels(const TString& fileName, unsigned char* pixels);

// Registers the image builders ("png", "jpg", "jp2", "pvr") with an asset manager.
void RegisterTextureAssetBuilders(TAssetManager& manager);

}  // namespace CV50
