/*
 * Draws a coloured glow shaped like a sprite's quad, using an alpha image kept between draws. Draw
 * compares the current inputs with those of the last build and calls Build when they differ or the
 * temporary texture is no longer valid. Build marks the sprite's shape, spreads it outward one
 * pixel per pass with falling alpha, and uploads the result. A handle of 0 means there is no glow
 * to draw. The scratch buffer is shared by every glow, so builds must not overlap.
 */
#include "framework/scene/glow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/core/quad.h"
#include "framework/scene/sprite.h"
#include "framework/core/temptexture.h"

namespace orvel {

namespace {

// Allocated once for the largest glow the texture holds.
std::vector<uint8_t>& Scratch() {
    static std::vector<uint8_t> buffer;
    const size_t size = size_t(GetTempTextureWidth()) * size_t(GetTempTextureHeight());
    if (buffer.size() < size) buffer.resize(size);
    return buffer;
}

bool SameRect(const IntRect& a, const IntRect& b) {
    return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

}  // namespace

// The radius is a share of the projection width: 800 times 0.0625 gives 50. NaN is caught first
// because it would pass both comparisons and reach the integer cast.
int32_t SpriteGlow::Radius() const {
    float width = 0.0f;
    GetProjectionSize(&width, nullptr);
    const double r = double(width) * double(strength_);
    if (std::isnan(r) || r <= 0.0) return 0;
    // Twice the radius must fit the texture; anything larger (infinity too) gives no glow.
    if (r >= double(std::max(GetTempTextureWidth(), GetTempTextureHeight()))) return -1;
    return int32_t(r);
}

void SpriteGlow::Draw(const Sprite& sprite, const SpriteDrawData& d, FloatPoint offset) {
    if ((color_ >> 24) == 0) return;
    SpriteDrawData q = d;
    q.color = color_;
    // A source of another size gives up the old handle, so the validity check and the upload start
    // from 0.
    if (cachedSource_.Width() != d.source.Width() || cachedSource_.Height() != d.source.Height()) handle_ = 0;
    const bool changed = cachedTexture_.Get() != d.texture.Get() || !SameRect(cachedSource_, d.source) ||
                         cachedCovers_ != covers_ || cachedColor_ != color_ ||
                         !(std::fabs(cachedStrength_ - strength_) <= 0.001f);
    if (changed || !TempTexture::IsValid(handle_, q)) {
        cachedTexture_ = SharedPtr<CachedImage>(d.texture, false);
        cachedSource_ = d.source;
        cachedCovers_ = covers_;
        cachedColor_ = color_;
        cachedStrength_ = strength_;
        Build(sprite, q, offset);
    }
    if (handle_ != 0) SetQuadTexture(q);
}

void SpriteGlow::Build(const Sprite& sprite, SpriteDrawData& q, FloatPoint offset) {
    const int32_t r = Radius();
    const IntRect source = q.source;
    // Source edges are inclusive and the margin r is added on both sides: a Width() of 9 and r 3
    // give 10 + 6 = 16.
    const int64_t w = int64_t(source.Width()) + 1 + 2 * int64_t(r);
    const int64_t h = int64_t(source.Height()) + 1 + 2 * int64_t(r);
    if (r < 0 || w <= 0 || h <= 0 || w > int64_t(GetTempTextureWidth()) || h > int64_t(GetTempTextureHeight())) {
        handle_ = 0;
        return;
    }
    std::vector<uint8_t>& buffer = Scratch();
    uint8_t* px = buffer.data();
    const SharedPtr<CachedImage>& texture = q.texture;
    // Maps a glow pixel back to the source; the margin is rejected before IsOpaque is asked, so no
    // pixel outside the source is read.
    auto textured = [&](int64_t x, int64_t y) {
        return r <= x && x + r < w && r <= y && y + r < h &&
               texture->IsOpaque(int32_t(source.left + x - r), int32_t(source.top + y - r));
    };
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            bool in = false;
            if (texture) {
                in = textured(x, y);
            } else {
                const FloatPoint local(float(x) - float(w) * 0.5f + offset.x, float(y) - float(h) * 0.5f + offset.y);
                in = sprite.HitTest(local, kClickPixel);
            }
            px[y * w + x] = in ? 255 : 0;
        }
    }
    // For r = 3 straight neighbours get 254, 169, then 84, and diagonal ones 179, 119, 59. With r
    // = 0 the loop does not run, so nothing divides by zero.
    for (int32_t m = 0; m < r; ++m) {
        const int32_t k = r - m;
        const uint8_t a = uint8_t(k * 254 / r);
        const uint8_t b = uint8_t(float(k) * 179.6034f / float(r));
        for (int64_t y = 0; y < h; ++y) {
            for (int64_t x = 0; x < w; ++x) {
                // Values written in this pass are at most a, so they do not spread again until the
                // next one, although the buffer is changed in place.
                if (px[y * w + x] <= a) continue;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int64_t nx = x + dx, ny = y + dy;
                        if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        uint8_t& n = px[ny * w + nx];
                        n = std::max(n, (dx == 0 || dy == 0) ? a : b);
                    }
                }
            }
        }
    }
    // Cuts the sprite's opaque pixels out, leaving only the ring around them. It must follow the
    // spreading, which starts from those pixels.
    if (!covers_ && texture) {
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x)
                if (textured(x, y)) px[y * w + x] = 0;
    }
    handle_ = TempTexture::UploadAlpha(handle_, q, px, int32_t(w), int32_t(h));
}

}  // namespace orvel
