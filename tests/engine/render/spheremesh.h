#pragma once
// A UV sphere of normal vertices with a 16-bit triangle list, for the 3D
// effect tests and the silhouette benchmark.

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/foundation/mathtypes.h"
#include "engine/render/drawcache.h"

namespace CV50::test {

struct TSphereMesh {
    std::vector<TNormalVertex> vertices;
    std::vector<uint16_t> indices;
};

// stacks x slices quads between the poles, centred on centre; triangles wind
// clockwise seen from outside (front faces under the renderer's default
// counter-clockwise culling).
inline TSphereMesh MakeSphere(float radius, int stacks, int slices, float cx = 0, float cy = 0, float cz = 0) {
    TSphereMesh m;
    const float pi = CV50::kPi;
    for (int i = 0; i <= stacks; ++i) {
        const float theta = pi * float(i) / float(stacks);
        for (int j = 0; j <= slices; ++j) {
            const float phi = 2.0f * pi * float(j) / float(slices);
            const float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta),
                        nz = std::sin(theta) * std::sin(phi);
            m.vertices.push_back({cx + radius * nx, cy + radius * ny, cz + radius * nz, nx, ny, nz,
                                  float(j) / float(slices), float(i) / float(stacks)});
        }
    }
    const int row = slices + 1;
    for (int i = 0; i < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            const uint16_t a = uint16_t(i * row + j), b = uint16_t(a + 1), c = uint16_t(a + row), d = uint16_t(c + 1);
            if (i != 0) m.indices.insert(m.indices.end(), {a, b, c});
            if (i != stacks - 1) m.indices.insert(m.indices.end(), {b, d, c});
        }
    }
    return m;
}

}  // namespace CV50::test
