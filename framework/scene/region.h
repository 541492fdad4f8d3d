#pragma once
// The region sprite: an invisible rectangle hit by its bounds, whatever its
// click mode says. It renders nothing but keeps a drawn transform every frame.

#include "framework/scene/sprite.h"

namespace orvel::sprites {

class Region : public Sprite {
public:
    Region(Layer* layer, XmlNode* element, Clock* clock);
    static int32_t TypeId();
    int32_t GetTypeId() const override { return TypeId(); }
    Sprite* Clone(Clock* clock) const override;
    int32_t PrepareDraw(SpriteDrawData& d, FloatPoint& offset) override { return 1; }

private:
    Region(const Region& source, Clock* clock) : Sprite(source, clock) {}
};

}  // namespace orvel::sprites
