/*
 * Turns the state the renderer asks for into Direct3D device calls, and issues the draws, scenes
 * and target switches that use it. Requests collect in pending_; ApplyStates, run through
 * PrepareDraw before a draw, sends what differs from applied_, and value caches beneath it drop
 * calls that would repeat a state. Game pixels become back-buffer pixels through the letterbox
 * offset and picture scale, which fall away during a target pass. BeginRenderTarget and
 * EndRenderTarget must pair up, because the saved surfaces and rectangles have room for one pass.
 * After a device reset, the applied record and the caches are made unknown so that states are sent
 * again.
 */
#include "engine/render/rendererimpl.h"

#include "engine/render/proxytexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/sys/sysbackend.h"
#include "engine/foundation/config.h"
#include "engine/foundation/dxerror.h"
#include "engine/foundation/format.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/render/drawcache.h"
#include "engine/render/dxtexturedata.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/surfacetexture.h"
#include "engine/render/texture.h"

namespace CV50 {

namespace {

TRendererImpl* gImpl = nullptr;

constexpr char kSourceName[] = ".\\rendererimpl";

// Zero means not chosen, or that the device accepts none of the candidates. ChooseTextureFormats
// sets all three.
uint32_t gAlphaFormat = 0;
uint32_t gAlphaTargetFormat = 0;
uint32_t gOpaqueFormat = 0;

// Looked up at each use rather than kept, so callers must test for null.
gfx::TDevice* Device() { return gfx::GetDevice(); }

void LogDxError(int32_t result, int line) { LogDeviceError(result, kSourceName, line); }

// Logs a failed result; returns true on success.
bool Check(int32_t result, int line) {
    if (DevFailed(result)) {
        LogDxError(result, line);
        return false;
    }
    return true;
}
// A macro, so that __LINE__ names the failing call and not a line inside Check. The result is true
// on success and can guard the next step.
#define HV_CHECK(call) Check((call), __LINE__)

// Unknown kinds draw as kVertexNormal, as their vertex format says.
uint32_t Stride(int32_t kind) { return gfx::VertexStride(VertexFormatCode(kind)); }

// The device side of a texture: only surface textures have one, kept in their
// texture data (the platform's factory makes only device texture data).
struct TDeviceTextureInfo {
    gfx::TTexturePtr texture;
    // Size of the device texture, which can exceed the image's own size; BeginRenderTarget
    // compares the two.
    unsigned deviceWidth = 0;
    unsigned deviceHeight = 0;
    bool renderTarget = false;
};

// True says only that texture data exists: the device texture in it may still be null, so callers
// that need one test info->texture as well.
bool ResolveDeviceTexture(TTexture* texture, TDeviceTextureInfo* info) {
    *info = TDeviceTextureInfo();
    // The class test is what makes the static_cast on the next line valid.
    if (texture == nullptr || !texture->IsKindOf(TSurfaceTexture::ClassId())) return false;
    TTextureData* data = static_cast<TSurfaceTexture*>(texture)->GetTextureData();
    if (data == nullptr) return false;
    info->renderTarget = data->renderTarget;
    info->deviceWidth = data->deviceWidth;
    info->deviceHeight = data->deviceHeight;
    info->texture = static_cast<TDxTextureData*>(data)->GetDeviceTexture();
    return true;
}

TRenderer* Renderer() { return FindRenderer(); }

// The implementation's own pass state, not the front end's: the front end
// still reports the pass while the implementation puts the screen's viewport
// and clip rectangle back, and those need the letterbox offset.
bool DrawingToScreen() { return gImpl == nullptr || !gImpl->InTargetPass(); }

void LetterboxOffset(int& x, int& y) {
    x = y = 0;
    if (!DrawingToScreen()) return;
    x = TRenderer::GetDisplay().letterboxX;
    y = TRenderer::GetDisplay().letterboxY;
}

// Game pixels to back-buffer pixels: the picture's scale on the screen, 1 in a target.
float PictureScale() { return DrawingToScreen() ? TRenderer::GetDisplay().pictureScale : 1.0f; }

// A game coordinate in back-buffer pixels past the offset: edges, so that
// neighbouring rectangles stay neighbours when scaled.
int64_t ToBackBuffer(int32_t offset, int32_t v, float scale) {
    // The offset is already in back-buffer pixels, so it is added after scaling. With offset 10
    // and scale 1.5, edges 3 and 5 become 10 + 5 = 15 and 10 + 8 = 18; a neighbour starting at 5
    // also starts at 18, without gap or overlap.
    return offset + (scale == 1.0f ? int64_t(v) : std::llround(double(v) * scale));
}

}  // namespace

void LogDeviceError(int32_t result, const char* source, int line) {
    NoteDeviceResult(result);
    const TString text = DxErrorText(result);
    DebugLog(FormatArgs("DX Error: %s (0x%x), File %s, Line %d", text.CStr(), result, source, line));
}

// ---- records -----------------------------------------------------------------

void TRenderState::MakeFresh() {
    // Values meant to match no real request, so that ApplyStates finds a difference and sends the
    // state. The texture pointers just become null, so a pending null texture counts as already
    // applied.
    renderMode = blendMode = filter = cullMode = -1;
    for (auto& pair : addressing) pair[0] = pair[1] = -1;
    alphaReference = -1;
    // 2 is neither off nor on. It differs from both 0 and 1 in a comparison, and SendBlendMode
    // takes it as on because it is not 0.
    depthWrite = depthTest = colorWrite = alphaWrite = 2;
    texture.reset();
    baseTexture.reset();
    rampTexture.reset();
    lights.clear();
    ambient = TColor();
    // The negative alpha makes this differ from an ordinary ambient colour even when red, green
    // and blue agree.
    ambient.alpha = -1.0f;
    material = TMaterial();
    material.ambient.alpha = -100.0f;
}

// ---- texture formats -------------------------------------------------------------

bool ChooseTextureFormats(gfx::TDevice* device) {
    // In order of preference: the first format the device accepts is taken.
    static const uint32_t kAlpha[] = {gfx::kFmtA8R8G8B8, gfx::kFmtA8B8G8R8,    gfx::kFmtA1R5G5B5,   gfx::kFmtA4R4G4B4,
                                      gfx::kFmtA8R3G3B2, gfx::kFmtA2B10G10R10, gfx::kFmtA2R10G10B10};
    static const uint32_t kOpaque[] = {gfx::kFmtX8R8G8B8, gfx::kFmtX8B8G8R8, gfx::kFmtR8G8B8,
                                       gfx::kFmtR5G6B5,   gfx::kFmtX1R5G5B5, gfx::kFmtX4R4G4B4};
    auto first = [device](const uint32_t* list, size_t n, uint32_t usage) -> uint32_t {
        // Without a device each search gives 0, so the formats are cleared and the function
        // returns false.
        if (device == nullptr) return 0;
        for (size_t i = 0; i < n; ++i) {
            if (DevSucceeded(device->CheckDeviceFormat(usage, gfx::kRTypeTexture, list[i]))) return list[i];
        }
        return 0;
    };
    gAlphaFormat = first(kAlpha, std::size(kAlpha), 0);
    // Asked separately with the same list, since a device may sample from a format that it cannot
    // render to.
    gAlphaTargetFormat = first(kAlpha, std::size(kAlpha), gfx::kUsageRenderTarget);
    gOpaqueFormat = first(kOpaque, std::size(kOpaque), 0);
    return gAlphaFormat != 0 && gAlphaTargetFormat != 0 && gOpaqueFormat != 0;
}
uint32_t GetAlphaTextureFormat() { return gAlphaFormat; }
uint32_t GetAlphaRenderTargetFormat() { return gAlphaTargetFormat; }
uint32_t GetOpaqueTextureFormat() { return gOpaqueFormat; }

// ---- construction ------------------------------------------------------------------

TRendererImpl* GetRendererImpl() { return gImpl; }

TRendererImpl::TRendererImpl() {
    gImpl = this;
    FillCaches();
}

// loaderPaused_ records that this object paused the loader, so a pause made elsewhere is left
// alone.
TRendererImpl::~TRendererImpl() {
    if (loaderPaused_) {
        loaderPaused_ = false;
        ResumeLoader();
    }
    ReleaseSavedTarget();
    savedDepth_.reset();
    cubeMap_.reset();
    cubeMapDue_ = false;
    // A later instance may have taken gImpl over, and its pointer must survive this destructor.
    if (gImpl == this) {
        gImpl = nullptr;
    }
}

// Fills the entries with a pattern that stands for unknown, so the next value set does not match
// and reaches the device. This is needed at the start and after a reset, when the device no longer
// holds what was recorded.
void TRendererImpl::FillCaches() {
    std::memset(renderStates_, 0xCD, sizeof renderStates_);
    std::memset(stageStates_, 0xCD, sizeof stageStates_);
    std::memset(samplerStates_, 0xCD, sizeof samplerStates_);
}

// ---- pending state ------------------------------------------------------------------

void TRendererImpl::SetAddressing(int32_t u, int32_t v, int sampler) {
    // The index goes straight into the array, so a sampler outside it is ignored. The device sees
    // the change only at the next ApplyStates.
    if (sampler < 0 || sampler >= TRenderState::kSamplers) return;
    pending_.addressing[sampler][0] = u;
    pending_.addressing[sampler][1] = v;
}

bool TRendererImpl::SetLight(uint32_t index, const TLight& light) {
    gfx::TDevice* device = Device();
    // The fallback of 8 lets lights be recorded while there is no device.
    const uint32_t limit = device != nullptr ? device->GetCaps().maxActiveLights : 8;
    if (index >= limit) {
        DebugLog(FormatArgs("light %d is beyond the device's %d lights", int(index), int(limit)));
        return false;
    }
    // Setting light 3 in an empty list makes four entries, with 0 to 2 default-constructed.
    if (pending_.lights.size() <= index) pending_.lights.resize(index + 1);
    pending_.lights[index] = light;
    return true;
}

// ---- state caches ---------------------------------------------------------------------

void TRendererImpl::SetRenderState(uint32_t state, uint32_t value) {
    gfx::TDevice* device = Device();
    if (device == nullptr) return;
    // States past the end of the cache are not refused: they go to the device on each call.
    if (state < kRenderStateCount) {
        if (renderStates_[state] == value) return;
        renderStates_[state] = value;
    }
    HV_CHECK(device->SetRenderState(state, value));
}

void TRendererImpl::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    gfx::TDevice* device = Device();
    if (device == nullptr) return;
    // Each stage owns 64 consecutive slots: type 5 of stage 2 is slot 2 * 64 + 5 = 133. The test
    // for type < 64 keeps a large type from landing in the next stage's slots.
    const uint32_t slot = stage * 64 + type;
    if (type < 64 && slot < kStageStateCount) {
        if (stageStates_[slot] == value) return;
        stageStates_[slot] = value;
    }
    HV_CHECK(device->SetTextureStageState(stage, type, value));
}

