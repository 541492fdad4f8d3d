/*
 * Turns vector glyph outlines into horizontal runs of antialiased pixels and draws them as lines,
 * through the device or by blending into a locked pixel target. Positions are in quarter pixels:
 * an outline becomes edges sorted into row buckets, each row's crossings become spans, four rows
 * are summed into one pixel row of coverage, and equal neighbouring cells form a run. Runs are
 * recorded per outline, quarter-pixel phase and style, so a repeated glyph is replayed without
 * rasterising. Lines gather in a batch that Flush empties, so drawing belongs between Begin and
 * End. Calibration finds the line offsets that make the device light exactly the intended pixels.
 */
#include "engine/render/minivecdraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/render/minivecfont.h"

namespace CV50 {

namespace {

constexpr int32_t kMaxRowsNeeded = 1 << 16;  // q rows: 16384 pixels
constexpr float kMaxQ = 1.0e6f;              // spans far outside every coverage row

// The negated test also sends NaN to 0, so the cast below sees only values between 0 and 1. Adding
// 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
uint8_t ChannelByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// Compares representations, not values: 0.0 and -0.0 count as different, and a NaN matches an
// identical NaN. For a cache key that is strict enough, since a false mismatch costs only another
// rasterisation.
bool SameBits(float a, float b) {
    uint32_t x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return x == y;
}

// Half circles of the stroke caps: first around the start, then around the end.
struct TCapTable {
    int n;
    float a[14];
    float b[14];
};

TCapTable MakeCap(int n) {
    TCapTable t{};
    t.n = n;
    const int half = n / 2;
    // Dividing by half - 1 puts a point on both ends of each half circle. For n = 6 the step is 90
    // degrees, giving 90, 180, 270 around the start and 270, 360, 450 around the end. The arrays
    // hold 14 entries, so n must not exceed 14.
    const double step = 180.0 / (half - 1);
    for (int i = 0; i < half; ++i) {
        const double first = (90.0 + step * i) * double(kDegToRad);
        const double second = (270.0 + step * i) * double(kDegToRad);
        t.a[i] = static_cast<float>(std::cos(first));
        t.b[i] = static_cast<float>(std::sin(first));
        t.a[half + i] = static_cast<float>(std::cos(second));
        t.b[half + i] = static_cast<float>(std::sin(second));
    }
    return t;
}

const TCapTable kCap6 = MakeCap(6);
const TCapTable kCap10 = MakeCap(10);
const TCapTable kCap14 = MakeCap(14);

// Clamps first so that the conversion to int32_t stays in range, then rounds halves away from
// zero: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundHalfAway(float v) {
    if (v > kMaxQ) v = kMaxQ;
    if (v < -kMaxQ) v = -kMaxQ;
    return static_cast<int32_t>(v < 0 ? v - 0.5f : v + 0.5f);
}

// The calibration's pick among the offset sets (h = c << 5 | a << 3 | b) that
// lit exactly their pixels. A set on a rasterisation tie (a line end exactly
// on a pixel's boundary) passes or fails by rounding details that differ
// between a render target and the back buffer, so the set with the most
// passing neighbours (one quarter pixel away in one of the three offsets)
// wins; then the highest score; then the first. -1 when none passed.
int ChooseCalibration(const bool (&passing)[128], const int64_t (&scores)[128]) {
    // The range checks come before the lookup because a neighbour of a set at the edge of the
    // grid, such as a = -1, would otherwise alias another set's index.
    auto passes = [&](int a, int b, int c) {
        return a >= 0 && a < 4 && b >= 0 && b < 8 && c >= 0 && c < 4 && passing[c << 5 | a << 3 | b];
    };
    int best = -1, bestNeighbours = -1;
    for (int h = 0; h < 128; ++h) {
        if (!passing[h]) continue;
        const int a = (h >> 3) & 3, b = h & 7, c = h >> 5;
        const int neighbours = passes(a - 1, b, c) + passes(a + 1, b, c) + passes(a, b - 1, c) + passes(a, b + 1, c) +
                               passes(a, b, c - 1) + passes(a, b, c + 1);
        // The first passing set always wins here, because its neighbour count is at least 0 and
        // bestNeighbours starts at -1. That also keeps scores[best] from being read while best is
        // still -1.
        if (neighbours > bestNeighbours || (neighbours == bestNeighbours && scores[h] > scores[best])) {
            best = h;
            bestNeighbours = neighbours;
        }
    }
    return best;
}

THvMiniVecDraw* gInstance = nullptr;
TMiniVecDevice* gDevice = nullptr;

}  // namespace

// ---------------------------------------------------------------- pixel buffer

TMiniVecPixelBuffer::TMiniVecPixelBuffer(int32_t w, int32_t h, uint32_t fill)
    : width_(w < 0 ? 0 : w), height_(h < 0 ? 0 : h), pixels_(static_cast<size_t>(width_) * height_, fill) {}

// Locks do not nest: a second call fails while locked_ is set, and the outputs are then left
// untouched. The rows are tightly packed, so the pitch equals the width, counted in pixels.
bool TMiniVecPixelBuffer::LockPixels(uint32_t** out, int32_t* w, int32_t* h, int32_t* pitch, int mode) {
    if (failLock || locked_) return false;
    locked_ = true;
    *out = pixels_.data();
    *w = width_;
    *h = height_;
    *pitch = width_;
    return true;
}

// Reads outside the buffer give 0, which cannot be told apart from a stored transparent black
// pixel.
uint32_t TMiniVecPixelBuffer::Get(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

void TMiniVecPixelBuffer::Set(int32_t x, int32_t y, uint32_t argb) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<size_t>(y) * width_ + x] = argb;
}

void TMiniVecPixelBuffer::Fill(uint32_t argb) { std::fill(pixels_.begin(), pixels_.end(), argb); }

