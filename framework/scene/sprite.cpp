#include "framework/scene/sprite.h"

#include <map>

#include "engine/foundation/log.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

std::map<std::string, SpriteFactory>& Factories() {
    static std::map<std::string, SpriteFactory> factories;
    return factories;
}

}  // namespace

Sprite::~Sprite() { EventDestroyingSprite::Fire(EventDestroyingSpriteArgListType(this)); }

void RegisterSpriteKind(const std::string& element, SpriteFactory factory) {
    Factories()[element] = std::move(factory);
}

Sprite* CreateSprite(Layer* layer, XmlNode* element, const std::string& name) {
    auto it = Factories().find(element->GetName());
    if (it == Factories().end()) {
        DebugLog(FormatArgs("Warning: unknown sprite kind %s", element->GetName()));
        return nullptr;
    }
    Sprite* sprite = it->second(layer, element, name);
    if (sprite) {
        sprite->SetLayer(layer);
        sprite->SetName(name);
    }
    return sprite;
}

}  // namespace orvel
