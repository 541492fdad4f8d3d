/*
 * Turns XML text into a tree of records and keeps track of the documents that are open.
 * ParseXmlDocument takes an entry from the shared state, makes it the current one and runs
 * XmlParser over the buffer; the parser writes zero bytes into that buffer and draws its nodes and
 * attributes from XmlArena::Alloc, which serves the current entry. A release, or a failed parse,
 * sends the blocks to a spare list and frees the buffer, so node pointers and texts end there,
 * while a Clone lives on. The shared state has no lock. LoadAndParseFile and ParseXmlFile add file
 * delivery and error logging on top.
 */
#include "framework/core/xmlreader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/log.h"
#include "framework/core/filerequest.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;
using CV50::TString;

namespace {

// One open document: its bytes and the record blocks it holds. Entries are
// kept for reuse with their capacity, so steady parsing allocates nothing.
struct XmlDocument {
    XmlDocumentId id = 0;
    std::string name;
    // Freed with std::free on release; null when the caller keeps the bytes.
    void* raw = nullptr;
    std::vector<char*> blocks;
    size_t offset = XmlArena::kBlockSize;  // in the last block
};

// Blocks move between spareBlocks and the open documents, and entries between open and
// spareDocuments. A block or entry must sit in one place at a time, or it would be freed or handed
// out twice.
struct XmlState {
    std::vector<char*> spareBlocks;
    // Counts lent and spare blocks together, so moving a block between the two leaves it
    // unchanged.
    size_t blockCount = 0;
    std::vector<XmlDocument*> open;  // in parsing order
    // Owns the entries; open, spareDocuments and parsing hold plain pointers, which stay valid
    // when this vector grows because each entry is its own allocation.
    std::vector<std::unique_ptr<XmlDocument>> all;
    std::vector<XmlDocument*> spareDocuments;
    XmlDocument* parsing = nullptr;
    XmlDocumentId nextId = 0;
    XmlErrorPosition lastError;

    // At exit: the blocks and buffers of documents never released, and the spare blocks.
    ~XmlState() {
        for (XmlDocument* doc : open) {
            for (char* block : doc->blocks) ::operator delete(block);
            std::free(doc->raw);
        }
        for (char* block : spareBlocks) ::operator delete(block);
    }
};

// The state is built on the first call, so it is ready even for a call made while other static
// objects are being set up.
XmlState& State() {
    static XmlState state;
    return state;
}

// The document must be in open: the erase below has no check for a failed find. The name keeps its
// text and the vectors their capacity for the next use.
void ReleaseDocument(XmlDocument* doc) {
    XmlState& s = State();
    for (char* block : doc->blocks) s.spareBlocks.push_back(block);
    doc->blocks.clear();
    // A full offset with no blocks makes the next Alloc fetch a block before it touches
    // blocks.back().
    doc->offset = XmlArena::kBlockSize;
    std::free(doc->raw);
    doc->raw = nullptr;
    doc->id = 0;
    s.open.erase(std::find(s.open.begin(), s.open.end(), doc));
    s.spareDocuments.push_back(doc);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Control characters, space and bytes 128-255 (the reader takes bytes as signed).
bool IsBelowBang(char c) { return static_cast<signed char>(c) < '!'; }

}  // namespace

void* XmlArena::Alloc(size_t n) {
    XmlState& s = State();
    XmlDocument* doc = s.parsing;
    // Rounds up to pointer alignment so the next record starts aligned too: with 8-byte pointers
    // 20 becomes 24.
    n = (n + alignof(void*) - 1) / alignof(void*) * alignof(void*);
    if (!doc || n > kBlockSize) return nullptr;
    // A record never spans two blocks. At offset 16368 a request for 24 bytes would end at 16392,
    // past 16384, so a new block is started and the last 16 bytes stay unused.
    if (doc->offset + n > kBlockSize) {
        char* block;
        if (!s.spareBlocks.empty()) {
            block = s.spareBlocks.back();
            s.spareBlocks.pop_back();
        } else {
            block = static_cast<char*>(::operator new(kBlockSize));
            ++s.blockCount;
        }
        doc->blocks.push_back(block);
        doc->offset = 0;
    }
    void* at = doc->blocks.back() + doc->offset;
    doc->offset += n;
    return at;
}

void XmlArena::FreeAll() {
    XmlState& s = State();
    for (char* block : s.spareBlocks) ::operator delete(block);
    // Must come before the clear, which would make the size 0.
    s.blockCount -= s.spareBlocks.size();
    s.spareBlocks.clear();
    s.spareBlocks.shrink_to_fit();
}

size_t XmlArena::BlockCount() { return State().blockCount; }

// The parse of one document. Every scan stops at end_; the first error stops
// the rest of the parse.
class XmlParser {
public:
    XmlParser(char* data, size_t size) : begin_(data), p_(data), end_(data + size) {}

