// The p3d schema as it reaches the wire: keys, order, type names, and how
// hand-made bytes parse.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/p3d/p3dfile.pb.h"

namespace {

using namespace CvProtoBuf;

// ---- wire helpers ---------------------------------------------------------------

std::string Varint(uint64_t v) {
    // Seven bits go out per byte, lowest group first, and the top bit marks that more bytes
    // follow. For 300 the first group is 0x2C with 2 left over, which gives AC 02. The loop tests
    // at its end so that 0 still produces one byte.
    std::string out;
    do {
        uint8_t b = uint8_t(v & 0x7F);
        v >>= 7;
        if (v != 0) b |= 0x80;
        out.push_back(char(b));
    } while (v != 0);
    return out;
}

// The low three bits hold the wire type and the rest the field number: field 5 with wire type 5
// gives 45, or 0x2D. From field 16 on the key no longer fits in one byte, so it is a varint
// itself; field 16 with wire type 2 is 130, written 82 01.
std::string Key(int field, int wire) { return Varint(uint64_t(field) * 8 + uint64_t(wire)); }
std::string VarintField(int field, uint64_t v) { return Key(field, 0) + Varint(v); }
// Wire type 5 is four raw bytes, low byte first. The memory copy keeps the host's byte order, so
// the helper relies on a little-endian machine.
std::string FloatField(int field, float f) {
    std::string out = Key(field, 5);
    char b[4];
    std::memcpy(b, &f, 4);
    return out + std::string(b, 4);
}
// Strings, nested messages and packed arrays share this form, a length in bytes before the body,
// so calls can be nested to build a message inside a message. Bytes(1, "m") gives 0A 01 6D.
std::string Bytes(int field, const std::string& body) { return Key(field, 2) + Varint(body.size()) + body; }

// The keys of the top-level fields of a serialised message, in wire order.
std::vector<int> TopLevelKeys(const std::string& wire) {
    // Walks the fields by reading a key and skipping its payload according to the wire type.
    // Nested messages are jumped over as a whole, so their keys do not appear. The result holds
    // raw keys, not field numbers, and a repeated field that is not packed adds its key once per
    // element.
    std::vector<int> keys;
    size_t i = 0;
    auto readVarint = [&]() {
        uint64_t v = 0;
        // The lambda shares i with the walk below, so each call leaves i behind the varint it
        // read. Input that ends in the middle of a varint stops the loop instead of reading past
        // the end.
        for (int shift = 0; i < wire.size(); shift += 7) {
            const uint8_t b = uint8_t(wire[i++]);
            v |= uint64_t(b & 0x7F) << shift;
            if ((b & 0x80) == 0) break;
        }
        return v;
    };
    while (i < wire.size()) {
        const uint64_t key = readVarint();
        keys.push_back(int(key));
        switch (key & 7) {
            case 0: readVarint(); break;
            case 1: i += 8; break;
            // The right side of += is evaluated before the left since C++17. The call has thus
            // already moved i past the length bytes when the length is added; an earlier read of i
            // would lose that step.
            case 2: i += size_t(readVarint()); break;
            case 5: i += 4; break;
            // The payload length of other wire types is not known here, so the walk cannot find
            // the next key and gives up with what it has.
            default: ADD_FAILURE() << "wire type " << (key & 7); return keys;
        }
    }
    return keys;
}

// ---- messages with every field set once ------------------------------------------

void Fill(Vec2* m) {
    // The overloads set each field once and give repeated fields one element, so each key turns up
    // once on the wire. Setting a field marks it present even when the value equals its default. A
    // field added to the schema needs a line in its overload and a key in the table below.
    m->set_x(1);
    m->set_y(2);
}
void Fill(Vec3* m) {
    m->set_x(1);
    m->set_y(2);
    m->set_z(3);
}
void Fill(Vec4* m) {
    m->set_x(1);
    m->set_y(2);
    m->set_z(3);
    m->set_w(4);
}
void Fill(Quat* m) { Fill(m->mutable_components()); }
void Fill(Mat3* m) {
    Fill(m->mutable_row0());
    Fill(m->mutable_row1());
    Fill(m->mutable_row2());
}
void Fill(Mat4* m) {
    Fill(m->mutable_row0());
    Fill(m->mutable_row1());
    Fill(m->mutable_row2());
    Fill(m->mutable_row3());
}
void Fill(Color* m) { m->set_argb(0x80FF0000u); }
void Fill(Material* m) {
    Fill(m->mutable_ambient());
    Fill(m->mutable_emissive());
    Fill(m->mutable_diffuse());
    Fill(m->mutable_specular());
    m->set_power(5);
}
// Normal and colour are both set here although a converted vertex carries just one of them; the
// point is to see both keys on the wire.
void Fill(Vertex* m) {
    Fill(m->mutable_position());
    Fill(m->mutable_normal());
    Fill(m->mutable_tex_coord());
    Fill(m->mutable_color());
}
void Fill(Mesh* m) {
    m->set_name("mesh");
    Fill(m->add_vertices());
    // The vertex type here and the primitive type below differ from their defaults, so a value
    // lost on the way would not pass for the default.
    m->set_vertex_type(VERTEX_POSITION_COLOR_UV);
    m->add_indices(0);
    m->set_primitive_type(PRIMITIVE_TRIANGLE_STRIP);
}
void Fill(Skin::VertexSkinData* m) {
    m->add_bone_indices(1);
    m->add_weights(1);
}
void Fill(Skin* m) {
    m->set_name("skin");
    Fill(m->add_vertex_skin_data());
    Fill(m->mutable_mesh());
    m->add_bone_names("bone");
    Fill(m->add_inverse_bind_matrices());
}
void Fill(Skeleton::Bone* m) {
    m->set_name("bone");
    m->set_node_id("node");
    m->set_parent_index(-1);
    Fill(m->mutable_translation());
    Fill(m->mutable_rotation());
}
void Fill(Skeleton* m) {
    m->set_name("skeleton");
    Fill(m->add_bones());
}
void Fill(SkeletalAnimation::AnimationChannel* m) {
    m->set_name("channel");
    Fill(m->add_rotations());
    Fill(m->add_translations());
    Fill(m->add_scales());
}
void Fill(SkeletalAnimation* m) {
    m->set_name("walk");
    Fill(m->add_channels());
    m->set_length(2);
}
void Fill(Camera* m) {
    m->set_name("camera");
    Fill(m->mutable_matrix());
}
void Fill(AbstractEffect* m) {
    m->set_depth_write(true);
    m->set_depth_test(true);
    m->set_color_write(true);
    m->set_blend_mode(BLEND_ADDITIVE);
    m->set_cull_mode(CULL_NONE);
}
void Fill(BasicEffect* m) {
    m->set_texture_filter(FILTER_LINEAR);
    m->set_address_u(ADDRESS_WRAP);
    m->set_address_v(ADDRESS_MIRROR);
    m->set_texture_name("tex.png");
}
void Fill(Effect3d* m) {
    m->set_shade_mode(SHADE_FLAT);
    Fill(m->mutable_ambient_color());
    m->set_use_ambient_color(true);
    Fill(m->mutable_material());
}
void Fill(ToonShadingEffect* m) {
    m->set_texture_name("a.png");
    m->set_second_texture_name("ramp.png");
    Fill(m->mutable_ambient_color());
    Fill(m->mutable_material());
    m->set_use_ambient_color(true);
}
void Fill(InkingEffect* m) {
    Fill(m->mutable_effect_3d());
    Fill(m->mutable_ink_color());
    m->set_line_width(3);
}
// An effect contains its next pass, which is an effect too, so unconditional filling would recurse
// without end. The flag stops it after one level: the outer effect gets a next pass, and that one
// gets none.
void Fill(Effect* m, bool nested = true) {
    Fill(m->mutable_abstract_effect());
    Fill(m->mutable_basic_effect());
    // There is nothing to set in this message, but asking for the mutable pointer marks it
    // present. It is then written as a key with length zero.
    m->mutable_effect_2d();
    Fill(m->mutable_effect_3d());
    Fill(m->mutable_toon_shading_effect());
    Fill(m->mutable_inking_effect());
    if (nested) Fill(m->mutable_next_pass(), false);
}
void Fill(Model::MeshData* m) {
    m->set_mesh_name("mesh");
    m->set_entry_flag(true);
    Fill(m->mutable_effect());
    m->set_bone_name("bone");
}
void Fill(Model* m) {
    m->set_name("model");
    Fill(m->add_mesh_data());
    Fill(m->mutable_skeleton());
    Fill(m->mutable_transform());
}
void Fill(P3dFile* m) {
    Fill(m->add_skeletal_animations());
    Fill(m->add_cameras());
    Fill(m->add_meshes());
    Fill(m->add_skins());
    Fill(m->add_models());
}

// The overloads of Fill must be declared above this template. The message types live in another
// namespace, so the lookup at instantiation does not search this one, and an overload added
// further down would not be found.
template <typename M>
std::function<std::string()> Full() {
    return [] {
        M m;
        Fill(&m);
        // Catches an overload that forgets a required field and names the message type, before the
        // bytes are compared.
        EXPECT_TRUE(m.IsInitialized()) << m.GetTypeName();
        return m.SerializeAsString();
    };
}

// For messages without fields to fill: the string is empty, and so is the list of keys.
template <typename M>
std::function<std::string()> Empty() {
    return [] { return M().SerializeAsString(); };
}

template <typename M>
std::string TypeName() {
    return M().GetTypeName();
}

TEST(P3dSchema, EveryFieldSetOnceSerialisesWithItsKeysInAscendingOrder) {
    struct Case {
        std::string typeName;
        std::function<std::string()> wire;
        std::vector<int> keys;
    };
    // The keys pin both field number and wire type, for example 0x2D is field 5 as a float and
    // 0x18 is field 3 as a varint. Numbers may have gaps: Effect3d starts at field 2 (0x10), and
    // Bone goes from field 3 (0x18) to field 5 (0x2A). Renumbering a field would make files
    // already written unreadable, so a mismatch here calls for care.
    const Case cases[] = {
        {"CvProtoBuf.P3dFile", Full<P3dFile>(), {0x0A, 0x12, 0x1A, 0x22, 0x2A}},
        {"CvProtoBuf.Vec2", Full<Vec2>(), {0x0D, 0x15}},
        {"CvProtoBuf.Vec3", Full<Vec3>(), {0x0D, 0x15, 0x1D}},
        {"CvProtoBuf.Vec4", Full<Vec4>(), {0x0D, 0x15, 0x1D, 0x25}},
        {"CvProtoBuf.Quat", Full<Quat>(), {0x0A}},
        {"CvProtoBuf.Mat3", Full<Mat3>(), {0x0A, 0x12, 0x1A}},
        {"CvProtoBuf.Mat4", Full<Mat4>(), {0x0A, 0x12, 0x1A, 0x22}},
        {"CvProtoBuf.Color", Full<Color>(), {0x08}},
        {"CvProtoBuf.Material", Full<Material>(), {0x0A, 0x12, 0x1A, 0x22, 0x2D}},
        {"CvProtoBuf.Vertex", Full<Vertex>(), {0x0A, 0x12, 0x1A, 0x22}},
        {"CvProtoBuf.Mesh", Full<Mesh>(), {0x0A, 0x12, 0x18, 0x22, 0x28}},
        {"CvProtoBuf.Mesh.VertexData", Empty<Mesh::VertexData>(), {}},
        {"CvProtoBuf.Skin", Full<Skin>(), {0x0A, 0x12, 0x1A, 0x22, 0x2A}},
        {"CvProtoBuf.Skin.VertexSkinData", Full<Skin::VertexSkinData>(), {0x0A, 0x12}},
        {"CvProtoBuf.Skeleton", Full<Skeleton>(), {0x0A, 0x12}},
        {"CvProtoBuf.Skeleton.Bone", Full<Skeleton::Bone>(), {0x0A, 0x12, 0x18, 0x2A, 0x32}},
        {"CvProtoBuf.SkeletalAnimation", Full<SkeletalAnimation>(), {0x0A, 0x12, 0x1D}},
        {"CvProtoBuf.SkeletalAnimation.AnimationChannel",
         Full<SkeletalAnimation::AnimationChannel>(),
         {0x0A, 0x12, 0x1A, 0x22}},
        {"CvProtoBuf.Camera", Full<Camera>(), {0x0A, 0x12}},
        {"CvProtoBuf.AbstractEffect", Full<AbstractEffect>(), {0x08, 0x10, 0x18, 0x20, 0x28}},
        {"CvProtoBuf.BasicEffect", Full<BasicEffect>(), {0x08, 0x10, 0x18, 0x22}},
        {"CvProtoBuf.Effect2d", Empty<Effect2d>(), {}},
        {"CvProtoBuf.Effect3d", Full<Effect3d>(), {0x10, 0x1A, 0x20, 0x2A}},
        {"CvProtoBuf.ToonShadingEffect", Full<ToonShadingEffect>(), {0x0A, 0x12, 0x1A, 0x22, 0x28}},
        {"CvProtoBuf.InkingEffect", Full<InkingEffect>(), {0x0A, 0x12, 0x1D}},
        {"CvProtoBuf.Effect",
         [] {
             // The default argument applies here, so the next pass is filled and its key 0x3A
             // appears as the seventh.
             Effect m;
             Fill(&m);
             return m.SerializeAsString();
         },
         {0x0A, 0x12, 0x1A, 0x22, 0x2A, 0x32, 0x3A}},
        {"CvProtoBuf.Model", Full<Model>(), {0x0A, 0x12, 0x1A, 0x22}},
        {"CvProtoBuf.Model.MeshData", Full<Model::MeshData>(), {0x0A, 0x10, 0x1A, 0x22}},
    };
    for (const Case& c : cases) {
        // Comparing whole lists catches a wrong order, a missing field and an extra one alike.
        EXPECT_EQ(TopLevelKeys(c.wire()), c.keys) << c.typeName;
    }
    // The generated type names, nested messages with a dot.
    const std::string names[] = {TypeName<P3dFile>(),
                                 TypeName<Vec2>(),
                                 TypeName<Vec3>(),
                                 TypeName<Vec4>(),
                                 TypeName<Quat>(),
                                 TypeName<Mat3>(),
                                 TypeName<Mat4>(),
                                 TypeName<Color>(),
                                 TypeName<Material>(),
                                 TypeName<Vertex>(),
                                 TypeName<Mesh>(),
                                 TypeName<Mesh::VertexData>(),
                                 TypeName<Skin>(),
                                 TypeName<Skin::VertexSkinData>(),
                                 TypeName<Skeleton>(),
                                 TypeName<Skeleton::Bone>(),
                                 TypeName<SkeletalAnimation>(),
                                 TypeName<SkeletalAnimation::AnimationChannel>(),
                                 TypeName<Camera>(),
                                 TypeName<AbstractEffect>(),
                                 TypeName<BasicEffect>(),
                                 TypeName<Effect2d>(),
                                 TypeName<Effect3d>(),
                                 TypeName<ToonShadingEffect>(),
                                 TypeName<InkingEffect>(),
                                 TypeName<Effect>(),
                                 TypeName<Model>(),
                                 TypeName<Model::MeshData>()};
    // The two lists are matched by position, so a new message must be entered at the same place in
    // both. The assertion stops the test before the loop could index past the shorter list.
    ASSERT_EQ(std::size(names), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(names[i], cases[i].typeName);
}

TEST(P3dSchema, FullFileRoundTrips) {
    P3dFile file;
    Fill(&file);
    P3dFile back;
    ASSERT_TRUE(back.ParseFromString(file.SerializeAsString()));
    EXPECT_EQ(back.SerializeAsString(), file.SerializeAsString());
    // Equal bytes alone would not show a field that was already lost in the first serialisation,
    // since both strings would lack it. These reads follow two deep paths and check the values
    // themselves.
    EXPECT_EQ(back.models(0).mesh_data(0).effect().next_pass().toon_shading_effect().second_texture_name(), "ramp.png");
    EXPECT_EQ(back.skins(0).vertex_skin_data(0).weights(0), 1.0f);
}

// ---- parsing hand-made bytes ------------------------------------------------------

std::string Vec3Bytes(int components) {
    // With two components z is left out. It is a required field, which the failing vec3 case below
    // depends on.
    std::string body = FloatField(1, 1) + FloatField(2, 2);
    if (components == 3) body += FloatField(3, 3);
    return body;
}
std::string Vec4Bytes() { return FloatField(1, 1) + FloatField(2, 2) + FloatField(3, 3) + FloatField(4, 4); }
// The name is the one field a mesh must have, so what is passed as extra decides the outcome of a
// case.
std::string MeshBytes(const std::string& extra) { return Bytes(1, "m") + extra; }

TEST(P3dSchema, ParsesHandMadeBytes) {
    struct Case {
        const char* what;
        std::string bytes;
        bool parses;
        std::function<void(const P3dFile&)> check;
    };
    // Serves as row 0 of a matrix. The camera case adds rows 1 and 2 but no row 3, and the parse
    // must fail.
    const std::string row = Bytes(1, Vec4Bytes());
    // Parsing returns false when a required field is missing at any depth, not just at the top:
    // the two-component vec3 sits inside a position, a vertex and a mesh. The truncated case fails
    // for another reason: the full bytes are 1A 03 0A 01 6D, and after the cut the length still
    // promises three bytes while one is left.
    const Case cases[] = {
        {"empty buffer", "", true,
         [](const P3dFile& f) {
             EXPECT_EQ(f.skeletal_animations_size() + f.cameras_size() + f.meshes_size() + f.skins_size() +
                           f.models_size(),
                       0);
         }},
        {"mesh without name", Bytes(3, VarintField(3, 1)), false, nullptr},
        {"skin without mesh", Bytes(4, Bytes(1, "s")), false, nullptr},
        {"vec3 with two components", Bytes(3, MeshBytes(Bytes(2, Bytes(1, Vec3Bytes(2))))), false, nullptr},
        {"vec3 with three components", Bytes(3, MeshBytes(Bytes(2, Bytes(1, Vec3Bytes(3))))), true,
         [](const P3dFile& f) { EXPECT_EQ(f.meshes(0).vertices(0).position().z(), 3.0f); }},
        {"bone without node_id", Bytes(5, Bytes(3, Bytes(1, "sk") + Bytes(2, Bytes(1, "b")))), false, nullptr},
        {"camera matrix missing a row", Bytes(2, Bytes(1, "c") + Bytes(2, row + Bytes(2, Vec4Bytes()) +
                                                                              Bytes(3, Vec4Bytes()))),
         false, nullptr},
        {"model without name", Bytes(5, Bytes(4, Bytes(1, Vec4Bytes()) + Bytes(2, Vec4Bytes()) +
                                                     Bytes(3, Vec4Bytes()) + Bytes(4, Vec4Bytes()))),
         true,
         [](const P3dFile& f) {
             // A model's name is optional, so the parse succeeds and the getter returns the
             // default. Code that needs to tell a missing name from an empty one must ask
             // has_name.
             EXPECT_FALSE(f.models(0).has_name());
             EXPECT_EQ(f.models(0).name(), "");
             EXPECT_EQ(f.models(0).transform().row3().w(), 4.0f);
         }},
        {"vertex_type 7", Bytes(3, MeshBytes(VarintField(3, 7))), true,
         [](const P3dFile& f) { EXPECT_EQ(f.meshes(0).vertex_type(), VERTEX_POSITION_NORMAL_UV); }},
        {"vertex_type 0", Bytes(3, MeshBytes(VarintField(3, 0))), true,
         [](const P3dFile& f) { EXPECT_EQ(f.meshes(0).vertex_type(), 1); }},
        {"primitive_type 9", Bytes(3, MeshBytes(VarintField(5, 9))), true,
         [](const P3dFile& f) {
             // An enum number the schema does not know is no parse error. It goes to the unknown
             // fields, so the field counts as unset and reads as its default; the vertex type
             // cases above work the same way.
             EXPECT_FALSE(f.meshes(0).has_primitive_type());
             EXPECT_EQ(f.meshes(0).primitive_type(), PRIMITIVE_TRIANGLE_LIST);
         }},
        {"unknown field", Bytes(3, MeshBytes(VarintField(15, 42) + Bytes(16, "xyz"))) + VarintField(9, 1), true,
         [](const P3dFile& f) { EXPECT_EQ(f.meshes(0).name(), "m"); }},
        {"packed indices", Bytes(3, MeshBytes(Bytes(4, Varint(5) + Varint(70000)))), true,
         [](const P3dFile& f) {
             // Both values share one length-delimited field, one byte for 5 and three for 70000.
             // The second value does not fit in 16 bits, which shows that indices keep their full
             // width.
             ASSERT_EQ(f.meshes(0).indices_size(), 2);
             EXPECT_EQ(f.meshes(0).indices(1), 70000u);
         }},
        {"unpacked indices", Bytes(3, MeshBytes(VarintField(4, 5) + VarintField(4, 70000))), true,
         [](const P3dFile& f) {
             // Here each index has its own key. A parser must accept both forms for a repeated
             // number, whichever one the schema declares.
             ASSERT_EQ(f.meshes(0).indices_size(), 2);
             EXPECT_EQ(f.meshes(0).indices(0), 5u);
             EXPECT_EQ(f.meshes(0).indices(1), 70000u);
         }},
        {"bone without parent_index", Bytes(5, Bytes(3, Bytes(1, "sk") + Bytes(2, Bytes(1, "b") + Bytes(2, "n")))),
         true,
         [](const P3dFile& f) {
             // An absent parent reads 0, the same as a stored 0, and not the -1 of a root bone.
             // Only has_parent_index tells the two apart.
             EXPECT_FALSE(f.models(0).skeleton().bones(0).has_parent_index());
             EXPECT_EQ(f.models(0).skeleton().bones(0).parent_index(), 0);
         }},
        {"truncated field", Bytes(3, MeshBytes("")).substr(0, 3), false, nullptr},
    };
    for (const Case& c : cases) {
        P3dFile file;
        const bool ok = file.ParseFromString(c.bytes);
        EXPECT_EQ(ok, c.parses) << c.what;
        // The checks read elements such as meshes(0), which exist only after a good parse, so they
        // are skipped when the outcome is not the expected one. Cases that must fail carry no
        // check.
        if (ok && c.parses && c.check) c.check(file);
    }
}

TEST(P3dSchema, RootBoneParentIsATenByteVarint) {
    Skeleton::Bone bone;
    bone.set_name("b");
    bone.set_node_id("n");
    bone.set_parent_index(-1);
    const std::string wire = bone.SerializeAsString();
    // A negative int32 is extended to 64 bits before it is written. Nine bytes of seven bits carry
    // 63 ones, each with the top bit set (FF), and the last bit goes into a final 01. The 0x18
    // before them is the key of field 3 as a varint.
    const std::string expected = Bytes(1, "b") + Bytes(2, "n") + "\x18" + std::string(9, '\xFF') + "\x01";
    EXPECT_EQ(wire, expected);
    Skeleton::Bone back;
    ASSERT_TRUE(back.ParseFromString(wire));
    EXPECT_EQ(back.parent_index(), -1);
}

}  // namespace
