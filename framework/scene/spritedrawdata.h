#pragma once
// The per-draw record a sprite fills and the quad code draws (quad.h), and the
// image record of the image-drawing sprite kinds, with the small point and
// rectangle types they use. Plain records; the image links own their image.

#include <cstdint>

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

struct SpriteDrawData {
    SharedPtr<CachedImage> texture;
    IntRect source;
    FloatPoint position;
    FloatPoint up{0.0f, -1.0f};  // the quad's top; its length scales the quad
    float aspect = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;  // ARGB
    int32_t renderMode = kRenderNormal;
};

}  // namespace orvel
