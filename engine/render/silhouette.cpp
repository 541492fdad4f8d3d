/*
 * Finds where a mesh turns from facing the camera to facing away and draws that outline as flat
 * bands in viewport pixels. Build first gives each vertex a signed facing value, then walks the
 * triangles. AddTriangle interpolates the two points where a triangle's facing passes through
 * zero, and AddSegment projects them and appends six vertices. Both buffers are function statics
 * with no lock, so a later Build on another silhouette overwrites the vertices an earlier one
 * returned.
 */
#include "engine/render/silhouette.h"

#include <cmath>
#include <vector>

#include "engine/render/renderer.h"

namespace CV50 {

namespace {

constexpr size_t kFirstOutputSize = 50;

// Shared by every silhouette (main thread only); sized, never shrunk.
std::vector<float>& Facings() {
    static std::vector<float> facings;
    return facings;
}

std::vector<TLitVertex>& Output() {
    static std::vector<TLitVertex> output(kFirstOutputSize);
    return output;
}

}  // namespace

// Delegates with identity matrices first, so every member has a defined value even when no
// renderer is found.
TSilhouette::TSilhouette(float width, const TColor& color)
    : TSilhouette(width, color, TMat4::Identity(), TMat4::Identity(), TMat4::Identity(), 0, 0) {
    if (TRenderer* renderer = FindRenderer()) {
        const TMat4 world = renderer->GetWorldMatrix(), view = renderer->GetViewMatrix();
        const TRect viewport = renderer->GetViewport();
        *this = TSilhouette(width, color, world, view, renderer->GetProjectionMatrix(), viewport.right - viewport.left,
                            viewport.bottom - viewport.top);
    }
}

TSilhouette::TSilhouette(float width, const TColor& color, const TMat4& world, const TMat4& view,
                         const TMat4& projection, int32_t viewportWidth, int32_t viewportHeight)
    : width_(width),
      transform_(world * view * projection),
      viewportWidth_(float(viewportWidth)),
      viewportHeight_(float(viewportHeight)),
      color_(TColor32::FromColor(color).value) {
    // The camera sits at the origin of view space: in the mesh's space it is
    // the origin taken back through world x view.
    const TVec4 eye = (world * view).Inverse().Transform(TVec4(0, 0, 0, 1));
    // The divide is skipped for w = 0, which would otherwise put infinities or NaN into every
    // facing value.
    eye_ = eye.w != 0.0f ? TVec3(eye.x / eye.w, eye.y / eye.w, eye.z / eye.w) : TVec3(eye.x, eye.y, eye.z);
}

size_t TSilhouette::FacingCapacity() { return Facings().size(); }
size_t TSilhouette::OutputCapacity() { return Output().size(); }
const TLitVertex* TSilhouette::OutputData() { return Output().data(); }

const TLitVertex* TSilhouette::Build(const TNormalVertex* vertices, uint32_t n, const uint16_t* indices,
                                     uint32_t indexCount, int32_t primitive, uint32_t* count) {
    *count = 0;
    std::vector<float>& facings = Facings();
    // Grows by half as much again: n = 100 on a smaller buffer gives 150 values, so slightly
    // larger meshes need no new allocation.
    if (facings.size() < n) facings.resize(size_t(n) * 3 / 2);
    if (n == 0 || vertices == nullptr) return Output().data();
    if (primitive != kPrimTriangleList && primitive != kPrimTriangleStrip && primitive != kPrimTriangleFan)
        return Output().data();

    float* const facing = facings.data();
    for (uint32_t i = 0; i < n; ++i) {
        const TNormalVertex& v = vertices[i];
        const float dx = v.x - eye_.x, dy = v.y - eye_.y, dz = v.z - eye_.z;
        // Dividing by the distance gives the cosine of the view ray and a unit normal; negative
        // means the normal points towards the eye.
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        // A vertex at the eye faces neither way: 0, on the positive side.
        facing[i] = length > 0.0f ? (dx * v.nx + dy * v.ny + dz * v.nz) / length : 0.0f;
    }

    const uint32_t total = indices != nullptr ? indexCount : n;
    // One walk per primitive and index source, so the inner loop holds no dispatch.
    auto walk = [&](auto at) {
        switch (primitive) {
            case kPrimTriangleList:
                // Leftover vertices are dropped: a total of 7 gives triangles at 0 and 3. Writing
                // the test as k + 3 <= total also avoids an unsigned underflow for totals below 3.
                for (uint32_t k = 0; k + 3 <= total; k += 3)
                    AddTriangle(vertices, facing, n, at(k), at(k + 1), at(k + 2), count);
                break;
            case kPrimTriangleStrip:
                // Strip winding alternates, but only facing signs are compared, so no swap is
                // needed.
                for (uint32_t k = 0; k + 3 <= total; ++k)
                    AddTriangle(vertices, facing, n, at(k), at(k + 1), at(k + 2), count);
                break;
            default:
                for (uint32_t k = 0; k + 3 <= total; ++k)
                    AddTriangle(vertices, facing, n, at(0), at(k + 1), at(k + 2), count);
                break;
        }
    };
    if (indices != nullptr)
        walk([indices](uint32_t k) -> uint32_t { return indices[k]; });
    else
        walk([](uint32_t k) { return k; });
    // Fetched again after the walk, because AddSegment may have moved the buffer by growing it.
    return Output().data();
}

inline void TSilhouette::AddTriangle(const TNormalVertex* vertices, const float* facing, uint32_t n, uint32_t i0,
                                     uint32_t i1, uint32_t i2, uint32_t* count) {
    if (i0 >= n || i1 >= n || i2 >= n) return;
    // Zero counts as positive here and in the edge loop; the two tests must agree for the
    // crossings to come out as two.
    const bool s0 = facing[i0] >= 0.0f, s1 = facing[i1] >= 0.0f, s2 = facing[i2] >= 0.0f;
    // Facing all one way: no silhouette here (the common case).
    if (s0 == s1 && s1 == s2) return;
    const uint32_t tri[3] = {i0, i1, i2};
    TVec3 points[2];
    int crossings = 0;
    for (int e = 0; e < 3; ++e) {
        const uint32_t ia = tri[e], ib = tri[e == 2 ? 0 : e + 1];
        const float fa = facing[ia], fb = facing[ib];
        if ((fa >= 0.0f) == (fb >= 0.0f)) continue;
        // Where the facing interpolates to 0.
        const float wa = std::fabs(fb), wb = std::fabs(fa), sum = wa + wb;
        const TNormalVertex &a = vertices[ia], &b = vertices[ib];
        points[crossings++] = {(a.x * wa + b.x * wb) / sum, (a.y * wa + b.y * wb) / sum, (a.z * wa + b.z * wb) / sum};
    }
    // With mixed signs exactly two edges cross.
    AddSegment(points[0], points[1], count);
}

void TSilhouette::AddSegment(const TVec3& p, const TVec3& q, uint32_t* count) {
    const TVec4 hp = transform_.Transform(TVec4(p.x, p.y, p.z, 1.0f));
    const TVec4 hq = transform_.Transform(TVec4(q.x, q.y, q.z, 1.0f));
    // An end at or behind the eye has no place on the screen.
    if (hp.w <= 0.0f || hq.w <= 0.0f) return;
    // Maps -1..1 to pixels, with y flipped: y = 1 lands on row 0. The viewport's own offset is not
    // added.
    const float px = (hp.x / hp.w + 1.0f) * 0.5f * viewportWidth_, py = (1.0f - hp.y / hp.w) * 0.5f * viewportHeight_;
    const float qx = (hq.x / hq.w + 1.0f) * 0.5f * viewportWidth_, qy = (1.0f - hq.y / hq.w) * 0.5f * viewportHeight_;
    const float pz = hp.z / hp.w, qz = hq.z / hq.w;

    float dx = qx - px, dy = qy - py;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A segment of no length keeps a zero direction, so its six vertices collapse to one point but
    // are still counted.
    if (length > 0.0f) {
        dx /= length;
        dy /= length;
    }
    // Half the width to either side: width 4 on a horizontal segment reaches 2 pixels up and 2
    // down.
    const float nx = -dy * width_ * 0.5f, ny = dx * width_ * 0.5f;

    std::vector<TLitVertex>& output = Output();
    const size_t needed = size_t(*count) + 6;
    // With 48 vertices written, 54 are needed, so a buffer of 50 grows to 81. The write pointer is
    // taken afterwards, since resizing can move the data.
    if (output.size() < needed) output.resize(needed * 3 / 2);
    TLitVertex* v = output.data() + *count;
    v[0] = {px - nx, py - ny, pz, color_, 0, 0};
    v[1] = {px + nx, py + ny, pz, color_, 0, 0};
    v[2] = {qx + nx, qy + ny, qz, color_, 0, 0};
    v[3] = {qx + nx, qy + ny, qz, color_, 0, 0};
    v[4] = {qx - nx, qy - ny, qz, color_, 0, 0};
    v[5] = {px - nx, py - ny, pz, color_, 0, 0};
    *count += 6;
}

}  // namespace CV50
