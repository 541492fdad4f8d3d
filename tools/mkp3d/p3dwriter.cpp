/*
 * Builds three sample models and a ramp image in memory and turns them into bytes on disk. Each
 * sample function makes engine objects (meshes, effects, a skeleton, a model), then passes them to
 * the Add functions, where each object writes itself into a new entry of the protobuf file.
 * WriteFile serializes that file and hands the bytes to WriteBytes, which also serves the ramp
 * PNG. The boxes share one corner order and one index list, so Corners and kBoxIndices must change
 * together.
 */
#include "tools/mkp3d/p3dwriter.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include <png.h>

#include <boost/make_shared.hpp>

#include "engine/p3d/camera.pb.h"
#include "engine/p3d/model.pb.h"
#include "engine/p3d/skeletalanimation.pb.h"
#include "engine/foundation/mathtypes.h"
#include "engine/render/effect3d.h"

namespace CV50::p3dwriter {

// Here and in the functions below, the add_ call appends an empty entry and the object fills it,
// so the order of calls sets the order of entries within each list.
void AddMesh(CvProtoBuf::P3dFile* file, TMeshImpl& mesh) { mesh.WriteProto(file->add_meshes()); }
void AddSkin(CvProtoBuf::P3dFile* file, TSkinMesh& skin) { skin.WriteProto(file->add_skins()); }
void AddModel(CvProtoBuf::P3dFile* file, TModel& model) { model.WriteProto(file->add_models()); }
void AddAnimation(CvProtoBuf::P3dFile* file, TSkeletalAnimation& animation) {
    animation.ToProto(file->add_skeletal_animations());
}
void AddCamera(CvProtoBuf::P3dFile* file, TCamera& camera) { camera.WriteProto(file->add_cameras()); }

// The partial form skips protobuf's check for required fields, so a file with some of them unset
// still serializes.
std::string Serialize(const CvProtoBuf::P3dFile& file) { return file.SerializePartialAsString(); }

bool WriteFile(const std::string& path, const CvProtoBuf::P3dFile& file, std::string* error) {
    return WriteBytes(path, Serialize(file), error);
}

// Replaces an existing file. The error string is touched only on failure, and binary mode keeps
// newline bytes from being translated on platforms that do so.
bool WriteBytes(const std::string& path, const std::string& bytes, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing before the test matters: buffered bytes may reach the disk only now, and a failed
    // flush shows in the stream state afterwards.
    out.close();
    if (!out) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

namespace {

TVec3 V(const float (&p)[3]) { return TVec3(p[0], p[1], p[2]); }

// The bits of the index pick the side on each axis: bit 0 for x, bit 1 for y, bit 2 for z. Corner
// 5 (binary 101) is therefore hi.x, lo.y, hi.z.
std::vector<TVec3> Corners(const TVec3& lo, const TVec3& hi) {
    std::vector<TVec3> c;
    for (int i = 0; i < 8; ++i) c.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    return c;
}

// Twelve triangles over the eight corners above.
const std::vector<uint16_t> kBoxIndices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                           2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};

// Normals and texture coordinates are left at zero, so this suits a material whose colour is
// purely emissive, as in the arm sample.
TMeshImplPtr NormalBox(const char* name, const TVec3& lo, const TVec3& hi) {
    std::vector<TNormalVertex> v;
    for (const TVec3& p : Corners(lo, hi)) v.push_back({p.x, p.y, p.z, 0, 0, 0, 0, 0});
    return boost::make_shared<TMeshImpl>(TString(name), std::move(v), kBoxIndices, kPrimTriangleList);
}

// Puts the offset in elements (0,3), (1,3) and (2,3) and leaves the rest as identity.
TMat4 ColumnTranslation(float x, float y, float z) {
    TMat4 m = TMat4::Identity();
    m(0, 3) = x;
    m(1, 3) = y;
    m(2, 3) = z;
    return m;
}

// Only models with a skeleton are built: the static samples hang on one root.
TSkeletonPtr RootSkeleton() {
    // Parent index -1 marks a bone without a parent.
    return boost::make_shared<TSkeleton>(
        TString("root"), std::vector<TBone>{TBone(TString("root"), TString("rootNode"), -1, TMat4::Identity())});
}

// Ambient repeats diffuse, and black specular with zero power leaves no highlight.
TMaterial Material(const TColor& diffuse, const TColor& emissive) {
    TMaterial m;
    m.diffuse = diffuse;
    m.ambient = diffuse;
    m.specular = TColor(0, 0, 0, 1);
    m.emissive = emissive;
    m.power = 0;
    return m;
}

// A bone name given here is the node name of a bone, such as "elbowNode", not the bone's own name
// "elbow".
TModel::TModelMeshData Entry(const TMeshPtr& mesh, const TEffectPtr& effect, const char* bone = "") {
    TModel::TModelMeshData d;
    d.mesh = mesh;
    d.effect = effect;
    d.boneName = TString(bone);
    return d;
}

}  // namespace

CvProtoBuf::P3dFile LitBoxSample() {
    std::vector<TLitVertex> v;
    // One colour per corner, in the order Corners returns them; the loop below relies on there
    // being eight of each.
    const uint32_t colors[8] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF, 0xFF808080};
    int i = 0;
    for (const TVec3& p : Corners({-1, -1, -1}, {1, 1, 1})) {
        TLitVertex lit{};
        lit.x = p.x, lit.y = p.y, lit.z = p.z;
        lit.color = colors[i++];
        v.push_back(lit);
    }
    auto mesh = boost::make_shared<TMeshImpl>(TString("Box"), std::move(v), kBoxIndices, kPrimTriangleList);
    auto effect = boost::make_shared<T3dEffect>();
    effect->SetMaterial(Material(TColor(0.8f, 0.8f, 0.8f, 1), TColor(0.2f, 0.2f, 0.2f, 1)));
    TModel::TMeshDataList entries;
    entries.PushBack(Entry(mesh, effect));
    TSkinnedModel model(TString("Box"), RootSkeleton(), entries, TMat4::Identity());
    CvProtoBuf::P3dFile file;
    AddMesh(&file, *mesh);
    AddModel(&file, model);
    return file;
}

