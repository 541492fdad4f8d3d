/*
 * Checks the conversions between the engine's value types and their protobuf messages in both
 * directions. A value typically goes into a message and back and is compared with the start, while
 * checks on the message in between show errors that would cancel out over the round trip. Input
 * outside the format, such as unknown primitive codes or skin lists of unequal length, is held to
 * fixed fallback results. The tests share no state, so their order does not matter.
 */
#include "engine/p3d/protoconvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/p3d/camera.pb.h"

namespace CV50 {
namespace {

// The alpha byte 0x80 is 128, so the float must be 128/255 (about 0.502), and converting back must
// land on 0x80 again, not on a neighbouring value.
TEST(ProtoConvert, ColorWithHalfAlphaBothWays) {
    CvProtoBuf::Color m;
    m.set_argb(0x80FF0000u);
    const TColor c = ColorFromProto(m);
    EXPECT_EQ(c, TColor(1.0f, 0.0f, 0.0f, 128.0f / 255.0f));
    CvProtoBuf::Color back;
    ColorToProto(c, &back);
    EXPECT_TRUE(back.has_argb());
    EXPECT_EQ(back.argb(), 0x80FF0000u);
    EXPECT_EQ(Color32FromProto(m).value, 0x80FF0000u);
}

TEST(ProtoConvert, MaterialFieldOrder) {
    // Fields 1 ambient, 2 emissive, 3 diffuse, 4 specular; each colour's blue
    // byte tells which field it came from.
    CvProtoBuf::Material m;
    m.mutable_ambient()->set_argb(0xFF000001u);
    m.mutable_emissive()->set_argb(0xFF000002u);
    m.mutable_diffuse()->set_argb(0xFF000003u);
    m.mutable_specular()->set_argb(0xFF000004u);
    m.set_power(7.5f);
    const TMaterial mat = MaterialFromProto(m);
    EXPECT_EQ(TColor32::FromColor(mat.ambient).value, 0xFF000001u);
    EXPECT_EQ(TColor32::FromColor(mat.emissive).value, 0xFF000002u);
    EXPECT_EQ(TColor32::FromColor(mat.diffuse).value, 0xFF000003u);
    EXPECT_EQ(TColor32::FromColor(mat.specular).value, 0xFF000004u);
    EXPECT_EQ(mat.power, 7.5f);

    CvProtoBuf::Material back;
    MaterialToProto(mat, &back);
    // Comparing the serialised bytes covers presence as well as values: a colour left unset on the
    // way back would shorten the string.
    EXPECT_EQ(back.SerializeAsString(), m.SerializeAsString());

    // Absent colours read as transparent black.
    const TMaterial empty = MaterialFromProto(CvProtoBuf::Material());
    EXPECT_EQ(empty, TMaterial());
}

TEST(ProtoConvert, PrimitiveCodesBothWays) {
    struct Case {
        int32_t code;
        int32_t primitive;
    };
    // Codes outside 1 to 6 read as a fan, and unknown primitives are written as 2, the fan's code.
    // A code 0 that is read and written again therefore comes out as 2.
    const Case reads[] = {{1, kPrimTriangleList}, {2, kPrimTriangleFan}, {3, kPrimTriangleStrip},
                          {4, kPrimLineList},     {5, kPrimLineStrip},   {6, kPrimPointList},
                          {0, kPrimTriangleFan},  {7, kPrimTriangleFan}, {-1, kPrimTriangleFan}};
    for (const Case& c : reads) EXPECT_EQ(PrimitiveFromProto(c.code), c.primitive) << "code " << c.code;
    const Case writes[] = {{1, kPrimTriangleList},
                           {2, kPrimTriangleFan},
                           {3, kPrimTriangleStrip},
                           {4, kPrimLineList},
                           {5, kPrimLineStrip},
                           {6, kPrimPointList},
                           {2, 0},
                           {2, 9}};
    for (const Case& c : writes) EXPECT_EQ(PrimitiveToProto(c.primitive), c.code) << "primitive " << c.primitive;
}

TEST(ProtoConvert, MatricesRowByRowAndAbsentReadsZero) {
    const TMat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    CvProtoBuf::Mat4 msg;
    Mat4ToProto(m, &msg);
    EXPECT_TRUE(msg.IsInitialized());
    EXPECT_EQ(msg.row1().y(), 6.0f);
    // Row 3 must start with 13; in a transposed matrix it would start with 4. The 6 above lies on
    // the diagonal and would look the same either way.
    EXPECT_EQ(msg.row3().x(), 13.0f);
    EXPECT_EQ(Mat4FromProto(msg), m);

    CvProtoBuf::Camera camera;  // no matrix
    // The getter of an unset message field returns the default instance, so this read is valid.
    // The result is the zero matrix, not the identity.
    EXPECT_EQ(Mat4FromProto(camera.matrix()), TMat4(TVec4::Zero, TVec4::Zero, TVec4::Zero, TVec4::Zero));
    EXPECT_EQ(QuatFromProto(CvProtoBuf::Quat()), TVec4::Zero);
}

TEST(ProtoConvert, VerticesBothWays) {
    const TNormalVertex n{1, 2, 3, 0, 1, 0, 0.25f, 0.75f};
    CvProtoBuf::Vertex m;
    NormalVertexToProto(n, &m);
    EXPECT_FALSE(m.has_color());
    const TNormalVertex nb = NormalVertexFromProto(m);
    // The bytes are compared, so each float must return bit for bit; this relies on the struct
    // having no padding.
    EXPECT_EQ(std::memcmp(&nb, &n, sizeof n), 0);

    const TLitVertex l{4, 5, 6, 0x80FF0000u, 0.5f, 1.0f};
    CvProtoBuf::Vertex lm;
    LitVertexToProto(l, &lm);
    EXPECT_FALSE(lm.has_normal());
    EXPECT_EQ(lm.color().argb(), 0x80FF0000u);
    const TLitVertex lb = LitVertexFromProto(lm);
    EXPECT_EQ(std::memcmp(&lb, &l, sizeof l), 0);
}

TEST(ProtoConvert, SkinDataBothWays) {
    struct Case {
        const char* what;
        std::vector<uint32_t> indices;
        std::vector<float> weights;
        TSkinData expected;
    };
    // Bone indices end up in 16 bits: 70000 - 65536 = 4464 in the first case.
    const Case cases[] = {
        {"two influences", {3, 70000}, {0.25f, 0.75f}, {{3, 4464, 0, 0}, {0.25f, 0.75f, 0, 0}}},
        {"four", {1, 2, 3, 4}, {0.1f, 0.2f, 0.3f, 0.4f}, {{1, 2, 3, 4}, {0.1f, 0.2f, 0.3f, 0.4f}}},
        {"none", {}, {}, {}},
        // Outside the format: the fifth index is dropped, a missing weight reads 0.
        {"five", {1, 2, 3, 4, 5}, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, {{1, 2, 3, 4}, {0.1f, 0.2f, 0.3f, 0.4f}}},
        {"fewer weights", {6, 7}, {1.0f}, {{6, 7, 0, 0}, {1.0f, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        CvProtoBuf::Skin_VertexSkinData m;
        for (uint32_t i : c.indices) m.add_bone_indices(i);
        for (float w : c.weights) m.add_weights(w);
        const TSkinData d = SkinDataFromProto(m);
        for (int k = 0; k < TSkinData::kInfluences; ++k) {
            EXPECT_EQ(d.boneIndices[k], c.expected.boneIndices[k]) << c.what << " " << k;
            EXPECT_EQ(d.weights[k], c.expected.weights[k]) << c.what << " " << k;
        }
    }

    // Written up to the first zero weight.
    TSkinData d;
    // The zero weight in slot 1 ends the list, so slot 2 is not written although its weight is
    // 0.5. Used influences must therefore stand at the front without gaps.
    d.boneIndices[0] = 9, d.weights[0] = 0.5f;
    d.boneIndices[1] = 8, d.weights[1] = 0.0f;
    d.boneIndices[2] = 7, d.weights[2] = 0.5f;
    CvProtoBuf::Skin_VertexSkinData m;
    SkinDataToProto(d, &m);
    ASSERT_EQ(m.bone_indices_size(), 1);
    EXPECT_EQ(m.bone_indices(0), 9u);
    ASSERT_EQ(m.weights_size(), 1);
    EXPECT_EQ(m.weights(0), 0.5f);
}

}  // namespace
}  // namespace CV50
