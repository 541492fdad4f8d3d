#pragma once
// The framework's own XML reader for its data files. A document is parsed in
// place: the file buffer is cut into zero-terminated names and values, and the
// element tree is made of records from blocks that the arena hands to the
// document and takes back when the document is released. The dialect is the
// data format's: elements and double-quoted attributes only, no text content,
// "<?...?>" skipped, any "<!" construct skipped up to "-->", end-tag names
// stepped over by length and not compared, a byte-order mark fails.
//
// Element pointers and texts live until their document is released. Each
// document is released by its id in any order; ReleaseXmlDocument() without
// one releases the most recent (synchronous readers parse, read, release).
// Everything runs on the main thread. Input is outside data: every scan is
// bounded by the end of the bytes and nesting deeper than 256 fails.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/foundation/mathtypes.h"
#include "engine/foundation/tstring.h"

namespace orvel {

struct Context;
template <typename T>
class ValueModifier;

// The progress of an eased animation: (elapsed milliseconds, 1 / duration) to 0..1.
using EasingFunction = float (*)(uint32_t elapsed, float rate);

struct XmlAttribute {
    const char* name;
    const char* value;
    XmlAttribute* next;
};

class XmlNodeCopy;

class XmlNode {
public:
    static constexpr int kMaxDepth = 256;

    const char* GetName() const { return name_; }
    XmlNode* FirstChild() const { return firstChild_; }
    XmlNode* NextSibling() const { return nextSibling_; }
    XmlAttribute* FirstAttribute() const { return firstAttribute_; }
    bool HasChildren() const { return firstChild_ != nullptr; }

    // The first attribute of that exact name (byte comparison), or null.
    const char* GetAttribute(const char* name) const;
    const char* GetAttributeOr(const char* name, const char* fallback) const;
    bool HasAttribute(const char* name) const { return GetAttribute(name) != nullptr; }
    XmlNode* FindChild(const char* name) const;
    int GetChildCount() const;
    XmlNode* FindChildByAttribute(const char* attribute, const char* value) const;

    // A heap copy of this element with its attributes and children (not its own
    // next sibling), independent of the document. Deleting it deletes all of it.
    XmlNodeCopy* Clone() const;

    struct ChildIterator {
        XmlNode* node;
        XmlNode* operator*() const { return node; }
        ChildIterator& operator++() {
            node = node->nextSibling_;
            return *this;
        }
        bool operator==(const ChildIterator& other) const { return node == other.node; }
    };
    struct ChildRange {
        XmlNode* first;
        ChildIterator begin() const { return {first}; }
        ChildIterator end() const { return {nullptr}; }
    };
    ChildRange Children() const { return {firstChild_}; }

    // --- attribute readers (xmlreader_attributes.cpp) ---
    // Each returns true when the attribute is present; when it is missing the
    // output receives the default (transformed as the reader says). Numbers are
    // read locale-free, as the C library reads them in the "C" locale. The
    // numeric readers refuse a number no float holds ("nan", "inf", "1e39"):
    // one "Warning: cannot parse" line, the default, and false as if missing.
    bool ReadBool(const char* name, bool& out, bool fallback) const;
    bool GetBool(const char* name, bool fallback) const;
    // True when the integer is 0; a missing attribute gives the default as it is.
    bool ReadBoolNegated(const char* name, bool& out, bool fallback) const;
    bool GetBoolNegated(const char* name, bool fallback) const;
    bool ReadInt(const char* name, int32_t& out, int32_t fallback) const;
    bool ReadUInt(const char* name, uint32_t& out, uint32_t fallback) const;
    bool ReadUInt8(const char* name, uint8_t& out, uint8_t fallback) const;
    bool ReadInt16(const char* name, int16_t& out, int16_t fallback) const;
    bool ReadFloat(const char* name, float& out, float fallback) const;
    // Times 0.01 (the default too).
    bool ReadPercent(const char* name, float& out, float fallback) const;
    // Degrees to radians (the default too).
    bool ReadDegrees(const char* name, float& out, float fallback) const;
    // Seconds to milliseconds, truncated toward zero; the default is milliseconds.
    bool ReadMilliseconds(const char* name, int32_t& out, int32_t fallback) const;
    // A 0..255 byte to 0..1 (the default too).
    bool ReadUnitByte(const char* name, float& out, uint8_t fallback) const;
    // "up", "right", "down", "left" to radians; other text 0.
    bool ReadDirection(const char* name, float& out, float fallback) const;
    // "linear", "in", "out", anything else in-out.
    bool ReadEasing(const char* name, EasingFunction& out, EasingFunction fallback) const;
    // UTF-8 with entities to UTF-16; missing gives the empty text.
    bool ReadWideString(const char* name, std::u16string& out) const;
    bool ReadString(const char* name, CV50::TString& out) const;
    // Value modifiers; a missing attribute parses the default text.
    bool ReadValue(const char* name, ValueModifier<float>& out, const char* fallback) const;
    bool ReadStringValue(const char* name, ValueModifier<float>& out, const char* fallback) const;
    // The operand times 0.01, unless the operation multiplies or divides.
    bool ReadPercentValue(const char* name, ValueModifier<float>& out, const char* fallback) const;
    bool ReadPercentValue2(const char* name, ValueModifier<float>& out, const char* fallback) const;
    // The operand to radians, unless the operation multiplies or divides.
    bool ReadDegreesValue(const char* name, ValueModifier<float>& out, const char* fallback) const;
    // The "red", "green", "blue", "alpha" bytes (alpha 255 when it is not
    // given), or the fallback without any of them. A colour attribute that
    // names a colour of the game data is read by the scene's ReadColor.
    void ReadColorChannels(CV50::TColor32& out, CV50::TColor32 fallback) const;

protected:
    // The attribute's text for a numeric reader; null when missing or refused.
    const char* NumberText(const char* name) const;

