/*
 * Supplies inert definitions: the gesture, pointer-entry and action-set calls report false, no
 * pointer is handed out, and the update and draw passes do nothing.
 */
#include "framework/scene/standin_scene.h"

#include "framework/core/events.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

namespace orvel {

bool Sprite::TriggerGesture(std::string_view, Layer*, Pointer*) { return false; }
bool Sprite::TriggerPointerEntries(Layer*, Pointer*) { return false; }
bool Layer::InstantiateActionSet(Pointer*) { return false; }

Pointer* AcquirePointer(const CV50::TString& /*name*/, bool /*flag*/) { return nullptr; }
void UpdatePointers() {}
void UpdateCursors() {}
void DrawPointerCursors() {}

}  // namespace orvel
