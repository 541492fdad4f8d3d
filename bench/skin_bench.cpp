// CPU skinning: TSkinMesh::Skin of a 10,000-vertex normal mesh with four
// influences per vertex over a 30-bone chain, against a bare loop that does the
// same sums (position and normal per influence, normalised) over plain arrays.
// No allocation per skinning (reported as "allocations": heap allocations per
// call after warm-up).

#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/make_shared.hpp>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/models/mesh.h"
#include "engine/models/skeleton.h"

namespace {
// Times skinning in two ways from one fixture, which is built once and shared by both benchmarks.
// The fixture makes a bone chain, a mesh and its influences, hands them to the mesh classes, then
// flattens the same matrices, positions, normals and influences into plain arrays for the
// handwritten loop, so both sides start from the same numbers. The replaced global operator new
// adds to this counter from whichever thread allocates, and the skinning benchmark compares its
// value before and after the timed loop.
std::atomic<long> gAllocations{0};
}  // namespace

// GCC cannot see that new and delete here pair malloc and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    // Relaxed order is enough, as only the total matters and no other data depends on it. The
    // default operator new[] forwards here, so arrays are counted too.
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for failure and throw, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace CV50;

constexpr int kVertices = 10000;
constexpr int kBones = 30;

struct TFixture {
    TFixture() {
        std::vector<TBone> bones;
        for (int b = 0; b < kBones; ++b) {
            // A quaternion holds half the angle, so this is a turn of 0.1 radians about z. With
            // the 0.3 offset along x, the chain curls further at each bone.
            TMat4 bind = QuatToMatrix({0, 0, std::sin(0.05f), std::cos(0.05f)});
            bind(0, 3) = 0.3f;
            bones.emplace_back(TString("b") + TString(std::to_string(b).c_str()), TString("n"), b - 1, bind);
        }
        skeleton = boost::make_shared<TSkeleton>(TString("chain"), bones);
        std::vector<TNormalVertex> vertices(kVertices);
        std::vector<TSkinData> data(kVertices);
        for (int v = 0; v < kVertices; ++v) {
            const float a = float(v) * 0.01f;
            vertices[v] = {std::cos(a), std::sin(a), float(v % 97) * 0.01f, std::cos(a), std::sin(a), 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                // Steps of 7 modulo 30 keep a vertex's four bones distinct: vertex 25 gets 25, 2,
                // 9 and 16. The four weights sum to 1.
                data[v].boneIndices[k] = uint16_t((v + k * 7) % kBones);
                data[v].weights[k] = 0.25f;
            }
        }
        std::vector<TMat4> inverseBinds;
        std::vector<TString> names;
        for (int b = 0; b < kBones; ++b) {
            // Taken from the same pose that is skinned later, so world matrix times inverse bind
            // is the identity up to rounding.
            inverseBinds.push_back(skeleton->GetBones()[b].GetWorldMatrix().Inverse());
            names.push_back(skeleton->GetBones()[b].GetName());
        }
        auto base =
            boost::make_shared<TMeshImpl>(TString("base"), vertices, std::vector<uint16_t>{0, 1, 2}, kPrimTriangleList);
        skin = boost::make_shared<TSkinMesh>(TString("skin"), base, data, inverseBinds, names);
        // The bare loop's arrays: twelve floats per matrix, plain positions and normals.
        for (int b = 0; b < kBones; ++b) {
            const TMat4 m = skeleton->GetBones()[b].GetWorldMatrix() * inverseBinds[b];
            // The inverse transpose keeps normals perpendicular to the surface under uneven
            // scaling. Transposing also moves the translation into the bottom row, so the fourth
            // column is zero in the three rows copied below.
            const TMat4 n = m.Inverse().Transpose();
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 4; ++j) {
                    // Row by row, twelve floats a bone: bone 2, row 1, column 3 lands at 24 + 4 +
                    // 3 = 31.
                    skinMatrices[b * 12 + i * 4 + j] = m(i, j);
                    normalMatrices[b * 12 + i * 4 + j] = n(i, j);
                }
        }
        for (int v = 0; v < kVertices; ++v) {
            for (int c = 0; c < 3; ++c) {
                // Reads x, y and z as consecutive floats, so it depends on the field order of
                // TNormalVertex.
                positions[v * 3 + c] = (&vertices[v].x)[c];
                normals[v * 3 + c] = (&vertices[v].nx)[c];
            }
            for (int k = 0; k < 4; ++k) {
                indices[v * 4 + k] = data[v].boneIndices[k];
                weights[v * 4 + k] = data[v].weights[k];
            }
        }
    }
    TSkeletonPtr skeleton;
    TSkinMeshPtr skin;
    float skinMatrices[kBones * 12];
    float normalMatrices[kBones * 12];
    // These initialisers run before the constructor's body, which writes into the vectors by
    // index.
    std::vector<float> positions = std::vector<float>(kVertices * 3);
    std::vector<float> normals = std::vector<float>(kVertices * 3);
    std::vector<uint16_t> indices = std::vector<uint16_t>(kVertices * 4);
    std::vector<float> weights = std::vector<float>(kVertices * 4);
    std::vector<float> out = std::vector<float>(kVertices * 6);
};

