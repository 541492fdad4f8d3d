#pragma once
// The glyph rasteriser: turns ".mvec" outline byte code into anti-aliased
// pixels. Each pixel is sampled on a 4 x 4 grid; the covered samples of a pixel
// row become horizontal runs of equal coverage, and each run is one line whose
// colour alpha carries the coverage. Lines go to the device (the screen or the
// current render target) or are blended in software into a locked pixel
// target. Every rasterised glyph is remembered as its runs, so drawing it again
// at the same sub-pixel phase and transform only replays them.
//
// Coordinates handed in are quarter pixels ("q units"); the x and y scales turn
// font units into q units. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/mathtypes.h"
#include "engine/render/texture.h"

namespace CV50 {

class TMiniVecFont;

// 32-bit pixels (packed ARGB, blue in the lowest byte) that can be locked for
// the rasteriser's software blending. A locked texture implements it.
class TMiniVecPixelTarget {
public:
    virtual ~TMiniVecPixelTarget() = default;
    // The pixels and their pitch in pixels; false when they cannot be locked.
    // mode: a texture lock mode (kLockReadWrite or kLockReadOnly).
    virtual bool LockPixels(uint32_t** pixels, int32_t* width, int32_t* height, int32_t* pitch, int mode) = 0;
    virtual void UnlockPixels() = 0;
};

using TMiniVecTargetPtr = std::shared_ptr<TMiniVecPixelTarget>;

// A plain pixel buffer target (off-screen text, tests).
class TMiniVecPixelBuffer : public TMiniVecPixelTarget {
public:
    TMiniVecPixelBuffer(int32_t width, int32_t height, uint32_t fill = 0);
    bool LockPixels(uint32_t** pixels, int32_t* width, int32_t* height, int32_t* pitch, int mode) override;
    void UnlockPixels() override { locked_ = false; }

    uint32_t Get(int32_t x, int32_t y) const;  // 0 outside
    void Set(int32_t x, int32_t y, uint32_t argb);
    void Fill(uint32_t argb);
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool IsLocked() const { return locked_; }
    bool failLock = false;  // makes LockPixels fail

private:
    int32_t width_;
    int32_t height_;
    std::vector<uint32_t> pixels_;
    bool locked_ = false;
};

// A texture as a target: its lock hands out the pixels.
class TMiniVecTextureTarget : public TMiniVecPixelTarget {
public:
    explicit TMiniVecTextureTarget(const TTexturePtr& texture) : texture_(texture) {}
    bool LockPixels(uint32_t** pixels, int32_t* width, int32_t* height, int32_t* pitch, int mode) override;
    void UnlockPixels() override;
    const TTexturePtr& GetTexture() const { return texture_; }

private:
    TTexturePtr texture_;
};

// One vertex of a screen-space line (the layout of the transformed, coloured,
// textured vertex kind): z 0.1 and rhw 0.5 in every vertex.
struct TMiniVecVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

// What the rasteriser needs from the renderer and the window manager. The
// default does nothing: lines drawn without a target are dropped and the
// calibration cannot run (the offsets stay as they are).
class TMiniVecDevice {
public:
    virtual ~TMiniVecDevice() = default;
    // A line list (two vertices per line) to the screen or the current render target.
    virtual void DrawLines(const TMiniVecVertex* vertices, int32_t count) {}
    // Drawing to the screen begins: the current effect must use vertex colours only.
    virtual void UseVertexColors() {}
    // Something was drawn into a texture: the windows must be redrawn.
    virtual void Invalidate() {}
    // Calibration: a render-target texture, drawing into it, 2D mode, fills.
    virtual TMiniVecTargetPtr CreateRenderTarget(int32_t width, int32_t height) { return nullptr; }
    virtual bool BeginRenderTarget(const TMiniVecTargetPtr& target) { return false; }
    virtual void EndRenderTarget() {}
    virtual void Begin2d() {}
    virtual void End2d() {}
    // Fills on the current render target, or the screen outside one.
    virtual void FillRect(const TRect& rect, uint32_t argb) {}
    virtual TRect GetRootRect() { return TRect(); }
    // Where screen drawing lands: the letterbox offset (only while drawing to
    // the screen, not into a render target) plus the current viewport's origin.
    virtual TVec2 GetScreenOrigin() { return TVec2(); }
    // Game to window pixels: the viewport scale when the platform runs
    // embedded in a host window, else 1.
    virtual float GetViewportScale() { return 1.0f; }
};

// One coverage run of a cached glyph.
struct TMiniVecRun {
    int16_t x0;     // first pixel column, relative to the glyph's pixel column
    int16_t x1;     // column after the last
    int16_t y;      // pixel row relative to the glyph's pixel row
    uint8_t level;  // coverage level (ramp entry); 255 ends a glyph's list
    uint8_t slot;
};

class THvMiniVecDraw {
public:
    static constexpr int kCacheBuckets = 2039;
    static constexpr int kRunBlockSize = 8192;
    static constexpr int kCoverageCells = 3200;
    static constexpr int kDefaultBatch = 256;
    // Run blocks the glyph cache may hold before it is emptied whole.
    static constexpr int kDefaultCacheBlockLimit = 64;
    static constexpr int kMaxCachedKeys = 65536;

