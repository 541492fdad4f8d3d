#pragma once
// The silhouette of a triangle mesh as seen from the camera, turned into
// screen-space bands (two triangles per silhouette segment) for the ink pass.
// The facing and output buffers are shared by all silhouettes and kept
// between uses: after warming up, building allocates nothing.

#include <cstdint>

#include "engine/foundation/mathtypes.h"
#include "engine/render/drawcache.h"

namespace CV50 {

class TSilhouette {
public:
    // With the renderer's current world, view and projection matrices and
    // viewport (identity matrices and an empty viewport without a renderer).
    TSilhouette(float width, const TColor& color);
    TSilhouette(float width, const TColor& color, const TMat4& world, const TMat4& view, const TMat4& projection,
                int32_t viewportWidth, int32_t viewportHeight);
    virtual ~TSilhouette() = default;

    // Builds the bands of the silhouette of the triangles (list, strip or fan;
    // other primitives have none) over n normal vertices, with 16-bit indices
    // or, without them, the vertices in order. Triangles naming a vertex at or
    // past n are skipped. Returns the output vertices (sprite kind: position in
    // viewport pixels with depth, colour, texture coordinates 0); *count is
    // the number written, six per segment. Valid until the next Build.
    const TLitVertex* Build(const TNormalVertex* vertices, uint32_t n, const uint16_t* indices, uint32_t indexCount,
                            int32_t primitive, uint32_t* count);

    // The shared buffers' sizes, in values and vertices.
    static size_t FacingCapacity();
    static size_t OutputCapacity();
    static const TLitVertex* OutputData();

private:
    void AddTriangle(const TNormalVertex* vertices, const float* facing, uint32_t n, uint32_t i0, uint32_t i1,
                     uint32_t i2, uint32_t* count);
    void AddSegment(const TVec3& p, const TVec3& q, uint32_t* count);

    float width_;
    TMat4 transform_;
    TVec3 eye_;
    float viewportWidth_;
    float viewportHeight_;
    uint32_t color_;
};

}  // namespace CV50
