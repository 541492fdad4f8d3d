#pragma once
// The static sprite: one image, optionally cut to a sub-rectangle that stays
// where that part lies within the whole image.

#include "framework/scene/sprite.h"

namespace orvel::sprites {

class Static : public Sprite {
public:
    Static(Layer* layer, XmlNode* element, Clock* clock);
    static int32_t TypeId();
    int32_t GetTypeId() const override { return TypeId(); }
    Sprite* Clone(Clock* clock) const override;
    bool LoadStep() override;
    int32_t PrepareDraw(SpriteDrawData& d, FloatPoint& offset) override;
    void RebuildHitShape() override;
    // The sub-rectangle's edges are added to the image's own (all 0: the whole image).
    void SetSourceRect(const IntRect& rect) override { sub_ = rect; }
    const SpriteImage& GetImage() const { return image_; }
    void SetImage(const SpriteImage& image) { image_ = image; }

private:
    Static(const Static& source, Clock* clock) : Sprite(source, clock), image_(source.image_) {}

    SpriteImage image_;
    IntRect sub_;
};

}  // namespace orvel::sprites
