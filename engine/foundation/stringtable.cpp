/*
 * Loads label and text pairs from spreadsheet XML, plain or zlib-packed behind a "ZXML" header,
 * and answers lookups with parameters filled in. Bytes pass from AddFile through AddBytes, which
 * unpacks when needed, and AddText, which checks the nesting, to AddRows, which stores them in
 * entries_. Lookup finds the stored text, has Substitute expand its percent escapes, and masks the
 * result when the string test setting is on. Escapes are expanded at each lookup and not at load,
 * so a text may name a label that a later file brings.
 */
#include "engine/foundation/stringtable.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/config.h"
#include "engine/foundation/file.h"
#include "engine/foundation/log.h"
#include "engine/foundation/xmldoc.h"

namespace CV50 {

namespace {

// Four bytes of magic, then the packed size and the inflated size, each a little-endian 32-bit
// number.
constexpr size_t kZxmlHeaderSize = 12;

uint32_t ReadLe32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A cell's text: from the ">" that closes the "<Data" tag to the next "<".
bool CellText(std::string_view text, size_t dataTag, TString& out) {
    // dataTag is the position of "<Data", so + 5 starts the search just behind it and skips over
    // any attributes. A cell with nothing between its tags gives an empty text and still counts as
    // found.
    size_t open = text.find('>', dataTag + 5);
    if (open == std::string_view::npos) return false;
    size_t close = text.find('<', open + 1);
    if (close == std::string_view::npos) return false;
    out = DecodeXmlEntities(text.data() + open + 1, close - open - 1);
    return true;
}

bool AllDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

void LogMissing(const TString& label) { DebugLog(FormatArgs(" ##### : Missing string for label '%s'", label)); }

}  // namespace

bool TStringTable::Load(const TString& name) {
    Clear();
    return AddFile(name);
}

// Adds to what the table already holds, so several files can be layered; a label that occurs again
// takes the text of the later file.
bool TStringTable::AddFile(const TString& name) {
    TFile* file = OpenFile(name, kFileRead);
    if (file == nullptr) return false;
    FileSeek(file, 0, kSeekEnd);
    int length = FileTell(file);
    FileSeek(file, 0, kSeekStart);
    // The extra byte keeps the buffer non-empty, so data() is a usable pointer even for an empty
    // file. What gets parsed is the count really read, not the length measured before.
    std::vector<char> bytes(static_cast<size_t>(length > 0 ? length : 0) + 1);
    unsigned got = length > 0 ? FileRead(file, bytes.data(), static_cast<unsigned>(length)) : 0;
    FileClose(file);
    return AddBytes(bytes.data(), got, name);
}

bool TStringTable::AddBytes(const char* data, size_t size, const TString& name) {
    if (size >= 4 && std::memcmp(data, "ZXML", 4) == 0) {
        // The header's sizes come from the file: the stream must lie inside it
        // and the announced text must be of a sane size before anything is allocated.
        if (size < kZxmlHeaderSize) {
            DebugLog(FormatArgs("ERROR: truncated string table %s", name));
            return false;
        }
        uint32_t packed = ReadLe32(data + 4);
        uint32_t inflated = ReadLe32(data + 8);
        // The subtraction cannot wrap, since a size below the header was refused above. A file of
        // 100 bytes may announce at most 88 packed bytes; bytes beyond the announced ones are
        // ignored.
        if (packed > size - kZxmlHeaderSize) {
            DebugLog(FormatArgs("ERROR: truncated string table %s", name));
            return false;
        }
        if (inflated > kMaxInflatedSize) {
            DebugLog(FormatArgs("ERROR: string table too large %s", name));
            return false;
        }
        std::vector<char> text(static_cast<size_t>(inflated) + 1);
        // Goes in as the room available and comes back as the length written. A stream that holds
        // more than it announced makes uncompress fail; one that holds less is accepted with its
        // real length.
        uLongf textLength = inflated;
        int rc = uncompress(reinterpret_cast<Bytef*>(text.data()), &textLength,
                            reinterpret_cast<const Bytef*>(data + kZxmlHeaderSize), packed);
        if (rc != Z_OK) {
            DebugLog(FormatArgs("ERROR: damaged string table %s", name));
            return false;
        }
        return AddText(text.data(), static_cast<size_t>(textLength), name);
    }
    return AddText(data, size, name);
}

bool TStringTable::AddText(const char* data, size_t length, const TString& name) {
    // The rows are read by a flat scan, but a table nested this deep is no
    // spreadsheet: it is refused whole, like any damaged XML.
    if (data != nullptr && !XmlNestingWithin(std::string_view(data, length))) {
        DebugLog(FormatArgs("ERROR: string table %s nested deeper than %d levels", name.CStr(), kMaxXmlDepth));
        return false;
    }
    AddRows(data, length);
    return true;
}

void TStringTable::AddRows(const char* data, size_t length) {
    if (data == nullptr || length == 0) return;
    // The text is a C string: it ends at its first NUL.
    std::string_view text(data, strnlen(data, length));
    size_t row = text.find("<Row");
    while (row != std::string_view::npos) {
        size_t next = text.find("<Row", row + 4);
        // A row reaches to the next "<Row" or the end of the text; its closing tag is not looked
        // for.
        size_t rowEnd = next == std::string_view::npos ? text.size() : next;
        size_t labelCell = text.find("<Data", row);
        TString label;
        // A failed find gives npos, which is never below rowEnd, so this one comparison rejects
        // both a missing cell and one that belongs to a later row.
        if (labelCell < rowEnd && CellText(text, labelCell, label)) {
            TString value("");
            size_t valueCell = text.find("<Data", labelCell + 5);
            if (valueCell < rowEnd) CellText(text, valueCell, value);
            // A row with a label but no second cell is stored with an empty text, so its label is
            // found and not reported missing. Cells after the second are ignored.
            entries_.insert_or_assign(label, value);
        }
        row = next;
    }
}

const TString* TStringTable::Find(const TString& label) const {
    auto it = entries_.find(label);
    return it != entries_.end() ? &it->second : nullptr;
}

// Expands the escapes in one pass from left to right: with "7" and "9" as parameters, "%1% of %2%"
// becomes "7 of 9". Inserted text is not scanned again, so labels that name each other cannot
// loop. out is written only on success.
bool TStringTable::Substitute(const TString& label, const TString& stored, int count, const TString* parameters,
                              TString& out) const {
    std::string_view text = stored.View();
    std::string result;
    result.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            result.push_back(text[i++]);
            continue;
        }
        size_t close = text.find('%', i + 1);
        std::string_view name;
        size_t resume;
        if (close == std::string_view::npos) {
            DebugLog(FormatArgs("Non-matched percent (%%) escape found in string %s, '%s'", stored, label));
            name = text.substr(i + 1);
            resume = i + 1;
        } else {
            name = text.substr(i + 1, close - i - 1);
            resume = close + 1;
        }