void TRendererImpl::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    gfx::TDevice* device = Device();
    if (device == nullptr) return;
    // The same layout as the stage states, 64 slots to a sampler, but in a cache of its own.
    const uint32_t slot = sampler * 64 + type;
    if (type < 64 && slot < kSamplerStateCount) {
        if (samplerStates_[slot] == value) return;
        samplerStates_[slot] = value;
    }
    HV_CHECK(device->SetSamplerState(sampler, type, value));
}

// ---- applying ---------------------------------------------------------------------------

void TRendererImpl::BindStage0(TTexture* texture) {
    gfx::TDevice* device = Device();
    if (device == nullptr) return;
    TDeviceTextureInfo info;
    // The return value is not needed: a failed lookup leaves a null texture, and setting null
    // clears the stage instead of keeping the last texture bound.
    ResolveDeviceTexture(texture, &info);
    HV_CHECK(device->SetTexture(0, info.texture));
}

// Modes other than 1 and 2 leave the shade mode as it was, yet return true so that ApplyStates
// records them; 3 and 4 take effect in PrepareDraw. False means there is no device, and the change
// stays due.
bool TRendererImpl::SetShadeMode(int32_t mode) {
    gfx::TDevice* device = Device();
    if (device == nullptr) return false;
    if (mode == 1) SetRenderState(gfx::kRsShadeMode, gfx::kShadeFlat);
    if (mode == 2) SetRenderState(gfx::kRsShadeMode, gfx::kShadeGouraud);
    return true;
}

// 0 switches the test off. Any other reference keeps pixels whose alpha is at least that value:
// with 128, alpha 127 is dropped and 128 is drawn.
bool TRendererImpl::SetAlphaTest(int32_t reference) {
    if (Device() == nullptr) return false;
    if (reference == 0) {
        SetRenderState(gfx::kRsAlphaTestEnable, 0);
    } else {
        SetRenderState(gfx::kRsAlphaTestEnable, 1);
        SetRenderState(gfx::kRsAlphaRef, uint32_t(reference));
        SetRenderState(gfx::kRsAlphaFunc, gfx::kCmpGreaterEqual);
    }
    return true;
}

// Reads alphaWrite and colorWrite from applied_, so ApplyStates must copy them from pending_
// before calling this.
bool TRendererImpl::SendBlendMode(int32_t mode) {
    if (Device() == nullptr) return false;
    // 32-bit bools: a fresh record's 2 counts as set, so that a fill drawn
    // before any effect has applied its states still writes.
    const bool a = applied_.alphaWrite != 0;
    const bool c = applied_.colorWrite != 0;
    // Factors for the alpha channel alone: One and Zero store the source's alpha, Zero and One
    // keep the target's. The device uses them only while separate alpha blending is on, as in
    // modes 5 and 6 and with colour writes off.
    SetRenderState(gfx::kRsSrcBlendAlpha, a ? gfx::kBlendOne : gfx::kBlendZero);
    SetRenderState(gfx::kRsDestBlendAlpha, a ? gfx::kBlendZero : gfx::kBlendOne);
    auto blend = [this](bool separate, bool on, uint32_t src, uint32_t dst) {
        SetRenderState(gfx::kRsSeparateAlphaBlendEnable, separate ? 1 : 0);
        SetRenderState(gfx::kRsAlphaBlendEnable, on ? 1 : 0);
        // With blending off the device ignores the factors, so they are not sent.
        if (on) {
            SetRenderState(gfx::kRsSrcBlend, src);
            SetRenderState(gfx::kRsDestBlend, dst);
        }
    };
    // Colour writes are switched off by blending: source times 0 plus target times 1 leaves the
    // colour unchanged. Separate alpha still lets alpha be written when alphaWrite asks for it.
    if (!c) {
        blend(true, true, gfx::kBlendZero, gfx::kBlendOne);
        return true;
    }
    switch (mode) {
        // Ordinary transparency: a source alpha of 0.25 gives a quarter of the source and three
        // quarters of the target.
        case 0: blend(false, true, gfx::kBlendSrcAlpha, gfx::kBlendInvSrcAlpha); break;
        case 1: blend(false, false, 0, 0); break;
        case 2: blend(false, true, gfx::kBlendSrcAlpha, gfx::kBlendOne); break;
        // Target times one minus the source colour: white turns the target black and black leaves
        // it alone. Mode 4 is the reverse, with white leaving it alone.
        case 3: blend(false, true, gfx::kBlendZero, gfx::kBlendInvSrcColor); break;
        case 4: blend(false, true, gfx::kBlendZero, gfx::kBlendSrcColor); break;
        // Replaces the colour as mode 1 does, but with blending on, so that the alpha factors
        // above still decide whether alpha is written. FillRect draws with this mode.
        case 5: blend(true, true, gfx::kBlendOne, gfx::kBlendZero); break;
        case 6:
            blend(true, true, gfx::kBlendSrcAlpha, gfx::kBlendInvSrcAlpha);
            // Overrides the two alpha factors sent at the top of the function, so it has to come
            // after them.
            SetRenderState(gfx::kRsSrcBlendAlpha, a ? gfx::kBlendSrcAlphaSat : gfx::kBlendZero);
            SetRenderState(gfx::kRsDestBlendAlpha, a ? gfx::kBlendDestAlpha : gfx::kBlendOne);
            break;
        // The colour factors stay as they were, and the true result below lets ApplyStates record
        // the mode.
        default: DebugLog(FormatArgs("Unknown blendMode %x", unsigned(mode))); break;
    }
    return true;
}

// A filter other than 0 and 1 sends nothing but counts as applied.
bool TRendererImpl::SendFilter(int32_t filter) {
    if (filter != 0 && filter != 1) return true;
    SendSamplerFilter(0, filter == 1 ? gfx::kFilterLinear : gfx::kFilterPoint);
    return Device() != nullptr;
}

void TRendererImpl::SendSamplerFilter(uint32_t sampler, uint32_t filter) {
    SetSamplerState(sampler, gfx::kSampMagFilter, filter);
    SetSamplerState(sampler, gfx::kSampMinFilter, filter);
    SetSamplerState(sampler, gfx::kSampMipFilter, filter);
}