    // Builds every table and calibrates against the device (may be null).
    explicit THvMiniVecDraw(TMiniVecDevice* device = nullptr);
    virtual ~THvMiniVecDraw();
    THvMiniVecDraw(const THvMiniVecDraw&) = delete;
    THvMiniVecDraw& operator=(const THvMiniVecDraw&) = delete;

    // Draw state, written by the caller between glyphs.
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float rotCos = 1.0f;
    float rotSin = 0.0f;
    float strokeWidth[2] = {0.0f, 0.0f};
    bool italic = false;
    bool copyMode = false;
    bool accumulateMode = false;

    // Pixel offsets added to the start x, end x and y of every line.
    float offsetX1 = 0.25f;
    float offsetX2 = 0.25f;
    float offsetY = 0.25f;

    // Layer 0..255 (clamped): A = alpha byte x alpha scale.
    void SetLayerColor(int layer, const TColor& color, float alphaScale);
    uint32_t GetRampColor(int slot, int level) const;
    static int GetLayerSlot(int layer);

    // Origin for the following glyphs; a target gets the lines blended in
    // software while it is locked. Always true.
    bool Begin(float x, float y, const TMiniVecTargetPtr& target = nullptr);
    // One glyph whose pen position is (x, y) q units from the origin. The byte
    // code is read only within `limit` bytes; an unknown or truncated opcode
    // ends the glyph. Shapes built on the fly pass cacheable = false, since
    // their bytes change under the same pointer.
    void DrawGlyph(const unsigned char* outline, size_t limit, int32_t x, int32_t y, bool cacheable = true);
    void DrawGlyph(const TMiniVecFont& font, int32_t index, int32_t x, int32_t y);
    void Flush();
    void End();
    void Calibrate();

    void SetDevice(TMiniVecDevice* newDevice) { device_ = newDevice; }
    TMiniVecDevice* GetDevice() const { return device_; }

    // What the last calibration came to: no render target to test in (the
    // offsets untouched), a passing offset set, or the fallback offsets.
    enum class TCalibration { kNotRun, kNoTarget, kPassed, kFallback };
    TCalibration GetCalibrationResult() const { return calibrationResult_; }
    // Offset sets that passed, and tests that left every examined pixel dark,
    // in the last calibration round.
    int32_t GetCalibrationPassCount() const { return calibrationPasses_; }
    int32_t GetCalibrationBlankCount() const { return calibrationBlanks_; }

    // Placement (read-only for callers).
    int32_t GetOriginX() const { return originX_; }
    int32_t GetOriginY() const { return originY_; }
    int32_t GetFracX() const { return fracX_; }
    int32_t GetFracY() const { return fracY_; }

    // Introspection for diagnostics, tests and benchmarks.
    int32_t GetCachedGlyphCount() const { return cachedKeys_; }
    int32_t GetRasterisedCount() const { return rasterised_; }
    int32_t GetEdgeCapacity() const { return static_cast<int32_t>(edges_.size()); }
    int32_t GetBatchCapacity() const { return batchCapacity_; }
    int32_t GetRunBlockCount() const { return static_cast<int32_t>(blocks_.size()); }
    void SetCacheBlockLimit(int32_t blocks) { cacheBlockLimit_ = blocks < 1 ? 1 : blocks; }
    void ClearCache();

private:
    struct TEdge {
        float x0, y0, x1, y1;
        int32_t nextInRow;
        float x;
        float slope;
        uint8_t fill;
        uint8_t group;
    };
    struct TKey {
        const unsigned char* outline;
        int32_t phaseX, phaseY;
        float scaleX, scaleY, stroke0, stroke1;
        bool italic;
        float rotCos, rotSin;
        int32_t block, index;
        TKey* next;
    };

