#pragma once
// The engine's graphics device: a small Direct3D-9-shaped interface (the
// renderer's state caches index render, texture-stage and sampler states by
// their Direct3D numbers) with two backends:
//   - OpenGL 2.1 compatibility over the current SDL2 GL context (the program);
//   - a recording backend without GL that logs every call (tests).
// Results are TDeviceResult codes (engine/foundation/dxerror.h).
//
// Conventions every backend keeps, so callers can be written for Direct3D:
//   - pixel centres on whole coordinates; viewport and scissor rectangles with
//     y growing downward from the top-left of the current target;
//   - clip-space depth 0..w, the viewport's MinZ..MaxZ depth range;
//   - colours packed 0xAARRGGBB (bytes blue, green, red, alpha in memory);
//   - texture and surface rows top down (row 0 is the top of the image), also
//     when a render target or the back buffer is read back;
//   - a texture stage whose operation reads the texture while no texture is
//     bound on it passes the current value through.
//
// Threads: CreateTexture, CreateCubeTexture, LockRect and UnlockRect of
// managed, system-memory and scratch textures may run on any thread (under the
// renderer mutex); their GL objects are made and filled only on the thread that
// created the device, when a texture is first bound or drawn with. Everything
// else belongs to that thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/dxerror.h"
#include "engine/foundation/mathtypes.h"

