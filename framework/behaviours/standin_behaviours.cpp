// The sprite-filter stand-in.
#include "framework/behaviours/standin_behaviours.h"

#include "engine/foundation/log.h"

namespace orvel {

// The list is a local static, so it is built at the first call and cannot be used before it
// exists.
std::vector<FilterAttachCall>& StandinFilterCalls() {
    static std::vector<FilterAttachCall> calls;
    return calls;
}

AttachedObject* AttachFilterToSprite(Sprite* sprite, const std::string& filter, const XmlNode* element,
                                     const std::string& name, const Context& context) {
    // Sprite and element are kept as plain pointers, so a record does not keep either alive.
    StandinFilterCalls().push_back({sprite, filter, element, name, context});
    CV50::DebugLog(CV50::FormatArgs("Warning: sprite filter %s not available (%s)", filter.c_str(), name.c_str()));
    return nullptr;
}

}  // namespace orvel
