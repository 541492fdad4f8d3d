#pragma once
// Stand-ins for the action engine's parts until they land:
// - value strings: the one evaluation the attribute readers need, a text
//   evaluated against a context. Tokens are not resolved yet; the text is
//   taken as written;
// - object references: a sprite, sprite set or action set named in an
//   attribute reads as a plain name of the (context's) layer;
// - action sets and action sequences: Create makes an empty object that takes
//   nothing from its element; a sprite's action set is known by its name alone.

#include <string>

#include "engine/foundation/tstring.h"
#include "framework/core/sharedptr.h"

namespace orvel {

struct Context;
class Layer;
class Sprite;
class SpriteSet;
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

// The sprite of that name in the context's layer (also into *outLayer), or null.
Sprite* ResolveObjectName(const std::string& text, const Context& context, Layer** outLayer);
// The sprite set of that name in the context's layer, or null.
SpriteSet* ResolveSpriteSetName(const std::string& text, const Context& context);
// A sprite's action set, known by its name alone; empty when it has none.
void SetSpriteActionSetName(const Sprite* sprite, const std::string& name);
std::string GetSpriteActionSetName(const Sprite* sprite);

}  // namespace orvel
