#pragma once
// Small hand-written COLLADA documents for the reader's tests, the GL test and
// the fuzz seeds: a document frame, float and name sources, and a two-bone
// skinned arm with a textured lambert effect and a bend animation; the
// documents of the primitive table (strips, fans, unread elements, a mesh
// without material) and animations of bends about z at given key times.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/foundation/mathtypes.h"

namespace CV50::test {

inline std::string Join(const std::vector<float>& values) {
    std::string s;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) s += ' ';
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", double(values[i]));
        s += buf;
    }
    return s;
}

inline std::string Joini(const std::vector<int>& values) {
    std::string s;
    for (size_t i = 0; i < values.size(); ++i) s += (i ? " " : "") + std::to_string(values[i]);
    return s;
}

// A COLLADA document with an optional unit and the given body.
inline std::string DaeDoc(const std::string& body, const std::string& meter = "", const std::string& up = "") {
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA version=\"1.4.1\">\n<asset>";
    if (!meter.empty()) s += "<unit meter=\"" + meter + "\"/>";
    if (!up.empty()) s += "<up_axis>" + up + "</up_axis>";
    return s + "</asset>\n" + body + "\n</COLLADA>\n";
}

// A float source with named float params (one per letter of names) or one
// param of type (e.g. "float4x4").
inline std::string FloatSource(const std::string& id, const std::vector<float>& values, const std::string& names,
                               const std::string& type = "float") {
    const int stride = type == "float4x4" ? 16 : int(names.size());
    std::string s = "<source id=\"" + id + "\"><float_array id=\"" + id + "-array\" count=\"" +
                    std::to_string(values.size()) + "\">" + Join(values) +
                    "</float_array><technique_common><accessor source=\"#" + id + "-array\" count=\"" +
                    std::to_string(values.size() / size_t(stride)) + "\" stride=\"" + std::to_string(stride) + "\">";
    if (type == "float4x4") {
        s += "<param name=\"" + names + "\" type=\"float4x4\"/>";
    } else {
        for (char c : names) s += std::string("<param name=\"") + c + "\" type=\"float\"/>";
    }
    return s + "</accessor></technique_common></source>";
}

inline std::string NameSource(const std::string& id, const std::vector<std::string>& names) {
    std::string text;
    for (const auto& n : names) text += (text.empty() ? "" : " ") + n;
    return "<source id=\"" + id + "\"><Name_array id=\"" + id + "-array\" count=\"" + std::to_string(names.size()) +
           "\">" + text + "</Name_array><technique_common><accessor source=\"#" + id + "-array\" count=\"" +
           std::to_string(names.size()) + "\" stride=\"1\"><param name=\"JOINT\" type=\"name\"/></accessor>" +
           "</technique_common></source>";
}

// A geometry of one mesh: positions, optional extra sources and primitives.
inline std::string Geometry(const std::string& id, const std::vector<float>& positions, const std::string& extra,
                            const std::string& primitives) {
    return "<geometry id=\"" + id + "\"><mesh>" + FloatSource(id + "-pos", positions, "XYZ") + extra +
           "<vertices id=\"" + id + "-v\"><input semantic=\"POSITION\" source=\"#" + id + "-pos\"/></vertices>" +
           primitives + "</mesh></geometry>";
}

inline std::string Matrix(const std::vector<float>& m) { return Join(m); }

