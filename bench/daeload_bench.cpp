// Loading a COLLADA file: TDaeFile::Load of a generated skinned document of
// 20,000 triangles (positions, normals, texture coordinates, a two-joint skin,
// an effect and a scene) from a memory file, against TinyXML parsing the same
// text alone.

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <boost/make_shared.hpp>
#include <memory>
#include <string>

#include "engine/models/daefile.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/pack.h"

namespace {

using namespace CV50;

// A side of kSide quads has kSide + 1 points, so 100 quads need 101 x 101 = 10,201 shared points,
// numbered 0 to 10,200. The index lists and counts below all rest on that row length of 101.
constexpr int kSide = 100;  // quads per side: 2 x 100 x 100 triangles

// Joins f(0) to f(n - 1) with single spaces. f is a plain function pointer, so a lambda passed
// here must not capture anything.
std::string Floats(int n, float (*f)(int)) {
    std::string s;
    char buf[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %g" : "%g", double(f(i)));
        s += buf;
    }
    return s;
}

std::string MakeFile() {
    const int points = (kSide + 1) * (kSide + 1);
    // Each run of three values is one point: column, row, zero. With rows of 101, values 303 to
    // 305 belong to point 101 and come out as 0 1 0, the first point of the second row.
    std::string pos = Floats(points * 3, [](int i) {
        const int p = i / 3, c = i % 3;
        return c == 0 ? float(p % (kSide + 1)) : c == 1 ? float(p / (kSide + 1)) : 0.0f;
    });
    // Dividing the column by kSide keeps the coordinates within 0 to 1; point 50 gets 0.5 0.5.
    std::string uv = Floats(points * 2, [](int i) { return float((i / 2) % (kSide + 1)) / kSide; });
    std::string p;
    // Six corners per quad, three indices per corner, six bytes per index: 1,080,000 bytes. The
    // longest index has five digits and a space, so the appends below never regrow the string.
    p.reserve(size_t(kSide) * kSide * 6 * 3 * 6);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // The first quad has a = 0, b = 1, c = 101, d = 102, giving triangles 0 1 101 and 1
            // 102 101. Both wind the same way, counter-clockwise seen from +Z, in agreement with
            // the single normal 0 0 1.
            const int a = y * (kSide + 1) + x, b = a + 1, c = a + kSide + 1, d = c + 1;
            // Each corner is written as position, normal, texture coordinate, the order of offsets
            // 0, 1 and 2 in the triangles element. The normal index is always 0 because there is
            // only one normal.
            for (int v : {a, b, c, b, d, c}) p += std::to_string(v) + " 0 " + std::to_string(v) + " ";
        }
    }
    // Every point has two influences, written as joint and weight index pairs: joint 0 with weight
    // 0 (0.75) and joint 1 with weight 1 (0.25), which sum to 1. A changed vcount needs a matching
    // number of pairs in v.
    std::string vcount, v;
    for (int i = 0; i < points; ++i) {
        vcount += "2 ";
        v += "0 0 1 1 ";
    }
    const std::string identity = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
    // The parts refer to each other by id, so a renamed id must change at both ends. The scene
    // leads to Grid, whose body node instances the skin, which in turn names the grid geometry.
    // The joint names root and child match the sids of the nodes under the skeleton, and the
    // symbol m ties the triangles to mat.
    std::string s =
        "<?xml version=\"1.0\"?><COLLADA><asset><unit meter=\"0.01\"/></asset><library_geometries>"
        "<geometry id=\"grid\"><mesh><source id=\"grid-pos\"><float_array id=\"grid-pa\" count=\"" +
        std::to_string(points * 3) + "\">" + pos +
        "</float_array><technique_common><accessor source=\"#grid-pa\" count=\"" + std::to_string(points) +
        "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param "
        "name=\"Z\" type=\"float\"/></accessor></technique_common></source><source id=\"grid-n\">"
        "<float_array id=\"grid-na\" count=\"3\">0 0 1</float_array><technique_common><accessor "
        "source=\"#grid-na\" count=\"1\" stride=\"3\"><param name=\"X\" type=\"float\"/><param "
        "name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common>"
        "</source><source id=\"grid-uv\"><float_array id=\"grid-ua\" count=\"" +
        std::to_string(points * 2) + "\">" + uv +
        "</float_array><technique_common><accessor source=\"#grid-ua\" count=\"" + std::to_string(points) +
        "\" stride=\"2\"><param name=\"S\" type=\"float\"/><param name=\"T\" type=\"float\"/></accessor>"
        "</technique_common></source><vertices id=\"grid-v\"><input semantic=\"POSITION\" "
        "source=\"#grid-pos\"/></vertices><triangles count=\"" +
        std::to_string(kSide * kSide * 2) +
        "\" material=\"m\"><input semantic=\"VERTEX\" source=\"#grid-v\" offset=\"0\"/><input "
        "semantic=\"NORMAL\" source=\"#grid-n\" offset=\"1\"/><input semantic=\"TEXCOORD\" "
        "source=\"#grid-uv\" offset=\"2\"/><p>" +
        p +
        "</p></triangles></mesh></geometry></library_geometries><library_controllers><controller "
        "id=\"skin\"><skin source=\"#grid\"><source id=\"j\"><Name_array id=\"ja\" count=\"2\">root "
        "child</Name_array><technique_common><accessor source=\"#ja\" count=\"2\"><param name=\"J\" "
        "type=\"name\"/></accessor></technique_common></source><source id=\"b\"><float_array id=\"ba\" "
        "count=\"32\">" +
        identity + " " + identity +
        "</float_array><technique_common><accessor source=\"#ba\" count=\"2\" stride=\"16\"><param "
        "name=\"T\" type=\"float4x4\"/></accessor></technique_common></source><source id=\"w\">"
        "<float_array id=\"wa\" count=\"2\">0.75 0.25</float_array><technique_common><accessor "
        "source=\"#wa\" count=\"2\"><param name=\"W\" type=\"float\"/></accessor></technique_common>"
        "</source><joints><input semantic=\"JOINT\" source=\"#j\"/><input semantic=\"INV_BIND_MATRIX\" "
        "source=\"#b\"/></joints><vertex_weights count=\"" +
        std::to_string(points) +
        "\"><input semantic=\"JOINT\" source=\"#j\" offset=\"0\"/><input semantic=\"WEIGHT\" "
        "source=\"#w\" offset=\"1\"/><vcount>" +
        vcount + "</vcount><v>" + v +
        "</v></vertex_weights></skin></controller></library_controllers><library_effects><effect "
        "id=\"fx\"><profile_COMMON><technique><lambert><diffuse><color>1 1 1 1</color></diffuse>"
        "</lambert></technique></profile_COMMON></effect></library_effects><library_materials><material "
        "id=\"mat\"><instance_effect url=\"#fx\"/></material></library_materials><library_visual_scenes>"
        "<visual_scene id=\"Grid\"><node id=\"root\" sid=\"root\"><node id=\"child\" sid=\"child\"/>"
        "</node><node id=\"body\"><instance_controller url=\"#skin\"><skeleton>#root</skeleton>"
        "<bind_material><technique_common><instance_material symbol=\"m\" target=\"#mat\"/>"
        "</technique_common></bind_material></instance_controller></node></visual_scene>"
        "</library_visual_scenes><scene><instance_visual_scene url=\"#Grid\"/></scene></COLLADA>";
    return s;
}