// Builds a unit sphere from 13 rings of 17 vertices, 221 in all, which fits 16-bit indices. With
// radius 1 and the centre at the origin, each position doubles as its normal.
CvProtoBuf::P3dFile InkedSphereSample() {
    constexpr int kRings = 12, kSegments = 16;
    std::vector<TNormalVertex> v;
    for (int r = 0; r <= kRings; ++r) {
        const float phi = CV50::kPi * float(r) / kRings;
        // The last column repeats the first one's position but has u = 1 instead of 0, so the
        // texture does not run backwards across the seam.
        for (int s = 0; s <= kSegments; ++s) {
            const float theta = 2 * CV50::kPi * float(s) / kSegments;
            const float x = std::sin(phi) * std::cos(theta), y = std::cos(phi), z = std::sin(phi) * std::sin(theta);
            v.push_back({x, y, z, x, y, z, float(s) / kSegments, float(r) / kRings});
        }
    }
    std::vector<uint16_t> indices;
    for (int r = 0; r < kRings; ++r) {
        for (int s = 0; s < kSegments; ++s) {
            // a is a vertex and b the one below it on the next ring, 17 further on. For r = 1, s =
            // 2, a is 19 and b is 36, giving triangles 19, 20, 36 and 20, 37, 36. At each pole one
            // triangle of the pair collapses, as a whole ring shares one point there.
            const uint16_t a = uint16_t(r * (kSegments + 1) + s), b = uint16_t(a + kSegments + 1);
            indices.insert(indices.end(), {a, uint16_t(a + 1), b, uint16_t(a + 1), uint16_t(b + 1), b});
        }
    }
    auto mesh = boost::make_shared<TMeshImpl>(TString("Sphere"), std::move(v), indices, kPrimTriangleList);
    auto toon = boost::make_shared<TToonShadingEffect>();
    toon->SetMaterial(Material(TColor(0.2f, 0.5f, 1.0f, 1), TColor(0, 0, 0, 1)));
    auto ink = boost::make_shared<TInkingEffect>();
    ink->SetInkColor(TColor(0, 0, 0, 1));
    ink->SetInkWidth(2.0f);
    // The ink effect hangs behind the toon effect, so the mesh entry needs to hold only the first
    // of the two.
    toon->SetNext(ink);
    TModel::TMeshDataList entries;
    entries.PushBack(Entry(mesh, toon));
    TSkinnedModel model(TString("Sphere"), RootSkeleton(), entries, TMat4::Identity());
    CvProtoBuf::P3dFile file;
    AddMesh(&file, *mesh);
    // Has to precede the texture name below, which reaches into model 0 and its mesh entry 0; both
    // exist only after this call.
    AddModel(&file, model);
    // Named only: the ramp is a file of its own, not an object here.
    file.mutable_models(0)
        ->mutable_mesh_data(0)
        ->mutable_effect()
        ->mutable_toon_shading_effect()
        ->set_second_texture_name(kSphereRampName);
    return file;
}

