#pragma once
// Small value types shared by windows, the renderer, textures, effects and models:
// float vectors, 3x3 and 4x4 matrices for row vectors, float and packed colours,
// and an integer rectangle. Plain structures, copied by value, never allocating.
// Also pi and its multiples, the tolerance test and the byte and packed-colour
// interpolations every caller shares.

#include <cmath>
#include <cstdint>
#include <numbers>

namespace CV50 {

struct TVec4;
struct TColor32;

struct TVec2 {
    float x = 0.0f;
    float y = 0.0f;

    static const TVec2 Zero;

    constexpr TVec2() = default;
    constexpr TVec2(float ax, float ay) : x(ax), y(ay) {}

    TVec2& operator+=(const TVec2& o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    TVec2& operator-=(const TVec2& o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    TVec2& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    friend TVec2 operator+(TVec2 a, const TVec2& b) { return a += b; }
    friend TVec2 operator-(TVec2 a, const TVec2& b) { return a -= b; }
    friend TVec2 operator*(TVec2 a, float s) { return a *= s; }
    friend TVec2 operator*(float s, TVec2 a) { return a *= s; }
    TVec2 operator-() const { return {-x, -y}; }
    bool operator==(const TVec2&) const = default;
};

struct TVec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    static const TVec3 Zero;

    constexpr TVec3() = default;
    constexpr TVec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    static TVec3 FromVec4(const TVec4& v);

    TVec3& operator+=(const TVec3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    TVec3& operator-=(const TVec3& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    TVec3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    TVec3& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
    friend TVec3 operator+(TVec3 a, const TVec3& b) { return a += b; }
    friend TVec3 operator-(TVec3 a, const TVec3& b) { return a -= b; }
    friend TVec3 operator*(TVec3 a, float s) { return a *= s; }
    friend TVec3 operator*(float s, TVec3 a) { return a *= s; }
    friend TVec3 operator/(TVec3 a, float s) { return a /= s; }
    TVec3 operator-() const { return {-x, -y, -z}; }
    // Exact comparison of all three components.
    bool operator==(const TVec3&) const = default;

    static float Dot(const TVec3& a, const TVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static TVec3 Cross(const TVec3& a, const TVec3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    float LengthSquared() const { return Dot(*this, *this); }
    float Length() const { return std::sqrt(LengthSquared()); }
    // Scales to unit length; a zero vector is left as it is.
    TVec3& Normalize() {
        const float len = Length();
        if (len != 0.0f) *this /= len;
        return *this;
    }
};

struct TVec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    static const TVec4 Zero;

    constexpr TVec4() = default;
    constexpr TVec4(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}

    static TVec4 FromVec3(const TVec3& v, float w) { return {v.x, v.y, v.z, w}; }
    TVec4& Copy(const TVec4& o) { return *this = o; }

    TVec4& operator+=(const TVec4& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        w += o.w;
        return *this;
    }
    TVec4& operator-=(const TVec4& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        w -= o.w;
        return *this;
    }
    TVec4& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    TVec4& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        w /= s;
        return *this;
    }
    friend TVec4 operator+(TVec4 a, const TVec4& b) { return a += b; }
    friend TVec4 operator-(TVec4 a, const TVec4& b) { return a -= b; }
    friend TVec4 operator*(TVec4 a, float s) { return a *= s; }
    friend TVec4 operator*(float s, TVec4 a) { return a *= s; }
    friend TVec4 operator/(TVec4 a, float s) { return a /= s; }
    TVec4 operator-() const { return {-x, -y, -z, -w}; }
    bool operator==(const TVec4&) const = default;

    static float Dot(const TVec4& a, const TVec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    // Four-dimensional cross product: orthogonal to p, q and r.
    static TVec4 Cross(const TVec4& p, const TVec4& q, const TVec4& r);
    float LengthSquared() const { return Dot(*this, *this); }
    float Length() const { return std::sqrt(LengthSquared()); }
    TVec4& Normalize() {
        const float len = Length();
        if (len != 0.0f) *this /= len;
        return *this;
    }
    // Address of component i (0..3: x, y, z, w); null for any other index.
    float* Component(int i) {
        switch (i) {
            case 0: return &x;
            case 1: return &y;
            case 2: return &z;
            case 3: return &w;
            default: return nullptr;
        }
    }
    const float* Component(int i) const { return const_cast<TVec4*>(this)->Component(i); }
};

inline const TVec2 TVec2::Zero{};
inline const TVec3 TVec3::Zero{};
inline const TVec4 TVec4::Zero{};

inline TVec3 TVec3::FromVec4(const TVec4& v) { return {v.x, v.y, v.z}; }

// A point through a 3x4 matrix that keeps its translation in the fourth column:
// each result component is the row's xyz dotted with p plus the row's w.
inline TVec3 TransformAffine3x4(const TVec4& r0, const TVec4& r1, const TVec4& r2, const TVec3& p) {
    return {r0.x * p.x + r0.y * p.y + r0.z * p.z + r0.w, r1.x * p.x + r1.y * p.y + r1.z * p.z + r1.w,
            r2.x * p.x + r2.y * p.y + r2.z * p.z + r2.w};
}
// The same over twelve floats in row order.
inline TVec3 TransformAffine3x4(const float* m, const TVec3& p) {
    return TransformAffine3x4(TVec4(m[0], m[1], m[2], m[3]), TVec4(m[4], m[5], m[6], m[7]),
                              TVec4(m[8], m[9], m[10], m[11]), p);
}

// 3D transform for row vectors (point times matrix); row 3 holds the translation.
// Set it with Identity(), a constructor or a From... function before use.
struct TMat4 {
    TVec4 rows[4];

    TMat4() = default;
    TMat4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20, float m21,
          float m22, float m23, float m30, float m31, float m32, float m33)
        : rows{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}} {}
    TMat4(const TVec4& r0, const TVec4& r1, const TVec4& r2, const TVec4& r3) : rows{r0, r1, r2, r3} {}

    static TMat4 Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
    // Sixteen floats in row order.
    static TMat4 FromFloats(const float* m) {
        return {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]};
    }
    static TMat4 FromFloats(const TVec4& r0, const TVec4& r1, const TVec4& r2, const TVec4& r3) {
        return {r0, r1, r2, r3};
    }
    static TMat4 FromRows(const TVec4* r) { return {r[0], r[1], r[2], r[3]}; }
    static TMat4 Translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

    TVec4* Row(int i) { return &rows[i]; }
    const TVec4* Row(int i) const { return &rows[i]; }
    float& operator()(int i, int j) { return *rows[i].Component(j); }
    float operator()(int i, int j) const { return *rows[i].Component(j); }

    bool operator==(const TMat4&) const = default;

    TMat4 Transpose() const;
    // a times b: element (i, j) = sum over k of a(i, k) b(k, j).
    static TMat4 Multiply(const TMat4& a, const TMat4& b);
    friend TMat4 operator*(const TMat4& a, const TMat4& b) { return Multiply(a, b); }
    float Determinant() const;
    TMat4 Cofactors() const;
    // The identity when the determinant is exactly 0.
    TMat4 Inverse() const;
    TMat4& operator/=(float s) {
        for (TVec4& r : rows) r /= s;
        return *this;
    }
    friend TMat4 operator/(TMat4 m, float s) { return m /= s; }

    // Row vector v times the matrix.
    TVec4 Transform(const TVec4& v) const { return rows[0] * v.x + rows[1] * v.y + rows[2] * v.z + rows[3] * v.w; }
    // (x, y, z, 1) times the matrix; no division by w.
    TVec3 TransformPoint(const TVec3& p) const { return TVec3::FromVec4(Transform(TVec4::FromVec3(p, 1.0f))); }

    // Left-handed off-centre orthographic projection (depth 0..1).
    TMat4& SetOrthographic(float left, float right, float bottom, float top, float zNear, float zFar);
};

// 2D affine transform for row vectors: rows 0 and 1 are the linear part L,
// row 2 the translation.
struct TMat3 {
    TVec3 rows[3];