// The outputs are written only after the texture lock has succeeded. BlendLines steps through rows
// with the pitch on a uint32_t pointer, so it must be in pixels, not bytes.
bool TMiniVecTextureTarget::LockPixels(uint32_t** pixels, int32_t* w, int32_t* h, int32_t* pitch, int mode) {
    if (!texture_) return false;
    int p = 0;
    if (!texture_->Lock(pixels, &p, mode)) return false;
    *w = static_cast<int32_t>(texture_->GetWidth());
    *h = static_cast<int32_t>(texture_->GetHeight());
    *pitch = p;
    return true;
}

void TMiniVecTextureTarget::UnlockPixels() {
    if (texture_) texture_->Unlock();
}

// ---------------------------------------------------------------- life cycle

THvMiniVecDraw::THvMiniVecDraw(TMiniVecDevice* dev) : device_(dev) {
    batch_.reserve(kDefaultBatch);
    edges_.resize(512);
    buckets_.assign(4096, -1);
    cache_.assign(kCacheBuckets, nullptr);
    spare_ = new TKey{};
    blocks_.emplace_back(new TMiniVecRun[kRunBlockSize]);
    Calibrate();
}

// Releases a target that is still locked but does not flush, so lines still in the batch are
// dropped. Call End first if they are to appear.
THvMiniVecDraw::~THvMiniVecDraw() {
    ReleaseTarget();
    ClearCache();
    delete spare_;
}

// Keys and run blocks must go together, since a key only stores a block number and an index into
// the blocks. The first block is kept for further recording. The spare key is in no chain and
// survives, which DrawGlyph relies on: it holds a reference to that key across this call.
void THvMiniVecDraw::ClearCache() {
    for (TKey*& head : cache_) {
        while (head != nullptr) {
            TKey* next = head->next;
            delete head;
            head = next;
        }
    }
    blocks_.resize(1);
    writeBlock_ = 0;
    writeIndex_ = 0;
    cachedKeys_ = 0;
}

// ---------------------------------------------------------------- colours

int THvMiniVecDraw::GetLayerSlot(int layer) {
    if (layer == 1) return 3;
    if (layer == 254) return 1;
    if (layer == 255) return 0;
    return 2;
}

// Fills both the four edge colours that CalibrationLine uses and the 32-step ramp used for glyph
// runs. The scaled alpha is truncated and held within 0 to 255, with NaN giving 0.
void THvMiniVecDraw::SetLayerColor(int layer, const TColor& color, float alphaScale) {
    layer = std::clamp(layer, 0, 255);
    float scaled = static_cast<float>(ChannelByte(color.alpha)) * alphaScale;
    const uint32_t a = scaled >= 255.0f ? 255u : (scaled > 0.0f ? static_cast<uint32_t>(scaled) : 0u);
    const uint32_t r = ChannelByte(color.red), g = ChannelByte(color.green), b = ChannelByte(color.blue);
    static const uint32_t kEdge[4] = {17, 40, 73, 128};
    for (int i = 0; i < 4; ++i) edgeColors_[layer][i] = Argb(a * kEdge[i] / 256, r, g, b);
    uint32_t* ramp = ramps_[GetLayerSlot(layer)];
    for (int k = 0; k < 32; ++k) {
        // Level k stands for k + 1 covered sixteenths of a pixel. With alpha 255, level 0 gives
        // 255 * 16 / 256 = 15 and level 15 gives the full 255. Levels from 16 up come from
        // overlapping spans and use 255 as the factor, giving 254.
        const uint32_t m = k < 16 ? 16u * (k + 1) : 255u;
        ramp[k] = Argb(a * m / 256, r, g, b);
    }
}

uint32_t THvMiniVecDraw::GetRampColor(int slot, int level) const {
    return ramps_[std::clamp(slot, 0, 3)][std::clamp(level, 0, 31)];
}

// ---------------------------------------------------------------- drawing

bool THvMiniVecDraw::Begin(float x, float y, const TMiniVecTargetPtr& newTarget) {
    originX_ = static_cast<int32_t>(x);
    originY_ = static_cast<int32_t>(y);
    fracX_ = static_cast<int32_t>(4.0f * x) % 4;
    fracY_ = static_cast<int32_t>(4.0f * y) % 4;
    if (!newTarget) {
        if (device_ != nullptr) device_->UseVertexColors();
    }
    // Passing the same target again keeps its lock and the batch. A change first ends the old
    // target, because batched lines must be blended while its pixels are still locked. If the new
    // lock fails, targetPixels_ stays null and Flush discards the lines; the result is still true.
    if (newTarget != target_) {
        End();
        target_ = newTarget;
        if (target_ &&
            !target_->LockPixels(&targetPixels_, &targetWidth_, &targetHeight_, &targetPitch_, kLockReadWrite)) {
            targetPixels_ = nullptr;
        }
    }
    return true;
}

void THvMiniVecDraw::DrawGlyph(const TMiniVecFont& font, int32_t index, int32_t x, int32_t y) {
    const unsigned char* outline = font.GetOutline(index);
    if (outline != nullptr) DrawGlyph(outline, font.GetOutlineLimit(index), x, y);
}

// Outlines are compared by address, not by content. If the bytes at an address change, the cache
// must be cleared or the old shape is replayed.
bool THvMiniVecDraw::SameKey(const TKey& a, const TKey& b) const {
    return a.outline == b.outline && a.phaseX == b.phaseX && a.phaseY == b.phaseY && SameBits(a.scaleX, b.scaleX) &&
           SameBits(a.scaleY, b.scaleY) && SameBits(a.stroke0, b.stroke0) && SameBits(a.stroke1, b.stroke1) &&
           a.italic == b.italic && SameBits(a.rotCos, b.rotCos) && SameBits(a.rotSin, b.rotSin);
}

