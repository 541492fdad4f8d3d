#pragma once
// Conversions between the p3d messages and the engine's values: vectors,
// matrices, colours, materials, primitive codes and vertices. An absent
// sub-message reads as its default instance, all zeros (so an absent matrix is
// the zero matrix, not the identity). Writers set every field they write.

#include <cstdint>

#include "engine/p3d/color.pb.h"
#include "engine/p3d/mat.pb.h"
#include "engine/p3d/material.pb.h"
#include "engine/p3d/mesh.pb.h"
#include "engine/p3d/quat.pb.h"
#include "engine/p3d/skin.pb.h"
#include "engine/p3d/skindata.h"
#include "engine/p3d/vec.pb.h"
#include "engine/p3d/vertex.pb.h"
#include "engine/foundation/mathtypes.h"
#include "engine/foundation/vertextypes.h"

namespace CV50 {

TVec2 Vec2FromProto(const CvProtoBuf::Vec2& m);
void Vec2ToProto(const TVec2& v, CvProtoBuf::Vec2* m);
TVec3 Vec3FromProto(const CvProtoBuf::Vec3& m);
void Vec3ToProto(const TVec3& v, CvProtoBuf::Vec3* m);
TVec4 Vec4FromProto(const CvProtoBuf::Vec4& m);
void Vec4ToProto(const TVec4& v, CvProtoBuf::Vec4* m);
// x, y, z, then the scalar part w.
TVec4 QuatFromProto(const CvProtoBuf::Quat& m);
void QuatToProto(const TVec4& q, CvProtoBuf::Quat* m);
// Row i of the message is row i of the matrix.
TMat4 Mat4FromProto(const CvProtoBuf::Mat4& m);
void Mat4ToProto(const TMat4& v, CvProtoBuf::Mat4* m);

// The packed value as it is (0xAARRGGBB).
TColor32 Color32FromProto(const CvProtoBuf::Color& m);
void Color32ToProto(const TColor32& c, CvProtoBuf::Color* m);
// Each byte / 255; back: each channel x 255, truncated.
TColor ColorFromProto(const CvProtoBuf::Color& m);
void ColorToProto(const TColor& c, CvProtoBuf::Color* m);

// Message fields 1 ambient, 2 emissive, 3 diffuse, 4 specular, 5 power.
TMaterial MaterialFromProto(const CvProtoBuf::Material& m);
void MaterialToProto(const TMaterial& material, CvProtoBuf::Material* m);

// p3d primitive codes (1 list, 2 fan, 3 strip, 4 line list, 5 line strip,
// 6 points) to the engine's primitive numbers; any other code is a fan.
int32_t PrimitiveFromProto(int32_t code);
// The engine's primitive number to a p3d code; anything unknown is written as
// the fan's 2.
CvProtoBuf::PrimitiveType PrimitiveToProto(int32_t primitive);

// Position, normal and texture coordinates (fields 1, 2, 3).
TNormalVertex NormalVertexFromProto(const CvProtoBuf::Vertex& m);
void NormalVertexToProto(const TNormalVertex& v, CvProtoBuf::Vertex* m);
// Position, packed colour and texture coordinates (fields 1, 4, 3).
TLitVertex LitVertexFromProto(const CvProtoBuf::Vertex& m);
void LitVertexToProto(const TLitVertex& v, CvProtoBuf::Vertex* m);

// Entry i of field 1 (cut to 16 bits) and of field 2 become slot i, for every
// entry of field 1. More than four influences, or fewer weights than indices,
// lie outside the format: the extra indices are dropped, a missing weight
// reads as 0, and *outside (when given) is set so the caller logs once per skin.
TSkinData SkinDataFromProto(const CvProtoBuf::Skin_VertexSkinData& m, bool* outside = nullptr);
// The slots before the first zero weight.
void SkinDataToProto(const TSkinData& d, CvProtoBuf::Skin_VertexSkinData* m);

}  // namespace CV50