    bool SameKey(const TKey& a, const TKey& b) const;
    void Rasterise(const unsigned char* outline, size_t limit, int32_t y);
    void ResetGlyph();
    void AddSegment(float x0, float y0, float x1, float y1);
    void AddStroke(float x0, float y0, float x1, float y1, int stroke);
    void AddEdge(float x0, float y0, float x1, float y1, uint8_t fill0, uint8_t fill1, uint8_t group);
    void ScanConvert(int32_t y);
    void AddSpan(int32_t a, int32_t b);
    void EmitBand();
    void EmitRun(int32_t c0, int32_t c1, int level, int slot);
    void Replay(const TKey& key, int32_t y);
    void AddLine(float x0, float x1, float y, uint32_t color);
    void WriteRecord(const TMiniVecRun& run);
    void BlendLines();
    void ReleaseTarget();
    void CalibrationLine(int32_t a, int32_t b, int32_t row);
    bool CalibrateOnce();

    TMiniVecDevice* device_;

    int32_t originX_ = 0, originY_ = 0, fracX_ = 0, fracY_ = 0, glyphPixelX_ = 0, glyphPhaseX_ = 0;

    uint32_t edgeColors_[256][4] = {};
    uint32_t ramps_[4][32] = {};

    std::vector<TMiniVecVertex> batch_;
    int32_t batchCapacity_ = kDefaultBatch;

    // Edge store.
    std::vector<TEdge> edges_;
    int32_t edgeCount_ = 0;
    bool restart_ = false;
    std::vector<int32_t> buckets_;
    int32_t rowOffset_ = 0, lowRow_ = 0, highRow_ = 0;
    std::vector<int32_t> active_;

    // Outline interpreter state.
    int32_t layerCount_ = 0, groupCounter_ = 2, base_ = 0;
    uint8_t fill1_ = 0, fill2_ = 0;

    // Coverage rows.
    int8_t cells_[4][kCoverageCells + 1] = {};
    bool dirty_[4] = {};
    int32_t lowCell_ = kCoverageCells - 1, highCell_ = 0;
    int32_t pixelRow_ = 0;
    int32_t glyphRowBase_ = 0;  // originY_ + (y >> 2) of the glyph being scanned
    int32_t currentSlot_ = 2;

    // Glyph cache.
    std::vector<TKey*> cache_;
    TKey* spare_ = nullptr;
    std::vector<std::unique_ptr<TMiniVecRun[]>> blocks_;
    int32_t writeBlock_ = 0, writeIndex_ = 0;
    bool recording_ = false;
    int32_t cachedKeys_ = 0;
    int32_t rasterised_ = 0;
    int32_t cacheBlockLimit_ = kDefaultCacheBlockLimit;

    // Target.
    TMiniVecTargetPtr target_;
    uint32_t* targetPixels_ = nullptr;
    int32_t targetWidth_ = 0, targetHeight_ = 0, targetPitch_ = 0;

    bool calibrating_ = false;
    TCalibration calibrationResult_ = TCalibration::kNotRun;
    int32_t calibrationPasses_ = 0;
    int32_t calibrationBlanks_ = 0;
};

// The single instance, created on first use (with the device given to
// SetMiniVecDevice, if any).
THvMiniVecDraw* GetMiniVecDraw();
void DestroyMiniVecDraw();
// Empties the instance's glyph cache, when there is an instance. Its keys are
// outline addresses: once a font is gone, a new one at the same address would
// replay the old glyphs.
void ClearGlyphCache();
// The device the instance draws through; also hands it to a live instance.
void SetMiniVecDevice(TMiniVecDevice* device);

// The rasteriser's life-cycle steps taken by the platform and the application
// object: calibration after a device reset and making it between frames (its
// calibration ends by clearing the back buffer), both called only while the
// application lives, whose destructor deletes the rasteriser; freeing its
// scratch buffers and deleting it at shutdown.
void CalibrateTextRasteriser();
void MakeTextRasteriser();
void FreeRasteriserScratch();
void DeleteTextRasteriser();

}  // namespace CV50
