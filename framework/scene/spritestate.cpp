// The sprite base's saved state (the sprite_state profile section's record).
#include "framework/scene/sprite.h"
#include "framework/state/savedspritestate.h"

namespace orvel {

// The keys must match those in RestoreState, and the attributes go in beside them under their own
// names.
void Sprite::SaveState(SavedSpriteState& record) const {
    record.SetBool("visible", IsVisible());
    record.SetBool("enabled", IsEnabled());
    record.SetFloat("scale", GetScale());
    record.SetFloat("aspect", GetAspect());
    record.SetFloat("angle", GetAngle());
    record.SetFloat("loc_x", GetPosition().x);
    record.SetFloat("loc_y", GetPosition().y);
    for (const auto& [name, value] : attributes_) record.SetAttribute(name, value);
}

bool Sprite::RestoreState(const SavedSpriteState& record) {
    // Each current value is passed as the fallback for its key, and the setters are used instead
    // of writing the fields.
    SetVisible(record.GetBool("visible", IsVisible()));
    SetEnabled(record.GetBool("enabled", IsEnabled()));
    SetScale(record.GetFloat("scale", GetScale()));
    SetAspect(record.GetFloat("aspect", GetAspect()));
    SetAngle(record.GetFloat("angle", GetAngle()));
    const FloatPoint at = GetPosition();
    SetPosition(FloatPoint{record.GetFloat("loc_x", at.x), record.GetFloat("loc_y", at.y)});
    // Through SetAttribute, so each restored attribute posts its update.
    for (const auto& [name, value] : record.attributes) SetAttribute(name, value);
    return true;
}

}  // namespace orvel