    TMat3() = default;
    TMat3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22)
        : rows{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}} {}
    TMat3(const TVec3& r0, const TVec3& r1, const TVec3& r2) : rows{r0, r1, r2} {}

    static TMat3 Identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }
    // Nine floats in row order.
    static TMat3 FromFloats(const float* m) { return {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]}; }
    static TMat3 FromRows(const TVec3& r0, const TVec3& r1, const TVec3& r2) { return {r0, r1, r2}; }
    static TMat3 Translation(float x, float y) { return {1, 0, 0, 0, 1, 0, x, y, 1}; }

    bool operator==(const TMat3&) const = default;

    static TMat3 Multiply(const TMat3& a, const TMat3& b);
    friend TMat3 operator*(const TMat3& a, const TMat3& b) { return Multiply(a, b); }

    TVec2 TransformPoint(const TVec2& p) const {
        return {p.x * rows[0].x + p.y * rows[1].x + rows[2].x, p.x * rows[0].y + p.y * rows[1].y + rows[2].y};
    }

    // Rows (cos, sin, 0), (-sin, cos, 0), (0, 0, 1).
    static TMat3 MakeRotation(float radians);
    // L becomes L times the rotation; the translation row is kept.
    TMat3& Rotate(float radians);
    // L becomes L times diag(s, s); the translation row is kept.
    TMat3& Scale(float s) {
        rows[0].x *= s;
        rows[0].y *= s;
        rows[1].x *= s;
        rows[1].y *= s;
        return *this;
    }
};