// Takes a position in quarter pixels relative to the origin given to Begin. A cached glyph is
// replayed; otherwise it is rasterised, and if cacheable its runs are recorded while they are
// drawn.
void THvMiniVecDraw::DrawGlyph(const unsigned char* outline, size_t limit, int32_t x, int32_t y, bool cacheable) {
    if (outline == nullptr || limit == 0) return;
    // A zero or non-finite scale has no area to draw (and would divide by zero
    // in the stroke polygons).
    if (!(std::isfinite(scaleX) && std::isfinite(scaleY) && std::isfinite(rotCos) && std::isfinite(rotSin)) ||
        scaleX == 0.0f || scaleY == 0.0f) {
        return;
    }
    x += fracX_;
    y += fracY_;
    // The shift floors and the mask gives the matching remainder, so negative positions work too:
    // x = -1 is pixel -1 with phase 3. Only the phase goes into the key, which lets one recording
    // serve every whole-pixel position.
    glyphPixelX_ = x >> 2;
    const int32_t phaseX = x & 3;
    glyphPhaseX_ = phaseX;

    recording_ = false;
    if (cacheable) {
        // The key is built in the spare so that a lookup needs no allocation. On a miss the spare
        // itself is linked into the chain and a new one takes its place.
        TKey& key = *spare_;
        key.outline = outline;
        key.phaseX = phaseX;
        key.phaseY = y & 3;
        key.scaleX = scaleX;
        key.scaleY = scaleY;
        key.stroke0 = strokeWidth[0];
        key.stroke1 = strokeWidth[1];
        key.italic = italic;
        key.rotCos = rotCos;
        key.rotSin = rotSin;
        const size_t bucket = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(outline)) % kCacheBuckets;
        for (TKey* k = cache_[bucket]; k != nullptr; k = k->next) {
            if (SameKey(*k, key)) {
                Replay(*k, y);
                return;
            }
        }
        // Bounded cache: past the limit everything recorded so far goes.
        if (static_cast<int32_t>(blocks_.size()) >= cacheBlockLimit_ || cachedKeys_ >= kMaxCachedKeys) ClearCache();
        // The write position must be read after the possible ClearCache, which resets it, and
        // before Rasterise starts appending runs. The index may equal kRunBlockSize at this point;
        // both WriteRecord and Replay move on to the next block in that case.
        key.block = writeBlock_;
        key.index = writeIndex_;
        key.next = cache_[bucket];
        cache_[bucket] = spare_;
        spare_ = new TKey{};
        ++cachedKeys_;
        recording_ = true;
    }
    ++rasterised_;
    Rasterise(outline, limit, y);
    recording_ = false;
}

// Restores the state for reading an outline from its first opcode. Only rows between lowRow_ and
// highRow_ can hold edges, so only those buckets are cleared. Groups 0 and 1 are reserved for the
// strokes, hence the counter starts at 2.
void THvMiniVecDraw::ResetGlyph() {
    for (int32_t r = std::max(lowRow_, 0); r <= highRow_ && r < static_cast<int32_t>(buckets_.size()); ++r)
        buckets_[r] = -1;
    edgeCount_ = 0;
    restart_ = false;
    layerCount_ = 0;
    groupCounter_ = 2;
    base_ = 0;
    fill1_ = fill2_ = 0;
    // Layer 0 shares slot 2 with most other layers, so this also makes that ramp transparent until
    // a later SetLayerColor fills it.
    SetLayerColor(0, TColor(0, 0, 0, 0), 1.0f);
    lowRow_ = 99999;
    highRow_ = -99999;
}

void THvMiniVecDraw::Rasterise(const unsigned char* outline, size_t limit, int32_t y) {
    // A rotation can turn horizontal extent into vertical, so the larger of the two scales then
    // decides how many rows are needed.
    const float rowScale = rotSin != 0.0f ? std::max(std::fabs(scaleX), std::fabs(scaleY)) : std::fabs(scaleY);
    // The sum is truncated before the multiplication: scale 2.5 gives 3 * 1024 = 3072 rows. The
    // inner limit keeps a huge scale convertible to an integer.
    int64_t rowsNeeded = static_cast<int64_t>(std::min(rowScale + 1.0f, 1.0e6f)) * 1024;
    rowsNeeded = std::min<int64_t>(rowsNeeded, kMaxRowsNeeded);
    if (rowsNeeded > static_cast<int64_t>(buckets_.size())) {
        size_t capacity = buckets_.size();
        while (static_cast<int64_t>(capacity) < rowsNeeded) capacity *= 2;
        buckets_.assign(capacity, -1);
    }
    // Glyph row 0 sits in the middle of the rows, so with 3072 rows coordinate 0 falls in bucket
    // 1536 and negative coordinates land below it.
    rowOffset_ = static_cast<int32_t>(rowsNeeded / 2);
    // These values mean that no row is in use, so the first ResetGlyph clears nothing. That works
    // because ScanConvert empties every bucket it visits.
    lowRow_ = 99999;
    highRow_ = -99999;

    for (;;) {
        ResetGlyph();
        TMiniVecOutlineReader reader(outline, limit);
        TMiniVecOp op;
        float penX = 0.0f, penY = 0.0f;
        while (!restart_ && reader.Next(&op)) {
            switch (op.code) {
                case kMvecNewGroup:
                    // Group ids are bytes; further groups share the last one.
                    if (groupCounter_ < 255) ++groupCounter_;
                    // Fill numbers inside a group count from the layers defined before it. With
                    // two layers already defined, fill 1 refers to layer 3. Fill 0 means no fill
                    // and is never shifted.
                    base_ = layerCount_;
                    fill1_ = fill2_ = 0;
                    break;
                case kMvecFill:
                case kMvecSecondFill: {
                    const uint8_t n = static_cast<uint8_t>(op.a[0]);
                    const uint8_t f = n == 0 ? 0 : static_cast<uint8_t>(std::min(n + base_, 255));
                    (op.code == kMvecFill ? fill1_ : fill2_) = f;
                    break;
                }
                case kMvecMove:
                    penX = op.a[0] * kMvecUnit;
                    penY = op.a[1] * kMvecUnit;
                    break;
                case kMvecLine: {
                    const float x1 = op.a[0] * kMvecUnit, y1 = op.a[1] * kMvecUnit;
                    AddSegment(penX, penY, x1, y1);
                    penX = x1;
                    penY = y1;
                    break;
                }
                case kMvecCurve: {
                    const float cx = op.a[0] * kMvecUnit, cy = op.a[1] * kMvecUnit;
                    const float ex = op.a[2] * kMvecUnit, ey = op.a[3] * kMvecUnit;
                    const float x0 = penX, y0 = penY;
                    float px = x0, py = y0;
                    // Replaces the quadratic curve with three straight segments at t = 1/3, 2/3
                    // and 1. With x values 0, 3 and 6 for start, control and end, the first step
                    // gives 2/3 * 3 = 2.
                    for (int i = 1; i <= 3; ++i) {
                        const float t = i / 3.0f;
                        const float qx = x0 + t * 2.0f * (cx - x0) + t * t * (x0 - 2.0f * cx + ex);
                        const float qy = y0 + t * 2.0f * (cy - y0) + t * t * (y0 - 2.0f * cy + ey);
                        AddSegment(px, py, qx, qy);
                        px = qx;
                        py = qy;
                    }
                    // The pen takes the exact end point rather than the last computed one, so
                    // rounding in the curve formula does not carry into the next segment.
                    penX = ex;
                    penY = ey;
                    break;
                }
                case kMvecLayerColor:
                    // Layers past 255 have no colour table entry.
                    if (layerCount_ < 255) {
                        ++layerCount_;
                        SetLayerColor(
                            layerCount_,
                            TColor(static_cast<uint8_t>(op.a[0]) / 255.0f, static_cast<uint8_t>(op.a[1]) / 255.0f,
                                   static_cast<uint8_t>(op.a[2]) / 255.0f, 1.0f),
                            1.0f);
                    }
                    break;
                default: break;
            }
        }
        if (restart_) continue;  // the edge array grew: start again from the first opcode
        // The end code, an unknown opcode or a truncated one: what was laid down is drawn.
        break;
    }
    ScanConvert(y);
}

