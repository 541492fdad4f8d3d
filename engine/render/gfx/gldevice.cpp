// The OpenGL 2.1 (compatibility) backend. Direct3D conventions are kept here:
// the half-pixel shift, clip-space depth 0..w, and row 0 at the top. The back
// buffer is drawn upright (GL's y axis points up, so the projection keeps y and
// the viewport is mirrored); a texture target is drawn with y mirrored instead,
// so its row 0 is GL's first row and it samples like an uploaded texture.
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <array>
#include <cstring>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/foundation/log.h"
#include "engine/render/gfx/device.h"
#include "engine/render/gfx/resources.h"

namespace CV50::gfx {
namespace {

// Entry points fetched at run time, since a platform's GL library need not export anything past
// the oldest core calls. CreateGlDevice fills the whole table or gives up, so the device calls
// these pointers without testing them. A pointer added here also needs a Load line there, or it
// stays null.
struct TGlFns {
    PFNGLACTIVETEXTUREPROC ActiveTexture;
    PFNGLCLIENTACTIVETEXTUREARBPROC ClientActiveTexture;
    PFNGLBLENDFUNCSEPARATEPROC BlendFuncSeparate;
    PFNGLBLENDEQUATIONSEPARATEPROC BlendEquationSeparate;
    PFNGLGENFRAMEBUFFERSEXTPROC GenFramebuffers;
    PFNGLDELETEFRAMEBUFFERSEXTPROC DeleteFramebuffers;
    PFNGLBINDFRAMEBUFFEREXTPROC BindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC FramebufferTexture2D;
    PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC FramebufferRenderbuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC CheckFramebufferStatus;
    PFNGLGENRENDERBUFFERSEXTPROC GenRenderbuffers;
    PFNGLDELETERENDERBUFFERSEXTPROC DeleteRenderbuffers;
    PFNGLBINDRENDERBUFFEREXTPROC BindRenderbuffer;
    PFNGLRENDERBUFFERSTORAGEEXTPROC RenderbufferStorage;
    PFNGLCREATESHADERPROC CreateShader;
    PFNGLSHADERSOURCEPROC ShaderSource;
    PFNGLCOMPILESHADERPROC CompileShader;
    PFNGLGETSHADERIVPROC GetShaderiv;
    PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog;
    PFNGLDELETESHADERPROC DeleteShader;
    PFNGLCREATEPROGRAMPROC CreateProgram;
    PFNGLATTACHSHADERPROC AttachShader;
    PFNGLLINKPROGRAMPROC LinkProgram;
    PFNGLGETPROGRAMIVPROC GetProgramiv;
    PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog;
    PFNGLUSEPROGRAMPROC UseProgram;
    PFNGLDELETEPROGRAMPROC DeleteProgram;
    PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation;
    PFNGLUNIFORM4FVPROC Uniform4fv;
    PFNGLUNIFORM1IPROC Uniform1i;
    PFNGLUNIFORMMATRIX4FVPROC UniformMatrix4fv;
};

// Looks up name, then alt when the first lookup gives null, and stores the result as the function
// type of out. When both fail, out is null and the result is false, which stops the chain of && in
// CreateGlDevice at the first gap.
template <typename F>
bool Load(void* (*get)(const char*), F& out, const char* name, const char* alt = nullptr) {
    void* p = get(name);
    if (!p && alt) p = get(alt);
    out = reinterpret_cast<F>(p);
    return p != nullptr;
}

// Gives SDL's lookup the plain signature that Load takes; it is used when the device parameters
// bring no lookup of their own.
void* SdlGetProc(const char* name) { return SDL_GL_GetProcAddress(name); }

// Each of vc[0] to vc[3] is dotted with the position, so the constants hold one matrix row per
// register, and vc[4] to vc[6] turn the normal in the same way. The result is in Direct3D clip
// space, and adjust, filled from Adjust(), brings it to GL's. The uniform names are looked up by
// string in BuildProgram, so a rename must be made in both places.
const char* kToonVertex = R"(#version 120
uniform vec4 vc[16];
uniform mat4 adjust;
varying vec3 t0;
varying vec4 t1;
varying vec4 t2;
varying vec2 t3;
void main() {
    vec4 p = gl_Vertex;
    gl_Position = adjust * vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3]));
    vec3 n = gl_Normal;
    t0 = normalize(vec3(dot(n, vc[4].xyz), dot(n, vc[5].xyz), dot(n, vc[6].xyz)));
    t1 = vc[7];
    t2 = vc[8];
    t3 = gl_MultiTexCoord0.xy;
}
)";

// The cube map is read with the interpolated normal and gives back a vector stored as 0..1, spread
// here to -1..1: a texel of 0.5 becomes 0 and 1.0 stays 1. Its dot products with t1 and t2,
// clamped to 0..1, are the two coordinates into the ramp. Output alpha is a constant 1, so
// blending by source alpha has no effect on what this draws.
const char* kToonPixel = R"(#version 120
uniform vec4 pc[8];
uniform samplerCube cubeMap;
uniform sampler2D ramp;
uniform sampler2D tex;
varying vec3 t0;
varying vec4 t1;
varying vec4 t2;
varying vec2 t3;
void main() {
    vec3 n = textureCube(cubeMap, t0).xyz * 2.0 - 1.0;
    float x = clamp(dot(t1.xyz, n), 0.0, 1.0);
    float y = clamp(dot(t2.xyz, n), 0.0, 1.0);
    vec4 r = texture2D(ramp, vec2(x, y));
    vec4 c = texture2D(tex, t3);
    gl_FragColor = vec4(pc[3].rgb * pc[2].rgb * c.rgb * r.rgb, 1.0);
}
)";

// The three format arguments of glTexImage2D: how GL stores the texels, then the channel order and
// the packing of the pixels handed over.
struct TGlFormat {
    GLint internal;
    GLenum format, type;
};

// Direct3D names channels from the highest bit down, so A8R8G8B8 lies in little-endian memory as
// B, G, R, A, which is GL_BGRA read as bytes. The 16-bit formats with alpha or an unused top field
// need the _REV types, which put the fourth channel in the high bits. The X formats get an
// internal format without alpha, so they sample with alpha 1. An unknown format returns false and
// leaves out as it was.
bool GlFormatOf(uint32_t format, TGlFormat& out) {
    switch (format) {
        case kFmtA8R8G8B8: out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}; return true;
        case kFmtX8R8G8B8: out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE}; return true;
        case kFmtR5G6B5: out = {GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}; return true;
        case kFmtX1R5G5B5: out = {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV}; return true;
        case kFmtA1R5G5B5: out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV}; return true;
        case kFmtA4R4G4B4: out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; return true;
        case kFmtX4R4G4B4: out = {GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; return true;
        default: return false;
    }
}

// A factor not listed here becomes GL_ONE instead of an error, so a draw goes on with a defined
// blend.
GLenum GlBlend(uint32_t b) {
    switch (b) {
        case kBlendZero: return GL_ZERO;
        case kBlendOne: return GL_ONE;
        case kBlendSrcColor: return GL_SRC_COLOR;
        case kBlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
        case kBlendSrcAlpha: return GL_SRC_ALPHA;
        case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case kBlendDestAlpha: return GL_DST_ALPHA;
        case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case kBlendDestColor: return GL_DST_COLOR;
        case kBlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
        case kBlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
        default: return GL_ONE;
    }
}

GLenum GlBlendOp(uint32_t op) {
    switch (op) {
        case kBlendOpSubtract: return GL_FUNC_SUBTRACT;
        case kBlendOpRevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
        case kBlendOpMin: return GL_MIN;
        case kBlendOpMax: return GL_MAX;
        default: return GL_FUNC_ADD;
    }
}

// GL's eight comparison enums are consecutive, from GL_NEVER to GL_ALWAYS, so the Direct3D value
// is added as an offset: 1 gives GL_NEVER, 2 gives GL_LESS and 4 gives GL_LEQUAL. This holds while
// the kCmp values keep that order and start at 1. A value out of range compares as always true.
GLenum GlCmp(uint32_t c) { return (c >= kCmpNever && c <= kCmpAlways) ? GL_NEVER + (c - 1) : GL_ALWAYS; }

// Any mode besides wrap and mirror, border addressing among them, clamps to the edge texel.
GLenum GlWrap(uint32_t a) {
    switch (a) {
        case kAddressWrap: return GL_REPEAT;
        case kAddressMirror: return GL_MIRRORED_REPEAT;
        default: return GL_CLAMP_TO_EDGE;
    }
}

void ColorOf(uint32_t argb, float out[4]) {
    out[0] = ((argb >> 16) & 0xFF) / 255.0f;
    out[1] = ((argb >> 8) & 0xFF) / 255.0f;
    out[2] = (argb & 0xFF) / 255.0f;
    out[3] = (argb >> 24) / 255.0f;
}

void ColorOf(const TColor& c, float out[4]) {
    out[0] = c.red;
    out[1] = c.green;
    out[2] = c.blue;
    out[3] = c.alpha;
}

// A texture-stage argument as a GL combiner source and operand.
void CombineArg(uint32_t arg, bool alpha, uint32_t stage, GLenum& source, GLenum& operand) {
    // The low four bits choose the source and the higher bits are modifiers, so they are masked
    // off here and tested below. Every other selector counts as the current value; stage 0 has no
    // stage before it, and there the current value is the vertex colour.
    switch (arg & 0xF) {
        case kTaDiffuse: source = GL_PRIMARY_COLOR; break;
        case kTaTexture: source = GL_TEXTURE; break;
        case kTaTFactor: source = GL_CONSTANT; break;
        default: source = stage == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS; break;
    }
    const bool complement = (arg & kTaComplement) != 0;
    // GL accepts only the alpha operands in an alpha combiner, so the alpha case is taken whether
    // or not replication was asked for. In a colour combiner the replicate flag spreads the
    // source's alpha over all three channels.
    if (alpha || (arg & kTaAlphaReplicate))
        operand = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    else
        operand = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
}