namespace CV50::gfx {

// ---- Direct3D numbering --------------------------------------------------

enum TRenderStateType : uint32_t {
    kRsZEnable = 7,
    kRsFillMode = 8,
    kRsShadeMode = 9,
    kRsZWriteEnable = 14,
    kRsAlphaTestEnable = 15,
    kRsSrcBlend = 19,
    kRsDestBlend = 20,
    kRsCullMode = 22,
    kRsZFunc = 23,
    kRsAlphaRef = 24,
    kRsAlphaFunc = 25,
    kRsAlphaBlendEnable = 27,
    kRsSpecularEnable = 29,
    kRsTextureFactor = 60,
    kRsClipping = 136,
    kRsLighting = 137,
    kRsAmbient = 139,
    kRsNormalizeNormals = 143,
    kRsColorWriteEnable = 168,
    kRsBlendOp = 171,
    kRsScissorTestEnable = 174,
    kRsAntialiasedLineEnable = 176,
    kRsSeparateAlphaBlendEnable = 206,
    kRsSrcBlendAlpha = 207,
    kRsDestBlendAlpha = 208,
    kRsBlendOpAlpha = 209,
};
inline constexpr uint32_t kRenderStateCount = 256;

enum TFillMode : uint32_t { kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3 };
enum TShadeMode : uint32_t { kShadeFlat = 1, kShadeGouraud = 2 };
enum TCullMode : uint32_t { kCullNone = 1, kCullCW = 2, kCullCCW = 3 };
enum TCmpFunc : uint32_t {
    kCmpNever = 1,
    kCmpLess = 2,
    kCmpEqual = 3,
    kCmpLessEqual = 4,
    kCmpGreater = 5,
    kCmpNotEqual = 6,
    kCmpGreaterEqual = 7,
    kCmpAlways = 8,
};
enum TBlend : uint32_t {
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendSrcColor = 3,
    kBlendInvSrcColor = 4,
    kBlendSrcAlpha = 5,
    kBlendInvSrcAlpha = 6,
    kBlendDestAlpha = 7,
    kBlendInvDestAlpha = 8,
    kBlendDestColor = 9,
    kBlendInvDestColor = 10,
    kBlendSrcAlphaSat = 11,
};
enum TBlendOp : uint32_t {
    kBlendOpAdd = 1,
    kBlendOpSubtract = 2,
    kBlendOpRevSubtract = 3,
    kBlendOpMin = 4,
    kBlendOpMax = 5
};
enum TColorWriteBits : uint32_t { kWriteRed = 1, kWriteGreen = 2, kWriteBlue = 4, kWriteAlpha = 8 };

enum TTextureStageStateType : uint32_t {
    kTssColorOp = 1,
    kTssColorArg1 = 2,
    kTssColorArg2 = 3,
    kTssAlphaOp = 4,
    kTssAlphaArg1 = 5,
    kTssAlphaArg2 = 6,
    kTssTexCoordIndex = 11,
};
enum TTextureOp : uint32_t {
    kTopDisable = 1,
    kTopSelectArg1 = 2,
    kTopSelectArg2 = 3,
    kTopModulate = 4,
    kTopModulate2x = 5,
    kTopModulate4x = 6,
    kTopAdd = 7,
    kTopAddSigned = 8,
    kTopSubtract = 10,
};
enum TTextureArg : uint32_t {
    kTaDiffuse = 0,
    kTaCurrent = 1,
    kTaTexture = 2,
    kTaTFactor = 3,
    kTaComplement = 0x10,
    kTaAlphaReplicate = 0x20,  // modifier bits
};

enum TSamplerStateType : uint32_t {
    kSampAddressU = 1,
    kSampAddressV = 2,
    kSampAddressW = 3,
    kSampMagFilter = 5,
    kSampMinFilter = 6,
    kSampMipFilter = 7,
};
enum TTextureAddress : uint32_t { kAddressWrap = 1, kAddressMirror = 2, kAddressClamp = 3 };
enum TTextureFilter : uint32_t { kFilterNone = 0, kFilterPoint = 1, kFilterLinear = 2 };

// Stages and samplers 0..7 exist; the fixed-function path combines stage 0
// (and further stages whose colour operation is not kTopDisable).
inline constexpr uint32_t kMaxStages = 8;

enum TTransformType : uint32_t { kTransformView = 2, kTransformProjection = 3, kTransformWorld = 256 };

enum TPrimitiveType : uint32_t {
    kPrimPointList = 1,
    kPrimLineList = 2,
    kPrimLineStrip = 3,
    kPrimTriangleList = 4,
    kPrimTriangleStrip = 5,
    kPrimTriangleFan = 6,
};

// Vertex formats (flexible vertex format bits). Only these three are drawn.
enum TVertexFormat : uint32_t {
    kFvfNormalTex = 0x112,   // float3 position, float3 normal, float2 uv; 32 bytes
    kFvfColorTex = 0x142,    // float3 position, 0xAARRGGBB colour, float2 uv; 24 bytes
    kFvfRhwColorTex = 0x144  // float4 screen position x, y, z, rhw, colour, float2 uv; 28 bytes
};
// Bytes per vertex of a format; 0 for any other format.
uint32_t VertexStride(uint32_t fvf);
// Primitives for a vertex (or index) count, as Direct3D counts them.
uint32_t PrimitiveCount(uint32_t primitive, uint32_t count);
// Vertices (or indices) that a primitive count of a primitive type uses.
uint32_t VertexCountFor(uint32_t primitive, uint32_t primitiveCount);

enum TClearFlags : uint32_t { kClearTarget = 1, kClearZBuffer = 2, kClearStencil = 4 };

enum TFormat : uint32_t {
    kFmtUnknown = 0,
    kFmtR8G8B8 = 20,
    kFmtA8R8G8B8 = 21,
    kFmtX8R8G8B8 = 22,
    kFmtR5G6B5 = 23,
    kFmtX1R5G5B5 = 24,
    kFmtA1R5G5B5 = 25,
    kFmtA4R4G4B4 = 26,
    kFmtA8R3G3B2 = 29,
    kFmtX4R4G4B4 = 30,
    kFmtA2B10G10R10 = 31,
    kFmtA8B8G8R8 = 32,
    kFmtX8B8G8R8 = 33,
    kFmtA2R10G10B10 = 35,
    kFmtD32 = 71,
    kFmtD24S8 = 75,
    kFmtD24X8 = 77,
    kFmtD16 = 80,
};
// Bytes per texel of a colour format the backends store; 0 for others.
uint32_t FormatBytes(uint32_t format);

enum TUsage : uint32_t {
    kUsageRenderTarget = 0x1,
    kUsageDepthStencil = 0x2,
    kUsageDynamic = 0x200,
    kUsageAutoGenMipMap = 0x400,
};
enum TPool : uint32_t { kPoolDefault = 0, kPoolManaged = 1, kPoolSystemMem = 2, kPoolScratch = 3 };
enum TLockFlags : uint32_t { kLockReadOnly = 0x10, kLockDiscard = 0x2000 };
enum TResourceType : uint32_t { kRTypeSurface = 1, kRTypeTexture = 3, kRTypeCubeTexture = 5 };
enum TCubeFace : uint32_t {
    kFacePosX = 0,
    kFaceNegX = 1,
    kFacePosY = 2,
    kFaceNegY = 3,
    kFacePosZ = 4,
    kFaceNegZ = 5,
};

enum TLightType : uint32_t { kLightPoint = 1, kLightSpot = 2, kLightDirectional = 3 };

// The one shader program: toon shading. Vertex input is kFvfNormalTex.
// Vertex constants: c0..c3 transposed world-view-projection, c4..c6 the
// normal transform (rows), c7 and c8 two light directions. Pixel constants:
// c2 material colour, c3 light colour. Samplers: stage 0 the normalisation
// cube map, stage 2 the ramp texture, stage 3 the texture.
enum TShaderProgram : uint32_t { kShaderNone = 0, kShaderToon = 1 };
inline constexpr uint32_t kVertexConstantCount = 16;
inline constexpr uint32_t kPixelConstantCount = 8;

// ---- records -------------------------------------------------------------

struct TViewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
    bool operator==(const TViewport&) const = default;
};