void THvMiniVecDraw::AddSegment(float x0, float y0, float x1, float y1) {
    for (int s = 0; s < 2; ++s) {
        // A zero first width ends the loop, so the second stroke is drawn only when the first one
        // is set as well.
        if (strokeWidth[s] == 0.0f) break;
        AddStroke(x0, y0, x1, y1, s);
    }
    // Strokes are added as closed polygons around each segment, while this edge only contributes
    // to the filled area of the current group.
    AddEdge(x0, y0, x1, y1, fill1_, fill2_, static_cast<uint8_t>(groupCounter_));
}

// Builds a closed polygon around the segment: half of the cap points around its start, the other
// half around its end. For a horizontal segment with width 1, scale 1 and the 6-point cap, the
// points lie 4 units above, behind and below the start, then below, ahead of and above the end.
void THvMiniVecDraw::AddStroke(float x0, float y0, float x1, float y1, int stroke) {
    const float w = strokeWidth[stroke];
    const float dx = x1 - x0, dy = y1 - y0;
    const float len = std::sqrt(dx * dx + dy * dy);
    // A zero-length segment has no direction to build a capsule on.
    if (!(len > 0.0f) || scaleX == 0.0f || scaleY == 0.0f || !std::isfinite(w)) return;
    // Dividing by the scale cancels the scaling that AddEdge applies later, and the factor 4
    // converts pixels to quarter pixels. The stroke width therefore stays in pixels whatever the
    // glyph size.
    const float t = (4.0f * w / scaleX) * (dx / len);
    const float u = (4.0f * w / scaleY) * (dy / len);
    const TCapTable& cap = w <= 2.0f ? kCap6 : (w <= 4.0f ? kCap10 : kCap14);
    float px[14], py[14];
    const int half = cap.n / 2;
    for (int i = 0; i < cap.n; ++i) {
        const float cx = i < half ? x0 : x1, cy = i < half ? y0 : y1;
        px[i] = cx + t * cap.a[i] + u * cap.b[i];
        py[i] = cy - t * cap.b[i] + u * cap.a[i];
    }
    for (int i = 0; i < cap.n; ++i) {
        const int j = (i + 1) % cap.n;
        AddEdge(px[i], py[i], px[j], py[j], 1, 0, static_cast<uint8_t>(stroke));
    }
}