// Float colour, channels in 0..1; same layout as TVec4.
struct TColor {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;

    constexpr TColor() = default;
    constexpr TColor(float r, float g, float b, float a) : red(r), green(g), blue(b), alpha(a) {}

    // Bytes 0..255 to channels (value / 255).
    TColor& SetBytes(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        red = r / 255.0f;
        green = g / 255.0f;
        blue = b / 255.0f;
        alpha = a / 255.0f;
        return *this;
    }
    static TColor FromColor32(const TColor32& c);
    bool operator==(const TColor&) const = default;
};

// Packed colour 0xAARRGGBB.
struct TColor32 {
    uint32_t value = 0;

    constexpr TColor32() = default;
    constexpr TColor32(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
        : value((uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b)) {}

    static constexpr TColor32 FromRaw(uint32_t v) {
        TColor32 c;
        c.value = v;
        return c;
    }
    // Each channel times 255, truncated toward zero. Channels outside 0..1 are
    // clamped (NaN reads as 0) so one channel can never spill into another.
    static TColor32 FromColor(const TColor& c);

    void Set(uint32_t v) { value = v; }
    uint32_t Get() const { return value; }
    uint8_t Alpha() const { return uint8_t(value >> 24); }
    uint8_t Red() const { return uint8_t(value >> 16); }
    uint8_t Green() const { return uint8_t(value >> 8); }
    uint8_t Blue() const { return uint8_t(value); }
    void SetAlpha(uint8_t a) { value = (value & 0x00FFFFFFu) | (uint32_t(a) << 24); }
    bool operator==(const TColor32&) const = default;
};

inline TColor TColor::FromColor32(const TColor32& c) {
    TColor out;
    out.SetBytes(c.Red(), c.Green(), c.Blue(), c.Alpha());
    return out;
}

struct TRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr TRect() = default;
    constexpr TRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

    // Overlap of a and b; when they do not overlap the result keeps left > right
    // or top > bottom (it is not normalised).
    static TRect Intersect(const TRect& a, const TRect& b) {
        return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
                a.bottom < b.bottom ? a.bottom : b.bottom};
    }
    bool operator==(const TRect&) const = default;
};

// Half a turn in radians; a whole turn, a quarter turn and one degree.
inline constexpr float kPi = std::numbers::pi_v<float>;
inline constexpr float kTwoPi = 2.0f * kPi;
inline constexpr float kHalfPi = kPi / 2.0f;
inline constexpr float kDegToRad = kPi / 180.0f;

// value in [target - tolerance, target + tolerance], both ends included; no wrap.
inline bool IsWithin(float value, float target, float tolerance) {
    return value >= target - tolerance && value <= target + tolerance;
}

// start + (target - start) x t, the difference signed, cut toward zero and the
// low 8 bits kept: an easing that overshoots past 1 wraps, as stored fades
// always have. A t that is not finite gives start; a huge finite one is held to
// +-1e9 before the conversion so the sum stays an integer.
inline uint8_t LerpByte(uint8_t start, uint8_t target, float t) {
    if (!std::isfinite(t)) return start;
    double step = double(int(target) - int(start)) * double(t);
    step = step < -1.0e9 ? -1.0e9 : step > 1.0e9 ? 1.0e9 : step;
    return uint8_t(int64_t(start) + int64_t(step));
}

// Each of the four 8-bit channels of a packed colour interpolated alone by LerpByte.
inline uint32_t LerpColor(uint32_t start, uint32_t target, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint8_t byte = LerpByte(uint8_t(start >> shift), uint8_t(target >> shift), t);
        out |= uint32_t(byte) << shift;
    }
    return out;
}

}  // namespace CV50
