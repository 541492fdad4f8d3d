// Loading a p3d file: TP3dFile::Load of a file of about 6 MB (two meshes of 50,000
// normal vertices and a skinned model over a skin of 50,000 vertices) from a
// memory file, against the bare generated parse of the same bytes.

#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>
#include <string>

#include "engine/models/p3dfile.h"
#include "engine/p3d/p3dfile.pb.h"
#include "engine/p3d/protoconvert.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/pack.h"

namespace {

using namespace CV50;

// 250 columns by 200 rows, the grid FillMesh lays out.
constexpr int kVertices = 50000;

// Fills m with a sloping grid: vertex i stands at column i % 250 and row i / 250, so vertex 503 is
// at x 3, y 2. Dividing by 250 and 200 keeps the texture coordinates below 1.
void FillMesh(CvProtoBuf::Mesh* m, const char* name) {
    m->set_name(name);
    m->set_vertex_type(CvProtoBuf::VERTEX_POSITION_NORMAL_UV);
    for (int i = 0; i < kVertices; ++i) {
        CvProtoBuf::Vertex* v = m->add_vertices();
        const float x = float(i % 250), y = float(i / 250);
        Vec3ToProto(TVec3(x, y, 0.5f * x), v->mutable_position());
        Vec3ToProto(TVec3(0, 0, 1), v->mutable_normal());
        Vec2ToProto(TVec2(x / 250, y / 200), v->mutable_tex_coord());
    }
    // Two triangles for every second grid cell; i = 0 gives 0, 1, 250 and 1, 251, 250. As i is
    // even and a row has 250 vertices, i never falls on a row's last column, so no cell wraps into
    // the next row. The last i is 49,748, whose far corner, 49,999, is the last vertex.
    for (int i = 0; i + 251 < kVertices; i += 2) {
        for (int k : {i, i + 1, i + 250, i + 1, i + 251, i + 250}) m->add_indices(uint32_t(k));
    }
}

// The parts refer to each other by name: the model's mesh data names the skin "Body" and the mesh
// "Ground", and the skin's bone names repeat those of the skeleton. A name changed in one place
// must be changed in the other.
std::string MakeFile() {
    CvProtoBuf::P3dFile f;
    FillMesh(f.add_meshes(), "Ground");
    CvProtoBuf::Skin* skin = f.add_skins();
    skin->set_name("Body");
    FillMesh(skin->mutable_mesh(), "BodyBase");
    for (int b = 0; b < 2; ++b) {
        skin->add_bone_names(b == 0 ? "root" : "child");
        Mat4ToProto(TMat4::Identity(), skin->add_inverse_bind_matrices());
    }
    // One entry per vertex of the skin's mesh, in the same order. Indices and weights pair up by
    // position, 0.75 for the root and 0.25 for the child, and add up to 1.
    for (int i = 0; i < kVertices; ++i) {
        CvProtoBuf::Skin_VertexSkinData* d = skin->add_vertex_skin_data();
        d->add_bone_indices(0);
        d->add_bone_indices(1);
        d->add_weights(0.75f);
        d->add_weights(0.25f);
    }
    CvProtoBuf::Model* model = f.add_models();
    model->set_name("Hero");
    CvProtoBuf::Skeleton* s = model->mutable_skeleton();
    s->set_name("rig");
    for (int b = 0; b < 2; ++b) {
        CvProtoBuf::Skeleton_Bone* bone = s->add_bones();
        bone->set_name(b == 0 ? "root" : "child");
        bone->set_node_id(b == 0 ? "rootNode" : "childNode");
        // The root gets -1, which is no bone's index, and the child gets 0, the root's.
        bone->set_parent_index(b - 1);
        QuatToProto(TVec4(0, 0, 0, 1), bone->mutable_rotation());
    }
    model->add_mesh_data()->set_mesh_name("Body");
    model->add_mesh_data()->set_mesh_name("Ground");
    return f.SerializeAsString();
}

struct TFixture {
    TFixture() : bytes(MakeFile()) {
        SetAssetManager(&manager);
        RegisterMemoryFile(TString("bench/hero.p3d"), bytes.data(), unsigned(bytes.size()));
    }
    TAssetManager manager;
    std::string bytes;
};

// Never deleted, so the manager and the bytes registered by pointer stay valid until the process
// ends.
TFixture& Fixture() {
    static TFixture* f = new TFixture();
    return *f;
}

// A new TP3dFile each pass, so no pass finds an object already loaded; freeing it is timed too.
void BM_P3dFileLoad(benchmark::State& state) {
    TFixture& f = Fixture();
    for (auto _ : state) {
        auto file = boost::make_shared<TP3dFile>(TString("bench/hero.p3d"));
        if (!file->Load()) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(file.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}
BENCHMARK(BM_P3dFileLoad)->Unit(benchmark::kMillisecond);

// The message is built and destroyed inside the loop, so its allocations and their release count
// here as they do in the load.
void BM_BareParse(benchmark::State& state) {
    TFixture& f = Fixture();
    for (auto _ : state) {
        CvProtoBuf::P3dFile message;
        if (!message.ParseFromArray(f.bytes.data(), int(f.bytes.size()))) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(message.meshes_size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
