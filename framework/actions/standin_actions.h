#pragma once
// Stand-in for the action engine's references until they land: the evaluation
// the attribute readers need, a text evaluated against a context; a sprite, a
// sprite set and an action set named in an attribute; a sprite's action set.
// Tokens are not resolved yet: every text is taken as written, as a plain name
// in the context's layer.

#include <string>

#include "engine/foundation/tstring.h"

namespace orvel {

struct Context;
class Layer;
class Sprite;
class SpriteSet;

CV50::TString EvaluateValueString(const char* text, const Context* context);

// The sprite of that name in the context's layer (also into *outLayer), or null.
Sprite* ResolveObjectName(const std::string& text, const Context& context, Layer** outLayer);
// The sprite set of that name in the context's layer, or null.
SpriteSet* ResolveSpriteSetName(const std::string& text, const Context& context);
// A sprite's action set, known by its name alone; empty when it has none.
void SetSpriteActionSetName(const Sprite* sprite, const std::string& name);
std::string GetSpriteActionSetName(const Sprite* sprite);

}  // namespace orvel
