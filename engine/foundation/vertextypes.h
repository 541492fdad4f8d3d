#pragma once
// The plain records the renderer draws with and the p3d conversions read and
// write: vertex kinds and layouts, primitive numbers, materials and lights.

#include <cstdint>

#include "engine/foundation/mathtypes.h"

namespace CV50 {

// Vertex kinds.
enum : int32_t {
    kVertexNormal = 0,  // XYZ, NORMAL, TEX1 (0x112): lit 3D meshes
    kVertexLit = 1,     // XYZ, DIFFUSE, TEX1 (0x142): unlit 3D meshes
    kVertexSprite = 2,  // as kind 1: 2D sprites, fills, text boxes
    kVertexFont = 3,    // XYZRHW, DIFFUSE, TEX1 (0x144): pre-transformed
    kVertexNone = 4,    // matches no kind; the cache starts with it
};

// Primitive types (Direct3D numbering).
enum : int32_t {
    kPrimPointList = 1,
    kPrimLineList = 2,
    kPrimLineStrip = 3,
    kPrimTriangleList = 4,
    kPrimTriangleStrip = 5,
    kPrimTriangleFan = 6,
};

struct TNormalVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(TNormalVertex) == 32);

// Color is 0xAARRGGBB (TColor32).
struct TLitVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(TLitVertex) == 24);
using TSpriteVertex = TLitVertex;

struct TFontVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(TFontVertex) == 28);

// Device material: colours and specular power.
struct TMaterial {
    TColor diffuse;
    TColor ambient;
    TColor specular;
    TColor emissive;
    float power = 0.0f;

    bool operator==(const TMaterial& o) const;
    bool operator!=(const TMaterial& o) const { return !(*this == o); }
};

// One light: 0 directional, 1 point, 2 spot.
struct TLight {
    int32_t type = 0;
    TColor diffuse{1, 1, 1, 0};
    TColor specular;
    TColor ambient;
    TVec3 position{0, 0, 0};
    TVec3 direction{0, 0, 1};
    float range;
    float falloff = 0.0f;
    float attenuation0 = 0.0f;
    float attenuation1 = 0.0f;
    float attenuation2 = 0.0f;
    float theta = 0.0f;
    bool enabled = true;

    TLight();
    bool operator==(const TLight& o) const;
    bool operator!=(const TLight& o) const { return !(*this == o); }
};

}  // namespace CV50
