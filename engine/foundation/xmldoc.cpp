#include "engine/foundation/xmldoc.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/file.h"
#include "engine/foundation/log.h"

namespace CV50 {

namespace {

// TinyXML prints into C streams; a cookie stream hands every byte to the TFile.
ssize_t CookieWrite(void* cookie, const char* buffer, size_t size) {
    TFile* file = static_cast<TFile*>(cookie);
    size_t done = 0;
    while (done < size) {
        size_t chunk = size - done;
        if (chunk > (1u << 30)) chunk = 1u << 30;
        unsigned written = file->Write(buffer + done, static_cast<unsigned>(chunk));
        if (written == 0) break;
        done += written;
    }
    return static_cast<ssize_t>(done);
}

// Closing the stream leaves the engine file open: its owner closes it.
int CookieClose(void*) { return 0; }

FILE* OpenWriteStream(TFile* file) {
    cookie_io_functions_t io{};
    io.write = CookieWrite;
    io.close = CookieClose;
    return fopencookie(file, "w", io);
}

// Gives TinyXML's entity reader a public name.
class TEntityReader : public TiXmlBase {
public:
    using TiXmlBase::GetEntity;
};

bool StartsWith(std::string_view text, size_t at, std::string_view prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

// Index just past the first occurrence of end at or after from; the text's size when there is none.
size_t SkipPast(std::string_view text, size_t from, std::string_view end) {
    const size_t found = text.find(end, from);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

// A character that starts an element name for TinyXML (letters, "_", and every
// byte of a multi-byte character).
bool StartsElementName(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

}  // namespace

bool XmlNestingWithin(std::string_view text, int maxDepth) {
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    int depth = 0;
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        if (StartsWith(text, i, "<!--")) {
            i = SkipPast(text, i + 4, "-->");
        } else if (StartsWith(text, i, "<![CDATA[")) {
            i = SkipPast(text, i + 9, "]]>");
        } else if (StartsWith(text, i, "</")) {
            if (depth > 0) --depth;
            i = SkipPast(text, i + 2, ">");
        } else if (i + 1 < text.size() && StartsElementName(static_cast<unsigned char>(text[i + 1]))) {
            // A start tag: up to its ">" outside quoted attribute values; "/>" closes it at once.
            size_t k = i + 1;
            while (k < text.size() && text[k] != '>') {
                if (text[k] == '=') {
                    size_t v = k + 1;
                    while (v < text.size() && (text[v] == ' ' || text[v] == '\t' || text[v] == '\n')) ++v;
                    if (v < text.size() && (text[v] == '"' || text[v] == '\'')) {
                        k = SkipPast(text, v + 1, std::string_view(&text[v], 1));
                        continue;
                    }
                }
                ++k;
            }
            const bool selfClosing = k < text.size() && text[k - 1] == '/';
            i = k < text.size() ? k + 1 : k;
            if (!selfClosing && ++depth > maxDepth) return false;
        } else {
            // Declarations, document types and anything TinyXML does not know run to the next ">".
            i = SkipPast(text, i + 1, ">");
        }
    }
    return true;
}

void FilePuts(TFile* file, const char* text) {
    if (file == nullptr || text == nullptr) return;
    file->Write(text, static_cast<unsigned>(std::strlen(text)));
}

void FilePutText(TFile* file, const TString& text) {
    if (file == nullptr) return;
    file->Write(text.CStr(), static_cast<unsigned>(text.ByteLength()));
}

bool LoadXmlFile(TiXmlDocument& doc, TFile* file, TiXmlEncoding encoding) {
    // TinyXML keeps the first error of a chain, so a reused document starts clean.
    doc.ClearError();
    if (file == nullptr) {
        doc.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    doc.Clear();

    FileSeek(file, 0, kSeekEnd);
    long length = FileTell(file);
    FileSeek(file, 0, kSeekStart);
    if (length <= 0) {
        doc.SetError(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }

    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    unsigned got = FileRead(file, buffer.data(), static_cast<unsigned>(length));
    if (got < static_cast<unsigned>(length)) {
        doc.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }

    // One line-end convention for the parser: CR LF and lone CR become LF.
    std::string text;
    text.reserve(static_cast<size_t>(length));
    for (long i = 0; i < length; ++i) {
        char c = buffer[static_cast<size_t>(i)];
        if (c == '\r') {
            text.push_back('\n');
            if (i + 1 < length && buffer[static_cast<size_t>(i) + 1] == '\n') ++i;
        } else {
            text.push_back(c);
        }
    }

    if (!XmlNestingWithin(text)) {
        DebugLog(FormatArgs("ERROR: XML document nested deeper than %d levels refused", kMaxXmlDepth));
        doc.SetError(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    doc.Parse(text.c_str(), nullptr, encoding);
    return !doc.Error();
}

bool LoadXmlDocument(TiXmlDocument& doc, const TString& name, TiXmlEncoding encoding) {
    TFile* file = OpenFile(name, kFileRead);
    bool ok = LoadXmlFile(doc, file, encoding);
    FileClose(file);
    return ok;
}

bool SaveXmlFile(const TiXmlDocument& doc, TFile* file) {
    if (file == nullptr) return false;
    if (FILE* stream = OpenWriteStream(file)) {
        doc.SaveFile(stream);  // signature when asked for, then Print at depth 0
        std::fclose(stream);
    }
    return !FileError(file);
}

void PrintXmlNode(const TiXmlNode& node, TFile* file, int depth) {
    if (file == nullptr) return;
    if (FILE* stream = OpenWriteStream(file)) {
        node.Print(stream, depth);
        std::fclose(stream);
    }
}

TString SaveXmlToString(const TiXmlDocument& doc) {
    TFile file;
    if (!file.Open(TString("buffer:"), kFileWrite)) return TString();
    SaveXmlFile(doc, &file);
    const char* bytes = static_cast<const char*>(file.GetBuffer());
    TString text = bytes != nullptr ? TString::FromBytes(bytes, static_cast<size_t>(file.Length())) : TString("");
    file.Close();
    return text;
}

TString DecodeXmlEntities(const char* text, size_t length) {
    // TinyXML's reader relies on a terminator, so work on a terminated copy.
    std::string in(text, length);
    std::string out;
    out.reserve(length);
    const char* p = in.c_str();
    const char* end = p + in.size();
    while (p < end) {
        if (*p != '&') {
            out.push_back(*p++);
            continue;
        }
        char value[8] = {};
        int produced = 0;
        const char* next = TEntityReader::GetEntity(p, value, &produced, TIXML_ENCODING_UTF8);
        if (next == nullptr || produced <= 0 || next > end) {
            out.push_back('&');
            ++p;
            continue;
        }
        // A NUL cannot live in a terminated text; drop it.
        if (!(produced == 1 && value[0] == '\0')) out.append(value, static_cast<size_t>(produced));
        p = next;
    }
    return TString::FromBytes(out.data(), out.size());
}

}  // namespace CV50
