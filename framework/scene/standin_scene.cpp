#include "framework/scene/standin_scene.h"

#include "framework/core/events.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

#include <map>
#include <string>

namespace orvel {

namespace {

std::map<std::string, CV50::TColor32>& ColorTable() {
    static std::map<std::string, CV50::TColor32> table;
    return table;
}

}  // namespace

CV50::TColor32 GetGameDataColor(const CV50::TString& name) {
    return ColorTable().try_emplace(std::string(name.View())).first->second;
}

void SetGameDataColor(const CV50::TString& name, CV50::TColor32 color) {
    ColorTable()[std::string(name.View())] = color;
}

bool HasGameDataColor(const CV50::TString& name) { return ColorTable().count(std::string(name.View())) != 0; }

bool Sprite::TriggerGesture(std::string_view, Layer*, Pointer*) { return false; }
bool Sprite::TriggerPointerEntries(Layer*, Pointer*) { return false; }
bool Layer::InstantiateActionSet(Pointer*) { return false; }

Pointer* AcquirePointer(const CV50::TString& /*name*/, bool /*flag*/) { return nullptr; }
void UpdatePointers() {}
void UpdateCursors() {}
void DrawPointerCursors() {}

}  // namespace orvel