// Screen-space vertices (x, y, z, rhw first in each) as clip coordinates of
// the viewport: x and y past the half-pixel shift, depth 0..1 to -1..1, y
// mirrored for the back buffer, and everything times w = 1 / rhw. Four at a
// time with SSE: the same operations in the same order, so the same bits.
void ScreenToClip(const uint8_t* base, uint32_t stride, uint32_t count, float* out, const TViewport& viewport,
                  bool flipped) {
    // Example for a back-buffer viewport at 0,0 of 640 by 480 with depth 0..1: x = 319.5 gives 320
    // / 640 * 2 - 1 = 0, y = 239.5 gives 1 - 1 = 0, z = 0.5 gives 0. With rhw = 0.5, w is 2 and
    // each coordinate is doubled, so GL's own divide by w brings back the same point.
    const float vx = float(viewport.x), vy = float(viewport.y);
    const float vw = float(viewport.width), vh = float(viewport.height);
    const float minZ = viewport.minZ;
    const float zr = viewport.maxZ - viewport.minZ;
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), zero = _mm_setzero_ps();
    const __m128 mvx = _mm_set1_ps(vx), mvy = _mm_set1_ps(vy), mvw = _mm_set1_ps(vw), mvh = _mm_set1_ps(vh);
    const __m128 mMinZ = _mm_set1_ps(minZ), mzr = _mm_set1_ps(zr);
    // Takes whole groups of four and leaves the last zero to three vertices to the plain loop
    // below. The loads are the unaligned kind because the vertices sit at the caller's address and
    // stride.
    for (; i + 4 <= count; i += 4) {
        __m128 x = _mm_loadu_ps(reinterpret_cast<const float*>(base + size_t(i) * stride));
        __m128 y = _mm_loadu_ps(reinterpret_cast<const float*>(base + size_t(i + 1) * stride));
        __m128 z = _mm_loadu_ps(reinterpret_cast<const float*>(base + size_t(i + 2) * stride));
        __m128 rhw = _mm_loadu_ps(reinterpret_cast<const float*>(base + size_t(i + 3) * stride));
        // Four loaded vertices are four rows of x, y, z, rhw; the transpose makes them one
        // register for each component. The second transpose, after the arithmetic, turns them back
        // into one register per vertex for storing.
        _MM_TRANSPOSE4_PS(x, y, z, rhw);
        // Vertices with rhw = 0 get w = 1. The division is done for all four lanes and the mask
        // then drops the infinite results, which matches the test in the plain loop.
        const __m128 some = _mm_cmpneq_ps(rhw, zero);
        const __m128 w = _mm_or_ps(_mm_and_ps(some, _mm_div_ps(one, rhw)), _mm_andnot_ps(some, one));
        const __m128 nx = _mm_sub_ps(_mm_mul_ps(_mm_div_ps(_mm_sub_ps(_mm_add_ps(x, half), mvx), mvw), two), one);
        const __m128 ny0 = _mm_mul_ps(_mm_div_ps(_mm_sub_ps(_mm_add_ps(y, half), mvy), mvh), two);
        const __m128 ny = flipped ? _mm_sub_ps(ny0, one) : _mm_sub_ps(one, ny0);
        // Undoes the viewport's depth range, which glDepthRange applies again later. With minZ 0.2
        // and maxZ 0.6, z = 0.4 becomes 2 * 0.2 / 0.4 - 1 = 0, and GL maps 0 back to 0.4. A range
        // of zero width would divide by zero, so z is taken as 0..1 there and glDepthRange
        // flattens it.
        const __m128 nz = zr != 0.0f ? _mm_sub_ps(_mm_div_ps(_mm_mul_ps(two, _mm_sub_ps(z, mMinZ)), mzr), one)
                                     : _mm_sub_ps(_mm_mul_ps(two, z), one);
        __m128 o0 = _mm_mul_ps(nx, w), o1 = _mm_mul_ps(ny, w), o2 = _mm_mul_ps(nz, w), o3 = w;
        _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
        _mm_storeu_ps(out + size_t(i) * 4, o0);
        _mm_storeu_ps(out + size_t(i) * 4 + 4, o1);
        _mm_storeu_ps(out + size_t(i) * 4 + 8, o2);
        _mm_storeu_ps(out + size_t(i) * 4 + 12, o3);
    }
#endif
    // Continues from where the SSE loop stopped, or handles every vertex in a build without SSE2.
    // A change to a formula here must be made above as well, in the same order of operations, or a
    // vertex would land differently depending on its place in the array.
    for (; i < count; ++i) {
        float p[4];
        std::memcpy(p, base + size_t(i) * stride, 16);
        const float w = p[3] != 0.0f ? 1.0f / p[3] : 1.0f;
        const float nx = (p[0] + 0.5f - vx) / vw * 2.0f - 1.0f;
        const float ny0 = (p[1] + 0.5f - vy) / vh * 2.0f;
        const float ny = flipped ? ny0 - 1.0f : 1.0f - ny0;
        const float nz = zr != 0.0f ? 2.0f * (p[2] - minZ) / zr - 1.0f : 2.0f * p[2] - 1.0f;
        float* o = out + size_t(i) * 4;
        o[0] = nx * w;
        o[1] = ny * w;
        o[2] = nz * w;
        o[3] = w;
    }
}

// Setters store Direct3D state and raise a dirty flag, PrepareDraw turns the stored state into GL
// calls just before a draw, and the draw follows at once. Resources made here share a garbage list
// for GL names, which the device thread empties. The context must be current on the thread that
// constructs the device, as that thread is recorded and the GL work is tied to it. After a loss,
// Reset must run before drawing can resume.
class TGlDevice final : public TDevice {
public:
    TGlDevice(const TGlDeviceParams& params, const TGlFns& gl, bool bgraColors)
        : params_(params), gl_(gl), bgraColors_(bgraColors), thread_(std::this_thread::get_id()) {
        // The garbage list and both surface records must exist before Rebuild at the end of this
        // constructor, which drains the one and writes the sizes into the others. The two surfaces
        // own no GL name: their kind tells the other methods to use framebuffer 0 and its depth.
        garbage_ = std::make_shared<TGlGarbage>();
        backBuffer_ = std::make_shared<TGfxSurface>();
        backBuffer_->kind = TSurfaceKind::kBackBuffer;
        backDepth_ = std::make_shared<TGfxSurface>();
        backDepth_->kind = TSurfaceKind::kBackBufferDepth;
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        caps_.maxTextureWidth = caps_.maxTextureHeight = uint32_t(maxSize);
        GLint lights = 8;
        glGetIntegerv(GL_MAX_LIGHTS, &lights);
        // Limited to 8 because lights_ and lightOn_ hold eight entries, while a driver may report
        // more. The starting value of 8 stands if the query writes nothing.
        caps_.maxActiveLights = uint32_t(lights < 8 ? lights : 8);
        GLint units = 8;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
        // This asks for the fixed-function units, which have their own texture environment, and
        // not for the larger number of image units that shaders may sample.
        caps_.maxTextureStages = uint32_t(units < 8 ? units : 8);
        Rebuild(params.backBufferWidth, params.backBufferHeight);
    }

    ~TGlDevice() override {
        // Live resources give up their GL names first, then the names already queued are deleted.
        // Both steps need the context, so the device has to be destroyed on its own thread while
        // the context is still current.
        DestroyGlObjects(false);
        DrainGarbage();
    }

    const char* BackendName() const override { return "opengl"; }
    const TGfxCaps& GetCaps() const override { return caps_; }
    TDeviceResult CheckDeviceFormat(uint32_t usage, uint32_t resourceType, uint32_t format) const override {
        return DefaultFormatSupported(usage, resourceType, format) ? kDevOk : kDevErrNotAvailable;
    }

    // A lost device is reported as ready for Reset straight away, since here nothing has to be
    // waited for. The calls that need GL answer kDevErrDeviceLost until Rebuild clears the flag.
    TDeviceResult TestCooperativeLevel() override { return lost_ ? kDevErrDeviceNotReset : kDevOk; }
    TDeviceResult Reset(uint32_t w, uint32_t h) override {
        // A reset replaces the target and all states, which would pull them from under an open
        // scene. Lose() closes the scene itself, so a loss in mid-scene does not block the reset
        // that has to follow.
        if (inScene_) return kDevErrInvalidCall;
        Rebuild(w, h);
        return kDevOk;
    }
    void GetBackBufferSize(uint32_t& w, uint32_t& h) const override {
        w = width_;
        h = height_;
    }

    TDeviceResult BeginScene() override {
        if (lost_) return kDevErrDeviceLost;
        if (inScene_) return kDevErrInvalidCall;
        // A regular point on the device thread for deleting GL names that resources have left
        // behind; a long run without scenes or resets lets the list grow.
        DrainGarbage();
        inScene_ = true;
        return kDevOk;
    }
    TDeviceResult EndScene() override {
        if (!inScene_) return kDevErrInvalidCall;
        inScene_ = false;
        // Starts the queued commands without waiting for them to finish.
        glFlush();
        return kDevOk;
    }
    TDeviceResult Present() override {
        if (lost_) return kDevErrDeviceLost;
        // Showing the frame is left to the caller's function. Without one the call still succeeds,
        // which suits a device that only draws to textures or is read back.
        if (params_.present) params_.present();
        return kDevOk;
    }

