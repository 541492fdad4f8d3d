/*
 * Holds the memory side of textures and surfaces: pixel storage, locking, and the format and state
 * defaults that a device starts from. A texture settles its level count and allocates its level-0
 * pixels when constructed; a caller then locks a face, writes through the returned pointer and
 * unlocks, which marks the texture dirty for a later upload. A surface either owns its pixels or
 * stands for level 0 of a texture and passes locking on to it. Destructors make no GL calls and
 * queue the names in a shared garbage list instead.
 */
#include "engine/render/gfx/resources.h"

#include <cstring>

namespace CV50::gfx {

// A format added here becomes acceptable for textures and plain surfaces, so FormatBytes must give
// its size, as buffers and pitches are computed from it.
bool IsStoredColorFormat(uint32_t format) {
    switch (format) {
        case kFmtA8R8G8B8:
        case kFmtX8R8G8B8:
        case kFmtR5G6B5:
        case kFmtX1R5G5B5:
        case kFmtA1R5G5B5:
        case kFmtA4R4G4B4:
        case kFmtX4R4G4B4: return true;
        default: return false;
    }
}

bool IsDepthFormat(uint32_t format) {
    return format == kFmtD16 || format == kFmtD24S8 || format == kFmtD24X8 || format == kFmtD32;
}

TGfxTexture::TGfxTexture(bool cube, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                         uint32_t pool)
    : cube_(cube), width_(width), height_(height), usage_(usage), format_(format), pool_(pool) {
    uint32_t full = 1;
    // Counts the full mip chain from the longer side: 256 by 64 halves 256 eight times down to 1,
    // giving 9 levels.
    for (uint32_t s = width > height ? width : height; s > 1; s >>= 1) ++full;
    if (usage & kUsageAutoGenMipMap) {
        // The chain is generated, so callers see one level while HasMips still answers true.
        levels_ = 1;
        mipChain_ = true;
    } else {
        // Both 0 and a count that is too large mean the full chain, so 12 levels asked of a 256 by
        // 64 texture become 9.
        levels_ = (levels == 0 || levels > full) ? full : levels;
        mipChain_ = levels_ > 1;
    }
    if (!IsRenderTarget()) {
        // Only level 0 has memory, whatever the level count, and a render target has none; the
        // lock methods refuse in those cases.
        const size_t bytes = size_t(width) * height * FormatBytes(format);
        for (uint32_t f = 0; f < (cube ? 6u : 1u); ++f) pixels_[f].Allocate(bytes);
    }
}

TGfxTexture::~TGfxTexture() {
    // The last reference may go away on any thread, hence the queue and its mutex. Without a
    // garbage list, as with the recording device, there is nothing to do.
    if (garbage && (glTexture || glFramebuffer || glDepth)) {
        std::lock_guard<std::mutex> hold(garbage->mutex);
        if (glTexture) garbage->textures.push_back(glTexture);
        if (glFramebuffer) garbage->framebuffers.push_back(glFramebuffer);
        if (glDepth) garbage->renderbuffers.push_back(glDepth);
    }
}

bool TGfxTexture::Lockable() const {
    if (IsRenderTarget()) return false;
    // A default-pool texture can be locked only if it was created as dynamic; other pools always
    // allow it.
    return pool_ != kPoolDefault || (usage_ & kUsageDynamic) != 0;
}

TDeviceResult TGfxTexture::GetLevelDesc(uint32_t level, TSurfaceDesc& out) const {
    if (level >= levels_) return kDevErrInvalidCall;
    out.format = format_;
    out.usage = usage_;
    out.pool = pool_;
    // A side never drops below 1: level 2 of an 8 by 2 texture is 2 by 1.
    out.width = width_ >> level ? width_ >> level : 1;
    out.height = height_ >> level ? height_ >> level : 1;
    return kDevOk;
}

// Does not take the mutex; the caller holds Mutex() around it. Locking here would deadlock, as the
// mutex is not recursive.
bool TGfxTexture::AnyLocked() const {
    for (uint8_t f : lockedFlags_)
        if (f) return true;
    return false;
}

TDeviceResult TGfxTexture::LockImpl(uint32_t face, uint32_t level, TLockedRect& out, uint32_t flags) {
    out = {};
    if (level != 0 || !Lockable() || lost) return kDevErrInvalidCall;
    std::lock_guard<std::mutex> hold(mutex_);
    // Each face allows one lock at a time, while the faces of a cube map can be locked
    // independently.
    if (lockedFlags_[face]) return kDevErrInvalidCall;
    // A writing lock stores 1 and a read-only one 3, so any non-zero value means locked and bit 2
    // tells UnlockImpl not to mark the texture dirty.
    lockedFlags_[face] = uint8_t(1 | ((flags & kLockReadOnly) ? 2 : 0));
    out.pitch = int32_t(Pitch());
    // The mutex is released on return, so it guards the flag and not the caller's writes; the
    // pointer is meant for use until the unlock.
    out.bits = pixels_[face].data();
    return kDevOk;
}

TDeviceResult TGfxTexture::UnlockImpl(uint32_t face, uint32_t level) {
    if (level != 0) return kDevErrInvalidCall;
    std::lock_guard<std::mutex> hold(mutex_);
    if (!lockedFlags_[face]) return kDevErrInvalidCall;
    // Only a writing unlock changes what the device must upload.
    if (!(lockedFlags_[face] & 2)) dirty_ = true;
    // Cleared last, because the read-only bit tested above lives in the same byte.
    lockedFlags_[face] = 0;
    return kDevOk;
}

TDeviceResult TGfxTexture::LockRect(uint32_t level, TLockedRect& out, uint32_t flags) {
    if (cube_) return kDevErrInvalidCall;
    return LockImpl(0, level, out, flags);
}

TDeviceResult TGfxTexture::UnlockRect(uint32_t level) {
    if (cube_) return kDevErrInvalidCall;
    return UnlockImpl(0, level);
}

TDeviceResult TGfxTexture::LockFace(uint32_t face, uint32_t level, TLockedRect& out, uint32_t flags) {
    out = {};
    // The face indexes arrays of six, so it is checked before LockImpl uses it.
    if (!cube_ || face > 5) return kDevErrInvalidCall;
    return LockImpl(face, level, out, flags);
}

TDeviceResult TGfxTexture::UnlockFace(uint32_t face, uint32_t level) {
    if (!cube_ || face > 5) return kDevErrInvalidCall;
    return UnlockImpl(face, level);
}

TDeviceResult TGfxTexture::GetSurfaceLevel(uint32_t level, TSurfacePtr& out) {
    out.reset();
    if (cube_ || level != 0) return kDevErrInvalidCall;
    auto s = std::make_shared<TGfxSurface>();
    s->kind = TSurfaceKind::kTextureLevel;
    GetLevelDesc(0, s->desc);
    // The surface keeps its texture alive, and the texture holds no pointer back, so there is no
    // cycle. shared_from_this requires the texture to be owned by a shared_ptr.
    s->texture = shared_from_this();
    out = s;
    return kDevOk;
}

void TGfxTexture::PreLoad() {}

TGfxSurface::~TGfxSurface() {
    if (garbage && glRenderbuffer) {
        std::lock_guard<std::mutex> hold(garbage->mutex);
        garbage->renderbuffers.push_back(glRenderbuffer);
    }
}

TDeviceResult TGfxSurface::LockRect(TLockedRect& out, uint32_t flags) {
    out = {};
    // The texture's own lock flag applies here, so two surfaces of the same level cannot both be
    // locked.
    if (kind == TSurfaceKind::kTextureLevel)
        return texture->IsCube() ? texture->LockFace(face, 0, out, flags) : texture->LockRect(0, out, flags);
    if (kind != TSurfaceKind::kPlain || locked) return kDevErrInvalidCall;
    locked = true;
    // Rows have no padding: a width of 5 at 2 bytes a pixel gives a pitch of 10.
    out.pitch = int32_t(desc.width * FormatBytes(desc.format));
    out.bits = pixels.data();
    return kDevOk;
}

TDeviceResult TGfxSurface::UnlockRect() {
    if (kind == TSurfaceKind::kTextureLevel)
        return texture->IsCube() ? texture->UnlockFace(face, 0) : texture->UnlockRect(0);
    if (kind != TSurfaceKind::kPlain || !locked) return kDevErrInvalidCall;
    locked = false;
    return kDevOk;
}

}  // namespace CV50::gfx

