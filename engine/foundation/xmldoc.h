#pragma once
// XML documents over engine files: TinyXML's documents loaded from and saved
// into a TFile, so that XML can live in packs, in memory blocks and in the
// "buffer:" string file, and every path goes through the virtual names.

#include <tinyxml.h>

#include <cstddef>
#include <string_view>

#include "engine/foundation/tstring.h"

namespace CV50 {

class TFile;

// Writes the text's bytes (no terminator).
void FilePuts(TFile* file, const char* text);
// Writes the string's ByteLength bytes.
void FilePutText(TFile* file, const TString& text);

// Deepest element nesting a document may have. TinyXML parses (and frees)
// nested elements recursively, so a deeper document could overflow the stack.
constexpr int kMaxXmlDepth = 256;

// True when no element of the text lies more than maxDepth levels deep, read
// the way TinyXML's parser reads tags (comments, CDATA, declarations and
// quoted attribute values do not count). Never recursive; stops at a NUL.
bool XmlNestingWithin(std::string_view text, int maxDepth = kMaxXmlDepth);

// Loads the whole file as one document. CR LF pairs and lone CRs become LF.
// Errors land in the document's error state: TIXML_ERROR_OPENING_FILE for a
// null file or a short read, TIXML_ERROR_DOCUMENT_EMPTY for an empty file,
// TIXML_ERROR_PARSING_ELEMENT (and a log line) for a document nested deeper
// than kMaxXmlDepth, which is never handed to the parser, TinyXML's own codes
// for parse errors. True when it parsed without error.
bool LoadXmlFile(TiXmlDocument& doc, TFile* file, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
// Opens the (virtual) name for reading and loads it; TIXML_ERROR_OPENING_FILE
// when it does not open.
bool LoadXmlDocument(TiXmlDocument& doc, const TString& name, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

// Writes the document as TinyXML prints it (with the UTF-8 signature first when
// the document asks for one). True when the file still has an open implementation.
bool SaveXmlFile(const TiXmlDocument& doc, TFile* file);
// Prints one node at the given depth (four spaces a level), as TinyXML prints it.
void PrintXmlNode(const TiXmlNode& node, TFile* file, int depth);
// The document's saved text, built in a "buffer:" file.
TString SaveXmlToString(const TiXmlDocument& doc);

// Decodes XML character entities (the five named ones and numeric references)
// the way TinyXML's reader does; an "&" that starts no entity stays as it is.
TString DecodeXmlEntities(const char* text, size_t length);

}  // namespace CV50
