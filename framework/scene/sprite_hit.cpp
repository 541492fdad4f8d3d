// The sprite's drawn transform, its hit masks with their filters, and finding
// a hit under a layer point.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/foundation/log.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/wildcard.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/sprite.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

// A gap closes only when it is shorter than this: at 20, a run of 19 clear pixels is filled and a
// run of 20 stays open. Values 0 and 1 close nothing.
uint32_t gSmoothRange = 20;
// SetMaskGeometry adds this many pixels of margin and FilterMasks runs this many passes, so both
// must see the same value for the growth to fit the mask.
uint32_t gExpandCount = 5;
constexpr uint32_t kMaxExpandCount = 1000;
// Bounds of the hit masks of one sprite: a side, and the pixels of all its masks together.
constexpr int64_t kMaxMaskSide = int64_t(1) << 15;
// At one bit per pixel this bounds the mask data of a sprite to about 32 MiB.
constexpr int64_t kMaxMaskPixels = int64_t(1) << 28;

float Dot(FloatPoint a, FloatPoint b) { return a.x * b.x + a.y * b.y; }

// A local coordinate as the whole pixel it falls in (cut toward zero); false
// for a NaN, an infinity or a point past any mask, which no pixel holds.
bool ToPixel(float v, int32_t& out) {
    // Written as a negated range test because a NaN fails both comparisons. Converting a float
    // outside the int32_t range would be undefined behaviour.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return false;
    out = int32_t(v);
    return true;
}

}  // namespace

int32_t ParseClickMode(std::string_view word) {
    static constexpr std::pair<std::string_view, int32_t> kModes[] = {
        {"bounds", kClickBounds}, {"first", kClickFirst}, {"firstlast", kClickFirstLast}, {"last", kClickLast},
        {"none", kClickNone},     {"onion", kClickOnion}, {"pixel", kClickPixel},         {"updown", kClickUpDown},
    };
    // The match is exact and case-sensitive; an unknown or empty word falls through to onion.
    for (const auto& [name, mode] : kModes) {
        if (name == word) return mode;
    }
    return kClickOnion;
}

int32_t ParseClickMaskFilter(std::string_view word) {
    // An empty word and an unknown word get different values, though FilterMasks changes no pixels
    // for either.
    if (word.empty()) return kFilterNone;
    if (word == "1" || word == "smooth") return kFilterSmooth;
    if (word == "grow") return kFilterGrow;
    return kFilterOff;
}

// Takes the values as given; the cap on the count is applied by OnLoadSysConfig before it calls.
// Masks already built keep their size, so a change between SetMaskGeometry and FilterMasks would
// leave margin and passes unequal.
void SetClickMaskFilterParameters(uint32_t smoothRange, uint32_t expandCount) {
    gSmoothRange = smoothRange;
    gExpandCount = expandCount;
}

namespace {

// The system configuration's `filters` element; without it the defaults.
void OnLoadSysConfig(const EventLoadSysConfigArgListType& args) {
    // Starting from the defaults means that a configuration without the element also resets values
    // set earlier.
    uint32_t smoothRange = 20;
    uint32_t expandCount = 5;
    if (XmlNode* filters = args.sysConfig ? args.sysConfig->FindChild("filters") : nullptr) {
        filters->ReadUInt("smooth_range", smoothRange, 20);
        filters->ReadUInt("expand_count", expandCount, 5);
    }
    // Each grow pass widens every mask by a pixel on each side: a count past
    // any use would only make masks huge and loads slow.
    if (expandCount > kMaxExpandCount) {
        DebugLog(FormatArgs("Warning: filters expand_count %u above %u", expandCount, kMaxExpandCount));
        // Falls back to the default, not to the cap: 1001 gives 5 passes, while 1000 is kept.
        expandCount = 5;
    }
    SetClickMaskFilterParameters(smoothRange, expandCount);
}

const int gSysConfigConnection = EventLoadSysConfig::Subscribe(&OnLoadSysConfig);

}  // namespace

