#pragma once
// Small hand-written COLLADA documents for the reader's tests, the GL test and
// the fuzz seeds: a document frame, float and name sources, and a two-bone
// skinned arm with a textured lambert effect and a bend animation.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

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
    const float r = degrees * 3.14159265f / 180.0f, c = std::cos(r), s = std::sin(r);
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

}  // namespace CV50::test
