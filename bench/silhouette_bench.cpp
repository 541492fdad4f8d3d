// The ink pass's silhouette: TSilhouette::Build over a sphere of about 20,000
// triangles seen from five radii away, against a bare loop that computes the
// same facings and crossing points into a preallocated array.
// No allocation after the first call (reported as "grew": the number of times
// the shared buffers moved after warm-up).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/render/silhouette.h"
#include "tests/engine/render/spheremesh.h"

namespace {

using namespace CV50;

const test::TSphereMesh& Sphere() {
    static const test::TSphereMesh sphere = test::MakeSphere(1, 100, 101, 0, 0, 5);
    return sphere;
}

TMat4 Perspective() { return {2.5f, 0, 0, 0, 0, 2.5f, 0, 0, 0, 0, 1.05f, 1, 0, 0, -1.05f, 0}; }

void BM_SilhouetteBuild(benchmark::State& state) {
    const test::TSphereMesh& s = Sphere();
    TSilhouette silhouette(3.0f, TColor(0, 0, 0, 1), TMat4::Identity(), TMat4::Identity(), Perspective(), 1024, 768);
    uint32_t count = 0;
    silhouette.Build(s.vertices.data(), uint32_t(s.vertices.size()), s.indices.data(), uint32_t(s.indices.size()),
                     kPrimTriangleList, &count);
    const TLitVertex* warm = TSilhouette::OutputData();
    int grew = 0;
    for (auto _ : state) {
        const TLitVertex* out = silhouette.Build(s.vertices.data(), uint32_t(s.vertices.size()), s.indices.data(),
                                                 uint32_t(s.indices.size()), kPrimTriangleList, &count);
        grew += out != warm;
        benchmark::DoNotOptimize(out);
    }
    state.counters["triangles"] = double(s.TriangleCount());
    state.counters["vertices_out"] = double(count);
    state.counters["grew"] = grew;
}
BENCHMARK(BM_SilhouetteBuild);

// The same facings and crossing points, with nothing else: no projection or bands.
void BM_BareFacingsAndCrossings(benchmark::State& state) {
    const test::TSphereMesh& s = Sphere();
    std::vector<float> facings(s.vertices.size());
    std::vector<TVec3> points(s.indices.size());
    for (auto _ : state) {
        for (size_t i = 0; i < s.vertices.size(); ++i) {
            const TNormalVertex& v = s.vertices[i];
            const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            facings[i] = length > 0 ? (v.x * v.nx + v.y * v.ny + v.z * v.nz) / length : 0;
        }
        size_t n = 0;
        for (size_t t = 0; t + 2 < s.indices.size(); t += 3) {
            for (int e = 0; e < 3; ++e) {
                const uint16_t ia = s.indices[t + e], ib = s.indices[t + (e + 1) % 3];
                const float fa = facings[ia], fb = facings[ib];
                if ((fa >= 0) == (fb >= 0)) continue;
                const float wa = std::fabs(fb), wb = std::fabs(fa), sum = wa + wb;
                const TNormalVertex &a = s.vertices[ia], &b = s.vertices[ib];
                points[n++] = {(a.x * wa + b.x * wb) / sum, (a.y * wa + b.y * wb) / sum, (a.z * wa + b.z * wb) / sum};
            }
        }
        benchmark::DoNotOptimize(points.data());
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_BareFacingsAndCrossings);

}  // namespace

BENCHMARK_MAIN();