// Chooses by applied_.blendMode, so ApplyStates calls it after the blend mode is settled. Colour
// is the texture times the current colour, which at stage 0 is the vertex's diffuse or lit colour.
void TRendererImpl::SendStageStates() {
    // Opaque white. Modes 1 and 3 take their alpha from this factor, so it is 1 whatever the
    // texture holds.
    SetRenderState(gfx::kRsTextureFactor, 0xFFFFFFFFu);
    SetTextureStageState(0, gfx::kTssColorArg1, gfx::kTaTexture);
    SetTextureStageState(0, gfx::kTssColorArg2, gfx::kTaCurrent);
    SetTextureStageState(0, gfx::kTssColorOp, gfx::kTopModulate);
    switch (applied_.blendMode) {
        case 1:
        case 3:
            SetTextureStageState(0, gfx::kTssAlphaArg1, gfx::kTaTFactor);
            SetTextureStageState(0, gfx::kTssAlphaOp, gfx::kTopSelectArg1);
            break;
        // The texture's alpha goes through unchanged; the vertex's alpha plays no part.
        case 5:
            SetTextureStageState(0, gfx::kTssAlphaArg1, gfx::kTaTexture);
            SetTextureStageState(0, gfx::kTssAlphaOp, gfx::kTopSelectArg1);
            break;
        // Texture alpha times the second argument, which is not set in this function; Direct3D's
        // default for it is the current colour, here that of the vertex.
        default:
            SetTextureStageState(0, gfx::kTssAlphaArg1, gfx::kTaTexture);
            SetTextureStageState(0, gfx::kTssAlphaOp, gfx::kTopModulate);
            break;
    }
}

// Brings the device from applied_ to pending_. The order matters: the write flags come before the
// blend mode, which reads them, and texture, shade mode and blend mode come before the stage
// states. While the device is lost or missing nothing is recorded, so the changes stay due.
void TRendererImpl::ApplyStates() {
    gfx::TDevice* device = Device();
    if (lost_ || device == nullptr) return;
    // Collects the need for new stage states, so that they go out once after the three changes
    // that can cause them.
    bool stagesDue = false;

    if (pending_.alphaWrite != applied_.alphaWrite) {
        applied_.alphaWrite = pending_.alphaWrite;
        // The blend factors depend on alphaWrite, so the mode is marked unknown and sent again
        // below. colorWrite does the same.
        applied_.blendMode = -1;
    }
    if (pending_.ambient != applied_.ambient) {
        applied_.ambient = pending_.ambient;
        SetRenderState(gfx::kRsAmbient, TColor32::FromColor(applied_.ambient).value);
    }
    if (pending_.colorWrite != applied_.colorWrite) {
        applied_.colorWrite = pending_.colorWrite;
        applied_.blendMode = -1;
    }
    // Compares the texture asked for, not the page it draws from; baseTexture holds what is
    // actually bound.
    if (pending_.texture != applied_.texture) {
        applied_.texture = pending_.texture;
        // A proxy draws from its atlas page; no texture unbinds stage 0.
        applied_.baseTexture = GetProxyPageOrSelf(applied_.texture);
        BindStage0(applied_.baseTexture.get());
        stagesDue = true;
    }
    if (pending_.renderMode != applied_.renderMode && SetShadeMode(pending_.renderMode)) {
        applied_.renderMode = pending_.renderMode;
        stagesDue = true;
    }
    // The test for -1 covers a pending mode that is itself -1: the two would compare equal and
    // hide that the factors are due.
    if ((pending_.blendMode != applied_.blendMode || applied_.blendMode == -1) && SendBlendMode(pending_.blendMode)) {
        applied_.blendMode = pending_.blendMode;
        stagesDue = true;
    }
    if (pending_.alphaReference != applied_.alphaReference && SetAlphaTest(pending_.alphaReference)) {
        applied_.alphaReference = pending_.alphaReference;
    }
    if (pending_.filter != applied_.filter && SendFilter(pending_.filter)) applied_.filter = pending_.filter;
    if (pending_.cullMode != applied_.cullMode) {
        const uint32_t cull = pending_.cullMode == 2   ? gfx::kCullCW
                              : pending_.cullMode == 3 ? gfx::kCullCCW
                                                       : gfx::kCullNone;
        SetRenderState(gfx::kRsCullMode, cull);
        applied_.cullMode = pending_.cullMode;
    }
    if (std::memcmp(pending_.addressing, applied_.addressing, sizeof pending_.addressing) != 0) {
        for (int s = 0; s < TRenderState::kSamplers; ++s) {
            for (int axis = 0; axis < 2; ++axis) {
                const int32_t value = pending_.addressing[s][axis];
                if (value == applied_.addressing[s][axis]) continue;
                const uint32_t mode = value == 1   ? gfx::kAddressWrap
                                      : value == 2 ? gfx::kAddressMirror
                                                   : gfx::kAddressClamp;
                SetSamplerState(uint32_t(s), axis == 0 ? gfx::kSampAddressU : gfx::kSampAddressV, mode);
                applied_.addressing[s][axis] = value;
            }
        }
    }
    if (stagesDue) SendStageStates();
    if (pending_.depthTest != applied_.depthTest || pending_.depthWrite != applied_.depthWrite) {
        applied_.depthTest = pending_.depthTest;
        applied_.depthWrite = pending_.depthWrite;
        // Only 1 counts as on here, so a fresh record's 2 is off, unlike in SendBlendMode.
        const bool test = applied_.depthTest == 1, write = applied_.depthWrite == 1;
        // Direct3D writes no depth while its Z buffer is disabled. Writing without testing
        // therefore enables it with a comparison that always passes: test 0 and write 1 give
        // enable 1, write 1 and kCmpAlways.
        SetRenderState(gfx::kRsZEnable, (test || write) ? 1 : 0);
        SetRenderState(gfx::kRsZWriteEnable, write ? 1 : 0);
        SetRenderState(gfx::kRsZFunc, test ? gfx::kCmpLessEqual : gfx::kCmpAlways);
    }
    if (applied_.lights.size() < pending_.lights.size()) {
        // The filler's ambient alpha of -1 makes each new slot differ from its pending light, so
        // even a default, switched-off light is sent once.
        TLight differing;
        differing.ambient.alpha = -1.0f;
        applied_.lights.resize(pending_.lights.size(), differing);
    }
    for (size_t i = 0; i < pending_.lights.size(); ++i) {
        const TLight& light = pending_.lights[i];
        if (light == applied_.lights[i]) continue;
        applied_.lights[i] = light;
        // A switched-off light needs only the switch. Its other fields go out when it is enabled,
        // because the changed flag makes the records differ again.
        if (!light.enabled) {
            HV_CHECK(device->LightEnable(uint32_t(i), false));
            continue;
        }
        if (!HV_CHECK(device->LightEnable(uint32_t(i), true))) return;
        gfx::TDeviceLight d;
        d.type = light.type == 1 ? gfx::kLightPoint : light.type == 2 ? gfx::kLightSpot : gfx::kLightDirectional;
        d.diffuse = light.diffuse;
        d.specular = light.specular;
        d.ambient = light.ambient;
        d.position = light.position;
        d.direction = light.direction;
        d.range = light.range;
        d.falloff = light.falloff;
        d.attenuation0 = light.attenuation0;
        d.attenuation1 = light.attenuation1;
        d.attenuation2 = light.attenuation2;
        d.theta = light.theta;
        // The outer cone of a spotlight is fixed at 1 radian. Direct3D expects the inner cone,
        // theta, not to exceed it.
        d.phi = 1.0f;
        // A light whose data is refused is switched off, so the slot does not go on shining with
        // older data.
        if (!HV_CHECK(device->SetLight(uint32_t(i), d))) HV_CHECK(device->LightEnable(uint32_t(i), false));
    }
    if (pending_.material != applied_.material) {
        applied_.material = pending_.material;
        gfx::TDeviceMaterial m;
        m.diffuse = applied_.material.diffuse;
        m.ambient = applied_.material.ambient;
        m.specular = applied_.material.specular;
        m.emissive = applied_.material.emissive;
        m.power = applied_.material.power;
        HV_CHECK(device->SetMaterial(m));
    }
}

// ---- drawing -------------------------------------------------------------------------------

void TRendererImpl::SetVertexFormat(int32_t kind) {
    gfx::TDevice* device = Device();
    if (device == nullptr) return;
    // SetupShaderPath leaves its shader in force; without this a fixed-function draw after it
    // would still run through that shader.
    HV_CHECK(device->SetShaderProgram(gfx::kShaderNone));
    HV_CHECK(device->SetFVF(VertexFormatCode(kind)));
}