// The floor brings negative angles up as well: -pi/2 gives floor(-0.25) = -1, so one full turn is
// added and the result is 3pi/2. Cutting toward zero would leave it negative.
void Sprite::WrapAngle() { angle_ -= std::floor(angle_ / CV50::kTwoPi) * CV50::kTwoPi; }

void Sprite::SetDrawnTransform(FloatPoint position, FloatPoint up, float aspect) {
    drawnPosition_ = position;
    drawnUp_ = up;
    drawnAspect_ = aspect;
}

// Local y runs against the up vector, and the side vector is up turned a quarter and scaled by the
// aspect. With up (0, -1) and aspect 1, side is (1, 0), so local (3, 2) lands at the drawn
// position plus (3, 2).
bool Sprite::LocalToLayer(FloatPoint& p) const {
    const FloatPoint& u = drawnUp_;
    if (Dot(u, u) == 0.0f || drawnAspect_ == 0.0f) {
        // Without a usable transform the point is still moved, by position_ alone; the false tells
        // the caller that rotation and scale were not applied.
        p.Set(p.x + position_.x, p.y + position_.y);
        return false;
    }
    const FloatPoint side(-u.y * drawnAspect_, u.x * drawnAspect_);
    p.Set(drawnPosition_.x + side.x * p.x - u.x * p.y, drawnPosition_.y + side.y * p.x - u.y * p.y);
    return true;
}

bool Sprite::LayerToLocal(FloatPoint& p) const {
    const FloatPoint& u = drawnUp_;
    if (Dot(u, u) == 0.0f || drawnAspect_ == 0.0f) return false;
    const FloatPoint side(-u.y * drawnAspect_, u.x * drawnAspect_);
    const FloatPoint q(p.x - drawnPosition_.x, p.y - drawnPosition_.y);
    // Side and up are perpendicular, so each coordinate is a projection divided by the squared
    // length, which also undoes the scale. With up (0, -2), aspect 1 and q (6, 4), the result is
    // (12 / 4, 8 / 4) = (3, 2).
    p.Set(Dot(q, side) / Dot(side, side), -Dot(q, u) / Dot(u, u));
    return true;
}

void Sprite::SetMaskGeometry(const IntRect& localBounds, const IntRect& maskRect, int32_t count) {
    // The old masks go first, so a refused geometry leaves none behind. With currentMask_ at -1,
    // HitTest answers only bounds clicks until a current mask is chosen.
    masks_.clear();
    currentMask_ = -1;
    localBounds_ = localBounds;
    maskRect_ = maskRect;
    // An empty or inverted rectangle (MakeEmpty's extremes among them) has no pixels.
    if (maskRect.right < maskRect.left || maskRect.bottom < maskRect.top || count <= 0) return;
    // Growth needs room around the images: columns 0 to 9 with a count of 5 become -5 to 14, 20
    // wide. The sums are 64-bit so that edges near the int32_t limits cannot overflow.
    const int64_t grow = clickMaskFilter_ == kFilterGrow ? int64_t(gExpandCount) : 0;
    const int64_t left = int64_t(maskRect.left) - grow;
    const int64_t right = int64_t(maskRect.right) + grow;
    const int64_t top = int64_t(maskRect.top) - grow;
    const int64_t bottom = int64_t(maskRect.bottom) + grow;
    const int64_t w = right - left + 1;
    const int64_t h = bottom - top + 1;
    // The masks span the union of the images: images placed far apart (a data
    // error) would ask for any amount of memory, so such masks are not built.
    constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
    constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
    // The side tests come first and keep the product in range: two sides of at most 2^15 and an
    // int32_t count stay below 2^61. The edge tests make the narrowing casts below exact.
    if (w > kMaxMaskSide || h > kMaxMaskSide || w * h * count > kMaxMaskPixels || left < kInt32Min ||
        right > kInt32Max || top < kInt32Min || bottom > kInt32Max) {
        DebugLog(FormatArgs("Warning: sprite %s: hit masks of %lld x %lld pixels refused (images too far apart)",
                            GetName().c_str(), static_cast<long long>(w), static_cast<long long>(h)));
        // localBounds_ is already stored, so bounds clicks still work on a sprite whose masks were
        // refused.
        return;
    }
    maskRect_ = IntRect{int32_t(left), int32_t(right), int32_t(top), int32_t(bottom)};
    // Rows are packed without padding and only the total is rounded up to bytes: 10 x 3 pixels are
    // 30 bits, held in 4 bytes.
    masks_.assign(size_t(count), std::vector<uint8_t>(size_t((w * h + 7) / 8), 0));
}

