// The recording backend: keeps the device state so that getters answer, and
// records every call with its integer arguments. No GL.
#include <array>
#include <cstring>
#include <map>

#include "engine/render/gfx/device.h"
#include "engine/render/gfx/resources.h"

namespace CV50::gfx {
namespace {

// The Arg overloads turn each argument into one uint64_t so that calls with any parameter list fit
// a single record type.
uint64_t Arg(uint32_t v) { return v; }
// Sign-extends, so -1 is recorded as 0xFFFFFFFFFFFFFFFF; a test that expects a negative coordinate
// must compare against the 64-bit form.
uint64_t Arg(int v) { return uint64_t(int64_t(v)); }
uint64_t Arg(bool v) { return v ? 1 : 0; }
// Keeps the exact bit pattern, with no rounding: 1.0f is recorded as 0x3F800000. A cast to an
// integer would make 0.25f and 0.5f look the same.
uint64_t Arg(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}
// Only null or non-null is kept, since addresses differ from run to run and would make recordings
// impossible to compare.
uint64_t Arg(const void* p) { return p ? 1 : 0; }

// The methods that change state share one pattern: judge the arguments, pass the verdict to
// Result, which records the call and may swap in an armed failure, and store the new value only if
// the final result is a success. A getter then agrees with what the caller was told. Const getters
// read the state and leave no record, while GetRenderTarget, GetDepthStencilSurface and
// GetBackBuffer are recorded.
class TRecorder final : public TRecordingDevice {
public:
    TRecorder(uint32_t width, uint32_t height) : width_(width), height_(height) {
        DefaultDeviceStates(renderStates_.data(), stageStates_, samplerStates_);
        viewport_ = {0, 0, width, height, 0.0f, 1.0f};
        scissor_ = {0, 0, int32_t(width), int32_t(height)};
        transforms_[kTransformView] = transforms_[kTransformProjection] = transforms_[kTransformWorld] =
            TMat4::Identity();
        backBuffer_ = std::make_shared<TGfxSurface>();
        backBuffer_->kind = TSurfaceKind::kBackBuffer;
        backBuffer_->desc = {kFmtX8R8G8B8, kUsageRenderTarget, kPoolDefault, width, height};
        backDepth_ = std::make_shared<TGfxSurface>();
        backDepth_->kind = TSurfaceKind::kBackBufferDepth;
        backDepth_->desc = {kFmtD24S8, kUsageDepthStencil, kPoolDefault, width, height};
        // The current target and depth start as the same objects as the back buffer pair, so a
        // caller can fetch them, bind others and put them back later.
        target_ = backBuffer_;
        depth_ = backDepth_;
    }

    const char* BackendName() const override { return "recording"; }

    // ---- queries of the tests ----
    const std::vector<TRecordedCall>& Calls() const override { return calls_; }
    // Drops the records only: device state, armed failures and texture numbers carry on, so a
    // texture keeps its number across a clear.
    void ClearCalls() override { calls_.clear(); }
    // Takes effect at the next recorded call, not here. A count of 0 turns trimming off and lets
    // the list grow.
    void KeepCalls(size_t count) override { keptCalls_ = count; }
    void KeepDrawnVertices(bool keep) override { keepVertices_ = keep; }
    // Counts only the calls still held, so calls dropped by ClearCalls or by the trimming in
    // Record are not included.
    size_t CountCalls(const std::string& name) const override {
        size_t n = 0;
        for (const TRecordedCall& c : calls_) n += c.name == name;
        return n;
    }
    void SetCaps(const TGfxCaps& caps) override { caps_ = caps; }
    // The key holds the format and just the two usage bits that change the answer, so an override
    // for a plain texture also covers a dynamic one. The resource type is not part of it: one
    // override applies to textures, cube maps and depth surfaces alike.
    void SetFormatSupported(uint32_t format, uint32_t usage, bool supported) override {
        formatOverrides_[{format, usage & (kUsageRenderTarget | kUsageDepthStencil)}] = supported;
    }
    // Holds one pending result per call name; arming the same name again replaces the earlier one.
    // It works for methods that answer through Result, so the const getters, which skip it, cannot
    // be made to fail this way.
    void FailNext(const std::string& name, TDeviceResult result) override { failNext_[name] = result; }
    void SimulateLoss() override {
        Record("SimulateLoss");
        lost_ = true;
        // The list holds weak pointers, so textures already destroyed fail to lock and are passed
        // over.
        for (auto& w : resources_)
            if (auto t = w.lock()) t->lost = true;
    }