// Goes to the device directly, past the cache, so the cache knows nothing of these two states.
// Change them here and not through SetRenderState, which could wrongly drop a call as a repeat.
void TRendererImpl::SetFillMode(bool wireframe) {
    gfx::TDevice* device = Device();
    if (device == nullptr) return;
    if (wireframe) {
        HV_CHECK(device->SetRenderState(gfx::kRsFillMode, gfx::kFillWireframe));
    } else {
        HV_CHECK(device->SetRenderState(gfx::kRsFillMode, gfx::kFillSolid));
        HV_CHECK(device->SetRenderState(gfx::kRsAntialiasedLineEnable, 0));
    }
}

// Ends the wireframe that PrepareDraw sets in mode 4, so that it does not reach later draws. It
// also runs for vertex kinds that were drawn solid.
void TRendererImpl::AfterDraw() {
    if (applied_.renderMode == 4) SetFillMode(false);
}

// Must come before the device draw, with AfterDraw following even when the result is 0, because
// the fill mode may have changed. The result is the number of whole primitives that count vertices
// or indices make.
uint32_t TRendererImpl::PrepareDraw(int32_t kind, int32_t primitive, uint32_t count) {
    ApplyStates();
    // Only kVertexNormal is lit, and only for it do render modes 3 and 4 have their special
    // effect.
    if (kind != kVertexNormal) {
        SetRenderState(gfx::kRsLighting, 0);
        SetVertexFormat(kind);
    } else {
        SetRenderState(gfx::kRsLighting, 1);
        switch (applied_.renderMode) {
            // Sets a vertex format of its own. SetVertexFormat must not follow, since it would
            // clear the shader.
            case 3: SetupShaderPath(); break;
            case 4:
                SetFillMode(true);
                SetVertexFormat(kind);
                break;
            default: SetVertexFormat(kind); break;
        }
    }
    // Too few vertices for one primitive count as none.
    return gfx::PrimitiveCount(uint32_t(primitive), count);
}

// The device reads the vertices from the set's own memory during the call, so no vertex buffer is
// needed. An empty set still has its states applied.
void TRendererImpl::Draw(int32_t primitive, const TVertexSet& set) {
    gfx::TDevice* device = Device();
    if (lost_ || device == nullptr) return;
    const uint32_t primitives = PrepareDraw(set.GetKind(), primitive, set.GetCount());
    if (primitives > 0 && set.GetData() != nullptr) {
        const int32_t result =
            device->DrawPrimitiveUP(uint32_t(primitive), primitives, set.GetData(), Stride(set.GetKind()));
        // Gets its own message and bypasses LogDxError, so NoteDeviceResult is not told of it.
        if (result == kDevErrOutOfVideoMemory) {
            DebugLog(FormatArgs("DrawVertices out of video memory"));
        } else if (DevFailed(result)) {
            LogDxError(result, __LINE__);
        }
    }
    AfterDraw();
}

// The primitive count comes from the indices, while the device is told the number of vertices they
// may refer to: each index must be below set.GetCount().
void TRendererImpl::DrawIndexed(int32_t primitive, const TVertexSet& set, const uint16_t* indices,
                                uint32_t indexCount) {
    gfx::TDevice* device = Device();
    if (lost_ || device == nullptr) return;
    const uint32_t primitives = PrepareDraw(set.GetKind(), primitive, indexCount);
    if (primitives > 0 && indices != nullptr && set.GetData() != nullptr) {
        HV_CHECK(device->DrawIndexedPrimitiveUP(uint32_t(primitive), 0, set.GetCount(), primitives, indices,
                                                set.GetData(), Stride(set.GetKind())));
    }
    AfterDraw();
}

// With a texture, writes the colour into its pixels; without one, draws a quad into the current
// target. The quad path opens the draw and 2D pass if they are not open, leaves 3D for the time
// being, and then undoes this in reverse order. An empty or inverted rectangle does nothing.
void TRendererImpl::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, const TColor& color,
                             const TImplTexturePtr& texture) {
    if (left >= right || top >= bottom) return;
    if (texture) {
        const uint32_t packed = TColor32::FromColor(color).value;
        uint32_t* pixels = nullptr;
        int pitch = 0;
        // Locked for reading as well as writing, because the pixels outside the rectangle must
        // keep their values.
        if (!texture->Lock(&pixels, &pitch, kLockReadWrite)) return;
        // The rectangle may reach past the image: only its pixels are written.
        const int32_t w = int32_t(texture->GetWidth()), h = int32_t(texture->GetHeight());
        const int32_t x0 = std::max(left, 0), y0 = std::max(top, 0);
        const int32_t x1 = std::min(right, w), y1 = std::min(bottom, h);
        if (pixels != nullptr) {
            // pitch counts 32-bit pixels here, not bytes, as it is added to a uint32_t pointer.
            for (int32_t y = y0; y < y1; ++y)
                std::fill(pixels + size_t(y) * pitch + x0, pixels + size_t(y) * pitch + x1, packed);
        }
        texture->Unlock();
        return;
    }

    if (TRenderer::GetDisplay().embedded && DrawingToScreen()) {
        // The casts cut towards zero: at scale 0.5 an edge at 7 becomes 3.
        const float s = TRenderer::GetDisplay().viewportScale;
        left = int32_t(float(left) * s);
        top = int32_t(float(top) * s);
        right = int32_t(float(right) * s);
        bottom = int32_t(float(bottom) * s);
    }
    TRenderer* renderer = Renderer();
    // The fill overwrites parts of pending_; this copy brings the caller's requests back on both
    // ways out below.
    const TRenderState kept = pending_;
    bool begunDraw = false, ended3d = false, begun2d = false;
    TMat4 world = TMat4::Identity(), view = TMat4::Identity(), projection = TMat4::Identity();
    float keptScale = 1.0f;
    const bool inTarget = renderer != nullptr && !renderer->IsDrawingToScreen();
    if (renderer != nullptr) {
        if (!renderer->IsDrawing()) {
            if (!renderer->BeginDraw()) {
                pending_ = kept;
                return;
            }
            begunDraw = true;
        }
        // The matrices are read before 3D ends, so that they can be set again once it is reopened.
        if (renderer->In3d()) {
            GetWorldTransform(&world);
            GetViewTransform(&view);
            GetProjectionTransform(&projection);
            renderer->End3d();
            ended3d = true;
        }
        // The display settings are shared, so the scale is changed to 1 for this fill alone and
        // keptScale is written back after the quad.
        if (inTarget) {
            TRenderDisplay display = TRenderer::GetDisplay();
            keptScale = display.viewportScale;
            display.viewportScale = 1.0f;
            TRenderer::SetDisplay(display);
        }
        // begun2d holds whether this call opened the pass, so a pass opened by the caller is not
        // closed below.
        if (!renderer->In2d()) begun2d = renderer->Begin2d();
    }

    const uint32_t packed = TColor32::FromColor(color).value;
    // Vertices are relative to the viewport's corner, as SetOrtho expects: with the viewport's
    // left at 100, a rectangle starting at 120 is drawn from 20.
    const float ox = float(-viewport_.left), oy = float(-viewport_.top);
    const float xs[4] = {float(left), float(right), float(right), float(left)};
    const float ys[4] = {float(top), float(top), float(bottom), float(bottom)};
    const float us[4] = {0, 1, 1, 0};
    const float vs[4] = {0, 0, 1, 1};
    TSpriteVertex quad[4];
    for (int i = 0; i < 4; ++i) quad[i] = {xs[i] + ox, ys[i] + oy, 0.0f, packed, us[i], vs[i]};

    // A plain overwrite: no texture, alpha test or depth. The caller's colorWrite and alphaWrite
    // stay in force and decide through mode 5 what is written.
    pending_.texture.reset();
    pending_.blendMode = 5;
    pending_.alphaReference = 0;
    pending_.depthWrite = 0;
    pending_.depthTest = 0;
    Draw(gfx::kPrimTriangleFan, TVertexSet::FromSpriteVertices(quad, 4));

    if (renderer != nullptr) {
        if (begun2d) renderer->End2d();
        // The scale in force before the pass's fill comes back.
        if (inTarget) {
            TRenderDisplay display = TRenderer::GetDisplay();
            display.viewportScale = keptScale;
            TRenderer::SetDisplay(display);
        }
        // The kept matrices are set after Begin3d, so that they replace any it sets itself.
        if (ended3d) {
            renderer->Begin3d();
            renderer->SetViewMatrix(view);
            renderer->SetWorldMatrix(world);
            renderer->SetProjectionMatrix(projection);
        }
        if (begunDraw) renderer->EndDraw();
    }
    // Only the requests go back. applied_ still describes the fill, so the next ApplyStates sends
    // the differences to the device.
    pending_ = kept;
}