    TDeviceResult Clear(uint32_t rectCount, const TRect* rects, uint32_t flags, uint32_t color, float z,
                        uint32_t stencil) override {
        if (lost_) return kDevErrDeviceLost;
        if (!(flags & (kClearTarget | kClearZBuffer | kClearStencil))) return kDevErrInvalidCall;
        // Collects the buffers for a single glClear. The mask can end up empty when the only job
        // was a depth clear that could be remembered instead of carried out.
        GLbitfield mask = 0;
        if (flags & kClearTarget) {
            float c[4];
            ColorOf(color, c);
            glClearColor(c[0], c[1], c[2], c[3]);
            // glClear obeys the write masks, so a channel switched off by an earlier draw would
            // keep its old contents. The depth mask below is opened for the same reason, and
            // fixedDirty_ makes the next draw restore both.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        // A clear covers the viewport only (and within it the given rectangles).
        const TRect vp{int32_t(viewport_.x), int32_t(viewport_.y), int32_t(viewport_.x + viewport_.width),
                       int32_t(viewport_.y + viewport_.height)};
        if (flags & kClearZBuffer) {
            // A clear of the whole unmade buffer is its value; a part of it needs the buffer.
            TGfxTexture* t = DeferredDepthTarget();
            if (t && CoversTarget(vp, rects, rectCount, *t)) {
                t->deferredDepth = z;
            } else {
                // Only part of the depth is being cleared, so the buffer must exist and hold its
                // remembered value first; the rectangle is then cleared on top. MakeDeferredDepth
                // sets its own clear depth, hence it comes before glClearDepth(z).
                if (t) MakeDeferredDepth(*t);
                glClearDepth(z);
                glDepthMask(GL_TRUE);
                mask |= GL_DEPTH_BUFFER_BIT;
            }
        }
        if (flags & kClearStencil) {
            glClearStencil(GLint(stencil));
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        // The masks and the scissor test no longer match the stored render states, so the next
        // draw has to send the fixed states again.
        fixedDirty_ = true;
        if (mask == 0) return kDevOk;
        glEnable(GL_SCISSOR_TEST);
        // With no rectangle list the viewport is cleared once. A list with a count of 0 clears
        // nothing, as the loop does not run.
        const uint32_t n = rects ? rectCount : 1;
        for (uint32_t i = 0; i < n; ++i) {
            TRect r = rects ? TRect::Intersect(vp, rects[i]) : vp;
            // A rectangle outside the viewport leaves an empty or inverted intersection. It is
            // skipped, because glScissor refuses a negative width or height and would keep the box
            // of the pass before.
            if (r.right <= r.left || r.bottom <= r.top) continue;
            GlScissor(r);
            glClear(mask);
        }
        return kDevOk;
    }

    TDeviceResult SetViewport(const TViewport& v) override {
        uint32_t tw, th;
        TargetSize(tw, th);
        // The viewport must lie inside the current target, so a larger one can be set only after
        // SetRenderTarget. A zero size is refused as well: Adjust and ScreenToClip divide by the
        // width and the height.
        if (v.width == 0 || v.height == 0 || v.x + v.width > tw || v.y + v.height > th) return kDevErrInvalidCall;
        // The flag is raised only on a real change, as in the other setters, so setting the same
        // state again costs no GL calls. The comparison must come before the assignment.
        if (!(viewport_ == v)) fixedDirty_ = true;
        viewport_ = v;
        return kDevOk;
    }
    TDeviceResult GetViewport(TViewport& out) const override {
        out = viewport_;
        return kDevOk;
    }
    TDeviceResult SetScissorRect(const TRect& rect) override {
        if (std::memcmp(&scissor_, &rect, sizeof rect) != 0) fixedDirty_ = true;
        scissor_ = rect;
        return kDevOk;
    }
    TDeviceResult GetScissorRect(TRect& out) const override {
        out = scissor_;
        return kDevOk;
    }
    TDeviceResult SetTransform(uint32_t type, const TMat4& m) override {
        TMat4* t = Transform(type);
        if (!t) return kDevErrInvalidCall;
        if (std::memcmp(t, &m, sizeof m) != 0) fixedDirty_ = true;
        *t = m;
        return kDevOk;
    }
    TDeviceResult GetTransform(uint32_t type, TMat4& out) const override {
        // The cast lets this const method share the lookup with SetTransform; the matrix is only
        // read here.
        const TMat4* t = const_cast<TGlDevice*>(this)->Transform(type);
        if (!t) return kDevErrInvalidCall;
        out = *t;
        return kDevOk;
    }

    TDeviceResult SetRenderState(uint32_t state, uint32_t value) override {
        if (state >= kRenderStateCount) return kDevErrInvalidCall;
        if (rs_[state] != value) fixedDirty_ = stagesDirty_ = true;  // the texture factor feeds the stages
        rs_[state] = value;
        return kDevOk;
    }
    TDeviceResult GetRenderState(uint32_t state, uint32_t& out) const override {
        if (state >= kRenderStateCount) return kDevErrInvalidCall;
        out = rs_[state];
        return kDevOk;
    }
    TDeviceResult SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override {
        // 64 is the bound for the state number within one stage, checked so that an unknown type
        // cannot index past the table. The sampler states use the same bound.
        if (stage >= kMaxStages || type >= 64) return kDevErrInvalidCall;
        if (tss_[stage][type] != value) stagesDirty_ = true;
        tss_[stage][type] = value;
        return kDevOk;
    }
    TDeviceResult GetTextureStageState(uint32_t stage, uint32_t type, uint32_t& out) const override {
        if (stage >= kMaxStages || type >= 64) return kDevErrInvalidCall;
        out = tss_[stage][type];
        return kDevOk;
    }
    TDeviceResult SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override {
        if (sampler >= kMaxStages || type >= 64) return kDevErrInvalidCall;
        if (samp_[sampler][type] != value) stagesDirty_ = true;
        samp_[sampler][type] = value;
        return kDevOk;
    }
    TDeviceResult GetSamplerState(uint32_t sampler, uint32_t type, uint32_t& out) const override {
        if (sampler >= kMaxStages || type >= 64) return kDevErrInvalidCall;
        out = samp_[sampler][type];
        return kDevOk;
    }
    TDeviceResult SetTexture(uint32_t stage, const TTexturePtr& texture) override {
        if (stage >= kMaxStages) return kDevErrInvalidCall;
        if (textures_[stage] != texture) stagesDirty_ = true;
        // The device keeps a shared reference, so a bound texture stays alive after the caller
        // lets go of it, until another one takes the stage, a reset or a loss. A null texture
        // empties the stage.
        textures_[stage] = std::static_pointer_cast<TGfxTexture>(texture);
        return kDevOk;
    }
    TTexturePtr GetTexture(uint32_t stage) const override { return stage < kMaxStages ? textures_[stage] : nullptr; }

    TDeviceResult SetLight(uint32_t index, const TDeviceLight& light) override {
        // Checked against the number of lights GL offers, which may not exceed the arrays' eight,
        // because ApplyFixedStates uses the index as an offset from GL_LIGHT0.
        if (index >= caps_.maxActiveLights) return kDevErrInvalidCall;
        if (!(lights_[index] == light)) fixedDirty_ = true;
        lights_[index] = light;
        return kDevOk;
    }
    TDeviceResult LightEnable(uint32_t index, bool enable) override {
        if (index >= caps_.maxActiveLights) return kDevErrInvalidCall;
        if (lightOn_[index] != enable) fixedDirty_ = true;
        lightOn_[index] = enable;
        return kDevOk;
    }
    TDeviceResult SetMaterial(const TDeviceMaterial& m) override {
        if (!(material_ == m)) fixedDirty_ = true;
        material_ = m;
        return kDevOk;
    }

    TDeviceResult SetFVF(uint32_t fvf) override {
        // A stride of 0 means the vertex layout is not known. PrepareDraw later compares the
        // caller's stride with the one for this layout.
        if (!VertexStride(fvf)) return kDevErrInvalidCall;
        if (fvf_ != fvf) fixedDirty_ = true;  // lighting depends on the vertex kind
        fvf_ = fvf;
        return kDevOk;
    }
    TDeviceResult SetShaderProgram(uint32_t program) override {
        if (program > kShaderToon) return kDevErrInvalidCall;
        // Both flags are needed: lighting is on only without a shader, and ApplyStages sets up the
        // units quite differently for the toon program.
        if (shader_ != program) fixedDirty_ = stagesDirty_ = true;
        shader_ = program;
        return kDevOk;
    }
    TDeviceResult SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4) override {
        // Registers are four floats of 16 bytes each, so start 4 with count 3 fills registers 4 to
        // 6 from 48 bytes. No dirty flag is raised here or for the pixel constants, as each toon
        // draw uploads both arrays whole.
        if (!data || start + count4 > kVertexConstantCount) return kDevErrInvalidCall;
        std::memcpy(vc_[start].data(), data, count4 * 16);
        return kDevOk;
    }
    TDeviceResult SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count4) override {
        if (!data || start + count4 > kPixelConstantCount) return kDevErrInvalidCall;
        std::memcpy(pc_[start].data(), data, count4 * 16);
        return kDevOk;
    }

    TDeviceResult DrawPrimitiveUP(uint32_t primitive, uint32_t primitiveCount, const void* vertices,
                                  uint32_t stride) override {
        const uint32_t count = VertexCountFor(primitive, primitiveCount);
        // PrepareDraw leaves GL pointing at the caller's vertices or at the scratch arrays. GL
        // reads client arrays during glDrawArrays itself, so the caller may free the vertices once
        // this returns.
        TDeviceResult r = PrepareDraw(primitive, primitiveCount, vertices, stride, count);
        if (r != kDevOk) return r;
        glDrawArrays(GlPrimitive(primitive), 0, GLsizei(count));
        return kDevOk;
    }
    TDeviceResult DrawIndexedPrimitiveUP(uint32_t primitive, uint32_t minVertexIndex, uint32_t vertexCount,
                                         uint32_t primitiveCount, const uint16_t* indices, const void* vertices,
                                         uint32_t stride) override {
        if (!indices) return kDevErrInvalidCall;
        const uint32_t count = VertexCountFor(primitive, primitiveCount);
        // An index outside the vertices would read past the caller's array.
        for (uint32_t i = 0; i < count; ++i)
            if (indices[i] < minVertexIndex || indices[i] >= vertexCount) return kDevErrInvalidCall;
        // The vertex count goes in here, not the index count: the converted positions and colours
        // need one entry for every vertex an index may name.
        TDeviceResult r = PrepareDraw(primitive, primitiveCount, vertices, stride, vertexCount);
        if (r != kDevOk) return r;
        glDrawElements(GlPrimitive(primitive), GLsizei(count), GL_UNSIGNED_SHORT, indices);
        return kDevOk;
    }

    TDeviceResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                                uint32_t pool, TTexturePtr& out) override {
        return MakeTexture(false, width, height, levels, usage, format, pool, out);
    }
    TDeviceResult CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                    TTexturePtr& out) override {
        return MakeTexture(true, edge, edge, levels, usage, format, pool, out);
    }
    TDeviceResult CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                            TSurfacePtr& out) override {
        out.reset();
        if (lost_) return kDevErrDeviceLost;
        // GL names can be made only where the context is current, so other threads are refused. A
        // texture is more lenient and may be created elsewhere, its GL objects following later.
        if (!OnDeviceThread() || !width || !height || !IsDepthFormat(format)) return kDevErrInvalidCall;
        auto s = std::make_shared<TGfxSurface>();
        s->kind = TSurfaceKind::kDepth;
        s->desc = {format, kUsageDepthStencil, kPoolDefault, width, height};
        s->garbage = garbage_;
        gl_.GenRenderbuffers(1, &s->glRenderbuffer);
        gl_.BindRenderbuffer(GL_RENDERBUFFER_EXT, s->glRenderbuffer);
        gl_.RenderbufferStorage(GL_RENDERBUFFER_EXT, format == kFmtD16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24,
                                GLsizei(width), GLsizei(height));
        gl_.BindRenderbuffer(GL_RENDERBUFFER_EXT, 0);
        // GL reports a failed allocation only through its error flag, so the flag is read after
        // the storage call and before the surface is registered or handed out.
        if (glGetError() != GL_NO_ERROR) return kDevErrOutOfVideoMemory;
        // DestroyGlObjects finds the surface through this registry, to delete its renderbuffer and
        // mark it lost.
        Register(s);
        out = s;
        return kDevOk;
    }
    TDeviceResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                              TSurfacePtr& out) override {
        out.reset();
        if (!width || !height || !IsStoredColorFormat(format)) return kDevErrInvalidCall;
        auto s = std::make_shared<TGfxSurface>();
        s->kind = TSurfaceKind::kPlain;
        s->desc = {format, 0, pool, width, height};
        // A plain surface is ordinary memory filled with zeros and has no GL object. It is
        // therefore not registered, can be made while the device is lost, and keeps its pixels
        // through a loss.
        s->pixels.assign(size_t(width) * height * FormatBytes(format), 0);
        out = s;
        return kDevOk;
    }

    TDeviceResult GetRenderTarget(uint32_t index, TSurfacePtr& out) override {
        out.reset();
        if (index != 0) return kDevErrInvalidCall;
        out = target_;
        return kDevOk;
    }
    TDeviceResult SetRenderTarget(uint32_t index, const TSurfacePtr& surface) override {
        auto s = std::static_pointer_cast<TGfxSurface>(surface);
        // A null target is refused, so target_ refers to a surface from the first Rebuild on.
        if (index != 0 || !s) return kDevErrInvalidCall;
        if (lost_) return kDevErrDeviceLost;
        if (s->kind == TSurfaceKind::kTextureLevel) {
            // The surface must be level of a flat render-target texture that has not been lost;
            // cube faces are not supported as targets. All checks and the creation of the GL
            // objects come before target_ changes, so a failure leaves the old target in place.
            if (!s->texture->IsRenderTarget() || s->texture->lost || s->texture->IsCube()) return kDevErrInvalidCall;
            if (!EnsureTarget(*s->texture)) return kDevErrOutOfVideoMemory;
        } else if (s->kind != TSurfaceKind::kBackBuffer) {
            return kDevErrInvalidCall;
        }
        target_ = s;
        BindTarget();
        uint32_t tw, th;
        TargetSize(tw, th);
        // As in Direct3D, a new target gets a viewport that covers all of it. This also keeps the
        // rule that the viewport lies inside the target when the new one is smaller.
        viewport_ = {0, 0, tw, th, 0.0f, 1.0f};
        return kDevOk;
    }
    TDeviceResult GetDepthStencilSurface(TSurfacePtr& out) override {
        out = depth_;
        return kDevOk;
    }
    TDeviceResult SetDepthStencilSurface(const TSurfacePtr& surface) override {
        auto s = std::static_pointer_cast<TGfxSurface>(surface);
        // Null is allowed and means drawing without depth. The back buffer's depth surface has a
        // double meaning: with a texture as target it stands for that texture's own depth buffer.
        if (s && s->kind != TSurfaceKind::kDepth && s->kind != TSurfaceKind::kBackBufferDepth)
            return kDevErrInvalidCall;
        if (s && s->lost) return kDevErrInvalidCall;
        depth_ = s;
        BindTarget();
        return kDevOk;
    }
    TDeviceResult GetBackBuffer(TSurfacePtr& out) override {
        out = backBuffer_;
        return kDevOk;
    }
    TDeviceResult GetRenderTargetData(const TSurfacePtr& renderTarget, const TSurfacePtr& destination) override {
        auto* src = static_cast<TGfxSurface*>(renderTarget.get());
        auto* dst = static_cast<TGfxSurface*>(destination.get());
        // Without the context (current on the device thread only) GL reads
        // nothing and reports no error.
        if (!OnDeviceThread()) return kDevErrInvalidCall;
        if (lost_) return kDevErrDeviceLost;
        // The destination must be a plain surface of four bytes per pixel and of the same size,
        // since glReadPixels writes BGRA rows straight into its memory without scaling or
        // conversion.
        if (!src || !dst || dst->kind != TSurfaceKind::kPlain || FormatBytes(dst->desc.format) != 4 ||
            src->desc.width != dst->desc.width || src->desc.height != dst->desc.height)
            return kDevErrInvalidCall;
        GLuint fbo = 0;
        if (src->kind == TSurfaceKind::kTextureLevel) {
            if (!src->texture->IsRenderTarget() || src->texture->lost || !EnsureTarget(*src->texture))
                return kDevErrInvalidCall;
            fbo = src->texture->glFramebuffer;
        } else if (src->kind != TSurfaceKind::kBackBuffer) {
            return kDevErrInvalidCall;
        }
        const uint32_t w = dst->desc.width, h = dst->desc.height;
        gl_.BindFramebuffer(GL_FRAMEBUFFER_EXT, fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE, dst->pixels.data());
        // Puts the current target back, because the framebuffer that was read need not be the one
        // being drawn to.
        BindTarget();
        if (fbo == 0) {  // GL's first row is the bottom of the back buffer
            std::vector<uint8_t> row(w * 4);
            // Swaps rows from the outside in: with 5 rows, 0 trades with 4 and 1 with 3, and row 2
            // stays. A texture target was drawn mirrored and already has its row 0 first, so it
            // skips this.
            for (uint32_t y = 0; y < h / 2; ++y) {
                uint8_t* a = dst->pixels.data() + size_t(y) * w * 4;
                uint8_t* b = dst->pixels.data() + size_t(h - 1 - y) * w * 4;
                std::memcpy(row.data(), a, w * 4);
                std::memcpy(a, b, w * 4);
                std::memcpy(b, row.data(), w * 4);
            }
        }
        // The fourth byte of an X format has no meaning, so it is set to 255 and the copy reads as
        // fully opaque.
        if (src->desc.format == kFmtX8R8G8B8)
            for (size_t i = 3; i < dst->pixels.size(); i += 4) dst->pixels[i] = 0xFF;
        return glGetError() == GL_NO_ERROR ? kDevOk : kDevErrDriverInternal;
    }

    TDeviceResult SetCursorProperties(uint32_t hotX, uint32_t hotY, const TSurfacePtr& image) override {
        auto* s = static_cast<TGfxSurface*>(image.get());
        if (!s || FormatBytes(s->desc.format) != 4) return kDevErrInvalidCall;
        TLockedRect locked;
        if (DevFailed(s->LockRect(locked, kLockReadOnly))) return kDevErrInvalidCall;
        const uint32_t w = s->desc.width, h = s->desc.height;
        std::vector<uint8_t> pixels(size_t(w) * h * 4);
        // Copies row by row because the locked pitch may be larger than the width times four,
        // while the callback receives no pitch and gets the rows packed tightly.
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(&pixels[size_t(y) * w * 4], static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch,
                        w * 4);
        s->UnlockRect();
        if (s->desc.format == kFmtX8R8G8B8)
            for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFF;
        if (!params_.setCursorImage) return kDevErrNotAvailable;
        return params_.setCursorImage(pixels.data(), int(w), int(h), int(hotX), int(hotY));
    }
    void SetCursorPosition(int x, int y) override {
        if (params_.setCursorPos) params_.setCursorPos(x, y);
    }

    // Test hook: loses every GL object as a real device loss would.
    void Lose() {
        // The names are deleted while the context still works, and only then is the device marked
        // lost. From here on drawing fails until Reset; textures outside the default pool keep
        // their pixels and upload them again at their next use.
        DestroyGlObjects(true);
        DrainGarbage();
        lost_ = true;
        inScene_ = false;
    }