        // "%%" has nothing between its signs and stands for one percent sign, and so does a single
        // "%" at the very end of the text.
        if (name.empty()) {
            result.push_back('%');
        } else if (AllDigits(name)) {
            long long n = 0;
            for (char c : name) {
                n = n * 10 + (c - '0');
                if (n > count) break;  // already out of range; stops overflow too
            }
            // Parameters count from 1. With five of them "%5%" is the last valid number; "%0%" and
            // "%12%" fail the whole lookup.
            if (n < 1 || n > count || parameters == nullptr) return false;
            std::string_view param = parameters[n - 1].View();
            // A parameter that starts with a percent sign is an escape of its own: "%%" gives one
            // sign, and "%NAME%" gives the stored text of label NAME. Other forms, such as "%5",
            // fail the lookup.
            if (param.empty() || param[0] != '%') {
                result.append(param);
            } else if (param == "%%") {
                result.push_back('%');
            } else if (param.size() >= 3 && param.back() == '%') {
                const TString* ref = Find(TString::FromBytes(param.substr(1, param.size() - 2)));
                if (ref == nullptr) return false;
                result.append(ref->View());
            } else {
                return false;
            }
        } else {
            const TString* ref = Find(TString::FromBytes(name));
            if (ref == nullptr) return false;
            result.append(ref->View());
        }
        i = resume;
    }
    out = TString::FromBytes(result.data(), result.size());
    return true;
}

TString TStringTable::Lookup(const TString& label, int count, const TString* parameters) const {
    const TString* stored = Find(label);
    TString out;
    // An unknown label and a failed substitution end the same way, with a log line and the
    // kMissing text, so callers get a displayable string in both cases.
    if (stored == nullptr || !Substitute(label, *stored, count, parameters, out)) {
        LogMissing(label);
        return TString(kMissing);
    }
    // A negative stringTest_ means the setting has not been read yet. The first lookup to get this
    // far reads it, and later ones use the kept answer.
    if (stringTest_ < 0) stringTest_ = GetConfigFlag(TString(configkey::kStringTest)) ? 1 : 0;
    if (stringTest_ == 1) {
        // Every character but the blanks becomes "x"; UTF-8 continuation bytes go.
        std::string masked;
        for (char c : out.View()) {
            // Dropping these bytes leaves one "x" per code point: "né" is three bytes and becomes
            // "xx".
            if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
            masked.push_back(c == ' ' ? ' ' : 'x');
        }
        out = TString::FromBytes(masked.data(), masked.size());
    }
    return out;
}

TString TStringTable::GetFormatted(const TString& label, const TString& p1, const TString& p2, const TString& p3,
                                   const TString& p4, const TString& p5) const {
    const TString parameters[5] = {p1, p2, p3, p4, p5};
    return Lookup(label, 5, parameters);
}

// Appends to out without clearing it. Labels starting with "FLASH_" are taken first, and the
// numbered form is tried only when there are none, so the two kinds are not mixed.
void TStringTable::GetFlashStrings(std::vector<std::pair<TString, TString>>& out) const {
    bool any = false;
    for (const auto& [label, text] : entries_) {
        if (label.View().starts_with("FLASH_")) {
            out.emplace_back(label, text);
            any = true;
        }
    }
    if (any) return;
    for (const auto& [label, text] : entries_) {
        int a = 0;
        int b = 0;
        // One number is enough: "flash03_12" and "flash3" both match, while "flash_1" does not,
        // because a digit must come right after the word.
        if (std::sscanf(label.CStr(), "flash%2d_%2d", &a, &b) >= 1) out.emplace_back(label, text);
    }
}

}  // namespace CV50
