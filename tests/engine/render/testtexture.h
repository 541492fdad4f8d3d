#pragma once
// A small texture for renderer tests: a device texture of its own (a render
// target, or a managed A8R8G8B8 texture whose level 0 is locked directly),
// the full UV rectangle, and an optional device size larger than the image.
// InstallTestTextureResolver lets the renderer find its device texture.
// TStubTexture answers every texture call with nothing, for stand-ins that
// override only what a test looks at.

#include <boost/make_shared.hpp>

#include "engine/render/gfx/device.h"
#include "engine/render/rendererimpl.h"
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

class TTestTexture : public TTexture {
    HV_DECLARE_ASSET_CLASS(TTestTexture, TTexture)

public:
    // deviceWidth/Height 0: the image size.
    static boost::shared_ptr<TTestTexture> Make(unsigned width, unsigned height, bool renderTarget,
                                                unsigned deviceWidth = 0, unsigned deviceHeight = 0) {
        auto t = boost::make_shared<TTestTexture>();
        t->width_ = width;
        t->height_ = height;
        t->renderTarget_ = renderTarget;
        t->deviceWidth_ = deviceWidth != 0 ? deviceWidth : width;
        t->deviceHeight_ = deviceHeight != 0 ? deviceHeight : height;
        if (gfx::TDevice* device = gfx::GetDevice()) {
            device->CreateTexture(t->deviceWidth_, t->deviceHeight_, 1,
                                  renderTarget ? uint32_t(gfx::kUsageRenderTarget) : 0u, gfx::kFmtA8R8G8B8,
                                  renderTarget ? gfx::kPoolDefault : gfx::kPoolManaged, t->device_);
        }
        t->SetState(kAssetLoaded);
        return t;
    }

    bool Load() override { return true; }
    void Draw(const TDrawSpec&) override {}
    void CopyTo(int, int, const TRect*, const TTexturePtr&) override {}
    // Level 0 of a managed texture; pitch in pixels.
    bool Lock(uint32_t** pixels, int* pitch, int mode) override {
        if (!device_ || renderTarget_) return false;
        gfx::TLockedRect locked;
        if (DevFailed(device_->LockRect(0, locked, mode == kLockReadOnly ? uint32_t(gfx::kLockReadOnly) : 0u))) {
            return false;
        }
        *pixels = static_cast<uint32_t*>(locked.bits);
        *pitch = locked.pitch / 4;
        locked_ = true;
        return true;
    }
    void Unlock() override {
        if (locked_ && device_) device_->UnlockRect(0);
        locked_ = false;
    }
    bool IsLocked() override { return locked_; }
    unsigned GetWidth() override { return width_; }
    unsigned GetHeight() override { return height_; }
    TString GetName() override { return TString("test:texture"); }
    bool IsSlow() override { return false; }
    bool IsRenderTarget() override { return renderTarget_; }
    bool HasAlpha() override { return true; }
    void Clear() override {}
    bool Save(const TString&, float) override { return false; }
    bool GetUvRect(float* u, float* v, float* w, float* h, bool* rotated) override {
        *u = *v = 0.0f;
        *w = float(width_) / float(deviceWidth_);
        *h = float(height_) / float(deviceHeight_);
        if (rotated != nullptr) *rotated = false;
        return deviceWidth_ != width_ || deviceHeight_ != height_;
    }

    const gfx::TTexturePtr& DeviceTexture() const { return device_; }
    unsigned DeviceWidth() const { return deviceWidth_; }
    unsigned DeviceHeight() const { return deviceHeight_; }

private:
    unsigned width_ = 0, height_ = 0, deviceWidth_ = 0, deviceHeight_ = 0;
    bool renderTarget_ = false;
    bool locked_ = false;
    gfx::TTexturePtr device_;
};

inline bool ResolveTestTexture(TTexture* texture, TDeviceTextureInfo* info) {
    if (texture == nullptr || !texture->IsKindOf(TTestTexture::ClassId())) return false;
    auto* t = static_cast<TTestTexture*>(texture);
    info->texture = t->DeviceTexture();
    info->deviceWidth = t->DeviceWidth();
    info->deviceHeight = t->DeviceHeight();
    info->renderTarget = t->IsRenderTarget();
    return true;
}

// Installs the resolver for the lifetime of the guard.
struct TTestTextureResolverGuard {
    TTestTextureResolverGuard() { SetDeviceTextureResolver(&ResolveTestTexture); }
    ~TTestTextureResolverGuard() { SetDeviceTextureResolver(nullptr); }
};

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