// Transforms an edge into quarter-pixel space and links it into the bucket of its first row. Once
// restart_ is set, the remaining edges are ignored, since the outline will be read again.
void THvMiniVecDraw::AddEdge(float x0, float y0, float x1, float y1, uint8_t f0, uint8_t f1, uint8_t group) {
    if (restart_) return;
    if (edgeCount_ >= static_cast<int32_t>(edges_.size())) {
        size_t capacity = edges_.size();
        while (capacity <= static_cast<size_t>(edgeCount_)) capacity *= 2;
        // Growing wipes the edges collected so far, and the bucket lists still point at them. The
        // restart flag makes Rasterise clear those lists and read the outline from the beginning.
        edges_.assign(capacity, TEdge{});
        restart_ = true;
        return;
    }
    // The order matters: the slant is applied in outline units, then the scale, then the rotation.
    // At y = -9 the slant moves x by +3.
    if (italic) {
        x0 -= y0 / 3.0f;
        x1 -= y1 / 3.0f;
    }
    x0 *= scaleX;
    x1 *= scaleX;
    y0 *= scaleY;
    y1 *= scaleY;
    if (rotSin != 0.0f) {
        const float ax = x0 * rotCos - y0 * rotSin, ay = x0 * rotSin + y0 * rotCos;
        const float bx = x1 * rotCos - y1 * rotSin, by = x1 * rotSin + y1 * rotCos;
        x0 = ax;
        y0 = ay;
        x1 = bx;
        y1 = by;
    }
    // ScanConvert needs edges that run downward, so the ends are swapped where necessary. The flag
    // keeps the original direction, which the strokes need for their winding count.
    bool swapped = false;
    if (y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        swapped = true;
    }
    uint8_t fill = f0 != 0 ? f0 : f1;
    if (group < 2) fill = swapped ? 1 : 0;
    // Besides clipping, this protects the conversions below, since turning NaN or a huge float
    // into int32_t is undefined.
    if (!(y0 > -kMaxQ && y1 < kMaxQ)) return;  // out of every row (also NaN)
    const int32_t startRow = static_cast<int32_t>(std::floor(y0));
    const int32_t endRow = static_cast<int32_t>(std::floor(y1));
    // Such an edge crosses no sampled row. An edge from 1.5 to 3.2 has start row 1 and end row 3
    // and crosses rows 2 and 3. Dropping equal rows also guarantees y1 > y0, so the slope division
    // in ScanConvert never divides by zero.
    if (startRow == endRow) return;
    // Rows outside the bucket range are clipped: an edge starting above it is
    // entered at the first bucket (its crossing is computed from y0 there).
    const int32_t lastBucket = static_cast<int32_t>(buckets_.size()) - 1;
    int32_t first = startRow + rowOffset_;
    int32_t last = endRow + rowOffset_;
    if (first > lastBucket || last < 0) return;
    first = std::max(first, 0);
    last = std::min(last, lastBucket);
    TEdge& e = edges_[edgeCount_];
    e.x0 = x0;
    e.y0 = y0;
    e.x1 = x1;
    e.y1 = y1;
    e.fill = fill;
    e.group = group;
    e.x = 0.0f;
    e.slope = 0.0f;
    e.nextInRow = buckets_[first];
    buckets_[first] = edgeCount_;
    ++edgeCount_;
    lowRow_ = std::min(lowRow_, first);
    highRow_ = std::max(highRow_, last);
}

// Walks the used rows from top to bottom with a list of active edges sorted by x. Each row's
// crossings are turned into spans of the topmost layer, and the coverage is emitted whenever a
// pixel row is complete.
void THvMiniVecDraw::ScanConvert(int32_t y) {
    glyphRowBase_ = originY_ + (y >> 2);
    active_.clear();
    uint8_t values[256] = {};
    int32_t winding[2] = {0, 0};
    int32_t s = -999, e = -999;
    int currentLayer = 0;
    currentSlot_ = GetLayerSlot(0);
    const float phase = static_cast<float>(glyphPhaseX_);
    for (int32_t row = lowRow_; row <= highRow_; ++row) {
        const float F = static_cast<float>(row - rowOffset_);
        const int32_t Y = row - rowOffset_ + y;
        pixelRow_ = originY_ + (Y >> 2);

        size_t keep = 0;
        for (int32_t idx : active_) {
            TEdge& edge = edges_[idx];
            // Finished edges leave the list; the others advance by one row. New edges are inserted
            // only after this step, because their x is computed for the current row directly.
            if (edge.y1 < F) continue;
            edge.x += edge.slope;
            active_[keep++] = idx;
        }
        active_.resize(keep);
        // Neighbour swaps: the order barely changes from row to row.
        for (size_t i = 1; i < active_.size(); ++i) {
            const int32_t idx = active_[i];
            size_t j = i;
            while (j > 0 && edges_[active_[j - 1]].x > edges_[idx].x) {
                active_[j] = active_[j - 1];
                --j;
            }
            active_[j] = idx;
        }
        for (int32_t idx = buckets_[row]; idx >= 0;) {
            TEdge& edge = edges_[idx];
            const int32_t next = edge.nextInRow;
            edge.slope = (edge.x1 - edge.x0) / (edge.y1 - edge.y0);
            // The crossing is computed for this row even if the edge starts slightly below it or
            // far above the first bucket. The horizontal phase is added here, which places the
            // spans on the right quarter pixel.
            edge.x = edge.x0 + edge.slope * (F - edge.y0) + phase;
            auto it = active_.begin();
            while (it != active_.end() && edges_[*it].x < edge.x) ++it;
            active_.insert(it, idx);
            idx = next;
        }
        buckets_[row] = -1;

        winding[0] = winding[1] = 0;
        std::memset(values, 0, static_cast<size_t>(groupCounter_) + 1);
        for (int32_t idx : active_) {
            const TEdge& edge = edges_[idx];
            // An edge counts for rows with y0 < F <= y1. The half-open range makes two edges that
            // meet exactly on a row count once there, not twice.
            if (!(edge.y0 < F)) continue;
            int top = 0;
            // The highest group with a layer switched on wins, so fills cover strokes and later
            // groups cover earlier ones.
            for (int g = groupCounter_; g >= 0; --g) {
                if (values[g] != 0) {
                    top = values[g];
                    break;
                }
            }
            const int32_t xi = RoundHalfAway(edge.x);
            // The interval up to this edge belongs to the state before it, so the layer is looked
            // up first and the edge applied afterwards. For a layer 1 shape with edges at 4 and
            // 12, the first sets s = e = 4, the second moves e to 12, and the row ends with
            // AddSpan(4, 12).
            if (top == 0) {
                if (e != s) AddSpan(s, e);
                s = e = xi;
            } else {
                if (top != currentLayer) {
                    if (e != s) AddSpan(s, e);
                    s = e;
                    currentLayer = top;
                    currentSlot_ = GetLayerSlot(top);
                }
                e = xi;
            }
            const int g = edge.group;
            // Strokes use a nonzero winding count, so overlapping parts of one polygon set stay
            // solid. Fills toggle: a second edge with the same layer switches it off, and one with
            // a different layer replaces it.
            if (g < 2) {
                winding[g] += edge.fill == 1 ? 1 : -1;
                values[g] = winding[g] != 0 ? static_cast<uint8_t>(255 - g) : 0;
            } else {
                values[g] = values[g] == edge.fill ? 0 : edge.fill;
            }
        }
        if (e != s) AddSpan(s, e);
        // Closes the span so that the first edge of the next row does not emit it again.
        s = e;
        // Four quarter rows make one pixel row. The remainder 3 marks the last of them, also for
        // negative Y.
        if ((Y & 3) == 3) EmitBand();
    }
    // Emits a last pixel row that was only partly crossed. If the loop has just emitted it, no
    // slot is dirty and nothing happens.
    EmitBand();
    // Level 255 ends the recording. It is written even for a glyph without any runs, so that
    // Replay does not continue into the next glyph's data.
    if (recording_) WriteRecord(TMiniVecRun{0, 0, 0, 255, 0});
}