// Prepares a lit draw in render mode 3: the toon shader, its constants, and the textures on
// samplers 0 (cube map), 2 (ramp) and 3 (the object's texture). It runs after ApplyStates and
// replaces what that bound to stage 0, hence the cleared records at the end.
void TRendererImpl::SetupShaderPath() {
    gfx::TDevice* device = Device();
    if (device == nullptr) return;
    HV_CHECK(device->SetShaderProgram(gfx::kShaderToon));
    SendSamplerFilter(0, pending_.filter == 1 ? gfx::kFilterLinear : gfx::kFilterPoint);

    TMat4 world, view, projection;
    // Read back from the device, where SetWorldTransform and its companions put them.
    device->GetTransform(gfx::kTransformWorld, world);
    device->GetTransform(gfx::kTransformView, view);
    device->GetTransform(gfx::kTransformProjection, projection);
    // Vectors are rows, so world comes first in the product. Transposing puts one column in each
    // of the registers 0 to 3, so that a dot product with a register gives one output coordinate.
    const TMat4 wvp = (world * view * projection).Transpose();
    HV_CHECK(device->SetVertexShaderConstantF(0, &wvp.rows[0].x, 4));
    // Three rows fill registers 4 to 6. The fourth row, which holds the translation in this
    // layout, is left out.
    const TMat4 inverse = world.Inverse();
    HV_CHECK(device->SetVertexShaderConstantF(4, &inverse.rows[0].x, 3));

    float directions[3][4] = {};
    float colors[3][4] = {};
    for (size_t i = 0; i < 3 && i < pending_.lights.size(); ++i) {
        const TLight& l = pending_.lights[i];
        // A switched-off slot is no light: direction and colour stay 0.
        if (!l.enabled) continue;
        // Reversed, so that the vector points towards the light and not the way it shines.
        directions[i][0] = -l.direction.x;
        directions[i][1] = -l.direction.y;
        directions[i][2] = -l.direction.z;
        directions[i][3] = 1.0f;
        colors[i][0] = l.diffuse.red;
        colors[i][1] = l.diffuse.green;
        colors[i][2] = l.diffuse.blue;
        colors[i][3] = l.diffuse.alpha;
    }
    HV_CHECK(device->SetVertexShaderConstantF(7, directions[0], 1));
    HV_CHECK(device->SetVertexShaderConstantF(8, directions[0], 1));
    // The material's own alpha is not passed on: the fourth component is a constant.
    const float material[4] = {pending_.material.diffuse.red, pending_.material.diffuse.green,
                               pending_.material.diffuse.blue, 0.4f};
    HV_CHECK(device->SetPixelShaderConstantF(2, material, 1));
    HV_CHECK(device->SetPixelShaderConstantF(3, colors[0], 1));
    // Set directly, because SetVertexFormat would clear the shader chosen above.
    HV_CHECK(device->SetFVF(gfx::kFvfNormalTex));

    SetTextureStageState(3, gfx::kTssColorArg1, gfx::kTaCurrent);
    SetTextureStageState(3, gfx::kTssColorOp, gfx::kTopModulate);
    SetTextureStageState(3, gfx::kTssColorArg2, gfx::kTaTexture);
    SetTextureStageState(3, gfx::kTssAlphaArg1, gfx::kTaTexture);
    SetTextureStageState(3, gfx::kTssAlphaOp, gfx::kTopSelectArg1);
    SetSamplerState(3, gfx::kSampAddressU, gfx::kAddressWrap);
    SetSamplerState(3, gfx::kSampAddressV, gfx::kAddressWrap);
    SendSamplerFilter(3, gfx::kFilterLinear);
    // The ramp is read at exactly 1 where the light meets the surface head-on:
    // wrapping would land that in its first column.
    SetSamplerState(2, gfx::kSampAddressU, gfx::kAddressClamp);
    SetSamplerState(2, gfx::kSampAddressV, gfx::kAddressClamp);

    TDeviceTextureInfo info;
    if (pending_.texture && ResolveDeviceTexture(pending_.texture.get(), &info)) {
        HV_CHECK(device->SetTexture(3, info.texture));
    }
    if (pending_.rampTexture && ResolveDeviceTexture(pending_.rampTexture.get(), &info)) {
        HV_CHECK(device->SetTexture(2, info.texture));
    }
    // Null as long as no cube map has been built, which leaves the sampler empty.
    HV_CHECK(device->SetTexture(0, GetNormalisationCubeMap()));
    // Stage 0 now holds the cube map. With the records cleared, the next ApplyStates that has a
    // texture binds it again, where an unchanged record would leave the cube map in its place.
    applied_.texture.reset();
    applied_.baseTexture.reset();
}

// Sets the same two states as Begin3dStates, so either can follow the other with nothing to undo
// at the end of a pass.
bool TRendererImpl::Begin2dStates() {
    SetRenderState(gfx::kRsSpecularEnable, 0);
    SetRenderState(gfx::kRsClipping, 0);
    return true;
}

bool TRendererImpl::Begin3dStates() {
    SetRenderState(gfx::kRsSpecularEnable, 1);
    SetRenderState(gfx::kRsClipping, 1);
    return true;
}

// ---- queries --------------------------------------------------------------------------------

uint32_t TRendererImpl::AddTextureMemory(int64_t bytes) {
    // Added in 64 bits and then held between 0 and 0xFFFFFFFF, so freeing more than was counted
    // cannot wrap round: 100 held and -300 added gives 0.
    const int64_t total = int64_t(textureMemory_) + bytes;
    textureMemory_ = total < 0 ? 0 : uint32_t(std::min<int64_t>(total, 0xFFFFFFFFll));
    return textureMemory_;
}

// Without a device this and the power-of-two query answer false, and the primitive maximum is 0.
bool TRendererImpl::NeedsSquareTextures() const {
    gfx::TDevice* device = Device();
    return device != nullptr && device->GetCaps().squareTextures;
}

bool TRendererImpl::NeedsPow2Textures() const {
    gfx::TDevice* device = Device();
    return device != nullptr && device->GetCaps().pow2Textures;
}

uint32_t TRendererImpl::GetMaxPrimitiveCount() const {
    gfx::TDevice* device = Device();
    return device != nullptr ? device->GetCaps().maxPrimitiveCount : 0;
}

// ---- frames ------------------------------------------------------------------------------------

bool TRendererImpl::BeginScene() {
    gfx::TDevice* device = Device();
    if (device == nullptr || lost_) return false;
    const int32_t result = device->BeginScene();
    // Loss is kept apart from other failures: it sets lost_, which stops drawing and further
    // scenes until event 1 arrives in OnDeviceEvent. Other failures are only logged here and
    // reported as false.
    if (result == kDevErrDeviceLost) {
        DebugLog(FormatArgs("D3DERR_DEVICELOST on BeginScene"));
        lost_ = true;
        return false;
    }
    return HV_CHECK(result);
}

void TRendererImpl::EndScene() {
    if (gfx::TDevice* device = Device()) HV_CHECK(device->EndScene());
}