// x and y count from the corner of maskRect_, grow margin included, not from the sprite's origin.
// Pixels outside are ignored.
void Sprite::SetMaskBit(size_t mask, int32_t x, int32_t y, bool set) {
    if (mask >= masks_.size()) return;
    const int32_t w = maskRect_.right - maskRect_.left + 1;
    const int32_t h = maskRect_.bottom - maskRect_.top + 1;
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    // With a width of 10, pixel (3, 2) is bit 23: byte 2, bit 7.
    const size_t i = size_t(x) + size_t(y) * size_t(w);
    if (set) {
        masks_[mask][i / 8] |= uint8_t(1u << (i % 8));
    } else {
        masks_[mask][i / 8] &= uint8_t(~(1u << (i % 8)));
    }
}

bool Sprite::GetMaskBit(size_t mask, int32_t x, int32_t y) const {
    if (mask >= masks_.size()) return false;
    const int32_t w = maskRect_.right - maskRect_.left + 1;
    const int32_t h = maskRect_.bottom - maskRect_.top + 1;
    // Outside reads as clear, which lets the grow pass probe neighbours past the edge without
    // tests of its own.
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    const size_t i = size_t(x) + size_t(y) * size_t(w);
    return (masks_[mask][i / 8] >> (i % 8)) & 1u;
}

// Runs on filled masks, once per filling: a second run with the grow filter would widen the shapes
// again, beyond the margin reserved for them.
void Sprite::FilterMasks() {
    if (masks_.empty()) return;
    const int32_t w = maskRect_.right - maskRect_.left + 1;
    const int32_t h = maskRect_.bottom - maskRect_.top + 1;
    for (size_t m = 0; m < masks_.size(); ++m) {
        if (clickMaskFilter_ == kFilterSmooth) {
            // Rows, then columns on the row result: short gaps between set pixels close.
            auto fillLine = [&](int32_t count, auto at) {
                // -1 means no set pixel seen yet, so the clear run before the first set pixel is
                // not filled; neither is the one after the last.
                int32_t last = -1;
                for (int32_t i = 0; i < count; ++i) {
                    if (!at(i, false)) continue;
                    // With a range of 20, set pixels at 3 and 10 have a gap of 6, and 4 to 9 are
                    // filled; at 3 and 30 the gap is 26 and stays.
                    if (last >= 0 && i - last - 1 > 0 && uint32_t(i - last - 1) < gSmoothRange) {
                        for (int32_t j = last + 1; j < i; ++j) at(j, true);
                    }
                    last = i;
                }
            };
            for (int32_t y = 0; y < h; ++y) {
                fillLine(w, [&](int32_t x, bool set) {
                    if (set) SetMaskBit(m, x, y, true);
                    return GetMaskBit(m, x, y);
                });
            }
            for (int32_t x = 0; x < w; ++x) {
                fillLine(h, [&](int32_t y, bool set) {
                    if (set) SetMaskBit(m, x, y, true);
                    return GetMaskBit(m, x, y);
                });
            }
        } else if (clickMaskFilter_ == kFilterGrow) {
            // Each pass reads the mask as it was before the pass; the scratch is this mask's size.
            std::vector<uint8_t> scratch(masks_[m].size());
            for (uint32_t pass = 0; pass < gExpandCount; ++pass) {
                std::fill(scratch.begin(), scratch.end(), 0);
                for (int32_t y = 0; y < h; ++y) {
                    for (int32_t x = 0; x < w; ++x) {
                        if (GetMaskBit(m, x, y)) continue;
                        // Only the four direct neighbours count, so a single pixel grows as a
                        // diamond: 5 pixels after one pass, 13 after two.
                        if (GetMaskBit(m, x - 1, y) || GetMaskBit(m, x + 1, y) || GetMaskBit(m, x, y - 1) ||
                            GetMaskBit(m, x, y + 1)) {
                            const size_t i = size_t(x) + size_t(y) * size_t(w);
                            scratch[i / 8] |= uint8_t(1u << (i % 8));
                        }
                    }
                }
                // Merged after the scan, since a pixel set during it would spread further along
                // the row in the same pass.
                for (size_t i = 0; i < scratch.size(); ++i) masks_[m][i] |= scratch[i];
            }
        }
    }
}

