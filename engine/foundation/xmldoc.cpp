#include "engine/foundation/xmldoc.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/file.h"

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
class EntityReader : public TiXmlBase {
public:
    using TiXmlBase::GetEntity;
};

}  // namespace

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
        const char* next = EntityReader::GetEntity(p, value, &produced, TIXML_ENCODING_UTF8);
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
