#pragma once
// Textures for renderer tests: blank surface textures made as the program
// makes them (optionally in a device texture larger than the image), their
// device textures and read-back; TStubTexture answers every texture call with
// nothing, for stand-ins that override only what a test looks at.

#include <boost/make_shared.hpp>

#include "engine/render/dxtexturedata.h"
#include "engine/render/gfx/device.h"
#include "engine/render/surfacetexture.h"
#include "engine/render/texture.h"

namespace CV50::test {

class TStubTexture : public TTexture {
public:
    void Draw(const TDrawSpec&) override {}
    void CopyTo(int, int, const TRect*, const TTexturePtr&) override {}
    bool Lock(uint32_t**, int*, int) override { return false; }
    void Unlock() override {}
    unsigned GetWidth() override { return 0; }
    unsigned GetHeight() override { return 0; }
    TString GetName() override { return TString(); }
    bool IsSlow() override { return false; }
    bool IsRenderTarget() override { return false; }
    bool HasAlpha() override { return false; }
    void Clear() override {}
    bool Save(const TString&, float) override { return false; }
    bool GetUvRect(float*, float*, float*, float*, bool*) override { return false; }
};

// A blank surface texture as the program makes them: with alpha, cleared,
// owned by the caller alone.
inline TTexturePtr MakeSurfaceTexture(unsigned width, unsigned height, bool renderTarget) {
    return CreateSurfaceTexture(width, height, true, renderTarget ? kTextureRenderTarget : kTexturePlain, true, true);
}

// The same on a device that needs square power-of-two textures, so that the
// device texture is larger than an image whose sides are not such powers.
inline TTexturePtr MakePaddedSurfaceTexture(gfx::TRecordingDevice& device, unsigned width, unsigned height,
                                            bool renderTarget) {
    const gfx::TGfxCaps saved = device.GetCaps();
    gfx::TGfxCaps caps = saved;
    caps.pow2Textures = caps.squareTextures = true;
    device.SetCaps(caps);
    TTexturePtr texture = MakeSurfaceTexture(width, height, renderTarget);
    device.SetCaps(saved);
    return texture;
}

// The device texture behind a surface texture (none for other kinds).
inline gfx::TTexturePtr DeviceTextureOf(const TTexturePtr& texture) {
    if (!texture || !texture->IsKindOf(TSurfaceTexture::ClassId())) return gfx::TTexturePtr();
    return static_cast<TDxTextureData*>(static_cast<TSurfaceTexture*>(texture.get())->GetTextureData())
        ->GetDeviceTexture();
}

// Reads a render target (or any surface) back as 0xAARRGGBB rows, row 0 at
// the top; empty on failure.
inline std::vector<uint32_t> ReadBack(gfx::TDevice* device, const gfx::TTexturePtr& texture) {
    std::vector<uint32_t> out;
    gfx::TSurfacePtr surface, system;
    if (!texture || DevFailed(texture->GetSurfaceLevel(0, surface)) || !surface) return out;
    const gfx::TSurfaceDesc desc = surface->GetDesc();
    if (DevFailed(
            device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::kPoolSystemMem, system)) ||
        !system || DevFailed(device->GetRenderTargetData(surface, system))) {
        return out;
    }
    gfx::TLockedRect locked;
    if (DevFailed(system->LockRect(locked, gfx::kLockReadOnly)) || locked.bits == nullptr) return out;
    out.resize(size_t(desc.width) * desc.height);
    for (uint32_t y = 0; y < desc.height; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) + size_t(y) * locked.pitch);
        for (uint32_t x = 0; x < desc.width; ++x) out[size_t(y) * desc.width + x] = row[x];
    }
    system->UnlockRect();
    return out;
}

}  // namespace CV50::test