namespace CV50::gfx {
bool DefaultFormatSupported(uint32_t usage, uint32_t resourceType, uint32_t format) {
    // Depth is tested first and decides alone, so depth formats are offered as surfaces and not as
    // textures.
    if (usage & kUsageDepthStencil) return resourceType == kRTypeSurface && IsDepthFormat(format);
    if (usage & kUsageRenderTarget)
        return resourceType != kRTypeCubeTexture && (format == kFmtA8R8G8B8 || format == kFmtX8R8G8B8);
    return IsStoredColorFormat(format);
}
}  // namespace CV50::gfx

namespace CV50::gfx {
// The array must have room for kRenderStateCount values. States not named below stay at 0.
void DefaultDeviceStates(uint32_t* rs, TStageStates& tss, TStageStates& samp) {
    for (uint32_t i = 0; i < kRenderStateCount; ++i) rs[i] = 0;
    rs[kRsZEnable] = 1;
    rs[kRsFillMode] = kFillSolid;
    rs[kRsShadeMode] = kShadeGouraud;
    rs[kRsZWriteEnable] = 1;
    rs[kRsSrcBlend] = kBlendOne;
    rs[kRsDestBlend] = kBlendZero;
    rs[kRsCullMode] = kCullCCW;
    rs[kRsZFunc] = kCmpLessEqual;
    rs[kRsAlphaFunc] = kCmpAlways;
    rs[kRsTextureFactor] = 0xFFFFFFFFu;
    rs[kRsClipping] = 1;
    rs[kRsLighting] = 1;
    // One bit for each of the four colour channels, so all are written.
    rs[kRsColorWriteEnable] = 0xF;
    rs[kRsBlendOp] = kBlendOpAdd;
    rs[kRsSrcBlendAlpha] = kBlendOne;
    rs[kRsDestBlendAlpha] = kBlendZero;
    rs[kRsBlendOpAlpha] = kBlendOpAdd;
    for (uint32_t s = 0; s < kMaxStages; ++s) {
        tss[s].fill(0);
        // Only stage 0 is active: it multiplies the texture by the current colour and takes alpha
        // from the texture. The remaining stages are off until a caller sets their operations.
        tss[s][kTssColorOp] = s == 0 ? kTopModulate : kTopDisable;
        tss[s][kTssAlphaOp] = s == 0 ? kTopSelectArg1 : kTopDisable;
        tss[s][kTssColorArg1] = tss[s][kTssAlphaArg1] = kTaTexture;
        tss[s][kTssColorArg2] = tss[s][kTssAlphaArg2] = kTaCurrent;
        // Each stage reads the texture coordinate set of its own number, so stage 1 uses set 1
        // unless told otherwise.
        tss[s][kTssTexCoordIndex] = s;
        samp[s].fill(0);
        samp[s][kSampAddressU] = samp[s][kSampAddressV] = samp[s][kSampAddressW] = kAddressWrap;
        samp[s][kSampMagFilter] = samp[s][kSampMinFilter] = kFilterPoint;
        samp[s][kSampMipFilter] = kFilterNone;
    }
}
}  // namespace CV50::gfx
