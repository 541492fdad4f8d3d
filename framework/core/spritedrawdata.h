#pragma once
// The per-draw record a sprite fills and the quad code draws (quad.h), and the
// image record of the image-drawing sprite kinds, with the small point and
// rectangle types they use. Plain records; the image links own their image.

#include <cstdint>
#include <limits>

#include "framework/core/imagecache.h"
#include "framework/core/sharedptr.h"

namespace orvel {

template <typename T>
struct OrvelPoint {
    T x{};
    T y{};

    OrvelPoint() = default;
    OrvelPoint(T px, T py) : x(px), y(py) {}
    void Set(T px, T py) {
        x = px;
        y = py;
    }
    T LengthSquared() const { return x * x + y * y; }
};
using FloatPoint = OrvelPoint<float>;

struct IntPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// Inclusive edges: a pixel area is right - left + 1 wide.
struct IntRect {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    // A rectangle any union replaces.
    void MakeEmpty() { *this = IntRect{10000, -10000, 10000, -10000}; }
    // Grows outward to cover the quad of an image (defined below).
    void AddQuad(const struct SpriteImage& image);
};

// Render modes: the draw data's mode chooses the texture and the blending.
enum : int32_t {
    kRenderNormal = 0,
    kRenderAdditive = 1,
    kRenderNoBlend = 2,
    kRenderFill = 3,      // no texture: the quad is filled with the colour
    kRenderTempSlot = 4,  // a slot of the temporary texture
};

struct SpriteImage {
    SharedPtr<CachedImage> image;
    FloatPoint offset;  // of the image centre from the sprite position
    IntRect source;
};

inline void IntRect::AddQuad(const SpriteImage& image) {
    const float hw = float(image.source.right - image.source.left) * 0.5f;
    const float hh = float(image.source.bottom - image.source.top) * 0.5f;
    // Saturating: an offset past the int range (bad data) must not be undefined.
    auto toInt = [](float v) {
        if (!(v > -2147483520.0f)) return v != v ? 0 : std::numeric_limits<int32_t>::min();
        if (!(v < 2147483520.0f)) return std::numeric_limits<int32_t>::max();
        return int32_t(v);
    };
    const int32_t l = toInt(image.offset.x - hw - 1.0f);
    const int32_t t = toInt(image.offset.y - hh - 1.0f);
    const int32_t r = toInt(image.offset.x + hw + 1.0f);
    const int32_t b = toInt(image.offset.y + hh + 1.0f);
    if (l < left) left = l;
    if (t < top) top = t;
    if (r > right) right = r;
    if (b > bottom) bottom = b;
}

struct SpriteDrawData {
    SharedPtr<CachedImage> texture;
    IntRect source;
    FloatPoint position;
    FloatPoint up{0.0f, -1.0f};  // the quad's top; its length scales the quad
    float aspect = 1.0f;
    uint32_t color = 0xFFFFFFFFu;  // ARGB
    int32_t renderMode = kRenderNormal;

    // Moves the position by an offset in the quad's own frame (x along the
    // side, y down): position - up * offset.y + side * offset.x.
    void Translate(FloatPoint offset) {
        if (offset.x > -0.001f && offset.x < 0.001f && offset.y > -0.001f && offset.y < 0.001f) return;
        const FloatPoint side(-up.y * aspect, up.x * aspect);
        position.x += -up.x * offset.y + side.x * offset.x;
        position.y += -up.y * offset.y + side.y * offset.x;
    }
};

}  // namespace orvel
