// The sprite base's saved state (the sprite_state profile section's record).
#include "framework/scene/sprite.h"
#include "framework/state/savedspritestate.h"

namespace orvel {

void Sprite::SaveState(SavedSpriteState& record) const {
    record.SetBool("visible", IsVisible());
    record.SetBool("enabled", IsEnabled());
    record.SetFloat("angle", GetAngle());
    record.SetFloat("loc_x", GetPosition().x);
    record.SetFloat("loc_y", GetPosition().y);
}

bool Sprite::RestoreState(const SavedSpriteState& record) {
    SetVisible(record.GetBool("visible", IsVisible()));
    SetEnabled(record.GetBool("enabled", IsEnabled()));
    SetAngle(record.GetFloat("angle", GetAngle()));
    const FloatPoint at = GetPosition();
    SetPosition(FloatPoint{record.GetFloat("loc_x", at.x), record.GetFloat("loc_y", at.y)});
    return true;
}

}  // namespace orvel