bool Sprite::HitTest(FloatPoint p, int32_t clickMode) const {
    int32_t x = 0, y = 0;
    if (clickMode == kClickBounds) {
        if (!ToPixel(p.x, x) || !ToPixel(p.y, y)) return false;
        // Edges are inclusive, and the cut toward zero puts -0.5 in pixel 0.
        return localBounds_.left <= x && x <= localBounds_.right && localBounds_.top <= y && y <= localBounds_.bottom;
    }
    // A current mask past the list counts as none.
    if (masks_.empty() || currentMask_ < 0 || size_t(currentMask_) >= masks_.size() || clickMode == kClickNone)
        return false;
    const float fx = p.x - float(maskRect_.left);
    const float fy = p.y - float(maskRect_.top);
    // An offset between -1 and 0 is let through and cut to row or column 0. A NaN fails the
    // negated comparisons.
    if (!(fx > -1.0f) || !(fy > -1.0f) || !ToPixel(fx, x) || !ToPixel(fy, y)) return false;
    if (clickMode == kClickOnion) {
        // Onion accepts a pixel set in any mask, though the test above still requires a valid
        // current mask.
        for (size_t m = 0; m < masks_.size(); ++m) {
            if (GetMaskBit(m, x, y)) return true;
        }
        return false;
    }
    // The remaining modes test the current mask alone; nothing here tells them apart.
    return GetMaskBit(size_t(currentMask_), x, y);
}

bool Sprite::HitTestLayerPoint(FloatPoint layerPoint, int32_t clickMode) const {
    if (!hitDelegate_) return false;
    // The point is this function's own copy, so it can be converted in place; the delegate
    // receives local coordinates. A transform with no inverse gives no hit.
    if (!LayerToLocal(layerPoint)) return false;
    return hitDelegate_->HitTest(layerPoint, clickMode);
}

bool Sprite::FindHit(std::string_view cursorMode, FloatPoint point, Sprite*& outSprite) {
    // The hit-test callbacks skip objects detached meanwhile.
    auto callbacks = [&](bool before) {
        return ForEachAttached([&](AttachedObject* object) {
            return before ? object->BeforeHitTest(this, cursorMode, point, outSprite)
                          : object->AfterHitTest(this, cursorMode, point, outSprite);
        });
    };
    // The attached objects are asked before and after the sprite itself, even when it is hidden or
    // takes no clicks; the first true ends the search.
    if (callbacks(true)) return true;
    if (visible_ && clickMode_ != kClickNone && hitDelegate_ &&
        (cursorModeFilter_.empty() || WildcardMatch(cursorModeFilter_, cursorMode)) &&
        HitTestLayerPoint(point, clickMode_)) {
        // Measured from position_, not the drawn position, and cut to whole pixels: a press at
        // 105.7 on a sprite at 100 stores 5.
        pressOffset_ = IntPoint{int32_t(point.x - position_.x), int32_t(point.y - position_.y)};
        outSprite = this;
        return true;
    }
    return callbacks(false);
}

}  // namespace orvel