// Returns an empty string when encoding fails. All rows are the same, with one opaque grey pixel
// per band, so kSphereRampBands must supply kSphereRampSize values for the buffer to match the
// image size.
std::string SphereRampPng() {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < kSphereRampSize; ++y) {
        for (uint8_t grey : kSphereRampBands) pixels.insert(pixels.end(), {grey, grey, grey, 0xFF});
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = kSphereRampSize;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer, libpng only reports the size needed; the second call does the writing and
    // updates size to the bytes used.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return std::string();
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) return std::string();
    bytes.resize(size);
    return bytes;
}

// Two boxes form one skinned mesh, part 0 following the shoulder and part 1 the elbow, while a
// third box hangs on the elbow's node as a plain mesh.
CvProtoBuf::P3dFile SkinnedArmSample() {
    std::vector<TNormalVertex> vertices;
    std::vector<TSkinData> skin;
    std::vector<uint16_t> indices;
    for (int part = 0; part < 2; ++part) {
        const TVec3 lo = V(part == 0 ? kArmUpperLo : kArmForeLo), hi = V(part == 0 ? kArmUpperHi : kArmForeHi);
        for (const TVec3& c : Corners(lo, hi)) {
            vertices.push_back({c.x, c.y, c.z, 0, 0, 0, 0, 0});
            TSkinData d;
            // The part number is also the position in the skin's matrix and name lists below. Full
            // weight on one bone keeps each box rigid, and skin must stay parallel to vertices.
            d.boneIndices[0] = uint16_t(part);
            d.weights[0] = 1.0f;
            skin.push_back(d);
        }
        // Each part adds eight vertices, so the second box's first triangle 0, 2, 1 becomes 8, 10,
        // 9.
        for (uint16_t i : kBoxIndices) indices.push_back(uint16_t(i + 8 * part));
    }
    auto base = boost::make_shared<TMeshImpl>(TString("armbase"), std::move(vertices), indices, kPrimTriangleList);
    // These matrices undo the bones' rest positions. The shoulder rests at x = -1.5, so its matrix
    // moves by +1.5; the elbow rests at -1.5 + 1.5 = 0, so identity is enough. Changing a bone's
    // offset in the skeleton means changing these too.
    auto armSkin = boost::make_shared<TSkinMesh>(TString("arm"), base, skin,
                                                 std::vector<TMat4>{ColumnTranslation(1.5f, 0, 0), TMat4::Identity()},
                                                 std::vector<TString>{TString("shoulder"), TString("elbow")});
    auto skeleton = boost::make_shared<TSkeleton>(
        TString("rig"),
        std::vector<TBone>{TBone(TString("shoulder"), TString("shoulderNode"), -1, ColumnTranslation(-1.5f, 0, 0)),
                           TBone(TString("elbow"), TString("elbowNode"), 0, ColumnTranslation(1.5f, 0, 0))});
    auto hung = NormalBox("hung", V(kArmHungLo), V(kArmHungHi));
    auto red = boost::make_shared<T3dEffect>();
    // With black diffuse, ambient and specular, only the emissive colour is left, so the zero
    // normals do not matter.
    red->SetMaterial(Material(TColor(0, 0, 0, 1), TColor(1, 0, 0, 1)));
    auto green = boost::make_shared<T3dEffect>();
    green->SetMaterial(Material(TColor(0, 0, 0, 1), TColor(0, 1, 0, 1)));
    TModel::TMeshDataList entries;
    entries.PushBack(Entry(armSkin, red));
    entries.PushBack(Entry(hung, green, "elbowNode"));
    TSkinnedModel model(TString("Arm"), skeleton, entries, TMat4::Identity());

    const float h = std::sqrt(0.5f);
    // The channel is matched to the elbow by node name. Its rotation keys go from identity to a
    // quarter turn about z, h being the sine and cosine of 45 degrees, while the position keys
    // repeat the elbow's 1.5 offset so that the joint stays in place.
    TSkeletalAnimation bend(TString("bend"),
                            std::vector<TSkeletalAnimation::Channel>{{TString("elbowNode"),
                                                                      {{0, 0, 0, 1}, {0, 0, -h, h}},
                                                                      {{1.5f, 0, 0}, {1.5f, 0, 0}},
                                                                      {{1, 1, 1}, {1, 1, 1}}}},
                            2.0f);
    TCameraImpl camera(TString("Camera"));
    camera.SetMatrix(TMat4::Translation(0, 0, 6));

    CvProtoBuf::P3dFile file;
    AddAnimation(&file, bend);
    AddCamera(&file, camera);
    // Only the hung box is added as a mesh; the arm's base mesh is handed over solely through its
    // skin.
    AddMesh(&file, *hung);
    AddSkin(&file, *armSkin);
    AddModel(&file, model);
    return file;
}

}  // namespace CV50::p3dwriter