    friend class XmlParser;
    friend class XmlNodeCopy;
    const char* name_ = nullptr;
    XmlNode* firstChild_ = nullptr;
    XmlNode* nextSibling_ = nullptr;
    XmlAttribute* firstAttribute_ = nullptr;
};

// A cloned element: owns its text, its attribute records, its children and
// their following siblings.
class XmlNodeCopy : public XmlNode {
public:
    XmlNodeCopy() = default;
    ~XmlNodeCopy();
    XmlNodeCopy(const XmlNodeCopy&) = delete;
    XmlNodeCopy& operator=(const XmlNodeCopy&) = delete;

private:
    friend class XmlNode;
    char* text_ = nullptr;
};

// Record storage: blocks of 16384 bytes lent to documents and kept for reuse.
class XmlArena {
public:
    static constexpr size_t kBlockSize = 16384;

    // n bytes for the document being parsed; null when none is.
    static void* Alloc(size_t n);
    // Frees every block not held by an open document (framework shutdown).
    static void FreeAll();
    // Blocks allocated and not freed (open documents' and spare ones).
    static size_t BlockCount();
};

// Identifies one parsed document; 0 is none.
using XmlDocumentId = uint32_t;

// Where a parse failed: the first error's line and column, both 1-based.
struct XmlErrorPosition {
    int line = 0;
    int column = 0;
};

// Parses size bytes at data. raw is the allocation holding them (freed with
// std::free when the document is released, also at once on a failure), or
// null when the caller keeps the bytes. Returns the root, or null on a syntax
// error (no log line: the caller decides). *id receives the document's id
// (0 on a failure). The flag has no effect.
XmlNode* ParseXmlDocument(const char* name, void* raw, char* data, size_t size, bool flag = false,
                          XmlDocumentId* id = nullptr);
// Releases that document; false (and a log line) when it is not open.
bool ReleaseXmlDocument(XmlDocumentId id);
// Releases the most recently parsed document still open; nothing when none is.
void ReleaseXmlDocument();
// Documents still open.
size_t OpenXmlDocumentCount();
// The position of the most recent parse that failed.
XmlErrorPosition LastXmlError();

// ParseXmlDocument for the delivered bytes of a file: when they do not parse,
// one line "Warning: cannot parse <path> (line L, column C)" at the first error.
XmlNode* ParseXmlFile(const char* path, void* raw, char* data, size_t size, XmlDocumentId* id = nullptr);

// Requests, polls and parses a file at once (0 extra bytes, alignment 4); the
// root, or null when the file cannot be read or does not parse (logged as ParseXmlFile does).
XmlNode* LoadAndParseFile(const CV50::TString& path, XmlDocumentId* id = nullptr);

}  // namespace orvel