struct TDeviceLight {
    uint32_t type = kLightDirectional;
    TColor diffuse, specular, ambient;
    TVec3 position, direction;
    float range = 0, falloff = 0, attenuation0 = 0, attenuation1 = 0, attenuation2 = 0, theta = 0, phi = 0;
    bool operator==(const TDeviceLight&) const = default;
};

struct TDeviceMaterial {
    TColor diffuse, ambient, specular, emissive;
    float power = 0.0f;
    bool operator==(const TDeviceMaterial&) const = default;
};

struct TSurfaceDesc {
    uint32_t format = kFmtUnknown;
    uint32_t usage = 0;
    uint32_t pool = kPoolDefault;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct TLockedRect {
    int32_t pitch = 0;  // bytes per row
    void* bits = nullptr;
};

struct TGfxCaps {
    uint32_t maxTextureWidth = 4096;
    uint32_t maxTextureHeight = 4096;
    bool pow2Textures = false;    // texture sides must be powers of two
    bool squareTextures = false;  // texture sides must be equal
    uint32_t maxActiveLights = 8;
    uint32_t maxPrimitiveCount = 0xFFFFF;
    uint32_t maxVertexIndex = 0xFFFF;
    uint32_t maxTextureStages = 8;
    uint32_t vertexShaderVersion = 0x0101;  // major << 8 | minor
    uint32_t pixelShaderVersion = 0x0104;
    bool alphaTestGreaterEqual = true;  // alpha test with the greater-or-equal comparison
    bool postShaderBlending = true;     // blending of the texture formats after the pixel stage
    bool wrapAndMipmap = true;          // wrap addressing together with mipmaps
    bool dynamicTextures = true;
};

// ---- resources -------------------------------------------------------------

// A texture level or cube face, the back buffer, a depth surface or a
// system-memory plain surface. Held by shared pointer; releasing the last
// pointer frees it.
class TDeviceSurface {
public:
    virtual ~TDeviceSurface() = default;
    virtual TSurfaceDesc GetDesc() const = 0;
    // System-memory surfaces and texture levels that their texture can lock.
    virtual TDeviceResult LockRect(TLockedRect& out, uint32_t flags) = 0;
    virtual TDeviceResult UnlockRect() = 0;
};

// A 2D or cube texture. Only level 0 (of each face) is locked; a mipmapped
// texture regenerates its other levels when it is next bound.
class TDeviceTexture {
public:
    virtual ~TDeviceTexture() = default;
    virtual bool IsCube() const = 0;
    virtual uint32_t GetLevelCount() const = 0;
    virtual TDeviceResult GetLevelDesc(uint32_t level, TSurfaceDesc& out) const = 0;
    // 2D textures. Render targets and default-pool textures without kUsageDynamic
    // cannot be locked (kDevErrInvalidCall).
    virtual TDeviceResult LockRect(uint32_t level, TLockedRect& out, uint32_t flags) = 0;
    virtual TDeviceResult UnlockRect(uint32_t level) = 0;
    // Cube textures.
    virtual TDeviceResult LockFace(uint32_t face, uint32_t level, TLockedRect& out, uint32_t flags) = 0;
    virtual TDeviceResult UnlockFace(uint32_t face, uint32_t level) = 0;
    // Level 0 (of a face for cube textures) as a surface.
    virtual TDeviceResult GetSurfaceLevel(uint32_t level, std::shared_ptr<TDeviceSurface>& out) = 0;
    // Asks the device to make the texture resident (GL: upload now when on the
    // device thread).
    virtual void PreLoad() = 0;
};

using TSurfacePtr = std::shared_ptr<TDeviceSurface>;
using TTexturePtr = std::shared_ptr<TDeviceTexture>;

// ---- the device ------------------------------------------------------------

class TDevice {
public:
    virtual ~TDevice() = default;
    virtual const char* BackendName() const = 0;

