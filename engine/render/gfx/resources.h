#pragma once
// Textures and surfaces shared by the device backends. Every lockable texture
// keeps its level-0 pixels (per face) in memory in its own format; the GL
// backend uploads them on the device thread when the texture is bound.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <mutex>
#include <vector>

#include "engine/render/gfx/device.h"

namespace CV50::gfx {

// GL names to delete on the device thread (textures may die on any thread).
struct TGlGarbage {
    std::mutex mutex;
    std::vector<uint32_t> textures, framebuffers, renderbuffers;
};

// A texture's pixel memory, zeroed by calloc: large blocks come straight from the
// system and stay untouched until written, so sizing a texture writes no zeros.
class TPixelBuffer {
public:
    void Allocate(size_t bytes) {
        data_.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
        if (!data_ && bytes > 0) throw std::bad_alloc();
    }
    uint8_t* data() const { return data_.get(); }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> data_;
};

class TGfxTexture : public TDeviceTexture, public std::enable_shared_from_this<TGfxTexture> {
public:
    TGfxTexture(bool cube, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                uint32_t pool);
    ~TGfxTexture() override;

    bool IsCube() const override { return cube_; }
    uint32_t GetLevelCount() const override { return levels_; }
    TDeviceResult GetLevelDesc(uint32_t level, TSurfaceDesc& out) const override;
    TDeviceResult LockRect(uint32_t level, TLockedRect& out, uint32_t flags) override;
    TDeviceResult UnlockRect(uint32_t level) override;
    TDeviceResult LockFace(uint32_t face, uint32_t level, TLockedRect& out, uint32_t flags) override;
    TDeviceResult UnlockFace(uint32_t face, uint32_t level) override;
    TDeviceResult GetSurfaceLevel(uint32_t level, TSurfacePtr& out) override;
    void PreLoad() override;

    bool IsRenderTarget() const { return (usage_ & kUsageRenderTarget) != 0; }
    bool Lockable() const;
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    uint32_t Format() const { return format_; }
    uint32_t Usage() const { return usage_; }
    uint32_t Pool() const { return pool_; }
    bool HasMips() const { return mipChain_; }
    uint32_t Pitch() const { return width_ * FormatBytes(format_); }

    // Level-0 pixels of a face (empty for render targets).
    TPixelBuffer& Pixels(uint32_t face) { return pixels_[face]; }

    // Upload bookkeeping, under Mutex(): a face is dirty after a writing unlock;
    // nothing is uploaded while a face is locked.
    std::mutex& Mutex() { return mutex_; }
    bool AnyLocked() const;
    bool Dirty() const { return dirty_; }
    void SetDirty(bool dirty) { dirty_ = dirty; }

    // Lost: a default-pool texture after a device loss; it is never drawn again.
    std::atomic<bool> lost{false};
    // GL objects, touched only on the device thread.
    uint32_t glTexture = 0;
    uint32_t glFramebuffer = 0;
    uint32_t glDepth = 0;
    // A render target's depth buffer is made at the first draw that tests
    // depth; until then a clear of the whole target only sets its value.
    bool depthDeferred = false;
    float deferredDepth = 1.0f;
    uint32_t glWrap[2] = {0, 0};
    uint32_t glMin = 0, glMag = 0;
    std::shared_ptr<TGlGarbage> garbage;

private:
    TDeviceResult LockImpl(uint32_t face, uint32_t level, TLockedRect& out, uint32_t flags);
    TDeviceResult UnlockImpl(uint32_t face, uint32_t level);

    bool cube_;
    uint32_t width_, height_, levels_, usage_, format_, pool_;
    bool mipChain_ = false;
    TPixelBuffer pixels_[6];
    mutable std::mutex mutex_;
    uint8_t lockedFlags_[6] = {};  // 0 unlocked, else 1 | (read only ? 2 : 0)
    bool dirty_ = true;
};

enum class TSurfaceKind { kTextureLevel, kBackBuffer, kDepth, kBackBufferDepth, kPlain };

class TGfxSurface : public TDeviceSurface {
public:
    TSurfaceKind kind = TSurfaceKind::kPlain;
    TSurfaceDesc desc;
    std::shared_ptr<TGfxTexture> texture;  // kTextureLevel
    uint32_t face = 0;
    std::vector<uint8_t> pixels;  // kPlain
    bool locked = false;
    uint32_t glRenderbuffer = 0;  // kDepth (GL)
    std::shared_ptr<TGlGarbage> garbage;
    std::atomic<bool> lost{false};

    ~TGfxSurface() override;
    TSurfaceDesc GetDesc() const override { return desc; }
    TDeviceResult LockRect(TLockedRect& out, uint32_t flags) override;
    TDeviceResult UnlockRect() override;
};

// Color formats a backend stores, with the GL upload format and type.
bool IsStoredColorFormat(uint32_t format);
bool IsDepthFormat(uint32_t format);

}  // namespace CV50::gfx

namespace CV50::gfx {
// The formats both backends accept: colour textures of IsStoredColorFormat,
// 32-bit render targets and the depth formats.
bool DefaultFormatSupported(uint32_t usage, uint32_t resourceType, uint32_t format);
}  // namespace CV50::gfx

#include <array>
namespace CV50::gfx {
using TStageStates = std::array<std::array<uint32_t, 64>, kMaxStages>;
// Direct3D's default render, texture-stage and sampler states (with a depth buffer).
void DefaultDeviceStates(uint32_t* renderStates, TStageStates& stageStates, TStageStates& samplerStates);
}  // namespace CV50::gfx
