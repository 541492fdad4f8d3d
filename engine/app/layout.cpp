/*
 * Turns encoded positions, sizes and align bits into plain coordinates, one axis at a time.
 * SetWindowLayout reads an axis from the style, checks that the sizes it depends on are known,
 * lets ResolveLayout do the arithmetic and fills in what the window has not set yet. A skipped
 * axis leaves the window unchanged, so a later call can still complete it.
 */
#include "engine/app/layout.h"

#include <algorithm>
#include <climits>

#include "engine/app/windowstyle.h"
#include "engine/app/window.h"

namespace CV50 {

namespace {

// The sums run in 64 bits and are clamped only at the end, so large encoded values cannot overflow
// on the way.
int32_t Clamp32(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// A position in the centred or far-edge range, for a window of size s.
int64_t ResolvePosition(int64_t p, int64_t s, int64_t parent) {
    // In a parent of 800 with a window of 200, position 159990 gives 800 - 10 = 790 and 80010
    // gives 300 + 10 = 310.
    if (p >= kLayoutFarRange) return parent + (p - kLayoutMax);
    if (p >= kLayoutCenterRange) return (parent - s) / 2 + (p - kLayoutCenter);
    return p;
}

}  // namespace

void ResolveLayout(int32_t& position, int32_t& size, int32_t parentSize, bool hasParent, bool centre, bool far) {
    int64_t p = position;
    int64_t s = size;
    const int64_t P = parentSize;
    const bool plainOrFar = p < kLayoutCenterRange || p >= kLayoutFarRange;

    // Align moves the position by the window's own size: 400 with size 100 becomes 350 when
    // centred and 300 for the far edge, and centre wins if both are set. A position in the centred
    // range allows for the size itself and is not moved. With size 0 the shift is unknown, so both
    // values go back unresolved.
    if (plainOrFar && (centre || far)) {
        if (s == 0) return;
        p = centre ? p - s / 2 : p - s;
    }
    if (!hasParent) {
        position = Clamp32(p);
        return;
    }
    if (s >= 0 && s < kLayoutFarRange) {
        p = ResolvePosition(p, s, P);
    } else if (s >= kLayoutFarRange && p < kLayoutCenterRange) {
        // Reaches the parent's far edge plus the offset.
        s = std::max<int64_t>(0, (s - kLayoutMax) + P - p);
    } else if (s < 0 && -s < kLayoutFarRange) {
        s = -s;
        // Size -100 at position 300 becomes position 200 with size 100.
        p = ResolvePosition(p, s, P) - s;
    } else {
        // A far-edge size with an encoded position, or a negative far-edge
        // size: the size spans the parent plus its offset, the position then
        // resolves as for a plain size (a negative size names the far edge).
        const bool farEdgeIsPosition = s < 0;
        if (farEdgeIsPosition) s = -s;
        s = std::max<int64_t>(0, (s - kLayoutMax) + P);
        p = ResolvePosition(p, s, P);
        if (farEdgeIsPosition) p -= s;
    }
    position = Clamp32(p);
    size = Clamp32(s);
}

void SetWindowLayout(TWindow& window, const TWindowStyle& style, bool final) {
    TWindow* parent = window.GetParent();
    for (int axis = 0; axis < 2; ++axis) {
        const bool horizontal = axis == 0;
        const int32_t current = horizontal ? window.GetLeft() : window.GetTop();
        const int32_t extent = horizontal ? window.GetWidth() : window.GetHeight();
        int32_t p = style.GetInt(horizontal ? "x" : "y", current);
        int32_t s = style.GetInt(horizontal ? "w" : "h", extent);
        int32_t align = style.GetInt("align", -1);
        if (align == -1) align = 0;
        align &= 0xff;
        const bool centre = (align & (horizontal ? kHAlignCenter : kVAlignCenter)) != 0;
        const bool far = (align & (horizontal ? kHAlignRight : kVAlignBottom)) != 0;

        int32_t parentSize = 0;
        if (parent != nullptr) {
            parentSize = horizontal ? parent->GetWidth() : parent->GetHeight();
            const bool needsParent = s < 0 || s >= kLayoutFarRange || p >= kLayoutCenterRange || centre || far;
            if (needsParent && parentSize == 0) continue;
        }
        if (!final && s == 0 && (centre || far || p >= kLayoutCenterRange)) continue;

        ResolveLayout(p, s, parentSize, parent != nullptr, centre, far);

        if (horizontal) {
            // A value of 0 counts as not set. A position or size the window already has is kept,
            // even when the style names another.
            window.SetPosition(current == 0 ? p : current, window.GetTop());
            window.SetSize(extent != 0 ? extent : s, window.GetHeight());
        } else {
            window.SetPosition(window.GetLeft(), current == 0 ? p : current);
            window.SetSize(window.GetWidth(), extent != 0 ? extent : s);
        }
    }
}

}  // namespace CV50