    // Capabilities and format checks.
    virtual const TGfxCaps& GetCaps() const = 0;
    // kDevOk when the format is supported for the usage and resource type,
    // kDevErrNotAvailable otherwise.
    virtual TDeviceResult CheckDeviceFormat(uint32_t usage, uint32_t resourceType, uint32_t format) const = 0;

    // Device life cycle. kDevOk, kDevErrDeviceLost (lost, cannot reset yet) or
    // kDevErrDeviceNotReset (lost, Reset may be called).
    virtual TDeviceResult TestCooperativeLevel() = 0;
    // Rebuilds the device for a back buffer of the given size. Default-pool
    // resources do not survive a loss; managed ones are restored.
    virtual TDeviceResult Reset(uint32_t backBufferWidth, uint32_t backBufferHeight) = 0;
    virtual void GetBackBufferSize(uint32_t& width, uint32_t& height) const = 0;

    // Scenes.
    virtual TDeviceResult BeginScene() = 0;
    virtual TDeviceResult EndScene() = 0;
    virtual TDeviceResult Present() = 0;
    // Clears the current viewport (rects: further limited to these rectangles
    // of the target, may be null) of the render target, depth buffer or both.
    virtual TDeviceResult Clear(uint32_t rectCount, const TRect* rects, uint32_t flags, uint32_t color, float z,
                                uint32_t stencil) = 0;

    // Viewport, scissor, transforms.
    virtual TDeviceResult SetViewport(const TViewport& viewport) = 0;
    virtual TDeviceResult GetViewport(TViewport& out) const = 0;
    virtual TDeviceResult SetScissorRect(const TRect& rect) = 0;
    virtual TDeviceResult GetScissorRect(TRect& out) const = 0;
    virtual TDeviceResult SetTransform(uint32_t type, const TMat4& matrix) = 0;
    virtual TDeviceResult GetTransform(uint32_t type, TMat4& out) const = 0;

    // States.
    virtual TDeviceResult SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual TDeviceResult GetRenderState(uint32_t state, uint32_t& out) const = 0;
    virtual TDeviceResult SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    virtual TDeviceResult GetTextureStageState(uint32_t stage, uint32_t type, uint32_t& out) const = 0;
    virtual TDeviceResult SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) = 0;
    virtual TDeviceResult GetSamplerState(uint32_t sampler, uint32_t type, uint32_t& out) const = 0;
    virtual TDeviceResult SetTexture(uint32_t stage, const TTexturePtr& texture) = 0;
    virtual TTexturePtr GetTexture(uint32_t stage) const = 0;

    // Lights (index below GetCaps().maxActiveLights, else kDevErrInvalidCall) and material.
    virtual TDeviceResult SetLight(uint32_t index, const TDeviceLight& light) = 0;
    virtual TDeviceResult LightEnable(uint32_t index, bool enable) = 0;
    virtual TDeviceResult SetMaterial(const TDeviceMaterial& material) = 0;

    // Vertex format and the shader program.
    virtual TDeviceResult SetFVF(uint32_t fvf) = 0;
    virtual TDeviceResult SetShaderProgram(uint32_t program) = 0;
    virtual TDeviceResult SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4) = 0;
    virtual TDeviceResult SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count4) = 0;

    // Draws from user memory with the current vertex format.
    virtual TDeviceResult DrawPrimitiveUP(uint32_t primitive, uint32_t primitiveCount, const void* vertices,
                                          uint32_t stride) = 0;
    virtual TDeviceResult DrawIndexedPrimitiveUP(uint32_t primitive, uint32_t minVertexIndex, uint32_t vertexCount,
                                                 uint32_t primitiveCount, const uint16_t* indices, const void* vertices,
                                                 uint32_t stride) = 0;

    // Resources. levels 0 = a full chain (reported as 1 with kUsageAutoGenMipMap).
    virtual TDeviceResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                        uint32_t format, uint32_t pool, TTexturePtr& out) = 0;
    virtual TDeviceResult CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                            uint32_t pool, TTexturePtr& out) = 0;
    virtual TDeviceResult CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                                    TSurfacePtr& out) = 0;
    virtual TDeviceResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                                      TSurfacePtr& out) = 0;

    // Targets. Render target 0 only. A render-target texture's level 0 or the
    // back buffer; depth: the back buffer's own depth surface (as returned by
    // GetDepthStencilSurface before any change) or one made above. While a
    // texture is the target and the back buffer's depth surface is set, the
    // target uses a depth buffer of its own.
    virtual TDeviceResult GetRenderTarget(uint32_t index, TSurfacePtr& out) = 0;
    virtual TDeviceResult SetRenderTarget(uint32_t index, const TSurfacePtr& surface) = 0;
    virtual TDeviceResult GetDepthStencilSurface(TSurfacePtr& out) = 0;
    virtual TDeviceResult SetDepthStencilSurface(const TSurfacePtr& surface) = 0;
    virtual TDeviceResult GetBackBuffer(TSurfacePtr& out) = 0;
    // Reads a render target (or the back buffer) into a system-memory surface of
    // the same size and format; row 0 is the top.
    virtual TDeviceResult GetRenderTargetData(const TSurfacePtr& renderTarget, const TSurfacePtr& destination) = 0;

    // Hardware cursor from a 32-bit surface (A8R8G8B8 or X8R8G8B8).
    virtual TDeviceResult SetCursorProperties(uint32_t hotX, uint32_t hotY, const TSurfacePtr& image) = 0;
    virtual void SetCursorPosition(int x, int y) = 0;
};

