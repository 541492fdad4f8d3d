#pragma once
// Stand-ins for the sprite behaviours that have no implementation yet: sprite
// filters. AttachFilterToSprite attaches nothing (null, one log line) and
// records each call with its arguments, so that the actions' side can be
// checked until the filter factories exist.

#include <string>
#include <vector>

#include "framework/actions/context.h"

namespace orvel {

class AttachedObject;
class Sprite;
class XmlNode;

struct FilterAttachCall {
    Sprite* sprite = nullptr;
    std::string filter;
    const XmlNode* element = nullptr;
    std::string name;
    Context context;
};

// Would build the named filter from the element and attach it under the name; null for now.
AttachedObject* AttachFilterToSprite(Sprite* sprite, const std::string& filter, const XmlNode* element,
                                     const std::string& name, const Context& context);

// The calls made so far, oldest first; cleared by the tests.
std::vector<FilterAttachCall>& StandinFilterCalls();

}  // namespace orvel