private:
    bool OnDeviceThread() const { return std::this_thread::get_id() == thread_; }

    TMat4* Transform(uint32_t type) {
        switch (type) {
            case kTransformWorld: return &world_;
            case kTransformView: return &view_;
            case kTransformProjection: return &projection_;
            default: return nullptr;
        }
    }

    void Register(const std::shared_ptr<TGfxTexture>& t) {
        std::lock_guard<std::mutex> hold(registryMutex_);
        // Registering is also when entries of destroyed textures are dropped, which keeps the list
        // near the number of live ones. The lock is needed because textures may be created on
        // other threads.
        std::erase_if(textureRegistry_, [](const auto& w) { return w.expired(); });
        textureRegistry_.push_back(t);
    }
    void Register(const std::shared_ptr<TGfxSurface>& s) {
        std::lock_guard<std::mutex> hold(registryMutex_);
        std::erase_if(surfaceRegistry_, [](const auto& w) { return w.expired(); });
        surfaceRegistry_.push_back(s);
    }

    TDeviceResult MakeTexture(bool cube, uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format,
                              uint32_t pool, TTexturePtr& out) {
        out.reset();
        if (!w || !h || w > caps_.maxTextureWidth || h > caps_.maxTextureHeight) return kDevErrInvalidCall;
        if (DevFailed(CheckDeviceFormat(usage, cube ? kRTypeCubeTexture : kRTypeTexture, format)))
            return kDevErrInvalidCall;
        const bool rt = (usage & kUsageRenderTarget) != 0;
        if (rt && pool != kPoolDefault) return kDevErrInvalidCall;
        // Only the default pool lives in device memory alone; a texture of another pool can be
        // made during a loss and gets its GL object later.
        if (lost_ && pool == kPoolDefault) return kDevErrDeviceLost;
        if (pool != kPoolScratch) {
            // w & (w - 1) clears the lowest set bit, so it is 0 just for powers of two: 64 & 63 =
            // 0, but 100 & 99 = 96. Scratch textures skip both shape rules.
            if (caps_.pow2Textures && ((w & (w - 1)) || (h & (h - 1)))) return kDevErrInvalidCall;
            if (caps_.squareTextures && w != h) return kDevErrInvalidCall;
        }
        auto t = std::make_shared<TGfxTexture>(cube, w, h, levels, usage, format, pool);
        t->garbage = garbage_;
        // On another thread the render target is handed out without GL objects; SetRenderTarget,
        // GetRenderTargetData or BindTexture makes them at first use on the device thread.
        if (rt && OnDeviceThread() && !EnsureTarget(*t)) return kDevErrOutOfVideoMemory;
        Register(t);
        out = t;
        return kDevOk;
    }

    // The GL texture, framebuffer and depth renderbuffer of a render target.
    bool EnsureTarget(TGfxTexture& t) {
        // A framebuffer name other than 0 means the whole set was made. ReleaseGl puts it back to
        // 0, so a lost or failed target is not taken for a finished one.
        if (t.glFramebuffer) return true;
        if (!OnDeviceThread()) return false;
        // Binds a texture on the active unit and clears with its own masks.
        fixedDirty_ = stagesDirty_ = true;
        TGlFormat f{};
        GlFormatOf(t.Format(), f);
        glGenTextures(1, &t.glTexture);
        glBindTexture(GL_TEXTURE_2D, t.glTexture);
        // GL's default minification filter expects mipmaps, and with level 0 alone the texture
        // would count as incomplete. The filters are noted in glMin and glMag so that ApplySampler
        // sends only what differs.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        t.glMin = t.glMag = GL_NEAREST;
        glTexImage2D(GL_TEXTURE_2D, 0, f.internal, GLsizei(t.Width()), GLsizei(t.Height()), 0, f.format, f.type,
                     nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        gl_.GenFramebuffers(1, &t.glFramebuffer);
        gl_.BindFramebuffer(GL_FRAMEBUFFER_EXT, t.glFramebuffer);
        gl_.FramebufferTexture2D(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, t.glTexture, 0);
        // Completeness is judged with the colour texture alone; the depth buffer joins later, if
        // at all.
        const bool ok = gl_.CheckFramebufferStatus(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
        // A new target starts cleared to transparent black, its depth to 1.
        // Most targets (text, captures) never test depth, so its buffer waits
        // for a draw that does: a whole buffer less to allocate and clear.
        t.depthDeferred = true;
        t.deferredDepth = 1.0f;
        if (ok) {
            // The storage was made without pixels and its contents are undefined, so the whole
            // texture is cleared. A scissor box or colour mask left from the last draw would spare
            // parts of it.
            glDisable(GL_SCISSOR_TEST);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // Binds the framebuffer of the current target again, as this may run in the middle of
        // other work, such as binding a texture for a draw to another target.
        BindTarget();
        if (!ok) {
            DebugLog(FormatArgs("a render-target framebuffer is incomplete"));
            ReleaseGl(t);
        }
        return ok;
    }

    // The current target's texture while it draws against its own depth
    // buffer and that buffer is not made yet.
    TGfxTexture* DeferredDepthTarget() const {
        // Returns null for the back buffer, for no depth surface and for a depth surface of its
        // own kind, because only the back buffer's depth surface stands for the texture's own
        // buffer.
        auto* s = static_cast<TGfxSurface*>(target_.get());
        auto* d = static_cast<TGfxSurface*>(depth_.get());
        if (!s || s->kind != TSurfaceKind::kTextureLevel || !d || d->kind == TSurfaceKind::kDepth) return nullptr;
        return s->texture->depthDeferred && s->texture->glFramebuffer ? s->texture.get() : nullptr;
    }

    // Makes the target's depth buffer, holding the value its clears left.
    void MakeDeferredDepth(TGfxTexture& t) {
        // The order matters: the renderbuffer gets its storage, BindTarget attaches it through
        // glDepth, and only then can glClear reach it. The texture must be the current target, or
        // BindTarget would attach to another framebuffer and the clear would hit that one.
        t.depthDeferred = false;
        gl_.GenRenderbuffers(1, &t.glDepth);
        gl_.BindRenderbuffer(GL_RENDERBUFFER_EXT, t.glDepth);
        gl_.RenderbufferStorage(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, GLsizei(t.Width()), GLsizei(t.Height()));
        gl_.BindRenderbuffer(GL_RENDERBUFFER_EXT, 0);
        BindTarget();
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        glClearDepth(t.deferredDepth);
        glClear(GL_DEPTH_BUFFER_BIT);
        fixedDirty_ = true;
    }

    void ReleaseGl(TGfxTexture& t) {
        if (t.glTexture) glDeleteTextures(1, &t.glTexture);
        if (t.glFramebuffer) gl_.DeleteFramebuffers(1, &t.glFramebuffer);
        if (t.glDepth) gl_.DeleteRenderbuffers(1, &t.glDepth);
        // The names go to 0 so that a second call deletes nothing. The cached wrap and filter
        // values go to 0 as well, which no GL mode used here has, so a new GL texture gets all its
        // parameters sent.
        t.glTexture = t.glFramebuffer = t.glDepth = 0;
        t.depthDeferred = false;
        t.glWrap[0] = t.glWrap[1] = t.glMin = t.glMag = 0;
    }

    static bool CoversTarget(const TRect& viewport, const TRect* rects, uint32_t rectCount, const TGfxTexture& t) {
        const TRect whole{0, 0, int32_t(t.Width()), int32_t(t.Height())};
        auto covers = [&](const TRect& r) {
            return r.left <= whole.left && r.top <= whole.top && r.right >= whole.right && r.bottom >= whole.bottom;
        };
        // Both the viewport and a single rectangle must cover the whole target. Two rectangles
        // that cover it only together give false, which costs a real buffer but no wrong pixels.
        if (!covers(viewport)) return false;
        if (!rects) return true;
        for (uint32_t i = 0; i < rectCount; ++i)
            if (covers(rects[i])) return true;
        return false;
    }

    // Binds the current target's framebuffer with its depth attachment.
    void BindTarget() {
        // The mirroring of y, the viewport, the scissor box and the culling depend on the target,
        // so every change of target forces the fixed states to be sent again.
        fixedDirty_ = true;
        auto* s = static_cast<TGfxSurface*>(target_.get());
        if (!s || s->kind != TSurfaceKind::kTextureLevel || !s->texture->glFramebuffer) {
            gl_.BindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
            return;
        }
        gl_.BindFramebuffer(GL_FRAMEBUFFER_EXT, s->texture->glFramebuffer);
        auto* d = static_cast<TGfxSurface*>(depth_.get());
        GLuint rb = 0;
        // A separate depth surface is attached by its own renderbuffer. Otherwise the texture's
        // own buffer is used, whose name is 0 while it is deferred; attaching 0 detaches what was
        // there, as does having no depth surface.
        if (d && d->kind == TSurfaceKind::kDepth)
            rb = d->glRenderbuffer;
        else if (d)
            rb = s->texture->glDepth;
        gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, rb);
    }

    bool TargetIsTexture() const {
        auto* s = static_cast<TGfxSurface*>(target_.get());
        return s && s->kind == TSurfaceKind::kTextureLevel;
    }
    void TargetSize(uint32_t& w, uint32_t& h) const {
        auto* s = static_cast<TGfxSurface*>(target_.get());
        if (s && s->kind == TSurfaceKind::kTextureLevel) {
            w = s->texture->Width();
            h = s->texture->Height();
        } else {
            w = width_;
            h = height_;
        }
    }

    // A rectangle of the target (y down) as a GL scissor box.
    void GlScissor(const TRect& r) {
        uint32_t tw, th;
        TargetSize(tw, th);
        // On a back buffer 480 high, a rectangle from y 10 to 30 starts at GL row 480 - 30 = 450
        // and is 20 high. A texture target is stored with row 0 first, so the same rectangle
        // starts at row 10.
        const GLint y = TargetIsTexture() ? r.top : GLint(th) - r.bottom;
        glScissor(r.left, y, r.right - r.left, r.bottom - r.top);
    }

    void Rebuild(uint32_t w, uint32_t h) {
        // Runs at construction and at each Reset. It deletes no live texture or program, so
        // without a loss those carry over; what it restores are the sizes, the targets and the
        // states.
        DrainGarbage();
        fixedDirty_ = stagesDirty_ = true;
        width_ = w;
        height_ = h;
        backBuffer_->desc = {kFmtX8R8G8B8, kUsageRenderTarget, kPoolDefault, w, h};
        backDepth_->desc = {kFmtD24S8, kUsageDepthStencil, kPoolDefault, w, h};
        target_ = backBuffer_;
        depth_ = backDepth_;
        // Direct3D puts every state back to its default at a reset.
        DefaultDeviceStates(rs_.data(), tss_, samp_);
        for (auto& t : textures_) t.reset();
        world_ = view_ = projection_ = TMat4::Identity();
        for (auto& l : lights_) l = TDeviceLight{};
        lightOn_.fill(false);
        material_ = TDeviceMaterial{};
        shader_ = kShaderNone;
        viewport_ = {0, 0, w, h, 0.0f, 1.0f};
        scissor_ = {0, 0, int32_t(w), int32_t(h)};
        gl_.BindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
        // A single white texel bound where a stage has no texture of its own. It is made again
        // only after DestroyGlObjects has deleted it. Its minification filter is set because GL's
        // default would want mipmaps.
        if (!dummy_) {
            glGenTextures(1, &dummy_);
            glBindTexture(GL_TEXTURE_2D, dummy_);
            const uint32_t white = 0xFFFFFFFFu;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        // The toon program is built at its first draw: a 2D start never pays for its compile.
        programTried_ = program_ != 0;
        // Cleared last, once the targets, states and helper objects are in place again.
        lost_ = false;
    }

    GLuint Compile(GLenum type, const char* source) {
        GLuint s = gl_.CreateShader(type);
        gl_.ShaderSource(s, 1, &source, nullptr);
        gl_.CompileShader(s);
        GLint ok = 0;
        gl_.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        // Returns 0 for a shader that failed, after logging the driver's message. The length
        // passed is one less than the buffer, so the text ends in a zero.
        if (!ok) {
            char text[1024] = {};
            gl_.GetShaderInfoLog(s, sizeof text - 1, nullptr, text);
            DebugLog(FormatArgs("toon shader does not compile: %s", text));
            gl_.DeleteShader(s);
            return 0;
        }
        return s;
    }

    void BuildProgram() {
        // Both shaders are compiled before either result is tested, so the log shows the errors of
        // both.
        GLuint vs = Compile(GL_VERTEX_SHADER, kToonVertex);
        GLuint ps = Compile(GL_FRAGMENT_SHADER, kToonPixel);
        if (vs && ps) {
            program_ = gl_.CreateProgram();
            gl_.AttachShader(program_, vs);
            gl_.AttachShader(program_, ps);
            gl_.LinkProgram(program_);
            GLint ok = 0;
            gl_.GetProgramiv(program_, GL_LINK_STATUS, &ok);
            if (!ok) {
                DebugLog(FormatArgs("toon shader does not link"));
                gl_.DeleteProgram(program_);
                program_ = 0;
            } else {
                // glUniform1i writes to the program in use, hence the bind around it. The numbers
                // are texture units, and units follow stages: the cube map is read from stage 0,
                // the ramp from stage 2 and the picture from stage 3.
                gl_.UseProgram(program_);
                gl_.Uniform1i(gl_.GetUniformLocation(program_, "cubeMap"), 0);
                gl_.Uniform1i(gl_.GetUniformLocation(program_, "ramp"), 2);
                gl_.Uniform1i(gl_.GetUniformLocation(program_, "tex"), 3);
                locVc_ = gl_.GetUniformLocation(program_, "vc");
                locPc_ = gl_.GetUniformLocation(program_, "pc");
                locAdjust_ = gl_.GetUniformLocation(program_, "adjust");
                gl_.UseProgram(0);
            }
        }
        // A shader attached to a program is only marked here; GL frees it when the program goes.
        // When one of the two failed, this frees the other.
        if (vs) gl_.DeleteShader(vs);
        if (ps) gl_.DeleteShader(ps);
        // The program binding was changed outside PrepareDraw, so it is marked unknown and the
        // next draw sets it again.
        boundProgram_ = -1;
    }

    void DestroyGlObjects(bool forLoss) {
        fixedDirty_ = stagesDirty_ = true;
        // Strong references are collected under the lock and the work is done after it. That keeps
        // every resource alive during the loops, and a texture's own mutex is not taken while the
        // registry is locked.
        std::vector<std::shared_ptr<TGfxTexture>> textures;
        std::vector<std::shared_ptr<TGfxSurface>> surfaces;
        {
            std::lock_guard<std::mutex> hold(registryMutex_);
            for (auto& w : textureRegistry_)
                if (auto t = w.lock()) textures.push_back(t);
            for (auto& w : surfaceRegistry_)
                if (auto s = w.lock()) surfaces.push_back(s);
        }
        for (auto& t : textures) {
            ReleaseGl(*t);
            // At destruction the texture stays cut off from the device's garbage list. After a
            // loss it is connected again, because the device lives on and the texture may get new
            // GL names.
            t->garbage.reset();
            if (forLoss) {
                t->garbage = garbage_;
                // Default-pool contents existed only in GL and are gone, so the texture stays
                // unusable. The others are marked dirty and upload their pixels again when next
                // bound.
                if (t->Pool() == kPoolDefault) t->lost = true;
                std::lock_guard<std::mutex> hold(t->Mutex());
                t->SetDirty(true);
            }
        }
        for (auto& s : surfaces) {
            if (s->glRenderbuffer) gl_.DeleteRenderbuffers(1, &s->glRenderbuffer);
            s->glRenderbuffer = 0;
            s->lost = true;
        }
        if (program_) gl_.DeleteProgram(program_);
        program_ = 0;
        boundProgram_ = -1;
        if (dummy_) glDeleteTextures(1, &dummy_);
        dummy_ = 0;
        for (auto& t : textures_) t.reset();
        target_ = backBuffer_;
        depth_ = backDepth_;
        gl_.BindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
    }

    void DrainGarbage() {
        // Names may be deleted only with the context current. On another thread the call does
        // nothing and the list waits for the device thread.
        if (!OnDeviceThread()) return;
        std::lock_guard<std::mutex> hold(garbage_->mutex);
        // A deleted texture that was bound leaves its unit bound to none.
        if (!garbage_->textures.empty()) stagesDirty_ = true;
        if (!garbage_->textures.empty())
            glDeleteTextures(GLsizei(garbage_->textures.size()), garbage_->textures.data());
        if (!garbage_->framebuffers.empty())
            gl_.DeleteFramebuffers(GLsizei(garbage_->framebuffers.size()), garbage_->framebuffers.data());
        if (!garbage_->renderbuffers.empty())
            gl_.DeleteRenderbuffers(GLsizei(garbage_->renderbuffers.size()), garbage_->renderbuffers.data());
        garbage_->textures.clear();
        garbage_->framebuffers.clear();
        garbage_->renderbuffers.clear();
    }

    static GLenum GlPrimitive(uint32_t p) {
        switch (p) {
            case kPrimPointList: return GL_POINTS;
            case kPrimLineList: return GL_LINES;
            case kPrimLineStrip: return GL_LINE_STRIP;
            case kPrimTriangleList: return GL_TRIANGLES;
            case kPrimTriangleStrip: return GL_TRIANGLE_STRIP;
            default: return GL_TRIANGLE_FAN;
        }
    }

    // Makes a texture's GL object current on the active unit, uploading its
    // pixels when they changed. False when it cannot be drawn.
    bool BindTexture(TGfxTexture& t) {
        // The caller has already made the wanted unit active. Render targets take a path of their
        // own, as their pixels are produced by GL and there is nothing to upload.
        if (t.lost) return false;
        const GLenum target = t.IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        if (t.IsRenderTarget()) {
            if (!EnsureTarget(t)) return false;
            glBindTexture(GL_TEXTURE_2D, t.glTexture);
            return true;
        }
        std::lock_guard<std::mutex> hold(t.Mutex());
        // A new GL texture is empty, so it counts as dirty even if the pixels did not change since
        // their last upload, as after a loss.
        if (!t.glTexture) {
            glGenTextures(1, &t.glTexture);
            t.SetDirty(true);
        }
        glBindTexture(target, t.glTexture);
        // While some part is locked its pixels may be half written, so the upload waits and the
        // draw uses what GL holds. The dirty flag stays up, and StagesNeedUpload brings the
        // texture back here after the unlock.
        if (t.Dirty() && !t.AnyLocked()) {
            TGlFormat f{};
            GlFormatOf(t.Format(), f);
            // Rows are packed, and 16-bit rows can end at a multiple of two: width 3 takes 6
            // bytes, where GL's default alignment of 4 would step 8 and slant the image.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
            // Must be set before glTexImage2D, since GL builds the smaller levels when level 0 is
            // specified. Only level 0 is uploaded here.
            glTexParameteri(target, GL_GENERATE_MIPMAP, t.HasMips() ? GL_TRUE : GL_FALSE);
            for (uint32_t face = 0; face < (t.IsCube() ? 6u : 1u); ++face) {
                // GL numbers the six cube faces consecutively from positive x, so the face index
                // is added directly.
                const GLenum image = t.IsCube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
                glTexImage2D(image, 0, f.internal, GLsizei(t.Width()), GLsizei(t.Height()), 0, f.format, f.type,
                             t.Pixels(face).data());
            }
            t.SetDirty(false);
        }
        return true;
    }

    void ApplySampler(TGfxTexture& t, uint32_t stage) {
        const GLenum target = t.IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        const GLenum ws = GlWrap(samp_[stage][kSampAddressU]), wt = GlWrap(samp_[stage][kSampAddressV]);
        // Wrap and filter modes belong to the GL texture object, while Direct3D keeps them per
        // sampler. The last values sent are cached in the texture and compared, so a texture used
        // on two stages with different settings is switched each time.
        if (t.glWrap[0] != ws) glTexParameteri(target, GL_TEXTURE_WRAP_S, GLint(t.glWrap[0] = ws));
        if (t.glWrap[1] != wt) glTexParameteri(target, GL_TEXTURE_WRAP_T, GLint(t.glWrap[1] = wt));
        if (t.IsCube()) glTexParameteri(target, GL_TEXTURE_WRAP_R, GLint(ws));
        const bool magLinear = samp_[stage][kSampMagFilter] >= kFilterLinear;
        const bool minLinear = samp_[stage][kSampMinFilter] >= kFilterLinear;
        // A texture without smaller levels ignores the mip filter; a mipmapping filter would make
        // it incomplete in GL.
        const uint32_t mip = t.HasMips() ? samp_[stage][kSampMipFilter] : kFilterNone;
        GLenum min = minLinear ? GL_LINEAR : GL_NEAREST;
        if (mip == kFilterPoint) min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        if (mip >= kFilterLinear) min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        const GLenum mag = magLinear ? GL_LINEAR : GL_NEAREST;
        if (t.glMin != min) glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GLint(t.glMin = min));
        if (t.glMag != mag) glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GLint(t.glMag = mag));
    }

    // One combiner (colour or alpha) of a stage.
    void SetupCombiner(uint32_t stage, bool alpha, bool hasTexture) {
        // GL needs a complete description for each combiner: a mode, one or two arguments and a
        // scale. Operations not listed below, selecting the first argument among them, copy
        // argument 1 unchanged.
        const uint32_t op = tss_[stage][alpha ? kTssAlphaOp : kTssColorOp];
        uint32_t a1 = tss_[stage][alpha ? kTssAlphaArg1 : kTssColorArg1];
        uint32_t a2 = tss_[stage][alpha ? kTssAlphaArg2 : kTssColorArg2];
        GLenum mode = GL_REPLACE;
        GLfloat scale = 1.0f;
        bool two = false;
        switch (op) {
            case kTopSelectArg2: a1 = a2; break;
            case kTopModulate:
                mode = GL_MODULATE;
                two = true;
                break;
            case kTopModulate2x:
                mode = GL_MODULATE;
                two = true;
                // The combiner multiplies by this after the modulation and clamps the result: 0.5
                // times 0.5 doubled gives 0.5, and 0.8 times 0.8 doubled gives 1.
                scale = 2.0f;
                break;
            case kTopModulate4x:
                mode = GL_MODULATE;
                two = true;
                scale = 4.0f;
                break;
            case kTopAdd:
                mode = GL_ADD;
                two = true;
                break;
            case kTopAddSigned:
                mode = GL_ADD_SIGNED;
                two = true;
                break;
            case kTopSubtract:
                mode = GL_SUBTRACT;
                two = true;
                break;
            case kTopDisable: a1 = kTaCurrent; break;  // alpha disabled: pass through
            default: break;
        }
        // Without a texture, an operation that reads it passes the current value.
        const bool readsTexture = (a1 & 0xF) == kTaTexture || (two && (a2 & 0xF) == kTaTexture);
        if (!hasTexture && readsTexture) {
            mode = GL_REPLACE;
            two = false;
            scale = 1.0f;
            a1 = kTaCurrent;
        }
        GLenum s0, o0, s1, o1;
        CombineArg(a1, alpha, stage, s0, o0);
        glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB, GLint(mode));
        glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_SOURCE0_ALPHA : GL_SOURCE0_RGB, GLint(s0));
        glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB, GLint(o0));
        if (two) {
            CombineArg(a2, alpha, stage, s1, o1);
            glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_SOURCE1_ALPHA : GL_SOURCE1_RGB, GLint(s1));
            glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB, GLint(o1));
        }
        // Sent even when it is 1, because the unit would otherwise keep the doubling of an earlier
        // draw.
        glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, scale);
    }

    // The convention matrix applied after the projection (column-major): the
    // half-pixel shift, depth 0..w to -w..w and, for texture targets, mirrored y.
    void Adjust(float out[16]) const {
        // The translation column is multiplied by the vertex's w and so survives the perspective
        // divide. Clip space is 2 wide: on 800 pixels a pixel measures 2/800 and the half-pixel
        // shift is 1/800. Depth becomes 2z - w, which takes 0 to -w and w to w. For a texture
        // target s is -1, which mirrors y and turns the shift with it.
        const float s = TargetIsTexture() ? -1.0f : 1.0f;
        const float w = float(viewport_.width), h = float(viewport_.height);
        const float m[16] = {1, 0, 0, 0, 0, s, 0, 0, 0, 0, 2, 0, 1.0f / w, -s / h, -1, 1};
        std::memcpy(out, m, sizeof m);
    }

    void ApplyFixedStates(bool pretransformed) {
        uint32_t tw, th;
        TargetSize(tw, th);
        const bool flipped = TargetIsTexture();
        // GL measures the viewport from the bottom of the back buffer: on a height of 480, y = 10
        // with height 100 gives 480 - 10 - 100 = 370. Texture targets keep y as it is.
        glViewport(GLint(viewport_.x), flipped ? GLint(viewport_.y) : GLint(th - viewport_.y - viewport_.height),
                   GLsizei(viewport_.width), GLsizei(viewport_.height));
        glDepthRange(viewport_.minZ, viewport_.maxZ);
        if (rs_[kRsScissorTestEnable]) {
            glEnable(GL_SCISSOR_TEST);
            TRect r = scissor_;
            // An inverted rectangle is reduced to zero size, which draws nothing. GL would reject
            // the negative size and go on with the old box.
            if (r.right < r.left) r.right = r.left;
            if (r.bottom < r.top) r.bottom = r.top;
            GlScissor(r);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        // Matrices.
        glMatrixMode(GL_PROJECTION);
        // ScreenToClip already delivers clip coordinates with the shift and the depth change in
        // them, so both matrices must be the identity for these vertices.
        if (pretransformed) {
            glLoadIdentity();
        } else {
            float a[16];
            Adjust(a);
            glLoadMatrixf(a);
            // A Direct3D matrix stored by rows for row vectors has the same 16 floats as a GL
            // matrix stored by columns for column vectors, so no transposing is needed. The
            // multiplication puts the projection first and the adjustment after it.
            glMultMatrixf(&projection_.rows[0].x);
        }
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(&view_.rows[0].x);
        // Lights are given in world space: place them under the view matrix.
        const bool lit = !pretransformed && rs_[kRsLighting] && fvf_ == kFvfNormalTex && shader_ == kShaderNone;
        // Lighting needs normals, so it is on only for the vertex kind that has them, and a shader
        // does its own. GL transforms light positions by the modelview matrix current at the
        // moment of the call, which is why the world matrix is multiplied in only after this
        // block.
        if (lit) {
            glEnable(GL_LIGHTING);
            for (uint32_t i = 0; i < caps_.maxActiveLights; ++i) {
                const GLenum id = GL_LIGHT0 + i;
                if (!lightOn_[i]) {
                    glDisable(id);
                    continue;
                }
                const TDeviceLight& l = lights_[i];
                float c[4];
                glEnable(id);
                ColorOf(l.diffuse, c);
                glLightfv(id, GL_DIFFUSE, c);
                ColorOf(l.specular, c);
                // Specular light can only be switched off by making it black; alpha is left alone.
                if (!rs_[kRsSpecularEnable]) c[0] = c[1] = c[2] = 0.0f;
                glLightfv(id, GL_SPECULAR, c);
                ColorOf(l.ambient, c);
                glLightfv(id, GL_AMBIENT, c);
                if (l.type == kLightDirectional) {
                    // Direct3D gives the direction in which the light travels, while GL wants the
                    // direction towards the light, with w = 0 marking it as infinitely far. The
                    // cutoff and attenuation are sent too, since this GL light may have been a
                    // spot before.
                    const float p[4] = {-l.direction.x, -l.direction.y, -l.direction.z, 0.0f};
                    glLightfv(id, GL_POSITION, p);
                    glLightf(id, GL_SPOT_CUTOFF, 180.0f);
                    glLightf(id, GL_CONSTANT_ATTENUATION, 1.0f);
                    glLightf(id, GL_LINEAR_ATTENUATION, 0.0f);
                    glLightf(id, GL_QUADRATIC_ATTENUATION, 0.0f);
                } else {
                    const float p[4] = {l.position.x, l.position.y, l.position.z, 1.0f};
                    glLightfv(id, GL_POSITION, p);
                    // GL divides by the sum of the attenuation terms, so with all three at 0 the
                    // constant term is set to 1, which means no falloff with distance.
                    const float a0 =
                        l.attenuation0 == 0 && l.attenuation1 == 0 && l.attenuation2 == 0 ? 1.0f : l.attenuation0;
                    glLightf(id, GL_CONSTANT_ATTENUATION, a0);
                    glLightf(id, GL_LINEAR_ATTENUATION, l.attenuation1);
                    glLightf(id, GL_QUADRATIC_ATTENUATION, l.attenuation2);
                    if (l.type == kLightSpot) {
                        const float d[3] = {l.direction.x, l.direction.y, l.direction.z};
                        glLightfv(id, GL_SPOT_DIRECTION, d);
                        // phi is the full cone angle in radians and GL wants half of it in
                        // degrees: 1.5708 gives 0.7854, or 45 degrees. GL accepts 0 to 90 or the
                        // special value 180, hence the limit.
                        float cutoff = l.phi * 0.5f * 57.29578f;
                        glLightf(id, GL_SPOT_CUTOFF, cutoff > 90.0f ? 90.0f : cutoff);
                        glLightf(id, GL_SPOT_EXPONENT, l.falloff < 0 ? 0.0f : (l.falloff > 128 ? 128.0f : l.falloff));
                    } else {
                        glLightf(id, GL_SPOT_CUTOFF, 180.0f);
                    }
                }
            }
            float c[4];
            ColorOf(rs_[kRsAmbient], c);
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, c);
            // Otherwise a vertex colour could replace the material colours that are set below.
            glDisable(GL_COLOR_MATERIAL);
            ColorOf(material_.diffuse, c);
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, c);
            ColorOf(material_.ambient, c);
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, c);
            ColorOf(material_.specular, c);
            if (!rs_[kRsSpecularEnable]) c[0] = c[1] = c[2] = 0.0f;
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, c);
            ColorOf(material_.emissive, c);
            glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, c);
            // GL refuses a shininess above 128, and the old value would then stay in force.
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material_.power > 128 ? 128.0f : material_.power);
            if (rs_[kRsNormalizeNormals])
                glEnable(GL_NORMALIZE);
            else
                glDisable(GL_NORMALIZE);
        } else {
            glDisable(GL_LIGHTING);
        }
        // Completes the modelview matrix as view times world, now that the lights are placed.
        if (pretransformed)
            glLoadIdentity();
        else
            glMultMatrixf(&world_.rows[0].x);

        glShadeModel(rs_[kRsShadeMode] == kShadeFlat ? GL_FLAT : GL_SMOOTH);
        const uint32_t fill = rs_[kRsFillMode];
        glPolygonMode(GL_FRONT_AND_BACK, fill == kFillPoint ? GL_POINT : fill == kFillWireframe ? GL_LINE : GL_FILL);
        // Winding: a texture target is mirrored, so its triangles turn the other way.
        const uint32_t cull = rs_[kRsCullMode];
        if (cull == kCullCW || cull == kCullCCW) {
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CCW);
            // On the back buffer, culling clockwise triangles means dropping the back faces, as
            // counter-clockwise is declared the front. On a texture target the comparison with
            // flipped reverses the choice, so the same setting hides the same triangles.
            const bool cullClockwise = (cull == kCullCW) != flipped;
            glCullFace(cullClockwise ? GL_BACK : GL_FRONT);
        } else {
            glDisable(GL_CULL_FACE);
        }
        if (rs_[kRsZEnable])
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        glDepthMask(rs_[kRsZWriteEnable] ? GL_TRUE : GL_FALSE);
        glDepthFunc(GlCmp(rs_[kRsZFunc]));
        if (rs_[kRsAlphaTestEnable]) {
            glEnable(GL_ALPHA_TEST);
            // Only the low eight bits of the reference count: 128 becomes 128/255, about 0.502, on
            // the scale of GL's alpha.
            glAlphaFunc(GlCmp(rs_[kRsAlphaFunc]), float(rs_[kRsAlphaRef] & 0xFF) / 255.0f);
        } else {
            glDisable(GL_ALPHA_TEST);
        }
        if (rs_[kRsAlphaBlendEnable]) {
            glEnable(GL_BLEND);
            // Without separate alpha blending, alpha uses the colour's factors and operation, so
            // the separate GL calls serve both cases.
            const bool sep = rs_[kRsSeparateAlphaBlendEnable] != 0;
            gl_.BlendFuncSeparate(GlBlend(rs_[kRsSrcBlend]), GlBlend(rs_[kRsDestBlend]),
                                  GlBlend(sep ? rs_[kRsSrcBlendAlpha] : rs_[kRsSrcBlend]),
                                  GlBlend(sep ? rs_[kRsDestBlendAlpha] : rs_[kRsDestBlend]));
            gl_.BlendEquationSeparate(GlBlendOp(rs_[kRsBlendOp]),
                                      GlBlendOp(sep ? rs_[kRsBlendOpAlpha] : rs_[kRsBlendOp]));
        } else {
            glDisable(GL_BLEND);
        }
        const uint32_t wm = rs_[kRsColorWriteEnable];
        glColorMask((wm & kWriteRed) != 0, (wm & kWriteGreen) != 0, (wm & kWriteBlue) != 0, (wm & kWriteAlpha) != 0);
    }

    void ApplyStages() {
        float factor[4];
        ColorOf(rs_[kRsTextureFactor], factor);
        // As in Direct3D, the first stage whose colour operation is disabled ends the chain. All
        // units after it are switched off, even if their own states name an operation.
        bool active = shader_ == kShaderNone;
        for (uint32_t s = 0; s < caps_.maxTextureStages; ++s) {
            gl_.ActiveTexture(GL_TEXTURE0 + s);
            if (shader_ == kShaderToon) {
                glDisable(GL_TEXTURE_2D);
                glDisable(GL_TEXTURE_CUBE_MAP);
                TGfxTexture* t = textures_[s].get();
                if (t && BindTexture(*t)) {
                    ApplySampler(*t, s);
                } else if (s != 0) {
                    glBindTexture(GL_TEXTURE_2D, dummy_);
                }
                continue;
            }
            if (active && tss_[s][kTssColorOp] == kTopDisable) active = false;
            if (!active) {
                glDisable(GL_TEXTURE_2D);
                glDisable(GL_TEXTURE_CUBE_MAP);
                continue;
            }
            TGfxTexture* t = textures_[s].get();
            // A fixed-function stage draws with flat textures only; a cube map here counts as no
            // texture. The same holds when the binding fails, as for a lost texture.
            const bool has = t && !t->IsCube() && BindTexture(*t);
            if (has)
                ApplySampler(*t, s);
            else
                glBindTexture(GL_TEXTURE_2D, dummy_);
            glDisable(GL_TEXTURE_CUBE_MAP);
            glEnable(GL_TEXTURE_2D);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
            glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
            SetupCombiner(s, false, has);
            SetupCombiner(s, true, has);
        }
        // Unit 0 is made active again, the state from which code elsewhere binds a texture without
        // choosing a unit.
        gl_.ActiveTexture(GL_TEXTURE0);
    }

    // Whether a stage's texture has pixels waiting for upload (its binding
    // uploads them), so the stages must be applied again.
    bool StagesNeedUpload() {
        // Needed because an application can lock, write and unlock a bound texture without calling
        // any setter of the device, so no dirty flag would tell. Locked textures are left for a
        // later draw, when they can be uploaded.
        for (uint32_t s = 0; s < caps_.maxTextureStages; ++s) {
            TGfxTexture* t = textures_[s].get();
            if (!t || t->IsRenderTarget()) continue;
            std::lock_guard<std::mutex> hold(t->Mutex());
            if (t->Dirty() && !t->AnyLocked()) return true;
        }
        return false;
    }

    // The texture units whose coordinates a draw reads: the enabled units in
    // order, or the shader's one set.
    uint32_t TexCoordUnits() const {
        // At least one set is read even with stage 0 disabled, so a draw has its first coordinate
        // array set.
        if (shader_ == kShaderToon) return 1;
        uint32_t n = 0;
        while (n < caps_.maxTextureStages && tss_[n][kTssColorOp] != kTopDisable) ++n;
        return n > 0 ? n : 1;
    }

    // State already applied is not sent again: the setters and every call
    // that touches GL state on its own mark what must be applied.
    TDeviceResult PrepareDraw(uint32_t primitive, uint32_t primitiveCount, const void* vertices, uint32_t stride,
                              uint32_t vertexCount) {
        // All arguments are checked before any GL state is touched. The stride must be exactly the
        // one for the current vertex kind, because the offsets further down are fixed for each
        // kind.
        if (lost_) return kDevErrDeviceLost;
        if (!inScene_ || !vertices || primitiveCount == 0 || primitive < kPrimPointList ||
            primitive > kPrimTriangleFan || stride != VertexStride(fvf_) || primitiveCount > caps_.maxPrimitiveCount)
            return kDevErrInvalidCall;
        const bool pre = fvf_ == kFvfRhwColorTex;
        // Built once at the first toon draw. If that fails, programTried_ stops a new compile for
        // every draw, and toon draws return an error until a reset clears it.
        if (shader_ == kShaderToon && !program_ && !programTried_) {
            programTried_ = true;
            BuildProgram();
        }
        if (shader_ == kShaderToon && (fvf_ != kFvfNormalTex || !program_)) return kDevErrInvalidCall;
        // A draw with the depth test on is what finally makes a deferred depth buffer. That
        // happens before the flag is lowered, since it raises the flag itself and changes masks
        // that ApplyFixedStates then puts right.
        if (fixedDirty_) {
            // Depth state and targets change only with fixedDirty_ raised.
            if (rs_[kRsZEnable] != 0)
                if (TGfxTexture* t = DeferredDepthTarget()) MakeDeferredDepth(*t);
            fixedDirty_ = false;
            ApplyFixedStates(pre);
        }
        // The flag is lowered before the call, not after, so that a request raised while the
        // stages are applied, as EnsureTarget does, is kept for the next draw.
        if (stagesDirty_ || StagesNeedUpload()) {
            stagesDirty_ = false;
            ApplyStages();
        }
        if (shader_ == kShaderToon) {
            gl_.UseProgram(program_);
            boundProgram_ = int64_t(program_);
            gl_.Uniform4fv(locVc_, kVertexConstantCount, vc_[0].data());
            gl_.Uniform4fv(locPc_, kPixelConstantCount, pc_[0].data());
            float a[16];
            Adjust(a);
            // Adjust writes its matrix by columns, so GL is told not to transpose it. It is sent
            // at each toon draw, as it follows the viewport and the kind of target.
            gl_.UniformMatrix4fv(locAdjust_, 1, GL_FALSE, a);
        } else if (boundProgram_ != 0) {
            gl_.UseProgram(0);
            boundProgram_ = 0;
        }
        // Client arrays: which are on depends on the vertex kind only.
        const auto* base = static_cast<const uint8_t*>(vertices);
        const uint8_t* colors = nullptr;
        const uint8_t* uv = nullptr;
        const bool normals = fvf_ == kFvfNormalTex;
        if (clientArrays_ != int(normals)) {
            clientArrays_ = int(normals);
            glEnableClientState(GL_VERTEX_ARRAY);
            if (normals) {
                glEnableClientState(GL_NORMAL_ARRAY);
                glDisableClientState(GL_COLOR_ARRAY);
            } else {
                glDisableClientState(GL_NORMAL_ARRAY);
                glEnableClientState(GL_COLOR_ARRAY);
            }
        }
        if (fvf_ == kFvfNormalTex) {
            // Position takes 12 bytes and the normal 12, so the texture coordinates begin at byte
            // 24. The coloured kind has 4 bytes of colour at 12 and coordinates at 16; the
            // screen-space kind has a 16-byte position, colour at 16 and coordinates at 20.
            glVertexPointer(3, GL_FLOAT, GLsizei(stride), base);
            glNormalPointer(GL_FLOAT, GLsizei(stride), base + 12);
            // The current colour is undefined after a draw with a colour array.
            glColor4f(1, 1, 1, 1);
            uv = base + 24;
        } else if (fvf_ == kFvfColorTex) {
            glVertexPointer(3, GL_FLOAT, GLsizei(stride), base);
            colors = base + 12;
            uv = base + 16;
        } else {
            // Screen positions become clip coordinates of the viewport; w = 1 / rhw
            // keeps texturing perspective-correct.
            scratch_.resize(size_t(vertexCount) * 4);
            ScreenToClip(base, stride, vertexCount, scratch_.data(), viewport_, TargetIsTexture());
            // GL keeps only the address, so scratch_ must not be resized between here and the
            // draw.
            glVertexPointer(4, GL_FLOAT, 0, scratch_.data());
            colors = base + 16;
            uv = base + 20;
        }
        if (colors) {
            // Direct3D colours lie in memory as B, G, R, A. With the extension GL reads that order
            // in place; otherwise the colours are rewritten one by one.
            if (bgraColors_) {
                glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, GLsizei(stride), colors);
            } else {
                colorScratch_.resize(vertexCount);
                for (uint32_t i = 0; i < vertexCount; ++i) {
                    uint32_t c;
                    std::memcpy(&c, colors + size_t(i) * stride, 4);
                    // Swaps red and blue and keeps alpha and green: 0xFF112233 becomes 0xFF332211,
                    // whose bytes in little-endian memory read R, G, B, A.
                    colorScratch_[i] = (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16);
                }
                glColorPointer(4, GL_UNSIGNED_BYTE, 0, colorScratch_.data());
            }
        }
        // Texture coordinates for the units that read them; the others' arrays
        // are off, so no unit keeps a pointer into a caller's old vertices.
        const uint32_t units = TexCoordUnits();
        // Covers the units in use now and those the last draw left on. Going from three units to
        // one touches all three: unit 0 gets its pointer, 1 and 2 are switched off. All units read
        // the same coordinates, as a vertex has a single set.
        uint32_t touched = units > texCoordUnits_ ? units : texCoordUnits_;
        if (!texCoordKnown_) touched = caps_.maxTextureStages;  // a context used before may have any on
        for (uint32_t s = 0; s < touched; ++s) {
            if (touched > 1) gl_.ClientActiveTexture(GL_TEXTURE0 + s);
            if (s >= units) {
                glDisableClientState(GL_TEXTURE_COORD_ARRAY);
                continue;
            }
            // A unit that was already on in the last draw needs only a new pointer.
            if (s >= texCoordUnits_ || !texCoordKnown_) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, GLsizei(stride), uv);
        }
        // Puts unit 0 back, which lets a draw with a single unit skip selecting it.
        if (touched > 1) gl_.ClientActiveTexture(GL_TEXTURE0);
        texCoordUnits_ = units;
        texCoordKnown_ = true;
        return kDevOk;
    }

    TGlDeviceParams params_;
    TGlFns gl_;
    bool bgraColors_;
    // The thread that made the device; OnDeviceThread compares with it before GL work that other
    // threads might ask for.
    std::thread::id thread_;
    // Shared with the textures and depth surfaces, which carry a reference of their own. Its mutex
    // guards the lists, as they can be used from more than one thread.
    std::shared_ptr<TGlGarbage> garbage_;
    TGfxCaps caps_;
    uint32_t width_ = 0, height_ = 0;
    // Set by Lose and cleared by Rebuild.
    bool lost_ = false;
    bool inScene_ = false;
    std::array<uint32_t, kRenderStateCount> rs_{};
    TStageStates tss_{}, samp_{};
    std::shared_ptr<TGfxTexture> textures_[kMaxStages];
    TMat4 world_ = TMat4::Identity(), view_ = TMat4::Identity(), projection_ = TMat4::Identity();
    TViewport viewport_;
    TRect scissor_;
    std::array<TDeviceLight, 8> lights_{};
    std::array<bool, 8> lightOn_{};
    TDeviceMaterial material_;
    uint32_t fvf_ = kFvfColorTex;
    uint32_t shader_ = kShaderNone;
    std::array<std::array<float, 4>, kVertexConstantCount> vc_{};
    std::array<std::array<float, 4>, kPixelConstantCount> pc_{};
    // Both are 0 while not made. The program waits for the first toon draw, the white texel is
    // made in Rebuild.
    GLuint program_ = 0, dummy_ = 0;
    bool programTried_ = false;  // since the last rebuild; a failed build is not tried again before the next
    GLint locVc_ = -1, locPc_ = -1, locAdjust_ = -1;
    std::shared_ptr<TGfxSurface> backBuffer_, backDepth_;
    // What is drawn to now. Unlike target_, depth_ may be null, which means no depth buffer.
    TSurfacePtr target_, depth_;
    std::mutex registryMutex_;
    // Weak references, so being listed keeps no resource alive. The lists exist so that a loss or
    // the end of the device can reach every GL name still held by a resource.
    std::vector<std::weak_ptr<TGfxTexture>> textureRegistry_;
    std::vector<std::weak_ptr<TGfxSurface>> surfaceRegistry_;
    // Kept between draws to reuse their memory. GL reads them during the draw call, so they must
    // stay unchanged from PrepareDraw until then.
    std::vector<float> scratch_;
    std::vector<uint32_t> colorScratch_;
    // What the context holds already (see PrepareDraw).
    bool fixedDirty_ = true, stagesDirty_ = true;
    int64_t boundProgram_ = -1;  // -1: not known
    int clientArrays_ = -1;      // 1 normals, 0 colours, -1 not known
    // How many units had their coordinate array on after the last draw; it means something only
    // while texCoordKnown_ is true.
    uint32_t texCoordUnits_ = 0;
    bool texCoordKnown_ = false;
};

}  // namespace