// Ends the scene and, if the front end holds a capture texture, copies the back buffer into it by
// way of a system-memory surface and a tightly packed buffer. Taking the texture from the front
// end at the end makes a finished capture serve one frame.
void TRendererImpl::EndFrame() {
    gfx::TDevice* device = Device();
    if (device == nullptr) return;
    HV_CHECK(device->EndScene());
    TRenderer* renderer = Renderer();
    TImplTexturePtr capture = renderer != nullptr ? renderer->GetCaptureTexture() : TImplTexturePtr();
    if (!capture) return;

    TDeviceTextureInfo info;
    gfx::TSurfacePtr target;
    if (!ResolveDeviceTexture(capture.get(), &info) || !info.texture ||
        DevFailed(info.texture->GetSurfaceLevel(0, target)) || !target) {
        DebugLog(FormatArgs("Error getting the DX surface for a capture texture!"));
        return;
    }
    gfx::TSurfacePtr back;
    const int32_t got = device->GetBackBuffer(back);
    if (DevFailed(got) || !back) {
        if (DevFailed(got)) LogDxError(got, __LINE__);
        DebugLog(FormatArgs("Failed to get a back buffer surface from DirectX"));
    } else {
        const gfx::TSurfaceDesc backDesc = back->GetDesc();
        gfx::TSurfacePtr system;
        // GetRenderTargetData needs a system-memory surface of the same size and format as its
        // source.
        if (!HV_CHECK(device->CreateOffscreenPlainSurface(backDesc.width, backDesc.height, backDesc.format,
                                                          gfx::kPoolSystemMem, system)) ||
            !system) {
            return;
        }
        HV_CHECK(device->GetRenderTargetData(back, system));
        back.reset();
        const unsigned cw = capture->GetWidth(), ch = capture->GetHeight();
        // Starts at zero, so whatever the copy does not reach, such as the part of the capture
        // beyond the back buffer, becomes transparent black.
        std::vector<uint32_t> buffer(size_t(cw) * ch, 0);
        gfx::TLockedRect locked;
        if (HV_CHECK(system->LockRect(locked, gfx::kLockReadOnly)) && locked.bits != nullptr) {
            // 32-bit surfaces hold engine pixels already; the copy keeps what overlaps.
            if (gfx::FormatBytes(backDesc.format) == 4) {
                const bool opaque = backDesc.format == gfx::kFmtX8R8G8B8;
                // The overlap is copied without scaling: a 640x480 capture of a 1280x720 back
                // buffer gets its top left 640x480 pixels.
                const unsigned w = std::min(cw, backDesc.width), h = std::min(ch, backDesc.height);
                for (unsigned y = 0; y < h; ++y) {
                    // The pitch is in bytes and may be more than the width times 4, so the row is
                    // found with a byte pointer first.
                    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) +
                                                                        size_t(y) * locked.pitch);
                    // The top byte of an X8R8G8B8 pixel has no defined value. It is set to full
                    // alpha: 0x00336699 becomes 0xFF336699.
                    for (unsigned x = 0; x < w; ++x)
                        buffer[size_t(y) * cw + x] = opaque ? (row[x] | 0xFF000000u) : row[x];
                }
            }
            system->UnlockRect();
        }
        system.reset();
        const gfx::TSurfaceDesc desc = target->GetDesc();
        if (HV_CHECK(target->LockRect(locked, 0)) && locked.bits != nullptr) {
            if (gfx::FormatBytes(desc.format) == 4) {
                const unsigned w = std::min(cw, desc.width), h = std::min(ch, desc.height);
                for (unsigned y = 0; y < h; ++y) {
                    auto* row =
                        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch);
                    std::memcpy(row, &buffer[size_t(y) * cw], size_t(w) * 4);
                }
            }
            target->UnlockRect();
        }
    }
    target.reset();
    if (renderer != nullptr) renderer->SetCaptureTexture(TImplTexturePtr());
}

// Saves the device's target and the screen's rectangles, switches to the texture and begins a
// scene. There is one set of saved values, so a pass must end before the next begins. An
// unsuitable texture gives false before anything has changed.
bool TRendererImpl::BeginRenderTarget(const TImplTexturePtr& texture) {
    TDeviceTextureInfo info;
    if (!texture || !ResolveDeviceTexture(texture.get(), &info) || !info.renderTarget || !info.texture) return false;
    gfx::TDevice* device = Device();
    if (device == nullptr) {
        DebugLog(FormatArgs("BeginRenderTarget called with no D3D device active."));
        return false;
    }
    if (!HV_CHECK(device->GetRenderTarget(0, savedTarget_)) || !savedTarget_) {
        savedTarget_.reset();
        return false;
    }
    gfx::TSurfacePtr surface;
    if (!HV_CHECK(info.texture->GetSurfaceLevel(0, surface)) || !surface) {
        savedTarget_.reset();
        return false;
    }
    const int32_t width = int32_t(texture->GetWidth()), height = int32_t(texture->GetHeight());
    // Set before any viewport goes out, so that SetViewport leaves out the letterbox offset and
    // the picture scale.
    targetPass_ = true;
    // The viewport clamp, the scissor test and the orthographic projection all work against
    // screenRect_, so it takes the target's size for the pass.
    savedScreenRect_ = screenRect_;
    screenRect_.right = width;
    screenRect_.bottom = height;
    const TRect full(0, 0, width, height);
    TRenderer* renderer = Renderer();
    savedViewport_ = viewport_;

    const int32_t multisample = TRenderer::GetDisplay().multisample;
    // Direct3D wants a depth surface at least as large as the target and with the same
    // multisampling. A target padded beyond its image, or a multisampled screen, therefore leads
    // to a depth surface made for the pass.
    if (info.deviceWidth > unsigned(width) || info.deviceHeight > unsigned(height) || multisample != 0) {
        HV_CHECK(device->GetDepthStencilSurface(savedDepth_));
        gfx::TSurfacePtr depth;
        device->CreateDepthStencilSurface(info.deviceWidth, info.deviceHeight, gfx::kFmtD16, depth);
        if (!depth) device->CreateDepthStencilSurface(info.deviceWidth, info.deviceHeight, gfx::kFmtD32, depth);
        if (depth) {
            HV_CHECK(device->SetDepthStencilSurface(depth));
        } else {
            // Nothing replaced the screen's depth surface, so there is nothing for UndoTargetPass
            // to put back.
            savedDepth_.reset();
        }
    }
    HV_CHECK(device->SetRenderTarget(0, surface));
    // Pushed once the target is the device's: the back buffer of a window
    // shrunk since the texture was made is smaller than the texture's viewport.
    if (renderer != nullptr) renderer->PushViewport(full);
    // The screen's clip rectangle is no clip of the target: the pass starts
    // unclipped, as a Direct3D device resets its scissor with the target.
    // Clip rectangles pushed during the pass apply as usual.
    HV_CHECK(device->SetScissorRect(TRect(0, 0, width, height)));
    SetRenderState(gfx::kRsScissorTestEnable, 0);
    // The front end goes first when there is one, so that its own idea of the viewport agrees with
    // the device's.
    if (renderer != nullptr) {
        renderer->SetViewport(full);
    } else {
        SetViewport(full);
    }
    surface.reset();
    if (BeginScene()) return true;
    // A pass that does not begin leaves the device as it found it.
    UndoTargetPass();
    return false;
}

// Shared by EndRenderTarget and a pass whose scene fails to begin. The flag, the surfaces and
// screenRect_ go back before the viewport and clip rectangle, which are worked out from the
// screen's offset, scale and size. The viewport must also follow the target, because Direct3D
// resets it whenever the target changes.
void TRendererImpl::UndoTargetPass() {
    targetPass_ = false;
    gfx::TDevice* device = Device();
    if (device != nullptr) {
        if (savedDepth_) HV_CHECK(device->SetDepthStencilSurface(savedDepth_));
        if (savedTarget_) HV_CHECK(device->SetRenderTarget(0, savedTarget_));
    }
    savedDepth_.reset();
    savedTarget_.reset();
    screenRect_ = savedScreenRect_;
    // Balances the PushViewport in BeginRenderTarget; without a front end the copy saved there is
    // used.
    if (TRenderer* renderer = Renderer()) {
        renderer->PopViewport();
    } else {
        SetViewport(savedViewport_);
    }
    // The screen's clip rectangle again (the pass replaced the device's).
    if (hasScissor_) SetScissor(scissor_);
}

void TRendererImpl::EndRenderTarget() {
    gfx::TDevice* device = Device();
    if (device == nullptr) {
        DebugLog(FormatArgs("EndRenderTarget called with no D3D device active."));
        return;
    }
    // Only the scene ends here: a capture copies the back buffer, which holds
    // a finished frame only at the end of a frame.
    HV_CHECK(device->EndScene());
    UndoTargetPass();
}

// Gives the surface up without making it the target again. Direct3D cannot reset a device while
// such surfaces are still held.
void TRendererImpl::ReleaseSavedTarget() { savedTarget_.reset(); }

// ---- viewports and transforms -------------------------------------------------------------------

void TRendererImpl::SetScreenSize(int32_t width, int32_t height) {
    screenRect_ = TRect(0, 0, width, height);
    // The rectangle has to change first, since SetViewport clamps to it.
    SetViewport(screenRect_);
}