// Adds a span, both ends included, to the current slot as differences between neighbouring cells.
// The offset 6400 puts column 0 in cell 1600. For a = 1 and b = 6, cell 1600 gets +3, cell 1601
// gets +1 - 1 and cell 1602 gets -3, which sums to 3 quarters in each of two pixels.
void THvMiniVecDraw::AddSpan(int32_t a, int32_t b) {
    int32_t first = (a + 6400) >> 2;
    if (first < 0) first = 0;
    const int32_t end = b + 6401;
    int32_t last = end >> 2;
    if (last >= kCoverageCells) {
        last = kCoverageCells - 1;
    } else if (end < 0) {
        return;
    }
    if (first >= kCoverageCells) return;
    int8_t* row = cells_[currentSlot_];
    row[first] = static_cast<int8_t>(row[first] + (4 - (a & 3)));
    row[first + 1] = static_cast<int8_t>(row[first + 1] + (a & 3));
    row[last] = static_cast<int8_t>(row[last] + ((end & 3) - 4));
    // With last clipped to kCoverageCells - 1 this writes cell kCoverageCells, so each row of
    // cells_ needs at least one element beyond that count.
    row[last + 1] = static_cast<int8_t>(row[last + 1] - (end & 3));
    lowCell_ = std::min(lowCell_, first);
    highCell_ = std::max(highCell_, last);
    dirty_[currentSlot_] = true;
}

// Sums the differences of each dirty slot and emits a run wherever the total changes. Slots go
// from 0 to 3, so within a pixel row the strokes are drawn before the fills.
void THvMiniVecDraw::EmitBand() {
    // The closing difference of a span lies one cell past highCell_, so the range grows by one.
    // Without it the last run would not end and a leftover value would spoil the next pixel row.
    highCell_ = std::min(highCell_ + 1, kCoverageCells);
    for (int slot = 0; slot < 4; ++slot) {
        if (!dirty_[slot]) continue;
        dirty_[slot] = false;
        int8_t* row = cells_[slot];
        // Starting at 255 acts as -1 in eight bits, so the total becomes coverage minus one: full
        // coverage 16 gives level 15, and no coverage returns to 255, which is not drawn.
        uint8_t v = 255, p = 255;
        int32_t start = lowCell_;
        for (int32_t c = lowCell_; c <= highCell_; ++c) {
            v = static_cast<uint8_t>(v + row[c]);
            row[c] = 0;
            if (v != p) {
                if (p != 255) EmitRun(start, c, p, slot);
                start = c;
                p = v;
            }
        }
    }
    lowCell_ = kCoverageCells - 1;
    highCell_ = 0;
}

void THvMiniVecDraw::EmitRun(int32_t c0, int32_t c1, int level, int slot) {
    // Overlapping spans can sum past the ramp; 255 is the list terminator.
    level = std::min(level, 31);
    if (recording_) {
        // The run is stored relative to the glyph's own pixel position, and with a slot and level
        // instead of a colour. A replay can therefore draw elsewhere and uses whatever the ramps
        // hold at that time.
        WriteRecord(TMiniVecRun{static_cast<int16_t>(c0 - 1600), static_cast<int16_t>(c1 - 1600),
                                static_cast<int16_t>(pixelRow_ - glyphRowBase_), static_cast<uint8_t>(level),
                                static_cast<uint8_t>(slot)});
    }
    const float base = static_cast<float>(originX_ + glyphPixelX_ - 1600);
    AddLine(base + c0, base + c1, static_cast<float>(pixelRow_), ramps_[slot][level]);
}

// Appends one run, moving to a new block when the current one is full. A glyph's runs may spread
// over several blocks, and the cache limit is checked only before the next recording starts.
void THvMiniVecDraw::WriteRecord(const TMiniVecRun& run) {
    if (writeIndex_ >= kRunBlockSize) {
        ++writeBlock_;
        writeIndex_ = 0;
        if (writeBlock_ >= static_cast<int32_t>(blocks_.size())) blocks_.emplace_back(new TMiniVecRun[kRunBlockSize]);
    }
    blocks_[writeBlock_][writeIndex_++] = run;
}

// Rebuilds absolute positions from the current origin and walks the runs up to the terminator. The
// row base matches glyphRowBase_ of a fresh rasterisation, and the vertical phase is part of the
// key, so the relative rows still fit.
void THvMiniVecDraw::Replay(const TKey& key, int32_t y) {
    int32_t block = key.block, index = key.index;
    const float base = static_cast<float>(originX_ + glyphPixelX_);
    const float rowBase = static_cast<float>(originY_ + (y >> 2));
    for (;;) {
        if (index >= kRunBlockSize) {
            ++block;
            index = 0;
        }
        if (block >= static_cast<int32_t>(blocks_.size())) return;
        const TMiniVecRun& run = blocks_[block][index++];
        if (run.level == 255) return;
        AddLine(base + run.x0, base + run.x1, rowBase + run.y, ramps_[run.slot & 3][run.level & 31]);
    }
}

void THvMiniVecDraw::AddLine(float x0, float x1, float y, uint32_t color) {
    // Both ends of a line must be in the same batch, so the batch is flushed beforehand if the
    // pair would not fit.
    if (static_cast<int32_t>(batch_.size()) + 2 > batchCapacity_) Flush();
    batch_.push_back(TMiniVecVertex{x0 + offsetX1, y + offsetY, 0.1f, 0.5f, color, 0.0f, 0.0f});
    batch_.push_back(TMiniVecVertex{x1 + offsetX2, y + offsetY, 0.1f, 0.5f, color, 0.0f, 0.0f});
    if (static_cast<int32_t>(batch_.size()) >= batchCapacity_) Flush();
}