inline std::vector<float> Translation(float x, float y, float z) {
    return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

// Rotation about z by degrees, then translation.
inline std::vector<float> RotZ(float degrees, float x, float y, float z) {
    const float r = degrees * CV50::kPi / 180.0f, c = std::cos(r), s = std::sin(r);
    return {c, -s, 0, x, s, c, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

// A two-bone arm along +x: a 2 x 0.5 quad strip of four quads, the first two on
// the upper bone (node "Upper", at the origin), the rest on "Lower" (at x 1);
// textured through a lambert effect, bound with bind_material; the animation
// bends Lower by 90 degrees about z from time 0 to time 1. The scene is "Arm".
inline std::string ArmDae(const std::string& image = "arm.png") {
    std::vector<float> pos;
    std::vector<float> uv;
    for (int i = 0; i <= 4; ++i) {
        pos.insert(pos.end(), {0.5f * float(i), -0.25f, 0, 0.5f * float(i), 0.25f, 0});
        uv.insert(uv.end(), {0.25f * float(i), 0, 0.25f * float(i), 1});
    }
    std::vector<int> p;
    for (int q = 0; q < 4; ++q) {
        const int a = 2 * q, b = a + 1, c = a + 2, d = a + 3;
        for (int v : {a, c, b, b, c, d}) p.insert(p.end(), {v, v});
    }
    const std::string geometry =
        Geometry("armGeo", pos, FloatSource("armGeo-uv", uv, "ST"),
                 "<triangles material=\"skinMat\" count=\"8\"><input semantic=\"VERTEX\" source=\"#armGeo-v\" "
                 "offset=\"0\"/><input semantic=\"TEXCOORD\" source=\"#armGeo-uv\" offset=\"1\" set=\"0\"/><p>" +
                     Joini(p) + "</p></triangles>");
    // One influence per position: columns 0 and 1 (x 0 and 0.5) on Upper, the
    // rest (x >= 1) on Lower, all of weight 1.
    std::vector<int> vcount, v;
    for (int i = 0; i < 10; ++i) {
        vcount.push_back(1);
        v.insert(v.end(), {(i / 2) >= 2 ? 1 : 0, 0});
    }
    std::vector<float> inverseBinds = Translation(0, 0, 0);
    const std::vector<float> lowerInv = Translation(-1, 0, 0);
    inverseBinds.insert(inverseBinds.end(), lowerInv.begin(), lowerInv.end());
    const std::string controller =
        "<controller id=\"armSkin\"><skin source=\"#armGeo\"><bind_shape_matrix>" + Matrix(Translation(0, 0, 0)) +
        "</bind_shape_matrix>" + NameSource("armSkin-joints", {"Upper", "Lower"}) +
        FloatSource("armSkin-binds", inverseBinds, "TRANSFORM", "float4x4") +
        FloatSource("armSkin-weights", {1.0f}, "W") +
        "<joints><input semantic=\"JOINT\" source=\"#armSkin-joints\"/><input semantic=\"INV_BIND_MATRIX\" "
        "source=\"#armSkin-binds\"/></joints><vertex_weights count=\"10\"><input semantic=\"JOINT\" "
        "source=\"#armSkin-joints\" offset=\"0\"/><input semantic=\"WEIGHT\" source=\"#armSkin-weights\" "
        "offset=\"1\"/><vcount>" +
        Joini(vcount) + "</vcount><v>" + Joini(v) + "</v></vertex_weights></skin></controller>";
    std::vector<float> keys = Translation(1, 0, 0);
    const std::vector<float> bent = RotZ(90, 1, 0, 0);
    keys.insert(keys.end(), bent.begin(), bent.end());
    const std::string animation =
        "<animation id=\"bend\">" + FloatSource("bend-time", {0, 1}, "T") +
        FloatSource("bend-out", keys, "TRANSFORM", "float4x4") +
        "<sampler id=\"bend-sampler\"><input semantic=\"INPUT\" source=\"#bend-time\"/><input semantic=\"OUTPUT\" "
        "source=\"#bend-out\"/></sampler><channel source=\"#bend-sampler\" target=\"Lower/transform\"/></animation>";
    const std::string effects =
        "<library_images><image id=\"armImage\"><init_from>C:\\art\\" + image +
        "</init_from></image></library_images>"
        "<library_effects><effect id=\"armFx\"><profile_COMMON><newparam sid=\"armSurface\"><surface type=\"2D\">"
        "<init_from>armImage</init_from></surface></newparam><newparam sid=\"armSampler\"><sampler2D><source>"
        "armSurface</source><magfilter>NEAREST</magfilter><wrap_s>CLAMP</wrap_s><wrap_t>CLAMP</wrap_t></sampler2D>"
        "</newparam><technique sid=\"common\"><lambert><emission><color>1 1 1 1</color></emission><diffuse>"
        "<texture texture=\"armSampler\" texcoord=\"uv0\"/></diffuse></lambert></technique></profile_COMMON>"
        "</effect></library_effects>"
        "<library_materials><material id=\"armMat\"><instance_effect url=\"#armFx\"/></material>"
        "</library_materials>";
    const std::string scene =
        "<library_visual_scenes><visual_scene id=\"Arm\"><node id=\"Rig\"><node id=\"Upper\" sid=\"Upper\"><matrix>" +
        Matrix(Translation(0, 0, 0)) + "</matrix><node id=\"Lower\" sid=\"Lower\"><matrix>" +
        Matrix(Translation(1, 0, 0)) +
        "</matrix></node></node></node><node id=\"Body\"><instance_controller url=\"#armSkin\"><skeleton>#Upper"
        "</skeleton><bind_material><technique_common><instance_material symbol=\"skinMat\" target=\"#armMat\"/>"
        "</technique_common></bind_material></instance_controller></node></visual_scene></library_visual_scenes>"
        "<scene><instance_visual_scene url=\"#Arm\"/></scene>";
    return DaeDoc("<library_geometries>" + geometry + "</library_geometries>" + effects + "<library_controllers>" +
                  controller + "</library_controllers><library_animations>" + animation + "</library_animations>" +
                  scene);
}

// ---- the primitive table (also fuzz seeds) ----

inline std::string Geometries(const std::string& geometries) {
    return "<library_geometries>" + geometries + "</library_geometries>";
}

inline const std::string kDaeVertex = "<input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>";

// A unit cube's eight corners (x from bit 0, y bit 1, z bit 2), its faces as
// corner quads whose cyclic order turns round the outward normal, and the
// normals of the faces in that order.
inline std::vector<float> CubeCorners() {
    std::vector<float> pos;
    for (int i = 0; i < 8; ++i) pos.insert(pos.end(), {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    return pos;
}
inline constexpr int kCubeFaces[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3},
                                         {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
inline const std::vector<float> kCubeNormals = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};

// Triangles inside a polylist, a polygons and a linestrips: none is read.
inline std::string UnreadPrimitivesDae() {
    const std::vector<float> tri = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    return DaeDoc(Geometries(Geometry("g", tri, "",
                                      "<polylist count=\"1\">" + kDaeVertex +
                                          "<vcount>3</vcount><p>0 1 2</p></polylist><polygons count=\"1\">" +
                                          kDaeVertex + "<p>0 1 2</p></polygons><polylist count=\"1\">" + kDaeVertex +
                                          "<vcount>3</vcount><p>2 1 0</p></polylist><linestrips count=\"1\">" +
                                          kDaeVertex + "<p>0 1 2</p></linestrips>")));
}

// One triangle without a material, used by a node of the scene.
inline std::string NoMaterialDae() {
    return DaeDoc(Geometries(Geometry("bare", {0, 0, 0, 1, 0, 0, 0, 1, 0}, "",
                                      "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#bare-v\" "
                                      "offset=\"0\"/><p>0 1 2</p></triangles>")) +
                  "<library_visual_scenes><visual_scene id=\"Bare\"><node id=\"n\"><instance_geometry "
                  "url=\"#bare\"/></node></visual_scene></library_visual_scenes><scene><instance_visual_scene "
                  "url=\"#Bare\"/></scene>");
}

// A cube as six strips of count 6, one p per face: corners a, b, d, c of the
// face quad with the face's normal.
inline std::string CubeStripsDae() {
    std::string strips =
        "<tristrips count=\"6\">" + kDaeVertex + "<input semantic=\"NORMAL\" source=\"#g-n\" offset=\"1\"/>";
    for (int f = 0; f < 6; ++f) {
        const int* q = kCubeFaces[f];
        strips += "<p>" + Joini({q[0], f, q[1], f, q[3], f, q[2], f}) + "</p>";
    }
    return DaeDoc(
        Geometries(Geometry("g", CubeCorners(), FloatSource("g-n", kCubeNormals, "XYZ"), strips + "</tristrips>")));
}

// A 3 x 2 grid of corners; one strip of all six (four triangles), count 1.
inline const std::vector<float> kGridCorners = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 1, 0};
inline std::string SixCornerStripDae() {
    return DaeDoc(Geometries(
        Geometry("g", kGridCorners, "", "<tristrips count=\"1\">" + kDaeVertex + "<p>0 1 2 3 4 5</p></tristrips>")));
}

// Two fans: 0 1 2 3 (two triangles) and 4 5 3 (one).
inline std::string TwoFansDae() {
    return DaeDoc(Geometries(Geometry("g", kGridCorners, "",
                                      "<trifans count=\"2\">" + kDaeVertex + "<p>0 1 2 3</p><p>4 5 3</p></trifans>")));
}

// Count 4 with three inputs and one p of 18 values: six vertices.
inline std::string CountFourStripDae() {
    return DaeDoc(
        Geometries(Geometry("g", kGridCorners, "",
                            "<tristrips count=\"4\">" + kDaeVertex +
                                "<input semantic=\"FOO\" offset=\"1\"/><input semantic=\"BAR\" offset=\"2\"/><p>" +
                                Joini({0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0}) + "</p></tristrips>")));
}

// ---- animations at given key times ----

struct TDaeKey {
    float time;
    float degrees;  // about z
};
struct TDaeChannel {
    std::string node;
    std::vector<TDaeKey> keys;
};

// One library of one animation per channel, each a bend of its node about z.
inline std::string BendsDae(const std::vector<TDaeChannel>& channels) {
    std::string library = "<library_animations>";
    for (const TDaeChannel& c : channels) {
        std::vector<float> times, matrices;
        for (const TDaeKey& k : c.keys) {
            times.push_back(k.time);
            const std::vector<float> m = RotZ(k.degrees, 0, 0, 0);
            matrices.insert(matrices.end(), m.begin(), m.end());
        }
        const std::string id = c.node + "-bend";
        library += "<animation id=\"" + id + "\">" + FloatSource(id + "-time", times, "T") +
                   FloatSource(id + "-out", matrices, "TRANSFORM", "float4x4") + "<sampler id=\"" + id +
                   "-sampler\"><input semantic=\"INPUT\" source=\"#" + id +
                   "-time\"/><input semantic=\"OUTPUT\" source=\"#" + id + "-out\"/></sampler><channel source=\"#" +
                   id + "-sampler\" target=\"" + c.node + "/transform\"/></animation>";
    }
    return DaeDoc(library + "</library_animations>");
}

}  // namespace CV50::test
