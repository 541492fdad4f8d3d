#include "framework/actions/standin_actions.h"

#include <map>

#include "framework/actions/context.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

namespace orvel {

namespace {

// By sprite serial: serials are never reused, so a dead sprite's entry is never found again.
std::map<uint64_t, std::string>& ActionSetNames() {
    static std::map<uint64_t, std::string> names;
    return names;
}

}  // namespace

CV50::TString EvaluateValueString(const char* text, const Context* /*context*/) { return CV50::TString(text); }

Sprite* ResolveSpriteReference(const char* text, Layer* layer) {
    return layer && text ? layer->FindSprite(text) : nullptr;
}

SharedPtr<ActionSet> ActionSet::Create(XmlNode* /*element*/, const Context& /*context*/) {
    return SharedPtr<ActionSet>(new ActionSet());
}

SharedPtr<ActionSequence> ActionSequence::Create(XmlNode* /*element*/, Layer* /*layer*/) {
    return SharedPtr<ActionSequence>(new ActionSequence());
}

Sprite* ResolveObjectName(const std::string& text, const Context& context, Layer** outLayer) {
    Layer* layer = context.GetLayer();
    Sprite* sprite = layer ? layer->FindSprite(text) : nullptr;
    if (outLayer) *outLayer = sprite ? layer : nullptr;
    return sprite;
}

SpriteSet* ResolveSpriteSetName(const std::string& text, const Context& context) {
    Layer* layer = context.GetLayer();
    return layer ? layer->FindSpriteSet(text) : nullptr;
}

void SetSpriteActionSetName(const Sprite* sprite, const std::string& name) {
    if (sprite) ActionSetNames()[sprite->Serial()] = name;
}

std::string GetSpriteActionSetName(const Sprite* sprite) {
    if (!sprite) return std::string();
    auto it = ActionSetNames().find(sprite->Serial());
    return it != ActionSetNames().end() ? it->second : std::string();
}

}  // namespace orvel