    // The root counts as depth 1. The parse ends with the root's end tag, and bytes after it are
    // not looked at.
    bool ParseRoot(XmlNode* root) {
        ParseElement(root, 1);
        return !error_;
    }
    // Where the first error stood, 1-based.
    XmlErrorPosition ErrorPosition() const { return errorPosition_; }

private:
    // Keeps the cursor's line and column at the first error; later calls only
    // unwind the parse.
    bool Fail() {
        if (!error_) errorPosition_ = PositionOf(p_);
        error_ = true;
        return false;
    }
    XmlErrorPosition PositionOf(const char* at) const {
        int line = 1 + lostLineEnds_;
        const char* lineStart = lastLostLineEnd_ ? lastLostLineEnd_ + 1 : begin_;
        for (const char* q = begin_; q < at && q < end_; ++q) {
            if (*q != '\n') continue;
            ++line;
            lineStart = std::max(lineStart, q + 1);
        }
        return XmlErrorPosition{line, int(std::min(at, static_cast<const char*>(end_)) - lineStart) + 1};
    }
    // Ends a name in place. A line end it overwrites still counts for the
    // position of a later error (everything cut lies before the cursor).
    void Terminate(char* at) {
        if (*at == '\n') {
            ++lostLineEnds_;
            // Cuts do not come in text order: an element's name is cut after its children's names,
            // though it stands before them. The maximum keeps the furthest one.
            lastLostLineEnd_ = std::max(lastLostLineEnd_, static_cast<const char*>(at));
        }
        *at = '\0';
    }
    void SkipBlanks() {
        while (p_ < end_ && IsBlank(*p_)) ++p_;
    }
    // Used inside tags and between children, where bytes 128-255 count as separators like blanks.
    // Such a byte therefore also ends a name; quoted values are not affected.
    void SkipBelowBang() {
        while (p_ < end_ && IsBelowBang(*p_)) ++p_;
    }
    // Moves past the next occurrence of the text searched from `from`.
    bool SkipPast(char* from, const char* text) {
        size_t n = std::strlen(text);
        for (char* q = from; q + n <= end_; ++q) {
            if (std::memcmp(q, text, n) == 0) {
                p_ = q + n;
                return true;
            }
        }
        // The cursor has not moved, so the error points at the "<" of the construct that was never
        // closed.
        return Fail();
    }
    XmlNode* NewNode() {
        void* at = XmlArena::Alloc(sizeof(XmlNode));
        if (!at) return nullptr;
        return new (at) XmlNode();
    }