    // ---- device ----
    const TGfxCaps& GetCaps() const override { return caps_; }
    TDeviceResult CheckDeviceFormat(uint32_t usage, uint32_t resourceType, uint32_t format) const override {
        auto it = formatOverrides_.find({format, usage & (kUsageRenderTarget | kUsageDepthStencil)});
        // An override wins in both directions: it can refuse a default format or accept one the
        // default table rejects. The Create methods for textures and depth surfaces ask here too,
        // so they agree with the query.
        bool ok = it != formatOverrides_.end() ? it->second : DefaultFormatSupported(usage, resourceType, format);
        return ok ? kDevOk : kDevErrNotAvailable;
    }
    TDeviceResult TestCooperativeLevel() override {
        // While lost, the answer is already "not reset" rather than "lost", so a caller polling
        // this can go straight to Reset.
        return Result("TestCooperativeLevel", lost_ ? kDevErrDeviceNotReset : kDevOk);
    }
    TDeviceResult Reset(uint32_t w, uint32_t h) override {
        TDeviceResult r = Result("Reset", kDevOk, w, h);
        // With a failure armed, nothing below runs: the device stays lost and keeps its old size,
        // and the caller can try again.
        if (DevFailed(r)) return r;
        lost_ = false;
        width_ = w;
        height_ = h;
        // The back buffer objects are resized in place, not replaced, so surface pointers taken
        // before the reset stay valid and report the new size.
        backBuffer_->desc.width = backDepth_->desc.width = w;
        backBuffer_->desc.height = backDepth_->desc.height = h;
        target_ = backBuffer_;
        depth_ = backDepth_;
        viewport_ = {0, 0, w, h, 0.0f, 1.0f};
        // A reset puts every state back to its default, as Direct3D does.
        DefaultDeviceStates(renderStates_.data(), stageStates_, samplerStates_);
        // Drops the device's references to bound textures. A texture already marked lost stays so,
        // because the flag is not cleared here; the owner has to create it again.
        for (auto& t : textures_) t.reset();
        return r;
    }
    void GetBackBufferSize(uint32_t& w, uint32_t& h) const override {
        w = width_;
        h = height_;
    }
    TDeviceResult BeginScene() override {
        // A nested BeginScene is refused and the open scene stays open.
        if (inScene_) return Result("BeginScene", kDevErrInvalidCall);
        TDeviceResult r = Result("BeginScene", lost_ ? kDevErrDeviceLost : kDevOk);
        // Follows the final result, so an armed failure also leaves the scene closed, and both
        // draw methods then refuse because they test inScene_.
        inScene_ = DevSucceeded(r);
        return r;
    }
    TDeviceResult EndScene() override {
        TDeviceResult r = Result("EndScene", inScene_ ? kDevOk : kDevErrInvalidCall);
        // The scene is closed whatever the result, so after a failed EndScene the next BeginScene
        // starts afresh.
        inScene_ = false;
        return r;
    }
    TDeviceResult Present() override { return Result("Present", lost_ ? kDevErrDeviceLost : kDevOk); }
    TDeviceResult Clear(uint32_t rectCount, const TRect* rects, uint32_t flags, uint32_t color, float z,
                        uint32_t stencil) override {
        // The rectangles appear only as null or not, and z as its bits: a full clear to depth 1.0f
        // with no rectangles records 0, 0, flags, color, 0x3F800000, stencil.
        return Result("Clear", kDevOk, rectCount, static_cast<const void*>(rects), flags, color, z, stencil);
    }
    TDeviceResult SetViewport(const TViewport& v) override {
        TDeviceResult r = Result("SetViewport", kDevOk, v.x, v.y, v.width, v.height, v.minZ, v.maxZ);
        if (DevSucceeded(r)) viewport_ = v;
        return r;
    }
    TDeviceResult GetViewport(TViewport& out) const override {
        out = viewport_;
        return kDevOk;
    }
    TDeviceResult SetScissorRect(const TRect& rect) override {
        TDeviceResult r = Result("SetScissorRect", kDevOk, rect.left, rect.top, rect.right, rect.bottom);
        if (DevSucceeded(r)) scissor_ = rect;
        return r;
    }
    TDeviceResult GetScissorRect(TRect& out) const override {
        out = scissor_;
        return kDevOk;
    }
    TDeviceResult SetTransform(uint32_t type, const TMat4& m) override {
        // Only the type is recorded. A test that needs the matrix reads it back with GetTransform.
        TDeviceResult r = Result("SetTransform", kDevOk, type);
        if (DevSucceeded(r)) transforms_[type] = m;
        return r;
    }
    TDeviceResult GetTransform(uint32_t type, TMat4& out) const override {
        auto it = transforms_.find(type);
        // A type that was never set answers identity instead of an error, so callers may save and
        // restore any transform without setting it first.
        out = it != transforms_.end() ? it->second : TMat4::Identity();
        return kDevOk;
    }
    TDeviceResult SetRenderState(uint32_t state, uint32_t value) override {
        // The bad index must return here instead of relying on the test of r below: FailNext can
        // replace a result with any value, and a success would then write outside the array. The
        // refused call is still recorded.
        if (state >= kRenderStateCount) return Result("SetRenderState", kDevErrInvalidCall, state, value);
        TDeviceResult r = Result("SetRenderState", kDevOk, state, value);
        if (DevSucceeded(r)) renderStates_[state] = value;
        return r;
    }
    TDeviceResult GetRenderState(uint32_t state, uint32_t& out) const override {
        if (state >= kRenderStateCount) return kDevErrInvalidCall;
        out = renderStates_[state];
        return kDevOk;
    }
    TDeviceResult SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override {
        // 64 is the length of each inner state array, so both indices are checked before either is
        // used.
        if (stage >= kMaxStages || type >= 64)
            return Result("SetTextureStageState", kDevErrInvalidCall, stage, type, value);
        TDeviceResult r = Result("SetTextureStageState", kDevOk, stage, type, value);
        if (DevSucceeded(r)) stageStates_[stage][type] = value;
        return r;
    }
    TDeviceResult GetTextureStageState(uint32_t stage, uint32_t type, uint32_t& out) const override {
        if (stage >= kMaxStages || type >= 64) return kDevErrInvalidCall;
        out = stageStates_[stage][type];
        return kDevOk;
    }
    TDeviceResult SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override {
        if (sampler >= kMaxStages || type >= 64)
            return Result("SetSamplerState", kDevErrInvalidCall, sampler, type, value);
        TDeviceResult r = Result("SetSamplerState", kDevOk, sampler, type, value);
        if (DevSucceeded(r)) samplerStates_[sampler][type] = value;
        return r;
    }
    TDeviceResult GetSamplerState(uint32_t sampler, uint32_t type, uint32_t& out) const override {
        if (sampler >= kMaxStages || type >= 64) return kDevErrInvalidCall;
        out = samplerStates_[sampler][type];
        return kDevOk;
    }
    TDeviceResult SetTexture(uint32_t stage, const TTexturePtr& texture) override {
        if (stage >= kMaxStages) return Result("SetTexture", kDevErrInvalidCall, stage);
        TDeviceResult r = Result("SetTexture", kDevOk, stage, static_cast<const void*>(texture.get()));
        // The shared pointer keeps a bound texture alive until the stage is changed, the device is
        // reset or the recorder is destroyed. A null texture is valid and unbinds the stage.
        if (DevSucceeded(r)) textures_[stage] = texture;
        return r;
    }
    TTexturePtr GetTexture(uint32_t stage) const override { return stage < kMaxStages ? textures_[stage] : nullptr; }
    TDeviceResult SetLight(uint32_t index, const TDeviceLight& light) override {
        // The limit comes from the current caps, so a SetCaps call changes which indices are
        // accepted here and in LightEnable.
        if (index >= caps_.maxActiveLights) return Result("SetLight", kDevErrInvalidCall, index, light.type);
        TDeviceResult r = Result("SetLight", kDevOk, index, light.type);
        if (DevSucceeded(r)) lights_[index] = light;
        return r;
    }
    TDeviceResult LightEnable(uint32_t index, bool enable) override {
        if (index >= caps_.maxActiveLights) return Result("LightEnable", kDevErrInvalidCall, index, enable);
        return Result("LightEnable", kDevOk, index, enable);
    }
    TDeviceResult SetMaterial(const TDeviceMaterial& m) override {
        // Records the four diffuse channels as float bits; the other material fields leave no
        // trace in the call list.
        return Result("SetMaterial", kDevOk, m.diffuse.red, m.diffuse.green, m.diffuse.blue, m.diffuse.alpha);
    }
    TDeviceResult SetFVF(uint32_t fvf) override {
        // A format with a stride of 0 is refused and the previous one stays in force. The draw
        // methods compare their stride with the one derived from this value, so SetFVF has to come
        // before a draw.
        TDeviceResult r = Result("SetFVF", VertexStride(fvf) ? kDevOk : kDevErrInvalidCall, fvf);
        if (DevSucceeded(r)) fvf_ = fvf;
        return r;
    }
    TDeviceResult SetShaderProgram(uint32_t program) override {
        // kShaderToon is the highest program number accepted; a program numbered after it is
        // refused until this bound moves.
        return Result("SetShaderProgram", program <= kShaderToon ? kDevOk : kDevErrInvalidCall, program);
    }
    TDeviceResult SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4) override {
        // Null data is refused even for a count of 0. The record holds the start and count, not
        // the constants themselves.
        bool ok = data && start + count4 <= kVertexConstantCount;
        return Result("SetVertexShaderConstantF", ok ? kDevOk : kDevErrInvalidCall, start, count4);
    }
    TDeviceResult SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count4) override {
        bool ok = data && start + count4 <= kPixelConstantCount;
        return Result("SetPixelShaderConstantF", ok ? kDevOk : kDevErrInvalidCall, start, count4);
    }
    TDeviceResult DrawPrimitiveUP(uint32_t primitive, uint32_t primitiveCount, const void* vertices,
                                  uint32_t stride) override {
        // The stride must match the vertex format set last, which catches a draw issued after
        // another user of the device changed the format.
        bool ok = inScene_ && vertices && stride == VertexStride(fvf_) && primitiveCount > 0 &&
                  primitiveCount <= caps_.maxPrimitiveCount;
        const TDeviceResult r =
            Result("DrawPrimitiveUP", ok ? kDevOk : kDevErrInvalidCall, primitive, primitiveCount, vertices, stride);
        if (ok && keepVertices_) {
            const auto* bytes = static_cast<const uint8_t*>(vertices);
            // NoteDrawn writes to the newest record, so it has to follow Result with no recorded
            // call in between.
            NoteDrawn(bytes, bytes + size_t(VertexCountFor(primitive, primitiveCount)) * stride);
        }
        return r;
    }
    TDeviceResult DrawIndexedPrimitiveUP(uint32_t primitive, uint32_t minVertexIndex, uint32_t vertexCount,
                                         uint32_t primitiveCount, const uint16_t* indices, const void* vertices,
                                         uint32_t stride) override {
        bool ok = inScene_ && vertices && indices && stride == VertexStride(fvf_) && primitiveCount > 0 &&
                  primitiveCount <= caps_.maxPrimitiveCount;
        // The indices are read only once the pointer checks have passed; otherwise a null index
        // array would be dereferenced. The loop ends at the first bad index.
        if (ok) {
            const uint32_t n = VertexCountFor(primitive, primitiveCount);
            for (uint32_t i = 0; i < n && ok; ++i) ok = indices[i] >= minVertexIndex && indices[i] < vertexCount;
        }
        const TDeviceResult r =
            Result("DrawIndexedPrimitiveUP", ok ? kDevOk : kDevErrInvalidCall, primitive, minVertexIndex, vertexCount,
                   primitiveCount, static_cast<const void*>(indices), vertices, stride);
        if (ok && keepVertices_) {
            // The vertices are unrolled in draw order, so indices 0 1 2 2 1 3 store six vertices
            // with 1 and 2 repeated. The record then has the same layout as that of a non-indexed
            // draw and can be compared with it directly.
            std::vector<uint8_t> drawn;
            const uint32_t n = VertexCountFor(primitive, primitiveCount);
            for (uint32_t i = 0; i < n; ++i) {
                const auto* v = static_cast<const uint8_t*>(vertices) + size_t(indices[i]) * stride;
                drawn.insert(drawn.end(), v, v + stride);
            }
            NoteDrawn(drawn.data(), drawn.data() + drawn.size());
        }
        return r;
    }
    TDeviceResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                                uint32_t pool, TTexturePtr& out) override {
        // Cleared first so that a failed call leaves null instead of the caller's old texture.
        out.reset();
        // The record shows the level count as requested; the texture works out the real one, so a
        // request for 0 is recorded as 0.
        TDeviceResult r = Result("CreateTexture", CheckTexture(width, height, usage, format, pool, false), width,
                                 height, levels, usage, format, pool);
        if (DevFailed(r)) return r;
        auto t = std::make_shared<TGfxTexture>(false, width, height, levels, usage, format, pool);
        // Stored as a weak pointer: the caller owns the texture, and the recorder needs it only to
        // mark it lost.
        resources_.push_back(t);
        out = t;
        return r;
    }
    TDeviceResult CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                    TTexturePtr& out) override {
        out.reset();
        // The edge serves as both width and height, so the square rule is met by construction.
        // With the default format table a cube map with render-target usage is refused.
        TDeviceResult r = Result("CreateCubeTexture", CheckTexture(edge, edge, usage, format, pool, true), edge, levels,
                                 usage, format, pool);
        if (DevFailed(r)) return r;
        auto t = std::make_shared<TGfxTexture>(true, edge, edge, levels, usage, format, pool);
        resources_.push_back(t);
        out = t;
        return r;
    }
    TDeviceResult CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                            TSurfacePtr& out) override {
        out.reset();
        bool ok =
            width && height && !lost_ && DevSucceeded(CheckDeviceFormat(kUsageDepthStencil, kRTypeSurface, format));
        TDeviceResult r = Result("CreateDepthStencilSurface", ok ? kDevOk : kDevErrInvalidCall, width, height, format);
        if (DevFailed(r)) return r;
        auto s = std::make_shared<TGfxSurface>();
        s->kind = TSurfaceKind::kDepth;
        s->desc = {format, kUsageDepthStencil, kPoolDefault, width, height};
        surfaces_.push_back(s);
        out = s;
        return r;
    }
    TDeviceResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                              TSurfacePtr& out) override {
        out.reset();
        // Neither a lost device nor a format override matters here; a non-zero size and a stored
        // colour format are enough.
        bool ok = width && height && IsStoredColorFormat(format);
        TDeviceResult r =
            Result("CreateOffscreenPlainSurface", ok ? kDevOk : kDevErrInvalidCall, width, height, format, pool);
        if (DevFailed(r)) return r;
        auto s = std::make_shared<TGfxSurface>();
        s->kind = TSurfaceKind::kPlain;
        s->desc = {format, 0, pool, width, height};
        // Rows are tightly packed and start as zeros: 4 by 2 at 4 bytes a pixel takes 32 bytes.
        // LockRect on the surface hands out this memory.
        s->pixels.assign(size_t(width) * height * FormatBytes(format), 0);
        surfaces_.push_back(s);
        out = s;
        return r;
    }
    TDeviceResult GetRenderTarget(uint32_t index, TSurfacePtr& out) override {
        out.reset();
        TDeviceResult r = Result("GetRenderTarget", index == 0 ? kDevOk : kDevErrInvalidCall, index);
        if (DevSucceeded(r)) out = target_;
        return r;
    }
    TDeviceResult SetRenderTarget(uint32_t index, const TSurfacePtr& surface) override {
        // The cast is unchecked, so the surface must be a TGfxSurface, as those made by this
        // device are.
        auto* s = static_cast<TGfxSurface*>(surface.get());
        // Index and null are tested before s is read. Depth and plain surfaces are refused, as is
        // a level of a texture that is lost or was not created as a render target.
        bool ok = index == 0 && s &&
                  (s->kind == TSurfaceKind::kBackBuffer ||
                   (s->kind == TSurfaceKind::kTextureLevel && s->texture->IsRenderTarget() && !s->texture->lost));
        TDeviceResult r =
            Result("SetRenderTarget", ok ? kDevOk : kDevErrInvalidCall, index, static_cast<const void*>(s));
        if (DevFailed(r)) return r;
        target_ = surface;
        // Binding a target sets the viewport to cover it, so a caller wanting a smaller one must
        // set it afterwards. Rebinding the back buffer does not bring the old viewport back.
        viewport_ = {0, 0, s->desc.width, s->desc.height, 0.0f, 1.0f};
        return r;
    }
    TDeviceResult GetDepthStencilSurface(TSurfacePtr& out) override {
        out = depth_;
        return Result("GetDepthStencilSurface", kDevOk);
    }
    TDeviceResult SetDepthStencilSurface(const TSurfacePtr& surface) override {
        TDeviceResult r = Result("SetDepthStencilSurface", kDevOk, static_cast<const void*>(surface.get()));
        // Null is accepted and means no depth surface; GetDepthStencilSurface then returns null.
        if (DevSucceeded(r)) depth_ = surface;
        return r;
    }
    TDeviceResult GetBackBuffer(TSurfacePtr& out) override {
        out = backBuffer_;
        return Result("GetBackBuffer", kDevOk);
    }
    TDeviceResult GetRenderTargetData(const TSurfacePtr& renderTarget, const TSurfacePtr& destination) override {
        auto* src = static_cast<TGfxSurface*>(renderTarget.get());
        auto* dst = static_cast<TGfxSurface*>(destination.get());
        // Only checks the arguments: sizes must be equal, formats are not compared, and the
        // destination's pixels stay as they were, since nothing is rendered here.
        bool ok = src && dst && dst->kind == TSurfaceKind::kPlain && src->desc.width == dst->desc.width &&
                  src->desc.height == dst->desc.height && !lost_;
        return Result("GetRenderTargetData", ok ? kDevOk : kDevErrInvalidCall);
    }
    TDeviceResult SetCursorProperties(uint32_t hotX, uint32_t hotY, const TSurfacePtr& image) override {
        return Result("SetCursorProperties", image ? kDevOk : kDevErrInvalidCall, hotX, hotY);
    }
    // Has no result to give, so it uses Record directly and FailNext has no effect on it.
    void SetCursorPosition(int x, int y) override { Record("SetCursorPosition", x, y); }

