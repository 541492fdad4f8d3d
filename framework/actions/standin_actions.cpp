#include "framework/actions/standin_actions.h"

namespace orvel {

CV50::TString EvaluateValueString(const char* text, const Context* /*context*/) { return CV50::TString(text); }

}  // namespace orvel