    // Calls ParseContent, which calls back here for each child, so the depth check also bounds the
    // use of the stack. On failure the node stays half filled, which is harmless because the whole
    // document is then dropped.
    bool ParseElement(XmlNode* node, int depth) {
        if (depth > XmlNode::kMaxDepth) return Fail();
        for (;;) {
            SkipBlanks();
            // The test of p_ + 1 also covers the reads of p_[1] below.
            if (p_ >= end_ || *p_ != '<' || p_ + 1 >= end_) return Fail();
            if (p_[1] == '?') {
                if (!SkipPast(p_ + 2, "?>")) return false;
            } else if (p_[1] == '!') {
                if (!SkipPast(p_ + 2, "-->")) return false;
            } else {
                break;
            }
        }
        ++p_;
        SkipBelowBang();
        char* name = p_;
        while (p_ < end_ && !IsBelowBang(*p_) && *p_ != '/' && *p_ != '>') ++p_;
        // The name cannot be cut yet: in "<a/>" or "<a>" this byte is the "/" or ">" that the code
        // below still has to read. Terminate runs once the element is finished.
        char* nameEnd = p_;
        size_t nameLength = static_cast<size_t>(nameEnd - name);
        SkipBelowBang();
        if (!ParseAttributes(node)) return false;
        // Readable without a bounds check, since ParseAttributes returns true only with the cursor
        // on a "/" or ">" inside the buffer.
        if (*p_ == '/') {
            // "/" and the ">" after it.
            if (end_ - p_ < 2) return Fail();
            p_ += 2;
        } else {
            ++p_;
            if (!ParseContent(node, nameLength, depth)) return false;
        }
        Terminate(nameEnd);
        node->name_ = name;
        return true;
    }

    bool ParseAttributes(XmlNode* node) {
        // Points at the field that receives the next record, so the list keeps the order of the
        // text. With duplicate names GetAttribute then finds the first.
        XmlAttribute** link = &node->firstAttribute_;
        for (;;) {
            SkipBelowBang();
            if (p_ >= end_) return Fail();
            if (*p_ == '/' || *p_ == '>') return true;
            void* at = XmlArena::Alloc(sizeof(XmlAttribute));
            if (!at) return Fail();
            XmlAttribute* attribute = new (at) XmlAttribute{p_, nullptr, nullptr};
            while (p_ < end_ && !IsBelowBang(*p_) && *p_ != '=' && *p_ != '>') ++p_;
            char* nameEnd = p_;
            SkipBelowBang();
            if (p_ >= end_ || *p_ != '=') return Fail();
            ++p_;
            // Done after the "=" has been seen, because in x="1" the byte after the name is that
            // very "=".
            Terminate(nameEnd);
            SkipBelowBang();
            // The value runs from its opening double quote to the next one.
            if (p_ >= end_ || *p_ != '"') return Fail();
            ++p_;
            char* quote =
                static_cast<char*>(std::memchr(p_, '"', static_cast<size_t>(std::max<ptrdiff_t>(end_ - p_, 0))));
            if (!quote) return Fail();
            *quote = '\0';
            // The value stays as written, line ends and entities included; ReadWideString is the
            // reader that decodes entities.
            attribute->value = p_;
            p_ = quote + 1;
            *link = attribute;
            link = &attribute->next;
        }
    }

    bool ParseContent(XmlNode* node, size_t nameLength, int depth) {
        XmlNode** link = &node->firstChild_;
        for (;;) {
            SkipBelowBang();
            // Anything but a "<" here is text content and fails the parse.
            if (p_ >= end_ || *p_ != '<' || p_ + 1 >= end_) return Fail();
            if (p_[1] == '!') {
                // The search starts after the four bytes of "<!--", so the opening dashes cannot
                // serve as the closing ones. The minimum keeps the start inside the buffer when
                // fewer than four bytes are left.
                if (!SkipPast(std::min(p_ + 4, end_), "-->")) return false;
            } else if (p_[1] == '/') {
                p_ += 2;
                SkipBelowBang();
                // Uses the length measured at the start tag: for "item" the cursor moves 4 bytes,
                // then past separators, then one byte for the ">".
                if (static_cast<size_t>(end_ - p_) < nameLength) return Fail();
                p_ += nameLength;
                SkipBelowBang();
                if (p_ >= end_) return Fail();
                ++p_;
                return true;
            } else {
                XmlNode* child = NewNode();
                if (!child) return Fail();
                // The child is linked after it has parsed, so a finished list holds complete
                // elements.
                if (!ParseElement(child, depth + 1)) return false;
                *link = child;
                link = &child->nextSibling_;
            }
        }
    }

