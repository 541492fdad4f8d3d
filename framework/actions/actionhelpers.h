#pragma once
// The small readers the action and condition files share: the context of a
// list run without one, an element's attribute text, flag and unsigned number
// (a null element gives the fallback).

#include <cstdint>

#include "framework/actions/context.h"
#include "framework/core/xmlreader.h"

namespace orvel {

namespace actions {

// The context a list runs for; kEmptyContext for a run without one.
inline const Context& Of(const Context* context) { return context ? *context : kEmptyContext; }

inline const char* Attr(const XmlNode* element, const char* name, const char* fallback = "") {
    return element ? element->GetAttributeOr(name, fallback) : fallback;
}

inline bool Flag(const XmlNode* element, const char* name, bool fallback = false) {
    return element ? element->GetBool(name, fallback) : fallback;
}

inline uint32_t UInt(const XmlNode* element, const char* name, uint32_t fallback) {
    uint32_t value = fallback;
    if (element) element->ReadUInt(name, value, fallback);
    return value;
}

}  // namespace actions
}  // namespace orvel
