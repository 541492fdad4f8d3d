// The COLLADA reader over small hand-written documents: the document and its
// sources, welded geometry, effects and images, skins and animations, visual
// scenes, skeletons and models.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <list>
#include <string>
#include <vector>

#include "engine/models/daefile.h"
#include "engine/models/skeleton.h"
#include "engine/foundation/mathtypes.h"
#include "engine/render/effect3d.h"
#include "engine/render/texture.h"
#include "tests/engine/models/daetestkit.h"
#include "tests/engine/models/p3dtestkit.h"
#include "tests/engine/render/texturefixture.h"

namespace CV50 {
namespace {

using test::DaeDoc;
using test::FloatSource;
using test::Geometry;
using test::Join;
using test::Joini;
using test::NameSource;
using test::Str;

// Fixture for documents that lie as files in the test's own file tree. A test writes its text,
// loads it through Load, and then judges the reader by the asset state and by the lists of meshes,
// models and animations that the file object offers.
class DaeFile : public test::TP3dFixture {
protected:
    // The result of file->Load() is dropped on purpose, so a refused document still comes back as
    // an object whose state can be checked. Give each document its own name: the reader puts it in
    // its log lines and looks for textures relative to its folder.
    TDaeFilePtr Load(const std::string& name, const std::string& text) {
        AddFile(name, text);
        auto file = boost::make_shared<TDaeFile>(TString(name.c_str()));
        file->Load();
        return file;
    }
    static std::vector<TMeshPtr> Meshes(const TDaeFilePtr& f) {
        std::vector<TMeshPtr> v;
        for (const TMeshPtr& m : f->Meshes()) v.push_back(m);
        return v;
    }
    // Copies the file's list into a vector, so that a test can address the second model by index
    // rather than only the first or last.
    static std::vector<TModelPtr> Models(const TDaeFilePtr& f) {
        std::vector<TModelPtr> v;
        for (const TModelPtr& m : f->Models()) v.push_back(m);
        return v;
    }
};

// Each call makes one whole library element. Two calls in one document therefore give two
// libraries, which the registry test uses to show that the second is passed over.
std::string Library(const std::string& geometries) {
    return "<library_geometries>" + geometries + "</library_geometries>";
}

// The count is written as given and not worked out from p, so the caller must keep them in step:
// count times 3 corners times the values per corner. One triangle with a position and a normal
// index needs six values. The material attribute is left out when no name is passed, since a
// missing attribute and an empty one need not mean the same.
std::string Triangles(int count, const std::string& inputs, const std::vector<int>& p,
                      const std::string& material = "") {
    return "<triangles count=\"" + std::to_string(count) + "\"" +
           (material.empty() ? "" : " material=\"" + material + "\"") + ">" + inputs + "<p>" + Joini(p) +
           "</p></triangles>";
}

// The input shared by most geometries here. It stands at offset 0, so further inputs are appended
// behind it and their indices follow the position index within each corner.
const std::string kVertex = "<input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>";
// Four corners of a unit square in the plane z = 0. Indices 0 1 2 and 2 1 3 split it into two
// triangles that share the edge between corners 1 and 2.
const std::vector<float> kTri = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};

// ---- document and sources ----

TEST_F(DaeFile, RootsThatAreRefusedLeaveStateZero) {
    // Both texts can be opened but have no usable COLLADA root. The message is compared in full,
    // file name included.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"<collada/>", "missing 'COLLADA' element."},
        {"<!-- nothing -->", "has no root element."},
    };
    // Counts up to give every case its own file name, so that the message searched for belongs to
    // this case alone.
    int n = 0;
    for (const Case& c : cases) {
        test::TP3dLog log;
        const std::string name = "r/root" + std::to_string(n++) + ".dae";
        auto file = Load(name, c.text);
        // A document refused at the root stays in the not-loaded state. A document that gets past
        // that point and yields nothing usable ends as kAssetFailed instead, as the geometry tests
        // further down expect.
        EXPECT_EQ(file->GetState(), kAssetNotLoaded) << c.text;
        EXPECT_EQ(log.Count(std::string("ERROR: Collada File ") + name + " " + c.message), 1) << log.Text();
    }
    // An unopenable file: false and state 0.
    auto missing = boost::make_shared<TDaeFile>(TString("r/missing.dae"));
    // Nothing was added under this name, so opening fails. Here the return value is checked as
    // well, because Load of the fixture would hide it.
    EXPECT_FALSE(missing->Load());
    EXPECT_EQ(missing->GetState(), kAssetNotLoaded);
}

TEST_F(DaeFile, ADocumentNestedTooDeepIsRefusedBeforeParsing) {
    std::string deep = "<COLLADA>";
    // 300 nodes under the root make 301 levels. The elements are properly closed, so depth is the
    // only thing that can be held against the document, and the expected state is kAssetFailed
    // rather than the not-loaded state of a bad root.
    for (int i = 0; i < 300; ++i) deep += "<node>";
    for (int i = 0; i < 300; ++i) deep += "</node>";
    deep += "</COLLADA>";
    auto file = Load("r/deep.dae", deep);
    EXPECT_EQ(file->GetState(), kAssetFailed);
}

TEST_F(DaeFile, NodesNestedToTheDocumentBoundLoad) {
    // 250 nested nodes under COLLADA, the library and the visual scene, with an
    // instance and its skeleton in the deepest: the
    // deepest document the parser takes, walked whole.
    std::string nodes;
    // The deepest path has COLLADA, the library and the visual scene, 250 nodes, then
    // instance_controller and skeleton: 3 + 250 + 2 = 255 elements. Adding a level here would
    // change which side of the bound the test stands on.
    for (int i = 0; i < 250; ++i) nodes += "<node id=\"n" + std::to_string(i) + "\">";
    // The controller named here does not exist, and the skeleton points at the innermost node. The
    // reader has to search the whole depth for n249 and must still end in the loaded state
    // although the instance resolves to nothing.
    nodes += "<instance_controller url=\"#none\"><skeleton>#n249</skeleton></instance_controller>";
    for (int i = 0; i < 250; ++i) nodes += "</node>";
    auto file = Load("r/walk.dae", DaeDoc("<library_visual_scenes><visual_scene id=\"s\">" + nodes +
                                          "</visual_scene></library_visual_scenes>"));
    EXPECT_EQ(file->GetState(), kAssetLoaded);
}

TEST_F(DaeFile, LineBreaksInNumberTextsAreSpaces) {
    // TinyXML condenses white space: no value after a line break is skipped.
    const std::string body =
        "<library_geometries><geometry id=\"lb\"><mesh><source id=\"lb-pos\"><float_array id=\"lb-a\" "
        "count=\"9\">1 2\n3 4\t5 6\n\n7 8 9</float_array><technique_common><accessor source=\"#lb-a\" "
        "count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param "
        "name=\"Z\" type=\"float\"/></accessor></technique_common></source><vertices id=\"lb-v\"><input "
        "semantic=\"POSITION\" source=\"#lb-pos\"/></vertices><triangles count=\"1\"><input semantic=\"VERTEX\" "
        "source=\"#lb-v\" offset=\"0\"/><p>0\n1\n2</p></triangles></mesh></geometry></library_geometries>";
    // The number parser splits at spaces only, so reading such a text correctly depends on the XML
    // parser having turned breaks and tabs into spaces first. With another white space setting the
    // checks below would fail.
    auto file = Load("r/breaks.dae", DaeDoc(body));
    ASSERT_EQ(file->Meshes().Size(), 1u);
    const TMeshPtr mesh = file->Meshes().Front();
    ASSERT_EQ(mesh->GetVertexCount(), 3u);
    // The breaks in the text stand between 2 and 3, and between 6 and 7. A value lost at the first
    // break would move all later ones forward, so vertex 0 would end in 4 instead of 3 and vertex
    // 1 would start with 5 instead of 4.
    EXPECT_FLOAT_EQ(mesh->GetNormalVertices()[0].z, 3);
    EXPECT_FLOAT_EQ(mesh->GetNormalVertices()[1].x, 4);
    EXPECT_FLOAT_EQ(mesh->GetNormalVertices()[2].z, 9);
}

TEST_F(DaeFile, ALoadedContainerIsNotReadAgain) {
    auto file = Load("r/once.dae", DaeDoc(Library(Geometry("once", kTri, "", Triangles(1, kVertex, {0, 1, 2})))));
    ASSERT_EQ(file->GetState(), kAssetLoaded);
    // With the file gone, a second read could not succeed. Load returning true, with one mesh and
    // not two, shows that a loaded container returns early and does not append its contents again.
    RemoveFile("r/once.dae");
    EXPECT_TRUE(file->Load());
    EXPECT_EQ(file->Meshes().Size(), 1u);
}