    char* begin_;
    char* p_;
    char* end_;
    bool error_ = false;
    XmlErrorPosition errorPosition_;
    int lostLineEnds_ = 0;
    const char* lastLostLineEnd_ = nullptr;
};

// Takes over raw even when it returns null: the failure path releases the document, and that frees
// the buffer. The caller must not touch raw after a failure.
XmlNode* ParseXmlDocument(const char* name, void* raw, char* data, size_t size, bool flag, XmlDocumentId* id) {
    XmlState& s = State();
    if (id) *id = 0;
    XmlDocument* doc;
    if (!s.spareDocuments.empty()) {
        doc = s.spareDocuments.back();
        s.spareDocuments.pop_back();
    } else {
        s.all.push_back(std::make_unique<XmlDocument>());
        doc = s.all.back().get();
    }
    // Skips 0 when the counter wraps, as 0 means no document.
    if (++s.nextId == 0) ++s.nextId;
    doc->id = s.nextId;
    doc->name.assign(name ? name : "");
    doc->raw = raw;
    // Listed before the parse, since a failure goes through ReleaseDocument, which looks the entry
    // up in this list.
    s.open.push_back(doc);

    XmlDocument* outer = s.parsing;
    // Must be set before the first Alloc, which returns null when no document is current. The
    // previous value goes back after the parse.
    s.parsing = doc;
    XmlNode* root = nullptr;
    if (data) {
        void* at = XmlArena::Alloc(sizeof(XmlNode));
        root = new (at) XmlNode();
        XmlParser parser(data, size);
        if (!parser.ParseRoot(root)) {
            root = nullptr;
            s.lastError = parser.ErrorPosition();
        }
    }
    s.parsing = outer;
    if (!root) {
        ReleaseDocument(doc);
        return nullptr;
    }
    if (id) *id = doc->id;
    return root;
}

bool ReleaseXmlDocument(XmlDocumentId id) {
    XmlState& s = State();
    for (XmlDocument* doc : s.open) {
        if (doc->id == id && id != 0) {
            // The loop must end here, because the release erases from the vector being walked.
            ReleaseDocument(doc);
            return true;
        }
    }
    DebugLog(FormatArgs("ERROR: release of an XML document that is not open: %u", id));
    return false;
}

void ReleaseXmlDocument() {
    XmlState& s = State();
    if (!s.open.empty()) ReleaseDocument(s.open.back());
}

size_t OpenXmlDocumentCount() { return State().open.size(); }

XmlErrorPosition LastXmlError() { return State().lastError; }

// --- element queries ---

const char* XmlNode::GetAttribute(const char* name) const {
    for (const XmlAttribute* a = firstAttribute_; a; a = a->next) {
        if (std::strcmp(a->name, name) == 0) return a->value;
    }
    return nullptr;
}

const char* XmlNode::GetAttributeOr(const char* name, const char* fallback) const {
    const char* value = GetAttribute(name);
    return value ? value : fallback;
}

XmlNode* XmlNode::FindChild(const char* name) const {
    for (XmlNode* c = firstChild_; c; c = c->nextSibling_) {
        if (std::strcmp(c->name_, name) == 0) return c;
    }
    return nullptr;
}

int XmlNode::GetChildCount() const {
    int n = 0;
    for (XmlNode* c = firstChild_; c; c = c->nextSibling_) ++n;
    return n;
}

XmlNode* XmlNode::FindChildByAttribute(const char* attribute, const char* value) const {
    for (XmlNode* c = firstChild_; c; c = c->nextSibling_) {
        const char* v = c->GetAttribute(attribute);
        if (v && std::strcmp(v, value) == 0) return c;
    }
    return nullptr;
}

// --- clones ---

XmlNodeCopy* XmlNode::Clone() const {
    // Iterative over siblings, recursive over depth (bounded by the parser's depth limit).
    auto* copy = new XmlNodeCopy();
    // The name and attribute texts lie in one run of the buffer: from the name
    // to the zero byte ending the last value (or the name).
    const char* last = name_;
    // Finds the text that starts furthest into the buffer. This relies on the element's name
    // standing before its attributes, as the parser leaves them.
    for (const XmlAttribute* a = firstAttribute_; a; a = a->next) {
        last = std::max(last, a->value);
        last = std::max(last, a->name);
    }
    // For <a x="1" yy="22"> the last value starts 12 bytes after the name, so 12 + 2 + 1 = 15
    // bytes are copied, its zero byte included.
    size_t length = static_cast<size_t>(last - name_) + std::strlen(last) + 1;
    copy->text_ = new char[length];
    std::memcpy(copy->text_, name_, length);
    copy->name_ = copy->text_;
    XmlAttribute** link = &copy->firstAttribute_;
    for (const XmlAttribute* a = firstAttribute_; a; a = a->next) {
        // Keeps each text's distance from the name: x, 2 bytes after the name in the buffer, lies
        // at text_ + 2 in the copy.
        XmlAttribute* c = new XmlAttribute{copy->text_ + (a->name - name_), copy->text_ + (a->value - name_), nullptr};
        *link = c;
        link = &c->next;
    }
    XmlNode** childLink = &copy->firstChild_;
    for (const XmlNode* c = firstChild_; c; c = c->nextSibling_) {
        XmlNodeCopy* child = c->Clone();
        *childLink = child;
        childLink = &child->nextSibling_;
    }
    return copy;
}

// Attribute names and values point into text_, so only their records are deleted one by one.
XmlNodeCopy::~XmlNodeCopy() {
    for (XmlAttribute* a = firstAttribute_; a;) {
        XmlAttribute* next = a->next;
        delete a;
        a = next;
    }
    for (XmlNode* c = firstChild_; c;) {
        XmlNode* next = c->nextSibling_;
        c->nextSibling_ = nullptr;
        // XmlNode has no virtual destructor, so the cast is needed for the child's own text,
        // attributes and children to be freed. It holds because Clone creates children as
        // XmlNodeCopy.
        delete static_cast<XmlNodeCopy*>(c);
        c = next;
    }
    delete[] text_;
}

// --- whole files ---

XmlNode* LoadAndParseFile(const TString& path, XmlDocumentId* id) {
    // Cleared here as well, because the early returns never reach ParseXmlDocument.
    if (id) *id = 0;
    FileRequestId request = RequestFile(path, &AllocateFileBuffer, 0, 4);
    if (request == 0) return nullptr;
    void* raw = nullptr;
    char* data = nullptr;
    uint32_t size = 0;
    // Polls once and does not wait: a file not delivered by now is cancelled and counts as a
    // failure.
    if (PollFileRequest(request, &raw, &data, &size) != kFileDelivered) {
        CancelFileRequest(request);
        DebugLog(FormatArgs("ERROR: file not delivered: %s", path));
        return nullptr;
    }
    return ParseXmlFile(path.CStr(), raw, data, size, id);
}

XmlNode* ParseXmlFile(const char* path, void* raw, char* data, size_t size, XmlDocumentId* id) {
    XmlNode* root = ParseXmlDocument(path, raw, data, size, false, id);
    if (!root) {
        const XmlErrorPosition at = LastXmlError();
        DebugLog(FormatArgs("Warning: cannot parse %s (line %d, column %d)", path, at.line, at.column));
    }
    return root;
}

}  // namespace orvel
