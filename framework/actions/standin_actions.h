#pragma once
// Stand-ins for the action engine's parts until they land:
// - value strings: the one evaluation the attribute readers need, a text
//   evaluated against a context. Tokens are not resolved yet; the text is
//   taken as written;
// - object references: a sprite reference reads as a plain sprite name of the layer;
// - action sets and action sequences: Create makes an empty object that takes
//   nothing from its element.

#include "engine/foundation/tstring.h"
#include "framework/core/sharedptr.h"

namespace orvel {

struct Context;
class Layer;
class Sprite;
class XmlNode;

CV50::TString EvaluateValueString(const char* text, const Context* context);

// The sprite of that name in the layer (or its default sprite); null without a layer.
Sprite* ResolveSpriteReference(const char* text, Layer* layer);

class ActionSet {
public:
    static SharedPtr<ActionSet> Create(XmlNode* element, const Context& context);
};

class ActionSequence {
public:
    static SharedPtr<ActionSequence> Create(XmlNode* element, Layer* layer);
};

}  // namespace orvel