std::unique_ptr<TDevice> CreateGlDevice(const TGlDeviceParams& params) {
    void* (*get)(const char*) = params.getProcAddress ? params.getProcAddress : SdlGetProc;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // glGetString returns null when no context is current on this thread, which makes it a test
    // that works before any entry point is loaded.
    if (!version) {
        DebugLog(FormatArgs("no current OpenGL context"));
        return nullptr;
    }
    TGlFns f{};
    // The core name is tried first and the extension's name second, as drivers of this GL
    // generation may offer only the latter. The chain stops at the first missing function, and the
    // incomplete table is then thrown away.
    bool ok = Load(get, f.ActiveTexture, "glActiveTexture", "glActiveTextureARB") &&
              Load(get, f.ClientActiveTexture, "glClientActiveTexture", "glClientActiveTextureARB") &&
              Load(get, f.BlendFuncSeparate, "glBlendFuncSeparate", "glBlendFuncSeparateEXT") &&
              Load(get, f.BlendEquationSeparate, "glBlendEquationSeparate", "glBlendEquationSeparateEXT") &&
              Load(get, f.GenFramebuffers, "glGenFramebuffers", "glGenFramebuffersEXT") &&
              Load(get, f.DeleteFramebuffers, "glDeleteFramebuffers", "glDeleteFramebuffersEXT") &&
              Load(get, f.BindFramebuffer, "glBindFramebuffer", "glBindFramebufferEXT") &&
              Load(get, f.FramebufferTexture2D, "glFramebufferTexture2D", "glFramebufferTexture2DEXT") &&
              Load(get, f.FramebufferRenderbuffer, "glFramebufferRenderbuffer", "glFramebufferRenderbufferEXT") &&
              Load(get, f.CheckFramebufferStatus, "glCheckFramebufferStatus", "glCheckFramebufferStatusEXT") &&
              Load(get, f.GenRenderbuffers, "glGenRenderbuffers", "glGenRenderbuffersEXT") &&
              Load(get, f.DeleteRenderbuffers, "glDeleteRenderbuffers", "glDeleteRenderbuffersEXT") &&
              Load(get, f.BindRenderbuffer, "glBindRenderbuffer", "glBindRenderbufferEXT") &&
              Load(get, f.RenderbufferStorage, "glRenderbufferStorage", "glRenderbufferStorageEXT") &&
              Load(get, f.CreateShader, "glCreateShader") && Load(get, f.ShaderSource, "glShaderSource") &&
              Load(get, f.CompileShader, "glCompileShader") && Load(get, f.GetShaderiv, "glGetShaderiv") &&
              Load(get, f.GetShaderInfoLog, "glGetShaderInfoLog") && Load(get, f.DeleteShader, "glDeleteShader") &&
              Load(get, f.CreateProgram, "glCreateProgram") && Load(get, f.AttachShader, "glAttachShader") &&
              Load(get, f.LinkProgram, "glLinkProgram") && Load(get, f.GetProgramiv, "glGetProgramiv") &&
              Load(get, f.GetProgramInfoLog, "glGetProgramInfoLog") && Load(get, f.UseProgram, "glUseProgram") &&
              Load(get, f.DeleteProgram, "glDeleteProgram") &&
              Load(get, f.GetUniformLocation, "glGetUniformLocation") && Load(get, f.Uniform4fv, "glUniform4fv") &&
              Load(get, f.Uniform1i, "glUniform1i") && Load(get, f.UniformMatrix4fv, "glUniformMatrix4fv");
    if (!ok) {
        DebugLog(FormatArgs("the OpenGL context lacks framebuffer objects or shaders: %s", version));
        return nullptr;
    }
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // This extension allows GL_BGRA as the size argument of glColorPointer. Without it, or without
    // an extension string, PrepareDraw reorders the colours itself.
    const bool bgra = ext && std::strstr(ext, "GL_ARB_vertex_array_bgra") != nullptr;
    return std::make_unique<TGlDevice>(params, f, bgra);
}

bool SimulateDeviceLoss(TDevice* device) {
    // The name check guards the cast below: another backend's device must not be treated as a
    // TGlDevice. A null device or a foreign one returns false and is left untouched.
    if (!device || std::strcmp(device->BackendName(), "opengl") != 0) return false;
    static_cast<TGlDevice*>(device)->Lose();
    return true;
}

}  // namespace CV50::gfx