TFixture& Fixture() {
    static TFixture f;
    return f;
}

void BM_SkinMesh(benchmark::State& state) {
    TFixture& f = Fixture();
    // One untimed call first, so that buffers made on first use stay out of the count.
    f.skin->Skin(*f.skeleton);
    const long before = gAllocations.load();
    for (auto _ : state) {
        f.skin->Skin(*f.skeleton);
        benchmark::DoNotOptimize(f.skin->GetNormalVertices());
    }
    state.counters["allocations"] = double(gAllocations.load() - before) / double(state.iterations());
    state.counters["vertices"] = kVertices;
}
BENCHMARK(BM_SkinMesh);

void BM_BareSkinLoop(benchmark::State& state) {
    TFixture& f = Fixture();
    for (auto _ : state) {
        for (int v = 0; v < kVertices; ++v) {
            const float* p = &f.positions[v * 3];
            const float* n = &f.normals[v * 3];
            float px = 0, py = 0, pz = 0, nx = 0, ny = 0, nz = 0;
            for (int k = 0; k < 4; ++k) {
                const float w = f.weights[v * 4 + k];
                // The first zero weight ends the vertex's influences, so used ones must come
                // first. Here all weights are 0.25 and all four are summed.
                if (w == 0) break;
                const float* m = &f.skinMatrices[f.indices[v * 4 + k] * 12];
                px += w * (m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3]);
                py += w * (m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7]);
                pz += w * (m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11]);
                const float* q = &f.normalMatrices[f.indices[v * 4 + k] * 12];
                float x = q[0] * n[0] + q[1] * n[1] + q[2] * n[2] + q[3];
                float y = q[4] * n[0] + q[5] * n[1] + q[6] * n[2] + q[7];
                float z = q[8] * n[0] + q[9] * n[1] + q[10] * n[2] + q[11];
                const float len = std::sqrt(x * x + y * y + z * z);
                // A zero normal stays zero instead of becoming NaN.
                if (len != 0) x /= len, y /= len, z /= len;
                nx += w * x, ny += w * y, nz += w * z;
            }
            // A blend of unit normals that differ is shorter than 1: two at right angles, weighted
            // 0.5 each, give about 0.71. Hence the second normalisation.
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            if (len != 0) nx /= len, ny /= len, nz /= len;
            float* o = &f.out[v * 6];
            o[0] = px, o[1] = py, o[2] = pz, o[3] = nx, o[4] = ny, o[5] = nz;
        }
        benchmark::DoNotOptimize(f.out.data());
    }
    state.counters["vertices"] = kVertices;
}
BENCHMARK(BM_BareSkinLoop);

}  // namespace

BENCHMARK_MAIN();