// ---- backends ----------------------------------------------------------------

struct TGlDeviceParams {
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    // Entry points of GL 2.x and extensions; null: SDL_GL_GetProcAddress.
    void* (*getProcAddress)(const char* name) = nullptr;
    // Present (e.g. the platform's buffer swap); null: Present does nothing.
    std::function<void()> present;
    // Cursor image: engine pixels (bytes blue, green, red, alpha), rows top down.
    // kDevOk, kDevErrNotAvailable (a display without cursors) or kDevErrFail.
    std::function<TDeviceResult(const uint8_t* bgra, int width, int height, int hotX, int hotY)> setCursorImage;
    std::function<void(int x, int y)> setCursorPos;
};

// A device over the GL context current on this thread (OpenGL 2.1 or later,
// compatibility profile, with framebuffer objects). Null, with a log line,
// when there is no context or it lacks what the device needs.
std::unique_ptr<TDevice> CreateGlDevice(const TGlDeviceParams& params);

// Test hook of the GL backend: loses the device as Direct3D would, with real
// destruction of every GL object (textures, framebuffers, renderbuffers, the
// program). Until Reset, BeginScene and TestCooperativeLevel report the loss.
// False when the device is not a GL device.
bool SimulateDeviceLoss(TDevice* device);

// One recorded call of the recording backend: its name (the method's name) and
// its integer arguments in order (floats by their bit patterns, pointers as
// 0 or 1 whether given).
struct TRecordedCall {
    std::string name;
    std::vector<uint64_t> args;
    // Kept for draws only when asked (KeepDrawnVertices): the vertices as the
    // device reads them (an indexed draw's in index order) and which texture
    // was at stage 0 (a number per texture object, 0 for none).
    std::vector<uint8_t> vertices;
    uint64_t texture = 0;
};

class TRecordingDevice : public TDevice {
public:
    // A whole run records millions of calls: by default the oldest go once
    // kKeptCalls more have come (at least the last kKeptCalls stay).
    static constexpr size_t kKeptCalls = 65536;
    // The recorded calls since construction or ClearCalls, within the kept span.
    virtual const std::vector<TRecordedCall>& Calls() const = 0;
    virtual void ClearCalls() = 0;
    // Keeps at least the last count calls; 0 keeps every call (for a test
    // that reads a long run whole).
    virtual void KeepCalls(size_t count) = 0;
    // Draws carry their vertices and texture (for tests that compare what was drawn).
    virtual void KeepDrawnVertices(bool keep) = 0;
    virtual size_t CountCalls(const std::string& name) const = 0;
    // Capabilities and supported formats are settable; all formats of the GL
    // backend are supported at start.
    virtual void SetCaps(const TGfxCaps& caps) = 0;
    virtual void SetFormatSupported(uint32_t format, uint32_t usage, bool supported) = 0;
    // The next call of that name fails with result (once).
    virtual void FailNext(const std::string& name, TDeviceResult result) = 0;
    // Loses the device: BeginScene answers kDevErrDeviceLost and
    // TestCooperativeLevel kDevErrDeviceNotReset until Reset.
    virtual void SimulateLoss() = 0;
};

std::unique_ptr<TRecordingDevice> CreateRecordingDevice(uint32_t backBufferWidth = 1024,
                                                        uint32_t backBufferHeight = 768);

// The device the platform made for the main window; null when there is none.
// Set by the platform layer (or tests); read by the renderer and the textures.
TDevice* GetDevice();
void SetDevice(TDevice* device);

}  // namespace CV50::gfx
