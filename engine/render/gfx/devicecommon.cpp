/*
 * Size and count lookups that need no device, keyed by Direct3D numbers, and the one process-wide
 * device pointer. For a known primitive type the two count functions mirror each other when the
 * vertices make whole primitives: a strip of 6 vertices is 4 triangles, and 4 triangles take 6
 * vertices.
 */
#include <atomic>

#include "engine/render/gfx/device.h"

namespace CV50::gfx {

uint32_t VertexStride(uint32_t fvf) {
    switch (fvf) {
        case kFvfNormalTex: return 32;
        case kFvfColorTex: return 24;
        case kFvfRhwColorTex: return 28;
        default: return 0;
    }
}

uint32_t PrimitiveCount(uint32_t primitive, uint32_t count) {
    switch (primitive) {
        case kPrimPointList: return count;
        case kPrimLineList: return count / 2;
        case kPrimLineStrip: return count > 0 ? count - 1 : 0;
        // Division drops vertices that do not fill a whole triangle: 7 give 2.
        case kPrimTriangleList: return count / 3;
        // The count is unsigned, so the guard keeps 0 or 1 vertices from wrapping round to a huge
        // number.
        case kPrimTriangleStrip:
        case kPrimTriangleFan: return count > 1 ? count - 2 : 0;
        default: return count;
    }
}

uint32_t VertexCountFor(uint32_t primitive, uint32_t primitiveCount) {
    switch (primitive) {
        case kPrimPointList: return primitiveCount;
        case kPrimLineList: return primitiveCount * 2;
        case kPrimLineStrip: return primitiveCount + 1;
        case kPrimTriangleList: return primitiveCount * 3;
        case kPrimTriangleStrip:
        case kPrimTriangleFan: return primitiveCount + 2;
        default: return 0;
    }
}

uint32_t FormatBytes(uint32_t format) {
    switch (format) {
        case kFmtA8R8G8B8:
        case kFmtX8R8G8B8:
        case kFmtA2B10G10R10:
        case kFmtA8B8G8R8:
        case kFmtX8B8G8R8:
        case kFmtA2R10G10B10:
        case kFmtD32:
        case kFmtD24S8:
        case kFmtD24X8: return 4;
        case kFmtR8G8B8: return 3;
        case kFmtR5G6B5:
        case kFmtX1R5G5B5:
        case kFmtA1R5G5B5:
        case kFmtA4R4G4B4:
        case kFmtA8R3G3B2:
        case kFmtX4R4G4B4:
        case kFmtD16: return 2;
        default: return 0;
    }
}

namespace {
// Not owned: SetDevice swaps the pointer and deletes nothing. Being atomic, it can be read on one
// thread while another sets it.
std::atomic<TDevice*> gDevice{nullptr};
}

TDevice* GetDevice() { return gDevice.load(); }
void SetDevice(TDevice* device) { gDevice.store(device); }

}  // namespace CV50::gfx