// With a target set, lines are blended by the CPU and never reach the device, not even when the
// lock has failed; they are then dropped. The batch is emptied in each of these cases.
void THvMiniVecDraw::Flush() {
    if (batch_.empty()) return;
    if (target_) {
        if (targetPixels_ != nullptr) BlendLines();
    } else if (device_ != nullptr) {
        device_->DrawLines(batch_.data(), static_cast<int32_t>(batch_.size()));
    }
    batch_.clear();
}

// Recovers whole pixel positions by subtracting the offsets that AddLine added. The offsets must
// therefore not change while lines are waiting in the batch. The right end is exclusive.
void THvMiniVecDraw::BlendLines() {
    for (size_t i = 0; i + 1 < batch_.size(); i += 2) {
        const TMiniVecVertex& a = batch_[i];
        const TMiniVecVertex& b = batch_[i + 1];
        const int32_t row = static_cast<int32_t>(a.y - offsetY);
        if (row < 0 || row >= targetHeight_) continue;
        int32_t x0 = static_cast<int32_t>(a.x - offsetX1);
        int32_t x1 = static_cast<int32_t>(b.x - offsetX2);
        if (x0 >= targetWidth_) continue;
        x0 = std::max(x0, 0);
        x1 = std::min(x1, targetWidth_);
        const uint32_t c = a.color;
        const uint32_t A = c >> 24, R = (c >> 16) & 255, G = (c >> 8) & 255, B = c & 255;
        // Skipping a zero alpha keeps the divisor sum below from being zero when the destination
        // alpha is zero as well.
        if (accumulateMode && A == 0) continue;
        uint32_t* px = targetPixels_ + static_cast<size_t>(row) * targetPitch_;
        for (int32_t x = x0; x < x1; ++x) {
            const uint32_t d = px[x];
            const uint32_t da = d >> 24, dr = (d >> 16) & 255, dg = (d >> 8) & 255, db = d & 255;
            if (accumulateMode) {
                // Colours are averaged by alpha while the alphas add up to at most 255. Blending
                // red 255 at alpha 128 over red 0 at alpha 128 gives 255 * 128 / 256 = 127.
                const uint32_t sum = da + A;
                px[x] = Argb(std::min<uint32_t>(255, sum), (dr * da + R * A) / sum, (dg * da + G * A) / sum,
                             (db * da + B * A) / sum);
            } else if (copyMode) {
                px[x] = c;
            } else {
                // Ordinary blending changes the colour only; the destination keeps its own alpha.
                px[x] = Argb(da, (dr * (255 - A) + R * A) / 255, (dg * (255 - A) + G * A) / 255,
                             (db * (255 - A) + B * A) / 255);
            }
        }
    }
}

// Unlocks only if the lock had succeeded, which targetPixels_ being set shows. It does not flush,
// so End must do that first.
void THvMiniVecDraw::ReleaseTarget() {
    if (target_ && targetPixels_ != nullptr) {
        target_->UnlockPixels();
        if (device_ != nullptr) device_->Invalidate();
    }
    target_.reset();
    targetPixels_ = nullptr;
    targetWidth_ = targetHeight_ = targetPitch_ = 0;
}

void THvMiniVecDraw::End() {
    Flush();
    ReleaseTarget();
}

// ---------------------------------------------------------------- calibration

void THvMiniVecDraw::CalibrationLine(int32_t a, int32_t b, int32_t row) {
    if (!calibrating_) return;
    // One call adds at most three lines, which is six vertices, so room for them is made
    // beforehand.
    if (batchCapacity_ - static_cast<int32_t>(batch_.size()) <= 6) Flush();
    const int32_t pa = a >> 2, pb = b >> 2;
    const float y = static_cast<float>(originY_ + row);
    auto line = [&](int32_t p0, int32_t p1, int colorIndex) {
        if (colorIndex < 0) return;
        batch_.push_back(
            TMiniVecVertex{originX_ + p0 + offsetX1, y + offsetY, 0.1f, 0.5f, edgeColors_[0][colorIndex], 0.0f, 0.0f});
        batch_.push_back(
            TMiniVecVertex{originX_ + p1 + offsetX2, y + offsetY, 0.1f, 0.5f, edgeColors_[0][colorIndex], 0.0f, 0.0f});
    };
    if (pa == pb) {
        line(pa, pa + 1, (b & 3) - (a & 3));
        return;
    }
    int32_t midStart = pa + 1, midEnd = pb;
    if ((a & 3) == 0)
        midStart = pa;
    else
        line(pa, pa + 1, 3 - (a & 3));
    const bool lastFull = (b & 3) == 3;
    if (lastFull) midEnd = pb + 1;
    if (midEnd > midStart) line(midStart, midEnd, 3);
    if (!lastFull) line(pb, pb + 1, b & 3);
}

