/*
 * Resolves an object reference in a run's context to a string sprite.
 */
#include "framework/actions/actionhelpers.h"

#include "framework/actions/referencestring.h"
#include "framework/scene/stringsprite.h"

namespace orvel::actions {

// outLayer is ResolveTyped's alone, settled before AsString, so it tells nothing about the
// sprite's type.
sprites::String* ResolveString(const ObjectRef& ref, const Context& context, Layer** outLayer) {
    return AsString(ref.ResolveTyped(context, outLayer));
}

}  // namespace orvel::actions
