#pragma once
// Parsing test texts the way a file request delivers them: each text in a heap
// buffer of exactly its size, so that AddressSanitizer sees any read past it.

#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/core/xmlreader.h"

namespace orvel {

inline XmlNode* ParseText(const std::string& text, XmlDocumentId* id = nullptr) {
    char* buffer = static_cast<char*>(std::malloc(text.size()));
    std::memcpy(buffer, text.data(), text.size());
    return ParseXmlDocument("test", buffer, buffer, text.size(), false, id);
}

inline void ReleaseAllXmlDocuments() {
    while (OpenXmlDocumentCount() > 0) ReleaseXmlDocument();
}

}  // namespace orvel