// Draws a pair of test lines for each of 128 offset sets into a render target, reads the pixels
// back and adopts the best set that passed. The result tells Calibrate whether to try again with a
// smaller batch. It also resets the origin and the colour of layer 0, so drawing has to start with
// a new Begin.
bool THvMiniVecDraw::CalibrateOnce() {
    calibrating_ = true;
    // The test lines lie in rows 1 and 2, a quarter pixel down at most, and
    // the pixels read are those of rows 0 to 3: a target four rows high holds them.
    TMiniVecTargetPtr texture = device_ != nullptr ? device_->CreateRenderTarget(800, 4) : nullptr;
    if (!texture) {
        calibrating_ = false;
        calibrationResult_ = TCalibration::kNoTarget;
        return false;
    }
    const bool debug = GetConfigFlag("debugtextcalibration");
    // The set number holds three fields: bits 3 and 4 give the left offset from -1 to -0.25, bits
    // 0 to 2 the right one from -1 to 0.75, and the bits above give y from 0 to 0.75.
    auto offsetsOf = [this](int h) {
        offsetX1 = ((h >> 3) & 3) / 4.0f - 1.0f;
        offsetX2 = (h & 7) / 4.0f - 1.0f;
        offsetY = (h >> 5) / 4.0f;
    };
    bool passed = false;
    int blanks = 0;
    int passes = 0;
    if (device_->BeginRenderTarget(texture)) {
        device_->FillRect(TRect(0, 0, 800, 4), 0xFF000000u);
        device_->Begin2d();
        SetLayerColor(0, TColor(1, 1, 1, 1), 1.0f);
        Begin(0, 0, nullptr);
        for (int h = 0; h < 128; ++h) {
            // The offsets go into the vertices as they are queued, so sets with different offsets
            // can share a batch. Set h owns the four columns from 4 * h, and its lines should
            // light column 4 * h + 1 in row 1 and column 4 * h + 2 in row 2.
            offsetsOf(h);
            CalibrationLine(4 + 16 * h, 7 + 16 * h, 1);
            CalibrationLine(8 + 16 * h, 11 + 16 * h, 2);
        }
        // The batch must reach the device while the render target is still active, so End comes
        // before End2d and EndRenderTarget.
        End();
        device_->End2d();
        device_->EndRenderTarget();
        if (debug) DebugLog(FormatArgs("TEXT CALIBRATION pass 1"));

        uint32_t* pixels = nullptr;
        int32_t w = 0, hgt = 0, pitch = 0;
        if (texture->LockPixels(&pixels, &w, &hgt, &pitch, kLockReadOnly)) {
            auto P = [&](int32_t x, int32_t y) -> uint32_t {
                if (x < 0 || y < 0 || x >= w || y >= hgt) return 0;
                return pixels[static_cast<size_t>(y) * pitch + x];
            };
            bool passing[128] = {};
            int64_t scores[128] = {};
            for (int h = 0; h < 128; ++h) {
                const int32_t x = 1 + 4 * h;
                offsetsOf(h);
                const uint32_t px[8] = {P(x - 1, 1), P(x, 1),     P(x + 1, 1), P(x, 0),
                                        P(x, 2),     P(x + 1, 2), P(x + 2, 2), P(x + 1, 3)};
                if (debug) {
                    DebugLog(FormatArgs(
                        "TEXT CALIBRATION PIXELS x1: %f x2: %f y: %f: %08x %08x %08x %08x %08x %08x "
                        "%08x %08x",
                        offsetX1, offsetX2, offsetY, px[0], px[1], px[2], px[3], px[4], px[5], px[6], px[7]));
                }
                bool lit[8];
                int litCount = 0;
                for (int i = 0; i < 8; ++i) {
                    lit[i] = (px[i] & 0xFFFFFFu) != 0;
                    litCount += lit[i];
                }
                if (litCount == 0) {
                    ++blanks;
                } else if (litCount == 2 && lit[1] && lit[5]) {
                    ++passes;
                    if (debug) DebugLog(FormatArgs("TEXT CALIBRATION SUCCESS: %f %f %f", offsetX1, offsetX2, offsetY));
                    passing[h] = true;
                    // The pixels are added as signed numbers in 64 bits, so the sum cannot
                    // overflow. With equal top bytes, larger colour bits give a higher score.
                    scores[h] = static_cast<int64_t>(static_cast<int32_t>(px[1])) + static_cast<int32_t>(px[5]);
                }
            }
            texture->UnlockPixels();
            const int bestH = ChooseCalibration(passing, scores);
            if (bestH >= 0) {
                offsetsOf(bestH);
                passed = true;
            }
        }
    }
    // Also reached when the render target could not be started or locked. The trial loops have
    // left offsets of their own behind, so fixed ones are set here.
    if (!passed) {
        offsetX1 = -0.75f;
        offsetX2 = -0.75f;
        offsetY = 0.25f;
    }
    calibrating_ = false;
    calibrationResult_ = passed ? TCalibration::kPassed : TCalibration::kFallback;
    calibrationPasses_ = passes;
    calibrationBlanks_ = blanks;
    device_->FillRect(device_->GetRootRect(), 0x00000000u);
    // Drivers that drew nothing at all may cope with smaller batches.
    return !passed && blanks > 75 && batchCapacity_ != 64;
}

// Runs at most twice. The smaller batch size stays in force after the second attempt, whatever its
// outcome.
void THvMiniVecDraw::Calibrate() {
    if (CalibrateOnce()) {
        batchCapacity_ = 64;
        CalibrateOnce();
    }
}

// ---------------------------------------------------------------- instance

THvMiniVecDraw* GetMiniVecDraw() {
    if (gInstance == nullptr) gInstance = new THvMiniVecDraw(gDevice);
    return gInstance;
}

// Clearing the pointer lets a later GetMiniVecDraw build a new instance, which calibrates again.
void DestroyMiniVecDraw() {
    delete gInstance;
    gInstance = nullptr;
}

void ClearGlyphCache() {
    if (gInstance != nullptr) gInstance->ClearCache();
}

// Remembers the device for an instance created later and hands it to one that already exists.
void SetMiniVecDevice(TMiniVecDevice* device) {
    gDevice = device;
    if (gInstance != nullptr) gInstance->SetDevice(device);
}

// The first device reset finds no rasteriser yet: it is made, and calibrates,
// after the first present (MakeTextRasteriser), so the first frame waits for none
// of that render-target round trip.
void CalibrateTextRasteriser() {
    if (gInstance != nullptr) gInstance->Calibrate();
}

void MakeTextRasteriser() { GetMiniVecDraw(); }

// The rasteriser keeps its scratch buffers until it is deleted.
void FreeRasteriserScratch() {}

void DeleteTextRasteriser() { DestroyMiniVecDraw(); }

}  // namespace CV50