private:
    // With a kept count of 100 the list grows to 200; the next call drops the oldest 100 and is
    // then added, leaving 101. The length thus stays between one and two times the count once it
    // has filled up. References into Calls() may be invalidated by any recorded call.
    template <typename... A>
    void Record(const char* name, A... args) {
        // The oldest half goes at twice the kept count: one move per that many
        // calls rather than one per call.
        if (keptCalls_ > 0 && calls_.size() >= 2 * keptCalls_)
            calls_.erase(calls_.begin(), calls_.begin() + ptrdiff_t(calls_.size() - keptCalls_));
        // Vertices start empty and the texture number at 0; NoteDrawn fills them in for draws when
        // vertices are kept.
        calls_.push_back({name, {Arg(args)...}, {}, 0});
    }
    // Puts the drawn vertices and stage 0's texture on the draw just recorded.
    void NoteDrawn(const uint8_t* begin, const uint8_t* end) {
        TRecordedCall& call = calls_.back();
        call.vertices.assign(begin, end);
        if (const TDeviceTexture* texture = textures_[0].get()) {
            // The first texture seen gets 1, the next 2, and a repeated one keeps its number. That
            // leaves 0 for a draw with no texture on stage 0, and numbers, unlike addresses,
            // repeat between runs.
            auto it = textureNumbers_.try_emplace(texture, textureNumbers_.size() + 1).first;
            call.texture = it->second;
        }
    }
    // Records the call and answers result, or the failure armed by FailNext.
    template <typename... A>
    TDeviceResult Result(const char* name, TDeviceResult result, A... args) {
        // Recorded before the failure lookup, so a call that is made to fail still shows up in the
        // list.
        Record(name, args...);
        auto it = failNext_.find(name);
        if (it != failNext_.end()) {
            // Replaces whatever the method decided, then disarms: after FailNext for
            // CreateTexture, the next creation gets the armed result and the one after it its own.
            result = it->second;
            failNext_.erase(it);
        }
        return result;
    }
    TDeviceResult CheckTexture(uint32_t w, uint32_t h, uint32_t usage, uint32_t format, uint32_t pool,
                               bool cube) const {
        // Zero must be refused before the power-of-two test, which would let it through because 0
        // & (w - 1) is 0.
        if (!w || !h || w > caps_.maxTextureWidth || h > caps_.maxTextureHeight) return kDevErrInvalidCall;
        // Other pools can still be created while the device is lost.
        if (lost_ && pool == kPoolDefault) return kDevErrDeviceLost;
        if ((usage & kUsageRenderTarget) && pool != kPoolDefault) return kDevErrInvalidCall;
        // Scratch textures skip the two shape rules but not the size limit above or the format
        // check below.
        if (pool != kPoolScratch) {
            // A power of two has a single bit set: 64 & 63 is 0 and passes, 48 & 47 is 32 and
            // fails.
            if (caps_.pow2Textures && ((w & (w - 1)) || (h & (h - 1)))) return kDevErrInvalidCall;
            if (caps_.squareTextures && w != h) return kDevErrInvalidCall;
        }
        // An unsupported format comes back as an invalid call, not as the "not available" that
        // CheckDeviceFormat itself gives.
        if (DevFailed(CheckDeviceFormat(usage, cube ? kRTypeCubeTexture : kRTypeTexture, format)))
            return kDevErrInvalidCall;
        return kDevOk;
    }

    uint32_t width_, height_;
    TGfxCaps caps_;
    // Keyed by format and masked usage; a missing entry means the default table decides.
    std::map<std::pair<uint32_t, uint32_t>, bool> formatOverrides_;
    std::map<std::string, TDeviceResult> failNext_;
    std::vector<TRecordedCall> calls_;
    size_t keptCalls_ = kKeptCalls;
    bool keepVertices_ = false;
    // The texture numbers of drawn vertices, in order of first use.
    std::map<const TDeviceTexture*, uint64_t> textureNumbers_;
    bool lost_ = false;
    bool inScene_ = false;
    std::array<uint32_t, kRenderStateCount> renderStates_;
    std::array<std::array<uint32_t, 64>, kMaxStages> stageStates_;
    std::array<std::array<uint32_t, 64>, kMaxStages> samplerStates_;
    TTexturePtr textures_[kMaxStages];
    TViewport viewport_;
    TRect scissor_;
    // Filled on demand by type, which is why GetTransform needs an answer for missing entries.
    std::map<uint32_t, TMat4> transforms_;
    std::map<uint32_t, TDeviceLight> lights_;
    uint32_t fvf_ = 0;
    // Kept for the recorder's whole life, whatever is bound, so Reset and GetBackBuffer can rely
    // on them. target_ and depth_ below are the current bindings.
    std::shared_ptr<TGfxSurface> backBuffer_, backDepth_;
    TSurfacePtr target_, depth_;
    std::vector<std::weak_ptr<TGfxTexture>> resources_;
    std::vector<std::weak_ptr<TGfxSurface>> surfaces_;
};

}  // namespace

// Returns the interface because TRecorder is local to this file; tests reach it through
// TRecordingDevice alone.
std::unique_ptr<TRecordingDevice> CreateRecordingDevice(uint32_t width, uint32_t height) {
    return std::make_unique<TRecorder>(width, height);
}

}  // namespace CV50::gfx
