/*
 * Passes attribute text through unchanged whatever the context, looks sprites up by plain name,
 * and hands out new sets and sequences without using the arguments.
 */
#include "framework/actions/standin_actions.h"

#include "framework/scene/layer.h"

namespace orvel {

CV50::TString EvaluateValueString(const char* text, const Context* /*context*/) { return CV50::TString(text); }

Sprite* ResolveSpriteReference(const char* text, Layer* layer) {
    // A null layer or text gives null without a lookup.
    return layer && text ? layer->FindSprite(text) : nullptr;
}

SharedPtr<ActionSet> ActionSet::Create(XmlNode* /*element*/, const Context& /*context*/) {
    return SharedPtr<ActionSet>(new ActionSet());
}

SharedPtr<ActionSequence> ActionSequence::Create(XmlNode* /*element*/, Layer* /*layer*/) {
    return SharedPtr<ActionSequence>(new ActionSequence());
}

}  // namespace orvel