// Takes game pixels, clamps them to the screen and converts them to back-buffer pixels. viewport_
// keeps the rectangle as asked, unclamped, because SetOrtho works out the hidden part from it. If
// the device refuses, the old rectangle is recorded again. Returns the device's result, or 0
// without a device.
uint32_t TRendererImpl::SetViewport(const TRect& rect) {
    gfx::TDevice* device = Device();
    if (device == nullptr) return 0;
    const TRect old = viewport_;
    viewport_ = rect;
    int ox = 0, oy = 0;
    LetterboxOffset(ox, oy);
    const int32_t w = screenRect_.right - screenRect_.left, h = screenRect_.bottom - screenRect_.top;
    int32_t x0 = std::max(rect.left, 0), y0 = std::max(rect.top, 0);
    // A corner beyond the screen moves to its last pixel, and the far edges below never fall short
    // of it. On a screen 640 wide, 700 to 800 becomes 639 to 640, one pixel wide.
    if (x0 >= w) x0 = std::max(w - 1, 0);
    if (y0 >= h) y0 = std::max(h - 1, 0);
    int32_t x1 = std::min(rect.right, w), y1 = std::min(rect.bottom, h);
    x1 = std::max(x1, x0);
    y1 = std::max(y1, y0);
    const float ps = PictureScale();
    // Sizes are differences of converted edges, so adjoining viewports meet. With offset 80 and
    // scale 1.5, the span 0 to 101 gives X = 80 and W = 232 - 80 = 152.
    int64_t X = ToBackBuffer(ox, x0, ps), Y = ToBackBuffer(oy, y0, ps);
    int64_t W = ToBackBuffer(ox, x1, ps) - X, H = ToBackBuffer(oy, y1, ps) - Y;
    if (TRenderer::GetDisplay().embedded) {
        const float s = TRenderer::GetDisplay().viewportScale;
        X = int64_t(float(X) * s + 0.5f);
        Y = int64_t(float(Y) * s + 0.5f);
        W = int64_t(float(W) * s + 0.5f);
        H = int64_t(float(H) * s + 0.5f);
        if (s != 0.0f) {
            uint32_t bw = 0, bh = 0;
            device->GetBackBufferSize(bw, bh);
            // Compares the far edge before scaling with the back buffer and cuts the size to fit.
            // With s = 0.5, bw = 800, X = 100 and W = 400, the edge is 500 / 0.5 = 1000, so W
            // becomes 400 - 100 = 300.
            if (float(bw) < float(X + W) / s) W = int64_t(s * float(bw) + 0.5f) - X;
            if (float(bh) < float(Y + H) / s) H = int64_t(s * float(bh) + 0.5f) - Y;
        }
    }
    if (DrawingToScreen()) {
        // A window shrunk below the picture has its smaller back buffer before
        // the display's scale follows: the viewport keeps inside it.
        uint32_t bw = 0, bh = 0;
        device->GetBackBufferSize(bw, bh);
        X = std::clamp<int64_t>(X, 0, bw);
        Y = std::clamp<int64_t>(Y, 0, bh);
        W = std::min<int64_t>(W, int64_t(bw) - X);
        H = std::min<int64_t>(H, int64_t(bh) - Y);
    }
    gfx::TViewport vp;
    // Negative values are cut to 0 before the unsigned cast, which would turn -1 into 4294967295.
    vp.x = uint32_t(std::max<int64_t>(X, 0));
    vp.y = uint32_t(std::max<int64_t>(Y, 0));
    vp.width = uint32_t(std::max<int64_t>(W, 0));
    vp.height = uint32_t(std::max<int64_t>(H, 0));
    vp.minZ = 0.0f;
    vp.maxZ = 1.0f;
    const int32_t result = device->SetViewport(vp);
    if (DevFailed(result)) {
        LogDxError(result, __LINE__);
        viewport_ = old;
    }
    return uint32_t(result);
}

void TRendererImpl::SetScissor(const TRect& rect) {
    // Recorded even without a device, so that UndoTargetPass has a rectangle to send again.
    scissor_ = rect;
    hasScissor_ = true;
    gfx::TDevice* device = Device();
    if (device == nullptr) return;
    int ox = 0, oy = 0;
    LetterboxOffset(ox, oy);
    const float ps = PictureScale();
    HV_CHECK(device->SetScissorRect(
        TRect(int32_t(ToBackBuffer(ox, rect.left, ps)), int32_t(ToBackBuffer(oy, rect.top, ps)),
              int32_t(ToBackBuffer(ox, rect.right, ps)), int32_t(ToBackBuffer(oy, rect.bottom, ps)))));
    // Compared in game pixels. A rectangle that cuts nothing off on any side switches the test
    // off.
    const bool inside = rect.left > screenRect_.left || rect.top > screenRect_.top || rect.right < screenRect_.right ||
                        rect.bottom < screenRect_.bottom;
    SetRenderState(gfx::kRsScissorTestEnable, inside ? 1 : 0);
}

// Direct3D limits a clear to the viewport, so the viewport is set to the whole picture and then
// put back. This goes past SetViewport, and viewport_ does not change.
void TRendererImpl::ClearDepth(float z) {
    gfx::TDevice* device = Device();
    if (device == nullptr) return;
    gfx::TViewport kept;
    device->GetViewport(kept);
    // The whole picture, where it lies in the back buffer.
    int ox = 0, oy = 0;
    LetterboxOffset(ox, oy);
    const float ps = PictureScale();
    gfx::TViewport full;
    full.x = uint32_t(std::max(ox, 0));
    full.y = uint32_t(std::max(oy, 0));
    // The offset goes in and comes out again, so that the edge is rounded as in SetViewport.
    full.width = uint32_t(std::max<int64_t>(ToBackBuffer(ox, screenRect_.right - screenRect_.left, ps) - ox, 0));
    full.height = uint32_t(std::max<int64_t>(ToBackBuffer(oy, screenRect_.bottom - screenRect_.top, ps) - oy, 0));
    full.minZ = kept.minZ;
    full.maxZ = kept.maxZ;
    HV_CHECK(device->SetViewport(full));
    HV_CHECK(device->Clear(0, nullptr, gfx::kClearZBuffer, 0, z, 0));
    HV_CHECK(device->SetViewport(kept));
}

// One unit is one game pixel, counted from the viewport's corner. SetViewport cuts off what lies
// outside the screen, so the projection is cut alike to keep the scale. On a screen 0 to 640, a
// viewport from -50 to 200 gives l = 50 and r = 250: 200 units across the 200 visible pixels.
void TRendererImpl::SetOrtho(float zNear, float zFar) {
    const TRect& v = viewport_;
    const TRect& s = screenRect_;
    const float l = v.left < s.left ? float(s.left - v.left) : 0.0f;
    const float t = v.top < s.top ? float(s.top - v.top) : 0.0f;
    const float r = v.right > s.right ? float(s.right - v.left) : float(v.right - v.left);
    const float b = v.bottom > s.bottom ? float(s.bottom - v.top) : float(v.bottom - v.top);
    TMat4 m;
    // Direct3D 9 puts pixel centres at whole coordinates; the half-pixel shift lines texels up
    // with pixels.
    m.SetOrthographic(l + 0.5f, r + 0.5f, b + 0.5f, t + 0.5f, zNear, zFar);
    SetProjectionTransform(m);
}

void TRendererImpl::SetWorldTransform(const TMat4& m) {
    if (gfx::TDevice* d = Device()) HV_CHECK(d->SetTransform(gfx::kTransformWorld, m));
}
void TRendererImpl::SetViewTransform(const TMat4& m) {
    if (gfx::TDevice* d = Device()) HV_CHECK(d->SetTransform(gfx::kTransformView, m));
}
void TRendererImpl::SetProjectionTransform(const TMat4& m) {
    if (gfx::TDevice* d = Device()) HV_CHECK(d->SetTransform(gfx::kTransformProjection, m));
}
// Leaves *out untouched without a device, so callers should fill it first, as FillRect does with
// identity matrices.
void TRendererImpl::GetWorldTransform(TMat4* out) const {
    if (gfx::TDevice* d = Device(); d != nullptr && out != nullptr) d->GetTransform(gfx::kTransformWorld, *out);
}
void TRendererImpl::GetViewTransform(TMat4* out) const {
    if (gfx::TDevice* d = Device(); d != nullptr && out != nullptr) d->GetTransform(gfx::kTransformView, *out);
}
void TRendererImpl::GetProjectionTransform(TMat4* out) const {
    if (gfx::TDevice* d = Device(); d != nullptr && out != nullptr) d->GetTransform(gfx::kTransformProjection, *out);
}

// ---- device life cycle ----------------------------------------------------------------------------

void TRendererImpl::PauseLoader() {
    TLoader* loader = TLoader::Instance();
    // A loader that is already paused is not claimed: loaderPaused_ stays false, and OnDeviceEvent
    // will not resume it.
    if (loader == nullptr || loader->IsPaused()) return;
    loader->Pause();
    loaderPaused_ = true;
}

// Resumes the loader whoever paused it, so callers test and clear loaderPaused_ first.
void TRendererImpl::ResumeLoader() {
    if (TLoader* loader = TLoader::Instance(); loader != nullptr && loader->IsPaused()) loader->Resume();
}

