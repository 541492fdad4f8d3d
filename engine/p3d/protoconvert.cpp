/*
 * Converts between p3d messages and the engine's plain structs, in pairs of a reader that returns
 * a value and a writer that fills the caller's message. Larger conversions are built from smaller
 * ones: quaternions and matrices go through the Vec4 pair, materials through the float colour
 * pair, vertices through the Vec3 and Vec2 pairs. No state is kept between calls. Float colours,
 * primitive codes and skin influences can lose information on a round trip.
 */
#include "engine/p3d/protoconvert.h"

namespace CV50 {

TVec2 Vec2FromProto(const CvProtoBuf::Vec2& m) { return {m.x(), m.y()}; }

void Vec2ToProto(const TVec2& v, CvProtoBuf::Vec2* m) {
    m->set_x(v.x);
    m->set_y(v.y);
}

TVec3 Vec3FromProto(const CvProtoBuf::Vec3& m) { return {m.x(), m.y(), m.z()}; }

void Vec3ToProto(const TVec3& v, CvProtoBuf::Vec3* m) {
    m->set_x(v.x);
    m->set_y(v.y);
    m->set_z(v.z);
}

TVec4 Vec4FromProto(const CvProtoBuf::Vec4& m) { return {m.x(), m.y(), m.z(), m.w()}; }

void Vec4ToProto(const TVec4& v, CvProtoBuf::Vec4* m) {
    m->set_x(v.x);
    m->set_y(v.y);
    m->set_z(v.z);
    m->set_w(v.w);
}

// The message wraps a Vec4, so the components pass through as they are; nothing is normalised
// here.
TVec4 QuatFromProto(const CvProtoBuf::Quat& m) { return Vec4FromProto(m.components()); }

void QuatToProto(const TVec4& q, CvProtoBuf::Quat* m) { Vec4ToProto(q, m->mutable_components()); }

TMat4 Mat4FromProto(const CvProtoBuf::Mat4& m) {
    return {Vec4FromProto(m.row0()), Vec4FromProto(m.row1()), Vec4FromProto(m.row2()), Vec4FromProto(m.row3())};
}

void Mat4ToProto(const TMat4& v, CvProtoBuf::Mat4* m) {
    // The mutable accessor creates the row, so even an all-zero row is written as present.
    Vec4ToProto(v.rows[0], m->mutable_row0());
    Vec4ToProto(v.rows[1], m->mutable_row1());
    Vec4ToProto(v.rows[2], m->mutable_row2());
    Vec4ToProto(v.rows[3], m->mutable_row3());
}

TColor32 Color32FromProto(const CvProtoBuf::Color& m) { return TColor32::FromRaw(m.argb()); }

void Color32ToProto(const TColor32& c, CvProtoBuf::Color* m) { m->set_argb(c.value); }

TColor ColorFromProto(const CvProtoBuf::Color& m) { return TColor::FromColor32(Color32FromProto(m)); }

// Goes through the packed form, so precision drops to a byte per channel: 0.5 becomes 127 and
// reads back as about 0.498.
void ColorToProto(const TColor& c, CvProtoBuf::Color* m) { Color32ToProto(TColor32::FromColor(c), m); }

TMaterial MaterialFromProto(const CvProtoBuf::Material& m) {
    TMaterial out;
    out.diffuse = ColorFromProto(m.diffuse());
    out.ambient = ColorFromProto(m.ambient());
    out.specular = ColorFromProto(m.specular());
    out.emissive = ColorFromProto(m.emissive());
    out.power = m.power();
    return out;
}

void MaterialToProto(const TMaterial& material, CvProtoBuf::Material* m) {
    ColorToProto(material.ambient, m->mutable_ambient());
    ColorToProto(material.emissive, m->mutable_emissive());
    ColorToProto(material.diffuse, m->mutable_diffuse());
    ColorToProto(material.specular, m->mutable_specular());
    m->set_power(material.power);
}

int32_t PrimitiveFromProto(int32_t code) {
    switch (code) {
        case CvProtoBuf::PRIMITIVE_TRIANGLE_LIST: return kPrimTriangleList;
        case CvProtoBuf::PRIMITIVE_TRIANGLE_STRIP: return kPrimTriangleStrip;
        case CvProtoBuf::PRIMITIVE_LINE_LIST: return kPrimLineList;
        case CvProtoBuf::PRIMITIVE_LINE_STRIP: return kPrimLineStrip;
        case CvProtoBuf::PRIMITIVE_POINT_LIST: return kPrimPointList;
        // Takes the fan's own code as well as unknown ones, so a caller cannot tell the two apart
        // afterwards.
        default: return kPrimTriangleFan;
    }
}

CvProtoBuf::PrimitiveType PrimitiveToProto(int32_t primitive) {
    switch (primitive) {
        case kPrimTriangleList: return CvProtoBuf::PRIMITIVE_TRIANGLE_LIST;
        case kPrimTriangleStrip: return CvProtoBuf::PRIMITIVE_TRIANGLE_STRIP;
        case kPrimLineList: return CvProtoBuf::PRIMITIVE_LINE_LIST;
        case kPrimLineStrip: return CvProtoBuf::PRIMITIVE_LINE_STRIP;
        case kPrimPointList: return CvProtoBuf::PRIMITIVE_POINT_LIST;
        default: return CvProtoBuf::PRIMITIVE_TRIANGLE_FAN;
    }
}

TNormalVertex NormalVertexFromProto(const CvProtoBuf::Vertex& m) {
    const TVec3 p = Vec3FromProto(m.position()), n = Vec3FromProto(m.normal());
    const TVec2 uv = Vec2FromProto(m.tex_coord());
    return {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, uv.y};
}

void NormalVertexToProto(const TNormalVertex& v, CvProtoBuf::Vertex* m) {
    Vec3ToProto({v.x, v.y, v.z}, m->mutable_position());
    Vec3ToProto({v.nx, v.ny, v.nz}, m->mutable_normal());
    Vec2ToProto({v.u, v.v}, m->mutable_tex_coord());
}

TLitVertex LitVertexFromProto(const CvProtoBuf::Vertex& m) {
    const TVec3 p = Vec3FromProto(m.position());
    const TVec2 uv = Vec2FromProto(m.tex_coord());
    // The packed colour is copied raw, without the float conversion materials go through.
    return {p.x, p.y, p.z, m.color().argb(), uv.x, uv.y};
}

void LitVertexToProto(const TLitVertex& v, CvProtoBuf::Vertex* m) {
    Vec3ToProto({v.x, v.y, v.z}, m->mutable_position());
    m->mutable_color()->set_argb(v.color);
    Vec2ToProto({v.u, v.v}, m->mutable_tex_coord());
}

// The index count drives the loop. With five indices and three weights, slots 0 to 2 are copied,
// slot 3 gets weight 0, the fifth index is dropped and *outside becomes true.
TSkinData SkinDataFromProto(const CvProtoBuf::Skin_VertexSkinData& m, bool* outside) {
    TSkinData d;
    const int count = m.bone_indices_size();
    // Assigned on each call, false included, so a caller checking many vertices must gather the
    // results itself. Surplus weights alone do not set it.
    if (outside != nullptr) *outside = count > TSkinData::kInfluences || m.weights_size() < count;
    for (int i = 0; i < count && i < TSkinData::kInfluences; ++i) {
        d.boneIndices[i] = uint16_t(m.bone_indices(i) & 0xFFFFu);
        d.weights[i] = i < m.weights_size() ? m.weights(i) : 0.0f;
    }
    return d;
}

// Entries are appended, so m should arrive with both lists empty. Weights 0.6, 0.4, 0, 0 give two
// entries.
void SkinDataToProto(const TSkinData& d, CvProtoBuf::Skin_VertexSkinData* m) {
    for (int i = 0; i < TSkinData::kInfluences && d.weights[i] != 0.0f; ++i) {
        m->add_bone_indices(d.boneIndices[i]);
        m->add_weights(d.weights[i]);
    }
}

}  // namespace CV50
