#pragma once
// Required attributes of the data files: one that is missing reads as the
// empty text and is reported when the element is read, as "Warning: %s lacks %s"
// (element name, attribute).

namespace orvel {

class XmlNode;

// The attribute's text, or "" (with the warning) when it is missing.
const char* ReadRequiredAttribute(const XmlNode& element, const char* attribute);

}  // namespace orvel
