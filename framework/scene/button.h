#pragma once
// The button sprite: four images (up, over, down, disable) picked by its
// state, the down image while selected, and a click sound on release, fired
// as EventButtonClick for the sound layer (above the scene) to play.

#include <string>

#include "framework/scene/sprite.h"

namespace orvel::sprites {

class Button : public Sprite {
public:
    enum : int32_t { kUp = 0, kOver = 1, kDown = 2, kDisable = 3 };

    // Null, with "Warning: button lacks up", for an element without `up`.
    static Button* Create(Layer* layer, XmlNode* element, Clock* clock);
    static int32_t TypeId();
    int32_t GetTypeId() const override { return TypeId(); }
    Sprite* Clone(Clock* clock) const override;
    bool LoadStep() override;
    int32_t PrepareDraw(SpriteDrawData& d, FloatPoint& offset) override;
    void RebuildHitShape() override;
    void OnStateChanged() override;

    // The images in the order up, over, down, disable.
    void SetImage(int32_t which, const SpriteImage& image) { images_[which] = image; }
    const SpriteImage& GetImage(int32_t which) const { return images_[which]; }
    const SpriteImage* GetCurrentImage() const { return current_; }
    // The button's own click sound (set_button_click) and the default of all buttons.
    void SetClickSound(std::string name) {
        clickSound_ = std::move(name);
        ownClickSound_ = true;
    }
    // Back to the default of all buttons.
    void UseDefaultClickSound() {
        clickSound_.clear();
        ownClickSound_ = false;
    }
    static void SetDefaultClickSound(std::string name);

private:
    Button(Layer* layer, XmlNode* element, Clock* clock);
    Button(const Button& source, Clock* clock);

    SpriteImage images_[4];
    const SpriteImage* current_ = &images_[kUp];
    std::string clickSound_;
    bool ownClickSound_ = false;
};

}  // namespace orvel::sprites
