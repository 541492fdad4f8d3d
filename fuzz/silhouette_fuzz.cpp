// The silhouette builder over hostile meshes: the first byte picks the
// primitive, the next two the vertex count; then come that many normal
// vertices (32 bytes each) and the rest is read as 16-bit indices. Indices
// past the vertices, partial triangles, degenerate and non-finite vertices
// must all be survived, and every output vertex must lie in the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/render/silhouette.h"

using namespace CV50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int32_t primitive = 1 + data[0] % 6;
    size_t n = size_t(data[1]) | size_t(data[2]) << 8;
    data += 3;
    size -= 3;
    n = std::min(n, size / sizeof(TNormalVertex));
    std::vector<TNormalVertex> vertices(n);
    if (n > 0) std::memcpy(vertices.data(), data, n * sizeof(TNormalVertex));
    data += n * sizeof(TNormalVertex);
    size -= n * sizeof(TNormalVertex);
    std::vector<uint16_t> indices(size / 2);
    if (!indices.empty()) std::memcpy(indices.data(), data, indices.size() * 2);

    TMat4 perspective = TMat4::Identity();
    perspective.rows[2] = {0, 0, 1, 1};
    perspective.rows[3] = {0, 0, -0.1f, 0};
    TSilhouette silhouette(3.0f, TColor(0, 0, 0, 1), TMat4::Identity(), TMat4::Identity(), perspective, 640, 480);
    uint32_t count = 0;
    const TLitVertex* out = silhouette.Build(vertices.data(), uint32_t(n), indices.empty() ? nullptr : indices.data(),
                                             uint32_t(indices.size()), primitive, &count);
    if (count % 6 != 0 || count > TSilhouette::OutputCapacity()) __builtin_trap();
    volatile float sink = 0;
    for (uint32_t i = 0; i < count; ++i) sink = sink + out[i].x;
    return 0;
}
