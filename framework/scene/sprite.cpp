#include "framework/scene/sprite.h"

#include <map>

#include "engine/foundation/log.h"
#include "framework/actions/actionset.h"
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

Sprite::Sprite() = default;

Sprite::~Sprite() { EventDestroyingSprite::Fire(EventDestroyingSpriteArgListType(this)); }

void Sprite::SetActionSet(SharedPtr<ActionSet> set) { actionSet_ = std::move(set); }

bool Sprite::FireEvent(std::string_view cursorMode, const PointerEvent* event, const Context* context, uint32_t elapsed,
                       uint32_t count) {
    // Held for the call: the true list may replace this sprite's set.
    SharedPtr<ActionSet> set = actionSet_;
    return set && set->Trigger(cursorMode, event, context, elapsed, count);
}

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