// The text readers are free functions, so these tests run without a fixture, files or an asset
// manager.
TEST(DaeText, NumberReaders) {
    struct Case {
        const char* text;
        int count;
        std::vector<float> expected;
    } cases[] = {
        {"1 2 3", 3, {1, 2, 3}},  {"1 2\n3 4", 3, {1, 2, 4}},  // only a space separates values
        {"1 2", 4, {1, 2, 0, 0}},                              // missing values are 0, nothing read past the end
        {"", 2, {0, 0}},          {nullptr, 1, {0}},
    };
    // Floats are always delivered in the number asked for. In the text with a line break, the
    // piece holding 2 and 3 is one token that reads as 2, so the 3 is lost and 4 becomes the third
    // value.
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDaeFloats(c.text, c.count, 1.0f), c.expected) << (c.text ? c.text : "null");
    }
    // The last argument multiplies every value, which is how unit scale reaches positions: 1 and 2
    // become 0.5 and 1.
    EXPECT_EQ(ParseDaeFloats("1 2", 2, 0.5f), (std::vector<float>{0.5f, 1}));
    // Runs of spaces count as one separator, in front as well as between values. The weight lists
    // of the skin documents below rely on it, as they use double spaces to set the vertices apart.
    EXPECT_EQ(ParseDaeInts("  4 5  6"), (std::vector<int>{4, 5, 6}));
    // A space at the very end opens one more value, which reads as 0. Callers that compare the
    // number of integers with a declared count must allow for this extra entry.
    EXPECT_EQ(ParseDaeInts("4 5 "), (std::vector<int>{4, 5, 0}));
    // Integers come without a requested count, so a null text gives an empty list, unlike the
    // floats, which are padded with zeros.
    EXPECT_TRUE(ParseDaeInts(nullptr).empty());

    std::vector<TString> names;
    // Forty characters, to show that a joint name is not cut off at some fixed buffer length.
    const std::string longName(40, 'b');
    ASSERT_TRUE(ParseDaeNames((" a " + longName + " c").c_str(), 3, &names));
    EXPECT_EQ(Str(names[1]), longName);  // read whole
    // Names have no sensible filler, so too few of them is reported as failure, where missing
    // floats just become 0.
    EXPECT_FALSE(ParseDaeNames("a b", 3, &names));

    // The text is row by row, so the fourth number of each row is the translation and lands in
    // column 3. Only that column takes the scale: 100 times 0.01 gives 1, while the corner element
    // (3, 3) stays 1.
    const TMat4 m = ParseDaeMatrix("1 0 0 100 0 1 0 200 0 0 1 300 0 0 0 1", 0.01f);
    EXPECT_FLOAT_EQ(m(0, 3), 1);
    EXPECT_FLOAT_EQ(m(1, 3), 2);
    EXPECT_FLOAT_EQ(m(2, 3), 3);
    EXPECT_FLOAT_EQ(m(3, 3), 1);
    // Missing elements are 0 and are not filled in from the identity, so a cut-off matrix has 0 at
    // (3, 3) and is no longer a valid transform.
    const TMat4 shortText = ParseDaeMatrix("1 2", 1);
    EXPECT_FLOAT_EQ(shortText(0, 1), 2);
    EXPECT_FLOAT_EQ(shortText(3, 3), 0);

    // The product of the two dimensions in the type name: 4 by 4 is 16 floats, 3 by 2 is 6. A type
    // that is not known counts as a single value.
    EXPECT_EQ(DaeParamComponents("float4x4"), 16);
    EXPECT_EQ(DaeParamComponents("float3x2"), 6);
    EXPECT_EQ(DaeParamComponents("mystery"), 1);
}

TEST(DaeText, AccessorOutsideItsArrayGivesZero) {
    std::vector<float> values = {1, 2, 3, 4};
    TDaeFloatAccessor a;
    // The accessor only points at the array, so the vector must outlive it.
    a.array = &values;
    a.count = 2;
    a.stride = 2;
    a.components = {0, 1};
    // The element index times the stride plus the component's offset: 1 * 2 + 1 = 3, the last of
    // the four values. Element 2 would begin at index 4, just past the end, and gives 0.
    EXPECT_FLOAT_EQ(a.Value(1, 1), 4);
    EXPECT_FLOAT_EQ(a.Value(2, 0), 0);  // past the array
    EXPECT_FLOAT_EQ(a.Value(0, 2), 0);  // past the named components
    EXPECT_FLOAT_EQ(a.Value(-1, 0), 0);
    TDaeNameAccessor empty;
    // An accessor that was never bound to an array answers with an empty name, so callers can look
    // up a name without checking the binding first.
    EXPECT_TRUE(empty.Name(0, 0).IsEmpty());
}

TEST_F(DaeFile, UnitScaleAndUpAxis) {
    const std::string body =
        Library(Geometry("unitGeo", {100, 200, 300, 0, 0, 0, 0, 100, 0}, FloatSource("unitGeo-n", {0, 0, 1}, "XYZ"),
                         Triangles(1,
                                   "<input semantic=\"VERTEX\" source=\"#unitGeo-v\" "
                                   "offset=\"0\"/><input semantic=\"NORMAL\" "
                                   "source=\"#unitGeo-n\" offset=\"1\"/>",
                                   {0, 0, 1, 0, 2, 0})));
    // Only the row with meter 0.01 changes the numbers: 100 becomes 1 and 200 becomes 2. The Z_UP
    // and Y_UP rows expect the same coordinates as each other, so the up axis neither turns nor
    // swaps them.
    struct Case {
        const char* meter;
        const char* up;
        float x;
    } cases[] = {{"0.01", "", 1.0f}, {"", "Z_UP", 100.0f}, {"", "Y_UP", 100.0f}};
    int n = 0;
    for (const Case& c : cases) {
        auto file = Load("u/unit" + std::to_string(n++) + ".dae", DaeDoc(body, c.meter, c.up));
        ASSERT_EQ(file->Meshes().Size(), 1u);
        const TNormalVertex& v = file->Meshes().Front()->GetNormalVertices()[0];
        EXPECT_FLOAT_EQ(v.x, c.x);
        // The first position is (100, 200, 300), so y must be twice x under any scale. All three
        // corners use normal 0, which keeps its length of 1.
        EXPECT_FLOAT_EQ(v.y, c.x * 2);
        EXPECT_FLOAT_EQ(v.nz, 1.0f);  // normals are not scaled
    }
}

TEST_F(DaeFile, SourcesParamOffsetsReusedArraysAndUnboundAccessors) {
    // Params X, unnamed, Z: components 0 and 2 of each stride-3 element.
    const std::string skipping =
        "<source id=\"sk-pos\"><float_array id=\"sk-arr\" count=\"9\">1 9 2 3 9 4 5 9 6</float_array>"
        "<technique_common><accessor source=\"#sk-arr\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
        "<param type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>";
    // Repeats the array id of the first source with other values. An id is bound once and the
    // first array wins, so the accessor here reads the numbers of the skipping source and not the
    // sevens. It names all three params and so sees whole elements.
    const std::string reuse =
        "<source id=\"again\"><float_array id=\"sk-arr\" count=\"9\">7 7 7 7 7 7 7 7 7</float_array>"
        "<technique_common><accessor source=\"#sk-arr\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
        "<param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>";
    const std::string body = "<library_geometries><geometry id=\"sk\"><mesh>" + skipping + reuse +
                             "<vertices id=\"sk-v\"><input semantic=\"POSITION\" source=\"#sk-pos\"/></vertices>"
                             "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#sk-v\" offset=\"0\"/>"
                             "<input semantic=\"NORMAL\" source=\"#again\" offset=\"1\"/><p>0 0 1 1 2 2</p></triangles>"
                             "</mesh></geometry></library_geometries>";
    // The positions go through the accessor that skips a component and the normals through the one
    // that does not, over the same array. One vertex therefore shows both readings side by side.
    auto file = Load("s/params.dae", DaeDoc(body));
    EXPECT_EQ(file->GetState(), kAssetLoaded);
    ASSERT_EQ(file->Meshes().Size(), 1u);
    const TNormalVertex* v = file->Meshes().Front()->GetNormalVertices();
    // Element 1 of the array is 3 9 4. Leaving out the unnamed middle param gives the components 3
    // and 4, which fill x and y in that order, and z is 0 because the accessor has no third one.
    EXPECT_FLOAT_EQ(v[1].x, 3);
    EXPECT_FLOAT_EQ(v[1].y, 4);   // the second named component is Z
    EXPECT_FLOAT_EQ(v[1].z, 0);   // no third component
    EXPECT_FLOAT_EQ(v[1].nx, 3);  // the reused array keeps the first values
    EXPECT_FLOAT_EQ(v[1].ny, 9);

    // The accessor points at an array that does not exist. The geometry gives no mesh, and with
    // nothing else in the document the load ends as failed.
    const std::string unbound =
        "<library_geometries><geometry id=\"ub\"><mesh><source id=\"ub-pos\"><technique_common>"
        "<accessor source=\"#nowhere\" count=\"1\" stride=\"3\"/></technique_common></source>"
        "</mesh></geometry></library_geometries>";
    EXPECT_EQ(Load("s/unbound.dae", DaeDoc(unbound))->GetState(), kAssetFailed);
}

TEST_F(DaeFile, CountsBeyondTheFileFailTheElement) {
    const std::string body =
        "<library_geometries><geometry id=\"big\"><mesh><source id=\"big-pos\"><float_array id=\"a\" "
        "count=\"2000000000\">1 2 3</float_array></source>"
        "<vertices id=\"big-v\"><input semantic=\"POSITION\" source=\"#big-pos\"/></vertices>"
        "<triangles count=\"1000000000\"><input semantic=\"VERTEX\" source=\"#big-v\" offset=\"0\"/><p>0 1 2</p>"
        "</triangles></mesh></geometry></library_geometries>";
    // Both counts are far larger than the three numbers in the text. Sizing a buffer from the
    // attribute alone would ask for about 8 GB of floats, so a count has to be checked against the
    // data before memory is taken.
    auto file = Load("s/big.dae", DaeDoc(body));
    EXPECT_EQ(file->GetState(), kAssetFailed);
    EXPECT_TRUE(file->Meshes().IsEmpty());
}

// ---- geometry ----