// Event 1 follows a reset and makes the device usable again; 2, 3 and 4 let go of device objects.
// Some steps depend on the event before, which is why lastEvent_ is kept.
void TRendererImpl::OnDeviceEvent(int event) {
    const uint32_t previous = lastEvent_;
    if (event == 1 && loaderPaused_) {
        loaderPaused_ = false;
        ResumeLoader();
    }
    // Only marks the cube map as due; GetNormalisationCubeMap builds it on first use.
    if (event == 0 && previous == 1 && !cubeMap_) cubeMapDue_ = true;
    // The pause lasts until event 1 or the destructor; a repeated 4 does not pause again.
    if (event == 4 && previous != 4 && !loaderPaused_) PauseLoader();
    lastEvent_ = uint32_t(event);
    if (event == 1) {
        SetViewport(TRect(0, 0, screenRect_.right - screenRect_.left, screenRect_.bottom - screenRect_.top));
        if (gfx::TDevice* device = Device()) {
            // Starts with the lights off; ApplyStates then sends each pending one again, since the
            // applied list is emptied below.
            for (size_t i = 0; i < pending_.lights.size(); ++i) HV_CHECK(device->LightEnable(uint32_t(i), false));
        }
        // A reset returns the device to its default states, so neither the record nor the caches
        // may claim that a value is already set.
        applied_.MakeFresh();
        FillCaches();
        // The reset brings the device back: drawing may go on.
        lost_ = false;
    }
    if (event == 2 || event == 3 || event == 4) {
        ReleaseSavedTarget();
        // The cube map can stay through event 2, because textures in the managed pool survive a
        // Direct3D reset.
        if (event != 2) {
            cubeMap_.reset();
            cubeMapDue_ = false;
        }
    }
}

// Returns a reference to the member, which may be null. The due flag is cleared before the
// attempt, so a failed build is not retried on each draw but waits for the events to ask again.
const std::shared_ptr<gfx::TDeviceTexture>& TRendererImpl::GetNormalisationCubeMap() {
    if (cubeMapDue_) {
        cubeMapDue_ = false;
        if (!cubeMap_) CreateCubeMap();
    }
    return cubeMap_;
}

// The unit vector through each texel of a Direct3D cube face, each component
// stored as 127 * (d + 1).
static uint32_t CubeTexel(uint32_t face, uint32_t x, uint32_t y, uint32_t edge) {
    // Maps the texel's centre into -1 to 1: with an edge of 128, x = 0 gives 1 / 128 - 1 =
    // -0.9921875 and x = 127 gives 0.9921875.
    const float s = 2.0f * (float(x) + 0.5f) / float(edge) - 1.0f;
    const float t = 2.0f * (float(y) + 0.5f) / float(edge) - 1.0f;
    float v[3];
    // The face's own axis is fixed at 1 or -1, and s and t run along the other two in the
    // directions Direct3D lays out for that face.
    switch (face) {
        case gfx::kFacePosX:
            v[0] = 1;
            v[1] = -t;
            v[2] = -s;
            break;
        case gfx::kFaceNegX:
            v[0] = -1;
            v[1] = -t;
            v[2] = s;
            break;
        case gfx::kFacePosY:
            v[0] = s;
            v[1] = 1;
            v[2] = t;
            break;
        case gfx::kFaceNegY:
            v[0] = s;
            v[1] = -1;
            v[2] = -t;
            break;
        case gfx::kFacePosZ:
            v[0] = s;
            v[1] = -t;
            v[2] = 1;
            break;
        default:
            v[0] = -s;
            v[1] = -t;
            v[2] = -1;
            break;
    }
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Dividing by len makes the vector a unit one. A component of -1 is stored as 0, 0 as 127 and
    // 1 as 254.
    auto byte = [len](float d) { return uint32_t(std::lround(127.0f * (d / len + 1.0f))); };
    return 0xFF000000u | (byte(v[0]) << 16) | (byte(v[1]) << 8) | byte(v[2]);
}

// The edge must equal kEdge in CreateCubeMap, or the result would not match the map's texels.
uint32_t NormalisationCubeTexel(uint32_t face, uint32_t x, uint32_t y) { return CubeTexel(face, x, y, 128); }

void TRendererImpl::CreateCubeMap() {
    gfx::TDevice* device = Device();
    if (device == nullptr) return;
    constexpr uint32_t kEdge = 128;
    const uint32_t format = gOpaqueFormat != 0 ? gOpaqueFormat : uint32_t(gfx::kFmtX8R8G8B8);
    gfx::TTexturePtr cube;
    if (!HV_CHECK(device->CreateCubeTexture(kEdge, 1, 0, format, gfx::kPoolManaged, cube)) || !cube) return;
    for (uint32_t face = 0; face < 6; ++face) {
        gfx::TLockedRect locked;
        // A face that cannot be locked is passed over, and the others are still filled.
        if (!HV_CHECK(cube->LockFace(face, 0, locked, 0)) || locked.bits == nullptr) continue;
        for (uint32_t y = 0; y < kEdge; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch);
            for (uint32_t x = 0; x < kEdge; ++x) row[x] = CubeTexel(face, x, y, kEdge);
        }
        cube->UnlockFace(face, 0);
    }
    cubeMap_ = cube;
}

// ---- cursor ---------------------------------------------------------------------------------------------

void TRendererImpl::SetCursorTexture(const TImplTexturePtr& texture, int32_t hotX, int32_t hotY) {
    if (!texture) return;
    // Has to come before the lookup, which loads nothing itself.
    texture->EnsureLoaded();
    TDeviceTextureInfo info;
    ResolveDeviceTexture(texture.get(), &info);
    gfx::TDevice* device = Device();
    if (!info.texture || device == nullptr) {
        DebugLog(FormatArgs("ERROR setting cursor: Cursor surface null."));
        return;
    }
    gfx::TSurfacePtr surface;
    const int32_t result = info.texture->GetSurfaceLevel(0, surface);
    if (DevFailed(result) || !surface) {
        DebugLog(FormatArgs("ERROR setting cursor: GetSurfaceLevel failed."));
        LogDxError(result, __LINE__);
        return;
    }
    const int32_t set = device->SetCursorProperties(uint32_t(hotX), uint32_t(hotY), surface);
    // Logged once per object, and kept away from HV_CHECK so that it is not noted as a device
    // failure.
    if (set == kDevErrNotAvailable) {
        // A display without cursors (a headless driver): nothing is wrong with the device.
        if (!cursorUnavailableLogged_)
            DebugLog(FormatArgs("This display has no cursor images: the pointer is not drawn."));
        cursorUnavailableLogged_ = true;
        return;
    }
    HV_CHECK(set);
}

// The reverse of ToBackBuffer: takes off the window's origin and the letterbox offset, then
// divides by the scale. Rounding down keeps points beside the picture outside it: with offset 80
// and scale 2, client x 79 gives floor(-0.5) = -1, where a plain cast would give 0. Without a
// backend the position is 0, 0.
void TRendererImpl::GetCursorPos(int32_t* x, int32_t* y) const {
    int cx = 0, cy = 0;
    if (sys::TSysBackend* backend = TRenderer::GetDisplay().backend) {
        int sx = 0, sy = 0, ox = 0, oy = 0;
        backend->GetCursorPos(sx, sy);
        backend->GetClientOrigin(ox, oy);
        int lx = 0, ly = 0;
        LetterboxOffset(lx, ly);
        const float ps = PictureScale();
        cx = int(std::floor(float(sx - ox - lx) / ps));
        cy = int(std::floor(float(sy - oy - ly) / ps));
    }
    if (x != nullptr) *x = cx;
    if (y != nullptr) *y = cy;
}

void TRendererImpl::SetCursorPos(int32_t x, int32_t y, int32_t* outX, int32_t* outY) {
    // An x of -1 asks for the position without moving the pointer.
    if (x != -1) {
        if (gfx::TDevice* device = Device()) device->SetCursorPosition(x, y);
    }
    GetCursorPos(outX, outY);
}

// ---- statistics and parameters --------------------------------------------------------------------------

void TRendererImpl::StartResourceStats(bool on) {
    // The device layer keeps no resource-manager statistics.
    if (on) {
        DebugLog(FormatArgs(
            "Error creating D3DQUERYTYPE_RESOURCEMANAGER query: This requires that you're running the debug DX libs."));
    }
}

void TRendererImpl::DumpResourceStats() {}

// Stores nothing: the one key it knows writes a log line, so GetParameter does not return what was
// set here.
void TRendererImpl::SetParameter(const TString& key, const TString& value) {
    if (key == TString("failure")) DebugLog(FormatArgs("DirectX Failure: %s", value));
}

// For "gfxnull", a configured shutdown gives the same answer as having no device. Other keys give
// an empty string.
TString TRendererImpl::GetParameter(const TString& key) const {
    if (key == TString("gfxnull")) {
        if (Device() == nullptr) return TString("1");
        return GetConfig(TString(configkey::kShutdown)) == TString("1") ? TString("1") : TString("0");
    }
    return TString();
}

}  // namespace CV50
