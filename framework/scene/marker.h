#pragma once
// The marker sprite: a placeholder that shows a live clone of another sprite
// with its own transform. The clone answers its hit tests; the target is held
// by a WeakHandle and the clone is owned.

#include "framework/scene/sprite.h"

namespace orvel::sprites {

class Marker : public Sprite {
public:
    Marker(Layer* layer, XmlNode* element, Clock* clock);
    ~Marker() override;
    static int32_t TypeId();
    int32_t GetTypeId() const override { return TypeId(); }
    Sprite* Clone(Clock* clock) const override;
    int32_t PrepareDraw(SpriteDrawData& d, FloatPoint& offset) override;
    void OnStateChanged() override;
    void OnUpdate() override;
    void GetWorldBounds(IntRect& out) const override;
    void GetLocalBounds(IntRect& out) const override;

    // Clones the new target (nothing when it is the current one); null clears it.
    void SetSprite(Sprite* sprite);
    Sprite* GetTarget() const { return target_.Get(); }
    Sprite* GetClone() const { return clone_; }

private:
    Marker(const Marker& source, Clock* clock);

    WeakHandle<Sprite> target_;
    Sprite* clone_ = nullptr;
};

}  // namespace orvel::sprites