TEST_F(DaeFile, TheCubeWeldsTo24Vertices) {
    std::vector<float> pos;
    // The bits of the corner number are its coordinates: bit 0 is x, bit 1 is y and bit 2 is z.
    // Corner 5, binary 101, lies at (1, 0, 1).
    for (int i = 0; i < 8; ++i) pos.insert(pos.end(), {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    const std::vector<float> normals = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
    // Faces as corner quads with their normal index.
    const int faces[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    std::vector<int> p;
    for (int f = 0; f < 6; ++f) {
        const int* q = faces[f];
        // Splits the quad into the triangles 0 1 2 and 0 2 3. Each corner adds three indices, for
        // position, normal and the single texture coordinate, matching the offsets 0, 1 and 2 of
        // the inputs.
        for (int c : {0, 1, 2, 0, 2, 3}) p.insert(p.end(), {q[c], f, 0});
    }
    const std::string inputs =
        "<input semantic=\"VERTEX\" source=\"#cube-v\" offset=\"0\"/><input semantic=\"NORMAL\" "
        "source=\"#cube-n\" offset=\"1\"/><input semantic=\"TEXCOORD\" source=\"#cube-uv\" offset=\"2\"/>";
    auto file =
        Load("g/cube.dae",
             DaeDoc(Library(Geometry(
                 "cube", pos, FloatSource("cube-n", normals, "XYZ") + FloatSource("cube-uv", {0.25f, 0.75f}, "ST"),
                 Triangles(12, inputs, p)))));
    ASSERT_EQ(file->GetState(), kAssetLoaded);
    ASSERT_EQ(file->Meshes().Size(), 1u);
    TMeshPtr mesh = file->Meshes().Front();
    // The 36 corners weld where position, normal and texture indices all agree. Inside a face the
    // two triangles share two corners, leaving 4, and 6 faces make 24. Across faces the normals
    // differ, so the 8 positions cannot weld any further.
    EXPECT_EQ(mesh->GetVertexCount(), 24u);
    EXPECT_EQ(mesh->GetIndexCount(), 36u);
    EXPECT_FLOAT_EQ(mesh->GetNormalVertices()[0].u, 0.25f);
    // The stored value is 1 - 0.75, because the texture's vertical axis runs the other way in the
    // engine.
    EXPECT_FLOAT_EQ(mesh->GetNormalVertices()[0].v, 0.25f);  // v flipped
    EXPECT_EQ(boost::dynamic_pointer_cast<TMeshImpl>(mesh)->GetPrimitive(), 4);
}

TEST_F(DaeFile, PrimitiveInputsTable) {
    // NORMAL and COLOR both claim offset 1 in these inputs. The row using them together still has
    // three values per corner, one for each input, so the length of p must follow the number of
    // inputs and not the highest offset.
    const std::string n = "<input semantic=\"NORMAL\" source=\"#g-n\" offset=\"1\"/>";
    const std::string n1 = "<input semantic=\"NORMAL\" source=\"#g-n\" offset=\"1\" set=\"1\"/>";
    const std::string c = "<input semantic=\"COLOR\" source=\"#g-c\" offset=\"1\"/>";
    const std::string t1 = "<input semantic=\"TEXCOORD\" source=\"#g-t\" offset=\"1\" set=\"1\"/>";
    const std::string extra = FloatSource("g-n", {0, 0, 1}, "XYZ") + FloatSource("g-c", {1, 0.5f, 0}, "RGB") +
                              FloatSource("g-t", {0.5f, 0.25f}, "ST");
    struct Case {
        const char* name;
        std::string primitive;
        unsigned vertices, indices;
        bool lit;
        int type;
    } cases[] = {
        {"shared edge", Triangles(2, kVertex, {0, 1, 2, 2, 1, 3}), 4, 6, false, 4},
        {"normal and colour", Triangles(1, kVertex + n + c, {0, 0, 0, 1, 0, 0, 2, 0, 0}), 3, 3, false, 4},
        {"colour alone", Triangles(1, kVertex + c, {0, 0, 1, 0, 2, 0}), 3, 3, true, 4},
        {"texcoord set 1", Triangles(1, kVertex + t1, {0, 0, 1, 0, 2, 0}), 3, 3, false, 4},
        // A NORMAL of set 1 is not an input: one value per corner.
        {"normal set 1", Triangles(1, kVertex + n1, {0, 1, 2}), 3, 3, false, 4},
        {"tristrips",
         "<tristrips count=\"4\">" + kVertex + n + "<input semantic=\"FOO\" offset=\"2\"/><p>" +
             Joini({0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 0, 1, 0, 1, 1, 0}) + "</p></tristrips>",
         6, 6, false, 5},
        {"trifans", "<trifans count=\"2\">" + kVertex + "<p>0 1 2 3</p></trifans>", 4, 4, false, 6},
        {"lines", "<lines count=\"2\">" + kVertex + "<p>0 1 1 2</p></lines>", 3, 4, false, 2},
        {"linestrip", "<linestrip count=\"2\">" + kVertex + "<p>0 1 2</p></linestrip>", 3, 3, false, 3},
    };
    int i = 0;
    for (const Case& k : cases) {
        // Normals, colours and texture coordinates are in every document, whether or not the
        // primitive uses them. The vertex layout must follow from the inputs alone, not from which
        // sources exist.
        auto file =
            Load("g/in" + std::to_string(i++) + ".dae", DaeDoc(Library(Geometry("g", kTri, extra, k.primitive))));
        EXPECT_EQ(file->GetState(), kAssetLoaded) << k.name;
        ASSERT_EQ(file->Meshes().Size(), 1u) << k.name;
        auto mesh = boost::dynamic_pointer_cast<TMeshImpl>(file->Meshes().Front());
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->GetVertexCount(), k.vertices) << k.name;
        EXPECT_EQ(mesh->GetIndexCount(), k.indices) << k.name;
        // Coloured vertices are chosen only when there is a colour and no normal. With both, the
        // normal wins and the colour is not used for the layout.
        EXPECT_EQ(!mesh->HasNormalVertices(), k.lit) << k.name;
        EXPECT_EQ(mesh->GetPrimitive(), k.type) << k.name;
        if (k.lit) {
            TColor32 color;
            color.Set(mesh->GetLitVertices()[0].color);
            // The colour source names R, G and B only. The accessor answers 0 for a component it
            // does not have, so alpha is 0 and not opaque, while red 1.0 becomes 255.
            EXPECT_EQ(color.Alpha(), 0) << k.name;
            EXPECT_EQ(color.Red(), 255) << k.name;
        }
        if (std::string(k.name) == "texcoord set 1") {
            // Texture coordinates count as an input even in set 1, in contrast to the normals of
            // set 1. The pair (0.5, 0.25) comes out as (0.5, 0.75) after the vertical flip.
            EXPECT_FLOAT_EQ(mesh->GetNormalVertices()[0].u, 0.5f);
            EXPECT_FLOAT_EQ(mesh->GetNormalVertices()[0].v, 0.75f);
        }
        if (std::string(k.name) == "normal and colour") {
            EXPECT_FLOAT_EQ(mesh->GetNormalVertices()[0].nz, 1.0f);
        }
    }
}

TEST_F(DaeFile, CountZeroOrTooManyVerticesGiveNoMesh) {
    auto zero = Load("g/zero.dae", DaeDoc(Library(Geometry("z", kTri, "", Triangles(0, kVertex, {})))));
    // A primitive with count 0 adds no mesh, and a document that yields none at all this way is a
    // failed load, not an empty success.
    EXPECT_EQ(zero->GetState(), kAssetFailed);
    EXPECT_TRUE(zero->Meshes().IsEmpty());

    // 65,537 distinct corners: 16-bit indices would wrap.
    std::vector<int> p;
    const int corners = 65537 + 1;  // one more to fill the last triangle
    // Pushes 65,539 indices. Divided by 3 that is 21,846 whole triangles, or 65,538 corners, and
    // the one index left over is not covered by the count. A 16-bit index reaches 65,535 at most.
    for (int i = 0; i < corners + 1; ++i) p.push_back(i);
    auto wide = Load("g/wide.dae", DaeDoc(Library(Geometry("w", kTri, "", Triangles(int(p.size() / 3), kVertex, p)))));
    EXPECT_EQ(wide->GetState(), kAssetFailed);
    EXPECT_TRUE(wide->Meshes().IsEmpty());
}

TEST_F(DaeFile, RegistryNamesAcrossFilesAndOnlyTheFirstLibrary) {
    const std::string body = Library(Geometry("boxReg", kTri, "", Triangles(1, kVertex, {0, 1, 2}))) +
                             Library(Geometry("ignored", kTri, "", Triangles(1, kVertex, {0, 1, 2})));
    // The files stay in this vector while the names are looked up, because each registered asset
    // is compared by address with the mesh of its own file.
    std::vector<TDaeFilePtr> files;
    for (int i = 0; i < 3; ++i) files.push_back(Load("g/reg" + std::to_string(i) + ".dae", DaeDoc(body)));
    const char* names[] = {"boxReg", "boxReg_", "boxReg__"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(files[size_t(i)]->Meshes().Size(), 1u);
        TMeshPtr mesh = files[size_t(i)]->Meshes().Front();
        // Only the registry key gets an underscore for each earlier asset of the same name. The
        // mesh keeps the name from the document, so two meshes may report the same name while
        // being found under different keys.
        EXPECT_EQ(Str(mesh->GetName()), "boxReg");
        EXPECT_EQ(manager_->FindAsset(TString(names[i])).get(), mesh.get()) << names[i];
    }
    // The second library_geometries element is not read at all, so its geometry reaches neither
    // the mesh list nor the registry.
    EXPECT_FALSE(manager_->FindAsset(TString("ignored")));
}

// ---- effects ----

std::string EffectDoc(const std::string& effects, const std::string& extra = "") {
    // The triangles carry the material symbol sym, which the node binds to the material mat, which
    // in turn points at the effect e. The effects passed in must therefore use the id e, or the
    // mesh finds no effect.
    const std::string geometry = Library(Geometry("fx", kTri, "", Triangles(1, kVertex, {0, 1, 2}, "sym")));
    // The visual scene stands before the materials it refers to. Reading the libraries strictly in
    // document order would not resolve the binding, so this layout also tests that order does not
    // matter.
    return DaeDoc(geometry + extra + "<library_effects>" + effects +
                  "</library_effects><library_visual_scenes><visual_scene id=\"S\"><node id=\"n\">"
                  "<instance_geometry url=\"#fx\"><bind_material><technique_common><instance_material "
                  "symbol=\"sym\" target=\"#mat\"/></technique_common></bind_material></instance_geometry></node>"
                  "</visual_scene></library_visual_scenes><library_materials><material id=\"mat\"><instance_effect "
                  "url=\"#e\"/></material></library_materials><scene><instance_visual_scene url=\"#S\"/></scene>");
}

// Gives a null pointer when the file has no model, the model has no entry, or the effect is of
// another class. Tests must assert on it before use. The checks for empty lists come first because
// Front needs an element.
boost::shared_ptr<T3dEffect> FirstEffect(const TDaeFilePtr& file) {
    if (file->Models().IsEmpty()) return {};
    auto& entries = file->Models().Front()->GetMeshData();
    if (entries.IsEmpty()) return {};
    return boost::dynamic_pointer_cast<T3dEffect>(entries.Front().effect);
}

TEST_F(DaeFile, EffectsByShadingElement) {
    // The texture is reached in four steps: the diffuse texture names the sampler samp, its source
    // names the surface surf, that one names the image img, and the image gives the file. A break
    // in any step leaves the effect without a texture.
    const std::string sampler =
        "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>"
        "<newparam sid=\"samp\"><sampler2D><source>surf</source><magfilter>LINEAR_MIPMAP_LINEAR</magfilter>"
        "<wrap_s>MIRROR</wrap_s></sampler2D></newparam>";
    // Expected values for each shading element. A diffuse texture replaces the colour with white,
    // even when its sampler is not declared. In that last row there is also no texture, and filter
    // and wrap modes are 0 instead of the usual 1.
    struct Case {
        const char* name;
        std::string profile;
        TColor diffuse;
        float power;
        int shade;
        bool texture;
        int filter, wrapS, wrapT;
    } cases[] = {
        {"lambert", "<technique><lambert><diffuse><color>0.8 0.2 0.2 1</color></diffuse></lambert></technique>",
         TColor(0.8f, 0.2f, 0.2f, 1), 0, 2, false, 1, 1, 1},
        {"phong", "<technique><phong><shininess><float>20</float></shininess></phong></technique>", TColor(), 20, 2,
         false, 1, 1, 1},
        {"constant", "<technique><constant/></technique>", TColor(), 0, 1, false, 1, 1, 1},
        {"blinn", sampler + "<technique><blinn><diffuse><texture texture=\"samp\"/></diffuse></blinn></technique>",
         TColor(1, 1, 1, 1), 0, 2, true, 1, 2, 1},
        {"undeclared sampler", "<technique><blinn><diffuse><texture texture=\"none\"/></diffuse></blinn></technique>",
         TColor(1, 1, 1, 1), 0, 2, false, 0, 0, 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        // The image must lie in the textures folder next to the document, since the reader looks
        // there. Only the existence of the texture object is tested, not its pixels.
        AddFile("e/textures/stone.png", std::string());
        auto file = Load("e/fx" + std::to_string(i++) + ".dae",
                         EffectDoc("<effect id=\"e\"><profile_COMMON>" + c.profile + "</profile_COMMON></effect>",
                                   "<library_images><image id=\"img\"><init_from>stone.png</init_from></image>"
                                   "</library_images>"));
        auto effect = FirstEffect(file);
        ASSERT_TRUE(effect) << c.name;
        const TMaterial& m = effect->GetMaterial();
        EXPECT_FLOAT_EQ(m.diffuse.red, c.diffuse.red) << c.name;
        EXPECT_FLOAT_EQ(m.diffuse.green, c.diffuse.green) << c.name;
        EXPECT_FLOAT_EQ(m.diffuse.alpha, c.diffuse.alpha) << c.name;
        EXPECT_FLOAT_EQ(m.ambient.alpha, 0) << c.name;
        EXPECT_FLOAT_EQ(m.power, c.power) << c.name;
        // Only the constant element gives mode 1. The lambert, phong and blinn rows all share mode
        // 2, and phong differs just by its power of 20 from the shininess.
        EXPECT_EQ(effect->GetRenderMode(), c.shade) << c.name;
        EXPECT_EQ(effect->GetCullMode(), 1) << c.name;
        EXPECT_EQ(bool(effect->GetTexture()), c.texture) << c.name;
        EXPECT_EQ(effect->GetFilter(), c.filter) << c.name;
        // The sampler sets wrap_s to MIRROR and says nothing about wrap_t, so U is 2 and V falls
        // back to the default of 1. The two directions are read independently.
        EXPECT_EQ(effect->GetAddressU(), c.wrapS) << c.name;
        EXPECT_EQ(effect->GetAddressV(), c.wrapT) << c.name;
    }
}

TEST(DaeText, FilterAndWrapTables) {
    // The first word of the name decides: NEAREST gives 0 and LINEAR gives 1, whatever follows
    // about mipmaps. Missing or unknown names are treated as linear.
    EXPECT_EQ(DaeFilterFromName("NEAREST_MIPMAP_NEAREST"), 0);
    EXPECT_EQ(DaeFilterFromName("NONE"), 0);
    EXPECT_EQ(DaeFilterFromName("LINEAR_MIPMAP_NEAREST"), 1);
    EXPECT_EQ(DaeFilterFromName(nullptr), 1);
    EXPECT_EQ(DaeFilterFromName("odd"), 1);
    EXPECT_EQ(DaeWrapFromName("WRAP"), 1);
    EXPECT_EQ(DaeWrapFromName("MIRROR"), 2);
    // Both BORDER and CLAMP map to 0, so they cannot be told apart after loading. A missing
    // element means wrapping, not clamping.
    EXPECT_EQ(DaeWrapFromName("BORDER"), 0);
    EXPECT_EQ(DaeWrapFromName("CLAMP"), 0);
    EXPECT_EQ(DaeWrapFromName(nullptr), 1);
}

TEST_F(DaeFile, ImagesLieInTheTextureFolderAndOnlyWhenMeshesAreUsed) {
    const std::string images =
        "<library_images><image id=\"img\"><init_from>C:\\art\\tex\\stone.jpg</init_from></image></library_images>";
    const std::string profile =
        "<effect id=\"e\"><profile_COMMON><newparam sid=\"surf\"><surface><init_from>img</init_from></surface>"
        "</newparam><newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam><technique>"
        "<lambert><diffuse><texture texture=\"samp\"/></diffuse></lambert></technique></profile_COMMON></effect>";
    AddFile("levels/textures/stone.jpg", "not decoded here");
    // Of the absolute Windows path in the image only the file name is kept, and it is looked up
    // under textures beside levels/cave.dae. The file object is dropped at the end of the
    // statement, yet the manager still finds the texture.
    Load("levels/cave.dae", EffectDoc(profile, images));
    EXPECT_TRUE(manager_->FindAsset(TString("levels/textures/stone.jpg")));

    // No mesh used: the effects and images are never read.
    Load("levels/empty.dae",
         DaeDoc(Library(Geometry("lonely", kTri, "", Triangles(1, kVertex, {0, 1, 2}))) +
                "<library_images><image id=\"i2\"><init_from>moss.jpg</init_from></image></library_images>"));
    // The geometry in that document is loaded, but no visual scene uses it, so its image is never
    // requested and no asset of that name appears.
    EXPECT_FALSE(manager_->FindAsset(TString("levels/textures/moss.jpg")));
}

TEST_F(DaeFile, TwoMaterialsShareOneEffect) {
    // Each triangles element becomes a mesh of its own. The scene has no bind_material, so the
    // symbols a and b are looked up directly as material ids.
    const std::string geometry = Library(
        Geometry("two", kTri, "", Triangles(1, kVertex, {0, 1, 2}, "a") + Triangles(1, kVertex, {1, 2, 3}, "b")));
    auto file = Load(
        "e/share.dae",
        DaeDoc(geometry + "<library_effects><effect id=\"e\"><profile_COMMON><technique><lambert/></technique>"
                          "</profile_COMMON></effect></library_effects><library_materials><material id=\"a\">"
                          "<instance_effect url=\"#e\"/></material><material id=\"b\"><instance_effect url=\"#e\"/>"
                          "</material></library_materials><library_visual_scenes><visual_scene id=\"Two\">"
                          "<node id=\"box\"><instance_geometry url=\"#two\"/></node></visual_scene>"
                          "</library_visual_scenes><scene><instance_visual_scene url=\"#Two\"/></scene>"));
    ASSERT_EQ(file->Models().Size(), 1u);
    auto& entries = file->Models().Front()->GetMeshData();
    ASSERT_EQ(entries.Size(), 2u);
    EXPECT_TRUE(entries.Front().effect);
    // Compared by address: both materials point at the effect e, which is built once and shared.
    // Changing the effect through one entry would show on the other as well.
    EXPECT_EQ(entries.Front().effect.get(), entries.Back().effect.get());
    // A mesh that is not skinned hangs on its node by the node's id, and the model takes its name
    // from the visual scene.
    EXPECT_EQ(Str(entries.Front().boneName), "box");
    EXPECT_EQ(Str(file->Models().Front()->GetName()), "Two");
}

// ---- skins ----

// Positions 0..3; two triangles elements ("m1", "m2"), the first welding
// position 0 into two vertices (two normals). Weights: position 0 has
// (2, 0.5), (0, 0.5), (1, 1.0); position 1 six influences 0.1 .. 0.6;
// position 2 none; position 3 one of weight 0.
std::string SkinDoc(const std::string& meter = "", const std::string& v = "",
                    const std::vector<float>& inverseBind = test::Translation(0, 0, 0)) {
    const std::string inputs =
        "<input semantic=\"VERTEX\" source=\"#sg-v\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#sg-n\" "
        "offset=\"1\"/>";
    const std::string geometry =
        Geometry("sg", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, FloatSource("sg-n", {0, 0, 1, 0, 1, 0}, "XYZ"),
                 Triangles(2, inputs, {0, 0, 1, 0, 2, 0, 0, 1, 2, 0, 3, 0}, "m1") +
                     Triangles(1, inputs, {1, 0, 2, 0, 3, 0}, "m2"));
    std::vector<float> binds;
    // One matrix for each of the six joints, all the same. The number must match the joint names
    // below.
    for (int j = 0; j < 6; ++j) binds.insert(binds.end(), inverseBind.begin(), inverseBind.end());
    // Pairs of joint index and weight index, handed out by vcount 3 6 0 1, which makes 10 pairs or
    // 20 numbers. The first vertex takes 2 0, 0 0 and 1 1: joint 2 and joint 0 with weight 0.5
    // each, and joint 1 with weight 1.0.
    const std::string values = v.empty() ? "2 0 0 0 1 1  0 2 1 3 2 4 3 5 4 6 5 7  1 8" : v;
    const std::string controller =
        "<controller id=\"ctrl\"><skin source=\"#sg\">" + NameSource("ctrl-j", {"J0", "J1", "J2", "J3", "J4", "J5"}) +
        FloatSource("ctrl-b", binds, "TRANSFORM", "float4x4") +
        FloatSource("ctrl-w", {0.5f, 1.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0}, "W") +
        "<joints><input semantic=\"JOINT\" source=\"#ctrl-j\"/><input semantic=\"INV_BIND_MATRIX\" "
        "source=\"#ctrl-b\"/></joints><vertex_weights count=\"4\"><input semantic=\"JOINT\" source=\"#ctrl-j\" "
        "offset=\"0\"/><input semantic=\"WEIGHT\" source=\"#ctrl-w\" offset=\"1\"/><vcount>3 6 0 1</vcount><v>" +
        values + "</v></vertex_weights></skin></controller>";
    return DaeDoc(Library(geometry) + "<library_controllers>" + controller +
                      "</library_controllers><library_visual_scenes><visual_scene id=\"SkinScene\"><node id=\"J0\" "
                      "sid=\"J0\"/><node id=\"body\"><instance_controller url=\"#ctrl\"><skeleton>#J0</skeleton>"
                      "</instance_controller></node></visual_scene></library_visual_scenes><scene>"
                      "<instance_visual_scene url=\"#SkinScene\"/></scene>",
                  meter);
}

// The mesh list holds plain geometry and skins together. The cast filters out the skins and keeps
// their order, so the skin made from m1 comes before the one made from m2.
std::vector<TSkinMeshPtr> Skins(const TDaeFilePtr& file) {
    std::vector<TSkinMeshPtr> skins;
    for (const TMeshPtr& m : file->Meshes()) {
        if (auto skin = boost::dynamic_pointer_cast<TSkinMesh>(m)) skins.push_back(skin);
    }
    return skins;
}

TEST_F(DaeFile, SkinInfluencesSortKeepFourAndNormalise) {
    auto file = Load("k/skin.dae", SkinDoc());
    EXPECT_EQ(file->GetState(), kAssetLoaded);
    const auto skins = Skins(file);
    ASSERT_EQ(skins.size(), 2u);
    // One controller over two triangles elements gives two skin meshes. Both carry the
    // controller's name, and the registry tells them apart by the underscore.
    EXPECT_EQ(Str(skins[0]->GetName()), "ctrl");
    EXPECT_EQ(Str(skins[1]->GetName()), "ctrl");
    EXPECT_EQ(manager_->FindAsset(TString("ctrl")).get(), skins[0].get());
    EXPECT_EQ(manager_->FindAsset(TString("ctrl_")).get(), skins[1].get());
    // Both skins keep the full joint list, so bone indices in the skin data mean the same joint in
    // either mesh.
    EXPECT_EQ(skins[0]->GetBoneNames().size(), 6u);

    // Vertices of the first mesh: (0, n0), (1, n0), (2, n0), (0, n1), (3, n0).
    const auto& data = skins[0]->GetSkinData();
    ASSERT_EQ(data.size(), 5u);
    const TSkinData& a = data[0];
    // Sorted by weight, joint 1 comes first with 1.0. Joints 2 and 0 tie at 0.5 and keep the order
    // of the document, so the sort has to be stable. The sum is 2.0, which turns the weights into
    // 0.5, 0.25 and 0.25. The free fourth slot holds 0xFFFF and weight 0.
    EXPECT_EQ(a.boneIndices[0], 1);
    EXPECT_EQ(a.boneIndices[1], 2);
    EXPECT_EQ(a.boneIndices[2], 0);
    EXPECT_EQ(a.boneIndices[3], 0xFFFF);
    EXPECT_FLOAT_EQ(a.weights[0], 0.5f);
    EXPECT_FLOAT_EQ(a.weights[1], 0.25f);
    EXPECT_FLOAT_EQ(a.weights[2], 0.25f);
    EXPECT_FLOAT_EQ(a.weights[3], 0.0f);
    // The welded position's second vertex is skinned alike.
    for (int k = 0; k < 4; ++k) {
        // Vertex 3 has position 0 again, but with the second normal. Weights belong to positions,
        // so welding must carry them over to every vertex made from the same position.
        EXPECT_EQ(data[3].boneIndices[k], a.boneIndices[k]);
        EXPECT_FLOAT_EQ(data[3].weights[k], a.weights[k]);
    }
    // Six influences keep the four heaviest (0.6 .. 0.3), scaled to sum 1.
    const TSkinData& six = data[1];
    // Joints 0 to 5 weigh 0.1 to 0.6, so joints 5, 4, 3 and 2 stay. Their sum is 0.6 + 0.5 + 0.4 +
    // 0.3 = 1.8, and the heaviest becomes a third. Dividing by the sum of all six, 2.1, would
    // leave the vertex short of full weight.
    EXPECT_EQ(six.boneIndices[0], 5);
    EXPECT_EQ(six.boneIndices[3], 2);
    EXPECT_NEAR(six.weights[0] + six.weights[1] + six.weights[2] + six.weights[3], 1.0f, 1e-6);
    EXPECT_NEAR(six.weights[0], 0.6f / 1.8f, 1e-6);
    // No influences, and kept weights summing to 0: the initial record.
    for (const TSkinData& none : {data[2], data[4]}) {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(none.boneIndices[k], 0xFFFF);
        EXPECT_FLOAT_EQ(none.weights[0], 1.0f);
        EXPECT_FLOAT_EQ(none.weights[1], 0.0f);
    }
    // Skinned by a skeleton that moves every joint, such a vertex stays at its
    // base position while the others move.
    std::vector<TBone> bones;
    // Six independent roots, each with parent -1 and moved by 5 along x. The inverse bind matrices
    // are identities, so a fully weighted vertex must move by exactly 5 whichever joints it uses.
    for (int j = 0; j < 6; ++j) {
        TMat4 moved = TMat4::Identity();
        moved(0, 3) = 5;
        bones.emplace_back(TString(("J" + std::to_string(j)).c_str()), TString(("J" + std::to_string(j)).c_str()), -1,
                           moved);
    }
    TSkeleton skeleton(TString("J0"), bones);
    // Must run before Skin, which takes the bones' world matrices. They are worked out here from
    // the local ones.
    skeleton.UpdateWorldMatrices();
    skins[0]->Skin(skeleton);
    // The skinned vertices are a separate result, and the base mesh keeps its rest positions. This
    // lets the test compare the two after skinning.
    const TNormalVertex* skinned = skins[0]->GetNormalVertices();
    const TNormalVertex* base = skins[0]->GetBaseMesh()->GetNormalVertices();
    EXPECT_FLOAT_EQ(skinned[2].x, base[2].x);
    EXPECT_FLOAT_EQ(skinned[2].y, base[2].y);
    EXPECT_NEAR(skinned[0].x, base[0].x + 5, 1e-5);
}

TEST_F(DaeFile, SkinsThatAreSkipped) {
    // Influence values past the end of v: no skin mesh, the load still ends well.
    auto shortV = Load("k/short.dae", SkinDoc("", "2 0 0 0"));
    EXPECT_TRUE(Skins(shortV).empty());
    EXPECT_EQ(shortV->GetState(), kAssetLoaded);
}

TEST_F(DaeFile, UnitScaleReachesInverseBindTranslations) {
    // The inverse of a translation by (100, 0, 0) becomes the inverse of (1, 0, 0).
    auto file = Load("k/unit.dae", SkinDoc("0.01", "", test::Translation(-100, 0, 0)));
    const auto skins = Skins(file);
    ASSERT_FALSE(skins.empty());
    const TMat4& m = skins[0]->GetBoneMatrices()[0].inverseBind;
    EXPECT_NEAR(m(0, 3), -1.0f, 1e-5);
    EXPECT_NEAR(m(0, 0), 1.0f, 1e-6);
}

// ---- animations ----

std::string Channel(const std::string& id, const std::string& target, const std::vector<float>& times,
                    const std::vector<float>& matrices, bool output = true) {
    // Builds one animation with its time source, matrix source, sampler and channel, all with ids
    // derived from id. Each time needs 16 floats in matrices. Leaving out the output gives a
    // sampler that has keys but no values.
    return "<animation id=\"" + id + "\">" + FloatSource(id + "-t", times, "T") +
           FloatSource(id + "-o", matrices, "TRANSFORM", "float4x4") + "<sampler id=\"" + id +
           "-s\"><input semantic=\"INPUT\" source=\"#" + id + "-t\"/>" +
           (output ? "<input semantic=\"OUTPUT\" source=\"#" + id + "-o\"/>" : "") + "</sampler><channel source=\"#" +
           id + "-s\" target=\"" + target + "\"/></animation>";
}

TEST_F(DaeFile, AnimationChannelsByTarget) {
    // Written row by row: a scale of 2 along x and a translation of (1, 2, 3), with no rotation.
    // The parts are checked one by one at the end of the test.
    const std::vector<float> key = {2, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    std::vector<float> two = key;
    two.insert(two.end(), key.begin(), key.end());
    // Targets ending in transform or matrix are taken. One matrix element alone and a translate
    // target are passed over, and so is the channel with three times but two matrices. That leaves
    // Bone01 and Bone02 of the five.
    const std::string library = "<library_animations>" + Channel("a", "Bone01/transform", {0, 2}, two) +
                                Channel("b", "Bone02/matrix", {0, 3}, two) +
                                Channel("c", "Bone03/transform(3)(0)", {0, 1}, two) +
                                Channel("d", "Bone04/translate", {0, 1}, two) +
                                Channel("e", "Bone05/transform", {0, 1, 2}, two) +  // fewer matrices than keys
                                "</library_animations>";
    const std::string second =
        "<library_animations>" + Channel("f", "Bone06/transform", {0}, key) + "</library_animations>";
    const std::string none =
        "<library_animations>" + Channel("g", "Bone07/transform", {0}, key, false) + "</library_animations>";
    auto file = Load("a/anim.dae", DaeDoc(library + second + none));
    EXPECT_EQ(file->GetState(), kAssetLoaded);
    // Each animation library gives one animation, unlike the geometries, where only the first
    // library counts. The third has no usable channel and leaves nothing behind.
    ASSERT_EQ(file->Animations().Size(), 2u);
    for (const auto& a : file->Animations()) EXPECT_EQ(Str(a->GetName()), "animation");
    auto first = boost::dynamic_pointer_cast<TSkeletalAnimation>(file->Animations().Front());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->GetChannels().size(), 2u);
    EXPECT_EQ(Str(first->GetChannels()[0].name), "Bone01");
    EXPECT_EQ(Str(first->GetChannels()[1].name), "Bone02");
    // Resampled every 1/30 s up to the last key at 3 s: 91 keys, one step more.
    EXPECT_FLOAT_EQ(first->GetLength(), 91.0f / 30.0f);
    const auto& c = first->GetChannels()[0];
    // Bone01 has its last key at 2 s but is sampled on the grid of the whole animation, up to the
    // 3 s of Bone02. That is 3 * 30 + 1 = 91 keys for every channel.
    ASSERT_EQ(c.translations.size(), 91u);
    EXPECT_FLOAT_EQ(c.translations[0].x, 1);
    EXPECT_FLOAT_EQ(c.translations[0].y, 2);
    EXPECT_FLOAT_EQ(c.translations[0].z, 3);
    EXPECT_FLOAT_EQ(c.scales[0].x, 2);
    EXPECT_FLOAT_EQ(c.scales[0].y, 1);
    EXPECT_FLOAT_EQ(c.scales[0].z, 1);
    // A quaternion and its negative are the same rotation, so only the size of w is compared. A
    // value of 1 means no rotation.
    EXPECT_NEAR(std::fabs(c.rotations[0].w), 1.0f, 1e-6);
}

// ---- visual scenes, skeletons and models ----

std::string SceneDoc(const std::string& nodes, const std::string& scenes, const std::string& meter = "") {
    const std::string geometry = Library(Geometry("scg", kTri, "", Triangles(1, kVertex, {0, 1, 2})));
    // A skin with the single joint Hips. All three vertices refer to joint 0 and weight 0, so each
    // is fully bound to it. The weight inputs have no offsets here, and v is still read as joint
    // and weight in turn.
    const std::string controller =
        "<library_controllers><controller id=\"scc\"><skin source=\"#scg\">" + NameSource("scc-j", {"Hips"}) +
        FloatSource("scc-b", test::Translation(0, 0, 0), "TRANSFORM", "float4x4") + FloatSource("scc-w", {1}, "W") +
        "<joints><input semantic=\"JOINT\" source=\"#scc-j\"/><input semantic=\"INV_BIND_MATRIX\" "
        "source=\"#scc-b\"/></joints><vertex_weights count=\"3\"><input semantic=\"JOINT\" source=\"#scc-j\"/>"
        "<input semantic=\"WEIGHT\" source=\"#scc-w\"/><vcount>1 1 1</vcount><v>0 0 0 0 0 0</v></vertex_weights>"
        "</skin></controller></library_controllers>";
    // The visual scenes and the scene elements that instance them come in separately, so a test
    // can define a visual scene and leave it unused.
    return DaeDoc(geometry + controller + "<library_visual_scenes>" + nodes + "</library_visual_scenes>" + scenes,
                  meter);
}

// An instance of the controller above. The argument is the id of the node where the search for the
// skeleton's root starts.
std::string Skinned(const std::string& skeleton) {
    return "<instance_controller url=\"#scc\"><skeleton>#" + skeleton + "</skeleton></instance_controller>";
}

TEST_F(DaeFile, SkeletonsRootedAtTheCommonAncestor) {
    // The two skins of Char start at LeftHand and RightHand. The lowest node above both is Spine,
    // so Hips and Armature stay outside the skeleton although Hips is the skin's only joint.
    const std::string nodes =
        "<visual_scene id=\"Char\"><node id=\"Armature\"><node id=\"Hips\" sid=\"hips\"><matrix>" +
        Join(test::Translation(0, 150, 0)) +
        "</matrix><node id=\"Spine\"><node id=\"LeftHand\" sid=\"lh\"/><node id=\"RightHand\" sid=\"rh\"/>"
        "<node sid=\"noid\"><node id=\"Lost\" sid=\"lost\"/></node></node></node></node>"
        "<node id=\"m1\">" +
        Skinned("LeftHand") + "</node><node id=\"m2\">" + Skinned("RightHand") +
        "</node><node id=\"prop\"><instance_geometry url=\"#scg\"/></node></visual_scene>"
        "<visual_scene id=\"Copy\"><node id=\"m3\">" +
        Skinned("Spine") +
        "</node></visual_scene><visual_scene id=\"Unused\"><node id=\"u\"><instance_geometry url=\"#scg\"/></node>"
        "</visual_scene>";
    auto file = Load("v/char.dae", SceneDoc(nodes,
                                            "<scene><instance_visual_scene url=\"#Char\"/></scene>"
                                            "<scene><instance_visual_scene url=\"#Copy\"/></scene>",
                                            "0.01"));
    EXPECT_EQ(file->GetState(), kAssetLoaded);
    const auto models = Models(file);
    // One model for each scene element, in their order. The visual scene Unused has no such
    // element and gives none.
    ASSERT_EQ(models.size(), 2u);
    auto model = boost::dynamic_pointer_cast<TSkinnedModel>(models[0]);
    ASSERT_TRUE(model);
    EXPECT_EQ(Str(model->GetName()), "Char");
    // Two skinned entries and the static one.
    auto& entries = model->GetMeshData();
    ASSERT_EQ(entries.Size(), 3u);
    // The static prop is attached by its node id in the same entry list as the skinned meshes, and
    // comes last as in the document.
    EXPECT_EQ(Str(entries.Back().boneName), "prop");
    const TSkeletonPtr& skeleton = model->GetSkeleton();
    ASSERT_TRUE(skeleton);
    // Spine (no sid) is the root; the node without id leaves out its subtree.
    const auto& bones = skeleton->GetBones();
    ASSERT_EQ(bones.size(), 3u);
    // Bones are named by sid and found by node id. A node without a sid takes the fixed name
    // NOT_A_BONE but stays in the tree, so its children keep their parent. A node without an id is
    // different: it and everything below it are left out.
    EXPECT_EQ(Str(bones[0].GetName()), "NOT_A_BONE");
    EXPECT_EQ(Str(bones[0].GetNodeId()), "Spine");
    EXPECT_EQ(bones[0].GetParentIndex(), -1);
    EXPECT_EQ(Str(bones[1].GetName()), "lh");
    EXPECT_EQ(bones[1].GetParentIndex(), 0);
    EXPECT_EQ(skeleton->FindNode(TString("Lost")), -1);

    // The second model shares the stored skeleton but poses its own copy.
    auto copy = boost::dynamic_pointer_cast<TSkinnedModel>(models[1]);
    ASSERT_TRUE(copy && copy->GetSkeleton());
    // Its only instance starts at Spine, which gives the same three bones as the first model. The
    // instances must still differ, or posing one model would move the other.
    EXPECT_EQ(copy->GetSkeleton()->GetBoneCount(), 3u);
    EXPECT_NE(copy->GetSkeleton().get(), skeleton.get());

    // The unused visual scene made no model but its mesh uses are in the list.
    EXPECT_GE(file->Meshes().Size(), 2u);
}

TEST_F(DaeFile, BonesFromHipsWithScaledTranslation) {
    const std::string nodes = "<visual_scene id=\"Hip\"><node id=\"Armature\"><node id=\"Hips\" sid=\"hips\"><matrix>" +
                              Join(test::Translation(0, 150, 0)) +
                              "</matrix><node id=\"Leg\" sid=\"leg\"/></node></node><node id=\"m\">" + Skinned("Hips") +
                              "</node></visual_scene>";
    auto file = Load("v/hips.dae", SceneDoc(nodes, "<scene><instance_visual_scene url=\"#Hip\"/></scene>", "0.01"));
    // With one skin the root is the named node itself, and Armature above it adds nothing to the
    // skeleton.
    ASSERT_EQ(file->Models().Size(), 1u);
    auto model = boost::dynamic_pointer_cast<TSkinnedModel>(file->Models().Front());
    ASSERT_TRUE(model && model->GetSkeleton());
    const auto& bones = model->GetSkeleton()->GetBones();
    ASSERT_EQ(bones.size(), 2u);
    EXPECT_EQ(Str(bones[0].GetName()), "hips");
    // The skeleton takes the name of its root bone, which is the sid hips and not the id Hips.
    EXPECT_EQ(Str(model->GetSkeleton()->GetName()), "hips");
    EXPECT_EQ(bones[1].GetParentIndex(), 0);
    // The node's translation of 150 along y is scaled by the unit, 150 * 0.01 = 1.5, and sits in
    // row 1, column 3.
    EXPECT_NEAR(bones[0].GetBindMatrix()(1, 3), 1.5f, 1e-6);
}

// ---- strips, fans and what is not read, drawn on the recording device ----

class DaeDrawFixture : public test::TTextureFixture {
protected:
    // GoogleTest builds fixtures without arguments, so this small layer supplies the one its base
    // class needs before the renderer is wrapped round it.
    DaeDrawFixture() : TTextureFixture("hvdaedraw-") {}
};

// Fixture for loading from memory and drawing on a device that records its calls. Texts and names
// are kept for the length of the test, because the registered memory files refer to them.
class DaeDraw : public test::TWithRenderer<DaeDrawFixture> {
protected:
    void TearDown() override {
        // Registering a null pointer under a name takes the memory file away. It comes before the
        // base teardown and before texts_ is destroyed, so no entry is left pointing at freed
        // text.
        for (const std::string& name : names_) RegisterMemoryFile(TString(name.c_str()), nullptr, 0);
        TWithRenderer::TearDown();
    }
    TDaeFilePtr Load(const std::string& name, const std::string& text) {
        texts_.push_back(text);
        names_.push_back(name);
        // The pointer leads into the stored copy of the text and not into the argument, which may
        // be a temporary that is gone after the call.
        RegisterMemoryFile(TString(name.c_str()), texts_.back().data(), unsigned(texts_.back().size()));
        auto file = boost::make_shared<TDaeFile>(TString(name.c_str()));
        file->Load();
        return file;
    }
    // Draw calls of every model of the file, drawn once.
    size_t DrawModels(const TDaeFilePtr& file) {
        EXPECT_TRUE(renderer_->BeginDraw());
        EXPECT_TRUE(renderer_->Begin3d());
        // Comes after the frame has begun, so that calls made while setting up are not counted.
        device_->ClearCalls();
        for (const TModelPtr& model : file->Models())
            model->Draw(model->GetMeshData(), TAnimationInstanceList(), TMat4::Identity());
        // Draws may still be waiting in a batch until the effect changes. Setting an empty effect
        // pushes them out, and counting before this line would miss them.
        renderer_->SetEffect(TEffectPtr());  // flushes
        const size_t draws = device_->CountCalls("DrawIndexedPrimitiveUP") + device_->CountCalls("DrawPrimitiveUP");
        renderer_->End3d();
        renderer_->EndDraw();
        return draws;
    }
    // A list, because its elements stay where they are when more are added. In a growing vector
    // the strings would be moved, and the data pointers of short ones would change.
    std::list<std::string> texts_;
    std::vector<std::string> names_;
};

// Reads the normal vertices without a range check, so the index must come from the mesh's own
// index list, and the mesh must not be one of the coloured kind.
TVec3 Corner(TMeshImpl& mesh, uint16_t index) {
    const TNormalVertex& v = mesh.GetNormalVertices()[index];
    return {v.x, v.y, v.z};
}

// The mesh's triangles (a list) as corner positions.
std::vector<std::vector<TVec3>> TriangleCorners(TMeshImpl& mesh) {
    // Resolves indices to positions, so that a comparison does not depend on the numbers that
    // welding gave to the vertices. The loop's bound leaves out an incomplete triangle at the end.
    std::vector<std::vector<TVec3>> out;
    const uint16_t* i = mesh.GetIndices();
    for (uint32_t k = 0; k + 2 < mesh.GetIndexCount(); k += 3)
        out.push_back({Corner(mesh, i[k]), Corner(mesh, i[k + 1]), Corner(mesh, i[k + 2])});
    return out;
}

TVec3 Minus(const TVec3& a, const TVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// For two edges of a triangle, the result points to the side from which its corners run
// counter-clockwise in a right-handed system. The winding check below rests on it.
TVec3 Cross(const TVec3& a, const TVec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const TVec3& a, const TVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Every triangle lies in one face of the cube, with that face's normal at all
// three corners, and turns round it as the face's strip does (outwards).
void ExpectCubeFaces(TMeshImpl& mesh) {
    const uint16_t* idx = mesh.GetIndices();
    std::vector<int> perFace(6, 0);
    for (uint32_t k = 0; k + 2 < mesh.GetIndexCount(); k += 3) {
        const TNormalVertex* v[3] = {&mesh.GetNormalVertices()[idx[k]], &mesh.GetNormalVertices()[idx[k + 1]],
                                     &mesh.GetNormalVertices()[idx[k + 2]]};
        const TVec3 n{v[0]->nx, v[0]->ny, v[0]->nz};
        // Looks for the cube normal equal to that of the first corner. With no match the value
        // stays -1, and the assertion leaves the function before it could be used as an index.
        int face = -1;
        for (int f = 0; f < 6; ++f) {
            if (TVec3(test::kCubeNormals[size_t(3 * f)], test::kCubeNormals[size_t(3 * f + 1)],
                      test::kCubeNormals[size_t(3 * f + 2)]) == n)
                face = f;
        }
        ASSERT_GE(face, 0) << "triangle " << k / 3;
        ++perFace[size_t(face)];
        // The face's plane: its outward coordinate is 1 (or 0 for the faces
        // towards the origin) at each corner.
        const float plane = Dot(n, n) > 0 && (n.x + n.y + n.z) > 0 ? 1.0f : 0.0f;
        for (const TNormalVertex* c : v) {
            EXPECT_EQ(TVec3(c->nx, c->ny, c->nz), n) << "triangle " << k / 3;
            EXPECT_FLOAT_EQ(std::fabs(Dot(TVec3(c->x, c->y, c->z), n)), plane) << "triangle " << k / 3;
        }
        // The cross product of the two edges from the first corner. Its dot product with the
        // normal is positive only if the triangle turns outwards. In a strip every second triangle
        // has its corners reversed, so a conversion to a list that ignores this fails here.
        const TVec3 turn = Cross(Minus(TVec3(v[1]->x, v[1]->y, v[1]->z), TVec3(v[0]->x, v[0]->y, v[0]->z)),
                                 Minus(TVec3(v[2]->x, v[2]->y, v[2]->z), TVec3(v[0]->x, v[0]->y, v[0]->z)));
        EXPECT_GT(Dot(turn, n), 0.0f) << "triangle " << k / 3;
    }
    // Two triangles on each of the six faces. Without this count, a face drawn twice and another
    // left out would pass the checks above.
    EXPECT_EQ(perFace, std::vector<int>(6, 2));
}

TEST_F(DaeDraw, PrimitiveElementsTable) {
    const std::string unread =
        "Warning: Collada File t/unread.dae: primitive elements not read: polylist, polygons, linestrips";
    const std::string noMaterial = "Warning: Collada File t/bare.dae: mesh bare has no material; it draws nothing";
    // One row for each document, with the state, the mesh sizes and the primitive code expected.
    // Six strips in one mesh become a list with code 4 and 6 * 2 * 3 = 36 indices, while a single
    // strip stays a strip with code 5 and its 6 indices.
    struct Case {
        const char* name;
        std::string file, text;
        int state;
        size_t meshes;
        unsigned vertices, indices;
        int type;
        std::string line;  // logged once, or empty
        // A plain function pointer is enough, since the lambdas in the table capture nothing. Null
        // means that the sizes say it all.
        void (*check)(TMeshImpl&);
    } cases[] = {
        {"polylist, polygons, linestrips", "t/unread.dae", test::UnreadPrimitivesDae(), kAssetLoaded, 0, 0, 0, 0,
         unread, nullptr},
        {"no material", "t/bare.dae", test::NoMaterialDae(), kAssetLoaded, 1, 3, 3, 4, noMaterial, nullptr},
        {"cube of six strips", "t/cube.dae", test::CubeStripsDae(), kAssetLoaded, 1, 24, 36, 4, "", ExpectCubeFaces},
        {"one strip of six corners", "t/six.dae", test::SixCornerStripDae(), kAssetLoaded, 1, 6, 6, 5, "",
         [](TMeshImpl& m) {
             // A single strip is passed through as it is, so the six distinct corners are numbered
             // in the order in which they appear.
             const uint16_t* i = m.GetIndices();
             for (uint16_t k = 0; k < 6; ++k) EXPECT_EQ(i[k], k);
         }},
        {"two fans", "t/fans.dae", test::TwoFansDae(), kAssetLoaded, 1, 6, 9, 4, "",
         [](TMeshImpl& m) {
             // Fan 0 1 2 3 gives (0 1 2) (0 2 3); fan 4 5 3 gives (4 5 3).
             const float* g = test::kGridCorners.data();
             auto at = [g](int c) { return TVec3(g[3 * c], g[3 * c + 1], g[3 * c + 2]); };
             // Corner 3 belongs to both fans and welds, so there are 6 vertices. The first fan
             // gives two triangles and the second gives one, which makes 9 indices. Several fans
             // cannot stay one fan and come out as a list.
             const std::vector<std::vector<TVec3>> expected = {
                 {at(0), at(1), at(2)}, {at(0), at(2), at(3)}, {at(4), at(5), at(3)}};
             EXPECT_EQ(TriangleCorners(m), expected);
         }},
        {"count 4, three inputs, 18 values", "t/count4.dae", test::CountFourStripDae(), kAssetLoaded, 1, 6, 6, 5, "",
         nullptr},
    };
    for (const Case& k : cases) {
        // The log grows over the whole test. Remembering its length lets each case search only the
        // lines that it added.
        const size_t before = Log().size();
        auto file = Load(k.file, k.text);
        EXPECT_EQ(file->GetState(), k.state) << k.name;
        ASSERT_EQ(file->Meshes().Size(), k.meshes) << k.name;
        const std::string log = Log().substr(before);
        if (!k.line.empty()) {
            EXPECT_NE(log.find(k.line), std::string::npos) << k.name << "\n" << log;
            // Equal first and last positions mean that the line occurs exactly once, so a warning
            // repeated for every element would be noticed.
            EXPECT_EQ(log.find(k.line), log.rfind(k.line)) << k.name;
        } else {
            // A row without an expected line must be silent: the reader may not log anything about
            // the document.
            EXPECT_EQ(log.find("Collada File"), std::string::npos) << k.name << "\n" << log;
        }
        // The unread primitives load without an error but give no mesh, so there is no first mesh
        // to look at.
        if (k.meshes == 0) continue;
        auto mesh = boost::dynamic_pointer_cast<TMeshImpl>(file->Meshes().Front());
        ASSERT_TRUE(mesh) << k.name;
        EXPECT_EQ(mesh->GetVertexCount(), k.vertices) << k.name;
        EXPECT_EQ(mesh->GetIndexCount(), k.indices) << k.name;
        EXPECT_EQ(mesh->GetPrimitive(), k.type) << k.name;
        if (k.check) k.check(*mesh);
    }
    // The mesh without material: its one model draws nothing.
    auto bare = Load("t/bare2.dae", test::NoMaterialDae());
    ASSERT_EQ(bare->Models().Size(), 1u);
    // The mesh without a material is loaded and its model exists, but no effect means no draw
    // call, which is what the warning in the table announces.
    EXPECT_EQ(DrawModels(bare), 0u);
    // A strip of fewer than three vertices adds nothing: alone, no mesh.
    auto shortStrip = Load(
        "t/short.dae",
        test::DaeDoc(test::Geometries(test::Geometry(
            "g", test::kGridCorners, "", "<tristrips count=\"1\">" + test::kDaeVertex + "<p>0 1</p></tristrips>"))));
    // Differs from the unread elements above, which leave the file loaded. A strip that is read
    // but too short counts like any other primitive that yields nothing, and the load fails.
    EXPECT_EQ(shortStrip->GetState(), kAssetFailed);
    EXPECT_TRUE(shortStrip->Meshes().IsEmpty());
}

// ---- resampling on one even grid ----

// The bend about z of the channel's sample at time t, in degrees.
float BendAt(TSkeletalAnimation& a, const char* channel, float t) {
    // Sample fills rotation, position and scale together. Only the rotation is used here, but the
    // other two need somewhere to go.
    TVec4 r;
    TVec3 p, s;
    EXPECT_TRUE(a.Sample(TString(channel), t, &r, &p, &s));
    // Twice the angle between the vector part and w. At 90 degrees both are about 0.707, so atan2
    // gives 45 and doubling gives 90. Taking w without its sign picks the shorter way round, so
    // the result lies between 0 and 180 and does not show the direction.
    return 2.0f * std::atan2(std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z), std::fabs(r.w)) * 180.0f / CV50::kPi;
}

TEST_F(DaeFile, AnimationsResampleOnOneEvenGrid) {
    using test::TDaeChannel;
    // Times between the keys test the interpolation. With 60 degrees at 0.2 and 90 at 1, the time
    // 0.6 is halfway and gives 75. Before its first key and after its last a channel holds that
    // key, so Late stays at 10 until 0.5 and Short at 40 from there on.
    struct Case {
        const char* name;
        std::string text;
        const char* channel;
        std::vector<std::pair<float, float>> bends;  // time, degrees
    } cases[] = {
        {"the kit's arm", test::ArmDae(), "Lower", {{0, 0}, {0.25f, 22.5f}, {0.5f, 45}, {1, 90}, {1.5f, 90}}},
        {"keys at 0, 0.2, 1",
         test::BendsDae({TDaeChannel{"Joint", {{0, 0}, {0.2f, 60}, {1, 90}}}}),
         "Joint",
         {{0.1f, 30}, {0.6f, 75}, {0.2f, 60}, {1, 90}}},
        {"a channel ending at 0.5",
         test::BendsDae({TDaeChannel{"Long", {{0, 0}, {1, 90}}}, TDaeChannel{"Short", {{0, 0}, {0.5f, 40}}}}),
         "Short",
         {{0.25f, 20}, {0.5f, 40}, {0.75f, 40}, {1, 40}}},
        {"a channel starting at 0.5",
         test::BendsDae({TDaeChannel{"Long", {{0, 0}, {1, 90}}}, TDaeChannel{"Late", {{0.5f, 10}, {1, 50}}}}),
         "Late",
         {{0, 10}, {0.25f, 10}, {0.5f, 10}, {0.75f, 30}, {1, 50}}},
    };
    int i = 0;
    for (const Case& k : cases) {
        auto file = Load("a/even" + std::to_string(i++) + ".dae", k.text);
        ASSERT_EQ(file->Animations().Size(), 1u) << k.name;
        auto a = boost::dynamic_pointer_cast<TSkeletalAnimation>(file->Animations().Front());
        ASSERT_TRUE(a) << k.name;
        // One degree of tolerance leaves room for keys such as 0.2 or 0.5 that may be met only
        // nearly by a grid point or by interpolation between two.
        for (const auto& [t, degrees] : k.bends)
            EXPECT_NEAR(BendAt(*a, k.channel, t), degrees, 1.0f) << k.name << " at " << t;
    }

    // A last key at 10^6 s: the step is at least 1/4096 of it.
    auto far = Load("a/far.dae", test::BendsDae({TDaeChannel{"Slow", {{0, 0}, {0.01f, 1}, {1e6f, 90}}}}));
    auto slow = boost::dynamic_pointer_cast<TSkeletalAnimation>(far->Animations().Front());
    ASSERT_TRUE(slow);
    ASSERT_EQ(slow->GetChannels().size(), 1u);
    EXPECT_LE(slow->GetChannels()[0].rotations.size(), 4097u);
    EXPECT_GE(slow->GetChannels()[0].rotations.size(), 2u);
    EXPECT_NEAR(BendAt(*slow, "Slow", 1e6f), 90, 1.0f);

    // mkp3d's arm: its two keys spread over length 2, the bend takes a second.
    AddFile("a/arm.p3d", p3dwriter::SkinnedArmSample());
    // The same kind of arm in the engine's own format, sampled with the same helper, so that both
    // readers are held to one meaning of time.
    TP3dFilePtr arm = LoadNow("a/arm.p3d");
    auto armBend = boost::dynamic_pointer_cast<TSkeletalAnimation>(arm->FindAnimation(TString("bend")));
    ASSERT_TRUE(armBend);
    EXPECT_NEAR(BendAt(*armBend, "elbowNode", 0.5f), 45, 1.0f);
    EXPECT_NEAR(BendAt(*armBend, "elbowNode", 1.0f), 90, 1.0f);

    // Keys out of order, or a last key not above 0: one key each.
    for (const auto& keys :
         {std::vector<test::TDaeKey>{{0, 0}, {1, 30}, {0.5f, 90}}, std::vector<test::TDaeKey>{{0, 10}, {0, 20}}}) {
        // The counter goes on from the table above, so these documents do not reuse one of its
        // numbers.
        auto odd = Load("a/odd" + std::to_string(i++) + ".dae", test::BendsDae({TDaeChannel{"Odd", keys}}));
        auto a = boost::dynamic_pointer_cast<TSkeletalAnimation>(odd->Animations().Front());
        ASSERT_TRUE(a);
        EXPECT_EQ(a->GetChannels()[0].rotations.size(), 1u);
        EXPECT_NEAR(BendAt(*a, "Odd", 0.5f), keys[0].degrees, 1.0f);
    }
}

}  // namespace
}  // namespace CV50
