#pragma once
// A sprite's glow: a halo of the glow colour around the sprite's shape, its
// alpha falling off over a radius of glow strength x projection width. Built
// into an alpha image in the temporary texture atlas and rebuilt only when
// the sprite's image, the glow settings or the atlas slot change.

#include <cstdint>

#include "framework/core/imagecache.h"
#include "framework/core/sharedptr.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

class Sprite;

class SpriteGlow {
public:
    void Set(uint32_t color, float strength) {
        color_ = color;
        strength_ = strength;
    }
    uint32_t GetColor() const { return color_; }
    float GetStrength() const { return strength_; }
    void SetCoversSprite(bool covers) { covers_ = covers; }
    bool CoversSprite() const { return covers_; }
    // The atlas handle of the built glow (0: none).
    uint32_t GetHandle() const { return handle_; }

    // The glow pass: draws the glow of the sprite drawn with d, whose image
    // centre lies offset from the sprite position (PrepareDraw's offset).
    // Untextured sprites give their shape through HitTest in pixel mode.
    void Draw(const Sprite& sprite, const SpriteDrawData& d, FloatPoint offset);

private:
    // Radius in pixels; 0 for a strength that is negative or not a number,
    // -1 for one no texture could hold.
    int32_t Radius() const;
    void Build(const Sprite& sprite, SpriteDrawData& q, FloatPoint offset);

    uint32_t color_ = 0;
    float strength_ = 0.0f;
    bool covers_ = true;
    uint32_t handle_ = 0;
    SharedPtr<CachedImage> cachedTexture_{nullptr, false};
    IntRect cachedSource_;
    bool cachedCovers_ = true;
    uint32_t cachedColor_ = 0;
    float cachedStrength_ = 0.0f;
};

}  // namespace orvel