// The registration receives a pointer into bytes, which is initialized before the constructor body
// runs and must not be modified or moved afterwards.
struct TFixture {
    TFixture() : bytes(MakeFile()) {
        RegisterMemoryFile(TString("bench/grid.dae"), bytes.data(), unsigned(bytes.size()));
    }
    std::string bytes;
};

// Built on the first call and shared by both benchmarks, so they read identical text. It is
// deliberately never deleted, which keeps the registered pointer valid until the program exits.
TFixture& Fixture() {
    static TFixture* f = new TFixture();
    return *f;
}

void BM_DaeFileLoad(benchmark::State& state) {
    TFixture& f = Fixture();
    for (auto _ : state) {
        // A fresh registry each time: every load registers its meshes anew.
        state.PauseTiming();
        // The manager has to be in place before the file is created and loaded, and making it is
        // kept out of the measured time.
        auto manager = std::make_unique<TAssetManager>();
        SetAssetManager(manager.get());
        state.ResumeTiming();
        auto file = boost::make_shared<TDaeFile>(TString("bench/grid.dae"));
        if (!file->Load()) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(file.get());
        state.PauseTiming();
        // Teardown runs untimed and in this order: the file reference goes while the manager is
        // still set, then the global pointer is cleared before the manager it points to is
        // destroyed.
        file.reset();
        SetAssetManager(nullptr);
        manager.reset();
        state.ResumeTiming();
    }
    // Both benchmarks count the same text length per iteration, so their bytes-per-second figures
    // compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}
BENCHMARK(BM_DaeFileLoad)->Unit(benchmark::kMillisecond);

void BM_BareXmlParse(benchmark::State& state) {
    TFixture& f = Fixture();
    for (auto _ : state) {
        // Being local to the loop body, the document is built and freed inside the measured time.
        TiXmlDocument document;
        // Parse takes no length and reads up to the terminating null that c_str supplies.
        document.Parse(f.bytes.c_str(), nullptr, TIXML_ENCODING_UTF8);
        if (document.Error()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document.RootElement());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}
BENCHMARK(BM_BareXmlParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
