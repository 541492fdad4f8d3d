/*
 * Reads an attribute, turning a missing one into a warning and a static empty string; one present
 * but empty passes silently.
 */
#include "framework/core/requiredattribute.h"

#include "engine/foundation/log.h"
#include "framework/core/xmlreader.h"

namespace orvel {

const char* ReadRequiredAttribute(const XmlNode& element, const char* attribute) {
    if (const char* value = element.GetAttribute(attribute)) return value;
    CV50::DebugLog(CV50::FormatArgs("Warning: %s lacks %s", element.GetName(), attribute));
    return "";
}

}  // namespace orvel
