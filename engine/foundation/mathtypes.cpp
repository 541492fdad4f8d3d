/*
 * Does the longer matrix and colour arithmetic for the inline value types. The 4x4 work is one
 * chain: 3x3 determinants build the four-dimensional cross product, which supplies both the
 * determinant and the cofactors, and the inverse is the transposed cofactors over the determinant.
 * Vectors are rows, so in a product the left matrix acts first. No state is kept between calls.
 */
#include "engine/foundation/mathtypes.h"

namespace CV50 {

namespace {

float Det3(float a0, float a1, float a2, float b0, float b1, float b2, float c0, float c1, float c2) {
    return a0 * (b1 * c2 - b2 * c1) - a1 * (b0 * c2 - b2 * c0) + a2 * (b0 * c1 - b1 * c0);
}

// One channel to a byte: truncated toward zero, clamped to 0..255 so that an
// out-of-range channel cannot overflow the conversion or leak into a neighbour.
uint8_t ChannelToByte(float channel) {
    const double v = double(channel) * 255.0;
    if (!(v > 0.0)) return 0;  // also NaN
    if (v >= 255.0) return 255;
    return uint8_t(v);
}

}  // namespace

// The result holds the first-row cofactors of a 4x4 matrix whose lower rows are p, q and r;
// Determinant relies on this order and these signs.
TVec4 TVec4::Cross(const TVec4& p, const TVec4& q, const TVec4& r) {
    // Dabc: determinant of the components a, b, c of p, q and r.
    const float dyzw = Det3(p.y, p.z, p.w, q.y, q.z, q.w, r.y, r.z, r.w);
    const float dxzw = Det3(p.x, p.z, p.w, q.x, q.z, q.w, r.x, r.z, r.w);
    const float dxyw = Det3(p.x, p.y, p.w, q.x, q.y, q.w, r.x, r.y, r.w);
    const float dxyz = Det3(p.x, p.y, p.z, q.x, q.y, q.z, r.x, r.y, r.z);
    return {dyzw, -dxzw, dxyw, -dxyz};
}

TMat4 TMat4::Transpose() const {
    TMat4 t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) t(j, i) = (*this)(i, j);
    return t;
}

TMat4 TMat4::Multiply(const TMat4& a, const TMat4& b) {
    TMat4 m;
    for (int i = 0; i < 4; ++i) m.rows[i] = b.Transform(a.rows[i]);
    return m;
}

float TMat4::Determinant() const { return TVec4::Dot(rows[0], TVec4::Cross(rows[1], rows[2], rows[3])); }

TMat4 TMat4::Cofactors() const {
    const TVec4& r0 = rows[0];
    const TVec4& r1 = rows[1];
    const TVec4& r2 = rows[2];
    const TVec4& r3 = rows[3];
    // The signs alternate because row i is left out and the others keep their order.
    return {TVec4::Cross(r1, r2, r3), -TVec4::Cross(r0, r2, r3), TVec4::Cross(r0, r1, r3), -TVec4::Cross(r0, r1, r2)};
}

TMat4 TMat4::Inverse() const {
    const TMat4 c = Cofactors();
    // Expanding along row 0 reuses cofactors already computed.
    const float det = TVec4::Dot(c.rows[0], rows[0]);
    if (det == 0.0f) return Identity();
    return c.Transpose() / det;
}

// Each pair of bounds must differ. With l = 0 and r = 800, x = 0 maps to -1 and x = 800 to 1.
TMat4& TMat4::SetOrthographic(float l, float r, float b, float t, float zn, float zf) {
    *this = TMat4(2.0f / (r - l), 0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, 1.0f / (zf - zn), 0, (l + r) / (l - r),
                  (t + b) / (b - t), zn / (zn - zf), 1);
    return *this;
}

TMat3 TMat3::Multiply(const TMat3& a, const TMat3& b) {
    TMat3 m;
    for (int i = 0; i < 3; ++i) {
        const TVec3& r = a.rows[i];
        m.rows[i] = b.rows[0] * r.x + b.rows[1] * r.y + b.rows[2] * r.z;
    }
    return m;
}

TMat3 TMat3::MakeRotation(float radians) {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    return {c, s, 0, -s, c, 0, 0, 0, 1};
}

TMat3& TMat3::Rotate(float radians) {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    for (int i = 0; i < 2; ++i) {
        // Both old values are copied first, since the new y still needs the old x.
        const float x = rows[i].x;
        const float y = rows[i].y;
        rows[i].x = x * c - y * s;
        rows[i].y = x * s + y * c;
    }
    return *this;
}

// For example (1, 0.5, 0, 1) packs to 0xFFFF7F00, as 127.5 is cut to 127.
TColor32 TColor32::FromColor(const TColor& c) {
    return TColor32(ChannelToByte(c.red), ChannelToByte(c.green), ChannelToByte(c.blue), ChannelToByte(c.alpha));
}

}  // namespace CV50
