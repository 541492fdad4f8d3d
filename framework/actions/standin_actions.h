#pragma once
// Stand-in for the action engine's value strings until it lands: the one
// evaluation the attribute readers need, a colour name evaluated against a
// context. Tokens are not resolved yet; the text is taken as written.

#include "engine/foundation/tstring.h"

namespace orvel {

struct Context;

CV50::TString EvaluateValueString(const char* text, const Context* context);

}  // namespace orvel
